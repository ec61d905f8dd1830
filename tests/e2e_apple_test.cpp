// vlatlas end to end on Apple II DOS 3.3 images: the default image name and
// one given with --disk, DOS order (--do and the automatic choice) and ProDOS
// order made by floptool (--po), every pixel of the 64 pictures traced back to
// the DNG files, and the lines a failed load prints, in their order.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmap.hpp"
#include "dos33_image.hpp"
#include "gamedata.hpp"
#include "support/support.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;
namespace di = vl::diskimg;

constexpr int cell = 2;  // pixels a side of a sheet cell
constexpr int sheet_width = 16 * cell;
constexpr int sheet_height = 20 * cell;
constexpr int level_side = 8 * cell;

// ---------------------------------------------------------------- data

// The eight DNG files: every tile code appears, and dungeon 7 is rich in the
// codes 208 to 223 that it draws from its extra cell rows.
bytes dungeon_levels(int d) {
    bytes out(512);
    std::mt19937 random(static_cast<unsigned>(1000 + d));
    for (auto& code : out) {
        code = static_cast<std::uint8_t>(random());
        if (d == 7 && random() % 3 == 0) code = static_cast<std::uint8_t>(208 + random() % 16);
    }
    return out;
}

// A disk with DNG0 to DNG7 as binary files; adjust may change each file's
// data or skip it (return false).
using dng_adjust = std::function<bool(int d, bytes& levels)>;

bytes dng_disk(const dng_adjust& adjust = {}) {
    di::dos33_disk disk = di::new_dos33_disk();
    // Room data lies raw in the first 45056 bytes of the real disk; keep the
    // files out of there as the game's disk does.
    di::reserve_tracks(disk, 0, 10);
    for (int d = 0; d < 8; ++d) {
        bytes levels = dungeon_levels(d);
        if (adjust && !adjust(d, levels)) continue;
        const auto added = di::add_file(disk, dungeon_table[static_cast<std::size_t>(d)].a2_file,
                                        di::file_type_binary, di::binary_body(0x4000, levels));
        if (added.slot < 0) throw std::runtime_error("disk full");
    }
    return disk.bytes;
}

// ---------------------------------------------------------------- shape sheet

// 8-bit sheet of 2 x 2 pixel cells. Cell c = row * 16 + column (0 to 319) has
// pixels (c & 255, c >> 8) over (0x5A, 0xA5 ^ (c & 255)), so every cell differs
// from every other; the palette is a fixed pseudo-random one.
std::array<std::uint8_t, 4> cell_pixels(int c) {
    return {static_cast<std::uint8_t>(c & 255), static_cast<std::uint8_t>(c >> 8), 0x5A,
            static_cast<std::uint8_t>(0xA5 ^ (c & 255))};
}

bytes sheet_palette() {
    bytes palette(1024);
    std::mt19937 random(77);
    for (auto& b : palette) b = static_cast<std::uint8_t>(random());
    return palette;
}

void write_sheet(const fs::path& path) {
    bytes pixels(static_cast<std::size_t>(sheet_width * sheet_height));
    for (int c = 0; c < 320; ++c) {
        const auto p = cell_pixels(c);
        const int x = (c & 15) * cell;
        const int y = (c >> 4) * cell;
        pixels[static_cast<std::size_t>(y * sheet_width + x)] = p[0];
        pixels[static_cast<std::size_t>(y * sheet_width + x + 1)] = p[1];
        pixels[static_cast<std::size_t>((y + 1) * sheet_width + x)] = p[2];
        pixels[static_cast<std::size_t>((y + 1) * sheet_width + x + 1)] = p[3];
    }
    const std::optional<bitmap_info> info = init_bitmap_header(sheet_width, sheet_height, 8);
    ASSERT_TRUE(info);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         &std::fclose);
    ASSERT_TRUE(file);
    ASSERT_TRUE(write_bitmap(file.get(), *info, sheet_palette(), pixels));
}

// ---------------------------------------------------------------- expectations

// The sheet cell a level cell is drawn with: dungeon 7 takes codes 208-223
// from cell rows 16 + level / 2.
int sheet_cell_of(int d, int level, std::uint8_t code) {
    if (d == 7 && code >= 208 && code <= 223) return code + 48 + 16 * (level / 2);
    return code;
}

// Top row first, one byte per pixel, as the picture should look.
bytes expected_picture(int d, int level, const bytes& levels) {
    bytes pixels(static_cast<std::size_t>(level_side * level_side));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const auto p = cell_pixels(
                sheet_cell_of(d, level, levels[static_cast<std::size_t>(level * 64 + y * 8 + x)]));
            const auto at = [&](int dy, int dx) {
                return static_cast<std::size_t>((y * cell + dy) * level_side + x * cell + dx);
            };
            pixels[at(0, 0)] = p[0];
            pixels[at(0, 1)] = p[1];
            pixels[at(1, 0)] = p[2];
            pixels[at(1, 1)] = p[3];
        }
    }
    return pixels;
}

std::uint32_t le(const bytes& b, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | b.at(at + static_cast<std::size_t>(i));
    return value;
}

// Decodes an 8-bit bitmap by the file format's definition: palette after the
// 54 header bytes, rows bottom first, padded to 4 bytes.
struct picture {
    std::uint32_t width = 0, height = 0, bit_count = 0;
    bytes palette, pixels;
};

picture decode_8bit(const bytes& file) {
    picture p;
    p.width = le(file, 18, 4);
    p.height = le(file, 22, 4);
    p.bit_count = le(file, 28, 2);
    const std::uint32_t offset = le(file, 10, 4);
    if (file.size() < 54 + 1024 || p.bit_count != 8 || p.width > 1024 || p.height > 1024) return p;
    p.palette.assign(file.begin() + 54, file.begin() + 54 + 1024);
    const std::size_t stride = (p.width + 3) / 4 * 4;
    for (std::uint32_t row = 0; row < p.height; ++row) {
        const std::size_t from = offset + (p.height - 1 - row) * stride;
        for (std::uint32_t x = 0; x < p.width; ++x) p.pixels.push_back(file.at(from + x));
    }
    return p;
}

void expect_all_pictures(const fs::path& folder) {
    const bytes palette = sheet_palette();
    for (int d = 0; d < 8; ++d) {
        const bytes levels = dungeon_levels(d);
        for (int level = 0; level < 8; ++level) {
            const std::string name = std::string("vl.") +
                                     dungeon_table[static_cast<std::size_t>(d)].name + ".L" +
                                     std::to_string(level + 1) + ".bmp";
            SCOPED_TRACE(name);
            ASSERT_TRUE(fs::exists(folder / name));
            const picture p = decode_8bit(read_file(folder / name));
            EXPECT_EQ(p.width, static_cast<std::uint32_t>(level_side));
            EXPECT_EQ(p.height, static_cast<std::uint32_t>(level_side));
            EXPECT_EQ(p.bit_count, 8u);
            EXPECT_EQ(p.palette, palette);
            EXPECT_EQ(p.pixels, expected_picture(d, level, levels));
        }
    }
}

std::size_t bmp_count(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.path().extension() == ".bmp";
    return count;
}

// ---------------------------------------------------------------- runs

TEST(E2eApple, DefaultImageNameAndDefaultSheet) {
    temp_dir dir;
    write_sheet(dir / "vlatlas.bmp");
    write_file(dir / "vldozezovure.dsk", dng_disk());
    const run_result r = run_program(vlatlas_path, {"--a2"}, dir.path());
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(bmp_count(dir.path()), 64u + 1u);
    expect_all_pictures(dir.path());
}

TEST(E2eApple, NamedImagesInBothSectorOrders) {
    VL_REQUIRE_TOOL("floptool");
    const bytes dos = dng_disk();
    const bytes prodos = floptool_prodos(dos);
    struct row {
        const char* what;
        const bytes& image;
        std::vector<std::string> args;
    };
    const row rows[] = {
        {"DOS order, forced", dos, {"--a2", "--disk", "levels.do", "--do", "sheet.bmp"}},
        {"DOS order, found", dos, {"sheet.bmp", "--disk", "levels.do", "--a2"}},
        {"ProDOS order, forced", prodos, {"--po", "--a2", "--disk", "levels.do", "sheet.bmp"}},
        {"the last order wins",
         prodos,
         {"--a2", "--do", "--po", "--disk", "levels.do", "sheet.bmp"}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_sheet(dir / "sheet.bmp");
        write_file(dir / "levels.do", c.image);
        const run_result r = run_program(vlatlas_path, c.args, dir.path());
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(bmp_count(dir.path()), 64u + 1u);
        expect_all_pictures(dir.path());
    }
}

TEST(E2eApple, FailedLoadsPrintReaderLoaderAndProgramLines) {
    struct row {
        const char* what;
        std::function<bytes()> image;  // none: the image file is absent
        std::string output;            // "%I" stands for the image name
    };
    const row rows[] = {
        {"missing image", nullptr,
         "open error '%I'\nerror: read disk image '%I'\nerror: read map data '%I'\n"},
        {"empty image", [] { return bytes{}; },
         "read error '%I'\nerror: read disk image '%I'\nerror: read map data '%I'\n"},
        {"17 tracks and a byte", [] { return bytes(73727, 0); },
         "disk image size error\ncan't get catalog '%I'\nerror: read disk image '%I'\n"
         "error: read map data '%I'\n"},
        {"DNG3 of 500 bytes",
         [] {
             return dng_disk([](int d, bytes& levels) {
                 if (d == 3) levels.resize(500);
                 return true;
             });
         },
         "file size mismatch 'DNG3' 500 != 512\nerror: read disk image '%I/DNG3' size=0x1F4\n"
         "error: read map data '%I'\n"},
        {"DNG5 missing", [] { return dng_disk([](int d, bytes&) { return d != 5; }); },
         "file not found 'DNG5'\nerror: read disk image '%I/DNG5'\nerror: read map data '%I'\n"},
    };
    for (const char* image_name : {"vldozezovure.dsk", "other.dsk"}) {
        for (const row& c : rows) {
            SCOPED_TRACE(std::string(c.what) + " " + image_name);
            temp_dir dir;
            write_sheet(dir / "vlatlas.bmp");
            if (c.image) write_file(dir / image_name, c.image());
            std::vector<std::string> args = {"--a2"};
            if (std::string(image_name) != "vldozezovure.dsk") {
                args.insert(args.end(), {"--disk", image_name});
            }
            const run_result r = run_program(vlatlas_path, args, dir.path());
            std::string expected = c.output;
            for (std::size_t at; (at = expected.find("%I")) != std::string::npos;) {
                expected.replace(at, 2, image_name);
            }
            EXPECT_EQ(r.output, expected);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(bmp_count(dir.path()), 1u);  // the sheet alone
        }
    }
}

TEST(E2eApple, SheetIsCheckedBeforeTheImageIsOpened) {
    temp_dir dir;
    const run_result r = run_program(vlatlas_path, {"--a2", "--disk", "absent.dsk"}, dir.path());
    EXPECT_EQ(r.output, "error: open 'vlatlas.bmp'\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace vl::test
