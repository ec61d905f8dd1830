#include "options.hpp"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "cli.hpp"

namespace vl {

namespace {

using flag = flag_row<render_options>;
using value_option = value_row<render_options>;

std::vector<std::string> usage() {
    return usage_lines({
        {"usage: vlchamber [options] [SHAPES-BMP [MASK-BMP]]\n"},
        port_usage("dungeon room map"),
        sector_order_usage(),
        {"        --enemy                   draw enemies\n",
         "        --trick                   activate tricks\n"},
        output_usage(),
        {help_usage, "\n", "other options:\n", "    see vlchamber.txt\n", "\n",
         "read shape data from 'vlchamber.bmp' if not specified\n"},
    });
}

void name_port(render_options& options, port id) {
    options.port = id;
    options.port_named = true;
    // A port of loose files reads no image: a disk name given before it is
    // dropped, so a later image port falls back to its default image.
    if (port_info(id).source == data_source::loose_files) options.disk_name.reset();
}

// A marker style gains one bit and loses another (background and background
// mesh exclude each other). It asks for trick pictures, but never lowers --trick.
template <unsigned render_options::*style, unsigned gains, unsigned loses>
void set_style(render_options& options) {
    options.*style = (options.*style & ~loses) | gains;
    if (options.trick_mode == trick_mode::off) options.trick_mode = trick_mode::mark;
}
constexpr auto switch_style = &render_options::switch_style;
constexpr auto change_style = &render_options::change_style;

template <::vl::direction entrance>
void set_direction(render_options& options) {
    options.direction = entrance;
}

// Bit d of dungeon_mask selects dungeon d.
template <std::uint8_t bit>
void add_dungeon(render_options& options) {
    options.dungeon_mask = static_cast<std::uint8_t>(options.dungeon_mask | bit);
}

void set_phantom(render_options& options) {
    options.object_mode = object_mode::phantom;
    options.phantom_seed = static_cast<std::uint32_t>(std::time(nullptr));
}

// clang-format off
constexpr std::array<flag, 27> chamber_flags = {{
    //  name                    sets
    {"--enemy",                 [](render_options& o) { o.draw_enemies = true; }},
    {"--mimic",                 [](render_options& o) { o.mimic = true; }},
    {"--phantom",               set_phantom},
    {"--pirate",                [](render_options& o) { o.object_mode = object_mode::pirate; }},
    {"--trick",                 [](render_options& o) { o.trick_mode = trick_mode::apply; }},
    {"--half-tone",             [](render_options& o) { o.half_tone = true; }},
    //                                     style         gains         loses
    {"--switch-tile-border",    set_style<switch_style, mark_border,  0>},
    {"--switch-tile-mesh",      set_style<switch_style, mark_mesh,    0>},
    {"--switch-tile-bg",        set_style<switch_style, mark_bg,      mark_bg_mesh>},
    {"--switch-tile-bg-mesh",   set_style<switch_style, mark_bg_mesh, mark_bg>},
    {"--change-tile-border",    set_style<change_style, mark_border,  0>},
    {"--change-tile-mesh",      set_style<change_style, mark_mesh,    0>},
    {"--change-tile-bg",        set_style<change_style, mark_bg,      mark_bg_mesh>},
    {"--change-tile-bg-mesh",   set_style<change_style, mark_bg_mesh, mark_bg>},
    {"--north",                 set_direction<direction::north>},
    {"--east",                  set_direction<direction::east>},
    {"--south",                 set_direction<direction::south>},
    {"--west",                  set_direction<direction::west>},
    // two spellings name dungeon 2
    {"--vespar",                add_dungeon<1>},
    {"--morrowe",               add_dungeon<2>},
    {"--keldran",               add_dungeon<4>},
    {"--kaldran",               add_dungeon<4>},
    {"--thurn",                 add_dungeon<8>},
    {"--haldweir",              add_dungeon<16>},
    {"--orvel",                 add_dungeon<32>},
    {"--zarnholt",              add_dungeon<64>},
    {"--umbre",                 add_dungeon<128>},
}};
// clang-format on
constexpr auto flags = joined_rows(joined_rows(sector_order_flags<render_options>, chamber_flags),
                                   output_flags<render_options>);

// count numbers from minimum to maximum, taken and tested in turn: missing or
// illegal for the first that is absent or out of range, with the hint saying
// what the option takes.
template <std::size_t count>
result<std::array<unsigned long, count>> take_numbers(argument_cursor& cursor,
                                                      unsigned long minimum, unsigned long maximum,
                                                      const char* missing, const char* illegal,
                                                      const char* takes) {
    std::array<unsigned long, count> values{};
    for (unsigned long& value : values) {
        const std::optional<std::string_view> text = cursor.take();
        if (!text) return failure{{missing}, false, {takes}};
        const std::optional<unsigned long> number = parse_number(*text);
        if (!number || *number < minimum || *number > maximum) {
            failure error{{illegal}, false, {}};
            if (text->empty()) return add_hint(std::move(error), "%s", takes);
            return add_hint(std::move(error), "'%s' is not a number from %lu to %lu: %s",
                            std::string(*text).c_str(), minimum, maximum, takes);
        }
        value = *number;
    }
    return values;
}

// --shape-size W H: each 1 to 64.
status take_shape_size(render_options& options, argument_cursor& cursor) {
    const auto size = take_numbers<2>(cursor, 1, 64, "no size value\n", "illegal size value\n",
                                      "--shape-size takes a cell's width and height in pixels, "
                                      "each from 1 to 64");
    if (!size) return size.error();
    options.shape_size =
        cell_size{static_cast<std::int32_t>((*size)[0]), static_cast<std::int32_t>((*size)[1])};
    return done{};
}

// R G B, each 0 to 255, into count marker colour slots from first on.
template <int first, int count>
status take_colour(render_options& options, argument_cursor& cursor) {
    const auto channel = take_numbers<3>(
        cursor, 0, 255, "no rgb value\n", "illegal rgb value\n",
        "a colour is red, green and blue, each from 0 to 255 (decimal, 0x hexadecimal or 0 octal)");
    if (!channel) return channel.error();
    const rgb colour{static_cast<std::uint8_t>((*channel)[0]),
                     static_cast<std::uint8_t>((*channel)[1]),
                     static_cast<std::uint8_t>((*channel)[2])};
    for (int slot = first; slot < first + count; ++slot)
        options.marker_rgb[static_cast<std::size_t>(slot)] = colour;
    return done{};
}

// --order DIGITS: up to eight class numbers 1 to 8; slots after the last digit
// are empty.
status take_order(render_options& options, argument_cursor& cursor) {
    const std::optional<std::string_view> text = cursor.take();
    if (!text) return fail("no party order\n");
    if (text->empty()) return fail("no party member\n");
    std::array<int, 8> order;
    order.fill(-1);
    const std::string_view digits = text->substr(0, order.size());
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (digits[i] < '1' || digits[i] > '8')
            return fail("illegal order parameter '%s'\n", std::string(*text).c_str());
        order[i] = digits[i] - '1';
    }
    options.party_order = order;
    return done{};
}

// clang-format off
constexpr std::array<value_option, 11> chamber_values = {{
    //  name                          takes
    {"--disk",                        take_disk<render_options, &render_options::disk_name>},
    {"--shape-size",                  take_shape_size},
    //                                            first          count
    {"--switch-tile-color",           take_colour<switch_border, 3>},
    {"--switch-tile-border-color",    take_colour<switch_border, 1>},
    {"--switch-tile-mesh-color",      take_colour<switch_mesh,   1>},
    {"--switch-tile-bg-color",        take_colour<switch_bg,     1>},
    {"--change-tile-color",           take_colour<change_border, 3>},
    {"--change-tile-border-color",    take_colour<change_border, 1>},
    {"--change-tile-mesh-color",      take_colour<change_mesh,   1>},
    {"--change-tile-bg-color",        take_colour<change_bg,     1>},
    {"--order",                       take_order},
}};
// clang-format on

constexpr auto values = joined_rows(chamber_values, output_values<render_options>);

constexpr std::array<positional_row<render_options>, 2> positionals = {
    [](render_options& o, std::string_view name) { o.shapes_name = std::string(name); },
    [](render_options& o, std::string_view name) { o.mask_name = std::string(name); },
};

constexpr command_line<render_options> accepted = {
    "vlchamber", usage,  name_port,  choose_output_format<render_options>,
    flags,       values, positionals};

}  // namespace

std::optional<unsigned long> parse_number(std::string_view text) {
    const std::string copy(text);  // strtoul needs a terminated string
    char* end = nullptr;
    const unsigned long value = std::strtoul(copy.c_str(), &end, 0);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

const command_line<render_options>& chamber_command_line() { return accepted; }

command_line_result<render_options> parse_render_options(std::span<const std::string_view> args) {
    render_options start;
    start.dungeon_mask = 0;  // gathers the dungeons named
    command_line_result<render_options> parsed = parse_command_line(accepted, args, start);
    if (!parsed) return parsed;
    render_options& options = *parsed;
    if (options.dungeon_mask == 0) options.dungeon_mask = 255;
    return parsed;
}

}  // namespace vl
