/*
 * Describes vlatlas's command line as a constexpr table: the disk, sector-order, dungeon, poster
 * and output option rows joined in that order, one positional for the shape sheet, and name_port
 * for port options. parse_atlas_command_line runs the generic parser over this table. It starts
 * from a dungeon mask of zero so that dungeon options can gather the named dungeons, and it reads
 * a mask that is still zero as all of them.
 */
#include "atlas_options.hpp"

#include "cli.hpp"

namespace vl {
namespace {

constexpr std::array<const char*, 1> notes = {
    "read shape data from 'vlatlas.bmp' if not specified\n",
};

constexpr usage_frame usage = {
    .synopsis = "usage: vlatlas [options] [SHAPES-BMP]\n",
    .map_kind = "dungeon map",
    .things = "pictures",
    .notes = notes,
};

void name_port(atlas_options& options, port id) {
    options.game_port = id;
    options.port_named = true;
    // A port of loose files needs no image: a disk named before is forgotten.
    if (port_info(id).source == data_source::loose_files) options.disk.reset();
}

// The posters, in the manual alone (the usage text is the programs' own).
constexpr std::array<option_row<atlas_options>, 2> poster_options = {{
    {"--poster",
     [](atlas_options& o) { o.posters = true; },
     nullptr,
     {.help = "a poster of each dungeon (and of the world)", .listed = false, .group = "posters"}},
    {"--poster-only",
     [](atlas_options& o) {
         // --poster-only keeps the posters and drops the level pictures; a later --poster does not
         // bring the pictures back, because it never sets level_pictures.
         o.posters = true;
         o.level_pictures = false;
     },
     nullptr,
     {.help = "the posters instead of the pictures", .listed = false, .group = "posters"}},
}};

constexpr auto option_rows = joined_rows(
    joined_rows(joined_rows(joined_rows(disk_options<atlas_options, &atlas_options::disk>,
                                        sector_order_options<atlas_options>),
                            dungeon_options<atlas_options>),
                poster_options),
    output_options<atlas_options>);

constexpr std::array<positional_row<atlas_options>, 1> positionals = {
    [](atlas_options& o, std::string_view name) { o.shapes = std::string(name); },
};

constexpr command_line<atlas_options> accepted = {
    "vlatlas", usage, name_port, choose_output_format<atlas_options>, option_rows, positionals};

}  // namespace

const command_line<atlas_options>& atlas_command_line() { return accepted; }

command_line_result<atlas_options> parse_atlas_command_line(
    std::span<const std::string_view> args) {
    atlas_options start;
    start.dungeon_mask = 0;  // gathers the dungeons named
    command_line_result<atlas_options> parsed = parse_command_line(accepted, args, start);
    // With no dungeon named, 255 sets bits 0 to 7, so every dungeon is drawn.
    if (parsed && parsed->dungeon_mask == 0) parsed->dungeon_mask = 255;
    return parsed;
}

}  // namespace vl
