// Shape and mask sheets read from any picture format with a reader. The format
// is told by the file's first bytes, never by its name (sheet_format_of).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bitmap.hpp"
#include "failure.hpp"
#include "pictures.hpp"

namespace vl {

// The first bytes of a file, as many as the longest signature (fewer when the
// file is shorter). They are read from the stream, which then holds the rest:
// the readers take both, so a sheet may come from a pipe.
struct sheet_head {
    std::array<std::uint8_t, 8> bytes{};
    std::size_t size = 0;

    std::span<const std::uint8_t> view() const { return std::span(bytes).first(size); }
};

sheet_head read_sheet_head(std::FILE* file);

// clang-format off
// The cell grids of the sheets the programs read, square cells all: 16 cells
// across, 20 cell rows for vlatlas's level sheet, 16 for vlchamber's room
// sheet and its mask (a 1-bit picture of the room sheet's grid).
struct sheet_grid {
    std::string_view role;  // as the page and vlinfo tell it
    int columns;
    int rows;
    const char* what;       // in hints: "the room sheet"
    const char* program;    // the program that reads it
    std::string_view name;  // as the page and vlinfo name it
};

inline constexpr std::array<sheet_grid, 3> sheet_grids = {{
    // role     columns rows  what               program      name
    {"levels",  16,     20,   "the level sheet", "vlatlas",   "level sheet"},
    {"rooms",   16,     16,   "the room sheet",  "vlchamber", "room sheet"},
    {"mask",    16,     16,   "a mask",          "vlchamber", "mask"},
}};
// clang-format on

// The grid of a role: "levels", "rooms" or "mask".
const sheet_grid& grid_of(std::string_view role);

// Which sheet a picture of that size and bit count is by its grid of square
// cells: "levels", "rooms" (a 1-bit one: "mask"), or "" for no sheet's grid.
std::string_view sheet_role(std::int64_t width, std::int64_t height, int bits);

// A picture's size as hints give it: "16 × 16 cells of 16 pixels: the room
// sheet" for a sheet's grid, else "300 × 200 pixels".
std::string sheet_size_text(std::int64_t width, std::int64_t height, int bits);

// The hint for a picture given as the sheet of role wanted: "'a.bmp' is 16 ×
// 16 cells of 16 pixels: the room sheet; vlatlas needs 16 × 20 cells".
std::string sheet_grid_hint(const std::string& name, std::int64_t width, std::int64_t height,
                            int bits, std::string_view wanted);

// The same, only for a picture that has another sheet's grid: the run goes
// on, and draws the wrong cells.
std::optional<std::string> other_sheet_hint(const std::string& name, std::int64_t width,
                                            std::int64_t height, int bits, std::string_view wanted);

// Reads a sheet from a stream positioned at its first byte, in the format its
// signature tells: the record read_bitmap gives for a BMP file (alpha empty),
// what decode_png_picture gives for a PNG file; a failure carries the format
// reader's lines (a file of no format read gets the BMP reader's). Tests and fuzzers read sheets
// here.
result<sheet_picture> read_sheet_picture(std::FILE* file);

// "error: open '%s'\n" for a sheet that cannot be opened, with the system's
// reason and, for a missing file, where to get a sheet as hints.
failure sheet_open_failure(const std::string& name, int error_number);

// Opens the file name with mode "rb" and reads it with read_sheet_picture. A
// failure adds "error: read '%s'\n" after the reader's lines, or is the single
// line "error: open '%s'\n".
result<sheet_picture> load_sheet_picture(const std::string& name);

}  // namespace vl
