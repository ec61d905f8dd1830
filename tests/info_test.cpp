// vlinfo on the demo world in every container, on the real disks of the
// oracles folder and on junk: what it says each is, and whether it counts it
// as usable.
#include "info.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/support.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

// The demo world found through the path given at build time as VLDEMO_PATH.
const fs::path& demo() { return demo_world(VLDEMO_PATH); }

// Each report line gets its own newline. The text serves both the word search and the failure
// messages.
std::string text_of(const info_report& report) {
    std::string text;
    for (const std::string& line : report.lines) text += line + "\n";
    return text;
}

// A plain substring search over the whole report, so the words may be part of a line or span the
// end of one line.
bool says(const info_report& report, const std::string& words) {
    return text_of(report).find(words) != std::string::npos;
}

TEST(Info, DemoDisksInEveryContainerAreUsable) {
    // The three demo disks plus every file of the containers folder.
    std::vector<fs::path> disks = {demo() / "vldozezovure.dsk", demo() / "VL_Talmera.fdi",
                                   demo() / "vl-talmerra.xdf"};
    for (const auto& entry : fs::directory_iterator(demo() / "containers"))
        disks.push_back(entry.path());
    // More than ten disks ensures the folder listing really brought in the containers, not just
    // the three named disks.
    ASSERT_GT(disks.size(), 10u);
    for (const fs::path& disk : disks) {
        SCOPED_TRACE(disk.filename().string());
        // Every disk must be usable and report the game's files, the 64 level maps and the 176
        // rooms.
        const info_report report = describe_path(disk.string());
        EXPECT_TRUE(report.usable) << text_of(report);
        EXPECT_TRUE(says(report, "game's files: all there")) << text_of(report);
        EXPECT_TRUE(says(report, "vlatlas: draws the 64 level maps")) << text_of(report);
        EXPECT_TRUE(says(report, "vlchamber: draws the 176 rooms")) << text_of(report);
    }
    // The WOZ is also checked for its port, container and DOS 3.3 file system lines.
    const info_report apple = describe_path((demo() / "containers/vldozezovure.woz").string());
    EXPECT_TRUE(says(apple, "port: Apple][ (--a2); container: WOZ 2")) << text_of(apple);
    EXPECT_TRUE(says(apple, "file system: a DOS 3.3 volume")) << text_of(apple);
}

TEST(Info, PcFilesFolderAndSheets) {
    // The demo folder itself holds the PC/AT files, so it is usable as a folder.
    const info_report folder = describe_path(demo().string());
    EXPECT_TRUE(folder.usable) << text_of(folder);
    EXPECT_TRUE(says(folder, "game's files: all there (VESPAR.DNG")) << text_of(folder);
    const std::vector<std::pair<const char*, const char*>> sheets = {
        {"vlatlas.bmp", "sheet: level sheet (16 \u00d7 20 cells of 2 \u00d7 2 pixels)"},
        {"vlchamber.bmp", "sheet: room sheet (16 \u00d7 16 cells"},
        {"vlmask.bmp", "sheet: mask (16 \u00d7 16 cells"},
    };
    for (const auto& [name, words] : sheets) {
        const info_report sheet = describe_path((demo() / name).string());
        EXPECT_TRUE(sheet.usable) << name;
        EXPECT_TRUE(says(sheet, words)) << text_of(sheet);
    }
}

// Each oracle disk lacks the game, so it is not usable, and every listed phrase must appear in its
// report.
TEST(Info, OracleDisksAreNotUsableAndSayWhy) {
    VL_REQUIRE_ORACLES();
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"formats/apple/prodos-bigfiles-vol1.zb.woz",
         {"file system: a ProDOS volume /NEW.DISK with 4 files: HELLO, TREE1, TREE2, SAPLING",
          "game's files: none (DNG0, DNG1", "vlchamber: draws nothing: '"}},
        {"apple/simple-sparse.floptool.po",
         {"sector order: ProDOS", "a DOS 3.3 volume 254 with 16 files: HELLO, BAS BIG",
          " and 4 more", "vlatlas: draws nothing: file not found 'DNG0'"}},
        {"formats/apple/prodos-header-comment.2mg", {"container: 2MG", "a blank disk"}},
        {"formats/pc98-x68k/tsugaru-util.zb.hdm",
         {"a FAT volume AOMORI with 12 files: FTCLIENT.EXP",
          "game's files: none (ROOMMAP.BIN, DUNGEON.BIN are missing)",
          "vlchamber: draws nothing: can't find 'ROOMMAP.BIN'"}},
    };
    for (const auto& [name, words] : cases) {
        const info_report report = describe_path((oracles_dir() / name).string());
        EXPECT_FALSE(report.usable) << name;
        for (const std::string& w : words)
            EXPECT_TRUE(says(report, w)) << name << "\n" << text_of(report);
    }
}

TEST(Info, JunkIsNotUsable) {
    // An empty file, 5000 random bytes, an empty folder and a path never written each give their
    // own reason for being unusable.
    temp_dir dir;
    write_file(dir / "empty", {});
    std::mt19937 rng(11);
    write_file(dir / "noise", random_bytes(rng, 5000, 255));
    fs::create_directory(dir / "folder");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", "is empty"},
        {"noise", "is no disk image these programs know"},
        {"folder", "game's files: none"},
        {"absent", "is unreadable"},
    };
    for (const auto& [name, words] : cases) {
        const info_report report = describe_path((dir / name).string());
        EXPECT_FALSE(report.usable) << name;
        EXPECT_TRUE(says(report, words)) << text_of(report);
    }
}

TEST(Info, StatusIsZeroOnlyWhenEveryArgumentIsUsable) {
    // With no arguments the status is 1.
    EXPECT_EQ(run_vlinfo({}), 1);
    const std::string sheet = (demo() / "vlatlas.bmp").string();
    const std::string disk = (demo() / "vldozezovure.dsk").string();
    const std::string absent = (demo() / "absent").string();
    EXPECT_EQ(run_vlinfo(std::vector<std::string_view>{sheet, disk}), 0);
    // One absent path among usable ones makes the status 1.
    EXPECT_EQ(run_vlinfo(std::vector<std::string_view>{sheet, absent, disk}), 1);
}

}  // namespace
}  // namespace vl::test
