// vlsheet: its command line (values, their ranges and hints), the sheet names
// the drawing programs read, and the real program in a fresh folder: the lines
// it prints, the files it writes, and the files it refuses to replace. The
// pixels of the sheets are checked by Pillow (sheet_maker_check.py).
#include "sheet_maker.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "atlas.hpp"
#include "atlas_options.hpp"
#include "options.hpp"
#include "sheet_maker_options.hpp"
#include "support/run_end_printer.hpp"
#include "support/support.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

const std::string vlsheet_path = VLSHEET_PATH;

command_line_result<sheet_maker_options> parse(const std::vector<std::string>& args) {
    const std::vector<std::string_view> views(args.begin(), args.end());
    return parse_sheet_maker_command_line(views);
}

struct accepted_case {
    std::vector<std::string> args;
    int cell;
    int bits;
    const char* extension;
    const char* folder;
    bool force;
};

TEST(sheet_maker_options, accepted_values) {
    // clang-format off
    const accepted_case cases[] = {
        // args                                        cell bits ext     folder  force
        {{},                                           16,  8,   ".bmp", "",     false},
        {{"--cell", "8"},                              8,   8,   ".bmp", "",     false},
        {{"--cell", "64", "--bits", "24"},             64,  24,  ".bmp", "",     false},
        {{"--cell", "08"},                             8,   8,   ".bmp", "",     false},
        {{"--cell", "9", "--cell", "13"},              13,  8,   ".bmp", "",     false},
        {{"--png", "-o", "out", "--force"},            16,  8,   ".png", "out",  true},
        {{"--output", "a/b", "--bits", "8"},           16,  8,   ".bmp", "a/b",  false},
    };
    // clang-format on
    for (const accepted_case& c : cases) {
        const auto parsed = parse(c.args);
        ASSERT_TRUE(parsed.ok()) << testing::PrintToString(c.args);
        EXPECT_EQ(parsed->cell, c.cell);
        EXPECT_EQ(parsed->bit_count, c.bits);
        EXPECT_EQ(parsed->output.format->extension(), c.extension);
        EXPECT_EQ(parsed->output.folder, c.folder);
        EXPECT_EQ(parsed->force, c.force);
    }
}

struct refused_case {
    std::vector<std::string> args;
    run_end end;
};

TEST(sheet_maker_options, refused_values_end_with_a_line_and_the_range) {
    const std::vector<std::string> cell_hint = {"give a whole number of pixels from 8 to 64"};
    const std::vector<std::string> bits_hint = {
        "give 8 (a palette of the sheet's colours) or 24 (true colour)"};
    const refused_case cases[] = {
        {{"--cell", "7"}, {{"illegal cell size '7'\n"}, 1, cell_hint}},
        {{"--cell", "65"}, {{"illegal cell size '65'\n"}, 1, cell_hint}},
        {{"--cell", "0x10"}, {{"illegal cell size '0x10'\n"}, 1, cell_hint}},
        {{"--cell", "+16"}, {{"illegal cell size '+16'\n"}, 1, cell_hint}},
        {{"--cell", ""}, {{"illegal cell size ''\n"}, 1, cell_hint}},
        {{"--cell"}, {{"no cell size\n"}, 1}},
        {{"--bits", "16"}, {{"illegal bit count '16'\n"}, 1, bits_hint}},
        {{"--bits", "1"}, {{"illegal bit count '1'\n"}, 1, bits_hint}},
        {{"--bits", "--png"}, {{"illegal bit count '--png'\n"}, 1, bits_hint}},
        {{"--cell", "16", "--bits"}, {{"no bit count\n"}, 1}},
        {{"-o"}, {{"no output folder\n"}, 1}},
        {{"--tiled"}, {{"unknown option '--tiled'\n"}, 1, {"'vlsheet --help' lists every option"}}},
        {{"--scale", "2"},
         {{"unknown option '--scale'\n"}, 1, {"'vlsheet --help' lists every option"}}},
        {{"sheet.bmp"}, {{"unneeded parameter 'sheet.bmp'\n"}, 1}},
        {{"--bits", "9", "--cell", "7"}, {{"illegal bit count '9'\n"}, 1, bits_hint}},
    };
    for (const refused_case& c : cases) {
        const auto parsed = parse(c.args);
        ASSERT_FALSE(parsed.ok()) << testing::PrintToString(c.args);
        // The hints too: the range is told on standard error.
        EXPECT_EQ(parsed.ending(), c.end) << testing::PrintToString(c.args);
    }
}

TEST(sheet_maker_options, help_lists_every_option) {
    const auto parsed = parse({"--help"});
    ASSERT_FALSE(parsed.ok());
    const std::string usage = joined_lines(parsed.ending().lines);
    for (const std::string& name : option_names(sheet_maker_command_line()))
        EXPECT_NE(usage.find(name), std::string::npos) << name;
    EXPECT_TRUE(usage.starts_with("usage: vlsheet [options]\n"));
}

// The sheets are written under the names the programs read when none is
// given, so that a run in the same folder needs no names.
TEST(sheet_maker, sheets_have_the_programs_default_names) {
    using starter::starter_sheets;
    EXPECT_EQ(std::string(starter_sheets[0].name) + ".bmp", atlas_options{}.shapes);
    EXPECT_EQ(std::string(starter_sheets[1].name) + ".bmp", render_options{}.shapes_name);
    EXPECT_EQ(starter_sheets[0].cell_rows, sheet_cell_rows);
    EXPECT_EQ(starter_sheets[2].name, "vlmask");
}

TEST(sheet_maker, draws_only_the_sizes_and_bit_counts_it_offers) {
    const starter::starter_sheet& level = starter::starter_sheets[0];
    for (const auto& [size, bits] : {std::pair{7, 8}, {65, 8}, {16, 16}, {16, 1}, {16, 32}}) {
        const result<bitmap_image> sheet = starter::draw_starter_sheet(level, size, bits);
        ASSERT_FALSE(sheet.ok()) << size << " " << bits;
        EXPECT_TRUE(sheet.error().unworded);
    }
    for (const auto& [size, bits] : {std::pair{8, 8}, {64, 24}, {13, 8}}) {
        const result<bitmap_image> sheet = starter::draw_starter_sheet(level, size, bits);
        ASSERT_TRUE(sheet.ok()) << size << " " << bits;
        EXPECT_EQ(sheet->width, static_cast<std::size_t>(16 * size));
        EXPECT_EQ(sheet->height, static_cast<std::size_t>(20 * size));
        EXPECT_EQ(sheet->bit_count, bits);
    }
}

const std::vector<std::string> sheet_names = {"vlatlas.bmp", "vlchamber.bmp", "vlmask.bmp"};

std::string wrote_lines(const std::string& folder, const std::string& extension) {
    std::string lines;
    for (const char* name : {"vlatlas", "vlchamber", "vlmask"})
        lines += "wrote '" + folder + name + extension + "'\n";
    return lines;
}

TEST(sheet_maker_run, writes_the_three_sheets_and_says_so) {
    temp_dir dir;
    const run_result run = run_program(vlsheet_path, {}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, wrote_lines("", ".bmp"));
    // The next step, with the names the programs are to be given.
    EXPECT_EQ(run.errors,
              "hint: paint over the numbered cells, then run: vlatlas vlatlas.bmp; vlchamber "
              "vlchamber.bmp vlmask.bmp\n");
    for (const std::string& name : sheet_names) {
        const bytes file = read_file(dir / name);
        ASSERT_GE(file.size(), 2u) << name;
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
    }

    const run_result png = run_program(vlsheet_path, {"--png", "-o", "made/here"}, dir.path());
    EXPECT_EQ(png.status, 0);
    EXPECT_EQ(png.output, wrote_lines("made/here/", ".png"));
    const bytes file = read_file(dir / "made/here/vlmask.png");
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(file[1], 'P');
}

// A sheet on the disk may hold a drawing: the run refuses before it writes any
// sheet, and replaces them only with --force.
TEST(sheet_maker_run, replaces_existing_sheets_only_with_force) {
    temp_dir dir;
    const bytes drawing = {'m', 'y', ' ', 'a', 'r', 't'};
    write_file(dir / "vlmask.bmp", drawing);
    const run_result refused = run_program(vlsheet_path, {}, dir.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "error: 'vlmask.bmp' exists\n");
    EXPECT_EQ(refused.errors,
              "hint: vlsheet replaces no file that may hold a drawing\n"
              "hint: give --force to replace it, or -o DIR to write elsewhere\n");
    EXPECT_EQ(read_file(dir / "vlmask.bmp"), drawing);
    EXPECT_FALSE(fs::exists(dir / "vlatlas.bmp"));
    EXPECT_FALSE(fs::exists(dir / "vlchamber.bmp"));

    // A link that leads nowhere is a file there too: writing would follow it.
    temp_dir other;
    fs::create_symlink(other / "elsewhere.bmp", other / "vlatlas.bmp");
    const run_result linked = run_program(vlsheet_path, {}, other.path());
    EXPECT_EQ(linked.status, 1);
    EXPECT_EQ(linked.output, "error: 'vlatlas.bmp' exists\n");
    EXPECT_FALSE(fs::exists(other / "elsewhere.bmp"));

    // The PNG sheets have other names: the BMP drawing is in nobody's way.
    const run_result png = run_program(vlsheet_path, {"--png"}, dir.path());
    EXPECT_EQ(png.status, 0);
    EXPECT_EQ(read_file(dir / "vlmask.bmp"), drawing);

    const run_result forced = run_program(vlsheet_path, {"--force", "--cell", "8"}, dir.path());
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(forced.output, wrote_lines("", ".bmp"));
    // 16 x 16 cells of 8 pixels, 8 bits: 1078 bytes of header and palette.
    EXPECT_EQ(read_file(dir / "vlmask.bmp").size(), 1078u + 128u * 128u);
}

TEST(sheet_maker_run, ends_at_a_folder_it_cannot_write_into) {
    temp_dir dir;
    write_file(dir / "plain", {'x'});
    const run_result run = run_program(vlsheet_path, {"-o", "plain"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "error: output folder 'plain': Not a directory\n");
    EXPECT_EQ(read_file(dir / "plain"), bytes{'x'});
}

}  // namespace
}  // namespace vl::test
