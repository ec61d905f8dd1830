#include "colour.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "bitmap.hpp"

namespace vl {

std::array<std::uint8_t, 1024> room_palette{};
std::array<std::uint8_t, 256> inverse_table{};
std::array<std::uint8_t, 256> halftone_table{};

namespace {

struct rgb_colour {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// Levels of each channel in the colour cube of entries 0 to 215.
constexpr std::array<int, 6> cube_levels = {0, 51, 102, 153, 204, 255};

// Room palette entries 216 to 252, in order. 216 to 229 are the sixteen classic
// EGA colours less black and white, which the cube already holds.
// clang-format off
constexpr std::array<rgb_colour, 37> extra_colors = {{
    //  red  green   blue     entry
    {    0,     0,   170},  // 216
    {    0,   170,     0},  // 217
    {    0,   170,   170},  // 218
    {  170,     0,     0},  // 219
    {  170,     0,   170},  // 220
    {  170,    85,     0},  // 221
    {  170,   170,   170},  // 222
    {   85,    85,    85},  // 223
    {   85,    85,   255},  // 224
    {   85,   255,    85},  // 225
    {   85,   255,   255},  // 226
    {  255,    85,    85},  // 227
    {  255,    85,   255},  // 228
    {  255,   255,    85},  // 229
    {  128,     0,     0},  // 230
    {    0,   128,     0},  // 231
    {  128,   128,     0},  // 232
    {  255,   128,     0},  // 233
    {  128,   255,     0},  // 234
    {    0,     0,   128},  // 235
    {  128,     0,   128},  // 236
    {  255,     0,   128},  // 237
    {    0,   128,   128},  // 238
    {  128,   128,   128},  // 239
    {  255,   128,   128},  // 240
    {    0,   255,   128},  // 241
    {  128,   255,   128},  // 242
    {  255,   255,   128},  // 243
    {  128,     0,   255},  // 244
    {    0,   128,   255},  // 245
    {  128,   128,   255},  // 246
    {  255,   128,   255},  // 247
    {  128,   255,   255},  // 248
    {  192,    64,   208},  // 249
    {   32,   144,   240},  // 250
    {  224,   112,    16},  // 251
    {   64,   192,    48},  // 252
}};
// clang-format on

constexpr int room_entries = 256;
constexpr int cube_entries = 216;  // entries 0 to 215: blue, then green, then red levels

// Roughly half the brightness of one channel, never below 0.
constexpr int half_level(int v) { return v > 0 ? (v + 1) / 2 - 1 : 0; }

// 5-bit channel of a 16-bit pixel to 8 bits, so that 31 becomes 255.
constexpr int widen5(int v) { return (v * 8) | (v / 4); }

struct colour_value {
    int red = 0;
    int green = 0;
    int blue = 0;
};

colour_value palette_entry(palette_bytes palette, int index) {
    const std::size_t at = static_cast<std::size_t>(index) * 4;
    return {palette[at + 2], palette[at + 1], palette[at]};
}

// Colour of one 16-, 24- or 32-bit pixel (blue first in memory).
colour_value read_direct(const std::uint8_t* pixel, int bits) {
    if (bits == 16) {
        const int word = pixel[0] | (pixel[1] << 8);
        return {widen5((word >> 10) & 31), widen5((word >> 5) & 31), widen5(word & 31)};
    }
    return {pixel[2], pixel[1], pixel[0]};
}

// Stores a colour as one 16-, 24- or 32-bit pixel; bit 15 and the fourth byte are 0.
void write_direct(std::uint8_t* pixel, int bits, colour_value c) {
    if (bits == 16) {
        const int word = ((c.red / 8) << 10) | ((c.green / 8) << 5) | (c.blue / 8);
        pixel[0] = static_cast<std::uint8_t>(word & 0xFF);
        pixel[1] = static_cast<std::uint8_t>(word >> 8);
        return;
    }
    pixel[0] = static_cast<std::uint8_t>(c.blue);
    pixel[1] = static_cast<std::uint8_t>(c.green);
    pixel[2] = static_cast<std::uint8_t>(c.red);
    if (bits == 32) pixel[3] = 0;
}

}  // namespace

// Gives, for any colour with channels 0 to 255, exactly what
// nearest_color(red, green, blue, palette, count) gives, for palettes of 1 to
// 256 entries, without scanning the whole palette for every pixel.
//
// Why the result is the same: for channels 0 to 255 every distance is below
// the full scan's starting 0x30000, so the full scan returns the lowest index
// among the entries at the smallest distance (its early return on distance 0
// is that too). Here the RGB cube is cut into cells of 16 levels per channel.
// A cell lists the entries whose smallest distance to any point of the cell is
// at most M, the smallest over all entries of their largest distance to the
// cell. For a colour p in the cell the nearest distance d is at most M (the
// entry that gives M is no farther than M), and every entry at distance d from
// p has smallest distance d or less to the cell, so all nearest entries of p
// are on the list, bar repeats of an earlier entry, which never win. The
// smallest (distance, index) pair over the list is then the lowest-indexed
// nearest entry. Lists are built the first time a cell is hit.
//
// In front of the cells sits a direct-mapped memo of recent colours, which
// pays off for the few hundred distinct colours of a typical drawing.
class nearest_finder {
public:
    nearest_finder(palette_bytes palette, int count)
        : palette_(palette),
          count_(std::clamp(count, 0, 256)),
          cells_(cell_count, unbuilt),
          memo_key_(memo_size, no_key),
          memo_index_(memo_size, 0),
          repeat_(static_cast<std::size_t>(count_), false) {
        // An entry equal to an earlier one never wins (the earlier index is as
        // near), so it is left off every list.
        for (int i = 0; i < count_; ++i) {
            for (int j = 0; j < i && !repeat_[i]; ++j) {
                repeat_[i] = std::memcmp(&palette[i * 4], &palette[j * 4], 3) == 0;
            }
        }
    }

    std::uint8_t find(int red, int green, int blue) {
        const std::uint32_t key = (static_cast<std::uint32_t>(red) << 16) |
                                  (static_cast<std::uint32_t>(green) << 8) |
                                  static_cast<std::uint32_t>(blue);
        const std::uint32_t slot = (key * 2654435761u) >> (32 - memo_bits);
        if (memo_key_[slot] == key) return memo_index_[slot];
        const std::uint8_t index = search(red, green, blue);
        memo_key_[slot] = key;
        memo_index_[slot] = index;
        return index;
    }

private:
    static constexpr int cell_shift = 4;
    static constexpr int cells_per_axis = 256 >> cell_shift;
    static constexpr int cell_count = cells_per_axis * cells_per_axis * cells_per_axis;
    // A built cell is (offset of its list in candidates_ << 9) | length.
    static constexpr std::uint32_t unbuilt = 0xFFFFFFFF;
    static constexpr int list_group = 4;
    static constexpr int memo_bits = 12;
    static constexpr std::size_t memo_size = std::size_t{1} << memo_bits;
    static constexpr std::uint32_t no_key = 0xFFFFFFFF;  // no colour has bits above 23

    std::uint8_t search(int red, int green, int blue) {
        const int cell =
            (((red >> cell_shift) * cells_per_axis) + (green >> cell_shift)) * cells_per_axis +
            (blue >> cell_shift);
        if (cells_[cell] == unbuilt) build_cell(cell);
        const std::uint8_t* list = candidates_.data() + (cells_[cell] >> 9);
        const int length = static_cast<int>(cells_[cell] & 0x1FF);
        // Distance and index in one key: the smallest key is the nearest entry
        // with the lowest index, and the minimum needs no unpredictable branch.
        // Lists come in groups of 4, so the loop rarely mispredicts its end.
        int best_key = INT_MAX;
        for (int n = 0; n < length; n += list_group) {
            for (int u = 0; u < list_group; ++u) {
                const int i = list[n + u];
                const std::size_t at = static_cast<std::size_t>(i) * 4;
                const int db = palette_[at] - blue;
                const int dg = palette_[at + 1] - green;
                const int dr = palette_[at + 2] - red;
                best_key = std::min(best_key, ((db * db + dg * dg + dr * dr) << 8) | i);
            }
        }
        return static_cast<std::uint8_t>(best_key & 0xFF);
    }

    // Squared distances from level v to the nearest and farthest level of
    // [low, low + cell width - 1] on one axis.
    static int near_part(int v, int low) {
        const int high = low + (1 << cell_shift) - 1;
        const int gap = std::max({low - v, v - high, 0});
        return gap * gap;
    }
    static int far_part(int v, int low) {
        const int high = low + (1 << cell_shift) - 1;
        const int gap = std::max(v - low, high - v);
        return gap * gap;
    }

    void build_cell(int cell) {
        const int blue_low = (cell % cells_per_axis) << cell_shift;
        const int green_low = ((cell / cells_per_axis) % cells_per_axis) << cell_shift;
        const int red_low = (cell / (cells_per_axis * cells_per_axis)) << cell_shift;
        std::array<int, 256> nearest_part{};
        int bound = INT_MAX;
        for (int i = 0; i < count_; ++i) {
            const colour_value e = palette_entry(palette_, i);
            nearest_part[i] = near_part(e.red, red_low) + near_part(e.green, green_low) +
                              near_part(e.blue, blue_low);
            const int farthest = far_part(e.red, red_low) + far_part(e.green, green_low) +
                                 far_part(e.blue, blue_low);
            bound = std::min(bound, farthest);
        }
        const std::size_t start = candidates_.size();
        for (int i = 0; i < count_; ++i) {
            // "<=" keeps entries that can only tie: they may have the lower index.
            if (!repeat_[i] && nearest_part[i] <= bound)
                candidates_.push_back(static_cast<std::uint8_t>(i));
        }
        // Repeating the first entry changes no minimum (same key).
        while ((candidates_.size() - start) % list_group != 0) {
            candidates_.push_back(candidates_[start]);
        }
        cells_[cell] = static_cast<std::uint32_t>(start << 9 | (candidates_.size() - start));
    }

    palette_bytes palette_;
    int count_;
    std::vector<std::uint32_t> cells_;
    std::vector<std::uint8_t> candidates_;  // at most cell_count * 256 bytes (1 MiB)
    std::vector<std::uint32_t> memo_key_;
    std::vector<std::uint8_t> memo_index_;
    std::vector<bool> repeat_;
};

namespace {

// Palette indices for direct-colour pixels of one bit count. Drawings repeat a
// colour in runs, so a pixel whose bytes equal the previous pixel's takes the
// previous answer before the finder is asked. The bytes of a pixel are compared
// as one word (only for equality, so the byte order of the host does not
// matter); the fixed bit count keeps the loop free of the format's branches.
template <int bits>
void find_all(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels,
              nearest_finder& finder) {
    constexpr std::size_t step = bits / 8;
    // A 24-bit pixel is read as 4 bytes with the next pixel's first byte masked
    // off, so the last pixel, which has no next byte, is read byte by byte.
    const std::size_t word_pixels = bits == 24 && pixels > 0 ? pixels - 1 : pixels;
    std::uint32_t keep = 0;  // the 3 bytes of a 24-bit pixel, wherever the host puts them
    std::memset(&keep, 0xFF, 3);
    std::uint32_t last = 0;
    std::uint8_t index = 0;
    auto convert = [&](std::size_t p, std::uint32_t word) {
        if (p == 0 || word != last) {
            const colour_value c = read_direct(in + p * step, bits);
            index = finder.find(c.red, c.green, c.blue);
            last = word;
        }
        out[p] = index;
    };
    // Inside a run, four pixels at a time: their bytes equal those one pixel
    // earlier exactly when each of the four equals the pixel before it.
    constexpr std::size_t run_pixels = 4;
    std::size_t p = 0;
    for (; p < word_pixels; ++p) {
        if (p > 0 && pixels - p >= run_pixels &&
            std::memcmp(in + p * step, in + (p - 1) * step, run_pixels * step) == 0) {
            std::memset(out + p, index, run_pixels);
            p += run_pixels - 1;
            continue;
        }
        std::uint32_t word = 0;
        if constexpr (bits == 16) {
            std::uint16_t half;
            std::memcpy(&half, in + p * step, 2);
            word = half;
        } else {
            std::memcpy(&word, in + p * step, 4);
            if constexpr (bits == 24) word &= keep;
        }
        convert(p, word);
    }
    for (; p < pixels; ++p) {
        std::uint32_t word = 0;
        std::memcpy(&word, in + p * step, step < 4 ? step : 4);
        convert(p, word);
    }
}

bool supported_bits(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Palette entries a pixel of this bit count indexes: 2, 16, 256, or 0 for
// direct colour.
int palette_entries(int bits) {
    switch (bits) {
        case 1:
            return 2;
        case 4:
            return 16;
        case 8:
            return 256;
        default:
            return 0;
    }
}

// The palette that pixels of this bit count use: the given one, mono_palette
// for 1 bit without one, empty for direct colour. -1 when a 4- or 8-bit
// palette is missing or any palette holds fewer than 4 bytes per entry.
int pick_palette(int bits, palette_bytes given, palette_bytes& used) {
    const int entries = palette_entries(bits);
    used = {};
    if (entries == 0) return 0;
    if (given.empty()) {
        if (bits != 1) return -1;
        used = mono_palette;
        return 0;
    }
    if (given.size() < static_cast<std::size_t>(entries) * 4) return -1;
    used = given.first(static_cast<std::size_t>(entries) * 4);
    return 0;
}

// nearest_color(red, green, blue, room_palette, 256) for channels 0 to 255,
// where every distance is below the scan's starting bound. Distance and index
// share one key, so the smallest key is the nearest entry with the lowest
// index, which is what the scan returns, and the minimum needs no branch.
std::uint8_t nearest_room_entry(int red, int green, int blue) {
    int best_key = INT_MAX;
    for (int i = 0; i < room_entries; ++i) {
        const auto at = static_cast<std::size_t>(i) * 4;
        const int db = room_palette[at] - blue;
        const int dg = room_palette[at + 1] - green;
        const int dr = room_palette[at + 2] - red;
        best_key = std::min(best_key, ((db * db + dg * dg + dr * dr) << 8) | i);
    }
    return static_cast<std::uint8_t>(best_key & 0xFF);
}

// The lowest index of each colour of a palette of up to 256 entries, for the
// exact matches nearest_color stops at (distance 0 at the first such entry).
class exact_colours {
public:
    exact_colours(palette_bytes palette, int count) {
        keys_.fill(empty);
        for (int i = 0; i < count; ++i) {
            const colour_value c = palette_entry(palette, i);
            std::size_t slot = slot_of(key_of(c));
            while (keys_[slot] != empty && keys_[slot] != key_of(c)) slot = (slot + 1) % size;
            if (keys_[slot] == empty) {
                keys_[slot] = key_of(c);
                index_[slot] = static_cast<std::uint8_t>(i);
            }
        }
    }

    // The entry equal to the colour, or -1.
    int find(colour_value c) const {
        for (std::size_t slot = slot_of(key_of(c)); keys_[slot] != empty; slot = (slot + 1) % size)
            if (keys_[slot] == key_of(c)) return index_[slot];
        return -1;
    }

private:
    static constexpr std::size_t size = 512;  // at most half full
    static constexpr std::uint32_t empty = 0xFFFFFFFF;
    static std::uint32_t key_of(colour_value c) {
        return static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue);
    }
    static std::size_t slot_of(std::uint32_t key) { return (key * 2654435761u) >> 23; }

    std::array<std::uint32_t, size> keys_;
    std::array<std::uint8_t, size> index_{};
};

}  // namespace

void build_room_palette() {
    room_palette.fill(0);
    std::size_t entry = 0;
    for (int blue : cube_levels) {
        for (int green : cube_levels) {
            for (int red : cube_levels) {
                room_palette[entry * 4] = static_cast<std::uint8_t>(blue);
                room_palette[entry * 4 + 1] = static_cast<std::uint8_t>(green);
                room_palette[entry * 4 + 2] = static_cast<std::uint8_t>(red);
                ++entry;
            }
        }
    }
    for (const rgb_colour& c : extra_colors) {
        if (entry >= room_entries) break;
        room_palette[entry * 4] = c.blue;
        room_palette[entry * 4 + 1] = c.green;
        room_palette[entry * 4 + 2] = c.red;
        ++entry;
    }
    // Entries 253 to 255 stay black.

    for (int i = 0; i < room_entries; ++i) {
        const colour_value c = palette_entry(room_palette, i);
        // The inverse of a cube colour is the cube colour of the mirrored levels,
        // entry 215 - i, an exact match that no lower entry repeats: the scan's
        // answer without the scan.
        inverse_table[i] = i < cube_entries
                               ? static_cast<std::uint8_t>(cube_entries - 1 - i)
                               : nearest_room_entry(255 - c.red, 255 - c.green, 255 - c.blue);
        halftone_table[i] =
            nearest_room_entry(half_level(c.red), half_level(c.green), half_level(c.blue));
    }
}

int nearest_color(int red, int green, int blue, palette_bytes palette, int count) {
    const std::size_t present = std::min<std::size_t>(palette.size() / 4, INT_MAX);
    count = std::clamp(count, 0, static_cast<int>(present));
    int best = 0;
    // Above 3 * 255 * 255, so for in-range colours the first entry always wins
    // the first comparison. 64-bit so that any int colour is safe.
    std::int64_t best_distance = 0x30000;
    for (int i = 0; i < count; ++i) {
        const colour_value e = palette_entry(palette, i);
        const std::int64_t db = std::int64_t{e.blue} - blue;
        const std::int64_t dg = std::int64_t{e.green} - green;
        const std::int64_t dr = std::int64_t{e.red} - red;
        const std::int64_t d = db * db + dg * dg + dr * dr;
        if (d == 0) return i;
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

pixel_conversion::pixel_conversion() = default;
pixel_conversion::~pixel_conversion() = default;

int start_conversion(pixel_conversion& conversion, int source_bits, palette_bytes source_palette,
                     int target_bits, palette_bytes target_palette) {
    conversion.finder.reset();
    conversion.source_bits = 0;
    conversion.target_bits = 0;
    if (!supported_bits(source_bits) || !supported_bits(target_bits)) return -1;
    palette_bytes source_used;
    palette_bytes target_used;
    if (pick_palette(source_bits, source_palette, source_used) < 0) return -1;
    if (pick_palette(target_bits, target_palette, target_used) < 0) return -1;
    const int source_entries = palette_entries(source_bits);
    const int target_entries = palette_entries(target_bits);

    if (source_entries > 0) {
        // One search or conversion per palette entry, then a table look-up per
        // pixel. Pixel values beyond the palette cannot come from a valid file;
        // they convert as index 0 does, so nothing is read outside the palette.
        auto& converted = conversion.indexed;
        // Sheets usually use colours of the target palette itself, found without a
        // scan.
        std::optional<exact_colours> exact;
        if (target_entries > 0) exact.emplace(target_used, target_entries);
        for (int k = 0; k < 256; ++k) {
            if (k >= source_entries) {
                converted[k] = converted[0];
                continue;
            }
            const colour_value c = palette_entry(source_used, k);
            if (target_entries > 0) {
                const int same = exact->find(c);
                converted[k] = {};
                converted[k][0] = static_cast<std::uint8_t>(
                    same >= 0 ? same
                              : nearest_color(c.red, c.green, c.blue, target_used, target_entries));
            } else {
                converted[k] = {};
                write_direct(converted[k].data(), target_bits, c);
            }
        }
    } else if (target_entries > 0) {
        conversion.finder = std::make_unique<nearest_finder>(target_used, target_entries);
    }
    conversion.source_bits = source_bits;
    conversion.target_bits = target_bits;
    return 0;
}

int convert_pixels(pixel_conversion& conversion, std::span<const std::uint8_t> source,
                   std::span<std::uint8_t> target, std::size_t pixels) {
    const int source_bits = conversion.source_bits;
    const int target_bits = conversion.target_bits;
    if (source_bits == 0) return -1;
    const auto source_step = static_cast<std::size_t>(bytes_per_pixel(source_bits));
    const auto target_step = static_cast<std::size_t>(bytes_per_pixel(target_bits));
    if (source.size() / source_step < pixels || target.size() / target_step < pixels) return -1;
    const std::uint8_t* in = source.data();
    std::uint8_t* out = target.data();

    if (palette_entries(source_bits) > 0) {
        const auto& converted = conversion.indexed;
        if (target_step == 1 && source_bits == 1) {
            // Masks: 1 takes entry 1's result, anything else entry 0's. A select the
            // compiler runs 16 pixels per step, where the table takes one.
            const std::uint8_t one = converted[1][0];
            const std::uint8_t other = converted[0][0];
            for (std::size_t p = 0; p < pixels; ++p) out[p] = in[p] == 1 ? one : other;
        } else if (target_step == 1) {
            // Sheets and masks to palette indices: one byte per pixel, no copy call.
            for (std::size_t p = 0; p < pixels; ++p) out[p] = converted[in[p]][0];
        } else {
            for (std::size_t p = 0; p < pixels; ++p) {
                std::memcpy(out + p * target_step, converted[in[p]].data(), target_step);
            }
        }
        return 0;
    }

    if (conversion.finder) {
        switch (source_bits) {
            case 16:
                find_all<16>(in, out, pixels, *conversion.finder);
                break;
            case 24:
                find_all<24>(in, out, pixels, *conversion.finder);
                break;
            default:
                find_all<32>(in, out, pixels, *conversion.finder);
                break;
        }
        return 0;
    }

    if (source_bits == target_bits) {
        if (pixels > 0) std::memcpy(out, in, pixels * target_step);
        return 0;
    }
    for (std::size_t p = 0; p < pixels; ++p) {
        write_direct(out + p * target_step, target_bits,
                     read_direct(in + p * source_step, source_bits));
    }
    return 0;
}

int convert_bit_count(int width, int height, int source_bits, palette_bytes source_palette,
                      const std::vector<std::uint8_t>* source_pixels, int target_bits,
                      palette_bytes target_palette, std::vector<std::uint8_t>* target) {
    if (source_pixels == nullptr || target == nullptr) return -1;
    if (width < 0 || height < 0) return -1;
    // Without a valid target bit count the target size means nothing, so
    // nothing is allocated for it.
    if (!supported_bits(target_bits)) return -1;

    // Below 2^62 and 2^64: width and height are below 2^31.
    const std::uint64_t pixel_count = static_cast<std::uint64_t>(width) * height;
    const std::uint64_t target_size = pixel_count * bytes_per_pixel(target_bits);
    // Every pixel takes at least one source byte; checking that first keeps the
    // allocation within a small multiple of data already in memory.
    if (pixel_count > source_pixels->size()) return -1;
    if (target_size > target->max_size()) return -1;
    const std::size_t size = static_cast<std::size_t>(target_size);
    const std::size_t pixels = static_cast<std::size_t>(pixel_count);

    if (target->empty()) {
        try {
            target->resize(size);
        } catch (const std::bad_alloc&) {
            std::printf("error: memory exhaust!\n");
            return -2;
        }
    } else if (target->size() < size) {
        return -1;
    }
    std::fill_n(target->begin(), size, std::uint8_t{0});

    pixel_conversion conversion;
    if (start_conversion(conversion, source_bits, source_palette, target_bits, target_palette) < 0)
        return -1;
    return convert_pixels(conversion, *source_pixels, std::span(*target).first(size), pixels);
}

}  // namespace vl
