// The room catalogue: every picture vlchamber can write, in output order, the
// layout of a room record, the selection rules and the output file names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "gamedata.hpp"
#include "options.hpp"

namespace vl {

// Offsets inside a 256-byte room record.
inline constexpr std::size_t room_record_size = 256;
inline constexpr std::size_t record_triggers = 0;  // 4 entries: tile, trigger, target 1, target 2
inline constexpr std::size_t record_monster_tiles = 16;
inline constexpr std::size_t record_monster_columns = 32;
inline constexpr std::size_t record_monster_rows = 48;
inline constexpr std::size_t record_party = 48;   // + 16 * direction: 8 columns, then 8 rows
inline constexpr std::size_t record_tiles = 128;  // 11 x 11, row by row

// The party start positions of an entrance (direction::none overlaps the monster rows).
constexpr std::size_t party_block(direction d) {
    return record_party + 16 * static_cast<std::size_t>(d);
}

using room_record = std::span<const std::uint8_t, room_record_size>;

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

// The row's record, or nothing when the row is not rendered in this run.
std::optional<room_record> select_room(const room_entry& row, const render_options& options,
                                       std::span<const std::uint8_t, room_data_size> room_data);

std::string room_file_name(const room_entry& row, const render_options& options);

// The same name, formatted into the caller's 256 bytes, so that a run names its
// pictures without allocating; "" when the row names no dungeon.
void room_file_name(const room_entry& row, const render_options& options,
                    std::span<char, 256> name);

}  // namespace vl
