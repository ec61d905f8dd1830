// What a file given as the game's data is, and what each port does with a disk
// it cannot read: identify_disk on containers from our writers, FAT volumes
// from mkfs.fat, ProDOS-order images from floptool, real DOS 3.3 disks and
// picture signatures; the loaders' sector order for the rooms and levels of
// ProDOS-order images; the refusals of disks of the other family.
#include "identify.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "apple_containers.hpp"
#include "dos33_image.hpp"
#include "fat_containers.hpp"
#include "fixtures/fat_fixture.hpp"
#include "gamedata.hpp"
#include "support/support.hpp"

namespace vl::test {
namespace {

namespace di = vl::diskimg;

// An Apple II game disk: the rooms as raw sectors on tracks 0 to 10, the
// levels as the DOS 3.3 files DNG0 to DNG7, in DOS order.
struct apple_game {
    // The whole disk as it leaves the writer, in DOS sector order.
    bytes image;
    // The raw room bytes placed from track 0 on, which a loader must give back unchanged.
    bytes rooms;
    // The level bytes, cut in 512-byte parts, one part per DOS 3.3 file.
    bytes levels;
};

// Seeding the generator makes the same seed give the same rooms, levels and disk, and the rooms
// are drawn before the levels. With with_files false, the disk holds the text file HELLO but none
// of DNG0 to DNG7. The refusal tests use that to get a DOS 3.3 disk without the game.
apple_game make_apple_game(std::uint32_t seed, bool with_files = true) {
    std::mt19937 random(seed);
    apple_game game;
    game.rooms = random_bytes(random, room_data_size, 255);
    game.levels = random_bytes(random, level_data_size, 255);
    di::dos33_disk disk = di::new_dos33_disk();
    // Offset 0 puts the rooms first on the disk, where the loaders look for them.
    EXPECT_TRUE(di::place_raw(disk, 0, game.rooms));
    for (std::size_t d = 0; with_files && d < dungeon_table.size(); ++d) {
        // Entry d of dungeon_table gets bytes d × 512 to d × 512 + 511 of the levels, so
        // level_data_size must hold 512 bytes for each entry.
        const std::span<const std::uint8_t> part(game.levels.data() + d * 512, 512);
        EXPECT_GE(di::add_file(disk, dungeon_table[d].a2_file, di::file_type_binary,
                               di::binary_body(0x4000, part))
                      .slot,
                  0);
    }
    // HELLO is 300 bytes of 0xC1, so the catalog is not empty and the disk is still a DOS 3.3
    // disk, yet without the game's files.
    if (!with_files) {
        EXPECT_GE(di::add_file(disk, "HELLO", di::file_type_text, bytes(300, 0xC1)).slot, 0);
    }
    // The bytes are moved out; disk is not used after this.
    game.image = std::move(disk.bytes);
    return game;
}

// A FAT volume made with mkfs.fat holding the two PC-9801/X68000 game files, each from its own
// seed (3 and 4). Every caller first checks that the tool is there.
bytes game_volume() {
    return make_fat_volume(
        {{fat_step::write, "ROOMMAP.BIN", pseudo_random_bytes(room_data_size, 3)},
         {fat_step::write, "DUNGEON.BIN", pseudo_random_bytes(level_data_size, 4)}});
}

// Each expected message in these tests ends in a newline for every line, matching how the error
// lines are joined.
std::string lines_of(const failure& error) { return joined_lines(error.lines); }

// ---------------------------------------------------------------- identify_disk

TEST(IdentifyDisk, EveryKindOfDiskFindsItsPort) {
    VL_REQUIRE_TOOL("mkfs.fat");
    const bytes dos = make_apple_game(1).image;
    const bytes volume = game_volume();
    // The 4096 zero bytes put the FAT volume at offset 4096, where it must still be found, and the
    // file then counts as a PC-9801 disk rather than an X68000 one.
    bytes volume_behind_header(4096, 0);
    volume_behind_header.insert(volume_behind_header.end(), volume.begin(), volume.end());
    volume_behind_header.resize(volume_behind_header.size() + 1024);  // no HDM by its size
    // Only the first 600 × 1024 = 614400 bytes: no container size matches, and a volume starting
    // at offset 0 is taken for the X68000's.
    bytes short_volume(volume.begin(), volume.begin() + 600 * 1024);
    struct kase {
        const char* what;
        bytes file;
        port expected;
        disk_container container;
        sector_order order;
    };
    // Containers report order_auto, since their own format fixes the order, while plain Apple
    // images report the order found. 143360 bytes is 35 tracks × 16 sectors × 256 bytes, and all
    // zeros still counts as a DOS-order disk.
    const std::vector<kase> cases = {
        {"DOS-order image", dos, port_a2, disk_container::plain, order_dos},
        {"ProDOS-order image", di::to_prodos_order(dos), port_a2, disk_container::plain,
         order_prodos},
        {"35 tracks of zeros", bytes(143360, 0), port_a2, disk_container::plain, order_dos},
        {"WOZ 2", di::write_woz(dos, di::woz_version::woz2), port_a2, disk_container::woz2,
         order_auto},
        {"WOZ 1", di::write_woz(dos, di::woz_version::woz1), port_a2, disk_container::woz1,
         order_auto},
        {"NIB", di::write_nib(dos), port_a2, disk_container::nib, order_auto},
        {"2MG", di::write_2mg(dos, di::two_mg_format::dos_order), port_a2, disk_container::two_mg,
         order_auto},
        {"FDI", make_fdi_image(volume), port_pc98, disk_container::fdi, order_auto},
        {"HDM", volume, port_pc98, disk_container::hdm, order_auto},
        {"D88", di::write_d88(volume), port_pc98, disk_container::d88, order_auto},
        {"DIM", di::write_dim(volume), port_pc98, disk_container::dim, order_auto},
        {"NFD", di::write_nfd_r1(volume), port_pc98, disk_container::nfd, order_auto},
        {"bare volume at the start", short_volume, port_x68k, disk_container::plain, order_auto},
        {"bare volume behind 4096 bytes", volume_behind_header, port_pc98, disk_container::plain,
         order_auto},
    };
    for (const kase& c : cases) {
        SCOPED_TRACE(c.what);
        // The name "disk" is only used in messages.
        const result<disk_identity> found = identify_disk(c.file, "disk");
        ASSERT_TRUE(found) << lines_of(found.error());
        EXPECT_EQ(found->found_port, c.expected);
        EXPECT_EQ(found->container, c.container);
        EXPECT_EQ(found->order, c.order);
    }
}

TEST(IdentifyDisk, RealDos33DisksAreAppleDisksInTheirOrder) {
    VL_REQUIRE_ORACLES();
    const std::filesystem::path apple = oracles_dir() / "apple";
    // new-init-po.dsk carries a .dsk name yet is expected in ProDOS order, so the order must come
    // from the contents, not from the name.
    const std::vector<std::pair<const char*, sector_order>> disks = {
        {"simple-sparse.do", order_dos},
        {"dos33-ren-del.do", order_dos},
        {"dos33-smallfiles.dsk", order_dos},
        {"new-init-po.dsk", order_prodos},
        {"simple-sparse.floptool.po", order_prodos}};
    for (const auto& [name, order] : disks) {
        SCOPED_TRACE(name);
        const result<disk_identity> found = identify_disk(read_file(apple / name), name);
        ASSERT_TRUE(found) << lines_of(found.error());
        EXPECT_EQ(found->found_port, port_a2);
        EXPECT_EQ(found->order, order);
    }
}

TEST(IdentifyDisk, PicturesAndUnknownFilesSayWhatTheyAre) {
    std::mt19937 random(5);
    // The 54 at offset 10 is the pixel data offset, and the 40 at offset 14 is the info header
    // size a bitmap has.
    bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
    bmp.resize(143360);  // a picture of a disk's size is still a picture
    // Random noise and an empty file both fall to the same hint: name the port by hand.
    const std::vector<std::pair<bytes, std::string>> cases = {
        {bmp, "'f' is a BMP picture, not a disk image\n"},
        {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13},
         "'f' is a PNG picture, not a disk image\n"},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, "'f' is a JPEG picture, not a disk image\n"},
        {{'G', 'I', 'F', '8', '9', 'a', 1, 0}, "'f' is a GIF picture, not a disk image\n"},
        {random_bytes(random, 45056, 255),
         "'f' is no disk image these programs know: name its port with --a2, --pc98 or "
         "--x68k\n"},
        {{},
         "'f' is no disk image these programs know: name its port with --a2, --pc98 or "
         "--x68k\n"},
        // "BM" alone is no bitmap: the header size must be one a bitmap has.
        {bytes{'B', 'M', 1, 2, 3},
         "'f' is no disk image these programs know: name its port "
         "with --a2, --pc98 or --x68k\n"},
    };
    // Every case must be refused, with exactly the one expected line.
    for (const auto& [file, line] : cases) {
        const result<disk_identity> found = identify_disk(file, "f");
        ASSERT_FALSE(found);
        EXPECT_EQ(lines_of(found.error()), line);
    }
}

TEST(IdentifyDisk, PcFilesByNameInAnyCaseAndFoldersByTheirListing) {
    // Ten zero bytes are enough: a name ending in .dng, in any case and behind any folders,
    // decides the PC/AT port without looking at the contents.
    for (const char* name : {"VESPAR.DNG", "data/umbre.dng", "/x/y/Thurn.Dng"}) {
        const result<disk_identity> found = identify_disk(bytes(10, 0), name);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(found->found_port, port_pc) << name;
    }
    // The .dng must be the last extension.
    EXPECT_FALSE(identify_disk(bytes(10, 0), "VESPAR.DNG.bak"));
    const std::vector<std::string> game = {"readme.txt", "orvel.dng"};
    // The folder listing needs only one of the dungeon file names, here in lower case.
    EXPECT_TRUE(identify_folder(game, "d"));
    const std::vector<std::string> other = {"readme.txt", "vlatlas.bmp"};
    const result<disk_identity> none = identify_folder(other, "d");
    ASSERT_FALSE(none);
    EXPECT_EQ(lines_of(none.error()),
              "'d' is a folder without the PC/AT dungeon files VESPAR.DNG to UMBRE.DNG\n");
}

// ---------------------------------------------------------------- sector order

TEST(SectorOrder, ProdosOrderImagesGiveTheRoomsAndLevelsOfTheirDosTwin) {
    VL_REQUIRE_TOOL("floptool");
    const apple_game game = make_apple_game(7);
    // floptool gives the ProDOS-order twin of the DOS-order disk. The size must match and the
    // bytes must differ, or the cases below would not test any reordering.
    const bytes prodos = floptool_prodos(game.image);
    ASSERT_EQ(prodos.size(), game.image.size());
    ASSERT_NE(prodos, game.image);
    struct kase {
        const char* what;
        bytes file;
        sector_order order;
    };
    // Each file must give the same rooms and levels, whether the order is found or given, and
    // through a 2MG that declares ProDOS order or a WOZ.
    const std::vector<kase> cases = {
        {"DOS order, found", game.image, order_auto},
        {"DOS order, given", game.image, order_dos},
        {"ProDOS order, found", prodos, order_auto},
        {"ProDOS order, given", prodos, order_prodos},
        {"2MG saying ProDOS order", di::write_2mg(game.image, di::two_mg_format::prodos_order),
         order_auto},
        {"WOZ", di::write_woz(game.image, di::woz_version::woz2), order_auto},
    };
    for (const kase& c : cases) {
        SCOPED_TRACE(c.what);
        // The room loader takes the name before the order; the level loader takes the order before
        // the name.
        const auto rooms = room_data_from_image(port_a2, c.file, "disk", c.order);
        ASSERT_TRUE(rooms) << lines_of(rooms.error());
        EXPECT_EQ(rooms->value, game.rooms);
        const auto levels = level_data_from_image(port_a2, c.file, c.order, "disk");
        ASSERT_TRUE(levels) << lines_of(levels.error());
        // The level value is copied into bytes so it can be compared with game.levels.
        EXPECT_EQ(bytes(levels->value.begin(), levels->value.end()), game.levels);
    }
}

TEST(SectorOrder, ABareRoomImageIsReadInDosOrder) {
    std::mt19937 random(9);
    const bytes rooms = random_bytes(random, room_data_size, 255);
    // No order is given: a file of exactly room_data_size bytes is returned as it was read.
    const auto read = room_data_from_image(port_a2, rooms, "rooms");
    ASSERT_TRUE(read) << lines_of(read.error());
    EXPECT_EQ(read->value, rooms);
}

// ---------------------------------------------------------------- refusals

TEST(Refusals, EachPortRefusesWhatItCannotRead) {
    VL_REQUIRE_TOOL("mkfs.fat");
    const bytes dos = make_apple_game(11).image;
    const bytes volume = game_volume();
    // The PNG signature is padded to 50000 bytes, so the file's size alone cannot decide what it
    // is.
    bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(50000);
    struct kase {
        const char* what;
        port p;
        bytes file;
        std::string line;
    };
    // The room loader and the level loader must give the same single line for each case.
    const std::vector<kase> cases = {
        {"D88 on the Apple II", port_a2, di::write_d88(volume),
         "'d' is a PC-9801/X68000 disk image (D88): use --pc98 or --x68k\n"},
        {"FDI on the Apple II", port_a2, make_fdi_image(volume),
         "'d' is a PC-9801/X68000 disk image (FDI): use --pc98 or --x68k\n"},
        {"WOZ on the PC-9801", port_pc98, di::write_woz(dos, di::woz_version::woz2),
         "'d' is an Apple II disk image (WOZ 2): use --a2\n"},
        {"plain DOS 3.3 disk on the X68000", port_x68k, dos,
         "'d' is an Apple II disk image (plain sector image): use --a2\n"},
        {"PNG on the Apple II", port_a2, png, "'d' is a PNG picture, not a disk image\n"},
        {"PNG on the X68000", port_x68k, png, "'d' is a PNG picture, not a disk image\n"},
        {"DOS 3.3 disk without the game", port_a2, make_apple_game(12, false).image,
         "'d' is an Apple II DOS 3.3 disk without the game's files DNG0 to DNG7\n"},
    };
    for (const kase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rooms = room_data_from_image(c.p, c.file, "d");
        ASSERT_FALSE(rooms);
        EXPECT_EQ(lines_of(rooms.error()), c.line);
        // For the disk without the game's files, only the room loader is checked.
        if (std::string(c.what) == "DOS 3.3 disk without the game") continue;
        const auto levels = level_data_from_image(c.p, c.file, order_auto, "d");
        ASSERT_FALSE(levels);
        EXPECT_EQ(lines_of(levels.error()), c.line);
    }
}

TEST(Refusals, RealDos33DisksWithoutTheGameAreNoRooms) {
    VL_REQUIRE_ORACLES();
    const std::filesystem::path apple = oracles_dir() / "apple";
    for (const char* name : {"simple-sparse.do", "dos33-smallfiles.dsk", "new-init-po.dsk"}) {
        // The message names each disk by the file name passed in.
        const auto rooms = room_data_from_image(port_a2, read_file(apple / name), name);
        ASSERT_FALSE(rooms) << name;
        EXPECT_EQ(lines_of(rooms.error()),
                  std::string("'") + name +
                      "' is an Apple II DOS 3.3 disk without the game's files DNG0 to DNG7\n");
    }
}

TEST(Refusals, RandomBytesKeepTheReadersOwnLines) {
    std::mt19937 random(13);
    // 143360 bytes of noise, the size of a 35-track Apple disk.
    const bytes noise = random_bytes(random, 143360, 255);
    // Noise on the Apple II is not refused: the rooms are the first room_data_size bytes of the
    // file.
    const auto rooms = room_data_from_image(port_a2, noise, "n");
    ASSERT_TRUE(rooms) << lines_of(rooms.error());
    EXPECT_EQ(rooms->value, bytes(noise.begin(), noise.begin() + room_data_size));
    const auto levels = level_data_from_image(port_pc98, noise, order_auto, "n");
    // On the PC-9801 the level reader's own failure reaches the caller. Only its last line is
    // checked, and it names DUNGEON.BIN inside the file.
    ASSERT_FALSE(levels);
    EXPECT_EQ(levels.error().lines.back(), "error: read map data 'n/DUNGEON.BIN'\n");
}

// ---------------------------------------------------------------- requests

TEST(DataRequest, WithoutAPortTheDiskNamesIt) {
    VL_REQUIRE_TOOL("mkfs.fat");
    temp_dir dir;
    const apple_game game = make_apple_game(17);
    write_file(dir / "game.po", di::to_prodos_order(game.image));
    write_file(dir / "game.d88", di::write_d88(game_volume()));
    // The PNG is only its 8-byte signature.
    write_file(dir / "sheet.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    // The PC/AT files in lower case, in their own folder.
    std::filesystem::create_directory(dir / "pc");
    // Each file is 512 level bytes followed by the room bytes of its length, made from seed d and
    // written under a lower-case name.
    for (std::size_t d = 0; d < dungeon_table.size(); ++d) {
        std::string name = dungeon_table[d].pc_file;
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        write_file(dir / "pc" / name,
                   pseudo_random_bytes(512 + static_cast<std::size_t>(dungeon_table[d].room_length),
                                       static_cast<std::uint32_t>(d)));
    }
    struct kase {
        std::string disk;
        port expected;
    };
    // No port is named in these requests, so each disk must name its own: a ProDOS-order image, a
    // D88 volume, the PC folder, and a single .dng inside it.
    for (const kase& c : std::vector<kase>{{(dir / "game.po").string(), port_a2},
                                           {(dir / "game.d88").string(), port_pc98},
                                           {(dir / "pc").string(), port_pc},
                                           {(dir / "pc" / "thurn.dng").string(), port_pc}}) {
        SCOPED_TRACE(c.disk);
        data_request request;
        request.disk = c.disk;
        const auto rooms = load_room_data(request);
        ASSERT_TRUE(rooms) << lines_of(rooms.error());
        EXPECT_EQ(rooms->source_port, c.expected);
        const auto levels = load_level_data(request);
        ASSERT_TRUE(levels) << lines_of(levels.error());
        EXPECT_EQ(levels->source_port, c.expected);
        if (c.expected == port_a2) {
            EXPECT_EQ(rooms->value, game.rooms);
            EXPECT_EQ(bytes(levels->value.begin(), levels->value.end()), game.levels);
        }
        // Both PC cases, the folder and thurn.dng alone, must begin with VESPAR.DNG's data. The
        // check remakes that file with seed 0 and 512 + 4096 bytes, so it assumes entry 0 of
        // dungeon_table is VESPAR.DNG with a room length of 4096.
        if (c.expected == port_pc) {
            const bytes vespar = pseudo_random_bytes(512 + 4096, 0);
            // The rooms begin after the first 512 bytes; the levels are those 512 bytes.
            EXPECT_TRUE(std::equal(vespar.begin() + 512, vespar.end(), rooms->value.begin()));
            EXPECT_TRUE(std::equal(vespar.begin(), vespar.begin() + 512, levels->value.begin()));
        }
    }
    data_request picture;
    picture.disk = (dir / "sheet.png").string();
    // A picture given as the disk is refused by the level loader with the identification message.
    const auto refused = load_level_data(picture);
    ASSERT_FALSE(refused);
    EXPECT_EQ(lines_of(refused.error()),
              "'" + *picture.disk + "' is a PNG picture, not a disk image\n");
    // A port named: the disk is read as that port's, as ever.
    data_request named;
    // Once a port is named, the disk is not identified first: the D88 read as an Apple II disk is
    // refused with the hint to use the other ports.
    named.port_named = true;
    named.named_port = port_a2;
    named.disk = (dir / "game.d88").string();
    const auto wrong = load_room_data(named);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(lines_of(wrong.error()),
              "'" + *named.disk + "' is a PC-9801/X68000 disk image (D88): use --pc98 or --x68k\n");
}

}  // namespace
}  // namespace vl::test
