// The room catalogue's layout, the row selection rules over synthetic room
// data, and the output file names.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalogue.hpp"

namespace {

using vl::render_options;
using vl::room_catalogue;
using vl::room_entry;
using vl::room_kind;
using vl::trick_mode;

// Order in which the dungeons' rows appear in the catalogue: dungeon 7 first, then 4, 0, 1, 2, 6,
// 5 and 3; the row ranges in the next test are listed in this order.
constexpr std::array<int, 8> dungeon_order = {7, 4, 0, 1, 2, 6, 5, 3};

TEST(CatalogueLayout, RowKindsAddUp) {
    // The 212 rows split as 16 untouched, 160 plain and 36 variant rows; the 176 non-variant rows
    // are one per room, 64 for dungeon 7 plus 16 for each of the other seven.
    ASSERT_EQ(room_catalogue.size(), 212u);
    int untouched = 0, plain = 0, variants = 0;
    for (const room_entry& row : room_catalogue) {
        if (row.kind == room_kind::untouched) ++untouched;
        if (row.kind == room_kind::plain) ++plain;
        if (row.kind == room_kind::variant) ++variants;
        // Only variant rows carry a suffix, applied triggers or shown triggers.
        if (row.kind != room_kind::variant) {
            EXPECT_EQ(row.suffix, nullptr) << row.dungeon << "/" << row.room;
            // Compared as a whole array, so any nonzero trigger on a non-variant row fails.
            EXPECT_EQ(row.applied_triggers, (std::array<std::int32_t, 3>{0, 0, 0}));
            EXPECT_EQ(row.shown_triggers, 0);
        } else {
            ASSERT_NE(row.suffix, nullptr);
            // A variant must show between 1 and 15 triggers, never zero.
            EXPECT_GT(row.shown_triggers, 0);
            EXPECT_LT(row.shown_triggers, 16);
        }
    }
    EXPECT_EQ(untouched, 16);
    EXPECT_EQ(plain, 160);
    EXPECT_EQ(variants, 36);
}

TEST(CatalogueLayout, DungeonsInOrderWithTheirRowRangesAndEveryRoomOnceAscending) {
    // Each range is inclusive. Dungeon 7 spans 79 rows, its 64 rooms plus 15 variants (two each
    // for six rooms, three for room 62); dungeon 4 spans 18 rows, 16 rooms plus two variants.
    const std::array<std::pair<int, int>, 8> ranges = {
        {{0, 78}, {79, 96}, {97, 118}, {119, 141}, {142, 161}, {162, 177}, {178, 195}, {196, 211}}};
    for (std::size_t i = 0; i < dungeon_order.size(); ++i) {
        const int d = dungeon_order[i];
        std::vector<int> rooms;
        for (int r = ranges[i].first; r <= ranges[i].second; ++r) {
            const room_entry& row = room_catalogue[static_cast<std::size_t>(r)];
            ASSERT_EQ(row.dungeon, d) << "row " << r;
            // Untouched and plain rows both stand for the room itself, so together they must list
            // each room exactly once.
            if (row.kind != room_kind::variant) rooms.push_back(row.room);
        }
        // Dungeon 7 has rooms 1 to 64; every other dungeon has rooms 1 to 16, and they must appear
        // in ascending order.
        std::vector<int> expected(d == 7 ? 64 : 16);
        for (std::size_t k = 0; k < expected.size(); ++k) expected[k] = static_cast<int>(k) + 1;
        EXPECT_EQ(rooms, expected) << "dungeon " << d;
    }
}

TEST(CatalogueLayout, VariantRowsFollowTheirUntouchedRoom) {
    // Each untouched row is followed directly by at least two variants of the same
    // room, and every variant follows its room's untouched row or a sibling.
    for (std::size_t r = 0; r < room_catalogue.size(); ++r) {
        const room_entry& row = room_catalogue[r];
        if (row.kind == room_kind::untouched) {
            // Guards the two look-ahead reads below so that they stay inside the catalogue.
            ASSERT_LT(r + 2, room_catalogue.size());
            EXPECT_EQ(room_catalogue[r + 1].kind, room_kind::variant);
            EXPECT_EQ(room_catalogue[r + 1].room, row.room);
            EXPECT_EQ(room_catalogue[r + 2].kind, room_kind::variant);
        }
        if (row.kind == room_kind::variant) {
            ASSERT_GT(r, 0u);
            const room_entry& before = room_catalogue[r - 1];
            EXPECT_EQ(before.dungeon, row.dungeon);
            EXPECT_EQ(before.room, row.room);
            // The row before a variant is either the untouched row or an earlier sibling variant;
            // a plain row there would mean the variant was placed under the wrong room.
            EXPECT_NE(before.kind, room_kind::plain);
        }
    }
}

// Builds one comparable line per row, for example "7/45 -2 {120} 12". A missing suffix prints "-",
// and the three applied triggers are concatenated with no separator, so {1, 2, 0} prints "120".
std::string describe(const room_entry& row) {
    std::string text = std::to_string(row.dungeon) + "/" + std::to_string(row.room) + " " +
                       (row.suffix ? row.suffix : "-") + " {";
    for (std::int32_t t : row.applied_triggers) text += std::to_string(t);
    switch (row.kind) {
        case room_kind::plain:
            return text + "} plain";
        case room_kind::untouched:
            return text + "} untouched";
        case room_kind::variant:
            break;
    }
    // Only variants reach this point; they end with their shown-trigger count instead of a kind
    // word.
    return text + "} " + std::to_string(row.shown_triggers);
}

TEST(CatalogueLayout, VariantRowsAsListed) {
    // Written out from the variant list, row by row.
    const std::vector<std::string> expected = {
        "7/45 - {000} untouched", "7/45 -1 {000} 3",        "7/45 -2 {120} 12",
        "7/51 - {000} untouched", "7/51 -1 {000} 8",        "7/51 -2 {400} 7",
        "7/54 - {000} untouched", "7/54 -1 {000} 3",        "7/54 -2 {120} 12",
        "7/56 - {000} untouched", "7/56 -1a {000} 5",       "7/56 -1b {000} 10",
        "7/58 - {000} untouched", "7/58 -1 {000} 3",        "7/58 -2 {120} 12",
        "7/62 - {000} untouched", "7/62 -1 {000} 1",        "7/62 -2 {100} 2",
        "7/62 -3 {120} 12",       "7/64 - {000} untouched", "7/64 -1 {000} 7",
        "7/64 -2 {123} 8",        "4/8 - {000} untouched",  "4/8 -1 {000} 7",
        "4/8 -2 {123} 8",         "0/2 - {000} untouched",  "0/2 -1 {000} 3",
        "0/2 -2 {120} 12",        "0/7 - {000} untouched",  "0/7 -1 {000} 3",
        "0/7 -2 {120} 4",         "0/14 - {000} untouched", "0/14 -1 {000} 1",
        "0/14 -2 {100} 2",        "1/4 - {000} untouched",  "1/4 -1 {000} 3",
        "1/4 -2 {120} 4",         "1/7 - {000} untouched",  "1/7 -1 {000} 1",
        "1/7 -2 {100} 14",        "1/13 - {000} untouched", "1/13 -1 {000} 1",
        "1/13 -2 {100} 2",        "1/13 -3 {120} 12",       "2/2 - {000} untouched",
        "2/2 -1a {000} 1",        "2/2 -1b {000} 2",        "2/2 -2 {120} 4",
        "2/2 -3 {123} 8",         "5/11 - {000} untouched", "5/11 -1 {000} 3",
        "5/11 -2 {120} 12",
    };
    std::vector<std::string> actual;
    for (const room_entry& row : room_catalogue) {
        // Keeps the 16 untouched rows and 36 variants, 52 lines in catalogue order, so the order
        // of the expected list is checked too.
        if (row.kind != room_kind::plain) actual.push_back(describe(row));
    }
    EXPECT_EQ(actual, expected);
}

// Room data with everything zero: no triggers, no start positions.
struct room_data_fixture {
    // Value-initialised, so every byte starts at zero.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(vl::room_data_size);
    // A fixed-extent span, matching the parameter that select_room takes.
    std::span<const std::uint8_t, vl::room_data_size> span() const {
        return std::span<const std::uint8_t, vl::room_data_size>(bytes.data(), bytes.size());
    }
    // Each dungeon starts at a 4096-byte boundary and each room record takes 256 bytes, so dungeon
    // 7 room 64 sits at 28672 + 63 * 256 = 44800. Dungeon 7's 64 rooms run past its own 4096-byte
    // block, which leaves room only because it is the last dungeon.
    std::size_t offset(int dungeon, int room) const {
        return static_cast<std::size_t>(dungeon) * 4096 + static_cast<std::size_t>(room - 1) * 256;
    }
    std::uint8_t& at(int dungeon, int room, std::size_t field) {
        return bytes[offset(dungeon, room) + field];
    }
};

std::vector<std::size_t> selected_rows(const render_options& options,
                                       const room_data_fixture& data) {
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < room_catalogue.size(); ++r) {
        // select_room's result tests true only when the row is chosen for the given options.
        if (vl::select_room(room_catalogue[r], options, data.span())) rows.push_back(r);
    }
    return rows;
}

// The mask has one bit per dungeon, with bit d selecting dungeon d, so the default 255 enables all
// eight.
render_options with_mode(trick_mode tricks, std::uint8_t dungeon_mask = 255) {
    render_options options;
    options.trick_mode = tricks;
    options.dungeon_mask = dungeon_mask;
    return options;
}

TEST(SelectRoom, PlainRunTakesEveryRoomOnceAndNoVariant) {
    room_data_fixture data;
    const std::vector<std::size_t> rows = selected_rows(with_mode(vl::trick_mode::off), data);
    // With tricks off and zeroed data, every untouched and plain row is chosen, one per room.
    ASSERT_EQ(rows.size(), 176u);
    for (std::size_t r : rows) EXPECT_NE(room_catalogue[r].kind, room_kind::variant);
}

TEST(SelectRoom, RecordIsTheRoomsSliceOfRoomData) {
    room_data_fixture data;
    const render_options options = with_mode(vl::trick_mode::off);
    struct place {
        int dungeon, room;
        // Expected byte offset of the room's record inside the fixture buffer.
        std::size_t offset;
    };
    for (const place& p :
         {place{7, 1, 28672}, place{7, 64, 28672 + 63 * 256}, place{4, 1, 4 * 4096},
          place{0, 2, 256}, place{3, 16, 3 * 4096 + 15 * 256}}) {
        std::size_t found = 0;
        for (const room_entry& row : room_catalogue) {
            if (row.dungeon != p.dungeon || row.room != p.room || row.kind == room_kind::variant)
                continue;
            auto record = vl::select_room(row, options, data.span());
            ASSERT_TRUE(record) << describe(row);
            // Pointer equality shows that the record views the fixture's own bytes at the room's
            // offset.
            EXPECT_EQ(record->data(), data.bytes.data() + p.offset) << describe(row);
            ++found;
        }
        // Exactly one non-variant row exists for each of these rooms.
        EXPECT_EQ(found, 1u) << p.dungeon << "/" << p.room;
    }
}

TEST(SelectRoom, TrickRunsNeedATriggerCellInAnyOfTheFourEntries) {
    room_data_fixture data;
    // Vespar 3 (plain room): trigger cell in entry 3 only.
    data.at(0, 3, 4 * 3 + 1) = 0x55;
    // Umbre 45 (room with variants): trigger cell in entry 0.
    data.at(7, 45, 1) = 0x12;
    // Thurn 5: a replacement tile and targets, but no trigger cell: no trigger.
    data.at(3, 5, 0) = 9;
    data.at(3, 5, 2) = 0x34;
    data.at(3, 5, 3) = 0x35;
    // Orvel 16: trigger cell in entry 2, seen only through the Orvel dungeon bit.
    data.at(5, 16, 4 * 2 + 1) = 0xA0;

    // Each entry takes four bytes, with its trigger cell at byte 1. Rooms with a trigger
    // contribute their plain row, or for a room with variants every variant but not the untouched
    // row. Results follow catalogue order, so dungeon 7 comes before 0, and 0 before 5.
    for (trick_mode mode : {trick_mode::apply, trick_mode::mark}) {
        std::vector<std::string> names;
        for (std::size_t r : selected_rows(with_mode(mode), data)) {
            names.push_back(describe(room_catalogue[r]));
        }
        EXPECT_EQ(names, (std::vector<std::string>{"7/45 -1 {000} 3", "7/45 -2 {120} 12",
                                                   "0/3 - {000} plain", "5/16 - {000} plain"}))
            << "trick_mode " << static_cast<int>(mode);
    }
    // Plain runs do not look at triggers.
    EXPECT_EQ(selected_rows(with_mode(vl::trick_mode::off), data).size(), 176u);
}

TEST(SelectRoom, TrickRunOverRoomsWithTriggersTakesPlainRoomsAndVariants) {
    room_data_fixture data;
    // Puts a trigger cell in entry 0 of every 256-byte record, so every room counts as triggered.
    for (std::size_t i = 0; i < data.bytes.size(); i += 256) data.bytes[i + 1] = 0x11;
    const std::vector<std::size_t> rows = selected_rows(with_mode(vl::trick_mode::apply), data);
    // All 160 plain rows and all 36 variants are chosen.
    EXPECT_EQ(rows.size(), 160u + 36u);
    for (std::size_t r : rows) EXPECT_NE(room_catalogue[r].kind, room_kind::untouched);
}

TEST(SelectRoom, DungeonMaskLimitsTheRows) {
    room_data_fixture data;
    // Bit 7 alone selects dungeon 7, whose 64 rooms fill catalogue rows 0 to 78.
    const std::vector<std::size_t> umbre = selected_rows(with_mode(vl::trick_mode::off, 128), data);
    ASSERT_EQ(umbre.size(), 64u);
    EXPECT_EQ(umbre.front(), 0u);
    EXPECT_LE(umbre.back(), 78u);

    // Bits 0 and 3 select dungeons 0 and 3, 16 rooms each.
    const std::vector<std::size_t> two = selected_rows(with_mode(vl::trick_mode::off, 1 | 8), data);
    ASSERT_EQ(two.size(), 32u);
    for (std::size_t r : two) {
        const int d = room_catalogue[r].dungeon;
        EXPECT_TRUE(d == 0 || d == 3) << r;
    }
    // A zero mask selects nothing: the parser gives 255 when no dungeon is named.
    EXPECT_TRUE(selected_rows(with_mode(vl::trick_mode::off, 0), data).empty());
}

TEST(SelectRoom, DirectionNeedsSlotZerosStartPosition) {
    room_data_fixture data;
    // Party blocks: direction d at 48 + 16 d, eight columns then eight rows.
    data.at(0, 1, 64) = 3;       // Vespar 1: north, slot 0 column 3
    data.at(0, 2, 64 + 8) = 5;   // Vespar 2: north, slot 0 row 5
    data.at(0, 3, 64 + 1) = 4;   // Vespar 3: north, slot 1 only
    data.at(0, 4, 80) = 2;       // Vespar 4: east only
    data.at(0, 5, 112 + 8) = 1;  // Vespar 5: west, slot 0 row 1
    using vl::direction;
    // Only a nonzero column or row in slot 0 counts: room 3, which sets only slot 1, never
    // matches. Nothing is written to the south block, so south selects no room.
    const std::vector<std::pair<direction, std::vector<int>>> cases = {{direction::north, {1, 2}},
                                                                       {direction::east, {4}},
                                                                       {direction::south, {}},
                                                                       {direction::west, {5}}};
    for (const auto& [entrance, rooms] : cases) {
        // Mask 1 limits the run to dungeon 0.
        render_options options = with_mode(vl::trick_mode::off, 1);
        options.direction = entrance;
        std::vector<int> actual;
        for (std::size_t r : selected_rows(options, data)) actual.push_back(room_catalogue[r].room);
        EXPECT_EQ(actual, rooms) << "direction " << static_cast<int>(entrance);
    }
    // Trick runs apply the same rule after the trigger test.
    data.at(0, 1, 1) = 0x21;
    data.at(0, 6, 1) = 0x21;
    render_options options = with_mode(vl::trick_mode::mark, 1);
    options.direction = direction::north;
    std::vector<int> actual;
    for (std::size_t r : selected_rows(options, data)) actual.push_back(room_catalogue[r].room);
    // Room 1 has both a trigger and a north slot 0 start. Room 6 has a trigger but no start, and
    // room 2 has a start but no trigger, so both are dropped.
    EXPECT_EQ(actual, (std::vector<int>{1}));
}

TEST(SelectRoom, RowsOutsideTheRoomDataAreRejected) {
    room_data_fixture data;
    const render_options options = with_mode(vl::trick_mode::off);
    // Room 17 lies past a 16-room dungeon, room 65 past dungeon 7, room 0 is below the 1-based
    // numbering, and dungeon 8 has no mask bit.
    for (const room_entry& row : {room_entry{0, 17, nullptr, {0, 0, 0}, room_kind::plain, 0},
                                  room_entry{7, 65, nullptr, {0, 0, 0}, room_kind::plain, 0},
                                  room_entry{7, 0, nullptr, {0, 0, 0}, room_kind::plain, 0},
                                  room_entry{8, 1, nullptr, {0, 0, 0}, room_kind::plain, 0}}) {
        EXPECT_FALSE(vl::select_room(row, options, data.span())) << describe(row);
    }
}

struct name_case {
    room_entry row;
    vl::direction entrance;
    trick_mode tricks;
    const char* name;
};

// Names read "vl.<dungeon>.R<two-digit room>", then ".<direction>" unless the direction is none.
// Any trick mode other than off adds ".Trick" followed by the suffix. With tricks off, a variant's
// suffix joins the room number directly, as in "R64-2".
TEST(RoomFileName, PatternDirectionTrickAndSuffix) {
    const std::vector<name_case> cases = {
        {{7, 45, "-2", {1, 2, 0}, room_kind::variant, 12},
         vl::direction::north,
         vl::trick_mode::apply,
         "vl.Umbre.R45.North.Trick-2.bmp"},
        {{0, 3, nullptr, {0, 0, 0}, room_kind::plain, 0},
         vl::direction::none,
         vl::trick_mode::off,
         "vl.Vespar.R03.bmp"},
        {{5, 11, "-1", {0, 0, 0}, room_kind::variant, 3},
         vl::direction::east,
         vl::trick_mode::mark,
         "vl.Orvel.R11.East.Trick-1.bmp"},
        {{1, 9, nullptr, {0, 0, 0}, room_kind::plain, 0},
         vl::direction::south,
         vl::trick_mode::off,
         "vl.Morrowe.R09.South.bmp"},
        {{2, 2, "-1b", {0, 0, 0}, room_kind::variant, 2},
         vl::direction::none,
         vl::trick_mode::apply,
         "vl.Keldran.R02.Trick-1b.bmp"},
        {{3, 16, nullptr, {0, 0, 0}, room_kind::plain, 0},
         vl::direction::west,
         vl::trick_mode::mark,
         "vl.Thurn.R16.West.Trick.bmp"},
        {{4, 1, nullptr, {0, 0, 0}, room_kind::plain, 0},
         vl::direction::none,
         vl::trick_mode::off,
         "vl.Haldweir.R01.bmp"},
        {{6, 10, nullptr, {0, 0, 0}, room_kind::plain, 0},
         vl::direction::none,
         vl::trick_mode::off,
         "vl.Zarnholt.R10.bmp"},
        {{7, 64, "-2", {1, 2, 3}, room_kind::variant, 8},
         vl::direction::none,
         vl::trick_mode::off,
         "vl.Umbre.R64-2.bmp"},
    };
    for (const name_case& c : cases) {
        render_options options;
        options.direction = c.entrance;
        options.trick_mode = c.tricks;
        // room_file_name gives the name without an extension, so the test appends ".bmp".
        EXPECT_EQ(vl::room_file_name(c.row, options) + ".bmp", c.name);
    }
}

TEST(RoomFileName, EveryCatalogueNameIsDistinctAndRoomsBelowTenArePadded) {
    for (trick_mode mode : {trick_mode::off, trick_mode::apply}) {
        render_options options;
        options.trick_mode = mode;
        std::set<std::string> names;
        for (const room_entry& row : room_catalogue) {
            // Tricks-off runs skip variants and trick runs skip untouched rows, matching what
            // select_room chooses in each mode.
            if (row.kind == (mode == trick_mode::off ? room_kind::variant : room_kind::untouched))
                continue;
            const std::string name = vl::room_file_name(row, options);
            EXPECT_TRUE(names.insert(name).second) << name;
            // Takes the two characters after ".R"; room 3 must appear as "03" for this to parse as
            // 3.
            const std::string number = name.substr(name.find(".R") + 2, 2);
            EXPECT_EQ(std::stoi(number), row.room) << name;
        }
        // 176 names without tricks and 196 with them, all distinct within each mode.
        EXPECT_EQ(names.size(), mode == vl::trick_mode::off ? 176u : 196u);
    }
}

// A name no file system takes is still formed whole: opening it fails and
// says so, instead of a cut name landing on another picture's file.
TEST(RoomFileName, LongSuffixIsKeptWhole) {
    const std::string suffix(400, 'x');
    const room_entry row{7, 1, suffix.c_str(), {0, 0, 0}, room_kind::variant, 1};
    render_options options;
    options.direction = vl::direction::west;
    options.trick_mode = vl::trick_mode::apply;
    const std::string name = vl::room_file_name(row, options);
    // All 400 suffix characters appear in the name, with no truncation.
    EXPECT_EQ(name, "vl.Umbre.R01.West.Trick" + suffix);
}

}  // namespace
