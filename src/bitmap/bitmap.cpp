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

// Expands one file row into one pixel_buffer row (of as many pixels as the row
// holds at bytes_per_pixel(bit_count)).
void unpack_row(std::span<const std::uint8_t> file_row, std::span<std::uint8_t> pixel_row,
                int bit_count) {
    const std::size_t width = pixel_row.size();
    switch (bit_count) {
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

header_finding error_finding(std::string text) { return {finding_kind::error, std::move(text)}; }

// The first failing check among those that need no lengths, or nothing.
std::optional<header_finding> field_error(const bitmap_info& info,
                                          const bitmap_geometry& geometry) {
    if (info.header_size != v3_header_size) {
        return error_finding(
            "error: check_bitmap_header() - not supported header type - support only Windows "
            "V3\n");
    }
    if (info.planes != 1) return error_finding("");
    if (info.compression != 0)
        return error_finding("error: check_bitmap_header() - not support compression\n");
    const int width = static_cast<int>(info.width);
    const int height = static_cast<int>(info.height);
    switch (geometry.status) {
        case geometry_status::ok:
            break;
        case geometry_status::bad_bit_count:
            return error_finding("error: check_bitmap_header() - unknown bit count\n");
        case geometry_status::bad_size:
            // Empty pictures and top-down rows (negative height) are not supported.
            return error_finding(format_text(
                "error: check_bitmap_header() - not supported size %d x %d\n", width, height));
        case geometry_status::too_large:
            return error_finding(format_text(
                "error: check_bitmap_header() - size %d x %d too large\n", width, height));
    }
    return std::nullopt;
}

// The header from the stream, checked, and the sizes it gives. A failure carries
// read_bitmap's lines.
struct checked_header {
    bitmap_info info;
    bitmap_geometry geometry;
    std::vector<std::string> warnings;
};

result<checked_header> read_checked_header(std::FILE* file, std::span<const std::uint8_t> head) {
    std::array<std::uint8_t, bitmap_header_bytes> bytes{};
    // The bytes a caller already took from the stream (to tell the format by
    // its signature) come first; the stream holds the rest.
    const std::size_t taken = std::min(head.size(), bytes.size());
    std::copy_n(head.begin(), taken, bytes.begin());
    if (head.size() > bytes.size()) return fail(header_error);
    const std::size_t rest = bytes.size() - taken;
    if (std::fread(bytes.data() + taken, 1, rest, file) != rest) return fail(header_error);
    const std::optional<header_check> check = parse_bitmap_header(bytes);
    if (!check) return fail(header_error);
    std::vector<std::string> warnings = finding_lines(check->findings, finding_kind::warning);
    if (!check->ok()) {
        failure refused{std::move(warnings)};
        if (!check->findings.back().text.empty())
            refused.lines.push_back(check->findings.back().text);
        return add_line(std::move(refused), "%s", header_error);
    }
    const bitmap_info& info = check->info;
    return checked_header{info, compute_geometry(info.width, info.height, info.bit_count),
                          std::move(warnings)};
}

// Unpacks whole file rows, the first of them the reader's row first (counted
// from the file's first row), into target: a band (file order) or, with
// whole_picture, the pixel buffer of the whole picture, each row to its place
// (top row first).
void unpack_rows(const bitmap_row_reader& reader, std::span<const std::uint8_t> file_rows,
                 std::size_t first, std::span<std::uint8_t> target, bool whole_picture) {
    const std::size_t rows = file_rows.size() / reader.file_row_bytes;
    for (std::size_t r = 0; r < rows; ++r) {
        // The file's first row is the bottom row of the picture.
        const std::size_t at = whole_picture ? reader.height - 1 - (first + r) : r;
        unpack_row(file_rows.subspan(r * reader.file_row_bytes, reader.file_row_bytes),
                   target.subspan(at * reader.pixel_row_bytes, reader.pixel_row_bytes),
                   reader.info.bit_count);
    }
}

// Reads the next rows (as many as target has room for and as fit the chunk)
// and unpacks them into target as unpack_rows does. The number of rows read.
result<std::size_t> read_rows(bitmap_row_reader& reader, std::span<std::uint8_t> target,
                              bool whole_picture) {
    if (reader.file == nullptr || reader.pixel_row_bytes == 0 || reader.file_row_bytes == 0)
        return failure{};
    if (reader.rows_read >= reader.height) return std::size_t{0};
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
    unpack_rows(reader, std::span(reader.buffer).first(wanted), reader.rows_read, target,
                whole_picture);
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
        if (!try_resize(staged, std::uint64_t{before} + wanted)) return fail(memory_error);
        if (std::fread(staged.data() + before, 1, wanted, reader.file) != wanted)
            return fail(data_error);
    }
    std::vector<std::uint8_t> pixels;
    if (!try_resize(pixels, std::uint64_t{reader.pixel_row_bytes} * reader.height))
        return fail(memory_error);
    unpack_rows(reader, staged, reader.rows_read, pixels, true);
    reader.rows_read = reader.height;
    return pixels;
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
    header_check check{info, {}};
    const bitmap_geometry geometry = compute_geometry(info.width, info.height, info.bit_count);
    if (std::optional<header_finding> error = field_error(info, geometry)) {
        check.findings.push_back(std::move(*error));
        return check;
    }
    // compute_geometry guarantees that all three fit 32 bits.
    const auto expected_offset =
        static_cast<unsigned>(bitmap_header_bytes + geometry.palette_bytes);
    const auto expected_data = static_cast<unsigned>(geometry.data_bytes);
    const auto expected_file = static_cast<unsigned>(geometry.file_bytes);
    std::vector<header_finding>& found = check.findings;
    if (info.data_offset != expected_offset) {
        found.push_back(
            error_finding(format_text("error: check_bitmap_header() - offset size 0x%X != 0x%X\n",
                                      static_cast<unsigned>(info.data_offset), expected_offset)));
        return check;
    }
    if (check.info.data_length == 0) {
        check.info.data_length = expected_data;
        found.push_back({finding_kind::warning,
                         format_text("warning: check_bitmap_header() - data length is 0 ... "
                                     "corrected: 0x%X\n",
                                     expected_data)});
    }
    if (check.info.data_length != expected_data) {
        found.push_back(error_finding(
            format_text("error: check_bitmap_header() - data length 0x%X != 0x%X\n",
                        static_cast<unsigned>(check.info.data_length), expected_data)));
        return check;
    }
    const auto file_length = static_cast<unsigned>(info.file_length);
    if (file_length > expected_file) {
        found.push_back({finding_kind::warning,
                         format_text("warning: check_bitmap_header() - file length 0x%X > 0x%X\n",
                                     file_length, expected_file)});
    }
    if (file_length < expected_file) {
        found.push_back(
            error_finding(format_text("error: check_bitmap_header() - file length 0x%X < 0x%X\n",
                                      file_length, expected_file)));
    }
    return check;
}

std::vector<std::string> finding_lines(const std::vector<header_finding>& findings,
                                       finding_kind kind) {
    std::vector<std::string> lines;
    for (const header_finding& finding : findings) {
        if (finding.kind == kind && !finding.text.empty()) lines.push_back(finding.text);
    }
    return lines;
}

std::optional<header_check> parse_bitmap_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < bitmap_header_bytes) return std::nullopt;
    if (bytes[0] != magic_b || bytes[1] != magic_m) return std::nullopt;
    bitmap_info info;
    info.file_length = load_le32(bytes, 2);
    info.reserved1 = load_le16(bytes, 6);
    info.reserved2 = load_le16(bytes, 8);
    info.data_offset = load_le32(bytes, 10);
    info.header_size = load_le32(bytes, 14);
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
    return check_bitmap_header(info);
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
    reader.warnings = std::move(header->warnings);
    if (geometry.palette_count > 0) {
        if (!try_resize(reader.palette, geometry.palette_bytes))
            return after_warnings(reader.warnings, fail(memory_error));
        if (!read_palette(file, reader.palette, geometry.palette_count))
            return after_warnings(reader.warnings, fail(palette_error));
    }
    // compute_geometry keeps every size below 2^32.
    reader.file = file;
    reader.pixel_row_bytes = static_cast<std::size_t>(geometry.pixel_row_bytes);
    reader.file_row_bytes = static_cast<std::size_t>(geometry.file_row_bytes);
    reader.height = static_cast<std::size_t>(geometry.height);
    return reader;
}

result<std::size_t> read_bitmap_rows(bitmap_row_reader& reader, std::span<std::uint8_t> band) {
    return read_rows(reader, band, false);
}

rows_present bitmap_rows_present(const bitmap_row_reader& reader) {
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
    const result<row_buffer> plan =
        plan_row_buffer(reader, std::uint64_t{reader.pixel_row_bytes} * reader.height);
    if (!plan) return after_warnings(reader.warnings, plan.error());
    result<std::vector<std::uint8_t>> pixels =
        *plan == row_buffer::allocate_now ? read_rows_in_place(reader) : gather_rows(reader);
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

status save_bitmap_image(const char* name, const bitmap_image& image) {
    if (image.bytes.empty()) return fail("error: write '%s'\n", name);
    return write_file(name, image.bytes);
}

}  // namespace vl
