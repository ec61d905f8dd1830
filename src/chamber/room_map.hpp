// vlchamber's Tiled maps: one map per room picture, and the tilesets they use.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue.hpp"
#include "compositor.hpp"
#include "failure.hpp"
#include "options.hpp"
#include "tiled.hpp"

namespace vl {

// The tileset of the shape sheet and that of the objects, each with its PNG
// image beside it: the shape sheet converted to the room palette, opaque (the
// pictures draw floors and underlays whole), with as many cell rows as the
// sheet file; and the converted shape sheet with the mask as alpha (opaque
// without a mask), 16 cell rows, and a 17th row whose first cell is object 70
// as --pirate draws it. The maps render as their pictures whatever colours the
// sheet file has, and wherever the folder is copied.
inline constexpr const char* room_tileset_name = "vl.chamber.tsx";
inline constexpr const char* room_sheet_name = "vl.chamber.png";
inline constexpr const char* object_tileset_name = "vl.chamber-objects.tsx";
inline constexpr const char* object_sheet_name = "vl.chamber-objects.png";
inline constexpr int pirate_object = 256;  // tile of the inverted object 70 in the objects' tileset

// The sheets as the maps refer to them.
struct room_map_sheets {
    std::int64_t shape_rows = 0;  // cell rows of the shape sheet file
    room_sheets sheets;
};

// The map of one room picture: tile layers "underlay" (what shows through the
// base's transparent pixels), "floor" and "objects", then the object layer
// "tricks" with a rectangle for every trigger cell and target cell the picture
// marks. Properties: dungeon, room, port, and direction and variant where the
// picture has them.
tiled_map room_map(const room_entry& row, room_record record, const render_options& options,
                   const room_cells& cells, const room_map_sheets& sheets);

// Writes the two tilesets and their images into folder ("" the current folder).
status save_room_tilesets(const room_map_sheets& sheets, std::string_view folder,
                          const file_sink& sink = {});

}  // namespace vl
