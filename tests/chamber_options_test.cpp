// The vlchamber command line: every argument list is parsed in-process and the
// options, or the lines and status the run ends with, are compared as values.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options.hpp"
#include "support/run_end_printer.hpp"

namespace {

using vl::render_options;

using vl::run_end;

// One parse outcome: runs is true when the command line lets the run go on and options carries the
// parsed values; otherwise end carries what the run prints and its status, and options is left at
// its defaults.
struct parsed {
    bool runs = false;  // false: the run ends at the command line
    run_end end;        // what it prints and its status, when it ends
    render_options options;
};

// Wraps vl::parse_render_options for the tests: the result's ok() becomes runs, and the branch on
// the result copies out either the options or the ending, so each parsed value fills only one of
// the two.
parsed parse(const std::vector<std::string>& args) {
    // The views point into the caller's strings without copying their characters, so args must
    // stay alive while the parser reads them.
    std::vector<std::string_view> views(args.begin(), args.end());
    const vl::command_line_result<render_options> result = vl::parse_render_options(views);
    parsed out;
    // runs comes from ok(), while the branch below tests the result's own truth value; the two
    // decide independently which part of parsed is filled.
    out.runs = result.ok();
    if (result) {
        out.options = *result;
    } else {
        // On a rejected list, ending() supplies the lines and the status that the Rejected and
        // Usage tests compare.
        out.end = result.ending();
    }
    return out;
}

// Compares the three channels directly, so the marker-colour check depends only on the red, green
// and blue fields.
bool same_rgb(const vl::rgb& a, const vl::rgb& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Every field the command line can set, compared one by one so a failure names it.
void expect_same_options(const render_options& actual, const render_options& expected) {
    EXPECT_EQ(actual.port, expected.port);
    EXPECT_EQ(actual.port_named, expected.port_named);
    EXPECT_EQ(actual.disk_name, expected.disk_name);
    EXPECT_EQ(actual.order, expected.order);
    EXPECT_EQ(actual.shapes_name, expected.shapes_name);
    EXPECT_EQ(actual.mask_name, expected.mask_name);
    EXPECT_EQ(actual.shape_size, expected.shape_size);
    EXPECT_EQ(actual.draw_enemies, expected.draw_enemies);
    EXPECT_EQ(actual.mimic, expected.mimic);
    EXPECT_EQ(actual.object_mode, expected.object_mode);
    EXPECT_EQ(actual.trick_mode, expected.trick_mode);
    EXPECT_EQ(actual.half_tone, expected.half_tone);
    EXPECT_EQ(actual.output.format, expected.output.format);
    EXPECT_EQ(actual.output.tiled, expected.output.tiled);
    EXPECT_EQ(actual.output.folder, expected.output.folder);
    EXPECT_EQ(actual.output.scale, expected.output.scale);
    EXPECT_EQ(actual.switch_style, expected.switch_style);
    EXPECT_EQ(actual.change_style, expected.change_style);
    // There are six marker slots. From the table below, slots 0 to 2 are the switch border, mesh
    // and background colours, and slots 3 to 5 are the change border, mesh and background colours.
    for (std::size_t slot = 0; slot < 6; ++slot) {
        EXPECT_TRUE(same_rgb(actual.marker_rgb[slot], expected.marker_rgb[slot]))
            << "marker colour slot " << slot;
    }
    EXPECT_EQ(actual.direction, expected.direction);
    EXPECT_EQ(actual.party_order, expected.party_order);
    EXPECT_EQ(actual.dungeon_mask, expected.dungeon_mask);
}

// One accepted argument list. expect edits a default-constructed render_options into the expected
// result, so a case names only the fields that differ from the defaults, and any other field that
// moves makes the test fail.
struct accepted_case {
    std::vector<std::string> args;
    std::function<void(render_options&)> expect;  // applied to the defaults
};

class AcceptedArguments : public testing::TestWithParam<accepted_case> {};

// Both steps always run: even when parsing wrongly rejects the list, options still holds defaults,
// and the field comparison reports every field the case expected to change.
TEST_P(AcceptedArguments, SetExactlyTheExpectedFields) {
    const accepted_case& c = GetParam();
    const parsed p = parse(c.args);
    // On failure, the run_end is printed so the message of a wrongly rejected list shows in the
    // test output.
    EXPECT_TRUE(p.runs) << testing::PrintToString(p.end);
    render_options expected;
    c.expect(expected);
    expect_same_options(p.options, expected);
}

// These are the default marker colours, shown by the colour cases below: slots 0 and 1 start
// yellow, and slots 3 to 5 start magenta.
const vl::rgb yellow{255, 255, 0};
const vl::rgb magenta{255, 0, 255};

INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedArguments,
    testing::Values(
        accepted_case{{}, [](render_options&) {}},
        // positional names
        accepted_case{{"sheet.bmp"}, [](render_options& o) { o.shapes_name = "sheet.bmp"; }},
        accepted_case{{"sheet.bmp", "mask.bmp"},
                      [](render_options& o) {
                          // The first bare name is the shapes sheet and the second is the mask.
                          o.shapes_name = "sheet.bmp";
                          o.mask_name = "mask.bmp";
                      }},
        accepted_case{{"--enemy", "a.bmp", "--trick", "b.bmp"},
                      [](render_options& o) {
                          // Options may sit between the positional names. The names still fill
                          // shapes and then mask in the order they appear.
                          o.draw_enemies = true;
                          o.trick_mode = vl::trick_mode::apply;
                          o.shapes_name = "a.bmp";
                          o.mask_name = "b.bmp";
                      }},
        // ports and disk names: an image port without --disk names no disk (the
        // loader reads the port's default image); port_named: a port option was given
        accepted_case{{"--a2"},
                      [](render_options& o) {
                          // Naming a port sets port_named, but disk_name stays empty.
                          o.port = vl::port_a2;
                          o.port_named = true;
                      }},
        accepted_case{{"--x68k"},
                      [](render_options& o) {
                          o.port = vl::port_x68k;
                          o.port_named = true;
                      }},
        accepted_case{{"--pc"}, [](render_options& o) { o.port_named = true; }},
        // --pc drops the disk name given before it
        accepted_case{{"--disk", "x.fdi", "--pc", "--pc98"},
                      [](render_options& o) {
                          // --pc clears the x.fdi given before it. The later --pc98 then sets the
                          // port, and port_named stays true throughout.
                          o.port = vl::port_pc98;
                          o.port_named = true;
                      }},
        accepted_case{{"--pc98", "--disk", "x.fdi"},
                      [](render_options& o) {
                          // A disk named after the port survives, because no port option follows
                          // it.
                          o.port = vl::port_pc98;
                          o.port_named = true;
                          o.disk_name = "x.fdi";
                      }},
        accepted_case{{"--disk", "x.fdi"}, [](render_options& o) { o.disk_name = "x.fdi"; }},
        accepted_case{{"--disk", "a.dsk", "--disk", "b.dsk", "--a2"},
                      [](render_options& o) {
                          // The second --disk replaces the first; --a2 does not clear the disk
                          // name because it is not --pc.
                          o.port = vl::port_a2;
                          o.port_named = true;
                          o.disk_name = "b.dsk";
                      }},
        // a value is taken whatever it looks like: no port is named here
        accepted_case{{"--disk", "--pc"}, [](render_options& o) { o.disk_name = "--pc"; }},
        // sector order of an Apple II image: the last of --do / --po wins, with
        // or without a port
        accepted_case{{"--do"}, [](render_options& o) { o.order = vl::order_dos; }},
        accepted_case{{"--po"}, [](render_options& o) { o.order = vl::order_prodos; }},
        accepted_case{{"--do", "--po"}, [](render_options& o) { o.order = vl::order_prodos; }},
        accepted_case{{"--po", "--a2", "--disk", "x.po", "--do"},
                      [](render_options& o) {
                          // --do and --po act independently of the port and the disk. Here the
                          // final --do overrides the first --po even though an Apple II port and a
                          // .po name sit between them.
                          o.port = vl::port_a2;
                          o.port_named = true;
                          o.disk_name = "x.po";
                          o.order = vl::order_dos;
                      }},
        // shape sizes: automatic base, white space and sign as strtoul reads them
        accepted_case{{"--shape-size", "0x10", "020"},
                      [](render_options& o) {
                          // Base detection as strtoul does it: "0x10" reads as hex 16, and "020"
                          // reads as octal 16.
                          o.shape_size = vl::cell_size{16, 16};
                      }},
        accepted_case{{"--shape-size", "1", "64"},
                      [](render_options& o) {
                          // 1 and 64 are the accepted bounds; the rejected table turns away 0 and
                          // 65.
                          o.shape_size = vl::cell_size{1, 64};
                      }},
        accepted_case{{"--shape-size", " 8", "+0X0c"},
                      [](render_options& o) {
                          // The leading blank is skipped, and "+0X0c" reads as a signed hex 12;
                          // trailing blanks, by contrast, are rejected.
                          o.shape_size = vl::cell_size{8, 12};
                      }},
        accepted_case{{"--shape-size", "8", "8", "--shape-size", "4", "6"},
                      [](render_options& o) {
                          // A second --shape-size replaces both dimensions of the first.
                          o.shape_size = vl::cell_size{4, 6};
                      }},
        // objects: the last of --phantom / --pirate wins
        accepted_case{{"--mimic", "--phantom", "--pirate"},
                      [](render_options& o) {
                          // --mimic is independent of the object mode, and among --phantom and
                          // --pirate the later one decides.
                          o.mimic = true;
                          o.object_mode = vl::object_mode::pirate;
                      }},
        accepted_case{{"--pirate", "--phantom"},
                      [](render_options& o) { o.object_mode = vl::object_mode::phantom; }},
        accepted_case{{"--half-tone"}, [](render_options& o) { o.half_tone = true; }},
        accepted_case{{"--png"},
                      [](render_options& o) { o.output.format = vl::picture_formats[1]; }},
        accepted_case{{"--tiled"}, [](render_options& o) { o.output.tiled = true; }},
        // the output folder and the scale: the last one given wins
        accepted_case{{"-o", "out", "--output", "a/b"},
                      [](render_options& o) { o.output.folder = "a/b"; }},
        accepted_case{{"--scale", "4"}, [](render_options& o) { o.output.scale = 4; }},
        accepted_case{{"--scale", "16", "--scale", "01"},
                      [](render_options& o) { o.output.scale = 1; }},
        // styles switch tricks to marking only while they are off
        accepted_case{{"--switch-tile-border"},
                      [](render_options& o) {
                          // A style given without --trick turns trick_mode to mark.
                          o.switch_style = vl::mark_border;
                          o.trick_mode = vl::trick_mode::mark;
                      }},
        accepted_case{{"--trick", "--switch-tile-border"},
                      [](render_options& o) {
                          // When --trick comes before the style, trick_mode stays at apply rather
                          // than dropping back to mark.
                          o.switch_style = vl::mark_border;
                          o.trick_mode = vl::trick_mode::apply;
                      }},
        accepted_case{{"--change-tile-mesh", "--trick"},
                      [](render_options& o) {
                          // --trick given after a style raises trick_mode from mark to apply.
                          o.change_style = vl::mark_mesh;
                          o.trick_mode = vl::trick_mode::apply;
                      }},
        accepted_case{{"--switch-tile-bg", "--switch-tile-bg-mesh"},
                      [](render_options& o) {
                          // Of --switch-tile-bg and --switch-tile-bg-mesh, the later one is what
                          // remains. Case 216 shows the reverse order leaving mark_bg, so these
                          // two do not add up the way border, mesh and bg do.
                          o.switch_style = vl::mark_bg_mesh;
                          o.trick_mode = vl::trick_mode::mark;
                      }},
        accepted_case{{"--change-tile-bg-mesh", "--change-tile-bg"},
                      [](render_options& o) {
                          // Here the later --change-tile-bg leaves plain mark_bg, which undoes the
                          // earlier bg-mesh.
                          o.change_style = vl::mark_bg;
                          o.trick_mode = vl::trick_mode::mark;
                      }},
        accepted_case{{"--switch-tile-border", "--switch-tile-mesh", "--switch-tile-bg",
                       "--change-tile-border"},
                      [](render_options& o) {
                          // Border, mesh and bg accumulate as bits in switch_style. The change
                          // style is kept separately, and any style alone keeps trick_mode at
                          // mark.
                          o.switch_style = vl::mark_border | vl::mark_mesh | vl::mark_bg;
                          o.change_style = vl::mark_border;
                          o.trick_mode = vl::trick_mode::mark;
                      }},
        // colours never touch trick_mode
        accepted_case{{"--switch-tile-color", "255", "0", "0"},
                      [](render_options& o) {
                          // The combined colour option fills all three switch slots, 0 to 2, with
                          // one value.
                          o.marker_rgb[0] = o.marker_rgb[1] = o.marker_rgb[2] = {255, 0, 0};
                      }},
        accepted_case{
            {"--change-tile-color", "0x10", "010", "", "--change-tile-mesh-color", "1", "2", "3"},
            [](render_options& o) {
                // "0x10" is 16, "010" is octal 8, and the empty third value reads as 0.
                // --change-tile-color fills slots 3 to 5, and the later mesh colour then
                // overwrites slot 4 only.
                o.marker_rgb[3] = o.marker_rgb[5] = {16, 8, 0};
                o.marker_rgb[4] = {1, 2, 3};
            }},
        accepted_case{
            {"--switch-tile-border-color", "1",  "2",  "3",
             "--switch-tile-mesh-color",   "4",  "5",  "6",
             "--switch-tile-bg-color",     "7",  "8",  "9",
             "--change-tile-border-color", "10", "11", "12",
             "--change-tile-bg-color",     "13", "14", "15"},
            [](render_options& o) {
                // Each specific colour option fills exactly one slot. The change mesh colour is
                // never given, so slot 4 keeps its magenta default.
                o.marker_rgb = {
                    {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, magenta, {13, 14, 15}}};
            }},
        accepted_case{
            {"--switch-tile-bg-color", "255", "255", "255"},
            [](render_options& o) {
                // Only slot 2 changes; the rest keep their defaults, yellow in 0 and 1 and magenta
                // in 3 to 5.
                o.marker_rgb = {{yellow, yellow, {255, 255, 255}, magenta, magenta, magenta}};
            }},
        // directions: the last wins
        accepted_case{{"--north"}, [](render_options& o) { o.direction = vl::direction::north; }},
        accepted_case{{"--east", "--south", "--west"},
                      [](render_options& o) { o.direction = vl::direction::west; }},
        // party order
        accepted_case{{"--order", "31"},
                      [](render_options& o) { o.party_order = {2, 0, -1, -1, -1, -1, -1, -1}; }},
        accepted_case{{"--order", "123456781"},
                      [](render_options& o) { o.party_order = {0, 1, 2, 3, 4, 5, 6, 7}; }},
        accepted_case{{"--order", "87654321x"},
                      [](render_options& o) { o.party_order = {7, 6, 5, 4, 3, 2, 1, 0}; }},
        accepted_case{{"--order", "11", "--order", "2"},
                      [](render_options& o) { o.party_order = {1, -1, -1, -1, -1, -1, -1, -1}; }},
        // dungeons gather bits (all eight when none is named, as in the cases
        // above); two spellings of dungeon 2
        accepted_case{{"--umbre"}, [](render_options& o) { o.dungeon_mask = 128; }},
        accepted_case{{"--vespar", "--morrowe", "--keldran", "--thurn", "--haldweir", "--orvel",
                       "--zarnholt"},
                      [](render_options& o) { o.dungeon_mask = 127; }},
        accepted_case{{"--kaldran", "--keldran"}, [](render_options& o) { o.dungeon_mask = 4; }}));

// One rejected list together with the single line it must print.
struct rejected_case {
    std::vector<std::string> args;
    std::string output;
};

class RejectedArguments : public testing::TestWithParam<rejected_case> {};

// Every rejection prints exactly one line, ending in a newline, and ends with status 1. In the
// same table, the --version case shows the version line arriving through the same path.
TEST_P(RejectedArguments, EndTheRunWithTheirMessageAndStatusOne) {
    const rejected_case& c = GetParam();
    const parsed p = parse(c.args);
    EXPECT_FALSE(p.runs);
    // The hints beside the line are e2e_hints_test's.
    EXPECT_EQ(p.end.lines, std::vector<std::string>{c.output});
    EXPECT_EQ(p.end.status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RejectedArguments,
    testing::Values(
        rejected_case{{"a.bmp", "b.bmp", "c.bmp"}, "unneeded parameter 'c.bmp'\n"},
        rejected_case{{"a.bmp", "b.bmp", "", "--help"}, "unneeded parameter ''\n"},
        rejected_case{{"--disk"}, "no disk image\n"}, rejected_case{{"-o"}, "no output folder\n"},
        rejected_case{{"--output", ""}, "no output folder\n"},
        rejected_case{{"--scale"}, "no scale\n"},
        rejected_case{{"--scale", "0"}, "illegal scale '0': give a whole number from 1 to 16\n"},
        rejected_case{{"--scale", "17"}, "illegal scale '17': give a whole number from 1 to 16\n"},
        rejected_case{{"--scale", "x"}, "illegal scale 'x': give a whole number from 1 to 16\n"},
        rejected_case{{"--scale", "+4"}, "illegal scale '+4': give a whole number from 1 to 16\n"},
        rejected_case{{"--scale", "0x4"},
                      "illegal scale '0x4': give a whole number from 1 to 16\n"},
        rejected_case{{"--scale", ""}, "illegal scale '': give a whole number from 1 to 16\n"},
        rejected_case{{"--shape-size"}, "no size value\n"},
        rejected_case{{"--shape-size", "16"}, "no size value\n"},
        rejected_case{{"--shape-size", "65", "16"}, "illegal size value\n"},
        rejected_case{{"--shape-size", "0", "16"}, "illegal size value\n"},
        rejected_case{{"--shape-size", "-1", "16"}, "illegal size value\n"},
        rejected_case{{"--shape-size", "16", "-1"}, "illegal size value\n"},
        // W is tested before H is looked for
        rejected_case{{"--shape-size", "65"}, "illegal size value\n"},
        rejected_case{{"--shape-size", "", "16"}, "illegal size value\n"},
        rejected_case{{"--shape-size", "16 ", "16"}, "illegal size value\n"},
        rejected_case{{"--shape-size", "0x", "16"}, "illegal size value\n"},
        rejected_case{{"--shape-size", "08", "16"}, "illegal size value\n"},
        rejected_case{{"--shape-size", "16", "99999999999999999999999"}, "illegal size value\n"},
        rejected_case{{"--switch-tile-color"}, "no rgb value\n"},
        rejected_case{{"--switch-tile-color", "1", "2"}, "no rgb value\n"},
        rejected_case{{"--change-tile-bg-color", "256", "0", "0"}, "illegal rgb value\n"},
        rejected_case{{"--change-tile-mesh-color", "0", "-1", "0"}, "illegal rgb value\n"},
        rejected_case{{"--switch-tile-mesh-color", "0", "0", "red"}, "illegal rgb value\n"},
        rejected_case{{"--switch-tile-border-color", "0x100"}, "illegal rgb value\n"},
        rejected_case{{"--order"}, "no party order\n"},
        rejected_case{{"--order", ""}, "no party member\n"},
        rejected_case{{"--order", "9"}, "illegal order parameter '9'\n"},
        rejected_case{{"--order", "120"}, "illegal order parameter '120'\n"},
        rejected_case{{"--order", "1234567 9"}, "illegal order parameter '1234567 9'\n"},
        rejected_case{{"-x"}, "unknown option '-x'\n"},
        rejected_case{{"-"}, "unknown option '-'\n"},
        rejected_case{{"--HELP"}, "unknown option '--HELP'\n"},
        rejected_case{{"--Pc98"}, "unknown option '--Pc98'\n"},
        rejected_case{{"--DO"}, "unknown option '--DO'\n"},
        rejected_case{{"-do"}, "unknown option '-do'\n"},
        rejected_case{{"--help="}, "unknown option '--help='\n"},
        rejected_case{{"--trick", "--enemy", "-enemy"}, "unknown option '-enemy'\n"},
        // strictly left to right: an earlier error wins over --help
        rejected_case{{"--bogus", "--help"}, "unknown option '--bogus'\n"},
        rejected_case{{"--order", "9", "--version"}, "illegal order parameter '9'\n"},
        rejected_case{{"--version", "--bogus"}, "vlchamber version 2.0.0\n"}));

// Written out by hand, one line a row: the usage text as it was, with the
// three lines of --do / --po after the port and --disk block.
std::vector<std::string> usage_lines() {
    // These pads align the description column: 38 blanks under a choice, 34 under a continued
    // description, and 8 before an option.
    const std::string s34(34, ' ');
    const std::string s38(38, ' ');
    const std::string s8(8, ' ');
    // There are 26 entries, one per printed line, and each keeps its own newline, including the
    // blank "\n" rows.
    return {
        "usage: vlchamber [options] [SHAPES-BMP [MASK-BMP]]\n",
        "option: --pc|--a2|--pc98|--x68k   specify port of Valorn\n",
        s38 + "--pc    PC/AT (default)\n",
        s38 + "--a2    Apple][\n",
        s38 + "--pc98  PC-9801\n",
        s38 + "--x68k  X68000\n",
        s8 + "--disk DISK-IMG           read dungeon room map from specified image\n",
        s34 + "default image filename is\n",
        s38 + "vldozezovure.dsk (Apple][)\n",
        s38 + "VL_Talmera.fdi (PC-9801)\n",
        s38 + "vl-talmerra.xdf (X68000)\n",
        s8 + "--do | --po               specify sector order of Apple][ disk image\n",
        s38 + "--do    DOS 3.3 order\n",
        s38 + "--po    ProDOS order\n",
        s8 + "--enemy                   draw enemies\n",
        s8 + "--trick                   activate tricks\n",
        s8 + "--png                     write PNG pictures instead of BMP\n",
        s8 + "--tiled                   write Tiled maps (.tmx) beside the pictures\n",
        s8 + "-o, --output DIR          write every file into DIR (made if missing)\n",
        s8 + "--scale N                 draw every picture N times larger (1 to 16)\n",
        s8 + "--help                    print usage\n",
        "\n",
        "other options:\n",
        "    see vlchamber.txt\n",
        "\n",
        "read shape data from 'vlchamber.bmp' if not specified\n",
    };
}

// --help is not a success: it prints the full usage and ends the run with status 1, the same
// status that errors get.
TEST(Usage, HelpGivesTheTwentySixLinesAndEndsTheRun) {
    const parsed p = parse({"--help"});
    EXPECT_FALSE(p.runs);
    EXPECT_EQ(p.end, (run_end{usage_lines(), 1}));
    // The count is checked separately, so a run that adds or drops a line names the size in its
    // failure message.
    EXPECT_EQ(p.end.lines.size(), 26u);
}

// --help stops the parse where it stands: the valid options before it are discarded, and the
// --bogus after it is never reported.
TEST(Usage, HelpAfterValidOptionsStillGivesUsageOnly) {
    const parsed p = parse({"--trick", "a.bmp", "--help", "--bogus"});
    EXPECT_FALSE(p.runs);
    EXPECT_EQ(p.end, (run_end{usage_lines(), 1}));
}

// --version ends the run with its single line and status 1, just as --help does.
TEST(Usage, VersionLine) {
    const parsed p = parse({"--version"});
    EXPECT_FALSE(p.runs);
    EXPECT_EQ(p.end, (run_end{{"vlchamber version 2.0.0\n"}, 1}));
}

// The seed is compared against the clock read before and after the parse, which bounds it without
// fixing it. The truncation to 32 bits matches the type the seed is compared as.
TEST(Phantom, SeedIsTheCurrentTimeAndSurvivesALaterPirate) {
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    const parsed p = parse({"--phantom", "--pirate"});
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));
    ASSERT_TRUE(p.runs);
    EXPECT_EQ(p.options.object_mode, vl::object_mode::pirate);
    // An ASSERT here stops the test before the seed is dereferenced when the seed is absent.
    ASSERT_TRUE(p.options.phantom_seed.has_value());
    EXPECT_GE(*p.options.phantom_seed, before);
    // The seed set by --phantom stays after --pirate has changed object_mode to pirate.
    EXPECT_LE(*p.options.phantom_seed, after);
    // Without --phantom, no seed is recorded at all.
    EXPECT_FALSE(parse({"--pirate"}).options.phantom_seed.has_value());
}

// One parse_number expectation. value matters only when valid is true.
struct number_case {
    std::string text;
    bool valid;
    unsigned long value;
};

// The whole text must be consumed. Leading blanks and a sign are allowed; trailing characters are
// not. The empty string reads as 0, but blanks alone, a bare sign, "0x" and "09" (not octal) are
// all rejected.
TEST(ParseNumber, ReadsLikeStrtoulWithBaseZeroAndWholeText) {
    const std::vector<number_case> cases = {
        {"0", true, 0},     {"", true, 0},     {"10", true, 10}, {"0x1F", true, 31},
        {"0X1f", true, 31}, {"017", true, 15}, {"  7", true, 7}, {"\t+7", true, 7},
        {"-0", true, 0},    {"7 ", false, 0},  {"7x", false, 0}, {"0x", false, 0},
        {"09", false, 0},   {"   ", false, 0}, {"+", false, 0},  {"1e3", false, 0},
    };
    for (const number_case& c : cases) {
        const std::optional<unsigned long> n = vl::parse_number(c.text);
        EXPECT_EQ(n.has_value(), c.valid) << "'" << c.text << "'";
        // The value is compared only when parsing succeeded and success was expected; a mismatch
        // in validity is already reported above.
        if (n && c.valid) {
            EXPECT_EQ(*n, c.value) << "'" << c.text << "'";
        }
    }
    // "-1" wraps as strtoul wraps it, far beyond any legal value.
    ASSERT_TRUE(vl::parse_number("-1").has_value());
    EXPECT_GT(*vl::parse_number("-1"), 255u);
}

}  // namespace
