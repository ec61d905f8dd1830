/*
 * Draws one starter sheet as a picture in memory. paint_sheet fills an indexed_sheet of palette
 * indices cell by cell, each a background square and its hexadecimal label. as_picture then either
 * copies those indices into an 8-bit bitmap with the palette, or expands them through the palette
 * to 24-bit blue, green, red pixels. draw_starter_sheet checks the cell size and bit count before
 * either step, so the painting can rely on cells of 8 to 64 pixels. It also turns a bad_alloc from
 * either step into a failure line.
 */
#include "sheet_maker.hpp"

#include <cstddef>
#include <new>
#include <optional>
#include <vector>

namespace vl::starter {
namespace {

inline constexpr int sheet_columns = 16;

// A sheet as palette indices, one byte a pixel, rows top first, with the
// colours the indices stand for.
struct indexed_sheet {
    std::size_t width = 0;
    std::size_t height = 0;
    // Holds width * height indices once paint_sheet assigns it.
    std::vector<std::uint8_t> pixels;
    std::vector<rgb> palette;

    // Nothing here clips: each caller keeps its rectangle inside the sheet.
    void fill(int x, int y, int w, int h, std::uint8_t index) {
        for (int row = y; row < y + h; ++row) {
            std::uint8_t* line = pixels.data() + static_cast<std::size_t>(row) * width;
            std::fill(line + x, line + x + w, index);
        }
    }
};

// The palette of a code sheet: entry i is the colour of code i, so black (code
// 00) and white (code F0) are there for the labels.
std::vector<rgb> code_palette() {
    std::vector<rgb> palette;
    // The index of each entry equals its code, so a cell's background is stored as its code
    // itself.
    for (int code = 0; code < 256; ++code) palette.push_back(code_colour(code));
    return palette;
}

// code_colour gives black for 00 and white for F0 (the static_assert in the header), so these
// indices are the label inks of a code sheet.
constexpr std::uint8_t black_index = 0x00;
constexpr std::uint8_t white_index = 0xF0;
// The indices of the mask palette's two entries, black then mask_label.
constexpr std::uint8_t mask_black_index = 0;
constexpr std::uint8_t mask_label_index = 1;

// Paints the label of the cell whose top left pixel is (left, top).
void draw_label(indexed_sheet& sheet, int left, int top, int size, const cell_label& label,
                std::uint8_t ink) {
    const label_layout at = layout_of(size);
    // s is the side of one font pixel. The second digit starts 4 blocks right: 3 glyph columns and
    // one blank.
    const int s = at.scale;
    for (const auto& [digit, x] :
         {std::pair{label.high, at.x}, std::pair{label.low, at.x + 4 * s}}) {
        const auto& glyph = hex_glyphs[static_cast<std::size_t>(digit)];
        for (int row = 0; row < glyph_rows; ++row)
            for (int col = 0; col < glyph_columns; ++col)
                if (glyph[static_cast<std::size_t>(row)] & (4 >> col))
                    sheet.fill(left + x + col * s, top + at.y + row * s, s, s, ink);
    }
    // Dots lie 6 blocks below the digits' top, 2 blocks apart. Size 16: scale 2, x=(16-14)/2=1,
    // y=(16-16)/2+2=2, so dots sit at y 14 and x 1, 5, 9, 13.
    for (int dot = 0; dot < label.dots; ++dot)
        sheet.fill(left + at.x + 2 * s * dot, top + at.y + 6 * s, s, s, ink);
}

indexed_sheet paint_sheet(const starter_sheet& sheet, int size) {
    indexed_sheet painted;
    // vlatlas at cell 16: 16*16=256 pixels wide, 20*16=320 high.
    painted.width = static_cast<std::size_t>(sheet_columns * size);
    painted.height = static_cast<std::size_t>(sheet.cell_rows * size);
    painted.pixels.assign(painted.width * painted.height, 0);
    const bool mask = sheet.paint == sheet_paint::mask;
    painted.palette = mask ? std::vector<rgb>{black, mask_label} : code_palette();
    for (int cell = 0; cell < sheet_columns * sheet.cell_rows; ++cell) {
        const int left = (cell % sheet_columns) * size;
        const int top = (cell / sheet_columns) * size;
        // Cells from 256 on exist only on the 20-row sheet, where label_of gives D digits with
        // dots.
        const cell_label label = label_of(cell);
        // The mask ink stays; a code sheet replaces it below.
        std::uint8_t ink = mask_label_index;
        if (mask) {
            painted.fill(left, top, size, size, mask_black_index);
        } else {
            const auto background = static_cast<std::uint8_t>(label.colour_code);
            painted.fill(left, top, size, size, background);
            // Comparing the chosen colour with black yields index 00 or F0 in the code palette.
            ink = label_colour(code_colour(label.colour_code)) == black ? black_index : white_index;
        }
        draw_label(painted, left, top, size, label, ink);
    }
    return painted;
}

// The sheet laid out as its file: 8 bits with the palette (unused entries
// black), or 24 bits of blue, green, red.
result<bitmap_image> as_picture(const indexed_sheet& sheet, int bit_count) {
    const std::optional<bitmap_info> info = init_bitmap_header(
        static_cast<std::uint32_t>(sheet.width), static_cast<std::int32_t>(sheet.height),
        static_cast<std::uint16_t>(bit_count));
    if (!info) return refusal();
    std::vector<std::uint8_t> palette;
    if (bit_count == 8) {
        // Always 256 entries of blue, green, red and a zero byte; those past the sheet's palette,
        // all but two for the mask, stay black.
        palette.assign(256 * 4, 0);
        for (std::size_t i = 0; i < sheet.palette.size(); ++i) {
            palette[i * 4] = sheet.palette[i].blue;
            palette[i * 4 + 1] = sheet.palette[i].green;
            palette[i * 4 + 2] = sheet.palette[i].red;
        }
    }
    result<bitmap_image> picture = make_bitmap_image(*info, palette);
    if (!picture) return picture;
    // 256 for a code sheet, 2 for the mask.
    if (bit_count == 8) picture->palette_used = sheet.palette.size();
    for (std::size_t y = 0; y < sheet.height; ++y) {
        const std::uint8_t* source = sheet.pixels.data() + y * sheet.width;
        std::uint8_t* target = picture->row(y);
        if (bit_count == 8) {
            // At 8 bits each pixel's byte is its palette index.
            std::copy(source, source + sheet.width, target);
            continue;
        }
        for (std::size_t x = 0; x < sheet.width; ++x) {
            // At 24 bits each index becomes three bytes of its colour.
            const rgb colour = sheet.palette[source[x]];
            target[x * 3] = colour.blue;
            target[x * 3 + 1] = colour.green;
            target[x * 3 + 2] = colour.red;
        }
    }
    return picture;
}

}  // namespace

result<bitmap_image> draw_starter_sheet(const starter_sheet& sheet, int size, int bit_count) {
    // Sizes and bit counts outside those listed in the header are refused before any memory is
    // taken.
    if (size < smallest_cell || size > largest_cell ||
        std::find(sheet_bit_counts.begin(), sheet_bit_counts.end(), bit_count) ==
            sheet_bit_counts.end())
        return refusal();
    try {
        // At the largest cell the 20-row sheet holds 1024 × 1280 = 1,310,720 index bytes, before
        // its copy into the bitmap.
        return as_picture(paint_sheet(sheet, size), bit_count);
    } catch (const std::bad_alloc&) {
        return fail("error: memory exhaust!\n");
    }
}

}  // namespace vl::starter
