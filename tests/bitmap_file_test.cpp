// A picture file laid out in memory (bitmap_image) must hold exactly the bytes
// write_bitmap writes for the same header, palette and pixels, for every bit
// count and for widths whose rows need padding. Rows are painted through row()
// and stride() the way the programs paint them, and the layout is also checked
// against sizes worked out from the format: 54 header bytes, 4-byte palette
// entries, rows of ceil(width * bits / 32) * 4 bytes, bottom row first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "bitmap.hpp"

namespace vl {
namespace {

using bytes = std::vector<std::uint8_t>;
using file_ptr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::uint32_t le32(const bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Everything a writer put into a temporary stream.
template <typename Write>
bytes written_bytes(Write write, bool& result) {
    file_ptr file(std::tmpfile(), &std::fclose);
    if (!file) return {};
    result = write(file.get());
    std::fflush(file.get());
    const long size = std::ftell(file.get());
    std::rewind(file.get());
    bytes out(static_cast<std::size_t>(size > 0 ? size : 0));
    if (!out.empty() && std::fread(out.data(), 1, out.size(), file.get()) != out.size()) return {};
    return out;
}

int entries_of(int bits) { return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0; }

// Random pixels in pixel_buffer layout; 1- and 4-bit pixels stay inside their range.
bytes random_pixels(std::mt19937& rng, int width, int height, int bits) {
    const int high = bits == 1 ? 1 : bits == 4 ? 15 : 255;
    std::uniform_int_distribution<int> value(0, high);
    bytes out(static_cast<std::size_t>(width) * height * bytes_per_pixel(bits));
    for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(value(rng));
    return out;
}

// Paints row y of the file from one pixel_buffer row, packing 1- and 4-bit
// pixels high bits first as the file holds them.
void paint_row(bitmap_image& file, std::size_t y, const std::uint8_t* row, int width, int bits) {
    std::uint8_t* out = file.row(y);
    if (bits >= 8) {
        std::copy_n(row, static_cast<std::size_t>(width) * bytes_per_pixel(bits), out);
        return;
    }
    const int per_byte = 8 / bits;
    for (int x = 0; x < width; ++x) {
        const int shift = 8 - bits * (x % per_byte + 1);
        out[x / per_byte] |= static_cast<std::uint8_t>(row[x] << shift);
    }
}

struct layout_case {
    int bits;
    int width;
    std::size_t row_bytes;  // ceil(width * bits / 32) * 4
};

// clang-format off
constexpr layout_case layout_cases[] = {
    // bits width row bytes
    { 1,    1,   4},
    { 1,   33,   8},
    { 1,   13,   4},
    { 4,    1,   4},
    { 4,    9,   8},
    { 4,    7,   4},
    { 8,    1,   4}, { 8, 2, 4}, { 8, 3, 4}, { 8, 4, 4}, { 8, 5, 8}, { 8, 6, 8}, { 8, 7, 8},
    { 8,   66,  68},
    {16,    1,   4},
    {16,    3,   8},
    {16,    4,   8},
    {24,    1,   4},
    {24,    5,  16},
    {24,    4,  12},
    {32,    1,   4},
    {32,    3,  12},
};
// clang-format on

TEST(bitmap_image, painted_file_equals_what_write_bitmap_writes) {
    std::mt19937 rng(4711);
    for (const layout_case& c : layout_cases) {
        for (const int height : {1, 2, 5}) {
            SCOPED_TRACE(::testing::Message() << c.bits << " bits, " << c.width << " x " << height);
            const std::optional<bitmap_info> header = init_bitmap_header(
                static_cast<std::uint32_t>(c.width), height, static_cast<std::uint16_t>(c.bits));
            ASSERT_TRUE(header);
            const bitmap_info& info = *header;
            const int entries = entries_of(c.bits);
            // An empty palette writes zero entries: both cases for the indexed counts.
            for (const bool with_palette : {true, false}) {
                if (!with_palette && entries == 0) continue;
                const bytes palette =
                    with_palette ? random_pixels(rng, entries * 4, 1, 8) : bytes{};
                const bytes pixels = random_pixels(rng, c.width, height, c.bits);

                bool written = false;
                const bytes expected = written_bytes(
                    [&](std::FILE* f) { return write_bitmap(f, info, palette, pixels).ok(); },
                    written);
                ASSERT_TRUE(written);

                result<bitmap_image> made = make_bitmap_image(info, palette);
                ASSERT_TRUE(made);
                bitmap_image& file = *made;
                EXPECT_EQ(file.row_bytes, c.row_bytes);
                EXPECT_EQ(file.data_offset, 54u + 4u * static_cast<std::size_t>(entries));
                EXPECT_EQ(file.width, static_cast<std::size_t>(c.width));
                EXPECT_EQ(file.height, static_cast<std::size_t>(height));
                EXPECT_EQ(file.bit_count, c.bits);
                ASSERT_EQ(file.bytes.size(), file.data_offset + c.row_bytes * height);
                EXPECT_EQ(le32(file.bytes, 2), file.bytes.size());
                EXPECT_EQ(le32(file.bytes, 10), file.data_offset);
                // Pixels start as 0, padding included.
                EXPECT_TRUE(
                    std::all_of(file.bytes.begin() + static_cast<std::ptrdiff_t>(file.data_offset),
                                file.bytes.end(), [](std::uint8_t b) { return b == 0; }));
                // The top row is last in the file; stride() steps from one row to the next.
                EXPECT_EQ(file.row(0), file.bytes.data() + file.bytes.size() - c.row_bytes);
                EXPECT_EQ(file.row(static_cast<std::size_t>(height - 1)),
                          file.bytes.data() + file.data_offset);
                EXPECT_EQ(file.stride(), -static_cast<std::ptrdiff_t>(c.row_bytes));

                const std::size_t source_row =
                    static_cast<std::size_t>(c.width) * bytes_per_pixel(c.bits);
                for (int y = 0; y < height; ++y)
                    paint_row(file, static_cast<std::size_t>(y), pixels.data() + y * source_row,
                              c.width, c.bits);

                written = false;
                const bytes actual = written_bytes(
                    [&](std::FILE* f) { return write_bitmap_image(f, file); }, written);
                EXPECT_TRUE(written);
                ASSERT_EQ(actual.size(), expected.size());
                EXPECT_EQ(actual, expected) << "palette " << with_palette;
            }
        }
    }
}

// A refusal is a failure without a line: the caller reports the picture it
// could not make in its own words.
void expect_refused(const result<bitmap_image>& made) {
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().lines.empty());
    EXPECT_TRUE(made.error().unworded);
}

TEST(bitmap_image, refused_sizes_and_short_palettes_make_no_image) {
    const std::optional<bitmap_info> good = init_bitmap_header(3, 2, 8);
    ASSERT_TRUE(good);
    const bytes short_palette(255 * 4, 7);
    expect_refused(make_bitmap_image(*good, short_palette));

    const bytes two(8, 9);
    const std::optional<bitmap_info> mono = init_bitmap_header(3, 2, 1);
    ASSERT_TRUE(mono);
    expect_refused(make_bitmap_image(*mono, std::span(two).first(7)));
    const result<bitmap_image> made = make_bitmap_image(*mono, two);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->bytes.size(), 54u + 8u + 2u * 4u);

    // Headers no picture may have: sizes or bit counts init_bitmap_header refuses.
    struct bad {
        std::int32_t width, height;
        std::uint16_t bits;
    };
    for (const bad b : {bad{0, 2, 8}, bad{2, 0, 8}, bad{2, -2, 8}, bad{2, 2, 7}, bad{2, 2, 0},
                        bad{-1, 2, 24}, bad{0x10000, 0x10000, 32}}) {
        SCOPED_TRACE(::testing::Message() << b.width << " x " << b.height << " x " << b.bits);
        bitmap_info info = *good;
        info.width = b.width;
        info.height = b.height;
        info.bit_count = b.bits;
        expect_refused(make_bitmap_image(info, {}));
    }
}

TEST(bitmap_image, a_write_that_does_not_go_out_whole_fails) {
    const std::optional<bitmap_info> info = init_bitmap_header(5, 3, 24);
    ASSERT_TRUE(info);
    result<bitmap_image> made = make_bitmap_image(*info, {});
    ASSERT_TRUE(made);
    const bitmap_image& file = *made;

    // A memory stream one byte too small for the file.
    bytes memory(file.bytes.size() - 1);
    {
        file_ptr stream(fmemopen(memory.data(), memory.size(), "wb"), &std::fclose);
        ASSERT_TRUE(stream);
        std::setvbuf(stream.get(), nullptr, _IONBF, 0);
        EXPECT_FALSE(write_bitmap_image(stream.get(), file));
    }
    // A full disk, with the stream's buffer off so that fwrite itself meets it.
    file_ptr full(std::fopen("/dev/full", "wb"), &std::fclose);
    if (!full) GTEST_SKIP() << "no /dev/full";
    std::setvbuf(full.get(), nullptr, _IONBF, 0);
    EXPECT_FALSE(write_bitmap_image(full.get(), file));
}

}  // namespace
}  // namespace vl
