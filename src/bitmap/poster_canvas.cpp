/*
 * Creates poster canvases and draws filled rectangles and pixel-font text on them.
 * make_poster_canvas checks the size and depth, builds the bitmap, picks paper and ink, and fills
 * the whole picture with paper. A palette canvas uses the darkest and lightest entries in use; a
 * direct-colour canvas keeps black paper and white ink from its initialiser. draw_text plots each
 * set font pixel as a unit square of ink through fill_area, which does no clipping, so callers
 * keep rectangles inside the picture.
 */
#include "poster_canvas.hpp"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "pixel_font.hpp"

namespace vl {
namespace {

// The darkest and the lightest of the palette's first entries (BMP quads:
// blue, green, red, reserved), as indices.
std::pair<std::uint8_t, std::uint8_t> darkest_and_lightest(std::span<const std::uint8_t> palette,
                                                           std::size_t entries) {
    // At most the quads the palette holds: 1024 bytes allow 256 entries.
    entries = std::min(palette.size() / 4, entries);
    std::size_t dark = 0;
    std::size_t light = 0;
    int darkest = INT_MAX;
    int lightest = -1;
    for (std::size_t i = 0; i < entries; ++i) {
        // Weights on blue, green and red, in BMP quad order, give luma times 1000 as an int; white
        // reaches 255000.
        const int luma = 114 * palette[4 * i] + 587 * palette[4 * i + 1] + 299 * palette[4 * i + 2];
        // Strict comparisons keep the first index on ties; with no entries both results are 0.
        if (luma < darkest) {
            darkest = luma;
            dark = i;
        }
        if (luma > lightest) {
            lightest = luma;
            light = i;
        }
    }
    return {static_cast<std::uint8_t>(dark), static_cast<std::uint8_t>(light)};
}

}  // namespace

result<poster_canvas> make_poster_canvas(std::size_t width, std::size_t height, int bits,
                                         std::span<const std::uint8_t> palette, std::size_t used) {
    if (width > INT32_MAX || height > INT32_MAX ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return refusal();
    const std::optional<bitmap_info> info =
        init_bitmap_header(static_cast<std::uint32_t>(width), static_cast<std::int32_t>(height),
                           static_cast<std::uint16_t>(bits));
    if (!info) return refusal();
    // 256 quads for a palette picture, zero bytes where the palette is shorter; none for direct
    // colour.
    std::vector<std::uint8_t> quads(bits == 8 ? 1024 : 0);
    std::copy_n(palette.begin(), std::min(palette.size(), quads.size()), quads.begin());
    result<bitmap_image> made = make_bitmap_image(*info, quads);
    if (!made) return std::move(made).error();
    poster_canvas c{std::move(*made),
                    static_cast<std::size_t>(bits / 8),
                    {0, 0, 0, 0xFF},
                    {0xFF, 0xFF, 0xFF, 0xFF}};
    if (bits == 8) {
        // A used count of 0 means all 256 entries.
        const std::size_t entries = used != 0 ? used : 256;
        const auto [dark, light] = darkest_and_lightest(quads, entries);
        c.paper = {dark};
        c.ink = {light};
        c.picture.palette_used = entries;
    }
    fill_area(c, 0, 0, width, height, c.paper);
    return c;
}

void fill_area(poster_canvas& c, std::size_t x, std::size_t y, std::size_t width,
               std::size_t height, const pixel_value& colour) {
    for (std::size_t row = y; row < y + height; ++row) {
        // Each pixel takes bits / 8 bytes: at 24 bits, x = 5 starts at byte 15 of the row.
        std::uint8_t* at = c.picture.row(row) + x * c.pixel_bytes;
        for (std::size_t i = 0; i < width; ++i, at += c.pixel_bytes)
            std::copy_n(colour.begin(), c.pixel_bytes, at);
    }
}

void draw_text(poster_canvas& c, std::size_t x, std::size_t y, std::size_t unit,
               std::string_view text, std::size_t right) {
    for (const char ch : text) {
        const font_glyph glyph = glyph_of(ch);
        for (int gy = 0; gy < font_glyph_rows; ++gy) {
            for (int gx = 0; gx < font_glyph_columns; ++gx) {
                const std::size_t px = x + static_cast<std::size_t>(gx) * unit;
                // With x = 10 and unit = 2, column gx = 2 starts at 14 and needs right ≥ 16.
                if (px + unit > right) continue;
                // Bit 2 is the leftmost pixel, so column gx tests 4 >> gx.
                if ((glyph[static_cast<std::size_t>(gy)] & (4 >> gx)) == 0) continue;
                fill_area(c, px, y + static_cast<std::size_t>(gy) * unit, unit, unit, c.ink);
            }
        }
        // Three glyph columns plus one column of space.
        x += (font_glyph_columns + 1) * unit;
    }
}

}  // namespace vl
