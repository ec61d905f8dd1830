// The bitmap module against independent decoders and encoders: ImageMagick
// writes V3 bitmaps we must read, decodes the bitmaps we write, and the public
// BMP suite supplies real files with reference pictures.
#include <gtest/gtest.h>

#include <cstdio>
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
};

#define V3_ONLY \
    "error: check_bitmap_header() - not supported header type - support only Windows V3\n"
#define NO_COMPRESSION "error: check_bitmap_header() - not support compression\n"
#define UNKNOWN_BITS "error: check_bitmap_header() - unknown bit count\n"
#define READER_LINE "error: read_bitmap() - can't read bitmap header\n"

const suite_case suite_cases[] = {
    // Accepted: 2^bit_count palette entries (or none), uncompressed, bottom-up.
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
    // Palettes shorter (or longer) than 2^bit_count entries, or pixels behind a
    // gap: the offset check refuses them.
    {"g/pal4.bmp", nullptr,
     "error: check_bitmap_header() - offset size 0x66 != 0x76\n" READER_LINE},
    {"g/pal4gs.bmp", nullptr,
     "error: check_bitmap_header() - offset size 0x66 != 0x76\n" READER_LINE},
    {"g/pal8.bmp", nullptr,
     "error: check_bitmap_header() - offset size 0x426 != 0x436\n" READER_LINE},
    {"g/pal8gs.bmp", nullptr,
     "error: check_bitmap_header() - offset size 0x426 != 0x436\n" READER_LINE},
    {"g/pal8nonsquare.bmp", nullptr,
     "error: check_bitmap_header() - offset size 0x426 != 0x436\n" READER_LINE},
    {"g/pal8w124.bmp", nullptr,
     "error: check_bitmap_header() - offset size 0x426 != 0x436\n" READER_LINE},
    {"g/pal8w125.bmp", nullptr,
     "error: check_bitmap_header() - offset size 0x426 != 0x436\n" READER_LINE},
    {"g/pal8w126.bmp", nullptr,
     "error: check_bitmap_header() - offset size 0x426 != 0x436\n" READER_LINE},
    {"g/rgb24pal.bmp", nullptr,
     "error: check_bitmap_header() - offset size 0x436 != 0x36\n" READER_LINE},
    {"q/pal1p1.bmp", nullptr,
     "error: check_bitmap_header() - offset size 0x3A != 0x3E\n" READER_LINE},
    {"q/pal8offs.bmp", nullptr,
     "error: check_bitmap_header() - offset size 0x48A != 0x436\n" READER_LINE},
    {"q/pal8os2v2-40sz.bmp", nullptr,
     "error: check_bitmap_header() - offset size 0x426 != 0x436\n" READER_LINE},
    {"q/pal8oversizepal.bmp", nullptr,
     "error: check_bitmap_header() - offset size 0x4E6 != 0x436\n" READER_LINE},
    {"q/rgb24largepal.bmp", nullptr,
     "error: check_bitmap_header() - offset size 0x4E6 != 0x36\n" READER_LINE},
    {"b/badpalettesize.bmp", nullptr,
     "error: check_bitmap_header() - offset size 0x426 != 0x436\n" READER_LINE},
    {"b/pal8badindex.bmp", nullptr,
     "error: check_bitmap_header() - offset size 0x1CA != 0x436\n" READER_LINE},
    // Other header kinds.
    {"g/pal8os2.bmp", nullptr, V3_ONLY READER_LINE},
    {"g/pal8v4.bmp", nullptr, V3_ONLY READER_LINE},
    {"g/pal8v5.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/pal1huffmsb.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/pal8os2-hs.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/pal8os2-sz.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/pal8os2sp.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/pal8os2v2-16.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/pal8os2v2-sz.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/pal8os2v2.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/rgb24jpeg.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/rgb24lprof.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/rgb24png.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/rgb24prof.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/rgb24prof2.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/rgb24rle24.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/rgb32-xbgr.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/rgb32h52.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/rgba16-1924.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/rgba16-4444.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/rgba16-5551.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/rgba32-1.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/rgba32-1010102.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/rgba32-2.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/rgba32-61754.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/rgba32-81284.bmp", nullptr, V3_ONLY READER_LINE},
    {"q/rgba32h56.bmp", nullptr, V3_ONLY READER_LINE},
    {"b/badheadersize.bmp", nullptr, V3_ONLY READER_LINE},
    // Compressed: run lengths and bit fields.
    {"g/pal4rle.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"g/pal8rle.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"g/rgb16-565.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"g/rgb16-565pal.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"g/rgb16bfdef.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"g/rgb32bf.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"g/rgb32bfdef.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"q/pal4rlecut.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"q/pal4rletrns.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"q/pal8rlecut.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"q/pal8rletrns.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"q/rgb16-231.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"q/rgb16-3103.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"q/rgb32-111110.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"q/rgb32-7187.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"q/rgba32abf.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"b/badrle.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"b/badrle4.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"b/badrle4bis.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"b/badrle4ter.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"b/badrlebis.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"b/badrleter.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"b/rgb16-880.bmp", nullptr, NO_COMPRESSION READER_LINE},
    {"b/rletopdown.bmp", nullptr, NO_COMPRESSION READER_LINE},
    // Bit counts we do not know.
    {"q/pal2.bmp", nullptr, UNKNOWN_BITS READER_LINE},
    {"q/pal2color.bmp", nullptr, UNKNOWN_BITS READER_LINE},
    {"q/rgba64.bmp", nullptr, UNKNOWN_BITS READER_LINE},
    {"b/badbitcount.bmp", nullptr, UNKNOWN_BITS READER_LINE},
    // Lying or impossible sizes.
    {"g/pal8topdown.bmp", nullptr,
     "error: check_bitmap_header() - not supported size 127 x -64\n" READER_LINE},
    {"b/badwidth.bmp", nullptr,
     "error: check_bitmap_header() - not supported size -127 x 64\n" READER_LINE},
    {"b/reallybig.bmp", nullptr,
     "error: check_bitmap_header() - size 3000000 x 2000000 too large\n" READER_LINE},
    {"b/badbitssize.bmp", nullptr,
     "error: check_bitmap_header() - data length 0x7EEEEEEE != 0x400\n" READER_LINE},
    {"b/badplanes.bmp", nullptr, READER_LINE},
    {"b/shortfile.bmp", nullptr, "error: read_bitmap() - can't read bitmap data\n"},
};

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
        if (c.reference == nullptr) {
            EXPECT_FALSE(d.ok);
            continue;
        }
        ASSERT_TRUE(d.ok);
        const bytes reference = magick_pixels(suite / "html" / c.reference, "rgb");
        ASSERT_FALSE(reference.empty());
        // The reference pictures widen 16-bit channels with rounding; a 16-bit
        // pixel's unused top bit must not matter.
        EXPECT_EQ(channels_of(d.info, d.palette, d.pixels, widen_rounded), reference);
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
