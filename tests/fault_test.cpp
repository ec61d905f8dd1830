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
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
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

// SIGXFSZ at its default action: the write past RLIMIT_FSIZE ends the program
// by that signal, after its handler removed the file being written. The files
// before it stay as a clean run with the same options wrote them.
TEST(FaultInjection, TheSizeLimitSignalEndsTheRunAndRemovesTheFileItCut) {
    VL_REQUIRE_TOOL("prlimit");
    const std::string prlimit = find_tool("prlimit");
    struct signal_case {
        const char* stage;
        setup where;
        std::vector<std::string> options;
        std::int64_t limit;  // bytes a file may take
        const char* cut;     // the file being written when the limit is hit
        std::size_t before;  // files the clean run wrote before it
    };
    // With 1-bit pictures of one-pixel cells (94 bytes) the tileset (203
    // bytes) and the first map (743 bytes) are the first files past a limit;
    // the tileset's PNG sheet, written before the tileset, fits under both.
    const signal_case cases[] = {
        {"the first picture's header", {program::atlas, 40, 8}, {}, 30, "vl.Vespar.L1.bmp", 0},
        {"the first picture's rows", {program::atlas, 40, 8}, {}, 70000, "vl.Vespar.L1.bmp", 0},
        {"the first room's last byte",
         {program::chamber, 16, 8},
         {},
         16 * 11 * 16 * 11 + 1078 - 1,
         "vl.Umbre.R01.bmp",
         0},
        {"the tileset", {program::atlas, 1, 1}, {"--tiled"}, 94, "vl.atlas.tsx", 2},
        {"the first map", {program::atlas, 1, 1}, {"--tiled"}, 203, "vl.Vespar.L1.tmx", 3},
        {"a PNG picture", {program::atlas, 40, 24}, {"--png"}, 1000, "vl.Vespar.L1.png", 0},
    };
    for (const signal_case& c : cases) {
        SCOPED_TRACE(describe({c.stage, c.where, fault::size_limit, 0}));
        const std::string program = program_path(c.where.which);
        temp_dir clean_dir;
        prepare_folder(c.where, clean_dir.path());
        const std::set<fs::path> inputs(fs::directory_iterator(clean_dir.path()), {});
        ASSERT_EQ(run_program(program, c.options, clean_dir.path()).status, 0);
        std::size_t written = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(clean_dir.path()))
            written += !inputs.contains(entry.path());
        ASSERT_GT(fs::file_size(clean_dir / c.cut), static_cast<std::uintmax_t>(c.limit));

        temp_dir dir;
        prepare_folder(c.where, dir.path());
        std::vector<std::string> args = {"--fsize=" + std::to_string(c.limit), program};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const int status = wait_program(start_program(prlimit, args, dir.path()));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
        EXPECT_FALSE(fs::exists(dir / c.cut)) << "left half-written";
        // Exactly the files before it are there, whole.
        std::size_t left = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
            const fs::path name = entry.path().filename();
            if (inputs.contains(clean_dir / name)) continue;
            ++left;
            ASSERT_TRUE(fs::exists(clean_dir / name)) << name;
            EXPECT_TRUE(read_file(entry.path()) == read_file(clean_dir / name)) << name;
        }
        EXPECT_EQ(left, c.before);
        EXPECT_GT(written, c.before + 1);
    }
}

}  // namespace
}  // namespace vl::test
