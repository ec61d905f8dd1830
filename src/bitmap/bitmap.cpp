#include "bitmap.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace vl {
namespace {

constexpr std::uint8_t magic_b = 0x42;  // 'B'
constexpr std::uint8_t magic_m = 0x4D;  // 'M'
constexpr std::uint32_t v3_header_size = 40;
constexpr std::uint64_t max_u32 = std::numeric_limits<std::uint32_t>::max();

// Pixel buffers up to this size are allocated on the word of the header alone.
// A larger one is allocated only once the stream shows that it can hold all
// rows, so that a few hostile header bytes cannot claim gigabytes.
constexpr std::uint64_t trusted_pixel_bytes = std::uint64_t{64} << 20;

// Palette entries in the file for a bit count: 2^bit_count for the indexed
// formats, none for the direct-colour ones, -1 for an unsupported bit count.
int palette_entries(int bit_count) {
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
            return -1;
    }
}

// The sizes of a picture, all in 64-bit so that nothing wraps.
struct bitmap_geometry {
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

enum class geometry_status { ok, bad_bit_count, bad_size, too_large };

geometry_status compute_geometry(std::int64_t width, std::int64_t height, int bit_count,
                                 bitmap_geometry& geometry) {
    const int entries = palette_entries(bit_count);
    if (entries < 0) return geometry_status::bad_bit_count;
    if (width <= 0 || height <= 0) return geometry_status::bad_size;
    const std::int64_t row = bitmap_row_size(width, bit_count);
    if (row < 0) return geometry_status::too_large;
    geometry.width = static_cast<std::uint64_t>(width);
    geometry.height = static_cast<std::uint64_t>(height);
    geometry.bit_count = bit_count;
    geometry.palette_count = entries;
    geometry.palette_bytes = 4 * static_cast<std::uint64_t>(entries);
    geometry.file_row_bytes = static_cast<std::uint64_t>(row);
    geometry.pixel_row_bytes =
        geometry.width * static_cast<std::uint64_t>(bytes_per_pixel(bit_count));
    // Both factors are below 2^33 and 2^31, so the products cannot wrap.
    geometry.data_bytes = geometry.file_row_bytes * geometry.height;
    geometry.pixel_bytes = geometry.pixel_row_bytes * geometry.height;
    geometry.file_bytes = bitmap_header_bytes + geometry.palette_bytes + geometry.data_bytes;
    // Every size must be representable in the 32-bit header fields.
    if (geometry.file_bytes > max_u32) return geometry_status::too_large;
    return geometry_status::ok;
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

// Bytes left between the current position and the end of a seekable stream;
// false for a stream that cannot seek (a pipe). The position is kept.
bool remaining_bytes(std::FILE* file, std::uint64_t& remaining) {
    const long here = std::ftell(file);
    if (here < 0) return false;
    if (std::fseek(file, 0, SEEK_END) != 0) {
        std::clearerr(file);
        return false;
    }
    const long end = std::ftell(file);
    if (std::fseek(file, here, SEEK_SET) != 0 || end < 0) {
        std::clearerr(file);
        return false;
    }
    remaining = end > here ? static_cast<std::uint64_t>(end - here) : 0;
    return true;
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

}  // namespace

std::uint16_t get_le16(std::span<const std::uint8_t> bytes, std::size_t& cursor) {
    if (cursor > bytes.size() || bytes.size() - cursor < 2) return 0;
    const std::uint16_t value =
        static_cast<std::uint16_t>(bytes[cursor] | (bytes[cursor + 1] << 8));
    cursor += 2;
    return value;
}

std::uint32_t get_le32(std::span<const std::uint8_t> bytes, std::size_t& cursor) {
    if (cursor > bytes.size() || bytes.size() - cursor < 4) return 0;
    const std::uint32_t value = static_cast<std::uint32_t>(bytes[cursor]) |
                                static_cast<std::uint32_t>(bytes[cursor + 1]) << 8 |
                                static_cast<std::uint32_t>(bytes[cursor + 2]) << 16 |
                                static_cast<std::uint32_t>(bytes[cursor + 3]) << 24;
    cursor += 4;
    return value;
}

void put_le16(std::span<std::uint8_t> bytes, std::size_t& cursor, std::uint16_t value) {
    if (cursor > bytes.size() || bytes.size() - cursor < 2) return;
    bytes[cursor] = static_cast<std::uint8_t>(value);
    bytes[cursor + 1] = static_cast<std::uint8_t>(value >> 8);
    cursor += 2;
}

void put_le32(std::span<std::uint8_t> bytes, std::size_t& cursor, std::uint32_t value) {
    if (cursor > bytes.size() || bytes.size() - cursor < 4) return;
    bytes[cursor] = static_cast<std::uint8_t>(value);
    bytes[cursor + 1] = static_cast<std::uint8_t>(value >> 8);
    bytes[cursor + 2] = static_cast<std::uint8_t>(value >> 16);
    bytes[cursor + 3] = static_cast<std::uint8_t>(value >> 24);
    cursor += 4;
}

std::int64_t bitmap_row_size(std::int64_t width, int bit_count) {
    if (palette_entries(bit_count) < 0) return -1;
    if (width < 0 || static_cast<std::uint64_t>(width) > max_u32) return -1;
    // Whole 32-bit words of bits: the same as each bit count's own rounding
    // ((width + 7) / 8 bytes for 1 bit, 3 * width for 24 bits, ...) up to 4.
    const std::int64_t bits = width * bit_count;
    const std::int64_t row = (bits + 31) / 32 * 4;
    if (static_cast<std::uint64_t>(row) > max_u32) return -1;
    return row;
}

int init_bitmap_header(bitmap_info& info, std::uint32_t width, std::int32_t height,
                       std::uint16_t bit_count) {
    info.reserved1 = 0;
    info.reserved2 = 0;
    info.header_size = v3_header_size;
    info.width = static_cast<std::int32_t>(width);
    info.height = height;
    info.planes = 1;
    info.bit_count = bit_count;
    info.compression = 0;
    info.x_pixels_per_meter = 0;
    info.y_pixels_per_meter = 0;
    info.colors_used = 0;
    info.colors_important = 0;

    // A picture the reader would refuse (empty, or with sizes beyond the 32-bit
    // fields) gets no header either.
    if (width > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return -1;
    bitmap_geometry geometry;
    if (compute_geometry(width, height, bit_count, geometry) != geometry_status::ok) return -1;
    info.data_offset = static_cast<std::uint32_t>(bitmap_header_bytes + geometry.palette_bytes);
    info.data_length = static_cast<std::uint32_t>(geometry.data_bytes);
    info.file_length = info.data_length + info.data_offset;
    return 0;
}

int check_bitmap_header(bitmap_info& info) {
    if (info.header_size != v3_header_size) {
        std::printf(
            "error: check_bitmap_header() - not supported header type - support only Windows "
            "V3\n");
        return -1;
    }
    if (info.planes != 1) return -1;
    if (info.compression != 0) {
        std::printf("error: check_bitmap_header() - not support compression\n");
        return -1;
    }
    bitmap_geometry geometry;
    switch (compute_geometry(info.width, info.height, info.bit_count, geometry)) {
        case geometry_status::ok:
            break;
        case geometry_status::bad_bit_count:
            std::printf("error: check_bitmap_header() - unknown bit count\n");
            return -1;
        case geometry_status::bad_size:
            // Empty pictures and top-down rows (negative height) are not supported.
            std::printf("error: check_bitmap_header() - not supported size %d x %d\n",
                        static_cast<int>(info.width), static_cast<int>(info.height));
            return -1;
        case geometry_status::too_large:
            std::printf("error: check_bitmap_header() - size %d x %d too large\n",
                        static_cast<int>(info.width), static_cast<int>(info.height));
            return -1;
    }
    // compute_geometry guarantees that all three fit 32 bits.
    const auto expected_offset =
        static_cast<std::uint32_t>(bitmap_header_bytes + geometry.palette_bytes);
    const auto expected_data = static_cast<std::uint32_t>(geometry.data_bytes);
    const auto expected_file = static_cast<std::uint32_t>(geometry.file_bytes);

    int warnings = 0;
    if (info.data_offset != expected_offset) {
        std::printf("error: check_bitmap_header() - offset size 0x%X != 0x%X\n",
                    static_cast<unsigned>(info.data_offset),
                    static_cast<unsigned>(expected_offset));
        return -1;
    }
    if (info.data_length == 0) {
        info.data_length = expected_data;
        std::printf("warning: check_bitmap_header() - data length is 0 ... corrected: 0x%X\n",
                    static_cast<unsigned>(expected_data));
        ++warnings;
    }
    if (info.data_length != expected_data) {
        std::printf("error: check_bitmap_header() - data length 0x%X != 0x%X\n",
                    static_cast<unsigned>(info.data_length), static_cast<unsigned>(expected_data));
        return -1;
    }
    if (info.file_length > expected_file) {
        std::printf("warning: check_bitmap_header() - file length 0x%X > 0x%X\n",
                    static_cast<unsigned>(info.file_length), static_cast<unsigned>(expected_file));
        ++warnings;
    }
    if (info.file_length < expected_file) {
        std::printf("error: check_bitmap_header() - file length 0x%X < 0x%X\n",
                    static_cast<unsigned>(info.file_length), static_cast<unsigned>(expected_file));
        return -1;
    }
    return warnings;
}

int parse_bitmap_header(std::span<const std::uint8_t> bytes, bitmap_info& info) {
    if (bytes.size() < bitmap_header_bytes) return -1;
    if (bytes[0] != magic_b || bytes[1] != magic_m) return -1;
    std::size_t cursor = 2;
    info.file_length = get_le32(bytes, cursor);
    info.reserved1 = get_le16(bytes, cursor);
    info.reserved2 = get_le16(bytes, cursor);
    info.data_offset = get_le32(bytes, cursor);
    info.header_size = get_le32(bytes, cursor);
    info.width = static_cast<std::int32_t>(get_le32(bytes, cursor));
    info.height = static_cast<std::int32_t>(get_le32(bytes, cursor));
    info.planes = get_le16(bytes, cursor);
    info.bit_count = get_le16(bytes, cursor);
    info.compression = get_le32(bytes, cursor);
    info.data_length = get_le32(bytes, cursor);
    info.x_pixels_per_meter = static_cast<std::int32_t>(get_le32(bytes, cursor));
    info.y_pixels_per_meter = static_cast<std::int32_t>(get_le32(bytes, cursor));
    info.colors_used = get_le32(bytes, cursor);
    info.colors_important = get_le32(bytes, cursor);
    return check_bitmap_header(info);
}

int read_bitmap_header(std::FILE* file, bitmap_info& info) {
    std::array<std::uint8_t, bitmap_header_bytes> bytes{};
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) return -1;
    return parse_bitmap_header(bytes, info);
}

namespace {

void encode_bitmap_header(std::span<std::uint8_t> bytes, const bitmap_info& info) {
    bytes[0] = magic_b;
    bytes[1] = magic_m;
    std::size_t cursor = 2;
    put_le32(bytes, cursor, info.file_length);
    put_le16(bytes, cursor, info.reserved1);
    put_le16(bytes, cursor, info.reserved2);
    put_le32(bytes, cursor, info.data_offset);
    put_le32(bytes, cursor, info.header_size);
    put_le32(bytes, cursor, static_cast<std::uint32_t>(info.width));
    put_le32(bytes, cursor, static_cast<std::uint32_t>(info.height));
    put_le16(bytes, cursor, info.planes);
    put_le16(bytes, cursor, info.bit_count);
    put_le32(bytes, cursor, info.compression);
    put_le32(bytes, cursor, info.data_length);
    put_le32(bytes, cursor, static_cast<std::uint32_t>(info.x_pixels_per_meter));
    put_le32(bytes, cursor, static_cast<std::uint32_t>(info.y_pixels_per_meter));
    put_le32(bytes, cursor, info.colors_used);
    put_le32(bytes, cursor, info.colors_important);
}

}  // namespace

int write_bitmap_header(std::FILE* file, const bitmap_info& info) {
    std::array<std::uint8_t, bitmap_header_bytes> bytes{};
    encode_bitmap_header(bytes, info);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return -1;
    return 0;
}

int read_palette(std::FILE* file, std::span<std::uint8_t> entries, int count) {
    if (count < 0 || count > 256) return -1;
    const std::size_t bytes = 4 * static_cast<std::size_t>(count);
    if (entries.size() < bytes) return -1;
    if (bytes == 0) return 0;
    if (std::fread(entries.data(), 1, bytes, file) != bytes) return -1;
    return 0;
}

int write_palette(std::FILE* file, std::span<const std::uint8_t> entries, int count) {
    if (count < 0 || count > 256) return -1;
    const std::size_t bytes = 4 * static_cast<std::size_t>(count);
    if (entries.size() < bytes) return -1;
    if (bytes == 0) return 0;
    if (std::fwrite(entries.data(), 1, bytes, file) != bytes) return -1;
    return 0;
}

namespace {

// The header (read, or the caller's record when skip_header) and the sizes it
// gives. false after printing the reader's message.
bool read_header_part(std::FILE* file, bitmap_info& info, bool skip_header,
                      bitmap_geometry& geometry) {
    if (!skip_header && read_bitmap_header(file, info) < 0) {
        std::printf("error: read_bitmap() - can't read bitmap header\n");
        return false;
    }
    // A record handed in by the caller is not validated in full, but its sizes
    // must still be sound before they drive any allocation or indexing.
    if (compute_geometry(info.width, info.height, info.bit_count, geometry) !=
        geometry_status::ok) {
        std::printf("error: read_bitmap() - can't read bitmap header\n");
        return false;
    }
    return true;
}

// Sizes an empty buffer to bytes, or checks that a caller's buffer holds them.
// 0, or -2 / -1 after printing the reader's message.
int size_buffer(std::vector<std::uint8_t>& buffer, std::uint64_t bytes) {
    if (buffer.empty()) {
        if (!try_resize(buffer, bytes)) {
            std::printf("error: memory exhaust!\n");
            return -2;
        }
    } else if (buffer.size() < bytes) {
        std::printf("error: read_bitmap() - buffer too small\n");
        return -1;
    }
    return 0;
}

// The palette into *palette_out (empty: sized here; else large enough), or
// skipped when palette_out is null. 0, -1 or -2 after printing the message.
int read_palette_part(std::FILE* file, const bitmap_geometry& geometry,
                      std::vector<std::uint8_t>* palette_out) {
    if (geometry.palette_count == 0) return 0;
    if (palette_out != nullptr) {
        std::vector<std::uint8_t>& palette = *palette_out;
        if (const int sized = size_buffer(palette, geometry.palette_bytes); sized < 0) return sized;
        if (read_palette(file, palette, geometry.palette_count) < 0) {
            std::printf("error: read_bitmap() - can't read palette\n");
            return -1;
        }
    } else if (std::fseek(file, static_cast<long>(geometry.palette_bytes), SEEK_CUR) != 0) {
        // A pipe cannot seek: read the palette away instead. A short read
        // leaves the stream at its end, where the first row read fails.
        std::clearerr(file);
        std::array<std::uint8_t, 1024> discard{};
        const std::size_t got = std::fread(discard.data(), 1, geometry.palette_bytes, file);
        static_cast<void>(got);
    }
    return 0;
}

// Reads up to rows file rows into the chunk's buffer (which holds them). The
// rows that arrived whole; got != wanted tells a short read.
struct band_read {
    std::size_t rows;
    bool complete;
};
band_read read_band(std::FILE* file, std::span<std::uint8_t> buffer, std::size_t file_row_bytes,
                    std::size_t rows) {
    const std::size_t wanted = rows * file_row_bytes;
    const std::size_t got = std::fread(buffer.data(), 1, wanted, file);
    return {got / file_row_bytes, got == wanted};
}

}  // namespace

int read_bitmap(std::FILE* file, bitmap_info& info, std::vector<std::uint8_t>* palette_out,
                std::vector<std::uint8_t>* pixels_out, bool skip_header) {
    if (pixels_out == nullptr) return -3;
    bitmap_geometry geometry;
    if (!read_header_part(file, info, skip_header, geometry)) return -1;

    std::vector<std::uint8_t>& pixels = *pixels_out;
    // Rows are collected in file order first when the pixel buffer is too large
    // to allocate on trust and the stream cannot tell how much it holds.
    bool stage_rows = false;
    if (pixels.empty() && geometry.pixel_bytes > trusted_pixel_bytes) {
        std::uint64_t remaining = 0;
        if (!remaining_bytes(file, remaining)) {
            stage_rows = true;
        } else if (remaining < geometry.palette_bytes + geometry.data_bytes) {
            // The rows cannot all be there: fail as reading them would, without
            // allocating memory for pixels that do not exist.
            if (palette_out != nullptr && remaining < geometry.palette_bytes) {
                std::printf("error: read_bitmap() - can't read palette\n");
            } else {
                std::printf("error: read_bitmap() - can't read bitmap data\n");
            }
            return -1;
        }
    }
    if (!stage_rows) {
        if (const int sized = size_buffer(pixels, geometry.pixel_bytes); sized < 0) return sized;
    }

    if (const int palette = read_palette_part(file, geometry, palette_out); palette < 0)
        return palette;

    const auto row_bytes = static_cast<std::size_t>(geometry.pixel_row_bytes);
    const auto file_row_bytes = static_cast<std::size_t>(geometry.file_row_bytes);
    const auto height = static_cast<std::size_t>(geometry.height);
    // Rows are read in chunks of whole rows: a read that large goes from the file
    // straight into the chunk instead of 4 KiB at a time through the stream's
    // buffer, and a picture needs no row buffer. Only a row wider than the chunk
    // gets one.
    row_chunk chunk;
    if (!chunk.fit(file_row_bytes)) {
        std::printf("error: memory exhaust!\n");
        return -2;
    }
    const std::span<std::uint8_t> buffer = chunk.buffer;
    const std::size_t chunk_rows = buffer.size() / file_row_bytes;
    std::vector<std::uint8_t> staged;
    // The file's first row is the bottom row of the picture.
    for (std::size_t i = 0; i < height;) {
        const band_read band =
            read_band(file, buffer, file_row_bytes, std::min(chunk_rows, height - i));
        // Rows that arrived whole are kept, also when a later one is cut short.
        if (stage_rows) {
            try {
                staged.insert(
                    staged.end(), buffer.begin(),
                    buffer.begin() + static_cast<std::ptrdiff_t>(band.rows * file_row_bytes));
            } catch (const std::bad_alloc&) {
                std::printf("error: memory exhaust!\n");
                return -2;
            }
        } else {
            for (std::size_t r = 0; r < band.rows; ++r) {
                const std::size_t y = height - 1 - (i + r);
                unpack_row(buffer.subspan(r * file_row_bytes, file_row_bytes),
                           std::span(pixels).subspan(y * row_bytes, row_bytes), geometry.bit_count);
            }
        }
        if (!band.complete) {
            std::printf("error: read_bitmap() - can't read bitmap data\n");
            return -1;
        }
        i += band.rows;
    }
    if (stage_rows) {
        // Every row arrived, so the pixel buffer is backed by real data now.
        chunk.wide_row = {};
        if (!try_resize(pixels, geometry.pixel_bytes)) {
            std::printf("error: memory exhaust!\n");
            return -2;
        }
        for (std::size_t i = 0; i < height; ++i) {
            const std::size_t y = height - 1 - i;
            unpack_row(std::span(staged).subspan(i * file_row_bytes, file_row_bytes),
                       std::span(pixels).subspan(y * row_bytes, row_bytes), geometry.bit_count);
        }
    }
    return 0;
}

int start_bitmap_rows(std::FILE* file, bitmap_row_reader& reader,
                      std::vector<std::uint8_t>* palette_out) {
    reader = bitmap_row_reader{};
    bitmap_geometry geometry;
    if (!read_header_part(file, reader.info, false, geometry)) return -1;
    if (const int palette = read_palette_part(file, geometry, palette_out); palette < 0)
        return palette;
    // compute_geometry keeps every size below 2^32.
    reader.file = file;
    reader.pixel_row_bytes = static_cast<std::size_t>(geometry.pixel_row_bytes);
    reader.file_row_bytes = static_cast<std::size_t>(geometry.file_row_bytes);
    reader.height = static_cast<std::size_t>(geometry.height);
    const std::size_t chunk_bytes = std::max<std::size_t>(32768, reader.file_row_bytes);
    if (!try_resize(reader.buffer, chunk_bytes)) {
        std::printf("error: memory exhaust!\n");
        return -2;
    }
    return 0;
}

std::int64_t read_bitmap_rows(bitmap_row_reader& reader, std::span<std::uint8_t> band) {
    if (reader.file == nullptr || reader.pixel_row_bytes == 0 || reader.file_row_bytes == 0)
        return -1;
    if (reader.rows_read >= reader.height) return 0;
    const std::size_t left = reader.height - reader.rows_read;
    const std::size_t rows = std::min(
        {left, band.size() / reader.pixel_row_bytes, reader.buffer.size() / reader.file_row_bytes});
    // Rows remain but not one fits: not the end of the picture.
    if (rows == 0) return -1;
    const band_read got = read_band(reader.file, reader.buffer, reader.file_row_bytes, rows);
    if (!got.complete) {
        std::printf("error: read_bitmap() - can't read bitmap data\n");
        return -1;
    }
    const std::span<const std::uint8_t> file_rows = reader.buffer;
    for (std::size_t r = 0; r < rows; ++r) {
        unpack_row(file_rows.subspan(r * reader.file_row_bytes, reader.file_row_bytes),
                   band.subspan(r * reader.pixel_row_bytes, reader.pixel_row_bytes),
                   reader.info.bit_count);
    }
    reader.rows_read += rows;
    return static_cast<std::int64_t>(rows);
}

int bitmap_rows_present(const bitmap_row_reader& reader) {
    if (reader.file == nullptr) return 0;
    std::uint64_t remaining = 0;
    if (!remaining_bytes(reader.file, remaining)) return -1;
    const std::uint64_t needed =
        static_cast<std::uint64_t>(reader.height - reader.rows_read) * reader.file_row_bytes;
    return remaining >= needed ? 1 : 0;
}

int write_bitmap(std::FILE* file, const bitmap_info& info, std::span<const std::uint8_t> palette,
                 std::span<const std::uint8_t> pixels) {
    bitmap_geometry geometry;
    if (compute_geometry(info.width, info.height, info.bit_count, geometry) !=
        geometry_status::ok) {
        return -1;
    }
    // Refuse buffers that are too short before anything is written, rather than
    // read past their end.
    if (pixels.size() < geometry.pixel_bytes) return -1;
    if (!palette.empty() && palette.size() < geometry.palette_bytes) return -1;

    if (write_bitmap_header(file, info) < 0) {
        std::printf("error: write_bitmap() - can't write bitmap header\n");
        return -1;
    }
    if (geometry.palette_count > 0) {
        static constexpr std::array<std::uint8_t, 1024> zero_palette{};
        const std::span<const std::uint8_t> entries = palette.empty() ? zero_palette : palette;
        if (write_palette(file, entries, geometry.palette_count) < 0) {
            std::printf("error: write_bitmap() - can't write palette\n");
            return -1;
        }
    }

    const auto row_bytes = static_cast<std::size_t>(geometry.pixel_row_bytes);
    const auto file_row_bytes = static_cast<std::size_t>(geometry.file_row_bytes);
    const auto height = static_cast<std::size_t>(geometry.height);
    // Bottom row first; a failed write leaves a broken file, which the caller
    // reports. Rows are packed into a chunk of whole rows that goes out in one
    // fwrite: a call per row costs more than the copy, and a picture needs no
    // buffer of its own. Only a row wider than the chunk gets one.
    row_chunk chunk;
    if (!chunk.fit(file_row_bytes)) return -1;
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
        if (std::fwrite(buffer.data(), 1, bytes, file) != bytes) return -1;
    }
    return 0;
}

int init_bitmap_file(bitmap_file& file, const bitmap_info& info,
                     std::span<const std::uint8_t> palette) {
    file = bitmap_file{};
    bitmap_geometry geometry;
    if (compute_geometry(info.width, info.height, info.bit_count, geometry) !=
        geometry_status::ok) {
        return -1;
    }
    if (!palette.empty() && palette.size() < geometry.palette_bytes) return -1;
    // The sizes were checked to fit 32 bits, so file_bytes fits size_t.
    if (!try_resize(file.bytes, geometry.file_bytes)) return -2;
    encode_bitmap_header(file.bytes, info);
    if (!palette.empty()) {
        std::memcpy(file.bytes.data() + bitmap_header_bytes, palette.data(),
                    static_cast<std::size_t>(geometry.palette_bytes));
    }
    file.data_offset = static_cast<std::size_t>(bitmap_header_bytes + geometry.palette_bytes);
    file.row_bytes = static_cast<std::size_t>(geometry.file_row_bytes);
    file.width = static_cast<std::size_t>(geometry.width);
    file.height = static_cast<std::size_t>(geometry.height);
    file.bit_count = geometry.bit_count;
    return 0;
}

int write_bitmap_file(std::FILE* stream, const bitmap_file& file) {
    if (std::fwrite(file.bytes.data(), 1, file.bytes.size(), stream) != file.bytes.size())
        return -1;
    return 0;
}

int read_bitmap_file(const std::string& name, bitmap_info& info,
                     std::vector<std::uint8_t>* palette_out,
                     std::vector<std::uint8_t>* pixels_out) {
    const file_handle file(std::fopen(name.c_str(), "rb"));
    if (!file) {
        std::printf("error: open '%s'\n", name.c_str());
        return -1;
    }
    if (read_bitmap(file.get(), info, palette_out, pixels_out, false) < 0) {
        std::printf("error: read '%s'\n", name.c_str());
        return -1;
    }
    return 0;
}

}  // namespace vl
