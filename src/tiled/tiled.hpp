// Tiled maps (TMX) and tilesets (TSX) as XML text, and their writing. The
// records say what a map holds; the functions lay it out, every text escaped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure.hpp"

namespace vl {

// A custom property of a map or an object; type is "string", "int" or "bool".
struct tiled_property {
    std::string name;
    std::string type;
    std::string value;
};

// A tileset cut from one image: columns x rows tiles, each tile_width x
// tile_height pixels, in rows from the top left. image is the image's path as
// the tileset file refers to it (relative to the tileset's folder).
struct tiled_tileset {
    std::string name;
    std::string image;
    std::int64_t tile_width = 0;
    std::int64_t tile_height = 0;
    std::int64_t columns = 0;
    std::int64_t rows = 0;
};

// A tileset file used by a map: its tiles take the global ids from firstgid on.
struct tileset_reference {
    std::uint32_t firstgid = 1;
    std::string source;
};

// A layer of width x height cells, row by row; 0 is an empty cell.
struct tiled_tile_layer {
    std::string name;
    std::vector<std::uint32_t> gids;
};

// A rectangle of the object layer, in pixels.
struct tiled_object {
    std::string name;
    std::string type;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<tiled_property> properties;
};

struct tiled_object_layer {
    std::string name;
    std::vector<tiled_object> objects;
};

// An orthogonal map of width x height cells of tile_width x tile_height pixels.
// Its tile layers come first, bottom to top, then the object layer if any.
struct tiled_map {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t tile_width = 0;
    std::int64_t tile_height = 0;
    std::vector<tiled_property> properties;
    std::vector<tileset_reference> tilesets;
    std::vector<tiled_tile_layer> tile_layers;
    std::optional<tiled_object_layer> objects;
};

// The TSX file of a tileset.
std::string tileset_xml(const tiled_tileset& tileset);

// The TMX file of a map, tile data as CSV.
std::string map_xml(const tiled_map& map);

}  // namespace vl
