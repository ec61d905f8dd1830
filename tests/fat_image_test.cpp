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

void expect_empty_record(const fat_image& image) {
    EXPECT_EQ(image.base_offset, 0);
    EXPECT_EQ(image.image_size, 0);
    EXPECT_TRUE(image.image_bytes.empty());
    EXPECT_EQ(image.entry_count, 0);
    EXPECT_TRUE(image.fat_entries.empty());
}

// ---------------------------------------------------------------- names

TEST(FatName, ConvertsToTheElevenCharacterDirectoryForm) {
    struct name_case {
        const char* name;
        int result;
        const char* fat_name;  // checked on success
    };
    const name_case cases[] = {
        {"ROOMMAP.BIN", 0, "ROOMMAP BIN"},
        {"DUNGEON.BIN", 0, "DUNGEON BIN"},
        {"ABCDEFGH.XYZ", 0, "ABCDEFGHXYZ"},  // 8 + 3 fits exactly
        {"A.B.C", 0, "A       B.C"},         // the second dot belongs to the extension
        {"NODOT", 0, "NODOT      "},
        {"ABCDEFGH", 0, "ABCDEFGH   "},
        {"lower.bin", 0, "lower   bin"},  // case is kept
        {"A.", 0, "A          "},
        {".BIN", 0, "        BIN"},
        {"", 0, "           "},
        {"ABCDEFGHI.BIN", -1, nullptr},  // nine characters before the dot
        {"ABCDEFGHI", -1, nullptr},
        {"A.BCDE", -1, nullptr},  // four after it
        {"A.B.CD", -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char fat_name[12];
        ASSERT_EQ(to_fat_name(fat_name, c.name), c.result);
        if (c.fat_name) {
            EXPECT_EQ(std::string(fat_name, 11), c.fat_name);
            EXPECT_EQ(fat_name[11], '\0');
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
        std::int32_t count = -7;
        std::vector<std::int32_t> entries;
        int result = 0;
        const std::string out = captured_stdout(
            [&] { return decode_fat12(image, c.base_offset, count, entries); }, result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out, "");
        EXPECT_EQ(count, c.entries);
        EXPECT_EQ(entries.size(), static_cast<std::size_t>(c.entries));
    }
}

TEST(FatTable, UnpacksTwelveBitEntriesLowNibbleFirst) {
    // Volume of 3 sectors: three entries, the third from the first half of a group.
    bytes image(3 * 1024, 0);
    const std::uint8_t table[] = {0x12, 0x34, 0x56, 0xFF, 0xAB, 0xCD};
    std::copy(std::begin(table), std::end(table), image.begin() + 1024);
    std::int32_t count = 0;
    std::vector<std::int32_t> entries;
    ASSERT_EQ(decode_fat12(image, 0, count, entries), 0);
    EXPECT_EQ(entries, (std::vector<std::int32_t>{0x412, 0x563, 0xBFF}));
}

TEST(FatTable, NegativeCountIsAFailedAllocation) {
    const bytes image(2000, 0);
    std::int32_t count = 5;
    std::vector<std::int32_t> entries;
    int result = 0;
    const std::string out =
        captured_stdout([&] { return decode_fat12(image, 4096, count, entries); }, result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, "memory exhaust!");  // no line end: the caller's line follows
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
        std::int32_t count = 0;
        std::vector<std::int32_t> entries;
        EXPECT_EQ(decode_fat12(image, c.base_offset, count, entries), c.result) << c.image_size;
        EXPECT_EQ(count, c.result == 0 ? 1 : 0) << c.image_size;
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
        fat_image image;
        bytes rooms(room_size, untouched);
        bytes levels(level_size, untouched);
        int result = 0;
        const std::string out = captured_stdout(
            [&] {
                if (open_fat_image(image, path.c_str(), l.base_offset) != 0) return 1;
                if (read_fat_file(image, "ROOMMAP.BIN", rooms) != 0) return 2;
                return read_fat_file(image, "DUNGEON.BIN", levels) != 0 ? 3 : 0;
            },
            result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out, "");
        EXPECT_EQ(image.base_offset, l.base_offset);
        EXPECT_EQ(image.image_size, static_cast<std::int32_t>(l.image.size()));
        EXPECT_EQ(image.entry_count, 1232);
        EXPECT_TRUE(rooms == room_content());
        EXPECT_TRUE(levels == level_content());
        close_fat_image(image);
        expect_empty_record(image);
    }
}

TEST(FatRealImage, FollowsTheFragmentedChainThatMtoolsWrote) {
    REQUIRE_FAT_TOOLS();
    const bytes& volume = fragmented_volume();
    const std::string mtools_runs = mshowfat_runs(volume, "ROOMMAP.BIN");
    // Several runs: the file really is not contiguous.
    EXPECT_NE(mtools_runs.find("> <"), std::string::npos) << mtools_runs;
    fat_image image;
    ASSERT_EQ(open_fat_image_bytes(image, volume, "x.xdf", 0), 0);
    EXPECT_EQ(runs_of(image, slot_first_cluster(volume, room_slot(volume)), 44), mtools_runs);
    EXPECT_EQ(runs_of(image, slot_first_cluster(volume, *find_fat_slot(volume, "DUNGEON BIN")), 4),
              mshowfat_runs(volume, "DUNGEON.BIN"));
}

TEST(FatRealImage, LoadersFillTheProgramBuffers) {
    REQUIRE_FAT_TOOLS();
    temp_dir dir;
    write_file(dir / "p.fdi", make_fdi_image(fragmented_volume()));
    write_file(dir / "x.xdf", fragmented_volume());
    for (const auto& [file, base] : {std::pair{"p.fdi", 4096}, std::pair{"x.xdf", 0}}) {
        SCOPED_TRACE(file);
        const std::string path = (dir / file).string();
        std::array<std::uint8_t, room_size> rooms{};
        std::array<std::uint8_t, level_size> levels{};
        int result = 0;
        const std::string out = captured_stdout(
            [&] {
                return load_room_data_fat(path.c_str(), "ROOMMAP.BIN", base, rooms) * 10 +
                       load_level_data_fat(path.c_str(), "DUNGEON.BIN", base, levels);
            },
            result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out, "");
        EXPECT_TRUE(bytes(rooms.begin(), rooms.end()) == room_content());
        EXPECT_TRUE(bytes(levels.begin(), levels.end()) == level_content());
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
    fat_image image;
    ASSERT_EQ(open_fat_image_bytes(image, volume, "x.xdf", 0), 0);
    for (const char* name : {"ROOMMAP.BIN", "roommap.bin", "RoomMap.Bin"}) {
        bytes rooms(room_size, untouched);
        EXPECT_EQ(read_fat_file(image, name, rooms), 0) << name;
        EXPECT_TRUE(rooms == room_content()) << name;
    }
    // Only letters fold: "ROOMMAP BIN" differs from "ROOMMAP_BIN".
    bytes rooms(room_size, untouched);
    int result = 0;
    EXPECT_EQ(captured_stdout([&] { return read_fat_file(image, "ROOMMAP_.BIN", rooms); }, result),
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
    fat_image image;
    ASSERT_EQ(open_fat_image_bytes(image, volume, "x.xdf", 0), 0);
    bytes rooms(room_size, untouched);
    EXPECT_EQ(read_fat_file(image, "ROOMMAP.BIN", rooms), 0);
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
        fat_image image;
        ASSERT_EQ(open_fat_image_bytes(image, volume, "x.xdf", 0), 0);
        bytes rooms(room_size, untouched);
        int result = 0;
        const std::string out =
            captured_stdout([&] { return read_fat_file(image, c.name, rooms); }, result);
        EXPECT_EQ(out, c.output);
        EXPECT_EQ(result, c.result);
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
        fat_image image;
        ASSERT_EQ(open_fat_image_bytes(image, volume, "x.xdf", 0), 0);
        bytes data(1024, untouched);
        int result = 0;
        const std::string out =
            captured_stdout([&] { return read_fat_file(image, "ROOMMAP.BIN", data); }, result);
        EXPECT_EQ(result, expected) << cluster;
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
    fat_image image;
    ASSERT_EQ(open_fat_image_bytes(image, volume, "x.xdf", 0), 0);
    bytes rooms(room_size, untouched);
    ASSERT_EQ(read_fat_file(image, "ROOMMAP.BIN", rooms), 0);
    for (std::size_t at = 0; at < room_size; at += 1024)
        EXPECT_TRUE(
            std::equal(rooms.begin() + at, rooms.begin() + at + 1024, room_content().begin()))
            << at;

    // The last of 44 clusters is copied in full and its table entry never read:
    // breaking the entry of cluster 51 (the file's last) changes nothing.
    volume = fragmented_volume();
    set_fat12_entry(volume, 51, 0);
    ASSERT_EQ(open_fat_image_bytes(image, volume, "x.xdf", 0), 0);
    std::fill(rooms.begin(), rooms.end(), untouched);
    EXPECT_EQ(read_fat_file(image, "ROOMMAP.BIN", rooms), 0);
    EXPECT_TRUE(rooms == room_content());

    // A length of 0 copies nothing; the size check still warns.
    bytes nothing;
    int result = 0;
    EXPECT_EQ(captured_stdout([&] { return read_fat_file(image, "ROOMMAP.BIN", nothing); }, result),
              "file size mismatch 'ROOMMAP.BIN' 45056 != 0 ... ignored\n");
    EXPECT_EQ(result, 0);
}

// ---------------------------------------------------------------- opening failures

TEST(FatOpen, EveryOpeningFailureZeroesTheRecord) {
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
        fat_image image;
        image.entry_count = 99;  // whatever the record held before is dropped
        int result = 0;
        const std::string out = captured_stdout(
            [&] { return open_fat_image(image, path.c_str(), c.base_offset); }, result);
        std::string expected = c.output;
        expected.replace(expected.find("%s"), 2, path);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(result, -1);
        expect_empty_record(image);
        close_fat_image(image);  // closing a failed record is harmless
        expect_empty_record(image);
    }
}

TEST(FatOpen, SmallestAcceptedVolumeEndsWithTheDirectory) {
    const bytes image(4096 + 11264, 0);
    fat_image record;
    ASSERT_EQ(open_fat_image_bytes(record, image, "p.fdi", 4096), 0);
    EXPECT_EQ(record.entry_count, 11);
    bytes rooms(room_size);
    int result = 0;
    EXPECT_EQ(captured_stdout([&] { return read_fat_file(record, "ROOMMAP.BIN", rooms); }, result),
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
    fat_image image;
    int result = 0;
    const std::string out =
        captured_stdout([&] { return open_fat_image(image, path.c_str(), 0); }, result);
    EXPECT_EQ(out, "memory exhaust!\n");
    EXPECT_EQ(result, -1);
    expect_empty_record(image);
}

TEST(FatLoader, AddsItsOwnLineAfterTheReaderLine) {
    REQUIRE_FAT_TOOLS();
    temp_dir dir;
    bytes volume = fragmented_volume();
    volume[room_slot(volume)] = 'X';
    write_file(dir / "VL_Talmera.fdi", make_fdi_image(volume));
    const std::string fdi = (dir / "VL_Talmera.fdi").string();
    const std::string absent = (dir / "absent.xdf").string();
    std::array<std::uint8_t, room_size> rooms{};
    std::array<std::uint8_t, level_size> levels{};
    int result = 0;
    EXPECT_EQ(
        captured_stdout([&] { return load_room_data_fat(fdi.c_str(), "ROOMMAP.BIN", 4096, rooms); },
                        result),
        "can't find 'ROOMMAP.BIN'\nerror: read disk image '" + fdi + "/ROOMMAP.BIN'\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(
        captured_stdout(
            [&] { return load_level_data_fat(absent.c_str(), "DUNGEON.BIN", 0, levels); }, result),
        "open error '" + absent + "'\nerror: read disk image '" + absent + "'\n");
    EXPECT_EQ(result, -1);
    // The level file is intact. Read with the X68000 offset, the directory shows
    // through 4096 bytes early, but the table comes from the header's zeros.
    EXPECT_EQ(
        captured_stdout(
            [&] { return load_level_data_fat(fdi.c_str(), "DUNGEON.BIN", 4096, levels); }, result),
        "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(
        captured_stdout([&] { return load_level_data_fat(fdi.c_str(), "DUNGEON.BIN", 0, levels); },
                        result),
        "fat error 'DUNGEON.BIN'\nerror: read disk image '" + fdi + "/DUNGEON.BIN'\n");
    EXPECT_EQ(result, -1);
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
    const auto read_level = [](const bytes& image, std::int32_t base) {
        fat_image record;
        bytes levels(level_size);
        int result = open_fat_image_bytes(record, image, "s.xdf", base);
        if (result == 0) result = read_fat_file(record, "DUNGEON.BIN", levels) == 0 ? 1 : 2;
        close_fat_image(record);
        return result;
    };
    ASSERT_EQ(read_level(small, 0), 1);
    int ignored = 0;
    std::vector<int> truncated(small.size() + 1);
    captured_stdout(
        [&] {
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
            return 0;
        },
        ignored);
    // Shorter than the directory: refused at open; then the file is found but its
    // clusters are missing until the fourth cluster (ending at 15 sectors) is there.
    for (std::size_t size = 0; size <= small.size(); ++size) {
        const int expected = size < 11264 ? -1 : size < 15 * 1024 ? 2 : 1;
        ASSERT_EQ(truncated[size], expected) << size;
    }
}

}  // namespace
}  // namespace vl::test
