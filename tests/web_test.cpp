// What the web page's module answers: what a dropped file is (by content,
// and by name for the PC/AT files), which sheet a picture is by its cell grid,
// the gallery's order as JSON, and the programs run by name. Expected answers
// are written out by hand, escapes included.
#include "web.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "describe.hpp"
#include "fixtures/bmp_fixture.hpp"
#include "fixtures/fat_fixture.hpp"
#include "fixtures/png_fixture.hpp"
#include "support/support.hpp"

namespace vl::test {
namespace {

// A file to drop: the name it is written under in the working folder, its bytes, and the exact
// JSON identify_file must give, escapes and field order included.
struct identify_case {
    const char* name;
    bytes content;
    std::string answer;
};

// Rows of a square PNG with 4 bytes a pixel: each row is a 0 filter byte then side*4 bytes all
// equal to the row number cut to 8 bits, so side 16 gives 16 rows of 65 bytes. The answers below
// read it as 24 bits with alpha.
bytes rgba_png(std::uint32_t side) {
    bytes rows;
    for (std::uint32_t y = 0; y < side; ++y) {
        rows.push_back(0);
        rows.insert(rows.end(), static_cast<std::size_t>(side) * 4, static_cast<std::uint8_t>(y));
    }
    return png_file({side, side, 8, 6, 0}, {}, rows);
}

TEST(WebIdentify, TellsDisksSheetsAndRefusalsByContent) {
    const bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1};
    // File header, 12-byte core header (width 32, height 40, 1 plane, 8 bits),
    // then the first palette entries.
    const bytes os2_bmp = {'B', 'M', 0,  0, 0,  0, 0, 0, 0, 0, 26, 3, 0, 0, 12, 0,
                           0,   0,   32, 0, 40, 0, 1, 0, 8, 0, 0,  0, 0, 7, 7,  7};
    // The roles follow the sheet grids in the description test: 16 by 20 cells is a level sheet,
    // 16 by 16 a room sheet and, at 1 bit, a mask; so 32 by 40 is levels with cells of 2, and 48
    // by 48 is rooms with cells of 3.
    const std::vector<identify_case> cases = {
        {"levels.bmp", make_bmp_picture(32, 40, 8).file,
         R"({"kind":"picture","format":"BMP","width":32,"height":40,"bits":8,"alpha":false,"role":"levels"})"},
        {"rooms.bmp", make_bmp_picture(48, 48, 24).file,
         R"({"kind":"picture","format":"BMP","width":48,"height":48,"bits":24,"alpha":false,"role":"rooms"})"},
        {"mask.bmp", make_bmp_picture(32, 32, 1).file,
         R"({"kind":"picture","format":"BMP","width":32,"height":32,"bits":1,"alpha":false,"role":"mask"})"},
        // Neither grid: 30 pixels are no 16 cells; 16 x 24 square cells of 2 are no sheet.
        {"narrow.bmp", make_bmp_picture(30, 40, 8).file,
         R"({"kind":"picture","format":"BMP","width":30,"height":40,"bits":8,"alpha":false,"role":""})"},
        {"tall.bmp", make_bmp_picture(32, 48, 4).file,
         R"({"kind":"picture","format":"BMP","width":32,"height":48,"bits":4,"alpha":false,"role":""})"},
        // The old OS/2 header keeps its bit count at byte 24, not 28 (where
        // this file's palette starts).
        {"os2.bmp", os2_bmp,
         R"({"kind":"picture","format":"BMP","width":32,"height":40,"bits":8,"alpha":false,"role":"levels"})"},
        {"gif.png",
         {'G', 'I', 'F', '8', '9', 'a', 32, 0, 40, 0},
         R"({"kind":"unknown","lines":["'gif.png' is a GIF picture: sheets are read from BMP or PNG files"]})"},
        {"drawn.png", rgba_png(32),
         R"({"kind":"picture","format":"PNG","width":32,"height":32,"bits":24,"alpha":true,"role":"rooms"})"},
        {"photo.jpg", jpeg,
         R"({"kind":"unknown","lines":["'photo.jpg' is a JPEG picture: sheets are read from BMP or PNG files"]})"},
        {"cut.png",
         {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13},
         R"({"kind":"unknown","lines":["'cut.png' is a PNG picture whose header is damaged"]})"},
        {"empty.dsk", {}, R"({"kind":"unknown","lines":["error: 'empty.dsk' is empty"]})"},
        // The PC/AT files by name, any letter case, whatever they hold.
        {"vespar.Dng", bytes(100, 7),
         R"({"kind":"pc-file","port":"pc","container":"","order":"","what":"the PC/AT dungeon files"})"},
        // 35 tracks of 16 sectors: an Apple II image in DOS 3.3 order.
        {"blank.do", bytes(143360, 0),
         R"j({"kind":"disk","port":"a2","container":"plain sector image","order":"DOS 3.3","what":"an Apple II disk image (plain sector image)",)j"
         R"j("usable":false,"info":["file system: none: a blank disk","vlatlas: draws nothing: file not found 'DNG0'","vlchamber: draws nothing: 'blank.do' is a blank disk"]})j"},
        // A quote and a tab in the name come out escaped.
        {"a\"b\tc.bin", bytes(1000, 0x55),
         R"({"kind":"unknown","lines":["'a\"b\u0009c.bin' is no disk image these programs know: name its port with --a2, --pc98 or --x68k"]})"},
    };
    temp_dir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    // identify_file is given bare names, found only while the temporary folder is the working
    // folder, and quotes them back in its messages.
    std::filesystem::current_path(dir.path());
    for (const identify_case& c : cases) {
        write_file(dir / c.name, c.content);
        // The name after << labels a failing case.
        EXPECT_EQ(identify_file(c.name), c.answer) << c.name;
    }
    // A name never written gives the unreadable error, unlike empty.dsk, which exists with no
    // bytes.
    EXPECT_EQ(identify_file("missing.dsk"),
              R"({"kind":"unknown","lines":["error: 'missing.dsk' is unreadable"]})");
    // Later tests in the process resolve paths against the folder they started in.
    std::filesystem::current_path(before);
}

// The "use" identify_files gives each file of a drop, in the order dropped.
TEST(WebIdentify, GivesEachFileOfADropItsUseInOrder) {
    // mkfs.fat is declared needed before make_fat_volume is called below.
    VL_REQUIRE_TOOL("mkfs.fat");
    // A label for the trace, the names in the order dropped, and the use expected for each,
    // matched to names by position.
    struct drop {
        const char* what;
        std::vector<const char*> names;
        std::vector<const char*> uses;
    };
    // The sizes written below decide the uses: levels2 is 16 by 20, a level sheet with cells of 1;
    // rooms2 is 16 by 16 at 8 bits; grey is 32 by 32 at 24 bits, set apart from rooms only by its
    // bit depth.
    const std::vector<drop> drops = {
        {"sheets in order", {"levels.bmp", "rooms.bmp", "mask.bmp"}, {"levels", "rooms", "mask"}},
        {"the 1-bit mask first",
         {"mask.bmp", "rooms.bmp", "levels.bmp"},
         {"mask", "rooms", "levels"}},
        // A second room-sized picture of more than one bit is the mask; a
        // third, and a second level sheet, are not used.
        {"a 24-bit mask", {"rooms.bmp", "grey.bmp", "rooms2.bmp"}, {"rooms", "mask", ""}},
        {"two level sheets", {"levels.bmp", "levels2.bmp"}, {"levels", ""}},
        // A disk without the game's data is not taken: the next one that has it is.
        {"two disks", {"a.do", "game.xdf", "b.do", "game2.xdf"}, {"", "data", "", ""}},
        {"the PC/AT files", {"VESPAR.DNG", "orvel.dng", "levels.bmp"}, {"data", "data", "levels"}},
        {"no sheet, no disk", {"narrow.bmp", "photo.jpg", "empty.dsk"}, {"", "", ""}},
    };
    temp_dir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // Every file is written once and shared by all drops, each naming a subset.
    write_file(dir / "levels.bmp", make_bmp_picture(32, 40, 8).file);
    write_file(dir / "levels2.bmp", make_bmp_picture(16, 20, 24).file);
    write_file(dir / "rooms.bmp", make_bmp_picture(32, 32, 8).file);
    write_file(dir / "rooms2.bmp", make_bmp_picture(16, 16, 8).file);
    write_file(dir / "grey.bmp", make_bmp_picture(32, 32, 24).file);
    write_file(dir / "mask.bmp", make_bmp_picture(32, 32, 1).file);
    write_file(dir / "narrow.bmp", make_bmp_picture(30, 40, 8).file);
    write_file(dir / "photo.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0});
    write_file(dir / "empty.dsk", {});
    write_file(dir / "a.do", bytes(143360, 0));
    write_file(dir / "b.do", bytes(143360, 0));
    // A FAT volume holding ROOMMAP.BIN and DUNGEON.BIN of room_data_size and level_data_size
    // bytes; these files make game.xdf a disk with the game's data.
    const bytes volume = make_fat_volume(
        {{fat_step::write, "ROOMMAP.BIN", pseudo_random_bytes(room_data_size, 3)},
         {fat_step::write, "DUNGEON.BIN", pseudo_random_bytes(level_data_size, 4)}});
    // An empty result means the volume could not be built; the assert stops before any drop is
    // checked against it.
    ASSERT_FALSE(volume.empty());
    write_file(dir / "game.xdf", volume);
    // game2.xdf is the same bytes as game.xdf, so in the "two disks" drop only order decides that
    // the first gets "data" and the second nothing.
    write_file(dir / "game2.xdf", volume);
    // The two PC/AT names differ only in letter case; both get "data" by name alone.
    write_file(dir / "VESPAR.DNG", bytes(100, 7));
    write_file(dir / "orvel.dng", bytes(100, 7));
    for (const drop& d : drops) {
        // Labels every failure inside the loop with the drop's label.
        SCOPED_TRACE(d.what);
        const std::vector<std::string> names(d.names.begin(), d.names.end());
        const std::string answer = identify_files(names);
        // The array holds identify_file's objects with the use added, in order.
        std::string expected = "[";
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string object = identify_file(names[i]);
            // Drops the closing brace, which identify_file's object must end with; the use is
            // appended and the brace put back, so {"kind":"unknown",...} becomes
            // {"kind":"unknown",...,"use":""}.
            object.pop_back();
            expected += (i > 0 ? "," : "") + object + R"(,"use":")" + d.uses[i] + "\"}";
        }
        EXPECT_EQ(answer, expected + "]");
    }
    // An empty drop gives an empty JSON array.
    EXPECT_EQ(identify_files({}), "[]");
    std::filesystem::current_path(before);
}

// Two dungeons' pictures, a map file and an unrelated picture; the expected JSON shows how each is
// grouped by dungeon and room.
TEST(WebGallery, WritesThePageAndGivesItsGroupingWithSizesAndMaps) {
    temp_dir dir;
    const bytes level = make_bmp_picture(64, 64, 8).file;
    // L2 is written before L1, yet the expected levels list L1 first, so the listing does not
    // follow write order.
    write_file(dir / "vl.Vespar.L2.bmp", level);
    write_file(dir / "vl.Vespar.L1.bmp", level);
    // The .tmx beside L1 appears as that level's "map" field, not as a picture.
    write_text(dir / "vl.Vespar.L1.tmx", "<map/>");
    write_file(dir / "vl.Vespar.R01.Trick.png", rgba_png(16));
    // A room picture cut short: listed without a size.
    write_file(dir / "vl.Vespar.R01.bmp", bytes(level.begin(), level.begin() + 100));
    // 256 by 256 is expected at scale 1, while the 64-pixel levels get 2 and the 16-pixel room
    // picture 8, so both smaller ones show 128 pixels across.
    write_file(dir / "vl.Umbre.L8.bmp", make_bmp_picture(256, 256, 4).file);
    // A name that fits no dungeon goes under "others" and is not among the 5 pictures counted.
    write_file(dir / "holiday.png", rgba_png(8));
    const std::string folder = dir.path().string();
    // The path the run names, as a JSON string's content (no quote or
    // backslash in a temporary folder's name).
    const std::string json_path = (dir / "index.html").string();
    // Umbre follows Vespar, as in the description test's dungeon list rather than alphabetically;
    // dungeons without pictures are left out.
    EXPECT_EQ(
        run_gallery(std::vector<std::string_view>{folder}),
        R"({"status":0,"lines":[{"stream":"out","text":"wrote ')" + json_path +
            R"(': 5 pictures"}],"world":[],"dungeons":[{"name":"Vespar","posters":[],"levels":[)"
            R"({"name":"vl.Vespar.L1.bmp","width":64,"height":64,"scale":2,"map":"vl.Vespar.L1.tmx"},)"
            R"({"name":"vl.Vespar.L2.bmp","width":64,"height":64,"scale":2}],"rooms":[{"room":1,"pictures":[)"
            R"({"name":"vl.Vespar.R01.bmp"},)"
            R"({"name":"vl.Vespar.R01.Trick.png","width":16,"height":16,"scale":8}]}]},)"
            R"({"name":"Umbre","posters":[],"levels":[{"name":"vl.Umbre.L8.bmp","width":256,"height":256,"scale":1}],"rooms":[]}],)"
            R"("others":["holiday.png"]})");
    // The page the run wrote shows the same pictures.
    const bytes html = read_file(dir / "index.html");
    const std::string page(html.begin(), html.end());
    // The page is only checked to name three of the pictures.
    for (const char* name : {"vl.Vespar.L1.bmp", "vl.Vespar.R01.Trick.png", "vl.Umbre.L8.bmp"})
        EXPECT_NE(page.find(name), std::string::npos) << name;
    // A folder that does not exist gives status 1 and one error line ending in the system's
    // message.
    const std::string none = (dir / "none").string();
    EXPECT_EQ(run_gallery(std::vector<std::string_view>{none}),
              R"({"status":1,"lines":[{"stream":"out","text":"error: read folder ')" + none +
                  R"(': No such file or directory"}]})");
}

// A program run by name answers with its status and every line it printed,
// each with its stream, in the order printed; nothing reaches the process's
// own streams.
TEST(WebRun, RunsTheProgramsByNameAndGivesTheirLines) {
    temp_dir dir;
    const std::string folder = dir.path().string();
    // Never written, so vlatlas finds nothing to open; sheets is only named, as vlsheet's -o
    // folder.
    const std::string missing = (dir / "none.bmp").string();
    const std::string sheets = (dir / "sheets").string();
    struct run_case {
        const char* program;
        std::vector<std::string_view> args;
        std::string answer;
    };
    // vlgallery runs first, while the folder is still empty, hence 0 pictures; vlatlas puts its
    // error on out and its hints on err; an unknown name gives status 2.
    const std::vector<run_case> cases = {
        {"vlgallery",
         {folder},
         R"({"status":0,"lines":[{"stream":"out","text":"wrote ')" + folder +
             R"(/index.html': 0 pictures"}]})"},
        {"vlatlas",
         {missing},
         R"({"status":1,"lines":[{"stream":"out","text":"error: open ')" + missing +
             R"('"},{"stream":"err","text":"hint: ')" + missing +
             R"(': No such file or directory"},{"stream":"err","text":"hint: make a starter sheet with vlsheet, or name yours on the command line"}]})"},
        {"vlsheet",
         {"-o", sheets},
         R"({"status":0,"lines":[{"stream":"out","text":"wrote ')" + sheets +
             R"(/vlatlas.bmp'"},{"stream":"out","text":"wrote ')" + sheets +
             R"(/vlchamber.bmp'"},{"stream":"out","text":"wrote ')" + sheets +
             R"(/vlmask.bmp'"},{"stream":"err","text":"hint: paint over the numbered cells, then run: vlatlas )" +
             sheets + "/vlatlas.bmp; vlchamber " + sheets + "/vlchamber.bmp " + sheets +
             R"(/vlmask.bmp"}]})"},
        {"ls",
         {folder},
         R"({"status":2,"lines":[{"stream":"out","text":"error: no program 'ls'"}]})"},
    };
    for (const run_case& c : cases) {
        // Both streams are captured around each run, so anything a program printed to the
        // process's own streams would show as a non-empty capture.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Qualified to reach the module's run_program, not the one the description test calls with
        // a path and a working folder.
        const std::string answer = vl::run_program(c.program, c.args);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.program;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.program;
        EXPECT_EQ(answer, c.answer) << c.program;
    }
    // The files show the runs did their work, not only printed it: vlgallery's page and the last
    // of vlsheet's three sheets.
    EXPECT_TRUE(std::filesystem::exists(dir / "index.html"));
    EXPECT_TRUE(std::filesystem::exists(dir / "sheets" / "vlmask.bmp"));
}

// The description the page builds its form from, read back by Python's JSON
// parser: every option of the page's programs with its kind, count, range,
// default and whether --help lists it; the ports, orders, formats, dungeons
// and sheets. Written out by hand from the manual pages.
TEST(EngineDescription, SaysWhatTheProgramsTake) {
    // The description is read back by Python's JSON parser, so the test needs python3.
    VL_REQUIRE_TOOL("python3");
    temp_dir dir;
    const std::string description = engine_description();
    write_file(dir / "description.json", bytes(description.begin(), description.end()));
    // Run with the temporary folder as working folder, so the bare name description.json finds the
    // file just written.
    const run_result read = run_program(
        "/usr/bin/python3", {(source_dir / "tests/describe_check.py").string(), "description.json"},
        dir.path());
    // On failure the script's error output is shown.
    ASSERT_EQ(read.status, 0) << read.errors;
    // The output options both programs take, as the checker prints them after the program name:
    // flag, kind, count, then range, default and "listed" where present; --scale takes 1 number
    // from 1 to 16, default 1.
    const std::string output_options =
        "--tiled none 0 listed\n"
        "-o folder 1\n"
        "--output folder 1 listed\n"
        "--scale number 1 1 16 default=1 listed\n";
    // Nine flags taking no value, expected for both programs.
    const std::vector<const char*> dungeon_options = {"--vespar",  "--morrowe",  "--keldran",
                                                      "--kaldran", "--thurn",    "--haldweir",
                                                      "--orvel",   "--zarnholt", "--umbre"};
    // The expected text is built in the checker's order: output folder, vlatlas's options,
    // vlchamber's, then ports, orders, formats, dungeons and sheets.
    std::string expected = "output_folder valorn-maps\n";
    expected += "vlatlas --disk file 1\nvlatlas --do none 0 listed\nvlatlas --po none 0\n";
    for (const char* dungeon : dungeon_options)
        expected += std::string("vlatlas ") + dungeon + " none 0\n";
    expected += "vlatlas --poster none 0\nvlatlas --poster-only none 0\n";
    // Copies output_options a line at a time with the program name in front; each line must end in
    // a newline for find to give the next start.
    for (std::size_t at = 0; at < output_options.size();) {
        const std::size_t end = output_options.find('\n', at) + 1;
        expected += "vlatlas " + output_options.substr(at, end - at);
        at = end;
    }
    expected += "vlchamber --disk file 1\nvlchamber --do none 0 listed\nvlchamber --po none 0\n";
    for (const char* flag : {"--enemy listed",
                             "--mimic",
                             "--phantom",
                             "--pirate",
                             "--trick listed",
                             "--half-tone",
                             "--switch-tile-border",
                             "--switch-tile-mesh",
                             "--switch-tile-bg",
                             "--switch-tile-bg-mesh",
                             "--change-tile-border",
                             "--change-tile-mesh",
                             "--change-tile-bg",
                             "--change-tile-bg-mesh",
                             "--north",
                             "--east",
                             "--south",
                             "--west",
                             "--poster",
                             "--poster-only"}) {
        // Text after a space is kept as a tail: "--enemy listed" gives "vlchamber --enemy none 0
        // listed", while "--mimic" has no space, so substr takes the whole name and nothing
        // follows.
        std::string name = flag;
        const std::size_t space = name.find(' ');
        expected += "vlchamber " + name.substr(0, space) + " none 0" +
                    (space == std::string::npos ? "" : name.substr(space)) + "\n";
    }
    for (const char* dungeon : dungeon_options)
        expected += std::string("vlchamber ") + dungeon + " none 0\n";
    expected += "vlchamber --shape-size number 2 1 64\n";
    for (const char* colour : {"--switch-tile-color number 3 0 255 default=255 255 0",
                               "--switch-tile-border-color number 3 0 255 default=255 255 0",
                               "--switch-tile-mesh-color number 3 0 255 default=255 255 0",
                               "--switch-tile-bg-color number 3 0 255 default=255 255 0",
                               "--change-tile-color number 3 0 255 default=255 0 255",
                               "--change-tile-border-color number 3 0 255 default=255 0 255",
                               "--change-tile-mesh-color number 3 0 255 default=255 0 255",
                               "--change-tile-bg-color number 3 0 255 default=255 0 255"})
        expected += std::string("vlchamber ") + colour + "\n";
    expected += "vlchamber --order digits 1 1 8 default=12345678\n";
    for (std::size_t at = 0; at < output_options.size();) {
        const std::size_t end = output_options.find('\n', at) + 1;
        expected += "vlchamber " + output_options.substr(at, end - at);
        at = end;
    }
    // Sheet lines give each grid in cells, 16 by 20 for levels and 16 by 16 for rooms and mask,
    // and the program that reads it.
    expected +=
        "port pc --pc PC/AT True None\n"
        "port a2 --a2 Apple][ False vldozezovure.dsk\n"
        "port pc98 --pc98 PC-9801 False VL_Talmera.fdi\n"
        "port x68k --x68k X68000 False vl-talmerra.xdf\n"
        "order --do DOS 3.3\n"
        "order --po ProDOS\n"
        "format BMP .bmp image/bmp None True True True\n"
        "format PNG .png image/png --png True True False\n"
        "format JPEG .jpg,.jpeg image/jpeg None False False False\n"
        "format GIF .gif image/gif None False False False\n"
        "dungeons Vespar Morrowe Keldran Thurn Haldweir Orvel Zarnholt Umbre\n"
        "sheet levels level sheet 16 20 vlatlas\n"
        "sheet rooms room sheet 16 16 vlchamber\n"
        "sheet mask mask 16 16 vlchamber\n";
    // The whole output is compared at once, so a line out of order fails as surely as a wrong one.
    EXPECT_EQ(read.output, expected);
}

}  // namespace
}  // namespace vl::test
