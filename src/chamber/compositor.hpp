// Composition of room pictures in place in one picture file, and its writing.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <random>
#include <span>

#include "bitmap.hpp"
#include "catalogue.hpp"
#include "failure.hpp"
#include "options.hpp"

namespace vl {

// The cells of the shape sheet with every pixel through halftone_table, each made
// the first time a picture takes it: a run dims only the cells its pictures show
// dimmed, and touches no memory for the others. Cells lie one after another in
// tile order, each its rows one after another, so that a dimmed cell touches as
// few pages as its size needs (in the sheet's layout every row of a cell would
// lie on a page of its own for large cells).
struct dimmed_cells {
    std::span<std::uint8_t> pixels;  // 256 cells; a cell is valid once ready
    std::bitset<256> ready;
    // The shape sheet the ready cells were dimmed from: composition from another
    // sheet dims every cell afresh.
    const std::uint8_t* source = nullptr;
};

// Everything composition reads besides the row and its record.
struct room_sheets {
    std::span<const std::uint8_t> shapes;  // room_palette indices, 16 cells across
    std::span<const std::uint8_t> mask;    // 0 opaque / 1 transparent; empty: no mask sheet
    std::int32_t cell_width = 0;
    std::int32_t cell_height = 0;
    std::array<std::uint8_t, 6> marker_color{};  // palette indices, marker_slot order
    // Where the dimmed cells are kept, as large as the shape sheet's 16 x 16 cells.
    // Pictures that dim (half-tone with tricks) need it; others never touch it.
    dimmed_cells* dimmed = nullptr;
};

// The generator "--phantom" draws from: each cell holding object 70 takes one draw,
// in cell order (rows top first, columns left to right), and shows 70 + (draw & 1).
// The run owns it; a test seeds it with a constant to get a repeatable picture.
using phantom_generator = std::minstd_rand;

// What a cell shows once tricks and objects are resolved, before any pixel is
// drawn: its pictures (-1: none) and whether it is a trigger or a target.
struct cell_content {
    int base_tile = 0;
    int under_tile = -1;
    int object_tile = 0;
    bool is_trigger = false;
    bool is_target = false;
};

// The 11 x 11 cells of a room, row by row.
using room_cells = std::array<cell_content, 121>;

// Resolves every cell of the row's picture, in cell order, drawing from
// phantom as compose_room does.
room_cells resolve_room(const room_entry& row, room_record record, const render_options& options,
                        phantom_generator& phantom);

// The pictures a cell is drawn from, bottom to top (-1: none): the underlay,
// which shows only through a mask's transparent base pixels, the base, and the
// object, drawn inverted (its own pixels but 0) when pirate is set.
struct cell_layers {
    int under_tile = -1;
    int base_tile = 0;
    int object_tile = -1;
    bool pirate = false;
};

cell_layers layers_of(const cell_content& cell, const render_options& options, bool has_mask);

// The underlay a cell shows: underlays show only through transparent base
// pixels, so need a mask sheet.
inline int shown_underlay(const cell_content& cell, bool has_mask) {
    return has_mask ? cell.under_tile : -1;
}

// One trigger entry of a room record; trigger and target cells are cell_pos
// values (column x 16 + row), 0 for none.
struct trigger_entry {
    std::uint8_t tile;
    std::uint8_t trigger_cell;
    std::uint8_t target_1;
    std::uint8_t target_2;

    bool present() const { return trigger_cell != 0; }
    bool targets(int cell_pos) const {
        return present() && (target_1 == cell_pos || target_2 == cell_pos);
    }
};

// A tile code from a record as the port's pictures use it (translated on the
// ports whose data use other codes).
int record_tile(std::uint8_t code, port p);

// Entry k (0 to 3) of the record.
trigger_entry trigger_at(room_record record, int k);

// Which of the four trigger entries the row's picture marks: in a trick run
// every present entry of a room's first picture, the entries a variant shows.
std::array<bool, 4> marked_triggers(const room_entry& row, room_record record,
                                    const render_options& options);

// Whether the marked triggers' changes are put down in the picture.
bool changes_applied(const room_entry& row, const render_options& options);

// How the canvas last drew one cell: its pictures (the underlay follows from the
// base), the sheet it took them from and what it drew over them. From the same
// sheets, equal records give equal pixels.
struct drawn_cell {
    bool drawn = false;  // false: the cell's pixels are unknown
    std::int16_t base_tile = 0;
    std::int16_t object_tile = 0;
    std::uint8_t style = 0;  // copied, from dimmed cells, dimmed pixels, inverted, border, mesh
    std::uint8_t border_colour = 0;
    std::uint8_t mesh_colour = 0;
    std::uint8_t bg_even = 0;
    std::uint8_t bg_odd = 0;

    bool operator==(const drawn_cell&) const = default;
};

// A room picture file that rooms are composed into one after another, and how each
// of its 11 x 11 cells was last drawn. A cell the next room draws the same way is
// left as it stands: consecutive rooms, above all the trick variants of one room,
// share most of their cells. Only compose_room may change the pixel rows, and the
// sheets' pixels must not change between rooms (other sheet buffers or another
// cell size repaint every cell).
struct room_canvas {
    bitmap_image file;
    std::array<drawn_cell, 121> cells{};
    // The sheets the cells were drawn from.
    const std::uint8_t* shapes = nullptr;
    const std::uint8_t* mask = nullptr;
    const std::uint8_t* dimmed = nullptr;
};

// A canvas whose file is an 8-bit room picture of the sheets' cell size with
// room_palette, every cell still to be drawn. For a size no picture may have, the
// file is left empty: compose_room leaves it alone and save_bitmap_image refuses it.
// Fails with "error: memory exhaust!\n" when memory is exhausted.
result<room_canvas> make_room_canvas(const room_sheets& sheets);

// Paints the room straight into the pixel rows of canvas.file (every pixel, the
// cells drawn as the canvas last drew them excepted). The sheets must hold 16 x 16
// cells of their cell size (the mask sheet too, unless it is empty) and the file
// must be laid out by make_room_canvas for that size; otherwise, and when a picture
// that dims has no dimmed cells, the canvas is left untouched.
//
// phantom is drawn from only with object_mode::phantom, once per cell holding
// object 70.
void compose_room(const room_entry& row, room_record record, const render_options& options,
                  const room_sheets& sheets, room_canvas& canvas, phantom_generator& phantom);

// The same from cells resolve_room gave.
void compose_room(const room_cells& cells, const render_options& options, const room_sheets& sheets,
                  room_canvas& canvas);

}  // namespace vl
