// vlatlas: draws the 64 dungeon level maps with the cells of a shape sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "apple_image.hpp"
#include "bitmap.hpp"
#include "gamedata.hpp"

namespace vl {

// Runs the program on its arguments (program name excluded) in the current
// directory and returns the exit status: 0 after all 64 pictures, else 1.
int run_vlatlas(std::span<const std::string_view> args);

// Settings of one run, as the command line leaves them.
struct atlas_options {
    port game_port = port_pc;
    bool has_disk = false;  // "--disk" named an image (forgotten again by "--pc")
    std::string disk;       // the image name when has_disk
    sector_order order = order_auto;
    std::string shapes = "vlatlas.bmp";
};

// Parses the arguments left to right. 0 to go on, or 1 (the exit status) after
// printing the usage text or the message of a bad argument.
int parse_atlas_command_line(std::span<const std::string_view> args, atlas_options& options);

// The sheet is 16 cells across and 20 cell rows down; rows 16 to 19 hold the
// extra pictures of the eighth dungeon.
inline constexpr int sheet_cell_columns = 16;
inline constexpr int sheet_cell_rows = 20;
inline constexpr int level_cells = 8;  // a level map is 8 x 8 cells

struct sheet_geometry {
    int cell_width = 0;
    int cell_height = 0;
    int pixel_bytes = 0;  // bytes per pixel in a pixel_buffer
};

// Derives the cell size from the sheet header. 0, or -1 after printing why the
// sheet cannot be used.
int derive_sheet_geometry(const bitmap_info& sheet, sheet_geometry& geometry);

// The sheet cell index (column t & 15, cell row t >> 4, rows up to 19) that
// draws tile code t on a level: the eighth dungeon takes codes 208 to 223 from
// its own cell row for each pair of levels.
constexpr int sheet_cell_of(int dungeon, int level, std::uint8_t code) {
    if (dungeon == 7 && code >= 208 && code <= 223) return code + 48 + 16 * (level / 2);
    return code;
}

// Paints one level (64 tile codes, row by row) into level_image, which is
// 8 x 8 cells of the sheet's geometry, top row first and tightly packed. The
// sheet must hold all 20 cell rows.
void compose_level(std::span<const std::uint8_t> sheet_pixels, const sheet_geometry& geometry,
                   int dungeon, int level, std::span<const std::uint8_t, 64> level_map,
                   std::span<std::uint8_t> level_image);

// As above, painting straight into the pixel rows of a picture file (see
// bitmap_image) of 8 x 8 cells, with pixels of the sheet's size.
void compose_level(std::span<const std::uint8_t> sheet_pixels, const sheet_geometry& geometry,
                   int dungeon, int level, std::span<const std::uint8_t, 64> level_map,
                   bitmap_image& picture);

}  // namespace vl
