#include "chamber.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bitmap.hpp"
#include "catalogue.hpp"
#include "cli.hpp"
#include "colour.hpp"
#include "compositor.hpp"
#include "gamedata.hpp"
#include "options.hpp"
#include "sheets.hpp"

namespace vl {

namespace {

// Everything after a successful parse. Every buffer is a local, so each
// return releases everything once; the status is 2 unless the catalogue was
// walked to its end.
int render_rooms(render_options& options) {
    if (options.dungeon_mask == 0) options.dungeon_mask = 255;
    if (options.port != port_pc && !options.has_disk_name) {
        options.disk_name = port_info(options.port).default_image;
        options.has_disk_name = true;
    }

    room_sheets sheets;
    for (std::size_t slot = 0; slot < sheets.marker_color.size(); ++slot) {
        const rgb& colour = options.marker_rgb[slot];
        sheets.marker_color[slot] = static_cast<std::uint8_t>(
            nearest_color(colour.red, colour.green, colour.blue, room_palette, 256));
    }

    // The shape sheet as room_palette indices.
    converted_sheet shapes;
    if (load_converted_sheet(options.shapes_name, 8, room_palette, shapes) < 0) return 2;

    // Cells are 16 across exactly; 16 cell rows at least (rows below are unused).
    std::int64_t cell_width = options.cell_width;
    std::int64_t cell_height = options.cell_height;
    if (cell_width == 0) {
        cell_width = shapes.width / 16;
        cell_height = shapes.height / 16;
    }
    if (cell_width == 0 || cell_height == 0 || shapes.width != 16 * cell_width ||
        shapes.height < 16 * cell_height) {
        std::printf("error: shape size\n");
        return 2;
    }

    // The mask sheet as 0 (opaque) / 1 (transparent), the size of the
    // shape sheet's cells.
    converted_sheet mask;
    if (options.has_mask_name) {
        if (load_converted_sheet(options.mask_name, 1, mono_palette, mask) < 0) return 2;
        if (mask.width != 16 * cell_width || mask.height < 16 * cell_height) {
            std::printf("error: mask size\n");
            return 2;
        }
    }

    options.cell_width = static_cast<std::int32_t>(cell_width);
    options.cell_height = static_cast<std::int32_t>(cell_height);
    sheets.cell_width = options.cell_width;
    sheets.cell_height = options.cell_height;

    // One picture file, header and palette included, composed in place and
    // written whole. The sheet holds 256 cells, so this is below the sheet's own
    // size. A size no picture may have is reported at the first picture.
    room_canvas canvas;
    if (init_room_file(sheets, canvas) == -2) {
        std::printf("error: memory exhaust!\n");
        return 2;
    }

    const auto rooms = load_room_data(options.port, options.disk_name);
    if (!rooms) {
        print_failure(rooms.error());
        return 2;
    }
    print_lines(rooms->warnings);
    const room_data_bytes& room_data = rooms->value;

    sheets.shapes = shapes.pixels;
    // The mask may sit at the front of a larger buffer.
    sheets.mask = mask.pixels;
    // Only trick pictures are dimmed; a dimmed copy of the sheet saves a table
    // look-up for nearly every pixel of them. Its cells are dimmed as pictures
    // first take them, in memory left uninitialised, whose pages are touched only
    // for the cells used.
    const auto sheet_bytes = static_cast<std::size_t>(256 * cell_width * cell_height);
    std::unique_ptr<std::uint8_t[]> dimmed_memory;
    dimmed_cells dimmed;
    if (options.half_tone && options.trick_mode != trick_off) {
        dimmed_memory = std::make_unique_for_overwrite<std::uint8_t[]>(sheet_bytes);
        dimmed.pixels = std::span(dimmed_memory.get(), sheet_bytes);
        sheets.dimmed_on_demand = &dimmed;
    }

    std::array<char, 256> name;
    for (const room_entry& row : room_catalogue) {
        const std::optional<room_record> record = select_room(row, options, room_data);
        if (!record) continue;
        // compose_room paints every pixel the previous room left otherwise (the
        // sizes were checked above), so the picture needs no clearing.
        compose_room(row, *record, options, sheets, canvas, phantom_random());
        room_file_name(row, options, name);
        // The first output failure ends the run; pictures written before stay.
        if (write_room_file(name.data(), canvas.file) < 0) return 2;
    }
    return 0;
}

}  // namespace

int run_vlchamber(std::span<const std::string_view> args) {
    render_options options;
    if (parse_render_options(args, options) != parse_run) return 1;
    if (options.phantom_seed) seed_phantom(*options.phantom_seed);
    try {
        return render_rooms(options);
    } catch (const std::bad_alloc&) {
        // A reader or converter that allocates through the standard containers
        // reports exhausted memory this way.
        std::printf("error: memory exhaust!\n");
        return 2;
    }
}

}  // namespace vl
