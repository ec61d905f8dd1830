// The room renderer's fixed 256-colour palette, its inverse and half-tone
// tables, nearest-colour search and conversion between pixel formats.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "failure.hpp"

namespace vl {

// Palettes use the bitmap layout: 4-byte entries blue, green, red, fourth byte.
using palette_bytes = std::span<const std::uint8_t>;

// Black then white: the palette assumed for 1-bit data that comes without one.
inline constexpr std::array<std::uint8_t, 8> mono_palette = {0, 0, 0, 0, 255, 255, 255, 0};

// Index (0 .. count-1) of the entry nearest to the colour; the lowest index wins
// among equally near entries; 0 when count is 0. This is the plain linear scan:
// a distance must be strictly smaller than 0x30000 (and than every earlier one)
// to be taken, so a colour far outside 0..255 may yield 0. A count larger than
// the palette span holds is cut to the entries present; a negative count acts
// as 0. Usable in constant expressions: the room tables are built with it.
constexpr int nearest_color(int red, int green, int blue, palette_bytes palette, int count) {
    const std::size_t present = std::min<std::size_t>(palette.size() / 4, INT_MAX);
    count = std::clamp(count, 0, static_cast<int>(present));
    int best = 0;
    // Above 3 * 255 * 255, so for in-range colours the first entry always wins
    // the first comparison. 64-bit so that any int colour is safe.
    std::int64_t best_distance = 0x30000;
    for (int i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * 4;
        const std::int64_t db = std::int64_t{palette[at]} - blue;
        const std::int64_t dg = std::int64_t{palette[at + 1]} - green;
        const std::int64_t dr = std::int64_t{palette[at + 2]} - red;
        const std::int64_t d = db * db + dg * dg + dr * dr;
        if (d == 0) return i;
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

// The room palette: entries 0 to 215 the colour cube, 216 to 252 the extra
// colours, 253 to 255 black; every fourth byte 0.
extern const std::array<std::uint8_t, 1024> room_palette;

// For every room palette entry, the entry nearest to its inverse colour (255
// minus each channel).
extern const std::array<std::uint8_t, 256> inverse_table;

// For every room palette entry, the entry nearest to its colour at roughly half
// the brightness.
extern const std::array<std::uint8_t, 256> halftone_table;

// The three tables are constant data computed by the compiler, with
// nearest_color, in colour.cpp alone: defining them here would make every file
// that includes this header run the searches again.

// Gives, for any colour with channels 0 to 255, exactly what
// nearest_color(red, green, blue, palette, count) gives, for palettes of 1 to
// 256 entries, without scanning the whole palette for every colour: candidate
// lists per cell of the RGB cube, built when a cell is first hit, behind a memo
// of recent colours (why the lists suffice: see colour.cpp). The palette bytes
// must outlive the finder.
class nearest_finder {
public:
    nearest_finder(palette_bytes palette, int count);
    std::uint8_t find(int red, int green, int blue);

private:
    static constexpr int cell_shift = 4;
    static constexpr int cells_per_axis = 256 >> cell_shift;
    static constexpr int cell_count = cells_per_axis * cells_per_axis * cells_per_axis;
    // A built cell is (offset of its list in candidates_ << 9) | length.
    static constexpr std::uint32_t unbuilt = 0xFFFFFFFF;
    static constexpr int list_group = 4;
    static constexpr int memo_bits = 12;
    static constexpr std::size_t memo_size = std::size_t{1} << memo_bits;
    static constexpr std::uint32_t no_key = 0xFFFFFFFF;  // no colour has bits above 23

    std::uint8_t search(int red, int green, int blue);
    void build_cell(int cell);

    palette_bytes palette_;
    int count_;
    std::vector<std::uint32_t> cells_;
    std::vector<std::uint8_t> candidates_;  // at most cell_count * 256 bytes (1 MiB)
    std::vector<std::uint32_t> memo_key_;
    std::vector<std::uint8_t> memo_index_;
    std::vector<bool> repeat_;
};

// A conversion between two pixel formats, settled once by start_conversion and
// then applied piece by piece (a band of rows as it is read); every piece
// shares one colour search and its memo. It refers to the target palette,
// which must outlive it.
struct pixel_conversion {
    int source_bits = 0;  // 0: not started
    int target_bits = 0;
    // Indexed sources: the target pixel of every source value.
    std::array<std::array<std::uint8_t, 4>, 256> indexed{};
    // Direct-colour sources into a palette.
    std::optional<nearest_finder> finder;
};

// The conversion from source_bits to target_bits (1, 4, 8, 16, 24 or 32). An
// empty palette span means "none"; 1-bit data without one is black and white.
// Nothing for a bit count that is not supported, a missing 4/8-bit palette or a
// palette span shorter than 4 bytes per entry.
//
// An indexed source pixel at or above its palette's entry count converts as
// index 0 does. Searches from 16, 24 or 32 bits into a palette give exactly the
// result of nearest_color for every pixel.
std::optional<pixel_conversion> start_conversion(int source_bits, palette_bytes source_palette,
                                                 int target_bits, palette_bytes target_palette);

// Converts pixels pixels from source (pixel_buffer layout of the source bits)
// into the start of target. False, with nothing written, for a conversion not
// started or a span too short.
bool convert_pixels(pixel_conversion& conversion, std::span<const std::uint8_t> source,
                    std::span<std::uint8_t> target, std::size_t pixels);

// The width x height pixels of source_pixels (pixel_buffer layout of
// source_bits) converted to target_bits, as start_conversion and convert_pixels
// convert them. The failure for memory that runs out is the line
// "error: memory exhaust!\n"; every other failure has no lines (nothing to
// print): negative width or height, a target bit count that is not supported
// or a source buffer with fewer bytes than pixels (all found before anything is
// allocated), then, once the target is allocated, what start_conversion
// refuses, or a source buffer smaller than width x height pixels of its bit
// count.
result<std::vector<std::uint8_t>> convert_bit_count(int width, int height, int source_bits,
                                                    palette_bytes source_palette,
                                                    std::span<const std::uint8_t> source_pixels,
                                                    int target_bits, palette_bytes target_palette);

}  // namespace vl
