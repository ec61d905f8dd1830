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
// The PNG copy of the sheet that the tileset refers to.
inline constexpr const char* level_sheet_copy_name = "vl.atlas.png";

// The map of one level: one layer "level" of 8 x 8 cells showing the sheet cells
// compose_level draws (the eighth dungeon's extra rows included), and the
// properties dungeon, level (1 to 8) and port.
tiled_map level_map(const sheet_geometry& geometry, int dungeon, int level,
                    std::span<const std::uint8_t, 64> cells, port game_port);

// Writes the tileset of the sheet (16 x 20 cells) as level_tileset_name in
// folder ("" the current folder), after the PNG copy of the sheet's 20 cell
// rows (sheet_pixels in pixel_buffer layout, palette as read) that it refers
// to, level_sheet_copy_name: the folder's maps then render wherever the folder
// is copied, whatever the sheet's own file. The copy holds the pixels as read,
// so a 16-bit sheet is written as 8-bit RGB widened as the pictures' readers
// widen it, where Qt, which Tiled draws with, would shift its 5-bit channels.
status save_level_tileset(const sheet_geometry& geometry, std::span<const std::uint8_t> palette,
                          std::span<const std::uint8_t> sheet_pixels, std::string_view folder,
                          const file_sink& sink = {});

}  // namespace vl
