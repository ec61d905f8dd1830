#include "atlas.hpp"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "atlas_options.hpp"
#include "cli.hpp"
#include "file.hpp"
#include "gamedata.hpp"
#include "identify.hpp"
#include "level_map.hpp"
#include "output.hpp"
#include "poster.hpp"
#include "progress.hpp"
#include "rooms.hpp"
#include "sheet.hpp"

namespace vl {
namespace {

static_assert(sheet_grids[0].role == "levels" && sheet_grids[0].columns == sheet_cell_columns &&
              sheet_grids[0].rows == sheet_cell_rows);

// The shape sheet as read, and the cell size it gives.
struct level_sheet {
    bitmap_info info;
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> pixels;
    sheet_geometry geometry;
    std::size_t colours = 0;  // palette entries in use, from the first; 0: all
};

// Reads the sheet (BMP or PNG; the colour of an RGBA sheet, its alpha unused)
// and checks that it holds the 20 cell rows composition reads. Nothing after
// printing why it cannot be used: every failure to read the file is printed
// here.
std::optional<level_sheet> load_level_sheet(const std::string& name, const line_sink& lines) {
    result<sheet_picture> loaded = load_sheet_picture(name);
    if (!loaded) {
        print_failure(lines, with_sheet_file_hints(std::move(loaded).error(), name));
        if (const std::optional<failure> disk = disk_in_place_of_picture(name))
            print_failure(lines, *disk);
        return std::nullopt;
    }
    bitmap_picture& picture = loaded->picture;
    print_lines(lines, picture.warnings);
    level_sheet sheet{
        std::move(picture.info), std::move(picture.palette), std::move(picture.pixels), {}, 0};
    const std::int64_t width = sheet.info.width;
    const std::int64_t height = sheet.info.height;
    const int bits = sheet.info.bit_count;
    result<sheet_geometry> geometry = derive_sheet_geometry(sheet.info);
    if (!geometry) {
        failure error = std::move(geometry).error();
        error.hints = {sheet_grid_hint(name, width, height, bits, "levels"),
                       "make a starter sheet with vlsheet"};
        print_failure(lines, error);
        return std::nullopt;
    }
    if (const std::optional<std::string> other =
            other_sheet_hint(name, width, height, bits, "levels"))
        print_hint(lines, *other);
    sheet.geometry = *geometry;
    const auto cell_bytes = static_cast<std::size_t>(geometry->cell_width) *
                            static_cast<std::size_t>(geometry->cell_height) *
                            static_cast<std::size_t>(geometry->pixel_bytes);
    if (sheet.pixels.size() < cell_bytes * sheet_cell_columns * sheet_cell_rows) {
        print_text(lines, format_text("error: read '%s'\n", name.c_str()));
        return std::nullopt;
    }
    return sheet;
}

// For a format that writes palette pictures smaller: a sheet above 8 bits
// whose colours fit in 256 as an 8-bit sheet of those colours, so that every
// level is composed and written as a palette picture of the very colours the
// direct-colour picture would show; an 8-bit sheet that uses fewer than 256
// colours as indices into a palette of just those, so that no picture carries
// the unused entries. Other sheets stay as they are.
void index_sheet_colours(level_sheet& sheet) {
    if (sheet.info.bit_count < 8) return;
    std::optional<indexed_pixels> indexed =
        sheet.info.bit_count == 8
            ? compact_palette(sheet.pixels, sheet.palette)
            : index_colours(sheet.pixels, static_cast<std::size_t>(sheet.info.width),
                            sheet.info.bit_count);
    if (!indexed) return;
    sheet.info.bit_count = 8;
    sheet.palette = std::move(indexed->palette);
    sheet.pixels = std::move(indexed->indices);
    sheet.colours = indexed->colours;
    sheet.geometry.bit_count = 8;
    sheet.geometry.pixel_bytes = 1;
}

// The picture every level is composed into, laid out as its file. Nothing when
// its sizes are beyond what a bitmap can hold (reported at the first picture);
// an error when memory is exhausted.
result<std::optional<bitmap_image>> prepare_picture(const level_sheet& sheet) {
    const sheet_geometry& geometry = sheet.geometry;
    const auto width = static_cast<std::uint32_t>(geometry.cell_width * level_cells);
    const auto height = static_cast<std::int32_t>(geometry.cell_height * level_cells);
    const std::optional<bitmap_info> info = init_bitmap_header(width, height, sheet.info.bit_count);
    if (!info) return std::optional<bitmap_image>();
    result<bitmap_image> picture = make_bitmap_image(*info, sheet.palette);
    // A picture refused without a line has a size no bitmap may have.
    if (!picture && !picture.error().unworded) return std::move(picture).error();
    if (!picture) return std::optional<bitmap_image>();
    picture->palette_used = sheet.colours;
    return std::optional<bitmap_image>(std::move(*picture));
}

// The level maps of the chosen port, or of the port the disk holds when none
// is named, after printing the loader's warnings; nothing after printing why
// they cannot be read.
std::optional<port_data<level_data_bytes>> load_levels(const atlas_options& options,
                                                       const line_sink& lines) {
    const data_request request{options.game_port, options.port_named, options.disk, options.order};
    result<port_data<level_data_bytes>> levels = load_level_data(request);
    if (!levels) {
        print_failure(lines, levels.error());
        return std::nullopt;
    }
    print_lines(lines, levels->warnings);
    return std::move(*levels);
}

// Everything a run holds while it writes its pictures.
struct level_run;

// What is written beside each picture: nothing, or its Tiled map.
using level_sidecar = status (*)(level_run& run, int d, int l,
                                 std::span<const std::uint8_t, 64> cells, const std::string& name);

status no_sidecar(level_run&, int, int, std::span<const std::uint8_t, 64>, const std::string&) {
    return done{};
}

struct level_run {
    level_sheet sheet;
    std::optional<bitmap_image> picture;  // nothing: no picture of this size can be written
    picture_writer writer;
    level_sidecar beside = no_sidecar;
    level_data_bytes levels{};
    output_settings output;
    line_sink lines;
    port game_port = port_pc;
    std::uint8_t dungeon_mask = 255;  // bit d: dungeon d is drawn
    bool tileset_written = false;     // with --tiled, before the first map
};

// Writes the poster of levels placed in a grid of columns x rows as name.
bool write_poster(level_run& run, const std::string& name, std::span<const poster_level> placed,
                  std::size_t columns, std::size_t rows) {
    const poster_sheet sheet{run.sheet.pixels, run.sheet.geometry, run.sheet.palette,
                             run.sheet.colours};
    const result<bitmap_image> poster = draw_poster(sheet, run.levels, placed, columns, rows);
    // A poster no picture may be as large as fails as its file.
    const status saved = poster                    ? write_own_picture(run.output, name, *poster)
                         : poster.error().unworded ? status(unwritable_picture(run.output, name))
                                                   : status(poster.error());
    if (!saved) print_failure(run.lines, saved.error());
    return saved.ok();
}

// The posters: one per dungeon drawn, its eight levels four to a row, and,
// when all eight are drawn, the world's, a row per dungeon.
bool write_posters(level_run& run, run_progress& progress) {
    std::vector<poster_level> world;
    for (int d = 0; d < static_cast<int>(dungeon_table.size()); ++d) {
        if ((run.dungeon_mask & (1u << d)) == 0) continue;
        std::vector<poster_level> dungeon;
        for (int l = 0; l < level_cells; ++l) {
            dungeon.push_back(
                {d, l, static_cast<std::size_t>(l % 4), static_cast<std::size_t>(l / 4)});
            world.push_back({d, l, static_cast<std::size_t>(l), static_cast<std::size_t>(d)});
        }
        if (!write_poster(run, dungeon_poster_name(static_cast<std::size_t>(d)), dungeon, 4, 2))
            return false;
        picture_written(progress);
    }
    if (run.dungeon_mask != 255) return true;
    if (!write_poster(run, std::string(world_poster_name), world, level_cells,
                      dungeon_table.size()))
        return false;
    picture_written(progress);
    return true;
}

// The Tiled map of the picture just written, named name and ".tmx"; the
// tileset goes first, before the first map.
status save_level_map(level_run& run, int d, int l, std::span<const std::uint8_t, 64> cells,
                      const std::string& name) {
    if (!run.tileset_written) {
        const status tileset =
            save_level_tileset(run.sheet.geometry, run.sheet.palette, run.sheet.pixels,
                               run.output.folder, run.output.sink);
        if (!tileset) return tileset;
        run.tileset_written = true;
    }
    return write_file(output_path(run.output.folder, name + ".tmx").c_str(),
                      map_xml(level_map(run.sheet.geometry, d, l, cells, run.game_port)),
                      run.output.sink);
}

// Composes and writes the 8 pictures of each dungeon drawn, in order; the
// first failure ends the run.
bool write_levels(level_run& run, run_progress& progress) {
    for (int d = 0; d < static_cast<int>(dungeon_table.size()); ++d) {
        if ((run.dungeon_mask & (1u << d)) == 0) continue;
        for (int l = 0; l < level_cells; ++l) {
            const std::span<const std::uint8_t, 64> level_map(
                run.levels.data() + static_cast<std::size_t>(d * 512 + l * 64), 64);
            const std::string name = level_file_name(static_cast<std::size_t>(d), l + 1);
            if (!run.picture) {
                const std::string file = name + std::string(run.output.format->extension());
                print_text(run.lines, format_text("error: write '%s'\n",
                                                  output_path(run.output.folder, file).c_str()));
                return false;
            }
            compose_level(run.sheet.pixels, run.sheet.geometry, d, l, level_map, *run.picture);
            status saved = write_picture(run.writer, name, *run.picture);
            if (saved) saved = run.beside(run, d, l, level_map, name);
            if (!saved) {
                print_failure(run.lines, saved.error());
                return false;
            }
            picture_written(progress);
        }
    }
    return true;
}

}  // namespace

void copy_packed_cell(std::uint8_t* target, std::ptrdiff_t target_stride, std::size_t x0,
                      const std::uint8_t* source, std::size_t source_stride, std::size_t width,
                      std::size_t rows, int bits) {
    for (std::size_t i = 0; i < rows; ++i, target += target_stride, source += source_stride) {
        for (std::size_t px = 0; px < width; ++px) {
            const std::size_t x = x0 + px;
            if (bits == 1) {
                const auto bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
                target[x >> 3] = static_cast<std::uint8_t>(source[px] != 0 ? target[x >> 3] | bit
                                                                           : target[x >> 3] & ~bit);
            } else {
                const std::uint8_t nibble = source[px] & 0x0F;
                std::uint8_t& byte = target[x >> 1];
                byte = (x & 1) ? static_cast<std::uint8_t>((byte & 0xF0) | nibble)
                               : static_cast<std::uint8_t>((byte & 0x0F) | (nibble << 4));
            }
        }
    }
}

result<sheet_geometry> derive_sheet_geometry(const bitmap_info& sheet) {
    sheet_geometry geometry;
    geometry.cell_width = sheet.width / sheet_cell_columns;
    geometry.cell_height = sheet.height / sheet_cell_rows;
    geometry.bit_count = sheet.bit_count;
    geometry.pixel_bytes = bytes_per_pixel(sheet.bit_count);
    if (geometry.cell_width < 1 || geometry.cell_height < 1)
        return fail("error: illegal shape bitmap is too small\n");
    if (sheet_cell_columns * geometry.cell_width != sheet.width)
        return fail("error: shape bitmap size\n");
    return geometry;
}

void compose_level(std::span<const std::uint8_t> sheet_pixels, const sheet_geometry& geometry,
                   int dungeon, int level, std::span<const std::uint8_t, 64> level_map,
                   bitmap_image& picture) {
    const auto cell_width = static_cast<std::size_t>(geometry.cell_width);
    const auto cell_height = static_cast<std::size_t>(geometry.cell_height);
    const std::size_t cell_bytes = cell_width * static_cast<std::size_t>(geometry.pixel_bytes);
    const std::size_t sheet_row_bytes = cell_bytes * sheet_cell_columns;
    const bool packed = geometry.bit_count < 8;
    if (sheet_pixels.size() < sheet_row_bytes * cell_height * sheet_cell_rows ||
        picture.bit_count != geometry.bit_count || picture.width != cell_width * level_cells ||
        picture.height != cell_height * level_cells ||
        (!packed && picture.row_bytes < cell_bytes * level_cells) ||
        picture.bytes.size() < picture.data_offset + picture.row_bytes * picture.height) {
        throw std::length_error("compose_level: buffers smaller than the geometry");
    }
    const std::ptrdiff_t stride = picture.stride();
    for (std::size_t y = 0; y < level_cells; ++y) {
        std::uint8_t* cell_top = picture.row(y * cell_height);
        for (std::size_t x = 0; x < level_cells; ++x) {
            const auto cell = static_cast<std::size_t>(
                sheet_cell_of(dungeon, level, level_map[y * level_cells + x]));
            const std::uint8_t* source = sheet_pixels.data() +
                                         (cell >> 4) * cell_height * sheet_row_bytes +
                                         (cell & 15) * cell_bytes;
            if (packed) {
                copy_packed_cell(cell_top, stride, x * cell_width, source, sheet_row_bytes,
                                 cell_width, cell_height, geometry.bit_count);
            } else {
                copy_cell(cell_top + x * cell_bytes, stride, source, sheet_row_bytes, cell_bytes,
                          cell_height);
            }
        }
    }
}

int run_vlatlas(std::span<const std::string_view> args, const file_sink& files,
                const line_sink& lines) {
    const command_line_result<atlas_options> options = parse_atlas_command_line(args);
    if (!options) return finish_run(options.ending(), lines);

    level_run run;
    run.output = options->output;
    run.output.sink = files;
    run.lines = lines;
    run.dungeon_mask = options->dungeon_mask;
    // The folder is made and checked before anything is read.
    if (!run.output.folder.empty()) {
        if (const status ready = prepare_output_folder(run.output.folder, run.output.sink);
            !ready) {
            print_failure(lines, ready.error());
            return 1;
        }
    }
    std::optional<level_sheet> sheet = load_level_sheet(options->shapes, lines);
    if (!sheet) return 1;
    run.sheet = std::move(*sheet);
    if (run.output.format->palette_when_colours_fit) index_sheet_colours(run.sheet);
    result<std::optional<bitmap_image>> picture = prepare_picture(run.sheet);
    if (!picture) {
        print_failure(lines, picture.error());
        return 1;
    }
    run.picture = std::move(*picture);
    if (run.picture) {
        result<picture_writer> writer = make_picture_writer(run.output, *run.picture);
        if (!writer) {
            print_failure(lines, writer.error());
            return 1;
        }
        run.writer = std::move(*writer);
    }
    if (run.output.tiled) run.beside = save_level_map;
    std::optional<port_data<level_data_bytes>> levels = load_levels(*options, lines);
    if (!levels) return 1;
    run.levels = levels->value;
    run.game_port = levels->source_port;
    run_progress progress = start_progress("vlatlas", run.output.folder, lines);
    const auto dungeons = static_cast<std::size_t>(std::popcount(run.dungeon_mask));
    progress.total = (options->level_pictures ? dungeons * level_cells : 0) +
                     (options->posters ? dungeons + (run.dungeon_mask == 255 ? 1 : 0) : 0);
    const bool complete = (!options->level_pictures || write_levels(run, progress)) &&
                          (!options->posters || write_posters(run, progress));
    finish_progress(progress, complete);
    return complete ? 0 : 1;
}

}  // namespace vl
