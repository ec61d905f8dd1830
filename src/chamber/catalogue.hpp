// The layout of a room record, the rules that select the catalogue's rows for
// a run, and the names of a run's pictures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "gamedata.hpp"
#include "options.hpp"
#include "rooms.hpp"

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

// The row's record, or nothing when the row is not rendered in this run.
std::optional<room_record> select_room(const room_entry& row, const render_options& options,
                                       std::span<const std::uint8_t, room_data_size> room_data);

// The row's picture name in this run, without its extension; "" when the row
// names no dungeon.
std::string room_file_name(const room_entry& row, const render_options& options);

}  // namespace vl
