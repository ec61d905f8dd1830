// Pictures written as PNG files instead of BMP files: the same pixels, taken
// straight from a picture laid out as its BMP file (bitmap_image).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bitmap.hpp"
#include "failure.hpp"

namespace vl {

// The PNG file of a picture: 1-, 4- and 8-bit pictures as palette pictures of
// that bit depth with the picture's whole palette, 16-, 24- and 32-bit ones as
// 8-bit RGB (5-bit channels widened by repeating their top bits, the fourth
// byte of a 32-bit pixel dropped). No chunks beyond IHDR, PLTE, IDAT and IEND.
// Fails without a line for an empty picture or one the encoder refuses, with
// "error: memory exhaust!\n" when memory is exhausted.
result<std::vector<std::uint8_t>> encode_png_image(const bitmap_image& picture);

// Writes the PNG file of the picture under name, with save_bitmap_image's
// failures: "error: write '%s'\n" for a picture that cannot be encoded (before
// the file is touched) and for a failed write or close, which leaves the partly
// written file in place, or "error: open '%s'\n".
status save_png_image(const char* name, const bitmap_image& picture);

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
                       std::span<const std::uint8_t> palette);

// Turns a picture name ending in ".bmp" (the programs' name patterns) into the
// same name ending in ".png", in place; a name that does not end so is left
// alone.
void use_png_extension(std::span<char> name);

}  // namespace vl
