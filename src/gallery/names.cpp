// Which files are pictures: the names come from the same patterns and catalogue
// the two programs name their pictures with, so the page accepts exactly the
// names they can write.
#include <algorithm>
#include <array>
#include <cstdio>

#include "catalogue.hpp"
#include "gallery.hpp"
#include "gamedata.hpp"

namespace vl {
namespace {

constexpr std::string_view bmp_extension = ".bmp";
constexpr std::string_view png_extension = ".png";

constexpr std::array<direction, 5> directions = {direction::none, direction::north, direction::east,
                                                 direction::south, direction::west};

void add_levels(std::vector<known_picture>& names) {
    for (std::size_t d = 0; d < dungeon_table.size(); ++d) {
        for (int level = 1; level <= 8; ++level) {
            std::array<char, 64> name;
            std::snprintf(name.data(), name.size(), dungeon_table[d].level_pattern, level);
            names.push_back({name.data(), {.dungeon = d, .room = false, .number = level}});
        }
    }
}

// A room's name for each entrance, with and without tricks; a trick variant
// exists only in runs with tricks.
void add_rooms(std::vector<known_picture>& names) {
    render_options options;
    for (std::size_t row = 0; row < room_catalogue.size(); ++row) {
        const room_entry& entry = room_catalogue[row];
        for (const bool trick : {false, true}) {
            if (entry.kind == room_kind::variant && !trick) continue;
            options.trick_mode = trick ? trick_mode::apply : trick_mode::off;
            for (const direction entrance : directions) {
                options.direction = entrance;
                names.push_back({room_file_name(entry, options),
                                 {.dungeon = static_cast<std::size_t>(entry.dungeon),
                                  .room = true,
                                  .number = entry.room,
                                  .direction = entrance,
                                  .trick = trick,
                                  .catalogue_row = row}});
            }
        }
    }
}

}  // namespace

std::vector<known_picture> known_picture_names() {
    std::vector<known_picture> names;
    add_levels(names);
    add_rooms(names);
    std::sort(names.begin(), names.end(),
              [](const known_picture& a, const known_picture& b) { return a.name < b.name; });
    return names;
}

std::optional<picture_place> place_of_picture(std::string_view file,
                                              std::span<const known_picture> names) {
    std::optional<picture_format> format;
    if (file.ends_with(bmp_extension)) format = picture_format::bmp;
    if (file.ends_with(png_extension)) format = picture_format::png;
    if (!format) return std::nullopt;
    // The known names end in ".bmp": look the file up under that name.
    std::string key(file.substr(0, file.size() - bmp_extension.size()));
    key += bmp_extension;
    const auto found = std::lower_bound(
        names.begin(), names.end(), key,
        [](const known_picture& known, const std::string& name) { return known.name < name; });
    if (found == names.end() || found->name != key) return std::nullopt;
    picture_place place = found->place;
    place.format = *format;
    return place;
}

}  // namespace vl
