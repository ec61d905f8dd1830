#include "atlas_options.hpp"

#include "cli.hpp"

namespace vl {
namespace {

std::vector<std::string> usage() {
    return usage_lines({
        {"usage: vlatlas [options] [SHAPES-BMP]\n"},
        port_usage("dungeon map"),
        sector_order_usage(),
        output_usage(),
        {help_usage, version_usage, "\n", "read shape data from 'vlatlas.bmp' if not specified\n"},
    });
}

void name_port(atlas_options& options, port id) {
    options.game_port = id;
    options.port_named = true;
    // A port of loose files needs no image: a disk named before is forgotten.
    if (port_info(id).source == data_source::loose_files) options.disk.reset();
}

constexpr auto flags = joined_rows(sector_order_flags<atlas_options>, output_flags<atlas_options>);

constexpr auto values = joined_rows(std::array<value_row<atlas_options>, 1>{{
                                        {"--disk", take_disk<atlas_options, &atlas_options::disk>},
                                    }},
                                    output_values<atlas_options>);

constexpr std::array<positional_row<atlas_options>, 1> positionals = {
    [](atlas_options& o, std::string_view name) { o.shapes = std::string(name); },
};

constexpr command_line<atlas_options> accepted = {
    "vlatlas", usage, name_port, choose_output_format<atlas_options>, flags, values, positionals};

}  // namespace

const command_line<atlas_options>& atlas_command_line() { return accepted; }

command_line_result<atlas_options> parse_atlas_command_line(
    std::span<const std::string_view> args) {
    return parse_command_line(accepted, args);
}

}  // namespace vl
