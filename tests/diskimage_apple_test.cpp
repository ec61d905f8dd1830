// The Apple II container readers (WOZ 1 and 2, NIB, 2MG): real files from
// other people's tools (oracles folder), WOZ files written by floptool from our
// DOS 3.3 images, our own NIB and WOZ fixtures after floptool has read them back
// exactly, unreadable sectors, and hostile containers of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "apple_containers.hpp"
#include "containers.hpp"
#include "diskimage.hpp"
#include "dos33_image.hpp"
#include "support/support.hpp"

namespace {

using vl::test::bytes;
namespace di = vl::diskimg;

constexpr const char* disk_name = "disk";
// 35 tracks of 16 sectors of 256 bytes: 35 * 16 * 256 = 143360, the size of every decoded
// 5.25-inch disk, which the mutation test also expects of any container that opens.
constexpr std::size_t image_size = 143360;
// File offset of the TMAP data in the WOZ files our writers make; the tests index it as four
// quarter-track entries per whole track, so whole track 7 is entry 4 * 7 = 28.
constexpr std::size_t woz_tmap = 88;         // TMAP data
// Each TRK entry is 8 bytes from here: bytes 0-1 its start, 2-3 its block count and 4-7 its bit
// count, as the trk lambda and the patch cases address them.
constexpr std::size_t woz2_trk_table = 256;  // TRKS data: the WOZ 2 TRK entries

// Byte offset of a sector in a DOS-order image: track 18 sector 12 gives (18 * 16 + 12) * 256 =
// 76800.
std::size_t sector_at(std::size_t track, std::size_t sector) { return (track * 16 + sector) * 256; }

// A DOS 3.3 disk whose every sector holds different bytes: random data on the
// boot tracks and one binary file of random data filling all free sectors.
bytes random_disk(unsigned seed) {
    // A fixed seed gives the same disk on every run, so a failure traced with its seed can be
    // repeated.
    std::mt19937 random(seed);
    di::dos33_disk disk = di::new_dos33_disk();
    // Tracks 0 to 2 are 3 * 16 * 256 = 12288 random bytes.
    const bytes boot = vl::test::random_bytes(random, 3 * 16 * 256, 255);
    EXPECT_TRUE(di::place_raw(disk, 0, boot));
    // 31 free tracks of 16 sectors: 491 data sectors and their 5 list sectors.
    const bytes data = vl::test::random_bytes(random, 491 * 256 - 4, 255);
    // A negative slot means the file was not added, which would leave free sectors without
    // distinct data.
    EXPECT_GE(
        di::add_file(disk, "RANDOM", di::file_type_binary, di::binary_body(0x0800, data)).slot, 0);
    // The raw sector bytes, against which each reader's decoded bytes are compared.
    return disk.bytes;
}

// Opens a file as a 5.25-inch Apple disk and expects exactly one image from it; an error passes
// through unchanged so tests can compare its text.
vl::result<vl::disk_image> open(bytes file) {
    auto disks = vl::open_disk_image(std::move(file), vl::disk_family::apple_525, disk_name);
    if (!disks) return std::move(disks).error();
    // With more than one image the first is still returned, but the expectation fails.
    EXPECT_EQ(disks->size(), 1u);
    return std::move(disks->front());
}

// The failure's text, or "" when the file opened.
std::string error_of(const bytes& file) {
    auto image = open(file);
    // The message's lines are joined into one string, each ending in a newline, which is why every
    // expected message ends in "\n".
    return image ? std::string() : vl::test::joined_lines(image.error().lines);
}

// Whether the file is one of the Apple II containers.
bool recognised(const bytes& file) {
    // A null row means no container matched; a matching row of another family also counts as not
    // recognised.
    const vl::container_row* row = vl::recognise_container(file);
    return row != nullptr && row->family == vl::disk_family::apple_525;
}

// Runs floptool flopconvert on the input in a temporary directory and returns the converted file
// as text, or "floptool failed: " plus the tool's output when the command exits nonzero. Both
// paths are single-quoted for the shell.
std::string floptool_convert(const char* from, const char* to, const bytes& in) {
    vl::test::temp_dir dir;
    vl::test::write_file(dir / "in", in);
    std::string output;
    const std::string command = vl::test::find_tool("floptool") + " flopconvert " + from + " " +
                                to + " '" + (dir / "in").string() + "' '" + (dir / "out").string() +
                                "'";
    if (vl::test::run_shell(command, &output) != 0) return "floptool failed: " + output;
    const bytes out = vl::test::read_file(dir / "out");
    return std::string(out.begin(), out.end());
}

// A failure message comes back as its own bytes, so the size or equality checks that follow fail
// and can print it.
bytes floptool_bytes(const char* from, const char* to, const bytes& in) {
    const std::string out = floptool_convert(from, to, in);
    return bytes(out.begin(), out.end());
}

// Names each flagged sector as "T<track>S<sector> " with a trailing space, index i being track *
// 16 + sector: index 89 gives "T5S9 ". No flagged sector gives "".
std::string unreadable_list(const vl::disk_image& image) {
    std::string list;
    for (std::size_t i = 0; i < image.unreadable.size(); ++i) {
        if (image.unreadable[i])
            list += "T" + std::to_string(i / 16) + "S" + std::to_string(i % 16) + " ";
    }
    return list;
}

// ---- Real files -------------------------------------------------------------------------

bytes oracle(const std::string& name) {
    return vl::test::read_file(vl::test::oracles_dir() / "formats" / "apple" / name);
}

// Offsets where a decoded oracle WOZ may differ from its paired sector image
// (SOURCES.md: a byte the emulator appended, ProDOS time stamps).
void expect_equal_except(const bytes& decoded, const bytes& expected,
                         const std::vector<std::size_t>& known) {
    // In a void helper ASSERT_EQ returns from the helper only; the test goes on.
    ASSERT_EQ(decoded.size(), expected.size());
    // Offsets are collected in increasing order, so the known list must be sorted and complete:
    // any extra or missing difference fails.
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (decoded[i] != expected[i]) differ.push_back(i);
    }
    EXPECT_EQ(differ, known);
}

TEST(AppleContainers, RealWozDecodesToItsPairedSectorImage) {
    VL_REQUIRE_ORACLES();
    auto dos = open(oracle("dos33-bigfiles.zb.woz"));
    ASSERT_TRUE(dos) << vl::test::joined_lines(dos.error().lines);
    EXPECT_EQ(dos->container, vl::disk_container::woz2);
    EXPECT_EQ(dos->layout, vl::apple_layout::dos_order);
    EXPECT_TRUE(dos->unreadable.empty());
    // The one allowed difference is at sector_at(18, 12) + 243 = 76800 + 243 = 77043.
    expect_equal_except(dos->bytes, oracle("dos33-bigfiles.zb.do"), {sector_at(18, 12) + 243});

    // Volume 1 in every address field.
    auto prodos = open(oracle("prodos-bigfiles-vol1.zb.woz"));
    ASSERT_TRUE(prodos) << vl::test::joined_lines(prodos.error().lines);
    EXPECT_TRUE(prodos->unreadable.empty());
    std::vector<std::size_t> stamps;
    // Nine offsets inside track 0 sector 11, which starts at sector_at(0, 11) = 2816.
    for (std::size_t at : {30, 69, 78, 108, 117, 147, 156, 186, 195})
        stamps.push_back(sector_at(0, 11) + at);
    expect_equal_except(prodos->bytes, oracle("prodos-bigfiles-vol1.zb.do"), stamps);
}

TEST(AppleContainers, Real2mgGivesItsBodyInItsOrder) {
    VL_REQUIRE_ORACLES();
    const bytes dos_file = oracle("dos33-new-init.zb.2mg");
    auto dos = open(dos_file);
    ASSERT_TRUE(dos) << vl::test::joined_lines(dos.error().lines);
    EXPECT_EQ(dos->container, vl::disk_container::two_mg);
    EXPECT_EQ(dos->layout, vl::apple_layout::dos_order);
    // The body's md5 in SOURCES.md is that of these bytes.
    EXPECT_EQ(dos->bytes, bytes(dos_file.begin() + 64, dos_file.end()));

    // ProDOS order, with a comment after the data that must not become part of it.
    const bytes prodos_file = oracle("prodos-header-comment.2mg");
    auto prodos = open(prodos_file);
    ASSERT_TRUE(prodos) << vl::test::joined_lines(prodos.error().lines);
    EXPECT_EQ(prodos->layout, vl::apple_layout::prodos_order);
    // Only image_size bytes after the 64-byte header; the comment that follows them is excluded.
    EXPECT_EQ(prodos->bytes,
              bytes(prodos_file.begin() + 64, prodos_file.begin() + 64 + image_size));
}

TEST(AppleContainers, RealWozWithoutTracksFailsCleanly) {
    VL_REQUIRE_ORACLES();
    // A WOZ whose structure opens but holds no sector fails with this message instead of giving an
    // empty image.
    EXPECT_EQ(error_of(oracle("wozardry-valid1.woz")),
              "damaged disk image 'disk': WOZ 1 with no readable sector\n");
    EXPECT_EQ(error_of(oracle("wozardry-valid2.woz")),
              "damaged disk image 'disk': WOZ 2 with no readable sector\n");
}

// ---- Fixtures floptool wrote or read ------------------------------------------------------

TEST(AppleContainers, WozWrittenByFloptoolDecodesToItsSource) {
    VL_REQUIRE_TOOL("floptool");
    for (unsigned seed : {1u, 2u}) {
        const bytes disk = random_disk(seed);
        const bytes woz = floptool_bytes("a2_16sect_dos", "woz", disk);
        // A short result is most likely floptool's failure text, so it is printed as a string.
        ASSERT_GT(woz.size(), 1000u) << std::string(woz.begin(), woz.end());
        auto image = open(woz);
        ASSERT_TRUE(image) << vl::test::joined_lines(image.error().lines);
        EXPECT_EQ(image->container, vl::disk_container::woz2);
        EXPECT_TRUE(image->unreadable.empty());
        // EXPECT_TRUE on == reports a mismatch without printing both 143360-byte vectors, as
        // EXPECT_EQ would.
        EXPECT_TRUE(image->bytes == disk) << "seed " << seed;
    }
}

// One writer under test: its trace name, the floptool format that reads its output back, the
// container our reader must report and the writer itself.
struct written_case {
    const char* name;
    const char* floptool_format;
    vl::disk_container container;
    std::function<bytes(const bytes&)> write;
};

// Each of our writers' files is read back exactly by floptool (proving the
// writer) and by our reader; rotated tracks put a sector across the end of
// the ring.
TEST(AppleContainers, OurNibAndWozReadBackExactlyByFloptoolAndUs) {
    VL_REQUIRE_TOOL("floptool");
    di::nibble_options rotated;
    // One options value is shared by all three rotated writers, which capture it by reference
    // while the cases are in scope.
    rotated.rotate = 200;
    rotated.volume = 17;
    const std::vector<written_case> cases = {
        {"NIB", "a2_nib", vl::disk_container::nib, [](const bytes& d) { return di::write_nib(d); }},
        {"rotated NIB", "a2_nib", vl::disk_container::nib,
         [&](const bytes& d) { return di::write_nib(d, rotated); }},
        {"WOZ 2", "woz", vl::disk_container::woz2,
         [](const bytes& d) { return di::write_woz(d, di::woz_version::woz2); }},
        {"rotated WOZ 2", "woz", vl::disk_container::woz2,
         [&](const bytes& d) { return di::write_woz(d, di::woz_version::woz2, rotated); }},
        {"WOZ 1", "woz", vl::disk_container::woz1,
         [](const bytes& d) { return di::write_woz(d, di::woz_version::woz1); }},
        {"rotated WOZ 1", "woz", vl::disk_container::woz1,
         [&](const bytes& d) { return di::write_woz(d, di::woz_version::woz1, rotated); }},
    };
    const bytes disk = random_disk(3);
    for (const written_case& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes file = c.write(disk);
        // floptool turns our file back into a 16-sector DOS-order image, which must equal the
        // source disk byte for byte.
        EXPECT_TRUE(floptool_bytes(c.floptool_format, "a2_16sect_dos", file) == disk);
        auto image = open(file);
        ASSERT_TRUE(image) << vl::test::joined_lines(image.error().lines);
        EXPECT_EQ(image->container, c.container);
        EXPECT_TRUE(image->unreadable.empty()) << unreadable_list(*image);
        EXPECT_TRUE(image->bytes == disk);
    }
}

// ---- 2MG ------------------------------------------------------------------------------------

void put32(bytes& file, std::size_t at, std::uint32_t value) {
    // Little-endian write of four bytes; at + 3 must lie inside the file, as nothing checks it.
    for (std::size_t i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get32(const bytes& file, std::size_t at) {
    std::uint32_t value = 0;
    // Little-endian read, the inverse of put32.
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{file[at + i]} << (8 * i);
    return value;
}

TEST(AppleContainers, Our2mgHoldsTheDiskAfterItsHeader) {
    const bytes disk = random_disk(4);
    // The ProDOS-order copy is both the body of the ProDOS-order 2MG and the bytes its reader must
    // return.
    const bytes prodos = di::to_prodos_order(disk);
    const bytes nib = di::write_nib(disk);
    struct two_mg_case {
        const char* name;
        bytes file;
        bytes body;  // what follows the 64-byte header
        vl::apple_layout layout;
    };
    std::vector<two_mg_case> cases = {
        {"DOS order", di::write_2mg(disk, di::two_mg_format::dos_order), disk,
         vl::apple_layout::dos_order},
        {"ProDOS order with a comment",
         di::write_2mg(disk, di::two_mg_format::prodos_order, "a comment\r\n"), prodos,
         vl::apple_layout::prodos_order},
        {"nibbles", di::write_2mg(disk, di::two_mg_format::nibbles), nib,
         vl::apple_layout::dos_order},
    };
    // Variants other writers make: the byte-flipped magic, a ProDOS-order file
    // giving its size as blocks only, a 52-byte header.
    cases.push_back(cases[0]);
    cases.back().name = "magic GMI2";
    std::memcpy(cases.back().file.data(), "GMI2", 4);
    cases.push_back(cases[1]);
    cases.back().name = "length 0, 280 blocks";
    // Offset 28 is the data length; with it at 0 the size must come from the block count at offset
    // 20, and 280 * 512 = 143360.
    put32(cases.back().file, 28, 0);
    cases.push_back(cases[0]);
    cases.back().name = "52-byte header";
    // Drops header bytes 52 to 63, then stores 52 as both the header length at byte 8 and the data
    // offset at byte 24.
    cases.back().file.erase(cases.back().file.begin() + 52, cases.back().file.begin() + 64);
    cases.back().file[8] = 52;
    put32(cases.back().file, 24, 52);
    cases.back().body.insert(cases.back().body.begin(), 12, 0);  // the body starts 12 bytes sooner

    for (const two_mg_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Byte 8 holds the header length; only 64-byte headers have their body position checked
        // here.
        const std::size_t header = c.file[8];
        if (header == 64) {
            EXPECT_TRUE(bytes(c.file.begin() + 64,
                              c.file.begin() + 64 + static_cast<std::ptrdiff_t>(c.body.size())) ==
                        c.body);
        }
        auto image = open(c.file);
        ASSERT_TRUE(image) << vl::test::joined_lines(image.error().lines);
        EXPECT_EQ(image->container, vl::disk_container::two_mg);
        EXPECT_EQ(image->layout, c.layout);
        EXPECT_TRUE(image->unreadable.empty());
        // The reader keeps the container's order: ProDOS-order files come back in ProDOS order,
        // while DOS-order and nibble files come back as the DOS-order disk.
        EXPECT_TRUE(image->bytes == (c.layout == vl::apple_layout::prodos_order ? prodos : disk));
    }
}

// ---- Unreadable sectors ---------------------------------------------------------------------

TEST(AppleContainers, SectorWithBadChecksumIsFlaggedAndZero) {
    const bytes disk = random_disk(5);
    di::nibble_options damaged;
    // Track 5 sector 9 gets a bad checksum, and a rotation of 3000 shifts where sectors fall on
    // each track.
    damaged.bad_checksum = di::disk_address{5, 9};
    damaged.rotate = 3000;
    for (const bytes& file :
         {di::write_nib(disk, damaged), di::write_woz(disk, di::woz_version::woz1, damaged),
          di::write_woz(disk, di::woz_version::woz2, damaged)}) {
        auto image = open(file);
        ASSERT_TRUE(image) << vl::test::joined_lines(image.error().lines);
        // Only the damaged sector is flagged in each of the three writers' files.
        EXPECT_EQ(unreadable_list(*image), "T5S9 ");
        bytes expected = disk;
        // The flagged sector reads as 256 zero bytes while every other byte keeps its value.
        std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(sector_at(5, 9)), 256, 0);
        EXPECT_TRUE(image->bytes == expected);
    }
}

TEST(AppleContainers, TrackMissingFromTmapHasSixteenUnreadableSectors) {
    const bytes disk = random_disk(6);
    bytes woz = di::write_woz(disk, di::woz_version::woz2);
    // Entry 28, whole track 7, becomes 0xFF, which names no TRK.
    woz[woz_tmap + 4 * 7] = 0xFF;
    woz[woz_tmap + 4 * 7 + 1] = 7;  // data on quarter track 7.25 only is not read
    // Entry 4 * 34 = 136, whole track 34, is cleared the same way.
    woz[woz_tmap + 4 * 34] = 0xFF;
    put32(woz, 8, 0);  // a CRC of 0 means none was computed
    auto image = open(woz);
    ASSERT_TRUE(image) << vl::test::joined_lines(image.error().lines);
    std::string expected;
    // Track 7's sixteen names come before track 34's, matching unreadable_list's increasing index
    // order.
    for (int track : {7, 34}) {
        for (int s = 0; s < 16; ++s)
            expected += "T" + std::to_string(track) + "S" + std::to_string(s) + " ";
    }
    EXPECT_EQ(unreadable_list(*image), expected);
    bytes zeroed = disk;
    for (int track : {7, 34}) {
        // A whole track is 16 * 256 = 4096 bytes, starting at sector 0.
        std::fill_n(zeroed.begin() +
                        static_cast<std::ptrdiff_t>(sector_at(static_cast<std::size_t>(track), 0)),
                    4096, 0);
    }
    EXPECT_TRUE(image->bytes == zeroed);
}

// ---- Hostile containers ---------------------------------------------------------------------

TEST(AppleContainers, TruncatedHeadersFailCleanly) {
    const bytes disk = random_disk(7);
    for (const bytes& woz :
         {di::write_woz(disk, di::woz_version::woz1), di::write_woz(disk, di::woz_version::woz2)}) {
        // Every prefix from empty to 300 bytes, which cuts through the header and the chunk
        // tables.
        for (std::size_t length = 0; length <= 300; ++length) {
            SCOPED_TRACE(length);
            const bytes cut(woz.begin(), woz.begin() + static_cast<std::ptrdiff_t>(length));
            // Below eight bytes the file is not recognised; from eight bytes on it is a WOZ and
            // must fail with a WOZ message. rfind(..., 0) == 0 tests for a prefix.
            if (length < 8) {
                EXPECT_FALSE(recognised(cut));
            } else {
                EXPECT_EQ(error_of(cut).rfind("damaged disk image 'disk': WOZ ", 0), 0u)
                    << error_of(cut);
            }
        }
    }
    const bytes two_mg = di::write_2mg(disk, di::two_mg_format::dos_order);
    // Prefixes up to 70 bytes cross the 64-byte header.
    for (std::size_t length = 0; length <= 70; ++length) {
        SCOPED_TRACE(length);
        const bytes cut(two_mg.begin(), two_mg.begin() + static_cast<std::ptrdiff_t>(length));
        if (length < 4) {
            EXPECT_FALSE(recognised(cut));
        } else {
            EXPECT_EQ(error_of(cut).rfind("damaged disk image 'disk': 2MG ", 0), 0u)
                << error_of(cut);
        }
    }
}

constexpr std::uint32_t bad_crc = 0xDEADBEEF;  // a stored CRC the patch cases leave alone

// One edit to a valid file and the exact failure text it must produce.
struct patch_case {
    const char* name;
    std::function<void(bytes&)> patch;
    std::string message;  // the failure's text; "" = opens
};

// Each case edits its own copy of the original. For WOZ files the CRC is recomputed after the
// edit, so the reader reaches the structural fault rather than a CRC mismatch, unless the edit
// stored bad_crc. 2MG files pass false.
void run_patch_cases(const bytes& original, const std::vector<patch_case>& cases, bool woz) {
    for (const patch_case& c : cases) {
        SCOPED_TRACE(c.name);
        bytes file = original;
        c.patch(file);
        if (woz && get32(file, 8) != bad_crc) di::update_woz_crc(file);
        EXPECT_EQ(error_of(file), c.message);
    }
}

TEST(AppleContainers, DamagedOrUnreadableWozIsRefused) {
    const bytes disk = random_disk(8);
    const bytes woz2 = di::write_woz(disk, di::woz_version::woz2);
    // The offset of one field of one TRK entry: trk(3, 2) is 256 + 24 + 2 = 282.
    const auto trk = [](std::size_t index, std::size_t field) {
        return woz2_trk_table + 8 * index + field;
    };
    bytes mismatched = woz2;
    // A copy with one bit flipped gives the CRC the reader must report in the mismatch case.
    mismatched[5000] ^= 1;
    // Proves that the flip changes the CRC, so that case really is a mismatch.
    ASSERT_NE(di::woz_crc32(mismatched), di::woz_crc32(woz2));
    const std::vector<patch_case> cases = {
        {"TRKS size beyond 32 bits", [](bytes& f) { put32(f, 252, 0xFFFFFFFF); },
         "damaged disk image 'disk': WOZ 2 chunk 'TRKS' runs past the end of the file\n"},
        {"INFO size past the end", [](bytes& f) { put32(f, 16, 0x7FFFFFF0); },
         "damaged disk image 'disk': WOZ 2 chunk 'INFO' runs past the end of the file\n"},
        {"no TMAP chunk", [](bytes& f) { f[80] = 'X'; },
         "damaged disk image 'disk': WOZ 2 lacks one of its INFO, TMAP and TRKS chunks\n"},
        {"TRK start past the end",
         [&](bytes& f) {
             // TRK 3's start block becomes 0xFFFF.
             f[trk(3, 0)] = 0xFF;
             f[trk(3, 1)] = 0xFF;
         },
         "damaged disk image 'disk': WOZ 2 TRK 3 runs past the end of the file\n"},
        {"TRK block count past the end",
         [&](bytes& f) {
             // TRK 3's block count becomes 0xFFFF.
             f[trk(3, 2)] = 0xFF;
             f[trk(3, 3)] = 0xFF;
         },
         "damaged disk image 'disk': WOZ 2 TRK 3 runs past the end of the file\n"},
        {"bit count beyond the blocks", [&](bytes& f) { put32(f, trk(4, 4), 13 * 512 * 8 + 1); },
         "damaged disk image 'disk': WOZ 2 TRK 4 counts 53249 bits in 6656 bytes\n"},
        {"bit count of 32 bits", [&](bytes& f) { put32(f, trk(4, 4), 0xFFFFFFFF); },
         "damaged disk image 'disk': WOZ 2 TRK 4 counts 4294967295 bits in 6656 bytes\n"},
        {"TMAP names an empty TRK entry", [](bytes& f) { f[woz_tmap + 4 * 2 + 2] = 100; },
         "damaged disk image 'disk': WOZ 2 TMAP names TRK 100, which holds no data\n"},
        {"CRC mismatch",
         [&](bytes& f) {
             // The bit is flipped and bad_crc stored, so run_patch_cases leaves the stale CRC in
             // place.
             f[5000] ^= 1;
             put32(f, 8, bad_crc);
         },
         vl::format_text(
             "damaged disk image 'disk': WOZ 2 CRC32 is DEADBEEF but the data gives %08X\n",
             di::woz_crc32(mismatched))},
        {"3.5-inch disk", [](bytes& f) { f[21] = 2; },
         "unsupported disk image 'disk': WOZ 2 of a 3.5-inch disk (only 5.25-inch disks can be "
         "read)\n"},
        {"flux track",
         [](bytes& f) {
             // A FLUX chunk of an 8-byte header and 160 data bytes, appended after every other
             // chunk.
             bytes flux(168, 0xFF);
             std::memcpy(flux.data(), "FLUX", 4);
             put32(flux, 4, 160);
             flux[8 + 4 * 6] = 35;
             f.insert(f.end(), flux.begin(), flux.end());
         },
         "unsupported disk image 'disk': WOZ 2 with flux-timing tracks (only bit-stream tracks can "
         "be read)\n"},
        {"INFO v3 names a FLUX block that is not there",
         [](bytes& f) {
             // INFO version 3, with block 200 stored at INFO byte 46, where no FLUX chunk lies.
             f[20] = 3;
             f[20 + 46] = 200;
         },
         "damaged disk image 'disk': WOZ 2 INFO names a FLUX chunk at block 200 that is not "
         "there\n"},
        {"no sector at all", [](bytes& f) { std::fill(f.begin() + 1536, f.end(), 0xFF); },
         "damaged disk image 'disk': WOZ 2 with no readable sector\n"},
    };
    run_patch_cases(woz2, cases, true);

    const bytes woz1 = di::write_woz(disk, di::woz_version::woz1);
    run_patch_cases(
        woz1,
        {{"TMAP names a TRK beyond TRKS", [](bytes& f) { f[woz_tmap + 9] = 40; },
          "damaged disk image 'disk': WOZ 1 TMAP names TRK 40 beyond the TRKS chunk\n"},
         {"bit count beyond the record", [](bytes& f) { f[256 + 6656 + 6648 + 1] = 0xD0; },
          "damaged disk image 'disk': WOZ 1 TRK 1 counts 53248 bits in 6646 bytes\n"},
         {"3.5-inch disk", [](bytes& f) { f[21] = 2; },
          "unsupported disk image 'disk': WOZ 1 of a 3.5-inch disk (only 5.25-inch disks can be "
          "read)\n"}},
        true);

    // The same file with a MOOF magic is not one of the 5.25-inch containers.
    bytes moof = woz2;
    std::memcpy(moof.data(), "MOOF", 4);
    EXPECT_FALSE(recognised(moof));
}

TEST(AppleContainers, DamagedOrUnreadableNibAnd2mgAreRefused) {
    const bytes disk = random_disk(9);
    // A NIB-sized file of sync bytes only.
    bytes all_sync(di::nib_image_bytes, 0xFF);
    EXPECT_EQ(error_of(all_sync), "damaged disk image 'disk': NIB with no readable sector\n");
    // Address marks of 13-sector disks, and no 16-sector sector.
    bytes thirteen = all_sync;
    for (std::size_t track = 0; track < 35; ++track) {
        // The mark goes 100 bytes into each 6656-byte track.
        const std::uint8_t mark[] = {0xD5, 0xAA, 0xB5};
        std::copy(std::begin(mark), std::end(mark),
                  thirteen.begin() + static_cast<std::ptrdiff_t>(track * 6656 + 100));
    }
    EXPECT_EQ(error_of(thirteen),
              "unsupported disk image 'disk': NIB of a 13-sector disk (only 16-sector DOS 3.3 "
              "disks can be read)\n");
    // The NIB size alone does not make a NIB: the bytes must be disk nibbles.
    bytes plain(di::nib_image_bytes, 0x00);
    EXPECT_FALSE(recognised(plain));
    bytes mostly_nibbles = di::write_nib(disk);
    // Zeroing the first fifth is enough to stop the nibble check from matching.
    std::fill_n(mostly_nibbles.begin(), di::nib_image_bytes / 5, 0x00);
    EXPECT_FALSE(recognised(mostly_nibbles));
    // One byte short of the NIB size is not recognised, even as nibbles.
    EXPECT_FALSE(recognised(bytes(di::nib_image_bytes - 1, 0xFF)));

    const bytes two_mg = di::write_2mg(disk, di::two_mg_format::prodos_order);
    run_patch_cases(
        two_mg,
        {{"header length 60", [](bytes& f) { f[8] = 60; },
          "damaged disk image 'disk': 2MG header length 60 is neither 52 nor 64 or runs past the "
          "end of the file\n"},
         {"format 3", [](bytes& f) { f[12] = 3; },
          "damaged disk image 'disk': 2MG image format 3 is none of 0, 1 and 2\n"},
         {"version 2", [](bytes& f) { f[10] = 2; },
          "unsupported disk image 'disk': 2MG version 2 (only version 1 can be read)\n"},
         {"offset and length beyond 32 bits",
          [](bytes& f) {
              // Offset 0xFFFFFFF0 plus 32 bytes is 0x100000010, past 32 bits; the message shows
              // the sum was not wrapped.
              put32(f, 24, 0xFFFFFFF0);
              put32(f, 28, 0x20);
          },
          "damaged disk image 'disk': 2MG data (32 bytes at 4294967280) runs past the end of the "
          "file\n"},
         {"offset inside the header", [](bytes& f) { put32(f, 24, 16); },
          "damaged disk image 'disk': 2MG data offset 16 lies inside its header\n"},
         {"length 0 and blocks beyond 32 bits",
          [](bytes& f) {
              // With the length 0, the size comes from 0xFFFFFFFF blocks: 4294967295 * 512 =
              // 2199023255040 bytes.
              put32(f, 28, 0);
              put32(f, 20, 0xFFFFFFFF);
          },
          "damaged disk image 'disk': 2MG data (2199023255040 bytes at 64) runs past the end of "
          "the file\n"},
         {"a 3.5-inch disk",
          [](bytes& f) {
              // 1600 blocks of 512 bytes is 819200, with the file grown so the data fits.
              f.resize(64 + 819200);
              put32(f, 20, 1600);
              put32(f, 28, 819200);
          },
          "unsupported disk image 'disk': 2MG of 819200 bytes in ProDOS order (only 5.25-inch 140K "
          "disks can be read)\n"},
         {"nibbles of the wrong size", [](bytes& f) { f[12] = 2; },
          "unsupported disk image 'disk': 2MG of 143360 nibble bytes (only 5.25-inch 140K disks "
          "can be read)\n"}},
        false);
}

// Random bytes changed in every container: each file opens (as the container
// or, with its magic broken, as a plain file) or fails with one line, and never
// reads outside the file (the sanitizer build checks that).
TEST(AppleContainers, MutatedContainersOpenOrFailWithOneLine) {
    const bytes disk = random_disk(10);
    bytes woz2 = di::write_woz(disk, di::woz_version::woz2);
    bytes woz1 = di::write_woz(disk, di::woz_version::woz1);
    // A stored CRC of 0 skips the check, so random edits test the structure, not the CRC.
    put32(woz2, 8, 0);  // no CRC, so that the changes reach the structure
    put32(woz1, 8, 0);
    std::mt19937 random(11);
    for (const bytes& original :
         {woz2, woz1, di::write_2mg(disk, di::two_mg_format::nibbles), di::write_nib(disk)}) {
        // The first 2048 bytes, or the whole file when it is shorter.
        const std::size_t header = std::min<std::size_t>(original.size(), 2048);
        for (int round = 0; round < 150; ++round) {
            bytes file = original;
            for (int change = 0; change < 4; ++change) {
                // Mostly in the headers and tables, where the structure is.
                const std::size_t limit = round % 2 == 0 ? header : file.size();
                // Four random bytes changed per round, 150 rounds for each container.
                file[random() % limit] = static_cast<std::uint8_t>(random());
            }
            auto image = open(file);
            if (image) {
                // A broken magic leaves a plain file, read as it always was.
                if (image->container != vl::disk_container::plain) {
                    EXPECT_EQ(image->bytes.size(), image_size);
                }
            } else {
                // Any failure must be a single line of text.
                EXPECT_EQ(image.error().lines.size(), 1u);
            }
        }
    }
}

}  // namespace
