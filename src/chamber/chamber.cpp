#include "chamber.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bitmap.hpp"
#include "catalogue.hpp"
#include "cli.hpp"
#include "colour.hpp"
#include "compositor.hpp"
#include "fat_image.hpp"
#include "gamedata.hpp"
#include "options.hpp"
#include "sheets.hpp"

namespace vl {

namespace {

// Every room record of the chosen port, filled once by one loader.
std::array<std::uint8_t, room_data_size> room_data{};

// The mask sheet is matched against black (opaque, 0) and white (transparent, 1).
constexpr std::array<std::uint8_t, 8> mask_palette = {0, 0, 0, 0, 255, 255, 255, 0};

// The room records of the chosen port; its loader prints its own line first.
int load_room_data(const render_options& options) {
    const room_data_span data(room_data);
    const std::string image_name = options.disk_name.value_or(std::string());
    const char* image = image_name.c_str();
    switch (options.port) {
        case port_a2:
            if (load_room_data_a2(image, data) < 0) {
                std::printf("error: read map data '%s'\n", image);
                return -1;
            }
            return 0;
        case port_pc98:
            if (load_room_data_fat(image, "ROOMMAP.BIN", 4096, data) < 0) {
                std::printf("error: read map data '%s/%s'\n", image, "ROOMMAP.BIN");
                return -1;
            }
            return 0;
        case port_x68k:
            if (load_room_data_fat(image, "ROOMMAP.BIN", 0, data) < 0) {
                std::printf("error: read map data '%s/%s'\n", image, "ROOMMAP.BIN");
                return -1;
            }
            return 0;
        case port_pc:
            break;
    }
    if (load_room_data_pc(data) < 0) {
        std::printf("error: read map data\n");
        return -1;
    }
    return 0;
}

// Everything after a successful parse. Every buffer is a local, so each
// return releases everything once; the status is 2 unless the catalogue was
// walked to its end.
int render_rooms(const render_options& options) {
    build_room_palette();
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
    if (options.mask_name) {
        if (load_converted_sheet(*options.mask_name, 1, mask_palette, mask) < 0) return 2;
        if (mask.width != 16 * cell_width || mask.height < 16 * cell_height) {
            std::printf("error: mask size\n");
            return 2;
        }
    }

    sheets.cell_width = static_cast<std::int32_t>(cell_width);
    sheets.cell_height = static_cast<std::int32_t>(cell_height);

    // One picture file, header and palette included, composed in place and
    // written whole. The sheet holds 256 cells, so this is below the sheet's own
    // size. A size no picture may have is reported at the first picture.
    result<room_canvas> made = make_room_canvas(sheets);
    if (!made) {
        print_failure(made.error());
        return 2;
    }
    room_canvas& canvas = *made;

    if (load_room_data(options) < 0) return 2;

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
    if (options.half_tone && options.trick_mode != trick_mode::off) {
        dimmed_memory = std::make_unique_for_overwrite<std::uint8_t[]>(sheet_bytes);
        dimmed.pixels = std::span(dimmed_memory.get(), sheet_bytes);
        sheets.dimmed = &dimmed;
    }
    // Drawn from only with --phantom, which always sets the seed.
    phantom_generator phantom(
        options.phantom_seed.value_or(static_cast<std::uint32_t>(std::time(nullptr))));

    std::array<char, 256> name;
    for (const room_entry& row : room_catalogue) {
        const std::optional<room_record> record = select_room(row, options, room_data);
        if (!record) continue;
        // compose_room paints every pixel the previous room left otherwise (the
        // sizes were checked above), so the picture needs no clearing.
        compose_room(row, *record, options, sheets, canvas, phantom);
        room_file_name(row, options, name);
        // The first output failure ends the run; pictures written before stay.
        if (const status written = write_room_file(name.data(), canvas.file); !written) {
            print_failure(written.error());
            return 2;
        }
    }
    return 0;
}

}  // namespace

int run_vlchamber(std::span<const std::string_view> args) {
    const std::optional<render_options> options = parse_render_options(args);
    if (!options) return 1;
    try {
        return render_rooms(*options);
    } catch (const std::bad_alloc&) {
        // A reader or converter that allocates through the standard containers
        // reports exhausted memory this way.
        std::printf("error: memory exhaust!\n");
        return 2;
    }
}

}  // namespace vl
