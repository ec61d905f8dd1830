// The command line of vlatlas: one atlas_options value.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "apple_image.hpp"
#include "gamedata.hpp"

namespace vl {

// Settings of one run, as the command line leaves them.
struct atlas_options {
    port game_port = port_pc;
    std::optional<std::string> disk;  // named by "--disk" (forgotten again by "--pc")
    sector_order order = order_auto;
    std::string shapes = "vlatlas.bmp";
    bool png = false;    // "--png": pictures written as PNG files
    bool tiled = false;  // "--tiled": a Tiled map beside every picture
};

// Parses the arguments left to right. The settings, or nothing after printing
// the usage text or the message of a bad argument (the run then ends with
// status 1).
std::optional<atlas_options> parse_atlas_command_line(std::span<const std::string_view> args);

}  // namespace vl
