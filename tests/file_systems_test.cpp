// The Apple II file-system recognisers on small hand-built images: each
// recognises its own volume in either sector order, names its volume and
// files, and takes no other file system's volume, a blank disk or noise.
#include "file_systems.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "diskimage.hpp"
#include "dos33_image.hpp"
#include "gamedata.hpp"
#include "identify.hpp"

namespace vl {
namespace {

using bytes = std::vector<std::uint8_t>;

constexpr std::size_t track_bytes = 4096;

// Where ProDOS order keeps each DOS 3.3 sector of a track, written out by hand.
constexpr std::array<std::size_t, 16> prodos_place = {0, 14, 13, 12, 11, 10, 9, 8,
                                                      7, 6,  5,  4,  3,  2,  1, 15};

// The image with each track's sectors moved as between ProDOS order and DOS
// order (the move is its own inverse): block 2 of a ProDOS-order image is DOS
// sectors 11 and 10 of track 0.
bytes reordered(const bytes& prodos) {
    bytes dos(prodos.size());
    for (std::size_t track = 0; track < prodos.size() / track_bytes; ++track)
        for (std::size_t s = 0; s < 16; ++s)
            std::copy_n(
                prodos.begin() +
                    static_cast<std::ptrdiff_t>(track * track_bytes + prodos_place[s] * 256),
                256, dos.begin() + static_cast<std::ptrdiff_t>(track * track_bytes + s * 256));
    return dos;
}

void put_text(bytes& image, std::size_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

// A ProDOS-order image whose volume directory (block 2) names the volume and
// the files; a deleted entry sits between them.
bytes prodos_image(const std::string& volume, const std::vector<std::string>& files) {
    bytes image(apple_image_size, 0);
    const std::size_t block = 2 * 512;
    image[block + 2] = 3;  // next directory block
    image[block + 4] = static_cast<std::uint8_t>(0xF0 | volume.size());
    put_text(image, block + 5, volume);
    image[block + 4 + 0x1F] = 0x27;
    image[block + 4 + 0x20] = 0x0D;
    image[block + 4 + 0x21] = static_cast<std::uint8_t>(files.size());
    std::size_t entry = block + 4 + 0x27;
    image[entry] = 0x05;  // deleted: storage type 0, name length 5
    put_text(image, entry + 1, "GHOST");
    entry += 0x27;
    for (std::size_t f = 0; f < files.size(); ++f) {
        // Past the first block's 13 entries the chain goes on in block 3.
        if (f == 11) entry = 3 * 512 + 4;
        image[entry] = static_cast<std::uint8_t>(0x20 | files[f].size());
        put_text(image, entry + 1, files[f]);
        entry += 0x27;
    }
    image[3 * 512] = 2;  // previous block
    return image;
}

// A ProDOS-order Pascal volume: the volume entry and two files in block 2.
bytes pascal_image() {
    bytes image(apple_image_size, 0);
    const std::size_t at = 2 * 512;
    image[at + 2] = 6;  // last directory block + 1
    image[at + 6] = 5;
    put_text(image, at + 7, "WORKS");
    image[at + 14] = 0x18;  // 280 blocks
    image[at + 15] = 0x01;
    image[at + 16] = 2;  // files
    for (std::size_t f = 0; f < 2; ++f) {
        const std::size_t entry = at + 26 * (f + 1);
        image[entry] = static_cast<std::uint8_t>(6 + f);
        image[entry + 2] = static_cast<std::uint8_t>(7 + f);
        image[entry + 4] = 2;
        const std::string name = f == 0 ? "SYSTEM.PASCAL" : "NOTES.TEXT";
        image[entry + 6] = static_cast<std::uint8_t>(name.size());
        put_text(image, entry + 7, name);
    }
    return image;
}

// A DOS 3.2 image: 35 tracks of 13 sectors, its VTOC and one catalog sector.
bytes dos32_image() {
    constexpr std::size_t track = 13 * 256;
    bytes image(35 * track, 0);
    const std::size_t vtoc = 17 * track;
    image[vtoc + 1] = 17;
    image[vtoc + 2] = 12;
    image[vtoc + 3] = 2;
    image[vtoc + 6] = 254;
    image[vtoc + 0x27] = 122;
    image[vtoc + 0x34] = 35;
    image[vtoc + 0x35] = 13;
    image[vtoc + 0x37] = 1;  // 256 bytes a sector
    const std::size_t catalog = vtoc + 12 * 256;
    image[catalog + 11] = 18;  // first entry: list at track 18
    for (std::size_t i = 0; i < 30; ++i) image[catalog + 14 + i] = 0xA0;
    for (std::size_t i = 0; i < 5; ++i)
        image[catalog + 14 + i] = static_cast<std::uint8_t>("HELLO"[i] | 0x80);
    return image;
}

struct case_row {
    const char* label;
    bytes image;
    const char* system;  // nullptr: none
    const char* volume;
    std::vector<std::string> files;
};

TEST(FileSystems, RecognisedAndListedInEitherOrder) {
    const bytes prodos = prodos_image("BIGFILES", {"HELLO", "TREE1"});
    std::vector<std::string> many;
    for (int i = 0; i < 14; ++i) many.push_back("F" + std::to_string(i));
    const bytes sos = prodos_image("SOSDISK", {"SOS.KERNEL", "SOS.INTERP"});
    const std::vector<case_row> cases = {
        {"ProDOS, ProDOS order", prodos, "ProDOS", "/BIGFILES", {"HELLO", "TREE1"}},
        {"ProDOS, DOS order", reordered(prodos), "ProDOS", "/BIGFILES", {"HELLO", "TREE1"}},
        {"ProDOS over two blocks", prodos_image("V", many), "ProDOS", "/V", many},
        {"SOS", sos, "SOS", "/SOSDISK", {"SOS.KERNEL", "SOS.INTERP"}},
        {"Pascal, ProDOS order",
         pascal_image(),
         "Pascal",
         "WORKS:",
         {"SYSTEM.PASCAL", "NOTES.TEXT"}},
        {"Pascal, DOS order",
         reordered(pascal_image()),
         "Pascal",
         "WORKS:",
         {"SYSTEM.PASCAL", "NOTES.TEXT"}},
        {"DOS 3.2", dos32_image(), "DOS 3.2", "254", {"HELLO"}},
    };
    for (const case_row& c : cases) {
        SCOPED_TRACE(c.label);
        const file_system_row* row = recognise_file_system(c.image);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, c.system);
        const file_system_listing listing = row->describe(c.image);
        EXPECT_EQ(listing.volume, c.volume);
        EXPECT_EQ(listing.files, c.files);
    }
}

TEST(FileSystems, NoneInBlankNoiseOrDamagedHeaders) {
    std::mt19937 rng(7);
    bytes noise(apple_image_size);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    bytes bad_entry_length = prodos_image("X", {"A"});
    bad_entry_length[2 * 512 + 4 + 0x1F] = 0x28;
    bytes bad_name = prodos_image("X", {"A"});
    bad_name[2 * 512 + 5] = '1';  // a volume name starts with a letter
    bytes bad_pascal = pascal_image();
    bad_pascal[2 * 512 + 6] = 8;  // a Pascal volume name has at most 7 letters
    bytes short_image(2 * 4096 - 1, 0);
    const std::vector<std::pair<const char*, bytes>> cases = {
        {"zeros", bytes(apple_image_size, 0)},
        {"noise", noise},
        {"entry length", bad_entry_length},
        {"volume name", bad_name},
        {"pascal name", bad_pascal},
        {"shorter than block 2's track", short_image},
        {"empty", bytes{}},
    };
    for (const auto& [label, image] : cases) {
        SCOPED_TRACE(label);
        EXPECT_EQ(recognise_file_system(image), nullptr);
    }
}

TEST(FileSystems, A13SectorImageIsFoundAndRefused) {
    const bytes image = dos32_image();
    const result<disk_identity> found = identify_disk(image, "x.d13");
    ASSERT_TRUE(found) << found.error().lines.front();
    EXPECT_EQ(found->found_port, port_a2);
    const auto rooms = room_data_from_image(port_a2, image, "x.d13");
    ASSERT_FALSE(rooms);
    EXPECT_EQ(rooms.error().lines,
              std::vector<std::string>{
                  "'x.d13' is an Apple II DOS 3.2 disk (volume 254), not a disk of the game\n"});
    EXPECT_EQ(rooms.error().hints.front(),
              "a DOS 3.2 volume 254 with 1 file; the game's files DNG0 to DNG7 are not on it");
}

TEST(FileSystems, BlankDisk) {
    EXPECT_TRUE(blank_disk(bytes(apple_image_size, 0)));
    EXPECT_TRUE(blank_disk(bytes(10, 0xE5)));
    bytes one_off(apple_image_size, 0);
    one_off.back() = 1;
    EXPECT_FALSE(blank_disk(one_off));
    EXPECT_FALSE(blank_disk(bytes{}));
}

TEST(FileSystems, RefusalLinesAndHints) {
    const bytes prodos = prodos_image("BIGFILES", {"HELLO", "TREE1", "TREE2", "SAPLING"});
    const std::optional<failure> refused = apple_disk_refusal(prodos, "x.po", order_auto, false);
    ASSERT_TRUE(refused);
    EXPECT_EQ(
        refused->lines,
        std::vector<std::string>{
            "'x.po' is an Apple II ProDOS disk (volume /BIGFILES), not a disk of the game\n"});
    ASSERT_EQ(refused->hints.size(), 2u);
    EXPECT_EQ(
        refused->hints[0],
        "a ProDOS volume /BIGFILES with 4 files; the game's files DNG0 to DNG7 are not on it");

    const std::optional<failure> blank =
        apple_disk_refusal(bytes(apple_image_size, 0), "x.2mg", order_auto, false);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->lines, std::vector<std::string>{"'x.2mg' is a blank disk\n"});
    EXPECT_FALSE(blank->hints.empty());

    // A raw room image is no file system and not blank: read as always.
    std::mt19937 rng(3);
    bytes rooms(apple_image_size);
    for (auto& b : rooms) b = static_cast<std::uint8_t>(rng() % 0x80);
    EXPECT_FALSE(apple_disk_refusal(rooms, "rooms.dsk", order_auto, false));
}

// A DOS 3.3 disk holding the game's level files, as DOS 3.3 writes it.
bytes game_disk() {
    namespace di = vl::diskimg;
    di::dos33_disk disk = di::new_dos33_disk();
    const bytes levels(512, 0x11);
    for (const dungeon_row& row : dungeon_table)
        EXPECT_GE(
            di::add_file(disk, row.a2_file, di::file_type_binary, di::binary_body(0x4000, levels))
                .slot,
            0);
    return disk.bytes;
}

TEST(FileSystems, OrderForcedAgainstTheDisk) {
    const bytes dos = game_disk();
    const bytes prodos = reordered(dos);
    EXPECT_EQ(forced_order_hint(dos, order_prodos),
              "--po reads the disk in ProDOS order, but the game's files read in DOS 3.3 order: "
              "leave out --po");
    EXPECT_EQ(forced_order_hint(prodos, order_dos),
              "--do reads the disk in DOS 3.3 order, but the game's files read in ProDOS order: "
              "leave out --do");
    EXPECT_FALSE(forced_order_hint(dos, order_dos));
    EXPECT_FALSE(forced_order_hint(prodos, order_prodos));
    EXPECT_FALSE(forced_order_hint(dos, order_auto));

    // vlatlas's loader fails with its lines and gives the hint first.
    const auto levels = level_data_from_image(port_a2, dos, order_prodos, "game.do");
    ASSERT_FALSE(levels);
    ASSERT_FALSE(levels.error().hints.empty());
    EXPECT_EQ(levels.error().hints.front(), *forced_order_hint(dos, order_prodos));
    EXPECT_TRUE(level_data_from_image(port_a2, dos, order_dos, "game.do"));
}

TEST(FileSystems, ThirteenSectorAndBlankContainersAreRefusedInOneLine) {
    // A NIB of sync bytes with an address mark of a 13-sector disk on every track.
    bytes thirteen(35 * 6656, 0xFF);
    for (std::size_t track = 0; track < 35; ++track) {
        const std::uint8_t mark[] = {0xD5, 0xAA, 0xB5};
        std::copy(std::begin(mark), std::end(mark),
                  thirteen.begin() + static_cast<std::ptrdiff_t>(track * 6656 + 100));
    }
    const bytes sync(35 * 6656, 0xFF);
    const struct {
        const char* label;
        bytes file;
        const char* line;
    } cases[] = {
        {"13-sector NIB", thirteen,
         "'x.nib' is an Apple II DOS 3.2 disk (13 sectors a track), not a disk of the game\n"},
        {"NIB of sync bytes", sync, "'x.nib' is a blank disk\n"},
        {"zeroed plain image", bytes(apple_image_size, 0), "'x.nib' is a blank disk\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const sector_order order : {order_auto, order_dos}) {
            const auto rooms = room_data_from_image(port_a2, c.file, "x.nib", order);
            ASSERT_FALSE(rooms);
            EXPECT_EQ(rooms.error().lines, std::vector<std::string>{c.line});
            EXPECT_EQ(rooms.error().hints.size(), 2u);
        }
        // vlatlas keeps its lines and says what the disk is in a hint.
        const auto levels = level_data_from_image(port_a2, c.file, order_auto, "x.nib");
        ASSERT_FALSE(levels);
        EXPECT_GT(levels.error().lines.size(), 1u);
        EXPECT_FALSE(levels.error().hints.empty());
    }
}

}  // namespace
}  // namespace vl
