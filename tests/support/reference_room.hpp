// The oracle of the room compositor: a plain composition of one room, pixel by
// pixel, straight from the rules (no dimmed cells, no copied rows, no skipped
// cells), and the bytes of its picture file built by hand. The production path
// (compose_room on a room_canvas, save_bitmap_image) must give the same bytes.
//
// Header only: it needs the chamber's headers, which only the chamber's tests
// (and the programs' end-to-end tests) see.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "catalogue.hpp"
#include "colour.hpp"
#include "compositor.hpp"
#include "gamedata.hpp"
#include "options.hpp"

namespace vl::test {

// What one cell shows, resolved from the record as the rules say.
struct reference_cell {
    int base = 0;
    int under = -1;   // -1: none
    int object = -1;  // -1: none
    bool trigger = false;
    bool target = false;
};

inline int reference_underlay(int base) {
    // base tile -> picture beneath its see-through pixels
    constexpr std::array<std::array<int, 2>, 10> table = {{{49, 2},
                                                           {50, 2},
                                                           {51, 2},
                                                           {52, 2},
                                                           {23, 0},
                                                           {25, 0},
                                                           {55, 4},
                                                           {56, 62},
                                                           {60, 62},
                                                           {74, 62}}};
    for (const auto& [b, under] : table)
        if (b == base) return under;
    return -1;
}

// Whether trigger entry k (0..3) is in use and names cell pos as a target.
inline bool reference_targets(room_record record, int k, int pos) {
    const std::size_t at = record_triggers + 4 * static_cast<std::size_t>(k);
    return record[at + 1] != 0 && (record[at + 2] == pos || record[at + 3] == pos);
}

// Entry k's tile replaces the floor (up to 127) or becomes the object.
inline void reference_put_down(reference_cell& cell, room_record record, int k, bool translate) {
    const std::uint8_t raw = record[record_triggers + 4 * static_cast<std::size_t>(k)];
    const int tile = translate ? int{tile_xlat[raw]} : int{raw};
    (tile <= 127 ? cell.base : cell.object) = tile;
}

inline reference_cell reference_resolve(int x, int y, const room_entry& row, room_record record,
                                        const render_options& options, phantom_generator& phantom) {
    const bool translate = options.port == port_pc98 || options.port == port_x68k;
    auto code = [&](std::uint8_t c) { return translate ? int{tile_xlat[c]} : int{c}; };
    reference_cell cell;
    cell.base = code(record[record_tiles + static_cast<std::size_t>(11 * y + x)]);
    const int pos = x * 16 + y;  // 0: no cell, so (0, 0) never takes part
    if (options.trick_mode != trick_mode::off && pos != 0) {
        // A variant starts with the changes of its earlier stages, unmarked.
        const bool variant = row.kind == room_kind::variant;
        if (variant) {
            for (const std::int32_t number : row.applied_triggers)
                if (number >= 1 && number <= 4 && reference_targets(record, number - 1, pos))
                    reference_put_down(cell, record, number - 1, translate);
        }
        for (int k = 0; k < 4; ++k) {
            if (variant && !(row.shown_triggers >> k & 1)) continue;
            if (record[record_triggers + 4 * static_cast<std::size_t>(k) + 1] == pos)
                cell.trigger = true;
            if (!reference_targets(record, k, pos)) continue;
            cell.target = true;
            if (variant || options.trick_mode == trick_mode::apply)
                reference_put_down(cell, record, k, translate);
        }
    }
    if (options.draw_enemies) {
        int enemy = 0;  // the last slot on the cell wins
        for (std::size_t slot = 0; slot < 16; ++slot) {
            const std::uint8_t tile = record[record_monster_tiles + slot];
            if (tile != 0 && record[record_monster_columns + slot] == x &&
                record[record_monster_rows + slot] == y)
                enemy = code(tile);
        }
        if (cell.object < 0 && enemy != 0) cell.object = enemy;
    }
    if (options.direction != direction::none) {
        const std::size_t block = party_block(options.direction);
        for (std::size_t slot = 0; slot < 8; ++slot) {
            const int order = options.party_order[slot];
            if (order < 0 || order > 7) break;
            if (record[block + slot] == x && record[block + 8 + slot] == y)
                cell.object = 32 + 2 * order;
        }
    }
    cell.under = reference_underlay(cell.base);
    if (options.mimic && cell.object >= 172 && cell.object <= 174) cell.object = 175;
    if (options.object_mode == object_mode::phantom && cell.object == 70)
        cell.object = 70 + static_cast<int>(phantom() & 1);
    return cell;
}

// Pixel (px, py) of a cell resolved so.
inline std::uint8_t reference_pixel(const reference_cell& cell, int px, int py,
                                    const render_options& options, const room_sheets& sheets) {
    const int cw = sheets.cell_width, ch = sheets.cell_height;
    auto at = [&](int tile) {
        return static_cast<std::size_t>(((tile >> 4) * ch + py) * 16 * cw + (tile & 15) * cw + px);
    };
    const bool has_mask = !sheets.mask.empty();
    std::uint8_t pixel = sheets.shapes[at(cell.base)];
    if (has_mask && cell.under >= 0 && sheets.mask[at(cell.base)] != 0)
        pixel = sheets.shapes[at(cell.under)];
    if (cell.object >= 0 && (!has_mask || sheets.mask[at(cell.object)] == 0)) {
        pixel = sheets.shapes[at(cell.object)];
        if (cell.object == 70 && options.object_mode == object_mode::pirate && pixel != 0)
            pixel = inverse_table[pixel];
    }
    const unsigned sw = cell.trigger ? options.switch_style : 0;
    const unsigned chg = cell.target ? options.change_style : 0;
    const auto& colour = sheets.marker_color;
    const bool on_border = px < 2 || px >= cw - 2 || py < 2 || py >= ch - 2;
    const bool odd = (px + py) % 2 == 1;
    if ((sw | chg) & mark_border && on_border)
        pixel = (sw & mark_border) ? colour[switch_border] : colour[change_border];
    else if ((sw | chg) & mark_mesh && odd)
        pixel = (sw & mark_mesh) ? colour[switch_mesh] : colour[change_mesh];
    if (pixel == 0) {
        const unsigned fills = odd ? mark_bg : (mark_bg | mark_bg_mesh);
        if (sw & fills)
            pixel = colour[switch_bg];
        else if (chg & fills)
            pixel = colour[change_bg];
    }
    const bool dims =
        options.trick_mode != trick_mode::off && options.half_tone && !cell.trigger && !cell.target;
    return dims ? halftone_table[pixel] : pixel;
}

// The room's pixels, rows top first, 11 x 11 cells of the sheets' cell size.
inline std::vector<std::uint8_t> reference_room(const room_entry& row, room_record record,
                                                const render_options& options,
                                                const room_sheets& sheets,
                                                phantom_generator& phantom) {
    const int cw = sheets.cell_width, ch = sheets.cell_height;
    const std::size_t width = 11 * static_cast<std::size_t>(cw);
    std::vector<std::uint8_t> image(width * 11 * static_cast<std::size_t>(ch));
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x) {
            const reference_cell cell = reference_resolve(x, y, row, record, options, phantom);
            for (int py = 0; py < ch; ++py)
                for (int px = 0; px < cw; ++px)
                    image[static_cast<std::size_t>(y * ch + py) * width +
                          static_cast<std::size_t>(x * cw + px)] =
                        reference_pixel(cell, px, py, options, sheets);
        }
    return image;
}

// The bytes of an 8-bit BMP file of image (width x height, rows top first) with
// room_palette: the 14-byte file header, the 40-byte info header, 256 palette
// entries, then the rows bottom row first, each padded with 0 to 4 bytes.
inline std::vector<std::uint8_t> reference_room_file(std::size_t width, std::size_t height,
                                                     std::span<const std::uint8_t> image) {
    const std::size_t row_bytes = (width + 3) / 4 * 4;
    const std::size_t size = 54 + 1024 + row_bytes * height;
    std::vector<std::uint8_t> file(size, 0);
    auto put32 = [&](std::size_t at, std::uint64_t v) {
        for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = (v >> (8 * i)) & 255;
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, size);
    put32(10, 54 + 1024);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    file[26] = 1;  // planes
    file[28] = 8;  // bits per pixel
    put32(34, row_bytes * height);
    for (std::size_t i = 0; i < 1024; ++i) file[54 + i] = room_palette[i];
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            file[1078 + (height - 1 - y) * row_bytes + x] = image[y * width + x];
    return file;
}

// The pixel rows of a canvas's picture, top row first, without padding.
inline std::vector<std::uint8_t> canvas_pixels(room_canvas& canvas) {
    std::vector<std::uint8_t> image;
    for (std::size_t y = 0; y < canvas.file.height; ++y)
        image.insert(image.end(), canvas.file.row(y), canvas.file.row(y) + canvas.file.width);
    return image;
}

}  // namespace vl::test
