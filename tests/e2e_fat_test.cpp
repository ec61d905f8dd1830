// vlatlas and vlchamber run end to end on PC-9801 and X68000 floppy images made
// by mkfs.fat and mcopy: which file each program reads from which image, the
// tile translation vlchamber applies to those ports only, and the three lines a
// failed load prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bitmap.hpp"
#include "colour.hpp"
#include "fixtures/fat_fixture.hpp"
#include "gamedata.hpp"
#include "support/support.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

constexpr int cell_size = 2;  // pixels a side; the first pixel row carries the cell's identity
constexpr std::size_t room_count = 176;

// ---------------------------------------------------------------- data

// 176 room records without triggers, enemies or party positions, so a plain
// run draws each cell's base tile. Record r's cell i holds (121 r + i) mod 256:
// every code appears, 0x85, 0xC1 and 0x09 among them.
const bytes& room_records() {
    static const bytes records = [] {
        bytes out(room_data_size, 0);
        for (std::size_t r = 0; r < room_count; ++r)
            for (std::size_t i = 0; i < 121; ++i)
                out[r * 256 + 128 + i] = static_cast<std::uint8_t>((121 * r + i) % 256);
        return out;
    }();
    return records;
}

// Level maps: 7 times the cell index, so each dungeon holds every code.
const bytes& level_maps() {
    static const bytes maps = [] {
        bytes out(level_data_size);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(7 * i);
        return out;
    }();
    return maps;
}

// Makes an X68000 volume holding the named files with the test contents.
bytes volume_with(bool rooms, bool levels) {
    std::vector<fat_step> steps;
    if (rooms) steps.push_back({fat_step::write, "ROOMMAP.BIN", room_records()});
    if (levels) steps.push_back({fat_step::write, "DUNGEON.BIN", level_maps()});
    // Something else first, so that neither file sits in the first slot or cluster.
    steps.insert(steps.begin(), {fat_step::write, "README.TXT", bytes(1500, 'r')});
    return make_fat_volume(steps);
}

// ---------------------------------------------------------------- sheets

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void write_sheet(const fs::path& path, int cell_rows, std::span<const std::uint8_t> palette,
                 const std::function<std::array<std::uint8_t, 2>(int cell)>& identity) {
    const int width = 16 * cell_size;
    const int height = cell_rows * cell_size;
    bytes pixels(static_cast<std::size_t>(width * height), 0);
    for (int cell = 0; cell < 16 * cell_rows; ++cell) {
        const auto id = identity(cell);
        for (int py = 0; py < cell_size; ++py)
            for (int px = 0; px < cell_size; ++px) {
                const int x = (cell % 16) * cell_size + px;
                const int y = (cell / 16) * cell_size + py;
                pixels[static_cast<std::size_t>(y * width + x)] =
                    py == 0 && px < 2 ? id[static_cast<std::size_t>(px)] : id[0];
            }
    }
    const std::optional<bitmap_info> info =
        init_bitmap_header(static_cast<std::uint32_t>(width), height, 8);
    ASSERT_TRUE(info);
    std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "wb"));
    ASSERT_TRUE(file);
    ASSERT_TRUE(write_bitmap(file.get(), *info, palette, pixels));
}

// vlatlas copies palette indices: a 20-row sheet whose cell c (0 to 319)
// starts with the indices c & 255 and c >> 8.
void write_atlas_sheet(const fs::path& path) {
    bytes palette(1024);
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i / 4);
    write_sheet(path, 20, palette, [](int cell) {
        return std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(cell & 255),
                                           static_cast<std::uint8_t>(cell >> 8)};
    });
}

// vlchamber maps every colour to the nearest room_palette entry, the lowest
// index among equal ones. Sixteen entries that map onto themselves serve as
// digits: tile t starts with digit t & 15, then digit t >> 4.
const std::array<std::uint8_t, 16>& room_digits() {
    static const std::array<std::uint8_t, 16> digits = [] {
        std::array<std::uint8_t, 16> out{};
        std::size_t found = 0;
        for (int i = 1; i < 256 && found < out.size(); ++i) {
            const auto* e = &room_palette[static_cast<std::size_t>(4 * i)];
            if (nearest_color(e[2], e[1], e[0], room_palette, 256) == i)
                out[found++] = static_cast<std::uint8_t>(i);
        }
        EXPECT_EQ(found, out.size());
        return out;
    }();
    return digits;
}

void write_chamber_sheet(const fs::path& path) {
    const auto& digits = room_digits();
    write_sheet(path, 16, room_palette, [&](int cell) {
        return std::array<std::uint8_t, 2>{digits[static_cast<std::size_t>(cell & 15)],
                                           digits[static_cast<std::size_t>(cell >> 4)]};
    });
}

// ---------------------------------------------------------------- pictures

struct picture {
    int width = 0;
    int height = 0;
    bytes pixels;  // top row first
};

// An 8-bit bottom-up bitmap, decoded from the format's definition.
picture decode_8bit(const bytes& file) {
    auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(file.at(at) | file.at(at + 1) << 8 |
                                          file.at(at + 2) << 16 | file.at(at + 3) << 24);
    };
    picture out;
    EXPECT_EQ(file.at(28), 8);
    out.width = static_cast<int>(le32(18));
    out.height = static_cast<int>(le32(22));
    const std::size_t stride = (static_cast<std::size_t>(out.width) + 3) / 4 * 4;
    const std::size_t data = le32(10);
    for (int y = out.height - 1; y >= 0; --y) {
        const std::size_t row = data + static_cast<std::size_t>(y) * stride;
        out.pixels.insert(out.pixels.end(), file.begin() + static_cast<std::ptrdiff_t>(row),
                          file.begin() + static_cast<std::ptrdiff_t>(row) + out.width);
    }
    return out;
}

// The sheet cell drawn at map cell (x, y), read back from its identity pixels.
int atlas_cell(const picture& p, int x, int y) {
    const std::size_t at = static_cast<std::size_t>(y * cell_size * p.width + x * cell_size);
    return p.pixels.at(at) | p.pixels.at(at + 1) << 8;
}

int chamber_cell(const picture& p, int x, int y) {
    const auto& digits = room_digits();
    const std::size_t at = static_cast<std::size_t>(y * cell_size * p.width + x * cell_size);
    const auto low = std::find(digits.begin(), digits.end(), p.pixels.at(at));
    const auto high = std::find(digits.begin(), digits.end(), p.pixels.at(at + 1));
    if (low == digits.end() || high == digits.end()) return -1;
    return static_cast<int>((low - digits.begin()) + 16 * (high - digits.begin()));
}

// "vl.Vespar.R01.bmp": the name of a plain room picture.
std::string room_picture_name(std::size_t dungeon, int room) {
    char name[256];
    std::snprintf(name, sizeof name, "vl.%s.R%02d.bmp", dungeon_table[dungeon].name, room);
    return name;
}

std::set<std::string> pictures_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("vl.", 0) == 0) names.insert(name);
    }
    return names;
}

// Every level picture shows each code as stored (apart from the eighth dungeon's
// own rule for codes 208 to 223), never translated.
void expect_levels_as_stored(const fs::path& dir) {
    ASSERT_EQ(pictures_in(dir).size(), 64u);
    const bytes& maps = level_maps();
    for (std::size_t d = 0; d < 8; ++d)
        for (int l = 0; l < 8; ++l) {
            const std::string name =
                std::string("vl.") + dungeon_table[d].name + ".L" + std::to_string(l + 1) + ".bmp";
            SCOPED_TRACE(name);
            const picture p = decode_8bit(read_file(dir / name));
            ASSERT_EQ(p.width, 8 * cell_size);
            ASSERT_EQ(p.height, 8 * cell_size);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    int code = maps[d * 512 + static_cast<std::size_t>(l * 64 + y * 8 + x)];
                    if (d == 7 && code >= 208 && code <= 223) code += 48 + 16 * (l / 2);
                    ASSERT_EQ(atlas_cell(p, x, y), code) << "cell " << x << "," << y;
                }
        }
}

// Every room picture shows tile_xlat of each code (FAT ports) or the code itself.
void expect_rooms(const fs::path& dir, bool translated) {
    ASSERT_EQ(pictures_in(dir).size(), room_count);
    const bytes& records = room_records();
    for (std::size_t r = 0; r < room_count; ++r) {
        const std::size_t d = r < 112 ? r / 16 : 7;
        const int room = static_cast<int>(r < 112 ? r % 16 : r - 112) + 1;
        const std::string name = room_picture_name(d, room);
        SCOPED_TRACE(name);
        const picture p = decode_8bit(read_file(dir / name));
        ASSERT_EQ(p.width, 11 * cell_size);
        ASSERT_EQ(p.height, 11 * cell_size);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 11; ++x) {
                const std::uint8_t code =
                    records[r * 256 + 128 + static_cast<std::size_t>(11 * y + x)];
                ASSERT_EQ(chamber_cell(p, x, y), translated ? tile_xlat[code] : code)
                    << "cell " << x << "," << y << " code " << int{code};
            }
    }
}

#define REQUIRE_FAT_TOOLS()      \
    VL_REQUIRE_TOOL("mkfs.fat"); \
    VL_REQUIRE_TOOL("mcopy");    \
    VL_REQUIRE_TOOL("mdel")

// One way of naming the image: the port option, the --disk arguments if any,
// the file the image is stored as, and whether it carries the fdi header.
struct image_choice {
    const char* what;
    std::vector<std::string> args;
    const char* file;
    bool fdi;
};

const std::vector<image_choice>& image_choices() {
    static const std::vector<image_choice> choices = {
        {"PC-9801 default image", {"--pc98"}, "VL_Talmera.fdi", true},
        {"X68000 default image", {"--x68k"}, "vl-talmerra.xdf", false},
        {"PC-9801 named image", {"--pc98", "--disk", "other.fdi"}, "other.fdi", true},
        {"X68000 named image", {"--disk", "disk.img", "--x68k"}, "disk.img", false},
    };
    return choices;
}

// ---------------------------------------------------------------- tests

// Runs a program in dir on the chosen image of volume, with a fitting sheet;
// the run must succeed without a word.
void expect_silent_run(const std::string& program, const image_choice& choice, const bytes& volume,
                       const temp_dir& dir) {
    if (program == vlchamber_path)
        write_chamber_sheet(dir / "sheet.bmp");
    else
        write_atlas_sheet(dir / "sheet.bmp");
    write_file(dir / choice.file, choice.fdi ? make_fdi_image(volume) : volume);
    std::vector<std::string> args = choice.args;
    args.push_back("sheet.bmp");
    const run_result run = run_program(program, args, dir.path());
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.status, 0);
}

// vlatlas draws DUNGEON.BIN as stored; vlchamber draws ROOMMAP.BIN through
// tile_xlat. Both find their file on either port, by default name or --disk.
TEST(E2eFat, BothProgramsReadTheirFileFromEveryImage) {
    REQUIRE_FAT_TOOLS();
    const bytes volume = volume_with(true, true);
    ASSERT_FALSE(volume.empty());
    for (const auto& choice : image_choices()) {
        SCOPED_TRACE(choice.what);
        temp_dir levels;
        expect_silent_run(vlatlas_path, choice, volume, levels);
        expect_levels_as_stored(levels.path());
        temp_dir dir;
        expect_silent_run(vlchamber_path, choice, volume, dir);
        expect_rooms(dir.path(), true);
        // The documented examples spelled out: room 1 holds codes 0 to 120,
        // room 2 codes 121 to 241.
        const picture first = decode_8bit(read_file(dir / "vl.Vespar.R01.bmp"));
        const picture second = decode_8bit(read_file(dir / "vl.Vespar.R02.bmp"));
        const auto cell_of = [](const picture& p, int index) {
            return chamber_cell(p, index % 11, index / 11);
        };
        EXPECT_EQ(cell_of(first, 0x09), 0x7E);
        EXPECT_EQ(cell_of(second, 0x85 - 121), 0x86);
        EXPECT_EQ(cell_of(second, 0xC1 - 121), 0xF0);
    }
}

TEST(E2eFat, ChamberDrawsTheSameRoomsUntranslatedOnThePcAndAppleIiPorts) {
    temp_dir dir;
    write_chamber_sheet(dir / "vlchamber.bmp");
    // PC/AT: 512 bytes of levels, then the dungeon's records.
    std::size_t at = 0;
    for (const dungeon_row& row : dungeon_table) {
        bytes file(512, 0);
        file.insert(file.end(), room_records().begin() + static_cast<std::ptrdiff_t>(at),
                    room_records().begin() + static_cast<std::ptrdiff_t>(at) + row.room_length);
        write_file(dir / row.pc_file, file);
        at += static_cast<std::size_t>(row.room_length);
    }
    run_result run = run_program(vlchamber_path, {}, dir.path());
    EXPECT_EQ(run.output, "");
    ASSERT_EQ(run.status, 0);
    expect_rooms(dir.path(), false);

    // Apple II: the image's first 45056 bytes, read raw.
    temp_dir a2;
    write_chamber_sheet(a2 / "vlchamber.bmp");
    bytes image = room_records();
    image.resize(143360, 0xEE);
    write_file(a2 / "vldozezovure.dsk", image);
    run = run_program(vlchamber_path, {"--a2"}, a2.path());
    EXPECT_EQ(run.output, "");
    ASSERT_EQ(run.status, 0);
    expect_rooms(a2.path(), false);
}

TEST(E2eFat, LowerCaseDirectoryNamesLoadOnBothPrograms) {
    REQUIRE_FAT_TOOLS();
    bytes volume = volume_with(true, true);
    ASSERT_FALSE(volume.empty());
    for (const char* name : {"ROOMMAP BIN", "DUNGEON BIN"}) {
        const auto slot = find_fat_slot(volume, name);
        ASSERT_TRUE(slot.has_value()) << name;
        for (std::size_t i = 0; i < 11; ++i)
            volume[*slot + i] = static_cast<std::uint8_t>(std::tolower(volume[*slot + i]));
    }
    ASSERT_TRUE(find_fat_slot(volume, "roommap bin").has_value());
    temp_dir dir;
    write_file(dir / "vl-talmerra.xdf", volume);
    write_atlas_sheet(dir / "vlatlas.bmp");
    const run_result atlas = run_program(vlatlas_path, {"--x68k"}, dir.path());
    EXPECT_EQ(atlas.output, "");
    EXPECT_EQ(atlas.status, 0);
    temp_dir rooms;
    write_file(rooms / "VL_Talmera.fdi", make_fdi_image(volume));
    write_chamber_sheet(rooms / "vlchamber.bmp");
    const run_result chamber = run_program(vlchamber_path, {"--pc98"}, rooms.path());
    EXPECT_EQ(chamber.output, "");
    EXPECT_EQ(chamber.status, 0);
    expect_rooms(rooms.path(), true);
}

TEST(E2eFat, FailedLoadsPrintReaderLoaderAndProgramLines) {
    REQUIRE_FAT_TOOLS();
    const bytes no_rooms = volume_with(false, true);
    const bytes no_levels = volume_with(true, false);
    bytes short_rooms = volume_with(true, true);
    ASSERT_FALSE(no_rooms.empty() || no_levels.empty() || short_rooms.empty());
    set_slot_file_size(short_rooms, find_fat_slot(short_rooms, "ROOMMAP BIN").value_or(0),
                       room_data_size - 1);
    // A bare volume of the full 1,261,568 bytes is an HDM, which the PC-9801
    // port reads at offset 0; one sector short it is no container, so the port
    // reads it as an FDI, 4096 bytes in.
    bytes cut_volume = no_levels;
    cut_volume.resize(cut_volume.size() - 1024);

    struct failure_case {
        const char* what;
        bool chamber;
        std::vector<std::string> args;
        const char* file;  // nullptr: no image at all
        const bytes* volume;
        bool fdi;
        std::string output;
    };
    const failure_case cases[] = {
        {"PC-9801 image without the room file",
         true,
         {"--pc98"},
         "VL_Talmera.fdi",
         &no_rooms,
         true,
         "can't find 'ROOMMAP.BIN'\n"
         "error: read disk image 'VL_Talmera.fdi/ROOMMAP.BIN'\n"
         "error: read map data 'VL_Talmera.fdi/ROOMMAP.BIN'\n"},
        {"X68000 image without the level file",
         false,
         {"--x68k"},
         "vl-talmerra.xdf",
         &no_levels,
         false,
         "can't find 'DUNGEON.BIN'\n"
         "error: read disk image 'vl-talmerra.xdf/DUNGEON.BIN'\n"
         "error: read map data 'vl-talmerra.xdf/DUNGEON.BIN'\n"},
        {"short room file",
         true,
         {"--x68k", "--disk", "s.xdf"},
         "s.xdf",
         &short_rooms,
         false,
         "file size error 'ROOMMAP.BIN' 45055 < 45056\n"
         "error: read disk image 's.xdf/ROOMMAP.BIN'\n"
         "error: read map data 's.xdf/ROOMMAP.BIN'\n"},
        {"no PC-9801 image",
         false,
         {"--pc98"},
         nullptr,
         nullptr,
         true,
         "open error 'VL_Talmera.fdi'\n"
         "error: read disk image 'VL_Talmera.fdi'\n"
         "error: read map data 'VL_Talmera.fdi/DUNGEON.BIN'\n"},
        // An X68000 image read as a PC-9801 one: its volume lies 4096 bytes early.
        {"volume not behind a header",
         true,
         {"--pc98", "--disk", "x.xdf"},
         "x.xdf",
         &cut_volume,
         false,
         "can't find 'ROOMMAP.BIN'\n"
         "error: read disk image 'x.xdf/ROOMMAP.BIN'\n"
         "error: read map data 'x.xdf/ROOMMAP.BIN'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        if (c.chamber)
            write_chamber_sheet(dir / "sheet.bmp");
        else
            write_atlas_sheet(dir / "sheet.bmp");
        if (c.file) write_file(dir / c.file, c.fdi ? make_fdi_image(*c.volume) : *c.volume);
        std::vector<std::string> args = c.args;
        args.push_back("sheet.bmp");
        const run_result run =
            run_program(c.chamber ? vlchamber_path : vlatlas_path, args, dir.path());
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.status, c.chamber ? 2 : 1);
        EXPECT_TRUE(pictures_in(dir.path()).empty());
    }
}

}  // namespace
}  // namespace vl::test
