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
#include "fixtures/dungeon_fixture.hpp"
#include "gamedata.hpp"
#include "support/support.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

// Each entry pairs an image with whether it also gets a vlchamber run under --a2, and with the
// text that vlchamber's report must end with.
struct oracle_disk {
    const char* path;  // under the oracles folder
    bool apple;
    // What vlchamber's line says after the file's name (Apple II disks), or
    // what its first hint says (the others), as the oracles' notes describe them.
    const char* said;
};

// For Apple II disks the whole standard output must be the quoted image path, a space, then one of
// these strings. For the others, only the first line of standard error must end with one.
constexpr const char* dos33 = "is an Apple II DOS 3.3 disk without the game's files DNG0 to DNG7\n";
constexpr const char* prodos =
    "is an Apple II ProDOS disk (volume /NEW.DISK), not a disk of the game\n";
constexpr const char* blank = "is a blank disk\n";
constexpr const char* no_roommap = "; ROOMMAP.BIN is not on it\n";
constexpr const char* not_2hd = "are 2HD disks: 77 cylinders, 2 heads, 8 sectors of 1024 bytes\n";

// Apple II entries get three runs each and the rest get two, so this table drives 51 program runs.
constexpr oracle_disk oracle_disks[] = {
    {"apple/dos33-ren-del.do", true, dos33},
    {"apple/dos33-smallfiles.dsk", true, dos33},
    {"apple/new-init-po.dsk", true, dos33},
    {"apple/simple-sparse.do", true, dos33},
    {"apple/simple-sparse.floptool.po", true, dos33},
    {"formats/apple/dos33-bigfiles.zb.do", true, dos33},
    {"formats/apple/dos33-bigfiles.zb.woz", true, dos33},
    {"formats/apple/dos33-new-init.zb.2mg", true, dos33},
    {"formats/apple/prodos-bigfiles-vol1.zb.do", true, prodos},
    {"formats/apple/prodos-bigfiles-vol1.zb.woz", true, prodos},
    {"formats/apple/prodos-header-comment.2mg", true, blank},
    {"formats/apple/wozardry-valid1.woz", true, blank},
    {"formats/apple/wozardry-valid2.woz", true, blank},
    {"formats/pc98-x68k/fputest.zb.d77", false, no_roommap},
    {"formats/pc98-x68k/fputest.zb.hdm", false, no_roommap},
    {"formats/pc98-x68k/tsugaru-util.zb.d77", false, no_roommap},
    {"formats/pc98-x68k/tsugaru-util.zb.hdm", false, no_roommap},
    {"formats/pc98-x68k/x1-cpm-2d-interleaved.d88", false, not_2hd},
    {"formats/pc98-x68k/x1-hubasic-2d.d88", false, not_2hd},
};

struct captured {
    run_result run;
    // Counts entries of any kind, so a stray picture or any other file makes the check fail.
    std::size_t written = 0;  // files the run left in its folder
};

// Runs the program in an empty folder.
captured run(const std::string& program, const std::vector<std::string>& args) {
    temp_dir folder;
    captured c;
    c.run = run_program(program, args, folder.path());
    // The distance between a directory iterator and the end iterator is the entry count. The
    // folder is a fresh temp_dir, so zero means the run created nothing.
    c.written = static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator{}));
    return c;
}

TEST(ForeignDisks, EveryOracleDiskIsRefusedWithAHint) {
    VL_REQUIRE_ORACLES();
    temp_dir sheets;
    const fs::path rooms = sheets / "rooms.bmp";
    const fs::path levels = sheets / "levels.bmp";
    // Both sheets are valid 8-bit pictures, written once and shared by every run in the loop.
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
        // With no port option, vlchamber must fail with status 2 and vlatlas with status 1.
        std::vector<program_run> runs = {
            {vlchamber_path, {"--disk", image, rooms.string()}, 2},
            {vlatlas_path, {"--disk", image, levels.string()}, 1},
        };
        // With --a2, vlchamber must print the same line as without it, since both runs are checked
        // against disk.said.
        if (disk.apple)
            runs.push_back({vlchamber_path, {"--a2", "--disk", image, rooms.string()}, 2});
        for (const program_run& r : runs) {
            SCOPED_TRACE(fs::path(r.program).filename().string() + " " + r.args.front());
            const captured c = run(r.program, r.args);
            const std::string& out = c.run.output;
            EXPECT_EQ(c.run.status, r.status) << out;
            EXPECT_EQ(c.written, 0u);
            // Requires standard error to start with "hint: ". If standard error is empty, rfind
            // returns npos and the check fails.
            EXPECT_EQ(c.run.errors.rfind("hint: ", 0), 0u) << out << c.run.errors;
            // vlatlas runs are checked only for status, written files and the leading hint.
            if (r.program != vlchamber_path) continue;
            if (disk.apple) {
                EXPECT_EQ(out, "'" + image + "' " + disk.said);
            } else {
                // Takes the first line together with its newline. If there is no newline, npos + 1
                // wraps to 0 and gives an empty string, which cannot end with any of the texts.
                const std::string first_hint = c.run.errors.substr(0, c.run.errors.find('\n') + 1);
                EXPECT_TRUE(first_hint.ends_with(disk.said)) << first_hint;
            }
        }
    }
}

TEST(ForeignDisks, RefusalTakesUnder20Milliseconds) {
    VL_REQUIRE_ORACLES();
    // Calls load_room_data in this process, so the time excludes starting a program.
    data_request request;
    request.disk = (oracles_dir() / "formats/apple/prodos-bigfiles-vol1.zb.woz").string();
    // Starts at the largest duration so the first attempt always replaces it. Keeping the fastest
    // of five attempts means one slow attempt does not fail the test.
    auto fastest = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto loaded = load_room_data(request);
        fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
        // Every attempt must refuse the disk, not only the fastest one.
        ASSERT_FALSE(loaded);
    }
    // Converts the duration to fractional milliseconds: 3,500,000 ns gives 3.5.
    const auto ms = std::chrono::duration<double, std::milli>(fastest).count();
    std::printf("bench: refusal of a ProDOS WOZ disk: %.2f ms\n", ms);
#ifdef VL_SANITIZED
    // A sanitized debug build on a shared machine measured 21.7 ms once.
    EXPECT_LT(ms, 100.0);
#else
    EXPECT_LT(ms, 20.0);
#endif
}

// A folder with the PC/AT dungeon files (names in lower case where asked),
// and the two sheets beside it.
struct pc_folder {
    temp_dir dir;
    // These members are built in declaration order, so dir already exists when files, levels and
    // rooms are derived from it.
    fs::path files = dir / "files";
    fs::path levels = dir / "levels.bmp";
    fs::path rooms = dir / "rooms.bmp";

    explicit pc_folder(bool lower_case) {
        fs::create_directory(files);
        write_dungeon_files(files, make_dungeon_content(5));
        if (lower_case) {
            for (std::size_t d = 0; d < 8; ++d) {
                std::string name = dungeon_file_name(d);
                for (char& c : name) c = static_cast<char>(std::tolower(c));
                // Renames each file from the name dungeon_file_name gives to the lower-case form
                // of that name.
                fs::rename(files / dungeon_file_name(d), files / name);
            }
        }
        write_shape_sheet(levels, make_shape_sheet(2, 2, 8));
        write_shape_sheet(rooms, make_shape_sheet(2, 2, 8, 1, 16));
    }
    // Counts only .bmp files inside files. The two sheets lie in dir, beside that folder, so they
    // are never counted.
    std::size_t pictures() const {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(files))
            count += entry.path().extension() == ".bmp";
        return count;
    }
};

TEST(PcFiles, FoundInTheCurrentFolderInAnyLetterCase) {
    for (const bool lower : {false, true}) {
        SCOPED_TRACE(lower ? "lower case" : "as named");
        pc_folder folder(lower);
        const run_result levels = run_program(vlatlas_path, {folder.levels.string()}, folder.files);
        EXPECT_EQ(levels.status, 0) << levels.output;
        EXPECT_EQ(folder.pictures(), 64u);
        const run_result rooms = run_program(vlchamber_path, {folder.rooms.string()}, folder.files);
        EXPECT_EQ(rooms.status, 0) << rooms.output;
        // vlchamber writes into the same folder after vlatlas, so the count grows from 64 to 64 +
        // 176.
        EXPECT_EQ(folder.pictures(), 64u + 176u);
    }
}

TEST(PcFiles, AMissingFileSaysWhereItWasLookedFor) {
    pc_folder folder(true);
    // The folder was built in lower case, so the file to remove is thurn.dng. The messages below
    // still name it in upper case.
    fs::remove(folder.files / "thurn.dng");
    const run_result run = run_program(vlatlas_path, {folder.levels.string()}, folder.files);
    EXPECT_EQ(run.output, "error: open 'THURN.DNG'\nerror: read map data\n");
    EXPECT_EQ(run.status, 1);
    // The hint names the canonical path of the files folder, with symbolic links resolved, because
    // that is the working directory the run was given.
    EXPECT_EQ(run.errors, "hint: THURN.DNG is not in " + fs::canonical(folder.files).string() +
                              " (looked for in any letter case)\n"
                              "hint: copy the game's eight .DNG files there, or name their "
                              "folder with --disk\n");
}

}  // namespace
}  // namespace vl::test
