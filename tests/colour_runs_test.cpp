// Drawings repeat colours in runs, and the conversion to palette indices takes
// shortcuts there (a run of pixels is matched by comparing bytes with the
// pixel before). Pictures made of runs of every length, including runs that
// end on the last pixel and colours that differ only in a byte the palette
// search ignores, must convert exactly as one linear search per pixel does.
#include <gtest/gtest.h>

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
    build_room_palette();
    std::mt19937 rng(99);
    for (const int bits : {16, 24, 32}) {
        // Sizes around the four-pixel steps, so that runs end on the last pixel.
        for (const int width : {1, 2, 3, 4, 5, 7, 8, 9, 61, 64}) {
            for (int round = 0; round < 4; ++round) {
                SCOPED_TRACE(::testing::Message() << bits << " bits, width " << width);
                const int height = 1 + round;
                const std::size_t pixels = static_cast<std::size_t>(width * height);
                const bytes source = run_picture(rng, bits, pixels);
                bytes target;
                ASSERT_EQ(
                    convert_bit_count(width, height, bits, {}, &source, 8, room_palette, &target),
                    0);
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

}  // namespace
}  // namespace vl
