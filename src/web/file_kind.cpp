#include "file_kind.hpp"

#include <algorithm>
#include <variant>

#include "atlas.hpp"
#include "chamber.hpp"
#include "file.hpp"
#include "gallery.hpp"
#include "output.hpp"
#include "sheet.hpp"

namespace vl {

std::string_view role_name(std::string_view role) {
    if (role == "levels") return "level sheet";
    if (role == "rooms") return "room sheet";
    if (role == "mask") return "mask";
    return "";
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

namespace {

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

file_kind unknown(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        while (!line.empty() && line.back() == '\n') line.pop_back();
    }
    return {"unknown", std::nullopt, std::nullopt, std::move(lines)};
}

// A sheet told from its header, without reading its pixels: identifying a
// picture costs nothing whatever its size.
file_kind identify_picture(std::span<const std::uint8_t> bytes, const std::string& path,
                           const char* format) {
    const std::optional<picture_size> size =
        picture_size_of(bytes.first(std::min(bytes.size(), picture_header_size)));
    const std::optional<pixel_kind> kind = pixel_kind_of(bytes);
    if (!size || !kind)
        return unknown({"'" + path + "' is a " + format + " picture whose header is damaged"});
    picture_facts facts{format, size->width, size->height, kind->bits, kind->alpha, ""};
    facts.role = sheet_role(facts.width, facts.height, facts.bits);
    return {"picture", std::nullopt, facts, {}};
}

}  // namespace

file_kind identify_path(const std::string& path) {
    auto read = read_whole_file(path);
    if (std::holds_alternative<file_error>(read)) {
        const char* why = std::get<file_error>(read) == file_error::read ? "empty" : "unreadable";
        return unknown({"error: '" + path + "' is " + why});
    }
    const std::vector<std::uint8_t>& bytes = std::get<std::vector<std::uint8_t>>(read);
    if (const char* format = picture_kind(bytes)) {
        // Sheets are read in the formats the programs write.
        if (picture_format_of_bytes(bytes) == nullptr) {
            return unknown({"'" + path + "' is a " + format +
                            " picture: sheets are read from BMP or PNG files"});
        }
        return identify_picture(bytes, path, format);
    }
    result<disk_identity> disk = identify_disk(bytes, path);
    if (!disk) return unknown(disk.error().lines);
    const bool pc_file = port_info(disk->found_port).source == data_source::loose_files;
    return {pc_file ? "pc-file" : "disk", *disk, std::nullopt, {}};
}

}  // namespace vl
