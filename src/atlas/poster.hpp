// Posters: the levels of a dungeon, or of the whole world, as one picture,
// each level under a label band ("Vespar L1") and with a ruler of its columns
// and rows, drawn in the built-in pixel font (pixel_font.hpp) scaled with the
// cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "atlas.hpp"
#include "bitmap.hpp"
#include "failure.hpp"

namespace vl {

// The levels a poster shows, from the sheet as read (pixel_buffer layout, all
// 20 cell rows) and its palette (BMP quads; empty above 8 bits).
struct poster_sheet {
    std::span<const std::uint8_t> pixels;
    sheet_geometry geometry;
    std::span<const std::uint8_t> palette;
    std::size_t colours = 0;  // palette entries in use, from the first; 0: all
};

// Where the parts of a poster lie, in pixels: a grid of columns x rows
// blocks, each a label band, a ruler band of the column numbers and, beside a
// ruler of the row numbers, the level itself; margin around and between the
// blocks. unit is the size of one font pixel.
struct poster_layout {
    std::size_t unit = 1;
    std::size_t margin = 0;
    std::size_t label = 0;  // height of the label band
    std::size_t ruler = 0;  // height of the column ruler, width of the row ruler
    std::size_t block_width = 0;
    std::size_t block_height = 0;
    std::size_t width = 0;
    std::size_t height = 0;
};

poster_layout layout_poster(const sheet_geometry& geometry, std::size_t columns, std::size_t rows);

// One level placed on a poster: which level, and which block of the grid.
struct poster_level {
    int dungeon = 0;
    int level = 0;
    std::size_t column = 0;
    std::size_t row = 0;
};

// The poster of levels, laid out by layout_poster: ≤ 8-bit sheets give an
// 8-bit picture with the sheet's palette (the label band in its darkest entry
// in use, the text in its lightest), others a picture of the sheet's bit
// count in black and white. An error when memory is exhausted or no bitmap
// may have the size (unworded).
result<bitmap_image> draw_poster(const poster_sheet& sheet, std::span<const std::uint8_t> levels,
                                 std::span<const poster_level> placed, std::size_t columns,
                                 std::size_t rows);

}  // namespace vl
