// The bitmap module against independent decoders and encoders: ImageMagick
// writes V3 bitmaps we must read, decodes the bitmaps we write, and the public
// BMP suite supplies real files with reference pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bitmap.hpp"
#include "fixtures/bmp_fixture.hpp"
#include "support/support.hpp"

namespace vl {
namespace {

namespace fs = std::filesystem;
using test::bytes;
using test::file_ptr;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Raw channel bytes of a picture as ImageMagick decodes it ("rgb" or "rgba").
bytes magick_pixels(const fs::path& picture, const std::string& format) {
    std::string output;
    const int status =
        test::run_shell(quoted(test::find_tool("convert")) + " " + quoted(picture.string()) +
                            " -depth 8 " + format + ":- 2>/dev/null",
                        &output);
    EXPECT_EQ(status, 0) << picture;
    return bytes(output.begin(), output.end());
}

void run_convert(const std::string& arguments) {
    std::string output;
    ASSERT_EQ(
        test::run_shell(quoted(test::find_tool("convert")) + " " + arguments + " 2>&1", &output), 0)
        << arguments << "\n"
        << output;
}

struct decoded {
    bool ok = false;
    std::string output;
    std::vector<std::string> hints;
    bitmap_info info;
    bytes palette;
    bytes pixels;
};

decoded read_path(const fs::path& path) {
    decoded d;
    file_ptr file(std::fopen(path.c_str(), "rb"));
    EXPECT_TRUE(file) << path;
    if (!file) return d;
    result<bitmap_picture> read = read_bitmap(file.get());
    d.ok = read.ok();
    if (!read) {
        d.output = test::joined_lines(read.error().lines);
        d.hints = read.error().hints;
        return d;
    }
    d.output = test::joined_lines(read->warnings);
    d.info = read->info;
    d.palette = std::move(read->palette);
    d.pixels = std::move(read->pixels);
    return d;
}

// How a decoder widens the 5-bit channels of a 16-bit pixel to 8 bits.
using widen_fn = std::uint8_t (*)(unsigned);
std::uint8_t widen_replicate(unsigned v) { return static_cast<std::uint8_t>(v << 3 | v >> 2); }
std::uint8_t widen_rounded(unsigned v) { return static_cast<std::uint8_t>((v * 255 + 15) / 31); }

// Our decoded picture as red, green, blue (and, with alpha, the fourth byte of
// a 32-bit pixel), top row first like ImageMagick's raw output.
bytes channels_of(const bitmap_info& info, const bytes& palette, const bytes& pixels,
                  widen_fn widen, bool alpha = false) {
    bytes out;
    const int bpp = bytes_per_pixel(info.bit_count);
    const std::size_t count = std::size_t(info.width) * info.height;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = pixels.data() + i * bpp;
        switch (info.bit_count) {
            case 1:
            case 4:
            case 8: {
                const std::uint8_t* entry = palette.data() + 4 * p[0];
                out.insert(out.end(), {entry[2], entry[1], entry[0]});
                break;
            }
            case 16: {
                const unsigned word = p[0] | p[1] << 8;
                out.insert(out.end(),
                           {widen(word >> 10 & 31), widen(word >> 5 & 31), widen(word & 31)});
                break;
            }
            default:
                out.insert(out.end(), {p[2], p[1], p[0]});
                if (alpha && info.bit_count == 32) out.push_back(p[3]);
                break;
        }
    }
    return out;
}

// A binary PPM of width x height pixels drawn from `colours` distinct colours
// in an irregular order, every colour used.
void write_ppm(const fs::path& path, int width, int height, int colours) {
    std::string text = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    bytes data(text.begin(), text.end());
    std::uint32_t state = 99;
    for (int i = 0; i < width * height; ++i) {
        state = state * 1103515245u + 12345u;
        const int c = i < colours ? i : int(state >> 16) % colours;
        data.push_back(static_cast<std::uint8_t>(c * 37 % 256));
        data.push_back(static_cast<std::uint8_t>(c * 101 % 256));
        data.push_back(static_cast<std::uint8_t>(255 - c));
    }
    test::write_file(path, data);
}

// ---------------------------------------------------------------------------
// Files written by ImageMagick

TEST(BitmapInterop, ReadsEveryV3KindImageMagickWrites) {
    VL_REQUIRE_TOOL("convert");
    struct magick_case {
        const char* what;
        int colours;          // distinct colours in the source picture
        const char* options;  // ImageMagick options before the output name
        int bit_count;        // what ImageMagick writes for them
    };
    const magick_case cases[] = {
        {"2 colours", 2, "-type palette -colors 2 -depth 1 -compress none", 1},
        {"16 colours", 16, "-type palette -colors 16 -depth 4 -compress none", 4},
        {"7 colours in 16", 7, "-type palette -colors 16 -depth 4 -compress none", 4},
        {"256 colours", 256, "-type palette -colors 256 -depth 8 -compress none", 8},
        {"40 colours in 256", 40, "-type palette -depth 8 -compress none", 8},
        {"truecolour", 5000, "-type truecolor", 24},
        {"truecolour with alpha", 5000,
         "-alpha set -channel A -fx 'i/w' +channel -define bmp3:alpha=true", 32},
    };
    test::temp_dir dir;
    // Widths that need every amount of row padding in each bit count.
    for (const int width : {37, 38, 39, 40}) {
        const fs::path source = dir / ("source" + std::to_string(width) + ".ppm");
        for (const magick_case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", width " + std::to_string(width));
            write_ppm(source, width, 23, c.colours);
            const fs::path picture = dir / "magick.bmp";
            run_convert(quoted(source.string()) + " " + c.options + " " +
                        quoted("BMP3:" + picture.string()));
            const decoded d = read_path(picture);
            ASSERT_TRUE(d.ok) << d.output;
            EXPECT_EQ(d.output, "");
            ASSERT_EQ(d.info.bit_count, c.bit_count);
            EXPECT_EQ(d.info.width, width);
            EXPECT_EQ(d.info.height, 23);
            const bool alpha = c.bit_count == 32;
            EXPECT_EQ(channels_of(d.info, d.palette, d.pixels, widen_replicate, alpha),
                      magick_pixels(picture, alpha ? "rgba" : "rgb"));
        }
    }
}

// ---------------------------------------------------------------------------
// Files we write, decoded by ImageMagick

TEST(BitmapInterop, ImageMagickDecodesWhatWeWrite) {
    VL_REQUIRE_TOOL("convert");
    test::temp_dir dir;
    for (const int bit_count : {1, 4, 8, 16, 24, 32}) {
        for (const int width : {1, 9, 10, 13, 32}) {
            SCOPED_TRACE(std::to_string(bit_count) + " bits, width " + std::to_string(width));
            const test::bmp_picture picture = test::make_bmp_picture(width, 7, bit_count, 3);
            const std::optional<bitmap_info> header =
                init_bitmap_header(width, 7, static_cast<std::uint16_t>(bit_count));
            ASSERT_TRUE(header);
            const bitmap_info& info = *header;
            const fs::path path = dir / "ours.bmp";
            {
                file_ptr file(std::fopen(path.c_str(), "wb"));
                ASSERT_TRUE(file);
                ASSERT_TRUE(write_bitmap(file.get(), info, picture.palette, picture.pixels));
                ASSERT_EQ(std::fflush(file.get()), 0);
            }
            // ImageMagick takes the fourth byte of a 32-bit pixel as alpha.
            const bool alpha = bit_count == 32;
            EXPECT_EQ(magick_pixels(path, alpha ? "rgba" : "rgb"),
                      channels_of(info, picture.palette, picture.pixels, widen_replicate, alpha));
        }
    }
}

// ---------------------------------------------------------------------------
// The BMP suite

struct suite_case {
    const char* file;
    const char* reference;  // PNG in html/ for accepted files, else nullptr
    const char* output;     // every line read_bitmap returns
    // Largest difference of a channel from the reference: 1 where the file's
    // channels have more than 8 bits or an odd count the reference was not
    // made from (the reference is the picture before it was stored).
    int tolerance = 0;
    std::vector<std::string> hints{};  // of a kind of file that is not read
};

#define V3_ONLY \
    "error: check_bitmap_header() - not supported header type - support only Windows V3\n"
#define NO_COMPRESSION "error: check_bitmap_header() - not support compression\n"
#define UNKNOWN_BITS "error: check_bitmap_header() - unknown bit count\n"
#define READER_LINE "error: read_bitmap() - can't read bitmap header\n"
#define DATA_LINE "error: read_bitmap() - can't read bitmap data\n"
#define SAVE_AS_PNG \
    "save the sheet as PNG, or as a plain BMP (Windows V3, uncompressed), and give that file"

const suite_case suite_cases[] = {
    // Plain V3 files.
    {"g/pal1.bmp", "pal1.png", ""},
    {"g/pal1bg.bmp", "pal1bg.png", ""},
    {"g/pal1wb.bmp", "pal1.png", ""},
    {"g/pal8-0.bmp", "pal8.png",
     "warning: check_bitmap_header() - data length is 0 ... corrected: 0x2000\n"},
    {"g/rgb16.bmp", "rgb16.png", ""},
    {"g/rgb24.bmp", "rgb24.png", ""},
    {"g/rgb32.bmp", "rgb24.png", ""},
    {"q/rgb16faketrns.bmp", "rgb16.png", ""},
    {"q/rgb32fakealpha.bmp", "rgb24.png", ""},
    {"b/baddens1.bmp", "pal1.png", ""},
    {"b/baddens2.bmp", "pal1.png", ""},
    {"b/badfilesize.bmp", "pal1.png",
     "warning: check_bitmap_header() - file length 0x7DDDDDDD > 0x43E\n"},
    // Palettes shorter (or longer) than 2^bit_count entries, pixels behind a gap.
    {"g/pal4.bmp", "pal4.png", ""},
    {"g/pal4gs.bmp", "pal4gs.png", ""},
    {"g/pal8.bmp", "pal8.png", ""},
    {"g/pal8gs.bmp", "pal8gs.png", ""},
    {"g/pal8nonsquare.bmp", "pal8nonsquare-e.png", ""},
    {"g/pal8w124.bmp", "pal8w124.png", ""},
    {"g/pal8w125.bmp", "pal8w125.png", ""},
    {"g/pal8w126.bmp", "pal8w126.png", ""},
    {"g/rgb24pal.bmp", "rgb24.png", ""},
    {"q/pal1p1.bmp", "pal1p1.png", ""},
    {"q/pal8offs.bmp", "pal8.png", ""},
    {"q/pal8oversizepal.bmp", "pal8.png", ""},
    {"q/rgb24largepal.bmp", "rgb24.png", ""},
    // Other headers, top-down rows.
    {"g/pal8os2.bmp", "pal8.png", ""},
    {"q/pal8os2sp.bmp", "pal8.png", ""},
    {"g/pal8v4.bmp", "pal8.png", ""},
    {"g/pal8v5.bmp", "pal8.png", ""},
    {"g/pal8topdown.bmp", "pal8.png", ""},
    // An ICC profile behind the pixels lengthens the file.
    {"q/rgb24prof.bmp", "rgb24.png",
     "warning: check_bitmap_header() - file length 0x6C86 > 0x608A\n"},
    {"q/rgb24lprof.bmp", "rgb24.png",
     "warning: check_bitmap_header() - file length 0x60A7 > 0x608A\n"},
    // Run lengths; pixels the runs skip are index 0.
    {"g/pal4rle.bmp", "pal4.png", ""},
    {"g/pal8rle.bmp", "pal8.png", ""},
    {"q/pal4rlecut.bmp", "pal4rlecut.png", ""},
    {"q/pal4rletrns.bmp", "pal4rletrns-0.png", ""},
    {"q/pal8rlecut.bmp", "pal8rlecut.png", ""},
    {"q/pal8rletrns.bmp", "pal8rletrns-0.png", ""},
    // Bit fields: the plain 16/32-bit masks, and others as 24 bits. Alpha is
    // not read: pixels the reference shows transparent are not compared.
    {"g/rgb16bfdef.bmp", "rgb16.png", ""},
    {"g/rgb32bfdef.bmp", "rgb24.png", ""},
    {"g/rgb16-565.bmp", "rgb16-565.png", ""},
    {"g/rgb16-565pal.bmp", "rgb16-565.png", ""},
    {"g/rgb32bf.bmp", "rgb24.png", ""},
    {"q/rgb16-231.bmp", "rgb16-231.png", ""},
    {"q/rgb16-3103.bmp", "rgb16-3103.png", ""},
    {"q/rgb32-xbgr.bmp", "rgb24.png", ""},
    {"q/rgb32h52.bmp", "rgb24.png", ""},
    {"q/rgba16-1924.bmp", "rgba16-1924.png", ""},
    {"q/rgba16-4444.bmp", "rgba16-4444.png", ""},
    {"q/rgba16-5551.bmp", "rgba16-5551.png", ""},
    {"q/rgba32-1.bmp", "rgba32.png", ""},
    {"q/rgba32-2.bmp", "rgba32.png", ""},
    {"q/rgba32-1010102.bmp", "rgba32-1010102.png", ""},
    {"q/rgba32abf.bmp", "rgba32.png", ""},
    {"q/rgba32h56.bmp", "rgba32.png", ""},
    {"q/rgb32-111110.bmp", "rgb24.png", "", 1},
    {"q/rgb32-7187.bmp", "rgb32-7187.png", "", 1},
    {"q/rgba32-61754.bmp", "rgba32-61754.png", "", 1},
    {"q/rgba32-81284.bmp", "rgba32-81284.png", "", 1},
    // An ICC profile that swaps red and green is not applied.
    {"q/rgb24prof2.bmp", nullptr, "warning: check_bitmap_header() - file length 0x62A6 > 0x608A\n"},
    // Kinds of file still not read: the message of old, then two hints.
    {"q/pal1huffmsb.bmp",
     nullptr,
     V3_ONLY READER_LINE,
     0,
     {"a BMP file with a 64-byte information header is not read", SAVE_AS_PNG}},
    {"q/pal8os2v2-16.bmp",
     nullptr,
     V3_ONLY READER_LINE,
     0,
     {"a BMP file with a 16-byte information header is not read", SAVE_AS_PNG}},
    {"q/pal8os2v2-sz.bmp",
     nullptr,
     V3_ONLY READER_LINE,
     0,
     {"a BMP file with a 64-byte information header is not read", SAVE_AS_PNG}},
    {"q/pal8os2v2.bmp",
     nullptr,
     V3_ONLY READER_LINE,
     0,
     {"a BMP file with a 64-byte information header is not read", SAVE_AS_PNG}},
    {"q/rgb24rle24.bmp",
     nullptr,
     V3_ONLY READER_LINE,
     0,
     {"a BMP file with a 64-byte information header is not read", SAVE_AS_PNG}},
    {"b/badheadersize.bmp",
     nullptr,
     V3_ONLY READER_LINE,
     0,
     {"a BMP file with a 66-byte information header is not read", SAVE_AS_PNG}},
    {"q/rgb24jpeg.bmp",
     nullptr,
     NO_COMPRESSION READER_LINE,
     0,
     {"a BMP file with compression 4 (JPEG or RLE24) at 0 bits per pixel is not read",
      SAVE_AS_PNG}},
    {"q/rgb24png.bmp",
     nullptr,
     NO_COMPRESSION READER_LINE,
     0,
     {"a BMP file with compression 5 (PNG) at 0 bits per pixel is not read", SAVE_AS_PNG}},
    {"b/rgb16-880.bmp",
     nullptr,
     NO_COMPRESSION READER_LINE,
     0,
     {"a BMP file whose bit-field masks leave out a colour or overlap is not read", SAVE_AS_PNG}},
    {"q/pal2.bmp",
     nullptr,
     UNKNOWN_BITS READER_LINE,
     0,
     {"a BMP file of 2 bits per pixel is not read", SAVE_AS_PNG}},
    {"q/pal2color.bmp",
     nullptr,
     UNKNOWN_BITS READER_LINE,
     0,
     {"a BMP file of 2 bits per pixel is not read", SAVE_AS_PNG}},
    {"q/rgba64.bmp",
     nullptr,
     UNKNOWN_BITS READER_LINE,
     0,
     {"a BMP file of 64 bits per pixel is not read", SAVE_AS_PNG}},
    {"b/badbitcount.bmp",
     nullptr,
     UNKNOWN_BITS READER_LINE,
     0,
     {"a BMP file of 30000 bits per pixel is not read", SAVE_AS_PNG}},
    // Runs that leave the picture.
    {"b/badrle.bmp", nullptr, DATA_LINE},
    {"b/badrle4.bmp", nullptr, DATA_LINE},
    {"b/badrle4bis.bmp", nullptr, DATA_LINE},
    {"b/badrle4ter.bmp", nullptr, DATA_LINE},
    {"b/badrlebis.bmp", nullptr, DATA_LINE},
    {"b/badrleter.bmp", nullptr, DATA_LINE},
    // Pixels past the end of a short palette.
    {"b/pal8badindex.bmp", nullptr, DATA_LINE},
    // Lying or impossible sizes.
    {"q/pal8os2-hs.bmp", nullptr,
     "error: check_bitmap_header() - file length 0x1A < 0x231A\n" READER_LINE},
    {"q/pal8os2-sz.bmp", nullptr,
     "error: check_bitmap_header() - file length 0x1A < 0x231A\n" READER_LINE},
    {"q/pal8os2v2-40sz.bmp", nullptr,
     "error: check_bitmap_header() - file length 0x36 < 0x2426\n" READER_LINE},
    {"b/badpalettesize.bmp", nullptr,
     "error: check_bitmap_header() - offset size 0x426 != 0x48D04906\n" READER_LINE},
    {"b/rletopdown.bmp", nullptr,
     "error: check_bitmap_header() - not supported size 127 x -64\n" READER_LINE},
    {"b/badwidth.bmp", nullptr,
     "error: check_bitmap_header() - not supported size -127 x 64\n" READER_LINE},
    {"b/reallybig.bmp", nullptr,
     "error: check_bitmap_header() - size 3000000 x 2000000 too large\n" READER_LINE},
    {"b/badbitssize.bmp", nullptr,
     "error: check_bitmap_header() - data length 0x7EEEEEEE != 0x400\n" READER_LINE},
    {"b/badplanes.bmp", nullptr, READER_LINE},
    {"b/shortfile.bmp", nullptr, DATA_LINE},
};

// The reference's red, green and blue where it is not transparent, against
// ours at the same pixels; the number of channels further apart than
// tolerance.
std::size_t channels_apart(const bytes& reference_rgba, const bytes& ours_rgb, int tolerance) {
    std::size_t apart = 0;
    for (std::size_t i = 0; i < ours_rgb.size() / 3; ++i) {
        if (reference_rgba[4 * i + 3] == 0) continue;
        for (std::size_t c = 0; c < 3; ++c)
            if (std::abs(reference_rgba[4 * i + c] - ours_rgb[3 * i + c]) > tolerance) ++apart;
    }
    return apart;
}

TEST(BitmapSuite, EveryFileIsDecodedToItsReferenceOrRejected) {
    VL_REQUIRE_ORACLES();
    VL_REQUIRE_TOOL("convert");
    const fs::path suite = test::oracles_dir() / "bmpsuite";
    std::size_t listed = 0;
    for (const suite_case& c : suite_cases) {
        SCOPED_TRACE(c.file);
        ++listed;
        const decoded d = read_path(suite / c.file);
        EXPECT_EQ(d.output, c.output);
        EXPECT_EQ(d.hints, c.hints);
        if (c.reference == nullptr) {
            // Refused, or (a colour profile) read but without a reference to match.
            EXPECT_EQ(d.ok, std::string(c.output).find("error:") == std::string::npos);
            continue;
        }
        ASSERT_TRUE(d.ok);
        const bytes reference = magick_pixels(suite / "html" / c.reference, "rgba");
        const bytes ours = channels_of(d.info, d.palette, d.pixels, widen_rounded);
        // The reference pictures widen 16-bit channels with rounding; a 16-bit
        // pixel's unused top bit must not matter.
        ASSERT_EQ(reference.size(), ours.size() / 3 * 4);
        EXPECT_EQ(channels_apart(reference, ours, c.tolerance), 0u);
    }
    // Every .bmp of the suite is in the table, so a new file cannot slip by.
    std::size_t present = 0;
    for (const char* folder : {"g", "q", "b"}) {
        for (const auto& entry : fs::directory_iterator(suite / folder)) {
            if (entry.path().extension() == ".bmp") ++present;
        }
    }
    EXPECT_EQ(present, listed);
}

}  // namespace
}  // namespace vl
