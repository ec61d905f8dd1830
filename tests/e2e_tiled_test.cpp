// --tiled end to end through the real programs, the cases the render checks
// (tiled_levels_check.sh, tiled_rooms_check.sh) do not reach: output faults
// on a map, a tileset or a tileset's image (a file that cannot be created, a
// full disk, a size limit inside the first file, between files or inside a
// later map) end the run like a picture's, with the earlier files as a clean
// run wrote them and none left half-written; whatever the sheet's name and
// folder (characters XML escapes, an absolute name, another output folder),
// each tileset refers to its PNG image beside it, and Tiled renders the maps
// from there.
#include <gtest/gtest.h>

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/dungeon_fixture.hpp"
#include "support/support.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

const dungeon_content& content() {
    static const dungeon_content data = make_dungeon_content(5);
    return data;
}

// The shape sheets of a run: square cells of this many pixels and bits.
struct sheet_kind {
    int cell;
    int bit_count;
    auto operator<=>(const sheet_kind&) const = default;
};
constexpr sheet_kind eight_bit{8, 8};
// One-pixel cells: level pictures of 94 bytes (1 bit) and room pictures of
// 1210 bytes (vlchamber writes 8 bits), smaller than the tilesets (1 bit) and
// the maps that follow them, so that a size limit can stop the run at a map.
constexpr sheet_kind one_bit_dots{1, 1};
constexpr sheet_kind rgb_dots{1, 24};

// A folder with the dungeon files and both programs' sheets.
void prepare(const fs::path& folder, sheet_kind sheet = eight_bit) {
    write_dungeon_files(folder, content());
    write_shape_sheet(folder / "vlatlas.bmp",
                      make_shape_sheet(sheet.cell, sheet.cell, sheet.bit_count, 3, 20));
    write_shape_sheet(folder / "vlchamber.bmp",
                      make_shape_sheet(sheet.cell, sheet.cell, sheet.bit_count, 3, 16));
}

// Every file of a folder by name: after a clean --tiled run, its inputs and
// everything the run wrote.
std::map<std::string, bytes> files_in(const fs::path& folder) {
    std::map<std::string, bytes> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = read_file(entry.path());
    return files;
}

// The files of a clean --tiled run, made once for each program and sheet.
const std::map<std::string, bytes>& clean_files(bool chamber, sheet_kind sheet) {
    static std::map<std::pair<bool, sheet_kind>, std::map<std::string, bytes>> cache;
    const auto found = cache.find({chamber, sheet});
    if (found != cache.end()) return found->second;
    temp_dir dir;
    prepare(dir.path(), sheet);
    const run_result run =
        run_program(chamber ? vlchamber_path : vlatlas_path, {"--tiled"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.output;
    return cache.emplace(std::pair{chamber, sheet}, files_in(dir.path())).first->second;
}

enum class fault {
    no_open,     // a folder of the file's name: it cannot be created
    full_disk,   // the file's name is a link to /dev/full
    size_limit,  // RLIMIT_FSIZE with SIGXFSZ ignored: the write past it fails
};

struct fault_case {
    const char* what;
    bool chamber;
    sheet_kind sheet;
    fault kind;
    const char* failing;  // the file that cannot be written
    // size_limit: the bytes a file may take, limit_offset counted from the end
    // of limit_after in the clean run (0: all of it, -1: all but its last
    // byte), or from 0 without it. The limit holds for each file, so the first
    // file longer than the limit fails.
    const char* limit_after;
    std::int64_t limit_offset;
    std::vector<std::string> kept;     // written before the failure
    std::vector<std::string> missing;  // never written
};

const fault_case fault_cases[] = {
    {"level map, full disk",
     false,
     eight_bit,
     fault::full_disk,
     "vl.Vespar.L3.tmx",
     nullptr,
     0,
     {"vl.atlas.png", "vl.atlas.tsx", "vl.Vespar.L1.bmp", "vl.Vespar.L1.tmx", "vl.Vespar.L2.tmx",
      "vl.Vespar.L3.bmp"},
     {"vl.Vespar.L4.bmp"}},
    {"level tileset, not creatable",
     false,
     eight_bit,
     fault::no_open,
     "vl.atlas.tsx",
     nullptr,
     0,
     {"vl.Vespar.L1.bmp", "vl.atlas.png"},
     {"vl.Vespar.L1.tmx", "vl.Vespar.L2.bmp"}},
    {"level tileset, full disk",
     false,
     eight_bit,
     fault::full_disk,
     "vl.atlas.tsx",
     nullptr,
     0,
     {"vl.Vespar.L1.bmp", "vl.atlas.png"},
     {"vl.Vespar.L1.tmx", "vl.Vespar.L2.bmp"}},
    {"level tileset image, full disk",
     false,
     eight_bit,
     fault::full_disk,
     "vl.atlas.png",
     nullptr,
     0,
     {"vl.Vespar.L1.bmp"},
     {"vl.atlas.tsx", "vl.Vespar.L1.tmx", "vl.Vespar.L2.bmp"}},
    {"room map, full disk",
     true,
     eight_bit,
     fault::full_disk,
     "vl.Umbre.R03.tmx",
     nullptr,
     0,
     {"vl.chamber.tsx", "vl.chamber.png", "vl.chamber-objects.png", "vl.Umbre.R02.tmx",
      "vl.Umbre.R03.bmp"},
     {"vl.Umbre.R04.bmp"}},
    {"room tileset image, full disk",
     true,
     eight_bit,
     fault::full_disk,
     "vl.chamber.png",
     nullptr,
     0,
     {"vl.Umbre.R01.bmp", "vl.chamber.tsx", "vl.chamber-objects.tsx"},
     {"vl.chamber-objects.png", "vl.Umbre.R01.tmx", "vl.Umbre.R02.bmp"}},
    {"objects' tileset image, full disk",
     true,
     eight_bit,
     fault::full_disk,
     "vl.chamber-objects.png",
     nullptr,
     0,
     {"vl.Umbre.R01.bmp", "vl.chamber.tsx", "vl.chamber-objects.tsx", "vl.chamber.png"},
     {"vl.Umbre.R01.tmx", "vl.Umbre.R02.bmp"}},
    {"room tileset, not creatable",
     true,
     eight_bit,
     fault::no_open,
     "vl.chamber.tsx",
     nullptr,
     0,
     {"vl.Umbre.R01.bmp"},
     {"vl.chamber.png", "vl.Umbre.R01.tmx", "vl.Umbre.R02.bmp"}},
    {"room tileset, full disk",
     true,
     eight_bit,
     fault::full_disk,
     "vl.chamber.tsx",
     nullptr,
     0,
     {"vl.Umbre.R01.bmp"},
     {"vl.chamber-objects.tsx", "vl.chamber.png", "vl.chamber-objects.png", "vl.Umbre.R01.tmx"}},
    {"objects' tileset, full disk",
     true,
     eight_bit,
     fault::full_disk,
     "vl.chamber-objects.tsx",
     nullptr,
     0,
     {"vl.Umbre.R01.bmp", "vl.chamber.tsx"},
     {"vl.chamber.png", "vl.chamber-objects.png", "vl.Umbre.R01.tmx"}},
    {"size limit: the first picture, no byte fits",
     false,
     one_bit_dots,
     fault::size_limit,
     "vl.Vespar.L1.bmp",
     nullptr,
     0,
     {},
     {"vl.atlas.tsx", "vl.Vespar.L1.tmx"}},
    {"size limit: inside the first picture",
     false,
     one_bit_dots,
     fault::size_limit,
     "vl.Vespar.L1.bmp",
     nullptr,
     50,
     {},
     {"vl.atlas.tsx", "vl.Vespar.L1.tmx"}},
    {"size limit: the level tileset, the picture before fits to its last byte",
     false,
     one_bit_dots,
     fault::size_limit,
     "vl.atlas.tsx",
     "vl.Vespar.L1.bmp",
     0,
     {"vl.Vespar.L1.bmp"},
     {"vl.Vespar.L1.tmx", "vl.Vespar.L2.bmp"}},
    {"size limit: the level tileset, all but its last byte",
     false,
     one_bit_dots,
     fault::size_limit,
     "vl.atlas.tsx",
     "vl.atlas.tsx",
     -1,
     {"vl.Vespar.L1.bmp"},
     {"vl.Vespar.L1.tmx", "vl.Vespar.L2.bmp"}},
    {"size limit: the first level map, the tileset before fits to its last byte",
     false,
     one_bit_dots,
     fault::size_limit,
     "vl.Vespar.L1.tmx",
     "vl.atlas.tsx",
     0,
     {"vl.Vespar.L1.bmp", "vl.atlas.tsx"},
     {"vl.Vespar.L2.bmp"}},
    // The first of the longest level maps.
    {"size limit: a later level map, all but its last byte",
     false,
     one_bit_dots,
     fault::size_limit,
     "vl.Morrowe.L6.tmx",
     "vl.Morrowe.L6.tmx",
     -1,
     {"vl.atlas.tsx", "vl.Vespar.L1.tmx", "vl.Morrowe.L5.tmx", "vl.Morrowe.L6.bmp"},
     {"vl.Morrowe.L7.bmp"}},
    // The room tileset's image, a palette picture, fits under the limit too.
    {"size limit: the objects' tileset image, the room before fits to its last byte",
     true,
     eight_bit,
     fault::size_limit,
     "vl.chamber-objects.png",
     "vl.Umbre.R01.bmp",
     0,
     {"vl.Umbre.R01.bmp", "vl.chamber.tsx", "vl.chamber-objects.tsx", "vl.chamber.png"},
     {"vl.Umbre.R01.tmx", "vl.Umbre.R02.bmp"}},
    // The longest room map.
    {"size limit: a later room map, all but its last byte",
     true,
     rgb_dots,
     fault::size_limit,
     "vl.Haldweir.R02.tmx",
     "vl.Haldweir.R02.tmx",
     -1,
     {"vl.chamber-objects.png", "vl.Umbre.R01.tmx", "vl.Haldweir.R02.bmp"},
     {"vl.Haldweir.R03.bmp"}},
};

// Every fault ends the run with the program's message and failure status; no
// file is left incomplete: each is the clean run's, byte for byte, or absent.
TEST(TiledOutput, AFileThatCannotBeWrittenEndsTheRunAndKeepsEarlierFiles) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    VL_REQUIRE_TOOL("prlimit");
    const std::string prlimit = find_tool("prlimit");
    for (const fault_case& c : fault_cases) {
        SCOPED_TRACE(c.what);
        const std::map<std::string, bytes>& clean = clean_files(c.chamber, c.sheet);
        // Every name the case expects is one the clean run writes.
        for (const auto& names : {c.kept, c.missing})
            for (const std::string& name : names) ASSERT_TRUE(clean.contains(name)) << name;
        const std::string program = c.chamber ? vlchamber_path : vlatlas_path;
        temp_dir dir;
        prepare(dir.path(), c.sheet);
        run_result result;
        switch (c.kind) {
            case fault::no_open:
                fs::create_directory(dir / c.failing);
                result = run_program(program, {"--tiled"}, dir.path());
                break;
            case fault::full_disk:
                fs::create_symlink("/dev/full", dir / c.failing);
                result = run_program(program, {"--tiled"}, dir.path());
                break;
            case fault::size_limit: {
                ASSERT_TRUE(clean.contains(c.failing));
                const std::int64_t limit =
                    (c.limit_after ? static_cast<std::int64_t>(clean.at(c.limit_after).size())
                                   : 0) +
                    c.limit_offset;
                ASSERT_LT(limit, static_cast<std::int64_t>(clean.at(c.failing).size()));
                // The shell sets SIGXFSZ to ignored, which exec keeps.
                result = run_program("/bin/sh",
                                     {"-c", "trap '' XFSZ; exec \"$@\"", "sh", prlimit,
                                      "--fsize=" + std::to_string(limit), program, "--tiled"},
                                     dir.path());
                EXPECT_FALSE(fs::exists(dir / c.failing)) << "left half-written";
                break;
            }
        }
        EXPECT_EQ(result.output,
                  std::string(c.kind == fault::no_open ? "error: open '" : "error: write '") +
                      c.failing + "'\n");
        EXPECT_EQ(result.status, c.chamber ? 2 : 1);
        for (const std::string& name : c.kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
        for (const std::string& name : c.missing) EXPECT_FALSE(fs::exists(dir / name)) << name;
        for (const auto& [name, content] : clean) {
            if (name == c.failing || !fs::exists(dir / name)) continue;
            EXPECT_TRUE(read_file(dir / name) == content)
                << name << " differs from the clean run's";
        }
    }
}

// The image a tileset file refers to, as an XML parser reads it.
std::string tileset_image(const fs::path& tileset) {
    std::string out;
    const int status = run_shell(
        "python3 -c 'import sys, xml.etree.ElementTree as ET; "
        "sys.stdout.write(ET.parse(sys.argv[1]).getroot()"
        ".find(\"image\").get(\"source\"))' '" +
            tileset.string() + "'",
        &out);
    EXPECT_EQ(status, 0) << out;
    return out;
}

TEST(TiledOutput, TilesetsReferToTheirImageBesideThemWhateverTheSheetsName) {
    VL_REQUIRE_TOOL("python3");
    // Every character XML escapes, in the folder and in the file name; quotes
    // of both kinds, since attributes are quoted.
    const std::string folder = "a&b <c> \"d\"";
    const std::string sheet = folder + "/it's & <that>.bmp";
    struct program_case {
        bool chamber;
        const char* tileset;
        const char* image;
    };
    for (const program_case& p : {program_case{false, "vl.atlas.tsx", "vl.atlas.png"},
                                  program_case{true, "vl.chamber.tsx", "vl.chamber.png"}}) {
        SCOPED_TRACE(p.tileset);
        temp_dir dir;
        write_dungeon_files(dir.path(), content());
        fs::create_directory(dir / folder);
        write_shape_sheet(dir / sheet, make_shape_sheet(8, 8, 8, 3, p.chamber ? 16 : 20));
        const run_result result =
            run_program(p.chamber ? vlchamber_path : vlatlas_path, {"--tiled", sheet}, dir.path());
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(tileset_image(dir / p.tileset), p.image);
        EXPECT_TRUE(fs::is_regular_file(dir / p.image));
    }
    // An absolute sheet name, and an output folder below the current one whose
    // name needs escaping: the image is still the one beside the tileset.
    temp_dir dir;
    write_dungeon_files(dir.path(), content());
    fs::create_directory(dir / folder);
    write_shape_sheet(dir / sheet, make_shape_sheet(8, 8, 8, 3, 20));
    const run_result result = run_program(
        vlatlas_path, {"--tiled", "-o", folder + "/out", (dir / sheet).string()}, dir.path());
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(tileset_image(dir / folder / "out" / "vl.atlas.tsx"), "vl.atlas.png");
    EXPECT_TRUE(fs::is_regular_file(dir / folder / "out" / "vl.atlas.png"));
}

TEST(TiledOutput, TiledRendersTheMapsWhoseSheetNameNeedsEscaping) {
    VL_REQUIRE_TOOL("tmxrasterizer");
    VL_REQUIRE_TOOL("mogrify");
    if (run_shell("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) {
        if (under_ci()) FAIL() << "Pillow missing (python3-pil)";
        GTEST_SKIP() << "Pillow missing";
    }
    temp_dir dir;
    write_dungeon_files(dir.path(), content());
    const std::string sheet = "<&'\">.bmp";
    write_shape_sheet(dir / sheet, make_shape_sheet(8, 8, 24, 3, 20));
    ASSERT_EQ(run_program(vlatlas_path, {"--tiled", sheet}, dir.path()).status, 0);
    std::string out;
    EXPECT_EQ(run_shell("/usr/bin/python3 '" VL_SOURCE_DIR "/tests/tiled_render_check.py' '" +
                            dir.path().string() + "' escaped 2>&1",
                        &out),
              0)
        << out;
}

}  // namespace
}  // namespace vl::test
