#include "options.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "cli.hpp"

namespace vl {

namespace {

// Options without values that set a field to a fixed value.
struct direction_option {
    std::string_view name;
    ::vl::direction direction;
};
constexpr std::array<direction_option, 4> direction_options = {{
    {"--north", direction::north},
    {"--east", direction::east},
    {"--south", direction::south},
    {"--west", direction::west},
}};

// Bit d of dungeon_mask selects dungeon d; two spellings name dungeon 2.
struct dungeon_option {
    std::string_view name;
    std::uint8_t bit;
};
constexpr std::array<dungeon_option, 9> dungeon_options = {{
    {"--vespar", 1},
    {"--morrowe", 2},
    {"--keldran", 4},
    {"--kaldran", 4},
    {"--thurn", 8},
    {"--haldweir", 16},
    {"--orvel", 32},
    {"--zarnholt", 64},
    {"--umbre", 128},
}};

// Marker styles: which style word, the bit gained and the bit lost
// (background and background mesh exclude each other).
struct style_option {
    std::string_view name;
    bool change;  // false: switch_style, true: change_style
    unsigned gains;
    unsigned loses;
};
// clang-format off
constexpr std::array<style_option, 8> style_options = {{
    //  name                    change  gains         loses
    {"--switch-tile-border",    false,  mark_border,  0},
    {"--switch-tile-mesh",      false,  mark_mesh,    0},
    {"--switch-tile-bg",        false,  mark_bg,      mark_bg_mesh},
    {"--switch-tile-bg-mesh",   false,  mark_bg_mesh, mark_bg},
    {"--change-tile-border",    true,   mark_border,  0},
    {"--change-tile-mesh",      true,   mark_mesh,    0},
    {"--change-tile-bg",        true,   mark_bg,      mark_bg_mesh},
    {"--change-tile-bg-mesh",   true,   mark_bg_mesh, mark_bg},
}};
// clang-format on

// Colour options: the marker_rgb slots they set (first, count).
struct colour_option {
    std::string_view name;
    int first;
    int count;
};
// clang-format off
constexpr std::array<colour_option, 8> colour_options = {{
    //  name                          first          count
    {"--switch-tile-color",           switch_border, 3},
    {"--switch-tile-border-color",    switch_border, 1},
    {"--switch-tile-mesh-color",      switch_mesh,   1},
    {"--switch-tile-bg-color",        switch_bg,     1},
    {"--change-tile-color",           change_border, 3},
    {"--change-tile-border-color",    change_border, 1},
    {"--change-tile-mesh-color",      change_mesh,   1},
    {"--change-tile-bg-color",        change_bg,     1},
}};
// clang-format on

void print_usage() {
    std::printf("usage: vlchamber [options] [SHAPES-BMP [MASK-BMP]]\n");
    print_port_usage("dungeon room map");
    std::printf("        --enemy                   draw enemies\n");
    std::printf("        --trick                   activate tricks\n");
    std::printf("        --png                     write PNG pictures instead of BMP\n");
    std::printf("        --tiled                   write Tiled maps (.tmx) beside the pictures\n");
    std::printf("        --help                    print usage\n");
    std::printf("\n");
    std::printf("other options:\n");
    std::printf("    see vlchamber.txt\n");
    std::printf("\n");
    std::printf("read shape data from 'vlchamber.bmp' if not specified\n");
}

// Walks the argument list; an option with values takes the next arguments
// whatever they look like.
class argument_cursor {
public:
    explicit argument_cursor(std::span<const std::string_view> args) : args_(args) {}
    bool done() const { return next_ >= args_.size(); }
    std::optional<std::string_view> take() {
        if (done()) return std::nullopt;
        return args_[next_++];
    }

private:
    std::span<const std::string_view> args_;
    std::size_t next_ = 0;
};

// count numbers from minimum to maximum, taken and tested in turn. Nothing
// after printing missing or illegal for the first that is absent or out of range.
template <std::size_t count>
std::optional<std::array<unsigned long, count>> take_numbers(argument_cursor& cursor,
                                                             unsigned long minimum,
                                                             unsigned long maximum,
                                                             const char* missing,
                                                             const char* illegal) {
    std::array<unsigned long, count> values{};
    for (unsigned long& value : values) {
        const std::optional<std::string_view> text = cursor.take();
        if (!text) {
            std::fputs(missing, stdout);
            return std::nullopt;
        }
        const std::optional<unsigned long> number = parse_number(*text);
        if (!number || *number < minimum || *number > maximum) {
            std::fputs(illegal, stdout);
            return std::nullopt;
        }
        value = *number;
    }
    return values;
}

// --shape-size W H: each 1 to 64.
bool parse_shape_size(argument_cursor& cursor, render_options& options) {
    const auto size = take_numbers<2>(cursor, 1, 64, "no size value\n", "illegal size value\n");
    if (!size) return false;
    options.shape_size =
        cell_size{static_cast<std::int32_t>((*size)[0]), static_cast<std::int32_t>((*size)[1])};
    return true;
}

// R G B: each 0 to 255.
std::optional<rgb> parse_rgb(argument_cursor& cursor) {
    const auto channel = take_numbers<3>(cursor, 0, 255, "no rgb value\n", "illegal rgb value\n");
    if (!channel) return std::nullopt;
    return rgb{static_cast<std::uint8_t>((*channel)[0]), static_cast<std::uint8_t>((*channel)[1]),
               static_cast<std::uint8_t>((*channel)[2])};
}

// --order DIGITS: up to eight class numbers 1 to 8; slots after the last digit
// are empty.
bool parse_order(argument_cursor& cursor, render_options& options) {
    std::optional<std::string_view> text = cursor.take();
    if (!text) {
        std::printf("no party order\n");
        return false;
    }
    if (text->empty()) {
        std::printf("no party member\n");
        return false;
    }
    std::array<int, 8> order;
    order.fill(-1);
    std::string_view digits = text->substr(0, order.size());
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (digits[i] < '1' || digits[i] > '8') {
            std::printf("illegal order parameter '%s'\n", std::string(*text).c_str());
            return false;
        }
        order[i] = digits[i] - '1';
    }
    options.party_order = order;
    return true;
}

// Handles one option (arg starts with '-'). Returns false after printing a
// message that ends the run.
bool parse_option(std::string_view arg, argument_cursor& cursor, render_options& options) {
    if (arg == "--help") {
        print_usage();
        return false;
    }
    if (arg == "--version") {
        std::printf("vlchamber version %s\n", std::string(program_version()).c_str());
        return false;
    }
    if (const port_row* row = port_of_option(arg)) {
        options.port = row->id;
        // The PC/AT port reads loose files: a disk name given before it is dropped,
        // so a later image port falls back to its default image.
        if (row->id == port_pc) options.disk_name.reset();
        return true;
    }
    if (arg == "--disk") {
        std::optional<std::string_view> name = cursor.take();
        if (!name) {
            std::printf("no disk image\n");
            return false;
        }
        options.disk_name = std::string(*name);
        return true;
    }
    if (arg == "--shape-size") return parse_shape_size(cursor, options);
    if (arg == "--enemy") {
        options.draw_enemies = true;
        return true;
    }
    if (arg == "--mimic") {
        options.mimic = true;
        return true;
    }
    if (arg == "--phantom") {
        options.object_mode = object_mode::phantom;
        options.phantom_seed = static_cast<std::uint32_t>(std::time(nullptr));
        return true;
    }
    if (arg == "--pirate") {
        options.object_mode = object_mode::pirate;
        return true;
    }
    if (arg == "--trick") {
        options.trick_mode = trick_mode::apply;
        return true;
    }
    if (arg == "--half-tone") {
        options.half_tone = true;
        return true;
    }
    if (arg == "--png") {
        options.png = true;
        return true;
    }
    if (arg == "--tiled") {
        options.tiled = true;
        return true;
    }
    for (const style_option& entry : style_options) {
        if (arg == entry.name) {
            unsigned& style = entry.change ? options.change_style : options.switch_style;
            style = (style & ~entry.loses) | entry.gains;
            // A marker style asks for trick pictures, but never lowers --trick.
            if (options.trick_mode == trick_mode::off) options.trick_mode = trick_mode::mark;
            return true;
        }
    }
    for (const colour_option& entry : colour_options) {
        if (arg == entry.name) {
            const std::optional<rgb> colour = parse_rgb(cursor);
            if (!colour) return false;
            for (int slot = entry.first; slot < entry.first + entry.count; ++slot) {
                options.marker_rgb[static_cast<std::size_t>(slot)] = *colour;
            }
            return true;
        }
    }
    for (const direction_option& entry : direction_options) {
        if (arg == entry.name) {
            options.direction = entry.direction;
            return true;
        }
    }
    if (arg == "--order") return parse_order(cursor, options);
    for (const dungeon_option& entry : dungeon_options) {
        if (arg == entry.name) {
            options.dungeon_mask = static_cast<std::uint8_t>(options.dungeon_mask | entry.bit);
            return true;
        }
    }
    std::printf("unknown option '%s'\n", std::string(arg).c_str());
    return false;
}

}  // namespace

std::optional<unsigned long> parse_number(std::string_view text) {
    const std::string copy(text);  // strtoul needs a terminated string
    char* end = nullptr;
    const unsigned long value = std::strtoul(copy.c_str(), &end, 0);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

std::optional<render_options> parse_render_options(std::span<const std::string_view> args) {
    render_options options;
    options.dungeon_mask = 0;  // gathers the dungeons named
    argument_cursor cursor(args);
    int positional = 0;
    while (std::optional<std::string_view> arg = cursor.take()) {
        if (!arg->empty() && arg->front() == '-') {
            if (!parse_option(*arg, cursor, options)) return std::nullopt;
            continue;
        }
        switch (positional++) {
            case 0:
                options.shapes_name = std::string(*arg);
                break;
            case 1:
                options.mask_name = std::string(*arg);
                break;
            default:
                std::printf("unneeded parameter '%s'\n", std::string(*arg).c_str());
                return std::nullopt;
        }
    }
    if (options.dungeon_mask == 0) options.dungeon_mask = 255;
    if (const char* image = port_info(options.port).default_image; image && !options.disk_name)
        options.disk_name = image;
    return options;
}

}  // namespace vl
