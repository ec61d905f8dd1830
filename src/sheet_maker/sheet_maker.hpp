// vlsheet: writes numbered starter sheets to draw over. Every cell shows the
// tile code it stands for, in hexadecimal, on a colour of its own, so that a
// level or room drawn with an unfinished sheet still shows which code each
// cell holds.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "bitmap.hpp"
#include "cli.hpp"
#include "failure.hpp"
#include "file.hpp"
#include "pixel_font.hpp"

namespace vl {

// Runs the program on its arguments (program name excluded) and returns the
// exit status: 0 after all sheets were written, else 1. The files go into
// files and the lines into lines: the file system and the standard streams,
// or memory.
int run_vlsheet(std::span<const std::string_view> args, const file_sink& files = {},
                const line_sink& lines = {});

// The drawing of the sheets: their own names, apart from the programs' colours.
namespace starter {

struct rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    constexpr bool operator==(const rgb&) const = default;
};

inline constexpr rgb black = {0, 0, 0};
inline constexpr rgb white = {255, 255, 255};
// The labels of the mask sheet: near enough to black that a mask reads them
// as opaque, light enough to find a cell by while painting.
inline constexpr rgb mask_label = {64, 64, 64};

// The hexadecimal digits 0 to F, 3 x 5 pixels, from the pixel font.
inline constexpr int glyph_columns = font_glyph_columns;
inline constexpr int glyph_rows = font_glyph_rows;
inline constexpr const std::array<font_glyph, 36>& hex_glyphs = font_glyphs;

// The background of tile code 0 to 255: the low nibble picks the hue, the high
// nibble the brightness. Column 0 is grey, from black (code 00) to white (code
// F0); columns 1 to 15 are fully saturated hues 24 degrees apart (red, orange,
// yellow, ..., crimson), each from a dim value of 64 in row 0 to 255 in row F.
// No two codes share a colour, and none of the hues is grey.
constexpr rgb code_colour(int code) {
    const int high = (code >> 4) & 15;
    const int low = code & 15;
    if (low == 0) {
        const auto grey = static_cast<std::uint8_t>(high * 17);
        return {grey, grey, grey};
    }
    const int value = 64 + high * (255 - 64) / 15;
    const int hue = (low - 1) * 24;  // degrees
    const int rise = value * (hue % 60) / 60;
    const int fall = value - rise;
    const auto v = static_cast<std::uint8_t>(value);
    const auto up = static_cast<std::uint8_t>(rise);
    const auto down = static_cast<std::uint8_t>(fall);
    switch (hue / 60) {
        case 0:
            return {v, up, 0};
        case 1:
            return {down, v, 0};
        case 2:
            return {0, v, up};
        case 3:
            return {0, down, v};
        case 4:
            return {up, 0, v};
        default:
            return {v, 0, down};
    }
}

static_assert(code_colour(0x00) == black && code_colour(0xF0) == white);

// Black or white, whichever differs more from the background in luma (ITU-R
// BT.601 weights, in thousandths): black on light colours, white on dark ones.
constexpr rgb label_colour(rgb background) {
    const int luma = 299 * background.red + 587 * background.green + 114 * background.blue;
    return 2 * luma > 255 * 1000 ? black : white;
}

// What one sheet cell shows: two hexadecimal digits, 0 to 4 dots below them and
// the code whose colour it takes. A cell of rows 0 to 15 shows its code. The
// level sheet's rows 16 to 19 hold the eighth dungeon's own pictures of codes
// D0 to DF, one row for each pair of levels: such a cell shows the code it is
// drawn for (D0 to DF), in that code's colour, with one dot for levels 1 and
// 2, two for levels 3 and 4, three for 5 and 6, four for 7 and 8.
struct cell_label {
    int high = 0;
    int low = 0;
    int dots = 0;
    int colour_code = 0;
};

constexpr cell_label label_of(int cell) {
    if (cell < 256) return {cell >> 4, cell & 15, 0, cell};
    const int pair = (cell - 256) >> 4;
    return {0xD, cell & 15, pair + 1, 0xD0 + (cell & 15)};
}

// Where the label lies in a cell of size x size pixels: each font pixel a
// scale x scale block (one per 8 pixels of the cell), the two digits side by
// side one block apart (7 blocks wide), centred across; the digits take blocks
// 1 to 5 of an 8-block column centred down, the dots block 7, each dot one
// block, two blocks apart.
struct label_layout {
    int scale = 1;
    int x = 0;  // left of the first digit
    int y = 0;  // top of the digits
};

constexpr label_layout layout_of(int size) {
    const int scale = std::max(1, size / 8);
    return {scale, (size - 7 * scale) / 2, (size - 8 * scale) / 2 + scale};
}

// The cell sizes and bit counts the sheets are drawn in.
inline constexpr int smallest_cell = 8;
inline constexpr int largest_cell = 64;
inline constexpr int default_cell = 16;
inline constexpr std::array<int, 2> sheet_bit_counts = {8, 24};

// How a sheet's cells are painted: each code on its colour, or all black (a
// mask of opaque cells) with the labels in mask_label.
enum class sheet_paint { codes, mask };

// The sheets vlsheet writes, in order: the names the programs read when none
// is given (the extension is the picture format's).
struct starter_sheet {
    std::string_view name;
    int cell_rows = 16;
    sheet_paint paint = sheet_paint::codes;
};

// clang-format off
inline constexpr std::array<starter_sheet, 3> starter_sheets = {{
    // name       cell rows  paint                for
    {"vlatlas",   20,        sheet_paint::codes},  // vlatlas: 16 x 20 cells
    {"vlchamber", 16,        sheet_paint::codes},  // vlchamber: 16 x 16 cells
    {"vlmask",    16,        sheet_paint::mask},   // vlchamber's mask sheet
}};
// clang-format on

// The sheet drawn 16 cells of size x size pixels across, in bit_count 8 (a
// palette of the colours it shows: the 256 code colours, which include black
// and white, or the mask's two) or 24 bits. A refusal() for a size or bit
// count outside those above; "error: memory exhaust!\n" when memory is
// exhausted.
result<bitmap_image> draw_starter_sheet(const starter_sheet& sheet, int size, int bit_count);

}  // namespace starter
}  // namespace vl
