// Decoding of Apple II 5.25-inch tracks written in the 16-sector 6-and-2 GCR
// layout of DOS 3.3, shared by the WOZ reader (tracks as bit streams) and the
// NIB reader (tracks as nibble bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vl::detail {

// Nibbles a NIB file (and a 2MG of nibbles) keeps for each track.
inline constexpr std::size_t nib_track_size = 6656;

// What one track gave.
struct gcr_track {
    std::uint16_t found = 0;     // bit s set: DOS-order sector s decoded with good checksums
    bool saw_13_sector = false;  // an address mark of a 13-sector disk (D5 AA B5) was seen
};

// The nibbles of the track being decoded. A disk's decoding passes the same one
// from track to track, so that it allocates once.
using nibble_scratch = std::vector<std::uint8_t>;

// Decodes one track held as a ring of nibble bytes. Each sector decoded with
// good checksums, whose address field names this track, goes to its DOS-order
// place in track_bytes (16 x 256 bytes); nothing else is written there.
gcr_track decode_nibble_track(std::span<const std::uint8_t> ring, std::size_t track,
                              std::span<std::uint8_t> track_bytes, nibble_scratch& scratch);

// The same for a ring of bit_count bits stored most significant bit first
// (bit_count <= 8 x bits.size()).
gcr_track decode_bit_track(std::span<const std::uint8_t> bits, std::size_t bit_count,
                           std::size_t track, std::span<std::uint8_t> track_bytes,
                           nibble_scratch& scratch);

}  // namespace vl::detail
