// The command line of vlchamber: one render_options record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "command_line.hpp"
#include "gamedata.hpp"
#include "rooms.hpp"

namespace vl {

// How object 70 is drawn: as it is, as 70 or 71 at random ("--phantom"), or
// inverted ("--pirate").
enum class object_mode { plain, phantom, pirate };

// Which pictures the tricks give: none (the rooms as they start), the rooms with
// the changes put down and marked ("--trick"), or the markers over the untouched
// tiles (a marker style without "--trick").
enum class trick_mode { off, apply, mark };

// Marker style bits, shared by switch_style and change_style.
inline constexpr unsigned mark_border = 1;
inline constexpr unsigned mark_mesh = 2;
inline constexpr unsigned mark_bg = 4;
inline constexpr unsigned mark_bg_mesh = 8;

struct rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// Marker colour slots, in the order of marker_color.
enum marker_slot : int {
    switch_border = 0,
    switch_mesh,
    switch_bg,
    change_border,
    change_mesh,
    change_bg
};

// Pixels of one sheet cell.
struct cell_size {
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(const cell_size&) const = default;
};

struct render_options {
    ::vl::port port = port_pc;
    // a port option was given; without one, a run with --disk finds the port
    // from what the disk holds
    bool port_named = false;
    // The image "--disk" names; without one the loader reads the port's
    // default image (the port table's), the PC/AT port its loose files.
    std::optional<std::string> disk_name;
    sector_order order = order_auto;  // "--do", "--po": sector order of an Apple II image
    std::string shapes_name = "vlchamber.bmp";
    std::optional<std::string> mask_name;
    std::optional<cell_size> shape_size;  // "--shape-size"; else derived from the shape sheet
    bool draw_enemies = false;
    bool mimic = false;
    ::vl::object_mode object_mode = ::vl::object_mode::plain;
    ::vl::trick_mode trick_mode = ::vl::trick_mode::off;
    bool half_tone = false;
    bool posters = false;       // "--poster", "--poster-only": a poster of each dungeon's rooms
    bool room_pictures = true;  // the room pictures; not with "--poster-only"
    output_settings output;     // the picture format, Tiled maps, the folder, the scale
    unsigned switch_style = 0;
    unsigned change_style = 0;
    // switch border, mesh, background, then change border, mesh, background
    std::array<rgb, 6> marker_rgb = {
        {{255, 255, 0}, {255, 255, 0}, {255, 255, 0}, {255, 0, 255}, {255, 0, 255}, {255, 0, 255}}};
    ::vl::direction direction = ::vl::direction::none;
    std::array<int, 8> party_order = {0, 1, 2, 3, 4, 5, 6, 7};  // -1: empty slot
    std::uint8_t dungeon_mask = 255;  // bit d: dungeon d is drawn; all eight unless named
    // Set by --phantom to the current time in seconds (also when a later --pirate
    // wins); the run seeds its phantom generator with it.
    std::optional<std::uint32_t> phantom_seed;
};

// What vlchamber's command line accepts.
const command_line<render_options>& chamber_command_line();

// The settings of a run, final as returned. Handles args strictly left to right;
// the first error ends parsing. Else the lines to print and the status to end
// with (an error message, the usage text or the version line).
command_line_result<render_options> parse_render_options(std::span<const std::string_view> args);

// Unsigned number with automatic base (0x hexadecimal, leading 0 octal), as
// std::strtoul reads it; the whole text must be consumed, an empty text is 0.
// Nothing when the text is not a number; values beyond unsigned long saturate.
std::optional<unsigned long> parse_number(std::string_view text);

}  // namespace vl
