// vlatlas's Tiled maps: one map per level picture and the tileset of the sheet.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "atlas.hpp"
#include "bitmap.hpp"
#include "failure.hpp"
#include "gamedata.hpp"
#include "tiled.hpp"

namespace vl {

// The tileset file every level map refers to, written once per run.
inline constexpr const char* level_tileset_name = "vl.atlas.tsx";
// The PNG copy of a 16-bit sheet that the tileset refers to instead of the sheet.
inline constexpr const char* level_sheet_copy_name = "vl.atlas.png";

// The map of one level: one layer "level" of 8 x 8 cells showing the sheet cells
// compose_level draws (the eighth dungeon's extra rows included), and the
// properties dungeon, level (1 to 8) and port.
tiled_map level_map(const sheet_geometry& geometry, int dungeon, int level,
                    std::span<const std::uint8_t, 64> cells, port game_port);

// Writes the tileset of the sheet (16 x 20 cells) as level_tileset_name in folder
// ("" the current folder). It refers
// to the sheet file by sheet_name, except for a 16-bit sheet: Qt, which Tiled
// draws with, widens 5-bit channels by a shift where the pictures' readers
// repeat the top bits, so the tileset refers to a PNG copy of its 20 cell rows
// (sheet_pixels in pixel_buffer layout), written as level_sheet_copy_name.
status save_level_tileset(const std::string& sheet_name, const sheet_geometry& geometry,
                          std::span<const std::uint8_t> sheet_pixels, std::string_view folder);

}  // namespace vl
