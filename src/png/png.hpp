// Pictures written as PNG files instead of BMP files: the same pixels, taken
// straight from a picture laid out as its BMP file (bitmap_image); and PNG
// files read as the BMP file of the same pixels would be read, for sheets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "bitmap.hpp"
#include "deflate.hpp"
#include "failure.hpp"

namespace vl {

// The PNG file of a picture: 1-, 4- and 8-bit pictures as palette pictures of
// that bit depth with the picture's whole palette, 16-, 24- and 32-bit ones as
// 8-bit RGB (5-bit channels widened by repeating their top bits, the fourth
// byte of a 32-bit pixel dropped). No chunks beyond IHDR, PLTE, IDAT and IEND.
// Every row has filter type 0; the image data is one zlib stream, compressed
// a band of rows at a time; a band that hardly compresses is stored
// (deflate.hpp).
// Is a refusal() for an empty picture or one PNG cannot describe, with
// "error: memory exhaust!\n" when memory is exhausted.
struct png_encoding {
    // Bytes of filtered rows compressed at a time (whole rows, at least one;
    // a longer row in pieces of this size), at most 256 KiB.
    std::size_t band_bytes = 256 * 1024;
    // An IDAT chunk is closed after the band that brings it to this size, and
    // the next band goes into a new one.
    std::size_t idat_bytes = std::size_t{1} << 30;
    // The workspace to deflate in; nullptr: the thread's own.
    deflate_workspace* workspace = nullptr;
};
result<std::vector<std::uint8_t>> encode_png_image(const bitmap_image& picture,
                                                   const png_encoding& how = {});

// Writes the PNG file of the picture under name, with save_bitmap_image's
// failures: "error: write '%s'\n" for a picture that cannot be encoded (before
// the file is touched) and for a failed write or close, which removes the
// partly written file again, or "error: open '%s'\n".
status save_png_image(const char* name, const bitmap_image& picture, const file_sink& sink = {});

// Pixels of direct colour (16, 24 or 32 bits, rows of width pixels of
// bytes_per_pixel bytes, no padding) as one index a pixel into a palette of
// the colours they show in a PNG file (16 bits widened from 5-5-5, the fourth
// byte of 32 bits not a colour), in the order they first appear; the palette
// as 256 BMP entries (blue, green, red, 0), the first colours of them in use.
// Nothing when there are more than 256 colours or the bit count is not one of
// those.
struct indexed_pixels {
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> indices;
    std::size_t colours = 0;
};
std::optional<indexed_pixels> index_colours(std::span<const std::uint8_t> pixels, std::size_t width,
                                            int bit_count);

// 8-bit pixels (one palette index a byte) of a 256-entry palette (4-byte BMP
// entries) as indices into a palette of just the colours they use, each once,
// in the order of their first entries: the same colours with a shorter PNG
// palette. Nothing when they use 256 different colours (or the palette is
// shorter than 256 entries).
std::optional<indexed_pixels> compact_palette(std::span<const std::uint8_t> indices,
                                              std::span<const std::uint8_t> palette);

// Rows of palette indices, one byte per pixel, with a transparency mask of the
// same layout (a byte not 0: transparent); an empty mask: all opaque.
struct masked_band {
    std::span<const std::uint8_t> indices;
    std::span<const std::uint8_t> mask;
    std::size_t rows = 0;
};

// Writes the bands, top to bottom, width pixels wide, as an 8-bit RGBA PNG
// file named name: the colours from palette (4-byte entries blue, green, red,
// reserved), alpha 0 where the mask says transparent. A picture with
// transparency, such as a tileset whose mask is its alpha; encoded a row at a
// time, so that it is never held whole. Fails as save_png_image does.
status save_png_masked(const char* name, std::size_t width, std::span<const masked_band> bands,
                       std::span<const std::uint8_t> palette, const file_sink& sink = {});

// The eight bytes every PNG file starts with.
inline constexpr std::array<std::uint8_t, 8> png_signature = {0x89, 0x50, 0x4E, 0x47,
                                                              0x0D, 0x0A, 0x1A, 0x0A};

// A sheet as read: the record read_bitmap gives for the BMP file of the same
// pixels, and the alpha of a picture that has an alpha channel (one byte a
// pixel, rows top first; empty without one).
struct sheet_picture {
    bitmap_picture picture;
    std::vector<std::uint8_t> alpha;
};

// Decodes a PNG file into what read_bitmap reads from its BMP twin: a palette
// picture as the BMP of its bit depth (2 bits as 4) with its PLTE entries,
// unused entries zero; grey as 8 bits with the grey palette (entry i is i, i,
// i), depths below 8 scaled to 0..255; RGB as 24 bits; 16-bit samples by their
// high byte; grey+alpha and RGBA as grey and RGB with the alpha beside.
// Interlaced files are read too; tRNS, gamma and the other ancillary chunks
// are ignored. Sizes are checked before anything is allocated: a picture whose
// BMP twin could not be written (a file length beyond 32 bits) is refused, and
// pixels beyond 64 MiB grow with the rows that decode. A failure is one line:
// "error: read_png() - <libspng's words>\n", "error: read_png() - size %u x %u
// too large\n" or "error: memory exhaust!\n".
result<sheet_picture> decode_png_picture(std::span<const std::uint8_t> file);

// The same from a stream: head holds the first bytes of the file, already read
// from the stream (to tell the format by its signature), the stream the rest.
result<sheet_picture> read_png_picture(std::span<const std::uint8_t> head, std::FILE* rest);

}  // namespace vl
