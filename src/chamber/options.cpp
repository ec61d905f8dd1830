/*
 * Defines vlchamber's command line as tables of rows that each change one render_options record.
 * Flags take no value, value options pull numbers or digits from an argument_cursor, and two
 * positional names choose the shape and mask sheets. The chamber rows are joined with the shared
 * disk, sector-order, dungeon and output rows into one command_line that parse_command_line walks
 * left to right. Because each row writes the same record in turn, a later option overwrites what
 * an earlier one set. parse_render_options wraps the walk so dungeon options can gather a mask
 * from zero.
 */
#include "options.hpp"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "cli.hpp"

namespace vl {

namespace {

using row = option_row<render_options>;

// The notes given to usage_frame, one string per line, each ending in its own newline.
constexpr std::array<const char*, 4> notes = {
    "other options:\n",
    "    see vlchamber.txt\n",
    "\n",
    "read shape data from 'vlchamber.bmp' if not specified\n",
};

constexpr usage_frame usage = {
    .synopsis = "usage: vlchamber [options] [SHAPES-BMP [MASK-BMP]]\n",
    .map_kind = "dungeon room map",
    .things = "pictures",
    .version_listed = false,
    .notes = notes,
};

// Besides the port, port_named records that it was chosen, so a run with --disk does not work out
// the port from what the disk holds.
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
    // Clears the bits the style loses, then adds the one it gains. For example, switch_style 4
    // (background) followed by --switch-tile-bg-mesh gives (4 & ~4) | 8 = 8. Border and mesh lose
    // nothing, so --switch-tile-border then --switch-tile-mesh gives 1 | 2 = 3.
    options.*style = (options.*style & ~loses) | gains;
    // Only off is raised, to mark; a --trick given before keeps apply.
    if (options.trick_mode == trick_mode::off) options.trick_mode = trick_mode::mark;
}
// Pointers to members, passed to set_style as template arguments so that one template serves both
// marker groups.
constexpr auto switch_style = &render_options::switch_style;
constexpr auto change_style = &render_options::change_style;

template <::vl::direction entrance>
void set_direction(render_options& options) {
    options.direction = entrance;
}

void set_phantom(render_options& options) {
    options.object_mode = object_mode::phantom;
    // The seed is the time in whole seconds, so two runs in the same second draw the same
    // phantoms. A later --pirate changes object_mode but leaves this seed set.
    options.phantom_seed = static_cast<std::uint32_t>(std::time(nullptr));
}

// The options in the manual alone carry their help, and their group, for the
// page's form.
constexpr option_doc manual(const char* help, const char* group = nullptr, bool exclusive = false) {
    return {.help = help, .listed = false, .group = group, .exclusive = exclusive};
}

// What a room shows, and the party's entrance and object 70's look, each one
// of several.
constexpr const char* shown = "draw";
// Exclusive groups: phantom and pirate are alternatives for object 70, and the four directions are
// alternatives for the entrance.
constexpr option_doc object_doc(const char* help) { return manual(help, "object 70", true); }
constexpr option_doc entrance_doc(const char* help) { return manual(help, "party at", true); }
// The marker styles of trigger cells and of changed cells.
constexpr const char* triggers = "trigger cells";
constexpr const char* changes = "changed cells";

// clang-format off
constexpr std::array<row, 20> chamber_flags = {{
    //  name                    sets                                 takes    doc
    {"--enemy",                 [](render_options& o) { o.draw_enemies = true; }, nullptr,
                                {.help = "draw enemies", .group = shown}},
    {"--mimic",                 [](render_options& o) { o.mimic = true; }, nullptr,
                                manual("mimics (objects 172, 173 and 174 as 175)", shown)},
    {"--phantom",               set_phantom, nullptr,
                                object_doc("phantom (70 or 71 at random)")},
    {"--pirate",                [](render_options& o) { o.object_mode = object_mode::pirate; },
                                nullptr, object_doc("pirate (inverted colours)")},
    {"--trick",                 [](render_options& o) { o.trick_mode = trick_mode::apply; },
                                nullptr, {.help = "activate tricks", .group = shown}},
    {"--half-tone",             [](render_options& o) { o.half_tone = true; }, nullptr,
                                manual("half-tone (with tricks: dim all but the trick's cells)",
                                       shown)},
    //                                     style         gains         loses
    {"--switch-tile-border",    set_style<switch_style, mark_border,  0>, nullptr,
                                manual("border", triggers)},
    {"--switch-tile-mesh",      set_style<switch_style, mark_mesh,    0>, nullptr,
                                manual("mesh", triggers)},
    {"--switch-tile-bg",        set_style<switch_style, mark_bg,      mark_bg_mesh>, nullptr,
                                manual("background", triggers)},
    {"--switch-tile-bg-mesh",   set_style<switch_style, mark_bg_mesh, mark_bg>, nullptr,
                                manual("background mesh", triggers)},
    {"--change-tile-border",    set_style<change_style, mark_border,  0>, nullptr,
                                manual("border", changes)},
    {"--change-tile-mesh",      set_style<change_style, mark_mesh,    0>, nullptr,
                                manual("mesh", changes)},
    {"--change-tile-bg",        set_style<change_style, mark_bg,      mark_bg_mesh>, nullptr,
                                manual("background", changes)},
    {"--change-tile-bg-mesh",   set_style<change_style, mark_bg_mesh, mark_bg>, nullptr,
                                manual("background mesh", changes)},
    {"--north",                 set_direction<direction::north>, nullptr, entrance_doc("north")},
    {"--east",                  set_direction<direction::east>,  nullptr, entrance_doc("east")},
    {"--south",                 set_direction<direction::south>, nullptr, entrance_doc("south")},
    {"--west",                  set_direction<direction::west>,  nullptr, entrance_doc("west")},
    {"--poster",                [](render_options& o) { o.posters = true; }, nullptr,
                                manual("a poster of each dungeon (and of the world)", "posters")},
    {"--poster-only",           [](render_options& o) { o.posters = true; o.room_pictures = false; },
                                nullptr, manual("the posters instead of the pictures", "posters")},
}};
// clang-format on

// count numbers from minimum to maximum, taken and tested in turn: missing or
// illegal for the first that is absent or out of range, with the hint saying
// what the option takes.
template <std::size_t count>
result<std::array<unsigned long, count>> take_numbers(argument_cursor& cursor,
                                                      unsigned long minimum, unsigned long maximum,
                                                      const char* missing, const char* illegal,
                                                      const char* takes) {
    // Values are filled in order, and each one is checked before the next argument is taken.
    std::array<unsigned long, count> values{};
    for (unsigned long& value : values) {
        const std::optional<std::string_view> text = cursor.take();
        // Running out of arguments on any of the count values fails with the missing message and
        // the option's own hint.
        if (!text) return failure{{missing}, false, {takes}};
        const std::optional<unsigned long> number = parse_number(*text);
        // Out of range is treated like not a number. For example, --shape-size 65 8 fails on 65
        // with the hint "'65' is not a number from 1 to 64: ...".
        if (!number || *number < minimum || *number > maximum) {
            failure error{{illegal}, false, {}};
            // parse_number reads an empty argument as 0, so it gets here only when 0 is below
            // minimum, as for --shape-size. With no text to quote, only the option's hint is
            // given.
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
    // The size is stored only once both numbers pass, so a failed height leaves any earlier
    // --shape-size as it was.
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
    // A failure leaves every marker slot untouched, since the slots are written only after all
    // three channels pass.
    if (!channel) return channel.error();
    const rgb colour{static_cast<std::uint8_t>((*channel)[0]),
                     static_cast<std::uint8_t>((*channel)[1]),
                     static_cast<std::uint8_t>((*channel)[2])};
    // A count of 3 fills border, mesh and background of one group: take_colour<change_border, 3>
    // writes slots 3, 4 and 5.
    for (int slot = first; slot < first + count; ++slot)
        options.marker_rgb[static_cast<std::size_t>(slot)] = colour;
    return done{};
}

// --order DIGITS: up to eight class numbers 1 to 8; slots after the last digit
// are empty.
status take_order(render_options& options, argument_cursor& cursor) {
    const std::optional<std::string_view> text = cursor.take();
    if (!text) return fail("no party order\n");
    // An empty argument gets its own message instead of the illegal-parameter one.
    if (text->empty()) return fail("no party member\n");
    std::array<int, 8> order;
    order.fill(-1);
    // Only the first eight characters are checked; anything after them is ignored without error.
    const std::string_view digits = text->substr(0, order.size());
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // The message quotes the whole argument, not only the bad digit.
        if (digits[i] < '1' || digits[i] > '8')
            return fail("illegal order parameter '%s'\n", std::string(*text).c_str());
        // Classes are stored from 0: '1' becomes 0 and '8' becomes 7. order_of maps them back.
        order[i] = digits[i] - '1';
    }
    // Assigned only after every digit passes, so a rejected order leaves the previous one in
    // place.
    options.party_order = order;
    return done{};
}

// A marker colour as given on a command line: "255 255 0".
template <int slot>
std::string colour_of(const render_options& options) {
    // For the three-slot group options this shows the first slot, the border, as the group's
    // colour.
    const rgb& colour = options.marker_rgb[static_cast<std::size_t>(slot)];
    return format_text("%d %d %d", colour.red, colour.green, colour.blue);
}

// A marker colour option's doc; the form offers the colour of all three
// styles of a group.
constexpr option_doc colour_doc(const char* help, const char* group = nullptr) {
    return {.usage = nullptr,
            .help = help,
            .listed = false,
            .kind = value_kind::number,
            .count = 3,
            .min = 0,
            .max = 255,
            .group = group};
}

std::string order_of(const render_options& options) {
    // Writes the order back as digits and skips empty slots: {2, 0, -1, ...} gives "31".
    std::string digits;
    for (const int member : options.party_order)
        if (member >= 0) digits.push_back(static_cast<char>('1' + member));
    return digits;
}

// clang-format off
constexpr std::array<row, 10> chamber_values = {{
    //  name                          sets     takes
    {"--shape-size",                  nullptr, take_shape_size,
     {.usage = "--shape-size W H", .help = "cells of W × H pixels (without it: from the sheet)",
      .listed = false, .kind = value_kind::number, .count = 2, .min = 1, .max = 64,
      .group = shown}},
    //                                                     first          count
    {"--switch-tile-color",           nullptr, take_colour<switch_border, 3>,
     colour_doc("colour", triggers), colour_of<switch_border>},
    {"--switch-tile-border-color",    nullptr, take_colour<switch_border, 1>,
     colour_doc("trigger-cell border colour"), colour_of<switch_border>},
    {"--switch-tile-mesh-color",      nullptr, take_colour<switch_mesh,   1>,
     colour_doc("trigger-cell mesh colour"), colour_of<switch_mesh>},
    {"--switch-tile-bg-color",        nullptr, take_colour<switch_bg,     1>,
     colour_doc("trigger-cell background colour"), colour_of<switch_bg>},
    {"--change-tile-color",           nullptr, take_colour<change_border, 3>,
     colour_doc("colour", changes), colour_of<change_border>},
    {"--change-tile-border-color",    nullptr, take_colour<change_border, 1>,
     colour_doc("changed-cell border colour"), colour_of<change_border>},
    {"--change-tile-mesh-color",      nullptr, take_colour<change_mesh,   1>,
     colour_doc("changed-cell mesh colour"), colour_of<change_mesh>},
    {"--change-tile-bg-color",        nullptr, take_colour<change_bg,     1>,
     colour_doc("changed-cell background colour"), colour_of<change_bg>},
    {"--order",                       nullptr, take_order,
     {.usage = "--order DIGITS", .help = "party order (a class digit 1 to 8 per member)",
      .listed = false, .kind = value_kind::digits, .count = 1, .min = 1, .max = 8,
      .group = shown}, order_of},
}};
// clang-format on

constexpr auto option_rows = joined_rows(
    joined_rows(
        joined_rows(disk_options<render_options, &render_options::disk_name>,
                    sector_order_options<render_options>),
        joined_rows(joined_rows(chamber_flags, dungeon_options<render_options>), chamber_values)),
    output_options<render_options>);

// Bare names are taken in turn: the first one replaces the default shape sheet name, and the
// second sets the mask sheet.
constexpr std::array<positional_row<render_options>, 2> positionals = {
    [](render_options& o, std::string_view name) { o.shapes_name = std::string(name); },
    [](render_options& o, std::string_view name) { o.mask_name = std::string(name); },
};

constexpr command_line<render_options> accepted = {
    "vlchamber", usage, name_port, choose_output_format<render_options>, option_rows, positionals};

}  // namespace

// Reads with base 0, so "0x1f" and "017" are accepted.
std::optional<unsigned long> parse_number(std::string_view text) {
    const std::string copy(text);  // strtoul needs a terminated string
    char* end = nullptr;
    const unsigned long value = std::strtoul(copy.c_str(), &end, 0);
    // Anything left over rejects the text, so "12x" gives nothing. An empty text leaves end at the
    // start, which is also its end, so it passes as 0.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

const command_line<render_options>& chamber_command_line() { return accepted; }

command_line_result<render_options> parse_render_options(std::span<const std::string_view> args) {
    render_options start;
    // Starting from 0 lets each named dungeon add its bit, instead of adding to a mask that
    // already holds all eight.
    start.dungeon_mask = 0;  // gathers the dungeons named
    command_line_result<render_options> parsed = parse_command_line(accepted, args, start);
    // Errors, usage text and the version line are returned as they are, without the mask default
    // applied.
    if (!parsed) return parsed;
    render_options& options = *parsed;
    // When no dungeon was named, all eight dungeons are drawn.
    if (options.dungeon_mask == 0) options.dungeon_mask = 255;
    return parsed;
}

}  // namespace vl
