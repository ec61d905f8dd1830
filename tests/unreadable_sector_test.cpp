// Sectors that a disk image's container could not deliver: the FAT and DOS 3.3
// readers open the image, read around them, and fail with the sector's line
// exactly where a read needs one. Volumes come from mkfs.fat + mcopy and from
// the DOS 3.3 writer; the sector numbers in the expected lines are worked out
// by hand from each format's geometry.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "apple_image.hpp"
#include "dos33_image.hpp"
#include "fat_image.hpp"
#include "fixtures/fat_fixture.hpp"
#include "support/support.hpp"

namespace {

using vl::test::bytes;
using vl::test::printed_lines;
namespace di = vl::diskimg;

constexpr std::size_t fat_sectors = 1232;
constexpr std::size_t apple_sectors = 560;

std::string fat_line(std::size_t cylinder, std::size_t head, std::size_t sector) {
    return "unreadable sector 'game.d88' cylinder " + std::to_string(cylinder) + " head " +
           std::to_string(head) + " sector " + std::to_string(sector) + "\n";
}

// ROOMMAP.BIN (44 clusters) and DUNGEON.BIN (4 clusters) written by mcopy.
const bytes& game_volume() {
    static const bytes volume = vl::test::make_fat_volume({
        {vl::test::fat_step::write, "ROOMMAP.BIN", vl::test::pseudo_random_bytes(45056, 1)},
        {vl::test::fat_step::write, "DUNGEON.BIN", vl::test::pseudo_random_bytes(4096, 2)},
    });
    return volume;
}

vl::result<vl::fat_image> open_with(std::vector<std::size_t> bad_sectors) {
    std::vector<bool> unreadable(fat_sectors);
    for (std::size_t sector : bad_sectors) unreadable[sector] = true;
    return vl::open_fat_image_bytes(game_volume(), "game.d88", 0, std::move(unreadable));
}

std::string read_lines(const vl::fat_image& image, const char* name, std::size_t size) {
    bytes destination(size);
    const auto read = vl::read_fat_file(image, name, destination);
    return read ? "ok" : printed_lines(read);
}

TEST(UnreadableFatSector, FailsTheReadThatNeedsIt) {
    VL_REQUIRE_TOOL("mkfs.fat");
    VL_REQUIRE_TOOL("mcopy");
    ASSERT_FALSE(game_volume().empty());
    // Cluster n lies in volume sector n + 9: sector s is cylinder s / 16, head
    // s / 8 % 2, R s % 8 + 1.
    const auto slot = vl::test::find_fat_slot(game_volume(), "ROOMMAP BIN");
    ASSERT_TRUE(slot);
    std::size_t tenth = vl::test::slot_first_cluster(game_volume(), *slot);
    for (int i = 1; i < 10; ++i) tenth = vl::test::fat12_entry(game_volume(), tenth);
    const std::size_t sector = tenth + 9;
    const auto image = open_with({sector});
    ASSERT_TRUE(image.ok()) << printed_lines(image);
    EXPECT_EQ(read_lines(*image, "ROOMMAP.BIN", 45056),
              fat_line(sector / 16, sector / 8 % 2, sector % 8 + 1));
    EXPECT_EQ(read_lines(*image, "DUNGEON.BIN", 4096), "ok");
}

TEST(UnreadableFatSector, OutsideEveryFileChangesNothing) {
    VL_REQUIRE_TOOL("mkfs.fat");
    VL_REQUIRE_TOOL("mcopy");
    ASSERT_FALSE(game_volume().empty());
    // Copy-protection tracks lie far from the files of a data disk.
    const auto image = open_with({fat_sectors - 8, fat_sectors - 7, fat_sectors - 1, 0});
    ASSERT_TRUE(image.ok()) << printed_lines(image);
    bytes rooms(45056);
    ASSERT_TRUE(vl::read_fat_file(*image, "ROOMMAP.BIN", rooms).ok());
    EXPECT_EQ(rooms, vl::test::pseudo_random_bytes(45056, 1));
}

TEST(UnreadableFatSector, InTheTableOrTheDirectory) {
    VL_REQUIRE_TOOL("mkfs.fat");
    VL_REQUIRE_TOOL("mcopy");
    ASSERT_FALSE(game_volume().empty());
    // The table's entries lie in sectors 1 and 2 (1232 entries of 12 bits).
    const auto table = open_with({2});
    ASSERT_FALSE(table.ok());
    EXPECT_EQ(printed_lines(table),
              fat_line(0, 0, 3) + "can't get fat 'game.d88' offset=00000000\n");
    // The second table (sectors 3 and 4) is never read.
    EXPECT_TRUE(open_with({3, 4}).ok());

    // Directory sectors 5 to 10: the search stops at the first slot that matches,
    // so only a name still unfound when it reaches the bad sector fails on it.
    const auto directory = open_with({10});
    ASSERT_TRUE(directory.ok()) << printed_lines(directory);
    EXPECT_EQ(read_lines(*directory, "DUNGEON.BIN", 4096), "ok");
    EXPECT_EQ(read_lines(*directory, "MISSING.BIN", 16), fat_line(0, 1, 3));
    EXPECT_FALSE(vl::has_fat_file(*directory, "MISSING.BIN"));
    EXPECT_TRUE(vl::has_fat_file(*directory, "ROOMMAP.BIN"));
}

// ---------------------------------------------------------------- Apple II

struct apple_disk {
    bytes image;
    di::added_file levels[8];
};

apple_disk game_disk() {
    di::dos33_disk disk = di::new_dos33_disk();
    di::reserve_tracks(disk, 0, 10);
    apple_disk out;
    for (int d = 0; d < 8; ++d) {
        const bytes level = vl::test::pseudo_random_bytes(512, static_cast<std::uint32_t>(10 + d));
        out.levels[d] = di::add_file(disk, "DNG" + std::to_string(d), di::file_type_binary,
                                     di::binary_body(0x4000, level));
    }
    out.image = disk.bytes;
    return out;
}

std::size_t index_of(di::disk_address address) { return address.track * 16u + address.sector; }

std::string apple_line(di::disk_address address) {
    return "unreadable sector 'game.woz' track " + std::to_string(address.track) + " sector " +
           std::to_string(address.sector) + "\n";
}

vl::result<vl::with_warnings<vl::apple_image>> open_apple_with(const bytes& image,
                                                               std::vector<di::disk_address> bad,
                                                               vl::sector_order order) {
    std::vector<bool> unreadable(apple_sectors);
    for (di::disk_address address : bad) unreadable[index_of(address)] = true;
    return vl::open_apple_image_bytes(image, "game.woz", order, std::move(unreadable));
}

TEST(UnreadableAppleSector, InAFilesDataFailsThatFileOnly) {
    const apple_disk disk = game_disk();
    ASSERT_EQ(disk.levels[7].slot, 7);
    const di::disk_address bad = disk.levels[3].data_sectors[1];
    const auto image = open_apple_with(disk.image, {bad}, vl::order_dos);
    ASSERT_TRUE(image.ok()) << printed_lines(image);
    EXPECT_EQ(printed_lines(image), "");
    bytes level(512);
    const auto broken = vl::read_apple_file(image->value, "DNG3", level);
    EXPECT_EQ(printed_lines(broken), apple_line(bad));
    const auto whole = vl::read_apple_file(image->value, "DNG4", level);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole->value, 512u);
    // The first data sector holds the binary header: without it nothing is known.
    const di::disk_address head = disk.levels[5].data_sectors[0];
    const auto headless = open_apple_with(disk.image, {head}, vl::order_dos);
    ASSERT_TRUE(headless.ok());
    EXPECT_EQ(printed_lines(vl::read_apple_file(headless->value, "DNG5", level)), apple_line(head));
}

TEST(UnreadableAppleSector, InAListOrTheCatalog) {
    const apple_disk disk = game_disk();
    const di::disk_address list = disk.levels[5].list_sectors[0];
    const auto image = open_apple_with(disk.image, {list}, vl::order_dos);
    ASSERT_TRUE(image.ok()) << printed_lines(image);
    EXPECT_EQ(printed_lines(image), apple_line(list) + "can't get track/sector list 'game.woz'\n");
    bytes level(512);
    EXPECT_TRUE(vl::read_apple_file(image->value, "DNG4", level).ok());
    EXPECT_FALSE(vl::read_apple_file(image->value, "DNG5", level).ok());

    const auto catalog = open_apple_with(disk.image, {{17, 15}}, vl::order_dos);
    ASSERT_FALSE(catalog.ok());
    EXPECT_EQ(printed_lines(catalog), apple_line({17, 15}) + "can't get catalog 'game.woz'\n");
}

}  // namespace
