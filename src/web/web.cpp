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
#include "gallery.hpp"
#include "identify.hpp"
#include "output.hpp"
#include "sheet.hpp"

namespace vl {
namespace {

struct program_row {
    std::string_view name;
    int (*run)(std::span<const std::string_view> args);
};

constexpr std::array<program_row, 3> programs = {{
    {"vlatlas", run_vlatlas},
    {"vlchamber", run_vlchamber},
    {"vlgallery", run_vlgallery},
}};

// text as a JSON string: quotes, backslashes and control bytes escaped; other
// bytes as they are.
std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string json_strings(std::span<const std::string> texts) {
    std::string out = "[";
    for (const std::string& text : texts) {
        if (out.size() > 1) out += ',';
        out += json_string(text);
    }
    return out + "]";
}

// A failure's lines without the line ends they are printed with.
std::string json_lines(const failure& error) {
    std::vector<std::string> lines = error.lines;
    for (std::string& line : lines) {
        while (!line.empty() && line.back() == '\n') line.pop_back();
    }
    return "\"lines\":" + json_strings(lines);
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

const char* order_name(sector_order order) {
    switch (order) {
        case order_dos:
            return "DOS 3.3";
        case order_prodos:
            return "ProDOS";
        default:
            return "";
    }
}

// The bits a pixel of the sheet has as the programs read it, and whether it
// brings an alpha channel, from the header alone: BMP by its bit count; PNG
// palette pictures by their depth (2 read as 4), grey as 8 and colour as 24
// bits, with alpha for grey+alpha and RGBA.
struct pixel_kind {
    int bits = 0;
    bool alpha = false;
};

std::optional<pixel_kind> pixel_kind_of(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 30) return std::nullopt;
    if (bytes[0] == 'B') return pixel_kind{bytes[28] | bytes[29] << 8, false};
    const int depth = bytes[24];
    switch (bytes[25]) {
        case 3:
            return pixel_kind{depth == 2 ? 4 : depth, false};
        case 0:
            return pixel_kind{8, false};
        case 4:
            return pixel_kind{8, true};
        case 2:
            return pixel_kind{24, false};
        case 6:
            return pixel_kind{24, true};
        default:
            return std::nullopt;
    }
}

// What a file is: its kind, a picture's sheet role, and the JSON object of
// identify_file.
struct identity {
    std::string_view kind;  // "disk", "pc-file", "picture" or "unknown"
    std::string_view role;  // a picture's sheet_role, else ""
    std::string json;
};

identity unknown(std::string lines) {
    return {"unknown", "", "{\"kind\":\"unknown\"," + lines + "}"};
}

// A sheet told from its header, without reading its pixels: identifying a
// picture costs nothing whatever its size.
identity identify_picture(std::span<const std::uint8_t> bytes, const std::string& path,
                          const char* format) {
    const std::optional<picture_size> size =
        picture_size_of(bytes.first(std::min(bytes.size(), picture_header_size)));
    const std::optional<pixel_kind> kind = pixel_kind_of(bytes);
    if (!size || !kind) {
        return unknown(
            "\"lines\":[" +
            json_string("'" + path + "' is a " + format + " picture whose header is damaged") +
            "]");
    }
    const std::string_view role = sheet_role(size->width, size->height, kind->bits);
    return {"picture", role,
            std::string("{\"kind\":\"picture\",\"format\":") + json_string(format) + ",\"width\":" +
                std::to_string(size->width) + ",\"height\":" + std::to_string(size->height) +
                ",\"bits\":" + std::to_string(kind->bits) + ",\"alpha\":" +
                (kind->alpha ? "true" : "false") + ",\"role\":" + json_string(role) + "}"};
}

identity identify(const std::string& path) {
    auto read = read_whole_file(path);
    if (std::holds_alternative<file_error>(read)) {
        const char* why = std::get<file_error>(read) == file_error::read ? "empty" : "unreadable";
        return unknown("\"lines\":[" + json_string("error: '" + path + "' is " + why) + "]");
    }
    const std::vector<std::uint8_t>& bytes = std::get<std::vector<std::uint8_t>>(read);
    if (const char* format = picture_kind(bytes)) {
        // Sheets are read in the formats the programs write.
        if (picture_format_of_bytes(bytes) == nullptr) {
            return unknown("\"lines\":[" +
                           json_string("'" + path + "' is a " + format +
                                       " picture: sheets are read from BMP or PNG files") +
                           "]");
        }
        return identify_picture(bytes, path, format);
    }
    result<disk_identity> disk = identify_disk(bytes, path);
    if (!disk) return unknown(json_lines(disk.error()));
    const port_row& row = port_info(disk->found_port);
    const bool pc_file = row.source == data_source::loose_files;
    return {pc_file ? "pc-file" : "disk", "",
            std::string("{\"kind\":") + (pc_file ? "\"pc-file\"" : "\"disk\"") +
                ",\"port\":" + json_string(row.short_name) +
                ",\"container\":" + json_string(pc_file ? "" : container_name(disk->container)) +
                ",\"order\":" + json_string(order_name(disk->order)) +
                ",\"what\":" + json_string(disk->what) + "}"};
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

std::string identify_file(const std::string& path) { return identify(path).json; }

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
        found.json.pop_back();  // the object's closing brace
        if (out.size() > 1) out += ',';
        out += found.json + ",\"use\":" + json_string(use) + "}";
    }
    return out + "]";
}

std::string gallery_order(const std::string& folder) {
    result<std::vector<std::string>> files = list_folder(folder);
    if (!files) return "{" + json_lines(files.error()) + "}";
    const std::vector<known_picture> names = known_picture_names();
    const gallery page = group_pictures("", survey_folder(folder, *files, names));
    std::string out = "{\"dungeons\":[";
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
