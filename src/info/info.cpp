/*
 * Implements vlinfo: each argument is classified as a folder, a picture, or a disk or PC/AT file,
 * and a report of indented lines is built for it. A disk report gives its port, container and
 * sector order, then the file system that the Apple II or FAT reader finds and which of the game's
 * files it holds or lacks. Folders, disks and PC/AT files end with what vlatlas and vlchamber
 * would draw, loading the data exactly as a --disk run does, and that outcome decides whether the
 * path counts as usable. Reports print in argument order, and the exit status is 0 only when every
 * one is usable.
 */
#include "info.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "cli.hpp"
#include "diskimage.hpp"
#include "fat_image.hpp"
#include "file_kind.hpp"
#include "file_systems.hpp"
#include "gamedata.hpp"

namespace vl {

namespace {

// A listing longer than this shows its first names and how many more there are.
constexpr std::size_t names_shown = 12;

// Shows at most names_shown names. For example, 15 names print the first 12 followed by " and 3
// more"; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < names_shown; ++i) {
        if (i > 0) out += ", ";
        out += names[i];
    }
    if (names.size() > names_shown) out += format_text(" and %zu more", names.size() - names_shown);
    return out;
}

// An error's lines may end in newlines; stripping them lets the first line be embedded in a single
// report line.
std::string without_line_end(std::string line) {
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// Which of the wanted names a listing holds and which it lacks (names compared
// as given, or with letter case ignored).
std::string game_files_line(const std::vector<std::string>& wanted,
                            const std::vector<std::string>& names, bool any_case) {
    // With any_case, the sizes are compared first because three-iterator std::equal reads as many
    // characters of b as a has. Characters pass through unsigned char so that toupper always gets
    // a valid value.
    const auto same = [any_case](const std::string& a, const std::string& b) {
        if (!any_case) return a == b;
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::toupper(static_cast<unsigned char>(x)) ==
                          std::toupper(static_cast<unsigned char>(y));
               });
    };
    // Each wanted name lands in exactly one of the two lists, in the order of wanted, so the line
    // accounts for every game file whether or not it is present.
    std::vector<std::string> found;
    std::vector<std::string> missing;
    for (const std::string& name : wanted) {
        const bool here = std::any_of(names.begin(), names.end(),
                                      [&](const std::string& n) { return same(n, name); });
        (here ? found : missing).push_back(name);
    }
    // There are three forms: all found, none found, or a mix that lists the found names first and
    // then the missing ones.
    if (missing.empty()) return "  game's files: all there (" + joined(found) + ")";
    if (found.empty()) return "  game's files: none (" + joined(missing) + " are missing)";
    return "  game's files: " + joined(found) + "; missing: " + joined(missing);
}

std::vector<std::string> apple_game_files() {
    std::vector<std::string> names;
    for (const dungeon_row& row : dungeon_table) names.emplace_back(row.a2_file);
    return names;
}

std::vector<std::string> pc_game_files() {
    std::vector<std::string> names;
    for (const dungeon_row& row : dungeon_table) names.emplace_back(row.pc_file);
    return names;
}

// The file system of an Apple II disk and the game's files on it.
void describe_apple(std::vector<std::uint8_t> bytes, const std::string& path,
                    std::vector<std::string>& lines) {
    // The bytes are moved into open_disk_image and are gone after the call. A failure contributes
    // only its first line, with line ends stripped.
    result<std::vector<disk_image>> disks =
        open_disk_image(std::move(bytes), disk_family::apple_525, path);
    if (!disks) {
        lines.push_back("  file system: none can be read: " +
                        without_line_end(disks.error().lines.front()));
        return;
    }
    // Only the first image the call returns is examined.
    const std::vector<std::uint8_t>& image = disks->front().bytes;
    const file_system_row* row = recognise_file_system(image);
    // With no known file system, blank_disk tells an empty disk apart from an image of raw
    // sectors.
    if (row == nullptr) {
        lines.push_back(blank_disk(image) ? "  file system: none: a blank disk"
                                          : "  file system: none (a bare image of raw sectors)");
        return;
    }
    const file_system_listing listing = row->describe(image);
    std::string what = std::string(row->what);
    if (!listing.volume.empty()) what += " " + listing.volume;
    lines.push_back(format_text("  file system: %s with %zu file%s", what.c_str(),
                                listing.files.size(), listing.files.size() == 1 ? "" : "s") +
                    (listing.files.empty() ? "" : ": " + joined(listing.files)));
    // Apple II names are matched exactly, whereas the FAT and folder listings ignore letter case.
    lines.push_back(game_files_line(apple_game_files(), listing.files, false));
}

// The FAT volume of a PC-9801 / X68000 disk and the port's files on it.
void describe_fat(std::vector<std::uint8_t> bytes, const std::string& path, port p,
                  std::vector<std::string>& lines) {
    result<std::vector<disk_image>> disks =
        open_disk_image(std::move(bytes), disk_family::fat_2hd, path);
    if (!disks) {
        lines.push_back("  file system: none can be read: " +
                        without_line_end(disks.error().lines.front()));
        return;
    }
    disk_image& disk = disks->front();
    // A plain image carries no record of where its volume starts, so the offset comes from the
    // port's row; a container reports its own offset.
    const auto offset = disk.container == disk_container::plain
                            ? port_info(p).volume_offset
                            : static_cast<std::int32_t>(disk.volume_offset);
    // disk.bytes and disk.unreadable are moved into the FAT reader, so disk must not be read after
    // this call.
    result<fat_image> volume =
        open_fat_image_bytes(std::move(disk.bytes), path, offset, std::move(disk.unreadable));
    if (!volume) {
        lines.push_back("  file system: no FAT volume can be read: " +
                        without_line_end(volume.error().lines.front()));
        return;
    }
    const fat_root_listing listing = list_fat_root(*volume);
    lines.push_back(format_text("  file system: a FAT volume %s with %zu file%s",
                                listing.label.empty() ? "without a label" : listing.label.c_str(),
                                listing.names.size(), listing.names.size() == 1 ? "" : "s") +
                    (listing.names.empty() ? "" : ": " + joined(listing.names)));
    const port_row& row = port_info(p);
    // Only the port's room and level files are looked for here, unlike the per-dungeon file lists
    // used for Apple II disks and folders.
    lines.push_back(game_files_line({row.room_file, row.level_file}, listing.names, true));
}

// What a program would draw from the data, or the first line of why not.
template <class T>
std::string drawn_line(const char* program, const result<port_data<T>>& data, const char* what) {
    // On success, the line names the port the data was actually read from. On failure, it shows
    // the first error line, or nothing when the error holds no lines.
    if (data)
        return format_text("  %s: draws %s (%s port)", program, what,
                           port_info(data->source_port).name);
    const std::vector<std::string>& lines = data.error().lines;
    return format_text("  %s: draws nothing: %s", program,
                       lines.empty() ? "" : without_line_end(lines.front()).c_str());
}

// What both programs would draw, reading the data as they do with --disk.
bool describe_drawing(const std::string& path, std::vector<std::string>& lines) {
    // Only disk is set, as --disk does, so the loaders choose the port themselves. Both loads run
    // even when the first one fails, and one success is enough for the path to count as usable.
    data_request request;
    request.disk = path;
    const result<port_data<level_data_bytes>> levels = load_level_data(request);
    const result<port_data<room_data_bytes>> rooms = load_room_data(request);
    lines.push_back(drawn_line("vlatlas", levels, "the 64 level maps"));
    lines.push_back(drawn_line("vlchamber", rooms, "the 176 rooms"));
    return levels.ok() || rooms.ok();
}

info_report describe_folder(const std::string& path) {
    info_report report;
    std::vector<std::string> names;
    std::error_code error;
    // Because the error_code form is used, a folder that cannot be opened yields no entries
    // instead of an exception, and it is reported as a folder of 0 entries.
    for (const auto& entry : std::filesystem::directory_iterator(path, error))
        names.push_back(entry.path().filename().string());
    report.lines.push_back(path + ": a folder of " + std::to_string(names.size()) + " entries");
    report.lines.push_back(game_files_line(pc_game_files(), names, true));
    report.usable = describe_drawing(path, report.lines);
    return report;
}

info_report describe_picture(const std::string& path, const picture_facts& p) {
    info_report report;
    report.lines.push_back(format_text("%s: %s picture, %lld \u00d7 %lld, %d-bit%s", path.c_str(),
                                       p.format, static_cast<long long>(p.width),
                                       static_cast<long long>(p.height), p.bits,
                                       p.alpha ? " with alpha" : ""));
    // An empty role name means the picture fits no sheet, and the path is then not usable.
    const std::string_view name = role_name(p.role);
    report.usable = !name.empty();
    if (report.usable) {
        const bool levels = p.role == "levels";
        // Cells are square and 16 across: a 256-pixel-wide level sheet has 16-pixel cells, 16 × 20
        // of them, while every other role has 16 × 16.
        const long long cell = p.width / 16;
        report.lines.push_back(
            format_text("  sheet: %.*s (16 \u00d7 %d cells of %lld \u00d7 %lld pixels)",
                        static_cast<int>(name.size()), name.data(), levels ? 20 : 16, cell, cell));
    } else {
        report.lines.push_back(
            "  sheet: none: a level sheet is 16 \u00d7 20 square cells, a room sheet or mask 16 "
            "\u00d7 16");
    }
    return report;
}

}  // namespace

info_report describe_path(const std::string& path) {
    std::error_code error;
    // Folders are tested before identify_path, and a failed check counts as not a folder.
    if (std::filesystem::is_directory(path, error)) return describe_folder(path);
    const file_kind found = identify_path(path);
    if (found.picture) return describe_picture(path, *found.picture);
    info_report report;
    // When the file is neither a picture nor a disk, the identifier's lines say what it is, each
    // prefixed with the path, and no drawing is attempted.
    if (!found.disk) {
        for (const std::string& line : found.lines) report.lines.push_back(path + ": " + line);
        return report;
    }
    const disk_identity& disk = *found.disk;
    const port_row& row = port_info(disk.found_port);
    report.lines.push_back(path + ": " + disk.what);
    // A single PC/AT dungeon file gets no port, container or file-system lines; only the drawing
    // is tried.
    if (found.kind == "pc-file") {
        report.usable = describe_drawing(path, report.lines);
        return report;
    }
    std::string where = format_text("  port: %s (%s); container: %s", row.name, row.option,
                                    container_name(disk.container));
    // The sector order is shown only when order_name gives a non-empty name for it.
    if (*order_name(disk.order) != '\0')
        where += format_text("; sector order: %s", order_name(disk.order));
    report.lines.push_back(where);
    result<std::vector<std::uint8_t>> bytes = load_image_file(path);
    // If the file cannot be loaded a second time, the file-system lines are skipped, but the
    // drawing lines are still added.
    if (bytes) {
        // Ports whose source is an Apple II image take the Apple II reader; every other port takes
        // the FAT reader.
        if (row.source == data_source::apple_image)
            describe_apple(std::move(bytes).value(), path, report.lines);
        else
            describe_fat(std::move(bytes).value(), path, disk.found_port, report.lines);
    }
    report.usable = describe_drawing(path, report.lines);
    return report;
}

int run_vlinfo(std::span<const std::string_view> args) {
    if (args.empty()) {
        std::fputs("usage: vlinfo FILE|DIR...\n", stdout);
        return 1;
    }
    bool all_usable = true;
    // Every argument is described, even after an earlier one turns out unusable; a single unusable
    // report makes the exit status 1.
    for (const std::string_view arg : args) {
        const info_report report = describe_path(std::string(arg));
        for (const std::string& line : report.lines) std::printf("%s\n", line.c_str());
        all_usable = all_usable && report.usable;
    }
    return all_usable ? 0 : 1;
}

}  // namespace vl
