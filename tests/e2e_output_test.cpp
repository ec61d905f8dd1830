// Where the files of a run go and how large its pictures are, end to end
// through the real programs: -o DIR puts every file of the run (pictures, maps,
// tilesets) into DIR, made where missing, and nothing beside the inputs; a
// folder that cannot be made ends the run before anything is read. --scale N
// gives pictures whose pixels are ImageMagick's own N-fold sample of the
// unscaled picture, in the same format, bit depth and palette, and maps that
// describe the unscaled picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "atlas.hpp"
#include "chamber.hpp"
#include "fixtures/dungeon_fixture.hpp"
#include "support/plain_run_names.hpp"
#include "support/support.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

enum class program { atlas, chamber };

struct setup {
    program which;
    int cell;       // cell width and height in pixels
    int bit_count;  // of the shape sheet (vlchamber always writes 8 bits)
};

std::string describe(const setup& s) {
    return std::string(s.which == program::atlas ? "vlatlas" : "vlchamber") + ", " +
           std::to_string(s.cell) + "-pixel cells, " + std::to_string(s.bit_count) + "-bit sheet";
}

const dungeon_content& content() {
    static const dungeon_content data = make_dungeon_content(31);
    return data;
}

std::string sheet_name(program which) {
    return which == program::atlas ? "vlatlas.bmp" : "vlchamber.bmp";
}

void prepare_folder(const setup& s, const fs::path& folder) {
    write_dungeon_files(folder, content());
    const bool atlas = s.which == program::atlas;
    const test_picture sheet = make_shape_sheet(s.cell, s.cell, s.bit_count, 9, atlas ? 20 : 16);
    write_shape_sheet(folder / sheet_name(s.which), sheet);
}

run_result run(program which, const fs::path& folder, const std::vector<std::string>& args) {
    return run_program(which == program::atlas ? vlatlas_path : vlchamber_path, args, folder);
}

// The regular files directly in folder, by name.
std::map<std::string, bytes> files_in(const fs::path& folder) {
    std::map<std::string, bytes> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = read_file(entry.path());
    return files;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The pixels of the files as 8-bit RGB, one picture after the other; extra
// ImageMagick arguments (such as -sample) apply to each.
std::string imagemagick_rgb(const fs::path& folder, const std::vector<std::string>& names,
                            const std::string& operation = "") {
    std::string command = "cd '" + folder.string() + "' && '" + find_tool("convert") + "'";
    for (const std::string& name : names) command += " '" + name + "'";
    command += " " + operation + " -depth 8 rgb:- 2>&1";
    std::string output;
    EXPECT_EQ(run_shell(command, &output), 0) << output.substr(0, 400);
    return output;
}

TEST(OutputFolder, HoldsEveryFileOfTheRunAndNothingLandsBeside) {
    const std::vector<std::vector<std::string>> option_sets = {{}, {"--png", "--tiled"}};
    for (const program which : {program::atlas, program::chamber}) {
        for (const std::vector<std::string>& options : option_sets) {
            const setup s{which, 4, 8};
            SCOPED_TRACE(describe(s) + (options.empty() ? "" : ", --png --tiled"));
            temp_dir here, there;
            prepare_folder(s, here.path());
            prepare_folder(s, there.path());
            const std::set<std::string> inputs = names_in(there.path());
            const run_result plain = run(which, here.path(), options);
            ASSERT_EQ(plain.status, 0) << plain.output;

            // A folder two levels deep, with a space, made by the run.
            std::vector<std::string> args = {"-o", "out/all maps"};
            args.insert(args.end(), options.begin(), options.end());
            const run_result moved = run(which, there.path(), args);
            EXPECT_EQ(moved.status, 0) << moved.output;
            EXPECT_EQ(moved.output, plain.output);
            EXPECT_EQ(names_in(there.path()), [&] {
                std::set<std::string> expected = inputs;
                expected.insert("out");
                return expected;
            }()) << "only the output folder is new beside the inputs";

            std::map<std::string, bytes> written = files_in(here.path());
            for (const std::string& input : inputs) written.erase(input);
            const std::map<std::string, bytes> in_folder = files_in(there / "out/all maps");
            ASSERT_EQ(in_folder.size(), written.size());
            for (const auto& [name, content] : written) {
                ASSERT_TRUE(in_folder.contains(name)) << name;
                // A tileset names its sheet by a path from its own folder.
                if (!name.ends_with(".tsx")) {
                    EXPECT_TRUE(in_folder.at(name) == content) << name;
                }
            }
        }
    }
}

TEST(OutputFolder, OneThatCannotBeMadeEndsTheRunBeforeAnythingIsRead) {
    struct refusal {
        program which;
        std::string folder;
        std::string line;
    };
    // No sheet and no data in the folder: had anything been read, its line
    // would come first.
    const refusal cases[] = {
        {program::atlas, "file/x", "error: output folder 'file/x': Not a directory\n"},
        {program::chamber, "file", "error: output folder 'file': Not a directory\n"},
        {program::chamber, "/proc/none",
         "error: output folder '/proc/none': No such file or directory\n"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.folder);
        temp_dir dir;
        write_text(dir / "file", "not a folder");
        const run_result result = run(c.which, dir.path(), {"--output", c.folder});
        EXPECT_EQ(result.output, c.line);
        EXPECT_EQ(result.status, c.which == program::atlas ? 1 : 2);
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"file"});
    }
}

// The BMP's palette: the bytes between the 54-byte header and the pixels.
bytes palette_of(const bytes& bmp) {
    const std::size_t offset = bmp[10] | bmp[11] << 8 | bmp[12] << 16;
    return bytes(bmp.begin() + 54, bmp.begin() + static_cast<std::ptrdiff_t>(offset));
}

TEST(Scale, EveryPixelBecomesABlockOfTheSameFormatAndPalette) {
    VL_REQUIRE_TOOL("convert");
    const setup setups[] = {
        {program::atlas, 3, 1},   {program::atlas, 3, 4},    {program::atlas, 3, 8},
        {program::atlas, 3, 16},  {program::atlas, 3, 24},   {program::atlas, 3, 32},
        {program::chamber, 3, 8}, {program::chamber, 5, 24},
    };
    for (const setup& s : setups) {
        for (const int factor : {2, 3}) {
            SCOPED_TRACE(describe(s) + ", --scale " + std::to_string(factor));
            temp_dir dir;
            prepare_folder(s, dir.path());
            ASSERT_EQ(run(s.which, dir.path(), {"-o", "one"}).status, 0);
            const run_result scaled =
                run(s.which, dir.path(), {"-o", "many", "--scale", std::to_string(factor)});
            ASSERT_EQ(scaled.status, 0) << scaled.output;
            const std::vector<std::string> names =
                plain_run_names(s.which == program::atlas, content().rooms);
            ASSERT_EQ(files_in(dir / "many").size(), names.size());
            for (const std::string& name : names) {
                const bytes one = read_file(dir / "one" / name);
                const bytes many = read_file(dir / "many" / name);
                const test_picture small = decode_bmp(one), large = decode_bmp(many);
                ASSERT_EQ(large.width, small.width * factor) << name;
                ASSERT_EQ(large.height, small.height * factor) << name;
                EXPECT_EQ(large.bit_count, small.bit_count) << name;
                EXPECT_TRUE(palette_of(many) == palette_of(one)) << name;
            }
            const std::string percent = std::to_string(100 * factor) + "%";
            EXPECT_TRUE(imagemagick_rgb(dir / "many", names) ==
                        imagemagick_rgb(dir / "one", names, "-sample " + percent))
                << "ImageMagick's sample of the unscaled pictures";
        }
    }
}

TEST(Scale, PngPicturesAndMapsFollowTheScaledAndUnscaledPictures) {
    VL_REQUIRE_TOOL("convert");
    for (const program which : {program::atlas, program::chamber}) {
        const setup s{which, 4, 24};
        SCOPED_TRACE(describe(s));
        temp_dir dir;
        prepare_folder(s, dir.path());
        ASSERT_EQ(run(which, dir.path(), {"-o", "bmp", "--scale", "4"}).status, 0);
        ASSERT_EQ(run(which, dir.path(), {"-o", "png", "--scale", "4", "--png", "--tiled"}).status,
                  0);
        ASSERT_EQ(run(which, dir.path(), {"-o", "plain", "--png", "--tiled"}).status, 0);
        std::vector<std::string> bmps = plain_run_names(which == program::atlas, content().rooms);
        std::vector<std::string> pngs, maps;
        for (const std::string& name : bmps) {
            const std::string stem = name.substr(0, name.size() - 4);
            pngs.push_back(stem + ".png");
            maps.push_back(stem + ".tmx");
        }
        EXPECT_TRUE(imagemagick_rgb(dir / "png", pngs) == imagemagick_rgb(dir / "bmp", bmps));
        for (const std::string& map : maps)
            EXPECT_TRUE(read_file(dir / "png" / map) == read_file(dir / "plain" / map)) << map;
    }
}

// A run in this process whose files go to memory holds, byte for byte, the
// files the program writes into its output folder, and makes no folder: BMP
// pictures written from pieces (scaled), PNG pictures, Tiled maps and their
// tilesets and sheets.
TEST(MemorySink, HoldsWhatTheProgramWritesIntoItsFolder) {
    struct sink_case {
        setup s;
        std::vector<std::string> options;
    };
    const std::vector<sink_case> cases = {
        {{program::atlas, 8, 4}, {"--scale", "2"}},
        {{program::atlas, 8, 24}, {"--png", "--tiled"}},
        {{program::chamber, 8, 8}, {"--png", "--tiled", "--trick"}},
        {{program::chamber, 6, 24}, {"--enemy", "--scale", "3"}},
    };
    for (const sink_case& c : cases) {
        SCOPED_TRACE(describe(c.s));
        temp_dir dir;
        prepare_folder(c.s, dir.path());
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", "out", sheet_name(c.s.which)});
        ASSERT_EQ(run(c.s.which, dir.path(), args).status, 0);
        const std::map<std::string, bytes> on_disk = files_in(dir / "out");

        args[args.size() - 2] = "kept";
        const std::vector<std::string_view> views(args.begin(), args.end());
        std::vector<memory_file> kept;
        const fs::path before = fs::current_path();
        fs::current_path(dir.path());
        const int status = c.s.which == program::atlas ? run_vlatlas(views, file_sink{&kept})
                                                       : run_vlchamber(views, file_sink{&kept});
        fs::current_path(before);
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(fs::exists(dir / "kept"));
        std::map<std::string, bytes> in_memory;
        for (const memory_file& file : kept) {
            ASSERT_TRUE(file.path.starts_with("kept/")) << file.path;
            in_memory[file.path.substr(5)] = file.bytes;
        }
        EXPECT_GE(on_disk.size(), 64u);
        EXPECT_EQ(in_memory, on_disk);
    }
}

// A run in this process whose lines go to memory holds, in order and each
// with its stream, what the program prints to standard output and standard
// error, and prints nothing itself: a run that succeeds silently, a sheet that
// is missing (a line and hints), a mask of another size (a run that succeeds
// with a hint), a bad option.
TEST(LineSink, HoldsWhatTheProgramPrints) {
    struct lines_case {
        program which;
        std::vector<std::string> args;
    };
    const std::vector<lines_case> cases = {
        {program::atlas, {"-o", "out", "vlatlas.bmp"}},
        {program::atlas, {"-o", "out", "missing.bmp"}},
        {program::chamber, {"-o", "out", "vlchamber.bmp", "vlatlas.bmp"}},
        {program::chamber, {"--no-such-option"}},
    };
    temp_dir dir;
    prepare_folder({program::atlas, 8, 8}, dir.path());
    prepare_folder({program::chamber, 8, 8}, dir.path());
    for (const lines_case& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 1]);
        const run_result printed = run(c.which, dir.path(), c.args);
        const std::vector<std::string_view> views(c.args.begin(), c.args.end());
        std::vector<printed_line> lines;
        std::vector<memory_file> files;
        const fs::path before = fs::current_path();
        fs::current_path(dir.path());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = c.which == program::atlas
                               ? run_vlatlas(views, file_sink{&files}, line_sink{&lines})
                               : run_vlchamber(views, file_sink{&files}, line_sink{&lines});
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        fs::current_path(before);
        EXPECT_EQ(out + err, "");
        EXPECT_EQ(status, printed.status);
        std::string kept_out, kept_err;
        for (const printed_line& line : lines)
            (line.stream == line_stream::out ? kept_out : kept_err) += line.text;
        EXPECT_EQ(kept_out, printed.output);
        EXPECT_EQ(kept_err, printed.errors);
        if (status == 0)
            EXPECT_FALSE(files.empty());
        else
            EXPECT_FALSE(lines.empty());
    }
}

// vlatlas with dungeon options draws the eight levels of each dungeon named,
// byte for byte as a run of all eight draws them, and with --tiled the
// tileset and their maps; nothing of the other dungeons.
TEST(DungeonOptions, AtlasDrawsTheNamedDungeonsOnly) {
    temp_dir dir;
    prepare_folder({program::atlas, 8, 8}, dir.path());
    ASSERT_EQ(run(program::atlas, dir.path(), {"--tiled", "-o", "all"}).status, 0);
    ASSERT_EQ(
        run(program::atlas, dir.path(), {"--umbre", "--tiled", "--kaldran", "-o", "some"}).status,
        0);
    const std::map<std::string, bytes> all = files_in(dir / "all");
    std::map<std::string, bytes> expected;
    for (const auto& [name, content] : all)
        if (!name.starts_with("vl.") || name.starts_with("vl.Umbre.") ||
            name.starts_with("vl.Keldran.") || name.starts_with("vl.atlas."))
            expected[name] = content;
    EXPECT_EQ(expected.size(), 2u * 8 * 2 + 2);  // pictures and maps, the tileset and its sheet
    EXPECT_EQ(files_in(dir / "some"), expected);
}

// Posters, checked with ImageMagick: each level's cells lie on its dungeon's
// poster (four to a row) and on the world's (a row per dungeon) exactly as
// the level picture shows them, under a label band that holds text; with
// --poster-only and a dungeon option, that dungeon's poster alone. Pillow
// opens the world poster as PNG.
TEST(Posters, ShowEachLevelAsItsPictureDoesUnderItsLabel) {
    struct poster_case {
        int cell;
        int bits;
        bool png;
    };
    for (const poster_case& c :
         std::vector<poster_case>{{8, 8, false}, {16, 24, true}, {4, 4, false}}) {
        SCOPED_TRACE(std::to_string(c.cell) + " px, " + std::to_string(c.bits) + " bits" +
                     (c.png ? ", PNG" : ""));
        temp_dir dir;
        prepare_folder({program::atlas, c.cell, c.bits}, dir.path());
        std::vector<std::string> args = {"--poster", "-o", "out"};
        if (c.png) args.push_back("--png");
        ASSERT_EQ(run(program::atlas, dir.path(), args).status, 0);
        const std::string ext = c.png ? ".png" : ".bmp";
        const std::set<std::string> names = names_in(dir / "out");
        EXPECT_EQ(names.size(), 64u + 8 + 1);
        ASSERT_TRUE(names.contains("vl.world.poster" + ext));
        // The layout: font pixels of cell / 8, margins of two, bands of seven.
        const std::size_t u = std::max(1, c.cell / 8);
        const std::size_t block_w = 7 * u + 8 * static_cast<std::size_t>(c.cell);
        const std::size_t block_h = 14 * u + 8 * static_cast<std::size_t>(c.cell);
        const auto level_at = [&](std::size_t column, std::size_t row) {
            const std::size_t side = 8 * static_cast<std::size_t>(c.cell);
            return std::to_string(side) + "x" + std::to_string(side) + "+" +
                   std::to_string(2 * u + column * (block_w + 2 * u) + 7 * u) + "+" +
                   std::to_string(2 * u + row * (block_h + 2 * u) + 14 * u);
        };
        const char* dungeons[] = {"Vespar",   "Morrowe", "Keldran",  "Thurn",
                                  "Haldweir", "Orvel",   "Zarnholt", "Umbre"};
        for (const auto& [d, l] : {std::pair{0, 0}, std::pair{3, 5}, std::pair{7, 7}}) {
            const std::string level = imagemagick_rgb(
                dir / "out",
                {"vl." + std::string(dungeons[d]) + ".L" + std::to_string(l + 1) + ext});
            const std::string poster = "vl." + std::string(dungeons[d]) + ".poster" + ext;
            EXPECT_TRUE(imagemagick_rgb(dir / "out", {poster},
                                        "-crop " +
                                            level_at(static_cast<std::size_t>(l % 4),
                                                     static_cast<std::size_t>(l / 4)) +
                                            " +repage") == level)
                << poster << " level " << l + 1;
            EXPECT_TRUE(imagemagick_rgb(
                            dir / "out", {"vl.world.poster" + ext},
                            "-crop " +
                                level_at(static_cast<std::size_t>(l), static_cast<std::size_t>(d)) +
                                " +repage") == level)
                << "world, " << dungeons[d] << " level " << l + 1;
        }
        // The label band of the first block: the paper and the ink of its text.
        const std::string band = imagemagick_rgb(
            dir / "out", {"vl.Vespar.poster" + ext},
            "-crop " + std::to_string(block_w - 7 * u) + "x" + std::to_string(7 * u) + "+" +
                std::to_string(9 * u) + "+" + std::to_string(2 * u) + " +repage");
        std::set<std::string> colours;
        for (std::size_t at = 0; at + 3 <= band.size(); at += 3) colours.insert(band.substr(at, 3));
        EXPECT_EQ(colours.size(), 2u);
        if (c.png) {
            std::string size;
            EXPECT_EQ(run_shell("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" +
                                    (dir / "out" / "vl.world.poster.png").string() +
                                    "'); im.load(); print(im.size)\"",
                                &size),
                      0);
            EXPECT_EQ(size, "(" + std::to_string(2 * u + 8 * (block_w + 2 * u)) + ", " +
                                std::to_string(2 * u + 8 * (block_h + 2 * u)) + ")\n");
        }
    }
    temp_dir dir;
    prepare_folder({program::atlas, 8, 8}, dir.path());
    ASSERT_EQ(run(program::atlas, dir.path(), {"--poster-only", "--orvel", "-o", "one"}).status, 0);
    EXPECT_EQ(names_in(dir / "one"), (std::set<std::string>{"vl.Orvel.poster.bmp"}));
}

// vlchamber's posters, checked with ImageMagick: a plain run puts room n of a
// dungeon at place n - 1, eight to a row, each exactly as its picture, under
// a band that holds its label; a run with tricks and an entrance names its
// posters so; --poster-only with a dungeon option writes that poster alone.
TEST(Posters, ShowEachRoomAsItsPictureDoes) {
    temp_dir dir;
    prepare_folder({program::chamber, 8, 8}, dir.path());
    ASSERT_EQ(run(program::chamber, dir.path(), {"--poster", "-o", "out"}).status, 0);
    const std::size_t u = 1;  // a font pixel: an eighth of the 8-pixel cells
    const std::size_t side = 11 * 8;
    const std::size_t block_h = 7 * u + side;
    for (const auto& [dungeon, room] : {std::pair{"Vespar", 1}, std::pair{"Vespar", 10},
                                        std::pair{"Umbre", 64}, std::pair{"Thurn", 16}}) {
        const std::size_t at = static_cast<std::size_t>(room - 1);
        const std::string crop = std::to_string(side) + "x" + std::to_string(side) + "+" +
                                 std::to_string(2 * u + (at % 8) * (side + 2 * u)) + "+" +
                                 std::to_string(2 * u + (at / 8) * (block_h + 2 * u) + 7 * u);
        char number[8];
        std::snprintf(number, sizeof number, "%02d", room);
        EXPECT_TRUE(
            imagemagick_rgb(dir / "out", {"vl." + std::string(dungeon) + ".Rooms.poster.bmp"},
                            "-crop " + crop + " +repage") ==
            imagemagick_rgb(dir / "out", {"vl." + std::string(dungeon) + ".R" + number + ".bmp"}))
            << dungeon << " room " << room;
    }
    const std::string band = imagemagick_rgb(
        dir / "out", {"vl.Vespar.Rooms.poster.bmp"},
        "-crop " + std::to_string(side) + "x" + std::to_string(7 * u) + "+2+2 +repage");
    std::set<std::string> colours;
    for (std::size_t at = 0; at + 3 <= band.size(); at += 3) colours.insert(band.substr(at, 3));
    EXPECT_EQ(colours.size(), 2u);
    ASSERT_EQ(run(program::chamber, dir.path(),
                  {"--poster-only", "--trick", "--north", "--thurn", "-o", "one"})
                  .status,
              0);
    EXPECT_EQ(names_in(dir / "one"),
              (std::set<std::string>{"vl.Thurn.Rooms.North.Trick.poster.bmp"}));
}

}  // namespace
}  // namespace vl::test
