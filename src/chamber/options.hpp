// The command line of vlchamber: one render_options record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gamedata.hpp"

namespace vl {

enum object_mode_kind : int { object_plain = 0, object_phantom = 1, object_pirate = 2 };
enum trick_mode_kind : int { trick_off = 0, trick_on = 1, trick_mark = -1 };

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

struct render_options {
    ::vl::port port = port_pc;
    bool has_disk_name = false;
    std::string disk_name;
    std::string shapes_name = "vlchamber.bmp";
    bool has_mask_name = false;
    std::string mask_name;
    std::int32_t cell_width = 0;  // 0: derived from the shape sheet
    std::int32_t cell_height = 0;
    bool draw_enemies = false;
    bool mimic = false;
    int object_mode = object_plain;
    int trick_mode = trick_off;
    bool half_tone = false;
    unsigned switch_style = 0;
    unsigned change_style = 0;
    // switch border, mesh, background, then change border, mesh, background
    std::array<rgb, 6> marker_rgb = {
        {{255, 255, 0}, {255, 255, 0}, {255, 255, 0}, {255, 0, 255}, {255, 0, 255}, {255, 0, 255}}};
    int direction = 0;  // 0 none, 1 north, 2 east, 3 south, 4 west
    std::array<int, 8> party_order = {0, 1, 2, 3, 4, 5, 6, 7};  // -1: empty slot
    std::uint8_t dungeon_mask = 0;                              // 0 after parsing means all eight
    // Set by --phantom to the current time in seconds (also when a later --pirate
    // wins); the run seeds the compositor's phantom generator with it.
    std::optional<std::uint32_t> phantom_seed;
};

// Result of parsing: go on with the run, or end it with status 1 (an error
// message, the usage text or the version line has been printed).
enum parse_result : int { parse_run = 0, parse_exit = 1 };

// Handles args strictly left to right; the first error prints its message and
// ends parsing.
parse_result parse_render_options(std::span<const std::string_view> args, render_options& options);

// Unsigned number with automatic base (0x hexadecimal, leading 0 octal), as
// std::strtoul reads it; the whole text must be consumed, an empty text is 0.
// Nothing when the text is not a number; values beyond unsigned long saturate.
std::optional<unsigned long> parse_number(std::string_view text);

}  // namespace vl
