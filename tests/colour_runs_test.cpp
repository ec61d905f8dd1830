// Drawings repeat colours in runs, and the conversion to palette indices takes
// shortcuts there (a run of pixels is matched by comparing bytes with the
// pixel before). Pictures made of runs of every length, including runs that
// end on the last pixel and colours that differ only in a byte the palette
// search ignores, must convert exactly as one linear search per pixel does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bitmap.hpp"
#include "colour.hpp"

namespace vl {
namespace {

using bytes = std::vector<std::uint8_t>;

// Channels of a direct-colour pixel, as the conversion reads them.
struct channels {
    int red, green, blue;
};

channels pixel_colour(const std::uint8_t* pixel, int bits) {
    if (bits == 16) {
        const int word = pixel[0] | (pixel[1] << 8);
        auto widen = [](int v) { return (v * 8) | (v / 4); };
        return {widen((word >> 10) & 31), widen((word >> 5) & 31), widen(word & 31)};
    }
    return {pixel[2], pixel[1], pixel[0]};
}

// Runs of 1 to 9 equal pixels from a small set of colours, so that equal
// colours also meet again after other ones; 32-bit pixels get a random fourth
// byte within a run now and then, which changes the bytes but not the colour.
bytes run_picture(std::mt19937& rng, int bits, std::size_t pixels) {
    const std::size_t step = static_cast<std::size_t>(bytes_per_pixel(bits));
    std::uniform_int_distribution<int> byte(0, 255), length(1, 9), pick(0, 5), coin(0, 7);
    std::vector<bytes> colours(6, bytes(step));
    for (bytes& colour : colours)
        for (std::uint8_t& b : colour) b = static_cast<std::uint8_t>(byte(rng));
    bytes picture;
    while (picture.size() < pixels * step) {
        bytes colour = colours[static_cast<std::size_t>(pick(rng))];
        for (int n = length(rng); n > 0 && picture.size() < pixels * step; --n) {
            if (bits == 32 && coin(rng) == 0) colour[3] = static_cast<std::uint8_t>(byte(rng));
            picture.insert(picture.end(), colour.begin(), colour.end());
        }
    }
    return picture;
}

TEST(colour_runs, pictures_of_runs_convert_as_the_linear_search_does) {
    std::mt19937 rng(99);
    for (const int bits : {16, 24, 32}) {
        // Sizes around the four-pixel steps, so that runs end on the last pixel.
        for (const int width : {1, 2, 3, 4, 5, 7, 8, 9, 61, 64}) {
            for (int round = 0; round < 4; ++round) {
                SCOPED_TRACE(::testing::Message() << bits << " bits, width " << width);
                const int height = 1 + round;
                const std::size_t pixels = static_cast<std::size_t>(width * height);
                const bytes source = run_picture(rng, bits, pixels);
                const auto converted =
                    convert_bit_count(width, height, bits, {}, source, 8, room_palette);
                ASSERT_TRUE(converted);
                const bytes& target = *converted;
                ASSERT_EQ(target.size(), pixels);
                const std::size_t step = static_cast<std::size_t>(bytes_per_pixel(bits));
                for (std::size_t p = 0; p < pixels; ++p) {
                    const channels c = pixel_colour(&source[p * step], bits);
                    ASSERT_EQ(target[p], nearest_color(c.red, c.green, c.blue, room_palette, 256))
                        << "pixel " << p;
                }
            }
        }
    }
}

// Random palettes of k entries in bitmap layout; repeats draws colours from a
// handful, so that many entries repeat earlier ones.
bytes random_palette(std::mt19937& rng, int entries, bool repeats) {
    std::uniform_int_distribution<int> byte(0, 255), few(0, 5);
    bytes palette;
    std::vector<bytes> pool(6);
    for (bytes& c : pool)
        c = {static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng)),
             static_cast<std::uint8_t>(byte(rng))};
    for (int i = 0; i < entries; ++i) {
        bytes c = repeats && byte(rng) < 160 ? pool[static_cast<std::size_t>(few(rng))]
                                             : bytes{static_cast<std::uint8_t>(byte(rng)),
                                                     static_cast<std::uint8_t>(byte(rng)),
                                                     static_cast<std::uint8_t>(byte(rng))};
        // The fourth byte is not part of the colour.
        palette.insert(palette.end(), {c[0], c[1], c[2], static_cast<std::uint8_t>(byte(rng))});
    }
    return palette;
}

int entries_for(int bits) { return bits == 1 ? 2 : bits == 4 ? 16 : 256; }

// Indexed to indexed: a source colour found exactly in the target palette must
// take the lowest such entry, others the nearest one, both as nearest_color
// gives them. Source palettes take part of their colours from the target (with
// repeats there) and the rest elsewhere; pixels go beyond the source palette too.
TEST(colour_runs, indexed_sources_convert_as_nearest_color_on_palettes_with_repeats) {
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> byte(0, 255), coin(0, 1);
        for (const int target_bits : {1, 4, 8}) {
            for (const int source_bits : {1, 4, 8}) {
                SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << source_bits
                                                  << " -> " << target_bits << " bits");
                const int target_entries = entries_for(target_bits);
                const int source_entries = entries_for(source_bits);
                const bytes target_palette = random_palette(rng, target_entries, seed % 2 == 0);
                bytes source_palette = random_palette(rng, source_entries, true);
                for (int k = 0; k < source_entries; ++k) {
                    if (coin(rng) == 0) continue;
                    const auto from = static_cast<std::size_t>(byte(rng) % target_entries) * 4;
                    std::copy_n(target_palette.begin() + static_cast<std::ptrdiff_t>(from), 3,
                                source_palette.begin() + 4 * k);
                }
                const int width = 37, height = 3;
                bytes source(static_cast<std::size_t>(width * height));
                for (std::uint8_t& p : source)
                    p = static_cast<std::uint8_t>(byte(rng) < 240 ? byte(rng) % source_entries
                                                                  : byte(rng));
                const auto converted = convert_bit_count(width, height, source_bits, source_palette,
                                                         source, target_bits, target_palette);
                ASSERT_TRUE(converted);
                const bytes& target = *converted;
                ASSERT_EQ(target.size(), source.size());
                for (std::size_t p = 0; p < source.size(); ++p) {
                    const std::size_t k = source[p] < source_entries ? source[p] : 0;
                    const int expected =
                        nearest_color(source_palette[4 * k + 2], source_palette[4 * k + 1],
                                      source_palette[4 * k], target_palette, target_entries);
                    ASSERT_EQ(target[p], expected) << "pixel " << p << " value " << +source[p];
                }
            }
        }
    }
}

// 1-bit sources (masks): 1 takes entry 1's colour, 0 and anything beyond the
// palette entry 0's, with the source's palette or black and white without one,
// into every target bit count; widths around the 16-pixel steps.
TEST(colour_runs, one_bit_sources_convert_pixel_by_pixel) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 6; ++round) {
        const bytes own = random_palette(rng, 2, round == 5);
        for (const bool with_palette : {true, false}) {
            const bytes used = with_palette ? own : bytes(mono_palette.begin(), mono_palette.end());
            for (const int target_bits : {1, 4, 8, 16, 24, 32}) {
                const bytes target_palette =
                    target_bits == 8   ? bytes(room_palette.begin(), room_palette.end())
                    : target_bits <= 4 ? random_palette(rng, entries_for(target_bits), true)
                                       : bytes{};
                for (const int width : {1, 15, 16, 17, 33}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "round " << round << (with_palette ? ", own palette" : ", none")
                                 << ", to " << target_bits << " bits, width " << width);
                    const int height = 2;
                    bytes source(static_cast<std::size_t>(width * height));
                    for (std::uint8_t& p : source)
                        p = static_cast<std::uint8_t>(byte(rng) < 224 ? byte(rng) & 1 : byte(rng));
                    const auto converted = convert_bit_count(
                        width, height, 1, with_palette ? palette_bytes(own) : palette_bytes(),
                        source, target_bits, target_palette);
                    ASSERT_TRUE(converted);
                    const bytes& target = *converted;
                    const std::size_t step = static_cast<std::size_t>(bytes_per_pixel(target_bits));
                    ASSERT_EQ(target.size(), source.size() * step);
                    for (std::size_t p = 0; p < source.size(); ++p) {
                        const std::size_t k = source[p] == 1 ? 1 : 0;
                        const int red = used[4 * k + 2], green = used[4 * k + 1],
                                  blue = used[4 * k];
                        const std::uint8_t* got = &target[p * step];
                        if (target_bits <= 8) {
                            ASSERT_EQ(got[0], nearest_color(red, green, blue, target_palette,
                                                            entries_for(target_bits)))
                                << "pixel " << p << " value " << +source[p];
                        } else if (target_bits == 16) {
                            const int word = (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3);
                            ASSERT_EQ(got[0] | got[1] << 8, word) << "pixel " << p;
                        } else {
                            ASSERT_EQ(got[0], blue) << "pixel " << p;
                            ASSERT_EQ(got[1], green) << "pixel " << p;
                            ASSERT_EQ(got[2], red) << "pixel " << p;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace vl
