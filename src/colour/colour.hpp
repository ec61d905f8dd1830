// The room renderer's fixed 256-colour palette, its inverse and half-tone
// tables, nearest-colour search and conversion between pixel formats.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vl {

// Palettes use the bitmap layout: 4-byte entries blue, green, red, fourth byte.
using palette_bytes = std::span<const std::uint8_t>;

// Filled by build_room_palette; read-only afterwards.
extern std::array<std::uint8_t, 1024> room_palette;
extern std::array<std::uint8_t, 256> inverse_table;
extern std::array<std::uint8_t, 256> halftone_table;

// Black then white: the palette assumed for 1-bit data that comes without one.
inline constexpr std::array<std::uint8_t, 8> mono_palette = {0, 0, 0, 0, 255, 255, 255, 0};

void build_room_palette();

// Index (0 .. count-1) of the entry nearest to the colour; the lowest index wins
// among equally near entries; 0 when count is 0.
int nearest_color(int red, int green, int blue, palette_bytes palette, int count);

// Converts width x height pixels of source_bits (pixel_buffer layout) into
// target_bits. An empty source_palette / target_palette span means "none".
// source_pixels null or target null returns -1. An empty *target is sized by the
// function; a non-empty one must be large enough. 0, -1 or -2.
int convert_bit_count(int width, int height, int source_bits, palette_bytes source_palette,
                      const std::vector<std::uint8_t>* source_pixels, int target_bits,
                      palette_bytes target_palette, std::vector<std::uint8_t>* target);

}  // namespace vl
