// PNG shape and mask sheets through the real programs. Oracle: the pictures
// drawn from a PNG sheet must equal, byte for byte, those drawn from the BMP
// file that ImageMagick converts the PNG to (the alpha of an RGBA sheet against
// a separate 1-bit mask BMP that ImageMagick extracts from it). The PNG sheets
// are made from the demo sheets by ImageMagick and Pillow, in every colour type
// and bit depth. Damaged PNG files (built byte by byte here) must each end the
// run with its line and the sheet-read status before any picture is written,
// and the checks of a BMP sheet's size apply to a PNG sheet alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/dungeon_fixture.hpp"
#include "fixtures/png_fixture.hpp"
#include "support/support.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

const std::string vldemo_path = VLDEMO_PATH;
const char* const pillow_python = "/usr/bin/python3";

enum class program { atlas, chamber };

// One PNG sheet against its BMP twin. The commands run in the case's folder,
// where the demo sheets of each bit count are ../s1, ../s4, ../s8 and ../s24;
// they write sheet.png and sheet.bmp (and mask.bmp where a case needs it).
struct oracle_case {
    const char* what;
    program which;
    const char* make_png;
    const char* make_bmp;
    std::uint8_t bit_depth;    // what sheet.png must say in its header
    std::uint8_t colour_type;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    const char* png_args;      // the sheet file names for each run
    const char* bmp_args;
};

// ImageMagick's BMP3 writer keeps a palette PNG's palette (padded to the bit
// count's entries), writes grey as the 256-entry grey palette, RGB as 24 bits.
#define PALETTE_BMP "convert sheet.png -type Palette -compress none BMP3:sheet.bmp"
#define GREY_BMP "convert sheet.png -depth 8 -type Grayscale -compress none BMP3:sheet.bmp"
// Grey of 4 or 16 bits: ImageMagick writes it with a palette of that depth's
// greys, so Pillow reads it (scaled up to 8 bits, or by the high byte), writes
// it as an 8-bit grey BMP and ImageMagick rewrites that as a plain BMP3 file.
#define PILLOW_GREY_BMP                                                                    \
    "/usr/bin/python3 -c \"from PIL import Image; im = Image.open('sheet.png'); (im if "   \
    "im.mode == 'L' else im.point(lambda v: v / 256).convert('L')).save('grey.bmp')\" && " \
    "convert grey.bmp -type Palette -compress none BMP3:sheet.bmp"
#define RGB_BMP \
    "convert sheet.png -alpha off -depth 8 -type TrueColor -compress none BMP3:sheet.bmp"
// The mask of a sheet with alpha: black (opaque) where alpha is high, white
// (transparent) where it is low, 1 bit.
#define ALPHA_MASK_BMP                                                                      \
    "convert sheet.png -alpha extract -negate -threshold 50% -type Bilevel -compress none " \
    "BMP3:mask.bmp"
// The demo room sheet with the demo mask as its alpha (white, transparent: 0).
#define WITH_ALPHA(source, format)                           \
    "convert ../s8/" source                                  \
    " \\( ../s8/vlmask.bmp -negate \\) -alpha off -compose " \
    "CopyOpacity -composite " format

// clang-format off
const oracle_case oracle_cases[] = {
    // what                     program           make sheet.png                                                                                  make the BMP twin              depth type  PNG run                 BMP run
    {"1-bit palette",           program::atlas,   "convert ../s1/vlatlas.bmp -define png:color-type=3 -define png:bit-depth=1 sheet.png",          PALETTE_BMP,                    1, 3, "sheet.png",             "sheet.bmp"},
    {"2-bit palette",           program::atlas,   "convert ../s4/vlatlas.bmp -colors 4 PNG8:four.png && /usr/bin/python3 -c \"from PIL import Image; Image.open('four.png').save('sheet.png', bits=2)\"",
                                                                                                                                                  PALETTE_BMP,                    2, 3, "sheet.png",             "sheet.bmp"},
    {"4-bit palette",           program::atlas,   "convert ../s4/vlatlas.bmp -define png:color-type=3 -define png:bit-depth=4 sheet.png",          PALETTE_BMP,                    4, 3, "sheet.png",             "sheet.bmp"},
    {"8-bit palette",           program::atlas,   "convert ../s8/vlatlas.bmp -define png:color-type=3 -define png:bit-depth=8 sheet.png",          PALETTE_BMP,                    8, 3, "sheet.png",             "sheet.bmp"},
    {"1-bit palette interlaced",program::atlas,   "convert ../s1/vlatlas.bmp -interlace PNG -define png:color-type=3 -define png:bit-depth=1 sheet.png", PALETTE_BMP,               1, 3, "sheet.png",             "sheet.bmp"},
    {"8-bit grey",              program::atlas,   "convert ../s8/vlatlas.bmp -colorspace Gray -define png:color-type=0 -define png:bit-depth=8 sheet.png", GREY_BMP,                8, 0, "sheet.png",             "sheet.bmp"},
    {"4-bit grey",              program::atlas,   "convert ../s8/vlatlas.bmp -colorspace Gray -depth 4 -define png:color-type=0 -define png:bit-depth=4 sheet.png", PILLOW_GREY_BMP,      4, 0, "sheet.png",             "sheet.bmp"},
    {"16-bit grey",             program::atlas,   "convert ../s8/vlatlas.bmp -colorspace Gray -depth 16 -define png:color-type=0 -define png:bit-depth=16 sheet.png", PILLOW_GREY_BMP,   16, 0, "sheet.png",             "sheet.bmp"},
    {"RGB",                     program::atlas,   "convert ../s24/vlatlas.bmp -define png:color-type=2 sheet.png",                                RGB_BMP,                        8, 2, "sheet.png",             "sheet.bmp"},
    {"RGB interlaced",          program::atlas,   "convert ../s24/vlatlas.bmp -interlace PNG -define png:color-type=2 sheet.png",                 RGB_BMP,                        8, 2, "sheet.png",             "sheet.bmp"},
    {"RGB 16-bit",              program::atlas,   "convert ../s24/vlatlas.bmp -depth 16 PNG48:sheet.png",                                         RGB_BMP,                       16, 2, "sheet.png",             "sheet.bmp"},
    {"RGBA: the colour",        program::atlas,   WITH_ALPHA("vlatlas.bmp", "PNG32:sheet.png"),                                                   RGB_BMP,                        8, 6, "sheet.png",             "sheet.bmp"},
    {"8-bit palette",           program::chamber, "convert ../s8/vlchamber.bmp -define png:color-type=3 -define png:bit-depth=8 sheet.png",        PALETTE_BMP,                    8, 3, "sheet.png",             "sheet.bmp"},
    {"8-bit grey",              program::chamber, "convert ../s8/vlchamber.bmp -colorspace Gray -define png:color-type=0 -define png:bit-depth=8 sheet.png", GREY_BMP,              8, 0, "sheet.png",             "sheet.bmp"},
    {"RGB 16-bit",              program::chamber, "convert ../s24/vlchamber.bmp -depth 16 PNG48:sheet.png",                                       RGB_BMP,                       16, 2, "sheet.png",             "sheet.bmp"},
    {"RGBA: alpha as the mask", program::chamber, WITH_ALPHA("vlchamber.bmp", "PNG32:sheet.png"),                                                 RGB_BMP " && " ALPHA_MASK_BMP,  8, 6, "sheet.png",             "sheet.bmp mask.bmp"},
    {"RGBA 16-bit: alpha mask", program::chamber, WITH_ALPHA("vlchamber.bmp", "-depth 16 PNG64:sheet.png"),                                       RGB_BMP " && " ALPHA_MASK_BMP, 16, 6, "sheet.png",             "sheet.bmp mask.bmp"},
    {"grey+alpha: alpha mask",  program::chamber, WITH_ALPHA("vlchamber.bmp", "-colorspace Gray -define png:color-type=4 sheet.png"),             GREY_BMP " && " ALPHA_MASK_BMP, 8, 4, "sheet.png",             "sheet.bmp mask.bmp"},
    // A mask file wins over the alpha: here a mask unlike the alpha (turned around).
    {"RGBA and a mask file",    program::chamber, WITH_ALPHA("vlchamber.bmp", "PNG32:sheet.png") " && convert ../s8/vlmask.bmp -flop -type Bilevel -compress none BMP3:other.bmp",
                                                                                                                                                  RGB_BMP,                        8, 6, "sheet.png other.bmp",   "sheet.bmp other.bmp"},
    {"1-bit palette mask file", program::chamber, "convert ../s8/vlmask.bmp -define png:color-type=3 -define png:bit-depth=1 mask.png && cp ../s8/vlchamber.bmp sheet.bmp",
                                                                                                                                                  "convert mask.png -type Palette -compress none BMP3:mask.bmp", 0, 0, "sheet.bmp mask.png", "sheet.bmp mask.bmp"},
};
// clang-format on

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text + " ") {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            words.push_back("../" + word);
            word.clear();
        }
    }
    return words;
}

class PngSheetOracle : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new temp_dir;
        for (const char* bits : {"1", "4", "8", "24"}) {
            const run_result made = run_program(
                vldemo_path,
                {(folder_->path() / (std::string("s") + bits)).string(), "--bits", bits},
                folder_->path());
            ASSERT_EQ(made.status, 0) << made.output;
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static temp_dir* folder_;
};

temp_dir* PngSheetOracle::folder_ = nullptr;

// Runs the program in a fresh folder beside the sheets with the demo's PC/AT
// data, with the sheet arguments given.
run_result draw(program which, const fs::path& folder, const std::string& sheets) {
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(folder.parent_path().parent_path() / "s8"))
        if (entry.path().extension() == ".DNG")
            fs::copy_file(entry.path(), folder / entry.path().filename());
    std::vector<std::string> args = split_words(sheets);
    if (which == program::chamber) args.insert(args.begin(), "--enemy");
    return run_program(which == program::atlas ? vlatlas_path : vlchamber_path, args, folder);
}

TEST_F(PngSheetOracle, PicturesFromAPngSheetEqualThoseFromItsBmpTwin) {
    VL_REQUIRE_TOOL("convert");
    if (run_shell(std::string(pillow_python) + " -c 'import PIL' 2>/dev/null") != 0) {
        if (under_ci()) FAIL() << "Pillow missing (python3-pil)";
        GTEST_SKIP() << "Pillow missing (python3-pil)";
    }
    int number = 0;
    for (const oracle_case& c : oracle_cases) {
        const std::string what =
            std::string(c.which == program::atlas ? "vlatlas, " : "vlchamber, ") + c.what;
        const fs::path folder = folder_->path() / ("case" + std::to_string(++number));
        fs::create_directories(folder);
        const std::string in_folder = "cd '" + folder.string() + "' && ";
        ASSERT_EQ(run_shell(in_folder + c.make_png), 0) << what;
        ASSERT_EQ(run_shell(in_folder + c.make_bmp), 0) << what;
        // The tools made the kind of PNG file the case is about.
        if (c.bit_depth != 0) {
            const bytes png = read_file(folder / "sheet.png");
            ASSERT_GE(png.size(), 26u) << what;
            EXPECT_EQ(png[24], c.bit_depth) << what;
            EXPECT_EQ(png[25], c.colour_type) << what;
        }
        const run_result from_png = draw(c.which, folder / "png", c.png_args);
        const run_result from_bmp = draw(c.which, folder / "bmp", c.bmp_args);
        EXPECT_EQ(from_png.status, 0) << what << "\n" << from_png.output;
        EXPECT_EQ(from_png.output, from_bmp.output) << what;
        EXPECT_EQ(from_bmp.status, 0) << what;
        const std::vector<std::string> names = vl::test::file_names(folder / "png");
        EXPECT_EQ(names, vl::test::file_names(folder / "bmp")) << what;
        int pictures = 0;
        for (const std::string& name : names) {
            if (!name.ends_with(".bmp")) continue;
            ++pictures;
            EXPECT_TRUE(read_file(folder / "png" / name) == read_file(folder / "bmp" / name))
                << what << ": " << name;
        }
        EXPECT_EQ(pictures, c.which == program::atlas ? 64 : 176) << what;
    }
}

// Without its mask, the RGBA room sheet draws other pictures: the alpha is
// really what made the pictures of the alpha cases equal.
TEST_F(PngSheetOracle, TheAlphaMaskMatters) {
    VL_REQUIRE_TOOL("convert");
    const fs::path folder = folder_->path() / "alpha";
    fs::create_directories(folder);
    ASSERT_EQ(run_shell("cd '" + folder.string() + "' && " +
                        WITH_ALPHA("vlchamber.bmp", "PNG32:sheet.png") " && " RGB_BMP),
              0);
    ASSERT_EQ(draw(program::chamber, folder / "png", "sheet.png").status, 0);
    ASSERT_EQ(draw(program::chamber, folder / "bmp", "sheet.bmp").status, 0);
    int differing = 0;
    for (const std::string& name : vl::test::file_names(folder / "png"))
        if (name.ends_with(".bmp") &&
            read_file(folder / "png" / name) != read_file(folder / "bmp" / name))
            ++differing;
    EXPECT_GT(differing, 0);
}

// ------------------------------------------------------------ damaged files

// A 256 x 320 palette sheet of 16-pixel cells, each cell its own index.
bytes good_rows(std::uint32_t width, std::uint32_t height) {
    bytes rows;
    for (std::uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);  // filter: none
        for (std::uint32_t x = 0; x < width; ++x)
            rows.push_back(static_cast<std::uint8_t>((x / 16 + y / 16 * 16) & 255));
    }
    return rows;
}

bytes grey_palette() {
    bytes palette;
    for (int i = 0; i < 256; ++i)
        palette.insert(palette.end(),
                       {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                        static_cast<std::uint8_t>(i * 7)});
    return palette;
}

bytes sheet_png(std::uint32_t width, std::uint32_t height) {
    return png_file({width, height, 8, 3, 0}, grey_palette(), good_rows(width, height));
}

// The file with the IHDR fields replaced (its CRC made right again).
bytes with_header(bytes file, const png_header& header) {
    const bytes replaced = png_file(header, {}, {});
    std::copy(replaced.begin() + 8, replaced.begin() + 33, file.begin() + 8);
    return file;
}

bytes flipped(bytes file, std::size_t at) {
    file[at] ^= 0xFF;
    return file;
}

bytes cut(bytes file, std::size_t length) {
    file.resize(length);
    return file;
}

// Bytes of signature and IHDR chunk: the PLTE chunk follows.
constexpr std::size_t ihdr_end = 33;

struct damaged_case {
    const char* what;
    bytes file;
    std::string line;  // before "error: read 'sheet.png'"
};

std::vector<damaged_case> damaged_cases() {
    const bytes good = sheet_png(256, 320);
    const std::size_t idat = ihdr_end + 12 + 768;  // IDAT chunk's length field
    return {
        {"cut in the pixel data", cut(good, good.size() / 2),
         "error: read_png() - end of stream\n"},
        {"cut after the header", cut(good, ihdr_end), "error: read_png() - end of stream\n"},
        {"the signature only", cut(good, 8), "error: read_png() - end of stream\n"},
        {"IHDR CRC broken", flipped(good, ihdr_end - 1),
         "error: read_png() - invalid chunk checksum\n"},
        {"IDAT CRC broken", flipped(good, good.size() - 13),
         "error: read_png() - invalid chunk checksum\n"},
        {"a pixel data byte changed", flipped(good, idat + 200),
         "error: read_png() - invalid chunk checksum\n"},
        {"(2^31 - 1) x (2^31 - 1)", with_header(good, {0x7FFFFFFFu, 0x7FFFFFFFu, 8, 3, 0}),
         "error: read_png() - size 2147483647 x 2147483647 too large\n"},
        {"60000 x 60000 RGB, 10 GB", with_header(good, {60000, 60000, 8, 2, 0}),
         "error: read_png() - size 60000 x 60000 too large\n"},
        {"2^31 wide", with_header(good, {0x80000000u, 1, 8, 3, 0}),
         "error: read_png() - invalid image width\n"},
        {"zero width", with_header(good, {0, 320, 8, 3, 0}),
         "error: read_png() - invalid image width\n"},
        {"zero height", with_header(good, {256, 0, 8, 3, 0}),
         "error: read_png() - invalid image height\n"},
        {"bit depth 3", with_header(good, {256, 320, 3, 3, 0}),
         "error: read_png() - invalid bit depth\n"},
        {"colour type 5", with_header(good, {256, 320, 8, 5, 0}),
         "error: read_png() - invalid color type\n"},
        {"palette without PLTE", png_file({256, 320, 8, 3, 0}, {}, good_rows(256, 320)),
         "error: read_png() - missing PLTE for indexed image\n"},
        {"rows of a narrower picture",
         png_file({256, 320, 8, 3, 0}, grey_palette(), good_rows(128, 320)),
         "error: read_png() - invalid scanline filter\n"},
    };
}

struct program_case {
    program which;
    const std::string& path;
    int status;
};

TEST(PngSheetDamaged, EachGivesItsLineAndTheSheetStatusWithoutAPicture) {
    const program_case programs[] = {{program::atlas, vlatlas_path, 1},
                                     {program::chamber, vlchamber_path, 2}};
    for (const damaged_case& c : damaged_cases()) {
        for (const program_case& p : programs) {
            temp_dir dir;
            write_dungeon_files(dir.path(), make_dungeon_content(5));
            write_file(dir / "sheet.png", c.file);
            const run_result run = run_program(p.path, {"sheet.png"}, dir.path());
            const std::string what =
                std::string(p.which == program::atlas ? "vlatlas: " : "vlchamber: ") + c.what;
            EXPECT_EQ(run.output, c.line + "error: read 'sheet.png'\n") << what;
            EXPECT_EQ(run.status, p.status) << what;
            for (const std::string& name : vl::test::file_names(dir.path()))
                EXPECT_FALSE(name.ends_with(".bmp")) << what << ": " << name;
        }
    }
}

// The mask file of vlchamber is read the same way, named in its own line.
TEST(PngSheetDamaged, ADamagedMaskFileIsNamed) {
    temp_dir dir;
    write_dungeon_files(dir.path(), make_dungeon_content(5));
    write_file(dir / "sheet.png", sheet_png(256, 256));
    write_file(dir / "mask.png", flipped(sheet_png(256, 256), ihdr_end - 1));
    const run_result run = run_program(vlchamber_path, {"sheet.png", "mask.png"}, dir.path());
    EXPECT_EQ(run.output, "error: read_png() - invalid chunk checksum\nerror: read 'mask.png'\n");
    EXPECT_EQ(run.status, 2);
}

// The size checks of a BMP sheet apply to a PNG sheet alike; sheets of the
// right size are drawn.
TEST(PngSheetDamaged, SizeChecksOfBmpSheetsApply) {
    struct size_case {
        program which;
        std::uint32_t width, height;
        std::vector<std::string> args;
        std::string output;
        int status;
    };
    const size_case cases[] = {
        {program::atlas, 40, 320, {"sheet.png"}, "error: shape bitmap size\n", 1},
        {program::atlas, 8, 320, {"sheet.png"}, "error: illegal shape bitmap is too small\n", 1},
        {program::atlas, 256, 19, {"sheet.png"}, "error: illegal shape bitmap is too small\n", 1},
        {program::chamber, 250, 256, {"sheet.png"}, "error: shape size\n", 2},
        {program::chamber,
         256,
         300,
         {"--shape-size", "16", "20", "sheet.png"},
         "error: shape size\n",
         2},
        {program::chamber, 256, 256, {"sheet.png", "small.png"}, "error: mask size\n", 2},
        {program::atlas, 256, 330, {"sheet.png"}, "", 0},
        {program::chamber, 256, 300, {"--shape-size", "16", "16", "sheet.png"}, "", 0},
    };
    for (const size_case& c : cases) {
        temp_dir dir;
        write_dungeon_files(dir.path(), make_dungeon_content(5));
        write_file(dir / "sheet.png", sheet_png(c.width, c.height));
        write_file(dir / "small.png", sheet_png(256, 128));
        const run_result run = run_program(
            c.which == program::atlas ? vlatlas_path : vlchamber_path, c.args, dir.path());
        EXPECT_EQ(run.output, c.output) << c.width << " x " << c.height;
        EXPECT_EQ(run.status, c.status) << c.width << " x " << c.height;
    }
}

}  // namespace
}  // namespace vl::test
