// The picture a poster is drawn on: a bitmap in one colour (the paper of its
// bands and margins), text in another (the ink) in the pixel font, and the
// pictures it gathers copied onto it. A palette poster takes the darkest and
// the lightest of its palette's entries in use as paper and ink; a
// direct-colour one black and white.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "bitmap.hpp"
#include "failure.hpp"

namespace vl {

// A colour as the poster's pixels hold it: a palette index, or the bytes of
// a direct-colour pixel (the first pixel_bytes of them).
using pixel_value = std::array<std::uint8_t, 4>;

struct poster_canvas {
    bitmap_image picture;
    std::size_t pixel_bytes = 1;
    pixel_value paper{};
    pixel_value ink{};
};

// A canvas of width x height pixels at bits (8: with palette, BMP quads, of
// which used entries are in use, 0: all; 16, 24 or 32: direct colour), all
// paper. An error when memory is exhausted; unworded when no bitmap may have
// the size.
result<poster_canvas> make_poster_canvas(std::size_t width, std::size_t height, int bits,
                                         std::span<const std::uint8_t> palette, std::size_t used);

// A rectangle in colour.
void fill_area(poster_canvas& c, std::size_t x, std::size_t y, std::size_t width,
               std::size_t height, const pixel_value& colour);

// text in ink from (x, y), each font pixel unit x unit, a glyph and a column
// of space per character; what would reach past right is left out.
void draw_text(poster_canvas& c, std::size_t x, std::size_t y, std::size_t unit,
               std::string_view text, std::size_t right);

}  // namespace vl
