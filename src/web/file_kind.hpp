// What a file given to the programs is, as the web page and vlinfo both tell
// it: a disk of the game's ports, a PC/AT dungeon file, a picture with the
// sheet its cell grid makes it, or something else with the line that says so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identify.hpp"

namespace vl {

// A picture told from its header, without reading its pixels.
struct picture_facts {
    const char* format = "";  // "BMP", "PNG"
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bits = 0;  // as the programs read it: PNG palette depth (2 read as 4), grey 8, colour 24
    bool alpha = false;
    std::string_view role;  // sheet_role
};

struct file_kind {
    std::string_view kind;  // "disk", "pc-file", "picture" or "unknown"
    std::optional<disk_identity> disk;
    std::optional<picture_facts> picture;
    std::vector<std::string> lines;  // "unknown": what the file is, without line ends
};

file_kind identify_path(const std::string& path);

// A role in words, as the page names it: "level sheet", "room sheet", "mask";
// "" for no role.
std::string_view role_name(std::string_view role);

// "DOS 3.3", "ProDOS", or "" for order_auto.
const char* order_name(sector_order order);

}  // namespace vl
