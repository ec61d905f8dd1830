#include "web.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "atlas.hpp"
#include "chamber.hpp"
#include "cli.hpp"
#include "diskimage.hpp"
#include "file_kind.hpp"
#include "gallery.hpp"
#include "identify.hpp"
#include "info.hpp"
#include "json.hpp"
#include "output.hpp"
#include "sheet.hpp"
#include "sheet_maker.hpp"

namespace vl {
namespace {

struct program_row {
    std::string_view name;
    int (*run)(std::span<const std::string_view> args, const line_sink& lines);
};

constexpr std::array<program_row, 4> programs = {{
    {"vlatlas", [](std::span<const std::string_view> args,
                   const line_sink& lines) { return run_vlatlas(args, {}, lines); }},
    {"vlchamber", [](std::span<const std::string_view> args,
                     const line_sink& lines) { return run_vlchamber(args, {}, lines); }},
    {"vlgallery", [](std::span<const std::string_view> args,
                     const line_sink& lines) { return run_vlgallery(args, nullptr, lines); }},
    {"vlsheet", [](std::span<const std::string_view> args,
                   const line_sink& lines) { return run_vlsheet(args, {}, lines); }},
}};

void json_texts(json_writer& out, std::span<const std::string> texts) {
    json_begin_array(out);
    for (const std::string& text : texts) json_text(out, text);
    json_end_array(out);
}

// The run's status and its lines, one element a line without its line end,
// each with the stream it was printed to: {"status":0,"lines":[{"stream":
// "out","text":"..."},{"stream":"err","text":"hint: ..."}]}; the object is
// left open for more members.
void json_status_and_lines(json_writer& out, int ended, std::span<const printed_line> printed) {
    json_begin_object(out);
    json_member_number(out, "status", ended);
    json_key(out, "lines");
    json_begin_array(out);
    for (const printed_line& line : printed) {
        std::string_view text = line.text;
        while (!text.empty()) {
            const std::size_t end = std::min(text.find('\n'), text.size());
            json_begin_object(out);
            json_member_text(out, "stream", line.stream == line_stream::out ? "out" : "err");
            json_member_text(out, "text", text.substr(0, end));
            json_end_object(out);
            text.remove_prefix(std::min(end + 1, text.size()));
        }
    }
    json_end_array(out);
}

// The pictures with their sizes and the scale the gallery shows them at;
// a damaged picture has neither.
void json_pictures(json_writer& out, std::span<const picture_file> pictures) {
    json_begin_array(out);
    for (const picture_file& picture : pictures) {
        json_begin_object(out);
        json_member_text(out, "name", picture.name);
        if (picture.size) {
            json_member_number(out, "width", picture.size->width);
            json_member_number(out, "height", picture.size->height);
            json_member_number(out, "scale", display_scale(*picture.size));
        }
        if (picture.map) json_member_text(out, "map", *picture.map);
        json_end_object(out);
    }
    json_end_array(out);
}

// What a file is as the page takes it: its kind, a picture's sheet role, and
// identify_file's members written into out (an object left open, so that the
// answer for a drop can add the file's use).
struct identity {
    std::string_view kind;
    std::string_view role;
    bool usable = false;  // a disk: one of the programs draws from it
};

identity identify(json_writer& out, const std::string& path) {
    const file_kind found = identify_path(path);
    json_begin_object(out);
    if (found.kind == "unknown") {
        json_member_text(out, "kind", "unknown");
        json_key(out, "lines");
        json_texts(out, found.lines);
        return {found.kind, ""};
    }
    if (found.picture) {
        const picture_facts& p = *found.picture;
        json_member_text(out, "kind", "picture");
        json_member_text(out, "format", p.format);
        json_member_number(out, "width", p.width);
        json_member_number(out, "height", p.height);
        json_member_number(out, "bits", p.bits);
        json_member_bool(out, "alpha", p.alpha);
        json_member_text(out, "role", p.role);
        return {found.kind, p.role};
    }
    const disk_identity& disk = *found.disk;
    const bool pc_file = found.kind == "pc-file";
    json_member_text(out, "kind", found.kind);
    json_member_text(out, "port", port_info(disk.found_port).short_name);
    json_member_text(out, "container", pc_file ? "" : container_name(disk.container));
    json_member_text(out, "order", order_name(disk.order));
    json_member_text(out, "what", disk.what);
    if (pc_file) return {found.kind, "", true};
    // What vlinfo says of the disk: its file system, the game's files on it
    // and what each program draws from it, so that a disk without the game's
    // data is told as such at the drop, not when a run fails.
    const info_report report = describe_path(path);
    json_member_bool(out, "usable", report.usable);
    json_key(out, "info");
    json_begin_array(out);
    // The first two lines say what identify_file's members say already.
    for (std::size_t i = 2; i < report.lines.size(); ++i) {
        const std::string& line = report.lines[i];
        json_text(
            out, std::string_view(line).substr(std::min(line.find_first_not_of(' '), line.size())));
    }
    json_end_array(out);
    return {found.kind, "", report.usable};
}

}  // namespace

std::string run_program(std::string_view program, std::span<const std::string_view> args,
                        void (*pictures)(std::size_t written, std::size_t total)) {
    std::vector<printed_line> printed;
    const line_sink lines{&printed, pictures};
    const auto row = std::find_if(programs.begin(), programs.end(),
                                  [program](const program_row& p) { return p.name == program; });
    int ended = 2;
    if (row == programs.end())
        print_text(lines, format_text("error: no program '%s'\n", std::string(program).c_str()));
    else
        ended = row->run(args, lines);
    json_writer out;
    json_status_and_lines(out, ended, printed);
    json_end_object(out);
    return out.text;
}

std::string identify_file(const std::string& path) {
    json_writer out;
    identify(out, path);
    json_end_object(out);
    return out.text;
}

std::string identify_files(std::span<const std::string> paths) {
    bool disk_taken = false;
    std::vector<std::string_view> sheets_taken;
    const auto taken = [&sheets_taken](std::string_view role) {
        return std::find(sheets_taken.begin(), sheets_taken.end(), role) != sheets_taken.end();
    };
    json_writer out;
    json_begin_array(out);
    for (const std::string& path : paths) {
        const identity found = identify(out, path);
        std::string_view use;
        if (found.kind == "disk") {
            if (!disk_taken && found.usable) use = "data";
            disk_taken = disk_taken || found.usable;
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
        json_member_text(out, "use", use);
        json_end_object(out);
    }
    json_end_array(out);
    return out.text;
}

std::string run_gallery(std::span<const std::string_view> args) {
    std::vector<printed_line> printed;
    gallery page;
    const int ended = run_vlgallery(args, &page, line_sink{&printed});
    json_writer out;
    json_status_and_lines(out, ended, printed);
    if (ended == 0) {
        json_key(out, "world");
        json_pictures(out, page.world);
        json_key(out, "dungeons");
        json_begin_array(out);
        for (const dungeon_group& group : page.dungeons) {
            json_begin_object(out);
            json_member_text(out, "name", dungeon_table[group.dungeon].name);
            json_key(out, "posters");
            json_pictures(out, group.posters);
            json_key(out, "levels");
            json_pictures(out, group.levels);
            json_key(out, "rooms");
            json_begin_array(out);
            for (const room_group& room : group.rooms) {
                json_begin_object(out);
                json_member_number(out, "room", room.room);
                json_key(out, "pictures");
                json_pictures(out, room.pictures);
                json_end_object(out);
            }
            json_end_array(out);
            json_end_object(out);
        }
        json_end_array(out);
        json_key(out, "others");
        json_texts(out, page.others);
    }
    json_end_object(out);
    return out.text;
}

}  // namespace vl
