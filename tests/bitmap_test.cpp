// The bitmap reader and writer against hand-built files (tests/fixtures/bmp_fixture),
// exact messages, hostile headers, truncation and write failures.
#include "bitmap.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/bmp_fixture.hpp"
#include "support/support.hpp"

namespace vl {
namespace {

using test::bmp_fields;
using test::bytes;
using test::file_ptr;

// The six depths the reader and writer accept; loops over this array cover each of 1, 4, 8, 16, 24
// and 32 bits once.
constexpr int all_bit_counts[] = {1, 4, 8, 16, 24, 32};

// The reader's own last line after a failed header check or a missing magic. Tests compare whole
// joined outputs, so the trailing newline is part of what must match.
constexpr const char* header_error = "error: read_bitmap() - can't read bitmap header\n";
// Printed when the stream ends inside the palette, that is, after the 54 header bytes but before
// data_offset.
constexpr const char* palette_error = "error: read_bitmap() - can't read palette\n";
// Printed when the rows end early, whether they are read by read_bitmap or band by band with
// read_bitmap_rows.
constexpr const char* data_error = "error: read_bitmap() - can't read bitmap data\n";

// What read_bitmap returned: on success the picture and its warnings (joined
// as output), on failure the failure's lines.
struct read_outcome {
    // Mirrors read.ok(). On failure, info, palette and pixels keep their defaults, so a test can
    // check that nothing partial came back.
    bool ok = false;
    std::string output;
    bitmap_info info;
    bytes palette;
    bytes pixels;
};

// Flattens read_bitmap's result into one struct so that success and failure can be compared with
// the same fields. Warnings and error lines are joined the same way, so a test states the expected
// console text as a single string either way. The palette and pixels are moved out of the result
// rather than copied.
read_outcome read_stream(std::FILE* file) {
    read_outcome r;
    result<bitmap_picture> read = read_bitmap(file);
    r.ok = read.ok();
    if (!read) {
        r.output = test::joined_lines(read.error().lines);
        return r;
    }
    r.output = test::joined_lines(read->warnings);
    r.info = read->info;
    r.palette = std::move(read->palette);
    r.pixels = std::move(read->pixels);
    return r;
}

// The stream opened on the bytes lives only for this call; every read in a test gets a fresh
// stream that starts at byte 0.
read_outcome read_bytes(const bytes& content) {
    file_ptr file = test::open_bytes(content);
    return read_stream(file.get());
}

// file holds whatever reached the scratch stream, including after a failed write. This lets tests
// check that a refused call wrote nothing.
struct write_outcome {
    bool ok = false;
    std::string output;
    bytes file;
};

// Returns "" for success and also for failures that carry no lines. A test expecting "" therefore
// also needs ok or EXPECT_FALSE to tell those cases apart.
std::string output_of(const status& written) {
    return written ? std::string() : test::joined_lines(written.error().lines);
}

// On refusal the failure is recorded with the dimensions and a default bitmap_info is returned, so
// the calling test goes on and fails on its own checks rather than throwing on an empty optional.
bitmap_info new_header(std::uint32_t width, std::int32_t height, std::uint16_t bit_count) {
    const std::optional<bitmap_info> info = init_bitmap_header(width, height, bit_count);
    EXPECT_TRUE(info) << width << " x " << height << " x " << bit_count;
    return info.value_or(bitmap_info{});
}

// The header comes from init_bitmap_header, not from picture.fields. Comparing the written file
// with the fixture's file therefore checks the header builder and the writer together. With
// with_palette false an empty span is passed in place of the palette.
write_outcome write_picture(const test::bmp_picture& picture, bool with_palette = true) {
    const bitmap_info info =
        new_header(picture.fields.width, picture.fields.height, picture.fields.bit_count);
    file_ptr file = test::open_scratch();
    write_outcome w;
    const status written =
        write_bitmap(file.get(), info, with_palette ? picture.palette : bytes{}, picture.pixels);
    w.ok = written.ok();
    w.output = output_of(written);
    w.file = test::scratch_bytes(file.get());
    return w;
}

// ---------------------------------------------------------------------------
// Row sizes, headers of new pictures, exact file bytes of the writer

TEST(BitmapRowSize, PaddedToWholeWords) {
    // One expected row size per depth and width; bytes is the padded length in bytes.
    struct row_case {
        int bit_count;
        std::int64_t width;
        std::int64_t bytes;
    };
    // Rows round up to a multiple of 4 bytes. For example, 24 bits at width 5 gives 15 bytes,
    // which pads to 16. 1 bit at width 33 gives 33 bits, which is 5 bytes, padded to 8. Width 0
    // gives 0 rather than a failure.
    const row_case cases[] = {
        {1, 1, 4},   {1, 10, 4},  {1, 32, 4}, {1, 33, 8},    {4, 9, 8},  {4, 8, 4},
        {4, 1, 4},   {8, 5, 8},   {8, 4, 4},  {8, 125, 128}, {16, 3, 8}, {16, 2, 4},
        {24, 5, 16}, {24, 4, 12}, {24, 1, 4}, {32, 3, 12},   {32, 1, 4}, {8, 0, 0},
    };
    // Wrapping the expectation in an optional makes a refused size (nullopt) fail the comparison
    // instead of passing vacuously.
    for (const row_case& c : cases) {
        EXPECT_EQ(bitmap_row_size(c.width, c.bit_count),
                  std::optional<std::uint32_t>(static_cast<std::uint32_t>(c.bytes)))
            << c.bit_count << " bits, width " << c.width;
    }
}

TEST(BitmapRowSize, RejectsUnsupportedBitCountsAndWidths) {
    // Only the six depths of all_bit_counts are accepted; neighbours such as 2, 12, 15 and 30 are
    // refused.
    for (int bit_count : {0, 2, 3, 12, 15, 30, 64, 30000}) {
        EXPECT_FALSE(bitmap_row_size(10, bit_count)) << bit_count;
    }
    // A negative width is refused before any arithmetic on it.
    EXPECT_FALSE(bitmap_row_size(-1, 8));
    // At 1 bit a width of 2^32 would need only 2^29 bytes per row, yet it is refused: the width is
    // bounded on its own, not only through the row size.
    EXPECT_FALSE(bitmap_row_size(std::int64_t{1} << 32, 1));
    // 2^30 pixels of 32 bits are 4 GiB: one byte more than 32 bits hold.
    EXPECT_FALSE(bitmap_row_size(std::int64_t{1} << 30, 32));
    // (2^30 - 1) × 4 = 0xFFFFFFFC, already a multiple of 4, so no padding pushes it past 32 bits.
    EXPECT_EQ(bitmap_row_size((std::int64_t{1} << 30) - 1, 32), 0xFFFFFFFCu);
}

// Offsets are 54 plus the palette: 1 bit gives 54 + 2×4 = 62, 4 bits 54 + 16×4 = 118, 8 bits 54 +
// 1024 = 1078, and 16 bits and up have no palette. Rows of 7 pixels are 1 bit → 1 byte → 4, 8 bits
// → 7 → 8, 16 bits → 14 → 16, 24 → 21 → 24 and 32 → 28.
TEST(BitmapInitHeader, FieldsForEveryBitCount) {
    struct init_case {
        int bit_count;
        std::uint32_t offset;
        std::uint32_t row;
    };
    // 7 x 3 pixels.
    const init_case cases[] = {{1, 62, 4},   {4, 118, 4},  {8, 1078, 8},
                               {16, 54, 16}, {24, 54, 24}, {32, 54, 28}};
    // data_length is the row size times the 3 rows, and file_length is the offset plus that, so
    // the header is self-consistent for the checker.
    for (const init_case& c : cases) {
        const std::optional<bitmap_info> made =
            init_bitmap_header(7, 3, static_cast<std::uint16_t>(c.bit_count));
        ASSERT_TRUE(made) << c.bit_count;
        const bitmap_info& info = *made;
        EXPECT_EQ(info.data_offset, c.offset) << c.bit_count;
        // For 32 bits this is 28 × 3 = 84 bytes, and file_length then expects 54 + 84 = 138.
        EXPECT_EQ(info.data_length, c.row * 3) << c.bit_count;
        EXPECT_EQ(info.file_length, c.offset + c.row * 3) << c.bit_count;
        EXPECT_EQ(info.header_size, 40u);
        EXPECT_EQ(info.width, 7);
        EXPECT_EQ(info.height, 3);
        EXPECT_EQ(info.planes, 1);
        EXPECT_EQ(info.bit_count, c.bit_count);
        EXPECT_EQ(info.reserved1, 0);
        EXPECT_EQ(info.x_pixels_per_meter, 0);
        EXPECT_EQ(info.compression, 0u);
        EXPECT_EQ(info.colors_used, 0u);
    }
}

// The writer's header builder refuses unsupported depths, empty sizes and negative (top-down)
// heights. It also refuses a width above INT32_MAX, and sizes whose rows exceed 32 bits: 65536 ×
// 65536 at 8 bits is 2^32 bytes of rows.
TEST(BitmapInitHeader, RefusesPicturesNoHeaderCanDescribe) {
    struct bad_case {
        std::uint32_t width;
        std::int32_t height;
        std::uint16_t bit_count;
    };
    const bad_case cases[] = {
        {8, 8, 2},           {8, 8, 0},         {8, 8, 64},
        {0, 8, 8},           {8, 0, 8},         {8, -8, 8},
        {0x80000000u, 1, 8}, {65536, 65536, 8}, {0x7FFFFFFF, 0x7FFFFFFF, 32},
    };
    for (const bad_case& c : cases) {
        EXPECT_FALSE(init_bitmap_header(c.width, c.height, c.bit_count))
            << c.width << " x " << c.height << " x " << c.bit_count;
    }
}

// picture.file is built by the fixture independently of the writer, so byte equality checks the
// header, palette, bit packing and padding all at once. The widths give each padding remainder: at
// 1 bit, width 10 gives 2 data bytes and 2 of padding, width 8 gives 1 and 3, and width 33 gives 5
// and 3.
TEST(BitmapWrite, FileBytesMatchTheFormatForEveryBitCountAndPadding) {
    // Widths whose rows need each amount of padding.
    struct size_case {
        int bit_count;
        std::int32_t width;
    };
    const size_case cases[] = {{1, 10}, {1, 8},  {1, 33}, {4, 9},  {4, 2},  {4, 7},
                               {8, 5},  {8, 6},  {8, 4},  {16, 3}, {16, 2}, {24, 5},
                               {24, 1}, {24, 4}, {32, 3}, {32, 1}};
    for (const size_case& c : cases) {
        const test::bmp_picture picture = test::make_bmp_picture(c.width, 3, c.bit_count);
        const write_outcome w = write_picture(picture);
        EXPECT_TRUE(w.ok);
        EXPECT_EQ(w.output, "");
        EXPECT_EQ(w.file, picture.file) << c.bit_count << " bits, width " << c.width;
    }
}

TEST(BitmapWrite, OneBitTenWideRowLayout) {
    // Pixels 8 and 9 land in bits 0x80 and 0x40 of the second byte, then two
    // zero bytes of padding.
    test::bmp_picture picture = test::make_bmp_picture(10, 1, 1);
    // The first eight pixels 1,0,0,0,0,0,0,1 pack most significant bit first into 0x81.
    picture.pixels = {1, 0, 0, 0, 0, 0, 0, 1, 1, 1};
    const write_outcome w = write_picture(picture);
    ASSERT_TRUE(w.ok);
    // 62 bytes of header and 2-entry palette, then one 4-byte row.
    ASSERT_EQ(w.file.size(), 62u + 4u);
    EXPECT_EQ(bytes(w.file.begin() + 62, w.file.end()), (bytes{0x81, 0xC0, 0x00, 0x00}));
}

TEST(BitmapWrite, FourBitNineWideRowLayout) {
    test::bmp_picture picture = test::make_bmp_picture(9, 1, 4);
    // Pairs pack high nibble first, so 1,2 → 0x12 and so on up to 7,8 → 0x78. The ninth pixel 0xF9
    // keeps only its low nibble, giving 0x90; the five data bytes are then padded to 8.
    picture.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 0xF9};
    const write_outcome w = write_picture(picture);
    ASSERT_TRUE(w.ok);
    ASSERT_EQ(w.file.size(), 118u + 8u);
    // Only the low nibble of each byte is written; the odd last pixel takes the
    // high nibble of a fifth byte.
    EXPECT_EQ(bytes(w.file.begin() + 118, w.file.end()),
              (bytes{0x12, 0x34, 0x56, 0x78, 0x90, 0, 0, 0}));
}

// Pixel values outside the depth's range must still write and read back without failing.
TEST(BitmapWrite, IndexedPixelsOutOfRangeUseTheLowBits) {
    test::bmp_picture one = test::make_bmp_picture(9, 2, 1);
    for (std::size_t i = 0; i < one.pixels.size(); ++i)
        one.pixels[i] = static_cast<std::uint8_t>(i * 37);
    const write_outcome w1 = write_picture(one);
    ASSERT_TRUE(w1.ok);
    // The oracle treats every non-zero byte as 1; read back, only 0 and 1 remain.
    EXPECT_EQ(w1.file,
              test::bmp_file(one.fields, one.palette, test::encode_rows(one.pixels, 9, 2, 1)));
    const read_outcome r1 = read_bytes(w1.file);
    ASSERT_TRUE(r1.ok);
    for (std::size_t i = 0; i < one.pixels.size(); ++i) {
        // Every non-zero input, even ones such as 74, is expected back as 1 after the 1-bit round
        // trip.
        EXPECT_EQ(r1.pixels[i], one.pixels[i] != 0 ? 1 : 0) << i;
    }

    test::bmp_picture four = test::make_bmp_picture(5, 2, 4);
    for (std::size_t i = 0; i < four.pixels.size(); ++i)
        four.pixels[i] = static_cast<std::uint8_t>(0xA0 + i);
    const write_outcome w4 = write_picture(four);
    ASSERT_TRUE(w4.ok);
    const read_outcome r4 = read_bytes(w4.file);
    ASSERT_TRUE(r4.ok);
    for (std::size_t i = 0; i < four.pixels.size(); ++i)
        EXPECT_EQ(r4.pixels[i], four.pixels[i] & 0x0F);
}

// Without a palette the writer still writes the whole palette area as zeros, so the data offset
// stays where the header says.
TEST(BitmapWrite, WithoutPaletteWritesZeroEntries) {
    for (int bit_count : {1, 4, 8}) {
        const test::bmp_picture picture = test::make_bmp_picture(6, 2, bit_count);
        const write_outcome w = write_picture(picture, /*with_palette=*/false);
        ASSERT_TRUE(w.ok);
        // The zeros are as long as the fixture's palette for that depth.
        const bytes zeros(test::bmp_palette_bytes(bit_count), 0);
        EXPECT_EQ(w.file, test::bmp_file(picture.fields, zeros, picture.rows)) << bit_count;
    }
}

// Each refusal must come before the first byte is written and must carry no message lines. The
// scratch stream has to stay empty.
TEST(BitmapWrite, RefusesBadArgumentsBeforeWritingAnything) {
    // 4 × 4 at 8 bits: 16 pixel bytes and a 1024-byte palette.
    const test::bmp_picture picture = test::make_bmp_picture(4, 4, 8);
    const bitmap_info good = new_header(4, 4, 8);

    struct bad_case {
        const char* what;
        bitmap_info info;
        std::size_t palette_bytes;
        std::size_t pixel_bytes;
    };
    // Each bad header is the good one with a single field changed, so only that field can explain
    // the refusal.
    bitmap_info bits12 = good;
    bits12.bit_count = 12;
    bitmap_info flipped = good;
    flipped.height = -4;
    bitmap_info empty = good;
    empty.width = 0;
    // "pixels too short" is one byte under 16, and "palette too short" is one 4-byte entry under
    // 1024.
    const bad_case cases[] = {
        {"unsupported bit count", bits12, 1024, 16},
        {"negative height", flipped, 1024, 16},
        {"zero width", empty, 1024, 16},
        {"pixels too short", good, 1024, 15},
        {"palette too short", good, 1020, 16},
    };
    for (const bad_case& c : cases) {
        file_ptr file = test::open_scratch();
        const status written =
            write_bitmap(file.get(), c.info, std::span(picture.palette).first(c.palette_bytes),
                         std::span(picture.pixels).first(c.pixel_bytes));
        EXPECT_FALSE(written) << c.what;
        EXPECT_EQ(output_of(written), "") << c.what;
        EXPECT_TRUE(test::scratch_bytes(file.get()).empty()) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Reading good files

TEST(BitmapRead, HandBuiltFilesOfEveryBitCount) {
    struct size_case {
        int bit_count;
        std::int32_t width;
        std::int32_t height;
    };
    const size_case cases[] = {{1, 10, 3}, {1, 1, 1},  {1, 64, 2},  {4, 9, 4},  {4, 1, 2},
                               {4, 16, 2}, {8, 5, 3},  {8, 16, 17}, {16, 3, 2}, {16, 1, 5},
                               {24, 5, 3}, {24, 4, 2}, {32, 3, 2},  {32, 1, 1}};
    for (const size_case& c : cases) {
        // The fourth argument differs from case to case, so the pictures of the same depth are not
        // all alike.
        const test::bmp_picture picture =
            test::make_bmp_picture(c.width, c.height, c.bit_count, c.width + c.bit_count);
        const read_outcome r = read_bytes(picture.file);
        SCOPED_TRACE(std::to_string(c.bit_count) + " bits " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.pixels, picture.pixels);
        EXPECT_EQ(r.palette, picture.palette);
        EXPECT_EQ(r.info.width, c.width);
        EXPECT_EQ(r.info.height, c.height);
        EXPECT_EQ(r.info.bit_count, c.bit_count);
        // The reported offset must be the file's own, not one recomputed for the depth.
        EXPECT_EQ(r.info.data_offset, picture.fields.data_offset);
    }
}

TEST(BitmapRead, PaddingBytesAreIgnored) {
    // 24 bits × 5 pixels makes 15 data bytes per row, padded to 16.
    test::bmp_picture picture = test::make_bmp_picture(5, 3, 24);
    // Each 15-byte row has one padding byte at offset 15 of its 16.
    for (std::size_t row = 0; row < 3; ++row) picture.rows[row * 16 + 15] = 0xAB;
    // The palette is empty because 24-bit files have none; the rows with the marked padding bytes
    // are rebuilt into a file.
    const read_outcome r = read_bytes(test::bmp_file(picture.fields, {}, picture.rows));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.pixels, picture.pixels);
}

TEST(BitmapRoundTrip, EveryBitCountWritesAndReadsBackTheSamePicture) {
    // Widths 1, 3, 7, 8, 9 and 31 cover partly filled bytes at 1 and 4 bits and every padding
    // remainder at the byte depths.
    for (int bit_count : all_bit_counts) {
        for (std::int32_t width : {1, 3, 7, 8, 9, 31}) {
            const test::bmp_picture picture = test::make_bmp_picture(width, 5, bit_count, 7);
            const write_outcome w = write_picture(picture);
            ASSERT_TRUE(w.ok);
            const read_outcome r = read_bytes(w.file);
            EXPECT_TRUE(r.ok);
            EXPECT_EQ(r.pixels, picture.pixels) << bit_count << " bits, width " << width;
            EXPECT_EQ(r.palette, picture.palette);
        }
    }
}

// The header parsed from the bytes in memory describes the picture read_bitmap
// reads from the stream.
TEST(BitmapRead, HeaderParsedFromBytesDescribesWhatTheReaderReads) {
    const test::bmp_picture picture = test::make_bmp_picture(7, 5, 8);
    // Only the first bitmap_header_bytes bytes are given, so this parses the header without any
    // palette or rows.
    const std::optional<header_check> check =
        parse_bitmap_header(std::span(picture.file).first(bitmap_header_bytes));
    ASSERT_TRUE(check);
    ASSERT_TRUE(check->ok());
    const read_outcome r = read_bytes(picture.file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.output, "");
    // Encoding both records compares every header field at once, including any that read_bitmap
    // corrected or filled in.
    EXPECT_EQ(encode_bitmap_header(r.info), encode_bitmap_header(check->info));
    EXPECT_EQ(r.pixels, picture.pixels);
    EXPECT_EQ(r.palette, picture.palette);
}

// Sizes no picture may have are refused before they drive any allocation or
// indexing, whatever the other fields say.
TEST(BitmapRead, ImpossibleSizesAreRefusedAtTheHeader) {
    const test::bmp_picture picture = test::make_bmp_picture(7, 5, 8);
    // A depth of 7, a negative width and a width of 0x7FFFFFFF each have to stop read_bitmap at
    // the header. Each lambda changes one field of a parsed record.
    for (auto damage :
         {+[](bitmap_info& i) { i.bit_count = 7; }, +[](bitmap_info& i) { i.width = -7; },
          +[](bitmap_info& i) { i.width = 0x7FFFFFFF; }}) {
        // The whole file is passed; the parser reads only its header part.
        const std::optional<header_check> check = parse_bitmap_header(picture.file);
        ASSERT_TRUE(check);
        bitmap_info info = check->info;
        damage(info);
        bytes damaged = picture.file;
        const auto header = encode_bitmap_header(info);
        // The damaged header is written over the first bytes, leaving the palette and rows as they
        // were.
        std::copy(header.begin(), header.end(), damaged.begin());
        const read_outcome r = read_bytes(damaged);
        EXPECT_FALSE(r.ok);
        // Only the ending is pinned: whatever check line precedes it, the reader line must be
        // last. The size check keeps substr from starting before the string.
        ASSERT_GE(r.output.size(), std::string(header_error).size());
        EXPECT_EQ(r.output.substr(r.output.size() - std::string(header_error).size()),
                  header_error);
        EXPECT_TRUE(r.pixels.empty());
    }
}

// The band reader gives read_bitmap's rows, bottom row first, whatever band size
// the caller offers, and says where the picture ends or breaks off.
TEST(BitmapRows, BandsOfAnySizeGiveTheRowsReadBitmapGives) {
    for (const int bit_count : {1, 4, 8, 16, 24, 32}) {
        const test::bmp_picture picture = test::make_bmp_picture(13, 9, bit_count, 3);
        // The band buffer holds whole rows of 13 pixels at bytes_per_pixel bytes each.
        const std::size_t row = 13u * static_cast<std::size_t>(bytes_per_pixel(bit_count));
        // Band sizes 1, 2, 4 and 9 divide the 9 rows evenly or unevenly, and 20 exceeds them. With
        // bands of 4, the calls return 4, 4, 1 and then 0.
        for (const std::size_t band_rows : {1u, 2u, 4u, 9u, 20u}) {
            SCOPED_TRACE(::testing::Message() << bit_count << " bits, bands of " << band_rows);
            file_ptr file = test::open_bytes(picture.file);
            result<bitmap_row_reader> started = start_bitmap_rows(file.get());
            ASSERT_TRUE(started);
            bitmap_row_reader& reader = *started;
            EXPECT_EQ(reader.palette, picture.palette);
            EXPECT_TRUE(reader.warnings.empty());
            EXPECT_EQ(bitmap_rows_present(reader), rows_present::yes);
            bytes band(band_rows * row);
            bytes rows(picture.pixels.size());
            std::size_t got = 0;
            // Each call fills the band from its start and returns how many rows it put there; 0
            // ends the picture.
            for (;;) {
                const result<std::size_t> read = read_bitmap_rows(reader, band);
                ASSERT_TRUE(read);
                got = *read;
                if (got == 0) break;
                for (std::size_t r = 0; r < got; ++r) {
                    // rows_read already counts this band, so i is the file row of band row r. File
                    // row i is picture row 8 − i, because the file stores the bottom row first.
                    // For example, with bands of 4, the second call has rows_read 8 and got 4, so
                    // band row 0 is file row 4, which is picture row 4.
                    const std::size_t i = reader.rows_read - got + r;
                    std::copy_n(band.begin() + static_cast<std::ptrdiff_t>(r * row), row,
                                rows.begin() + static_cast<std::ptrdiff_t>((8 - i) * row));
                }
            }
            EXPECT_EQ(got, 0u);
            EXPECT_EQ(rows, picture.pixels);
            // Once the rows are done, further calls keep succeeding with 0 rather than failing.
            const result<std::size_t> past = read_bitmap_rows(reader, band);
            ASSERT_TRUE(past);
            EXPECT_EQ(*past, 0u) << "past the end";
        }
    }
}

TEST(BitmapRows, CutShortBandsTooSmallAndReadersNotStarted) {
    // 24 bits × 13 pixels gives rows of 39 bytes in the band; 9 rows make 351.
    const test::bmp_picture picture = test::make_bmp_picture(13, 9, 24, 4);
    // Dropping the last byte leaves the header and the final row short, so the reader reports at
    // the start that not all rows are present.
    const bytes cut(picture.file.begin(), picture.file.end() - 1);
    file_ptr file = test::open_bytes(cut);
    result<bitmap_row_reader> started = start_bitmap_rows(file.get());
    ASSERT_TRUE(started);
    bitmap_row_reader& reader = *started;
    EXPECT_EQ(bitmap_rows_present(reader), rows_present::no);
    bytes band(9 * 39);
    // A band of 38 bytes cannot hold one 39-byte row and is refused without a message line.
    const result<std::size_t> small = read_bitmap_rows(reader, std::span(band).first(38));
    ASSERT_FALSE(small) << "band below one row";
    EXPECT_EQ(test::joined_lines(small.error().lines), "");
    // The full band reaches the missing byte in this same call and fails with the data line.
    const result<std::size_t> cut_short = read_bitmap_rows(reader, band);
    ASSERT_FALSE(cut_short);
    EXPECT_EQ(test::joined_lines(cut_short.error().lines), data_error);

    // A default-constructed reader was never given a stream and fails without any lines.
    bitmap_row_reader never_started;
    const result<std::size_t> not_started = read_bitmap_rows(never_started, band);
    ASSERT_FALSE(not_started);
    EXPECT_EQ(test::joined_lines(not_started.error().lines), "");

    // Header and palette fail as read_bitmap's do.
    const test::bmp_picture indexed = test::make_bmp_picture(13, 9, 8, 5);
    // 54 header bytes and 40 of the 1024 palette bytes: start_bitmap_rows fails before any row is
    // asked for.
    file_ptr short_palette =
        test::open_bytes(bytes(indexed.file.begin(), indexed.file.begin() + 54 + 40));
    const result<bitmap_row_reader> no_palette = start_bitmap_rows(short_palette.get());
    ASSERT_FALSE(no_palette);
    EXPECT_EQ(test::joined_lines(no_palette.error().lines),
              "error: read_bitmap() - can't read palette\n");
}

TEST(BitmapHeader, ParseFromBytesNeedsMagicAndFullLength) {
    const test::bmp_picture picture = test::make_bmp_picture(3, 3, 24);
    // 54 bytes is exactly the V3 file and info header, enough to parse with no findings.
    const std::optional<header_check> whole =
        parse_bitmap_header(std::span(picture.file).first(54));
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->findings.empty());
    EXPECT_EQ(whole->info.width, 3);
    EXPECT_EQ(whole->info.file_length, picture.fields.file_length);
    // Neither failure is a validation failure: there are no findings at all.
    EXPECT_FALSE(parse_bitmap_header(std::span(picture.file).first(53)));
    bytes no_magic = picture.file;
    no_magic[1] = 'A';
    EXPECT_FALSE(parse_bitmap_header(no_magic));
}

TEST(BitmapHeader, AllFieldsParsedInFileOrder) {
    // Every field gets a distinct non-default value, so a field read from the wrong offset or
    // swapped with another shows up.
    bmp_fields fields = test::v3_fields(300, 2, 24);
    fields.reserved1 = 0x1122;
    fields.reserved2 = 0x3344;
    // A negative resolution has to come back signed, not as a large unsigned value.
    fields.x_pixels_per_meter = -2;
    fields.y_pixels_per_meter = 0x01020304;
    fields.colors_used = 0xA0B0C0D0;
    fields.colors_important = 0x0F0E0D0C;
    const std::optional<header_check> check = parse_bitmap_header(test::bmp_header(fields));
    ASSERT_TRUE(check);
    ASSERT_TRUE(check->findings.empty());
    const bitmap_info& info = check->info;
    // 300 pixels × 3 bytes = 900, already a multiple of 4; two rows make 1800.
    EXPECT_EQ(info.file_length, 54u + 900u * 2u);
    EXPECT_EQ(info.reserved1, 0x1122);
    EXPECT_EQ(info.reserved2, 0x3344);
    EXPECT_EQ(info.data_offset, 54u);
    EXPECT_EQ(info.header_size, 40u);
    EXPECT_EQ(info.width, 300);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.planes, 1);
    EXPECT_EQ(info.bit_count, 24);
    EXPECT_EQ(info.compression, 0u);
    EXPECT_EQ(info.data_length, 1800u);
    EXPECT_EQ(info.x_pixels_per_meter, -2);
    EXPECT_EQ(info.y_pixels_per_meter, 0x01020304);
    EXPECT_EQ(info.colors_used, 0xA0B0C0D0u);
    EXPECT_EQ(info.colors_important, 0x0F0E0D0Cu);

    // The writer stores the same fields back byte for byte.
    const auto header = encode_bitmap_header(info);
    EXPECT_EQ(bytes(header.begin(), header.end()), test::bmp_header(fields));
}

// ---------------------------------------------------------------------------
// Header validation: messages and their order

struct rejection_case {
    // Label shown by SCOPED_TRACE.
    const char* what;
    // Changes one or two fields of a valid header.
    void (*damage)(bmp_fields&);
    const char* message;  // check_bitmap_header's own line, "" for none
};

// Every case starts from a valid 8-bit 5 x 3 header (offset 0x436, rows 0x18).
const rejection_case rejection_cases[] = {
    {"OS/2 2.x header", [](bmp_fields& f) { f.header_size = 64; },
     "error: check_bitmap_header() - not supported header type - support only Windows V3\n"},
    {"short OS/2 2.x header", [](bmp_fields& f) { f.header_size = 16; },
     "error: check_bitmap_header() - not supported header type - support only Windows V3\n"},
    {"two planes", [](bmp_fields& f) { f.planes = 2; }, ""},
    {"zero planes", [](bmp_fields& f) { f.planes = 0; }, ""},
    {"RLE4 at 8 bits", [](bmp_fields& f) { f.compression = 2; },
     "error: check_bitmap_header() - not support compression\n"},
    {"JPEG inside", [](bmp_fields& f) { f.compression = 4; },
     "error: check_bitmap_header() - not support compression\n"},
    {"bit fields", [](bmp_fields& f) { f.compression = 3; },
     "error: check_bitmap_header() - not support compression\n"},
    {"2 bits", [](bmp_fields& f) { f.bit_count = 2; },
     "error: check_bitmap_header() - unknown bit count\n"},
    {"0 bits", [](bmp_fields& f) { f.bit_count = 0; },
     "error: check_bitmap_header() - unknown bit count\n"},
    {"palette past the offset",
     [](bmp_fields& f) {
         // With 253 colours the palette is 253 × 4 = 1012 bytes, so the offset should be 54 + 1012
         // = 1066 = 0x42A. The value given is 54 + 1008 = 1062 = 0x426.
         f.data_offset = 54 + 4 * 252;
         f.colors_used = 253;
     },
     "error: check_bitmap_header() - offset size 0x426 != 0x42A\n"},
    {"data length off", [](bmp_fields& f) { f.data_length = 0x17; },
     "error: check_bitmap_header() - data length 0x17 != 0x18\n"},
    {"huge data length", [](bmp_fields& f) { f.data_length = 0x7EEEEEEE; },
     "error: check_bitmap_header() - data length 0x7EEEEEEE != 0x18\n"},
    {"file length short", [](bmp_fields& f) { f.file_length = 54; },
     "error: check_bitmap_header() - file length 0x36 < 0x44E\n"},
    {"zero width", [](bmp_fields& f) { f.width = 0; },
     "error: check_bitmap_header() - not supported size 0 x 3\n"},
    {"zero height", [](bmp_fields& f) { f.height = 0; },
     "error: check_bitmap_header() - not supported size 5 x 0\n"},
    {"top-down runs",
     [](bmp_fields& f) {
         // A negative height combined with compression 1 is refused with the size message.
         f.height = -3;
         f.compression = 1;
     },
     "error: check_bitmap_header() - not supported size 5 x -3\n"},
    {"negative width", [](bmp_fields& f) { f.width = -127; },
     "error: check_bitmap_header() - not supported size -127 x 3\n"},
    {"2^31 x 2^31",
     [](bmp_fields& f) {
         // Each side fits int32, but the product does not fit the size limits and is reported as
         // too large.
         f.width = 0x7FFFFFFF;
         f.height = 0x7FFFFFFF;
     },
     "error: check_bitmap_header() - size 2147483647 x 2147483647 too large\n"},
    {"rows wrap 32 bits",
     [](bmp_fields& f) {
         f.width = 65536;
         f.height = 65536;
         // The data length is zeroed so that the check reached is the size, not a data length
         // mismatch: 65536 × 65536 bytes of rows is 2^32.
         f.data_length = 0;
     },
     "error: check_bitmap_header() - size 65536 x 65536 too large\n"},
    // The first failing check decides the message.
    {"header size before compression",
     [](bmp_fields& f) {
         // Both the header size and the compression are bad; the header type message wins.
         f.header_size = 64;
         f.compression = 4;
     },
     "error: check_bitmap_header() - not supported header type - support only Windows V3\n"},
    {"planes before compression",
     [](bmp_fields& f) {
         // The planes check comes first and prints no line of its own, so the only output is the
         // reader line, even though the compression is also bad.
         f.planes = 3;
         f.compression = 4;
     },
     ""},
    {"compression before bit count",
     [](bmp_fields& f) {
         // The compression check comes before the depth check, so 3 bits is never reported.
         f.compression = 2;
         f.bit_count = 3;
     },
     "error: check_bitmap_header() - not support compression\n"},
    {"offset before data length",
     [](bmp_fields& f) {
         // An offset of 54 leaves no room for the 1024-byte palette, and the offset is checked
         // before the data length of 1.
         f.data_offset = 54;
         f.data_length = 1;
     },
     "error: check_bitmap_header() - offset size 0x36 != 0x436\n"},
    {"data length before file length",
     [](bmp_fields& f) {
         // Both lengths are wrong; the data length line is the one printed.
         f.data_length = 1;
         f.file_length = 1;
     },
     "error: check_bitmap_header() - data length 0x1 != 0x18\n"},
};

// Each case builds a file with a damaged header but a full palette and full rows. The parser has
// to list exactly the case's error line and no warnings. read_bitmap then has to print that line
// followed by the reader's line, and return no pixels and no palette.
TEST(BitmapCheck, EachRejectionPrintsItsLineThenTheReaderLine) {
    for (const rejection_case& c : rejection_cases) {
        SCOPED_TRACE(c.what);
        bmp_fields fields = test::v3_fields(5, 3, 8);
        c.damage(fields);
        // The whole file is present, so only the header can be the reason.
        const test::bmp_picture picture = test::make_bmp_picture(5, 3, 8);
        // The file's bytes follow the damaged fields, so its length may disagree with file_length;
        // only the header decides the outcome.
        const bytes file = test::bmp_file(fields, picture.palette, picture.rows);

        const std::optional<header_check> check = parse_bitmap_header(file);
        ASSERT_TRUE(check);
        EXPECT_FALSE(check->ok());
        EXPECT_EQ(test::joined_lines(finding_lines(check->findings, finding_kind::error)),
                  c.message);
        EXPECT_TRUE(finding_lines(check->findings, finding_kind::warning).empty());

        const read_outcome r = read_bytes(file);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.output, std::string(c.message) + header_error);
        EXPECT_TRUE(r.pixels.empty());
        EXPECT_TRUE(r.palette.empty());
    }
}

TEST(BitmapCheck, NoMagicOrShortHeaderGivesOnlyTheReaderLine) {
    const test::bmp_picture picture = test::make_bmp_picture(5, 3, 8);
    bytes no_magic = picture.file;
    // Swapped magic bytes fail before any check, so there is no check_bitmap_header line.
    no_magic[0] = 'M';
    no_magic[1] = 'B';
    EXPECT_EQ(read_bytes(no_magic).output, header_error);
    EXPECT_FALSE(read_bytes(no_magic).ok);
    const bytes short_header(picture.file.begin(), picture.file.begin() + 53);
    EXPECT_EQ(read_bytes(short_header).output, header_error);
    // An empty stream fails as well; only ok is checked here.
    EXPECT_FALSE(read_bytes(bytes{}).ok);
}

TEST(BitmapCheck, WarningsAreCountedAndReadingGoesOn) {
    struct warning_case {
        const char* what;
        void (*adjust)(bmp_fields&);
        int warnings;
        const char* output;
    };
    // 8-bit 5 x 3: rows 0x18 bytes, file 0x44E bytes.
    const warning_case cases[] = {
        {"clean", [](bmp_fields&) {}, 0, ""},
        {"data length 0", [](bmp_fields& f) { f.data_length = 0; }, 1,
         "warning: check_bitmap_header() - data length is 0 ... corrected: 0x18\n"},
        {"file length large", [](bmp_fields& f) { f.file_length = 0x7DDDDDDD; }, 1,
         "warning: check_bitmap_header() - file length 0x7DDDDDDD > 0x44E\n"},
        {"both",
         [](bmp_fields& f) {
             // A data length of 0 is replaced by the computed 0x18, and a file length one byte
             // above 0x44E still warns.
             f.data_length = 0;
             f.file_length = 0x44F;
         },
         2,
         "warning: check_bitmap_header() - data length is 0 ... corrected: 0x18\n"
         "warning: check_bitmap_header() - file length 0x44F > 0x44E\n"},
    };
    const test::bmp_picture picture = test::make_bmp_picture(5, 3, 8);
    for (const warning_case& c : cases) {
        SCOPED_TRACE(c.what);
        bmp_fields fields = picture.fields;
        c.adjust(fields);
        const bytes file = test::bmp_file(fields, picture.palette, picture.rows);
        const std::optional<header_check> check = parse_bitmap_header(file);
        ASSERT_TRUE(check);
        EXPECT_TRUE(check->ok());
        const std::vector<std::string> warnings =
            finding_lines(check->findings, finding_kind::warning);
        EXPECT_EQ(static_cast<int>(warnings.size()), c.warnings);
        EXPECT_EQ(check->findings.size(), warnings.size());
        EXPECT_EQ(test::joined_lines(warnings), c.output);
        // After correction the record carries 0x18 even when the file said 0.
        EXPECT_EQ(check->info.data_length, 0x18u);
        // An oversized file length is kept as given, not corrected.
        EXPECT_EQ(check->info.file_length, fields.file_length);

        const read_outcome r = read_bytes(file);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.pixels, picture.pixels);
    }
}

// ---------------------------------------------------------------------------
// Truncated and damaged files

TEST(BitmapTruncated, PaletteCutShort) {
    const test::bmp_picture picture = test::make_bmp_picture(5, 3, 8);
    // 1020 of the 1024 palette bytes are present.
    const bytes cut(picture.file.begin(), picture.file.begin() + 54 + 1020);
    const read_outcome r = read_bytes(cut);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.output, palette_error);
}

// The header's warnings come first, also when the read fails afterwards.
TEST(BitmapTruncated, WarningsComeBeforeTheLinesOfALaterFailure) {
    const test::bmp_picture picture = test::make_bmp_picture(5, 3, 8);
    bmp_fields fields = picture.fields;
    fields.data_length = 0;
    const bytes file = test::bmp_file(fields, picture.palette, picture.rows);
    const std::string warning =
        "warning: check_bitmap_header() - data length is 0 ... corrected: 0x18\n";
    // Cutting the last byte gives the data line after the warning. Cutting at 60 leaves 6 palette
    // bytes, which gives the palette line after the warning.
    EXPECT_EQ(read_bytes(bytes(file.begin(), file.end() - 1)).output, warning + data_error);
    EXPECT_EQ(read_bytes(bytes(file.begin(), file.begin() + 60)).output, warning + palette_error);
}

TEST(BitmapTruncated, LastRowCutShortKeepsTheEarlierRows) {
    for (int bit_count : all_bit_counts) {
        SCOPED_TRACE(bit_count);
        // 9 × 4 pixels; read one row at a time, the band holds exactly one row.
        const test::bmp_picture picture = test::make_bmp_picture(9, 4, bit_count);
        const bytes cut(picture.file.begin(), picture.file.end() - 1);
        const read_outcome r = read_bytes(cut);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.output, data_error);
        // Row by row, the rows before the cut arrive whole: the file's last row
        // is the picture's top row, so rows 3, 2 and 1 come before the failure.
        file_ptr file = test::open_bytes(cut);
        result<bitmap_row_reader> started = start_bitmap_rows(file.get());
        ASSERT_TRUE(started);
        const std::size_t row_bytes = 9 * bytes_per_pixel(bit_count);
        bytes band(row_bytes);
        // y runs 3, 2, 1 and the loop stops when it reaches 0. Picture row 0 is the file's last
        // row, the one that is cut.
        for (std::size_t y = 3; y >= 1; --y) {
            const result<std::size_t> read = read_bitmap_rows(*started, band);
            ASSERT_TRUE(read) << "row " << y;
            EXPECT_EQ(*read, 1u);
            EXPECT_EQ(
                band,
                bytes(picture.pixels.begin() + static_cast<std::ptrdiff_t>(y * row_bytes),
                      picture.pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * row_bytes)));
        }
        // The fourth call meets the cut row and fails with the same data line read_bitmap printed.
        const result<std::size_t> top = read_bitmap_rows(*started, band);
        ASSERT_FALSE(top);
        EXPECT_EQ(test::joined_lines(top.error().lines), data_error);
    }
}

TEST(BitmapTruncated, EveryCutLengthFailsCleanly) {
    for (int bit_count : all_bit_counts) {
        const test::bmp_picture picture = test::make_bmp_picture(5, 3, bit_count);
        const std::size_t offset = picture.fields.data_offset;
        // Every prefix shorter than the file fails. Below 54 bytes that is the header, below
        // data_offset the palette, and past it the rows. At 16 bits and up, data_offset is 54, so
        // the palette case never occurs for them.
        for (std::size_t length = 0; length < picture.file.size(); ++length) {
            SCOPED_TRACE(std::to_string(bit_count) + " bits cut at " + std::to_string(length));
            const bytes cut(picture.file.begin(), picture.file.begin() + length);
            const read_outcome r = read_bytes(cut);
            EXPECT_FALSE(r.ok);
            const char* expected = length < 54       ? header_error
                                   : length < offset ? palette_error
                                                     : data_error;
            EXPECT_EQ(r.output, expected);
        }
    }
}

TEST(BitmapDamaged, EveryByteFlippedNeverCrashes) {
    // Like a fuzzer's first pass: each byte inverted in turn. The header checks
    // reject most; what passes must decode inside its buffers (ASan watches).
    for (int bit_count : {1, 4, 16, 24}) {
        const test::bmp_picture picture = test::make_bmp_picture(5, 3, bit_count);
        for (std::size_t i = 0; i < picture.file.size(); ++i) {
            bytes damaged = picture.file;
            // XOR with 0xFF inverts all eight bits of one byte per pass.
            damaged[i] ^= 0xFF;
            const read_outcome r = read_bytes(damaged);
            if (r.ok) {
                // A read that succeeds despite the damage must still return exactly width × height
                // × bytes_per_pixel bytes.
                EXPECT_EQ(r.pixels.size(), std::size_t(r.info.width) * r.info.height *
                                               bytes_per_pixel(r.info.bit_count));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Hostile headers: no giant allocation for a small file

// A consistent header for 16384 x 65535 pixels of 32 bits: 4 GiB of rows that
// fit the 32-bit fields, followed by only a few bytes.
bytes giant_claim() {
    // 16384 pixels × 4 bytes = 65536 bytes per row, × 65535 rows; with the 54-byte header this
    // stays under 2^32. The header is therefore consistent and passes the checks.
    const bmp_fields fields = test::v3_fields(16384, 65535, 32);
    EXPECT_EQ(fields.file_length, 54u + 65536u * 65535u);
    bytes file = test::bmp_header(fields);
    // Only 100 bytes of rows follow a header that claims about 4 GiB.
    file.resize(file.size() + 100, 0x5A);
    return file;
}

TEST(BitmapHostile, ConsistentGiantHeaderOnSmallFileFailsWithoutAllocating) {
    // The two-second bound is the only sign here that the reader did not fill a buffer of the
    // claimed size before noticing that the data ran out.
    const auto start = std::chrono::steady_clock::now();
    const read_outcome r = read_bytes(giant_claim());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.output, data_error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(BitmapHostile, GiantIndexedHeaderWithShortPaletteReportsThePalette) {
    // 1 bit, 65504 x 65535: 4 GiB of pixel buffer claimed by a 58-byte file.
    const bmp_fields fields = test::v3_fields(65504, 65535, 1);
    bytes file = test::bmp_header(fields);
    // Four bytes after the header: half of the 8-byte two-entry palette, so the palette fails
    // before any row buffer is needed.
    file.resize(file.size() + 4, 0);
    const read_outcome r = read_bytes(file);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.output, palette_error);
}

// A pipe stream (cannot seek) fed by a thread with content.
struct pipe_stream {
    file_ptr file;
    std::thread writer;
    // The read end becomes a stdio stream. The thread writes content to the write end and closes
    // it, which gives the reader end of file. content is captured by reference, so it must outlive
    // this object; each test declares it first.
    explicit pipe_stream(const bytes& content) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        file.reset(fdopen(fds[0], "rb"));
        writer = std::thread([fd = fds[1], &content] { test::write_and_close(fd, content); });
    }
    // Joining is last: a writer blocked on a full pipe can only finish once the reader has taken
    // everything, even after a read that stopped early.
    ~pipe_stream() {
        // Drain what the reader left so that the writer can finish.
        std::uint8_t sink[4096];
        while (std::fread(sink, 1, sizeof sink, file.get()) > 0) {
        }
        writer.join();
    }
};

TEST(BitmapHostile, GiantHeaderFromAPipeFailsWithoutAllocating) {
    const bytes content = giant_claim();
    // Same giant header as above, but from a stream that cannot seek, so its length cannot be
    // learnt in advance.
    pipe_stream stream(content);
    const auto start = std::chrono::steady_clock::now();
    const read_outcome r = read_stream(stream.file.get());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.output, data_error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(BitmapRead, SmallPicturesFromAPipe) {
    // A pipe cannot seek: its length is found out from the data itself.
    const test::bmp_picture picture = test::make_bmp_picture(9, 4, 4);
    {
        pipe_stream stream(picture.file);
        const read_outcome r = read_stream(stream.file.get());
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.pixels, picture.pixels);
        EXPECT_EQ(r.palette, picture.palette);
    }
    {
        // One byte short of the end, so the last row in the file is incomplete.
        const bytes cut(picture.file.begin(), picture.file.end() - 1);
        pipe_stream stream(cut);
        const read_outcome r = read_stream(stream.file.get());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.output, data_error);
    }
    {
        const bytes cut(picture.file.begin(), picture.file.begin() + 54 + 10);
        pipe_stream stream(cut);
        const read_outcome r = read_stream(stream.file.get());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.output, palette_error);
    }
}

TEST(BitmapHostile, LargePictureFromAPipeIsReadWhole) {
    // Past the size allocated on trust (64 MiB of pixels, 8 MiB in the file):
    // read from a stream that cannot tell its length, the rows are gathered
    // before the pixel buffer exists.
    const std::int32_t width = 8192;
    const std::int32_t height = 8200;
    // At 1 bit, 8192 pixels are 1024 bytes per row, already a multiple of 4. 8200 rows make
    // 8,396,800 bytes of data and a pixel buffer of 67,174,400 bytes, over 64 MiB.
    bmp_fields fields = test::v3_fields(width, height, 1);
    // Two 4-byte entries, the whole palette of a 1-bit file.
    const bytes palette = {1, 2, 3, 4, 5, 6, 7, 8};
    bytes rows(std::size_t(fields.data_length));
    // Row i of the file (picture row height-1-i) starts with byte i & 0xFF.
    for (std::size_t i = 0; i < std::size_t(height); ++i)
        rows[i * 1024] = static_cast<std::uint8_t>(i);
    const bytes content = test::bmp_file(fields, palette, rows);
    pipe_stream stream(content);
    const read_outcome r = read_stream(stream.file.get());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.palette, palette);
    ASSERT_EQ(r.pixels.size(), std::size_t(width) * height);
    // File row i = height − 1 − y. Its first byte i & 0xFF gives pixels 0 to 7, most significant
    // bit first; for example, i = 5 gives 0,0,0,0,0,1,0,1. Pixel 8 comes from the row's second
    // byte, which is zero.
    for (std::size_t y = 0; y < std::size_t(height); ++y) {
        const std::size_t i = height - 1 - y;
        const std::uint8_t* row = r.pixels.data() + y * width;
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(row[x], ((i & 0xFF) >> (7 - x)) & 1) << "row " << y << " pixel " << x;
        }
        ASSERT_EQ(row[8], 0) << "row " << y;
    }
}

// ---------------------------------------------------------------------------
// Write failures

// A stream whose writes fail once `capacity` bytes were written: unbuffered,
// so that every fwrite reports its own failure.
file_ptr open_limited(std::vector<char>& storage, std::size_t capacity) {
    // The storage is one byte longer than capacity, but the stream is given only capacity bytes.
    storage.assign(capacity + 1, 0);
    file_ptr file(fmemopen(storage.data(), capacity, "wb"));
    // Without a buffer, each fwrite meets the limit itself, so the failure is reported by the call
    // that crossed it.
    if (file) std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return file;
}

TEST(BitmapWriteFailure, HeaderPaletteAndRows) {
    struct failure_case {
        const char* what;
        int bit_count;
        std::size_t capacity;
        const char* output;
    };
    // 1-bit 10 x 2: header 54, palette 8, rows 2 x 4 (70 bytes in all).
    // 24-bit 5 x 2: header 54, rows 2 x 16 (86 bytes).
    const failure_case cases[] = {
        {"header", 1, 53, "error: write_bitmap() - can't write bitmap header\n"},
        {"palette", 1, 61, "error: write_bitmap() - can't write palette\n"},
        {"first row", 1, 62, ""},
        {"last row", 1, 69, ""},
        {"rows of 24 bits", 24, 85, ""},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::bmp_picture picture =
            test::make_bmp_picture(c.bit_count == 1 ? 10 : 5, 2, c.bit_count);
        const bitmap_info info = new_header(picture.fields.width, 2, picture.fields.bit_count);
        std::vector<char> storage;
        file_ptr file = open_limited(storage, c.capacity);
        ASSERT_TRUE(file);
        const status written = write_bitmap(file.get(), info, picture.palette, picture.pixels);
        EXPECT_FALSE(written);
        EXPECT_EQ(output_of(written), c.output);
    }
    // The same picture fits exactly: success.
    const test::bmp_picture picture = test::make_bmp_picture(10, 2, 1);
    const bitmap_info info = new_header(10, 2, 1);
    std::vector<char> storage;
    // Capacity exactly 70: the same 1-bit picture fits and its bytes equal the fixture's file.
    file_ptr file = open_limited(storage, 70);
    ASSERT_TRUE(file);
    EXPECT_TRUE(write_bitmap(file.get(), info, picture.palette, picture.pixels));
    EXPECT_EQ(bytes(storage.begin(), storage.begin() + 70), picture.file);
}

TEST(BitmapWriteFailure, FullDiskAtTheHeader) {
    // Writes to /dev/full fail with no space left, so the first fwrite of the header already
    // fails.
    file_ptr file(std::fopen("/dev/full", "wb"));
    if (!file) GTEST_SKIP() << "/dev/full not available";
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    const test::bmp_picture picture = test::make_bmp_picture(4, 4, 8);
    const bitmap_info info = new_header(4, 4, 8);
    const status written = write_bitmap(file.get(), info, picture.palette, picture.pixels);
    EXPECT_FALSE(written);
    EXPECT_EQ(output_of(written), "error: write_bitmap() - can't write bitmap header\n");
}

TEST(BitmapPalette, CountsOutsideTheRangeAndShortSpansFail) {
    file_ptr out = test::open_scratch();
    const bytes entries(1024, 7);
    // Counts are limited to 0 through 256 entries, and 1023 bytes is one short of 256 four-byte
    // entries. None of these failures writes a byte.
    EXPECT_FALSE(write_palette(out.get(), entries, -1));
    EXPECT_FALSE(write_palette(out.get(), entries, 257));
    EXPECT_FALSE(write_palette(out.get(), std::span(entries).first(1023), 256));
    EXPECT_TRUE(test::scratch_bytes(out.get()).empty());
    // A count of 0 succeeds and writes nothing; 3 writes 12 bytes, the first three entries.
    EXPECT_TRUE(write_palette(out.get(), entries, 0));
    EXPECT_TRUE(write_palette(out.get(), entries, 3));
    EXPECT_EQ(test::scratch_bytes(out.get()), bytes(12, 7));

    file_ptr in = test::open_bytes(bytes(12, 9));
    bytes read_into(1024, 0);
    // The stream holds 12 bytes, three entries. A count of 257 and an 8-byte span (too small for 3
    // × 4) both fail, and the next call still reads all 12 bytes, so neither failure consumed
    // input.
    EXPECT_FALSE(read_palette(in.get(), read_into, 257));
    EXPECT_FALSE(read_palette(in.get(), std::span(read_into).first(8), 3));
    EXPECT_TRUE(read_palette(in.get(), read_into, 3));
    // Byte 12 stays 0: only 3 × 4 bytes are filled.
    EXPECT_EQ(bytes(read_into.begin(), read_into.begin() + 13),
              (bytes{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0}));
    // All 12 bytes were taken, so one more entry cannot be read.
    EXPECT_FALSE(read_palette(in.get(), read_into, 1));
}

// ---------------------------------------------------------------------------
// Variants other programs save, built byte by byte: each is read into the
// record, palette and pixels of its plain V3 twin.

// A 5 x 3 picture of four colours, as RLE8 and RLE4 runs: an encoded run and an
// absolute run (padded to a whole word in RLE8) in the bottom row, an end of
// line, a move over the middle row and two pixels of the top row (which stay
// index 0, as does the whole middle row), a run, the end of the bitmap.
const bytes rle_twin_pixels = {0, 0, 3, 3, 3,   // top row
                               0, 0, 0, 0, 0,   //
                               1, 1, 2, 3, 1};  // bottom row
// Traced: 2,1 is two pixels of index 1. 0,3 starts an absolute run of 2,3,1, padded with 0. 0,0
// ends the bottom row. 0,2 moves right 2 and up 1, from the middle row's start to top row x = 2.
// 3,3 writes three 3s there, and 0,1 ends the bitmap.
const bytes rle8_runs = {2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 2, 1, 3, 3, 0, 1};
// The same steps at 4 bits: 0x11 gives two 1s, and the absolute run of 3 takes the nibbles 2,3,1
// from 0x23, 0x10. That is two bytes, already a whole word, and 0x33 supplies the three 3s.
const bytes rle4_runs = {2, 0x11, 0, 3, 0x23, 0x10, 0, 0, 0, 2, 2, 1, 3, 0x33, 0, 1};
// Four 4-byte entries, 16 bytes.
const bytes four_colours = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0, 1, 2, 3, 0};

bytes rle_file(int bit_count, const bytes& runs, std::int32_t height = 3) {
    bmp_fields fields = test::v3_fields(5, height, bit_count);
    // Compression 1 is used for 8 bits and 2 for 4 bits. The offset is 54 + 16 because only four
    // entries are stored, and the lengths follow the run bytes actually present.
    fields.compression = bit_count == 8 ? 1 : 2;
    fields.colors_used = 4;  // a short palette as well
    fields.data_offset = 54 + 16;
    fields.data_length = static_cast<std::uint32_t>(runs.size());
    fields.file_length = fields.data_offset + fields.data_length;
    return test::bmp_file(fields, four_colours, runs);
}

// The palette of the twin: the entries given, the rest 0.
bytes padded(const bytes& entries, int bit_count) {
    // 4 << bit_count is the full palette size: 1024 bytes at 8 bits and 64 at 4 bits.
    bytes palette(std::size_t{4} << bit_count, 0);
    std::copy(entries.begin(), entries.end(), palette.begin());
    return palette;
}

// A run-length file reads as its uncompressed twin: the pixels expanded, the palette padded to
// full size, and the record built by init_bitmap_header for the same size and depth.
TEST(BitmapVariants, RunLengthsAreReadAsTheirPixels) {
    for (const int bit_count : {8, 4}) {
        SCOPED_TRACE(bit_count);
        const read_outcome r =
            read_bytes(rle_file(bit_count, bit_count == 8 ? rle8_runs : rle4_runs));
        ASSERT_TRUE(r.ok) << r.output;
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.pixels, rle_twin_pixels);
        EXPECT_EQ(r.palette, padded(four_colours, bit_count));
        // The record of the plain file of the same picture.
        EXPECT_EQ(encode_bitmap_header(r.info), encode_bitmap_header(*init_bitmap_header(
                                                    5, 3, static_cast<std::uint16_t>(bit_count))));
    }
}

TEST(BitmapVariants, RunsThatLeaveThePictureAreBadData) {
    struct bad_runs {
        const char* what;
        bytes runs;
    };
    // Each stream is 8-bit runs for a 5 × 3 picture. For example, 6,1 writes six pixels into a row
    // of 5, and 0,2,0,4 moves up four rows from the bottom of a three-row picture. 1,4 uses index
    // 4 where only entries 0 to 3 exist.
    const bad_runs cases[] = {
        {"a run past the row's end", {6, 1, 0, 1}},
        {"a run after another filled the row", {5, 1, 1, 1, 0, 1}},
        {"an absolute run past the row's end", {2, 1, 0, 4, 1, 2, 3, 1, 0, 1}},
        {"a move past the right edge", {0, 2, 6, 0, 0, 1}},
        {"a move past the top", {0, 2, 0, 4, 0, 1}},
        {"a run above the top row", {0, 0, 0, 0, 0, 0, 1, 1, 0, 1}},
        {"no end of bitmap", {5, 1, 0, 0}},
        {"an absolute run cut short", {0, 4, 1, 2}},
        {"an index past the short palette", {1, 4, 0, 1}},
    };
    for (const bad_runs& c : cases) {
        SCOPED_TRACE(c.what);
        const read_outcome r = read_bytes(rle_file(8, c.runs));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.output, "error: read_bitmap() - can't read bitmap data\n");
    }
}

// The same 8-bit picture plainly, top-down, behind a gap, with a short palette
// and with an OS/2 core header (3-byte palette entries, 16-bit sizes).
TEST(BitmapVariants, RowLayoutsAndHeadersAreReadAsTheTwin) {
    // 3 pixels at 8 bits are 3 bytes per row, padded to 4; two rows make 8 bytes.
    const bmp_fields plain = test::v3_fields(3, 2, 8);
    const bytes pixels = {0, 1, 2,                // top row
                          2, 0, 1};               // bottom row
    const bytes rows = {2, 0, 1, 0, 0, 1, 2, 0};  // bottom first, padded to 4
    const bytes entries = {9, 8, 7, 0, 6, 5, 4, 0, 3, 2, 1, 0};

    bmp_fields short_palette = plain;
    // Three entries (12 bytes) instead of 256 move the data to offset 66.
    short_palette.colors_used = 3;
    short_palette.data_offset = 54 + 12;
    short_palette.file_length = short_palette.data_offset + 8;
    const bytes short_file = test::bmp_file(short_palette, entries, rows);

    bmp_fields gap = short_palette;
    // Six bytes of 0xEE between the palette and the rows, skipped because of the larger offset.
    gap.data_offset += 6;
    gap.file_length += 6;
    bytes gap_palette = entries;
    gap_palette.insert(gap_palette.end(), 6, 0xEE);
    const bytes gap_file = test::bmp_file(gap, gap_palette, rows);

    bmp_fields top_down = short_palette;
    // A negative height means the rows are stored top first, so the top row 0,1,2 leads.
    top_down.height = -2;
    const bytes top_down_file = test::bmp_file(top_down, entries, {0, 1, 2, 0, 2, 0, 1, 0});

    // 14 + 12 header bytes, then three entries of blue, green, red.
    bytes core = {'B', 'M', 26 + 9 + 8, 0, 0, 0, 0, 0, 0, 0, 26 + 9, 0, 0,
                  0,   12,  0,          0, 0, 3, 0, 2, 0, 1, 0,      8, 0};
    // Core palette entries are 3 bytes: each 4-byte entry loses its last byte, giving 9 palette
    // bytes.
    for (std::size_t i = 0; i < 3; ++i)
        core.insert(core.end(), entries.begin() + 4 * i, entries.begin() + 4 * i + 3);
    core.insert(core.end(), rows.begin(), rows.end());

    const bitmap_info twin = *init_bitmap_header(3, 2, 8);
    for (const auto& [what, file] : {std::pair{"short palette", short_file},
                                     {"gap", gap_file},
                                     {"top-down", top_down_file},
                                     {"core header", core}}) {
        SCOPED_TRACE(what);
        const read_outcome r = read_bytes(file);
        ASSERT_TRUE(r.ok) << r.output;
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.pixels, pixels);
        // Every variant comes back with the three entries padded to 1024 bytes, as for a plain
        // 8-bit file.
        EXPECT_EQ(r.palette, padded(entries, 8));
        EXPECT_EQ(encode_bitmap_header(r.info), encode_bitmap_header(twin));

        // The same with the first 18 bytes (signature to header size) already
        // taken from the stream by the caller.
        const bytes head(file.begin(), file.begin() + 18);
        file_ptr rest = test::open_bytes(bytes(file.begin() + 18, file.end()));
        // read_bitmap accepts those 18 bytes as a separate prefix and continues from the stream,
        // which starts at byte 18.
        const result<bitmap_picture> from_head = read_bitmap(rest.get(), head);
        ASSERT_TRUE(from_head.ok());
        EXPECT_EQ(from_head->pixels, pixels);
    }
}

// 5-6-5 bit fields are read as 24 bits: a picture whose 16-bit file fits the
// 32-bit length fields but whose 24-bit twin would not is refused at the header.
TEST(BitmapVariants, BitFieldsWhoseTwinCannotBeDescribedAreRefused) {
    // 40000 × 40000 at 16 bits: rows of 80000 bytes × 40000 = 3.2e9 bytes, under 2^32. The 24-bit
    // twin would need 120000 × 40000 = 4.8e9.
    bmp_fields fields = test::v3_fields(40000, 40000, 16);
    fields.compression = 3;
    // Three 4-byte masks follow the header, moving the offset and the file length by 12.
    fields.data_offset = 54 + 12;
    fields.file_length += 12;
    bytes file = test::bmp_header(fields);
    // Each mask is stored little-endian in 4 bytes.
    for (const std::uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu})
        file.insert(file.end(),
                    {static_cast<std::uint8_t>(mask), static_cast<std::uint8_t>(mask >> 8), 0, 0});
    // The file ends after the masks, yet the size line is printed before any read of rows is
    // tried.
    const read_outcome r = read_bytes(file);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.output, "error: check_bitmap_header() - size 40000 x 40000 too large\n" +
                            std::string(header_error));
}

}  // namespace
}  // namespace vl
