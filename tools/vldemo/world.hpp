// The demo world: one seeded model of eight dungeons (levels and rooms) that
// every port's files are written from, so all four ports show the same world.
#pragma once

#include <array>
#include <cstdint>

namespace vldemo {

// splitmix64: small, fast and the same on every platform, so a seed names
// the same world everywhere.
struct random_source {
    std::uint64_t state;
    std::uint64_t next();
    int below(int bound);  // 0 to bound - 1
    bool chance(int percent) { return below(100) < percent; }
};

struct world {
    // 8 dungeons x 8 levels x 8 rows x 8 columns of tile codes.
    std::array<std::uint8_t, 4096> levels{};
    // All room records, dungeons 0 to 6 with 16 rooms of 256 bytes, then
    // dungeon 7 with 64 rooms; codes as the shape sheet numbers them.
    std::array<std::uint8_t, 45056> rooms{};
};

world make_world(std::uint64_t seed);

}  // namespace vldemo
