/*
 * Draws a poster of levels into one BMP image. layout_poster derives every band and block size
 * from the sheet's cell size. draw_poster makes a canvas of that size, then draws each placed
 * level's block in turn: the label, the column and row numbers, and then the level's cells copied
 * from the sheet. The levels span is read as 512 bytes per dungeon and 64 per level. Each of those
 * bytes becomes a sheet cell through sheet_cell_of.
 */
#include "poster.hpp"

#include <algorithm>
#include <string>

#include "gamedata.hpp"
#include "pixel_font.hpp"
#include "poster_canvas.hpp"

namespace vl {
namespace {

// The level's cells from the sheet, its top left corner at (x, y).
void draw_level(poster_canvas& c, const poster_sheet& sheet, std::span<const std::uint8_t> levels,
                const poster_level& placed, std::size_t x, std::size_t y) {
    const sheet_geometry& g = sheet.geometry;
    const auto cell_width = static_cast<std::size_t>(g.cell_width);
    const auto cell_height = static_cast<std::size_t>(g.cell_height);
    const std::size_t cell_bytes = cell_width * c.pixel_bytes;
    const std::size_t sheet_row_bytes = cell_bytes * sheet_cell_columns;
    // The level's first byte in levels. For example, dungeon 2 level 3 starts at 2 * 512 + 3 * 64
    // = 1216.
    const std::size_t first = static_cast<std::size_t>(placed.dungeon) * 512 +
                              static_cast<std::size_t>(placed.level) * 64;
    for (std::size_t cy = 0; cy < level_cells; ++cy) {
        for (std::size_t cx = 0; cx < level_cells; ++cx) {
            const auto cell = static_cast<std::size_t>(
                sheet_cell_of(placed.dungeon, placed.level, levels[first + cy * level_cells + cx]));
            // The sheet is 16 cells wide, so cell 37 sits in cell row 37 >> 4 = 2, column 37 & 15
            // = 5. Its top left pixel is 2 * cell_height rows down and 5 * cell_bytes bytes in.
            const std::uint8_t* source = sheet.pixels.data() +
                                         (cell >> 4) * cell_height * sheet_row_bytes +
                                         (cell & 15) * cell_bytes;
            std::uint8_t* target =
                c.picture.row(y + cy * cell_height) + (x + cx * cell_width) * c.pixel_bytes;
            // Source and target may have different row lengths. So each row of the cell is copied
            // with its own stride: the sheet's full row, the picture's stride.
            copy_cell(target, c.picture.stride(), source, sheet_row_bytes, cell_bytes, cell_height);
        }
    }
}

// One block: the label band, the column ruler, the row ruler and the level.
void draw_block(poster_canvas& c, const poster_layout& l, const poster_sheet& sheet,
                std::span<const std::uint8_t> levels, const poster_level& placed) {
    // Blocks sit on a grid with one margin before the first block and after each block.
    const std::size_t x = l.margin + placed.column * (l.block_width + l.margin);
    const std::size_t y = l.margin + placed.row * (l.block_height + l.margin);
    const std::size_t right = x + l.block_width;
    const std::string label =
        std::string(dungeon_table[static_cast<std::size_t>(placed.dungeon)].name) + " L" +
        std::to_string(placed.level + 1);
    // The label starts past the row ruler's width, one unit below the block's top.
    draw_text(c, x + l.ruler, y + l.unit, l.unit, label, right);
    const std::size_t cells_x = x + l.ruler;
    const std::size_t cells_y = y + l.label + l.ruler;
    const auto cell_width = static_cast<std::size_t>(sheet.geometry.cell_width);
    const auto cell_height = static_cast<std::size_t>(sheet.geometry.cell_height);
    const std::size_t glyph_width = font_glyph_columns * l.unit;
    const std::size_t glyph_height = font_glyph_rows * l.unit;
    for (std::size_t i = 0; i < level_cells; ++i) {
        // Rulers number columns and rows from 1, so i = 0 is drawn as "1".
        const std::string number(1, static_cast<char>('1' + i));
        // Numbers centred on their column and row where the cells are wide
        // enough, else from the cell's start.
        const std::size_t column_x =
            cells_x + i * cell_width +
            (cell_width > glyph_width ? (cell_width - glyph_width) / 2 : 0);
        draw_text(c, column_x, y + l.label + l.unit, l.unit, number, right);
        const std::size_t row_y =
            cells_y + i * cell_height +
            (cell_height > glyph_height ? (cell_height - glyph_height) / 2 : 0);
        // The row number's top is capped at the bottom of the cells less one glyph height. A
        // centred number therefore never reaches below the level.
        draw_text(c, x + l.unit,
                  std::min(row_y, cells_y + level_cells * cell_height - glyph_height), l.unit,
                  number, right);
    }
    draw_level(c, sheet, levels, placed, cells_x, cells_y);
}

}  // namespace

poster_layout layout_poster(const sheet_geometry& geometry, std::size_t columns, std::size_t rows) {
    poster_layout l;
    // One font pixel is an eighth of the cell height, but at least 1. For cells 24 high, unit is 3
    // and margin is 6.
    l.unit = std::max<std::size_t>(1, static_cast<std::size_t>(geometry.cell_height) / 8);
    l.margin = 2 * l.unit;
    l.label = (font_glyph_rows + 2) * l.unit;
    l.ruler = (font_glyph_rows + 2) * l.unit;
    // The row ruler sits beside the cells, so it adds only to the width. The label and the column
    // ruler stack above, so they add to the height.
    l.block_width = l.ruler + level_cells * static_cast<std::size_t>(geometry.cell_width);
    l.block_height =
        l.label + l.ruler + level_cells * static_cast<std::size_t>(geometry.cell_height);
    l.width = l.margin + columns * (l.block_width + l.margin);
    l.height = l.margin + rows * (l.block_height + l.margin);
    return l;
}

result<bitmap_image> draw_poster(const poster_sheet& sheet, std::span<const std::uint8_t> levels,
                                 std::span<const poster_level> placed, std::size_t columns,
                                 std::size_t rows) {
    const poster_layout l = layout_poster(sheet.geometry, columns, rows);
    const bool palette = sheet.geometry.bit_count <= 8;
    // With colours at 0, the whole palette the bit count allows is taken as in use. A 4-bit sheet
    // gives 1 << 4 = 16 entries.
    const std::size_t in_use = sheet.colours != 0
                                   ? sheet.colours
                                   : std::size_t{1} << std::min(sheet.geometry.bit_count, 8);
    // Sheets of 8 bits or fewer get an 8-bit canvas indexed by the sheet's palette. Deeper sheets
    // keep their own bit count.
    result<poster_canvas> c = make_poster_canvas(
        l.width, l.height, palette ? 8 : sheet.geometry.bit_count, sheet.palette, in_use);
    // A canvas that cannot be made ends the poster before any block is drawn.
    if (!c) return std::move(c).error();
    for (const poster_level& level : placed) draw_block(*c, l, sheet, levels, level);
    return std::move(c->picture);
}

}  // namespace vl
