// The Apple II DOS 3.3 image reader: images from the DOS 3.3 writer of
// tools/diskimg (checked against hand-computed offsets), the same images put in
// ProDOS order by floptool, real DOS 3.3 disks from the oracles folder, and
// damaged images of every kind.
#include "apple_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <numeric>
#include <random>
#include <string>

#include "dos33_image.hpp"
#include "fixtures/fat_fixture.hpp"
#include "support/support.hpp"

namespace {

using vl::apple_image;
using vl::test::bytes;
namespace di = vl::diskimg;

constexpr const char* disk_name = "disk.dsk";

using vl::test::printed_lines;

bytes pattern(std::size_t size, unsigned seed) {
    bytes out(size);
    std::mt19937 random(seed);
    for (auto& byte : out) byte = static_cast<std::uint8_t>(random());
    return out;
}

// Opens bytes in memory; keeps the image and the lines the program would print.
struct opened {
    apple_image image;   // as opened; left as constructed when the open fails
    int result = 0;      // 0, or -1 when the open fails
    std::string output;  // the failure's lines, or the warnings of the open
};

opened open_bytes(const bytes& image_bytes, vl::sector_order order) {
    auto image = vl::open_apple_image_bytes(image_bytes, disk_name, order);
    opened o;
    o.output = printed_lines(image);
    if (image) {
        o.image = std::move(image->value);
    } else {
        o.result = -1;
    }
    return o;
}

struct read_result {
    int count = 0;  // bytes copied, or -1 when the read fails
    bytes data;
    std::string output;
};

read_result read_file(const apple_image& image, std::string_view name, std::size_t length,
                      std::uint8_t fill = 0xEE) {
    read_result r;
    r.data.assign(length, fill);
    const auto read = vl::read_apple_file(image, name, r.data);
    r.output = printed_lines(read);
    r.count = read ? static_cast<int>(read->value) : -1;
    return r;
}

// Opens an image file the test expects to open.
apple_image open_path(const std::string& path, vl::sector_order order) {
    auto image = vl::open_apple_image(path, order);
    EXPECT_TRUE(image.ok()) << printed_lines(image);
    return image ? std::move(image->value) : apple_image{};
}

// The standard test disk: one file of every kind the reader distinguishes.
struct test_file {
    std::string name;
    std::uint8_t type;
    bytes data;  // the file's data, header excluded
    bytes body;  // what the data sectors hold
    di::placement where;
    di::added_file added;
};

struct test_disk {
    di::dos33_disk disk = di::new_dos33_disk();
    std::vector<test_file> files;

    const test_file& file(std::string_view name) const {
        for (const auto& f : files) {
            if (f.name == name) return f;
        }
        throw std::runtime_error("no such test file");
    }
};

test_disk make_test_disk() {
    test_disk t;
    auto add = [&](std::string name, std::uint8_t type, bytes data, bytes body,
                   di::placement where = {}) {
        test_file f{std::move(name), type, std::move(data), std::move(body), where, {}};
        f.added = di::add_file(t.disk, f.name, f.type, f.body, f.where);
        if (f.added.slot < 0) throw std::runtime_error("test disk is full");
        t.files.push_back(std::move(f));
    };
    const bytes text = pattern(600, 1);
    add("TEXT", di::file_type_text, text, text);
    const bytes levels = pattern(512, 2);
    add("DNG0", di::file_type_binary, levels, di::binary_body(0x4000, levels));
    const bytes relocatable = pattern(300, 3);
    add("RELOC", di::file_type_relocatable, relocatable, di::relocatable_body(0x0800, relocatable));
    const bytes program = pattern(100, 4);
    add("PROGRAM", di::file_type_applesoft, program, di::basic_body(program));
    const bytes integer = pattern(40, 5);
    add("INTEGER", di::file_type_integer | 0x80, integer, di::basic_body(integer));  // locked
    const bytes gone = pattern(300, 6);
    add("GONE", di::file_type_binary, gone, di::binary_body(0x2000, gone));
    // 130 data sectors: the list needs a second list sector.
    const bytes long_text = pattern(130 * 256 - 17, 7);
    add("LONG TEXT", di::file_type_text, long_text, long_text);
    const bytes spread = pattern(1500, 8);
    add("SPREAD", di::file_type_binary, spread, di::binary_body(0x6000, spread),
        {.first_track = 3, .last_track = 34, .stride = 7});
    const bytes other = pattern(700, 9);
    add("OTHER", 0x20, other, other);  // a type without a header
    add("EMPTY", di::file_type_text, {}, {});
    if (!di::delete_file(t.disk, "GONE")) throw std::runtime_error("cannot delete");
    return t;
}

bytes prefix(const bytes& data, std::size_t length) {
    return bytes(data.begin(),
                 data.begin() + static_cast<std::ptrdiff_t>(std::min(length, data.size())));
}

// ---------------------------------------------------------------------------
// The writer, against offsets computed by hand from the format.

TEST(Dos33Writer, LaysOutVtocCatalogAndListsWhereDos33HasThem) {
    const test_disk t = make_test_disk();
    const bytes& image = t.disk.bytes;
    ASSERT_EQ(image.size(), 143360u);
    const std::size_t vtoc = 17 * 4096;
    EXPECT_EQ(image[vtoc + 1], 17);
    EXPECT_EQ(image[vtoc + 2], 15);
    EXPECT_EQ(image[vtoc + 0x27], 122);
    // Catalog chain 17/15 -> 17/14 -> ... -> 17/1 -> end.
    for (int s = 15; s >= 1; --s) {
        const std::size_t at = vtoc + static_cast<std::size_t>(s) * 256;
        EXPECT_EQ(image[at + 1], s > 1 ? 17 : 0) << "sector " << s;
        EXPECT_EQ(image[at + 2], s > 1 ? s - 1 : 0) << "sector " << s;
    }
    // First entry at byte 11 of 17/15: list 18/15, type 0, "TEXT" in high-bit
    // characters, 1 list + 3 data sectors.
    const std::size_t entry = vtoc + 15 * 256 + 11;
    EXPECT_EQ(image[entry + 0], 18);
    EXPECT_EQ(image[entry + 1], 15);
    EXPECT_EQ(image[entry + 2], 0);
    EXPECT_EQ(image[entry + 3], 0xD4);  // 'T' | 0x80
    EXPECT_EQ(image[entry + 7], 0xA0);
    EXPECT_EQ(image[entry + 33], 4);
    EXPECT_EQ(image[entry + 34], 0);
    // Its list: data at 18/14, 18/13, 18/12, listed from byte 12.
    const std::size_t list = 18 * 4096 + 15 * 256;
    EXPECT_EQ(image[list + 12], 18);
    EXPECT_EQ(image[list + 13], 14);
    EXPECT_EQ(image[list + 16], 18);
    EXPECT_EQ(image[list + 17], 12);
    EXPECT_EQ(image[list + 18], 0);
    EXPECT_TRUE(std::equal(image.begin() + 18 * 4096 + 14 * 256,
                           image.begin() + 18 * 4096 + 15 * 256, t.file("TEXT").data.begin()));

    // The long file: second list sector's offset is 122, chained from the first.
    const auto& long_text = t.file("LONG TEXT").added;
    ASSERT_EQ(long_text.list_sectors.size(), 2u);
    const std::size_t first = di::sector_offset(long_text.list_sectors[0]);
    const std::size_t second = di::sector_offset(long_text.list_sectors[1]);
    EXPECT_EQ(image[first + 1], long_text.list_sectors[1].track);
    EXPECT_EQ(image[first + 2], long_text.list_sectors[1].sector);
    EXPECT_EQ(image[second + 5] | image[second + 6] << 8, 122);

    // Deleted: 0xFF first, the list track kept in the last name byte.
    const std::size_t gone = di::catalog_entry_offset(t.file("GONE").added.slot);
    EXPECT_EQ(image[gone], 0xFF);
    EXPECT_EQ(image[gone + 32], t.file("GONE").added.list_sectors[0].track);
}

TEST(Dos33Writer, ProdosOrderMovesEachLogicalSectorToItsProdosPlace) {
    const bytes dos = pattern(143360, 10);
    const bytes prodos = di::to_prodos_order(dos);
    constexpr int position[16] = {0, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 15};
    for (std::size_t track : {0u, 17u, 34u}) {
        for (std::size_t s = 0; s < 16; ++s) {
            const auto from = dos.begin() + static_cast<std::ptrdiff_t>((track * 16 + s) * 256);
            const auto to =
                prodos.begin() + static_cast<std::ptrdiff_t>((track * 16 + position[s]) * 256);
            EXPECT_TRUE(std::equal(from, from + 256, to)) << track << "/" << s;
        }
    }
}

TEST(Dos33Writer, ReservedTracksAndRawBytesAreLeftAlone) {
    di::dos33_disk disk = di::new_dos33_disk();
    const bytes raw = pattern(45056, 11);
    ASSERT_TRUE(di::place_raw(disk, 0, raw));
    EXPECT_FALSE(di::place_raw(disk, 100, pattern(10, 1)));  // overlaps
    di::reserve_tracks(disk, 18, 33);
    const auto added = di::add_file(disk, "X", di::file_type_text, pattern(256 * 20, 12));
    ASSERT_GE(added.slot, 0);
    for (const auto& a : added.data_sectors) {
        EXPECT_TRUE(a.track == 34 || (a.track >= 11 && a.track <= 16)) << int(a.track);
    }
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), disk.bytes.begin()));
}

// ---------------------------------------------------------------------------
// Happy paths.

TEST(AppleImage, ReadsEveryKindOfFileInDosOrder) {
    const test_disk t = make_test_disk();
    for (vl::sector_order order : {vl::order_dos, vl::order_auto}) {
        opened o = open_bytes(t.disk.bytes, order);
        ASSERT_EQ(o.result, 0);
        EXPECT_EQ(o.output, "");
        EXPECT_EQ(o.image.order, vl::order_dos);
        EXPECT_EQ(o.image.map, &vl::dos_sector_map);
        EXPECT_EQ(o.image.image_size, 143360);
        EXPECT_EQ(o.image.track_count, 35);
        EXPECT_EQ(o.image.catalog.size(), 15u);

        // Stored lengths, then files without one (whole sectors up to the
        // requested length).
        for (const char* name :
             {"DNG0", "RELOC", "PROGRAM", "INTEGER", "SPREAD", "TEXT", "LONG TEXT", "OTHER"}) {
            SCOPED_TRACE(name);
            const test_file& f = t.file(name);
            const read_result r = read_file(o.image, name, f.data.size());
            EXPECT_EQ(r.output, "");
            EXPECT_EQ(r.count, static_cast<int>(f.data.size()));
            EXPECT_EQ(r.data, f.data);
        }
    }
}

TEST(AppleImage, FileSpreadOverNonAdjacentSectorsIsReadInListOrder) {
    const test_disk t = make_test_disk();
    const auto& sectors = t.file("SPREAD").added.data_sectors;
    ASSERT_GE(sectors.size(), 5u);
    for (std::size_t i = 1; i < sectors.size(); ++i) {
        const int a = sectors[i - 1].track * 16 + sectors[i - 1].sector;
        const int b = sectors[i].track * 16 + sectors[i].sector;
        EXPECT_GT(std::abs(a - b), 1) << "sectors " << i - 1 << " and " << i << " are adjacent";
    }
    opened o = open_bytes(t.disk.bytes, vl::order_dos);
    const read_result r = read_file(o.image, "SPREAD", 1500);
    EXPECT_EQ(r.count, 1500);
    EXPECT_EQ(r.data, t.file("SPREAD").data);
}

TEST(AppleImage, TypeFourFileOf512BytesComesFrom252Then256Then4Bytes) {
    // Each data sector filled with its own value, so the split is visible.
    di::dos33_disk disk = di::new_dos33_disk();
    bytes body(516);
    body[0] = 0x00;
    body[1] = 0x40;
    body[2] = 0x00;  // length 512
    body[3] = 0x02;
    std::fill(body.begin() + 4, body.begin() + 256, 0x11);
    std::fill(body.begin() + 256, body.begin() + 512, 0x22);
    std::fill(body.begin() + 512, body.end(), 0x33);
    ASSERT_EQ(di::add_file(disk, "DNG0", di::file_type_binary, body).data_sectors.size(), 3u);
    opened o = open_bytes(disk.bytes, vl::order_dos);
    const read_result r = read_file(o.image, "DNG0", 512);
    EXPECT_EQ(r.count, 512);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(std::count(r.data.begin(), r.data.begin() + 252, 0x11), 252);
    EXPECT_EQ(std::count(r.data.begin() + 252, r.data.begin() + 508, 0x22), 256);
    EXPECT_EQ(std::count(r.data.begin() + 508, r.data.end(), 0x33), 4);
}

TEST(AppleImage, StoredLengthAndRequestedLengthDiffering) {
    const test_disk t = make_test_disk();
    opened o = open_bytes(t.disk.bytes, vl::order_dos);
    const bytes& dng0 = t.file("DNG0").data;  // stored length 512

    struct row {
        std::size_t requested;
        int expected;
        const char* output;
    };
    const row rows[] = {
        {512, 512, ""},
        {300, 300, "file size mismatch 'DNG0' 512 != 300\n"},
        {600, 512, "file size mismatch 'DNG0' 512 != 600\n"},
        {0, 0, "file size mismatch 'DNG0' 512 != 0\n"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.requested);
        const read_result r = read_file(o.image, "DNG0", c.requested);
        EXPECT_EQ(r.count, c.expected);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(prefix(r.data, 512), prefix(dng0, c.requested));
        // Everything past the copied bytes was cleared.
        EXPECT_TRUE(std::all_of(r.data.begin() + std::min<std::ptrdiff_t>(c.expected, 512),
                                r.data.end(), [](std::uint8_t b) { return b == 0; }));
    }
    // A file without a stored length: whole sectors until they run out.
    const read_result text = read_file(o.image, "TEXT", 1000);
    EXPECT_EQ(text.output, "");
    EXPECT_EQ(text.count, 768);  // 3 data sectors
    EXPECT_EQ(prefix(text.data, 600), t.file("TEXT").data);
    EXPECT_EQ(read_file(o.image, "TEXT", 0).count, 0);
}

TEST(AppleImage, LengthInSectorsLimitsTheSectorsRead) {
    // LONG TEXT: list, 122 data sectors, list, 8 data sectors. Every list and
    // data sector after the first list takes one from the entry's length.
    const test_disk t = make_test_disk();
    const test_file& f = t.file("LONG TEXT");
    struct row {
        std::uint16_t length;
        int expected;
    };
    const row rows[] = {{1, -1},          {2, 256},         {4, 768},
                        {123, 122 * 256}, {124, 122 * 256}, {125, 123 * 256}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.length);
        bytes image = t.disk.bytes;
        const std::size_t entry = di::catalog_entry_offset(f.added.slot);
        image[entry + 33] = static_cast<std::uint8_t>(c.length & 0xFF);
        image[entry + 34] = static_cast<std::uint8_t>(c.length >> 8);
        opened o = open_bytes(image, vl::order_dos);
        ASSERT_EQ(o.result, 0);
        const read_result r = read_file(o.image, f.name, f.data.size());
        EXPECT_EQ(r.count, c.expected);
        if (c.expected > 0) {
            EXPECT_EQ(prefix(r.data, static_cast<std::size_t>(c.expected)),
                      prefix(f.data, static_cast<std::size_t>(c.expected)));
        }
    }
}

TEST(AppleImage, NamesAreMatchedOnThirtyHighBitBytesCaseSensitively) {
    di::dos33_disk disk = di::new_dos33_disk();
    const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    ASSERT_GE(di::add_file(disk, "DNG0", di::file_type_text, pattern(10, 1)).slot, 0);
    ASSERT_GE(di::add_file(disk, thirty, di::file_type_text, pattern(10, 2)).slot, 0);
    opened o = open_bytes(disk.bytes, vl::order_dos);
    ASSERT_EQ(o.result, 0);

    EXPECT_NE(vl::find_apple_file(o.image, "DNG0"), nullptr);
    EXPECT_EQ(vl::find_apple_file(o.image, "dng0"), nullptr);
    EXPECT_EQ(vl::find_apple_file(o.image, "DNG"), nullptr);
    EXPECT_EQ(vl::find_apple_file(o.image, "DNG0 X"), nullptr);
    EXPECT_EQ(vl::find_apple_file(o.image, thirty + "456"), vl::find_apple_file(o.image, thirty));
    EXPECT_NE(vl::find_apple_file(o.image, thirty), nullptr);

    const read_result lower = read_file(o.image, "dng0", 16);
    EXPECT_EQ(lower.count, -1);
    EXPECT_EQ(lower.output, "file not found 'dng0'\n");
    EXPECT_EQ(lower.data, bytes(16, 0xEE));  // untouched when nothing was found
}

TEST(AppleImage, DeletedEmptyAndUnreadableEntriesReturnMinusOneSilently) {
    test_disk t = make_test_disk();
    // Entries that still carry the deleted file's name are found, not skipped.
    bytes image = t.disk.bytes;
    const std::size_t gone = di::catalog_entry_offset(t.file("GONE").added.slot);
    image[gone + 32] = 0xA0;  // restore the name's last byte
    opened o = open_bytes(image, vl::order_dos);
    ASSERT_EQ(o.result, 0);
    const vl::catalog_entry* entry = vl::find_apple_file(o.image, "GONE");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->first_list.track, 0xFF);
    EXPECT_TRUE(entry->chain.empty());
    const read_result deleted = read_file(o.image, "GONE", 300);
    EXPECT_EQ(deleted.count, -1);
    EXPECT_EQ(deleted.output, "");
    EXPECT_EQ(deleted.data, bytes(300, 0));

    // A file of one list sector and no data sector has length 1.
    const read_result empty = read_file(o.image, "EMPTY", 10);
    EXPECT_EQ(empty.count, -1);
    EXPECT_EQ(empty.output, "");
}

// ---------------------------------------------------------------------------
// ProDOS order, made by floptool from the writer's DOS-order image.

// The other sector order of an image, made by floptool.
bytes floptool_convert(const bytes& image, vl::sector_order from) {
    vl::test::temp_dir dir;
    vl::test::write_file(dir / "in", image);
    const char* formats =
        from == vl::order_dos ? "a2_16sect_dos a2_16sect_prodos" : "a2_16sect_prodos a2_16sect_dos";
    std::string output;
    const std::string command = vl::test::find_tool("floptool") + " flopconvert " + formats + " '" +
                                (dir / "in").string() + "' '" + (dir / "out").string() + "'";
    if (vl::test::run_shell(command, &output) != 0) throw std::runtime_error("floptool: " + output);
    return vl::test::read_file(dir / "out");
}

TEST(AppleImage, ProdosOrderImageFromFloptool) {
    VL_REQUIRE_TOOL("floptool");
    const test_disk t = make_test_disk();
    const bytes prodos = floptool_convert(t.disk.bytes, vl::order_dos);
    ASSERT_EQ(prodos.size(), 143360u);
    EXPECT_EQ(prodos, di::to_prodos_order(t.disk.bytes));

    opened o = open_bytes(prodos, vl::order_prodos);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.output, "");
    EXPECT_EQ(o.image.order, vl::order_prodos);
    EXPECT_EQ(o.image.map, &vl::prodos_sector_map);
    EXPECT_EQ(o.image.catalog.size(), 15u);
    for (const test_file& f : t.files) {
        if (f.name == "GONE" || f.name == "EMPTY") continue;
        SCOPED_TRACE(f.name);
        const read_result r = read_file(o.image, f.name, f.data.size());
        EXPECT_EQ(r.count, static_cast<int>(f.data.size()));
        EXPECT_EQ(r.data, f.data);
        EXPECT_EQ(r.output, "");
    }

    // Read as DOS order, the chain 17/15 -> 17/14 lands on logical sector 1,
    // the end of the catalog: the walk completes, so the automatic choice is
    // DOS order, with a two-sector catalog and the data read from the wrong
    // places. Only an explicit ProDOS order reads this image right.
    opened guessed = open_bytes(prodos, vl::order_auto);
    ASSERT_EQ(guessed.result, 0);
    EXPECT_EQ(guessed.image.order, vl::order_dos);
    EXPECT_EQ(guessed.image.catalog.size(), 2u);
    const read_result wrong =
        read_file(guessed.image, "LONG TEXT", t.file("LONG TEXT").data.size());
    EXPECT_NE(wrong.data, t.file("LONG TEXT").data);
    // Entries beyond the first catalog sector are not seen at all.
    ASSERT_GE(t.file("OTHER").added.slot, 7);
    EXPECT_EQ(read_file(guessed.image, "OTHER", 10).output, "file not found 'OTHER'\n");
}

TEST(AppleImage, AutomaticOrderFallsBackToProdosWhenTheDosWalkFails) {
    // A three-sector catalog (15, 14, 13), and logical sector 1, which the DOS
    // map finds at ProDOS position 14, pointing at track 64.
    di::dos33_disk disk = di::new_dos33_disk();
    ASSERT_GE(
        di::add_file(disk, "DNG0", di::file_type_binary, di::binary_body(0, pattern(512, 1))).slot,
        0);
    disk.bytes[di::sector_offset({17, 13}) + 1] = 0;
    disk.bytes[di::sector_offset({17, 1}) + 1] = 64;
    const bytes prodos = di::to_prodos_order(disk.bytes);

    opened o = open_bytes(prodos, vl::order_auto);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.output, "");
    EXPECT_EQ(o.image.order, vl::order_prodos);
    EXPECT_EQ(o.image.map, &vl::prodos_sector_map);
    EXPECT_EQ(o.image.catalog.size(), 3u);
    EXPECT_EQ(read_file(o.image, "DNG0", 512).data, pattern(512, 1));

    // Forcing DOS order on it fails the walk.
    opened forced = open_bytes(prodos, vl::order_dos);
    EXPECT_EQ(forced.result, -1);
    EXPECT_EQ(forced.output, "can't get catalog 'disk.dsk'\n");
    EXPECT_TRUE(forced.image.catalog.empty());
}

// ---------------------------------------------------------------------------
// Real DOS 3.3 disks (see the oracles folder's SOURCES.md).

std::filesystem::path oracle(const std::string& name) {
    return vl::test::oracles_dir() / "apple" / name;
}

struct oracle_file {
    const char* name;
    int length;  // the stored length; -1: type T, read one sector
};

struct oracle_disk {
    const char* file;
    vl::sector_order order;
    std::size_t catalog_sectors;
    std::vector<oracle_file> files;
};

const std::vector<oracle_disk>& oracle_disks() {
    static const std::vector<oracle_disk> disks = {
        {"simple-sparse.do",
         vl::order_dos,
         15,
         {{"HELLO", 37},
          {"BAS BIG", 5762},
          {"BAS OVERSIZED", 12},
          {"BAS SMALL", 12},
          {"MK-SPARSE-TEXT", 323},
          {"MK-BIG BIN", 255},
          {"BIG BIN", 8184},
          {"OVERSIZED BIN", 8},
          {"SMALL BIN", 8},
          {"MK-TXT", 547},
          {"CASE TEST", 1},
          {"case test", 2},
          {"TXT BIG", -1}}},
        {"simple-sparse.floptool.po",
         vl::order_prodos,
         15,
         {{"HELLO", 37}, {"BAS BIG", 5762}, {"BIG BIN", 8184}, {"CASE TEST", 1}, {"case test", 2}}},
        {"new-init-po.dsk", vl::order_prodos, 15, {{"HELLO", 2}}},
        {"dos33-ren-del.do", vl::order_dos, 15, {{"HELLO", 753}, {"SAP", 16384}, {"MYTREE1", -1}}},
        {"dos33-smallfiles.dsk",
         vl::order_dos,
         15,
         {{"HELLO", 753}, {"THECHIP", 4}, {"THETEXT", -1}}},
    };
    return disks;
}

void check_oracle_disk(const oracle_disk& disk, const bytes& image_bytes, vl::sector_order order) {
    opened o = open_bytes(image_bytes, order);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.output, "");
    EXPECT_EQ(o.image.catalog.size(), disk.catalog_sectors);
    for (const oracle_file& f : disk.files) {
        SCOPED_TRACE(f.name);
        const read_result r =
            read_file(o.image, f.name, f.length < 0 ? 256 : static_cast<std::size_t>(f.length));
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.count, f.length < 0 ? 256 : f.length);
    }
}

TEST(AppleImageOracles, StoredLengthsOfRealDisksInBothOrders) {
    VL_REQUIRE_ORACLES();
    VL_REQUIRE_TOOL("floptool");
    for (const oracle_disk& disk : oracle_disks()) {
        SCOPED_TRACE(disk.file);
        const bytes image = vl::test::read_file(oracle(disk.file));
        check_oracle_disk(disk, image, disk.order);
        const vl::sector_order other =
            disk.order == vl::order_dos ? vl::order_prodos : vl::order_dos;
        check_oracle_disk(disk, floptool_convert(image, disk.order), other);
    }
}

TEST(AppleImageOracles, KnownContents) {
    VL_REQUIRE_ORACLES();
    {
        const apple_image image = open_path(oracle("dos33-smallfiles.dsk"), vl::order_auto);
        EXPECT_EQ(image.order, vl::order_dos);
        EXPECT_EQ(read_file(image, "THECHIP", 4).data, (bytes{6, 5, 0, 2}));
        const std::string hello = "HELLO FROM EMULATOR\r";
        bytes expected;
        for (char c : hello) expected.push_back(static_cast<std::uint8_t>(c | 0x80));
        expected.push_back(0);
        EXPECT_EQ(read_file(image, "THETEXT", hello.size() + 1).data, expected);
    }
    {
        const apple_image image = open_path(oracle("simple-sparse.floptool.po"), vl::order_prodos);
        EXPECT_EQ(read_file(image, "BAS SMALL", 12).data,
                  (bytes{0x0b, 0x08, 0x64, 0x00, 0x89, 0x3a, 0x9d, 0x3a, 0x97, 0x00, 0x00, 0x00}));
        EXPECT_EQ(read_file(image, "SMALL BIN", 8).count, 8);
        // Sparse text: the first list has data only at entries 2 and 8; the
        // other entries are 00/00 and read as track 0 sector 0. Nine sectors in
        // the entry (two lists, seven data) allow eight sector reads after the
        // first list: entries 0 to 7.
        const read_result sparse = read_file(image, "SPARSE-TEXT", 4096);
        EXPECT_EQ(sparse.count, 8 * 256);
        EXPECT_EQ(sparse.data[512], 0xB2);  // "2\r" in high-bit characters
        EXPECT_EQ(sparse.data[513], 0x8D);
    }
    {
        const apple_image image = open_path(oracle("dos33-ren-del.do"), vl::order_dos);
        bytes sap(16384);
        std::iota(sap.begin(), sap.end(), std::uint8_t{0});  // wraps every 256
        EXPECT_EQ(read_file(image, "SAP", 16384).data, sap);
        // The deleted TREE2: 0xFF first, track 20 kept in the last name byte.
        int deleted = 0;
        for (const auto& sector : image.catalog) {
            for (const auto& entry : sector.entries) {
                if (entry.first_list.track != 0xFF) continue;
                ++deleted;
                EXPECT_TRUE(entry.chain.empty());
                EXPECT_EQ(entry.name[0], 0xD4);  // 'T'
                EXPECT_EQ(entry.name[29], 0x14);
                EXPECT_EQ(entry.length, 19);
            }
        }
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(read_file(image, "TREE2", 10).output, "file not found 'TREE2'\n");
    }
    {
        // The automatic choice on a ProDOS-order disk: DOS order, since the walk
        // completes under the DOS map.
        // List warnings, if any, are not the point here.
        const apple_image image = open_path(oracle("simple-sparse.floptool.po"), vl::order_auto);
        EXPECT_EQ(image.order, vl::order_dos);
        EXPECT_EQ(image.catalog.size(), 2u);
    }
}

// ---------------------------------------------------------------------------
// Sizes and files that cannot be read.

TEST(AppleImage, ImageSizeLimits) {
    // An 18-track disk: everything on tracks 3 to 16 and the catalog on 17.
    di::dos33_disk disk = di::new_dos33_disk();
    const bytes levels = pattern(512, 20);
    ASSERT_GE(di::add_file(disk, "DNG0", di::file_type_binary, di::binary_body(0, levels),
                           {.first_track = 3, .last_track = 16})
                  .slot,
              0);
    bytes image = disk.bytes;
    image.resize(73728);
    opened ok = open_bytes(image, vl::order_auto);
    ASSERT_EQ(ok.result, 0);
    EXPECT_EQ(ok.output, "");
    EXPECT_EQ(ok.image.track_count, 18);
    EXPECT_EQ(read_file(ok.image, "DNG0", 512).data, levels);

    image.resize(73727);
    opened small = open_bytes(image, vl::order_auto);
    EXPECT_EQ(small.result, -1);
    EXPECT_EQ(small.output, "disk image size error\ncan't get catalog 'disk.dsk'\n");

    // A partial track past the last whole one is addressable sector by sector.
    bytes longer = disk.bytes;
    longer.resize(143360 + 300, 0);
    opened odd = open_bytes(longer, vl::order_dos);
    EXPECT_EQ(odd.result, 0);
    EXPECT_EQ(odd.image.track_count, 35);
    EXPECT_EQ(odd.image.image_size, 143660);
}

TEST(AppleImage, OpenFailuresOnFiles) {
    vl::test::temp_dir dir;
    const std::string missing = (dir / "missing.dsk").string();
    const std::string empty = (dir / "empty.dsk").string();
    vl::test::write_file(empty, {});
    struct row {
        std::string path;
        std::string output;
    };
    for (const row& c : {row{missing, "open error '" + missing + "'\n"},
                         row{empty, "read error '" + empty + "'\n"}}) {
        const auto image = vl::open_apple_image(c.path, vl::order_auto);
        EXPECT_EQ(printed_lines(image), c.output);
        EXPECT_FALSE(image.ok());
    }
    const auto image = vl::open_apple_image_bytes({}, "x", vl::order_dos);
    EXPECT_EQ(printed_lines(image), "read error 'x'\n");
    EXPECT_FALSE(image.ok());
}

// ---------------------------------------------------------------------------
// Damaged catalogs and lists.

TEST(AppleImage, CatalogNextPointers) {
    // A 51-track disk, so that tracks 49 and 50 both lie inside the image and
    // only the 1-to-49 rule tells them apart.
    struct row {
        std::uint8_t track, sector;
        int result;
    };
    const row rows[] = {
        {0, 0, 0},    {0, 9, 0},    {49, 3, 0},    {1, 0, 0},     {50, 0, -1},
        {255, 0, -1}, {17, 16, -1}, {17, 255, -1}, {18, 200, -1},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(testing::Message() << int(c.track) << "/" << int(c.sector));
        bytes image(51 * 4096, 0);
        const std::size_t first = 17 * 4096 + 15 * 256;
        image[first + 1] = c.track;
        image[first + 2] = c.sector;
        // The sector pointed at ends the chain.
        for (vl::sector_order order : {vl::order_dos, vl::order_prodos, vl::order_auto}) {
            opened o = open_bytes(image, order);
            EXPECT_EQ(o.result, c.result);
            if (c.result == 0) {
                EXPECT_EQ(o.output, "");
                EXPECT_EQ(o.image.catalog.size(), c.track == 0 ? 1u : 2u);
            } else {
                EXPECT_EQ(o.output, "can't get catalog 'disk.dsk'\n");
            }
        }
    }
}

TEST(AppleImage, CatalogLoopsFailQuickly) {
    // Self-pointing first sector.
    di::dos33_disk disk = di::new_dos33_disk();
    disk.bytes[di::sector_offset({17, 15}) + 2] = 15;
    for (vl::sector_order order : {vl::order_dos, vl::order_prodos, vl::order_auto}) {
        opened o = open_bytes(disk.bytes, order);
        EXPECT_EQ(o.result, -1);
        EXPECT_EQ(o.output, "can't get catalog 'disk.dsk'\n");
    }
    // A loop back from 17/1 to 17/8.
    disk = di::new_dos33_disk();
    disk.bytes[di::sector_offset({17, 1}) + 1] = 17;
    disk.bytes[di::sector_offset({17, 1}) + 2] = 8;
    EXPECT_EQ(open_bytes(disk.bytes, vl::order_dos).result, -1);

    // Every sector of tracks 1 to 49 chained, the last one back to the first.
    bytes image(50 * 4096, 0);
    std::vector<std::pair<int, int>> chain = {{17, 15}};
    for (int t = 1; t <= 49; ++t) {
        for (int s = 0; s < 16; ++s) {
            if (t != 17 || s != 15) chain.emplace_back(t, s);
        }
    }
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const auto [t, s] = chain[i];
        const auto [nt, ns] = chain[(i + 1) % chain.size()];
        image[static_cast<std::size_t>(t * 16 + s) * 256 + 1] = static_cast<std::uint8_t>(nt);
        image[static_cast<std::size_t>(t * 16 + s) * 256 + 2] = static_cast<std::uint8_t>(ns);
    }
    const auto start = std::chrono::steady_clock::now();
    opened o = open_bytes(image, vl::order_dos);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(o.result, -1);
    EXPECT_LT(elapsed, std::chrono::milliseconds(500));
    // Without the loop the same chain of 784 sectors is a valid catalog.
    const auto [lt, ls] = chain.back();
    image[static_cast<std::size_t>(lt * 16 + ls) * 256 + 1] = 0;
    opened whole = open_bytes(image, vl::order_dos);
    EXPECT_EQ(whole.result, 0);
    EXPECT_EQ(whole.image.catalog.size(), 784u);
}

TEST(AppleImage, FirstListSectorOutsideTheImage) {
    const test_disk t = make_test_disk();
    bytes image = t.disk.bytes;
    const int slot = t.file("PROGRAM").added.slot;
    image[di::catalog_entry_offset(slot)] = 0x40;
    image[di::catalog_entry_offset(slot) + 1] = 0x0F;
    opened o = open_bytes(image, vl::order_dos);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.output, "illegal track/sector (40/0F)\ncan't get track/sector list 'disk.dsk'\n");
    for (const test_file& f : t.files) {
        if (f.name == "GONE" || f.name == "EMPTY") continue;
        SCOPED_TRACE(f.name);
        const read_result r = read_file(o.image, f.name, f.data.size());
        if (f.added.slot < slot) {
            EXPECT_EQ(r.count, static_cast<int>(f.data.size()));
            EXPECT_EQ(r.data, f.data);
        } else {
            EXPECT_EQ(r.count, -1);
            EXPECT_EQ(r.output, "");
        }
    }
    // A list sector number of 16 or more is outside as well.
    image[di::catalog_entry_offset(slot)] = 0x12;
    image[di::catalog_entry_offset(slot) + 1] = 0x10;
    EXPECT_EQ(open_bytes(image, vl::order_dos).output,
              "illegal track/sector (12/10)\ncan't get track/sector list 'disk.dsk'\n");
}

TEST(AppleImage, DataSectorsOutsideTheImageAreReportedAndNeverRead) {
    const test_disk t = make_test_disk();
    bytes image = t.disk.bytes;
    // Second and third data addresses of TEXT's list: 50/02 and 12/10.
    const auto list = di::sector_offset(t.file("TEXT").added.list_sectors[0]);
    image[list + 14] = 0x50;
    image[list + 15] = 0x02;
    image[list + 16] = 0x12;
    image[list + 17] = 0x10;
    // Entries past the length in sectors are not checked.
    image[list + 12 + 2 * 5] = 0x99;
    opened o = open_bytes(image, vl::order_dos);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.output,
              "illegal track/sector list[00:01] (50/02)\n"
              "illegal track/sector list[00:02] (12/10)\n");
    // The first sector is still there; the read stops at the bad address.
    EXPECT_EQ(read_file(o.image, "TEXT", 256).count, 256);
    const read_result r = read_file(o.image, "TEXT", 600);
    EXPECT_EQ(r.count, -1);
    EXPECT_EQ(prefix(r.data, 256), prefix(t.file("TEXT").data, 256));
    EXPECT_TRUE(
        std::all_of(r.data.begin() + 256, r.data.end(), [](std::uint8_t b) { return b == 0; }));

    // The warning names the list's sector offset: second list of LONG TEXT.
    bytes image2 = t.disk.bytes;
    const auto& long_text = t.file("LONG TEXT").added;
    image2[di::sector_offset(long_text.list_sectors[1]) + 12 + 2 * 3] = 0x77;
    char expected[64];
    std::snprintf(expected, sizeof expected, "illegal track/sector list[7A:03] (77/%02X)\n",
                  long_text.data_sectors[122 + 3].sector);
    EXPECT_EQ(open_bytes(image2, vl::order_dos).output, expected);
}

TEST(AppleImage, LoopingListChainsFailLikeAnIllegalListSector) {
    const test_disk t = make_test_disk();
    const auto& lists = t.file("LONG TEXT").added.list_sectors;
    const int slot = t.file("LONG TEXT").added.slot;
    // The loop shows when a pointer repeats one followed before: the list
    // named in the message is the first one that would be read a third time
    // (twice for one pointed at by an earlier list).
    struct row {
        const char* what;
        di::disk_address from, to, named;
    };
    const row rows[] = {
        {"second list points back to the first", lists[1], lists[0], lists[1]},
        {"second list points at itself", lists[1], lists[1], lists[1]},
        {"first list points at itself", lists[0], lists[0], lists[0]},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        bytes image = t.disk.bytes;
        image[di::sector_offset(c.from) + 1] = c.to.track;
        image[di::sector_offset(c.from) + 2] = c.to.sector;
        opened o;
        const auto start = std::chrono::steady_clock::now();
        o = open_bytes(image, vl::order_dos);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        ASSERT_EQ(o.result, 0);
        char expected[64];
        std::snprintf(expected, sizeof expected, "illegal track/sector (%02X/%02X)\n",
                      c.named.track, c.named.sector);
        EXPECT_EQ(o.output, std::string(expected) + "can't get track/sector list 'disk.dsk'\n");
        for (const test_file& f : t.files) {
            if (f.name == "GONE" || f.name == "EMPTY") continue;
            EXPECT_EQ(read_file(o.image, f.name, f.data.size()).count,
                      f.added.slot < slot ? static_cast<int>(f.data.size()) : -1)
                << f.name;
        }
    }
}

TEST(AppleImage, ListSectorsSharedByManyEntriesAreBounded) {
    // Every catalog slot of a 50-track disk names one chain of 560 list
    // sectors: a well-formed disk cannot hold that many list sectors, so the
    // reading stops at the image's own sector count instead of piling up
    // hundreds of megabytes of lists.
    bytes image(50 * 4096, 0);
    std::vector<std::pair<int, int>> catalog;
    for (int s = 15; s >= 1; --s) catalog.emplace_back(17, s);
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        const std::size_t at =
            static_cast<std::size_t>(catalog[i].first * 16 + catalog[i].second) * 256;
        if (i + 1 < catalog.size()) {
            image[at + 1] = 17;
            image[at + 2] = static_cast<std::uint8_t>(catalog[i + 1].second);
        }
        for (std::size_t e = 0; e < 7; ++e) {
            image[at + 11 + e * 35] = 20;  // list at 20/0
            image[at + 11 + e * 35 + 1] = 0;
            image[at + 11 + e * 35 + 33] = 0xFF;
            image[at + 11 + e * 35 + 34] = 0xFF;
        }
    }
    // A chain through tracks 20 to 49 (480 sectors), every address 20/00.
    for (int t = 20; t <= 49; ++t) {
        for (int s = 0; s < 16; ++s) {
            const std::size_t at = static_cast<std::size_t>(t * 16 + s) * 256;
            const int next = t * 16 + s + 1;
            image[at + 1] = next < 50 * 16 ? static_cast<std::uint8_t>(next / 16) : 0;
            image[at + 2] = static_cast<std::uint8_t>(next % 16);
            image[at + 12] = 20;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    opened o = open_bytes(image, vl::order_dos);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_EQ(o.result, 0);
    EXPECT_NE(o.output.find("can't get track/sector list 'disk.dsk'\n"), std::string::npos);
    std::size_t lists = 0;
    for (const auto& sector : o.image.catalog) {
        for (const auto& entry : sector.entries) lists += entry.chain.size();
    }
    EXPECT_LE(lists, 50u * 16u);
}

// ---------------------------------------------------------------------------
// The level loader.

bytes dng_disk(const std::function<void(di::dos33_disk&, int)>& adjust = {}) {
    di::dos33_disk disk = di::new_dos33_disk();
    for (int d = 0; d < 8; ++d) {
        const std::string name = "DNG" + std::to_string(d);
        if (adjust) {
            adjust(disk, d);
        } else {
            di::add_file(disk, name, di::file_type_binary,
                         di::binary_body(0x4000, pattern(512, 100 + d)));
        }
    }
    return disk.bytes;
}

TEST(AppleLevelLoader, FillsLevelDataFromTheEightFilesInEitherOrder) {
    vl::test::temp_dir dir;
    const bytes dos = dng_disk();
    vl::test::write_file(dir / "dos.dsk", dos);
    vl::test::write_file(dir / "prodos.dsk", di::to_prodos_order(dos));
    bytes expected;
    for (int d = 0; d < 8; ++d) {
        const bytes level = pattern(512, 100 + d);
        expected.insert(expected.end(), level.begin(), level.end());
    }
    struct row {
        const char* file;
        vl::sector_order order;
    };
    for (const row& c : {row{"dos.dsk", vl::order_dos}, row{"dos.dsk", vl::order_auto},
                         row{"prodos.dsk", vl::order_prodos}}) {
        SCOPED_TRACE(c.file);
        const std::string path = (dir / c.file).string();
        const auto levels = vl::load_level_data(vl::port_a2, path, c.order);
        EXPECT_EQ(printed_lines(levels), "");
        ASSERT_TRUE(levels.ok());
        EXPECT_TRUE(std::equal(levels->value.begin(), levels->value.end(), expected.begin()));
    }
}

TEST(AppleLevelLoader, FailureLines) {
    vl::test::temp_dir dir;
    const std::string path = (dir / "v.dsk").string();
    // The program's own line follows the loader's lines.
    const std::string program_line = "error: read map data '" + path + "'\n";
    auto load = [&](const bytes& image, std::string& output,
                    vl::sector_order order = vl::order_auto) {
        vl::test::write_file(path, image);
        const auto levels = vl::load_level_data(vl::port_a2, path, order);
        output = printed_lines(levels);
        return levels ? 0 : -1;
    };
    std::string output;

    // DNG3 holds 500 bytes.
    EXPECT_EQ(load(dng_disk([](di::dos33_disk& disk, int d) {
                       di::add_file(disk, "DNG" + std::to_string(d), di::file_type_binary,
                                    di::binary_body(0, pattern(d == 3 ? 500 : 512, 1)));
                   }),
                   output),
              -1);
    EXPECT_EQ(output, "file size mismatch 'DNG3' 500 != 512\nerror: read disk image '" + path +
                          "/DNG3' size=0x1F4\n" + program_line);

    // DNG5 missing; a lower-case dng6 is not DNG6.
    EXPECT_EQ(load(dng_disk([](di::dos33_disk& disk, int d) {
                       if (d != 5) {
                           di::add_file(disk, "DNG" + std::to_string(d), di::file_type_binary,
                                        di::binary_body(0, pattern(512, 1)));
                       }
                   }),
                   output),
              -1);
    EXPECT_EQ(output,
              "file not found 'DNG5'\nerror: read disk image '" + path + "/DNG5'\n" + program_line);
    EXPECT_EQ(load(dng_disk([](di::dos33_disk& disk, int d) {
                       di::add_file(disk, (d == 6 ? "dng" : "DNG") + std::to_string(d),
                                    di::file_type_binary, di::binary_body(0, pattern(512, 1)));
                   }),
                   output),
              -1);
    EXPECT_EQ(output,
              "file not found 'DNG6'\nerror: read disk image '" + path + "/DNG6'\n" + program_line);

    // DNG1 deleted: no message of the reader.
    EXPECT_EQ(load(dng_disk([](di::dos33_disk& disk, int d) {
                       di::add_file(disk, "DNG" + std::to_string(d), di::file_type_binary,
                                    di::binary_body(0, pattern(512, 1)));
                       if (d == 1) {
                           di::delete_file(disk, "DNG1");
                           const std::size_t entry = di::catalog_entry_offset(1);
                           disk.bytes[entry + 32] = 0xA0;  // keep the name whole
                       }
                   }),
                   output),
              -1);
    EXPECT_EQ(output, "error: read disk image '" + path + "/DNG1'\n" + program_line);

    // The open fails.
    EXPECT_EQ(load(bytes(73727, 0), output), -1);
    EXPECT_EQ(output, "disk image size error\ncan't get catalog '" + path +
                          "'\nerror: read disk image '" + path + "'\n" + program_line);
    std::filesystem::remove(path);
    const auto absent = vl::load_level_data(vl::port_a2, path, vl::order_dos);
    EXPECT_FALSE(absent.ok());
    EXPECT_EQ(printed_lines(absent),
              "open error '" + path + "'\nerror: read disk image '" + path + "'\n" + program_line);
}

// ---------------------------------------------------------------------------
// Corruption sweeps: no crash, no hang, no read outside the image.

// Opens the image and reads every file its catalog names; returns every line
// the open and the reads reported.
std::string open_and_read_everything(const bytes& image, vl::sector_order order) {
    const auto disk = vl::open_apple_image_bytes(image, disk_name, order);
    std::string output = printed_lines(disk);
    if (!disk) return output;
    bytes buffer(40000);
    for (const auto& sector : disk->value.catalog) {
        for (const auto& entry : sector.entries) {
            if (entry.name[0] == 0) continue;  // a slot never used
            std::string name;
            for (std::uint8_t c : entry.name) name.push_back(static_cast<char>(c & 0x7F));
            while (!name.empty() && name.back() == ' ') name.pop_back();
            output += printed_lines(vl::read_apple_file(disk->value, name, buffer));
            output +=
                printed_lines(vl::read_apple_file(disk->value, name, std::span(buffer).first(300)));
        }
    }
    return output;
}

TEST(AppleImageFuzz, ByteFlipsInCatalogAndListsNeverCrash) {
    const test_disk t = make_test_disk();
    // Whole catalog and list sectors; of a file's first data sector only the
    // header bytes matter.
    struct area {
        std::size_t offset, length;
    };
    std::vector<area> areas = {{di::sector_offset({17, 15}), 256},
                               {di::sector_offset({17, 14}), 256}};
    for (const test_file& f : t.files) {
        for (const auto& a : f.added.list_sectors) areas.push_back({di::sector_offset(a), 256});
        if (!f.added.data_sectors.empty())
            areas.push_back({di::sector_offset(f.added.data_sectors[0]), 8});
    }
    bytes image = t.disk.bytes;
    std::string output;
    for (const area& a : areas) {
        for (std::size_t at = a.offset; at < a.offset + a.length; ++at) {
            const std::uint8_t saved = image[at];
            for (std::uint8_t value :
                 {static_cast<std::uint8_t>(saved ^ 0xFF), std::uint8_t{0x11}, std::uint8_t{0}}) {
                image[at] = value;
                output +=
                    open_and_read_everything(image, at % 2 == 0 ? vl::order_dos : vl::order_auto);
            }
            image[at] = saved;
        }
    }
    // Random multi-byte damage across track 17 and the list sectors.
    std::mt19937 random(42);
    for (int round = 0; round < 400; ++round) {
        bytes damaged = t.disk.bytes;
        for (int k = 0; k < 12; ++k) {
            const area& a = areas[random() % areas.size()];
            damaged[a.offset + random() % a.length] = static_cast<std::uint8_t>(random());
        }
        output += open_and_read_everything(damaged, static_cast<vl::sector_order>(random() % 4));
    }
    EXPECT_NE(output, "");
}

TEST(AppleImageFuzz, TruncationAtEveryLengthNeverCrashes) {
    const test_disk t = make_test_disk();
    std::string output;
    for (std::size_t length = 0; length <= t.disk.bytes.size();
         length += (length < 73728 ? 4096 : 97)) {
        output += open_and_read_everything(
            bytes(t.disk.bytes.begin(), t.disk.bytes.begin() + static_cast<std::ptrdiff_t>(length)),
            vl::order_auto);
    }
    // Length 0, then 17 lengths of fewer than 18 tracks.
    EXPECT_EQ(output.rfind("read error 'disk.dsk'\n", 0), 0u);
    std::size_t size_errors = 0;
    for (std::size_t at = 0; (at = output.find("disk image size error\n", at)) != std::string::npos;
         ++at) {
        ++size_errors;
    }
    EXPECT_EQ(size_errors, 17u);
}

}  // namespace
