// --png end to end through the real programs. For every bit count of shape
// sheet a run with --png must write the pictures of the BMP run under .png
// names, with the same messages and status, and each PNG must hold exactly the
// BMP's pixels: ImageMagick decodes both files of every pair, Pillow decodes
// the PNG again, and pngcheck accepts every file. The chunk layout (header
// fields, palette, no other chunks) is read here from the bytes. Output faults
// (a file that cannot be created, a full disk, a size limit) end the run as
// for BMP, with the earlier pictures intact and the failed file removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "atlas.hpp"
#include "catalogue.hpp"
#include "fixtures/dungeon_fixture.hpp"
#include "gamedata.hpp"
#include "options.hpp"
#include "support/plain_run_names.hpp"
#include "support/support.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

enum class program { atlas, chamber };

struct setup {
    program which;
    int cell;       // cell width and height in pixels
    int bit_count;  // of the shape sheet (vlchamber always writes 8 bits)
    // A sheet whose colours are cut to two bits a channel, or an 8-bit sheet
    // using only its first 64 palette entries (at most 64 colours): vlatlas
    // writes palette PNGs of just those colours.
    bool few_colours = false;
};

std::string describe(const setup& s) {
    return std::string(s.which == program::atlas ? "vlatlas" : "vlchamber") + ", " +
           std::to_string(s.cell) + "-pixel cells, " + std::to_string(s.bit_count) + "-bit sheet" +
           (s.few_colours ? " of 64 colours" : "");
}

const dungeon_content& content() {
    static const dungeon_content data = make_dungeon_content(23);
    return data;
}

void prepare_folder(const setup& s, const fs::path& folder) {
    write_dungeon_files(folder, content());
    const bool atlas = s.which == program::atlas;
    test_picture sheet = make_shape_sheet(s.cell, s.cell, s.bit_count, 7, atlas ? 20 : 16);
    if (s.few_colours) {
        // The top two bits of each channel: 5-5-5 words masked, or each colour
        // byte (the fourth byte of a 32-bit pixel, no colour, left as drawn).
        for (std::size_t i = 0; i < sheet.pixels.size(); ++i) {
            if (s.bit_count == 8)
                sheet.pixels[i] = static_cast<std::uint8_t>(sheet.pixels[i] & 0x3F);
            else if (s.bit_count == 16)
                sheet.pixels[i] =
                    static_cast<std::uint8_t>(sheet.pixels[i] & (i % 2 == 0 ? 0x18 : 0x63));
            else if (s.bit_count == 24 || i % 4 != 3)
                sheet.pixels[i] = static_cast<std::uint8_t>(sheet.pixels[i] & 0xC0);
        }
    }
    write_shape_sheet(folder / (atlas ? "vlatlas.bmp" : "vlchamber.bmp"), sheet);
}

run_result run(const setup& s, const fs::path& folder, bool png) {
    const std::string path = s.which == program::atlas ? vlatlas_path : vlchamber_path;
    return run_program(path, png ? std::vector<std::string>{"--png"} : std::vector<std::string>{},
                       folder);
}

// The BMP pictures of a plain run, in the order the program writes them.
std::vector<std::string> bmp_names(program which) {
    return plain_run_names(which == program::atlas, content().rooms);
}

std::string png_name(std::string name) { return name.replace(name.size() - 4, 4, ".png"); }

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::uint32_t load_be32(const bytes& data, std::size_t at) {
    return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
           std::uint32_t{data[at + 2]} << 8 | data[at + 3];
}

// Checks the PNG's chunks against the BMP it stands for: IHDR with the BMP's
// size, bit depth and colour type (palette for up to 8 bits, RGB above), a
// PLTE of the BMP's palette entries for palette pictures, IDAT, IEND, and no
// other chunk (none that would make a viewer shift the colours). A BMP from a
// sheet of at most 64 colours (palette_of_colours) stands for an 8-bit palette
// PNG whose palette holds just the sheet's colours, each once; that they are
// the right ones is for the decoded pixels to show.
void expect_chunks_match(const bytes& png, const bytes& bmp, bool palette_of_colours = false) {
    const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    ASSERT_GE(png.size(), 8u + 25u + 12u);
    ASSERT_TRUE(std::equal(signature, signature + 8, png.begin()));
    const test_picture picture = decode_bmp(bmp);
    const bool indexed = picture.bit_count <= 8 || palette_of_colours;
    const int depth = picture.bit_count <= 8 && !palette_of_colours ? picture.bit_count : 8;
    std::vector<std::string> kinds;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = load_be32(png, at);
        ASSERT_LE(length, png.size() - at - 12);
        const std::string kind(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        const std::size_t data = at + 8;
        if (kind == "IHDR") {
            ASSERT_EQ(length, 13u);
            EXPECT_EQ(load_be32(png, data), static_cast<std::uint32_t>(picture.width));
            EXPECT_EQ(load_be32(png, data + 4), static_cast<std::uint32_t>(picture.height));
            EXPECT_EQ(png[data + 8], indexed ? depth : 8);
            EXPECT_EQ(png[data + 9], indexed ? 3 : 2);
            EXPECT_EQ(png[data + 12], 0) << "interlaced";
        } else if (kind == "PLTE" && palette_of_colours) {
            ASSERT_EQ(length % 3, 0u);
            EXPECT_GT(length, 0u);
            EXPECT_LE(length, 3u * 64u);
            std::vector<std::uint32_t> colours;
            for (std::size_t i = data; i < data + length; i += 3)
                colours.push_back(std::uint32_t{png[i]} << 16 | std::uint32_t{png[i + 1]} << 8 |
                                  png[i + 2]);
            std::sort(colours.begin(), colours.end());
            EXPECT_TRUE(std::adjacent_find(colours.begin(), colours.end()) == colours.end())
                << "a colour twice in the palette";
        } else if (kind == "PLTE") {
            ASSERT_EQ(length, 3u << picture.bit_count);
            for (std::size_t i = 0; i < length / 3; ++i) {
                EXPECT_EQ(png[data + 3 * i], picture.palette[4 * i + 2]) << "red " << i;
                EXPECT_EQ(png[data + 3 * i + 1], picture.palette[4 * i + 1]) << "green " << i;
                EXPECT_EQ(png[data + 3 * i + 2], picture.palette[4 * i]) << "blue " << i;
            }
        }
        if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
        at = data + length + 4;
    }
    const std::vector<std::string> expected =
        indexed ? std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}
                : std::vector<std::string>{"IHDR", "IDAT", "IEND"};
    EXPECT_EQ(kinds, expected);
}

// The pixels of the files as 8-bit RGB, one picture after the other.
std::string imagemagick_rgb(const fs::path& folder, const std::vector<std::string>& names) {
    std::string command = "cd '" + folder.string() + "' && '" + find_tool("convert") + "'";
    for (const std::string& name : names) command += " '" + name + "'";
    command += " -depth 8 rgb:- 2>&1";
    std::string output;
    EXPECT_EQ(run_shell(command, &output), 0) << output.substr(0, 400);
    return output;
}

const char* const pillow_python = "/usr/bin/python3";

bool pillow_present() {
    return fs::exists(pillow_python) &&
           run_shell(std::string(pillow_python) + " -c 'import PIL.Image' 2>/dev/null") == 0;
}

std::string pillow_rgb(const fs::path& folder, const std::vector<std::string>& names) {
    std::string command = "cd '" + folder.string() + "' && " + pillow_python +
                          " -c 'import sys\nfrom PIL import Image\nfor n in sys.argv[1:]: "
                          "sys.stdout.buffer.write(Image.open(n).convert(\"RGB\").tobytes())'";
    for (const std::string& name : names) command += " '" + name + "'";
    std::string output;
    EXPECT_EQ(run_shell(command, &output), 0);
    return output;
}

const setup pixel_setups[] = {
    {program::atlas, 5, 1},          {program::atlas, 5, 4},        {program::atlas, 5, 8},
    {program::atlas, 5, 16},         {program::atlas, 5, 24},       {program::atlas, 5, 32},
    {program::chamber, 5, 1},        {program::chamber, 5, 4},      {program::chamber, 5, 8},
    {program::chamber, 5, 16},       {program::chamber, 5, 24},     {program::chamber, 5, 32},
    {program::atlas, 5, 8, true},    {program::atlas, 5, 16, true}, {program::atlas, 5, 24, true},
    {program::atlas, 5, 32, true},   {program::chamber, 5, 24, true},
};

TEST(PngOutput, HoldsTheBmpPicturesPixelForPixel) {
    VL_REQUIRE_TOOL("convert");
    VL_REQUIRE_TOOL("pngcheck");
    if (!pillow_present()) {
        if (under_ci()) FAIL() << "Pillow missing (python3-pil)";
        GTEST_SKIP() << "Pillow missing (python3-pil)";
    }
    for (const setup& s : pixel_setups) {
        SCOPED_TRACE(describe(s));
        temp_dir bmp_dir, png_dir;
        prepare_folder(s, bmp_dir.path());
        prepare_folder(s, png_dir.path());
        const run_result bmp_run = run(s, bmp_dir.path(), false);
        const run_result png_run = run(s, png_dir.path(), true);
        ASSERT_EQ(bmp_run.status, 0) << bmp_run.output;
        EXPECT_EQ(png_run.status, bmp_run.status);
        EXPECT_EQ(png_run.output, replace_all(bmp_run.output, ".bmp'", ".png'"));

        const std::vector<std::string> bmps = bmp_names(s.which);
        std::vector<std::string> pngs;
        for (const std::string& name : bmps) pngs.push_back(png_name(name));
        for (std::size_t i = 0; i < bmps.size(); ++i) {
            ASSERT_TRUE(fs::is_regular_file(png_dir / pngs[i])) << pngs[i];
            EXPECT_FALSE(fs::exists(png_dir / bmps[i])) << bmps[i];
            expect_chunks_match(read_file(png_dir / pngs[i]), read_file(bmp_dir / bmps[i]),
                                s.few_colours && s.which == program::atlas);
        }
        // Nothing else was written.
        std::size_t files = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(png_dir.path()))
            files += entry.path().extension() == ".png";
        EXPECT_EQ(files, pngs.size());

        const std::string expected = imagemagick_rgb(bmp_dir.path(), bmps);
        const std::size_t side =
            static_cast<std::size_t>(s.cell) * (s.which == program::atlas ? level_cells : 11);
        ASSERT_EQ(expected.size(), bmps.size() * side * side * 3);
        EXPECT_TRUE(imagemagick_rgb(png_dir.path(), pngs) == expected) << "ImageMagick";
        EXPECT_TRUE(pillow_rgb(png_dir.path(), pngs) == expected) << "Pillow";

        std::string command =
            "cd '" + png_dir.path().string() + "' && '" + find_tool("pngcheck") + "' -q";
        for (const std::string& name : pngs) command += " '" + name + "'";
        std::string report;
        EXPECT_EQ(run_shell(command + " 2>&1", &report), 0) << report;
    }
}

// Every process lays out its memory anew (address randomisation); with
// Debian's ISA-L, which hashed the third byte of a stream by the stream's
// address, about one vlchamber run in 150 wrote some of these pictures in other
// bytes. Runs of the same inputs must write the same files, byte for byte.
TEST(PngOutput, EveryRunWritesTheSameBytes) {
    constexpr int runs = 8;
    for (const setup& s : {setup{program::chamber, 64, 24}, setup{program::atlas, 64, 24}}) {
        SCOPED_TRACE(describe(s));
        temp_dir dir;
        prepare_folder(s, dir.path());
        std::vector<bytes> first;
        for (int i = 0; i < runs; ++i) {
            SCOPED_TRACE("run " + std::to_string(i + 1));
            const run_result result = run(s, dir.path(), true);
            ASSERT_EQ(result.status, 0) << result.output;
            std::vector<bytes> pictures;
            for (const std::string& name : bmp_names(s.which))
                pictures.push_back(read_file(dir.path() / png_name(name)));
            if (i == 0) {
                first = std::move(pictures);
                continue;
            }
            const std::vector<std::string> names = bmp_names(s.which);
            for (std::size_t k = 0; k < names.size(); ++k)
                EXPECT_TRUE(pictures[k] == first[k]) << png_name(names[k]) << " differs";
        }
    }
}

enum class fault { no_open, full_disk, size_limit };

struct fault_case {
    const char* stage;
    setup where;
    fault kind;
    std::size_t failing;  // index of the picture that fails
    // size_limit: bytes the file may take, the failing picture being the first;
    // a negative value counts back from that picture's size (-1: all but the
    // last byte), middle is half of it.
    std::int64_t limit = 0;
};

constexpr std::int64_t middle = -1000000;

const fault_case fault_cases[] = {
    {"creating the file", {program::atlas, 8, 8}, fault::no_open, 9},
    {"creating the file", {program::chamber, 4, 8}, fault::no_open, 70},
    {"full disk, palette picture", {program::atlas, 40, 8}, fault::full_disk, 9},
    {"full disk, RGB picture", {program::atlas, 40, 24}, fault::full_disk, 63},
    {"full disk, room", {program::chamber, 16, 24}, fault::full_disk, 100},
    {"signature, no byte fits", {program::atlas, 40, 8}, fault::size_limit, 0, 0},
    {"header chunk, 20 bytes fit", {program::atlas, 40, 8}, fault::size_limit, 0, 20},
    {"palette chunk", {program::atlas, 40, 8}, fault::size_limit, 0, 300},
    {"image data", {program::atlas, 40, 24}, fault::size_limit, 0, middle},
    {"end chunk, last byte", {program::atlas, 40, 24}, fault::size_limit, 0, -1},
    {"signature, no byte fits", {program::chamber, 16, 8}, fault::size_limit, 0, 0},
    {"image data", {program::chamber, 16, 8}, fault::size_limit, 0, middle},
    {"end chunk, last byte", {program::chamber, 16, 8}, fault::size_limit, 0, -1},
};

TEST(PngOutput, EveryOutputFaultFailsTheRunAndKeepsEarlierPictures) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    VL_REQUIRE_TOOL("prlimit");
    const std::string prlimit = find_tool("prlimit");
    for (const fault_case& c : fault_cases) {
        SCOPED_TRACE(describe(c.where) + ": " + c.stage);
        std::vector<std::string> names;
        for (const std::string& name : bmp_names(c.where.which)) names.push_back(png_name(name));
        ASSERT_LT(c.failing, names.size());
        const std::string& failing = names[c.failing];
        temp_dir clean_dir;
        prepare_folder(c.where, clean_dir.path());
        ASSERT_EQ(run(c.where, clean_dir.path(), true).status, 0);

        temp_dir dir;
        prepare_folder(c.where, dir.path());
        const std::string program = c.where.which == program::atlas ? vlatlas_path : vlchamber_path;
        run_result result;
        std::string expected = "error: write '" + failing + "'\n";
        switch (c.kind) {
            case fault::no_open:
                fs::create_directory(dir / failing);
                result = run(c.where, dir.path(), true);
                expected = "error: open '" + failing + "'\n";
                break;
            case fault::full_disk:
                fs::create_symlink("/dev/full", dir / failing);
                result = run(c.where, dir.path(), true);
                break;
            case fault::size_limit: {
                const auto size = static_cast<std::int64_t>(fs::file_size(clean_dir / failing));
                const std::int64_t limit =
                    c.limit == middle ? size / 2 : (c.limit < 0 ? size + c.limit : c.limit);
                ASSERT_LT(limit, size);
                // SIGXFSZ ignored (exec keeps it): the write past the limit fails.
                result = run_program("/bin/sh",
                                     {"-c", "trap '' XFSZ; exec \"$@\"", "sh", prlimit,
                                      "--fsize=" + std::to_string(limit), program, "--png"},
                                     dir.path());
                // Nothing half-written stays: what fitted is removed again.
                EXPECT_FALSE(fs::exists(dir / failing));
                break;
            }
        }
        EXPECT_EQ(result.output, expected);
        EXPECT_EQ(result.status, c.where.which == program::atlas ? 1 : 2);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const fs::path path = dir / names[i];
            if (i < c.failing) {
                ASSERT_TRUE(fs::is_regular_file(path)) << names[i];
                EXPECT_TRUE(read_file(path) == read_file(clean_dir / names[i])) << names[i];
            } else if (i > c.failing) {
                EXPECT_FALSE(fs::exists(path)) << names[i];
            }
        }
    }
}

}  // namespace
}  // namespace vl::test
