// The FAT12 reader against volumes made by mkfs.fat and mcopy, against patched
// copies of them for every failure it reports, and against a byte-flip and
// truncation sweep.
#include "fat_image.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fixtures/fat_fixture.hpp"
#include "support/support.hpp"

namespace vl::test {
namespace {

constexpr std::size_t room_size = 45056;
constexpr std::size_t level_size = 4096;
constexpr std::uint8_t untouched = 0xAA;

const bytes& room_content() {
    static const bytes content = pseudo_random_bytes(room_size, 11);
    return content;
}

const bytes& level_content() {
    static const bytes content = pseudo_random_bytes(level_size, 22);
    return content;
}

// Four small files, two of them deleted again, leave holes that the room file
// fills first, so its chain is split into three runs; the level file follows.
const bytes& fragmented_volume() {
    static const bytes volume = make_fat_volume({
        {fat_step::write, "PAD1.BIN", pseudo_random_bytes(3000, 1)},
        {fat_step::write, "PAD2.BIN", pseudo_random_bytes(3000, 2)},
        {fat_step::write, "PAD3.BIN", pseudo_random_bytes(3000, 3)},
        {fat_step::write, "PAD4.BIN", pseudo_random_bytes(3000, 4)},
        {fat_step::remove, "PAD1.BIN", {}},
        {fat_step::remove, "PAD3.BIN", {}},
        {fat_step::write, "ROOMMAP.BIN", room_content()},
        {fat_step::write, "DUNGEON.BIN", level_content()},
    });
    return volume;
}

#define REQUIRE_FAT_TOOLS()      \
    VL_REQUIRE_TOOL("mkfs.fat"); \
    VL_REQUIRE_TOOL("mcopy");    \
    VL_REQUIRE_TOOL("mdel");     \
    VL_REQUIRE_TOOL("mshowfat"); \
    ASSERT_FALSE(fragmented_volume().empty())

std::size_t room_slot(const bytes& volume) {
    auto slot = find_fat_slot(volume, "ROOMMAP BIN");
    EXPECT_TRUE(slot.has_value());
    return slot.value_or(0);
}

// The cluster runs of a chain in mshowfat's notation, from our decoded table.
std::string runs_of(const fat_image& image, std::int32_t first, std::size_t clusters) {
    std::string text;
    std::int32_t run_start = first;
    std::int32_t previous = first;
    std::int32_t cluster = first;
    for (std::size_t i = 1; i <= clusters; ++i) {
        const std::int32_t next = i < clusters ? image.fat_entries.at(cluster) : -1;
        if (next != previous + 1) {
            if (!text.empty()) text += ' ';
            text += "<" + std::to_string(run_start) + "-" + std::to_string(previous) + ">";
            run_start = next;
        }
        previous = cluster = next;
    }
    return text;
}

// The opened image of a volume the test expects to open.
fat_image opened(const bytes& volume, std::int32_t base_offset = 0) {
    result<fat_image> image = open_fat_image_bytes(volume, "x.xdf", base_offset);
    EXPECT_TRUE(image.ok()) << printed_lines(image);
    return image ? std::move(image).value() : fat_image{};
}

// ---------------------------------------------------------------- names

TEST(FatName, ConvertsToTheElevenCharacterDirectoryForm) {
    struct name_case {
        const char* name;
        bool valid;
        const char* fat_name;  // checked when valid
    };
    const name_case cases[] = {
        {"ROOMMAP.BIN", true, "ROOMMAP BIN"},
        {"DUNGEON.BIN", true, "DUNGEON BIN"},
        {"ABCDEFGH.XYZ", true, "ABCDEFGHXYZ"},  // 8 + 3 fits exactly
        {"A.B.C", true, "A       B.C"},         // the second dot belongs to the extension
        {"NODOT", true, "NODOT      "},
        {"ABCDEFGH", true, "ABCDEFGH   "},
        {"lower.bin", true, "lower   bin"},  // case is kept
        {"A.", true, "A          "},
        {".BIN", true, "        BIN"},
        {"", true, "           "},
        {"ABCDEFGHI.BIN", false, nullptr},  // nine characters before the dot
        {"ABCDEFGHI", false, nullptr},
        {"A.BCDE", false, nullptr},  // four after it
        {"A.B.CD", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::array<char, 11>> fat_name = to_fat_name(c.name);
        ASSERT_EQ(fat_name.has_value(), c.valid);
        if (c.fat_name) {
            EXPECT_EQ(std::string(fat_name->begin(), fat_name->end()), c.fat_name);
        }
    }
}

// ---------------------------------------------------------------- table

TEST(FatTable, EntryCountIsTheWholeSectorsFromTheVolumeStart) {
    struct count_case {
        std::size_t image_size;
        std::int32_t base_offset;
        std::int32_t entries;
    };
    const count_case cases[] = {
        {4096 + 1024 * 11, 4096, 11},
        {4096 + 1024 * 1232, 4096, 1232},
        {4096 + 1024 * 11 + 1023, 4096, 11},
        {1024 * 11 + 1023, 0, 11},
        {1024 * 1232 + 1023, 0, 1232},
        {4096 + 1000, 4096, 0},  // less than a sector: an empty table
        {4096, 4096, 0},
        {2048, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.image_size) + " bytes, base " +
                     std::to_string(c.base_offset));
        const bytes image(c.image_size, 0);
        const auto entries = decode_fat12(image, c.base_offset);
        ASSERT_TRUE(entries.ok());
        EXPECT_EQ(printed_lines(entries), "");
        EXPECT_EQ(entries->size(), static_cast<std::size_t>(c.entries));
    }
}

TEST(FatTable, UnpacksTwelveBitEntriesLowNibbleFirst) {
    // Volume of 3 sectors: three entries, the third from the first half of a group.
    bytes image(3 * 1024, 0);
    const std::uint8_t table[] = {0x12, 0x34, 0x56, 0xFF, 0xAB, 0xCD};
    std::copy(std::begin(table), std::end(table), image.begin() + 1024);
    const auto entries = decode_fat12(image, 0);
    ASSERT_TRUE(entries.ok());
    EXPECT_EQ(*entries, (std::vector<std::int32_t>{0x412, 0x563, 0xBFF}));
}

TEST(FatTable, NegativeCountIsAFailedAllocation) {
    const bytes image(2000, 0);
    const auto entries = decode_fat12(image, 4096);
    EXPECT_FALSE(entries.ok());
    EXPECT_EQ(printed_lines(entries), "memory exhaust!");  // no line end: the caller's line follows
}

TEST(FatTable, RefusesATableThatRunsPastTheImage) {
    // One whole sector counts as one entry, whose two table bytes must be there too.
    struct table_case {
        std::size_t image_size;
        std::int32_t base_offset;
        int result;
    };
    const table_case cases[] = {
        {1024, 0, -1}, {1025, 0, -1}, {1026, 0, 0}, {4096 + 1025, 4096, -1}, {4096 + 1026, 4096, 0},
    };
    for (const auto& c : cases) {
        const bytes image(c.image_size, 0);
        const auto entries = decode_fat12(image, c.base_offset);
        EXPECT_EQ(entries.ok(), c.result == 0) << c.image_size;
        // Refused without a line of its own.
        EXPECT_EQ(printed_lines(entries), "") << c.image_size;
        if (entries) {
            EXPECT_EQ(entries->size(), 1u) << c.image_size;
        }
    }
}

// ---------------------------------------------------------------- real volumes

TEST(FatRealImage, ReadsBothFilesAtOffsetZeroAndBehindAnFdiHeader) {
    REQUIRE_FAT_TOOLS();
    temp_dir dir;
    struct layout {
        const char* file;
        bytes image;
        std::int32_t base_offset;
    };
    const layout layouts[] = {
        {"vl-talmerra.xdf", fragmented_volume(), 0},
        {"VL_Talmera.fdi", make_fdi_image(fragmented_volume()), 4096},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.file);
        write_file(dir / l.file, l.image);
        const std::string path = (dir / l.file).string();
        bytes rooms(room_size, untouched);
        bytes levels(level_size, untouched);
        const auto image = open_fat_image(path, l.base_offset);
        ASSERT_TRUE(image.ok()) << printed_lines(image);
        const auto room_read = read_fat_file(*image, "ROOMMAP.BIN", rooms);
        const auto level_read = read_fat_file(*image, "DUNGEON.BIN", levels);
        EXPECT_TRUE(room_read.ok());
        EXPECT_TRUE(level_read.ok());
        EXPECT_EQ(printed_lines(room_read) + printed_lines(level_read), "");
        EXPECT_EQ(image->base_offset, l.base_offset);
        EXPECT_EQ(image->image_bytes.size(), l.image.size());
        EXPECT_EQ(image->fat_entries.size(), 1232u);
        EXPECT_TRUE(rooms == room_content());
        EXPECT_TRUE(levels == level_content());
    }
}

TEST(FatRealImage, FollowsTheFragmentedChainThatMtoolsWrote) {
    REQUIRE_FAT_TOOLS();
    const bytes& volume = fragmented_volume();
    const std::string mtools_runs = mshowfat_runs(volume, "ROOMMAP.BIN");
    // Several runs: the file really is not contiguous.
    EXPECT_NE(mtools_runs.find("> <"), std::string::npos) << mtools_runs;
    const fat_image image = opened(volume);
    EXPECT_EQ(runs_of(image, slot_first_cluster(volume, room_slot(volume)), 44), mtools_runs);
    EXPECT_EQ(runs_of(image, slot_first_cluster(volume, *find_fat_slot(volume, "DUNGEON BIN")), 4),
              mshowfat_runs(volume, "DUNGEON.BIN"));
}

TEST(FatRealImage, LoadersFillTheProgramBuffers) {
    REQUIRE_FAT_TOOLS();
    temp_dir dir;
    write_file(dir / "p.fdi", make_fdi_image(fragmented_volume()));
    write_file(dir / "x.xdf", fragmented_volume());
    // The PC-9801 port reads its volume behind a 4096-byte header, the X68000 port at 0.
    for (const auto& [file, game_port] :
         {std::pair{"p.fdi", port_pc98}, std::pair{"x.xdf", port_x68k}}) {
        SCOPED_TRACE(file);
        const std::string path = (dir / file).string();
        const auto rooms = load_room_data(game_port, path);
        const auto levels = load_level_data(game_port, path, order_auto);
        ASSERT_TRUE(rooms.ok()) << printed_lines(rooms);
        ASSERT_TRUE(levels.ok()) << printed_lines(levels);
        EXPECT_EQ(printed_lines(rooms) + printed_lines(levels), "");
        EXPECT_TRUE(bytes(rooms->value.begin(), rooms->value.end()) == room_content());
        EXPECT_TRUE(bytes(levels->value.begin(), levels->value.end()) == level_content());
    }
}

TEST(FatRealImage, NamesMatchWithoutRegardToLetterCase) {
    REQUIRE_FAT_TOOLS();
    bytes volume = fragmented_volume();
    const std::size_t slot = room_slot(volume);
    // mtools stores upper case; write the slot's name in lower case by hand.
    const std::string lower = "roommap bin";
    std::copy(lower.begin(), lower.end(), volume.begin() + slot);
    ASSERT_FALSE(find_fat_slot(volume, "ROOMMAP BIN").has_value());
    ASSERT_EQ(find_fat_slot(volume, "roommap bin").value_or(0), slot);
    const fat_image image = opened(volume);
    for (const char* name : {"ROOMMAP.BIN", "roommap.bin", "RoomMap.Bin"}) {
        bytes rooms(room_size, untouched);
        EXPECT_TRUE(read_fat_file(image, name, rooms).ok()) << name;
        EXPECT_TRUE(rooms == room_content()) << name;
    }
    // Only letters fold: "ROOMMAP BIN" differs from "ROOMMAP_BIN".
    bytes rooms(room_size, untouched);
    EXPECT_EQ(printed_lines(read_fat_file(image, "ROOMMAP_.BIN", rooms)),
              "can't find 'ROOMMAP_.BIN'\n");
}

TEST(FatRealImage, SearchRunsOverAllSlotsPastFreeOnes) {
    REQUIRE_FAT_TOOLS();
    bytes volume = fragmented_volume();
    const std::size_t slot = room_slot(volume);
    const std::size_t last = fat_directory_start + (fat_slot_count - 1) * fat_slot_size;
    std::copy_n(volume.begin() + slot, fat_slot_size, volume.begin() + last);
    std::fill_n(volume.begin() + slot, fat_slot_size, 0);  // a free slot ends nothing
    ASSERT_EQ(find_fat_slot(volume, "ROOMMAP BIN").value_or(0), last);
    const fat_image image = opened(volume);
    bytes rooms(room_size, untouched);
    EXPECT_TRUE(read_fat_file(image, "ROOMMAP.BIN", rooms).ok());
    EXPECT_TRUE(rooms == room_content());
}

// ---------------------------------------------------------------- reading failures

// One patched copy of the X68000 volume per reader outcome. `copied` is the count
// of leading destination bytes that must hold the file's content; the rest must
// be untouched.
struct read_case {
    const char* what;
    std::function<void(bytes& volume, std::size_t slot)> patch;
    const char* name;
    const char* output;
    int result;
    std::size_t copied;
};

TEST(FatRead, EveryOutcomeOfAPatchedVolume) {
    REQUIRE_FAT_TOOLS();
    // The room file's chain as mtools laid it out: 2-4, 8-10, 14-51.
    ASSERT_EQ(mshowfat_runs(fragmented_volume(), "ROOMMAP.BIN"), "<2-4> <8-10> <14-51>");
    const read_case cases[] = {
        {"intact", [](bytes&, std::size_t) {}, "ROOMMAP.BIN", "", 0, room_size},
        {"missing file", [](bytes& v, std::size_t s) { v[s] = 'X'; }, "ROOMMAP.BIN",
         "can't find 'ROOMMAP.BIN'\n", -1, 0},
        {"short file", [](bytes& v, std::size_t s) { set_slot_file_size(v, s, room_size - 1); },
         "ROOMMAP.BIN", "file size error 'ROOMMAP.BIN' 45055 < 45056\n", -1, 0},
        {"long file", [](bytes& v, std::size_t s) { set_slot_file_size(v, s, room_size + 1); },
         "ROOMMAP.BIN", "file size mismatch 'ROOMMAP.BIN' 45057 != 45056 ... ignored\n", 0,
         room_size},
        {"size field 4 GiB - 1",
         [](bytes& v, std::size_t s) { set_slot_file_size(v, s, 0xFFFFFFFF); }, "ROOMMAP.BIN",
         "file size error 'ROOMMAP.BIN' -1 < 45056\n", -1, 0},
        {"size field 2 GiB", [](bytes& v, std::size_t s) { set_slot_file_size(v, s, 0x80000000); },
         "ROOMMAP.BIN", "file size error 'ROOMMAP.BIN' -2147483648 < 45056\n", -1, 0},
        {"first cluster 0", [](bytes& v, std::size_t s) { set_slot_first_cluster(v, s, 0); },
         "ROOMMAP.BIN", "fat error 'ROOMMAP.BIN'\n", -1, 0},
        {"first cluster 1", [](bytes& v, std::size_t s) { set_slot_first_cluster(v, s, 1); },
         "ROOMMAP.BIN", "fat error 'ROOMMAP.BIN'\n", -1, 0},
        {"chain into a free entry", [](bytes& v, std::size_t) { set_fat12_entry(v, 4, 0); },
         "ROOMMAP.BIN", "fat error 'ROOMMAP.BIN'\n", -1, 3 * 1024},
        {"end mark in mid chain", [](bytes& v, std::size_t) { set_fat12_entry(v, 10, 0xFFF); },
         "ROOMMAP.BIN", "fat error 'ROOMMAP.BIN'\n", -1, 6 * 1024},
        {"chain to entry_count", [](bytes& v, std::size_t) { set_fat12_entry(v, 2, 1232); },
         "ROOMMAP.BIN", "fat error 'ROOMMAP.BIN'\n", -1, 1024},
        // 1231 is below entry_count, but its sector would lie past the image's end.
        {"chain past the image end", [](bytes& v, std::size_t) { set_fat12_entry(v, 2, 1231); },
         "ROOMMAP.BIN", "fat error 'ROOMMAP.BIN'\n", -1, 1024},
        // 14 sectors: clusters 2 to 4 are present, cluster 8 passes the range check only.
        {"image cut after cluster 4", [](bytes& v, std::size_t) { v.resize(14 * 1024); },
         "ROOMMAP.BIN", "fat error 'ROOMMAP.BIN'\n", -1, 3 * 1024},
        {"nine-character name", [](bytes&, std::size_t) {}, "ROOMMAPXX.BIN",
         "illegal filename 'ROOMMAPXX.BIN'\n", -1, 0},
        {"four-character extension", [](bytes&, std::size_t) {}, "ROOMMAP.BINX",
         "illegal filename 'ROOMMAP.BINX'\n", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bytes volume = fragmented_volume();
        c.patch(volume, room_slot(volume));
        const fat_image image = opened(volume);
        bytes rooms(room_size, untouched);
        const auto read = read_fat_file(image, c.name, rooms);
        EXPECT_EQ(printed_lines(read), c.output);
        EXPECT_EQ(read.ok(), c.result == 0);
        EXPECT_TRUE(std::equal(rooms.begin(), rooms.begin() + c.copied, room_content().begin()));
        EXPECT_TRUE(std::all_of(rooms.begin() + c.copied, rooms.end(),
                                [](std::uint8_t b) { return b == untouched; }));
    }
}

TEST(FatRead, LastSectorOfTheImageIsTheLastReadableCluster) {
    REQUIRE_FAT_TOOLS();
    // 1232 sectors: cluster 1222 is the volume's last sector, 1223 lies beyond it.
    for (const auto& [cluster, expected] : {std::pair{1222, 0}, std::pair{1223, -1}}) {
        bytes volume = fragmented_volume();
        const std::size_t slot = room_slot(volume);
        set_slot_first_cluster(volume, slot, static_cast<std::uint16_t>(cluster));
        set_slot_file_size(volume, slot, 1024);
        std::fill_n(volume.end() - 1024, 1024, 0x5C);
        const fat_image image = opened(volume);
        bytes data(1024, untouched);
        const auto read = read_fat_file(image, "ROOMMAP.BIN", data);
        const std::string out = printed_lines(read);
        EXPECT_EQ(read.ok(), expected == 0) << cluster;
        if (expected == 0) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(data, bytes(1024, 0x5C));
        } else {
            EXPECT_EQ(out, "fat error 'ROOMMAP.BIN'\n");
        }
    }
}

TEST(FatRead, ChainIsFollowedOnlyAsFarAsTheLengthNeeds) {
    REQUIRE_FAT_TOOLS();
    bytes volume = fragmented_volume();
    // A cluster that points to itself: the read still ends after 44 clusters.
    set_fat12_entry(volume, 2, 2);
    fat_image image = opened(volume);
    bytes rooms(room_size, untouched);
    ASSERT_TRUE(read_fat_file(image, "ROOMMAP.BIN", rooms).ok());
    for (std::size_t at = 0; at < room_size; at += 1024)
        EXPECT_TRUE(
            std::equal(rooms.begin() + at, rooms.begin() + at + 1024, room_content().begin()))
            << at;

    // The last of 44 clusters is copied in full and its table entry never read:
    // breaking the entry of cluster 51 (the file's last) changes nothing.
    volume = fragmented_volume();
    set_fat12_entry(volume, 51, 0);
    image = opened(volume);
    std::fill(rooms.begin(), rooms.end(), untouched);
    EXPECT_TRUE(read_fat_file(image, "ROOMMAP.BIN", rooms).ok());
    EXPECT_TRUE(rooms == room_content());

    // A length of 0 copies nothing; the size check still warns.
    bytes nothing;
    const auto read = read_fat_file(image, "ROOMMAP.BIN", nothing);
    EXPECT_EQ(printed_lines(read), "file size mismatch 'ROOMMAP.BIN' 45056 != 0 ... ignored\n");
    EXPECT_TRUE(read.ok());
}

// ---------------------------------------------------------------- opening failures

TEST(FatOpen, EveryOpeningFailureGivesItsLines) {
    temp_dir dir;
    struct open_case {
        const char* what;
        std::size_t size;  // bytes of zeros; SIZE_MAX: no file at all
        std::int32_t base_offset;
        std::string output;  // %s stands for the path
    };
    const open_case cases[] = {
        {"no file", SIZE_MAX, 0, "open error '%s'\n"},
        {"empty file", 0, 0, "read error '%s'\n"},
        {"shorter than the base offset", 2000, 4096,
         "memory exhaust!can't get fat '%s' offset=00001000\n"},
        {"table past the end", 1024, 0, "can't get fat '%s' offset=00000000\n"},
        {"directory cut short", 11263, 0, "can't get fat '%s' offset=00000000\n"},
        {"directory cut short behind a header", 4096 + 11263, 4096,
         "can't get fat '%s' offset=00001000\n"},
        {"no whole sector behind the header", 4096 + 1000, 4096,
         "can't get fat '%s' offset=00001000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = (dir / "image.bin").string();
        std::filesystem::remove(path);
        if (c.size != SIZE_MAX) write_file(path, bytes(c.size, 0));
        const auto image = open_fat_image(path, c.base_offset);
        std::string expected = c.output;
        expected.replace(expected.find("%s"), 2, path);
        EXPECT_EQ(printed_lines(image), expected);
        EXPECT_FALSE(image.ok());
    }
}

TEST(FatOpen, SmallestAcceptedVolumeEndsWithTheDirectory) {
    const bytes image(4096 + 11264, 0);
    const fat_image record = opened(image, 4096);
    EXPECT_EQ(record.fat_entries.size(), 11u);
    bytes rooms(room_size);
    EXPECT_EQ(printed_lines(read_fat_file(record, "ROOMMAP.BIN", rooms)),
              "can't find 'ROOMMAP.BIN'\n");
}

TEST(FatOpen, FilesOfTwoGibibytesOrMoreAreRefused) {
    temp_dir dir;
    const auto path = dir / "huge.xdf";
    write_file(path, {});
    std::error_code error;
    // A sparse file: nothing is written, nothing is allocated by the reader.
    std::filesystem::resize_file(path, std::uintmax_t{3} << 30, error);
    if (error) GTEST_SKIP() << "no sparse file here: " << error.message();
    const auto image = open_fat_image(path.string(), 0);
    EXPECT_EQ(printed_lines(image), "memory exhaust!\n");
    EXPECT_FALSE(image.ok());
}

TEST(FatLoader, AddsItsOwnLinesAfterTheReaderLine) {
    REQUIRE_FAT_TOOLS();
    temp_dir dir;
    bytes volume = fragmented_volume();
    volume[room_slot(volume)] = 'X';
    write_file(dir / "VL_Talmera.fdi", make_fdi_image(volume));
    const std::string fdi = (dir / "VL_Talmera.fdi").string();
    const std::string absent = (dir / "absent.xdf").string();
    EXPECT_EQ(printed_lines(load_room_data(port_pc98, fdi)),
              "can't find 'ROOMMAP.BIN'\nerror: read disk image '" + fdi +
                  "/ROOMMAP.BIN'\nerror: read map data '" + fdi + "/ROOMMAP.BIN'\n");
    EXPECT_FALSE(load_room_data(port_pc98, fdi).ok());
    const auto absent_levels = load_level_data(port_x68k, absent, order_auto);
    EXPECT_EQ(printed_lines(absent_levels),
              "open error '" + absent + "'\nerror: read disk image '" + absent +
                  "'\nerror: read map data '" + absent + "/DUNGEON.BIN'\n");
    EXPECT_FALSE(absent_levels.ok());
    // The level file is intact. An FDI is recognised by its header whichever
    // port reads it, so the X68000 port finds the volume behind the header too.
    const auto levels = load_level_data(port_pc98, fdi, order_auto);
    EXPECT_EQ(printed_lines(levels), "");
    EXPECT_TRUE(levels.ok());
    const auto x68k_levels = load_level_data(port_x68k, fdi, order_auto);
    EXPECT_EQ(printed_lines(x68k_levels), "");
    ASSERT_TRUE(x68k_levels.ok());
    EXPECT_EQ(x68k_levels->value, levels->value);
    // Without its header's size fields the file is no FDI: the X68000 port reads
    // it from its first byte, where the directory shows through 4096 bytes
    // early but the table comes from the header's zeros.
    bytes headerless = make_fdi_image(volume);
    std::fill(headerless.begin(), headerless.begin() + 32, std::uint8_t{0});
    write_file(dir / "plain.img", headerless);
    const std::string plain = (dir / "plain.img").string();
    const auto shifted = load_level_data(port_x68k, plain, order_auto);
    EXPECT_EQ(printed_lines(shifted), "fat error 'DUNGEON.BIN'\nerror: read disk image '" + plain +
                                          "/DUNGEON.BIN'\nerror: read map data '" + plain +
                                          "/DUNGEON.BIN'\n");
    EXPECT_FALSE(shifted.ok());
}

TEST(FatLoader, AMismatchWarningComesWithTheData) {
    REQUIRE_FAT_TOOLS();
    temp_dir dir;
    bytes volume = fragmented_volume();
    set_slot_file_size(volume, room_slot(volume), room_size + 1);
    write_file(dir / "x.xdf", volume);
    const std::string path = (dir / "x.xdf").string();
    const auto rooms = load_room_data(port_x68k, path);
    ASSERT_TRUE(rooms.ok());
    EXPECT_EQ(printed_lines(rooms),
              "file size mismatch 'ROOMMAP.BIN' 45057 != 45056 ... ignored\n");
    EXPECT_TRUE(bytes(rooms->value.begin(), rooms->value.end()) == room_content());
}

// ---------------------------------------------------------------- robustness

TEST(FatSweep, FlippedAndTruncatedImagesNeverReadOutside) {
    REQUIRE_FAT_TOOLS();
    // A small valid volume: the level file in clusters 2 to 5, 16 sectors in all.
    static const bytes small = [] {
        bytes v = make_fat_volume({{fat_step::write, "DUNGEON.BIN", level_content()}});
        v.resize(16 * 1024);
        return v;
    }();
    ASSERT_EQ(small.size(), 16u * 1024);
    // -1: refused at open, 2: the read failed, 1: the file was read.
    const auto read_level = [](const bytes& image, std::int32_t base) {
        const auto record = open_fat_image_bytes(image, "s.xdf", base);
        if (!record) return -1;
        bytes levels(level_size);
        return read_fat_file(*record, "DUNGEON.BIN", levels).ok() ? 1 : 2;
    };
    ASSERT_EQ(read_level(small, 0), 1);
    std::vector<int> truncated(small.size() + 1);
    for (std::size_t size = 0; size <= small.size(); ++size)
        truncated[size] = read_level(bytes(small.begin(), small.begin() + size), 0);
    for (std::size_t at = 0; at < small.size(); ++at) {
        bytes flipped = small;
        flipped[at] ^= 0xFF;
        read_level(flipped, 0);
        flipped[at] ^= 0x5A;
        read_level(flipped, 0);
    }
    // The same header region behind an fdi header, cut at every length.
    const bytes fdi = make_fdi_image(small);
    for (std::size_t size = 0; size <= 4096 + 12 * 1024; ++size)
        read_level(bytes(fdi.begin(), fdi.begin() + size), 4096);
    // Shorter than the directory: refused at open; then the file is found but its
    // clusters are missing until the fourth cluster (ending at 15 sectors) is there.
    for (std::size_t size = 0; size <= small.size(); ++size) {
        const int expected = size < 11264 ? -1 : size < 15 * 1024 ? 2 : 1;
        ASSERT_EQ(truncated[size], expected) << size;
    }
}

}  // namespace
}  // namespace vl::test
