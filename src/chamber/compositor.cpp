#include "compositor.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "bitmap.hpp"
#include "chamber.hpp"
#include "colour.hpp"

namespace vl {
namespace {

constexpr int room_cells_across = 11;
constexpr std::size_t cell_count = room_cells_across * room_cells_across;
constexpr int no_tile = -1;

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

bool translates_tiles(port p) { return port_info(p).translates_tiles; }

// Codes read from a record are translated on the ports whose data use other codes.
int tile_code(std::uint8_t code, bool translate) { return translate ? tile_xlat[code] : code; }

// A replacement tile goes into the floor (codes up to 127) or becomes the object.
void apply_trigger(cell_content& cell, int tile) {
    if (tile <= 127)
        cell.base_tile = tile;
    else
        cell.object_tile = tile;
}

void resolve_tricks(cell_content& cell, int cell_pos, const room_entry& row, room_record record,
                    const render_options& options, bool translate) {
    if (row.kind == room_kind::variant) {
        // The changes of earlier stages are already in effect, unmarked.
        for (std::int32_t number : row.applied_triggers) {
            if (number < 1 || number > 4) continue;
            const trigger_entry entry = trigger_at(record, number - 1);
            if (entry.targets(cell_pos)) apply_trigger(cell, tile_code(entry.tile, translate));
        }
    }
    // The marked triggers: a room's first picture marks all of them and, with
    // trick_mode::apply, puts their changes down; a variant puts down those of its stage.
    const std::array<bool, 4> marked = marked_triggers(row, record, options);
    const bool apply = changes_applied(row, options);
    for (int k = 0; k < 4; ++k) {
        if (!marked[static_cast<std::size_t>(k)]) continue;
        const trigger_entry entry = trigger_at(record, k);
        if (entry.targets(cell_pos)) {
            cell.is_target = true;
            if (apply) apply_trigger(cell, tile_code(entry.tile, translate));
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
    std::array<int, cell_count> enemy{};
    std::array<int, cell_count> member{};
};

cell_objects objects_of(room_record record, const render_options& options, bool translate) {
    cell_objects objects;
    constexpr std::size_t nowhere = cell_count;
    auto at = [](std::uint8_t x, std::uint8_t y) {
        return x < room_cells_across && y < room_cells_across
                   ? static_cast<std::size_t>(y * room_cells_across + x)
                   : nowhere;
    };
    for (std::size_t slot = 0; slot < 16; ++slot) {
        const std::uint8_t tile = record[record_monster_tiles + slot];
        const std::size_t cell =
            at(record[record_monster_columns + slot], record[record_monster_rows + slot]);
        if (tile != 0 && cell != nowhere) objects.enemy[cell] = tile_code(tile, translate);
    }
    if (options.direction == direction::none || options.direction > direction::west) return objects;
    const std::size_t block = party_block(options.direction);
    for (std::size_t slot = 0; slot < 8; ++slot) {
        const int order = options.party_order[slot];
        if (order < 0 || order > 7) break;
        const std::size_t cell = at(record[block + slot], record[block + 8 + slot]);
        if (cell != nowhere) objects.member[cell] = 32 + 2 * order;
    }
    return objects;
}

// Fills a fresh cell in place: a content returned by value was copied through
// the stack with overlapping loads that stall on the stores just made.
void resolve_cell(int x, int y, const room_entry& row, room_record record,
                  const render_options& options, const cell_objects& objects,
                  phantom_generator& phantom, cell_content& cell) {
    const bool translate = translates_tiles(options.port);
    cell.base_tile =
        tile_code(record[record_tiles + 11 * static_cast<std::size_t>(y) + x], translate);

    // cell_pos 0 means "no cell" in trigger entries, so column 0, row 0 never takes part.
    const int cell_pos = x * 16 + y;
    if (options.trick_mode != trick_mode::off && cell_pos != 0)
        resolve_tricks(cell, cell_pos, row, record, options, translate);

    const auto here = static_cast<std::size_t>(y * room_cells_across + x);
    if (options.draw_enemies) {
        const int enemy = objects.enemy[here];
        if (cell.object_tile == 0 && enemy != 0) cell.object_tile = enemy;
    }
    const int member = objects.member[here];
    if (member != 0) cell.object_tile = member;

    cell.under_tile = underlay_of(cell.base_tile);

    if (cell.object_tile == 0) cell.object_tile = no_tile;
    if (options.mimic && cell.object_tile >= 172 && cell.object_tile <= 174) cell.object_tile = 175;
    if (options.object_mode == object_mode::phantom && cell.object_tile == 70)
        cell.object_tile = 70 + static_cast<int>(phantom() & 1);
}

// Every cell, into cells as constructed, in cell order so that the phantom draws
// follow it.
void resolve_cells(const room_entry& row, room_record record, const render_options& options,
                   phantom_generator& phantom, room_cells& cells) {
    const cell_objects objects = objects_of(record, options, translates_tiles(options.port));
    for (int y = 0; y < room_cells_across; ++y)
        for (int x = 0; x < room_cells_across; ++x)
            resolve_cell(x, y, row, record, options, objects, phantom,
                         cells[static_cast<std::size_t>(y * room_cells_across + x)]);
}

// How the pixels of one cell are drawn, decided once per cell. The markers are
// reduced to the colour each kind of pixel takes, 0 standing for "none": a switch
// marker hides a change marker of the same kind, and the background only replaces
// pixels of colour 0, so filling 0 with 0 changes nothing.
struct cell_drawing {
    bool border;                 // a border style applies
    std::uint8_t border_colour;  // its colour
    bool mesh;                   // a mesh style applies (odd pixels)
    std::uint8_t mesh_colour;
    std::uint8_t bg_even;  // background for 0 pixels where px + py is even
    std::uint8_t bg_odd;   // ... and where it is odd (bg-mesh leaves those alone)
    bool pirate;           // object 70 drawn inverted
    bool dim_pixels;       // dimmed pixel by pixel once layered
    bool from_dimmed;      // dimmed by taking the pictures from the dimmed cells
    bool copy_only;        // one picture shows unchanged: its rows are copied
    int copy_tile;         // that picture: the object when it covers the cell, else the base
};

cell_drawing drawing_of(const cell_content& cell, const render_options& options, bool has_mask,
                        const std::array<std::uint8_t, 6>& marker) {
    const unsigned sw = cell.is_trigger ? options.switch_style : 0;
    const unsigned ch = cell.is_target ? options.change_style : 0;
    cell_drawing drawing{};
    drawing.border = ((sw | ch) & mark_border) != 0;
    drawing.border_colour = (sw & mark_border) ? marker[switch_border] : marker[change_border];
    drawing.mesh = ((sw | ch) & mark_mesh) != 0;
    drawing.mesh_colour = (sw & mark_mesh) ? marker[switch_mesh] : marker[change_mesh];
    if (sw & (mark_bg | mark_bg_mesh))
        drawing.bg_even = marker[switch_bg];
    else if (ch & (mark_bg | mark_bg_mesh))
        drawing.bg_even = marker[change_bg];
    if (sw & mark_bg)
        drawing.bg_odd = marker[switch_bg];
    else if (ch & mark_bg)
        drawing.bg_odd = marker[change_bg];
    drawing.pirate = layers_of(cell, options, has_mask).pirate;
    // A dimmed cell (a trick picture's cell that is neither trigger nor target) has no
    // markers, and dimming is one table look-up per pixel, so layering dimmed pictures
    // gives what dimming the layered pixels gives. Not so for an inverted object,
    // which is inverted before it is dimmed: that cell is dimmed pixel by pixel.
    const bool dim = options.trick_mode != trick_mode::off && options.half_tone &&
                     !cell.is_trigger && !cell.is_target;
    drawing.from_dimmed = dim && !drawing.pirate;
    drawing.dim_pixels = dim && drawing.pirate;

    const bool markers = ((sw | ch) & (mark_border | mark_mesh | mark_bg | mark_bg_mesh)) != 0;
    // Without a mask sheet an object hides the whole cell; without an object and
    // without an underlay showing through, the base does.
    const bool has_object = cell.object_tile != no_tile;
    const bool one_picture = has_object ? !has_mask : (cell.under_tile == no_tile || !has_mask);
    drawing.copy_only = !markers && !drawing.dim_pixels && !drawing.pirate && one_picture;
    drawing.copy_tile = has_object ? cell.object_tile : cell.base_tile;
    return drawing;
}

// The canvas's record of a cell drawn so; see drawn_cell.
drawn_cell record_of(const cell_content& cell, const cell_drawing& drawing) {
    drawn_cell record;
    record.drawn = true;
    record.base_tile = static_cast<std::int16_t>(cell.base_tile);
    record.object_tile = static_cast<std::int16_t>(cell.object_tile);
    record.style = static_cast<std::uint8_t>(drawing.copy_only | drawing.from_dimmed << 1 |
                                             drawing.dim_pixels << 2 | drawing.pirate << 3 |
                                             drawing.border << 4 | drawing.mesh << 5);
    record.border_colour = drawing.border_colour;
    record.mesh_colour = drawing.mesh_colour;
    record.bg_even = drawing.bg_even;
    record.bg_odd = drawing.bg_odd;
    return record;
}

// The sheets as composition reads them, checked once per room.
struct sheet_view {
    const std::uint8_t* shapes;
    const std::uint8_t* mask;  // null: no mask sheet
    dimmed_cells* dimmed;      // null: none
    std::size_t cell_w;
    std::size_t cell_h;
    std::size_t stride;  // bytes of one sheet pixel row
    std::array<std::uint8_t, 6> marker;

    // Offset of pixel (0, 0) of a tile's picture in a sheet.
    std::size_t origin(int tile) const {
        const auto t = static_cast<std::size_t>(tile);
        return (t >> 4) * cell_h * stride + (t & 15) * cell_w;
    }
    // The same in the dimmed cells, whose rows are cell_w bytes apart.
    std::size_t dimmed_origin(int tile) const {
        return static_cast<std::size_t>(tile) * cell_w * cell_h;
    }
};

// Nothing when a sheet is too small for 16 x 16 cells of the cell size; dimmed
// cells too small for them are taken as none.
std::optional<sheet_view> view_of(const room_sheets& sheets) {
    if (sheets.cell_width <= 0 || sheets.cell_height <= 0) return std::nullopt;
    const auto cell_w = static_cast<std::size_t>(sheets.cell_width);
    const auto cell_h = static_cast<std::size_t>(sheets.cell_height);
    const std::size_t stride = room_sheet_cells * cell_w;
    const std::size_t sheet_bytes = stride * room_sheet_cells * cell_h;
    if (sheets.shapes.size() < sheet_bytes) return std::nullopt;
    const bool has_mask = !sheets.mask.empty();
    if (has_mask && sheets.mask.size() < sheet_bytes) return std::nullopt;
    dimmed_cells* dimmed = sheets.dimmed;
    if (dimmed && dimmed->pixels.size() < sheet_bytes) dimmed = nullptr;
    return sheet_view{sheets.shapes.data(),
                      has_mask ? sheets.mask.data() : nullptr,
                      dimmed,
                      cell_w,
                      cell_h,
                      stride,
                      sheets.marker_color};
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

// Eight pixels per step: a 0 byte takes the background of its parity, the others
// keep their value (OR with 0 changes nothing).
void fill_background(const cell_drawing& drawing, std::int32_t py, std::int32_t cw,
                     std::uint8_t* out) {
    const std::uint8_t first = (py & 1) ? drawing.bg_odd : drawing.bg_even;
    const std::uint8_t second = (py & 1) ? drawing.bg_even : drawing.bg_odd;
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
        if (out[px] == 0) out[px] = ((px + py) & 1) ? drawing.bg_odd : drawing.bg_even;
}

// Markers, background and half-tone over a layered pixel row py of a cell.
void finish_row(const cell_drawing& drawing, std::int32_t py, std::int32_t cw, std::int32_t ch,
                std::uint8_t* out) {
    const bool row_border = py < 2 || py >= ch - 2;
    if (drawing.border) {
        // Two pixels on each side, or the whole row in the top and bottom two rows.
        if (row_border || cw <= 4) {
            std::memset(out, drawing.border_colour, static_cast<std::size_t>(cw));
        } else {
            out[0] = out[1] = out[cw - 2] = out[cw - 1] = drawing.border_colour;
        }
    }
    if (drawing.mesh) {
        // Odd pixels: px + py odd. A border, where there is one, stays on top.
        const bool skip_border = drawing.border;
        if (!(skip_border && row_border)) {
            for (std::int32_t px = (py & 1) ? 0 : 1; px < cw; px += 2)
                if (!skip_border || (px >= 2 && px < cw - 2)) out[px] = drawing.mesh_colour;
        }
    }
    if (drawing.bg_even | drawing.bg_odd) fill_background(drawing, py, cw, out);
    if (drawing.dim_pixels) {
        for (std::int32_t px = 0; px < cw; ++px) out[px] = halftone_table[out[px]];
    }
}

// Dims the tile's cell of the dimmed cells before its first use.
void ensure_dimmed(const sheet_view& view, int tile) {
    if (tile < 0 || tile > 255) return;
    dimmed_cells& dimmed = *view.dimmed;
    if (dimmed.ready[static_cast<std::size_t>(tile)]) return;
    const std::uint8_t* in = view.shapes + view.origin(tile);
    std::uint8_t* out = dimmed.pixels.data() + view.dimmed_origin(tile);
    for (std::size_t py = 0; py < view.cell_h; ++py, in += view.stride, out += view.cell_w)
        for (std::size_t px = 0; px < view.cell_w; ++px) out[px] = halftone_table[in[px]];
    dimmed.ready.set(static_cast<std::size_t>(tile));
}

// Paints one cell whose top left pixel is out, with picture rows image_stride
// bytes apart.
void paint_cell(const cell_content& cell, const cell_drawing& drawing, const sheet_view& view,
                std::uint8_t* out, std::ptrdiff_t image_stride) {
    // The pictures come from the sheet or from the dimmed cells, each with its
    // own layout; the mask always from the mask sheet.
    const bool dimmed = drawing.from_dimmed;
    const std::uint8_t* shapes = dimmed ? view.dimmed->pixels.data() : view.shapes;
    const std::size_t shapes_stride = dimmed ? view.cell_w : view.stride;
    const auto shapes_origin = [&](int tile) {
        return dimmed ? view.dimmed_origin(tile) : view.origin(tile);
    };
    if (dimmed) {
        if (drawing.copy_only) {
            ensure_dimmed(view, drawing.copy_tile);
        } else {
            ensure_dimmed(view, cell.base_tile);
            if (view.mask) ensure_dimmed(view, cell.under_tile);
            ensure_dimmed(view, cell.object_tile);
        }
    }
    if (drawing.copy_only) {
        copy_cell(out, image_stride, shapes + shapes_origin(drawing.copy_tile), shapes_stride,
                  view.cell_w, view.cell_h);
        return;
    }

    const std::uint8_t* mask = view.mask;
    const bool has_under = shown_underlay(cell, mask != nullptr) != no_tile;
    const bool has_object = cell.object_tile != no_tile;
    const std::size_t base_origin = shapes_origin(cell.base_tile);
    const std::size_t under_origin = has_under ? shapes_origin(cell.under_tile) : 0;
    const std::size_t object_origin = has_object ? shapes_origin(cell.object_tile) : 0;
    const std::size_t base_mask_origin = view.origin(cell.base_tile);
    const std::size_t object_mask_origin = has_object ? view.origin(cell.object_tile) : 0;
    const auto cw = static_cast<std::int32_t>(view.cell_w);
    const auto ch = static_cast<std::int32_t>(view.cell_h);
    for (std::int32_t py = 0; py < ch; ++py, out += image_stride) {
        const auto y = static_cast<std::size_t>(py);
        const std::size_t row_offset = y * shapes_stride;
        const std::size_t mask_offset = y * view.stride;
        source_rows rows{};
        rows.base = shapes + base_origin + row_offset;
        if (mask) rows.base_mask = mask + base_mask_origin + mask_offset;
        if (has_under) rows.under = shapes + under_origin + row_offset;
        if (has_object) rows.object = shapes + object_origin + row_offset;
        if (has_object && mask) rows.object_mask = mask + object_mask_origin + mask_offset;
        layer_row(rows, drawing.pirate, out, view.cell_w);
        finish_row(drawing, py, cw, ch, out);
    }
}

// Cells drawn or dimmed from other sheets tell nothing about these: they are
// forgotten.
void adopt_sheets(room_canvas& canvas, const sheet_view& view) {
    if (view.dimmed && view.dimmed->source != view.shapes) {
        view.dimmed->ready.reset();
        view.dimmed->source = view.shapes;
    }
    const std::uint8_t* dimmed = view.dimmed ? view.dimmed->pixels.data() : nullptr;
    if (canvas.shapes == view.shapes && canvas.mask == view.mask && canvas.dimmed == dimmed) return;
    canvas.cells.fill(drawn_cell{});
    canvas.shapes = view.shapes;
    canvas.mask = view.mask;
    canvas.dimmed = dimmed;
}

// Whether the canvas's file is an 8-bit picture of 11 x 11 cells of the view's size.
bool fits(const bitmap_image& picture, const sheet_view& view) {
    return picture.bit_count == 8 && picture.width == room_cells_across * view.cell_w &&
           picture.height == room_cells_across * view.cell_h &&
           picture.bytes.size() >= picture.data_offset + picture.row_bytes * picture.height &&
           picture.row_bytes >= picture.width;
}

// The header of a room picture of the sheets' cell size; nothing for sizes no
// picture may have.
std::optional<bitmap_info> room_header(const room_sheets& sheets) {
    const std::int64_t width = std::int64_t{room_cells_across} * sheets.cell_width;
    const std::int64_t height = std::int64_t{room_cells_across} * sheets.cell_height;
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return std::nullopt;
    return init_bitmap_header(static_cast<std::uint32_t>(width), static_cast<std::int32_t>(height),
                              8);
}

}  // namespace

int record_tile(std::uint8_t code, port p) { return tile_code(code, translates_tiles(p)); }

trigger_entry trigger_at(room_record record, int k) {
    const std::size_t at = record_triggers + 4 * static_cast<std::size_t>(k);
    return {record[at], record[at + 1], record[at + 2], record[at + 3]};
}

std::array<bool, 4> marked_triggers(const room_entry& row, room_record record,
                                    const render_options& options) {
    std::array<bool, 4> marked{};
    if (options.trick_mode == trick_mode::off) return marked;
    for (int k = 0; k < 4; ++k) {
        const bool shown = row.kind != room_kind::variant || (row.shown_triggers & (1 << k)) != 0;
        marked[static_cast<std::size_t>(k)] = shown && trigger_at(record, k).present();
    }
    return marked;
}

bool changes_applied(const room_entry& row, const render_options& options) {
    return options.trick_mode != trick_mode::off &&
           (row.kind == room_kind::variant || options.trick_mode == trick_mode::apply);
}

cell_layers layers_of(const cell_content& cell, const render_options& options, bool has_mask) {
    cell_layers layers;
    layers.under_tile = shown_underlay(cell, has_mask);
    layers.base_tile = cell.base_tile;
    layers.object_tile = cell.object_tile;
    layers.pirate = cell.object_tile == 70 && options.object_mode == object_mode::pirate;
    return layers;
}

room_cells resolve_room(const room_entry& row, room_record record, const render_options& options,
                        phantom_generator& phantom) {
    room_cells cells{};
    resolve_cells(row, record, options, phantom, cells);
    return cells;
}

void compose_room(const room_entry& row, room_record record, const render_options& options,
                  const room_sheets& sheets, room_canvas& canvas, phantom_generator& phantom) {
    const std::optional<sheet_view> view = view_of(sheets);
    if (!view || !fits(canvas.file, *view)) return;
    const bool dims = options.trick_mode != trick_mode::off && options.half_tone;
    if (dims && !view->dimmed) return;
    compose_room(resolve_room(row, record, options, phantom), options, sheets, canvas);
}

void compose_room(const room_cells& contents, const render_options& options,
                  const room_sheets& sheets, room_canvas& canvas) {
    const std::optional<sheet_view> view = view_of(sheets);
    if (!view || !fits(canvas.file, *view)) return;
    const bool dims = options.trick_mode != trick_mode::off && options.half_tone;
    if (dims && !view->dimmed) return;
    adopt_sheets(canvas, *view);

    std::uint8_t* const top = canvas.file.row(0);
    const std::ptrdiff_t image_stride = canvas.file.stride();
    const std::ptrdiff_t cell_row_stride = image_stride * static_cast<std::ptrdiff_t>(view->cell_h);
    for (int y = 0; y < room_cells_across; ++y) {
        for (int x = 0; x < room_cells_across; ++x) {
            const auto at = static_cast<std::size_t>(y * room_cells_across + x);
            const cell_drawing drawing =
                drawing_of(contents[at], options, view->mask != nullptr, view->marker);
            const drawn_cell drawn = record_of(contents[at], drawing);
            if (canvas.cells[at] == drawn) continue;
            canvas.cells[at] = drawn;
            std::uint8_t* out =
                top + y * cell_row_stride + static_cast<std::ptrdiff_t>(x * view->cell_w);
            paint_cell(contents[at], drawing, *view, out, image_stride);
        }
    }
}

result<room_canvas> make_room_canvas(const room_sheets& sheets) {
    room_canvas canvas;
    const std::optional<bitmap_info> info = room_header(sheets);
    if (!info) return canvas;
    result<bitmap_image> file = make_bitmap_image(*info, room_palette);
    // Refused without a line: a size no picture may have, reported at the first picture.
    if (file) canvas.file = std::move(*file);
    if (!file && !file.error().unworded) return std::move(file).error();
    return canvas;
}

}  // namespace vl
