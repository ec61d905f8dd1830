// The hints both programs print on standard error: for each case the lines on
// standard output and the status stay exactly what they were without hints,
// and standard error holds exactly the hint lines a person reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/dungeon_fixture.hpp"
#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;
using vl::test::bytes;
using vl::test::run_program;
using vl::test::run_result;
using vl::test::temp_dir;

const vl::test::dungeon_content& content() {
    // Built once, on first call, and shared by every case and both tests, so each run's dungeon
    // files come from the same content.
    static const vl::test::dungeon_content data = vl::test::make_dungeon_content(5);
    return data;
}

// A sheet of 16 x rows cells of cell pixels.
void sheet(const fs::path& path, int cell, int rows, int bits = 8) {
    // The sheet is 16 cells wide and rows cells high, each cell pixels square. For example,
    // sheet(path, 8, 16) gives 128 × 128 pixels and sheet(path, 8, 20) gives 128 × 160, the sizes
    // the hint lines below expect.
    vl::test::write_shape_sheet(path, vl::test::make_shape_sheet(cell, cell, bits, 3, rows));
}

// One run of one program: what the folder holds, the arguments, and the exact status, standard
// output and standard error it must give.
struct hint_case {
    const char* what;
    bool atlas;  // vlatlas, else vlchamber
    // Fills the run's empty temporary folder before the program starts; a null prepare leaves the
    // folder empty, as the option cases need.
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> args;
    int status;
    std::string output;  // standard output, exactly
    std::string errors;  // standard error, exactly
};

void dungeon_files(const fs::path& folder) { vl::test::write_dungeon_files(folder, content()); }

const std::vector<hint_case>& cases() {
    // Option and value errors end with status 1 from either program. A file that vlchamber cannot
    // use ends with 2, and vlatlas's file errors end with 1.
    static const std::vector<hint_case> table = {
        {"a missing sheet",
         true,
         dungeon_files,
         {},
         1,
         "error: open 'vlatlas.bmp'\n",
         "hint: 'vlatlas.bmp': No such file or directory\n"
         "hint: make a starter sheet with vlsheet, or name yours on the command line\n"},
        {"an empty sheet",
         false,
         [](const fs::path& f) { vl::test::write_file(f / "s.bmp", {}); },
         {"s.bmp"},
         2,
         "error: read_bitmap() - can't read bitmap header\nerror: read 's.bmp'\n",
         "hint: 's.bmp' is empty\nhint: make a starter sheet with vlsheet\n"},
        {"a JPEG sheet",
         true,
         [](const fs::path& f) {
             vl::test::write_file(f / "p.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'});
         },
         {"p.jpg"},
         1,
         "error: read_bitmap() - can't read bitmap header\nerror: read 'p.jpg'\n",
         "hint: 'p.jpg' is a JPEG picture: sheets are read from BMP or PNG files\n"
         "hint: save it as PNG, or make a starter sheet with vlsheet\n"},
        {"the room sheet given to vlatlas: drawn, with a word",
         true,
         [](const fs::path& f) {
             dungeon_files(f);
             // 16 rows is the vlchamber sheet, not the 20 vlatlas expects. Status 0 and empty
             // standard output show the mismatch only adds a hint.
             sheet(f / "rooms.bmp", 8, 16);
         },
         {"rooms.bmp"},
         0,
         "",
         "hint: 'rooms.bmp' is 16 \u00D7 16 cells of 8 pixels: the room sheet; vlatlas needs 16 "
         "\u00D7 20 cells\n"},
        {"the level sheet given to vlchamber: drawn, with a word",
         false,
         [](const fs::path& f) {
             dungeon_files(f);
             // 20 rows on vlchamber, the mirror of the case above; this run also succeeds with one
             // hint.
             sheet(f / "levels.bmp", 8, 20);
         },
         {"levels.bmp"},
         0,
         "",
         "hint: 'levels.bmp' is 16 \u00D7 20 cells of 8 pixels: the level sheet; vlchamber needs "
         "16 \u00D7 16 cells\n"},
        {"the level sheet as the mask: drawn, with a word",
         false,
         [](const fs::path& f) {
             dungeon_files(f);
             sheet(f / "vlchamber.bmp", 8, 16);
             // The second argument is the mask: a 1-bit sheet of 8-pixel cells and 20 rows, 128 ×
             // 160 against the 128 × 128 shape sheet, which still draws.
             sheet(f / "levels.bmp", 8, 20, 1);
         },
         {"vlchamber.bmp", "levels.bmp"},
         0,
         "",
         "hint: the mask 'levels.bmp' is 128 \u00D7 160 pixels, the shape sheet 128 \u00D7 128: a "
         "mask has its shape sheet's size\n"},
        {"a mask too small",
         false,
         [](const fs::path& f) {
             sheet(f / "vlchamber.bmp", 8, 16);
             // 4-pixel cells give a 64 × 64 mask. No dungeon files are written, so the size check
             // fails with status 2 before any dungeon data is needed.
             sheet(f / "m.bmp", 4, 16, 1);
         },
         {"vlchamber.bmp", "m.bmp"},
         2,
         "error: mask size\n",
         "hint: the mask 'm.bmp' is 64 \u00D7 64 pixels, the shape sheet 128 \u00D7 128: a mask "
         "has its shape sheet's size\n"},
        {"a sheet of no grid",
         false,
         [](const fs::path& f) {
             // Five-pixel cells, 16 across and 2 down, give the 80 × 10 pixels that the hint
             // reports.
             vl::test::write_shape_sheet(f / "s.bmp", vl::test::make_shape_sheet(5, 5, 8, 3, 2));
         },
         {"s.bmp"},
         2,
         "error: shape size\n",
         "hint: 's.bmp' is 80 \u00D7 10 pixels; vlchamber needs 16 \u00D7 16 cells\n"
         "hint: make a starter sheet with vlsheet\n"},
        {"a sheet too small for --shape-size",
         false,
         [](const fs::path& f) { sheet(f / "s.bmp", 8, 16); },
         {"--shape-size", "16", "16", "s.bmp"},
         2,
         "error: shape size\n",
         "hint: 's.bmp' is 128 \u00D7 128 pixels; with --shape-size 16 16 it must be 256 pixels "
         "wide and 256 high at least\n"},
        {"a picture that cannot be written",
         true,
         [](const fs::path& f) {
             dungeon_files(f);
             // A full 20-row sheet lets the run reach writing.
             sheet(f / "vlatlas.bmp", 8, 20);
             // A folder holding the first picture's name makes opening that picture for writing
             // fail with "Is a directory".
             fs::create_directory(f / "vl.Vespar.L1.bmp");
         },
         {},
         1,
         "error: open 'vl.Vespar.L1.bmp'\n",
         "hint: 'vl.Vespar.L1.bmp': Is a directory\n"
         "hint: write into a folder you may write to with -o DIR\n"},
        {"a mistyped option",
         false,
         nullptr,
         {"--trik"},
         1,
         "unknown option '--trik'\n",
         "hint: did you mean '--trick'?\nhint: 'vlchamber --help' lists every option\n"},
        {"the start of an option",
         true,
         nullptr,
         {"--til"},
         1,
         "unknown option '--til'\n",
         "hint: did you mean '--tiled'?\nhint: 'vlatlas --help' lists every option\n"},
        {"an option like none",
         false,
         nullptr,
         {"--frobnicate-all"},
         1,
         "unknown option '--frobnicate-all'\n",
         "hint: 'vlchamber --help' lists every option\n"},
        {"a cell size out of range",
         false,
         nullptr,
         {"--shape-size", "8", "65"},
         1,
         "illegal size value\n",
         "hint: '65' is not a number from 1 to 64: --shape-size takes a cell's width and height "
         "in pixels, each from 1 to 64\n"},
        {"a colour value missing",
         false,
         nullptr,
         {"--change-tile-color", "1", "2"},
         1,
         "no rgb value\n",
         "hint: a colour is red, green and blue, each from 0 to 255 (decimal, 0x hexadecimal or 0 "
         "octal)\n"},
    };
    return table;
}

// Each case runs in a fresh temporary folder, so nothing one case writes reaches another.
// SCOPED_TRACE tags any failure with the case's description.
TEST(Hints, StandardOutputAndStatusStayAndStandardErrorSaysWhyAndWhatNext) {
    for (const hint_case& c : cases()) {
        SCOPED_TRACE(c.what);
        temp_dir folder;
        if (c.prepare) c.prepare(folder.path());
        // The cases name their files relative to this folder, the one that prepare filled.
        const run_result run = run_program(
            c.atlas ? vl::test::vlatlas_path : vl::test::vlchamber_path, c.args, folder.path());
        // Output and errors are compared whole and apart, so a hint that lands on standard output,
        // or an extra line on either stream, fails the case.
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, c.errors);
    }
}

// Progress and the closing count are for a terminal: standard error on a
// pseudo-terminal (script(1) gives the program one) gets the count and the
// place; the cases above, on a pipe, show that nothing of it goes elsewhere.
TEST(Hints, ATerminalIsToldHowManyPicturesWereWrittenAndWhere) {
    // An empty path means the tool was not found. In CI that is a failure; elsewhere the test is
    // skipped.
    const std::string script = vl::test::find_tool("script");
    if (script.empty()) {
        // FAIL() returns from the test, so the skip below is not reached under CI.
        if (vl::test::under_ci()) FAIL() << "script (util-linux) missing";
        GTEST_SKIP() << "script (util-linux) missing";
    }
    temp_dir folder;
    dungeon_files(folder.path());
    // 4-pixel cells and 20 rows make a sheet that vlatlas accepts, with small pictures.
    sheet(folder / "vlatlas.bmp", 4, 20);
    std::string output;
    // script -q -e -c runs vlatlas on a pseudo-terminal, discards the log into /dev/null and
    // returns vlatlas's own status. The terminal's text lands in output.
    const std::string command = "cd '" + folder.path().string() + "' && '" + script + "' -qec \"'" +
                                vl::test::vlatlas_path + "' -o out\" /dev/null";
    // The whole transcript is printed when the run fails, so its hints are seen.
    ASSERT_EQ(vl::test::run_shell(command, &output), 0) << output;
    // The closing line names the -o folder as given on the command line, not as a full path.
    EXPECT_NE(output.find("vlatlas: wrote 64 pictures into 'out'"), std::string::npos) << output;
    // A picture inside out shows that -o moved the files the count speaks of.
    EXPECT_TRUE(fs::exists(folder / "out" / "vl.Umbre.L8.bmp"));
}

}  // namespace
