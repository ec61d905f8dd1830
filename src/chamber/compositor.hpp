// Composition of one room picture and its writing as an 8-bit bitmap.
#pragma once

#include <array>
#include <cstdint>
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
};

// Fills every pixel of image (121 * cell_width * cell_height bytes, rows top first).
void compose_room(const room_entry& row, room_record record, const render_options& options,
                  const room_sheets& sheets, std::span<std::uint8_t> image);

// Writes image as an 8-bit bitmap with room_palette. 0, or -1 after printing
// "error: open '%s'\n" or "error: write '%s'\n".
int write_room(const char* file_name, const room_sheets& sheets, std::span<const std::uint8_t> image);

}  // namespace vl
