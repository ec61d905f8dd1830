#include "compositor.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

#include "bitmap.hpp"
#include "cli.hpp"
#include "colour.hpp"

namespace vl {
namespace {

constexpr int room_cells = 11;
constexpr int sheet_cells = 16;
constexpr int no_tile = -1;

// Output stream buffer: the stream's own 4 KiB would take a write call per 4 KiB
// of picture. Static, so that no picture allocates one; one file is open at a time.
std::array<char, 1 << 16> output_buffer;

// Bases with see-through pixels and the picture drawn beneath them (underlay_tile).
struct underlay_row {
    int base;
    int under;
};
constexpr std::array<underlay_row, 10> underlay_tile = {{
    // base  under
    {49, 2},
    {50, 2},
    {51, 2},
    {52, 2},
    {23, 0},
    {25, 0},
    {55, 4},
    {56, 62},
    {60, 62},
    {74, 62},
}};

int underlay_of(int base_tile) {
    for (const underlay_row& row : underlay_tile)
        if (row.base == base_tile) return row.under;
    return no_tile;
}

// A cell resolved to its pictures and flags, before any pixel is drawn.
struct cell_plan {
    int base_tile = 0;
    int under_tile = no_tile;
    int object_tile = 0;
    bool is_trigger = false;
    bool is_target = false;
};

// One trigger entry of a room record.
struct trigger_entry {
    std::uint8_t tile;
    std::uint8_t trigger_cell;
    std::uint8_t target_1;
    std::uint8_t target_2;

    bool present() const { return trigger_cell != 0; }
    bool targets(int cell_pos) const {
        return present() && (target_1 == cell_pos || target_2 == cell_pos);
    }
};

trigger_entry trigger_at(room_record record, int k) {
    const std::size_t at = record_triggers + 4 * static_cast<std::size_t>(k);
    return {record[at], record[at + 1], record[at + 2], record[at + 3]};
}

bool translates_tiles(port p) { return p == port_pc98 || p == port_x68k; }

// Codes read from a record are translated on the ports whose data use other codes.
int tile_code(std::uint8_t code, bool translate) { return translate ? tile_xlat[code] : code; }

// A replacement tile goes into the floor (codes up to 127) or becomes the object.
void apply_trigger(cell_plan& cell, int tile) {
    if (tile <= 127)
        cell.base_tile = tile;
    else
        cell.object_tile = tile;
}

void resolve_tricks(cell_plan& cell, int cell_pos, const room_entry& row, room_record record,
                    const render_options& options, bool translate) {
    if (row.trigger_mask <= 0) {
        // Plain room: every trigger is shown; trick_mark shows the markers over the
        // untouched tiles, trick_on puts the changes down too.
        for (int k = 0; k < 4; ++k) {
            const trigger_entry entry = trigger_at(record, k);
            if (entry.targets(cell_pos)) {
                cell.is_target = true;
                if (options.trick_mode == trick_on)
                    apply_trigger(cell, tile_code(entry.tile, translate));
            }
            if (entry.present() && entry.trigger_cell == cell_pos) cell.is_trigger = true;
        }
        return;
    }
    // Variant: the changes of earlier stages are already in effect, unmarked ...
    for (std::int32_t number : row.applied_triggers) {
        if (number < 1 || number > 4) continue;
        const trigger_entry entry = trigger_at(record, number - 1);
        if (entry.targets(cell_pos)) apply_trigger(cell, tile_code(entry.tile, translate));
    }
    // ... then the triggers of this stage are applied and marked.
    for (int k = 0; k < 4; ++k) {
        if ((row.trigger_mask & (1 << k)) == 0) continue;
        const trigger_entry entry = trigger_at(record, k);
        if (!entry.present()) continue;
        if (entry.targets(cell_pos)) {
            apply_trigger(cell, tile_code(entry.tile, translate));
            cell.is_target = true;
        }
        if (entry.trigger_cell == cell_pos) cell.is_trigger = true;
    }
}

// The enemy and the party member standing on each cell (0: none), row by row.
// Slots are placed in order, so a later slot on the same cell wins. Party slots
// end at the first empty one; a class index outside 0..7 cannot come from the
// command line and is taken as the end of the party too, so the tile stays
// inside the sheet. Positions outside the room hold nobody.
struct cell_objects {
    std::array<int, room_cells * room_cells> enemy{};
    std::array<int, room_cells * room_cells> member{};
};

cell_objects objects_of(room_record record, const render_options& options, bool translate) {
    cell_objects objects;
    constexpr std::size_t nowhere = room_cells * room_cells;
    auto at = [](std::uint8_t x, std::uint8_t y) {
        return x < room_cells && y < room_cells ? static_cast<std::size_t>(y * room_cells + x)
                                                : nowhere;
    };
    for (std::size_t slot = 0; slot < 16; ++slot) {
        const std::uint8_t tile = record[record_monster_tiles + slot];
        const std::size_t cell =
            at(record[record_monster_columns + slot], record[record_monster_rows + slot]);
        if (tile != 0 && cell != nowhere) objects.enemy[cell] = tile_code(tile, translate);
    }
    if (options.direction < 1 || options.direction > 4) return objects;
    const std::size_t block = record_party + 16 * static_cast<std::size_t>(options.direction);
    for (std::size_t slot = 0; slot < 8; ++slot) {
        const int order = options.party_order[slot];
        if (order < 0 || order > 7) break;
        const std::size_t cell = at(record[block + slot], record[block + 8 + slot]);
        if (cell != nowhere) objects.member[cell] = 32 + 2 * order;
    }
    return objects;
}

// Fills cell in place: a plan returned by value was copied through the stack
// with overlapping loads that stall on the stores just made.
void resolve_cell(int x, int y, const room_entry& row, room_record record,
                  const render_options& options, const cell_objects& objects,
                  phantom_generator& phantom, cell_plan& cell) {
    const bool translate = translates_tiles(options.port);
    cell = cell_plan{};
    cell.base_tile =
        tile_code(record[record_tiles + 11 * static_cast<std::size_t>(y) + x], translate);

    // cell_pos 0 means "no cell" in trigger entries, so column 0, row 0 never takes part.
    const int cell_pos = x * 16 + y;
    if (options.trick_mode != trick_off && cell_pos != 0)
        resolve_tricks(cell, cell_pos, row, record, options, translate);

    const auto here = static_cast<std::size_t>(y * room_cells + x);
    if (options.draw_enemies) {
        const int enemy = objects.enemy[here];
        if (cell.object_tile == 0 && enemy != 0) cell.object_tile = enemy;
    }
    const int member = objects.member[here];
    if (member != 0) cell.object_tile = member;

    cell.under_tile = underlay_of(cell.base_tile);

    if (cell.object_tile == 0) cell.object_tile = no_tile;
    if (options.mimic && cell.object_tile >= 172 && cell.object_tile <= 174) cell.object_tile = 175;
    if (options.object_mode == object_phantom && cell.object_tile == 70)
        cell.object_tile = 70 + static_cast<int>(phantom() & 1);
}

// Everything the pixel rows of one cell need, decided once per cell. The markers
// are reduced to the colour each kind of pixel takes, 0 standing for "none": a
// switch marker hides a change marker of the same kind, and the background only
// replaces pixels of colour 0, so filling 0 with 0 changes nothing.
struct cell_paint {
    bool border;                 // a border style applies
    std::uint8_t border_colour;  // its colour
    bool mesh;                   // a mesh style applies (odd pixels)
    std::uint8_t mesh_colour;
    std::uint8_t bg_even;  // background for 0 pixels where px + py is even
    std::uint8_t bg_odd;   // ... and where it is odd (bg-mesh leaves those alone)
    bool pirate;           // object 70 drawn inverted
    bool halftone;         // dimmed pixel by pixel
    bool from_dimmed;      // dimmed by taking the pictures from the dimmed sheet
    bool plain;            // one picture shows unchanged: its rows are copied
    int plain_tile;        // that picture: the object when it covers the cell, else the base
};

cell_paint paint_of(const cell_plan& cell, const render_options& options, bool has_mask,
                    bool has_dimmed, const std::array<std::uint8_t, 6>& marker) {
    const unsigned sw = cell.is_trigger ? options.switch_style : 0;
    const unsigned ch = cell.is_target ? options.change_style : 0;
    cell_paint paint{};
    paint.border = ((sw | ch) & mark_border) != 0;
    paint.border_colour = (sw & mark_border) ? marker[switch_border] : marker[change_border];
    paint.mesh = ((sw | ch) & mark_mesh) != 0;
    paint.mesh_colour = (sw & mark_mesh) ? marker[switch_mesh] : marker[change_mesh];
    if (sw & (mark_bg | mark_bg_mesh))
        paint.bg_even = marker[switch_bg];
    else if (ch & (mark_bg | mark_bg_mesh))
        paint.bg_even = marker[change_bg];
    if (sw & mark_bg)
        paint.bg_odd = marker[switch_bg];
    else if (ch & mark_bg)
        paint.bg_odd = marker[change_bg];
    paint.pirate = cell.object_tile == 70 && options.object_mode == object_pirate;
    // A dimmed cell (a trick picture's cell that is neither trigger nor target) has no
    // markers, and dimming is one table look-up per pixel, so layering dimmed pictures
    // gives what dimming the layered pixels gives. Not so for an inverted object,
    // which is inverted before it is dimmed: that cell is dimmed pixel by pixel.
    const bool dim =
        options.trick_mode != trick_off && options.half_tone && !cell.is_trigger && !cell.is_target;
    paint.from_dimmed = dim && has_dimmed && !paint.pirate;
    paint.halftone = dim && !paint.from_dimmed;

    const bool markers = ((sw | ch) & (mark_border | mark_mesh | mark_bg | mark_bg_mesh)) != 0;
    // Without a mask sheet an object hides the whole cell; without an object and
    // without an underlay showing through, the base does.
    const bool has_object = cell.object_tile != no_tile;
    const bool one_picture = has_object ? !has_mask : (cell.under_tile == no_tile || !has_mask);
    paint.plain = !markers && !paint.halftone && !paint.pirate && one_picture;
    paint.plain_tile = has_object ? cell.object_tile : cell.base_tile;
    return paint;
}

// How a cell planned so is drawn; see painted_cell.
painted_cell painted_as(const cell_plan& cell, const cell_paint& paint) {
    painted_cell key;
    key.painted = true;
    key.base_tile = static_cast<std::int16_t>(cell.base_tile);
    key.object_tile = static_cast<std::int16_t>(cell.object_tile);
    key.style =
        static_cast<std::uint8_t>(paint.plain | paint.from_dimmed << 1 | paint.halftone << 2 |
                                  paint.pirate << 3 | paint.border << 4 | paint.mesh << 5);
    key.border_colour = paint.border_colour;
    key.mesh_colour = paint.mesh_colour;
    key.bg_even = paint.bg_even;
    key.bg_odd = paint.bg_odd;
    return key;
}

// Row starts of the five sources of one pixel row; absent sources are null.
struct source_rows {
    const std::uint8_t* base;
    const std::uint8_t* under;      // only with a mask sheet
    const std::uint8_t* base_mask;  // only with a mask sheet
    const std::uint8_t* object;
    const std::uint8_t* object_mask;  // only with a mask sheet and an object
};

// Each byte of word that is not 0 becomes 0xFF, each 0 byte stays 0: the mask of
// eight pixels at once. Bit 7 of a byte is set by the byte's own bit 7 or by the
// carry of adding 0x7F to its low seven bits, which never reaches the next byte.
std::uint64_t nonzero_bytes(std::uint64_t word) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7F;
    const std::uint64_t high = (word | ((word & low7) + low7)) & ~low7;
    return (high >> 7) * 0xFF;
}

std::uint64_t load8(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// out = where mask is not 0, the pixel of when_set, else that of when_clear. With
// both sources loaded unconditionally the select needs no branch, and the
// compiler turns the loop into vector selects of 16 pixels and more per step
// (out is none of the sources).
void select_row(std::uint8_t* out, const std::uint8_t* mask, const std::uint8_t* when_set,
                const std::uint8_t* when_clear, std::size_t width) {
    for (std::size_t px = 0; px < width; ++px) {
        const std::uint8_t set = when_set[px];
        const std::uint8_t clear = when_clear[px];
        out[px] = mask[px] != 0 ? set : clear;
    }
}

// out = where mask is 0, the pixel of over, else out's own: the same vector
// select, in place.
void cover_row(std::uint8_t* out, const std::uint8_t* mask, const std::uint8_t* over,
               std::size_t width) {
    for (std::size_t px = 0; px < width; ++px) {
        const std::uint8_t own = out[px];
        const std::uint8_t top = over[px];
        out[px] = mask[px] != 0 ? own : top;
    }
}

// The pictures of one pixel row, before markers: object over underlay over base.
void layer_row(const source_rows& rows, bool pirate, std::uint8_t* out, std::size_t width) {
    const std::uint8_t* base = rows.base;
    const std::uint8_t* under = rows.under;
    const std::uint8_t* base_mask = rows.base_mask;
    if (under) {
        select_row(out, base_mask, under, base, width);
    } else {
        std::memcpy(out, base, width);
    }
    const std::uint8_t* object = rows.object;
    if (!object) return;
    const std::uint8_t* object_mask = rows.object_mask;
    if (object_mask) {
        // The object's transparent pixels keep what lies beneath.
        cover_row(out, object_mask, object, width);
    } else {
        std::memcpy(out, object, width);
    }
    if (pirate) {
        // Only the object's own pixels are inverted, and its 0 pixels stay 0.
        for (std::size_t px = 0; px < width; ++px) {
            const bool own = !object_mask || object_mask[px] == 0;
            if (own && out[px] != 0) out[px] = inverse_table[out[px]];
        }
    }
}

// Markers, background and half-tone over a layered pixel row py of a cell.
void finish_row(const cell_paint& paint, std::int32_t py, std::int32_t cw, std::int32_t ch,
                std::uint8_t* out) {
    const bool row_border = py < 2 || py >= ch - 2;
    if (paint.border) {
        // Two pixels on each side, or the whole row in the top and bottom two rows.
        if (row_border || cw <= 4) {
            std::memset(out, paint.border_colour, static_cast<std::size_t>(cw));
        } else {
            out[0] = out[1] = out[cw - 2] = out[cw - 1] = paint.border_colour;
        }
    }
    if (paint.mesh) {
        // Odd pixels: px + py odd. A border, where there is one, stays on top.
        const bool skip_border = paint.border;
        if (!(skip_border && row_border)) {
            for (std::int32_t px = (py & 1) ? 0 : 1; px < cw; px += 2)
                if (!skip_border || (px >= 2 && px < cw - 2)) out[px] = paint.mesh_colour;
        }
    }
    if (paint.bg_even | paint.bg_odd) {
        // Eight pixels per step: a 0 byte takes the background of its parity, the
        // others keep their value (OR with 0 changes nothing).
        const std::uint8_t first = (py & 1) ? paint.bg_odd : paint.bg_even;
        const std::uint8_t second = (py & 1) ? paint.bg_even : paint.bg_odd;
        const std::array<std::uint8_t, 8> pattern = {first, second, first, second,
                                                     first, second, first, second};
        const std::uint64_t background = load8(pattern.data());
        std::int32_t px = 0;
        for (; px + 8 <= cw; px += 8) {
            const std::uint64_t word = load8(out + px);
            const std::uint64_t filled = word | (background & ~nonzero_bytes(word));
            std::memcpy(out + px, &filled, 8);
        }
        for (; px < cw; ++px)
            if (out[px] == 0) out[px] = ((px + py) & 1) ? paint.bg_odd : paint.bg_even;
    }
    if (paint.halftone) {
        for (std::int32_t px = 0; px < cw; ++px) out[px] = halftone_table[out[px]];
    }
}

// Paints the 11 x 11 cells into the picture whose top pixel row starts at top,
// with rows stride bytes apart (negative for a file's bottom-up rows). The
// picture's size was checked by the caller. With a canvas (whose file that
// picture is), cells drawn as the canvas's last room drew them are skipped.
void paint_room(const room_entry& row, room_record record, const render_options& options,
                const room_sheets& sheets, std::uint8_t* top, std::ptrdiff_t image_stride,
                phantom_generator& phantom, room_canvas* canvas) {
    const std::int32_t cw = sheets.cell_width;
    const std::int32_t ch = sheets.cell_height;
    const std::size_t cell_w = static_cast<std::size_t>(cw);
    const std::size_t cell_h = static_cast<std::size_t>(ch);
    const std::size_t sheet_stride = sheet_cells * cell_w;  // bytes of one sheet pixel row
    const std::size_t sheet_bytes = sheet_stride * sheet_cells * cell_h;
    if (sheets.shapes.size() < sheet_bytes) return;
    const bool has_mask = !sheets.mask.empty();
    if (has_mask && sheets.mask.size() < sheet_bytes) return;
    dimmed_cells* on_demand = nullptr;
    const std::uint8_t* dimmed = nullptr;
    if (sheets.dimmed_shapes.size() >= sheet_bytes) {
        dimmed = sheets.dimmed_shapes.data();
    } else if (sheets.dimmed_on_demand && sheets.dimmed_on_demand->pixels.size() >= sheet_bytes) {
        on_demand = sheets.dimmed_on_demand;
        dimmed = on_demand->pixels.data();
    }
    const bool has_dimmed = dimmed != nullptr;
    if (canvas &&
        (canvas->shapes != sheets.shapes.data() ||
         canvas->mask != (has_mask ? sheets.mask.data() : nullptr) || canvas->dimmed != dimmed)) {
        // Cells drawn from other sheets tell nothing about these.
        canvas->cells = {};
        canvas->shapes = sheets.shapes.data();
        canvas->mask = has_mask ? sheets.mask.data() : nullptr;
        canvas->dimmed = dimmed;
    }

    // All cells are resolved first, in cell order, so the phantom draws follow it.
    const cell_objects objects = objects_of(record, options, translates_tiles(options.port));
    std::array<cell_plan, room_cells * room_cells> plans;
    for (int y = 0; y < room_cells; ++y)
        for (int x = 0; x < room_cells; ++x)
            resolve_cell(x, y, row, record, options, objects, phantom,
                         plans[static_cast<std::size_t>(y * room_cells + x)]);

    // Offset of pixel (0, 0) of a tile's picture in a sheet.
    auto tile_origin = [&](int tile) {
        const auto t = static_cast<std::size_t>(tile);
        return (t >> 4) * cell_h * sheet_stride + (t & 15) * cell_w;
    };
    const std::uint8_t* mask = has_mask ? sheets.mask.data() : nullptr;
    const std::ptrdiff_t cell_row_stride = image_stride * ch;
    // A cell of the dimmed sheet made on demand is dimmed before its first use.
    auto need_dimmed = [&](int tile) {
        if (!on_demand || tile < 0 || tile > 255) return;
        if (on_demand->ready[static_cast<std::size_t>(tile)]) return;
        const std::size_t origin = tile_origin(tile);
        for (std::size_t py = 0; py < cell_h; ++py) {
            const std::uint8_t* in = sheets.shapes.data() + origin + py * sheet_stride;
            std::uint8_t* out = on_demand->pixels.data() + origin + py * sheet_stride;
            for (std::size_t px = 0; px < cell_w; ++px) out[px] = halftone_table[in[px]];
        }
        on_demand->ready.set(static_cast<std::size_t>(tile));
    };

    for (int y = 0; y < room_cells; ++y) {
        for (int x = 0; x < room_cells; ++x) {
            const cell_plan& cell = plans[static_cast<std::size_t>(y * room_cells + x)];
            const cell_paint paint =
                paint_of(cell, options, has_mask, has_dimmed, sheets.marker_color);
            if (canvas) {
                const painted_cell key = painted_as(cell, paint);
                painted_cell& shown = canvas->cells[static_cast<std::size_t>(y * room_cells + x)];
                if (shown == key) continue;
                shown = key;
            }
            const std::uint8_t* shapes = paint.from_dimmed ? dimmed : sheets.shapes.data();
            if (paint.from_dimmed) {
                if (paint.plain) {
                    need_dimmed(paint.plain_tile);
                } else {
                    need_dimmed(cell.base_tile);
                    if (has_mask) need_dimmed(cell.under_tile);
                    need_dimmed(cell.object_tile);
                }
            }
            std::uint8_t* out = top + y * cell_row_stride + static_cast<std::ptrdiff_t>(x * cell_w);

            if (paint.plain) {
                copy_cell(out, image_stride, shapes + tile_origin(paint.plain_tile), sheet_stride,
                          cell_w, cell_h);
                continue;
            }

            const std::size_t base_origin = tile_origin(cell.base_tile);
            // Underlays show only through transparent base pixels, so need a mask.
            const bool has_under = has_mask && cell.under_tile != no_tile;
            const bool has_object = cell.object_tile != no_tile;
            const std::size_t under_origin = has_under ? tile_origin(cell.under_tile) : 0;
            const std::size_t object_origin = has_object ? tile_origin(cell.object_tile) : 0;

            std::uint8_t* out_row = out;
            for (std::int32_t py = 0; py < ch; ++py, out_row += image_stride) {
                const std::size_t row_offset = static_cast<std::size_t>(py) * sheet_stride;
                source_rows rows{};
                rows.base = shapes + base_origin + row_offset;
                if (has_mask) rows.base_mask = mask + base_origin + row_offset;
                if (has_under) rows.under = shapes + under_origin + row_offset;
                if (has_object) rows.object = shapes + object_origin + row_offset;
                if (has_object && has_mask) rows.object_mask = mask + object_origin + row_offset;
                layer_row(rows, paint.pirate, out_row, cell_w);
                finish_row(paint, py, cw, ch, out_row);
            }
        }
    }
}

}  // namespace

phantom_generator& phantom_random() {
    static phantom_generator generator(static_cast<std::uint32_t>(std::time(nullptr)));
    return generator;
}

void seed_phantom(std::uint32_t seed) { phantom_random().seed(seed); }

void compose_room(const room_entry& row, room_record record, const render_options& options,
                  const room_sheets& sheets, std::span<std::uint8_t> image) {
    compose_room(row, record, options, sheets, image, phantom_random());
}

void compose_room(const room_entry& row, room_record record, const render_options& options,
                  const room_sheets& sheets, std::span<std::uint8_t> image,
                  phantom_generator& phantom) {
    const std::int32_t cw = sheets.cell_width;
    const std::int32_t ch = sheets.cell_height;
    if (cw <= 0 || ch <= 0) return;
    const std::size_t image_stride = room_cells * static_cast<std::size_t>(cw);
    if (image.size() < image_stride * room_cells * static_cast<std::size_t>(ch)) return;
    paint_room(row, record, options, sheets, image.data(),
               static_cast<std::ptrdiff_t>(image_stride), phantom, nullptr);
}

void compose_room(const room_entry& row, room_record record, const render_options& options,
                  const room_sheets& sheets, room_canvas& canvas, phantom_generator& phantom) {
    bitmap_image& picture = canvas.file;
    const std::int32_t cw = sheets.cell_width;
    const std::int32_t ch = sheets.cell_height;
    if (cw <= 0 || ch <= 0) return;
    if (picture.bit_count != 8 || picture.width != room_cells * static_cast<std::size_t>(cw) ||
        picture.height != room_cells * static_cast<std::size_t>(ch) ||
        picture.bytes.size() < picture.data_offset + picture.row_bytes * picture.height ||
        picture.row_bytes < picture.width) {
        return;
    }
    paint_room(row, record, options, sheets, picture.row(0), picture.stride(), phantom, &canvas);
}

std::vector<std::uint8_t> dim_shapes(std::span<const std::uint8_t> shapes, std::int32_t cell_width,
                                     std::int32_t cell_height) {
    if (cell_width <= 0 || cell_height <= 0) return {};
    const std::size_t bytes = std::size_t{sheet_cells} * sheet_cells *
                              static_cast<std::size_t>(cell_width) *
                              static_cast<std::size_t>(cell_height);
    if (shapes.size() < bytes) return {};
    std::vector<std::uint8_t> dimmed(bytes);
    for (std::size_t i = 0; i < bytes; ++i) dimmed[i] = halftone_table[shapes[i]];
    return dimmed;
}

namespace {

// The header of a room picture of the sheets' cell size. false for sizes no
// picture may have.
bool room_header(const room_sheets& sheets, bitmap_info& info) {
    const std::int64_t width = std::int64_t{room_cells} * sheets.cell_width;
    const std::int64_t height = std::int64_t{room_cells} * sheets.cell_height;
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
    const std::optional<bitmap_info> header =
        init_bitmap_header(static_cast<std::uint32_t>(width), static_cast<std::int32_t>(height), 8);
    if (header) info = *header;
    return header.has_value();
}

}  // namespace

int init_room_file(const room_sheets& sheets, room_canvas& canvas) {
    canvas = room_canvas{};
    bitmap_info info;
    if (!room_header(sheets, info)) return -1;
    result<bitmap_image> image = make_bitmap_image(info, room_palette);
    // A failure without a line is a refused size, one with a line exhausted memory.
    if (!image) return image.error().lines.empty() ? -1 : -2;
    canvas.file = std::move(*image);
    return 0;
}

int write_room_file(const char* file_name, const bitmap_image& picture) {
    if (picture.bytes.empty()) {
        std::printf("error: write '%s'\n", file_name);
        return -1;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(file_name, "wb"), &std::fclose);
    if (!file) {
        std::printf("error: open '%s'\n", file_name);
        return -1;
    }
    // Unbuffered: the whole file goes to the disk in one write call. Through the
    // 64 KiB buffer, the tail past the last whole buffer's worth was copied into
    // it and written by a second call at the close (two calls and a copy per
    // picture: 0.05 of the 24-bit trick workload's ratio).
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    const int written = write_bitmap_image(file.get(), picture) ? 0 : -1;
    // A close that fails (a file system reporting late) fails the picture too.
    const int closed = std::fclose(file.release());
    if (written < 0 || closed != 0) {
        std::printf("error: write '%s'\n", file_name);
        return -1;
    }
    return 0;
}

int write_room(const char* file_name, const room_sheets& sheets,
               std::span<const std::uint8_t> image) {
    // Cell sizes come validated from the command line; anything else is refused
    // before the file is touched rather than written as a wrong picture.
    const std::int64_t width = std::int64_t{room_cells} * sheets.cell_width;
    const std::int64_t height = std::int64_t{room_cells} * sheets.cell_height;
    std::optional<bitmap_info> header;
    if (width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX &&
        image.size() / static_cast<std::uint64_t>(width) >= static_cast<std::uint64_t>(height))
        header = init_bitmap_header(static_cast<std::uint32_t>(width),
                                    static_cast<std::int32_t>(height), 8);
    if (!header) {
        std::printf("error: write '%s'\n", file_name);
        return -1;
    }
    const auto pixels = static_cast<std::size_t>(width * height);

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(file_name, "wb"), &std::fclose);
    if (!file) {
        std::printf("error: open '%s'\n", file_name);
        return -1;
    }
    std::setvbuf(file.get(), output_buffer.data(), _IOFBF, output_buffer.size());
    const status written = write_bitmap(file.get(), *header, room_palette, image.first(pixels));
    if (!written) print_failure(written.error());
    // The buffered tail reaches the disk only at the close, so its result counts too.
    const int closed = std::fclose(file.release());
    if (!written || closed != 0) {
        std::printf("error: write '%s'\n", file_name);
        return -1;
    }
    return 0;
}

}  // namespace vl
