// The demo shape sheets: original artwork for every tile code, drawn on a
// 16 x 16 design grid and sampled to any cell size.
#pragma once

#include <cstdint>
#include <vector>

namespace vldemo {

// A sheet 16 cells wide and cell_rows cells high, one room_palette index per
// pixel, rows top first. The mask, when asked for, holds 0 for an opaque
// pixel and 1 for a transparent one in the same layout.
struct sheet_pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> shapes;
    std::vector<std::uint8_t> mask;
};

// cell_rows is 16 for the room sheet and 20 for the level sheet (rows 16 to
// 19 hold the eighth dungeon's room entrances 1 to 64).
sheet_pixels paint_sheet(int cell_width, int cell_height, int cell_rows);

}  // namespace vldemo
