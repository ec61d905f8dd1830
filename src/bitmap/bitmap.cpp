#include "bitmap.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "bytes.hpp"
#include "file.hpp"

namespace vl {
namespace {

constexpr std::uint8_t magic_b = 0x42;  // 'B'
constexpr std::uint8_t magic_m = 0x4D;  // 'M'
constexpr std::uint32_t v3_header_size = 40;
constexpr std::size_t file_header_bytes = 14;
// Bytes the header size is read from: the file header and the size field.
constexpr std::size_t size_known_bytes = file_header_bytes + 4;
constexpr std::uint64_t max_u32 = std::numeric_limits<std::uint32_t>::max();

// Pixel buffers up to this size are allocated on the word of the header alone.
// A larger one is allocated only once the stream shows that it can hold all
// rows, so that a few hostile header bytes cannot claim gigabytes.
constexpr std::uint64_t trusted_buffer_bytes = std::uint64_t{64} << 20;

// Rows are read in chunks of whole rows of about this size: a read that large
// goes from the file straight into the chunk instead of 4 KiB at a time through
// the stream's buffer. Only a row wider than the chunk gets a chunk of its own.
constexpr std::size_t read_chunk_bytes = 32768;

constexpr const char* header_error = "error: read_bitmap() - can't read bitmap header\n";
constexpr const char* palette_error = "error: read_bitmap() - can't read palette\n";
constexpr const char* data_error = "error: read_bitmap() - can't read bitmap data\n";
constexpr const char* memory_error = "error: memory exhaust!\n";

enum class geometry_status { ok, bad_bit_count, bad_size, too_large };

// The sizes of a picture, all in 64-bit so that nothing wraps.
struct bitmap_geometry {
    geometry_status status = geometry_status::ok;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    int bit_count = 0;
    int palette_count = 0;
    std::uint64_t palette_bytes = 0;
    std::uint64_t file_row_bytes = 0;   // one padded row in the file
    std::uint64_t pixel_row_bytes = 0;  // one row of the pixel_buffer
    std::uint64_t data_bytes = 0;       // all rows in the file
    std::uint64_t pixel_bytes = 0;      // the whole pixel_buffer
    std::uint64_t file_bytes = 0;       // header, palette and rows
};

bitmap_geometry compute_geometry(std::int64_t width, std::int64_t height, int bit_count) {
    bitmap_geometry geometry;
    const std::optional<int> entries = palette_entry_count(bit_count);
    if (!entries) return {.status = geometry_status::bad_bit_count};
    if (width <= 0 || height <= 0) return {.status = geometry_status::bad_size};
    const std::optional<std::uint32_t> row = bitmap_row_size(width, bit_count);
    if (!row) return {.status = geometry_status::too_large};
    geometry.width = static_cast<std::uint64_t>(width);
    geometry.height = static_cast<std::uint64_t>(height);
    geometry.bit_count = bit_count;
    geometry.palette_count = *entries;
    geometry.palette_bytes = 4 * static_cast<std::uint64_t>(*entries);
    geometry.file_row_bytes = static_cast<std::uint64_t>(*row);
    geometry.pixel_row_bytes =
        geometry.width * static_cast<std::uint64_t>(bytes_per_pixel(bit_count));
    // Both factors are below 2^33 and 2^31, so the products cannot wrap.
    geometry.data_bytes = geometry.file_row_bytes * geometry.height;
    geometry.pixel_bytes = geometry.pixel_row_bytes * geometry.height;
    geometry.file_bytes = bitmap_header_bytes + geometry.palette_bytes + geometry.data_bytes;
    // Every size must be representable in the 32-bit header fields.
    if (geometry.file_bytes > max_u32) return {.status = geometry_status::too_large};
    return geometry;
}

// The eight pixels (0 or 1, leftmost first) of each byte of a 1-bit row.
constexpr std::array<std::array<std::uint8_t, 8>, 256> one_bit_pixels = [] {
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (int byte = 0; byte < 256; ++byte)
        for (int bit = 0; bit < 8; ++bit)
            table[byte][bit] = static_cast<std::uint8_t>((byte >> (7 - bit)) & 1);
    return table;
}();

// One channel of bit-field pixels: its mask, where its bits start, and its
// largest value, which becomes 255.
struct channel_scale {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t largest = 1;
};

channel_scale scale_of(std::uint32_t mask) {
    channel_scale scale{mask, 0, 1};
    if (mask == 0) return scale;
    while (((mask >> scale.shift) & 1) == 0) ++scale.shift;
    scale.largest = mask >> scale.shift;
    return scale;
}

// A channel scaled to 8 bits, rounded: v * 255 / largest.
inline std::uint8_t scaled(std::uint32_t word, const channel_scale& c) {
    const std::uint64_t v = (word & c.mask) >> c.shift;
    return static_cast<std::uint8_t>((v * 255 + c.largest / 2) / c.largest);
}

// A row of 16- or 32-bit bit-field pixels as 24-bit pixels (blue, green, red).
void unpack_bit_fields(std::span<const std::uint8_t> file_row, std::span<std::uint8_t> pixel_row,
                       const bitmap_layout& layout) {
    const channel_scale red = scale_of(layout.masks[0]);
    const channel_scale green = scale_of(layout.masks[1]);
    const channel_scale blue = scale_of(layout.masks[2]);
    const std::size_t width = pixel_row.size() / 3;
    const bool wide = layout.file_bit_count == 32;
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint32_t word =
            wide ? load_le32(file_row, 4 * x) : std::uint32_t{load_le16(file_row, 2 * x)};
        pixel_row[3 * x] = scaled(word, blue);
        pixel_row[3 * x + 1] = scaled(word, green);
        pixel_row[3 * x + 2] = scaled(word, red);
    }
}

// Expands one file row into one pixel_buffer row (of as many pixels as the row
// holds at the bytes a pixel of the picture takes).
void unpack_row(std::span<const std::uint8_t> file_row, std::span<std::uint8_t> pixel_row,
                const bitmap_layout& layout) {
    const std::size_t width = pixel_row.size();
    if (layout.masks[0] != 0) return unpack_bit_fields(file_row, pixel_row, layout);
    switch (layout.file_bit_count) {
        case 1: {
            // Whole bytes through a table of their eight pixels, the rest one by one.
            std::size_t x = 0;
            for (; x + 8 <= width; x += 8)
                std::memcpy(&pixel_row[x], one_bit_pixels[file_row[x >> 3]].data(), 8);
            for (; x < width; ++x) pixel_row[x] = (file_row[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        }
        case 4:
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t byte = file_row[x >> 1];
                pixel_row[x] = (x & 1) ? (byte & 0x0F) : (byte >> 4);
            }
            break;
        default:
            std::memcpy(pixel_row.data(), file_row.data(), pixel_row.size());
            break;
    }
}

// Packs one pixel_buffer row into a file row, padding included.
void pack_row(std::span<const std::uint8_t> pixel_row, std::span<std::uint8_t> file_row,
              const bitmap_geometry& geometry) {
    const std::size_t width = static_cast<std::size_t>(geometry.width);
    switch (geometry.bit_count) {
        case 1:
            std::fill(file_row.begin(), file_row.end(), std::uint8_t{0});
            for (std::size_t x = 0; x < width; ++x) {
                if (pixel_row[x] != 0)
                    file_row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
            }
            break;
        case 4:
            std::fill(file_row.begin(), file_row.end(), std::uint8_t{0});
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t nibble = pixel_row[x] & 0x0F;
                file_row[x >> 1] |= (x & 1) ? nibble : static_cast<std::uint8_t>(nibble << 4);
            }
            break;
        default:
            std::memcpy(file_row.data(), pixel_row.data(), pixel_row.size());
            std::fill(file_row.begin() + static_cast<std::ptrdiff_t>(pixel_row.size()),
                      file_row.end(), std::uint8_t{0});
            break;
    }
}

// Pixel rows are read and written in chunks of whole rows: a transfer that large
// bypasses the stream's buffer, and a picture needs no row buffer. Only a row
// wider than the chunk gets a buffer of its own.
struct row_chunk {
    std::array<std::uint8_t, 32768> fixed;
    std::vector<std::uint8_t> wide_row;
    std::span<std::uint8_t> buffer;

    // false when a wide row's buffer cannot be allocated.
    bool fit(std::size_t file_row_bytes) {
        buffer = fixed;
        if (file_row_bytes <= fixed.size()) return true;
        if (!try_resize(wide_row, file_row_bytes)) return false;
        buffer = wide_row;
        return true;
    }
};

header_finding error_finding(std::string text, std::string variant = {}) {
    return {finding_kind::error, std::move(text), std::move(variant)};
}

// The information headers that are read, by size. The others are refused.
struct header_kind {
    std::uint32_t size;
    bool core;       // OS/2 1.x: 16-bit sizes, 3-byte palette entries, no compression
    int masks_held;  // bit-field masks inside the header (red, green, blue, alpha)
};

// clang-format off
//  size   core   masks_held
constexpr header_kind header_kinds[] = {
    {12,   true,  0},  // OS/2 1.x core header
    {40,   false, 0},  // Windows V3: masks, if any, follow the header
    {52,   false, 3},  // V3 with red, green and blue masks
    {56,   false, 4},  // ... and alpha
    {108,  false, 4},  // V4
    {124,  false, 4},  // V5
};
// clang-format on

const header_kind* find_header_kind(std::uint32_t size) {
    for (const header_kind& kind : header_kinds)
        if (kind.size == size) return &kind;
    return nullptr;
}

// The compressions that are read, with the bit counts each takes (0: any).
struct compression_kind {
    std::uint32_t code;
    std::array<int, 2> bit_counts;
    bool rle;
    int masks_after_v3;  // masks behind a 40-byte header
};

// clang-format off
//  code  bit counts   rle    masks
constexpr compression_kind compression_kinds[] = {
    {0,   {0, 0},      false, 0},  // plain rows
    {1,   {8, 8},      true,  0},  // RLE8
    {2,   {4, 4},      true,  0},  // RLE4
    {3,   {16, 32},    false, 3},  // bit fields
    {6,   {16, 32},    false, 4},  // bit fields with alpha
};
// clang-format on

const compression_kind* find_compression(const bitmap_info& info, const header_kind& header) {
    if (header.core && info.compression != 0) return nullptr;
    for (const compression_kind& kind : compression_kinds) {
        if (kind.code != info.compression) continue;
        const bool any = kind.bit_counts[0] == 0;
        if (any || info.bit_count == kind.bit_counts[0] || info.bit_count == kind.bit_counts[1])
            return &kind;
    }
    return nullptr;
}

// What a person calls the compressions that are not read.
const char* compression_name(std::uint32_t code) {
    switch (code) {
        case 1:
            return "RLE8";
        case 2:
            return "RLE4";
        case 3:
            return "bit fields";
        case 4:
            return "JPEG or RLE24";
        case 5:
            return "PNG";
        case 6:
            return "alpha bit fields";
        default:
            return "unknown";
    }
}

// Where the header, masks and palette put the pixel data at the earliest.
struct data_start {
    std::uint64_t header_end = 0;  // file header, information header, masks behind it
    std::uint64_t palette_entries = 0;
    int entry_bytes = 4;
    std::uint64_t offset() const { return header_end + palette_entries * entry_bytes; }
};

data_start start_of_data(const bitmap_info& info, const header_kind& header,
                         const compression_kind& compression) {
    data_start start;
    start.header_end = file_header_bytes + info.header_size;
    if (info.header_size == v3_header_size) start.header_end += 4 * compression.masks_after_v3;
    if (info.bit_count > 8) return start;
    const std::uint64_t full = std::uint64_t{1} << info.bit_count;
    if (header.core) {
        // The core header has no colour count: the palette reaches to the
        // data, at most 2^bit_count entries.
        start.entry_bytes = 3;
        const std::uint64_t room =
            info.data_offset > start.header_end ? (info.data_offset - start.header_end) / 3 : 0;
        start.palette_entries = room > 0 ? std::min(full, room) : full;
    } else {
        start.palette_entries = info.colors_used != 0 ? info.colors_used : full;
    }
    return start;
}

// A number in a check's message: 32-bit values as before, larger ones whole.
std::string hex(std::uint64_t value) {
    return format_text("0x%llX", static_cast<unsigned long long>(value));
}

// Masks the 24-bit conversion can use: red, green and blue present, each one
// run of bits inside the pixel, none overlapping another (alpha included).
bool usable_masks(const bit_masks& masks, int bit_count) {
    const std::uint64_t inside = (std::uint64_t{1} << bit_count) - 1;
    std::uint32_t seen = 0;
    for (std::size_t i = 0; i < masks.size(); ++i) {
        const std::uint32_t mask = masks[i];
        if (mask == 0) {
            if (i < 3) return false;
            continue;
        }
        if ((mask & ~inside) != 0 || (mask & seen) != 0) return false;
        const std::uint32_t low = mask & (~mask + 1);
        if (((mask + low) & mask) != 0) return false;  // more than one run of bits
        seen |= mask;
    }
    return true;
}

// The data and file length checks, after the offset's, on check.info (the
// data length corrected where it is 0): warnings and the refusal, if any, go
// to check.findings. expected_data: the bytes of whole rows.
void check_lengths(header_check& check, std::uint64_t expected_data, bool rle, bool core) {
    std::vector<header_finding>& found = check.findings;
    bitmap_info& info = check.info;
    if (!rle) {
        // The core header has no data length: it is what the sizes say.
        if (core) info.data_length = static_cast<std::uint32_t>(expected_data);
        if (info.data_length == 0) {
            info.data_length = static_cast<std::uint32_t>(expected_data);
            found.push_back({finding_kind::warning,
                             format_text("warning: check_bitmap_header() - data length is 0 ... "
                                         "corrected: 0x%X\n",
                                         static_cast<unsigned>(expected_data))});
        }
        if (info.data_length != expected_data) {
            found.push_back(error_finding(
                format_text("error: check_bitmap_header() - data length 0x%X != 0x%X\n",
                            static_cast<unsigned>(info.data_length),
                            static_cast<unsigned>(expected_data)),
                {}));
            return;
        }
    }
    // Run-length data is as long as its data length says (0: up to the end).
    const std::uint64_t expected_file = std::uint64_t{info.data_offset} + info.data_length;
    if (info.file_length > expected_file) {
        found.push_back({finding_kind::warning, "warning: check_bitmap_header() - file length " +
                                                    hex(info.file_length) + " > " +
                                                    hex(expected_file) + "\n"});
    }
    if (info.file_length < expected_file) {
        found.push_back(error_finding("error: check_bitmap_header() - file length " +
                                          hex(info.file_length) + " < " + hex(expected_file) + "\n",
                                      {}));
    }
}

// The checks; masks are checked when given (a bit-field file's).
header_check check_header(const bitmap_info& info, const std::optional<bit_masks>& masks) {
    header_check check{info, {}, masks.value_or(bit_masks{})};
    std::vector<header_finding>& found = check.findings;
    const auto refuse = [&](std::string text, std::string variant = {}) {
        found.push_back(error_finding(std::move(text), std::move(variant)));
        return check;
    };
    const header_kind* header = find_header_kind(info.header_size);
    if (header == nullptr) {
        return refuse(
            "error: check_bitmap_header() - not supported header type - support only Windows "
            "V3\n",
            format_text("a BMP file with a %u-byte information header",
                        static_cast<unsigned>(info.header_size)));
    }
    if (info.planes != 1) return refuse("");
    const compression_kind* compression = find_compression(info, *header);
    if (compression == nullptr) {
        return refuse(
            "error: check_bitmap_header() - not support compression\n",
            format_text("a BMP file with compression %u (%s) at %u bits per pixel",
                        static_cast<unsigned>(info.compression), compression_name(info.compression),
                        static_cast<unsigned>(info.bit_count)));
    }
    if (masks && compression->masks_after_v3 > 0 && !usable_masks(*masks, info.bit_count)) {
        return refuse("error: check_bitmap_header() - not support compression\n",
                      "a BMP file whose bit-field masks leave out a colour or overlap");
    }
    const int width = static_cast<int>(info.width);
    const int height = static_cast<int>(info.height);
    // Top-down rows (a negative height) are read when stored as whole rows.
    const std::int64_t rows =
        compression->rle ? std::int64_t{info.height} : std::abs(std::int64_t{info.height});
    const bitmap_geometry geometry = compute_geometry(info.width, rows, info.bit_count);
    switch (geometry.status) {
        case geometry_status::ok:
            break;
        case geometry_status::bad_bit_count:
            return refuse("error: check_bitmap_header() - unknown bit count\n",
                          format_text("a BMP file of %u bits per pixel",
                                      static_cast<unsigned>(info.bit_count)));
        case geometry_status::bad_size:
            return refuse(format_text("error: check_bitmap_header() - not supported size %d x %d\n",
                                      width, height));
        case geometry_status::too_large:
            return refuse(format_text("error: check_bitmap_header() - size %d x %d too large\n",
                                      width, height));
    }
    const std::uint64_t expected_offset = start_of_data(info, *header, *compression).offset();
    if (info.data_offset < expected_offset) {
        return refuse("error: check_bitmap_header() - offset size " + hex(info.data_offset) +
                      " != " + hex(expected_offset) + "\n");
    }
    check_lengths(check, geometry.data_bytes, compression->rle, header->core);
    return check;
}

bool standard_masks(const bit_masks& masks, int bit_count) {
    if (bit_count == 16) return masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F;
    return masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF;
}

// How an accepted header's file stores its rows, and the record of its V3
// twin: the file's own record when it is a plain V3 file.
struct checked_header {
    bitmap_info info;          // the twin's
    bitmap_layout layout;      //
    bitmap_geometry geometry;  // of the rows in the file
    data_start start;
    std::uint32_t data_offset = 0;
    std::uint32_t data_length = 0;  // as checked (for RLE: 0, up to the end)
    std::vector<std::string> warnings;
};

// Nothing when the twin cannot be described: bit fields read as 24 bits whose
// file would be too large for the 32-bit length fields.
std::optional<checked_header> accepted_header(const header_check& check) {
    const bitmap_info& info = check.info;
    const header_kind& header = *find_header_kind(info.header_size);
    const compression_kind& compression = *find_compression(info, header);
    checked_header accepted;
    accepted.layout.file_bit_count = info.bit_count;
    accepted.layout.top_down = info.height < 0;
    accepted.layout.rle = compression.rle;
    const bool bit_fields = compression.masks_after_v3 > 0;
    if (bit_fields && !standard_masks(check.masks, info.bit_count))
        accepted.layout.masks = check.masks;
    const int bit_count = accepted.layout.masks[0] != 0 ? 24 : info.bit_count;
    const std::int64_t height = std::abs(std::int64_t{info.height});
    accepted.geometry = compute_geometry(info.width, height, info.bit_count);
    accepted.start = start_of_data(info, header, compression);
    accepted.layout.palette_given =
        static_cast<std::size_t>(std::min<std::uint64_t>(accepted.start.palette_entries, 256));
    accepted.data_offset = info.data_offset;
    accepted.data_length = info.data_length;
    const bool full_palette = info.bit_count > 8 || accepted.start.palette_entries ==
                                                        (std::uint64_t{1} << info.bit_count);
    const bool plain = info.header_size == v3_header_size && info.compression == 0 &&
                       info.height > 0 && full_palette &&
                       info.data_offset == accepted.start.offset();
    if (plain) {
        accepted.info = info;
    } else {
        // The checks bound every size the header gives, in the file's bit count.
        const std::optional<bitmap_info> twin = init_bitmap_header(
            static_cast<std::uint32_t>(info.width), static_cast<std::int32_t>(height),
            static_cast<std::uint16_t>(bit_count));
        if (!twin) return std::nullopt;
        accepted.info = *twin;
        accepted.info.x_pixels_per_meter = info.x_pixels_per_meter;
        accepted.info.y_pixels_per_meter = info.y_pixels_per_meter;
    }
    return accepted;
}

// Reads exactly bytes.size() bytes; false on a short read.
bool read_exactly(std::FILE* file, std::span<std::uint8_t> bytes) {
    return bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// Reads and discards count bytes (a stream that cannot seek is read through).
bool skip_bytes(std::FILE* file, std::uint64_t count) {
    std::array<std::uint8_t, 4096> sink;
    while (count > 0) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(count, sink.size()));
        if (std::fread(sink.data(), 1, step, file) != step) return false;
        count -= step;
    }
    return true;
}

// The header from the stream, checked: the head bytes a caller already took,
// then as many more as the header's size asks for. A failure carries
// read_bitmap's lines, and for a kind of file that is not read, two hints.
result<checked_header> read_checked_header(std::FILE* file, std::span<const std::uint8_t> head) {
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    // Enough for every header read and its masks: 14 + 124 (+ 16 behind a V3 header).
    constexpr std::size_t longest = file_header_bytes + 124 + 16;
    if (bytes.size() > bitmap_header_bytes) return fail(header_error);
    // The header size says how many bytes follow; a V3 header's compression
    // says how many masks follow it. Each step asks for more, up to the longest.
    for (std::size_t wanted = bitmap_header_length(bytes);
         bytes.size() < wanted && wanted <= longest; wanted = bitmap_header_length(bytes)) {
        const std::size_t before = bytes.size();
        bytes.resize(wanted);
        if (!read_exactly(file, std::span(bytes).subspan(before))) return fail(header_error);
    }
    // Head bytes past a short header would be palette bytes taken from the stream.
    if (bytes.size() > bitmap_header_length(bytes)) return fail(header_error);
    const std::optional<header_check> check = parse_bitmap_header(bytes);
    if (!check) return fail(header_error);
    std::vector<std::string> warnings = finding_lines(check->findings, finding_kind::warning);
    if (!check->ok()) {
        const header_finding& refusal_found = check->findings.back();
        failure refused{std::move(warnings)};
        if (!refusal_found.text.empty()) refused.lines.push_back(refusal_found.text);
        refused = add_line(std::move(refused), "%s", header_error);
        if (!refusal_found.variant.empty()) {
            refused = add_hint(std::move(refused), "%s is not read", refusal_found.variant.c_str());
            refused = add_hint(std::move(refused),
                               "save the sheet as PNG, or as a plain BMP (Windows V3, "
                               "uncompressed), and give that file");
        }
        return refused;
    }
    std::optional<checked_header> accepted = accepted_header(*check);
    if (!accepted) {
        failure refused{std::move(warnings)};
        refused.lines.push_back(
            format_text("error: check_bitmap_header() - size %d x %d too large\n",
                        static_cast<int>(check->info.width), static_cast<int>(check->info.height)));
        return add_line(std::move(refused), "%s", header_error);
    }
    accepted->warnings = std::move(warnings);
    return std::move(*accepted);
}

// The palette as read_bitmap gives it: 2^bit_count 4-byte entries, those the
// file does not give left 0. Entries past 2^bit_count are skipped.
status read_sheet_palette(std::FILE* file, const checked_header& header,
                          std::vector<std::uint8_t>& palette) {
    const int bit_count = header.layout.file_bit_count;
    // Direct colour has no palette: one in the file is skipped with the gap.
    const std::size_t full = bit_count <= 8 ? std::size_t{1} << bit_count : 0;
    if (!try_resize(palette, 4 * full)) return fail(memory_error);
    const auto entries =
        static_cast<std::size_t>(std::min<std::uint64_t>(header.start.palette_entries, full));
    const auto entry_bytes = static_cast<std::size_t>(header.start.entry_bytes);
    std::array<std::uint8_t, 1024> raw;
    if (!read_exactly(file, std::span(raw).first(entries * entry_bytes)))
        return fail(palette_error);
    for (std::size_t i = 0; i < entries; ++i)
        std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(i * entry_bytes), entry_bytes,
                    palette.begin() + static_cast<std::ptrdiff_t>(4 * i));
    const std::uint64_t read_to = header.start.header_end + entries * entry_bytes;
    // What lies between (unused palette entries, a gap) up to the data.
    if (!skip_bytes(file, header.data_offset - read_to)) return fail(data_error);
    return done{};
}

// Up to limit bytes of the rest of the stream, in a buffer that grows with the
// bytes that arrive.
result<std::vector<std::uint8_t>> read_rest(std::FILE* file, std::uint64_t limit) {
    std::vector<std::uint8_t> data;
    while (data.size() < limit) {
        const std::size_t before = data.size();
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(read_chunk_bytes, limit - before));
        if (!try_grow(data, std::uint64_t{before} + wanted, limit)) return fail(memory_error);
        const std::size_t got = std::fread(data.data() + before, 1, wanted, file);
        data.resize(before + got);
        if (got < wanted) break;
    }
    return data;
}

// RLE8 or RLE4 runs into a picture of one byte a pixel, top row first, that
// starts zeroed: pixels the runs never set stay index 0. false for a run or a
// move that leaves the picture, or data that ends before the end-of-bitmap mark.
bool decode_rle(std::span<const std::uint8_t> data, std::size_t width, std::size_t height,
                bool four_bits, std::span<std::uint8_t> pixels) {
    std::size_t at = 0;
    std::size_t x = 0;
    std::size_t y = 0;  // counted from the bottom row, as the file stores them
    const auto nibble = [](std::uint8_t byte, std::size_t i) {
        return static_cast<std::uint8_t>((i & 1) ? (byte & 0x0F) : (byte >> 4));
    };
    for (;;) {
        if (data.size() - at < 2) return false;
        const std::size_t count = data[at];
        const std::uint8_t code = data[at + 1];
        at += 2;
        if (count > 0) {
            // A run of count pixels of one byte (RLE4: its two nibbles in turn).
            if (y >= height || count > width - x) return false;
            std::uint8_t* row = pixels.data() + (height - 1 - y) * width;
            for (std::size_t i = 0; i < count; ++i, ++x)
                row[x] = four_bits ? nibble(code, i) : code;
            continue;
        }
        switch (code) {
            case 0:  // end of line
                x = 0;
                if (++y > height) return false;
                break;
            case 1:  // end of bitmap
                return true;
            case 2:  // move right and up
                if (data.size() - at < 2) return false;
                x += data[at];
                y += data[at + 1];
                at += 2;
                if (x > width || y > height) return false;
                break;
            default: {
                // code pixels as they stand, padded to a whole 16-bit word.
                const std::size_t bytes = four_bits ? (std::size_t{code} + 1) / 2 : code;
                const std::size_t padded = bytes + (bytes & 1);
                if (data.size() - at < padded || y >= height || code > width - x) return false;
                std::uint8_t* row = pixels.data() + (height - 1 - y) * width;
                for (std::size_t i = 0; i < code; ++i, ++x)
                    row[x] = four_bits ? nibble(data[at + i / 2], i) : data[at + i];
                at += padded;
                break;
            }
        }
    }
}

// Whether every pixel is an index the file's palette gives (only a palette
// shorter than the bit count's can be indexed past its end).
bool indices_given(std::span<const std::uint8_t> pixels, const bitmap_layout& layout) {
    if (layout.file_bit_count > 8 ||
        layout.palette_given >= (std::size_t{1} << layout.file_bit_count))
        return true;
    return std::all_of(pixels.begin(), pixels.end(),
                       [&](std::uint8_t index) { return index < layout.palette_given; });
}

// A picture of run-length pixels: the runs read whole (as many bytes as the
// data length says, or up to the end), then decoded. Beyond the size that is
// trusted on the header's word, the runs must hold a byte for every 128
// pixels: a few bytes cannot claim gigabytes.
result<std::vector<std::uint8_t>> read_rle_picture(std::FILE* file, const checked_header& header) {
    const std::uint64_t limit = header.data_length != 0 ? header.data_length : max_u32;
    result<std::vector<std::uint8_t>> runs = read_rest(file, limit);
    if (!runs) return runs;
    if (header.data_length != 0 && runs->size() < header.data_length) return fail(data_error);
    const std::uint64_t pixel_bytes = header.geometry.width * header.geometry.height;
    if (pixel_bytes > trusted_buffer_bytes && pixel_bytes / 128 > runs->size())
        return fail(data_error);
    std::vector<std::uint8_t> pixels;
    if (!try_resize(pixels, pixel_bytes)) return fail(memory_error);
    if (!decode_rle(*runs, static_cast<std::size_t>(header.geometry.width),
                    static_cast<std::size_t>(header.geometry.height),
                    header.layout.file_bit_count == 4, pixels) ||
        !indices_given(pixels, header.layout))
        return fail(data_error);
    return pixels;
}

// Rows of a picture decoded whole, handed out as read_rows does: bottom row
// first, as many as target has room for.
std::size_t serve_decoded(bitmap_row_reader& reader, std::span<std::uint8_t> target) {
    const std::size_t rows =
        std::min(reader.height - reader.rows_read, target.size() / reader.pixel_row_bytes);
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t y = reader.height - 1 - (reader.rows_read + r);
        std::copy_n(
            reader.decoded.begin() + static_cast<std::ptrdiff_t>(y * reader.pixel_row_bytes),
            reader.pixel_row_bytes,
            target.begin() + static_cast<std::ptrdiff_t>(r * reader.pixel_row_bytes));
    }
    reader.rows_read += rows;
    return rows;
}

// Unpacks whole file rows, the first of them the reader's row first (counted
// from the file's first row), into target: a band (file order) or, with
// whole_picture, the pixel buffer of the whole picture, each row to its place
// (top row first).
// false when a pixel indexes past the palette the file gives.
bool unpack_rows(const bitmap_row_reader& reader, std::span<const std::uint8_t> file_rows,
                 std::size_t first, std::span<std::uint8_t> target, bool whole_picture) {
    const std::size_t rows = file_rows.size() / reader.file_row_bytes;
    for (std::size_t r = 0; r < rows; ++r) {
        // The file's first row is the bottom row of the picture, unless the
        // rows are stored top-down.
        const std::size_t row = first + r;
        const std::size_t at = !whole_picture           ? r
                               : reader.layout.top_down ? row
                                                        : reader.height - 1 - row;
        const std::span<std::uint8_t> pixel_row =
            target.subspan(at * reader.pixel_row_bytes, reader.pixel_row_bytes);
        unpack_row(file_rows.subspan(r * reader.file_row_bytes, reader.file_row_bytes), pixel_row,
                   reader.layout);
        if (!indices_given(pixel_row, reader.layout)) return false;
    }
    return true;
}

// Reads the next rows (as many as target has room for and as fit the chunk)
// and unpacks them into target as unpack_rows does. The number of rows read.
result<std::size_t> read_rows(bitmap_row_reader& reader, std::span<std::uint8_t> target,
                              bool whole_picture) {
    if (reader.file == nullptr || reader.pixel_row_bytes == 0 || reader.file_row_bytes == 0)
        return failure{};
    if (reader.rows_read >= reader.height) return std::size_t{0};
    if (!reader.decoded.empty()) return serve_decoded(reader, target);
    // The chunk is allocated with the first rows, so that a row too wide to
    // trust is not allocated before plan_row_buffer has seen the stream.
    if (reader.buffer.empty() &&
        !try_resize(reader.buffer, std::max(read_chunk_bytes, reader.file_row_bytes)))
        return fail(memory_error);
    const std::size_t left = reader.height - reader.rows_read;
    const std::size_t room = whole_picture ? left : target.size() / reader.pixel_row_bytes;
    const std::size_t rows = std::min({left, room, reader.buffer.size() / reader.file_row_bytes});
    // Rows remain but not one fits: not the end of the picture.
    if (rows == 0) return failure{};
    const std::size_t wanted = rows * reader.file_row_bytes;
    if (std::fread(reader.buffer.data(), 1, wanted, reader.file) != wanted) return fail(data_error);
    if (!unpack_rows(reader, std::span(reader.buffer).first(wanted), reader.rows_read, target,
                     whole_picture))
        return fail(data_error);
    reader.rows_read += rows;
    return rows;
}

// The rows left, each straight to its place in a buffer allocated first.
result<std::vector<std::uint8_t>> read_rows_in_place(bitmap_row_reader& reader) {
    std::vector<std::uint8_t> pixels;
    if (!try_resize(pixels, std::uint64_t{reader.pixel_row_bytes} * reader.height))
        return fail(memory_error);
    for (;;) {
        const result<std::size_t> rows = read_rows(reader, pixels, true);
        if (!rows) return rows.error();
        if (*rows == 0) return pixels;
    }
}

// The rows left, gathered as the file holds them in a buffer that grows with
// the bytes that arrive; the pixel buffer is allocated once every row is there,
// backed by real data.
result<std::vector<std::uint8_t>> gather_rows(bitmap_row_reader& reader) {
    const std::uint64_t total =
        std::uint64_t{reader.file_row_bytes} * (reader.height - reader.rows_read);
    const std::uint64_t chunk = std::max(read_chunk_bytes, reader.file_row_bytes);
    std::vector<std::uint8_t> staged;
    while (staged.size() < total) {
        const std::size_t before = staged.size();
        const auto wanted = static_cast<std::size_t>(std::min(chunk, total - before));
        if (!try_grow(staged, std::uint64_t{before} + wanted, total)) return fail(memory_error);
        if (std::fread(staged.data() + before, 1, wanted, reader.file) != wanted)
            return fail(data_error);
    }
    std::vector<std::uint8_t> pixels;
    if (!try_resize(pixels, std::uint64_t{reader.pixel_row_bytes} * reader.height))
        return fail(memory_error);
    if (!unpack_rows(reader, staged, reader.rows_read, pixels, true)) return fail(data_error);
    reader.rows_read = reader.height;
    return pixels;
}

// The rows left, read into the whole picture as plan_row_buffer allows.
result<std::vector<std::uint8_t>> read_whole(bitmap_row_reader& reader) {
    const result<row_buffer> plan =
        plan_row_buffer(reader, std::uint64_t{reader.pixel_row_bytes} * reader.height);
    if (!plan) return plan.error();
    return *plan == row_buffer::allocate_now ? read_rows_in_place(reader) : gather_rows(reader);
}

bool write_bitmap_header(std::FILE* file, const bitmap_info& info) {
    const std::array<std::uint8_t, bitmap_header_bytes> bytes = encode_bitmap_header(info);
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace

std::optional<int> palette_entry_count(int bit_count) {
    switch (bit_count) {
        case 1:
        case 4:
        case 8:
            return 1 << bit_count;
        case 16:
        case 24:
        case 32:
            return 0;
        default:
            return std::nullopt;
    }
}

std::optional<std::uint32_t> bitmap_row_size(std::int64_t width, int bit_count) {
    if (!palette_entry_count(bit_count)) return std::nullopt;
    if (width < 0 || static_cast<std::uint64_t>(width) > max_u32) return std::nullopt;
    // Whole 32-bit words of bits: the same as each bit count's own rounding
    // ((width + 7) / 8 bytes for 1 bit, 3 * width for 24 bits, ...) up to 4.
    const std::int64_t bits = width * bit_count;
    const std::int64_t row = (bits + 31) / 32 * 4;
    if (static_cast<std::uint64_t>(row) > max_u32) return std::nullopt;
    return static_cast<std::uint32_t>(row);
}

std::optional<bitmap_info> init_bitmap_header(std::uint32_t width, std::int32_t height,
                                              std::uint16_t bit_count) {
    // A picture the reader would refuse (empty, or with sizes beyond the 32-bit
    // fields) gets no header either.
    if (width > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    const bitmap_geometry geometry = compute_geometry(width, height, bit_count);
    if (geometry.status != geometry_status::ok) return std::nullopt;
    bitmap_info info;
    info.header_size = v3_header_size;
    info.width = static_cast<std::int32_t>(width);
    info.height = height;
    info.planes = 1;
    info.bit_count = bit_count;
    info.data_offset = static_cast<std::uint32_t>(bitmap_header_bytes + geometry.palette_bytes);
    info.data_length = static_cast<std::uint32_t>(geometry.data_bytes);
    info.file_length = info.data_length + info.data_offset;
    return info;
}

header_check check_bitmap_header(const bitmap_info& info) {
    return check_header(info, std::nullopt);
}

std::vector<std::string> finding_lines(const std::vector<header_finding>& findings,
                                       finding_kind kind) {
    std::vector<std::string> lines;
    for (const header_finding& finding : findings) {
        if (finding.kind == kind && !finding.text.empty()) lines.push_back(finding.text);
    }
    return lines;
}

std::size_t bitmap_header_length(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < size_known_bytes) return size_known_bytes;
    const header_kind* header = find_header_kind(load_le32(bytes, file_header_bytes));
    if (header == nullptr) return bitmap_header_bytes;
    if (header->core) return file_header_bytes + header->size;
    const std::size_t length = file_header_bytes + header->size;
    if (header->size != v3_header_size) return length;
    // Bit-field masks follow a V3 header; the compression field says how many.
    constexpr std::size_t compression_at = 30;
    if (bytes.size() < compression_at + 4) return length;
    const std::uint32_t compression = load_le32(bytes, compression_at);
    for (const compression_kind& kind : compression_kinds)
        if (kind.code == compression) return length + 4 * kind.masks_after_v3;
    return length;
}

std::optional<header_check> parse_bitmap_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < size_known_bytes) return std::nullopt;
    if (bytes[0] != magic_b || bytes[1] != magic_m) return std::nullopt;
    if (bytes.size() < bitmap_header_length(bytes)) return std::nullopt;
    bitmap_info info;
    info.file_length = load_le32(bytes, 2);
    info.reserved1 = load_le16(bytes, 6);
    info.reserved2 = load_le16(bytes, 8);
    info.data_offset = load_le32(bytes, 10);
    info.header_size = load_le32(bytes, 14);
    const header_kind* header = find_header_kind(info.header_size);
    if (header != nullptr && header->core) {
        info.width = load_le16(bytes, 18);
        info.height = load_le16(bytes, 20);
        info.planes = load_le16(bytes, 22);
        info.bit_count = load_le16(bytes, 24);
        return check_header(info, std::nullopt);
    }
    info.width = static_cast<std::int32_t>(load_le32(bytes, 18));
    info.height = static_cast<std::int32_t>(load_le32(bytes, 22));
    info.planes = load_le16(bytes, 26);
    info.bit_count = load_le16(bytes, 28);
    info.compression = load_le32(bytes, 30);
    info.data_length = load_le32(bytes, 34);
    info.x_pixels_per_meter = static_cast<std::int32_t>(load_le32(bytes, 38));
    info.y_pixels_per_meter = static_cast<std::int32_t>(load_le32(bytes, 42));
    info.colors_used = load_le32(bytes, 46);
    info.colors_important = load_le32(bytes, 50);
    if (header == nullptr) return check_header(info, std::nullopt);
    // Masks follow the 40 bytes of V3 fields, inside a longer header or behind a V3 one.
    int mask_count = header->masks_held;
    for (const compression_kind& kind : compression_kinds)
        if (kind.code == info.compression && header->size == v3_header_size)
            mask_count = kind.masks_after_v3;
    bit_masks masks{};
    for (int i = 0; i < mask_count; ++i)
        masks[static_cast<std::size_t>(i)] =
            load_le32(bytes, bitmap_header_bytes + 4 * static_cast<std::size_t>(i));
    return check_header(info, masks);
}

std::array<std::uint8_t, bitmap_header_bytes> encode_bitmap_header(const bitmap_info& info) {
    std::array<std::uint8_t, bitmap_header_bytes> bytes{};
    bytes[0] = magic_b;
    bytes[1] = magic_m;
    store_le32(bytes, 2, info.file_length);
    store_le16(bytes, 6, info.reserved1);
    store_le16(bytes, 8, info.reserved2);
    store_le32(bytes, 10, info.data_offset);
    store_le32(bytes, 14, info.header_size);
    store_le32(bytes, 18, static_cast<std::uint32_t>(info.width));
    store_le32(bytes, 22, static_cast<std::uint32_t>(info.height));
    store_le16(bytes, 26, info.planes);
    store_le16(bytes, 28, info.bit_count);
    store_le32(bytes, 30, info.compression);
    store_le32(bytes, 34, info.data_length);
    store_le32(bytes, 38, static_cast<std::uint32_t>(info.x_pixels_per_meter));
    store_le32(bytes, 42, static_cast<std::uint32_t>(info.y_pixels_per_meter));
    store_le32(bytes, 46, info.colors_used);
    store_le32(bytes, 50, info.colors_important);
    return bytes;
}

bool read_palette(std::FILE* file, std::span<std::uint8_t> entries, int count) {
    if (count < 0 || count > 256) return false;
    const std::size_t bytes = 4 * static_cast<std::size_t>(count);
    if (entries.size() < bytes) return false;
    return bytes == 0 || std::fread(entries.data(), 1, bytes, file) == bytes;
}

bool write_palette(std::FILE* file, std::span<const std::uint8_t> entries, int count) {
    if (count < 0 || count > 256) return false;
    const std::size_t bytes = 4 * static_cast<std::size_t>(count);
    if (entries.size() < bytes) return false;
    return bytes == 0 || std::fwrite(entries.data(), 1, bytes, file) == bytes;
}

result<bitmap_row_reader> start_bitmap_rows(std::FILE* file, std::span<const std::uint8_t> head) {
    result<checked_header> header = read_checked_header(file, head);
    if (!header) return std::move(header).error();
    const bitmap_geometry& geometry = header->geometry;
    bitmap_row_reader reader;
    reader.info = header->info;
    reader.layout = header->layout;
    reader.warnings = std::move(header->warnings);
    if (status palette = read_sheet_palette(file, *header, reader.palette); !palette)
        return after_warnings(reader.warnings, std::move(palette).error());
    // compute_geometry keeps every size below 2^32.
    reader.file = file;
    reader.pixel_row_bytes = static_cast<std::size_t>(geometry.width) *
                             static_cast<std::size_t>(bytes_per_pixel(reader.info.bit_count));
    reader.file_row_bytes = static_cast<std::size_t>(geometry.file_row_bytes);
    reader.height = static_cast<std::size_t>(geometry.height);
    // Rows not stored bottom row first as whole rows are decoded whole now.
    if (reader.layout.rle || reader.layout.top_down) {
        result<std::vector<std::uint8_t>> pixels =
            reader.layout.rle ? read_rle_picture(file, *header) : read_whole(reader);
        if (!pixels) return after_warnings(reader.warnings, std::move(pixels).error());
        reader.decoded = std::move(*pixels);
        reader.rows_read = 0;
    }
    return reader;
}

result<std::size_t> read_bitmap_rows(bitmap_row_reader& reader, std::span<std::uint8_t> band) {
    return read_rows(reader, band, false);
}

rows_present bitmap_rows_present(const bitmap_row_reader& reader) {
    if (!reader.decoded.empty()) return rows_present::yes;
    if (reader.file == nullptr) return rows_present::no;
    const std::optional<std::uint64_t> remaining = remaining_bytes(reader.file);
    if (!remaining) return rows_present::unknown;
    const std::uint64_t needed =
        static_cast<std::uint64_t>(reader.height - reader.rows_read) * reader.file_row_bytes;
    return *remaining >= needed ? rows_present::yes : rows_present::no;
}

result<row_buffer> plan_row_buffer(const bitmap_row_reader& reader, std::uint64_t buffer_bytes) {
    if (buffer_bytes <= trusted_buffer_bytes) return row_buffer::allocate_now;
    switch (bitmap_rows_present(reader)) {
        case rows_present::yes:
            return row_buffer::allocate_now;
        case rows_present::no:
            // Fail as reading the rows would, without allocating for rows that
            // do not exist.
            return fail(data_error);
        case rows_present::unknown:
            break;
    }
    return row_buffer::gather_rows;
}

result<bitmap_picture> read_bitmap(std::FILE* file, std::span<const std::uint8_t> head) {
    result<bitmap_row_reader> started = start_bitmap_rows(file, head);
    if (!started) return std::move(started).error();
    bitmap_row_reader& reader = *started;
    if (!reader.decoded.empty()) {
        return bitmap_picture{reader.info, std::move(reader.palette), std::move(reader.decoded),
                              std::move(reader.warnings)};
    }
    result<std::vector<std::uint8_t>> pixels = read_whole(reader);
    if (!pixels) return after_warnings(reader.warnings, std::move(pixels).error());
    return bitmap_picture{reader.info, std::move(reader.palette), std::move(*pixels),
                          std::move(reader.warnings)};
}

result<bitmap_picture> load_bitmap(const std::string& name) {
    const file_handle file = open_file(name.c_str(), "rb");
    if (!file) return fail("error: open '%s'\n", name.c_str());
    result<bitmap_picture> picture = read_bitmap(file.get());
    if (!picture) return add_line(std::move(picture).error(), "error: read '%s'\n", name.c_str());
    return picture;
}

status write_bitmap(std::FILE* file, const bitmap_info& info, std::span<const std::uint8_t> palette,
                    std::span<const std::uint8_t> pixels) {
    const bitmap_geometry geometry = compute_geometry(info.width, info.height, info.bit_count);
    if (geometry.status != geometry_status::ok) return refusal();
    // Refuse buffers that are too short before anything is written, rather than
    // read past their end.
    if (pixels.size() < geometry.pixel_bytes) return refusal();
    if (!palette.empty() && palette.size() < geometry.palette_bytes) return refusal();

    if (!write_bitmap_header(file, info))
        return fail("error: write_bitmap() - can't write bitmap header\n");
    if (geometry.palette_count > 0) {
        static constexpr std::array<std::uint8_t, 1024> zero_palette{};
        const std::span<const std::uint8_t> entries = palette.empty() ? zero_palette : palette;
        if (!write_palette(file, entries, geometry.palette_count))
            return fail("error: write_bitmap() - can't write palette\n");
    }

    const auto row_bytes = static_cast<std::size_t>(geometry.pixel_row_bytes);
    const auto file_row_bytes = static_cast<std::size_t>(geometry.file_row_bytes);
    const auto height = static_cast<std::size_t>(geometry.height);
    // Bottom row first; a failed write leaves a broken file, which the caller
    // reports. Rows are packed into a chunk of whole rows that goes out in one
    // fwrite: a call per row costs more than the copy, and a picture needs no
    // buffer of its own. Only a row wider than the chunk gets one.
    row_chunk chunk;
    if (!chunk.fit(file_row_bytes)) return refusal();
    const std::span<std::uint8_t> buffer = chunk.buffer;
    const std::size_t chunk_rows = buffer.size() / file_row_bytes;
    for (std::size_t i = 0; i < height;) {
        const std::size_t rows = std::min(chunk_rows, height - i);
        for (std::size_t r = 0; r < rows; ++r, ++i) {
            const std::size_t y = height - 1 - i;
            pack_row(pixels.subspan(y * row_bytes, row_bytes),
                     buffer.subspan(r * file_row_bytes, file_row_bytes), geometry);
        }
        const std::size_t bytes = rows * file_row_bytes;
        if (std::fwrite(buffer.data(), 1, bytes, file) != bytes) return refusal();
    }
    return done{};
}

result<bitmap_image> make_bitmap_image(const bitmap_info& info,
                                       std::span<const std::uint8_t> palette) {
    const bitmap_geometry geometry = compute_geometry(info.width, info.height, info.bit_count);
    if (geometry.status != geometry_status::ok) return refusal();
    if (!palette.empty() && palette.size() < geometry.palette_bytes) return refusal();
    bitmap_image image;
    // The sizes were checked to fit 32 bits, so file_bytes fits size_t.
    if (!try_resize(image.bytes, geometry.file_bytes)) return fail(memory_error);
    const std::array<std::uint8_t, bitmap_header_bytes> header = encode_bitmap_header(info);
    std::copy(header.begin(), header.end(), image.bytes.begin());
    if (!palette.empty()) {
        std::memcpy(image.bytes.data() + bitmap_header_bytes, palette.data(),
                    static_cast<std::size_t>(geometry.palette_bytes));
    }
    image.data_offset = static_cast<std::size_t>(bitmap_header_bytes + geometry.palette_bytes);
    image.row_bytes = static_cast<std::size_t>(geometry.file_row_bytes);
    image.width = static_cast<std::size_t>(geometry.width);
    image.height = static_cast<std::size_t>(geometry.height);
    image.bit_count = geometry.bit_count;
    return image;
}

bool write_bitmap_image(std::FILE* stream, const bitmap_image& image) {
    return std::fwrite(image.bytes.data(), 1, image.bytes.size(), stream) == image.bytes.size();
}

status save_bitmap_image(const char* name, const bitmap_image& image, const file_sink& sink) {
    if (image.bytes.empty()) return fail("error: write '%s'\n", name);
    return write_file(name, image.bytes, sink);
}

}  // namespace vl
