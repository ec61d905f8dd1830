// Output faults, end to end through the real programs: a picture whose file
// cannot be created, a disk that is full (the picture's name is a link to
// /dev/full), and a disk that takes only N more bytes (the program runs under
// RLIMIT_FSIZE with SIGXFSZ ignored, so the write that crosses the limit fails
// with EFBIG at an exact byte offset). The limits are placed so that the
// failure lands in the header, the palette, the rows or the final flush of the
// stream. Every fault must end the run with the program's message and failure
// status, never status 0, the pictures written before it must be byte for
// byte those of a clean run, and the picture cut short must be gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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

// A run's inputs: the PC/AT dungeon files and a shape sheet of square cells.
struct setup {
    program which;
    int cell;       // cell width and height in pixels
    int bit_count;  // of the shape sheet (vlchamber always writes 8 bits)
    auto operator<=>(const setup&) const = default;
};

const dungeon_content& content() {
    static const dungeon_content data = make_dungeon_content(11);
    return data;
}

std::string program_path(program which) {
    return which == program::atlas ? vlatlas_path : vlchamber_path;
}

int failure_status(program which) { return which == program::atlas ? 1 : 2; }

void prepare_folder(const setup& s, const fs::path& folder) {
    write_dungeon_files(folder, content());
    const bool atlas = s.which == program::atlas;
    // vlatlas divides its sheet into 20 cell rows, vlchamber needs 16.
    const test_picture sheet = make_shape_sheet(s.cell, s.cell, s.bit_count, 5, atlas ? 20 : 16);
    write_shape_sheet(folder / (atlas ? "vlatlas.bmp" : "vlchamber.bmp"), sheet);
}

// The pictures of a plain run, in the order the program writes them.
std::vector<std::string> output_names(program which) {
    return plain_run_names(which == program::atlas, content().rooms);
}

// Bytes of one output picture: header, palette, rows padded to 4 bytes.
std::uint64_t picture_size(const setup& s) {
    const bool atlas = s.which == program::atlas;
    const std::uint64_t side = static_cast<std::uint64_t>(s.cell) * (atlas ? 8 : 11);
    const int bits = atlas ? s.bit_count : 8;
    const std::uint64_t stride = (side * bits + 31) / 32 * 4;
    const std::uint64_t palette = bits <= 8 ? 4u << bits : 0;
    return 54 + palette + stride * side;
}

// The pictures of a clean run, made once for each setup.
const std::map<std::string, bytes>& clean_pictures(const setup& s) {
    static std::map<setup, std::map<std::string, bytes>> cache;
    auto found = cache.find(s);
    if (found != cache.end()) return found->second;
    temp_dir dir;
    prepare_folder(s, dir.path());
    const run_result run = run_program(program_path(s.which), {}, dir.path());
    EXPECT_EQ(run.status, 0) << run.output;
    std::map<std::string, bytes> pictures;
    for (const std::string& name : output_names(s.which)) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
        if (fs::exists(dir / name)) pictures[name] = read_file(dir / name);
    }
    for (const auto& [name, picture] : pictures) EXPECT_EQ(picture.size(), picture_size(s)) << name;
    return cache.emplace(s, std::move(pictures)).first->second;
}

enum class fault { no_open, full_disk, size_limit };

struct fault_case {
    const char* stage;  // where the failure lands
    setup where;
    fault kind;
    std::size_t failing;  // index of the picture that fails (no_open, full_disk)
    // size_limit: bytes the file may take; a negative value counts back from
    // the picture's size (-1: all but the last byte).
    std::int64_t limit = 0;
};

// Each output file is 54 header bytes, then (at 8 bits) 1024 palette bytes, then
// the rows. vlatlas buffers 64 KiB, vlchamber the stream's default (4 KiB here),
// so a picture below that size reaches the disk only at the final flush.
const fault_case fault_cases[] = {
    {"creating the file", {program::atlas, 8, 8}, fault::no_open, 9},
    {"creating the file", {program::chamber, 4, 8}, fault::no_open, 70},
    {"final flush of a small picture (5174 bytes)", {program::atlas, 8, 8}, fault::full_disk, 9},
    {"rows of a large picture (103478 bytes)", {program::atlas, 40, 8}, fault::full_disk, 9},
    {"final flush of a 24-bit picture (3126 bytes)", {program::atlas, 4, 24}, fault::full_disk, 63},
    {"final close of a small room (3014 bytes)", {program::chamber, 4, 8}, fault::full_disk, 5},
    {"rows of a large room (32054 bytes)", {program::chamber, 16, 24}, fault::full_disk, 100},
    {"header, no byte fits", {program::atlas, 40, 8}, fault::size_limit, 0, 0},
    {"header, 30 bytes fit", {program::atlas, 40, 8}, fault::size_limit, 0, 30},
    {"palette", {program::atlas, 40, 8}, fault::size_limit, 0, 600},
    {"rows", {program::atlas, 40, 8}, fault::size_limit, 0, 1078 + 2 * 320 + 7},
    {"rows, after the first 64 KiB", {program::atlas, 40, 8}, fault::size_limit, 0, 70000},
    {"final flush, last byte", {program::atlas, 40, 8}, fault::size_limit, 0, -1},
    {"final flush of a small picture, last byte", {program::atlas, 8, 8}, fault::size_limit, 0, -1},
    {"header of a 24-bit picture", {program::atlas, 40, 24}, fault::size_limit, 0, 53},
    {"header, no byte fits", {program::chamber, 16, 8}, fault::size_limit, 0, 0},
    {"header, 30 bytes fit", {program::chamber, 16, 8}, fault::size_limit, 0, 30},
    {"palette", {program::chamber, 16, 8}, fault::size_limit, 0, 1077},
    {"rows", {program::chamber, 16, 8}, fault::size_limit, 0, 5000},
    {"final close, last byte", {program::chamber, 16, 8}, fault::size_limit, 0, -1},
    {"final close of a small room, last byte", {program::chamber, 4, 8}, fault::size_limit, 0, -1},
};

std::string describe(const fault_case& c) {
    return std::string(c.where.which == program::atlas ? "vlatlas" : "vlchamber") + ", " +
           std::to_string(c.where.cell) + "-pixel cells, " + std::to_string(c.where.bit_count) +
           "-bit sheet: " + c.stage;
}

TEST(FaultInjection, EveryOutputFaultFailsTheRunAndKeepsEarlierPictures) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    VL_REQUIRE_TOOL("prlimit");
    const std::string prlimit = find_tool("prlimit");
    for (const fault_case& c : fault_cases) {
        SCOPED_TRACE(describe(c));
        const std::vector<std::string> names = output_names(c.where.which);
        ASSERT_LT(c.failing, names.size());
        const std::string& failing = names[c.failing];
        const auto& clean = clean_pictures(c.where);
        ASSERT_EQ(clean.size(), names.size());

        temp_dir dir;
        prepare_folder(c.where, dir.path());
        const std::string program = program_path(c.where.which);
        run_result run;
        std::string expected;
        switch (c.kind) {
            case fault::no_open:
                fs::create_directory(dir / failing);
                run = run_program(program, {}, dir.path());
                expected = "error: open '" + failing + "'\n";
                break;
            case fault::full_disk:
                fs::create_symlink("/dev/full", dir / failing);
                run = run_program(program, {}, dir.path());
                expected = "error: write '" + failing + "'\n";
                break;
            case fault::size_limit: {
                const auto size = static_cast<std::int64_t>(picture_size(c.where));
                const std::int64_t limit = c.limit < 0 ? size + c.limit : c.limit;
                ASSERT_LT(limit, size);
                // The shell sets SIGXFSZ to ignored, which exec keeps; prlimit
                // then sets the limit for the program it execs.
                run = run_program("/bin/sh",
                                  {"-c", "trap '' XFSZ; exec \"$@\"", "sh", prlimit,
                                   "--fsize=" + std::to_string(limit), program},
                                  dir.path());
                expected = "error: write '" + failing + "'\n";
                // Nothing half-written stays: what fitted is removed again.
                EXPECT_FALSE(fs::exists(dir / failing));
                break;
            }
        }
        EXPECT_EQ(run.output, expected);
        EXPECT_EQ(run.status, failure_status(c.where.which));

        // Earlier pictures are intact, later ones were never started.
        for (std::size_t i = 0; i < names.size(); ++i) {
            const fs::path path = dir / names[i];
            if (i < c.failing) {
                ASSERT_TRUE(fs::is_regular_file(path)) << names[i];
                EXPECT_TRUE(read_file(path) == clean.at(names[i])) << names[i];
            } else if (i > c.failing) {
                EXPECT_FALSE(fs::exists(path)) << names[i];
            }
        }
    }
}

}  // namespace
}  // namespace vl::test
