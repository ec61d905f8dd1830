#include "catalogue.hpp"

#include <cstdio>

namespace vl {

std::optional<room_record> select_room(const room_entry& row, const render_options& options,
                                       std::span<const std::uint8_t, room_data_size> room_data) {
    if (row.dungeon < 0 || row.dungeon > 7) return std::nullopt;
    if ((options.dungeon_mask & (1u << row.dungeon)) == 0) return std::nullopt;

    // A plain run draws every room untouched; a trick run draws the variants
    // instead of the untouched room they belong to.
    const bool tricks = options.trick_mode != trick_mode::off;
    if (row.kind == (tricks ? room_kind::untouched : room_kind::variant)) return std::nullopt;

    // Rows built elsewhere (tests) may name rooms outside the dungeon's area.
    if (row.room < 1 || row.room > rooms_in_dungeon(static_cast<std::size_t>(row.dungeon)))
        return std::nullopt;
    const std::size_t offset = static_cast<std::size_t>(row.dungeon) * 4096 +
                               static_cast<std::size_t>(row.room - 1) * room_record_size;
    const room_record record(room_data.data() + offset, room_record_size);

    if (tricks) {
        bool has_trigger = false;
        for (std::size_t k = 0; k < 4; ++k) {
            if (record[record_triggers + 4 * k + 1] != 0) has_trigger = true;
        }
        if (!has_trigger) return std::nullopt;
    }

    if (options.direction != direction::none) {
        if (options.direction > direction::west) return std::nullopt;
        const std::size_t party = party_block(options.direction);
        // Slot 0 at column 0, row 0 means the room has no start for this entry.
        if (record[party] == 0 && record[party + 8] == 0) return std::nullopt;
    }
    return record;
}

std::string room_file_name(const room_entry& row, const render_options& options) {
    if (row.dungeon < 0) return {};
    return room_file_name(static_cast<std::size_t>(row.dungeon), row.room, options.direction,
                          options.trick_mode != trick_mode::off, row.suffix);
}

}  // namespace vl
