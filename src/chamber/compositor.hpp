// Composition of one room picture and its writing as an 8-bit bitmap.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "catalogue.hpp"
#include "options.hpp"

namespace vl {

// Everything composition reads besides the row and its record.
struct room_sheets {
    std::span<const std::uint8_t> shapes;  // room_palette indices, 16 cells across
    std::span<const std::uint8_t> mask;    // 0 opaque / 1 transparent; empty: no mask sheet
    std::int32_t cell_width = 0;
    std::int32_t cell_height = 0;
    std::array<std::uint8_t, 6> marker_color{};  // palette indices, marker_slot order
    // shapes with every pixel through halftone_table (see dim_shapes); empty: dimmed
    // cells are dimmed pixel by pixel. Either way the picture is the same.
    std::span<const std::uint8_t> dimmed_shapes;
};

// The 16 x 16 cells of a shape sheet with every pixel through halftone_table, for
// room_sheets::dimmed_shapes: a half-tone run then copies dimmed cells instead of
// looking up every pixel of every picture. Empty when the sheet is too small.
std::vector<std::uint8_t> dim_shapes(std::span<const std::uint8_t> shapes, std::int32_t cell_width,
                                     std::int32_t cell_height);

// The generator "--phantom" draws from: each cell holding object 70 takes one draw,
// in cell order (rows top first, columns left to right), and shows 70 + (draw & 1).
// The run seeds it once, from the current time in seconds, when "--phantom" is parsed;
// a test seeds it with a constant to get a repeatable picture.
using phantom_generator = std::minstd_rand;

// The generator the five-argument compose_room draws from, one per process. It starts
// seeded from the time of its first use; seed_phantom reseeds it (the command line
// calls it when it parses "--phantom").
phantom_generator& phantom_random();
void seed_phantom(std::uint32_t seed);

// Fills every pixel of image (121 * cell_width * cell_height bytes, rows top first)
// from the sheets, which must hold 16 x 16 cells of that size (the mask sheet too,
// unless it is empty). Cannot fail; sheets or an image too small for the cell size
// are a caller's error and leave image untouched.
//
// phantom is drawn from only with object_mode == object_phantom, once per cell
// holding object 70.
void compose_room(const room_entry& row, room_record record, const render_options& options,
                  const room_sheets& sheets, std::span<std::uint8_t> image,
                  phantom_generator& phantom);

// As above, drawing from phantom_random().
void compose_room(const room_entry& row, room_record record, const render_options& options,
                  const room_sheets& sheets, std::span<std::uint8_t> image);

// Writes image as an 8-bit bitmap with room_palette. 0, or -1 after printing
// "error: open '%s'\n" or "error: write '%s'\n". A failed write (write_bitmap, or the
// final flush and close, e.g. a full disk) leaves the partly written file in place.
int write_room(const char* file_name, const room_sheets& sheets,
               std::span<const std::uint8_t> image);

}  // namespace vl
