// vlatlas: draws the 64 dungeon level maps with the cells of a shape sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "bitmap.hpp"
#include "cli.hpp"
#include "failure.hpp"

namespace vl {

// Runs the program on its arguments (program name excluded) in the current
// directory and returns the exit status: 0 after all its pictures (the 64, or
// the eight of each dungeon named by a dungeon option), else 1. The
// files go into files and the lines into lines: the file system and the
// standard streams, as the program writes and prints them, or memory.
int run_vlatlas(std::span<const std::string_view> args, const file_sink& files = {},
                const line_sink& lines = {});

// The sheet is 16 cells across and 20 cell rows down; rows 16 to 19 hold the
// extra pictures of the eighth dungeon.
inline constexpr int sheet_cell_columns = 16;
inline constexpr int sheet_cell_rows = 20;
inline constexpr int level_cells = 8;  // a level map is 8 x 8 cells

struct sheet_geometry {
    int cell_width = 0;
    int cell_height = 0;
    int bit_count = 0;
    int pixel_bytes = 0;  // bytes per pixel in a pixel_buffer
};

// The cell size the sheet header gives, or the lines that say why the sheet
// cannot be used.
result<sheet_geometry> derive_sheet_geometry(const bitmap_info& sheet);

// The sheet cell index (column t & 15, cell row t >> 4, rows up to 19) that
// draws tile code t on a level: the eighth dungeon takes codes 208 to 223 from
// its own cell row for each pair of levels.
constexpr int sheet_cell_of(int dungeon, int level, std::uint8_t code) {
    if (dungeon == 7 && code >= 208 && code <= 223) return code + 48 + 16 * (level / 2);
    return code;
}

// Copies rows rows of width one-byte pixels (pixel_buffer layout, rows
// source_stride bytes apart) into picture rows packed at bits (1 or 4) pixels to
// the byte, from pixel column x0 on. Every pixel's bits are set, so what was
// there before does not show through.
void copy_packed_cell(std::uint8_t* target, std::ptrdiff_t target_stride, std::size_t x0,
                      const std::uint8_t* source, std::size_t source_stride, std::size_t width,
                      std::size_t rows, int bits);

// Paints one level (64 tile codes, row by row) straight into the pixel rows of
// a picture file (see bitmap_image) of 8 x 8 cells of the sheet's geometry and
// bit count; 1- and 4-bit pixels are packed as they are copied. sheet_pixels is
// the sheet as read (pixel_buffer layout) and must hold all 20 cell rows.
void compose_level(std::span<const std::uint8_t> sheet_pixels, const sheet_geometry& geometry,
                   int dungeon, int level, std::span<const std::uint8_t, 64> level_map,
                   bitmap_image& picture);

}  // namespace vl
