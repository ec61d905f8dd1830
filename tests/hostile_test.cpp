// Hostile inputs: headers that claim enormous sizes and disk structures that
// loop. Each must be refused (or read within its real bounds) in milliseconds
// and without memory in proportion to the claim. Memory is measured by counting
// every allocation request made during the call (operator new is replaced in
// this test program), so a refused gigabyte request counts as much as a granted
// one; the peak resident size is checked as well.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "apple_image.hpp"
#include "bitmap.hpp"
#include "fat_image.hpp"
#include "fixtures/bmp_fixture.hpp"
#include "fixtures/fat_fixture.hpp"
#include "fixtures/png_fixture.hpp"
#include "sheet.hpp"
#include "support/counted_new.hpp"
#include "support/support.hpp"

namespace vl::test {
namespace {

// What a bounded reader takes at most; a loop that is not bounded takes
// seconds. The sanitizers slow every access and allocation several times,
// and a loaded machine more (a sanitized run measured 370 ms for a case that
// takes 15 plain).
#ifdef VL_SANITIZED
constexpr double time_limit_ms = 1000;
#else
constexpr double time_limit_ms = 200;
#endif
constexpr std::uint64_t memory_limit = 16u << 20;  // bytes requested during one call

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct cost {
    double milliseconds = 0;
    std::uint64_t requested = 0;  // bytes asked of operator new
    std::uint64_t largest = 0;    // the largest single request
    long rss_growth_kib = 0;      // growth of the process's peak resident size
};

// Runs body once with standard output silenced (the readers print their
// complaints) and measures it.
template <class Body>
cost measure(Body&& body) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    std::FILE* null = std::fopen("/dev/null", "w");
    if (saved >= 0 && null != nullptr) dup2(fileno(null), STDOUT_FILENO);

    const long rss_before = peak_rss_kib();
    const std::uint64_t requested_before = requested_bytes.load();
    largest_request = 0;
    const auto start = std::chrono::steady_clock::now();
    body();
    const auto stop = std::chrono::steady_clock::now();
    cost result;
    result.milliseconds = std::chrono::duration<double, std::milli>(stop - start).count();
    result.requested = requested_bytes.load() - requested_before;
    result.largest = largest_request.load();
    result.rss_growth_kib = peak_rss_kib() - rss_before;

    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    if (null != nullptr) std::fclose(null);
    return result;
}

void expect_cheap(const cost& c, const std::string& what) {
    EXPECT_LT(c.milliseconds, time_limit_ms) << what;
    EXPECT_LT(c.requested, memory_limit) << what << ": largest request " << c.largest;
    EXPECT_LT(c.rss_growth_kib, static_cast<long>(memory_limit / 1024)) << what;
    std::printf("[ cost     ] %-58s %7.2f ms %9llu bytes requested\n", what.c_str(), c.milliseconds,
                static_cast<unsigned long long>(c.requested));
}

// ---------------------------------------------------------------- bitmaps

struct huge_bitmap_case {
    const char* what;
    std::uint32_t width;
    std::uint32_t height;
    int bit_count;
};

// Only the header and the palette are present; the claimed rows are not.
bytes header_and_palette(const huge_bitmap_case& c) {
    bmp_fields fields;
    fields.width = static_cast<std::int32_t>(c.width);
    fields.height = static_cast<std::int32_t>(c.height);
    fields.bit_count = static_cast<std::uint16_t>(c.bit_count);
    fields.data_offset = 54 + bmp_palette_bytes(c.bit_count);
    // The length fields say what the size implies, where 32 bits can say it.
    const std::uint64_t rows = bmp_stride(c.width, c.bit_count) * c.height;
    const std::uint64_t length = fields.data_offset + rows;
    fields.data_length = rows <= UINT32_MAX ? static_cast<std::uint32_t>(rows) : UINT32_MAX;
    fields.file_length = length <= UINT32_MAX ? static_cast<std::uint32_t>(length) : UINT32_MAX;
    bytes file = bmp_header(fields);
    file.resize(file.size() + bmp_palette_bytes(c.bit_count), 0x55);
    return file;
}

constexpr huge_bitmap_case huge_bitmaps[] = {
    {"2^31 x 2^31, 8 bits", 0x80000000u, 0x80000000u, 8},
    {"(2^31 - 1) x (2^31 - 1), 1 bit", 0x7FFFFFFFu, 0x7FFFFFFFu, 1},
    {"(2^31 - 1) x (2^31 - 1), 32 bits", 0x7FFFFFFFu, 0x7FFFFFFFu, 32},
    {"2^31 - 1 wide, 1 high, 24 bits", 0x7FFFFFFFu, 1, 24},
    // File lengths that fit 32 bits but pixel buffers of gigabytes: one byte per
    // pixel in memory against one bit (or one byte) in the file.
    {"65536 x 65535, 1 bit (4 GiB of pixels)", 65536, 65535, 1},
    {"40000 x 40000, 8 bits (1.6 GB of pixels)", 40000, 40000, 8},
    {"16384 x 16384, 16 bits", 16384, 16384, 16},
};

// read_bitmap as the programs read their sheets; -1 for a failure.
int read_whole(std::FILE* file) { return read_bitmap(file).ok() ? 0 : -1; }

TEST(HostileBitmap, HugeClaimsAreRefusedQuicklyFromAFile) {
    for (const huge_bitmap_case& c : huge_bitmaps) {
        const bytes content = header_and_palette(c);
        file_ptr file = open_bytes(content);
        int result = 0;
        const cost spent = measure([&] { result = read_whole(file.get()); });
        EXPECT_LT(result, 0) << c.what;
        expect_cheap(spent, std::string("bitmap file ") + c.what);
    }
}

// A pipe cannot be measured by seeking: the reader has to find out from the
// data itself that the rows are not there.
TEST(HostileBitmap, HugeClaimsAreRefusedQuicklyFromAPipe) {
    for (const huge_bitmap_case& c : huge_bitmaps) {
        const bytes content = header_and_palette(c);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        // Header and palette (at most 1078 bytes) fit in the pipe's buffer.
        ASSERT_EQ(write(ends[1], content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
        close(ends[1]);
        std::FILE* stream = fdopen(ends[0], "rb");
        ASSERT_NE(stream, nullptr);
        file_ptr file(stream);
        int result = 0;
        const cost spent = measure([&] { result = read_whole(file.get()); });
        EXPECT_LT(result, 0) << c.what;
        expect_cheap(spent, std::string("bitmap pipe ") + c.what);
    }
}

// ------------------------------------------------------------------ PNG sheets

struct huge_png_case {
    const char* what;
    png_header header;
};

// Headers whose BMP twin would be too large are refused at once; the others
// claim gigabytes of pixels that the file does not hold (two rows of zeros
// follow), so the pixels may grow only with the rows that decode.
constexpr huge_png_case huge_pngs[] = {
    {"(2^31 - 1) x (2^31 - 1) palette", {0x7FFFFFFFu, 0x7FFFFFFFu, 8, 3, 0}},
    {"60000 x 60000 RGB 16 bits", {60000, 60000, 16, 2, 0}},
    {"40000 x 40000 palette (1.6 GB of pixels)", {40000, 40000, 8, 3, 0}},
    {"40000 x 40000 palette interlaced", {40000, 40000, 8, 3, 1}},
    {"65535 x 65535 1-bit grey (4 GiB of pixels)", {65535, 65535, 1, 0, 0}},
    {"30000 x 30000 RGBA 16 bits (2.7 GB + alpha)", {30000, 30000, 16, 6, 0}},
};

bytes huge_png(const huge_png_case& c) {
    const int channels[] = {1, 0, 3, 1, 2, 0, 4};
    const std::size_t row =
        1 + (std::size_t{c.header.width} *
                 static_cast<std::size_t>(channels[c.header.colour_type]) * c.header.bit_depth +
             7) /
                8;
    const bytes palette(c.header.colour_type == 3 ? 768 : 0, 0x55);
    // A row of a picture 2^31 - 1 wide does not fit; a few bytes stand for it.
    return png_file(c.header, palette, bytes(std::min<std::size_t>(2 * row, 1 << 20), 0));
}

TEST(HostilePng, HugeClaimsAreRefusedQuicklyFromAFileAndAPipe) {
    // The reader stops long before the writer has written everything: the
    // writer's next write then fails instead of ending the test program.
    std::signal(SIGPIPE, SIG_IGN);
    for (const huge_png_case& c : huge_pngs) {
        const bytes content = huge_png(c);
        file_ptr file = open_bytes(content);
        bool read = true;
        cost spent = measure([&] { read = read_sheet_picture(file.get()).ok(); });
        EXPECT_FALSE(read) << c.what;
        expect_cheap(spent, std::string("png file ") + c.what);

        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        // The writer feeds the pipe while the reader reads it.
        std::thread writer([&] { write_and_close(ends[1], content); });
        std::FILE* stream = fdopen(ends[0], "rb");
        ASSERT_NE(stream, nullptr);
        file_ptr piped(stream);
        spent = measure([&] { read = read_sheet_picture(piped.get()).ok(); });
        piped.reset();
        writer.join();
        EXPECT_FALSE(read) << c.what;
        expect_cheap(spent, std::string("png pipe ") + c.what);
    }
}

// A row far wider than the file could fill (the fuzzer's find: 134217735 RGBA
// pixels, 512 MiB a row, in a file of 200 bytes). Filling that row's buffer
// took a second and half a gigabyte of memory (the fuzzer's 2 s limit under
// ASan), and merely asking for it more than a second under ASan: a file whose
// length is known and too short for one row, at deflate's largest ratio, is
// refused before any row buffer is made.
TEST(HostilePng, ARowTheFileCannotHoldIsRefusedBeforeItsBufferIsMade) {
    const png_header header{0x08000007u, 3, 8, 6, 0};
    const bytes content = png_file(header, {}, bytes(64, 0));
    file_ptr file = open_bytes(content);
    bool read = true;
    const cost spent = measure([&] { read = read_sheet_picture(file.get()).ok(); });
    EXPECT_FALSE(read);
    expect_cheap(spent,
                 "png file 134217735 x 3 RGBA, " + std::to_string(content.size()) + " bytes");
    const result<sheet_picture> decoded = decode_png_picture(content);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().lines,
              std::vector<std::string>{"error: read_png() - size 134217735 x 3 too large\n"});
}

// ------------------------------------------------- sheets cut short, read linearly

// Sheets that claim 40000 rows and hold far fewer: the reader grows its
// buffers with the rows that arrive until the file ends, then refuses the
// sheet. That must take time in proportion to the bytes read, not to their
// square (a buffer moved whole at every row took minutes for 2000 rows of
// 32000 pixels, seconds for the 600 here), and memory in proportion to the
// rows present. The time is the reading thread's CPU time: on a machine
// shared with other work the wall time says more about the others.
#ifdef VL_SANITIZED
constexpr double linear_limit_ms = 2500;
#else
constexpr double linear_limit_ms = 500;
#endif

enum class cut_kind { png, bmp, bmp_rle8 };

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct cut_sheet_case {
    const char* what;
    cut_kind kind;
    std::uint32_t width;
    std::uint8_t bit_depth;    // PNG: sample depth; BMP: bit count
    std::uint8_t colour_type;  // PNG only
    std::uint32_t rows;        // rows the file holds of the 40000 claimed
};

// clang-format off
constexpr cut_sheet_case cut_sheets[] = {
    {"PNG 32000 wide, palette, 600 rows",       cut_kind::png,      32000,   8, 3,  600},
    {"PNG 32000 wide, palette, 1 row",          cut_kind::png,      32000,   8, 3,    1},
    {"PNG 32000 wide, RGB, 200 rows",           cut_kind::png,      32000,   8, 2,  200},
    {"PNG 107000 wide (the limit), 1-bit grey, 150 rows", cut_kind::png, 107000, 1, 0, 150},
    {"BMP 32000 wide, 8 bits, 600 rows",        cut_kind::bmp,      32000,   8, 0,  600},
    {"BMP 32000 wide, 8 bits, 37 rows",         cut_kind::bmp,      32000,   8, 0,   37},
    {"BMP 32000 wide, 24 bits, 200 rows",       cut_kind::bmp,      32000,  24, 0,  200},
    {"BMP 850000 wide (the limit), 1 bit, 40 rows", cut_kind::bmp, 850000,   1, 0,   40},
    {"BMP RLE8 32000 wide, 2000 rows of runs",  cut_kind::bmp_rle8, 32000,   8, 0, 2000},
};
// clang-format on

constexpr std::uint32_t claimed_rows = 40000;

bytes cut_sheet(const cut_sheet_case& c) {
    if (c.kind == cut_kind::png) {
        const int channels[] = {1, 0, 3, 1, 2, 0, 4};
        const std::size_t row =
            1 + (std::size_t{c.width} * static_cast<std::size_t>(channels[c.colour_type]) *
                     c.bit_depth +
                 7) /
                    8;
        const bytes palette(c.colour_type == 3 ? 768 : 0, 0x55);
        return png_file({c.width, claimed_rows, c.bit_depth, c.colour_type, 0}, palette,
                        bytes(row * c.rows, 0));
    }
    bmp_fields fields = v3_fields(static_cast<std::int32_t>(c.width), claimed_rows, c.bit_depth);
    bytes data;
    if (c.kind == cut_kind::bmp) {
        data.assign(bmp_stride(c.width, c.bit_depth) * c.rows, 0x11);
    } else {
        // Rows of runs of 255 pixels and their end of line; no end of bitmap.
        for (std::uint32_t y = 0; y < c.rows; ++y) {
            for (std::uint32_t x = 0; x + 255 <= c.width; x += 255)
                data.insert(data.end(), {255, 1});
            data.insert(data.end(), {0, 0});
        }
        fields.compression = 1;
        fields.data_length = 0;  // up to the end of the file
        fields.file_length = fields.data_offset;
    }
    bytes file = bmp_header(fields);
    file.resize(file.size() + bmp_palette_bytes(c.bit_depth), 0x22);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

TEST(HostileSheet, SheetsCutShortAreReadInTimeLinearInTheirBytes) {
    std::signal(SIGPIPE, SIG_IGN);
    for (const cut_sheet_case& c : cut_sheets) {
        const bytes content = cut_sheet(c);
        // What the rows present become, at most 3 bytes a pixel: memory may
        // grow with them (a few times, as buffers double), not with the claim.
        const std::uint64_t present = std::uint64_t{c.width} * c.rows * 3;
        const std::uint64_t memory_bound = 4 * present + memory_limit;
        for (const bool from_pipe : {false, true}) {
            const std::string what = std::string(from_pipe ? "pipe " : "file ") + c.what;
            std::thread writer;
            file_ptr stream;
            if (from_pipe) {
                int ends[2];
                ASSERT_EQ(pipe(ends), 0);
                writer = std::thread([&, fd = ends[1]] { write_and_close(fd, content); });
                stream = file_ptr(fdopen(ends[0], "rb"));
            } else {
                stream = open_bytes(content);
            }
            ASSERT_TRUE(stream) << what;
            bool read = true;
            double cpu_ms = 0;
            const cost spent = measure([&] {
                const double before = thread_cpu_ms();
                read = read_sheet_picture(stream.get()).ok();
                cpu_ms = thread_cpu_ms() - before;
            });
            stream.reset();
            if (writer.joinable()) writer.join();
            EXPECT_FALSE(read) << what;
            EXPECT_LT(cpu_ms, linear_limit_ms) << what;
            EXPECT_LT(spent.requested, memory_bound) << what;
            std::printf("[ cost     ] %-58s %7.2f ms CPU %9llu bytes requested\n", what.c_str(),
                        cpu_ms, static_cast<unsigned long long>(spent.requested));
        }
    }
}

// ------------------------------------------------------------------ FAT12

class HostileFat : public testing::Test {
protected:
    void SetUp() override {
        VL_REQUIRE_TOOL("mkfs.fat");
        VL_REQUIRE_TOOL("mcopy");
        volume_ =
            make_fat_volume({{fat_step::write, "DUNGEON.BIN", pseudo_random_bytes(4096, 3)},
                             {fat_step::write, "ROOMMAP.BIN", pseudo_random_bytes(45056, 4)}});
        ASSERT_FALSE(volume_.empty());
    }

    // Opens the volume and reads one file into a buffer of the programs' size:
    // 0 when the file was read, -1 when the read failed, -3 when the open did.
    int read(const bytes& volume, const char* name, std::size_t length, cost& spent) {
        int result = -2;
        spent = measure([&] {
            const auto image = open_fat_image_bytes(volume, "hostile.xdf", 0);
            if (!image) {
                result = -3;
                return;
            }
            std::vector<std::uint8_t> buffer(length);
            result = read_fat_file(*image, name, buffer).ok() ? 0 : -1;
        });
        return result;
    }

    bytes volume_;
};

TEST_F(HostileFat, FileSizeFieldsOfGigabytesCostNothing) {
    const std::size_t slot = find_fat_slot(volume_, "DUNGEON BIN").value();
    struct size_case {
        std::uint32_t size_field;
        int expected;  // read_fat_file's result
    };
    // 4 GiB - 1 and 2 GiB read as negative sizes: "file size error". 2 GiB - 1
    // is only a mismatch: the reader copies the 4096 bytes asked for and stops.
    for (const size_case c :
         {size_case{0xFFFFFFFFu, -1}, size_case{0x80000000u, -1}, size_case{0x7FFFFFFFu, 0}}) {
        bytes volume = volume_;
        set_slot_file_size(volume, slot, c.size_field);
        cost spent;
        EXPECT_EQ(read(volume, "DUNGEON.BIN", 4096, spent), c.expected) << c.size_field;
        char what[64];
        std::snprintf(what, sizeof what, "FAT size field 0x%08X", c.size_field);
        expect_cheap(spent, what);
    }
}

TEST_F(HostileFat, AChainLoopingOnItselfEndsWithTheLength) {
    // ROOMMAP.BIN claims 2 GiB - 1 bytes and its first cluster points at itself:
    // the reader follows the chain only for the 45056 bytes it wants.
    bytes volume = volume_;
    const std::size_t slot = find_fat_slot(volume, "ROOMMAP BIN").value();
    const std::uint16_t first = slot_first_cluster(volume, slot);
    set_fat12_entry(volume, first, first);
    set_slot_file_size(volume, slot, 0x7FFFFFFFu);
    cost spent;
    EXPECT_EQ(read(volume, "ROOMMAP.BIN", 45056, spent), 0);
    expect_cheap(spent, "FAT cluster chain looping on itself");
}

TEST(HostileImageFile, FilesOf4GiBAreRefusedBeforeAnythingIsRead) {
    // A sparse file: 4 GiB long, no blocks on disk. Neither reader may try to
    // load it (its size does not fit their 32-bit size fields).
    temp_dir dir;
    const auto path = dir / "huge.img";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    std::error_code error;
    std::filesystem::resize_file(path, std::uint64_t{4} << 30, error);
    if (error) GTEST_SKIP() << "no sparse 4 GiB file here: " << error.message();

    bool fat_opened = true;
    const cost fat_cost = measure([&] { fat_opened = open_fat_image(path, 0).ok(); });
    EXPECT_FALSE(fat_opened);
    expect_cheap(fat_cost, "FAT image file of 4 GiB");

    bool apple_opened = true;
    const cost apple_cost =
        measure([&] { apple_opened = open_apple_image(path, order_auto).ok(); });
    EXPECT_FALSE(apple_opened);
    expect_cheap(apple_cost, "Apple II image file of 4 GiB");
}

// -------------------------------------------------------------- Apple II

constexpr std::size_t a2_sector = 256;
constexpr std::size_t a2_tracks = 35;

// DOS-order offset of a track/sector.
std::size_t a2_offset(std::uint8_t track, std::uint8_t sector) {
    return (track * std::size_t{16} + sector) * a2_sector;
}

// The first count sectors of a walk over the disk that starts at the catalog's
// first sector (17/15) and then takes every other sector of tracks 1 to 34.
std::vector<std::array<std::uint8_t, 2>> walk_order(std::size_t count) {
    std::vector<std::array<std::uint8_t, 2>> order{{17, 15}};
    for (std::uint8_t track = 1; track < a2_tracks && order.size() < count; ++track) {
        for (int sector = 15; sector >= 0 && order.size() < count; --sector) {
            if (track == 17 && sector == 15) continue;
            order.push_back({track, static_cast<std::uint8_t>(sector)});
        }
    }
    return order;
}

// Links the sectors of order into one chain through bytes 1 and 2 (where both
// catalog sectors and track/sector lists keep their next pointer); the last one
// points at last_next.
void link_chain(bytes& image, const std::vector<std::array<std::uint8_t, 2>>& order,
                std::array<std::uint8_t, 2> last_next) {
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto next = i + 1 < order.size() ? order[i + 1] : last_next;
        const std::size_t at = a2_offset(order[i][0], order[i][1]);
        image[at + 1] = next[0];
        image[at + 2] = next[1];
    }
}

TEST(HostileApple, ACatalogLoopingThrough500SectorsIsRefusedQuickly) {
    const auto order = walk_order(500);
    ASSERT_EQ(order.size(), 500u);
    bytes image(a2_tracks * 16 * a2_sector, 0);
    // Every other sector of tracks 1 to 34 leads back to the start, so that a
    // walk in the other sector order (which meets other sectors) loops as well.
    const auto everything = walk_order(34 * 16);
    for (const auto& address : everything) {
        const std::size_t at = a2_offset(address[0], address[1]);
        image[at + 1] = 17;
        image[at + 2] = 15;
    }
    // Sector 500 leads back to sector 250: the walk has to notice the repeat.
    link_chain(image, order, order[250]);
    for (const sector_order o : {order_auto, order_dos, order_prodos}) {
        bool opened = true;
        const cost spent =
            measure([&] { opened = open_apple_image_bytes(image, "loop.dsk", o).ok(); });
        EXPECT_FALSE(opened) << "order " << o;
        expect_cheap(spent, "Apple catalog looping through 500 sectors, order " +
                                std::to_string(static_cast<int>(o)));
    }
}

TEST(HostileApple, EveryEntryOfA500SectorCatalogNamingOneLongListChainIsBounded) {
    // A catalog of 500 sectors that ends properly; each of its 3500 entries has
    // the maximum length and names the catalog's own first sector as its
    // track/sector list, so every entry's list chain is the whole 500-sector
    // catalog. Read naively that is 1.75 million list sectors.
    const auto order = walk_order(500);
    bytes image(a2_tracks * 16 * a2_sector, 0);
    link_chain(image, order, {0, 0});
    for (const auto& address : order) {
        const std::size_t at = a2_offset(address[0], address[1]);
        for (std::size_t e = 0; e < 7; ++e) {
            const std::size_t entry = at + 11 + e * 35;
            image[entry + 0] = 17;  // first list: track 17, sector 15
            image[entry + 1] = 15;
            image[entry + 2] = 0x04;
            std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(entry + 3), 30, 0xA0);
            image[entry + 3] = static_cast<std::uint8_t>('A' | 0x80);
            image[entry + 33] = 0xFF;  // 65535 sectors
            image[entry + 34] = 0xFF;
        }
    }
    bool opened = false;
    std::size_t catalog_sectors = 0;
    const cost spent = measure([&] {
        const auto disk = open_apple_image_bytes(image, "lists.dsk", order_dos);
        opened = disk.ok();
        if (!disk) return;
        catalog_sectors = disk->value.catalog.size();
        std::array<std::uint8_t, 512> level{};
        (void)read_apple_file(disk->value, "A", level);
    });
    // The catalog itself is sound, so the image opens (the lists are reported).
    EXPECT_TRUE(opened);
    EXPECT_EQ(catalog_sectors, 500u);
    expect_cheap(spent, "Apple catalog of 3500 entries sharing one list chain");
}

}  // namespace
}  // namespace vl::test
