// The command line of vlatlas: one atlas_options value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "command_line.hpp"
#include "gamedata.hpp"

namespace vl {

// Settings of one run, as the command line leaves them.
struct atlas_options {
    port game_port = port_pc;
    // a port option was given; without one, a run with --disk finds the port
    // from what the disk holds
    bool port_named = false;
    std::optional<std::string> disk;  // named by "--disk" (forgotten again by "--pc")
    sector_order order = order_auto;
    std::string shapes = "vlatlas.bmp";
    std::uint8_t dungeon_mask = 255;  // bit d: dungeon d is drawn; all eight unless named
    bool posters = false;             // "--poster", "--poster-only"
    bool level_pictures = true;       // the 64 level pictures; not with "--poster-only"
    output_settings output;           // the picture format, Tiled maps, the folder, the scale
};

// What vlatlas's command line accepts.
const command_line<atlas_options>& atlas_command_line();

// Parses the arguments left to right: the settings, or the lines to print and
// the status to end with (the usage text, the version line or the message of a
// bad argument).
command_line_result<atlas_options> parse_atlas_command_line(std::span<const std::string_view> args);

}  // namespace vl
