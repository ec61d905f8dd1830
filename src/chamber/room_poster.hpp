// The rooms one run of vlchamber draws in a dungeon, as one picture: every
// picture in catalogue order (a room's trick variants beside it), eight to a
// row, each under a band with its name ("R01", "R02-1") in the pixel font,
// scaled with the cells, on the darkest and in the lightest colour of the
// room palette.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bitmap.hpp"
#include "failure.hpp"
#include "poster_canvas.hpp"

namespace vl {

inline constexpr std::size_t room_poster_columns = 8;

struct room_poster {
    std::size_t dungeon = 0;
    std::size_t placed = 0;  // pictures placed so far
    std::size_t unit = 1;    // a font pixel
    std::size_t margin = 0;
    std::size_t label = 0;  // height of the band above each picture
    std::size_t block_width = 0;
    std::size_t block_height = 0;
    poster_canvas canvas;
};

// A poster for count room pictures of cells of cell_height pixels, each the
// size of room (an 8-bit picture of room_palette). An error when memory is
// exhausted; unworded when no bitmap may have the size.
result<room_poster> start_room_poster(std::size_t dungeon, std::size_t count,
                                      std::size_t cell_height, const bitmap_image& room);

// Copies room (of the poster's size) into the next place, under label.
void place_room(room_poster& poster, const bitmap_image& room, std::string_view label);

// A room picture's label: "R" and its two-digit number, and the variant's
// suffix ("-1", "-1a").
std::string room_label(int room, const char* suffix);

}  // namespace vl
