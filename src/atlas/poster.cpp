#include "poster.hpp"

#include <algorithm>

#include "gamedata.hpp"

namespace vl {
namespace {

// A colour as the poster's pixels hold it: a palette index, or the bytes of
// a direct-colour pixel (the first pixel_bytes of them).
using pixel_value = std::array<std::uint8_t, 4>;

struct canvas {
    bitmap_image& picture;
    std::size_t pixel_bytes;
    pixel_value paper;  // the bands and margins
    pixel_value ink;    // the text
};

void fill(canvas& c, std::size_t x, std::size_t y, std::size_t width, std::size_t height,
          const pixel_value& colour) {
    for (std::size_t row = y; row < y + height; ++row) {
        std::uint8_t* at = c.picture.row(row) + x * c.pixel_bytes;
        for (std::size_t i = 0; i < width; ++i, at += c.pixel_bytes)
            std::copy_n(colour.begin(), c.pixel_bytes, at);
    }
}

// text in ink from (x, y), each font pixel unit x unit, cut at right.
void draw_text(canvas& c, std::size_t x, std::size_t y, std::size_t unit, std::string_view text,
               std::size_t right) {
    for (const char ch : text) {
        const font_glyph glyph = glyph_of(ch);
        for (int gy = 0; gy < font_glyph_rows; ++gy) {
            for (int gx = 0; gx < font_glyph_columns; ++gx) {
                const std::size_t px = x + static_cast<std::size_t>(gx) * unit;
                if (px + unit > right) continue;
                if ((glyph[static_cast<std::size_t>(gy)] & (4 >> gx)) == 0) continue;
                fill(c, px, y + static_cast<std::size_t>(gy) * unit, unit, unit, c.ink);
            }
        }
        x += (font_glyph_columns + 1) * unit;
    }
}

// The level's cells from the sheet, its top left corner at (x, y).
void draw_level(canvas& c, const poster_sheet& sheet, std::span<const std::uint8_t> levels,
                const poster_level& placed, std::size_t x, std::size_t y) {
    const sheet_geometry& g = sheet.geometry;
    const auto cell_width = static_cast<std::size_t>(g.cell_width);
    const auto cell_height = static_cast<std::size_t>(g.cell_height);
    const std::size_t cell_bytes = cell_width * c.pixel_bytes;
    const std::size_t sheet_row_bytes = cell_bytes * sheet_cell_columns;
    const std::size_t first = static_cast<std::size_t>(placed.dungeon) * 512 +
                              static_cast<std::size_t>(placed.level) * 64;
    for (std::size_t cy = 0; cy < level_cells; ++cy) {
        for (std::size_t cx = 0; cx < level_cells; ++cx) {
            const auto cell = static_cast<std::size_t>(
                sheet_cell_of(placed.dungeon, placed.level, levels[first + cy * level_cells + cx]));
            const std::uint8_t* source = sheet.pixels.data() +
                                         (cell >> 4) * cell_height * sheet_row_bytes +
                                         (cell & 15) * cell_bytes;
            std::uint8_t* target =
                c.picture.row(y + cy * cell_height) + (x + cx * cell_width) * c.pixel_bytes;
            copy_cell(target, c.picture.stride(), source, sheet_row_bytes, cell_bytes, cell_height);
        }
    }
}

// One block: the label band, the column ruler, the row ruler and the level.
void draw_block(canvas& c, const poster_layout& l, const poster_sheet& sheet,
                std::span<const std::uint8_t> levels, const poster_level& placed) {
    const std::size_t x = l.margin + placed.column * (l.block_width + l.margin);
    const std::size_t y = l.margin + placed.row * (l.block_height + l.margin);
    const std::size_t right = x + l.block_width;
    const std::string label =
        std::string(dungeon_table[static_cast<std::size_t>(placed.dungeon)].name) + " L" +
        std::to_string(placed.level + 1);
    draw_text(c, x + l.ruler, y + l.unit, l.unit, label, right);
    const std::size_t cells_x = x + l.ruler;
    const std::size_t cells_y = y + l.label + l.ruler;
    const auto cell_width = static_cast<std::size_t>(sheet.geometry.cell_width);
    const auto cell_height = static_cast<std::size_t>(sheet.geometry.cell_height);
    const std::size_t glyph_width = font_glyph_columns * l.unit;
    const std::size_t glyph_height = font_glyph_rows * l.unit;
    for (std::size_t i = 0; i < level_cells; ++i) {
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
        draw_text(c, x + l.unit,
                  std::min(row_y, cells_y + level_cells * cell_height - glyph_height), l.unit,
                  number, right);
    }
    draw_level(c, sheet, levels, placed, cells_x, cells_y);
}

// The darkest and the lightest of the palette's entries in use (BMP quads:
// blue, green, red, reserved), as indices.
std::pair<std::uint8_t, std::uint8_t> darkest_and_lightest(std::span<const std::uint8_t> palette,
                                                           std::size_t used) {
    const std::size_t entries = std::min(palette.size() / 4, used == 0 ? std::size_t{256} : used);
    std::size_t dark = 0;
    std::size_t light = 0;
    int darkest = 1 << 30;
    int lightest = -1;
    for (std::size_t i = 0; i < entries; ++i) {
        const int luma = 114 * palette[4 * i] + 587 * palette[4 * i + 1] + 299 * palette[4 * i + 2];
        if (luma < darkest) darkest = luma, dark = i;
        if (luma > lightest) lightest = luma, light = i;
    }
    return {static_cast<std::uint8_t>(dark), static_cast<std::uint8_t>(light)};
}

}  // namespace

poster_layout layout_poster(const sheet_geometry& geometry, std::size_t columns, std::size_t rows) {
    poster_layout l;
    l.unit = std::max<std::size_t>(1, static_cast<std::size_t>(geometry.cell_height) / 8);
    l.margin = 2 * l.unit;
    l.label = (font_glyph_rows + 2) * l.unit;
    l.ruler = (font_glyph_rows + 2) * l.unit;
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
    const int bits = palette ? 8 : sheet.geometry.bit_count;
    if (l.width > INT32_MAX || l.height > INT32_MAX) return refusal();
    const std::optional<bitmap_info> info =
        init_bitmap_header(static_cast<std::uint32_t>(l.width), static_cast<std::int32_t>(l.height),
                           static_cast<std::uint16_t>(bits));
    if (!info) return refusal();
    std::vector<std::uint8_t> quads(palette ? 1024 : 0);
    std::copy_n(sheet.palette.begin(), std::min(sheet.palette.size(), quads.size()), quads.begin());
    result<bitmap_image> made = make_bitmap_image(*info, quads);
    if (!made) return made;
    const std::size_t in_use = sheet.colours != 0
                                   ? sheet.colours
                                   : std::size_t{1} << std::min(sheet.geometry.bit_count, 8);
    pixel_value paper{0, 0, 0, 0xFF};
    pixel_value ink{0xFF, 0xFF, 0xFF, 0xFF};
    if (palette) {
        const auto [dark, light] = darkest_and_lightest(sheet.palette, in_use);
        paper = {dark};
        ink = {light};
        made->palette_used = in_use;
    }
    canvas c{*made, static_cast<std::size_t>(bits / 8), paper, ink};
    fill(c, 0, 0, l.width, l.height, paper);
    for (const poster_level& level : placed) draw_block(c, l, sheet, levels, level);
    return made;
}

}  // namespace vl
