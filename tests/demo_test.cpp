// The demo data generator (tools/vldemo): it must be deterministic, write
// sheets of the documented geometry, and one world that both programs draw
// identically from every port.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bitmap.hpp"
#include "bytes.hpp"
#include "gamedata.hpp"
#include "support/support.hpp"

namespace fs = std::filesystem;
using vl::test::bytes;
using vl::test::read_file;
using vl::test::run_program;
using vl::test::temp_dir;

namespace {

// Path to the generator binary, supplied at build time; every test runs this one executable
// through run_program.
const std::string vldemo_path = VLDEMO_PATH;

// Files compared across seeds: each must differ when the seed changes, so a file the generator
// ignored the seed for would fail the seed test.
const std::vector<std::string> data_files = {"VESPAR.DNG",     "MORROWE.DNG",    "KELDRAN.DNG",
                                             "THURN.DNG",      "HALDWEIR.DNG",   "ORVEL.DNG",
                                             "ZARNHOLT.DNG",   "UMBRE.DNG",      "vldozezovure.dsk",
                                             "VL_Talmera.fdi", "vl-talmerra.xdf"};
// Sheet bitmaps are only checked for equality under one seed, never for difference across seeds.
const std::vector<std::string> sheet_files = {"vlatlas.bmp", "vlchamber.bmp", "vlmask.bmp"};

// Runs the generator with the target folder first and any options after, from the folder's parent
// as working directory. The ASSERT only leaves this helper on failure; callers keep running, and
// later reads of missing files then fail on their own.
void make_demo(const fs::path& folder, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {folder.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto result = run_program(vldemo_path, args, folder.parent_path());
    ASSERT_EQ(result.status, 0) << result.output;
}

// Counts only the top level of the folder and only the ".bmp" extension, so copied level files and
// subfolders never change the picture totals the tests compare.
std::set<std::string> bmp_names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".bmp") names.insert(entry.path().filename().string());
    return names;
}

// Uses EXPECT rather than ASSERT so one bad sheet still lets the other sheets be checked; a header
// that does not parse yields a default bitmap_info, whose fields then fail the callers' size
// comparisons instead of crashing.
vl::bitmap_info header_of(const fs::path& path) {
    const bytes file = read_file(path);
    EXPECT_GE(file.size(), vl::bitmap_header_bytes) << path;
    const std::optional<vl::header_check> check = vl::parse_bitmap_header(file);
    EXPECT_TRUE(check && check->ok()) << path;
    return check ? check->info : vl::bitmap_info{};
}

// One demo data set shared by the tests that only read it.
class demo_data : public ::testing::Test {
protected:
    // Builds the data set once for the whole suite into "demo" under a fresh temp folder; tests
    // write their own output into sibling folders of the temp folder, so the shared files stay as
    // generated.
    static void SetUpTestSuite() {
        folder_ = new temp_dir();
        make_demo(folder_->path() / "demo");
    }
    // Deleting the temp_dir is what removes the shared folder; the pointer is reset so a later
    // suite setup starts clean.
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static fs::path data() { return folder_->path() / "demo"; }
    static bytes file(const std::string& name) { return read_file(data() / name); }
    static temp_dir* folder_;
};
temp_dir* demo_data::folder_ = nullptr;

// Folders a and b share seed 5 and must match byte for byte; folder c uses seed 6 and every data
// file must change, which shows each data file depends on the seed.
TEST(demo_generator, same_seed_same_bytes_other_seed_other_world) {
    temp_dir dir;
    make_demo(dir / "a", {"--seed", "5"});
    make_demo(dir / "b", {"--seed", "5"});
    make_demo(dir / "c", {"--seed", "6"});
    for (const auto& name : data_files) {
        EXPECT_EQ(read_file(dir / "a" / name), read_file(dir / "b" / name)) << name;
        EXPECT_NE(read_file(dir / "a" / name), read_file(dir / "c" / name)) << name;
    }
    for (const auto& name : sheet_files)
        EXPECT_EQ(read_file(dir / "a" / name), read_file(dir / "b" / name)) << name;
}

// Each row sets cell width, cell height and bit count. The atlas is 16 by 20 cells and the chamber
// and mask 16 by 16 cells, with the mask always 1 bit: for a 5x7 cell the atlas is 80x140 and the
// chamber 80x112.
TEST(demo_generator, sheet_geometry_for_every_cell_size_and_bit_count) {
    struct row {
        int width, height, bits;
    };
    const std::array<row, 6> rows = {
        {{16, 16, 8}, {8, 12, 1}, {5, 7, 4}, {24, 24, 16}, {1, 1, 24}, {64, 64, 32}}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height) + " " +
                     std::to_string(r.bits) + " bits");
        // A fresh folder per row, so files left by one row can never satisfy the checks of the
        // next.
        temp_dir dir;
        make_demo(dir / "d", {"--cell", std::to_string(r.width), std::to_string(r.height), "--bits",
                              std::to_string(r.bits)});
        const auto atlas = header_of(dir / "d" / "vlatlas.bmp");
        EXPECT_EQ(atlas.width, 16 * r.width);
        EXPECT_EQ(atlas.height, 20 * r.height);
        EXPECT_EQ(atlas.bit_count, r.bits);
        const auto chamber = header_of(dir / "d" / "vlchamber.bmp");
        EXPECT_EQ(chamber.width, 16 * r.width);
        EXPECT_EQ(chamber.height, 16 * r.height);
        EXPECT_EQ(chamber.bit_count, r.bits);
        const auto mask = header_of(dir / "d" / "vlmask.bmp");
        EXPECT_EQ(mask.width, 16 * r.width);
        EXPECT_EQ(mask.height, 16 * r.height);
        EXPECT_EQ(mask.bit_count, 1);

        // Both programs accept the sheets as they are.
        const auto level =
            run_program(vl::test::vlatlas_path,
                        {"--x68k", "--disk", "d/vl-talmerra.xdf", "d/vlatlas.bmp"}, dir.path());
        // Both programs run with relative paths from the temp folder, so their output pictures
        // land directly in it, next to "d".
        EXPECT_EQ(level.status, 0) << level.output;
        const auto room = run_program(vl::test::vlchamber_path,
                                      {"--x68k", "--disk", "d/vl-talmerra.xdf", "--vespar",
                                       "d/vlchamber.bmp", "d/vlmask.bmp"},
                                      dir.path());
        EXPECT_EQ(room.status, 0) << room.output;
        // A room picture is 11 cells wide: with 24-pixel cells that is 264 pixels. The level
        // picture must keep the sheet's bit count.
        EXPECT_EQ(header_of(dir / "vl.Vespar.R01.bmp").width, 11 * r.width);
        EXPECT_EQ(header_of(dir / "vl.Vespar.L1.bmp").bit_count, r.bits);
    }
}

// Each case must end with status 1 and leave no atlas in "out". They cover a bit count of 7, zero
// and too-large cell sizes, a missing cell height, a non-numeric or missing seed, an unknown
// option, a second folder, and no arguments at all.
TEST(demo_generator, bad_arguments_write_nothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"out", "--bits", "7"},  {"out", "--cell", "0", "8"}, {"out", "--cell", "8", "65"},
        {"out", "--cell", "8"},  {"out", "--seed", "x1"},     {"out", "--seed"},
        {"out", "--frobnicate"}, {"out", "second"},           {}};
    for (const auto& args : cases) {
        temp_dir dir;
        const auto result = run_program(vldemo_path, args, dir.path());
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_FALSE(fs::exists(dir / "out" / "vlatlas.bmp"));
    }
}

// A regular file stands where the output folder should be; only a nonzero status is required, not
// exactly 1.
TEST(demo_generator, unwritable_folder_fails) {
    temp_dir dir;
    vl::test::write_text(dir / "file", "not a folder");
    const auto result = run_program(vldemo_path, {(dir / "file").string()}, dir.path());
    EXPECT_NE(result.status, 0);
}

// Every port, both programs: status 0, 64 level and 176 room pictures, and
// the same pictures from every port, because the data hold one world.
TEST_F(demo_data, every_port_draws_the_same_world) {
    // Port name used as output folder and map key, plus the options that select that port's data
    // source.
    struct port_run {
        std::string name;
        std::vector<std::string> select;
    };
    const std::vector<port_run> ports = {
        {"pc", {"--pc"}},
        {"a2", {"--a2", "--disk", (data() / "vldozezovure.dsk").string()}},
        {"pc98", {"--pc98", "--disk", (data() / "VL_Talmera.fdi").string()}},
        {"x68k", {"--x68k", "--disk", (data() / "vl-talmerra.xdf").string()}},
    };
    const std::string sheet = (data() / "vlchamber.bmp").string();
    const std::string mask = (data() / "vlmask.bmp").string();
    // Collected after all three program runs, so each port's map holds all of its level, room and
    // variant pictures.
    std::map<std::string, std::map<std::string, bytes>> pictures;  // port -> name -> bytes
    for (const auto& port : ports) {
        SCOPED_TRACE(port.name);
        const fs::path out = folder_->path() / port.name;
        fs::create_directories(out);
        // Only the level files are copied into each port's working folder; the disk images and
        // sheets are passed by path from the shared data folder.
        for (const auto& name : data_files)
            if (name.ends_with(".DNG")) fs::copy(data() / name, out / name);

        auto args = port.select;
        args.push_back((data() / "vlatlas.bmp").string());
        auto result = run_program(vl::test::vlatlas_path, args, out);
        ASSERT_EQ(result.status, 0) << result.output;
        // The folder starts empty, so this run alone must produce exactly 64 pictures.
        EXPECT_EQ(bmp_names(out).size(), 64u);

        args = port.select;
        args.insert(args.end(), {"--enemy", sheet, mask});
        result = run_program(vl::test::vlchamber_path, args, out);
        ASSERT_EQ(result.status, 0) << result.output;
        // The counts accumulate: 64 level pictures plus 176 room pictures, with no name
        // overwriting another.
        EXPECT_EQ(bmp_names(out).size(), 64u + 176u);

        // Every room of the catalogue that has variants has working tricks
        // and a north door: its variant pictures all come out.
        args = port.select;
        args.insert(args.end(), {"--trick", "--north", "--switch-tile-border", sheet, mask});
        result = run_program(vl::test::vlchamber_path, args, out);
        ASSERT_EQ(result.status, 0) << result.output;
        // Counts only names containing ".Trick-"; the total of 36 and the two named files pin down
        // both plain and lettered trick variants.
        int variants = 0;
        for (const auto& name : bmp_names(out)) {
            if (name.find(".Trick-") != std::string::npos) ++variants;
            pictures[port.name][name] = read_file(out / name);
        }
        EXPECT_EQ(variants, 36);
        EXPECT_TRUE(fs::exists(out / "vl.Umbre.R45.North.Trick-2.bmp"));
        EXPECT_TRUE(fs::exists(out / "vl.Keldran.R02.North.Trick-1b.bmp"));
    }
    // Compared against "pc": operator[] inserts an empty entry for a name a port lacks, so a
    // missing picture shows up as a content mismatch, while the size check catches extra ones.
    for (const auto& port : {"a2", "pc98", "x68k"}) {
        EXPECT_EQ(pictures[port].size(), pictures["pc"].size()) << port;
        for (const auto& [name, content] : pictures["pc"])
            EXPECT_TRUE(pictures[port][name] == content) << port << " differs in " << name;
    }
}

// Levels look like dungeons: ladders line up between levels and every open
// cell of a level can be reached from every other one.
TEST_F(demo_data, ladders_line_up_and_levels_are_connected) {
    // Cell codes as stored in a level file; any byte other than wall counts as open for the flood
    // fill.
    constexpr std::uint8_t wall = 1, ladder_up = 68, ladder_down = 69;
    for (std::size_t d = 0; d < 8; ++d) {
        // Each level is 64 bytes, row by row, and the 8 levels take the first 512 bytes, so the
        // cell at level 3, x 2, y 5 sits at 192 + 40 + 2 = 234.
        const bytes dng = file(vl::dungeon_table[d].pc_file);
        ASSERT_GE(dng.size(), 512u);
        int ladders = 0;
        for (int level = 0; level < 8; ++level) {
            auto cell = [&](int l, int x, int y) {
                return dng[static_cast<std::size_t>(l * 64 + y * 8 + x)];
            };
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    // A ladder down must have a ladder up at the same x and y one level below, and
                    // the reverse check covers ladders up; both also forbid ladders leading off
                    // the first or last level.
                    if (cell(level, x, y) == ladder_down) {
                        ++ladders;
                        ASSERT_LT(level, 7) << "ladder down on the last level";
                        EXPECT_EQ(cell(level + 1, x, y), ladder_up)
                            << "dungeon " << d << " level " << level << " at " << x << "," << y;
                    }
                    if (cell(level, x, y) == ladder_up) {
                        ASSERT_GT(level, 0) << "ladder up on the first level";
                        EXPECT_EQ(cell(level - 1, x, y), ladder_down);
                    }
                }
            // Flood fill over everything that is not wall.
            std::array<bool, 64> reached{};
            std::vector<int> todo;
            int open = 0;
            for (int i = 0; i < 64; ++i)
                if (dng[static_cast<std::size_t>(level * 64 + i)] != wall) {
                    ++open;
                    if (todo.empty())
                        todo.push_back(i), reached[static_cast<std::size_t>(i)] = true;
                }
            int seen = 0;
            // Depth-first over the four neighbours; marking a cell as reached when it is pushed
            // keeps each cell from being counted twice, so seen equals open only if one region
            // holds every open cell.
            while (!todo.empty()) {
                const int i = todo.back();
                todo.pop_back();
                ++seen;
                const int x = i % 8, y = i / 8;
                for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || nx > 7 || ny < 0 || ny > 7) continue;
                    const int n = ny * 8 + nx;
                    if (reached[static_cast<std::size_t>(n)] ||
                        dng[static_cast<std::size_t>(level * 64 + n)] == wall)
                        continue;
                    reached[static_cast<std::size_t>(n)] = true;
                    todo.push_back(n);
                }
            }
            EXPECT_EQ(seen, open) << "dungeon " << d << " level " << level << " is split";
        }
        // Seven ladders down per dungeon in total over its eight levels.
        EXPECT_EQ(ladders, 7) << "dungeon " << d;
    }
}

// The FAT volumes, read with mtools (an independent reader): DUNGEON.BIN
// holds the levels as stored, ROOMMAP.BIN the rooms in the PC-9801/X68000 code
// space, which the translation table turns back into the PC/AT codes.
TEST_F(demo_data, fat_volumes_hold_the_world_for_mtools) {
    VL_REQUIRE_TOOL("mcopy");
    bytes pc_levels, pc_rooms;
    for (const auto& row : vl::dungeon_table) {
        const bytes dng = file(row.pc_file);
        // The level file must end exactly where its room data ends, so the tail from room_offset
        // is the whole room block.
        ASSERT_EQ(dng.size(), static_cast<std::size_t>(row.room_offset + row.room_length));
        pc_levels.insert(pc_levels.end(), dng.begin(), dng.begin() + 512);
        pc_rooms.insert(pc_rooms.end(), dng.begin() + row.room_offset, dng.end());
    }
    ASSERT_EQ(pc_rooms.size(), vl::room_data_size);

    temp_dir dir;
    // The "@@4096" suffix tells mtools the FAT volume starts 4096 bytes into the image file.
    for (const std::string image : {"VL_Talmera.fdi@@4096", "vl-talmerra.xdf"}) {
        SCOPED_TRACE(image);
        for (const std::string name : {"ROOMMAP.BIN", "DUNGEON.BIN"}) {
            const std::string command = "mcopy -n -i '" + (data() / image).string() + "' ::/" +
                                        name + " '" + (dir / name).string() + "' 2>&1";
            std::string output;
            ASSERT_EQ(vl::test::run_shell(command, &output), 0) << output;
        }
        // Levels are stored unchanged, as the concatenated first 512 bytes of every dungeon file.
        EXPECT_EQ(read_file(dir / "DUNGEON.BIN"), pc_levels);
        const bytes rooms = read_file(dir / "ROOMMAP.BIN");
        ASSERT_EQ(rooms.size(), vl::room_data_size);
        int translated = 0;
        // The tiled byte positions repeat every 256 bytes: 0, 4, 8, 12, then 16 to 31 and 128 to
        // 248. Byte 260 has position 4 and goes through tile_xlat; byte 300 has position 44 and
        // must equal the PC byte as it is.
        for (std::size_t i = 0; i < rooms.size(); ++i) {
            const std::size_t at = i % 256;
            const bool tile =
                (at < 16 && at % 4 == 0) || (at >= 16 && at < 32) || (at >= 128 && at < 249);
            const std::uint8_t expect = pc_rooms[i];
            if (tile) {
                EXPECT_EQ(vl::tile_xlat[rooms[i]], expect) << "byte " << i;
                translated += rooms[i] != expect;
            } else {
                EXPECT_EQ(rooms[i], expect) << "byte " << i;
            }
        }
        // An identity table would pass the loop above, so at least one stored code must differ
        // from its PC/AT value.
        EXPECT_GT(translated, 0) << "no code needed translating: the test proves nothing";
        // Removed so the second image's checks cannot pass on files extracted from the first.
        std::filesystem::remove(dir / "ROOMMAP.BIN");
        std::filesystem::remove(dir / "DUNGEON.BIN");
    }
    // The PC-9801 image carries the 4096-byte header in front of the same volume.
    const bytes fdi = file("VL_Talmera.fdi"), xdf = file("vl-talmerra.xdf");
    ASSERT_EQ(fdi.size(), 4096u + 1261568u);
    EXPECT_TRUE(std::equal(xdf.begin(), xdf.end(), fdi.begin() + 4096));
    // Read as eight little-endian 32-bit words from the start of the header, at offsets 0, 4,
    // through 28.
    const std::array<std::uint32_t, 8> fields = {0, 0x90, 4096, 1261568, 1024, 8, 2, 77};
    for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(vl::load_le32(fdi, 4 * i), fields[i]);
}

// The Apple II image keeps the room data raw at its start, and its DOS 3.3
// files in tracks 12 and up, clear of the room data.
TEST_F(demo_data, apple_image_layout) {
    const bytes disk = file("vldozezovure.dsk");
    // 143360 bytes is 35 tracks of 16 sectors of 256 bytes, matching the offset formula used for
    // the catalog below.
    ASSERT_EQ(disk.size(), 143360u);
    bytes pc_rooms;
    for (const auto& row : vl::dungeon_table) {
        const bytes dng = file(row.pc_file);
        pc_rooms.insert(pc_rooms.end(), dng.begin() + row.room_offset, dng.end());
    }
    // The room data must be the very first bytes of the disk, in dungeon table order.
    EXPECT_TRUE(std::equal(pc_rooms.begin(), pc_rooms.end(), disk.begin()));
    // Catalog chain from track 17, sector 15 (DOS order), seven entries per
    // sector: name, first list sector.
    std::set<std::string> names;
    std::size_t track = 17, sector = 15;
    // A next-track of 0 ends the chain; the hop limit stops a looping chain from running forever.
    // The first sector is at (17 × 16 + 15) × 256 = 73472.
    for (int hops = 0; track != 0 && hops < 15; ++hops) {
        const std::size_t catalog = (track * 16 + sector) * 256;
        ASSERT_LE(catalog + 256, disk.size());
        for (std::size_t e = 0; e < 7; ++e) {
            // Entries are 35 bytes from offset 11: track and sector of the file's list, file type,
            // then the name in high-bit characters padded with 0xA0. An entry whose track is 0 is
            // skipped as unused.
            const std::size_t entry = catalog + 11 + 35 * e;
            if (disk[entry] == 0) continue;
            std::string name;
            for (std::size_t i = 3; i < 33 && disk[entry + i] != 0xA0; ++i)
                name += static_cast<char>(disk[entry + i] & 0x7F);
            names.insert(name);
            EXPECT_GE(disk[entry], 12) << name << " lies in the room data tracks";
            EXPECT_EQ(disk[entry + 2], 0x04) << name << " is not a binary file";
            const std::size_t list = (disk[entry] * 16u + disk[entry + 1]) * 256u;
            ASSERT_LE(list + 256, disk.size());
            // Track and sector pairs start at byte 12 of the list sector; a pair of zeros is an
            // empty slot, and any other pair must lie on track 12 or later.
            for (std::size_t i = 12; i < 256; i += 2)
                if (disk[list + i] != 0 || disk[list + i + 1] != 0) {
                    EXPECT_GE(disk[list + i], 12) << name << " has data in the room data tracks";
                }
        }
        track = disk[catalog + 1];
        sector = disk[catalog + 2];
    }
    // Exactly these eight names, so an extra, missing or misnamed catalog entry fails.
    EXPECT_EQ(names, (std::set<std::string>{"DNG0", "DNG1", "DNG2", "DNG3", "DNG4", "DNG5", "DNG6",
                                            "DNG7"}));
}

}  // namespace
