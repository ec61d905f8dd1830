// vlatlas end to end: command line, sheet geometry, every pixel of the level
// pictures in each bit count, output names and order, and every failure path.

#include "atlas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "atlas_options.hpp"
#include "fixtures/dungeon_fixture.hpp"
#include "fixtures/fat_fixture.hpp"
#include "support/run_end_printer.hpp"
#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;
using vl::test::bytes;
using vl::test::run_program;
using vl::test::temp_dir;
using vl::test::test_picture;

constexpr std::array<const char*, 8> dungeon_names = {"Vespar",   "Morrowe", "Keldran",  "Thurn",
                                                      "Haldweir", "Orvel",   "Zarnholt", "Umbre"};

// Levels are zero-based here but one-based in the file name. For example, d = 5 and l = 2 gives
// "vl.Orvel.L3.bmp", the name the full-disk test uses.
std::string output_name(int d, int l) {
    return std::string("vl.") + dungeon_names[static_cast<std::size_t>(d)] + ".L" +
           std::to_string(l + 1) + ".bmp";
}

// All 64 names in the order the program writes them.
std::vector<std::string> output_names_in_order() {
    // The names run dungeon by dungeon, so index d * 8 + l is dungeon d, level l. Index 20 is
    // dungeon 2, level 4, which is "vl.Keldran.L5.bmp". Index 42 is "vl.Orvel.L3.bmp".
    std::vector<std::string> names;
    for (int d = 0; d < 8; ++d)
        for (int l = 0; l < 8; ++l) names.push_back(output_name(d, l));
    return names;
}

// Only regular files whose names start with "vl." are counted. A directory or a symlink to a
// device placed under an output name to block it is therefore never mistaken for a written
// picture.
std::set<std::string> pictures_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("vl.") && entry.is_regular_file()) names.insert(name);
    }
    return names;
}

// The usage rows align their second column with runs of spaces; this builds a run of n spaces.
std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// The usage text written out by hand, one line a row.
const std::vector<std::string> usage_lines = {
    "usage: vlatlas [options] [SHAPES-BMP]\n",
    "option: --pc|--a2|--pc98|--x68k   specify port of Valorn\n",
    spaces(38) + "--pc    PC/AT (default)\n",
    spaces(38) + "--a2    Apple][\n",
    spaces(38) + "--pc98  PC-9801\n",
    spaces(38) + "--x68k  X68000\n",
    spaces(8) + "--disk DISK-IMG           read dungeon map from specified image\n",
    spaces(34) + "default image filename is\n",
    spaces(38) + "vldozezovure.dsk (Apple][)\n",
    spaces(38) + "VL_Talmera.fdi (PC-9801)\n",
    spaces(38) + "vl-talmerra.xdf (X68000)\n",
    spaces(8) + "--do | --po               specify sector order of Apple][ disk image\n",
    spaces(38) + "--do    DOS 3.3 order\n",
    spaces(38) + "--po    ProDOS order\n",
    spaces(8) + "--png                     write PNG pictures instead of BMP\n",
    spaces(8) + "--tiled                   write Tiled maps (.tmx) beside the pictures\n",
    spaces(8) + "-o, --output DIR          write every file into DIR (made if missing)\n",
    spaces(8) + "--scale N                 draw every picture N times larger (1 to 16)\n",
    spaces(8) + "--help                    print usage\n",
    spaces(8) + "--version                 print version\n",
    "\n",
    "read shape data from 'vlatlas.bmp' if not specified\n",
};

// Each line already ends in its own newline, so plain concatenation reproduces the program's
// output exactly.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

// This is the whole usage as one string, compared byte for byte with what the program prints for
// --help.
const std::string usage_text = joined(usage_lines);

// A folder holding the eight dungeon files and a shape sheet "vlatlas.bmp".
struct atlas_folder {
    // This is the program's working directory for run(), so the default names "vlatlas.bmp" and
    // the dungeon files resolve inside it.
    temp_dir dir;
    // These are the map bytes written to the dungeon files. code() edits them in place.
    vl::test::dungeon_content content;
    test_picture sheet;
    int cell_width;
    int cell_height;

    // The seed picks both the map content and the sheet pixels. The sheet is sixteen cells across
    // and twenty cell rows down, plus extra_rows pixel rows below, so cw = 2, ch = 2, extra_rows =
    // 5 gives a 32 x 45 sheet.
    atlas_folder(int cw, int ch, int bit_count, std::uint32_t seed = 7, int extra_rows = 0)
        : content(vl::test::make_dungeon_content(seed)),
          sheet(vl::test::make_shape_sheet(cw, ch, bit_count, seed, 20, extra_rows)),
          cell_width(cw),
          cell_height(ch) {
        // Both inputs are written at construction so that a bare run() succeeds straight away.
        vl::test::write_dungeon_files(dir.path(), content);
        vl::test::write_shape_sheet(dir / "vlatlas.bmp", sheet);
    }

    // Edits made through code() reach the program only after this writes the dungeon files again.
    void rewrite_dungeons() { vl::test::write_dungeon_files(dir.path(), content); }
    // There are 512 map bytes per dungeon, 64 per level, stored row by row, eight to a row. For
    // example, d = 7, l = 4, y = 3, x = 1 is index 3584 + 256 + 24 + 1 = 3865.
    std::uint8_t& code(int d, int l, int y, int x) {
        return content.levels[static_cast<std::size_t>(d * 512 + l * 64 + y * 8 + x)];
    }
    vl::test::run_result run(const std::vector<std::string>& args = {}) const {
        return run_program(vl::test::vlatlas_path, args, dir.path());
    }
    // This decodes the picture written for dungeon d, level l from its BMP file in the folder.
    test_picture picture(int d, int l) const {
        return vl::test::decode_bmp(vl::test::read_file(dir / output_name(d, l)));
    }
    // The pixels of the picture cell (x, y) of a decoded level picture.
    bytes picture_cell(const test_picture& picture, int x, int y) const {
        // This assumes the decoded pixels are stored row after row from row 0, each row exactly
        // width * pixel_bytes long with no padding. The map cell (x, y) then covers cell_height
        // rows of cell_width pixels.
        const std::size_t pixel_bytes =
            static_cast<std::size_t>(vl::test::picture_pixel_bytes(picture.bit_count));
        const std::size_t row_bytes = static_cast<std::size_t>(picture.width) * pixel_bytes;
        const std::size_t cell_bytes = static_cast<std::size_t>(cell_width) * pixel_bytes;
        bytes out;
        for (int i = 0; i < cell_height; ++i) {
            // For 3 x 2 cells, one byte per pixel and a picture 24 pixels wide, cell (2, 1) with i
            // = 0 starts at (1 * 2 + 0) * 24 + 2 * 3 = 54.
            const std::size_t start = static_cast<std::size_t>(y * cell_height + i) * row_bytes +
                                      static_cast<std::size_t>(x) * cell_bytes;
            out.insert(out.end(), picture.pixels.begin() + static_cast<std::ptrdiff_t>(start),
                       picture.pixels.begin() + static_cast<std::ptrdiff_t>(start + cell_bytes));
        }
        return out;
    }
    // These are the pixels of sheet cell number sheet_cell, in the same layout as picture_cell, so
    // the two can be compared directly.
    bytes cell(int sheet_cell) const {
        return vl::test::sheet_cell(sheet, cell_width, cell_height, sheet_cell);
    }
};

// Sheet cell that should draw a code: the eighth dungeon's codes 208..223 come
// from cell rows 16..19, one row for each pair of levels.
int expected_cell(int d, int l, int code) {
    // Outside the eighth dungeon's 208..223, a code names its own sheet cell. For example, d = 7,
    // l = 3, code 215 gives row 17, and 17 * 16 + (215 & 15) = 279. Code 207 or 224 stays 207 or
    // 224.
    constexpr std::array<int, 8> eighth_dungeon_row = {16, 16, 17, 17, 18, 18, 19, 19};
    if (d == 7 && code >= 208 && code <= 223)
        return eighth_dungeon_row[static_cast<std::size_t>(l)] * 16 + (code & 15);
    return code;
}

// --- command line ---------------------------------------------------------

TEST(atlas_command_line, messages_and_statuses) {
    struct case_row {
        std::vector<std::string> args;
        std::string output;
        bool ends_at_command_line;  // else the parse gives options and the run goes on
    };
    // Every run stops at the command line or at the missing shapes file of
    // the empty folder, so the output tells how far the parse got. The parse
    // itself gives the same lines as a value.
    const std::vector<case_row> cases = {
        {{"--help"}, usage_text, true},
        {{"a.bmp", "--help"}, usage_text, true},
        {{"--a2", "--disk", "d.dsk", "--help", "x.bmp"}, usage_text, true},
        {{"--version"}, "vlatlas version 2.0.0\n", true},
        {{"--po", "a.bmp", "--version", "--bogus"}, "vlatlas version 2.0.0\n", true},
        {{"--bogus", "--version"}, "unknown option '--bogus'\n", true},
        {{"a.bmp", "b.bmp", "--help"}, "unneeded parameter 'b.bmp'\n", true},
        {{"a.bmp", "b.bmp", "c.bmp"}, "unneeded parameter 'b.bmp'\n", true},
        {{"-"}, "unknown option '-'\n", true},
        {{"--PC"}, "unknown option '--PC'\n", true},
        {{"--help=1"}, "unknown option '--help=1'\n", true},
        {{"-help"}, "unknown option '-help'\n", true},
        {{"-version"}, "unknown option '-version'\n", true},
        {{"a.bmp", "--shape-size", "8"}, "unknown option '--shape-size'\n", true},
        {{"--disk"}, "no disk image\n", true},
        {{"--a2", "a.bmp", "--disk"}, "no disk image\n", true},
        {{"--disk", "--help"}, "error: open 'vlatlas.bmp'\n", false},
        {{"--disk", "-"}, "error: open 'vlatlas.bmp'\n", false},
        {{}, "error: open 'vlatlas.bmp'\n", false},
        {{"sheet.bmp"}, "error: open 'sheet.bmp'\n", false},
        {{"--do", "--po", "--x68k", "--pc98", "--a2", "--pc", "s.bmp"},
         "error: open 's.bmp'\n",
         false},
    };
    // One empty folder serves every row. The check after the loop proves that no run, not even one
    // that got past the parse, created anything in it.
    temp_dir dir;
    for (const auto& row : cases) {
        std::string joined_args;
        for (const auto& arg : row.args) joined_args += arg + " ";
        SCOPED_TRACE("args: " + joined_args);
        // Every row ends with status 1, both when the command line stops the run and when the
        // missing shapes file does.
        const auto result = run_program(vl::test::vlatlas_path, row.args, dir.path());
        EXPECT_EQ(result.output, row.output);
        EXPECT_EQ(result.status, 1);

        // The views point into row.args, which outlives the parse call.
        const std::vector<std::string_view> views(row.args.begin(), row.args.end());
        const auto parsed = vl::parse_atlas_command_line(views);
        // The parse succeeds exactly for the rows whose output comes from the shapes-file failure.
        EXPECT_EQ(parsed.ok(), !row.ends_at_command_line);
        // A stopped parse carries the same lines the process printed, plus the same status.
        if (!parsed) {
            EXPECT_EQ(joined(parsed.ending().lines), row.output);
            EXPECT_EQ(parsed.ending().status, 1);
        }
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(atlas_command_line, help_gives_the_usage_lines) {
    const std::vector<std::string_view> args = {"--help"};
    const auto parsed = vl::parse_atlas_command_line(args);
    ASSERT_FALSE(parsed.ok());
    // The ending keeps the usage as separate lines, not one joined string, together with status 1.
    EXPECT_EQ(parsed.ending(), (vl::run_end{usage_lines, 1}));
}

TEST(atlas_command_line, help_after_a_name_opens_nothing) {
    // The named sheet exists and is broken: reading it would print messages.
    temp_dir dir;
    // The file exists but is not a bitmap. Any attempt to read it would add read_bitmap messages,
    // so output equal to the usage alone shows that --help ends the run before the sheet is
    // opened.
    vl::test::write_text(dir / "a.bmp", "not a bitmap");
    const auto result = run_program(vl::test::vlatlas_path, {"a.bmp", "--help"}, dir.path());
    EXPECT_EQ(result.output, usage_text);
    EXPECT_EQ(result.status, 1);
    // The usage is exactly twenty-two lines.
    EXPECT_EQ(std::count(usage_text.begin(), usage_text.end(), '\n'), 22);
}

TEST(atlas_command_line, later_settings_override_earlier_ones) {
    struct case_row {
        std::vector<std::string_view> args;
        vl::port port;
        bool port_named;  // a port option was given
        std::optional<std::string> disk;
        vl::sector_order order;
        std::string shapes;
    };
    // The rows pin several rules. A port option clears an earlier --disk: the second row ends with
    // no disk. --disk takes the next argument whatever it looks like, so "--disk --pc" names a
    // disk "--pc" and leaves pc98 as the port. The last --disk wins. An empty argument becomes an
    // empty shapes name.
    const std::vector<case_row> cases = {
        {{}, vl::port_pc, false, {}, vl::order_auto, "vlatlas.bmp"},
        {{"--disk", "x.dsk", "--pc", "--a2"}, vl::port_a2, true, {}, vl::order_auto, "vlatlas.bmp"},
        {{"--pc", "--disk", "x.dsk"}, vl::port_pc, true, "x.dsk", vl::order_auto, "vlatlas.bmp"},
        {{"--disk", "x.dsk"}, vl::port_pc, false, "x.dsk", vl::order_auto, "vlatlas.bmp"},
        {{"--do", "--po"}, vl::port_pc, false, {}, vl::order_prodos, "vlatlas.bmp"},
        {{"--po", "--do", "--a2"}, vl::port_a2, true, {}, vl::order_dos, "vlatlas.bmp"},
        {{"--x68k", "--pc98", "--disk", "--pc"},
         vl::port_pc98,
         true,
         "--pc",
         vl::order_auto,
         "vlatlas.bmp"},
        {{"--disk", "--a2"}, vl::port_pc, false, "--a2", vl::order_auto, "vlatlas.bmp"},
        {{"--pc98", "--x68k", "s.bmp", "--disk", "a", "--disk", "b"},
         vl::port_x68k,
         true,
         "b",
         vl::order_auto,
         "s.bmp"},
        {{""}, vl::port_pc, false, {}, vl::order_auto, ""},
    };
    for (const auto& row : cases) {
        const auto options = vl::parse_atlas_command_line(row.args);
        // On failure, the ending is printed to show which message stopped the parse.
        ASSERT_TRUE(options.ok()) << testing::PrintToString(options.ending());
        EXPECT_EQ(options->game_port, row.port);
        EXPECT_EQ(options->port_named, row.port_named);
        EXPECT_EQ(options->disk, row.disk);
        EXPECT_EQ(options->order, row.order);
        EXPECT_EQ(options->shapes, row.shapes);
    }
}

// --- shape sheet ----------------------------------------------------------

TEST(atlas_sheet, geometry_rejected_before_any_data_is_read) {
    struct case_row {
        int width, height, bit_count;
        std::string output;
    };
    // A width below 16 or a height below 20 is reported as too small. That check comes first: 8 x
    // 19 hits both limits and still gets the too-small message. A width that is not a multiple of
    // 16, as with 40 or 33, is a size error.
    const std::vector<case_row> cases = {
        {8, 20, 8, "error: illegal shape bitmap is too small\n"},
        {15, 40, 24, "error: illegal shape bitmap is too small\n"},
        {16, 19, 8, "error: illegal shape bitmap is too small\n"},
        {40, 20, 8, "error: shape bitmap size\n"},
        {33, 40, 1, "error: shape bitmap size\n"},
        {8, 19, 4, "error: illegal shape bitmap is too small\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        // No dungeon files exist here. If geometry passed, the map loader would print further
        // errors, so exact output proves that the run stopped at the geometry check.
        temp_dir dir;  // no dungeon files: reaching the loader would print more
        test_picture sheet;
        sheet.width = row.width;
        sheet.height = row.height;
        sheet.bit_count = row.bit_count;
        // The palette holds four bytes per entry and 2^bit_count entries up to 8 bits, so 8 bits
        // gives 1024 bytes and 1 bit gives 8. There is no palette at 16 bits and above.
        sheet.palette.assign(row.bit_count <= 8 ? 4u << row.bit_count : 0u, 0x55);
        // The pixel values do not matter here; only the header geometry is under test.
        sheet.pixels.assign(static_cast<std::size_t>(row.width * row.height *
                                                     vl::test::picture_pixel_bytes(row.bit_count)),
                            1);
        vl::test::write_shape_sheet(dir / "vlatlas.bmp", sheet);
        const auto result = run_program(vl::test::vlatlas_path, {}, dir.path());
        EXPECT_EQ(result.output, row.output);
        EXPECT_EQ(result.status, 1);
    }
}

TEST(atlas_sheet, derive_geometry_directly) {
    struct case_row {
        int width, height, bit_count;
        int result, cell_width, cell_height, pixel_bytes;
    };
    // Width must be a multiple of 16, but height need not be a multiple of 20. For example, 32 x
    // 39 gives cells of 2 x 1, and the leftover 19 rows are ignored. Pixel bytes are 1 up to 8
    // bits, and bit_count / 8 above that. Negative sizes fail.
    const std::vector<case_row> cases = {
        {16, 20, 8, 0, 1, 1, 1},   {32, 45, 8, 0, 2, 2, 1},   {32, 39, 1, 0, 2, 1, 1},
        {48, 60, 24, 0, 3, 3, 3},  {16, 20, 16, 0, 1, 1, 2},  {64, 80, 32, 0, 4, 4, 4},
        {16, 19, 8, -1, 0, 0, 0},  {15, 20, 8, -1, 0, 0, 0},  {40, 20, 4, -1, 0, 0, 0},
        {-32, 40, 8, -1, 0, 0, 0}, {32, -40, 8, -1, 0, 0, 0},
    };
    for (const auto& row : cases) {
        vl::bitmap_info info;
        info.width = row.width;
        info.height = row.height;
        info.bit_count = static_cast<std::uint16_t>(row.bit_count);
        const vl::result<vl::sheet_geometry> geometry = vl::derive_sheet_geometry(info);
        // A success maps to 0 and a failure to -1, to compare against the table's result column.
        EXPECT_EQ(geometry.ok() ? 0 : -1, row.result) << row.width << "x" << row.height;
        // Fields are read only when the result both should and did succeed, so a failed result is
        // never dereferenced.
        if (row.result == 0 && geometry) {
            EXPECT_EQ(geometry->cell_width, row.cell_width);
            EXPECT_EQ(geometry->cell_height, row.cell_height);
            EXPECT_EQ(geometry->pixel_bytes, row.pixel_bytes);
        }
    }
}

TEST(atlas_sheet, rows_below_the_twentieth_cell_row_are_ignored) {
    // 32 x 45: cells of 2 x 2 pixels, 5 pixel rows of filler never drawn.
    atlas_folder folder(2, 2, 8, 11, 5);
    // The height is 20 cell rows of 2 pixels plus the 5 filler rows: 40 + 5 = 45.
    ASSERT_EQ(folder.sheet.height, 45);
    const auto result = folder.run();
    EXPECT_EQ(result.output, "");
    ASSERT_EQ(result.status, 0);
    for (int d = 0; d < 8; ++d) {
        // Levels 0, 3 and 6 are sampled in every dungeon.
        for (int l = 0; l < 8; l += 3) {
            const auto picture = folder.picture(d, l);
            // Eight map cells of 2 pixels each give 16 pixels in each direction.
            EXPECT_EQ(picture.width, 16);
            EXPECT_EQ(picture.height, 16);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(folder.picture_cell(picture, x, y),
                              folder.cell(expected_cell(d, l, folder.code(d, l, y, x))));
        }
    }
}

TEST(atlas_sheet, missing_or_unreadable_shapes_file) {
    struct case_row {
        std::string name;  // written unless empty content
        bytes content;
        std::vector<std::string> args;
        std::string output;
    };
    // This is a valid 8-bit sheet with 1 x 1 cells, that is, 16 x 20 pixels, used as the base for
    // damaged copies.
    auto good = vl::test::encode_bmp(vl::test::make_shape_sheet(1, 1, 8));
    // Dropping the last three bytes leaves the header whole but the pixel data short, so the
    // failure is a data error rather than a header error.
    bytes truncated(good.begin(), good.end() - 3);
    bytes unchecked_planes = good;
    // Offset 26 of a BMP file is the planes field of the info header. A value other than 1 is
    // reported as a header error.
    unchecked_planes[26] = 2;
    const std::vector<case_row> cases = {
        {"", {}, {}, "error: open 'vlatlas.bmp'\n"},
        {"s.bmp",
         {'h', 'e', 'l', 'l', 'o'},
         {"s.bmp"},
         "error: read_bitmap() - can't read bitmap header\nerror: read 's.bmp'\n"},
        {"vlatlas.bmp",
         truncated,
         {},
         "error: read_bitmap() - can't read bitmap data\nerror: read 'vlatlas.bmp'\n"},
        {"vlatlas.bmp",
         unchecked_planes,
         {},
         "error: read_bitmap() - can't read bitmap header\nerror: read 'vlatlas.bmp'\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.output);
        temp_dir dir;
        vl::test::write_dungeon_files(dir.path(), vl::test::make_dungeon_content(1));
        // The first row writes nothing, so opening the default name fails.
        if (!row.name.empty()) vl::test::write_file(dir / row.name, row.content);
        const auto result = run_program(vl::test::vlatlas_path, row.args, dir.path());
        EXPECT_EQ(result.output, row.output);
        EXPECT_EQ(result.status, 1);
        // No failure to read the sheet leaves any picture behind.
        EXPECT_TRUE(pictures_in(dir.path()).empty());
    }
}

// --- pictures -------------------------------------------------------------

struct format_case {
    int bit_count;
    int cell_width;
    int cell_height;
};

class atlas_pictures : public ::testing::TestWithParam<format_case> {};

TEST_P(atlas_pictures, every_pixel_comes_from_its_sheet_cell) {
    // Each bit count gets its own seed, so the formats do not share sheet contents.
    const auto format = GetParam();
    atlas_folder folder(format.cell_width, format.cell_height, format.bit_count,
                        static_cast<std::uint32_t>(100 + format.bit_count));
    // Every cell of the sheet differs from every other, so a cell taken from
    // the wrong place cannot go unnoticed.
    std::set<bytes> distinct;
    // The sheet holds 16 columns by 20 rows of cells, which makes 320 cells.
    for (int c = 0; c < 320; ++c) distinct.insert(folder.cell(c));
    ASSERT_EQ(distinct.size(), 320u);

    const auto result = folder.run();
    EXPECT_EQ(result.output, "");
    ASSERT_EQ(result.status, 0);
    for (int d = 0; d < 8; ++d) {
        for (int l = 0; l < 8; ++l) {
            SCOPED_TRACE(output_name(d, l));
            const auto picture = folder.picture(d, l);
            // A level is 8 x 8 map cells, so the picture is eight cells wide and eight cells high.
            EXPECT_EQ(picture.width, 8 * format.cell_width);
            EXPECT_EQ(picture.height, 8 * format.cell_height);
            EXPECT_EQ(picture.bit_count, format.bit_count);
            // The sheet's palette is carried into every picture unchanged.
            EXPECT_EQ(picture.palette, folder.sheet.palette);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(folder.picture_cell(picture, x, y),
                              folder.cell(expected_cell(d, l, folder.code(d, l, y, x))))
                        << "cell " << x << "," << y;
        }
    }
}

// The cases cover every supported bit count, each with a different non-square cell size.
INSTANTIATE_TEST_SUITE_P(bit_counts, atlas_pictures,
                         ::testing::Values(format_case{1, 3, 3}, format_case{1, 5, 2},
                                           format_case{4, 3, 2}, format_case{8, 2, 3},
                                           format_case{16, 1, 2}, format_case{24, 3, 2},
                                           format_case{32, 2, 1}),
                         [](const auto& test_info) {
                             // This gives test names such as "1bit_3x3" and "24bit_3x2".
                             return std::to_string(test_info.param.bit_count) + "bit_" +
                                    std::to_string(test_info.param.cell_width) + "x" +
                                    std::to_string(test_info.param.cell_height);
                         });

// Reads a binary PPM (P6, maxval 255) as red, green, blue triples.
bytes read_ppm(const fs::path& path, int& width, int& height) {
    const bytes file = vl::test::read_file(path);
    std::size_t at = 0;
    // The lambda skips leading white space, then collects bytes up to the next white space. It
    // returns an empty string once the file is used up.
    auto token = [&]() {
        while (at < file.size() && std::isspace(file[at])) ++at;
        std::string text;
        while (at < file.size() && !std::isspace(file[at])) text += static_cast<char>(file[at++]);
        return text;
    };
    // On a header mismatch, an empty result comes back and width and height are left as the caller
    // set them.
    if (token() != "P6") return {};
    width = std::stoi(token());
    height = std::stoi(token());
    if (token() != "255") return {};
    // Exactly one white-space byte follows the maxval, so the samples begin at the next byte.
    ++at;  // the single white space before the samples
    return bytes(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
}

TEST(atlas_pictures_oracle, imagemagick_reads_the_same_colours) {
    // The test is skipped where the converter is not installed.
    VL_REQUIRE_TOOL("convert");
    const std::string convert = vl::test::find_tool("convert");
    // Eight and four bits exercise palette lookup, while 24 bits exercises direct colour.
    for (const int bit_count : {8, 24, 4}) {
        SCOPED_TRACE(std::to_string(bit_count) + " bits");
        atlas_folder folder(3, 2, bit_count, 31);
        ASSERT_EQ(folder.run().status, 0);
        // Dungeon 7, level 4 shows the remapped codes 208..223 too, so the oracle also checks that
        // rule.
        const int d = 7;
        const int l = 4;
        const std::string input = (folder.dir / output_name(d, l)).string();
        const std::string output = (folder.dir / "decoded.ppm").string();
        // Single quotes around each path keep the shell from splitting or expanding them.
        ASSERT_EQ(
            vl::test::run_shell("'" + convert + "' '" + input + "' -depth 8 'ppm:" + output + "'"),
            0);
        int width = 0;
        int height = 0;
        const bytes rgb = read_ppm(output, width, height);
        // Eight cells of 3 x 2 pixels give a 24 x 16 picture.
        ASSERT_EQ(width, 24);
        ASSERT_EQ(height, 16);
        ASSERT_EQ(rgb.size(), 24u * 16u * 3u);
        // Expected colour of every pixel straight from the sheet cells.
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Pixel (x, y) falls in map cell (x / 3, y / 2), at offset (y % 2) * 3 + x % 3
                // inside that cell. For example, x = 7, y = 3 is map column 2, row 1, pixel 4.
                const int code = folder.code(d, l, y / 2, x / 3);
                const bytes cell = folder.cell(expected_cell(d, l, code));
                const std::size_t pixel = static_cast<std::size_t>((y % 2) * 3 + x % 3);
                std::array<std::uint8_t, 3> bgr;
                // At 24 bits, the cell holds blue, green, red bytes per pixel, as BMP stores them.
                if (bit_count == 24) {
                    bgr = {cell[pixel * 3], cell[pixel * 3 + 1], cell[pixel * 3 + 2]};
                } else {
                    // Palette entries are four bytes each, blue, green, red and one unused byte,
                    // so the index is multiplied by 4.
                    const std::size_t entry = cell[pixel] * 4u;
                    bgr = {folder.sheet.palette[entry], folder.sheet.palette[entry + 1],
                           folder.sheet.palette[entry + 2]};
                }
                const std::size_t at = static_cast<std::size_t>(y * width + x) * 3;
                // PPM samples are red, green, blue, so the BMP order is reversed in the
                // comparison.
                ASSERT_EQ(rgb[at], bgr[2]) << x << "," << y;
                ASSERT_EQ(rgb[at + 1], bgr[1]) << x << "," << y;
                ASSERT_EQ(rgb[at + 2], bgr[0]) << x << "," << y;
            }
        }
    }
}

// --- the eighth dungeon ---------------------------------------------------

TEST(atlas_eighth_dungeon, codes_208_to_223_follow_the_level_pair) {
    atlas_folder folder(2, 2, 8, 5);
    // The same row of codes on every level of dungeons 6 and 7.
    const std::array<std::uint8_t, 8> codes = {207, 208, 209, 215, 222, 223, 224, 13};
    // Dungeon 6 gets the same row as a control, because its codes must not be remapped.
    for (int d : {6, 7})
        for (int l = 0; l < 8; ++l)
            for (int x = 0; x < 8; ++x)
                folder.code(d, l, 3, x) = codes[static_cast<std::size_t>(x)];
    // Without this, the program would read the maps as they were before the edits above.
    folder.rewrite_dungeons();
    ASSERT_EQ(folder.run().status, 0);

    // picture, column of the code in row 3, sheet cell row and column it shows
    struct case_row {
        int d, l, x, cell_row, cell_column;
    };
    // Some worked rows: {7, 3, 5, 17, 15} is code 223 on level 3, so row 17, column 223 & 15 = 15.
    // {7, 0, 0, 12, 15} is 207, which stays cell 12 * 16 + 15 = 207. {7, 4, 6, 14, 0} is 224 = 14
    // * 16. Dungeon 6 keeps 208 as cell 13 * 16.
    const std::vector<case_row> cases = {
        {7, 0, 1, 16, 0}, {7, 1, 1, 16, 0},  {7, 2, 1, 17, 0},  {7, 3, 5, 17, 15},
        {7, 4, 1, 18, 0}, {7, 5, 2, 18, 1},  {7, 6, 1, 19, 0},  {7, 7, 5, 19, 15},
        {7, 2, 3, 17, 7}, {7, 6, 4, 19, 14}, {7, 0, 0, 12, 15}, {7, 2, 0, 12, 15},
        {7, 4, 6, 14, 0}, {7, 6, 6, 14, 0},  {7, 6, 7, 0, 13},  {6, 0, 1, 13, 0},
        {6, 2, 1, 13, 0}, {6, 4, 5, 13, 15}, {6, 6, 1, 13, 0},  {6, 7, 6, 14, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(output_name(row.d, row.l) + " column " + std::to_string(row.x));
        const auto picture = folder.picture(row.d, row.l);
        EXPECT_EQ(folder.picture_cell(picture, row.x, 3),
                  folder.cell(row.cell_row * 16 + row.cell_column));
    }
}

TEST(atlas_eighth_dungeon, sheet_cell_of_directly) {
    struct case_row {
        int d, l, code, cell;
    };
    // For example, dungeon 7, level 5, code 223 uses row 18, so 18 * 16 + 15 = 303. Dungeons 0, 5
    // and 6 keep every code as its own cell.
    const std::vector<case_row> cases = {
        {7, 0, 208, 256}, {7, 1, 223, 271}, {7, 2, 208, 272}, {7, 3, 215, 279},
        {7, 4, 208, 288}, {7, 5, 223, 303}, {7, 6, 208, 304}, {7, 7, 223, 319},
        {7, 0, 207, 207}, {7, 7, 224, 224}, {7, 3, 0, 0},     {7, 5, 255, 255},
        {6, 2, 208, 208}, {6, 7, 223, 223}, {0, 0, 208, 208}, {5, 6, 215, 215},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(vl::sheet_cell_of(row.d, row.l, static_cast<std::uint8_t>(row.code)), row.cell)
            << "dungeon " << row.d << " level " << row.l << " code " << row.code;
    }
}

// --- output names, order and write failures -------------------------------

TEST(atlas_output, writes_the_64_names) {
    // This uses the smallest sheet possible, 1 x 1 cells, since only the file names are checked.
    atlas_folder folder(1, 1, 24, 3);
    const auto result = folder.run();
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 0);
    const auto names = output_names_in_order();
    // The set holds exactly the 64 names, with nothing missing and no extra "vl." file.
    EXPECT_EQ(pictures_in(folder.dir.path()), std::set<std::string>(names.begin(), names.end()));
}

TEST(atlas_output, an_unwritable_name_stops_the_run_after_the_pictures_before_it) {
    const auto names = output_names_in_order();
    // The blocked name is tried at an index in the middle, at the first index and at the last.
    for (const std::size_t failing : {std::size_t{20}, std::size_t{0}, std::size_t{63}}) {
        SCOPED_TRACE(names[failing]);
        atlas_folder folder(1, 1, 8, 4);
        // A directory under the output name makes opening that name as a file fail.
        fs::create_directory(folder.dir / names[failing]);
        const auto result = folder.run();
        EXPECT_EQ(result.output, "error: open '" + names[failing] + "'\n");
        EXPECT_EQ(result.status, 1);
        // The pictures are written in order and the run stops at the first failure: exactly the
        // names before the blocked one exist. The blocking directory itself is not a regular file,
        // so it is not counted.
        EXPECT_EQ(pictures_in(folder.dir.path()),
                  std::set<std::string>(names.begin(),
                                        names.begin() + static_cast<std::ptrdiff_t>(failing)));
    }
}

TEST(atlas_output, a_full_disk_is_a_failure) {
    // The device is required to make every write fail for lack of space.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // A small picture fails only when the stream is flushed; a large one
    // already inside write_bitmap.
    struct case_row {
        int cell_size;
        std::string name;
    };
    // A 1-pixel cell gives a 24-bit picture of 8 x 8 pixels, while a 32-pixel cell gives 256 x
    // 256. Orvel L3 is index 42, well into the run.
    const std::vector<case_row> cases = {
        {1, "vl.Vespar.L1.bmp"}, {32, "vl.Vespar.L1.bmp"}, {2, "vl.Orvel.L3.bmp"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name + " cell " + std::to_string(row.cell_size));
        atlas_folder folder(row.cell_size, row.cell_size, 24, 9);
        // Opening this name goes through the symlink to the device, and the symlink is not a
        // regular file, so pictures_in skips it.
        fs::create_symlink("/dev/full", folder.dir / row.name);
        const auto result = folder.run();
        // Only the final line is pinned, so whatever the run printed earlier is not constrained.
        EXPECT_TRUE(result.output.ends_with("error: write '" + row.name + "'\n")) << result.output;
        EXPECT_EQ(result.status, 1);
        const auto names = output_names_in_order();
        const auto failing = std::find(names.begin(), names.end(), row.name);
        EXPECT_EQ(pictures_in(folder.dir.path()), std::set<std::string>(names.begin(), failing));
    }
}

// --- dungeon data and ports -------------------------------------------------

TEST(atlas_data, missing_or_short_dungeon_files) {
    struct case_row {
        std::string file;
        std::size_t length;  // 0: removed
        std::string output;
        int status;
    };
    // A 511-byte file is one byte short of a dungeon's 512 map bytes and fails to read. A file cut
    // to exactly 512 bytes still succeeds.
    const std::vector<case_row> cases = {
        {"VESPAR.DNG", 0, "error: open 'VESPAR.DNG'\nerror: read map data\n", 1},
        {"THURN.DNG", 0, "error: open 'THURN.DNG'\nerror: read map data\n", 1},
        {"KELDRAN.DNG", 511, "error: read MAP 'KELDRAN.DNG'\nerror: read map data\n", 1},
        {"UMBRE.DNG", 1, "error: read MAP 'UMBRE.DNG'\nerror: read map data\n", 1},
        {"UMBRE.DNG", 512, "", 0},  // the level maps are all the program reads
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.file + " " + std::to_string(row.length));
        atlas_folder folder(1, 1, 8, 2);
        const fs::path path = folder.dir / row.file;
        // A length of 0 removes the file; any other length truncates it with resize_file.
        if (row.length == 0) {
            fs::remove(path);
        } else {
            fs::resize_file(path, row.length);
        }
        const auto result = folder.run();
        EXPECT_EQ(result.output, row.output);
        EXPECT_EQ(result.status, row.status);
        // Map data is read before any picture is written, so a failure leaves no pictures and
        // success leaves all 64.
        EXPECT_EQ(pictures_in(folder.dir.path()).size(), row.status == 0 ? 64u : 0u);
    }
}

TEST(atlas_ports, the_chosen_port_names_its_data_source) {
    struct case_row {
        std::vector<std::string> args;
        std::string last_line;
    };
    // Each port falls back to its own default image. The PC-9801 and X68000 read DUNGEON.BIN
    // inside the image. In the first row, the port options after --disk drop "x.dsk", so the
    // Apple][ default is used.
    const std::vector<case_row> cases = {
        {{"--disk", "x.dsk", "--pc", "--a2"}, "error: read map data 'vldozezovure.dsk'\n"},
        {{"--a2"}, "error: read map data 'vldozezovure.dsk'\n"},
        {{"--a2", "--disk", "d.dsk", "--po"}, "error: read map data 'd.dsk'\n"},
        {{"--pc98"}, "error: read map data 'VL_Talmera.fdi/DUNGEON.BIN'\n"},
        {{"--x68k"}, "error: read map data 'vl-talmerra.xdf/DUNGEON.BIN'\n"},
        {{"--disk", "img.xdf", "--x68k"}, "error: read map data 'img.xdf/DUNGEON.BIN'\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.last_line);
        // The loose files are there too: a port that read them would succeed.
        atlas_folder folder(1, 1, 8, 6);
        const auto result = folder.run(row.args);
        EXPECT_TRUE(result.output.ends_with(row.last_line)) << result.output;
        // "x.dsk" never appears in the output, which confirms that a later port option discards
        // the disk name.
        EXPECT_EQ(result.output.find("x.dsk"), std::string::npos) << result.output;
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(pictures_in(folder.dir.path()).empty());
    }
}

TEST(atlas_ports, pc_reads_the_loose_files_whatever_disk_names) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--pc", "--disk", "x.dsk"},
          std::vector<std::string>{"--a2", "--disk", "x.dsk", "--po", "--pc"}}) {
        // With the port set to PC/AT, the named disk is ignored and the loose files give all 64
        // pictures.
        atlas_folder folder(1, 1, 8, 8);
        const auto result = folder.run(args);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(pictures_in(folder.dir.path()).size(), 64u);
    }
}

// Without a port option the disk is what is read: one that is missing is
// reported, and the PC/AT files beside the run are not taken instead.
TEST(atlas_ports, without_a_port_the_disk_named_is_read) {
    atlas_folder folder(1, 1, 8, 8);
    const auto result = folder.run({"--disk", "x.dsk"});
    // The open failure and the map-data failure are each reported, in that order.
    EXPECT_EQ(result.output, "open error 'x.dsk'\nerror: read map data 'x.dsk'\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(pictures_in(folder.dir.path()).size(), 0u);
}

// The FAT ports read DUNGEON.BIN from a volume made by mkfs.fat and mcopy: at
// the image's first byte for the X68000, behind a 4096-byte header for the
// PC-9801.
TEST(atlas_ports, fat_images_give_the_same_pictures_as_the_loose_files) {
    VL_REQUIRE_TOOL("mkfs.fat");
    VL_REQUIRE_TOOL("mcopy");
    atlas_folder folder(1, 1, 8, 12);
    const fs::path work = folder.dir.path();
    // The volume's DUNGEON.BIN holds the same level bytes that the loose files were written from.
    const bytes volume = vl::test::make_fat_volume(
        {{vl::test::fat_step::write, "DUNGEON.BIN", folder.content.levels}});
    ASSERT_FALSE(volume.empty());
    // The .fdi file wraps the volume, while the .xdf file is the bare volume.
    vl::test::write_file(work / "image.fdi", vl::test::make_fdi_image(volume));
    vl::test::write_file(work / "image.xdf", volume);

    // The first run reads the loose files and gives the reference pictures for both image ports.
    ASSERT_EQ(folder.run().status, 0);
    std::vector<bytes> loose;
    for (const auto& name : output_names_in_order())
        loose.push_back(vl::test::read_file(work / name));
    // Data that differs from DUNGEON.BIN: had a port read it, pictures would change.
    fs::remove(work / "VESPAR.DNG");

    for (const auto& args : {std::vector<std::string>{"--pc98", "--disk", "image.fdi"},
                             std::vector<std::string>{"--x68k", "--disk", "image.xdf"}}) {
        SCOPED_TRACE(args[0]);
        // Earlier outputs are cleared so that each port's run must write all 64 pictures itself.
        for (const auto& name : output_names_in_order()) fs::remove(work / name);
        const auto result = folder.run(args);
        EXPECT_EQ(result.output, "");
        ASSERT_EQ(result.status, 0);
        const auto names = output_names_in_order();
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The pictures from each image must match the loose-file pictures byte for byte.
            EXPECT_EQ(vl::test::read_file(work / names[i]), loose[i]) << names[i];
        }
    }
}

}  // namespace
