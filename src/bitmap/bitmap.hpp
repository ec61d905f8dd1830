// Uncompressed Windows V3 bitmap files (40-byte information header): reading,
// validating and writing pictures of 1, 4, 8, 16, 24 and 32 bits per pixel.
//
// The functions never open or close files: the caller hands over an open stream
// positioned at the first byte of the bitmap and closes it afterwards.
//
// Buffers follow one ownership rule: an empty std::vector asks the function to
// allocate (size) it; a non-empty one is the caller's buffer and must already be
// large enough. Whatever a function stored belongs to the caller, also after a
// failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vl {

// The file header and information header, fields in file order, magic excluded.
struct bitmap_info {
    std::uint32_t file_length = 0;
    std::uint16_t reserved1 = 0;
    std::uint16_t reserved2 = 0;
    std::uint32_t data_offset = 0;
    std::uint32_t header_size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bit_count = 0;
    std::uint32_t compression = 0;
    std::uint32_t data_length = 0;
    std::int32_t x_pixels_per_meter = 0;
    std::int32_t y_pixels_per_meter = 0;
    std::uint32_t colors_used = 0;
    std::uint32_t colors_important = 0;
};

inline constexpr std::size_t bitmap_header_bytes = 54;

// Little-endian values at a byte cursor; each call advances the cursor by 2 or 4.
// The caller guarantees that cursor + 2 (or + 4) lies inside the span; should it
// not, nothing outside the span is touched: a get yields 0, a put stores nothing,
// and the cursor stays where it was.
std::uint16_t get_le16(std::span<const std::uint8_t> bytes, std::size_t& cursor);
std::uint32_t get_le32(std::span<const std::uint8_t> bytes, std::size_t& cursor);
void put_le16(std::span<std::uint8_t> bytes, std::size_t& cursor, std::uint16_t value);
void put_le32(std::span<std::uint8_t> bytes, std::size_t& cursor, std::uint32_t value);

// Bytes of one pixel row in the file (padded to a multiple of 4), or -1 for an
// unsupported bit count, a negative width or a width whose row size does not
// fit 32 bits.
std::int64_t bitmap_row_size(std::int64_t width, int bit_count);

// Bytes per pixel in a pixel_buffer: 1 for 1, 4 and 8 bits, else bit_count / 8.
constexpr int bytes_per_pixel(int bit_count) { return (bit_count + 7) / 8; }

// Fills a header for a new picture. 0, or -1 for an unsupported bit count, a
// zero width or height, a width above 2^31 - 1, a negative height or a file
// too large for the 32-bit length fields (offset and lengths are then unset).
int init_bitmap_header(bitmap_info& info, std::uint32_t width, std::int32_t height,
                       std::uint16_t bit_count);

// Validates (and may correct) a parsed header. -1 on error, else the number of
// warnings printed (0, 1 or 2). Besides the field checks it rejects a zero or
// negative width or height (top-down rows are not supported) and sizes whose
// file length would not fit 32 bits.
int check_bitmap_header(bitmap_info& info);

// Reads and parses the 54 header bytes; -1, or the result of check_bitmap_header.
int read_bitmap_header(std::FILE* file, bitmap_info& info);
// Parses 54 header bytes already in memory (same result as above).
int parse_bitmap_header(std::span<const std::uint8_t> bytes, bitmap_info& info);

int write_bitmap_header(std::FILE* file, const bitmap_info& info);

// Palette entries are 4 bytes each (blue, green, red, reserved). count is 0..256;
// the span must hold 4 * count bytes. 0, or -1.
int read_palette(std::FILE* file, std::span<std::uint8_t> entries, int count);
int write_palette(std::FILE* file, std::span<const std::uint8_t> entries, int count);

// Reads header, palette and pixels. palette_out may be null (the palette is then
// skipped); pixels_out null returns -3. Result 0, -1 (bad data or read error),
// -2 (memory) or -3. A caller's non-empty buffer that is too small fails with
// -1. With skip_header the record is trusted except for its sizes, which must
// describe a picture the reader supports. A pixel buffer above 64 MiB is only
// allocated once the stream shows that it holds all rows: a seekable stream
// that is too short fails at once with the message of the missing data; from
// a pipe the rows are gathered first (the pixels then stay empty on failure).
int read_bitmap(std::FILE* file, bitmap_info& info, std::vector<std::uint8_t>* palette_out,
                std::vector<std::uint8_t>* pixels_out, bool skip_header);

// Sizes buffer to bytes (new bytes are 0). false, with buffer as it was, when
// memory is exhausted or the size cannot be held; nothing is thrown.
bool try_resize(std::vector<std::uint8_t>& buffer, std::uint64_t bytes);

// A picture whose pixel rows are read a band at a time, for a caller that turns
// them into something else as they arrive instead of holding the picture as
// read. Rows come in file order: the bottom row first.
struct bitmap_row_reader {
    bitmap_info info;
    std::FILE* file = nullptr;        // not owned
    std::size_t pixel_row_bytes = 0;  // one row as delivered (pixel_buffer layout)
    std::size_t file_row_bytes = 0;
    std::size_t height = 0;
    std::size_t rows_read = 0;
    std::vector<std::uint8_t> buffer;  // file rows of one read
};

// Reads and checks the header and reads the palette as read_bitmap does, with
// its messages and results (0, -1, -2), then readies reader for the rows.
int start_bitmap_rows(std::FILE* file, bitmap_row_reader& reader,
                      std::vector<std::uint8_t>* palette_out);

// Reads the next rows, as many as band holds whole rows of and as remain (and at
// most a buffer's worth), into band. The number of rows, 0 once all were read,
// or -1 after printing "error: read_bitmap() - can't read bitmap data\n" when
// the stream ends first. A band too small for one row, or a reader that was not
// started, gives -1 without a message.
std::int64_t read_bitmap_rows(bitmap_row_reader& reader, std::span<std::uint8_t> band);

// 1 when the stream still holds every row left to read, 0 when it does not, -1
// when it cannot tell (a pipe). The stream's position is kept.
int bitmap_rows_present(const bitmap_row_reader& reader);

// Writes header, palette (an empty span writes all-zero entries) and pixels.
// 0, or -1 on an unsupported bit count or any failed write. Before writing
// anything it also returns -1 (silently) for sizes init_bitmap_header would
// refuse, a pixel span shorter than width x height pixels, or a non-empty
// palette span shorter than the 2, 16 or 256 entries of the bit count.
int write_bitmap(std::FILE* file, const bitmap_info& info, std::span<const std::uint8_t> palette,
                 std::span<const std::uint8_t> pixels);

// A whole picture file in memory, byte for byte what write_bitmap writes: header,
// palette, then the pixel rows bottom row first, each padded with zeros to 4
// bytes. A program paints its rows in place (row(0) is the top row; rows are
// stride() bytes apart, a negative step; 1- and 4-bit rows are packed as in the
// file) and writes the file with one fwrite, which goes to the disk without
// passing through the stream's buffer.
struct bitmap_file {
    std::vector<std::uint8_t> bytes;
    std::size_t data_offset = 0;  // header and palette
    std::size_t row_bytes = 0;    // one padded row in the file
    std::size_t width = 0;        // pixels
    std::size_t height = 0;
    int bit_count = 0;

    std::uint8_t* row(std::size_t y) {
        return bytes.data() + data_offset + (height - 1 - y) * row_bytes;
    }
    std::ptrdiff_t stride() const { return -static_cast<std::ptrdiff_t>(row_bytes); }
};

// Lays out file for a header made by init_bitmap_header, with the palette as
// write_bitmap takes it (an empty span: all-zero entries); the pixels start as
// 0. 0, -1 for sizes init_bitmap_header would refuse or a palette span shorter
// than the bit count's entries (file is then left empty), -2 when memory is
// exhausted.
int init_bitmap_file(bitmap_file& file, const bitmap_info& info,
                     std::span<const std::uint8_t> palette);

// Writes the whole file in one fwrite. 0, or -1 when it was not written whole;
// nothing is printed.
int write_bitmap_file(std::FILE* stream, const bitmap_file& file);

// An open stream that is closed when it goes out of scope.
struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// Opens a picture file with mode "rb", reads it whole with read_bitmap and
// closes it. 0, or -1 after printing "error: open '%s'" or "error: read '%s'"
// naming the file (the reader's own lines come first). Both programs load
// their sheets this way.
int read_bitmap_file(const std::string& name, bitmap_info& info,
                     std::vector<std::uint8_t>* palette_out, std::vector<std::uint8_t>* pixels_out);

// Copies rows rows of bytes bytes each from a source with rows source_stride
// bytes apart to a target with rows target_stride apart (negative for a file's
// bottom-up rows): the copy of one sheet cell into a picture. The usual cell
// row lengths get copies of a fixed size, which the compiler inlines: for small
// cells a call per row costs more than the copy itself.
template <std::size_t bytes>
inline void copy_fixed_rows(std::uint8_t* target, std::ptrdiff_t target_stride,
                            const std::uint8_t* source, std::size_t source_stride,
                            std::size_t rows) {
    for (std::size_t i = 0; i < rows; ++i, target += target_stride)
        std::memcpy(target, source + i * source_stride, bytes);
}

inline void copy_cell(std::uint8_t* target, std::ptrdiff_t target_stride,
                      const std::uint8_t* source, std::size_t source_stride, std::size_t bytes,
                      std::size_t rows) {
    switch (bytes) {
        case 8:
            return copy_fixed_rows<8>(target, target_stride, source, source_stride, rows);
        case 16:
            return copy_fixed_rows<16>(target, target_stride, source, source_stride, rows);
        case 24:
            return copy_fixed_rows<24>(target, target_stride, source, source_stride, rows);
        case 32:
            return copy_fixed_rows<32>(target, target_stride, source, source_stride, rows);
        case 48:
            return copy_fixed_rows<48>(target, target_stride, source, source_stride, rows);
        case 64:
            return copy_fixed_rows<64>(target, target_stride, source, source_stride, rows);
        case 96:
            return copy_fixed_rows<96>(target, target_stride, source, source_stride, rows);
        case 128:
            return copy_fixed_rows<128>(target, target_stride, source, source_stride, rows);
        case 192:
            return copy_fixed_rows<192>(target, target_stride, source, source_stride, rows);
        case 256:
            return copy_fixed_rows<256>(target, target_stride, source, source_stride, rows);
        default:
            for (std::size_t i = 0; i < rows; ++i, target += target_stride)
                std::memcpy(target, source + i * source_stride, bytes);
    }
}

}  // namespace vl
