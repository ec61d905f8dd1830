// Windows bitmap files: reading, validating and writing pictures of 1, 4, 8,
// 16, 24 and 32 bits per pixel. Written files are uncompressed V3 files
// (40-byte information header). Read are those and the variants other programs
// save: the OS/2 core header (12 bytes), the 52- and 56-byte headers, V4 (108)
// and V5 (124) headers, bit-field masks, RLE8 and RLE4 pixels, top-down rows
// and palettes shorter than the bit count's. Each variant is read into the
// record, palette and pixels its uncompressed V3 twin gives, bit-field masks
// other than the plain 16- and 32-bit layouts as 24-bit pixels.
//
// Apart from load_bitmap and save_bitmap_image the functions never open or close files: the caller
// hands over an open stream positioned at the first byte of the bitmap and
// closes it afterwards. Nothing is printed: what went wrong comes back as the
// lines a program prints for it (failure.hpp), and so do the header's warnings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "failure.hpp"
#include "file.hpp"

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

// Palette entries in the file for a bit count: 2^bit_count for the indexed
// formats (1, 4, 8), 0 for the direct-colour ones (16, 24, 32), nothing for any
// other bit count.
std::optional<int> palette_entry_count(int bit_count);

// Bytes of one pixel row in the file (padded to a multiple of 4); nothing for
// an unsupported bit count, a negative width or a width whose row size does
// not fit 32 bits.
std::optional<std::uint32_t> bitmap_row_size(std::int64_t width, int bit_count);

// Bytes per pixel in a pixel_buffer: 1 for 1, 4 and 8 bits, else bit_count / 8.
constexpr int bytes_per_pixel(int bit_count) { return (bit_count + 7) / 8; }

// The header of a new picture; nothing for an unsupported bit count, a zero
// width or height, a width above 2^31 - 1, a negative height or a file too
// large for the 32-bit length fields.
std::optional<bitmap_info> init_bitmap_header(std::uint32_t width, std::int32_t height,
                                              std::uint16_t bit_count);

// What check_bitmap_header found, in the order it found it: warnings, then at
// most one error, after which it looked no further. An error's text may be
// empty (two planes are refused without a message).
enum class finding_kind { warning, error };
struct header_finding {
    finding_kind kind;
    std::string text;  // one printed line, line end included
    // For a file of a kind that is not read (a header, compression or bit
    // count): what it is, said to a person (a hint's text).
    std::string variant{};
};

// Red, green, blue and alpha masks of a bit-field file (all 0 for other files).
using bit_masks = std::array<std::uint32_t, 4>;

struct header_check {
    bitmap_info info;  // as given, with a data length of 0 corrected
    std::vector<header_finding> findings;
    bit_masks masks{};

    bool ok() const { return findings.empty() || findings.back().kind != finding_kind::error; }
};

// Validates a parsed header: its kind (header size), planes, compression, bit
// count, sizes, then data offset, data length and file length against what
// the header describes. It rejects a zero width or height, a negative height
// with RLE pixels and rows whose bytes would not fit 32 bits. The data offset
// may lie behind the header, masks and palette (the gap is skipped), not
// before. A palette of colors_used entries (0: 2^bit_count) is expected for 1,
// 4 and 8 bits; an OS/2 core header's palette reaches to the data offset.
header_check check_bitmap_header(const bitmap_info& info);

// The texts of the findings of one kind, in order (empty texts left out).
std::vector<std::string> finding_lines(const std::vector<header_finding>& findings,
                                       finding_kind kind);

// Bytes of the file header, information header and bit-field masks behind it,
// from the first 18 bytes of a file (which hold the header size); a header
// size that is not read counts as 40 (so that its fields can be shown).
std::size_t bitmap_header_length(std::span<const std::uint8_t> first18);

// Parses and checks the header bytes in memory (bitmap_header_length of them:
// 54 for a V3 file, 26 for an OS/2 core file), the masks of a bit-field file
// included; nothing when fewer bytes are given or the magic is missing
// (neither gives a finding). The record holds the core header's 16-bit fields
// widened.
std::optional<header_check> parse_bitmap_header(std::span<const std::uint8_t> bytes);

// The 54 header bytes for a record, fields stored as they stand.
std::array<std::uint8_t, bitmap_header_bytes> encode_bitmap_header(const bitmap_info& info);

// Palette entries are 4 bytes each (blue, green, red, reserved). count is 0..256;
// the span must hold 4 * count bytes. false for a bad count or span, or a short
// read or write.
bool read_palette(std::FILE* file, std::span<std::uint8_t> entries, int count);
bool write_palette(std::FILE* file, std::span<const std::uint8_t> entries, int count);

// A picture as read: pixels one row after another, top row first, in the
// pixel_buffer layout (bytes_per_pixel bytes a pixel, 1- and 4-bit pixels one
// byte each); the palette in 4-byte entries, 2^bit_count of them (entries the
// file does not give are 0; empty for direct colour). A file of another kind
// than the plain V3 one gets the record of its V3 twin (init_bitmap_header's,
// pixels per metre kept).
struct bitmap_picture {
    bitmap_info info;
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> pixels;
    // check_bitmap_header's warnings, for the caller to print before anything
    // else it prints about this picture.
    std::vector<std::string> warnings;
};

// Reads header, palette and pixels from an open stream positioned at the
// picture. A failure's lines are the header's warnings, then the finding that
// refused the header (if it has a text), then the reader's own line:
// "error: read_bitmap() - can't read bitmap header\n", "... can't read
// palette\n", "... can't read bitmap data\n" or "error: memory exhaust!\n". A
// file of a kind that is not read carries two hints: what it is, and to save
// the sheet as PNG or as a plain BMP. RLE pixels go wrong as bitmap data (a run
// past the row or picture, or data that ends before the end-of-bitmap mark).
// The pixel buffer follows the policy of plan_row_buffer. head: the first
// bytes of the file, which the caller already read from the stream (to tell
// the file's format by its signature); the stream holds the rest. More head
// bytes than the 54 of the header fail as a header that cannot be read.
result<bitmap_picture> read_bitmap(std::FILE* file, std::span<const std::uint8_t> head = {});

// Opens the file name with mode "rb" and reads it with read_bitmap. A failure
// adds "error: read '%s'\n" after the reader's lines, or is the single line
// "error: open '%s'\n". Both programs load their sheets this way.
result<bitmap_picture> load_bitmap(const std::string& name);

// How a file stores its pixel rows beyond the plain V3 layout.
struct bitmap_layout {
    int file_bit_count = 0;  // bits of one pixel in the file
    bool top_down = false;   // the top row first (a negative height)
    bool rle = false;        // RLE8 or RLE4 runs
    // Palette entries the file gives: a pixel indexing past them (in a palette
    // shorter than the bit count's) is refused as bad data.
    std::size_t palette_given = 0;
    // Masks of bit fields that become 24-bit pixels; all 0 when the file's
    // pixels are kept as they are.
    bit_masks masks{};
};

// A picture whose pixel rows are read a band at a time, for a caller that turns
// them into something else as they arrive instead of holding the picture as
// read. Rows come bottom row first. Files whose rows are not stored bottom row
// first as whole rows (RLE, top-down) are decoded whole when the reader starts
// and their rows handed out from memory.
struct bitmap_row_reader {
    bitmap_info info;                   // of the V3 twin
    std::vector<std::uint8_t> palette;  // as read_bitmap gives it
    std::vector<std::string> warnings;  // check_bitmap_header's, to print first
    std::FILE* file = nullptr;          // not owned
    bitmap_layout layout;
    std::size_t pixel_row_bytes = 0;  // one row as delivered (pixel_buffer layout)
    std::size_t file_row_bytes = 0;
    std::size_t height = 0;
    std::size_t rows_read = 0;
    std::vector<std::uint8_t> buffer;   // file rows of one read
    std::vector<std::uint8_t> decoded;  // the whole picture, top row first, when decoded whole
};

// Reads and checks the header and reads the palette, with read_bitmap's
// failures, and readies the reader for the rows. head as for read_bitmap.
result<bitmap_row_reader> start_bitmap_rows(std::FILE* file,
                                            std::span<const std::uint8_t> head = {});

// Reads the next rows, as many as band holds whole rows of and as remain (and at
// most a buffer's worth), into band. The number of rows, 0 once all were read,
// or a failure of the line "error: read_bitmap() - can't read bitmap data\n"
// when the stream ends first. A band too small for one row, or a reader that
// was not started, fails without a line.
result<std::size_t> read_bitmap_rows(bitmap_row_reader& reader, std::span<std::uint8_t> band);

enum class rows_present { yes, no, unknown };

// Whether the stream still holds every row left to read; unknown for a stream
// that cannot tell (a pipe). The stream's position is kept.
rows_present bitmap_rows_present(const bitmap_row_reader& reader);

// How a buffer of the rows still to read may be allocated: a few hostile header
// bytes must not claim gigabytes. Up to 64 MiB it is allocated at once;
// beyond, only once a seekable stream shows that it holds every row (a stream
// too short fails with "error: read_bitmap() - can't read bitmap data\n"),
// while from a stream that cannot tell (a pipe) the rows are gathered as they
// arrive.
enum class row_buffer { allocate_now, gather_rows };
result<row_buffer> plan_row_buffer(const bitmap_row_reader& reader, std::uint64_t buffer_bytes);

// Writes header, palette (an empty span writes all-zero entries) and pixels.
// Fails on an unsupported bit count or any failed write, with the line "error:
// write_bitmap() - can't write bitmap header\n" or "... can't write
// palette\n", or without a line for the rows. Before writing anything it also
// is a refusal() for sizes init_bitmap_header would refuse, a pixel
// span shorter than width x height pixels, or a non-empty palette span shorter
// than the 2, 16 or 256 entries of the bit count.
status write_bitmap(std::FILE* file, const bitmap_info& info, std::span<const std::uint8_t> palette,
                    std::span<const std::uint8_t> pixels);

// A whole picture file in memory, byte for byte what write_bitmap writes: header,
// palette, then the pixel rows bottom row first, each padded with zeros to 4
// bytes. A program paints its rows in place (row(0) is the top row; rows are
// stride() bytes apart, a negative step; 1- and 4-bit rows are packed as in the
// file) and writes the file with one fwrite, which goes to the disk without
// passing through the stream's buffer.
struct bitmap_image {
    std::vector<std::uint8_t> bytes;
    std::size_t data_offset = 0;  // header and palette
    std::size_t row_bytes = 0;    // one padded row in the file
    std::size_t width = 0;        // pixels
    std::size_t height = 0;
    int bit_count = 0;
    // Palette entries the pixels refer to, from the first (0: every entry of
    // the bit count). The BMP file keeps its whole palette; a PNG file's
    // palette holds just these.
    std::size_t palette_used = 0;

    std::uint8_t* row(std::size_t y) {
        return bytes.data() + data_offset + (height - 1 - y) * row_bytes;
    }
    const std::uint8_t* row(std::size_t y) const {
        return bytes.data() + data_offset + (height - 1 - y) * row_bytes;
    }
    std::ptrdiff_t stride() const { return -static_cast<std::ptrdiff_t>(row_bytes); }
};

// Lays out the file of a header made by init_bitmap_header, with the palette
// as write_bitmap takes it (an empty span: all-zero entries); the pixels start
// as 0. Is a refusal() for sizes init_bitmap_header would refuse or a
// palette span shorter than the bit count's entries, with "error: memory
// exhaust!\n" when memory is exhausted.
result<bitmap_image> make_bitmap_image(const bitmap_info& info,
                                       std::span<const std::uint8_t> palette);

// Writes the whole file in one fwrite; false when it was not written whole.
bool write_bitmap_image(std::FILE* stream, const bitmap_image& image);

// Creates the file name and writes the image into it. Fails with "error: write
// '%s'\n" for an empty image (before the file is touched) and for a failed write
// or close (a full disk), which removes the partly written file again, or with
// "error: open '%s'\n".
status save_bitmap_image(const char* name, const bitmap_image& image, const file_sink& sink = {});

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
