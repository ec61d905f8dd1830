/*
 * Writes Tiled's XML text for a tileset and for a map, appending everything to one growing string.
 * Small helpers append escaped text attributes, decimal number attributes, property lists, a CSV
 * tile layer and the object layer, and the two public functions call them in the order the
 * elements appear in the file. Layer ids are given from 1 in writing order, tile layers first and
 * then the object layer. nextlayerid and nextobjectid are set one past the layers and objects
 * written.
 */
#include "tiled.hpp"

#include <charconv>
#include <cstdio>
#include <system_error>

#include "file.hpp"
#include "markup.hpp"

namespace vl {
namespace {

// The TMX and TSX version written; Tiled 1.8 and later read it as their own.
constexpr std::string_view format_version = "1.8";

// to_chars writes the value in decimal; 24 chars hold any int64 (at most 20 with the minus sign).
// If conversion reports an error, end is replaced by digits, so nothing is appended.
void append_number(std::string& out, std::int64_t value) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, error == std::errc() ? end : digits);
}

// name="value" with a leading space, the value escaped.
void append_attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += markup_escaped(value);
    out += '"';
}

// Numbers go in unescaped, since digits and a minus sign need no escaping.
void append_attribute(std::string& out, std::string_view name, std::int64_t value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_number(out, value);
    out += '"';
}

// No properties element is written when the list is empty; each property sits one space deeper
// than indent.
void append_properties(std::string& out, const std::vector<tiled_property>& properties,
                       std::string_view indent) {
    if (properties.empty()) return;
    out += indent;
    out += "<properties>\n";
    for (const tiled_property& property : properties) {
        out += indent;
        out += " <property";
        append_attribute(out, "name", property.name);
        // Strings are Tiled's default type and carry no type attribute.
        if (property.type != "string") append_attribute(out, "type", property.type);
        append_attribute(out, "value", property.value);
        out += "/>\n";
    }
    out += indent;
    out += "</properties>\n";
}

// The layer's width and height come from the map, not from the gids count. Cells are
// comma-separated, and a line break follows every width-th cell. For width 3 and gids 1..6 this
// gives "1,2,3,\n4,5,6\n": the comma comes before the break except after the last cell. With width
// 0, no breaks are written.
void append_tile_layer(std::string& out, const tiled_tile_layer& layer, std::int64_t id,
                       const tiled_map& map) {
    out += " <layer";
    append_attribute(out, "id", id);
    append_attribute(out, "name", layer.name);
    append_attribute(out, "width", map.width);
    append_attribute(out, "height", map.height);
    out += ">\n  <data encoding=\"csv\">\n";
    const auto width = static_cast<std::size_t>(map.width);
    for (std::size_t i = 0; i < layer.gids.size(); ++i) {
        append_number(out, layer.gids[i]);
        if (i + 1 < layer.gids.size()) out += ',';
        if (width != 0 && (i + 1) % width == 0) out += '\n';
    }
    out += "</data>\n </layer>\n";
}

// Object ids restart at 1 here; the map has at most one object layer, so they run 1..n and match
// the nextobjectid map_xml writes.
void append_object_layer(std::string& out, const tiled_object_layer& layer, std::int64_t id) {
    out += " <objectgroup";
    append_attribute(out, "id", id);
    append_attribute(out, "name", layer.name);
    if (layer.objects.empty()) {
        out += "/>\n";
        return;
    }
    out += ">\n";
    std::int64_t object_id = 1;
    for (const tiled_object& object : layer.objects) {
        out += "  <object";
        append_attribute(out, "id", object_id++);
        append_attribute(out, "name", object.name);
        append_attribute(out, "type", object.type);
        append_attribute(out, "x", object.x);
        append_attribute(out, "y", object.y);
        append_attribute(out, "width", object.width);
        append_attribute(out, "height", object.height);
        // An object without properties is self-closed; otherwise its properties sit three spaces
        // in, inside an open element.
        if (object.properties.empty()) {
            out += "/>\n";
            continue;
        }
        out += ">\n";
        append_properties(out, object.properties, "   ");
        out += "  </object>\n";
    }
    out += " </objectgroup>\n";
}

}  // namespace

// The tile count and the image's pixel size are derived from the grid. For example, 16 columns by
// 20 rows of 8 x 8 tiles gives tilecount 320 and an image 128 x 160.
std::string tileset_xml(const tiled_tileset& tileset) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tileset";
    append_attribute(out, "version", format_version);
    append_attribute(out, "name", tileset.name);
    append_attribute(out, "tilewidth", tileset.tile_width);
    append_attribute(out, "tileheight", tileset.tile_height);
    append_attribute(out, "tilecount", tileset.columns * tileset.rows);
    append_attribute(out, "columns", tileset.columns);
    out += ">\n <image";
    append_attribute(out, "source", tileset.image);
    append_attribute(out, "width", tileset.columns * tileset.tile_width);
    append_attribute(out, "height", tileset.rows * tileset.tile_height);
    out += "/>\n</tileset>\n";
    return out;
}

std::string map_xml(const tiled_map& map) {
    // Counts the object layer as one more layer, so nextlayerid (layers + 1) is the id after the
    // last one handed out below.
    const auto layers = static_cast<std::int64_t>(map.tile_layers.size() + (map.objects ? 1 : 0));
    // The object count serves both the reserve estimate (about 4 bytes per cell per tile layer,
    // 512 per object, plus 1024) and nextobjectid. For example, a 16 x 16 map with two tile layers
    // and no objects reserves 1024 + 2*256*4 = 3072.
    const std::size_t objects = map.objects ? map.objects->objects.size() : 0;
    std::string out;
    // Room maps with every layer and trick are a few KiB: one allocation.
    out.reserve(1024 +
                map.tile_layers.size() * static_cast<std::size_t>(map.width * map.height) * 4 +
                objects * 512);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map";
    append_attribute(out, "version", format_version);
    // Orientation, render order and infinite="0" are fixed; the map records hold no field for
    // them.
    out += " orientation=\"orthogonal\" renderorder=\"right-down\"";
    append_attribute(out, "width", map.width);
    append_attribute(out, "height", map.height);
    append_attribute(out, "tilewidth", map.tile_width);
    append_attribute(out, "tileheight", map.tile_height);
    out += " infinite=\"0\"";
    append_attribute(out, "nextlayerid", layers + 1);
    append_attribute(out, "nextobjectid", static_cast<std::int64_t>(objects) + 1);
    out += ">\n";
    append_properties(out, map.properties, " ");
    // Each tileset is written as an external reference to its file, with the first global id its
    // tiles take.
    for (const tileset_reference& tileset : map.tilesets) {
        out += " <tileset";
        append_attribute(out, "firstgid", tileset.firstgid);
        append_attribute(out, "source", tileset.source);
        out += "/>\n";
    }
    std::int64_t id = 1;
    // id is post-incremented, so after the loop it holds the next free id, which the object layer
    // takes.
    for (const tiled_tile_layer& layer : map.tile_layers) append_tile_layer(out, layer, id++, map);
    if (map.objects) append_object_layer(out, *map.objects, id);
    out += "</map>\n";
    return out;
}

}  // namespace vl
