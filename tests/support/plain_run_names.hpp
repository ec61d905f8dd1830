// The picture names of a plain run of either program (no options), in the
// order it writes them. Header only: the tests that use it link both programs'
// libraries, which the other tests need not.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "catalogue.hpp"
#include "gamedata.hpp"
#include "options.hpp"

namespace vl::test {

// vlatlas's 64 level pictures when levels is set, else the rooms vlchamber
// draws from the room data.
inline std::vector<std::string> plain_run_names(bool levels,
                                                std::span<const std::uint8_t> room_data) {
    std::vector<std::string> names;
    if (levels) {
        for (const dungeon_row& row : dungeon_table) {
            for (int level = 1; level <= 8; ++level) {
                names.push_back(std::string("vl.") + row.name + ".L" + std::to_string(level) +
                                ".bmp");
            }
        }
        return names;
    }
    const render_options options = *parse_render_options({});
    const std::span<const std::uint8_t, room_data_size> rooms(room_data.data(), room_data_size);
    for (const room_entry& row : room_catalogue) {
        if (select_room(row, options, rooms))
            names.push_back(room_file_name(row, options) + ".bmp");
    }
    return names;
}

}  // namespace vl::test
