// Sheets converted while they are read (load_converted_sheet) must hold what
// reading the whole picture and converting it gives (load_bitmap, then
// convert_bit_count), fail with the same lines, and keep the reader's guard
// against headers that claim more pixels than the file holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bitmap.hpp"
#include "colour.hpp"
#include "fixtures/bmp_fixture.hpp"
#include "fixtures/png_fixture.hpp"
#include "sheets.hpp"
#include "support/support.hpp"

namespace vl {
namespace {

using bytes = std::vector<std::uint8_t>;

constexpr std::array<std::uint8_t, 8> black_white = {0, 0, 0, 0, 255, 255, 255, 0};

struct load_outcome {
    int result;
    std::string output;
    converted_sheet sheet;
};

load_outcome load(const std::string& name, int target_bits, palette_bytes palette) {
    load_outcome out;
    result<with_warnings<converted_sheet>> loaded =
        load_converted_sheet(name, target_bits, palette);
    out.result = loaded ? 0 : -1;
    out.output = test::joined_lines(loaded ? loaded->warnings : loaded.error().lines);
    if (loaded) out.sheet = std::move(loaded->value);
    return out;
}

// What reading the whole file and converting it gives, with the lines the
// programs printed for that.
load_outcome reference(const std::string& name, int target_bits, palette_bytes palette) {
    load_outcome out;
    testing::internal::CaptureStdout();
    result<bitmap_picture> loaded = load_bitmap(name);
    out.result = loaded ? 0 : -1;
    std::printf("%s", test::joined_lines(loaded ? loaded->warnings : loaded.error().lines).c_str());
    if (loaded) {
        const bitmap_info& info = loaded->info;
        const std::vector<std::uint8_t>& source_palette = loaded->palette;
        std::vector<std::uint8_t>& pixels = loaded->pixels;
        out.sheet.width = info.width;
        out.sheet.height = info.height;
        auto converted = convert_bit_count(info.width, info.height, info.bit_count, source_palette,
                                           pixels, target_bits, palette);
        if (converted) {
            out.sheet.pixels = std::move(*converted);
        } else {
            for (const std::string& line : converted.error().lines)
                std::fputs(line.c_str(), stdout);
            std::printf("error: convert bit count '%s'\n", name.c_str());
            out.result = -1;
        }
    }
    std::fflush(stdout);
    out.output = testing::internal::GetCapturedStdout();
    return out;
}

class chamber_sheets : public ::testing::Test {
protected:
    test::temp_dir dir;
};

// Every bit count, rows with and without padding, pictures of one band and of
// many, and rows wider than the reader's buffer (12000 pixels of 32 bits), into
// room_palette indices and into the mask's black and white.
TEST_F(chamber_sheets, equal_reading_whole_and_converting) {
    struct size_case {
        std::int32_t width, height;
    };
    constexpr std::array<size_case, 5> sizes = {
        {{1, 1}, {13, 7}, {64, 64}, {1000, 70}, {12000, 3}}};
    unsigned seed = 1;
    for (const int bits : {1, 4, 8, 16, 24, 32}) {
        for (const size_case& size : sizes) {
            SCOPED_TRACE(::testing::Message()
                         << bits << " bits, " << size.width << " x " << size.height);
            const test::bmp_picture picture =
                test::make_bmp_picture(size.width, size.height, bits, seed++);
            const std::string name = (dir / "sheet.bmp").string();
            test::write_file(name, picture.file);
            for (const auto& [target_bits, palette] : {std::pair{8, palette_bytes(room_palette)},
                                                       std::pair{1, palette_bytes(black_white)}}) {
                const load_outcome expected = reference(name, target_bits, palette);
                const load_outcome actual = load(name, target_bits, palette);
                ASSERT_EQ(expected.result, 0);
                ASSERT_EQ(actual.result, 0);
                EXPECT_EQ(actual.output, "");
                EXPECT_EQ(actual.sheet.width, size.width);
                EXPECT_EQ(actual.sheet.height, size.height);
                ASSERT_EQ(actual.sheet.pixels, expected.sheet.pixels)
                    << target_bits << "-bit target";
            }
        }
    }
}

// Broken files fail with the reader's line and the file's name, as reading them
// whole does.
TEST_F(chamber_sheets, broken_files_fail_with_the_lines_of_reading_them_whole) {
    const test::bmp_picture picture = test::make_bmp_picture(40, 20, 8, 7);
    const test::bmp_picture direct = test::make_bmp_picture(40, 20, 24, 8);
    bytes bad_magic = picture.file;
    bad_magic[0] = 'X';
    bytes compressed = picture.file;
    compressed[30] = 4;  // JPEG inside
    bytes bad_runs = picture.file;
    bad_runs[30] = 1;  // the rows read as RLE8 runs: they leave the picture
    struct broken_case {
        const char* what;
        bytes content;
        const char* line;  // the reader's own line
    };
    const std::array<broken_case, 7> cases = {{
        {"last row cut short", bytes(direct.file.begin(), direct.file.end() - 1),
         "error: read_bitmap() - can't read bitmap data\n"},
        {"no rows at all", bytes(picture.file.begin(), picture.file.begin() + 54 + 1024),
         "error: read_bitmap() - can't read bitmap data\n"},
        {"palette cut short", bytes(picture.file.begin(), picture.file.begin() + 54 + 100),
         "error: read_bitmap() - can't read palette\n"},
        {"header cut short", bytes(picture.file.begin(), picture.file.begin() + 30),
         "error: read_bitmap() - can't read bitmap header\n"},
        {"not a bitmap", bad_magic, "error: read_bitmap() - can't read bitmap header\n"},
        {"compressed", compressed,
         "error: check_bitmap_header() - not support compression\n"
         "error: read_bitmap() - can't read bitmap header\n"},
        {"broken runs", bad_runs, "error: read_bitmap() - can't read bitmap data\n"},
    }};
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = (dir / "broken.bmp").string();
        test::write_file(name, c.content);
        const load_outcome expected = reference(name, 8, room_palette);
        const load_outcome actual = load(name, 8, room_palette);
        EXPECT_EQ(actual.output, std::string(c.line) + "error: read '" + name + "'\n");
        EXPECT_EQ(actual.output, expected.output);
        EXPECT_EQ(actual.result, -1);
        EXPECT_TRUE(actual.sheet.pixels.empty());
    }

    const std::string missing = (dir / "missing.bmp").string();
    const load_outcome actual = load(missing, 8, room_palette);
    EXPECT_EQ(actual.output, "error: open '" + missing + "'\n");
    EXPECT_EQ(actual.result, -1);
}

// A 1-bit sheet of 8192 x 8200 pixels: 8 MiB in the file, past the 64 MiB of
// converted pixels allocated on the header's word. File row i starts with byte
// i & 0xFF, so every row shows where it landed.
bytes large_sheet_file() {
    const test::bmp_fields fields = test::v3_fields(8192, 8200, 1);
    bytes rows(std::size_t(fields.data_length));
    for (std::size_t i = 0; i < 8200; ++i) rows[i * 1024] = static_cast<std::uint8_t>(i);
    return test::bmp_file(fields, bytes(black_white.begin(), black_white.end()), rows);
}

void expect_large_sheet(const load_outcome& loaded) {
    ASSERT_EQ(loaded.result, 0);
    EXPECT_EQ(loaded.output, "");
    ASSERT_EQ(loaded.sheet.pixels.size(), std::size_t{8192} * 8200);
    for (std::size_t y = 0; y < 8200; ++y) {
        const std::size_t i = 8200 - 1 - y;
        const std::uint8_t* row = loaded.sheet.pixels.data() + y * 8192;
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(row[x], ((i & 0xFF) >> (7 - x)) & 1) << "row " << y << " pixel " << x;
        ASSERT_EQ(row[8], 0) << "row " << y;
    }
}

// A named pipe fed by a thread: a sheet the loader cannot measure by seeking.
struct fifo_feed {
    std::thread writer;
    fifo_feed(const std::string& name, const bytes& content) {
        if (mkfifo(name.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        writer = std::thread([name, &content] {
            const int fd = ::open(name.c_str(), O_WRONLY);
            if (fd >= 0) test::write_and_close(fd, content);
        });
    }
    ~fifo_feed() { writer.join(); }
};

TEST_F(chamber_sheets, large_sheets_from_a_file_and_from_a_pipe) {
    const bytes content = large_sheet_file();
    const std::string name = (dir / "large.bmp").string();
    test::write_file(name, content);
    expect_large_sheet(load(name, 1, black_white));

    // A pipe cannot tell its length: the rows are gathered as they arrive.
    const std::string pipe_name = (dir / "large.fifo").string();
    fifo_feed feed(pipe_name, content);
    expect_large_sheet(load(pipe_name, 1, black_white));
}

// A header that claims the large sheet's rows, in a file that holds none of
// them: refused at once, without allocating the converted pixels; from a pipe,
// refused when the rows fail to arrive.
TEST_F(chamber_sheets, large_claims_without_rows_are_refused_quickly) {
    const bytes content = large_sheet_file();
    const bytes header_only(content.begin(), content.begin() + 54 + 8);
    const std::string name = (dir / "claim.bmp").string();
    test::write_file(name, header_only);
    const std::string pipe_name = (dir / "claim.fifo").string();
    fifo_feed feed(pipe_name, header_only);
    for (const std::string& source : {name, pipe_name}) {
        SCOPED_TRACE(source);
        const auto start = std::chrono::steady_clock::now();
        const load_outcome loaded = load(source, 1, black_white);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(loaded.result, -1);
        EXPECT_EQ(loaded.output,
                  "error: read_bitmap() - can't read bitmap data\nerror: read '" + source + "'\n");
        EXPECT_EQ(loaded.sheet.pixels.capacity(), 0u);
    }
}

// A PNG sheet with alpha, 8 and 16 bits a sample, from a file and from a pipe:
// colours converted as a BMP's would be (16-bit samples by their high byte),
// and the mask it brings is 1 exactly where the alpha is below 128.
TEST_F(chamber_sheets, png_sheets_bring_their_alpha_as_the_mask) {
    // Four pixels: red, green, blue, grey; alpha 0, 127, 128, 255.
    const std::uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}};
    const std::uint8_t alphas[4] = {0, 127, 128, 255};
    const bytes expected_mask = {1, 1, 0, 0};
    bytes expected_pixels;
    for (const auto& c : colours)
        expected_pixels.push_back(
            static_cast<std::uint8_t>(nearest_color(c[0], c[1], c[2], room_palette, 256)));
    for (const int depth : {8, 16}) {
        bytes rows = {0};  // filter: none
        for (int x = 0; x < 4; ++x) {
            for (int c = 0; c < 4; ++c) {
                const std::uint8_t sample = c < 3 ? colours[x][c] : alphas[x];
                rows.push_back(sample);
                // The low byte must not count: it says the opposite of the high one.
                if (depth == 16) rows.push_back(static_cast<std::uint8_t>(~sample));
            }
        }
        const bytes file = test::png_file({4, 1, static_cast<std::uint8_t>(depth), 6, 0}, {}, rows);
        const std::string name = (dir / ("rgba" + std::to_string(depth) + ".png")).string();
        test::write_file(name, file);
        const std::string pipe_name = (dir / ("rgba" + std::to_string(depth) + ".fifo")).string();
        fifo_feed feed(pipe_name, file);
        for (const std::string& source : {name, pipe_name}) {
            SCOPED_TRACE(source);
            const load_outcome loaded = load(source, 8, room_palette);
            ASSERT_EQ(loaded.result, 0) << loaded.output;
            EXPECT_EQ(loaded.output, "");
            EXPECT_EQ(loaded.sheet.width, 4);
            EXPECT_EQ(loaded.sheet.height, 1);
            EXPECT_EQ(loaded.sheet.pixels, expected_pixels);
            EXPECT_EQ(loaded.sheet.transparent, expected_mask);
        }
    }
}

}  // namespace
}  // namespace vl
