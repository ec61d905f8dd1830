/*
 * Builds a Tiled map for one room picture. The map carries properties naming the dungeon, room,
 * port, entrance and variant. It has three tile layers (underlay, floor, objects) built from
 * resolved cells, and an object layer with a rectangle over each marked trick's trigger and target
 * cells. save_room_tilesets writes the two tilesets the maps refer to, along with their images.
 * The shape sheet becomes a palette PNG. The objects sheet holds the first 16 cell rows with their
 * mask, plus one more row whose first cell is object 70 inverted. Maps and tilesets agree on the
 * objects' first id, 1 + 16 × shape_rows, so both must be made with the same shape_rows.
 */
#include "room_map.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "bitmap.hpp"
#include "colour.hpp"
#include "file.hpp"
#include "output.hpp"
#include "png.hpp"

namespace vl {
namespace {

constexpr int cells_across = 11;
// Indexed by the direction's value: entry 0 is direction::none, which gets no property.
constexpr std::array<const char*, 5> direction_names = {"", "north", "east", "south", "west"};

std::vector<tiled_property> room_properties(const room_entry& row, const render_options& options) {
    std::vector<tiled_property> properties = {
        {"dungeon", "string", dungeon_table[static_cast<std::size_t>(row.dungeon)].name},
        {"room", "int", std::to_string(row.room)},
        {"port", "string", port_info(options.port).short_name}};
    const auto way = static_cast<std::size_t>(options.direction);
    if (way != 0 && way < direction_names.size())
        properties.push_back({"direction", "string", direction_names[way]});
    // The name's suffix ("-2", "-1a") without its dash.
    if (row.suffix && row.suffix[0] != '\0')
        properties.push_back({"variant", "string", std::string(row.suffix + 1)});
    return properties;
}

// The three tile layers; the objects' tileset starts at objects_first.
std::vector<tiled_tile_layer> room_layers(const room_cells& cells, const render_options& options,
                                          bool has_mask, std::uint32_t objects_first) {
    // A gid of 0 is an empty cell in Tiled, so cells without an underlay or object stay 0.
    tiled_tile_layer under{"underlay", std::vector<std::uint32_t>(cells.size())};
    tiled_tile_layer floor{"floor", std::vector<std::uint32_t>(cells.size())};
    tiled_tile_layer objects{"objects", std::vector<std::uint32_t>(cells.size())};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const cell_layers layers = layers_of(cells[i], options, has_mask);
        const auto base = static_cast<std::uint32_t>(layers.base_tile);
        if (layers.under_tile >= 0) {
            under.gids[i] = 1 + static_cast<std::uint32_t>(layers.under_tile);
            // The base's transparent pixels show the underlay: its picture with alpha.
            floor.gids[i] = objects_first + base;
        } else {
            // A base without an underlay comes from the opaque room tileset: base 5 gives gid 6.
            // With an underlay and shape_rows 16, it instead comes from the objects tileset at 257
            // + 5 = 262, so its mask applies.
            floor.gids[i] = 1 + base;
        }
        if (layers.object_tile >= 0)
            objects.gids[i] =
                objects_first +
                static_cast<std::uint32_t>(layers.pirate ? pirate_object : layers.object_tile);
    }
    return {std::move(under), std::move(floor), std::move(objects)};
}

// A rectangle over the cell at cell_pos; nothing for no cell or one outside the room.
void add_trick_cell(std::vector<tiled_object>& objects, int cell_pos, const char* role,
                    const std::string& name, const std::vector<tiled_property>& properties,
                    const room_sheets& sheets) {
    // Unpacks the cell_pos packing, column × 16 + row. For example, 83 gives column 5 and row 3.
    const int x = cell_pos >> 4;
    const int y = cell_pos & 15;
    // Cell 0 means no cell, and a column or row past 10 lies outside the 11 × 11 room; either way
    // no rectangle is added.
    if (cell_pos == 0 || x >= cells_across || y >= cells_across) return;
    // Pixel position and size come from the sheet's cell size, and the position is computed in 64
    // bits.
    tiled_object object{name,
                        role,
                        std::int64_t{x} * sheets.cell_width,
                        std::int64_t{y} * sheets.cell_height,
                        sheets.cell_width,
                        sheets.cell_height,
                        properties};
    object.properties.push_back({"column", "int", std::to_string(x)});
    object.properties.push_back({"row", "int", std::to_string(y)});
    objects.push_back(std::move(object));
}

tiled_object_layer trick_layer(const room_entry& row, room_record record,
                               const render_options& options, const room_sheets& sheets) {
    tiled_object_layer layer{"tricks", {}};
    const std::array<bool, 4> marked = marked_triggers(row, record, options);
    // One value for the whole row: every marked trigger of this picture shares the same applied
    // flag.
    const bool applied = changes_applied(row, options);
    for (int k = 0; k < 4; ++k) {
        if (!marked[static_cast<std::size_t>(k)]) continue;
        const trigger_entry entry = trigger_at(record, k);
        // Translated for the port, so the reported tile matches the pictures' codes.
        const int tile = record_tile(entry.tile, options.port);
        const std::string name = "trigger " + std::to_string(k + 1);
        // What stepping on the trigger does: its tile goes into the floor of the
        // target cells (codes up to 127) or is put down on them as an object.
        const std::vector<tiled_property> properties = {
            {"trick", "int", std::to_string(k + 1)},
            {"tile", "int", std::to_string(tile)},
            {"changes", "string", tile <= 127 ? "floor" : "object"},
            {"applied", "bool", applied ? "true" : "false"}};
        // The trigger and its targets share a name and properties, so they can be matched up. A
        // missing target adds nothing.
        add_trick_cell(layer.objects, entry.trigger_cell, "trigger", name, properties, sheets);
        add_trick_cell(layer.objects, entry.target_1, "target", name, properties, sheets);
        add_trick_cell(layer.objects, entry.target_2, "target", name, properties, sheets);
    }
    return layer;
}

// The pirate's cell of the objects' sheet, beside empty cells: object 70
// inverted as --pirate draws it, its own pixels but 0, with its mask.
struct pirate_row {
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> mask;  // empty without a mask sheet
};

pirate_row inverted_pirate(const room_sheets& sheets) {
    const auto cell_w = static_cast<std::size_t>(sheets.cell_width);
    const auto cell_h = static_cast<std::size_t>(sheets.cell_height);
    const std::size_t width = 16 * cell_w;
    const bool has_mask = !sheets.mask.empty();
    // Cells beside the pirate start as index 0 and, with a mask, as transparent (1).
    pirate_row row{std::vector<std::uint8_t>(width * cell_h, 0),
                   std::vector<std::uint8_t>(has_mask ? width * cell_h : 0, 1)};
    // Cell 70 lies in cell row 70 >> 4 = 4 and column 70 & 15 = 6. With 16 × 16 cells that is 4 ×
    // 16 × 256 + 6 × 16 = 16480.
    const std::size_t origin = (70 >> 4) * cell_h * width + (70 & 15) * cell_w;
    for (std::size_t py = 0; py < cell_h; ++py) {
        for (std::size_t px = 0; px < cell_w; ++px) {
            const std::uint8_t pixel = sheets.shapes[origin + py * width + px];
            // Pixel 0 stays 0, and every other index goes through inverse_table. The result lands
            // in the row's first cell, at the same stride as the sheet.
            row.indices[py * width + px] = pixel == 0 ? 0 : inverse_table[pixel];
            if (has_mask) row.mask[py * width + px] = sheets.mask[origin + py * width + px];
        }
    }
    // Without a mask the cells beside the pirate are left opaque black: no map uses them.
    return row;
}

}  // namespace

tiled_map room_map(const room_entry& row, room_record record, const render_options& options,
                   const room_cells& cells, const room_map_sheets& sheets) {
    tiled_map map;
    map.width = cells_across;
    map.height = cells_across;
    map.tile_width = sheets.sheets.cell_width;
    map.tile_height = sheets.sheets.cell_height;
    map.properties = room_properties(row, options);
    // With a 16-row shape sheet this is 257, the first gid past the room tileset's 256 cells.
    const auto objects_first = static_cast<std::uint32_t>(1 + 16 * sheets.shape_rows);
    map.tilesets = {{1, room_tileset_name}, {objects_first, object_tileset_name}};
    // Whether the sheets have a mask decides whether underlays show at all, through layers_of.
    map.tile_layers = room_layers(cells, options, !sheets.sheets.mask.empty(), objects_first);
    map.objects = trick_layer(row, record, options, sheets.sheets);
    return map;
}

namespace {

// The sheet's rows of room palette indices (width pixels each) as an 8-bit
// palette PNG named path.
status save_palette_sheet(const std::string& path, std::span<const std::uint8_t> indices,
                          std::size_t width, std::size_t rows, const file_sink& sink) {
    const std::optional<bitmap_info> info =
        width <= UINT32_MAX && rows <= INT32_MAX
            ? init_bitmap_header(static_cast<std::uint32_t>(width), static_cast<std::int32_t>(rows),
                                 8)
            : std::nullopt;
    // The header is built only when the sizes fit its fields, and the indices must hold rows full
    // lines; otherwise a plain write error is returned.
    if (!info || indices.size() / width < rows) return fail("error: write '%s'\n", path.c_str());
    result<bitmap_image> sheet = make_bitmap_image(*info, room_palette);
    if (!sheet) {
        // An error that already carries its own words is passed on; an unworded one becomes the
        // write error for this path.
        if (!sheet.error().unworded) return std::move(sheet).error();
        return fail("error: write '%s'\n", path.c_str());
    }
    for (std::size_t y = 0; y < rows; ++y)
        std::copy_n(indices.data() + y * width, width, sheet->row(y));
    return save_png_image(path.c_str(), *sheet, sink);
}

}  // namespace

status save_room_tilesets(const room_map_sheets& sheets, std::string_view folder,
                          const file_sink& sink) {
    const std::string room_sheet = output_path(folder, room_sheet_name);
    const std::string object_sheet = output_path(folder, object_sheet_name);
    const room_sheets& cells = sheets.sheets;
    const auto cell_w = static_cast<std::size_t>(cells.cell_width);
    const auto cell_h = static_cast<std::size_t>(cells.cell_height);
    const std::size_t width = 16 * cell_w;
    // The shape sheet must have at least 16 cell rows, and the indices must hold every one of the
    // shape_rows rows.
    if (sheets.shape_rows < 16 ||
        cells.shapes.size() / (width * cell_h) < static_cast<std::size_t>(sheets.shape_rows))
        return fail("error: write '%s'\n", room_sheet.c_str());
    // Without a mask the mask span is empty and is not checked; with one, it must cover all 256
    // cells.
    if (!cells.mask.empty() && cells.mask.size() < 256 * cell_w * cell_h)
        return fail("error: write '%s'\n", object_sheet.c_str());
    const tiled_tileset shapes{.name = "shapes",
                               .image = room_sheet_name,
                               .tile_width = cells.cell_width,
                               .tile_height = cells.cell_height,
                               .columns = 16,
                               .rows = sheets.shape_rows};
    // Seventeen rows: the 16 cell rows of the shape sheet, then the pirate row.
    const tiled_tileset objects{
        "objects", object_sheet_name, cells.cell_width, cells.cell_height, 16, 17};
    status saved =
        write_file(output_path(folder, room_tileset_name).c_str(), tileset_xml(shapes), sink);
    // The objects tileset is written only after the shape tileset succeeds, and the first failure
    // is returned.
    if (saved)
        saved = write_file(output_path(folder, object_tileset_name).c_str(), tileset_xml(objects),
                           sink);
    if (!saved) return saved;
    // Every cell row of the sheet file: the objects' tileset keeps its first id,
    // 1 + 16 x shape_rows, in the maps. Opaque, so a palette picture of the
    // room palette, written as the pictures are.
    const std::size_t shape_lines = static_cast<std::size_t>(sheets.shape_rows) * cell_h;
    // Every cell row of the shape sheet goes into the PNG, not only the first 16, so the objects
    // tileset's first id stays right.
    saved = save_palette_sheet(room_sheet, cells.shapes.first(width * shape_lines), width,
                               shape_lines, sink);
    if (!saved) return saved;
    const pirate_row pirate = inverted_pirate(cells);
    // The first band is the top 16 cell rows with their mask, or with the empty mask when there is
    // none. The second band is the pirate row, one cell tall.
    const std::array<masked_band, 2> bands = {{
        {cells.shapes.first(width * 16 * cell_h),
         cells.mask.empty() ? cells.mask : cells.mask.first(width * 16 * cell_h), 16 * cell_h},
        {pirate.indices, pirate.mask, cell_h},
    }};
    return save_png_masked(object_sheet.c_str(), width, bands, room_palette, sink);
}

}  // namespace vl
