/*
 * Holds the room catalogue and builds the names of level, poster and room pictures from the names
 * in dungeon_table. The catalogue runs dungeon by dungeon in the order 7, 4, 0, 1, 2, 6, 5, 3.
 * Each dungeon lists its rooms from 1 upward: 64 for dungeon 7 and 16 for each of the others,
 * which makes 176 rooms. The 36 variant rows each follow their untouched room, for 212 rows in
 * all. Every name builder returns an empty string for a dungeon index past dungeon_table, so
 * callers must test for that before writing a file. Room names and room posters add the entrance
 * and ".Trick" parts in the same order.
 */
#include "rooms.hpp"

#include <cstdio>

namespace vl {
namespace {

// Short aliases keep each catalogue row on one aligned line; they are visible only in this file.
constexpr room_kind plain = room_kind::plain;
constexpr room_kind untouched = room_kind::untouched;
// Worked example from the table: in the row {0, 2, "-2", {1, 2, 0}, variant, 12}, 12 is binary
// 1100, so bits 2 and 3 are set. That picture shows triggers 3 and 4, while triggers 1 and 2 are
// already applied.
constexpr room_kind variant = room_kind::variant;

// Indexed by direction.
constexpr std::array<const char*, 5> direction_suffix = {"", ".North", ".East", ".South", ".West"};

}  // namespace

// Every picture in output order: each room once, and behind a room with trick
// variants (untouched) the variant rows, whose suffix names the picture.
// shown_triggers of a variant: bit k shows trigger k + 1; applied_triggers are the
// 1-based triggers already in effect in that variant.
// clang-format off
constexpr std::array<room_entry, room_catalogue_size> room_catalogue = {{
    // dungeon, room, suffix, {applied_triggers}, kind, shown_triggers
    // dungeon 7, Umbre: rows 0 to 78
    {7,  1, nullptr, {0, 0, 0}, plain,      0},
    {7,  2, nullptr, {0, 0, 0}, plain,      0},
    {7,  3, nullptr, {0, 0, 0}, plain,      0},
    {7,  4, nullptr, {0, 0, 0}, plain,      0},
    {7,  5, nullptr, {0, 0, 0}, plain,      0},
    {7,  6, nullptr, {0, 0, 0}, plain,      0},
    {7,  7, nullptr, {0, 0, 0}, plain,      0},
    {7,  8, nullptr, {0, 0, 0}, plain,      0},
    {7,  9, nullptr, {0, 0, 0}, plain,      0},
    {7, 10, nullptr, {0, 0, 0}, plain,      0},
    {7, 11, nullptr, {0, 0, 0}, plain,      0},
    {7, 12, nullptr, {0, 0, 0}, plain,      0},
    {7, 13, nullptr, {0, 0, 0}, plain,      0},
    {7, 14, nullptr, {0, 0, 0}, plain,      0},
    {7, 15, nullptr, {0, 0, 0}, plain,      0},
    {7, 16, nullptr, {0, 0, 0}, plain,      0},
    {7, 17, nullptr, {0, 0, 0}, plain,      0},
    {7, 18, nullptr, {0, 0, 0}, plain,      0},
    {7, 19, nullptr, {0, 0, 0}, plain,      0},
    {7, 20, nullptr, {0, 0, 0}, plain,      0},
    {7, 21, nullptr, {0, 0, 0}, plain,      0},
    {7, 22, nullptr, {0, 0, 0}, plain,      0},
    {7, 23, nullptr, {0, 0, 0}, plain,      0},
    {7, 24, nullptr, {0, 0, 0}, plain,      0},
    {7, 25, nullptr, {0, 0, 0}, plain,      0},
    {7, 26, nullptr, {0, 0, 0}, plain,      0},
    {7, 27, nullptr, {0, 0, 0}, plain,      0},
    {7, 28, nullptr, {0, 0, 0}, plain,      0},
    {7, 29, nullptr, {0, 0, 0}, plain,      0},
    {7, 30, nullptr, {0, 0, 0}, plain,      0},
    {7, 31, nullptr, {0, 0, 0}, plain,      0},
    {7, 32, nullptr, {0, 0, 0}, plain,      0},
    {7, 33, nullptr, {0, 0, 0}, plain,      0},
    {7, 34, nullptr, {0, 0, 0}, plain,      0},
    {7, 35, nullptr, {0, 0, 0}, plain,      0},
    {7, 36, nullptr, {0, 0, 0}, plain,      0},
    {7, 37, nullptr, {0, 0, 0}, plain,      0},
    {7, 38, nullptr, {0, 0, 0}, plain,      0},
    {7, 39, nullptr, {0, 0, 0}, plain,      0},
    {7, 40, nullptr, {0, 0, 0}, plain,      0},
    {7, 41, nullptr, {0, 0, 0}, plain,      0},
    {7, 42, nullptr, {0, 0, 0}, plain,      0},
    {7, 43, nullptr, {0, 0, 0}, plain,      0},
    {7, 44, nullptr, {0, 0, 0}, plain,      0},
    {7, 45, nullptr, {0, 0, 0}, untouched,  0},
    {7, 45, "-1",    {0, 0, 0}, variant,    3},
    {7, 45, "-2",    {1, 2, 0}, variant,   12},
    {7, 46, nullptr, {0, 0, 0}, plain,      0},
    {7, 47, nullptr, {0, 0, 0}, plain,      0},
    {7, 48, nullptr, {0, 0, 0}, plain,      0},
    {7, 49, nullptr, {0, 0, 0}, plain,      0},
    {7, 50, nullptr, {0, 0, 0}, plain,      0},
    {7, 51, nullptr, {0, 0, 0}, untouched,  0},
    {7, 51, "-1",    {0, 0, 0}, variant,    8},
    {7, 51, "-2",    {4, 0, 0}, variant,    7},
    {7, 52, nullptr, {0, 0, 0}, plain,      0},
    {7, 53, nullptr, {0, 0, 0}, plain,      0},
    {7, 54, nullptr, {0, 0, 0}, untouched,  0},
    {7, 54, "-1",    {0, 0, 0}, variant,    3},
    {7, 54, "-2",    {1, 2, 0}, variant,   12},
    {7, 55, nullptr, {0, 0, 0}, plain,      0},
    {7, 56, nullptr, {0, 0, 0}, untouched,  0},
    {7, 56, "-1a",   {0, 0, 0}, variant,    5},
    {7, 56, "-1b",   {0, 0, 0}, variant,   10},
    {7, 57, nullptr, {0, 0, 0}, plain,      0},
    {7, 58, nullptr, {0, 0, 0}, untouched,  0},
    {7, 58, "-1",    {0, 0, 0}, variant,    3},
    {7, 58, "-2",    {1, 2, 0}, variant,   12},
    {7, 59, nullptr, {0, 0, 0}, plain,      0},
    {7, 60, nullptr, {0, 0, 0}, plain,      0},
    {7, 61, nullptr, {0, 0, 0}, plain,      0},
    {7, 62, nullptr, {0, 0, 0}, untouched,  0},
    {7, 62, "-1",    {0, 0, 0}, variant,    1},
    {7, 62, "-2",    {1, 0, 0}, variant,    2},
    {7, 62, "-3",    {1, 2, 0}, variant,   12},
    {7, 63, nullptr, {0, 0, 0}, plain,      0},
    {7, 64, nullptr, {0, 0, 0}, untouched,  0},
    {7, 64, "-1",    {0, 0, 0}, variant,    7},
    {7, 64, "-2",    {1, 2, 3}, variant,    8},

    // dungeon 4, Haldweir: rows 79 to 96
    {4,  1, nullptr, {0, 0, 0}, plain,      0},
    {4,  2, nullptr, {0, 0, 0}, plain,      0},
    {4,  3, nullptr, {0, 0, 0}, plain,      0},
    {4,  4, nullptr, {0, 0, 0}, plain,      0},
    {4,  5, nullptr, {0, 0, 0}, plain,      0},
    {4,  6, nullptr, {0, 0, 0}, plain,      0},
    {4,  7, nullptr, {0, 0, 0}, plain,      0},
    {4,  8, nullptr, {0, 0, 0}, untouched,  0},
    {4,  8, "-1",    {0, 0, 0}, variant,    7},
    {4,  8, "-2",    {1, 2, 3}, variant,    8},
    {4,  9, nullptr, {0, 0, 0}, plain,      0},
    {4, 10, nullptr, {0, 0, 0}, plain,      0},
    {4, 11, nullptr, {0, 0, 0}, plain,      0},
    {4, 12, nullptr, {0, 0, 0}, plain,      0},
    {4, 13, nullptr, {0, 0, 0}, plain,      0},
    {4, 14, nullptr, {0, 0, 0}, plain,      0},
    {4, 15, nullptr, {0, 0, 0}, plain,      0},
    {4, 16, nullptr, {0, 0, 0}, plain,      0},

    // dungeon 0, Vespar: rows 97 to 118
    {0,  1, nullptr, {0, 0, 0}, plain,      0},
    {0,  2, nullptr, {0, 0, 0}, untouched,  0},
    {0,  2, "-1",    {0, 0, 0}, variant,    3},
    {0,  2, "-2",    {1, 2, 0}, variant,   12},
    {0,  3, nullptr, {0, 0, 0}, plain,      0},
    {0,  4, nullptr, {0, 0, 0}, plain,      0},
    {0,  5, nullptr, {0, 0, 0}, plain,      0},
    {0,  6, nullptr, {0, 0, 0}, plain,      0},
    {0,  7, nullptr, {0, 0, 0}, untouched,  0},
    {0,  7, "-1",    {0, 0, 0}, variant,    3},
    {0,  7, "-2",    {1, 2, 0}, variant,    4},
    {0,  8, nullptr, {0, 0, 0}, plain,      0},
    {0,  9, nullptr, {0, 0, 0}, plain,      0},
    {0, 10, nullptr, {0, 0, 0}, plain,      0},
    {0, 11, nullptr, {0, 0, 0}, plain,      0},
    {0, 12, nullptr, {0, 0, 0}, plain,      0},
    {0, 13, nullptr, {0, 0, 0}, plain,      0},
    {0, 14, nullptr, {0, 0, 0}, untouched,  0},
    {0, 14, "-1",    {0, 0, 0}, variant,    1},
    {0, 14, "-2",    {1, 0, 0}, variant,    2},
    {0, 15, nullptr, {0, 0, 0}, plain,      0},
    {0, 16, nullptr, {0, 0, 0}, plain,      0},

    // dungeon 1, Morrowe: rows 119 to 141
    {1,  1, nullptr, {0, 0, 0}, plain,      0},
    {1,  2, nullptr, {0, 0, 0}, plain,      0},
    {1,  3, nullptr, {0, 0, 0}, plain,      0},
    {1,  4, nullptr, {0, 0, 0}, untouched,  0},
    {1,  4, "-1",    {0, 0, 0}, variant,    3},
    {1,  4, "-2",    {1, 2, 0}, variant,    4},
    {1,  5, nullptr, {0, 0, 0}, plain,      0},
    {1,  6, nullptr, {0, 0, 0}, plain,      0},
    {1,  7, nullptr, {0, 0, 0}, untouched,  0},
    {1,  7, "-1",    {0, 0, 0}, variant,    1},
    {1,  7, "-2",    {1, 0, 0}, variant,   14},
    {1,  8, nullptr, {0, 0, 0}, plain,      0},
    {1,  9, nullptr, {0, 0, 0}, plain,      0},
    {1, 10, nullptr, {0, 0, 0}, plain,      0},
    {1, 11, nullptr, {0, 0, 0}, plain,      0},
    {1, 12, nullptr, {0, 0, 0}, plain,      0},
    {1, 13, nullptr, {0, 0, 0}, untouched,  0},
    {1, 13, "-1",    {0, 0, 0}, variant,    1},
    {1, 13, "-2",    {1, 0, 0}, variant,    2},
    {1, 13, "-3",    {1, 2, 0}, variant,   12},
    {1, 14, nullptr, {0, 0, 0}, plain,      0},
    {1, 15, nullptr, {0, 0, 0}, plain,      0},
    {1, 16, nullptr, {0, 0, 0}, plain,      0},

    // dungeon 2, Keldran: rows 142 to 161
    {2,  1, nullptr, {0, 0, 0}, plain,      0},
    {2,  2, nullptr, {0, 0, 0}, untouched,  0},
    {2,  2, "-1a",   {0, 0, 0}, variant,    1},
    {2,  2, "-1b",   {0, 0, 0}, variant,    2},
    {2,  2, "-2",    {1, 2, 0}, variant,    4},
    {2,  2, "-3",    {1, 2, 3}, variant,    8},
    {2,  3, nullptr, {0, 0, 0}, plain,      0},
    {2,  4, nullptr, {0, 0, 0}, plain,      0},
    {2,  5, nullptr, {0, 0, 0}, plain,      0},
    {2,  6, nullptr, {0, 0, 0}, plain,      0},
    {2,  7, nullptr, {0, 0, 0}, plain,      0},
    {2,  8, nullptr, {0, 0, 0}, plain,      0},
    {2,  9, nullptr, {0, 0, 0}, plain,      0},
    {2, 10, nullptr, {0, 0, 0}, plain,      0},
    {2, 11, nullptr, {0, 0, 0}, plain,      0},
    {2, 12, nullptr, {0, 0, 0}, plain,      0},
    {2, 13, nullptr, {0, 0, 0}, plain,      0},
    {2, 14, nullptr, {0, 0, 0}, plain,      0},
    {2, 15, nullptr, {0, 0, 0}, plain,      0},
    {2, 16, nullptr, {0, 0, 0}, plain,      0},

    // dungeon 6, Zarnholt: rows 162 to 177
    {6,  1, nullptr, {0, 0, 0}, plain,      0},
    {6,  2, nullptr, {0, 0, 0}, plain,      0},
    {6,  3, nullptr, {0, 0, 0}, plain,      0},
    {6,  4, nullptr, {0, 0, 0}, plain,      0},
    {6,  5, nullptr, {0, 0, 0}, plain,      0},
    {6,  6, nullptr, {0, 0, 0}, plain,      0},
    {6,  7, nullptr, {0, 0, 0}, plain,      0},
    {6,  8, nullptr, {0, 0, 0}, plain,      0},
    {6,  9, nullptr, {0, 0, 0}, plain,      0},
    {6, 10, nullptr, {0, 0, 0}, plain,      0},
    {6, 11, nullptr, {0, 0, 0}, plain,      0},
    {6, 12, nullptr, {0, 0, 0}, plain,      0},
    {6, 13, nullptr, {0, 0, 0}, plain,      0},
    {6, 14, nullptr, {0, 0, 0}, plain,      0},
    {6, 15, nullptr, {0, 0, 0}, plain,      0},
    {6, 16, nullptr, {0, 0, 0}, plain,      0},

    // dungeon 5, Orvel: rows 178 to 195
    {5,  1, nullptr, {0, 0, 0}, plain,      0},
    {5,  2, nullptr, {0, 0, 0}, plain,      0},
    {5,  3, nullptr, {0, 0, 0}, plain,      0},
    {5,  4, nullptr, {0, 0, 0}, plain,      0},
    {5,  5, nullptr, {0, 0, 0}, plain,      0},
    {5,  6, nullptr, {0, 0, 0}, plain,      0},
    {5,  7, nullptr, {0, 0, 0}, plain,      0},
    {5,  8, nullptr, {0, 0, 0}, plain,      0},
    {5,  9, nullptr, {0, 0, 0}, plain,      0},
    {5, 10, nullptr, {0, 0, 0}, plain,      0},
    {5, 11, nullptr, {0, 0, 0}, untouched,  0},
    {5, 11, "-1",    {0, 0, 0}, variant,    3},
    {5, 11, "-2",    {1, 2, 0}, variant,   12},
    {5, 12, nullptr, {0, 0, 0}, plain,      0},
    {5, 13, nullptr, {0, 0, 0}, plain,      0},
    {5, 14, nullptr, {0, 0, 0}, plain,      0},
    {5, 15, nullptr, {0, 0, 0}, plain,      0},
    {5, 16, nullptr, {0, 0, 0}, plain,      0},

    // dungeon 3, Thurn: rows 196 to 211
    {3,  1, nullptr, {0, 0, 0}, plain,      0},
    {3,  2, nullptr, {0, 0, 0}, plain,      0},
    {3,  3, nullptr, {0, 0, 0}, plain,      0},
    {3,  4, nullptr, {0, 0, 0}, plain,      0},
    {3,  5, nullptr, {0, 0, 0}, plain,      0},
    {3,  6, nullptr, {0, 0, 0}, plain,      0},
    {3,  7, nullptr, {0, 0, 0}, plain,      0},
    {3,  8, nullptr, {0, 0, 0}, plain,      0},
    {3,  9, nullptr, {0, 0, 0}, plain,      0},
    {3, 10, nullptr, {0, 0, 0}, plain,      0},
    {3, 11, nullptr, {0, 0, 0}, plain,      0},
    {3, 12, nullptr, {0, 0, 0}, plain,      0},
    {3, 13, nullptr, {0, 0, 0}, plain,      0},
    {3, 14, nullptr, {0, 0, 0}, plain,      0},
    {3, 15, nullptr, {0, 0, 0}, plain,      0},
    {3, 16, nullptr, {0, 0, 0}, plain,      0},
}};
// clang-format on

std::string level_file_name(std::size_t dungeon, int level) {
    // Guards the index into dungeon_table, so an out-of-range dungeon gives "" rather than reading
    // past the table. The level itself is not checked or padded, so any int is written as given.
    if (dungeon >= dungeon_table.size()) return {};
    // For dungeon 0 and level 3 this gives "vl.Vespar.L3". The dungeon part comes from
    // dungeon_table, so it follows whatever name the table holds.
    return "vl." + std::string(dungeon_table[dungeon].name) + ".L" + std::to_string(level);
}

std::string dungeon_poster_name(std::size_t dungeon) {
    if (dungeon >= dungeon_table.size()) return {};
    // No entrance or trick part is added: there is one poster per dungeon, such as
    // "vl.Vespar.poster".
    return "vl." + std::string(dungeon_table[dungeon].name) + ".poster";
}

std::string room_poster_name(std::size_t dungeon, direction entrance, bool trick) {
    if (dungeon >= dungeon_table.size()) return {};
    // The enum's underlying value indexes direction_suffix, from none as 0 through west as 4.
    // Because none maps to the empty suffix, a run without an entrance adds nothing.
    const auto side = static_cast<std::size_t>(entrance);
    std::string name = "vl." + std::string(dungeon_table[dungeon].name) + ".Rooms";
    // The bound check keeps a value cast outside the enumerators from indexing past the five
    // suffixes; such a value adds no entrance part.
    name += side < direction_suffix.size() ? direction_suffix[side] : "";
    if (trick) name += ".Trick";
    // For dungeon 0, entrance north and a trick run, this gives
    // "vl.Vespar.Rooms.North.Trick.poster". For entrance none without tricks it gives
    // "vl.Vespar.Rooms.poster".
    return name + ".poster";
}

std::string room_file_name(std::size_t dungeon, int room, direction entrance, bool trick,
                           const char* suffix) {
    // The parts are added in a fixed order: dungeon, two-digit room number, entrance, ".Trick",
    // then the variant suffix. The suffix is added with no separator because the catalogue's
    // suffixes already start with "-". For the row {0, 2, "-1"} in a trick run from the north, the
    // result is "vl.Vespar.R02.North.Trick-1".
    if (dungeon >= dungeon_table.size()) return {};
    const auto side = static_cast<std::size_t>(entrance);
    // Sixteen bytes hold ".R", any 32-bit int in decimal with its sign, and the terminating NUL,
    // so snprintf does not cut the number short.
    std::array<char, 16> number;
    // %02d pads to at least two digits: room 5 gives ".R05" and room 64 gives ".R64", so names for
    // rooms 1 to 99 have the same length.
    std::snprintf(number.data(), number.size(), ".R%02d", room);
    std::string name = "vl.";
    name += dungeon_table[dungeon].name;
    name += number.data();
    name += side < direction_suffix.size() ? direction_suffix[side] : "";
    if (trick) name += ".Trick";
    // Plain and untouched catalogue rows carry nullptr, so their picture name ends after the trick
    // part.
    if (suffix != nullptr) name += suffix;
    return name;
}

}  // namespace vl
