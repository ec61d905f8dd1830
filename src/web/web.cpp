#include "web.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <variant>
#include <vector>

#include "atlas.hpp"
#include "chamber.hpp"
#include "diskimage.hpp"
#include "file.hpp"
#include "file_kind.hpp"
#include "gallery.hpp"
#include "identify.hpp"
#include "json.hpp"
#include "output.hpp"
#include "sheet.hpp"

namespace vl {
namespace {

struct program_row {
    std::string_view name;
    int (*run)(std::span<const std::string_view> args);
};

constexpr std::array<program_row, 3> programs = {{
    {"vlatlas", [](std::span<const std::string_view> args) { return run_vlatlas(args); }},
    {"vlchamber", [](std::span<const std::string_view> args) { return run_vlchamber(args); }},
    {"vlgallery", [](std::span<const std::string_view> args) { return run_vlgallery(args); }},
}};

std::string json_strings(std::span<const std::string> texts) {
    std::string out = "[";
    for (const std::string& text : texts) {
        if (out.size() > 1) out += ',';
        out += json_string(text);
    }
    return out + "]";
}

// The pictures with their sizes and the scale the gallery shows them at;
// a damaged picture has neither.
std::string json_pictures(std::span<const picture_file> pictures) {
    std::string out = "[";
    for (const picture_file& picture : pictures) {
        if (out.size() > 1) out += ',';
        out += "{\"name\":" + json_string(picture.name);
        if (picture.size) {
            out += ",\"width\":" + std::to_string(picture.size->width) +
                   ",\"height\":" + std::to_string(picture.size->height) +
                   ",\"scale\":" + std::to_string(display_scale(*picture.size));
        }
        if (picture.map) out += ",\"map\":" + json_string(*picture.map);
        out += "}";
    }
    return out + "]";
}

// What a file is as the page takes it: its kind, a picture's sheet role, and
// the members of identify_file's JSON object, without its braces (the page's
// answer for a drop adds the file's use to them).
struct identity {
    std::string_view kind;
    std::string_view role;
    std::string members;
};

identity identify(const std::string& path) {
    const file_kind found = identify_path(path);
    if (found.kind == "unknown")
        return {found.kind, "", "\"kind\":\"unknown\",\"lines\":" + json_strings(found.lines)};
    if (found.picture) {
        const picture_facts& p = *found.picture;
        return {
            found.kind, p.role,
            std::string("\"kind\":\"picture\",\"format\":") + json_string(p.format) +
                ",\"width\":" + std::to_string(p.width) +
                ",\"height\":" + std::to_string(p.height) + ",\"bits\":" + std::to_string(p.bits) +
                ",\"alpha\":" + (p.alpha ? "true" : "false") + ",\"role\":" + json_string(p.role)};
    }
    const disk_identity& disk = *found.disk;
    const port_row& row = port_info(disk.found_port);
    const bool pc_file = found.kind == "pc-file";
    return {found.kind, "",
            std::string("\"kind\":") + json_string(found.kind) +
                ",\"port\":" + json_string(row.short_name) +
                ",\"container\":" + json_string(pc_file ? "" : container_name(disk.container)) +
                ",\"order\":" + json_string(order_name(disk.order)) +
                ",\"what\":" + json_string(disk.what)};
}

}  // namespace

int run_program(std::string_view program, std::span<const std::string_view> args) {
    for (const program_row& row : programs) {
        if (row.name == program) {
            const int ended = row.run(args);
            std::fflush(stdout);
            return ended;
        }
    }
    return 2;
}

std::string identify_file(const std::string& path) { return "{" + identify(path).members + "}"; }

std::string identify_files(std::span<const std::string> paths) {
    bool disk_taken = false;
    std::vector<std::string_view> sheets_taken;
    const auto taken = [&sheets_taken](std::string_view role) {
        return std::find(sheets_taken.begin(), sheets_taken.end(), role) != sheets_taken.end();
    };
    std::string out = "[";
    for (const std::string& path : paths) {
        identity found = identify(path);
        std::string_view use;
        if (found.kind == "disk") {
            if (!disk_taken) use = "data";
            disk_taken = true;
        } else if (found.kind == "pc-file") {
            use = "data";
        } else if (found.kind == "picture") {
            std::string_view role = found.role;
            // A room-sized picture after the room sheet is its mask, also
            // when it has more than one bit a pixel.
            if (role == "rooms" && taken("rooms") && !taken("mask")) role = "mask";
            if (!role.empty() && !taken(role)) {
                use = role;
                sheets_taken.push_back(role);
            }
        }
        if (out.size() > 1) out += ',';
        out += "{" + found.members + ",\"use\":" + json_string(use) + "}";
    }
    return out + "]";
}

std::string run_gallery(std::span<const std::string_view> args) {
    gallery page;
    const int ended = run_vlgallery(args, &page);
    std::fflush(stdout);
    std::string out = "{\"status\":" + std::to_string(ended);
    if (ended != 0) return out + "}";
    out += ",\"dungeons\":[";
    for (const dungeon_group& group : page.dungeons) {
        if (out.back() != '[') out += ',';
        out += "{\"name\":" + json_string(dungeon_table[group.dungeon].name) +
               ",\"levels\":" + json_pictures(group.levels) + ",\"rooms\":[";
        for (const room_group& room : group.rooms) {
            if (out.back() != '[') out += ',';
            out += "{\"room\":" + std::to_string(room.room) +
                   ",\"pictures\":" + json_pictures(room.pictures) + "}";
        }
        out += "]}";
    }
    return out + "],\"others\":" + json_strings(page.others) + "}";
}

}  // namespace vl
