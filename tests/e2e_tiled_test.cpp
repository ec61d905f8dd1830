// --tiled end to end through the real programs, the cases the render checks
// (tiled_levels_check.sh, tiled_rooms_check.sh) do not reach: output faults
// on a map, a tileset or a tileset's image end the run like a picture's, with
// the earlier files intact; whatever the sheet's name and folder (characters
// XML escapes, an absolute name, another output folder), each tileset refers
// to its PNG image beside it, and Tiled renders the maps from there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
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

// A folder with the dungeon files and both programs' sheets (8 x 8 cells).
void prepare(const fs::path& folder) {
    write_dungeon_files(folder, content());
    write_shape_sheet(folder / "vlatlas.bmp", make_shape_sheet(8, 8, 8, 3, 20));
    write_shape_sheet(folder / "vlchamber.bmp", make_shape_sheet(8, 8, 8, 3, 16));
}

struct fault_case {
    const char* what;
    bool chamber;
    const char* failing;               // the file that cannot be written
    bool full_disk;                    // else it cannot even be created (a folder of that name)
    std::vector<std::string> kept;     // written before the failure
    std::vector<std::string> missing;  // never written
};

const fault_case fault_cases[] = {
    {"level map, full disk",
     false,
     "vl.Vespar.L3.tmx",
     true,
     {"vl.atlas.png", "vl.atlas.tsx", "vl.Vespar.L1.bmp", "vl.Vespar.L1.tmx", "vl.Vespar.L2.tmx",
      "vl.Vespar.L3.bmp"},
     {"vl.Vespar.L4.bmp"}},
    {"level tileset, not creatable",
     false,
     "vl.atlas.tsx",
     false,
     {"vl.Vespar.L1.bmp", "vl.atlas.png"},
     {"vl.Vespar.L1.tmx", "vl.Vespar.L2.bmp"}},
    {"level tileset image, full disk",
     false,
     "vl.atlas.png",
     true,
     {"vl.Vespar.L1.bmp"},
     {"vl.atlas.tsx", "vl.Vespar.L1.tmx", "vl.Vespar.L2.bmp"}},
    {"room map, full disk",
     true,
     "vl.Umbre.R03.tmx",
     true,
     {"vl.chamber.tsx", "vl.chamber.png", "vl.chamber-objects.png", "vl.Umbre.R02.tmx",
      "vl.Umbre.R03.bmp"},
     {"vl.Umbre.R04.bmp"}},
    {"room tileset image, full disk",
     true,
     "vl.chamber.png",
     true,
     {"vl.Umbre.R01.bmp", "vl.chamber.tsx", "vl.chamber-objects.tsx"},
     {"vl.chamber-objects.png", "vl.Umbre.R01.tmx", "vl.Umbre.R02.bmp"}},
    {"objects' tileset image, full disk",
     true,
     "vl.chamber-objects.png",
     true,
     {"vl.Umbre.R01.bmp", "vl.chamber.tsx", "vl.chamber-objects.tsx", "vl.chamber.png"},
     {"vl.Umbre.R01.tmx", "vl.Umbre.R02.bmp"}},
    {"room tileset, not creatable",
     true,
     "vl.chamber.tsx",
     false,
     {"vl.Umbre.R01.bmp"},
     {"vl.chamber.png", "vl.Umbre.R01.tmx", "vl.Umbre.R02.bmp"}},
};

TEST(TiledOutput, AFileThatCannotBeWrittenEndsTheRunAndKeepsEarlierFiles) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const fault_case& c : fault_cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        prepare(dir.path());
        if (c.full_disk)
            fs::create_symlink("/dev/full", dir / c.failing);
        else
            fs::create_directory(dir / c.failing);
        const run_result result =
            run_program(c.chamber ? vlchamber_path : vlatlas_path, {"--tiled"}, dir.path());
        EXPECT_EQ(result.output, std::string(c.full_disk ? "error: write '" : "error: open '") +
                                     c.failing + "'\n");
        EXPECT_EQ(result.status, c.chamber ? 2 : 1);
        for (const std::string& name : c.kept) {
            ASSERT_TRUE(fs::exists(dir / name)) << name;
            EXPECT_GT(fs::file_size(dir / name), 0u) << name;
        }
        for (const std::string& name : c.missing) EXPECT_FALSE(fs::exists(dir / name)) << name;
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
