#include "chamber.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "bitmap.hpp"
#include "catalogue.hpp"
#include "cli.hpp"
#include "colour.hpp"
#include "compositor.hpp"
#include "file.hpp"
#include "gamedata.hpp"
#include "identify.hpp"
#include "options.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "room_map.hpp"
#include "room_poster.hpp"
#include "sheet.hpp"
#include "sheets.hpp"

namespace vl {
namespace {

static_assert(sheet_grids[1].role == "rooms" && sheet_grids[1].columns == room_sheet_cells &&
              sheet_grids[1].rows == room_sheet_cells);

// The sheets as read and converted, and the cell size they were checked for.
struct loaded_sheets {
    converted_sheet shapes;  // room_palette indices
    converted_sheet mask;    // 0 opaque / 1 transparent; empty without a mask sheet
    std::int32_t cell_width = 0;
    std::int32_t cell_height = 0;
};

// One sheet converted, after printing its warnings; nothing after printing why
// it cannot be read.
std::optional<converted_sheet> load_sheet(const std::string& name, int bits, palette_bytes palette,
                                          const line_sink& lines) {
    result<with_warnings<converted_sheet>> loaded = load_converted_sheet(name, bits, palette);
    if (!loaded) {
        print_failure(lines, with_sheet_file_hints(std::move(loaded).error(), name));
        if (const std::optional<failure> disk = disk_in_place_of_picture(name))
            print_failure(lines, *disk);
        return std::nullopt;
    }
    print_lines(lines, loaded->warnings);
    return std::move(loaded->value);
}

// Why a shape sheet of width x height pixels has no cells of the size asked
// for (--shape-size) or of the room sheet's grid, and what to do.
void print_shape_size_hints(const render_options& options, std::int64_t width, std::int64_t height,
                            const line_sink& lines) {
    if (options.shape_size) {
        print_hint(
            lines,
            format_text("'%s' is %lld \u00D7 %lld pixels; with --shape-size %d %d it must be %d "
                        "pixels wide and %d high at least",
                        options.shapes_name.c_str(), static_cast<long long>(width),
                        static_cast<long long>(height), options.shape_size->width,
                        options.shape_size->height, room_sheet_cells * options.shape_size->width,
                        room_sheet_cells * options.shape_size->height));
        return;
    }
    print_hint(lines, sheet_grid_hint(options.shapes_name, width, height, 8, "rooms"));
    print_hint(lines, "make a starter sheet with vlsheet");
}

// The shape sheet and the mask sheet, with the cell size: 16 cells across
// exactly, 16 cell rows at least (rows below are unused). The mask (black
// opaque, white transparent) has the shape sheet's cells. Without a mask
// file, the alpha of a shape sheet that has one is the mask.
std::optional<loaded_sheets> load_sheets(const render_options& options, const line_sink& lines) {
    loaded_sheets sheets;
    std::optional<converted_sheet> shapes = load_sheet(options.shapes_name, 8, room_palette, lines);
    if (!shapes) return std::nullopt;
    sheets.shapes = std::move(*shapes);
    const std::int64_t cell_width =
        options.shape_size ? options.shape_size->width : sheets.shapes.width / room_sheet_cells;
    const std::int64_t cell_height =
        options.shape_size ? options.shape_size->height : sheets.shapes.height / room_sheet_cells;
    const std::int64_t width = sheets.shapes.width;
    const std::int64_t height = sheets.shapes.height;
    if (cell_width == 0 || cell_height == 0 || width != room_sheet_cells * cell_width ||
        height < room_sheet_cells * cell_height) {
        print_text(lines, "error: shape size\n");
        print_shape_size_hints(options, width, height, lines);
        return std::nullopt;
    }
    if (!options.shape_size) {
        if (const std::optional<std::string> other =
                other_sheet_hint(options.shapes_name, width, height, 8, "rooms"))
            print_hint(lines, *other);
    }
    if (options.mask_name) {
        std::optional<converted_sheet> mask =
            load_sheet(*options.mask_name, 1, mono_palette, lines);
        if (!mask) return std::nullopt;
        // The mask is read cell for cell as the shape sheet: another size
        // draws wrong shapes, or is refused when its cells cannot be had.
        const std::string sizes = format_text(
            "the mask '%s' is %lld \u00D7 %lld pixels, the shape sheet %lld \u00D7 %lld: a mask "
            "has its shape sheet's size",
            options.mask_name->c_str(), static_cast<long long>(mask->width),
            static_cast<long long>(mask->height), static_cast<long long>(width),
            static_cast<long long>(height));
        if (mask->width != room_sheet_cells * cell_width ||
            mask->height < room_sheet_cells * cell_height) {
            print_text(lines, "error: mask size\n");
            print_hint(lines, sizes);
            return std::nullopt;
        }
        if (mask->height != height) print_hint(lines, sizes);
        sheets.mask = std::move(*mask);
    } else if (!sheets.shapes.transparent.empty()) {
        sheets.mask = {
            sheets.shapes.width, sheets.shapes.height, std::move(sheets.shapes.transparent), {}};
    }
    sheets.cell_width = static_cast<std::int32_t>(cell_width);
    sheets.cell_height = static_cast<std::int32_t>(cell_height);
    return sheets;
}

// Everything a run holds while it writes its pictures.
struct room_run {
    loaded_sheets loaded;
    room_sheets sheets;  // views of loaded, the marker colours, the dimmed cells
    room_canvas canvas;
    picture_writer writer;
    // Only trick pictures with half-tone are dimmed. Their cells are dimmed as
    // pictures first take them, in memory left uninitialised, whose pages are
    // touched only for the cells used; it starts on a page boundary, so that a
    // cell of a page's size lies on one page.
    std::unique_ptr<std::uint8_t[]> dimmed_memory;
    dimmed_cells dimmed;
    phantom_generator phantom;
    bool tilesets_written = false;  // with --tiled, before the first map
    line_sink lines;
};

// What is written beside each picture: nothing, or its Tiled map.
using room_sidecar = status (*)(const render_options& options, const room_entry& row,
                                room_record record, const room_cells& cells,
                                const std::string& name, room_run& run);

status no_sidecar(const render_options&, const room_entry&, room_record, const room_cells&,
                  const std::string&, room_run&) {
    return done{};
}

// The Tiled map of the picture just written, named name and ".tmx"; the
// tilesets before the first one.
status save_room_map(const render_options& options, const room_entry& row, room_record record,
                     const room_cells& cells, const std::string& name, room_run& run) {
    const room_map_sheets sheets{run.loaded.shapes.height / run.loaded.cell_height, run.sheets};
    if (!run.tilesets_written) {
        const status tilesets =
            save_room_tilesets(sheets, options.output.folder, options.output.sink);
        if (!tilesets) return tilesets;
        run.tilesets_written = true;
    }
    return write_file(output_path(options.output.folder, name + ".tmx").c_str(),
                      map_xml(room_map(row, record, options, cells, sheets)), options.output.sink);
}

// What composition reads: the converted sheets, their cell size, the marker
// colours as palette entries and, for a run that dims, the dimmed cells.
void prepare_sheets(const render_options& options, room_run& run) {
    room_sheets& sheets = run.sheets;
    for (std::size_t slot = 0; slot < sheets.marker_color.size(); ++slot) {
        const rgb& colour = options.marker_rgb[slot];
        sheets.marker_color[slot] = static_cast<std::uint8_t>(
            nearest_color(colour.red, colour.green, colour.blue, room_palette, 256));
    }
    sheets.cell_width = run.loaded.cell_width;
    sheets.cell_height = run.loaded.cell_height;
    sheets.shapes = run.loaded.shapes.pixels;
    sheets.mask = run.loaded.mask.pixels;
    if (options.half_tone && options.trick_mode != trick_mode::off) {
        const std::size_t bytes = 256 * static_cast<std::size_t>(sheets.cell_width) *
                                  static_cast<std::size_t>(sheets.cell_height);
        // Every byte is written before it is read: no need to clear them.
        constexpr std::size_t page = 4096;
        run.dimmed_memory.reset(new std::uint8_t[bytes + page]);
        std::uint8_t* start = run.dimmed_memory.get();
        start += (page - reinterpret_cast<std::uintptr_t>(start) % page) % page;
        run.dimmed.pixels = std::span(start, bytes);
        sheets.dimmed = &run.dimmed;
    }
}

// How many pictures the run draws of each dungeon.
std::array<std::size_t, dungeon_table.size()> pictures_per_dungeon(const render_options& options,
                                                                   const room_data_bytes& rooms) {
    std::array<std::size_t, dungeon_table.size()> counts{};
    for (const room_entry& row : room_catalogue)
        if (select_room(row, options, std::span(rooms).first<room_data_size>()))
            ++counts[static_cast<std::size_t>(row.dungeon)];
    return counts;
}

// The name of the run's poster of dungeon.
std::string run_poster_name(const render_options& options, std::size_t dungeon) {
    return room_poster_name(dungeon, options.direction, options.trick_mode != trick_mode::off);
}

// Writes the poster, named for its dungeon and the run.
status save_room_poster(const render_options& options, const room_poster& poster) {
    return write_own_picture(options.output, run_poster_name(options, poster.dungeon),
                             poster.canvas.picture);
}

// Places the room just composed on its dungeon's poster, after writing the
// poster of the dungeon before and starting its own.
status add_to_poster(const render_options& options, const room_entry& row, room_run& run,
                     std::optional<room_poster>& poster,
                     const std::array<std::size_t, dungeon_table.size()>& counts,
                     run_progress& progress) {
    const auto dungeon = static_cast<std::size_t>(row.dungeon);
    if (!poster || poster->dungeon != dungeon) {
        if (poster) {
            if (status saved = save_room_poster(options, *poster); !saved) return saved;
            picture_written(progress);
        }
        result<room_poster> started =
            start_room_poster(dungeon, counts[dungeon],
                              static_cast<std::size_t>(run.sheets.cell_height), run.canvas.file);
        // A poster no picture may be as large as fails as its file.
        if (!started && started.error().unworded)
            return unwritable_picture(options.output, run_poster_name(options, dungeon));
        if (!started) return std::move(started).error();
        poster = std::move(*started);
    }
    place_room(*poster, run.canvas.file, room_label(row.room, row.suffix));
    return done{};
}

// Composes and writes every selected room of the catalogue in order, and
// with posters each dungeon's poster after its rooms; the first output
// failure ends the run, pictures written before it stay.
bool write_rooms(const render_options& options, const room_data_bytes& rooms, room_run& run) {
    const room_sidecar beside = options.output.tiled ? save_room_map : no_sidecar;
    run_progress progress = start_progress("vlchamber", options.output.folder, run.lines);
    const std::array<std::size_t, dungeon_table.size()> counts =
        pictures_per_dungeon(options, rooms);
    for (const std::size_t count : counts)
        progress.total += (options.room_pictures ? count : 0) + (options.posters && count ? 1 : 0);
    std::optional<room_poster> poster;
    status saved = done{};
    for (const room_entry& row : room_catalogue) {
        const std::optional<room_record> record =
            select_room(row, options, std::span(rooms).first<room_data_size>());
        if (!record) continue;
        const room_cells cells = resolve_room(row, *record, options, run.phantom);
        compose_room(cells, options, run.sheets, run.canvas);
        if (options.room_pictures) {
            const std::string name = room_file_name(row, options);
            saved = write_picture(run.writer, name, run.canvas.file);
            if (saved) saved = beside(options, row, *record, cells, name, run);
            if (saved) picture_written(progress);
        }
        if (saved && options.posters)
            saved = add_to_poster(options, row, run, poster, counts, progress);
        if (!saved) break;
    }
    if (saved && poster) {
        saved = save_room_poster(options, *poster);
        if (saved) picture_written(progress);
    }
    if (!saved) print_failure(run.lines, saved.error());
    finish_progress(progress, saved.ok());
    return saved.ok();
}

// Everything after a successful parse: sheets -> picture -> room data -> the
// pictures. The status is 2 unless the catalogue was walked to its end.
int render_rooms(const render_options& options, const line_sink& lines) {
    // Drawn from only with --phantom, which always sets the seed.
    room_run run;
    run.lines = lines;
    // The folder is made and checked before anything is read.
    if (!options.output.folder.empty()) {
        if (const status ready = prepare_output_folder(options.output.folder, options.output.sink);
            !ready) {
            print_failure(lines, ready.error());
            return 2;
        }
    }
    run.phantom.seed(options.phantom_seed.value_or(static_cast<std::uint32_t>(std::time(nullptr))));
    std::optional<loaded_sheets> loaded = load_sheets(options, lines);
    if (!loaded) return 2;
    run.loaded = std::move(*loaded);
    prepare_sheets(options, run);
    // One picture file, header and palette included, composed in place and
    // written whole. A size no picture may have is reported at the first picture.
    result<room_canvas> canvas = make_room_canvas(run.sheets);
    if (!canvas) {
        print_failure(lines, canvas.error());
        return 2;
    }
    run.canvas = std::move(*canvas);
    result<picture_writer> writer = make_picture_writer(options.output, run.canvas.file);
    if (!writer) {
        print_failure(lines, writer.error());
        return 2;
    }
    run.writer = std::move(*writer);
    // The room records stay where the loader returned them (45 KiB: a copy costs
    // the stack pages it touches).
    const result<port_data<room_data_bytes>> rooms = load_room_data(
        data_request{options.port, options.port_named, options.disk_name, options.order});
    if (!rooms) {
        print_failure(lines, rooms.error());
        return 2;
    }
    print_lines(lines, rooms->warnings);
    if (rooms->source_port == options.port) return write_rooms(options, rooms->value, run) ? 0 : 2;
    // Without a port option the disk named the port: the rooms are drawn as its.
    render_options found = options;
    found.port = rooms->source_port;
    return write_rooms(found, rooms->value, run) ? 0 : 2;
}

}  // namespace

int run_vlchamber(std::span<const std::string_view> args, const file_sink& files,
                  const line_sink& lines) {
    command_line_result<render_options> options = parse_render_options(args);
    if (!options) return finish_run(options.ending(), lines);
    options->output.sink = files;
    try {
        return render_rooms(*options, lines);
    } catch (const std::bad_alloc&) {
        // What allocates through the standard containers reports exhausted memory this way.
        print_text(lines, "error: memory exhaust!\n");
        return 2;
    }
}

}  // namespace vl
