// Naming the game's dungeons, levels and rooms: the room catalogue (every room
// picture there can be, in the order runs write them) and the file names of
// the pictures, without their extensions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gamedata.hpp"

namespace vl {

// The entrance whose party start positions a room picture shows.
enum class direction { none, north, east, south, west };

// Rooms held by each dungeon's area of the room records: 64 in the last, 16 in the others.
constexpr std::int32_t rooms_in_dungeon(std::size_t dungeon) {
    return dungeon_table[dungeon].room_length / 256;
}

// What a catalogue row draws.
enum class room_kind {
    plain,      // a room without trick variants: drawn by every run
    untouched,  // a room with trick variants, as it starts: drawn by runs without tricks
    variant,    // one stage of such a room: drawn by trick runs
};

struct room_entry {
    std::int32_t dungeon;
    std::int32_t room;                             // 1-based
    const char* suffix;                            // nullptr: none
    std::array<std::int32_t, 3> applied_triggers;  // 1-based trigger numbers, 0: none
    room_kind kind;
    std::uint8_t shown_triggers;  // a variant's triggers shown: bit k for trigger k + 1
};

inline constexpr std::size_t room_catalogue_size = 212;
extern const std::array<room_entry, room_catalogue_size> room_catalogue;

// A level picture's name: "vl.Vespar.L1" for level 1 (1 to 8) of dungeon 0;
// "" for a dungeon out of range.
std::string level_file_name(std::size_t dungeon, int level);

// A poster's name: a dungeon's ("vl.Vespar.poster"; "" for a dungeon out of
// range) and the world's.
std::string dungeon_poster_name(std::size_t dungeon);
inline constexpr std::string_view world_poster_name = "vl.world.poster";
// The poster of a dungeon's rooms in one run of vlchamber: "vl.Vespar.Rooms",
// the entrance (".North") and ".Trick" as in the rooms' names, ".poster".
std::string room_poster_name(std::size_t dungeon, direction entrance, bool trick);

// A room picture's name: "vl.Vespar.R01" and the entrance (".North"), ".Trick"
// for a run with tricks and a variant's suffix; "" for a dungeon out of range.
std::string room_file_name(std::size_t dungeon, int room, direction entrance, bool trick,
                           const char* suffix);

}  // namespace vl
