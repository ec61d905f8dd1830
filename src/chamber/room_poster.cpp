/*
 * Lays room pictures on one 8-bit poster canvas. start_room_poster sizes the canvas for a count of
 * equal blocks, each a label band over a picture. place_room then fills those blocks left to
 * right, eight to a row, keeping its position in placed. room_label builds the text for each band.
 */
#include "room_poster.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "colour.hpp"
#include "pixel_font.hpp"

namespace vl {

result<room_poster> start_room_poster(std::size_t dungeon, std::size_t count,
                                      std::size_t cell_height, const bitmap_image& room) {
    room_poster poster;
    poster.dungeon = dungeon;
    // The font pixel grows with the cells: cells of 16 pixels give unit 2, margin 4 and a band of
    // font_glyph_rows + 2 units, while cells under 16 pixels keep unit 1.
    poster.unit = std::max<std::size_t>(1, cell_height / 8);
    poster.margin = 2 * poster.unit;
    poster.label = (font_glyph_rows + 2) * poster.unit;
    poster.block_width = room.width;
    poster.block_height = poster.label + room.height;
    // Ten pictures give 8 columns and 2 rows; fewer than eight pictures narrow the poster to their
    // count.
    const std::size_t columns = std::min(count, room_poster_columns);
    const std::size_t rows = (count + room_poster_columns - 1) / room_poster_columns;
    result<poster_canvas> canvas = make_poster_canvas(
        poster.margin + columns * (poster.block_width + poster.margin),
        poster.margin + rows * (poster.block_height + poster.margin), 8, room_palette, 256);
    if (!canvas) return std::move(canvas).error();
    poster.canvas = std::move(*canvas);
    return poster;
}

void place_room(room_poster& poster, const bitmap_image& room, std::string_view label) {
    // A picture not of the block's size, or not 8-bit, is skipped without using up a place.
    if (room.width != poster.block_width || room.height + poster.label != poster.block_height ||
        room.bit_count != 8)
        return;
    const std::size_t column = poster.placed % room_poster_columns;
    const std::size_t row = poster.placed / room_poster_columns;
    ++poster.placed;
    const std::size_t x = poster.margin + column * (poster.block_width + poster.margin);
    const std::size_t y = poster.margin + row * (poster.block_height + poster.margin);
    draw_text(poster.canvas, x, y + poster.unit, poster.unit, label, x + poster.block_width);
    for (std::size_t line = 0; line < room.height; ++line) {
        const std::uint8_t* source = room.row(line);
        std::copy(source, source + room.width,
                  poster.canvas.picture.row(y + poster.label + line) + x);
    }
}

std::string room_label(int room, const char* suffix) {
    std::array<char, 16> number;
    // Room 3 gives "R03", and with suffix "-1" it gives "R03-1"; a null suffix adds nothing.
    std::snprintf(number.data(), number.size(), "R%02d", room);
    return std::string(number.data()) + (suffix != nullptr ? suffix : "");
}

}  // namespace vl
