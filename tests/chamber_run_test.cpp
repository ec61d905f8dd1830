// vlchamber end to end: the real binary runs in a fresh folder holding
// synthetic dungeon files and shape sheets; standard output, exit status and
// the pictures written are checked. Pictures are decoded with the fixture's own
// bitmap decoder, not with the bitmap module.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "colour.hpp"
#include "fixtures/dungeon_fixture.hpp"
#include "fixtures/fat_fixture.hpp"
#include "gamedata.hpp"
#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;
using vl::test::bytes;
using vl::test::run_program;
using vl::test::run_result;
using vl::test::temp_dir;
using vl::test::test_picture;

// Output order of the dungeons and their picture names.
constexpr std::array<int, 8> dungeon_order = {7, 4, 0, 1, 2, 6, 5, 3};
// Picture names indexed by dungeon number, so dungeon_names[7] is "Umbre", the dungeon that
// dungeon_order writes first.
constexpr std::array<const char*, 8> dungeon_names = {"Vespar",   "Morrowe", "Keldran",  "Thurn",
                                                      "Haldweir", "Orvel",   "Zarnholt", "Umbre"};

// Each dungeon takes a 4096-byte block and each room a 256-byte record, with rooms counted from 1.
// For example, Umbre room 64 starts at 7 * 4096 + 63 * 256 = 44800, so Umbre's 64 records end at
// byte 45056.
std::size_t room_offset(int dungeon, int room) {
    return static_cast<std::size_t>(dungeon) * 4096 + static_cast<std::size_t>(room - 1) * 256;
}

// Builds names such as plain_name(4, 2) = "vl.Haldweir.R02.bmp". A middle part such as ".North"
// goes between the room number and the extension.
std::string plain_name(int dungeon, int room, const std::string& middle = "") {
    char name[64];
    std::snprintf(name, sizeof name, "vl.%s.R%02d%s.bmp", dungeon_names[dungeon], room,
                  middle.c_str());
    return name;
}

// The 176 names of a plain run, in the order they are written.
std::vector<std::string> plain_run_names() {
    std::vector<std::string> names;
    // Umbre has 64 rooms and the other seven dungeons have 16 each, so the list holds 64 + 7 * 16
    // = 176 names.
    for (int d : dungeon_order) {
        for (int r = 1; r <= (d == 7 ? 64 : 16); ++r) names.push_back(plain_name(d, r));
    }
    return names;
}

// Room data whose tiles all lie in 0x60..0x7F, codes every port draws as
// stored, different from room to room; no triggers, enemies or party.
bytes plain_rooms() {
    bytes rooms(vl::room_data_size);
    for (int d = 0; d < 8; ++d) {
        for (int r = 1; r <= (d == 7 ? 64 : 16); ++r) {
            // The 121 tiles of the 11 x 11 grid start at byte 128 of each record. For dungeon 0,
            // room 1, tile 0 the formula gives 0x60 + 7 = 0x67.
            for (std::size_t i = 0; i < 121; ++i) {
                // The modulo keeps each code within 0x60..0x7F. Adding d * 64 + r * 7 shifts the
                // pattern for each room, so a picture taken from the wrong record would not match.
                rooms[room_offset(d, r) + 128 + i] =
                    static_cast<std::uint8_t>(0x60 + (d * 64 + r * 7 + i) % 32);
            }
        }
    }
    return rooms;
}

void write_rooms(const fs::path& folder, const bytes& rooms) {
    // Only the room records are set; write_dungeon_files lays out the per-port files that the
    // PC/AT run reads.
    vl::test::dungeon_content content;
    content.rooms = rooms;
    vl::test::write_dungeon_files(folder, content);
}

bytes room_palette_bytes() { return bytes(vl::room_palette.begin(), vl::room_palette.end()); }

// An 8-bit sheet with room_palette: every pixel of the cell of tile t holds t.
test_picture solid_sheet(int width, int height, int cell_width, int cell_height) {
    test_picture sheet;
    sheet.width = width;
    sheet.height = height;
    sheet.bit_count = 8;
    sheet.palette = room_palette_bytes();
    sheet.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Sixteen cells per row, so a 64 x 64 sheet with 4 x 4 cells holds tiles 0..255. Cells
            // past 255 can appear when cells are small for the sheet, as with the 1 x 1 cells of
            // CellSizeRules, and they get index 0.
            const int tile = (y / cell_height) * 16 + x / cell_width;
            sheet.pixels[static_cast<std::size_t>(y * width + x)] =
                static_cast<std::uint8_t>(tile < 256 ? tile : 0);
        }
    }
    return sheet;
}

void write_sheet(const fs::path& path, const test_picture& sheet) {
    vl::test::write_file(path, vl::test::encode_bmp(sheet));
}

// A 1-bit mask sheet: black (opaque) everywhere.
test_picture mask_sheet(int width, int height) {
    test_picture mask;
    mask.width = width;
    mask.height = height;
    mask.bit_count = 1;
    // Index 0 is black and index 1 is white, each stored as four bytes in blue, green, red,
    // reserved order. Every pixel is index 0, so the mask is black throughout.
    mask.palette = {0, 0, 0, 0, 255, 255, 255, 0};
    mask.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    return mask;
}

// The room_palette index a sheet pixel of index k becomes after conversion.
std::uint8_t mapped(int k) {
    const auto& p = vl::room_palette;
    const std::size_t at = static_cast<std::size_t>(k) * 4;
    // The palette stores blue, green, red per entry, so at + 2 is red. The expectation follows
    // whatever index nearest_color picks for entry k's own colour, rather than assuming k itself.
    return static_cast<std::uint8_t>(vl::nearest_color(p[at + 2], p[at + 1], p[at], p, 256));
}

// What a plain run must draw for a room: each cell filled with its tile's colour.
bytes expected_plain_picture(const bytes& rooms, int dungeon, int room, int cell_width,
                             int cell_height) {
    // Pictures are 11 cells on each side. With 4 x 4 cells that is 44 x 44, and with 16 x 15 cells
    // it is 176 x 165.
    const int width = 11 * cell_width;
    bytes image(static_cast<std::size_t>(width * 11 * cell_height));
    for (int y = 0; y < 11 * cell_height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Cells are numbered row by row across the 11 columns, matching the order of the tile
            // bytes in the record.
            const int cell = (y / cell_height) * 11 + x / cell_width;
            image[static_cast<std::size_t>(y * width + x)] =
                mapped(rooms[room_offset(dungeon, room) + 128 + static_cast<std::size_t>(cell)]);
        }
    }
    return image;
}

// Names of the room pictures in a folder, sorted.
std::vector<std::string> pictures_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 is a prefix test. Only files starting with "vl." count, which
        // leaves out the sheet, the mask and the dungeon files.
        if (name.rfind("vl.", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Takes its argument by value so that callers' lists stay in write order.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// A folder ready for a plain PC/AT run with 4 x 4 cells.
struct plain_folder {
    temp_dir dir;
    // Each folder is built from fresh, identical room data. The rooms are kept so that tests can
    // compute the expected pixels.
    bytes rooms = plain_rooms();
    plain_folder() {
        write_rooms(dir.path(), rooms);
        // The default sheet name is used, so a run with no arguments finds it.
        write_sheet(dir / "vlchamber.bmp", solid_sheet(64, 64, 4, 4));
    }
    run_result run(const std::vector<std::string>& args) const {
        return run_program(vl::test::vlchamber_path, args, dir.path());
    }
};

TEST(ChamberRun, PlainRunWritesEveryRoomFromItsOwnRecord) {
    plain_folder folder;
    const run_result result = folder.run({});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 0);
    // With no options the run writes all 176 room pictures and prints nothing.
    ASSERT_EQ(pictures_in(folder.dir.path()), sorted(plain_run_names()));

    for (int d = 0; d < 8; ++d) {
        for (int r = 1; r <= (d == 7 ? 64 : 16); ++r) {
            const test_picture picture =
                vl::test::decode_bmp(vl::test::read_file(folder.dir / plain_name(d, r)));
            ASSERT_EQ(picture.width, 44);
            ASSERT_EQ(picture.height, 44);
            ASSERT_EQ(picture.bit_count, 8);
            EXPECT_EQ(picture.palette, room_palette_bytes());
            // The same palette and pixels for every room show that each picture is drawn from its
            // own 256-byte record.
            ASSERT_EQ(picture.pixels, expected_plain_picture(folder.rooms, d, r, 4, 4))
                << plain_name(d, r);
        }
    }
}

TEST(ChamberRun, FilesAreWrittenInCatalogueOrder) {
    // A folder in the way of one picture stops the run there: exactly the
    // pictures before it in output order exist.
    const std::vector<std::string> order = plain_run_names();
    // Each blocked name is taken by value from an initializer list of C strings, so each one is a
    // fresh copy.
    for (const std::string blocked :
         {"vl.Umbre.R01.bmp", "vl.Umbre.R64.bmp", "vl.Haldweir.R01.bmp", "vl.Vespar.R05.bmp",
          "vl.Zarnholt.R01.bmp", "vl.Thurn.R16.bmp"}) {
        plain_folder folder;
        // A directory under a picture's name makes opening that picture fail. The run then stops
        // with status 2.
        fs::create_directory(folder.dir / blocked);
        const run_result result = folder.run({});
        EXPECT_EQ(result.output, "error: open '" + blocked + "'\n");
        EXPECT_EQ(result.status, 2);

        const auto at = std::find(order.begin(), order.end(), blocked);
        ASSERT_NE(at, order.end());
        std::vector<std::string> expected(order.begin(), at);
        // The directory also starts with "vl.", so pictures_in lists it among the results.
        expected.push_back(blocked);  // the folder itself
        EXPECT_EQ(pictures_in(folder.dir.path()), sorted(expected)) << blocked;
    }
}

TEST(ChamberRun, WriteFailureEndsTheRunAndKeepsEarlierPictures) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full missing";
    plain_folder folder;
    // Writing to /dev/full fails for lack of space, so only the write step fails and opening the
    // file succeeds.
    fs::create_symlink("/dev/full", folder.dir / "vl.Haldweir.R02.bmp");
    const run_result result = folder.run({});
    EXPECT_EQ(result.status, 2);
    const std::string last = "error: write 'vl.Haldweir.R02.bmp'\n";
    ASSERT_GE(result.output.size(), last.size());
    // Only the tail of the output is checked; whatever comes before the run's final error line is
    // left unconstrained.
    EXPECT_EQ(result.output.substr(result.output.size() - last.size()), last) << result.output;

    // Umbre 1 to 64 and Haldweir 1 were written; Haldweir 2 is the link itself.
    const std::vector<std::string> order = plain_run_names();
    // Haldweir is second in output order, so index 64 is Haldweir R01. The first 66 names run up
    // to and include R02, which is the link itself.
    std::vector<std::string> expected(order.begin(), order.begin() + 66);
    EXPECT_EQ(pictures_in(folder.dir.path()), sorted(expected));
}

// Room data with a few tricks and north start positions.
bytes trick_rooms() {
    bytes rooms = plain_rooms();
    // Gives write access to byte field of the record for dungeon d, room r.
    auto at = [&](int d, int r, std::size_t field) -> std::uint8_t& {
        return rooms[room_offset(d, r) + field];
    };
    at(7, 45, 0) = 0x61;  // Umbre 45, entry 0: tile, trigger cell, target
    at(7, 45, 1) = 0x12;
    at(7, 45, 2) = 0x34;
    // Entries are four bytes apart, so entry 1's trigger cell is at byte 5 and entry 3's is at
    // byte 13.
    at(2, 2, 4 + 1) = 0x23;   // Keldran 2, entry 1: trigger cell only
    at(0, 3, 12 + 1) = 0x55;  // Vespar 3, entry 3
    // Thurn 5 has a tile and a target but no trigger cell. The "--trick --thurn" case expects no
    // pictures from it.
    at(3, 5, 0) = 0x62;       // Thurn 5: tile and targets, no trigger cell
    at(3, 5, 2) = 0x44;
    at(7, 45, 64) = 5;  // north start of slot 0 in Umbre 45 and Vespar 3
    at(7, 45, 72) = 10;
    at(0, 3, 64) = 1;
    // Byte 80 holds the east start here, while the north starts are written at bytes 64 and 72.
    // With only an east start, Keldran 2 appears only in the "--east" case.
    at(2, 2, 80) = 6;  // Keldran 2 starts only from the east
    return rooms;
}

struct trick_case {
    std::vector<std::string> args;
    std::vector<std::string> names;
};

TEST(ChamberRun, TrickRunsWriteOnlyRoomsWithTriggers) {
    // The cases show that "--switch-tile-border" and "--change-tile-bg-mesh" give trick pictures
    // just as "--trick" does. A direction option adds a middle part such as ".North". "--north"
    // alone gives a plain picture of the one room with a north start in the selected dungeon.
    const std::vector<trick_case> cases = {
        {{"--trick"},
         {"vl.Umbre.R45.Trick-1.bmp", "vl.Umbre.R45.Trick-2.bmp", "vl.Vespar.R03.Trick.bmp",
          "vl.Keldran.R02.Trick-1a.bmp", "vl.Keldran.R02.Trick-1b.bmp",
          "vl.Keldran.R02.Trick-2.bmp", "vl.Keldran.R02.Trick-3.bmp"}},
        {{"--switch-tile-border", "--north"},
         {"vl.Umbre.R45.North.Trick-1.bmp", "vl.Umbre.R45.North.Trick-2.bmp",
          "vl.Vespar.R03.North.Trick.bmp"}},
        {{"--east", "--change-tile-bg-mesh", "--keldran"},
         {"vl.Keldran.R02.East.Trick-1a.bmp", "vl.Keldran.R02.East.Trick-1b.bmp",
          "vl.Keldran.R02.East.Trick-2.bmp", "vl.Keldran.R02.East.Trick-3.bmp"}},
        {{"--north", "--umbre"}, {"vl.Umbre.R45.North.bmp"}},
        // nothing selected is still a success
        {{"--trick", "--thurn"}, {}},
        {{"--trick", "--south"}, {}},
    };
    for (const trick_case& c : cases) {
        temp_dir dir;
        // Each case gets a fresh folder, so pictures from one case cannot count toward another.
        write_rooms(dir.path(), trick_rooms());
        write_sheet(dir / "vlchamber.bmp", solid_sheet(64, 64, 4, 4));
        const run_result result = run_program(vl::test::vlchamber_path, c.args, dir.path());
        EXPECT_EQ(result.output, "") << c.args[0];
        EXPECT_EQ(result.status, 0) << c.args[0];
        EXPECT_EQ(pictures_in(dir.path()), sorted(c.names)) << c.args[0];
    }
}

TEST(ChamberRun, ColourOptionsAloneGivePlainPictures) {
    plain_folder folder;
    // Unlike the tile-border and mesh options in the trick cases, a colour option on its own still
    // gives all 176 plain pictures.
    const run_result result = folder.run({"--switch-tile-color", "255", "0", "0"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(pictures_in(folder.dir.path()), sorted(plain_run_names()));
}

TEST(ChamberRun, CommandLineEndsBeforeAnythingIsOpened) {
    temp_dir empty;
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--version"}, "vlchamber version 2.0.0\n"},
        {{"--bogus", "--help"}, "unknown option '--bogus'\n"},
        {{"a", "b", "c"}, "unneeded parameter 'c'\n"},
        {{"--shape-size", "65", "1"}, "illegal size value\n"},
    };
    for (const auto& [args, output] : cases) {
        const run_result result = run_program(vl::test::vlchamber_path, args, empty.path());
        EXPECT_EQ(result.output, output);
        // Every command-line outcome, including the version text, exits with status 1.
        EXPECT_EQ(result.status, 1);
    }
    const run_result help = run_program(vl::test::vlchamber_path, {"--help"}, empty.path());
    EXPECT_EQ(help.status, 1);
    EXPECT_EQ(std::count(help.output.begin(), help.output.end(), '\n'), 26);
    // The folder stays empty: no picture, or anything else, was created by any of these runs.
    EXPECT_TRUE(fs::is_empty(empty.path()));
}

struct failure_case {
    std::string what;
    std::vector<std::string> args;
    std::string output;
};

TEST(ChamberRun, SheetFailuresEndWithStatusTwo) {
    const test_picture good = solid_sheet(64, 64, 4, 4);
    bytes cut = vl::test::encode_bmp(good);
    // Dropping the last 10 bytes leaves the header readable but the pixel data short.
    cut.resize(cut.size() - 10);
    const std::vector<failure_case> cases = {
        {"no sheet", {}, "error: open 'vlchamber.bmp'\n"},
        {"named sheet missing", {"other.bmp"}, "error: open 'other.bmp'\n"},
        {"not a bitmap",
         {"junk.bmp"},
         "error: read_bitmap() - can't read bitmap header\nerror: read 'junk.bmp'\n"},
        {"cut short",
         {"cut.bmp"},
         "error: read_bitmap() - can't read bitmap data\nerror: read 'cut.bmp'\n"},
        {"mask missing", {"good.bmp", "none.bmp"}, "error: open 'none.bmp'\n"},
        {"mask not a bitmap",
         {"good.bmp", "junk.bmp"},
         "error: read_bitmap() - can't read bitmap header\nerror: read 'junk.bmp'\n"},
        // the shape sheet is checked before the mask is looked at
        {"sheet before mask",
         {"junk.bmp", "none.bmp"},
         "error: read_bitmap() - can't read bitmap header\nerror: read 'junk.bmp'\n"},
    };
    for (const failure_case& c : cases) {
        temp_dir dir;
        write_rooms(dir.path(), plain_rooms());
        vl::test::write_file(dir / "good.bmp", vl::test::encode_bmp(good));
        vl::test::write_file(dir / "cut.bmp", cut);
        vl::test::write_text(dir / "junk.bmp", "not a bitmap");
        const run_result result = run_program(vl::test::vlchamber_path, c.args, dir.path());
        EXPECT_EQ(result.output, c.output) << c.what;
        EXPECT_EQ(result.status, 2) << c.what;
        // Every sheet failure comes before any picture is written.
        EXPECT_TRUE(pictures_in(dir.path()).empty()) << c.what;
    }
}

struct size_case {
    int sheet_width, sheet_height;
    std::vector<std::string> args;
    // The cell size of an accepted sheet is recovered as picture_width / 11 and picture_height /
    // 11. For example, 165 / 11 = 15.
    int picture_width, picture_height;  // 0: the sheet is rejected
};

TEST(ChamberRun, CellSizeRules) {
    // The cases fit this rule: the sheet must hold 16 cells across and 16 down. Without
    // "--shape-size", each cell is the sheet's size divided by 16. So 256 x 250 gives 16 x 15
    // cells and a 176 x 165 picture, 15 x 16 gives cells 0 pixels wide and is refused, and 4 x 5
    // cells need a sheet of at least 64 x 80.
    const std::vector<size_case> cases = {
        {256, 300, {"--shape-size", "16", "16"}, 176, 176},
        {250, 256, {"--shape-size", "16", "16"}, 0, 0},
        {250, 256, {}, 0, 0},
        {256, 250, {}, 176, 165},
        {15, 16, {}, 0, 0},
        {16, 15, {}, 0, 0},
        {64, 64, {"--shape-size", "4", "5"}, 0, 0},
        {64, 80, {"--shape-size", "4", "5"}, 44, 55},
        {64, 64, {"--shape-size", "8", "4"}, 0, 0},
        {16, 16, {}, 11, 11},
    };
    for (const size_case& c : cases) {
        temp_dir dir;
        write_rooms(dir.path(), plain_rooms());
        // Cells as the run will cut them (or 1 x 1 where it rejects the sheet).
        const int cell_width = c.picture_width ? c.picture_width / 11 : 1;
        const int cell_height = c.picture_height ? c.picture_height / 11 : 1;
        write_sheet(dir / "s.bmp",
                    solid_sheet(c.sheet_width, c.sheet_height, cell_width, cell_height));
        std::vector<std::string> args = c.args;
        // Only Vespar is drawn, so 16 pictures are expected, and the named sheet replaces the
        // default one.
        args.insert(args.end(), {"--vespar", "s.bmp"});
        const run_result result = run_program(vl::test::vlchamber_path, args, dir.path());
        const std::string what =
            std::to_string(c.sheet_width) + "x" + std::to_string(c.sheet_height);
        if (c.picture_width == 0) {
            EXPECT_EQ(result.output, "error: shape size\n") << what;
            EXPECT_EQ(result.status, 2) << what;
            EXPECT_TRUE(pictures_in(dir.path()).empty()) << what;
            continue;
        }
        EXPECT_EQ(result.output, "") << what;
        ASSERT_EQ(result.status, 0) << what;
        EXPECT_EQ(pictures_in(dir.path()).size(), 16u) << what;
        const test_picture picture =
            vl::test::decode_bmp(vl::test::read_file(dir / "vl.Vespar.R07.bmp"));
        EXPECT_EQ(picture.width, c.picture_width) << what;
        EXPECT_EQ(picture.height, c.picture_height) << what;
        // plain_rooms is deterministic, so a fresh copy equals the rooms that were written.
        EXPECT_EQ(picture.pixels,
                  expected_plain_picture(plain_rooms(), 0, 7, cell_width, cell_height))
            << what;
    }
}

TEST(ChamberRun, MaskSizeRules) {
    struct mask_case {
        int width, height;
        bool accepted;
    };
    // The cases fit a rule for masks: a mask must have the sheet's width of 64 exactly, and a
    // height at least the sheet's 64. So a taller mask passes, while a shorter, narrower or wider
    // one is refused.
    for (const mask_case& c :
         {mask_case{64, 64, true}, mask_case{64, 100, true}, mask_case{64, 63, false},
          mask_case{60, 64, false}, mask_case{128, 64, false}}) {
        plain_folder folder;
        write_sheet(folder.dir / "mask.bmp", mask_sheet(c.width, c.height));
        const run_result result = folder.run({"--umbre", "vlchamber.bmp", "mask.bmp"});
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
        if (c.accepted) {
            EXPECT_EQ(result.output, "") << what;
            EXPECT_EQ(result.status, 0) << what;
            EXPECT_EQ(pictures_in(folder.dir.path()).size(), 64u) << what;
        } else {
            EXPECT_EQ(result.output, "error: mask size\n") << what;
            EXPECT_EQ(result.status, 2) << what;
            EXPECT_TRUE(pictures_in(folder.dir.path()).empty()) << what;
        }
    }
}

TEST(ChamberRun, OpaqueMaskKeepsThePlainPicture) {
    // An all-black mask marks every pixel opaque, so the pictures are those of
    // a run without a mask.
    plain_folder folder;
    write_sheet(folder.dir / "mask.bmp", mask_sheet(64, 64));
    // Haldweir is dungeon 4, which matches plain_name(4, r) below.
    ASSERT_EQ(folder.run({"--haldweir", "vlchamber.bmp", "mask.bmp"}).status, 0);
    for (int r = 1; r <= 16; ++r) {
        const test_picture picture =
            vl::test::decode_bmp(vl::test::read_file(folder.dir / plain_name(4, r)));
        EXPECT_EQ(picture.pixels, expected_plain_picture(folder.rooms, 4, r, 4, 4)) << r;
    }
}

TEST(ChamberRun, RoomDataFailures) {
    const std::vector<failure_case> cases = {
        {"dungeon file missing", {"--pc"}, "error: open 'THURN.DNG'\nerror: read map data\n"},
        {"dungeon file short", {}, "error: read MAP 'ORVEL.DNG'\nerror: read map data\n"},
        {"apple image short",
         {"--a2", "--disk", "short.dsk"},
         "error: read 'short.dsk'\nerror: read map data 'short.dsk'\n"},
        {"apple default image missing",
         {"--a2"},
         "error: open 'vldozezovure.dsk'\nerror: read map data 'vldozezovure.dsk'\n"},
    };
    for (const failure_case& c : cases) {
        plain_folder folder;
        // Each case changes the plain folder in its own way, keyed by its description.
        if (c.what == "dungeon file missing") fs::remove(folder.dir / "THURN.DNG");
        if (c.what == "dungeon file short") {
            // One byte less than 512 + 4096 is enough for the read of ORVEL.DNG to fail.
            fs::resize_file(folder.dir / "ORVEL.DNG", 512 + 4096 - 1);
        }
        // 45055 bytes is one short of the 45056 bytes of room data that the Apple disk needs. The
        // file is written in every case but read only by the "--disk short.dsk" case.
        vl::test::write_file(folder.dir / "short.dsk", bytes(45055, 0x60));
        const run_result result = folder.run(c.args);
        EXPECT_EQ(result.output, c.output) << c.what;
        EXPECT_EQ(result.status, 2) << c.what;
        EXPECT_TRUE(pictures_in(folder.dir.path()).empty()) << c.what;
    }
}

TEST(ChamberRun, ImagePortsNameTheirImageWhenItCannotBeRead) {
    const std::vector<failure_case> cases = {
        {"pc98 default", {"--pc98"}, "error: read map data 'VL_Talmera.fdi/ROOMMAP.BIN'\n"},
        {"x68k default", {"--x68k"}, "error: read map data 'vl-talmerra.xdf/ROOMMAP.BIN'\n"},
        {"x68k named",
         {"--x68k", "--disk", "mine.xdf"},
         "error: read map data 'mine.xdf/ROOMMAP.BIN'\n"},
        {"--pc forgets the name",
         {"--disk", "mine.fdi", "--pc", "--pc98"},
         "error: read map data 'VL_Talmera.fdi/ROOMMAP.BIN'\n"},
        {"name after the port",
         {"--pc98", "--disk", "mine.fdi"},
         "error: read map data 'mine.fdi/ROOMMAP.BIN'\n"},
    };
    for (const failure_case& c : cases) {
        plain_folder folder;
        const run_result result = folder.run(c.args);
        // The image reader's own line comes first; the run's line is last.
        ASSERT_GE(result.output.size(), c.output.size()) << c.what;
        // Requiring more output than the run's own line shows that the image reader also printed
        // something.
        EXPECT_GT(result.output.size(), c.output.size()) << c.what;
        EXPECT_EQ(result.output.substr(result.output.size() - c.output.size()), c.output) << c.what;
        EXPECT_EQ(result.status, 2) << c.what;
    }
}

TEST(ChamberRun, DiskNameIsIgnoredOnThePcPort) {
    plain_folder folder;
    // The PC/AT port reads the .DNG files in the folder and never opens the named disk.
    const run_result result = folder.run({"--pc", "--disk", "nowhere.img", "--vespar"});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(pictures_in(folder.dir.path()).size(), 16u);
}

// Without a port option the disk named is read, not the PC/AT files beside the run.
TEST(ChamberRun, WithoutAPortTheDiskNamedIsRead) {
    plain_folder folder;
    const run_result result = folder.run({"--disk", "nowhere.img", "--vespar"});
    // This open error has a different form from the "error: open" lines the other reads print.
    EXPECT_EQ(result.output, "open error 'nowhere.img'\nerror: read map data 'nowhere.img'\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(pictures_in(folder.dir.path()).size(), 0u);
}

// Every port reads the same room records, so with tile codes that no port
// translates the pictures are the same bytes.
TEST(ChamberRun, AllFourPortsDrawTheSameRooms) {
    // Both tools are needed by make_fat_volume; the test is skipped when either is absent.
    VL_REQUIRE_TOOL("mkfs.fat");
    VL_REQUIRE_TOOL("mcopy");
    plain_folder folder;
    // The PC/AT run serves as the reference: 64 Umbre pictures plus 16 Vespar pictures.
    ASSERT_EQ(folder.run({"--umbre", "--vespar"}).status, 0);
    const std::vector<std::string> names = pictures_in(folder.dir.path());
    ASSERT_EQ(names.size(), 80u);

    const bytes volume =
        vl::test::make_fat_volume({{vl::test::fat_step::write, "README.TXT", bytes(3000, 'r')},
                                   {vl::test::fat_step::write, "ROOMMAP.BIN", folder.rooms}});
    ASSERT_FALSE(volume.empty());
    bytes apple = folder.rooms;
    apple.resize(143360, 0xEE);  // a whole disk; only the first 45056 bytes count

    struct port_case {
        std::vector<std::string> args;
        std::string image_name;
        bytes image;
    };
    const std::vector<port_case> ports = {
        {{"--a2"}, "vldozezovure.dsk", apple},
        {{"--pc98"}, "VL_Talmera.fdi", vl::test::make_fdi_image(volume)},
        {{"--x68k", "--disk", "talmerra.xdf"}, "talmerra.xdf", volume},
    };
    for (const port_case& p : ports) {
        temp_dir dir;
        write_sheet(dir / "vlchamber.bmp", solid_sheet(64, 64, 4, 4));
        vl::test::write_file(dir / p.image_name, p.image);
        std::vector<std::string> args = p.args;
        // The dungeon options come in the reverse order of the reference run, yet the same set of
        // names is expected.
        args.insert(args.end(), {"--vespar", "--umbre"});
        const run_result result = run_program(vl::test::vlchamber_path, args, dir.path());
        EXPECT_EQ(result.output, "") << p.args[0];
        ASSERT_EQ(result.status, 0) << p.args[0];
        ASSERT_EQ(pictures_in(dir.path()), names) << p.args[0];
        for (const std::string& name : names) {
            // Every file must match the reference byte for byte, header and palette included.
            ASSERT_EQ(vl::test::read_file(dir / name), vl::test::read_file(folder.dir / name))
                << p.args[0] << " " << name;
        }
    }
}

}  // namespace
