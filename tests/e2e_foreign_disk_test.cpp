// Both programs on every real disk image of the oracles folder, none of which
// holds the game's files: each run fails, writes nothing, says what the disk
// is in one line (vlchamber on the Apple II disks) and gives a hint on
// standard error. The refusal itself is quick.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/bmp_fixture.hpp"
#include "gamedata.hpp"
#include "support/support.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

struct oracle_disk {
    const char* path;  // under the oracles folder
    bool apple;
};

constexpr oracle_disk oracle_disks[] = {
    {"apple/dos33-ren-del.do", true},
    {"apple/dos33-smallfiles.dsk", true},
    {"apple/new-init-po.dsk", true},
    {"apple/simple-sparse.do", true},
    {"apple/simple-sparse.floptool.po", true},
    {"formats/apple/dos33-bigfiles.zb.do", true},
    {"formats/apple/dos33-bigfiles.zb.woz", true},
    {"formats/apple/dos33-new-init.zb.2mg", true},
    {"formats/apple/prodos-bigfiles-vol1.zb.do", true},
    {"formats/apple/prodos-bigfiles-vol1.zb.woz", true},
    {"formats/apple/prodos-header-comment.2mg", true},
    {"formats/apple/wozardry-valid1.woz", true},
    {"formats/apple/wozardry-valid2.woz", true},
    {"formats/pc98-x68k/fputest.zb.d77", false},
    {"formats/pc98-x68k/fputest.zb.hdm", false},
    {"formats/pc98-x68k/tsugaru-util.zb.d77", false},
    {"formats/pc98-x68k/tsugaru-util.zb.hdm", false},
    {"formats/pc98-x68k/x1-cpm-2d-interleaved.d88", false},
    {"formats/pc98-x68k/x1-hubasic-2d.d88", false},
};

std::string shell_word(const fs::path& path) { return "'" + path.string() + "'"; }

struct captured {
    int status = -1;
    std::string out;
    std::string err;
    std::size_t written = 0;  // files the run left in its folder
};

// Runs the program in an empty folder; its output goes beside that folder.
captured run(const std::string& program, const std::vector<std::string>& args) {
    temp_dir dir;
    const fs::path folder = dir / "run";
    fs::create_directory(folder);
    std::string command = "cd " + shell_word(folder) + " && " + shell_word(program);
    for (const std::string& arg : args) command += " " + shell_word(arg);
    command += " >" + shell_word(dir / "out") + " 2>" + shell_word(dir / "err");
    captured c;
    c.status = run_shell(command);
    const bytes out = read_file(dir / "out");
    const bytes err = read_file(dir / "err");
    c.out.assign(out.begin(), out.end());
    c.err.assign(err.begin(), err.end());
    c.written = static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator{}));
    return c;
}

TEST(ForeignDisks, EveryOracleDiskIsRefusedWithAHint) {
    VL_REQUIRE_ORACLES();
    temp_dir sheets;
    const fs::path rooms = sheets / "rooms.bmp";
    const fs::path levels = sheets / "levels.bmp";
    write_file(rooms, make_bmp_picture(128, 128, 8).file);
    write_file(levels, make_bmp_picture(128, 160, 8).file);
    for (const oracle_disk& disk : oracle_disks) {
        const std::string image = (oracles_dir() / disk.path).string();
        SCOPED_TRACE(disk.path);
        struct program_run {
            std::string program;
            std::vector<std::string> args;
            int status;
        };
        std::vector<program_run> runs = {
            {vlchamber_path, {"--disk", image, rooms.string()}, 2},
            {vlatlas_path, {"--disk", image, levels.string()}, 1},
        };
        if (disk.apple)
            runs.push_back({vlchamber_path, {"--a2", "--disk", image, rooms.string()}, 2});
        for (const program_run& r : runs) {
            SCOPED_TRACE(fs::path(r.program).filename().string() + " " + r.args.front());
            const captured c = run(r.program, r.args);
            EXPECT_EQ(c.status, r.status) << c.out;
            EXPECT_EQ(c.written, 0u);
            EXPECT_NE(c.err.find("hint: "), std::string::npos) << c.out;
            if (disk.apple && r.program == vlchamber_path) {
                EXPECT_EQ(std::count(c.out.begin(), c.out.end(), '\n'), 1) << c.out;
                EXPECT_EQ(c.out.rfind("'" + image + "' is ", 0), 0u) << c.out;
            }
        }
    }
}

TEST(ForeignDisks, RefusalTakesUnder20Milliseconds) {
    VL_REQUIRE_ORACLES();
    data_request request;
    request.disk = (oracles_dir() / "formats/apple/prodos-bigfiles-vol1.zb.woz").string();
    auto fastest = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto loaded = load_room_data(request);
        fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
        ASSERT_FALSE(loaded);
    }
    const auto ms = std::chrono::duration<double, std::milli>(fastest).count();
    std::printf("bench: refusal of a ProDOS WOZ disk: %.2f ms\n", ms);
    EXPECT_LT(ms, 20.0);
}

}  // namespace
}  // namespace vl::test
