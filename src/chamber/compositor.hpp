// Composition of one room picture and its writing as an 8-bit bitmap.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "bitmap.hpp"
#include "catalogue.hpp"
#include "options.hpp"

namespace vl {

// A dimmed copy of the shape sheet (see dim_shapes) made cell by cell, the first
// time a picture takes a cell from it: a run dims only the cells its trick
// pictures show dimmed, and touches no memory for the others.
struct dimmed_cells {
    std::span<std::uint8_t> pixels;  // the sheet's layout; a cell is valid once ready
    std::bitset<256> ready;
};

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
    // Used instead of dimmed_shapes when that is empty: composition dims each cell
    // it takes from there first. Either way the picture is the same.
    dimmed_cells* dimmed_on_demand = nullptr;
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

// How compose_room drew one cell: its pictures (the underlay follows from the
// base), the sheet it took them from and what it drew over them. From the same
// sheets, equal records give equal pixels.
struct painted_cell {
    bool painted = false;  // false: the cell's pixels are unknown
    std::int16_t base_tile = 0;
    std::int16_t object_tile = 0;
    std::uint8_t style = 0;  // plain, dimmed sheet, per-pixel dimming, inverted, border, mesh
    std::uint8_t border_colour = 0;
    std::uint8_t mesh_colour = 0;
    std::uint8_t bg_even = 0;
    std::uint8_t bg_odd = 0;

    bool operator==(const painted_cell&) const = default;
};

// A room picture file that rooms are composed into one after another, and how each
// of its 11 x 11 cells was last drawn. A cell the next room draws the same way is
// left as it stands: consecutive rooms, above all the trick variants of one room,
// share most of their cells. Only compose_room may change the pixel rows, and the
// sheets' pixels must not change between rooms (other sheet buffers or another
// cell size repaint every cell).
struct room_canvas {
    bitmap_image file;
    std::array<painted_cell, 121> cells{};
    // The sheets the cells were drawn from.
    const std::uint8_t* shapes = nullptr;
    const std::uint8_t* mask = nullptr;
    const std::uint8_t* dimmed = nullptr;
};

// As above, painting straight into the pixel rows of a picture file laid out by
// init_room_file for the sheets' cell size (any other picture is left untouched).
void compose_room(const room_entry& row, room_record record, const render_options& options,
                  const room_sheets& sheets, room_canvas& canvas, phantom_generator& phantom);

// Lays out canvas.file as the file of an 8-bit room picture of the sheets' cell
// size with room_palette, the bytes write_room writes for such an image, with
// every cell still to be painted. 0, -1 for a size write_room refuses (the file
// is left empty), -2 when memory is exhausted.
int init_room_file(const room_sheets& sheets, room_canvas& canvas);

// Writes a picture laid out by init_room_file, with the messages and results of
// write_room, in one fwrite: rows composed in place need no repacking.
int write_room_file(const char* file_name, const bitmap_image& picture);

// Writes image as an 8-bit bitmap with room_palette. 0, or -1 after printing
// "error: open '%s'\n" or "error: write '%s'\n". A failed write (write_bitmap, or the
// final flush and close, e.g. a full disk) leaves the partly written file in place.
int write_room(const char* file_name, const room_sheets& sheets,
               std::span<const std::uint8_t> image);

}  // namespace vl
