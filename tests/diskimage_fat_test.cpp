// The PC-9801 / X68000 2HD containers (D88, DIM, NFD r0/r1, FDI, HDM) read by
// open_disk_image. Oracles: the real FM Towns D77 files and their raw images,
// the real X1 D88 files (another geometry), and fixtures wrapped around a
// volume made by mkfs.fat and mcopy, each read back by floptool where floptool
// reads that case correctly; the rest against hand-computed expectations.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "diskimage.hpp"
#include "fat_containers.hpp"
#include "fixtures/fat_fixture.hpp"
#include "support/counted_new.hpp"
#include "support/support.hpp"

// Every allocation of this test program is counted (support/counted_new.hpp),
// so that a reader asking for memory in proportion to a claimed size shows.

namespace vl::test {
namespace {

using diskimg::d88_options;
using diskimg::dim_options;

constexpr std::size_t sector_count = 1232;
constexpr const char* only_2hd =
    " (only 2HD disks of 77 x 2 x 8 sectors of 1024 bytes can be read)\n";

// ---------------------------------------------------------------- data

// A volume whose data sectors all differ: mkfs.fat, then files of
// pseudo-random bytes filling nearly every cluster, so a sector put in the
// wrong place or lost shows in a byte comparison.
const bytes& volume() {
    static const bytes made = make_fat_volume({
        {fat_step::write, "BIG.BIN", pseudo_random_bytes(1'150'000, 1)},
        {fat_step::write, "SMALL.BIN", pseudo_random_bytes(70'000, 2)},
        {fat_step::write, "TINY.TXT", pseudo_random_bytes(300, 3)},
    });
    return made;
}

// Another volume, for the second disk of a file: every byte inverted.
bytes inverted_volume() {
    bytes out = volume();
    for (auto& byte : out) byte = static_cast<std::uint8_t>(~byte);
    return out;
}

std::size_t sector_index(std::size_t cylinder, std::size_t head, std::size_t r) {
    return (cylinder * 2 + head) * 8 + r - 1;
}

// The volume with the listed sectors zeroed, as a reader must give it.
bytes without_sectors(const bytes& source, const std::vector<std::size_t>& sectors) {
    bytes out = source;
    for (std::size_t s : sectors) std::fill_n(out.begin() + static_cast<long>(s * 1024), 1024, 0);
    return out;
}

std::vector<std::size_t> flagged(const disk_image& image) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < image.unreadable.size(); ++i)
        if (image.unreadable[i]) out.push_back(i);
    return out;
}

result<std::vector<disk_image>> open(bytes file, const std::string& name = "disk.img") {
    return open_disk_image(std::move(file), disk_family::fat_2hd, name);
}

std::string error_text(const result<std::vector<disk_image>>& outcome) {
    return outcome ? std::string("(opened)") : joined(outcome.error().lines);
}

// The one disk of a file that must open; an empty image (and a test failure) otherwise.
disk_image open_one(bytes file) {
    result<std::vector<disk_image>> disks = open(std::move(file));
    if (!disks) {
        ADD_FAILURE() << error_text(disks);
        return {};
    }
    EXPECT_EQ(disks->size(), 1u);
    return disks->empty() ? disk_image{} : std::move(disks->front());
}

// What floptool makes of a container: its raw 2HD output.
bytes floptool_raw(const char* format, const bytes& file) {
    temp_dir dir;
    write_file(dir / "in", file);
    std::string output;
    const int status =
        run_shell(find_tool("floptool") + " flopconvert " + format + " pc98 '" +
                      (dir / "in").string() + "' '" + (dir / "out").string() + "' 2>&1",
                  &output);
    EXPECT_EQ(status, 0) << output;
    return status == 0 ? read_file(dir / "out") : bytes{};
}

// ------------------------------------------------- hand-made D88 disks

// A D88 disk written field by field from the format's definition, for
// geometries and records the fixture writer does not make. Sector data bytes
// are the track index plus R, so each sector's content is known.
struct record {
    std::uint8_t r;
    std::uint8_t n;  // size code: 128 << n bytes
    std::size_t data_size;
    std::uint8_t status = 0;
    std::uint8_t density = 0x00;  // 0x40: FM
};

std::uint8_t fill_byte(std::size_t track, std::size_t r) {
    return static_cast<std::uint8_t>(track * 3 + r);
}

bytes hand_d88(const std::vector<std::vector<record>>& tracks) {
    bytes out(0x2B0, 0);
    out[0x1B] = 0x20;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        if (tracks[t].empty()) continue;
        store_le32(out, 0x20 + 4 * t, static_cast<std::uint32_t>(out.size()));
        for (const record& rec : tracks[t]) {
            const std::size_t at = out.size();
            out.resize(at + 16 + rec.data_size, fill_byte(t, rec.r));
            std::fill_n(out.begin() + static_cast<long>(at), 16, 0);
            out[at] = static_cast<std::uint8_t>(t / 2);
            out[at + 1] = static_cast<std::uint8_t>(t % 2);
            out[at + 2] = rec.r;
            out[at + 3] = rec.n;
            store_le16(out, at + 4, static_cast<std::uint16_t>(tracks[t].size()));
            out[at + 6] = rec.density;
            out[at + 8] = rec.status;
            store_le16(out, at + 14, static_cast<std::uint16_t>(rec.data_size));
        }
    }
    store_le32(out, 0x1C, static_cast<std::uint32_t>(out.size()));
    return out;
}

std::vector<record> uniform_track(std::size_t sectors, std::uint8_t n) {
    std::vector<record> out;
    for (std::size_t r = 1; r <= sectors; ++r)
        out.push_back({static_cast<std::uint8_t>(r), n, std::size_t{128} << n});
    return out;
}

std::vector<std::vector<record>> uniform_disk(std::size_t tracks, std::size_t sectors,
                                              std::uint8_t n) {
    return std::vector<std::vector<record>>(tracks, uniform_track(sectors, n));
}

// ------------------------------------------------------ real oracles

std::filesystem::path oracle(const char* name) {
    return oracles_dir() / "formats/pc98-x68k" / name;
}

TEST(RealOracles, FmTownsD77sDecodeToTheirRawImagesDespiteMediaByte2D) {
    VL_REQUIRE_ORACLES();
    for (const char* stem : {"tsugaru-util.zb", "fputest.zb"}) {
        SCOPED_TRACE(stem);
        const bytes file = read_file(oracle((std::string(stem) + ".d77").c_str()));
        ASSERT_EQ(file[0x1B], 0x00) << "the oracle's media byte says 2D";
        const disk_image image = open_one(file);
        EXPECT_EQ(image.container, disk_container::d88);
        EXPECT_EQ(image.volume_offset, 0u);
        EXPECT_TRUE(image.unreadable.empty());
        EXPECT_TRUE(image.bytes == read_file(oracle((std::string(stem) + ".hdm").c_str())));
    }
}

TEST(RealOracles, X1DisksAreRefusedWithTheirGeometry) {
    VL_REQUIRE_ORACLES();
    for (const char* name : {"x1-hubasic-2d.d88", "x1-cpm-2d-interleaved.d88"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(error_text(open(read_file(oracle(name)), name)),
                  "unsupported disk image '" + std::string(name) +
                      "': D88 of 40 cylinders x 2 heads x 16 sectors of 256 bytes" + only_2hd);
    }
}

TEST(RealOracles, RawImagesAreHdm) {
    VL_REQUIRE_ORACLES();
    const bytes file = read_file(oracle("fputest.zb.hdm"));
    const disk_image image = open_one(file);
    EXPECT_EQ(image.container, disk_container::hdm);
    EXPECT_EQ(image.volume_offset, 0u);
    EXPECT_TRUE(image.bytes == file);
}

// Files of several disks made of real disks: only the 2HD ones come out, in
// file order; with none, the first disk's geometry is named.
TEST(RealOracles, MultiDiskFilesGiveTheirTwoHdDisks) {
    VL_REQUIRE_ORACLES();
    const bytes towns = read_file(oracle("fputest.zb.d77"));
    const bytes towns2 = read_file(oracle("tsugaru-util.zb.d77"));
    const bytes x1 = read_file(oracle("x1-cpm-2d-interleaved.d88"));
    const bytes x1b = read_file(oracle("x1-hubasic-2d.d88"));
    auto joined_files = [](std::vector<bytes> parts) {
        bytes out;
        for (const bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    result<std::vector<disk_image>> disks = open(joined_files({x1, towns, x1b, towns2}));
    ASSERT_TRUE(disks) << error_text(disks);
    ASSERT_EQ(disks->size(), 2u);
    EXPECT_TRUE((*disks)[0].bytes == read_file(oracle("fputest.zb.hdm")));
    EXPECT_TRUE((*disks)[1].bytes == read_file(oracle("tsugaru-util.zb.hdm")));
    EXPECT_EQ(error_text(open(joined_files({x1b, x1}), "two.d88")),
              std::string("unsupported disk image 'two.d88': D88 of 40 cylinders x 2 heads x 16 "
                          "sectors of 256 bytes") +
                  only_2hd);
}

// ------------------------------------- fixtures floptool reads correctly

struct vouched_case {
    const char* what;
    const char* floptool_format;
    disk_container container;
    bytes file;
};

// A D88 from write_d88 with its tracks stored last to first: the table still
// says where each is, but most of the disk's data now lies before its place.
bytes tracks_reversed(const bytes& d88) {
    constexpr std::size_t track_bytes = 8 * (16 + 1024);
    bytes out(d88.begin(), d88.begin() + 0x2B0);
    for (std::size_t t = 154; t-- > 0;) {
        const std::size_t from = load_le32(d88, 0x20 + 4 * t);
        store_le32(out, 0x20 + 4 * t, static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), d88.begin() + static_cast<long>(from),
                   d88.begin() + static_cast<long>(from + track_bytes));
    }
    return out;
}

std::vector<vouched_case> vouched_cases() {
    d88_options interleaved;
    interleaved.sector_order = {1, 4, 7, 2, 5, 8, 3, 6};
    d88_options short_table;
    short_table.short_table = true;
    d88_options two_disks;
    two_disks.appended = diskimg::write_d88(inverted_volume());
    return {
        {"D88 media 2HD", "d88", disk_container::d88, diskimg::write_d88(volume())},
        {"D88 interleaved", "d88", disk_container::d88, diskimg::write_d88(volume(), interleaved)},
        {"D88 160-entry table", "d88", disk_container::d88,
         diskimg::write_d88(volume(), short_table)},
        {"D88 two disks", "d88", disk_container::d88, diskimg::write_d88(volume(), two_disks)},
        {"D88 tracks in reverse order", "d88", disk_container::d88,
         tracks_reversed(diskimg::write_d88(volume()))},
        {"NFD r0", "nfd", disk_container::nfd, diskimg::write_nfd_r0(volume())},
        {"NFD r1", "nfd", disk_container::nfd, diskimg::write_nfd_r1(volume())},
        {"DIM all tracks", "dim", disk_container::dim, diskimg::write_dim(volume())},
    };
}

TEST(FloptoolVouched, FixturesDecodeToTheVolume) {
    VL_REQUIRE_TOOL("floptool");
    ASSERT_EQ(volume().size(), fat_volume_size);
    for (const vouched_case& c : vouched_cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(floptool_raw(c.floptool_format, c.file) == volume());
        result<std::vector<disk_image>> disks = open(c.file);
        ASSERT_TRUE(disks) << error_text(disks);
        ASSERT_FALSE(disks->empty());
        const disk_image& first = disks->front();
        EXPECT_EQ(first.container, c.container);
        EXPECT_EQ(first.volume_offset, 0u);
        EXPECT_TRUE(first.unreadable.empty());
        EXPECT_TRUE(first.bytes == volume());
        if (disks->size() > 1) {  // the two-disk file's second disk
            EXPECT_EQ(disks->size(), 2u);
            EXPECT_TRUE((*disks)[1].bytes == inverted_volume());
            EXPECT_TRUE((*disks)[1].unreadable.empty());
        }
    }
}

// ------------------------------------------- hand-computed expectations

TEST(HandComputed, D88MediaByteIsNotTrusted) {
    for (const int media : {0x00, 0x10, 0x30, 0x40}) {
        d88_options options;
        options.media = static_cast<std::uint8_t>(media);
        const disk_image image = open_one(diskimg::write_d88(volume(), options));
        EXPECT_TRUE(image.bytes == volume()) << media;
        EXPECT_TRUE(image.unreadable.empty());
    }
}

TEST(HandComputed, D88SectorsWithoutAGoodCopyAreFlaggedAndZero) {
    d88_options options;
    options.sector_order = {8, 7, 6, 5, 4, 3, 2, 1};
    options.changes = {
        {.cylinder = 3, .head = 1, .sector = 5, .status = 0xB0},  // data CRC error
        {.cylinder = 3, .head = 1, .sector = 6, .status = 0x10},  // control mark
        {.cylinder = 10, .head = 0, .sector = 1, .deleted = true},
        {.cylinder = 76, .head = 1, .sector = 8, .left_out = true},
    };
    for (int r = 1; r <= 8; ++r)  // a formatted track with no records left
        options.changes.push_back({.cylinder = 40, .head = 1, .sector = r, .left_out = true});
    options.absent_tracks = {2 * 20 + 0};
    std::vector<std::size_t> expected = {sector_index(3, 1, 5), sector_index(3, 1, 6),
                                         sector_index(10, 0, 1)};
    for (std::size_t r = 1; r <= 8; ++r) expected.push_back(sector_index(20, 0, r));
    for (std::size_t r = 1; r <= 8; ++r) expected.push_back(sector_index(40, 1, r));
    expected.push_back(sector_index(76, 1, 8));
    std::sort(expected.begin(), expected.end());

    const disk_image image = open_one(diskimg::write_d88(volume(), options));
    EXPECT_EQ(image.container, disk_container::d88);
    ASSERT_EQ(image.unreadable.size(), sector_count);
    EXPECT_EQ(flagged(image), expected);
    EXPECT_TRUE(image.bytes == without_sectors(volume(), expected));
}

// Offset of record i (from 0) of a track written by write_d88 with 1024-byte sectors.
std::size_t d88_record(const bytes& file, std::size_t track, std::size_t i) {
    return load_le32(file, 0x20 + 4 * track) + i * (16 + 1024);
}

TEST(HandComputed, D88DuplicateSectorsPreferTheGoodCopy) {
    d88_options options;
    options.sector_order = {1, 2, 3, 3, 4, 5, 6, 7, 8};
    const bytes base = diskimg::write_d88(volume(), options);
    const std::size_t track = 2 * 9 + 1;
    // First copy of R3 bad with other data, second good: the second is taken.
    bytes file = base;
    std::size_t first = d88_record(file, track, 2);
    file[first + 8] = 0xB0;
    std::fill_n(file.begin() + static_cast<long>(first + 16), 1024, 0xEE);
    disk_image image = open_one(file);
    EXPECT_TRUE(image.unreadable.empty());
    EXPECT_TRUE(image.bytes == volume());
    // First copy good with other data, second good: the first is taken.
    file = base;
    std::fill_n(file.begin() + static_cast<long>(first + 16), 1024, 0xEE);
    image = open_one(file);
    EXPECT_TRUE(std::all_of(image.bytes.begin() + static_cast<long>(sector_index(9, 1, 3) * 1024),
                            image.bytes.begin() + static_cast<long>(sector_index(9, 1, 4) * 1024),
                            [](std::uint8_t b) { return b == 0xEE; }));
    // Both copies bad: flagged.
    file = base;
    file[first + 8] = 0xB0;
    file[d88_record(file, track, 3) + 7] = 0x10;
    image = open_one(file);
    EXPECT_EQ(flagged(image), std::vector<std::size_t>{sector_index(9, 1, 3)});
    EXPECT_TRUE(image.bytes == without_sectors(volume(), {sector_index(9, 1, 3)}));
}

// Records whose size code and data size disagree, and FM records, hold no
// readable 1024-byte sector; the walk still steps over their data.
TEST(HandComputed, D88RecordsThatLieAboutTheirSizeAreFlagged) {
    std::vector<std::vector<record>> tracks = uniform_disk(154, 8, 3);
    tracks[10][1] = {2, 3, 512};   // short data for N = 3
    tracks[10][2] = {3, 2, 1024};  // N = 2 with 1024 bytes
    tracks[10][3] = {4, 3, 1100};  // extra data
    tracks[10][4] = {5, 7, 1024};  // N = 7 with 1024 bytes
    tracks[5][0].density = 0x40;   // FM
    const disk_image image = open_one(hand_d88(tracks));
    const std::vector<std::size_t> expected = {sector_index(2, 1, 1), 81, 82, 83, 84};
    EXPECT_EQ(flagged(image), expected);
    for (std::size_t s = 0; s < sector_count; ++s) {
        const bool bad = std::find(expected.begin(), expected.end(), s) != expected.end();
        const std::uint8_t want = bad ? 0 : fill_byte(s / 8, s % 8 + 1);
        ASSERT_TRUE(std::all_of(image.bytes.begin() + static_cast<long>(s * 1024),
                                image.bytes.begin() + static_cast<long>((s + 1) * 1024),
                                [&](std::uint8_t b) { return b == want; }))
            << "sector " << s;
    }
}

// A 2HD disk with copy-protection tracks of other shapes opens (their
// 1024-byte sectors 1 to 8 that read well are used); other disks are refused.
TEST(HandComputed, D88GeometryIsJudgedFromTheRecords) {
    std::vector<std::vector<record>> protected_disk = uniform_disk(154, 8, 3);
    protected_disk[40].push_back({0xF5, 6, 8192});
    protected_disk[41] = uniform_track(9, 2);
    protected_disk[42] = uniform_track(26, 1);
    const disk_image image = open_one(hand_d88(protected_disk));
    std::vector<std::size_t> lost;
    for (std::size_t r = 1; r <= 8; ++r) lost.push_back(sector_index(20, 1, r));
    for (std::size_t r = 1; r <= 8; ++r) lost.push_back(sector_index(21, 0, r));
    EXPECT_EQ(flagged(image), lost);

    struct refused {
        std::vector<std::vector<record>> tracks;
        std::string what;
    };
    std::vector<std::vector<record>> fm_boot_track = uniform_disk(154, 8, 3);
    fm_boot_track[0] = uniform_track(26, 0);
    const std::vector<refused> cases = {
        {uniform_disk(80, 16, 1), "D88 of 40 cylinders x 2 heads x 16 sectors of 256 bytes"},
        {uniform_disk(160, 9, 3), "D88 of 80 cylinders x 2 heads x 9 sectors of 1024 bytes"},
        {uniform_disk(160, 18, 2), "D88 of 80 cylinders x 2 heads x 18 sectors of 512 bytes"},
        {fm_boot_track, "D88 whose cylinder 0 head 0 holds 26 sectors of 128 bytes"},
    };
    for (const refused& c : cases) {
        EXPECT_EQ(error_text(open(hand_d88(c.tracks), "x.d88")),
                  "unsupported disk image 'x.d88': " + c.what + only_2hd);
    }
}

TEST(HandComputed, D88SectorCountWrittenBigEndianIsRead) {
    bytes file = diskimg::write_d88(volume());
    for (std::size_t t = 0; t < 154; ++t)
        for (std::size_t i = 0; i < 8; ++i) store_le16(file, d88_record(file, t, i) + 4, 0x0800);
    const disk_image image = open_one(file);
    EXPECT_TRUE(image.bytes == volume());
}

TEST(HandComputed, SparseDimFlagsItsAbsentTracks) {
    dim_options options;
    options.absent_tracks = {5, 100, 153};
    const bytes file = diskimg::write_dim(volume(), options);
    ASSERT_EQ(file.size(), 256 + 151 * 8192u);
    std::vector<std::size_t> expected;
    for (std::size_t t : {5, 100, 153})
        for (std::size_t s = 0; s < 8; ++s) expected.push_back(t * 8 + s);
    const disk_image image = open_one(file);
    EXPECT_EQ(image.container, disk_container::dim);
    EXPECT_EQ(flagged(image), expected);
    EXPECT_TRUE(image.bytes == without_sectors(volume(), expected));
}

TEST(HandComputed, DimOfOtherMediaIsRefused) {
    dim_options options;
    options.media = 0x02;
    EXPECT_EQ(error_text(open(diskimg::write_dim(volume(), options), "a.dim")),
              std::string("unsupported disk image 'a.dim': DIM of 80 cylinders x 2 heads x 15 "
                          "sectors of 512 bytes") +
                  only_2hd);
    options.media = 0x07;
    EXPECT_EQ(error_text(open(diskimg::write_dim(volume(), options), "a.dim")),
              "unsupported disk image 'a.dim': DIM of unknown media type 0x07\n");
}

// NFD sector IDs: C H R N MFM DDAM status ST0 ST1 ST2 ...
TEST(HandComputed, NfdSectorsWithErrorResultsAreFlagged) {
    struct patch {
        std::size_t field;
        std::uint8_t value;
    };
    const std::vector<patch> patches = {
        {4, 0x00},  // FM
        {5, 0x01},  // deleted data
        {6, 0xB0},  // BIOS: data CRC error
        {8, 0x20},  // ST1: data error
        {9, 0x01},  // ST2: missing data address mark
    };
    bytes r0 = diskimg::write_nfd_r0(volume());
    bytes r1 = diskimg::write_nfd_r1(volume());
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < patches.size(); ++i) {
        const std::size_t track = 7 + 20 * i;
        const std::size_t r = 1 + i;
        r0[0x120 + (track * 26 + r - 1) * 16 + patches[i].field] = patches[i].value;
        r1[load_le32(r1, 0x120 + 4 * track) + r * 16 + patches[i].field] = patches[i].value;
        expected.push_back(track * 8 + r - 1);
    }
    for (const bytes* file : {&r0, &r1}) {
        const disk_image image = open_one(*file);
        EXPECT_EQ(image.container, disk_container::nfd);
        EXPECT_EQ(flagged(image), expected);
        EXPECT_TRUE(image.bytes == without_sectors(volume(), expected));
    }
}

TEST(HandComputed, NfdR1RetriedSectorsAreRefused) {
    bytes file = diskimg::write_nfd_r1(volume());
    file[load_le32(file, 0x120 + 4 * 30) + 3 * 16 + 10] = 2;
    EXPECT_EQ(error_text(open(file, "a.nfd")),
              "unsupported disk image 'a.nfd': NFD r1 with repeated reads of a sector (copy "
              "protection)\n");
}

TEST(Recognition, FdiHdmAndUnknownFiles) {
    const bytes fdi = make_fdi_image(volume());
    disk_image image = open_one(fdi);
    EXPECT_EQ(image.container, disk_container::fdi);
    EXPECT_EQ(image.volume_offset, 4096u);
    EXPECT_TRUE(image.bytes == fdi);
    EXPECT_TRUE(image.unreadable.empty());

    image = open_one(volume());
    EXPECT_EQ(image.container, disk_container::hdm);
    EXPECT_TRUE(image.bytes == volume());

    // Not positively recognised: handed back untouched as a plain image.
    bytes wrong_geometry = fdi;
    store_le32(wrong_geometry, 28, 80);
    bytes garbage_header = fdi;
    std::fill_n(garbage_header.begin(), 64, 0xA5);
    bytes short_by_one = volume();
    short_by_one.pop_back();
    for (const bytes& file : {wrong_geometry, garbage_header, short_by_one, bytes(300, 0)}) {
        image = open_one(file);
        EXPECT_EQ(image.container, disk_container::plain);
        EXPECT_TRUE(image.bytes == file);
    }
}

// ------------------------------------------------------------ hostile

struct outcome_cost {
    double milliseconds;
    std::uint64_t requested;
};

// Opens a copy of file, measuring time and bytes requested of operator new;
// the result must be a failure, or a plain image of the file untouched, or
// (allowed_disk) a disk of the logical size.
outcome_cost check_hostile(const bytes& file, bool allowed_disk, const std::string& what) {
    bytes copy = file;
    const std::uint64_t before = requested_bytes.load();
    const auto start = std::chrono::steady_clock::now();
    result<std::vector<disk_image>> disks = open(std::move(copy));
    const auto stop = std::chrono::steady_clock::now();
    outcome_cost cost{std::chrono::duration<double, std::milli>(stop - start).count(),
                      requested_bytes.load() - before};
    if (disks) {
        for (const disk_image& disk : *disks) {
            if (disk.container == disk_container::plain) {
                EXPECT_TRUE(disk.bytes == file) << what;
            } else if (disk.container != disk_container::fdi &&
                       disk.container != disk_container::hdm) {
                EXPECT_TRUE(allowed_disk)
                    << what << ": opened as " << container_name(disk.container);
                EXPECT_EQ(disk.bytes.size(), fat_volume_size) << what;
            }
        }
    }
    EXPECT_LT(cost.milliseconds, 200.0) << what;
    // The logical volume and its flags, a few track lists: never more than
    // twice the volume and the file again.
    EXPECT_LT(cost.requested, 2 * fat_volume_size + file.size()) << what;
    return cost;
}

TEST(Hostile, TruncatedAtEveryHeaderLength) {
    d88_options short_table;
    short_table.short_table = true;
    struct container_case {
        const char* what;
        bytes file;
        std::size_t header;  // lengths up to this are tried one by one
        std::size_t step;
    };
    const std::vector<container_case> cases = {
        {"D88", diskimg::write_d88(volume()), 0x2B0 + 2 * 1040 + 64, 1},
        {"D88 160", diskimg::write_d88(volume(), short_table), 0x2A0 + 1040 + 64, 1},
        {"DIM", diskimg::write_dim(volume()), 256 + 64, 1},
        {"NFD r0", diskimg::write_nfd_r0(volume()), 0x10A10 + 2048, 7},
        {"NFD r1", diskimg::write_nfd_r1(volume()), 0x3C0 + 154 * 144 + 2048, 1},
        {"FDI", make_fdi_image(volume()), 4096 + 64, 1},
    };
    for (const container_case& c : cases) {
        std::vector<std::size_t> lengths;
        for (std::size_t n = 0; n <= c.header; n += c.step) lengths.push_back(n);
        for (std::size_t n : {c.file.size() / 2, c.file.size() - 1024, c.file.size() - 1})
            lengths.push_back(n);
        for (std::size_t n : lengths) {
            const bytes cut(c.file.begin(), c.file.begin() + static_cast<long>(n));
            check_hostile(cut, false, std::string(c.what) + " cut at " + std::to_string(n));
        }
    }
}

struct hostile_case {
    const char* what;
    bytes file;
    std::string error;  // "" when the file must be left as a plain image
};

std::vector<hostile_case> hostile_cases() {
    const bytes d88 = diskimg::write_d88(volume());
    const std::size_t d88_size = d88.size();
    std::vector<hostile_case> cases;
    auto add = [&](const char* what, bytes file, std::string error) {
        cases.push_back({what, std::move(file), std::move(error)});
    };
    bytes file = d88;
    store_le32(file, 0x20 + 4 * 9, static_cast<std::uint32_t>(d88_size + 100));
    add("D88 track offset past the disk", file, "");
    file = d88;
    // A record of 1024 bytes said to start 20 bytes before the disk's end.
    store_le32(file, 0x20 + 4 * 9, static_cast<std::uint32_t>(d88_size - 20));
    store_le16(file, d88_size - 20 + 4, 1);
    store_le16(file, d88_size - 20 + 14, 1024);
    add("D88 track offset at the disk's last bytes", file,
        "damaged disk image 'h': D88 track of cylinder 4 head 1 runs past the end of its disk\n");
    file = d88;
    store_le16(file, d88_record(file, 153, 7) + 14, 0xFFFF);
    add("D88 data size past the disk", file,
        "damaged disk image 'h': D88 track of cylinder 76 head 1 runs past the end of its disk\n");
    file = d88;
    for (std::size_t i = 0; i < 8; ++i) store_le16(file, d88_record(file, 60, i) + 4, 0xFFFF);
    add("D88 huge sector count", file,
        "damaged disk image 'h': D88 track of cylinder 30 head 0 runs past the end of its disk\n");
    file = d88;
    store_le16(file, d88_record(file, 0, 0) + 4, 0);
    add("D88 first track of 0 sectors", file, "");
    file = d88;
    file.resize(file.size() + 100, 0);
    add("D88 sizes that stop short of the file end", file,
        "damaged disk image 'h': D88 file holds 100 bytes after its disk 1\n");
    file = d88;
    store_le32(file, 0x1C, static_cast<std::uint32_t>(d88_size + 1));
    add("D88 disk size past the file end", file,
        "damaged disk image 'h': D88 disk 1 of " + std::to_string(d88_size + 1) +
            " bytes runs past the end of the file\n");
    file = d88;
    file.insert(file.end(), d88.begin(), d88.begin() + 0x2B0 + 1040);
    add("D88 second disk cut short", file,
        "damaged disk image 'h': D88 disk 2 of " + std::to_string(d88_size) +
            " bytes runs past the end of the file\n");
    file = d88;
    store_le32(file, 0x1C, 0xFFFFFFFF);
    add("D88 disk size 4 GiB", file,
        "damaged disk image 'h': D88 disk 1 of 4294967295 bytes runs past the end of the file\n");

    const bytes r0 = diskimg::write_nfd_r0(volume());
    file = r0;
    store_le32(file, 0x110, static_cast<std::uint32_t>(r0.size() + 1));
    add("NFD dwHeadSize past the file", file,
        "damaged disk image 'h': NFD r0 header size " + std::to_string(r0.size() + 1) +
            " lies outside the file of " + std::to_string(r0.size()) + " bytes\n");
    file = r0;
    file[0x120 + 3] = 0xFF;
    add("NFD size code 255", file, "damaged disk image 'h': NFD r0 sector of size code 255\n");
    file = r0;
    file[0x120 + 3] = 7;
    add("NFD tables larger than the data", file,
        "damaged disk image 'h': NFD r0 tables describe more sector data than the file holds\n");
    const bytes r1 = diskimg::write_nfd_r1(volume());
    file = r1;
    store_le32(file, 0x120 + 4 * 3, 0x7FFFFFFF);
    add("NFD r1 track table outside the header", file,
        "damaged disk image 'h': NFD r1 track table at 2147483647 lies outside the header\n");
    file = r1;
    store_le16(file, load_le32(file, 0x120 + 4 * 153), 0xFFFF);
    add("NFD r1 huge sector count", file,
        "damaged disk image 'h': NFD r1 track table at " +
            std::to_string(load_le32(file, 0x120 + 4 * 153)) + " runs past the header\n");
    file = r1;
    {
        // A diagnostic read claiming 256 x 4 GiB of data.
        const std::size_t table = load_le32(file, 0x120 + 4 * 2);
        store_le16(file, table, 7);
        store_le16(file, table + 2, 1);
        file[table + 8 * 16 + 9] = 0xFF;
        store_le32(file, table + 8 * 16 + 10, 0xFFFFFFFF);
    }
    add("NFD r1 diagnostic data past the file", file,
        "damaged disk image 'h': NFD r1 tables describe more sector data than the file holds\n");

    file = diskimg::write_dim(volume());
    file.resize(file.size() - 8192);
    add("DIM with more flags than file", file,
        "damaged disk image 'h': DIM of 154 tracks needs 1261824 bytes but the file holds "
        "1253632\n");
    file = diskimg::write_dim(volume());
    file.resize(0xC0);
    add("DIM header cut short", file,
        "damaged disk image 'h': DIM header is cut short (192 of 256 bytes)\n");
    return cases;
}

TEST(Hostile, BrokenStructuresFailCleanly) {
    for (const hostile_case& c : hostile_cases()) {
        SCOPED_TRACE(c.what);
        check_hostile(c.file, false, c.what);
        result<std::vector<disk_image>> disks = open_disk_image(c.file, disk_family::fat_2hd, "h");
        if (c.error.empty()) {
            ASSERT_TRUE(disks);
            EXPECT_EQ(disks->front().container, disk_container::plain);
        } else {
            EXPECT_EQ(error_text(disks), c.error);
        }
    }
}

// Random bytes written over the headers and tables: whatever comes out, it is
// within bounds, quick, and a disk only of the logical size.
TEST(Hostile, ScribbledHeadersNeverCrash) {
    struct target {
        bytes file;
        std::size_t span;  // bytes at the start that are scribbled on
    };
    const std::vector<target> targets = {
        {diskimg::write_d88(volume()), 0x2B0 + 3 * 1040},
        {diskimg::write_dim(volume()), 256},
        {diskimg::write_nfd_r0(volume()), 0x10A10},
        {diskimg::write_nfd_r1(volume()), 0x3C0 + 154 * 144},
    };
    std::mt19937 rng(20240613);
    for (const target& t : targets) {
        for (int round = 0; round < 150; ++round) {
            bytes file = t.file;
            const int writes = 1 + static_cast<int>(rng() % 8);
            for (int w = 0; w < writes; ++w)
                file[rng() % t.span] = static_cast<std::uint8_t>(rng());
            check_hostile(file, true, "scribbled round " + std::to_string(round));
        }
    }
}

// The time to unwrap a full D88, which a run pays once per image. The
// fastest of many rounds is what the code costs; the mean also holds what the
// shared machine and the allocator add.
TEST(Speed, FullD88Unwraps) {
    const bytes file = diskimg::write_d88(volume());
    constexpr int rounds = 200;
    double total_ms = 0;
    double fastest_ms = 1e9;
    for (int i = 0; i < rounds; ++i) {
        bytes copy = file;
        const auto start = std::chrono::steady_clock::now();
        result<std::vector<disk_image>> disks = open(std::move(copy));
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        ASSERT_TRUE(disks);
        total_ms += ms;
        fastest_ms = std::min(fastest_ms, ms);
    }
    std::printf("unwrapping a full D88: fastest %.3f ms, mean %.3f ms\n", fastest_ms,
                total_ms / rounds);
    EXPECT_LT(fastest_ms, 50.0);
}

}  // namespace
}  // namespace vl::test
