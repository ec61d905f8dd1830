/*
 * Tells what a file is from its bytes. A picture is recognised first, by its format; otherwise
 * disk identification is tried. Failures and unreadable formats become "unknown" with the lines
 * that say why. role_name and order_name look names up in their tables and give "" when nothing
 * matches.
 */
#include "file_kind.hpp"

#include <algorithm>
#include <variant>

#include "atlas.hpp"
#include "chamber.hpp"
#include "file.hpp"
#include "output.hpp"
#include "sheet.hpp"

namespace vl {

std::string_view role_name(std::string_view role) {
    for (const sheet_grid& grid : sheet_grids)
        if (grid.role == role) return grid.name;
    return "";
}

const char* order_name(sector_order order) {
    for (const sector_order_row& row : sector_order_table)
        if (row.order == order) return row.name;
    return "";
}

namespace {

// Trailing line ends are stripped, so "unknown" lines carry none.
file_kind unknown(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        while (!line.empty() && line.back() == '\n') line.pop_back();
    }
    return {"unknown", std::nullopt, std::nullopt, std::move(lines)};
}

// A sheet told from its header, without reading its pixels: identifying a
// picture costs nothing whatever its size.
file_kind identify_picture(std::span<const std::uint8_t> bytes, const std::string& path,
                           const picture_format& format) {
    // Only the header is passed to the format: the first picture_head_bytes bytes, or the whole
    // file when it is shorter.
    const auto head = bytes.first(std::min(bytes.size(), picture_head_bytes));
    const std::optional<picture_size> size = format.size(head);
    const std::optional<pixel_kind> kind = format.pixels(head);
    if (!size || !kind)
        return unknown({"'" + path + "' is a " + format.name + " picture whose header is damaged"});
    // role is left empty here and then filled from the size and bit depth.
    picture_facts facts{format.name, size->width, size->height, kind->bits, kind->alpha, ""};
    facts.role = sheet_role(facts.width, facts.height, facts.bits);
    return {"picture", std::nullopt, facts, {}};
}

}  // namespace

file_kind identify_path(const std::string& path) {
    auto read = read_whole_file(path);
    if (std::holds_alternative<file_error>(read)) {
        // file_error::read is reported as "empty", and every other error as "unreadable".
        const char* why = std::get<file_error>(read) == file_error::read ? "empty" : "unreadable";
        return unknown({"error: '" + path + "' is " + why});
    }
    const std::vector<std::uint8_t>& bytes = std::get<std::vector<std::uint8_t>>(read);
    if (const picture_format* format = picture_format_of_bytes(bytes)) {
        // A picture in a format the programs cannot read is "unknown", with a line naming the
        // formats they do read.
        if (!format->reads()) {
            return unknown({"'" + path + "' is a " + format->name +
                            " picture: sheets are read from " + read_format_names() + " files"});
        }
        return identify_picture(bytes, path, *format);
    }
    result<disk_identity> disk = identify_disk(bytes, path);
    if (!disk) return unknown(disk.error().lines);
    // A port whose data comes as loose files makes the file a "pc-file"; any other port makes it a
    // "disk".
    const bool pc_file = port_info(disk->found_port).source == data_source::loose_files;
    return {pc_file ? "pc-file" : "disk", *disk, std::nullopt, {}};
}

}  // namespace vl
