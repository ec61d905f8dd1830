// Room palette and its tables, nearest-colour search and pixel format
// conversion. Expected values are worked out by hand from the colour
// definitions (cube levels, extra colours, 5-5-5 packing), not taken from the
// code under test.
#include "colour.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vl {
namespace {

using bytes = std::vector<std::uint8_t>;

// Colour as three ints in red, green, blue order, the order nearest_color takes its channels in;
// palettes in bitmap layout store the same channels the other way round.
struct rgb {
    int red;
    int green;
    int blue;
};

// Entry i sits at bytes 4i to 4i+3 as blue, green, red and a fourth byte that is not read; entry 2
// reads bytes 10, 9 and 8. Nothing checks i, so it must be below the palette's size divided by
// four.
rgb entry_of(palette_bytes palette, int i) {
    return {palette[i * 4 + 2], palette[i * 4 + 1], palette[i * 4]};
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
// True when built with AddressSanitizer or UndefinedBehaviorSanitizer, which GCC reports through
// the __SANITIZE_* macros; the memory and timing tests skip themselves then.
constexpr bool instrumented = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
// Clang reports the same sanitizers through __has_feature instead of the macros.
constexpr bool instrumented = true;
#else
constexpr bool instrumented = false;
#endif
#else
// A compiler with neither the macros nor __has_feature counts as not instrumented.
constexpr bool instrumented = false;
#endif

// Builds a bitmap-layout palette from red, green, blue triples.
bytes make_palette(std::initializer_list<rgb> colours) {
    // Each colour appends blue, green, red, 0, so {{20, 0, 0}} gives {0, 0, 20, 0}; the casts keep
    // only the low byte of a value outside 0..255.
    bytes out;
    for (const rgb& c : colours) {
        out.insert(out.end(),
                   {static_cast<std::uint8_t>(c.blue), static_cast<std::uint8_t>(c.green),
                    static_cast<std::uint8_t>(c.red), 0});
    }
    return out;
}

// Spot checks across the palette: cube corners and single steps, entries from 216 on beyond the
// cube, and entries 253 to 255, which all hold black.
TEST(colour_test, RoomPaletteEntriesHoldTheirColours) {
    struct expected {
        int index;
        rgb colour;
    };
    const expected cases[] = {
        {0, {0, 0, 0}},         {5, {255, 0, 0}},      {30, {0, 255, 0}},     {180, {0, 0, 255}},
        {215, {255, 255, 255}}, {1, {51, 0, 0}},       {6, {0, 51, 0}},       {36, {0, 0, 51}},
        {43, {51, 51, 51}},     {216, {0, 0, 170}},    {221, {170, 85, 0}},   {229, {255, 255, 85}},
        {239, {128, 128, 128}}, {249, {192, 64, 208}}, {250, {32, 144, 240}}, {252, {64, 192, 48}},
        {253, {0, 0, 0}},       {254, {0, 0, 0}},      {255, {0, 0, 0}},
    };
    for (const expected& c : cases) {
        const rgb got = entry_of(room_palette, c.index);
        EXPECT_EQ(got.red, c.colour.red) << "entry " << c.index;
        EXPECT_EQ(got.green, c.colour.green) << "entry " << c.index;
        EXPECT_EQ(got.blue, c.colour.blue) << "entry " << c.index;
    }
    // The fourth byte of each of the 256 entries is zero.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(room_palette[i * 4 + 3], 0) << "entry " << i;
}

// Entries 253 to 255 are left out because they repeat black, which entry 0 already holds; every
// other pair must differ.
TEST(colour_test, RoomPaletteEntriesBelow253AreAllDifferent) {
    for (int i = 0; i < 253; ++i) {
        for (int j = 0; j < i; ++j) {
            // Only the three channel bytes take part, blue to red; the range ends before the
            // fourth byte.
            const bool same =
                std::equal(&room_palette[i * 4], &room_palette[i * 4 + 3], &room_palette[j * 4]);
            EXPECT_FALSE(same) << "entries " << j << " and " << i;
        }
    }
}

TEST(colour_test, RoomPaletteStartsWithTheWholeColourCube) {
    // Levels 0, 51, ..., 255; red counts fastest, then green, then blue.
    for (int blue = 0; blue < 6; ++blue)
        for (int green = 0; green < 6; ++green)
            for (int red = 0; red < 6; ++red) {
                // Red counts fastest, so entry 43 = 36 + 6 + 1 is (51, 51, 51), the same value the
                // spot checks expect.
                const int i = 36 * blue + 6 * green + red;
                const rgb got = entry_of(room_palette, i);
                EXPECT_EQ(got.red, 51 * red) << "entry " << i;
                EXPECT_EQ(got.green, 51 * green) << "entry " << i;
                EXPECT_EQ(got.blue, 51 * blue) << "entry " << i;
            }
}

// The room entry nearest to a colour found another way than nearest_color
// does: every distance worked out, then the first of the smallest.
int nearest_room_entry_by_distances(int red, int green, int blue) {
    // Squared distances are enough, since only their order matters and a square root would not
    // change which entry is smallest.
    std::array<int, 256> distance{};
    for (int i = 0; i < 256; ++i) {
        const rgb e = entry_of(room_palette, i);
        distance[i] = (e.red - red) * (e.red - red) + (e.green - green) * (e.green - green) +
                      (e.blue - blue) * (e.blue - blue);
    }
    // min_element returns the first of equal minima, which is the lowest-index rule; for black
    // that is entry 0 and never 253 to 255.
    return static_cast<int>(std::min_element(distance.begin(), distance.end()) - distance.begin());
}

// Every entry of both tables, from their definitions: the nearest entry to the
// inverse colour (255 minus each channel) and to the colour at half brightness
// (v > 0 ? (v + 1) / 2 - 1 : 0 per channel).
TEST(colour_test, InverseAndHalftoneTablesFollowTheirDefinitions) {
    // 255 halves to 127, 170 to 84, 128 to 63, 51 to 25, 1 to 0, and 0 stays 0.
    const auto half = [](int v) { return v > 0 ? (v + 1) / 2 - 1 : 0; };
    for (int i = 0; i < 256; ++i) {
        const rgb c = entry_of(room_palette, i);
        EXPECT_EQ(inverse_table[i],
                  nearest_room_entry_by_distances(255 - c.red, 255 - c.green, 255 - c.blue))
            << "entry " << i;
        EXPECT_EQ(halftone_table[i],
                  nearest_room_entry_by_distances(half(c.red), half(c.green), half(c.blue)))
            << "entry " << i;
    }
}

// Inverting a cube level l gives 255 - l, again a cube level, so each digit d of index 36b + 6g +
// r becomes 5 - d; since 215 is 36·5 + 6·5 + 5, cube entry i maps to 215 - i.
TEST(colour_test, InverseTable) {
    for (int i = 0; i < 216; ++i) EXPECT_EQ(inverse_table[i], 215 - i) << "cube entry " << i;
    // The three trailing black entries invert to white, entry 215.
    for (int i = 253; i < 256; ++i) EXPECT_EQ(inverse_table[i], 215) << "entry " << i;
    EXPECT_EQ(inverse_table[222], 223);  // (170,170,170) -> (85,85,85)
    EXPECT_EQ(inverse_table[223], 222);
    EXPECT_EQ(inverse_table[239], 239);  // (128,128,128) inverts to (127,127,127)
    EXPECT_EQ(inverse_table[216], 229);  // (0,0,170) -> (255,255,85)
}

// Worked numbers: white halves to (127, 127, 127) and red to (127, 0, 0); (51, 0, 0) halves to
// (25, 0, 0), which is 25 from black but 26 from 51, so it lands on entry 0.
TEST(colour_test, HalftoneTable) {
    EXPECT_EQ(halftone_table[0], 0);
    EXPECT_EQ(halftone_table[215], 239);  // white -> (127,127,127)
    EXPECT_EQ(halftone_table[5], 230);    // red -> (127,0,0)
    EXPECT_EQ(halftone_table[222], 223);  // (170,170,170) -> (84,84,84)
    EXPECT_EQ(halftone_table[1], 0);      // (51,0,0) -> (25,0,0)
    for (int i = 253; i < 256; ++i) EXPECT_EQ(halftone_table[i], 0) << "entry " << i;
}

// Each case pins one rule of the search: exact matches, ties, the nearest entry, and how the entry
// count is clamped.
TEST(colour_test, NearestColorRules) {
    // Entry 1 and 3 are the same colour; entries 0 and 2 are equally far from (10,0,0).
    const bytes palette = make_palette({{20, 0, 0}, {100, 100, 100}, {0, 0, 0}, {100, 100, 100}});
    struct search {
        const char* what;
        rgb colour;
        int count;
        int expected;
    };
    // For (3, 0, 0) the squared distances are 289 to entry 0 and 9 to entry 2, so 2 wins; (10, 0,
    // 0) is 100 from both, so index 0 wins. With count 2, black is 400 from entry 0 and 30000 from
    // entry 1, so 0; with count 1000 the search stops at four entries and finds the exact black at
    // 2. A count of 0 or below gives 0.
    const search cases[] = {
        {"exact colour: first entry holding it", {100, 100, 100}, 4, 1},
        {"tie: lowest index wins", {10, 0, 0}, 4, 0},
        {"nearest", {3, 0, 0}, 4, 2},
        {"count 0", {100, 100, 100}, 0, 0},
        {"negative count", {100, 100, 100}, -5, 0},
        {"count beyond the palette is cut", {0, 0, 0}, 1000, 2},
        {"count limits the search", {0, 0, 0}, 2, 0},
    };
    for (const search& c : cases) {
        EXPECT_EQ(nearest_color(c.colour.red, c.colour.green, c.colour.blue, palette, c.count),
                  c.expected)
            << c.what;
    }
    // Black is at 0 and again at 253 to 255; the lowest index is the answer.
    EXPECT_EQ(nearest_color(0, 0, 0, room_palette, 256), 0);  // not 253..255
    EXPECT_EQ(nearest_color(255, 255, 255, room_palette, 256), 215);
    // Entry 249 is (192, 64, 208): squared distance 4 + 36 + 64 = 104.
    EXPECT_EQ(nearest_color(190, 70, 200, room_palette, 256), 249);
}

// The pixels of a conversion, or nothing when it failed.
std::optional<bytes> convert(int width, int height, int source_bits, palette_bytes source_palette,
                             const bytes& source, int target_bits, palette_bytes target_palette) {
    // The result tests as true on success, gives the pixels through *, and gives error() on
    // failure. The wrapper drops the error, so results compare directly with a byte vector or with
    // nullopt in EXPECT_EQ.
    auto converted = convert_bit_count(width, height, source_bits, source_palette, source,
                                       target_bits, target_palette);
    if (!converted) return std::nullopt;
    return std::move(*converted);
}

TEST(colour_test, EightBitPictureInRoomPaletteKeepsItsIndices) {
    // Each index 0 to 255 once, laid out as 16 × 16 pixels.
    bytes source(256);
    for (int i = 0; i < 256; ++i) source[i] = static_cast<std::uint8_t>(i);
    const std::optional<bytes> converted =
        convert(16, 16, 8, room_palette, source, 8, room_palette);
    ASSERT_TRUE(converted);
    const bytes& target = *converted;
    ASSERT_EQ(target.size(), 256u);
    // Indices below 253 are distinct colours and each one finds itself; 253 to 255 are black,
    // whose lowest entry is 0.
    for (int i = 0; i < 253; ++i) EXPECT_EQ(target[i], i);
    for (int i = 253; i < 256; ++i) EXPECT_EQ(target[i], 0) << "index " << i;
}

TEST(colour_test, MaskThresholdBetweenGrey127And128) {
    // Two 24-bit pixels, grey 127 then grey 128, stored blue, green, red.
    const bytes grey24 = {127, 127, 127, 128, 128, 128};
    const bytes greys = make_palette({{127, 127, 127}, {128, 128, 128}});
    const bytes indexed = {0, 1};
    // Both a 1-bit target given mono_palette and one given no palette must put grey 127 at 0 and
    // grey 128 at 1, from a direct source and from an indexed one alike.
    for (palette_bytes mask : {palette_bytes(mono_palette), palette_bytes()}) {
        EXPECT_EQ(convert(2, 1, 24, {}, grey24, 1, mask), (bytes{0, 1}));
        EXPECT_EQ(convert(2, 1, 1, greys, indexed, 1, mask), (bytes{0, 1}));
    }
}

TEST(colour_test, OneBitSourceWithoutPaletteIsBlackAndWhite) {
    // Unpacked: one byte per pixel, even for 1 bit.
    const bytes source = {0, 1, 1, 0};
    EXPECT_EQ(convert(2, 2, 1, {}, source, 24, {}),
              (bytes{0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0}));
    EXPECT_EQ(convert(2, 2, 1, {}, source, 1, {}), source);
    // Without a source palette 1 is white, which is room entry 215, and 0 is black, entry 0.
    EXPECT_EQ(convert(2, 2, 1, {}, source, 8, room_palette), (bytes{0, 215, 215, 0}));
}

// One table per class of conversion: every row is one picture of a few pixels
// with its expected bytes, worked out from the pixel formats.
struct conversion_case {
    const char* what;
    int source_bits;
    // Empty for direct sources and for a 1-bit source without a palette.
    bytes source_palette;
    bytes source;
    int target_bits;
    bytes target_palette;
    // Target pixels, one byte per pixel for 1-, 4- and 8-bit targets and 2, 3 or 4 bytes for the
    // direct ones.
    bytes expected;
};

void check_cases(const std::vector<conversion_case>& cases) {
    for (const conversion_case& c : cases) {
        // Bits rounded up to whole bytes: 1, 4 and 8 bits give 1 byte, 16 gives 2, 24 gives 3, 32
        // gives 4. Every source here holds one pixel per byte at most, with no packing.
        const int bpp = (c.source_bits + 7) / 8;
        const int pixels = static_cast<int>(c.source.size()) / bpp;
        EXPECT_EQ(convert(pixels, 1, c.source_bits, c.source_palette, c.source, c.target_bits,
                          c.target_palette),
                  c.expected)
            << c.what;
        // The same picture as one column must give the same bytes.
        EXPECT_EQ(convert(1, pixels, c.source_bits, c.source_palette, c.source, c.target_bits,
                          c.target_palette),
                  c.expected)
            << c.what << " (one column)";
    }
}

// A vector copy of room_palette, so the room palette can sit in a conversion_case field.
bytes room() { return bytes(room_palette.begin(), room_palette.end()); }

TEST(colour_test, IndexedToIndexed) {
    // Nine chosen colours; entries 9 to 15 fill up the 16 a 4-bit palette needs with black.
    const bytes four = make_palette({{0, 0, 0},
                                     {255, 0, 0},
                                     {0, 255, 0},
                                     {0, 0, 255},
                                     {190, 70, 200},
                                     {255, 255, 255},
                                     {128, 128, 128},
                                     {200, 200, 200},
                                     {10, 10, 10},
                                     {0, 0, 0},
                                     {0, 0, 0},
                                     {0, 0, 0},
                                     {0, 0, 0},
                                     {0, 0, 0},
                                     {0, 0, 0},
                                     {0, 0, 0}});
    const bytes mask = make_palette({{0, 0, 0}, {255, 255, 255}});
    // Worked: (200, 200, 200) goes to room entry 172 = 144 + 24 + 4, which is (204, 204, 204), and
    // (10, 10, 10) goes to black. Into the mask, red is 65025 from black but twice that from
    // white, so 0; grey 128 is nearer white, so 1. Room entry 222 (170, 170, 170) is 2700 from
    // entry 7 but 5292 from grey 128, so 7. From 1 bit, 1 takes entry 1's blue (180) and 0 takes
    // red (5); without a palette, white gives 5.
    const std::vector<conversion_case> cases = {
        {"4 -> 8 room",
         4,
         four,
         {0, 1, 2, 3, 4, 5, 6, 7, 8},
         8,
         room(),
         {0, 5, 30, 180, 249, 215, 239, 172, 0}},
        {"4 -> 1 mask", 4, four, {0, 1, 5, 6, 7, 8}, 1, mask, {0, 0, 1, 1, 1, 0}},
        {"8 room -> 4", 8, room(), {5, 30, 215, 222}, 4, four, {1, 2, 5, 7}},
        {"1 -> 8 own palette",
         1,
         make_palette({{255, 0, 0}, {0, 0, 255}}),
         {1, 0, 1},
         8,
         room(),
         {180, 5, 180}},
        {"1 -> 4 without source palette", 1, {}, {1, 0}, 4, four, {5, 0}},
    };
    check_cases(cases);
}

TEST(colour_test, IndexedToDirect) {
    // Channels narrow to 5 bits by dropping the low three: 255 → 31, 128 → 16, 7 → 0, 16 → 2.
    // Words are written little-endian with bit 15 clear.
    const bytes pal = make_palette({{255, 128, 7}, {8, 16, 255}});
    const std::vector<conversion_case> cases = {
        // (192,64,208): 24<<10 | 8<<5 | 26 = 0x611A
        {"8 -> 16", 8, room(), {249, 215, 0}, 16, {}, {0x1A, 0x61, 0xFF, 0x7F, 0x00, 0x00}},
        // (255,128,7): 31<<10 | 16<<5 | 0 = 0x7E00; (8,16,255): 1<<10 | 2<<5 | 31 = 0x045F
        {"1 -> 16", 1, pal, {0, 1}, 16, {}, {0x00, 0x7E, 0x5F, 0x04}},
        {"1 -> 24", 1, pal, {0, 1}, 24, {}, {7, 128, 255, 255, 16, 8}},
        {"1 -> 32", 1, pal, {1, 0}, 32, {}, {255, 16, 8, 0, 7, 128, 255, 0}},
        {"8 -> 32 room", 8, room(), {250}, 32, {}, {240, 144, 32, 0}},
    };
    check_cases(cases);
}

// Direct sources are read as blue, green, red, so {208, 64, 192} is (192, 64, 208), which is entry
// 249. 16-bit channels widen as (v << 3) | (v >> 2) and bit 15 is ignored. Without a palette a
// 1-bit target puts grey 200 at 1 and grey 20 at 0; in the 4-bit case the bytes {0, 0, 255} are
// red, entry 1.
TEST(colour_test, DirectToIndexed) {
    const std::vector<conversion_case> cases = {
        // 0x7FFF and 0xFFFF widen to white; red 16 widens to 132 -> (132,0,0) is
        // nearer 230 (128,0,0) than 2 (102,0,0) or 3 (153,0,0).
        {"16 -> 8",
         16,
         {},
         {0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0x40, 0x00, 0x00},
         8,
         room(),
         {215, 215, 230, 0}},
        {"24 -> 8",
         24,
         {},
         {208, 64, 192, 0, 0, 255, 1, 1, 1, 255, 0, 0},
         8,
         room(),
         {249, 5, 0, 180}},
        {"32 -> 8 ignores the fourth byte",
         32,
         {},
         {0, 255, 0, 77, 255, 255, 255, 255},
         8,
         room(),
         {30, 215}},
        {"24 -> 1 without palette", 24, {}, {200, 200, 200, 20, 20, 20}, 1, {}, {1, 0}},
        {"24 -> 4",
         24,
         {},
         {0, 0, 255, 255, 0, 0},
         4,
         make_palette({{0, 0, 0},
                       {255, 0, 0},
                       {0, 0, 255},
                       {0, 0, 0},
                       {0, 0, 0},
                       {0, 0, 0},
                       {0, 0, 0},
                       {0, 0, 0},
                       {0, 0, 0},
                       {0, 0, 0},
                       {0, 0, 0},
                       {0, 0, 0},
                       {0, 0, 0},
                       {0, 0, 0},
                       {0, 0, 0},
                       {0, 0, 0}}),
         {1, 2}},
    };
    check_cases(cases);
}

// Equal bit counts copy bytes unchanged, including bit 15 of a 16-bit word and the fourth byte of
// a 32-bit pixel. In the 32 → 16 case the second pixel has blue 16, which narrows to 2, so the
// word is 0x0002.
TEST(colour_test, DirectToDirect) {
    const std::vector<conversion_case> cases = {
        {"16 -> 16 copies bit 15 too",
         16,
         {},
         {0x34, 0x92, 0xFF, 0xFF},
         16,
         {},
         {0x34, 0x92, 0xFF, 0xFF}},
        {"24 -> 24", 24, {}, {1, 2, 3, 4, 5, 6}, 24, {}, {1, 2, 3, 4, 5, 6}},
        {"32 -> 32 keeps the fourth byte", 32, {}, {1, 2, 3, 4}, 32, {}, {1, 2, 3, 4}},
        // 0x4000: red 16 -> 132; 0x0200: green 16 -> 132; 0x8001: blue 1 -> 8
        {"16 -> 24 widens",
         16,
         {},
         {0x00, 0x40, 0x00, 0x02, 0x01, 0x80, 0xFF, 0x7F},
         24,
         {},
         {0, 0, 132, 0, 132, 0, 8, 0, 0, 255, 255, 255}},
        {"16 -> 32 widens",
         16,
         {},
         {0xFF, 0xFF, 0x1F, 0x00},
         32,
         {},
         {255, 255, 255, 0, 255, 0, 0, 0}},
        {"24 -> 16 narrows",
         24,
         {},
         {255, 255, 255, 7, 8, 255},
         16,
         {},
         // white -> 0x7FFF; blue 7/8=0, green 8/8=1, red 31 -> 0x7C20
         {0xFF, 0x7F, 0x20, 0x7C}},
        {"32 -> 16 narrows",
         32,
         {},
         {255, 255, 255, 255, 16, 0, 0, 99},
         16,
         {},
         {0xFF, 0x7F, 0x02, 0x00}},
        {"24 -> 32 appends 0", 24, {}, {1, 2, 3, 4, 5, 6}, 32, {}, {1, 2, 3, 0, 4, 5, 6, 0}},
        {"32 -> 24 drops the fourth byte",
         32,
         {},
         {1, 2, 3, 9, 4, 5, 6, 9},
         24,
         {},
         {1, 2, 3, 4, 5, 6}},
    };
    check_cases(cases);
}

// Refusals that were silent stay silent: a failure without lines to print.
TEST(colour_test, RefusalsFailWithoutLines) {
    // Sixteen bytes: enough for 4 × 4 pixels at 8 bits but not at 24, which would need 48; 5 × 4
    // would need 20.
    const bytes pixels(16, 1);
    struct refusal {
        const char* what;
        int width;
        int height;
        int source_bits;
        palette_bytes source_palette;
        int target_bits;
        palette_bytes target_palette;
    };
    const std::array<std::uint8_t, 12> short_palette{};  // 3 entries
    // Each row breaks a single rule: an unsupported bit count, a missing or short palette (a 4-bit
    // palette needs 64 bytes, a 1-bit one 8), a negative size, too few source bytes, or a size of
    // INT_MAX by INT_MAX.
    const refusal cases[] = {
        {"source bit count 2", 4, 4, 2, {}, 8, room_palette},
        {"source bit count 0", 4, 4, 0, {}, 24, {}},
        {"4-bit source without palette", 4, 4, 4, {}, 24, {}},
        {"8-bit source without palette", 4, 4, 8, {}, 8, room_palette},
        {"8-bit target without palette", 4, 4, 24, {}, 8, {}},
        {"4-bit target without palette", 2, 2, 8, room_palette, 4, {}},
        {"4-bit source palette too short", 4, 4, 4, short_palette, 24, {}},
        {"1-bit target palette too short", 4, 4, 8, room_palette, 1,
         palette_bytes(mono_palette).first(4)},
        {"source buffer too small for 24 bits", 4, 4, 24, {}, 8, room_palette},
        {"target bit count 12", 4, 4, 8, room_palette, 12, {}},
        {"target bit count -1", 4, 4, 8, room_palette, -1, {}},
        {"negative width", -4, 4, 8, room_palette, 8, room_palette},
        {"negative height", 4, -4, 8, room_palette, 8, room_palette},
        {"more pixels than source bytes", 5, 4, 8, room_palette, 8, room_palette},
        {"huge picture", INT_MAX, INT_MAX, 32, {}, 32, {}},
        {"huge picture, one byte per pixel", INT_MAX, INT_MAX, 8, room_palette, 8, room_palette},
    };
    for (const refusal& c : cases) {
        const auto converted = convert_bit_count(c.width, c.height, c.source_bits, c.source_palette,
                                                 pixels, c.target_bits, c.target_palette);
        ASSERT_FALSE(converted) << c.what;
        // Such a failure carries no lines to print, unlike running out of memory, which carries
        // one line.
        EXPECT_TRUE(converted.error().lines.empty()) << c.what;
    }
}

// Exactly width x height target pixels, whatever the target bit count.
TEST(colour_test, ResultHoldsExactlyTheTargetPixels) {
    // Six grey pixels of (200, 200, 200) in 24 bits.
    const bytes source(3 * 2 * 3, 200);  // 3 x 2 pixels of 24 bits
    const bytes four(16 * 4, 0);
    for (const auto& [bits, palette] :
         {std::pair{1, palette_bytes()}, std::pair{4, palette_bytes(four)},
          std::pair{8, palette_bytes(room_palette)}, std::pair{16, palette_bytes()},
          std::pair{24, palette_bytes()}, std::pair{32, palette_bytes()}}) {
        const std::optional<bytes> target = convert(3, 2, 24, {}, source, bits, palette);
        ASSERT_TRUE(target) << bits << " bits";
        // Six pixels times whole bytes per pixel: 6 for 1, 4 and 8 bits, then 12, 18 and 24, so
        // indexed targets are unpacked too.
        EXPECT_EQ(target->size(), 6u * static_cast<std::size_t>((bits + 7) / 8)) << bits << " bits";
    }
}

TEST(colour_test, EmptyPictureConvertsToNothing) {
    // A zero width needs no source bytes and succeeds with an empty result rather than failing.
    EXPECT_EQ(convert(0, 7, 24, {}, bytes(), 8, room_palette), bytes());
}

// Bytes of address space the process holds now.
std::uint64_t address_space_in_use() {
    // The first field of /proc/self/statm is the total program size in pages; this reading works
    // on Linux only.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    // A missing file or an unreadable field gives 0, which the caller treats as a size it cannot
    // use.
    if (statm == nullptr || std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    if (statm != nullptr) std::fclose(statm);
    // Pages times the page size from sysconf, in bytes.
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// In a child process whose address space leaves 16 MiB free, converts 2048 x
// 4096 8-bit pixels to 32 bits (32 MiB); exits 0 when that gave exactly the
// memory line, 1 otherwise.
[[noreturn]] void convert_with_little_memory(const bytes& source, int source_bits) {
    // The 8 MiB source already exists when this runs, so it is counted in in_use and is not part
    // of the 16 MiB headroom.
    const std::uint64_t in_use = address_space_in_use();
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = in_use + (std::uint64_t{16} << 20);
    // Exit code 2 when the size is unknown or the limit cannot be set, which EXPECT_EXIT with code
    // 0 reports as a failure rather than letting the call run without the limit.
    if (in_use == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
    const auto converted = convert_bit_count(2048, 4096, source_bits, room_palette, source, 32, {});
    // Success for this child means a failure whose lines are exactly the one memory line.
    const bool memory_line = !converted && converted.error().lines ==
                                               std::vector<std::string>{"error: memory exhaust!\n"};
    // _Exit ends the child at once, without destructors or atexit handlers.
    std::_Exit(memory_line ? 0 : 1);
}

TEST(colour_test, MemoryRunningOutGivesTheMemoryLine) {
    if (instrumented) GTEST_SKIP() << "sanitizers' allocators do not fail an allocation quietly";
    // 2048 × 4096 = 8 Mi pixels of index 7, one byte each.
    const bytes source(std::size_t{2048} * 4096, 7);
    EXPECT_EXIT(convert_with_little_memory(source, 8), ::testing::ExitedWithCode(0), "");
    // The target is allocated before the formats are looked at, so the memory
    // line comes first even for a source bit count that would be refused.
    EXPECT_EXIT(convert_with_little_memory(source, 2), ::testing::ExitedWithCode(0), "");
    // With memory enough, the same conversion succeeds.
    const auto converted = convert_bit_count(2048, 4096, 8, room_palette, source, 32, {});
    // With no limit the 32 MiB result is allocated.
    ASSERT_TRUE(converted);
    // Four target bytes per pixel.
    EXPECT_EQ(converted->size(), source.size() * 4);
}

TEST(colour_test, IndexBeyondThePaletteConvertsAsIndexZero) {
    // A 1-bit palette has two entries and a 4-bit one sixteen; larger bytes
    // cannot come from a file but must not read outside the palette.
    const bytes mono_source = {0, 1, 2, 255};
    // Entry 0 is red, room entry 5, and entry 1 is green, entry 30; indices 2 and 255 fall back to
    // entry 0 and so also give 5.
    EXPECT_EQ(
        convert(4, 1, 1, make_palette({{255, 0, 0}, {0, 255, 0}}), mono_source, 8, room_palette),
        (bytes{5, 30, 5, 5}));
    const bytes four_source = {16, 3};
    bytes four(16 * 4, 0);
    // Byte 0 is entry 0's blue; byte 12 = 3 × 4 is entry 3's blue. Index 16 is past the sixteen
    // entries and converts as entry 0, giving 24-bit bytes 9, 0, 0; index 3 gives 200, 0, 0.
    four[0] = 9;  // entry 0 blue 9
    four[12] = 200;
    EXPECT_EQ(convert(2, 1, 4, four, four_source, 24, {}), (bytes{9, 0, 0, 200, 0, 0}));
}

// A conversion taken in pieces gives what the whole conversion gives; the
// pieces share one search.
TEST(colour_test, ConversionInPiecesEqualsTheWholeConversion) {
    std::mt19937 rng(5);
    bytes source(3 * 100);
    // Each channel takes one of 0, 85, 170 or 255, so colours repeat between the pieces.
    for (std::uint8_t& b : source) b = static_cast<std::uint8_t>(rng() % 4 * 85);
    const std::optional<bytes> whole = convert(100, 1, 24, {}, source, 8, room_palette);
    ASSERT_TRUE(whole);
    std::optional<pixel_conversion> conversion = start_conversion(24, {}, 8, room_palette);
    ASSERT_TRUE(conversion);
    // Pre-filled with 0xEE, so a pixel that no piece writes keeps that value.
    bytes pieces(100, 0xEE);
    // Pieces of 30, 30, 30 and 10 pixels: the source advances 3 bytes per pixel and the target 1.
    for (std::size_t at = 0; at < 100; at += 30) {
        const std::size_t pixels = std::min<std::size_t>(30, 100 - at);
        ASSERT_TRUE(convert_pixels(*conversion, std::span(source).subspan(3 * at),
                                   std::span(pieces).subspan(at), pixels));
    }
    EXPECT_EQ(pieces, *whole);
}

TEST(colour_test, ConversionRefusals) {
    // Bit count 2 is refused as a source, 12 as a target, and an 8-bit source needs a palette.
    EXPECT_FALSE(start_conversion(2, {}, 8, room_palette));
    EXPECT_FALSE(start_conversion(24, {}, 12, {}));
    EXPECT_FALSE(start_conversion(8, {}, 24, {}));  // 8-bit source without palette
    // 1020 bytes hold 255 entries, one fewer than an 8-bit target needs.
    EXPECT_FALSE(start_conversion(24, {}, 8, palette_bytes(room_palette).first(1020)));
    EXPECT_TRUE(start_conversion(1, {}, 24, {}));  // black and white without palette

    const bytes source = {1, 2, 3, 4, 5, 6};
    bytes target(2, 0xEE);
    // A default-constructed pixel_conversion was never started and refuses to convert.
    pixel_conversion not_started;
    EXPECT_FALSE(convert_pixels(not_started, source, target, 2));
    std::optional<pixel_conversion> conversion = start_conversion(24, {}, 8, room_palette);
    ASSERT_TRUE(conversion);
    // Two 24-bit pixels need 6 source bytes and 2 target bytes; each call gives one byte fewer.
    EXPECT_FALSE(convert_pixels(*conversion, std::span(source).first(5), target, 2));
    EXPECT_FALSE(convert_pixels(*conversion, source, std::span(target).first(1), 2));
    EXPECT_EQ(target, bytes(2, 0xEE));  // nothing written by a refusal
    EXPECT_TRUE(convert_pixels(*conversion, source, target, 2));
    EXPECT_EQ(target, (bytes{0, 0}));  // (3,2,1) and (6,5,4) are nearest black
}

// Fast path against the plain linear search --------------------------------

struct random_picture {
    bytes pixels;
    int bits;
};

// Random pixels mixed with colours exactly on palette entries and halfway
// between two entries (ties for the lowest-index rule).
bytes random_colours(std::mt19937& rng, palette_bytes palette, int entries, int count) {
    // Triples come out in red, green, blue order, unlike the bitmap layout the conversion reads.
    bytes rgb_triples;
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> pick(0, entries - 1);
    // Kinds 0 and 3 keep the random colour, so about half the pixels are random, a quarter sit
    // exactly on an entry, and a quarter sit between two.
    std::uniform_int_distribution<int> kind(0, 3);
    for (int p = 0; p < count; ++p) {
        int r = byte(rng), g = byte(rng), b = byte(rng);
        const int k = kind(rng);
        if (k == 1) {
            const rgb e = entry_of(palette, pick(rng));
            r = e.red, g = e.green, b = e.blue;
        } else if (k == 2) {
            const rgb e = entry_of(palette, pick(rng));
            const rgb f = entry_of(palette, pick(rng));
            // Integer halves round down: entries at 0 and 51 give 25.
            r = (e.red + f.red) / 2, g = (e.green + f.green) / 2, b = (e.blue + f.blue) / 2;
        }
        rgb_triples.insert(rgb_triples.end(),
                           {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                            static_cast<std::uint8_t>(b)});
    }
    return rgb_triples;
}

// Palettes that stress the search: the room palette, random ones, repeated
// entries, and entries on a coarse lattice so that many colours tie.
std::vector<std::pair<std::string, bytes> > test_palettes(std::mt19937& rng) {
    std::vector<std::pair<std::string, bytes> > out;
    out.emplace_back("room", room());
    std::uniform_int_distribution<int> byte(0, 255);
    // The generic lambda takes any generator of rgb and writes each result in bitmap layout with a
    // zero fourth byte.
    auto random_palette = [&](int entries, auto colour) {
        bytes p;
        for (int i = 0; i < entries; ++i) {
            const rgb c = colour();
            p.insert(p.end(),
                     {static_cast<std::uint8_t>(c.blue), static_cast<std::uint8_t>(c.green),
                      static_cast<std::uint8_t>(c.red), 0});
        }
        return p;
    };
    out.emplace_back("random 16", random_palette(16, [&] {
                         return rgb{byte(rng), byte(rng), byte(rng)};
                     }));
    out.emplace_back("random 256", random_palette(256, [&] {
                         return rgb{byte(rng), byte(rng), byte(rng)};
                     }));
    std::uniform_int_distribution<int> lattice(0, 4);
    out.emplace_back("lattice 256 with repeats", random_palette(256, [&] {
                         // Five levels per channel allow only 125 colours, so a palette of 256
                         // entries must repeat some.
                         return rgb{lattice(rng) * 60, lattice(rng) * 32, lattice(rng) * 48};
                     }));
    std::uniform_int_distribution<int> narrow(120, 127);
    // Channels from 120 to 127 allow 512 colours close together, so many distances differ by
    // little or tie.
    out.emplace_back("clustered 256", random_palette(256, [&] {
                         return rgb{narrow(rng), narrow(rng), narrow(rng)};
                     }));
    // Every byte is 77, so every entry is (77, 77, 77), every search ties, and entry 0 must always
    // win.
    out.emplace_back("all the same 256", bytes(1024, 77));
    // White before black, a 1-bit palette in which a dark colour has to reach past index 0.
    out.emplace_back("two", make_palette({{255, 255, 255}, {0, 0, 0}}));
    return out;
}

// Entries a palette needs for an indexed bit count: 2 for 1 bit, 16 for 4 bits, 256 otherwise.
int entries_for(int bits) { return bits == 1 ? 2 : bits == 4 ? 16 : 256; }

TEST(colour_test, FastSearchEqualsPlainSearch) {
    for (unsigned seed : {1u, 2u, 3u, 20240601u}) {
        std::mt19937 rng(seed);
        for (const auto& [name, palette] : test_palettes(rng)) {
            const int entries = static_cast<int>(palette.size() / 4);
            // The target bit count is chosen from the palette's size; the check after it catches a
            // palette of any other size.
            const int target_bits = entries == 2 ? 1 : entries == 16 ? 4 : 8;
            ASSERT_EQ(entries, entries_for(target_bits));
            const int width = 97, height = 41;
            const bytes colours = random_colours(rng, palette, entries, width * height);
            for (int source_bits : {24, 32}) {
                const int step = source_bits / 8;
                // The 0xEE fill stays as the fourth byte of 32-bit pixels, which the conversion
                // must ignore.
                bytes source(static_cast<std::size_t>(width) * height * step, 0xEE);
                for (int p = 0; p < width * height; ++p) {
                    // Triples are red, green, blue, while the source wants blue, green, red.
                    source[p * step] = colours[p * 3 + 2];
                    source[p * step + 1] = colours[p * 3 + 1];
                    source[p * step + 2] = colours[p * 3];
                }
                const std::optional<bytes> converted =
                    convert(width, height, source_bits, {}, source, target_bits, palette);
                ASSERT_TRUE(converted);
                const bytes& fast = *converted;
                int mismatches = 0;
                for (int p = 0; p < width * height; ++p) {
                    const int plain = nearest_color(colours[p * 3], colours[p * 3 + 1],
                                                    colours[p * 3 + 2], palette, entries);
                    // Every mismatch is counted, but at most five are printed per palette and bit
                    // count.
                    if (fast[p] != plain && ++mismatches <= 5) {
                        ADD_FAILURE() << name << " seed " << seed << " bits " << source_bits
                                      << " colour " << int{colours[p * 3]} << ","
                                      << int{colours[p * 3 + 1]} << "," << int{colours[p * 3 + 2]}
                                      << ": fast " << int{fast[p]} << " plain " << plain;
                    }
                }
                EXPECT_EQ(mismatches, 0) << name << " seed " << seed;
            }
        }
    }
}

// Ties exactly at the corner of an aligned block of the RGB cube: f sits on one
// corner of a block of side s, p on the opposite corner, and e just as far
// beyond p. A search that prunes entries by their distance to such a block
// must keep e although it only ties, because it may have the lower index.
TEST(colour_test, FastSearchKeepsTiesAtBlockCorners) {
    for (int side : {2, 4, 8, 16, 32, 64}) {
        // Blocks are aligned to multiples of the side, and the bound keeps e at 255 or below. With
        // side 4 and base 0, p is 3 and e is 6, both 3 per channel from p.
        for (int base = 0; base + 2 * (side - 1) <= 255; base += side) {
            const int p = base + side - 1;
            const int e = p + side - 1;
            const bytes source = {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p),
                                  static_cast<std::uint8_t>(p)};
            for (const bytes& palette : {make_palette({{e, e, e}, {base, base, base}}),
                                         make_palette({{base, base, base}, {e, e, e}})}) {
                // Base and e are equally far from p, so the result must be index 0 in either
                // order: base at 0 in one palette, e at 0 in the other.
                EXPECT_EQ(convert(1, 1, 24, {}, source, 1, palette), bytes{0})
                    << "side " << side << " base " << base;
            }
        }
    }
}

TEST(colour_test, FastSearchEqualsPlainSearchForEvery16BitColour) {
    std::mt19937 rng(7);
    // Each 16-bit word once, low byte first, as a 256 × 256 picture.
    bytes source(65536 * 2);
    for (int word = 0; word < 65536; ++word) {
        source[word * 2] = static_cast<std::uint8_t>(word & 0xFF);
        source[word * 2 + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    for (const auto& [name, palette] : test_palettes(rng)) {
        const int entries = static_cast<int>(palette.size() / 4);
        const int target_bits = entries == 2 ? 1 : entries == 16 ? 4 : 8;
        const std::optional<bytes> converted =
            convert(256, 256, 16, {}, source, target_bits, palette);
        ASSERT_TRUE(converted);
        const bytes& fast = *converted;
        int mismatches = 0;
        for (int word = 0; word < 65536; ++word) {
            // Widening as the conversion does it: 31 → 255 and 16 → 132; bit 15 is masked out, so
            // words with it set expect the same result as those without.
            auto widen = [](int v) { return (v << 3) | (v >> 2); };
            const int plain = nearest_color(widen((word >> 10) & 31), widen((word >> 5) & 31),
                                            widen(word & 31), palette, entries);
            if (fast[word] != plain) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0) << name;
    }
}

// A 1024 x 1024 picture of random colours must convert far faster than one
// linear search per pixel. The bound is well under the usual gain so that a
// busy machine does not make the test flaky.
TEST(colour_test, FastSearchIsMuchFasterThanLinearScan) {
#ifndef NDEBUG
    // Debug builds skip the test, because the timing there says nothing about the optimised code.
    GTEST_SKIP() << "timing is only meaningful in an optimised build";
#endif
    if (instrumented) GTEST_SKIP() << "timing is not meaningful under sanitizers";
    const int side = 1024;
    std::mt19937 rng(11);
    bytes source(static_cast<std::size_t>(side) * side * 3);
    for (auto& b : source) b = static_cast<std::uint8_t>(rng());
    using clock = std::chrono::steady_clock;
    // The best of three rounds is kept for each method, so one slow round does not decide the
    // ratio.
    double fast_best = 1e9, plain_best = 1e9;
    bytes fast, plain(source.size() / 3);
    for (int round = 0; round < 3; ++round) {
        const auto t0 = clock::now();
        auto converted = convert_bit_count(side, side, 24, {}, source, 8, room_palette);
        ASSERT_TRUE(converted);
        const auto t1 = clock::now();
        // Source bytes are blue, green, red and are passed to nearest_color as red, green, blue.
        for (std::size_t p = 0; p < plain.size(); ++p) {
            plain[p] = static_cast<std::uint8_t>(nearest_color(source[p * 3 + 2], source[p * 3 + 1],
                                                               source[p * 3], room_palette, 256));
        }
        const auto t2 = clock::now();
        // The result is moved only after both clocks are read, so moving it is not timed.
        fast = std::move(*converted);
        fast_best = std::min(fast_best, std::chrono::duration<double>(t1 - t0).count());
        plain_best = std::min(plain_best, std::chrono::duration<double>(t2 - t1).count());
    }
    // Both methods must give the same pixels before their speed counts.
    EXPECT_EQ(fast, plain);
    // Puts the measured ratio into the test report even when the bound holds.
    RecordProperty("speedup", std::to_string(plain_best / fast_best));
    EXPECT_GT(plain_best / fast_best, 5.0)
        << "fast " << fast_best * 1e3 << " ms, plain " << plain_best * 1e3 << " ms";
}

}  // namespace
}  // namespace vl
