#include "world.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "tiles.hpp"

namespace vldemo {

std::uint64_t random_source::next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int random_source::below(int bound) {
    return bound <= 1 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(bound));
}

namespace {

// Rooms whose pictures come with trick variants, and how many trigger entries
// their variants refer to; every one of them gets that many working tricks.
struct trick_room {
    int dungeon;
    int room;
    int entries;
};
constexpr std::array<trick_room, 16> trick_rooms = {{
    // dungeon room entries
    {7, 45, 4},
    {7, 51, 4},
    {7, 54, 4},
    {7, 56, 4},
    {7, 58, 4},
    {7, 62, 4},
    {7, 64, 4},
    {4, 8, 4},
    {0, 2, 4},
    {0, 7, 3},
    {0, 14, 2},
    {1, 4, 3},
    {1, 7, 4},
    {1, 13, 4},
    {2, 2, 4},
    {5, 11, 4},
}};

int trick_entries(int dungeon, int room) {
    for (const auto& row : trick_rooms)
        if (row.dungeon == dungeon && row.room == room) return row.entries;
    return 0;
}

// ---- Levels: 8 x 8 maps. A maze over the 4 x 4 nodes at even positions;
// the cells between two joined nodes are corridor, the rest rock.

constexpr int node_x(int node) { return 2 * (node % 4); }
constexpr int node_y(int node) { return 2 * (node / 4); }

void make_level(random_source& rng, std::span<std::uint8_t, 64> map, int up_node, int down_node,
                const std::vector<int>& room_codes) {
    auto at = [&](int x, int y) -> std::uint8_t& {
        return map[static_cast<std::size_t>(y * 8 + x)];
    };
    for (auto& cell : map) cell = static_cast<std::uint8_t>(tile::wall);

    // Randomised depth-first search: every node is reached, so the level is
    // connected and every ladder and room entrance can be walked to.
    std::array<bool, 16> seen{};
    std::vector<int> stack = {up_node >= 0 ? up_node : rng.below(16)};
    seen[static_cast<std::size_t>(stack.back())] = true;
    std::vector<std::pair<int, int>> passages;
    while (!stack.empty()) {
        const int node = stack.back();
        std::array<int, 4> next{};
        int count = 0;
        const int x = node % 4, y = node / 4;
        if (y > 0 && !seen[static_cast<std::size_t>(node - 4)]) next[count++] = node - 4;
        if (x < 3 && !seen[static_cast<std::size_t>(node + 1)]) next[count++] = node + 1;
        if (y < 3 && !seen[static_cast<std::size_t>(node + 4)]) next[count++] = node + 4;
        if (x > 0 && !seen[static_cast<std::size_t>(node - 1)]) next[count++] = node - 1;
        if (count == 0) {
            stack.pop_back();
            continue;
        }
        const int chosen = next[static_cast<std::size_t>(rng.below(count))];
        seen[static_cast<std::size_t>(chosen)] = true;
        passages.emplace_back(node, chosen);
        stack.push_back(chosen);
    }
    for (int extra = 0; extra < 2; ++extra) {  // a few loops
        const int node = rng.below(16);
        const int other = node % 4 < 3 && rng.chance(50) ? node + 1 : node + 4;
        if (other < 16) passages.emplace_back(node, other);
    }
    for (int node = 0; node < 16; ++node) at(node_x(node), node_y(node)) = tile::floor;
    for (const auto& [a, b] : passages) {
        const int mx = (node_x(a) + node_x(b)) / 2, my = (node_y(a) + node_y(b)) / 2;
        at(mx, my) = rng.chance(15) ? tile::door : tile::floor;
    }

    // Ladders first, then the room entrances on other nodes, then furniture.
    std::array<bool, 16> used{};
    if (up_node >= 0) {
        at(node_x(up_node), node_y(up_node)) = tile::ladder_up;
        used[static_cast<std::size_t>(up_node)] = true;
    }
    if (down_node >= 0) {
        at(node_x(down_node), node_y(down_node)) = tile::ladder_down;
        used[static_cast<std::size_t>(down_node)] = true;
    }
    auto free_node = [&]() {
        for (;;) {
            const int node = rng.below(16);
            if (!used[static_cast<std::size_t>(node)]) {
                used[static_cast<std::size_t>(node)] = true;
                return node;
            }
        }
    };
    for (int code : room_codes) {
        const int node = free_node();
        at(node_x(node), node_y(node)) = static_cast<std::uint8_t>(code);
    }
    constexpr std::array<int, 3> furniture = {tile::chest, tile::fountain, tile::pit};
    for (int node = 0; node < 16; ++node)
        if (!used[static_cast<std::size_t>(node)] && rng.chance(15))
            at(node_x(node), node_y(node)) =
                static_cast<std::uint8_t>(furniture[static_cast<std::size_t>(rng.below(3))]);
}

void make_dungeon_levels(random_source& rng, int dungeon, std::span<std::uint8_t, 512> levels) {
    // Ladder l leads from level l down to level l + 1 at the same place.
    std::array<int, 7> ladder{};
    for (int l = 0; l < 7; ++l) {
        do {
            ladder[static_cast<std::size_t>(l)] = rng.below(16);
        } while (l > 0 &&
                 ladder[static_cast<std::size_t>(l)] == ladder[static_cast<std::size_t>(l - 1)]);
    }
    for (int level = 0; level < 8; ++level) {
        // Dungeons 0 to 6: rooms 2l + 1 and 2l + 2 on level l. The eighth
        // dungeon shows eight of its 64 rooms per level; the level sheet
        // draws the same codes as rooms 16 * (l / 2) + c + 1.
        std::vector<int> rooms;
        if (dungeon < 7) {
            rooms = {tile::room_entrance + 2 * level, tile::room_entrance + 2 * level + 1};
        } else {
            for (int c = 0; c < 8; ++c) rooms.push_back(tile::room_entrance + (level % 2) * 8 + c);
        }
        const int up = level > 0 ? ladder[static_cast<std::size_t>(level - 1)] : -1;
        const int down = level < 7 ? ladder[static_cast<std::size_t>(level)] : -1;
        make_level(rng, levels.subspan(static_cast<std::size_t>(level) * 64).first<64>(), up, down,
                   rooms);
    }
}

// ---- Rooms: 11 x 11 cells with a wall around, doors, furniture by floor
// kind, enemies, party start places behind each door and tricks.

struct room_builder {
    random_source& rng;
    std::span<std::uint8_t, 256> record;
    std::array<std::array<bool, 11>, 11> reserved{};
    int floor_code = tile::floor;

    std::uint8_t& tile_at(int x, int y) {
        return record[static_cast<std::size_t>(128 + 11 * y + x)];
    }
    // A random inside cell that still shows the floor and holds nothing else.
    bool pick_free(int& x, int& y) {
        for (int tries = 0; tries < 400; ++tries) {
            x = 1 + rng.below(9);
            y = 1 + rng.below(9);
            if (!reserved[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] &&
                tile_at(x, y) == floor_code) {
                reserved[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = true;
                return true;
            }
        }
        return false;
    }
};

constexpr int pos(int x, int y) { return x * 16 + y; }

// Party slot i's start place for a door on side d (1 north .. 4 west): two
// ranks of four just inside the door.
std::pair<int, int> start_place(int side, int slot) {
    switch (side) {
        case 1:
            return {3 + slot % 4, 1 + slot / 4};
        case 2:
            return {9 - slot / 4, 3 + slot % 4};
        case 3:
            return {3 + slot % 4, 9 - slot / 4};
        default:
            return {1 + slot / 4, 3 + slot % 4};
    }
}

void make_room(random_source& rng, std::span<std::uint8_t, 256> record, int tricks) {
    room_builder b{rng, record};
    const int style = rng.below(10);
    b.floor_code = style < 6 ? tile::floor : style < 8 ? tile::dirt : tile::grass;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x)
            b.tile_at(x, y) = static_cast<std::uint8_t>(
                x == 0 || y == 0 || x == 10 || y == 10 ? tile::wall : b.floor_code);

    // Doors; trick rooms always have the north one, so "--north" shows them.
    std::array<bool, 5> door{};
    int doors = 0;
    for (int side = 1; side <= 4; ++side)
        doors += (door[static_cast<std::size_t>(side)] = rng.chance(75));
    if (doors == 0 || tricks > 0) door[1] = true;
    constexpr std::array<std::pair<int, int>, 5> door_cell = {
        {{0, 0}, {5, 0}, {10, 5}, {5, 10}, {0, 5}}};
    for (int side = 1; side <= 4; ++side) {
        if (!door[static_cast<std::size_t>(side)]) continue;  // no start places: zeros
        const auto [dx, dy] = door_cell[static_cast<std::size_t>(side)];
        b.tile_at(dx, dy) =
            static_cast<std::uint8_t>(rng.chance(15) ? tile::locked_door : tile::door);
        for (int slot = 0; slot < 8; ++slot) {
            const auto [x, y] = start_place(side, slot);
            record[static_cast<std::size_t>(48 + 16 * side + slot)] = static_cast<std::uint8_t>(x);
            record[static_cast<std::size_t>(56 + 16 * side + slot)] = static_cast<std::uint8_t>(y);
            b.reserved[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = true;
        }
    }

    // Furniture that suits the floor; a small pond with a boat now and then.
    constexpr std::array<int, 6> stone_things = {tile::pillar,   tile::rubble, tile::chest,
                                                 tile::fountain, tile::altar,  tile::rug};
    constexpr std::array<int, 4> dirt_things = {tile::bush, tile::rock, tile::mushrooms,
                                                tile::bones};
    constexpr std::array<int, 3> grass_things = {tile::tree, tile::flowers, tile::signpost};
    const int furniture = 3 + rng.below(4);
    for (int i = 0; i < furniture; ++i) {
        int x, y;
        if (!b.pick_free(x, y)) break;
        int code = stone_things[static_cast<std::size_t>(rng.below(6))];
        if (b.floor_code == tile::dirt) code = dirt_things[static_cast<std::size_t>(rng.below(4))];
        if (b.floor_code == tile::grass)
            code = grass_things[static_cast<std::size_t>(rng.below(3))];
        b.tile_at(x, y) = static_cast<std::uint8_t>(code);
    }
    if (rng.chance(20)) {
        const int x = 3 + rng.below(4), y = 3 + rng.below(4);
        bool clear = true;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                clear =
                    clear &&
                    !b.reserved[static_cast<std::size_t>(y + j)][static_cast<std::size_t>(x + i)] &&
                    b.tile_at(x + i, y + j) == b.floor_code;
        if (clear)
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    b.tile_at(x + i, y + j) =
                        static_cast<std::uint8_t>(i == 1 && j == 1 ? tile::boat : tile::water);
                    b.reserved[static_cast<std::size_t>(y + j)][static_cast<std::size_t>(x + i)] =
                        true;
                }
    }

    // Tricks: stepping on a pressure plate changes up to two cells. Kinds:
    // a hidden wall opens, a pit opens, a treasure appears, water floods in,
    // a wall rises.
    constexpr std::array<int, 6> treasures = {tile::treasure, tile::key,  tile::potion,
                                              tile::scroll,   tile::gold, tile::sword};
    for (int k = 0; k < tricks; ++k) {
        int tx, ty;
        if (!b.pick_free(tx, ty)) break;
        b.tile_at(tx, ty) = tile::plate;
        const int kind = k == 0 ? 0 : rng.below(5);
        int change = b.floor_code;
        if (kind == 1) change = tile::pit;
        if (kind == 2) change = treasures[static_cast<std::size_t>(rng.below(6))];
        if (kind == 3) change = tile::water;
        if (kind == 4) change = tile::wall;
        std::array<int, 2> target = {0, 0};
        const int count = rng.chance(20) ? 1 : 2;
        for (int i = 0; i < count; ++i) {
            int x, y;
            if (!b.pick_free(x, y)) break;
            if (kind == 0)  // the wall that will open
                b.tile_at(x, y) =
                    static_cast<std::uint8_t>(rng.chance(50) ? tile::secret_door : tile::wall);
            target[static_cast<std::size_t>(i)] = pos(x, y);
        }
        const auto entry = static_cast<std::size_t>(4 * k);
        record[entry + 0] = static_cast<std::uint8_t>(change);
        record[entry + 1] = static_cast<std::uint8_t>(pos(tx, ty));
        record[entry + 2] = static_cast<std::uint8_t>(target[0]);
        record[entry + 3] = static_cast<std::uint8_t>(target[1]);
    }

    // Enemies: mostly monsters, sometimes a ghost or a chest that is a mimic.
    int enemies = rng.below(6);
    if (tricks > 0 && enemies == 0) enemies = 1;
    for (int slot = 0; slot < enemies; ++slot) {
        int x, y;
        if (!b.pick_free(x, y)) break;
        int code = tile::monster_first + rng.below(tile::monster_count);
        const int roll = rng.below(10);
        if (roll < 2) code = tile::ghost;
        if (roll == 2) code = tile::treasure;
        record[static_cast<std::size_t>(16 + slot)] = static_cast<std::uint8_t>(code);
        record[static_cast<std::size_t>(32 + slot)] = static_cast<std::uint8_t>(x);
        record[static_cast<std::size_t>(48 + slot)] = static_cast<std::uint8_t>(y);
    }
}

}  // namespace

world make_world(std::uint64_t seed) {
    world w;
    random_source rng{seed};
    for (int d = 0; d < 8; ++d)
        make_dungeon_levels(
            rng, d, std::span(w.levels).subspan(static_cast<std::size_t>(d) * 512).first<512>());
    for (int d = 0; d < 8; ++d) {
        const int rooms = d == 7 ? 64 : 16;
        for (int r = 1; r <= rooms; ++r) {
            int tricks = trick_entries(d, r);
            if (tricks == 0 && rng.chance(30))
                tricks = 1 + rng.below(2);  // simple tricks elsewhere
            const auto offset = static_cast<std::size_t>(d * 4096 + (r - 1) * 256);
            make_room(rng, std::span(w.rooms).subspan(offset).first<256>(), tricks);
        }
    }
    return w;
}

}  // namespace vldemo
