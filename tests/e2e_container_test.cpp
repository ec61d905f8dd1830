// Both programs end to end on disk-image containers of the demo world: a
// sector a container could not deliver fails the run that needs it with the
// sector's line and the status of any other failed read, and one that no read
// needs (a copy-protection track) changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "apple_containers.hpp"
#include "apple_image.hpp"
#include "support/support.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;
namespace di = vl::diskimg;

// The demo world's sheets and plain images, made once.
const fs::path& demo() { return demo_world(VLDEMO_PATH); }

struct drawn {
    run_result run;
    std::vector<bytes> pictures;  // in name order
};

drawn draw(const std::string& program, const std::vector<std::string>& args) {
    temp_dir out;
    drawn d;
    d.run = run_program(program, args, out.path());
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(out.path())) names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    for (const auto& name : names) d.pictures.push_back(read_file(name));
    return d;
}

drawn atlas(const fs::path& image) {
    return draw(vlatlas_path,
                {"--a2", "--disk", image.string(), (demo() / "vlatlas.bmp").string()});
}

drawn chamber(const fs::path& image) {
    return draw(vlchamber_path,
                {"--a2", "--disk", image.string(), (demo() / "vlchamber.bmp").string()});
}

// The first data sector of an Apple II file of the plain demo disk.
di::disk_address first_data_sector(const bytes& disk, const char* name) {
    const auto image = open_apple_image_bytes(disk, "demo.dsk", order_dos);
    EXPECT_TRUE(image.ok());
    if (!image) return {};
    const catalog_entry* entry = find_apple_file(image->value, name);
    EXPECT_NE(entry, nullptr);
    if (entry == nullptr || entry->chain.empty()) return {};
    const auto address = entry->chain[0].addresses[0];
    return {address.track, address.sector};
}

std::string sector_line(const fs::path& image, di::disk_address address) {
    return "unreadable sector '" + image.string() + "' track " + std::to_string(address.track) +
           " sector " + std::to_string(address.sector) + "\n";
}

TEST(E2eContainer, AppleSectorNeededByARunFailsIt) {
    const bytes disk = read_file(demo() / "vldozezovure.dsk");
    ASSERT_EQ(disk.size(), 143360u);
    temp_dir dir;

    // A level file's sector: vlatlas fails as on any other unreadable file.
    const di::disk_address level = first_data_sector(disk, "DNG3");
    const fs::path nib = dir / "level.nib";
    write_file(nib, di::write_nib(disk, {.bad_checksum = level}));
    const drawn levels = atlas(nib);
    EXPECT_EQ(levels.run.output, sector_line(nib, level) + "error: read disk image '" +
                                     nib.string() + "/DNG3'\nerror: read map data '" +
                                     nib.string() + "'\n");
    EXPECT_EQ(levels.run.status, 1);
    EXPECT_TRUE(levels.pictures.empty());

    // A room sector (tracks 0 to 10): vlchamber fails with its status for a
    // failed read; vlatlas, which reads no room, draws every level.
    const di::disk_address room{5, 9};
    const fs::path woz = dir / "room.woz";
    write_file(woz, di::write_woz(disk, di::woz_version::woz2, {.bad_checksum = room}));
    const drawn rooms = chamber(woz);
    EXPECT_EQ(rooms.run.output, sector_line(woz, room) + "error: read '" + woz.string() +
                                    "'\nerror: read map data '" + woz.string() + "'\n");
    EXPECT_EQ(rooms.run.status, chamber(dir / "absent.dsk").run.status);
    EXPECT_TRUE(rooms.pictures.empty());
    EXPECT_EQ(atlas(woz).pictures, atlas(demo() / "vldozezovure.dsk").pictures);
}

TEST(E2eContainer, AppleTrackNoReadNeedsChangesNothing) {
    const bytes disk = read_file(demo() / "vldozezovure.dsk");
    ASSERT_EQ(disk.size(), 143360u);
    // Track 34 holds nothing of the game: take it out of the WOZ's track map,
    // as an imaging tool does with an unformatted protection track.
    bytes woz = di::write_woz(disk, di::woz_version::woz2);
    constexpr std::size_t tmap = 88;
    for (std::size_t quarter = 4 * 34 - 1; quarter <= 4 * 34 + 1; ++quarter)
        woz[tmap + quarter] = 0xFF;
    di::update_woz_crc(woz);
    temp_dir dir;
    write_file(dir / "protected.woz", woz);
    const drawn plain_levels = atlas(demo() / "vldozezovure.dsk");
    const drawn levels = atlas(dir / "protected.woz");
    EXPECT_EQ(levels.run.status, 0) << levels.run.output;
    EXPECT_EQ(levels.run.output, plain_levels.run.output);
    EXPECT_EQ(levels.pictures.size(), 64u);
    EXPECT_EQ(levels.pictures, plain_levels.pictures);
    const drawn rooms = chamber(dir / "protected.woz");
    EXPECT_EQ(rooms.run.status, 0) << rooms.run.output;
    EXPECT_EQ(rooms.pictures, chamber(demo() / "vldozezovure.dsk").pictures);
}

}  // namespace
}  // namespace vl::test

namespace vl::test {
namespace {

// What each program says, with which status, when its disk is not what its
// port reads or what the disk says it is: one line, no picture.
TEST(E2eDetect, DisksThePortCannotReadAreRefusedWithOneLine) {
    const fs::path boxes = demo() / "containers";
    const std::string sheet_bmp = (demo() / "vlatlas.bmp").string();
    const std::string d88 = (boxes / "VL_Talmera.d88").string();
    const std::string woz = (boxes / "vldozezovure.woz").string();
    const std::string fdi = (demo() / "VL_Talmera.fdi").string();
    struct kase {
        std::vector<std::string> options;
        std::string disk;
        std::string line;
    };
    const std::vector<kase> cases = {
        {{"--a2"},
         d88,
         "'" + d88 + "' is a PC-9801/X68000 disk image (D88): use --pc98 or --x68k\n"},
        {{"--a2"},
         fdi,
         "'" + fdi + "' is a PC-9801/X68000 disk image (FDI): use --pc98 or --x68k\n"},
        {{"--pc98"}, woz, "'" + woz + "' is an Apple II disk image (WOZ 2): use --a2\n"},
        {{"--x68k"}, woz, "'" + woz + "' is an Apple II disk image (WOZ 2): use --a2\n"},
        {{"--a2"}, sheet_bmp, "'" + sheet_bmp + "' is a BMP picture, not a disk image\n"},
        {{}, sheet_bmp, "'" + sheet_bmp + "' is a BMP picture, not a disk image\n"},
    };
    for (const kase& c : cases) {
        for (const auto& [program, sheet, status] :
             {std::tuple{vlatlas_path, "vlatlas.bmp", 1}, {vlchamber_path, "vlchamber.bmp", 2}}) {
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {"--disk", c.disk, (demo() / sheet).string()});
            SCOPED_TRACE(program + " " + c.disk);
            const drawn run = draw(program, args);
            EXPECT_EQ(run.run.output, c.line);
            EXPECT_EQ(run.run.status, status);
            EXPECT_TRUE(run.pictures.empty());
        }
    }
}

}  // namespace
}  // namespace vl::test

namespace vl::test {
namespace {

// A disk given where the sheet goes keeps the sheet's lines and gets one more
// saying what it is and how to pass it.
TEST(E2eDetect, ADiskGivenAsTheSheetSaysToPassItWithDisk) {
    const std::string dsk = (demo() / "vldozezovure.dsk").string();
    const std::string d88 = (demo() / "containers" / "VL_Talmera.d88").string();
    const std::string dng = (demo() / "UMBRE.DNG").string();
    const std::string header = "error: read_bitmap() - can't read bitmap header\n";
    struct kase {
        std::string program;
        std::string file;
        std::string hint;
        int status;
    };
    for (const kase& c : std::vector<kase>{
             {vlatlas_path, dsk,
              "is an Apple II disk image (plain sector image): pass it with --disk", 1},
             {vlchamber_path, d88, "is a PC-9801/X68000 disk image (D88): pass it with --disk", 2},
             {vlchamber_path, dng, "is a PC/AT dungeon file: pass it or its folder with --disk",
              2}}) {
        SCOPED_TRACE(c.file);
        const drawn run = draw(c.program, {"--a2", c.file});
        EXPECT_EQ(run.run.output,
                  header + "error: read '" + c.file + "'\n'" + c.file + "' " + c.hint + "\n");
        EXPECT_EQ(run.run.status, c.status);
        EXPECT_TRUE(run.pictures.empty());
    }
}

}  // namespace
}  // namespace vl::test
