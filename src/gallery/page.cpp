// The page: grouping the pictures, then the HTML.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file.hpp"
#include "gallery.hpp"
#include "gamedata.hpp"
#include "markup.hpp"
#include "rooms.hpp"

namespace vl {
namespace {

// Pixel art must stay crisp when scaled: crisp-edges first for browsers that
// lack pixelated, which wins where both are known. A figure is as wide as its
// picture; the caption wraps anywhere to fit under it.
constexpr std::string_view page_style =
    "body{font-family:sans-serif;background:#222;color:#ddd;margin:16px}\n"
    "a{color:#8cf}\n"
    "h2{border-bottom:1px solid #555;margin-top:28px}\n"
    "h3{font-size:15px;font-weight:normal;color:#aaa;margin:12px 0 6px}\n"
    "img{display:block;image-rendering:crisp-edges;image-rendering:pixelated;"
    "border:1px solid #555;background:#000}\n"
    "figure{margin:0;display:flex;flex-direction:column;align-items:center;width:min-content}\n"
    "figcaption{font-size:11px;margin-top:2px;text-align:center;overflow-wrap:anywhere}\n"
    ".levels{display:flex;flex-wrap:nowrap;gap:8px;overflow-x:auto}\n"
    ".rooms{display:flex;flex-wrap:wrap;gap:8px}\n"
    ".room{display:flex;gap:6px;padding:6px;border:1px solid #444;border-radius:4px}\n";

// Counts the pictures the browser could decode into an element a test (or a
// curious reader) can look at; the pictures show without it.
constexpr std::string_view count_script =
    "<p id=\"loaded-count\" hidden></p>\n"
    "<script>\n"
    "addEventListener(\"load\", () => {\n"
    "  let loaded = 0;\n"
    "  for (const img of document.images) if (img.complete && img.naturalWidth > 0) ++loaded;\n"
    "  document.getElementById(\"loaded-count\").textContent = loaded;\n"
    "});\n"
    "</script>\n";

// Picks the noun by count: 1 gives "1 picture", while 0 and 2 give "0 pictures" and "2 pictures".
std::string counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Only dungeon groups hold levels; the world's poster sits in page.world and is never counted
// here.
std::size_t level_count(const gallery& page) {
    std::size_t count = 0;
    for (const dungeon_group& group : page.dungeons) count += group.levels.size();
    return count;
}

// Counts pictures, not rooms: a room with three pictures adds three.
std::size_t room_picture_count(const dungeon_group& group) {
    std::size_t count = 0;
    for (const room_group& room : group.rooms) count += room.pictures.size();
    return count;
}

// The line under a damaged picture's name, by picture_damage.
constexpr std::array<std::string_view, 3> damage_notes = {
    "",
    "<br>(not a readable BMP or PNG picture)",
    "<br>(damaged: the file is cut short)",
};

// The name is percent-escaped for the URL and then markup-escaped for the attribute, while the
// caption uses only the markup-escaped name.
void render_figure(std::string& html, const picture_file& picture) {
    const std::string url = markup_escaped(url_escaped(picture.name));
    const std::string name = markup_escaped(picture.name);
    html += "<figure><a href=\"" + url + "\"><img src=\"" + url + "\" alt=\"" + name + "\"";
    if (picture.size) {
        // scale is 64-bit, so width * scale is computed in 64 bits; a 20x12 picture gets scale 7
        // and is shown at 140x84.
        const std::uint64_t scale = display_scale(*picture.size);
        html += " width=\"" + std::to_string(picture.size->width * scale) + "\" height=\"" +
                std::to_string(picture.size->height * scale) + "\"";
    }
    html += "></a><figcaption>" + name;
    // The index is the picture_damage value, so damage_notes must keep the enum's order: none,
    // unreadable, cut_short.
    html += damage_notes[static_cast<std::size_t>(picture.damage)];
    if (picture.map)
        html += "<br><a href=\"" + markup_escaped(url_escaped(*picture.map)) + "\">Tiled map</a>";
    html += "</figcaption></figure>\n";
}

// The summary links to each dungeon by the same id, the dungeon's table name, that render_dungeon
// gives its section.
void render_header(std::string& html, const gallery& page) {
    const std::string title = markup_escaped(page.title);
    html += "<h1>Valorn pictures: " + title + "</h1>\n<p class=\"summary\">";
    const std::size_t total = picture_count(page);
    if (total == 0) {
        html +=
            "No pictures: the folder holds no vl.*.bmp or vl.*.png files named as vlatlas "
            "and vlchamber name their pictures.";
    } else {
        const std::size_t levels = level_count(page);
        const std::size_t posters = poster_count(page);
        // Room pictures are not counted directly: picture_count is levels plus room pictures plus
        // all posters, so 20 pictures with 8 levels and 2 posters give 10 room pictures.
        html += counted(total, "picture", "pictures") + " (" +
                counted(levels, "level map", "level maps") + ", " +
                counted(total - levels - posters, "room picture", "room pictures") +
                (posters == 0 ? "" : ", " + counted(posters, "poster", "posters")) + ") from " +
                counted(page.dungeons.size(), "dungeon", "dungeons") + ": ";
        for (std::size_t i = 0; i < page.dungeons.size(); ++i) {
            const std::string name(dungeon_table[page.dungeons[i].dungeon].name);
            html += (i == 0 ? "" : ", ") + ("<a href=\"#" + name + "\">" + name + "</a>");
        }
        html += ".";
    }
    // The link target matches the section id render_others writes; that section is rendered under
    // the same non-empty condition.
    if (!page.others.empty())
        html += " <a href=\"#other-files\">" +
                counted(page.others.size(), "other file", "other files") + "</a> listed below.";
    html += "</p>\n";
}

// The world's poster, before the dungeons.
void render_world(std::string& html, const std::vector<picture_file>& world) {
    // The world's posters reuse the levels row: one line that does not wrap and scrolls sideways.
    html += "<section id=\"world\">\n<h2>The world</h2>\n<div class=\"levels\">\n";
    for (const picture_file& picture : world) render_figure(html, picture);
    html += "</div>\n</section>\n";
}

// Each part is emitted only when it has pictures, so a dungeon with only rooms shows no Poster or
// Level maps heading.
void render_dungeon(std::string& html, const dungeon_group& group) {
    const std::string name(dungeon_table[group.dungeon].name);
    html += "<section id=\"" + name + "\">\n<h2>" + name + "</h2>\n";
    if (!group.posters.empty()) {
        html += "<h3>Poster</h3>\n<div class=\"levels\">\n";
        for (const picture_file& picture : group.posters) render_figure(html, picture);
        html += "</div>\n";
    }
    if (!group.levels.empty()) {
        html += "<h3>Level maps: " + std::to_string(group.levels.size()) + " of 8</h3>\n";
        html += "<div class=\"levels\">\n";
        for (const picture_file& picture : group.levels) render_figure(html, picture);
        html += "</div>\n";
    }
    if (!group.rooms.empty()) {
        // The first count is of room groups, not pictures, measured against rooms_in_dungeon; the
        // picture total follows separately.
        html += "<h3>Rooms: " + std::to_string(group.rooms.size()) + " of " +
                std::to_string(rooms_in_dungeon(group.dungeon)) + ", " +
                counted(room_picture_count(group), "picture", "pictures") + "</h3>\n";
        html += "<div class=\"rooms\">\n";
        // Each room gets its own bordered box, so all pictures of one room, across entrances and
        // tricks, stay side by side.
        for (const room_group& room : group.rooms) {
            html += "<div class=\"room\">\n";
            for (const picture_file& picture : room.pictures) render_figure(html, picture);
            html += "</div>\n";
        }
        html += "</div>\n";
    }
    html += "</section>\n";
}

void render_others(std::string& html, const std::vector<std::string>& others) {
    html += "<section id=\"other-files\">\n<h2>Other files</h2>\n";
    html += "<p>Not named as vlatlas and vlchamber name their pictures, so not shown:</p>\n<ul>\n";
    for (const std::string& file : others) {
        // The href is percent-escaped so a name with "#" or "?" still points at the file, and both
        // href and text are markup-escaped.
        html += "<li><a href=\"" + markup_escaped(url_escaped(file)) + "\">" +
                markup_escaped(file) + "</a></li>\n";
    }
    html += "</ul>\n</section>\n";
}

}  // namespace

// Posters, including the world's, are added through poster_count; other files are never counted.
std::size_t picture_count(const gallery& page) {
    std::size_t count = 0;
    for (const dungeon_group& group : page.dungeons)
        count += group.levels.size() + room_picture_count(group);
    return count + poster_count(page);
}

std::size_t poster_count(const gallery& page) {
    std::size_t count = page.world.size();
    for (const dungeon_group& group : page.dungeons) count += group.posters.size();
    return count;
}

gallery group_pictures(std::string title, folder_content content) {
    // Sorting by the whole place first makes each dungeon's pictures contiguous, and within it the
    // non-room pictures come first because false sorts before true. Each room's pictures are then
    // contiguous too, so the loop below only compares with the last group.
    std::sort(content.pictures.begin(), content.pictures.end(),
              [](const picture_file& a, const picture_file& b) { return a.place < b.place; });
    gallery page{std::move(title), {}, std::move(content.others), {}};
    for (picture_file& picture : content.pictures) {
        const picture_place place = picture.place;
        // The world's dungeon index is dungeon_table.size(), which sorts after every dungeon, so
        // its posters come last in the sorted list but are put in page.world.
        if (place.dungeon >= dungeon_table.size()) {
            page.world.push_back(std::move(picture));
            continue;
        }
        // A dungeon group is created only when a picture of that dungeon arrives, so dungeons
        // without pictures never appear.
        if (page.dungeons.empty() || page.dungeons.back().dungeon != place.dungeon)
            page.dungeons.push_back({place.dungeon, {}, {}, {}});
        dungeon_group& group = page.dungeons.back();
        if (!place.room) {
            (place.number == 0 ? group.posters : group.levels).push_back(std::move(picture));
            continue;
        }
        // A new room group starts whenever the room number changes from the previous picture,
        // keyed by place.number.
        if (group.rooms.empty() || group.rooms.back().room != place.number)
            group.rooms.push_back({place.number, {}});
        group.rooms.back().pictures.push_back(std::move(picture));
    }
    return page;
}

// The page order is fixed: header, world, dungeons in sorted order, other files, then the counting
// script last so it runs after the images are in the document.
std::string render_gallery(const gallery& page) {
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    html += "<title>Valorn pictures: " + markup_escaped(page.title) + "</title>\n";
    html += "<style>\n" + std::string(page_style) + "</style>\n</head>\n<body>\n";
    render_header(html, page);
    if (!page.world.empty()) render_world(html, page.world);
    for (const dungeon_group& group : page.dungeons) render_dungeon(html, group);
    if (!page.others.empty()) render_others(html, page.others);
    html += count_script;
    html += "</body>\n</html>\n";
    return html;
}

// Each byte is cast to unsigned char so bytes above 127 index hex correctly: "vl a#.png" becomes
// "vl%20a%23.png".
std::string url_escaped(std::string_view name) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                           c == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            // The high nibble, then the low one, give the two uppercase hex digits.
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

// write_outcome's step says which call failed, which picks the open or the write message; any
// other step counts as written.
status write_page(const std::string& path, std::string_view text) {
    const write_outcome outcome = write_bytes(
        path.c_str(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (outcome.step == write_step::open)
        return fail("error: open '%s': %s\n", path.c_str(), error_reason(outcome.error_number));
    if (outcome.step == write_step::write)
        return fail("error: write '%s': %s\n", path.c_str(), error_reason(outcome.error_number));
    return done{};
}

}  // namespace vl
