#include "colour.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include "bitmap.hpp"
#include "bytes.hpp"
#include "file.hpp"

namespace vl {
namespace {

struct colour_value {
    int red = 0;
    int green = 0;
    int blue = 0;
};

// 5-bit channel of a 16-bit pixel to 8 bits, so that 31 becomes 255.
constexpr int widen5(int v) { return (v * 8) | (v / 4); }

colour_value palette_entry(palette_bytes palette, int index) {
    const std::size_t at = static_cast<std::size_t>(index) * 4;
    return {palette[at + 2], palette[at + 1], palette[at]};
}

// Colour of one 16-, 24- or 32-bit pixel (blue first in memory).
colour_value read_direct(const std::uint8_t* pixel, int bits) {
    if (bits == 16) {
        const int word = load_le16(std::span(pixel, 2), 0);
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

struct rgb_colour {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// Levels of each channel in the colour cube of entries 0 to 215; the entry of
// levels (red r, green g, blue b) is 36 b + 6 g + r.
constexpr std::array<std::uint8_t, 6> cube_levels = {0, 51, 102, 153, 204, 255};

// Entries 216 to 252, in order. 216 to 229 are the sixteen classic EGA colours
// less black and white, which the cube already holds. 253 to 255 are black.
// clang-format off
constexpr std::array<rgb_colour, 37> extra_colours = {{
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

constexpr std::array<std::uint8_t, 1024> make_room_palette() {
    std::array<std::uint8_t, 1024> palette{};
    std::size_t at = 0;
    auto put = [&](std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        palette[at] = blue;
        palette[at + 1] = green;
        palette[at + 2] = red;
        at += 4;
    };
    for (std::uint8_t blue : cube_levels)
        for (std::uint8_t green : cube_levels)
            for (std::uint8_t red : cube_levels) put(red, green, blue);
    for (const rgb_colour& c : extra_colours) put(c.red, c.green, c.blue);
    return palette;
}

// Roughly half the brightness of one channel, never below 0.
constexpr int half_level(int v) { return v > 0 ? (v + 1) / 2 - 1 : 0; }

// For every entry, the entry nearest to its colour changed by change(level)
// on each channel.
template <class Change>
constexpr std::array<std::uint8_t, 256> map_entries(const std::array<std::uint8_t, 1024>& palette,
                                                    Change change) {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const int red = change(palette[i * 4 + 2]);
        const int green = change(palette[i * 4 + 1]);
        const int blue = change(palette[i * 4]);
        table[i] = static_cast<std::uint8_t>(nearest_color(red, green, blue, palette, 256));
    }
    return table;
}

}  // namespace

// Constant initialisation: the compiler runs the searches, the program holds
// the results as read-only data.
constexpr std::array<std::uint8_t, 1024> room_palette = make_room_palette();
constexpr std::array<std::uint8_t, 256> inverse_table =
    map_entries(room_palette, [](int v) { return 255 - v; });
constexpr std::array<std::uint8_t, 256> halftone_table = map_entries(room_palette, half_level);

// Why the finder gives what nearest_color gives: for channels 0 to 255 every
// distance is below the full scan's starting 0x30000, so the full scan returns
// the lowest index among the entries at the smallest distance (its early return
// on distance 0 is that too). Here the RGB cube is cut into cells of 16 levels
// per channel. A cell lists the entries whose smallest distance to any point of
// the cell is at most M, the smallest over all entries of their largest
// distance to the cell. For a colour p in the cell the nearest distance d is at
// most M (the entry that gives M is no farther than M), and every entry at
// distance d from p has smallest distance d or less to the cell, so all nearest
// entries of p are on the list, bar repeats of an earlier entry, which never
// win. The smallest (distance, index) pair over the list is then the
// lowest-indexed nearest entry.
//
// The direct-mapped memo of recent colours in front of the cells pays off for
// the few hundred distinct colours of a typical drawing.
nearest_finder::nearest_finder(palette_bytes palette, int count)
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

std::uint8_t nearest_finder::find(int red, int green, int blue) {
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

std::uint8_t nearest_finder::search(int red, int green, int blue) {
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

namespace {

// Squared distances from level v to the nearest and farthest level of a cell
// [low, low + cell width - 1] on one axis.
int near_part(int v, int low, int width) {
    const int gap = std::max({low - v, v - (low + width - 1), 0});
    return gap * gap;
}
int far_part(int v, int low, int width) {
    const int gap = std::max(v - low, low + width - 1 - v);
    return gap * gap;
}

}  // namespace

void nearest_finder::build_cell(int cell) {
    constexpr int width = 1 << cell_shift;
    const int blue_low = (cell % cells_per_axis) << cell_shift;
    const int green_low = ((cell / cells_per_axis) % cells_per_axis) << cell_shift;
    const int red_low = (cell / (cells_per_axis * cells_per_axis)) << cell_shift;
    std::array<int, 256> nearest_part{};
    int bound = INT_MAX;
    for (int i = 0; i < count_; ++i) {
        const colour_value e = palette_entry(palette_, i);
        nearest_part[i] = near_part(e.red, red_low, width) + near_part(e.green, green_low, width) +
                          near_part(e.blue, blue_low, width);
        const int farthest = far_part(e.red, red_low, width) + far_part(e.green, green_low, width) +
                             far_part(e.blue, blue_low, width);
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
    std::uint32_t keep = 0;  // the 3 bytes of a 24-bit pixel, wherever the host stores them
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

bool supported_bits(int bits) { return palette_entry_count(bits).has_value(); }

// Palette entries a pixel of a supported bit count indexes: 2, 16, 256, or 0 for
// direct colour.
int indexed_entries(int bits) { return palette_entry_count(bits).value_or(0); }

// The palette that pixels of this bit count use: the given one, mono_palette
// for 1 bit without one, empty for direct colour. Nothing when a 4- or 8-bit
// palette is missing or any palette holds fewer than 4 bytes per entry.
std::optional<palette_bytes> pick_palette(int bits, palette_bytes given) {
    const int entries = indexed_entries(bits);
    if (entries == 0) return palette_bytes{};
    if (given.empty()) {
        if (bits != 1) return std::nullopt;
        return palette_bytes(mono_palette);
    }
    if (given.size() < static_cast<std::size_t>(entries) * 4) return std::nullopt;
    return given.first(static_cast<std::size_t>(entries) * 4);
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

// The target pixel of every source value of an indexed source: one search or
// conversion per palette entry, then a table look-up per pixel. Pixel values
// beyond the palette cannot come from a valid file; they convert as index 0
// does, so nothing is read outside the palette.
std::array<std::array<std::uint8_t, 4>, 256> indexed_targets(int source_bits, palette_bytes source,
                                                             int target_bits,
                                                             palette_bytes target) {
    const int source_entries = indexed_entries(source_bits);
    const int target_entries = indexed_entries(target_bits);
    std::array<std::array<std::uint8_t, 4>, 256> converted{};
    // Sheets usually use colours of the target palette itself, found without a
    // scan.
    std::optional<exact_colours> exact;
    if (target_entries > 0) exact.emplace(target, target_entries);
    for (int k = 0; k < source_entries; ++k) {
        const colour_value c = palette_entry(source, k);
        if (target_entries > 0) {
            const int same = exact->find(c);
            converted[k][0] = static_cast<std::uint8_t>(
                same >= 0 ? same : nearest_color(c.red, c.green, c.blue, target, target_entries));
        } else {
            write_direct(converted[k].data(), target_bits, c);
        }
    }
    std::fill(converted.begin() + source_entries, converted.end(), converted[0]);
    return converted;
}

}  // namespace

std::optional<pixel_conversion> start_conversion(int source_bits, palette_bytes source_palette,
                                                 int target_bits, palette_bytes target_palette) {
    if (!supported_bits(source_bits) || !supported_bits(target_bits)) return std::nullopt;
    const std::optional<palette_bytes> source_used = pick_palette(source_bits, source_palette);
    const std::optional<palette_bytes> target_used = pick_palette(target_bits, target_palette);
    if (!source_used || !target_used) return std::nullopt;

    std::optional<pixel_conversion> conversion(std::in_place);
    conversion->source_bits = source_bits;
    conversion->target_bits = target_bits;
    if (indexed_entries(source_bits) > 0) {
        conversion->indexed = indexed_targets(source_bits, *source_used, target_bits, *target_used);
    } else if (const int target_entries = indexed_entries(target_bits); target_entries > 0) {
        conversion->finder.emplace(*target_used, target_entries);
    }
    return conversion;
}

namespace {

// Indexed source pixels through the conversion's table.
void convert_indexed(const pixel_conversion& conversion, const std::uint8_t* in, std::uint8_t* out,
                     std::size_t pixels, std::size_t target_step) {
    const auto& converted = conversion.indexed;
    if (target_step == 1 && conversion.source_bits == 1) {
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
}

}  // namespace

bool convert_pixels(pixel_conversion& conversion, std::span<const std::uint8_t> source,
                    std::span<std::uint8_t> target, std::size_t pixels) {
    const int source_bits = conversion.source_bits;
    const int target_bits = conversion.target_bits;
    if (source_bits == 0) return false;
    const auto source_step = static_cast<std::size_t>(bytes_per_pixel(source_bits));
    const auto target_step = static_cast<std::size_t>(bytes_per_pixel(target_bits));
    if (source.size() / source_step < pixels || target.size() / target_step < pixels) return false;
    const std::uint8_t* in = source.data();
    std::uint8_t* out = target.data();

    if (indexed_entries(source_bits) > 0) {
        convert_indexed(conversion, in, out, pixels, target_step);
    } else if (conversion.finder) {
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
    } else if (source_bits == target_bits) {
        if (pixels > 0) std::memcpy(out, in, pixels * target_step);
    } else {
        for (std::size_t p = 0; p < pixels; ++p) {
            write_direct(out + p * target_step, target_bits,
                         read_direct(in + p * source_step, source_bits));
        }
    }
    return true;
}

result<std::vector<std::uint8_t>> convert_bit_count(int width, int height, int source_bits,
                                                    palette_bytes source_palette,
                                                    std::span<const std::uint8_t> source_pixels,
                                                    int target_bits, palette_bytes target_palette) {
    // Refusals that have nothing to print.
    const failure refused;
    if (width < 0 || height < 0) return refused;
    // Without a valid target bit count the target size means nothing, so
    // nothing is allocated for it.
    if (!supported_bits(target_bits)) return refused;

    // Below 2^62 and 2^64: width and height are below 2^31.
    const std::uint64_t pixel_count = static_cast<std::uint64_t>(width) * height;
    const std::uint64_t target_size = pixel_count * bytes_per_pixel(target_bits);
    // Every pixel takes at least one source byte; checking that first keeps the
    // allocation within a small multiple of data already in memory.
    if (pixel_count > source_pixels.size()) return refused;
    std::vector<std::uint8_t> target;
    if (target_size > target.max_size()) return refused;
    // The target is allocated before the formats are looked at, so that memory
    // running out is reported whatever the formats.
    if (!try_resize(target, target_size)) return fail("error: memory exhaust!\n");

    std::optional<pixel_conversion> conversion =
        start_conversion(source_bits, source_palette, target_bits, target_palette);
    if (!conversion ||
        !convert_pixels(*conversion, source_pixels, target, static_cast<std::size_t>(pixel_count)))
        return refused;
    return target;
}

}  // namespace vl
