// Which files are pictures: the names come from the same naming functions and
// catalogue the two programs name their pictures with, and the extensions from
// the picture formats they write, so the page accepts exactly the names they
// can write.
#include <algorithm>
#include <array>

#include "gallery.hpp"
#include "gamedata.hpp"
#include "output.hpp"
#include "rooms.hpp"

namespace vl {
namespace {

constexpr std::array<direction, 5> directions = {direction::none, direction::north, direction::east,
                                                 direction::south, direction::west};

void add_levels(std::vector<known_picture>& names) {
    for (std::size_t d = 0; d < dungeon_table.size(); ++d) {
        for (int level = 1; level <= 8; ++level)
            names.push_back(
                {level_file_name(d, level), {.dungeon = d, .room = false, .number = level}});
    }
}

// The posters: each dungeon's levels, then its rooms for each run of
// vlchamber (entrance, tricks or not), and the world's (after the dungeons).
void add_posters(std::vector<known_picture>& names) {
    for (std::size_t d = 0; d < dungeon_table.size(); ++d) {
        names.push_back({dungeon_poster_name(d), {.dungeon = d, .room = false, .number = 0}});
        for (const bool trick : {false, true}) {
            for (const direction entrance : directions)
                names.push_back({room_poster_name(d, entrance, trick),
                                 {.dungeon = d,
                                  .room = false,
                                  .number = 0,
                                  .direction = entrance,
                                  .trick = trick,
                                  .catalogue_row = 1}});
        }
    }
    names.push_back({std::string(world_poster_name),
                     {.dungeon = dungeon_table.size(), .room = false, .number = 0}});
}

// A room's name for each entrance, with and without tricks; a trick variant
// exists only in runs with tricks.
void add_rooms(std::vector<known_picture>& names) {
    for (std::size_t row = 0; row < room_catalogue.size(); ++row) {
        const room_entry& entry = room_catalogue[row];
        for (const bool trick : {false, true}) {
            if (entry.kind == room_kind::variant && !trick) continue;
            for (const direction entrance : directions) {
                const auto dungeon = static_cast<std::size_t>(entry.dungeon);
                names.push_back({room_file_name(dungeon, entry.room, entrance, trick, entry.suffix),
                                 {.dungeon = dungeon,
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
    add_posters(names);
    add_rooms(names);
    std::sort(names.begin(), names.end(),
              [](const known_picture& a, const known_picture& b) { return a.name < b.name; });
    return names;
}

std::optional<picture_place> place_of_picture(std::string_view file,
                                              std::span<const known_picture> names) {
    const picture_format* format = written_format_of_name(file);
    if (format == nullptr) return std::nullopt;
    const std::string_view key = file.substr(0, file.size() - format->extension().size());
    const auto found = std::lower_bound(
        names.begin(), names.end(), key,
        [](const known_picture& known, std::string_view name) { return known.name < name; });
    if (found == names.end() || found->name != key) return std::nullopt;
    picture_place place = found->place;
    place.format =
        static_cast<std::size_t>(std::find(picture_formats.begin(), picture_formats.end(), format) -
                                 picture_formats.begin());
    return place;
}

}  // namespace vl
