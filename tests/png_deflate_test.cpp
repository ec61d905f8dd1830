// The PNG writer's own framing and compression, checked against zlib as the
// independent decoder: for random pictures of every bit count (noise, flat
// areas, repeated tiles and mixtures of them, so that bands switch between
// deflated and stored), every chunk's CRC must be zlib's crc32 of its type and
// data, the IDAT chunks together must be one zlib stream that zlib inflates to
// exactly the filtered rows the BMP pixels call for (filter byte 0, then the
// row as PNG lays it out) with a matching Adler-32, and nothing may follow
// IEND. Small bands and small IDAT chunks reach many bands, stored runs and
// chunk boundaries with small pictures.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bitmap.hpp"
#include "png.hpp"

namespace vl::test {
namespace {

using bytes = std::vector<std::uint8_t>;

enum class content { noise, flat, tiles, noise_then_flat, flat_then_noise };

const char* name_of(content c) {
    constexpr const char* names[] = {"noise", "flat", "tiles", "noise then flat",
                                     "flat then noise"};
    return names[static_cast<int>(c)];
}

// A picture of the bit count with a random palette and pixels of the kind:
// every byte of a row (padding too) random, constant, or repeating a random
// 7-byte tile; the mixtures switch in the middle row.
bitmap_image make_picture(std::uint32_t width, std::uint32_t height, int bits, content kind,
                          std::mt19937& random) {
    const std::optional<bitmap_info> info = init_bitmap_header(
        width, static_cast<std::int32_t>(height), static_cast<std::uint16_t>(bits));
    if (!info) throw std::runtime_error("no header");
    bytes palette(bits <= 8 ? std::size_t{4} << bits : 0);
    for (std::uint8_t& b : palette) b = static_cast<std::uint8_t>(random());
    result<bitmap_image> made = make_bitmap_image(*info, palette);
    if (!made) throw std::runtime_error("no picture");
    bitmap_image picture = std::move(*made);
    std::uint8_t tile[7];
    for (std::uint8_t& b : tile) b = static_cast<std::uint8_t>(random());
    const auto flat_value = static_cast<std::uint8_t>(random());
    for (std::size_t y = 0; y < height; ++y) {
        const bool upper = y < height / 2;
        const bool noisy = kind == content::noise || (kind == content::noise_then_flat && upper) ||
                           (kind == content::flat_then_noise && !upper);
        std::uint8_t* row = picture.row(y);
        for (std::size_t x = 0; x < picture.row_bytes; ++x)
            row[x] = noisy                    ? static_cast<std::uint8_t>(random())
                     : kind == content::tiles ? tile[x % 7]
                                              : flat_value;
    }
    return picture;
}

// The bytes zlib must inflate the image data to, made from the BMP's pixels
// by the PNG rules: each row from the top after a 0 filter byte; 1-, 4- and
// 8-bit rows packed as in the BMP; 16-bit pixels (x-5-5-5) to 8-bit red,
// green, blue by repeating the top bits; 24- and 32-bit ones reordered from
// blue, green, red (, unused).
bytes expected_rows(const bitmap_image& picture) {
    bytes rows;
    const int bits = picture.bit_count;
    for (std::size_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.row(y);
        rows.push_back(0);
        if (bits <= 8) {
            rows.insert(rows.end(), row, row + (picture.width * bits + 7) / 8);
            continue;
        }
        for (std::size_t x = 0; x < picture.width; ++x) {
            if (bits == 16) {
                const unsigned v = row[2 * x] | row[2 * x + 1] << 8;
                for (const unsigned shift : {10u, 5u, 0u}) {
                    const unsigned c = (v >> shift) & 31;
                    rows.push_back(static_cast<std::uint8_t>(c << 3 | c >> 2));
                }
            } else {
                const std::uint8_t* p = row + x * (bits / 8);
                rows.insert(rows.end(), {p[2], p[1], p[0]});
            }
        }
    }
    return rows;
}

std::uint32_t be32(const bytes& data, std::size_t at) {
    return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
           std::uint32_t{data[at + 2]} << 8 | data[at + 3];
}

struct parsed_png {
    std::vector<std::string> kinds;  // in file order
    bytes header;                    // IHDR data
    bytes palette;                   // PLTE data
    bytes stream;                    // the IDAT data, joined
    std::vector<std::size_t> idat_sizes;
};

// Walks the chunks, checking each CRC with zlib's crc32.
parsed_png parse(const bytes& file) {
    parsed_png png;
    const bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(file.size() >= 8 && std::equal(signature.begin(), signature.end(), file.begin()));
    std::size_t at = 8;
    while (at < file.size()) {
        EXPECT_FALSE(!png.kinds.empty() && png.kinds.back() == "IEND") << "bytes after IEND";
        if (file.size() - at < 12) {
            ADD_FAILURE() << "chunk cut short at " << at;
            break;
        }
        const std::uint32_t length = be32(file, at);
        if (length > file.size() - at - 12) {
            ADD_FAILURE() << "chunk length " << length << " beyond the file at " << at;
            break;
        }
        const std::string kind(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               file.begin() + static_cast<std::ptrdiff_t>(at + 8));
        const auto data = file.begin() + static_cast<std::ptrdiff_t>(at + 8);
        const uLong crc = crc32(0, file.data() + at + 4, length + 4);
        EXPECT_EQ(be32(file, at + 8 + length), crc) << kind << " CRC";
        if (kind == "IHDR") png.header.assign(data, data + length);
        if (kind == "PLTE") png.palette.assign(data, data + length);
        if (kind == "IDAT") {
            png.stream.insert(png.stream.end(), data, data + length);
            png.idat_sizes.push_back(length);
        }
        png.kinds.push_back(kind);
        at += 12 + length;
    }
    return png;
}

// zlib's inflate of the whole stream, which must end exactly at its end (zlib
// checks the Adler-32 trailer against what it inflated).
bytes inflate_all(const bytes& stream, std::size_t expected_size) {
    bytes out(expected_size + 1);
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    EXPECT_EQ(status, Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the zlib stream";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

struct encoding_case {
    const char* name;
    png_encoding how;
};

const encoding_case encodings[] = {
    {"as the programs write", {}},
    {"bands of 1000 bytes, IDAT chunks of 3000", {1000, 3000}},
    {"bands of 97 bytes (rows split), IDAT chunks of 1 byte", {97, 1}},
    {"one-byte bands", {1, 1u << 30}},
};

constexpr int bit_counts[] = {1, 4, 8, 16, 24, 32};
constexpr content contents[] = {content::noise, content::flat, content::tiles,
                                content::noise_then_flat, content::flat_then_noise};

// Encodes the picture and checks the file against zlib; returns the parse.
parsed_png check_file(const bitmap_image& picture, const png_encoding& how) {
    const result<bytes> file = encode_png_image(picture, how);
    EXPECT_TRUE(static_cast<bool>(file));
    if (!file) return {};
    parsed_png png = parse(*file);
    const bool indexed = picture.bit_count <= 8;
    const std::vector<std::string> layout =
        indexed ? std::vector<std::string>{"IHDR", "PLTE"} : std::vector<std::string>{"IHDR"};
    EXPECT_TRUE(png.kinds.size() >= layout.size() + 2 &&
                std::equal(layout.begin(), layout.end(), png.kinds.begin()) &&
                png.kinds.back() == "IEND" &&
                std::all_of(png.kinds.begin() + static_cast<std::ptrdiff_t>(layout.size()),
                            png.kinds.end() - 1, [](const std::string& k) { return k == "IDAT"; }))
        << "chunk layout";
    const bytes header = {0,
                          0,
                          0,
                          0,
                          0,
                          0,
                          0,
                          0,
                          static_cast<std::uint8_t>(indexed ? picture.bit_count : 8),
                          static_cast<std::uint8_t>(indexed ? 3 : 2),
                          0,
                          0,
                          0};
    EXPECT_EQ(png.header.size(), 13u);
    if (png.header.size() == 13) {
        EXPECT_EQ(be32(png.header, 0), picture.width);
        EXPECT_EQ(be32(png.header, 4), picture.height);
        EXPECT_TRUE(std::equal(header.begin() + 8, header.end(), png.header.begin() + 8));
    }
    if (indexed) {
        bytes palette;
        const std::uint8_t* entry = picture.bytes.data() + bitmap_header_bytes;
        for (std::size_t i = 0; i < (std::size_t{1} << picture.bit_count); ++i, entry += 4)
            palette.insert(palette.end(), {entry[2], entry[1], entry[0]});
        EXPECT_TRUE(png.palette == palette) << "PLTE";
    }
    const bytes rows = expected_rows(picture);
    EXPECT_TRUE(inflate_all(png.stream, rows.size()) == rows) << "inflated rows";
    // The trailer, checked on its own too: zlib's adler32 of the rows.
    if (png.stream.size() >= 6) {
        EXPECT_EQ(be32(png.stream, png.stream.size() - 4),
                  adler32(1, rows.data(), static_cast<uInt>(rows.size())));
    }
    return png;
}

TEST(PngDeflate, ZlibInflatesEveryPictureToItsRows) {
    std::mt19937 random(20240611);
    for (const encoding_case& encoding : encodings) {
        for (const int bits : bit_counts) {
            for (const content kind : contents) {
                // Widths that leave part of a byte (1 and 4 bits) and rows
                // of odd lengths; one-byte bands get a small picture.
                const bool tiny = encoding.how.band_bytes == 1;
                const auto width = static_cast<std::uint32_t>(tiny ? 13 : 150 + random() % 300);
                const auto height = static_cast<std::uint32_t>(tiny ? 5 : 40 + random() % 200);
                SCOPED_TRACE(std::string(encoding.name) + ", " + std::to_string(bits) + " bits, " +
                             name_of(kind) + ", " + std::to_string(width) + " x " +
                             std::to_string(height));
                const bitmap_image picture = make_picture(width, height, bits, kind, random);
                const parsed_png png = check_file(picture, encoding.how);
                const std::size_t raw = expected_rows(picture).size();
                // Bands hold whole rows (at least one); a row longer than a
                // band is split in band-sized pieces.
                const std::size_t band = encoding.how.band_bytes;
                const std::size_t row = raw / height;
                const std::size_t rows_per_band = std::max<std::size_t>(1, band / row);
                const std::size_t pieces = (height + rows_per_band - 1) / rows_per_band *
                                           (rows_per_band == 1 ? (row + band - 1) / band : 1);
                // A band stored costs 5 bytes a block of up to 64 KiB; a
                // failed deflate must not cost more than that.
                const std::size_t most_per_band =
                    std::min(band, row * rows_per_band) + 5 * (band / 65535 + 1);
                if (kind == content::noise) {
                    EXPECT_LE(png.stream.size(), raw + 5 * (raw / 65535 + pieces) + 6);
                }
                // Each IDAT chunk but the last reaches idat_bytes and ends
                // after the band that brought it there.
                for (std::size_t i = 0; i < png.idat_sizes.size(); ++i) {
                    if (i + 1 < png.idat_sizes.size()) {
                        EXPECT_GE(png.idat_sizes[i], encoding.how.idat_bytes) << "IDAT " << i;
                    }
                    EXPECT_LT(png.idat_sizes[i], encoding.how.idat_bytes + most_per_band + 6)
                        << "IDAT " << i;
                }
                // What repeats compresses, in a band of its own too. A band
                // that hardly deflates (its first 32 KiB not to a third) is
                // stored, and so are up to 16 bands after it: the flat half of
                // a mixed picture compresses where it spans many more bands.
                if (kind == content::flat || kind == content::tiles) {
                    if (band >= 1000) {
                        EXPECT_LT(png.stream.size(), raw / 8) << "flat or tiled rows stored";
                    }
                } else if (kind != content::noise && band >= 1000 && raw / 2 >= 40 * band) {
                    EXPECT_LT(png.stream.size(), raw * 3 / 4) << "the flat half stored";
                }
            }
        }
    }
}

// A picture larger than one band of the programs' size, half noise: bands
// deflated, stored and deflated again within one stream, whole rows per band.
TEST(PngDeflate, LargePicturesSwitchBetweenStoredAndDeflatedBands) {
    std::mt19937 random(7);
    for (const content kind :
         {content::noise_then_flat, content::flat_then_noise, content::noise, content::tiles}) {
        for (const int bits : {8, 24}) {
            SCOPED_TRACE(std::string(name_of(kind)) + ", " + std::to_string(bits) + " bits");
            const bitmap_image picture = make_picture(1000, 900, bits, kind, random);
            check_file(picture, {});
        }
    }
    // A row longer than a band: split in pieces across bands.
    const bitmap_image wide = make_picture(100000, 3, 24, content::noise_then_flat, random);
    check_file(wide, {});
}

// The memory of deflate workspaces placed at chosen addresses, released page
// by page after each use so that a thousand placements take little memory.
class workspace_arena {
public:
    explicit workspace_arena(std::size_t length) : bytes_(length) {
        void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED) throw std::runtime_error("no arena");
        base_ = static_cast<std::uint8_t*>(memory);
    }
    ~workspace_arena() { munmap(base_, bytes_); }
    workspace_arena(const workspace_arena&) = delete;
    workspace_arena& operator=(const workspace_arena&) = delete;
    std::uint8_t* at(std::size_t offset) const { return base_ + offset; }
    void release(std::size_t offset, std::size_t length) const {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t first = offset / page * page;
        madvise(base_ + first, (offset + length + page - 1) / page * page - first, MADV_DONTNEED);
    }

private:
    std::uint8_t* base_ = nullptr;
    std::size_t bytes_ = 0;
};

// Every run of a program lays out its memory anew (address randomisation), so
// the deflate workspace lies elsewhere each time; the files must not follow.
// ISA-L 2.30's x86 level-1 body hashed the third byte of every stream by the
// stream's address (bits 16 and up) instead of by the byte's data: with the
// workspace placed a thousand ways, about one file in four hundred of these
// came out in other bytes. Each picture is seven equal rows of random pixels:
// small, so that igzip takes its smallest hash table and one wrong slot
// matters, and compressible, so that the deflated bytes (not stored ones) are
// written.
TEST(PngDeflate, TheBytesFollowNoAddressOfTheWorkspace) {
    constexpr std::size_t placements = 1000;
    constexpr std::size_t step = 65536 + deflate_workspace_alignment;  // bits 6 to 25 vary
    std::mt19937 random(11);
    std::vector<bitmap_image> pictures;
    for (int i = 0; i < 48; ++i) {
        bitmap_image picture = make_picture(16 + i % 3 * 4, 7, 8, content::noise, random);
        for (std::size_t y = 1; y < picture.height; ++y)
            std::copy(picture.row(0), picture.row(0) + picture.row_bytes, picture.row(y));
        pictures.push_back(std::move(picture));
    }
    const std::size_t workspace = deflate_workspace_bytes();
    const workspace_arena arena(placements * step + workspace);
    std::vector<bytes> first;
    std::size_t differing = 0;
    for (std::size_t placement = 0; placement < placements; ++placement) {
        const std::size_t offset = placement * step;
        deflate_workspace* space = make_deflate_workspace(arena.at(offset));
        png_encoding how;
        how.workspace = space;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            result<bytes> file = encode_png_image(pictures[i], how);
            ASSERT_TRUE(file);
            if (placement == 0)
                first.push_back(std::move(*file));
            else if (*file != first[i] && differing++ < 5)
                ADD_FAILURE() << "picture " << i << " differs with the workspace at offset "
                              << offset;
        }
        end_deflate_workspace(space);
        arena.release(offset, workspace);
    }
    EXPECT_EQ(differing, 0u) << "of " << (placements - 1) * pictures.size() << " files";
}

TEST(PngDeflate, RefusesPicturesPngCannotHold) {
    std::mt19937 random(3);
    bitmap_image picture = make_picture(4, 4, 8, content::flat, random);
    bitmap_image cut = picture;
    cut.bytes.resize(cut.bytes.size() - 1);
    bitmap_image odd_bits = picture;
    odd_bits.bit_count = 2;
    bitmap_image short_rows = picture;
    short_rows.row_bytes = 3;
    bitmap_image no_palette = picture;
    no_palette.data_offset = bitmap_header_bytes;
    for (const bitmap_image* bad : {&cut, &odd_bits, &short_rows, &no_palette}) {
        const result<bytes> file = encode_png_image(*bad);
        ASSERT_FALSE(static_cast<bool>(file));
        EXPECT_TRUE(file.error().unworded);
    }
    EXPECT_TRUE(static_cast<bool>(encode_png_image(picture)));
}

// A palette of 256 entries (blue, green, red, 0) whose entry i has colour
// colour_of(i).
template <typename F>
bytes palette_of(F colour_of) {
    bytes palette(256 * 4);
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint32_t c = colour_of(i);
        palette[4 * i] = static_cast<std::uint8_t>(c);
        palette[4 * i + 1] = static_cast<std::uint8_t>(c >> 8);
        palette[4 * i + 2] = static_cast<std::uint8_t>(c >> 16);
    }
    return palette;
}

std::uint32_t colour_at(const bytes& palette, std::size_t i) {
    return std::uint32_t{palette[4 * i + 2]} << 16 | std::uint32_t{palette[4 * i + 1]} << 8 |
           palette[4 * i];
}

TEST(CompactPalette, EveryPixelKeepsItsColourInAPaletteOfTheColoursUsedOnce) {
    const auto ramp = [](std::size_t i) { return static_cast<std::uint32_t>(0x10203u * (i + 1)); };
    const bytes distinct = palette_of(ramp);
    // Entries 3 and 200 share a colour; 9 and 10 too.
    const bytes shared = palette_of([&](std::size_t i) {
        if (i == 3 || i == 200) return 0xFF0001u;
        if (i == 9 || i == 10) return 0xFF0002u;
        return ramp(i);
    });
    bytes every_index(256);
    for (std::size_t i = 0; i < 256; ++i) every_index[i] = static_cast<std::uint8_t>(255 - i);
    struct example {
        const char* what;
        const bytes* palette;
        bytes indices;
        std::optional<std::size_t> colours;  // nothing: no shorter palette
    };
    const example examples[] = {
        {"one entry", &distinct, {7, 7, 7}, 1},
        {"entries out of order", &distinct, {200, 3, 200, 45, 3}, 3},
        {"two entries of one colour", &shared, {200, 5, 3, 3}, 2},
        {"every entry, all colours different", &distinct, every_index, std::nullopt},
        {"every entry, two pairs alike", &shared, every_index, 254},
        {"no pixels", &distinct, {}, 0},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(e.what);
        const std::optional<indexed_pixels> compact = compact_palette(e.indices, *e.palette);
        ASSERT_EQ(compact.has_value(), e.colours.has_value());
        if (!compact) continue;
        EXPECT_EQ(compact->colours, *e.colours);
        ASSERT_EQ(compact->palette.size(), 256u * 4u);
        ASSERT_EQ(compact->indices.size(), e.indices.size());
        for (std::size_t p = 0; p < e.indices.size(); ++p) {
            ASSERT_LT(compact->indices[p], compact->colours);
            EXPECT_EQ(colour_at(compact->palette, compact->indices[p]),
                      colour_at(*e.palette, e.indices[p]))
                << "pixel " << p;
        }
        std::vector<std::uint32_t> colours;
        for (std::size_t i = 0; i < compact->colours; ++i)
            colours.push_back(colour_at(compact->palette, i));
        std::sort(colours.begin(), colours.end());
        EXPECT_TRUE(std::adjacent_find(colours.begin(), colours.end()) == colours.end());
    }
    EXPECT_FALSE(compact_palette(bytes{1, 2}, bytes(255 * 4)).has_value()) << "short palette";
}

// The palette chunk holds the entries the pixels use, as many as the picture
// says (all when it says 0, never more than the bit count has).
TEST(PngDeflate, ThePaletteChunkHoldsTheEntriesInUse) {
    std::mt19937 random(5);
    for (const auto& [bits, used, entries] :
         {std::tuple{8, 0, 256}, std::tuple{8, 24, 24}, std::tuple{8, 256, 256},
          std::tuple{4, 0, 16}, std::tuple{4, 3, 3}, std::tuple{4, 99, 16}}) {
        SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(used) + " in use");
        bitmap_image picture = make_picture(9, 5, bits, content::flat, random);
        picture.palette_used = static_cast<std::size_t>(used);
        const result<bytes> file = encode_png_image(picture);
        ASSERT_TRUE(static_cast<bool>(file));
        const parsed_png png = parse(*file);
        ASSERT_GE(png.kinds.size(), 2u);
        EXPECT_EQ(png.kinds[1], "PLTE");
        ASSERT_EQ(png.palette.size(), 3u * static_cast<std::size_t>(entries));
        const std::uint8_t* bmp_entry = picture.bytes.data() + bitmap_header_bytes;
        for (std::size_t i = 0; i < static_cast<std::size_t>(entries); ++i) {
            EXPECT_EQ(png.palette[3 * i], bmp_entry[4 * i + 2]);
            EXPECT_EQ(png.palette[3 * i + 2], bmp_entry[4 * i]);
        }
    }
}

}  // namespace
}  // namespace vl::test
