// The port table, the loose-file and raw-image loaders, and the tile code
// translation of the PC-9801 / X68000 room data checked against its
// documentation.
#include "gamedata.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/fat_fixture.hpp"
#include "support/support.hpp"

namespace vl::test {
namespace {

// ---------------------------------------------------------------- tile_xlat

// The translation as documented, one group a line: source codes and results.
struct documented_group {
    std::vector<int> sources;
    std::vector<int> results;  // one per source, or a single result for all of them
};

// Builds an inclusive range, so codes(0x44, 0x49) yields the six codes 0x44 to 0x49, and first >
// last yields an empty vector.
std::vector<int> codes(int first, int last) {
    std::vector<int> out;
    for (int c = first; c <= last; ++c) out.push_back(c);
    return out;
}

// Concatenates the parts in order and keeps duplicates, so a code listed twice is still caught by
// the coverage tally.
std::vector<int> joined(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Each documented group is checked code by code against tile_xlat. A 256-entry tally then proves
// that the groups name every byte code exactly once, so a code left out or listed twice fails the
// test.
TEST(TileXlat, MatchesEveryDocumentedRow) {
    // These codes map to themselves. The group {unchanged, unchanged} pairs each source with the
    // result at the same index, so for example 0x44 must give 0x44.
    const std::vector<int> unchanged = joined({codes(0x00, 0x08),
                                               {0x16, 0x17, 0x19, 0x1A, 0x20},
                                               {0x39, 0x3E, 0x3F},
                                               codes(0x44, 0x49),
                                               {0x4B, 0x4C},
                                               codes(0x60, 0x7F)});
    // Paired groups give one result per source. For example, codes(0x8B, 0xA5) is 27 codes mapped
    // to 0x94 + 4*i, so 0x8C gives 0x98 and 0xA5 gives 0xFC. Likewise 0x84..0x8A map to 0x84 +
    // 2*i, so 0x85 gives 0x86. The last group sends every remaining code to the single result
    // 0x7E.
    const std::vector<documented_group> groups = {
        {unchanged, unchanged},
        {{0x21, 0x22, 0x23, 0x24}, {0x22, 0x24, 0x26, 0x28}},
        {{0x25}, {0x2C}},
        {{0x26}, {0x2A}},
        {{0x27}, {0x2E}},
        {{0x28, 0x29, 0x2A, 0x2B, 0x2C}, {0x30, 0x31, 0x32, 0x33, 0x34}},
        {codes(0x84, 0x8A), {0x84, 0x86, 0x88, 0x8A, 0x8C, 0x8E, 0x90}},
        {codes(0x8B, 0xA5),
         {0x94, 0x98, 0x9C, 0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4, 0xB8, 0xBC, 0xC0, 0xC4, 0xC8,
          0xCC, 0xD0, 0xD4, 0xD8, 0xDC, 0xE0, 0xE4, 0xE8, 0xEC, 0xF0, 0xF4, 0xF8, 0xFC}},
        {{0xB7}, {0x38}},
        {{0xBE}, {0x3C}},
        {{0xC0}, {0x4A}},
        {{0xC1}, {0xF0}},
        {{0xC2}, {0x37}},
        {joined({codes(0x09, 0x15),
                 {0x18},
                 codes(0x1B, 0x1F),
                 codes(0x2D, 0x38),
                 codes(0x3A, 0x3D),
                 codes(0x40, 0x43),
                 {0x4A},
                 codes(0x4D, 0x5F),
                 codes(0x80, 0x83),
                 codes(0xA6, 0xB6),
                 codes(0xB8, 0xBD),
                 {0xBF},
                 codes(0xC3, 0xFF)}),
         {0x7E}},
    };
    // Counts how many groups name each code. Value-initialisation starts every count at zero.
    std::array<int, 256> seen{};
    for (const auto& group : groups) {
        // This must be an ASSERT, which stops the test, so that results[i] below never reads past
        // a results list shorter than its sources.
        ASSERT_TRUE(group.results.size() == 1 || group.results.size() == group.sources.size());
        for (std::size_t i = 0; i < group.sources.size(); ++i) {
            const int code = group.sources[i];
            // A single result is broadcast to every source of the group.
            const int result = group.results.size() == 1 ? group.results[0] : group.results[i];
            EXPECT_EQ(tile_xlat[code], result) << "code 0x" << std::hex << code;
            ++seen[code];
        }
    }
    // The documented groups cover every code exactly once.
    for (int code = 0; code < 256; ++code) EXPECT_EQ(seen[code], 1) << "code " << code;
}

// The table is a compile-time constant: the swapped pair, the unknown tile
// mapping onto itself, and the codes the end-to-end tests draw.
static_assert(tile_xlat[0x25] == 0x2C && tile_xlat[0x26] == 0x2A);
// 0x7E is the target of the catch-all group, and it also lies in codes(0x60, 0x7F), so it must map
// onto itself.
static_assert(tile_xlat[0x7E] == 0x7E);
// Because these are static_asserts, a table edit that breaks any of them fails the build instead
// of a test run.
static_assert(tile_xlat[0x85] == 0x86 && tile_xlat[0xC1] == 0xF0 && tile_xlat[0x09] == 0x7E);

// ---------------------------------------------------------------- loose files

// The loaders open bare names in the current folder.
class in_folder {
public:
    // The folder in use is saved before switching to dir, so the destructor can return to it.
    explicit in_folder(const std::filesystem::path& dir)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    // Restoring happens at scope exit, including when an ASSERT returns early from the test.
    ~in_folder() { std::filesystem::current_path(previous_); }
    // Copying is deleted because two copies would each restore the same saved folder.
    in_folder(const in_folder&) = delete;
    in_folder& operator=(const in_folder&) = delete;

private:
    std::filesystem::path previous_;
};

// Dungeon file d: 512 bytes of levels, then its room records, then `extra` bytes.
bytes dungeon_file(std::size_t d, std::size_t extra = 0) {
    // The file size is 512 + room_length + extra. The seed 100 + d gives each dungeon its own
    // bytes. The expected_* helpers regenerate a file by calling this again with the same seed, so
    // they rely on the same seed giving the same bytes.
    return pseudo_random_bytes(512 + static_cast<std::size_t>(dungeon_table[d].room_length) + extra,
                               static_cast<std::uint32_t>(100 + d));
}

// The same extra is appended to every dungeon file, each written under its pc_file name.
void write_dungeon_files(const temp_dir& dir, std::size_t extra = 0) {
    for (std::size_t d = 0; d < dungeon_table.size(); ++d)
        write_file(dir / dungeon_table[d].pc_file, dungeon_file(d, extra));
}

// room_data as the files hold it: each dungeon's records from byte 512, end to end.
bytes expected_rooms() {
    bytes out;
    for (std::size_t d = 0; d < dungeon_table.size(); ++d) {
        const bytes file = dungeon_file(d);
        // With extra at 0, byte 512 to the end is exactly room_length bytes. The records are
        // concatenated in table order.
        out.insert(out.end(), file.begin() + 512, file.end());
    }
    return out;
}

bytes expected_levels() {
    bytes out;
    for (std::size_t d = 0; d < dungeon_table.size(); ++d) {
        const bytes file = dungeon_file(d);
        // The levels are the first 512 bytes of each file, concatenated in table order.
        out.insert(out.end(), file.begin(), file.begin() + 512);
    }
    return out;
}

// The loaded arrays are copied into bytes so they can be compared with == against the expected
// vectors.
bytes as_bytes(const room_data_bytes& rooms) { return bytes(rooms.begin(), rooms.end()); }
bytes as_bytes(const level_data_bytes& levels) { return bytes(levels.begin(), levels.end()); }

TEST(LooseFileLoaders, ExactSizesLoadEveryDungeonInTableOrder) {
    temp_dir dir;
    write_dungeon_files(dir);
    // here is declared after dir, so it is destroyed first and leaves the folder before the
    // temporary folder is removed.
    in_folder here(dir.path());
    // With the port_pc port and an empty path, the loader reads bare names from the current
    // folder. Success must print nothing.
    const auto rooms = load_room_data(port_pc, "");
    ASSERT_TRUE(rooms.ok()) << printed_lines(rooms);
    EXPECT_EQ(printed_lines(rooms), "");
    EXPECT_TRUE(as_bytes(rooms->value) == expected_rooms());
    const auto levels = load_level_data(port_pc, "", order_auto);
    ASSERT_TRUE(levels.ok()) << printed_lines(levels);
    EXPECT_EQ(printed_lines(levels), "");
    EXPECT_TRUE(as_bytes(levels->value) == expected_levels());
}

TEST(LooseFileLoaders, LongerFilesAreReadOnlyWhereTheDataLies) {
    temp_dir dir;
    // The expected data is built with no tail, so equality shows that the loaders read exactly
    // their ranges and ignore the 777 extra bytes.
    write_dungeon_files(dir, 777);
    in_folder here(dir.path());
    const auto rooms = load_room_data(port_pc, "");
    const auto levels = load_level_data(port_pc, "", order_auto);
    ASSERT_TRUE(rooms.ok());
    ASSERT_TRUE(levels.ok());
    EXPECT_TRUE(as_bytes(rooms->value) == expected_rooms());
    EXPECT_TRUE(as_bytes(levels->value) == expected_levels());
}

// For each dungeon in turn, only that file is cut. The output must be exactly its read line plus
// the generic line, with nothing printed for the intact files before it.
TEST(LooseFileLoaders, OneByteShortFailsNamingThatFileAfterTheEarlierOnes) {
    for (std::size_t d = 0; d < dungeon_table.size(); ++d) {
        const char* name = dungeon_table[d].pc_file;
        SCOPED_TRACE(name);
        temp_dir dir;
        write_dungeon_files(dir);
        // dungeon_file(d) without extra is the exact size, so pop_back leaves the room records one
        // byte short.
        bytes shortened = dungeon_file(d);
        shortened.pop_back();
        write_file(dir / name, shortened);
        in_folder here(dir.path());

        const auto rooms = load_room_data(port_pc, "");
        EXPECT_FALSE(rooms.ok());
        EXPECT_EQ(printed_lines(rooms),
                  std::string("error: read MAP '") + name + "'\nerror: read map data\n");

        // The level loader needs only the first 512 bytes.
        EXPECT_TRUE(load_level_data(port_pc, "", order_auto).ok());
    }
}

TEST(LooseFileLoaders, ShortAndMissingFilesFailWithTheirOwnLine) {
    struct failure_case {
        const char* what;
        std::size_t dungeon;
        std::size_t size;  // SIZE_MAX: the file is missing
        const char* room_output;
        const char* level_output;  // empty: the levels load
    };
    // A missing file fails both loaders on open. Files of 0, 100 or 511 bytes lack even the 512
    // level bytes, so both loaders fail on read. A file of exactly 512 bytes fails only the room
    // loader.
    const failure_case cases[] = {
        {"missing first", 0, SIZE_MAX, "error: open 'VESPAR.DNG'\n", "error: open 'VESPAR.DNG'\n"},
        {"missing last", 7, SIZE_MAX, "error: open 'UMBRE.DNG'\n", "error: open 'UMBRE.DNG'\n"},
        // The seek past the end succeeds; the read then comes up short.
        {"only levels", 3, 100, "error: read MAP 'THURN.DNG'\n", "error: read MAP 'THURN.DNG'\n"},
        {"empty", 5, 0, "error: read MAP 'ORVEL.DNG'\n", "error: read MAP 'ORVEL.DNG'\n"},
        {"511 bytes", 6, 511, "error: read MAP 'ZARNHOLT.DNG'\n",
         "error: read MAP 'ZARNHOLT.DNG'\n"},
        {"512 bytes", 6, 512, "error: read MAP 'ZARNHOLT.DNG'\n", ""},
    };
    // Each loader's failure output ends with this line after the line naming the file.
    const std::string program_line = "error: read map data\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_dungeon_files(dir);
        const auto path = dir / dungeon_table[c.dungeon].pc_file;
        // The file is removed first, so SIZE_MAX leaves it absent and any other size rewrites it
        // with that many bytes of value 1.
        std::filesystem::remove(path);
        if (c.size != SIZE_MAX) write_file(path, bytes(c.size, 1));
        in_folder here(dir.path());
        const auto rooms = load_room_data(port_pc, "");
        EXPECT_FALSE(rooms.ok());
        EXPECT_EQ(printed_lines(rooms), c.room_output + program_line);
        const auto levels = load_level_data(port_pc, "", order_auto);
        // An empty level_output means success, which is tested through its first character.
        EXPECT_EQ(levels.ok(), !*c.level_output);
        EXPECT_EQ(printed_lines(levels), *c.level_output ? c.level_output + program_line : "");
    }
}

// ---------------------------------------------------------------- raw Apple II image

TEST(RawImageLoader, ReadsTheFirstRoomDataBytesOfTheImage) {
    temp_dir dir;
    // A 143360-byte image with seed 7. Every case below writes a prefix of it.
    const bytes image = pseudo_random_bytes(143360, 7);
    struct image_case {
        std::size_t size;  // SIZE_MAX: no file
        const char* output;
    };
    // Exactly room_data_size bytes, or the whole image, must load. One byte short or empty fails
    // on read, and an absent file fails on open.
    const image_case cases[] = {
        {room_data_size, ""},
        {image.size(), ""},
        {room_data_size - 1, "error: read '%s'\n"},
        {0, "error: read '%s'\n"},
        {SIZE_MAX, "error: open '%s'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = (dir / "image.dsk").string();
        // The same path is reused, so the previous case's file is removed before this one is
        // written.
        std::filesystem::remove(path);
        if (c.size != SIZE_MAX) write_file(path, bytes(image.begin(), image.begin() + c.size));
        const auto rooms = load_room_data(port_a2, path);
        std::string expected = c.output;
        // Each %s is replaced by the path, and the loader's summary line naming the path is
        // appended. Success cases have no %s, so the expectation stays empty.
        if (auto at = expected.find("%s"); at != std::string::npos) {
            expected.replace(at, 2, path);
            expected += "error: read map data '" + path + "'\n";
        }
        EXPECT_EQ(printed_lines(rooms), expected);
        EXPECT_EQ(rooms.ok(), !*c.output);
        if (rooms) {
            // The room data must equal the image's leading bytes, so it is read from offset 0.
            EXPECT_TRUE(std::equal(rooms->value.begin(), rooms->value.end(), image.begin()));
        }
    }
}

// ---------------------------------------------------------------- bytes entries

// A loader and the bytes entry it calls must agree on success, every printed
// line and the data.
template <class T>
void expect_same(const result<with_warnings<T>>& from_path,
                 const result<with_warnings<T>>& from_bytes) {
    // Both results must agree on success and printed output. The data is compared only when both
    // succeeded.
    EXPECT_EQ(from_bytes.ok(), from_path.ok());
    EXPECT_EQ(printed_lines(from_bytes), printed_lines(from_path));
    if (from_path && from_bytes) {
        EXPECT_TRUE(from_bytes->value == from_path->value);
    }
}

TEST(BytesEntries, LooseFilesGiveWhatTheLoadersGiveForEveryCut) {
    // Dungeons 0, 3 and 7 are tested. For each, one file is cut to 0, 511, 512, one short, exact,
    // or nine over while the others stay exact.
    for (const std::size_t d : {std::size_t{0}, std::size_t{3}, std::size_t{7}}) {
        const std::size_t full = dungeon_file(d).size();
        for (const std::size_t size :
             {std::size_t{0}, std::size_t{511}, std::size_t{512}, full - 1, full, full + 9}) {
            SCOPED_TRACE(std::string(dungeon_table[d].pc_file) + " " + std::to_string(size));
            temp_dir dir;
            std::array<bytes, 8> files;
            dungeon_file_bytes views;
            for (std::size_t i = 0; i < files.size(); ++i) {
                // When the size is over full, the difference becomes the extra tail, so full + 9
                // gives extra 9 and the resize below changes nothing. Smaller sizes are truncated
                // by the resize instead.
                files[i] = dungeon_file(i, i == d && size > full ? size - full : 0);
                if (i == d) files[i].resize(size);
                write_file(dir / dungeon_table[i].pc_file, files[i]);
                views[i] = files[i];
            }
            in_folder here(dir.path());
            // The path loader reads the written files while the bytes entry gets the same contents
            // in memory, and both must match.
            expect_same(load_room_data(port_pc, ""), room_data_from_files(views));
            expect_same(load_level_data(port_pc, "", order_auto), level_data_from_files(views));
        }
    }
}

TEST(BytesEntries, ImagesGiveWhatTheLoadersGiveForEveryCut) {
    // Builds a FAT volume holding the room file at room_data_size and a 4096-byte level file. The
    // ASSERT below stops the test if building it failed.
    const bytes volume =
        make_fat_volume({{fat_step::write, "ROOMMAP.BIN", pseudo_random_bytes(room_data_size, 3)},
                         {fat_step::write, "DUNGEON.BIN", pseudo_random_bytes(4096, 4)}});
    ASSERT_FALSE(volume.empty());
    struct image_case {
        port id;
        bytes image;
    };
    // The Apple II case is a bare raw image, the PC-9801 case wraps the volume in an FDI image,
    // and the X68000 case is the bare volume.
    const image_case cases[] = {{port_a2, pseudo_random_bytes(143360, 5)},
                                {port_pc98, make_fdi_image(volume)},
                                {port_x68k, volume}};
    temp_dir dir;
    const std::string path = (dir / "image").string();
    for (const image_case& c : cases) {
        for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, room_data_size - 1,
                                       room_data_size + 20000, c.image.size()}) {
            SCOPED_TRACE(std::string(port_info(c.id).name) + " " + std::to_string(size));
            // Each listed size must not exceed c.image.size(), or this prefix would run past the
            // end of the image.
            const bytes image(c.image.begin(), c.image.begin() + static_cast<std::ptrdiff_t>(size));
            write_file(path, image);
            expect_same(load_room_data(c.id, path), room_data_from_image(c.id, image, path));
            // Both sector orders are passed identically to the loader and to the bytes entry.
            for (const sector_order order : {order_auto, order_prodos}) {
                expect_same(load_level_data(c.id, path, order),
                            level_data_from_image(c.id, image, order, path));
            }
        }
    }
}

// ---------------------------------------------------------------- port table

TEST(PortTable, RowsNameEachPortItsImageAndWhereItsDataLies) {
    struct documented_port {
        port id;
        const char* option;
        const char* name;
        const char* image;  // nullptr: loose files
        data_source source;
        std::int32_t volume_offset;
    };
    const documented_port ports[] = {
        {port_pc, "--pc", "PC/AT", nullptr, data_source::loose_files, 0},
        {port_a2, "--a2", "Apple][", "vldozezovure.dsk", data_source::apple_image, 0},
        // The PC-9801 image starts with the emulator's 4096-byte header.
        {port_pc98, "--pc98", "PC-9801", "VL_Talmera.fdi", data_source::fat_volume, 4096},
        {port_x68k, "--x68k", "X68000", "vl-talmerra.xdf", data_source::fat_volume, 0},
    };
    // The counts must match, so a row added to port_table without a documented row here fails the
    // test.
    ASSERT_EQ(std::size(ports), port_table.size());
    for (const auto& p : ports) {
        const port_row& row = port_info(p.id);
        SCOPED_TRACE(p.option);
        EXPECT_EQ(row.id, p.id);
        EXPECT_STREQ(row.option, p.option);
        EXPECT_STREQ(row.name, p.name);
        // default_image must be null exactly for the loose-file port. The string is compared only
        // when one is documented.
        EXPECT_EQ(row.default_image == nullptr, p.image == nullptr);
        if (p.image) {
            EXPECT_STREQ(row.default_image, p.image);
        }
        EXPECT_EQ(row.source, p.source);
        // Only FAT-volume rows are checked for a volume offset and for the two file names read
        // from inside the volume.
        if (p.source == data_source::fat_volume) {
            EXPECT_EQ(row.volume_offset, p.volume_offset);
            EXPECT_STREQ(row.room_file, "ROOMMAP.BIN");
            EXPECT_STREQ(row.level_file, "DUNGEON.BIN");
        }
    }
}

}  // namespace
}  // namespace vl::test
