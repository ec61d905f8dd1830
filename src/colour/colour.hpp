// The room renderer's fixed 256-colour palette, its inverse and half-tone
// tables, nearest-colour search and conversion between pixel formats.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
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
// among equally near entries; 0 when count is 0. This is the plain linear scan:
// a distance must be strictly smaller than 0x30000 (and than every earlier one)
// to be taken, so a colour far outside 0..255 may yield 0. A count larger than
// the palette span holds is cut to the entries present; a negative count acts
// as 0.
int nearest_color(int red, int green, int blue, palette_bytes palette, int count);

// Converts width x height pixels of source_bits (pixel_buffer layout) into
// target_bits. An empty source_palette / target_palette span means "none".
// source_pixels null or target null returns -1. An empty *target is sized by the
// function; a non-empty one must be large enough. 0, -1 or -2.
//
// Further -1 cases. Before anything is allocated or written: negative width or
// height, a target bit count that is not supported, a source buffer with fewer
// bytes than pixels, a caller's target buffer that is too small. After the
// target was sized and cleared: a source bit count that is not supported, a
// missing 4/8-bit palette, a palette span shorter than 4 bytes per entry, a
// source buffer smaller than width x height pixels of its bit count.
//
// An indexed source pixel at or above its palette's entry count converts as
// index 0 does.
//
// Searches from 16, 24 or 32 bits give exactly the result of nearest_color for
// every pixel, but use a per-call colour memo and candidate lists per cell of
// the RGB cube instead of scanning the whole palette for every pixel.
int convert_bit_count(int width, int height, int source_bits, palette_bytes source_palette,
                      const std::vector<std::uint8_t>* source_pixels, int target_bits,
                      palette_bytes target_palette, std::vector<std::uint8_t>* target);

class nearest_finder;

// The same conversion taken a piece at a time (a band of rows as it is read):
// start_conversion settles the formats once, and every piece converted then
// shares one colour search and its memo.
struct pixel_conversion {
    pixel_conversion();
    ~pixel_conversion();
    pixel_conversion(const pixel_conversion&) = delete;
    pixel_conversion& operator=(const pixel_conversion&) = delete;

    int source_bits = 0;  // 0: not started
    int target_bits = 0;
    // Indexed sources: the target pixel of every source value.
    std::array<std::array<std::uint8_t, 4>, 256> indexed{};
    // Direct-colour sources into a palette.
    std::unique_ptr<nearest_finder> finder;
};

// 0, or -1 (as convert_bit_count) for a bit count that is not supported, a
// missing 4/8-bit palette or a palette span shorter than 4 bytes per entry.
int start_conversion(pixel_conversion& conversion, int source_bits, palette_bytes source_palette,
                     int target_bits, palette_bytes target_palette);

// Converts pixels pixels from source (pixel_buffer layout of the source bits)
// into target. 0, or -1 for a conversion not started or a span too short.
int convert_pixels(pixel_conversion& conversion, std::span<const std::uint8_t> source,
                   std::span<std::uint8_t> target, std::size_t pixels);

}  // namespace vl
