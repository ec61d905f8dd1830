/*
 * Writes the Tiled side files for the level pictures: a tileset whose image is a PNG copy of the
 * shape sheet, and a map for each level. save_level_tileset writes the sheet copy and the tileset,
 * and level_map builds a level's 8 x 8 map whose tile ids point into that tileset.
 */
#include "level_map.hpp"

#include <string_view>

#include "file.hpp"
#include "output.hpp"
#include "png.hpp"

namespace vl {
namespace {

// The sheet's 20 cell rows as read, a picture of the sheet's bit count and
// palette, written as PNG into folder: the pixels the level pictures are
// composed of, so that a map renders as its picture wherever it is copied.
status save_sheet_copy(const sheet_geometry& geometry, std::span<const std::uint8_t> palette,
                       std::span<const std::uint8_t> pixels, std::string_view folder,
                       const file_sink& sink) {
    const std::string path = output_path(folder, level_sheet_copy_name);
    const auto width = static_cast<std::size_t>(geometry.cell_width) * sheet_cell_columns;
    const auto height = static_cast<std::size_t>(geometry.cell_height) * sheet_cell_rows;
    const std::size_t row_bytes = width * static_cast<std::size_t>(geometry.pixel_bytes);
    const std::optional<bitmap_info> info =
        init_bitmap_header(static_cast<std::uint32_t>(width), static_cast<std::int32_t>(height),
                           static_cast<std::uint16_t>(geometry.bit_count));
    // A refused header, or pixels shorter than the whole sheet, ends with the copy's write error
    // before any file is made.
    if (!info || pixels.size() < row_bytes * height)
        return fail("error: write '%s'\n", path.c_str());
    result<bitmap_image> copy = make_bitmap_image(*info, palette);
    if (!copy) {
        // A refusal that carries its own lines is passed on as it is; an unworded one means a size
        // no bitmap may have.
        if (!copy.error().unworded) return std::move(copy).error();
        return fail("error: write '%s'\n", path.c_str());
    }
    // The whole sheet is copied as one cell as wide as the sheet, so a single call fills every row
    // and packs 1- and 4-bit pixels.
    if (geometry.bit_count < 8)
        copy_packed_cell(copy->row(0), copy->stride(), 0, pixels.data(), row_bytes, width, height,
                         geometry.bit_count);
    else
        copy_cell(copy->row(0), copy->stride(), pixels.data(), row_bytes, row_bytes, height);
    return save_png_image(path.c_str(), *copy, sink);
}

}  // namespace

tiled_map level_map(const sheet_geometry& geometry, int dungeon, int level,
                    std::span<const std::uint8_t, 64> cells, port game_port) {
    tiled_map map;
    map.width = level_cells;
    map.height = level_cells;
    map.tile_width = geometry.cell_width;
    map.tile_height = geometry.cell_height;
    map.properties = {{"dungeon", "string", dungeon_table[static_cast<std::size_t>(dungeon)].name},
                      {"level", "int", std::to_string(level + 1)},
                      {"port", "string", port_info(game_port).short_name}};
    map.tilesets = {{1, level_tileset_name}};
    tiled_tile_layer layer{"level", {}};
    layer.gids.reserve(cells.size());
    for (const std::uint8_t code : cells)
        layer.gids.push_back(static_cast<std::uint32_t>(sheet_cell_of(dungeon, level, code)) + 1);
    map.tile_layers.push_back(std::move(layer));
    return map;
}

status save_level_tileset(const sheet_geometry& geometry, std::span<const std::uint8_t> palette,
                          std::span<const std::uint8_t> sheet_pixels, std::string_view folder,
                          const file_sink& sink) {
    tiled_tileset tileset;
    tileset.name = "shapes";
    tileset.image = level_sheet_copy_name;
    tileset.tile_width = geometry.cell_width;
    tileset.tile_height = geometry.cell_height;
    tileset.columns = sheet_cell_columns;
    tileset.rows = sheet_cell_rows;
    // The copy is written before the tileset that names it; if the copy fails, no tileset file is
    // written.
    const status copied = save_sheet_copy(geometry, palette, sheet_pixels, folder, sink);
    if (!copied) return copied;
    return write_file(output_path(folder, level_tileset_name).c_str(), tileset_xml(tileset), sink);
}

}  // namespace vl
