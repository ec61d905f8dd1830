// BMP sheets as other programs save them, through the real programs. Oracle:
// each variant file, made from a demo sheet by ImageMagick or by
// tests/data/bmp_variant.py (byte by byte from the format's definition), holds
// the same picture as its plain V3 twin; the reader must give the twin's
// sizes, bit count, palette and pixels, and the pictures vlatlas and vlchamber draw from
// the variant must equal, byte for byte, those drawn from the twin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap.hpp"
#include "support/support.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

const std::string vldemo_path = VLDEMO_PATH;
const std::string variant_script = std::string(VL_SOURCE_DIR) + "/tests/data/bmp_variant.py";

enum class program { atlas, chamber };

// The commands run in the case's folder, where the demo sheets of each bit
// count are ../s1 ... ../s32; make_variant writes sheet.bmp (and mask.bmp for a
// mask variant). The twins are demo sheets, or (named with @) files the case
// made.
struct variant_case {
    const char* what;
    program which;
    const char* make_variant;
    std::uint32_t header_size;  // what sheet.bmp must say it has
    std::uint32_t compression;
    std::int32_t height_sign;  // -1: top-down
    const char* variant_args;
    const char* twin_args;
};

#define PY "python3 \"$VARIANT\" "

// clang-format off
const variant_case variant_cases[] = {
    // what                          program           make the variant                                               header comp sign  variant run               twin run
    {"V5 header, RLE8",             program::atlas,   "convert ../s8/vlatlas.bmp BMP:sheet.bmp",                      124,   1,  1,   "sheet.bmp",              "s8/vlatlas.bmp"},
    {"V5 header, 8 bits",            program::atlas,   "convert ../s8/vlatlas.bmp -compress none BMP:sheet.bmp",        124,   0,  1,   "sheet.bmp",              "s8/vlatlas.bmp"},
    {"V5 header, 4 bits",            program::atlas,   "convert ../s4/vlatlas.bmp BMP:sheet.bmp",                      124,   0,  1,   "sheet.bmp",              "s4/vlatlas.bmp"},
    {"V5 header, 24 bits",           program::atlas,   "convert ../s24/vlatlas.bmp BMP:sheet.bmp",                     124,   0,  1,   "sheet.bmp",              "s24/vlatlas.bmp"},
    {"V4 header",                    program::atlas,   PY "v4 ../s8/vlatlas.bmp sheet.bmp",                            108,   0,  1,   "sheet.bmp",              "s8/vlatlas.bmp"},
    {"OS/2 core header, 8 bits",     program::atlas,   "convert ../s8/vlatlas.bmp BMP2:sheet.bmp",                      12,   0,  1,   "sheet.bmp",              "s8/vlatlas.bmp"},
    {"OS/2 core header, 1 bit",      program::atlas,   "convert ../s1/vlatlas.bmp BMP2:sheet.bmp",                      12,   0,  1,   "sheet.bmp",              "s1/vlatlas.bmp"},
    {"bit fields 5-5-5",             program::atlas,   PY "bf16 ../s16/vlatlas.bmp sheet.bmp",                          40,   3,  1,   "sheet.bmp",              "s16/vlatlas.bmp"},
    {"bit fields 32, 56-byte header",program::atlas,   PY "bf32h56 ../s32/vlatlas.bmp sheet.bmp",                       56,   3,  1,   "sheet.bmp",              "s32/vlatlas.bmp"},
    {"bit fields x-B-G-R: 24 bits",  program::atlas,   PY "xbgr ../s24/vlatlas.bmp sheet.bmp",                         124,   3,  1,   "sheet.bmp",              "s24/vlatlas.bmp"},
    {"RLE8 by ImageMagick",          program::atlas,   "convert ../s8/vlatlas.bmp -compress RLE BMP3:sheet.bmp",        40,   1,  1,   "sheet.bmp",              "s8/vlatlas.bmp"},
    {"RLE8 with moves",              program::atlas,   PY "rle8 ../s8/vlatlas.bmp sheet.bmp",                           40,   1,  1,   "sheet.bmp",              "s8/vlatlas.bmp"},
    {"RLE4 with moves",              program::atlas,   PY "rle4 ../s4/vlatlas.bmp sheet.bmp",                           40,   2,  1,   "sheet.bmp",              "s4/vlatlas.bmp"},
    {"top-down, 8 bits",             program::atlas,   PY "topdown ../s8/vlatlas.bmp sheet.bmp",                        40,   0, -1,   "sheet.bmp",              "s8/vlatlas.bmp"},
    {"top-down, 24 bits",            program::atlas,   PY "topdown ../s24/vlatlas.bmp sheet.bmp",                       40,   0, -1,   "sheet.bmp",              "s24/vlatlas.bmp"},
    {"short palette",                program::atlas,   "convert ../s8/vlatlas.bmp -colors 100 -type Palette -compress none BMP3:base.bmp && " PY "shortpal base.bmp sheet.bmp && " PY "shortpal-twin base.bmp twin.bmp",
                                                                                                                        40,   0,  1,   "sheet.bmp",              "@twin.bmp"},
    {"V5 RLE8 sheet, core mask",     program::chamber, "convert ../s8/vlchamber.bmp BMP:sheet.bmp && convert ../s8/vlmask.bmp BMP2:mask.bmp",
                                                                                                                       124,   1,  1,   "sheet.bmp mask.bmp",     "s8/vlchamber.bmp s8/vlmask.bmp"},
    {"RLE8 sheet",                   program::chamber, PY "rle8 ../s8/vlchamber.bmp sheet.bmp",                         40,   1,  1,   "sheet.bmp",              "s8/vlchamber.bmp"},
    {"top-down 24-bit sheet",        program::chamber, PY "topdown ../s24/vlchamber.bmp sheet.bmp",                     40,   0, -1,   "sheet.bmp",              "s24/vlchamber.bmp"},
    {"bit fields x-B-G-R sheet",     program::chamber, PY "xbgr ../s24/vlchamber.bmp sheet.bmp",                       124,   3,  1,   "sheet.bmp",              "s24/vlchamber.bmp"},
};
// clang-format on

std::uint32_t le32(const bytes& file, std::size_t at) {
    return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | std::uint32_t{file[at + 3]} << 24;
}

// The sheet names as seen from a run's folder inside the case's folder: the
// case's own files one level up, the demo sheets two.
std::vector<std::string> seen_from_run(const std::string& names, bool case_files) {
    std::vector<std::string> args;
    std::string word;
    for (const char c : names + " ") {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            if (case_files || word.starts_with("@"))
                args.push_back("../" + word.substr(word.starts_with("@") ? 1 : 0));
            else
                args.push_back("../../" + word);
            word.clear();
        }
    }
    return args;
}

// Runs the program in a fresh folder with the demo's PC/AT data; the sheet
// names are relative to the folder two levels up (case sheets: caseN/...).
run_result draw(program which, const fs::path& folder, const std::vector<std::string>& sheets) {
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(folder.parent_path().parent_path() / "s8"))
        if (entry.path().extension() == ".DNG")
            fs::copy_file(entry.path(), folder / entry.path().filename());
    std::vector<std::string> args = sheets;
    if (which == program::chamber) args.insert(args.begin(), "--enemy");
    return run_program(which == program::atlas ? vlatlas_path : vlchamber_path, args, folder);
}

result<bitmap_picture> read_path(const fs::path& path) { return load_bitmap(path.string()); }

TEST(BmpVariantSheets, PicturesFromAVariantEqualThoseFromItsV3Twin) {
    VL_REQUIRE_TOOL("convert");
    VL_REQUIRE_TOOL("python3");
    temp_dir top;
    for (const char* bits : {"1", "4", "8", "16", "24", "32"}) {
        const run_result made = run_program(
            vldemo_path, {(top.path() / (std::string("s") + bits)).string(), "--bits", bits},
            top.path());
        ASSERT_EQ(made.status, 0) << made.output;
    }
    int number = 0;
    for (const variant_case& c : variant_cases) {
        const std::string what =
            std::string(c.which == program::atlas ? "vlatlas, " : "vlchamber, ") + c.what;
        const fs::path folder = top.path() / ("case" + std::to_string(++number));
        fs::create_directories(folder);
        ASSERT_EQ(run_shell("cd '" + folder.string() + "' && VARIANT='" + variant_script + "' && " +
                            c.make_variant),
                  0)
            << what;
        // The tools made the kind of file the case is about.
        const bytes variant = read_file(folder / "sheet.bmp");
        ASSERT_GE(variant.size(), 54u) << what;
        EXPECT_EQ(le32(variant, 14), c.header_size) << what;
        if (c.header_size >= 40) {
            EXPECT_EQ(le32(variant, 30), c.compression) << what;
            EXPECT_EQ(static_cast<std::int32_t>(le32(variant, 22)) < 0, c.height_sign < 0) << what;
        }

        // The reader gives the twin's record, palette and pixels.
        const std::vector<std::string> variant_sheets = seen_from_run(c.variant_args, true);
        const std::vector<std::string> twin_sheets = seen_from_run(c.twin_args, false);
        fs::create_directories(folder / "variant");
        for (std::size_t i = 0; i < variant_sheets.size(); ++i) {
            const result<bitmap_picture> ours = read_path(folder / "variant" / variant_sheets[i]);
            const result<bitmap_picture> twin = read_path(folder / "variant" / twin_sheets[i]);
            ASSERT_TRUE(ours.ok() && twin.ok()) << what << ": " << variant_sheets[i];
            // Pixel densities are the writer's own; everything drawn depends on these.
            EXPECT_EQ(ours->info.width, twin->info.width) << what;
            EXPECT_EQ(ours->info.height, twin->info.height) << what;
            EXPECT_EQ(ours->info.bit_count, twin->info.bit_count) << what;
            EXPECT_TRUE(ours->palette == twin->palette) << what;
            EXPECT_TRUE(ours->pixels == twin->pixels) << what;
        }

        const run_result from_variant = draw(c.which, folder / "variant", variant_sheets);
        const run_result from_twin = draw(c.which, folder / "twin", twin_sheets);
        EXPECT_EQ(from_variant.status, 0) << what << "\n" << from_variant.output;
        EXPECT_EQ(from_variant.output, from_twin.output) << what;
        EXPECT_EQ(from_twin.status, 0) << what;
        const std::vector<std::string> names = vl::test::file_names(folder / "variant");
        EXPECT_EQ(names, vl::test::file_names(folder / "twin")) << what;
        int pictures = 0;
        for (const std::string& picture : names) {
            if (!picture.ends_with(".bmp")) continue;
            ++pictures;
            EXPECT_TRUE(read_file(folder / "variant" / picture) ==
                        read_file(folder / "twin" / picture))
                << what << ": " << picture;
        }
        EXPECT_EQ(pictures, c.which == program::atlas ? 64 : 176) << what;
    }
}

}  // namespace
}  // namespace vl::test
