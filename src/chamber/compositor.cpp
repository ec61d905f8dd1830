#include "compositor.hpp"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "bitmap.hpp"
#include "colour.hpp"

namespace vl {
namespace {

constexpr int room_cells = 11;
constexpr int sheet_cells = 16;
constexpr int no_tile = -1;

// Bases that let the floor show through their transparent pixels.
//   base tile            underlay
constexpr std::array<int, 256> underlay_table = [] {
    std::array<int, 256> table{};
    table.fill(no_tile);
    for (int tile : {49, 50, 51, 52}) table[tile] = 2;  // floor
    for (int tile : {23, 25}) table[tile] = 0;
    table[55] = 4;
    for (int tile : {56, 60, 74}) table[tile] = 62;
    return table;
}();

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

int enemy_at(room_record record, int x, int y, bool translate) {
    int enemy = 0;
    for (std::size_t slot = 0; slot < 16; ++slot) {
        const std::uint8_t tile = record[record_monster_tiles + slot];
        if (tile != 0 && record[record_monster_columns + slot] == x &&
            record[record_monster_rows + slot] == y)
            enemy = tile_code(tile, translate);
    }
    return enemy;
}

// Object of the party member standing on the cell, or 0. Slots end at the first
// empty one; a class index outside 0..7 cannot come from the command line and is
// taken as the end of the party too, so the tile stays inside the sheet.
int party_at(room_record record, const render_options& options, int x, int y) {
    if (options.direction < 1 || options.direction > 4) return 0;
    const std::size_t block = record_party + 16 * static_cast<std::size_t>(options.direction);
    int member = 0;
    for (std::size_t slot = 0; slot < 8; ++slot) {
        const int order = options.party_order[slot];
        if (order < 0 || order > 7) break;
        if (record[block + slot] == x && record[block + 8 + slot] == y) member = 32 + 2 * order;
    }
    return member;
}

cell_plan resolve_cell(int x, int y, const room_entry& row, room_record record,
                       const render_options& options, phantom_generator& phantom) {
    const bool translate = translates_tiles(options.port);
    cell_plan cell;
    cell.base_tile =
        tile_code(record[record_tiles + 11 * static_cast<std::size_t>(y) + x], translate);

    // cell_pos 0 means "no cell" in trigger entries, so column 0, row 0 never takes part.
    const int cell_pos = x * 16 + y;
    if (options.trick_mode != trick_off && cell_pos != 0)
        resolve_tricks(cell, cell_pos, row, record, options, translate);

    if (options.draw_enemies) {
        const int enemy = enemy_at(record, x, y, translate);
        if (cell.object_tile == 0 && enemy != 0) cell.object_tile = enemy;
    }
    const int member = party_at(record, options, x, y);
    if (member != 0) cell.object_tile = member;

    cell.under_tile = underlay_table[static_cast<std::size_t>(cell.base_tile)];

    if (cell.object_tile == 0) cell.object_tile = no_tile;
    if (options.mimic && cell.object_tile >= 172 && cell.object_tile <= 174) cell.object_tile = 175;
    if (options.object_mode == object_phantom && cell.object_tile == 70)
        cell.object_tile = 70 + static_cast<int>(phantom() & 1);
    return cell;
}

// Everything the pixel loop of one cell needs, decided once per cell.
struct cell_paint {
    bool switch_border, change_border, switch_mesh, change_mesh;
    bool switch_bg, switch_bg_mesh, change_bg, change_bg_mesh;
    bool pirate;    // object 70 drawn inverted
    bool halftone;  // dimmed: a trick picture's cell that is neither trigger nor target
    bool plain;     // nothing but the base picture: rows are copied
};

cell_paint paint_of(const cell_plan& cell, const render_options& options, bool has_mask) {
    const unsigned sw = cell.is_trigger ? options.switch_style : 0;
    const unsigned ch = cell.is_target ? options.change_style : 0;
    cell_paint paint{};
    paint.switch_border = (sw & mark_border) != 0;
    paint.change_border = (ch & mark_border) != 0;
    paint.switch_mesh = (sw & mark_mesh) != 0;
    paint.change_mesh = (ch & mark_mesh) != 0;
    paint.switch_bg = (sw & mark_bg) != 0;
    paint.switch_bg_mesh = (sw & mark_bg_mesh) != 0;
    paint.change_bg = (ch & mark_bg) != 0;
    paint.change_bg_mesh = (ch & mark_bg_mesh) != 0;
    paint.pirate = cell.object_tile == 70 && options.object_mode == object_pirate;
    paint.halftone =
        options.trick_mode != trick_off && options.half_tone && !cell.is_trigger && !cell.is_target;
    const bool markers = ((sw | ch) & (mark_border | mark_mesh | mark_bg | mark_bg_mesh)) != 0;
    paint.plain = !markers && !paint.halftone && cell.object_tile == no_tile &&
                  (cell.under_tile == no_tile || !has_mask);
    return paint;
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
    const std::size_t cell_w = static_cast<std::size_t>(cw);
    const std::size_t cell_h = static_cast<std::size_t>(ch);
    const std::size_t sheet_stride = sheet_cells * cell_w;  // bytes of one sheet pixel row
    const std::size_t sheet_bytes = sheet_stride * sheet_cells * cell_h;
    const std::size_t image_stride = room_cells * cell_w;
    if (sheets.shapes.size() < sheet_bytes || image.size() < image_stride * room_cells * cell_h)
        return;
    const bool has_mask = !sheets.mask.empty();
    if (has_mask && sheets.mask.size() < sheet_bytes) return;

    // All cells are resolved first, in cell order, so the phantom draws follow it.
    std::array<cell_plan, room_cells * room_cells> plans;
    for (int y = 0; y < room_cells; ++y)
        for (int x = 0; x < room_cells; ++x)
            plans[static_cast<std::size_t>(y * room_cells + x)] =
                resolve_cell(x, y, row, record, options, phantom);

    // Offset of pixel (0, 0) of a tile's picture in a sheet.
    auto tile_origin = [&](int tile) {
        const auto t = static_cast<std::size_t>(tile);
        return (t >> 4) * cell_h * sheet_stride + (t & 15) * cell_w;
    };
    const std::uint8_t* shapes = sheets.shapes.data();
    const std::uint8_t* mask = has_mask ? sheets.mask.data() : nullptr;
    const auto& marker = sheets.marker_color;

    for (int y = 0; y < room_cells; ++y) {
        for (int x = 0; x < room_cells; ++x) {
            const cell_plan& cell = plans[static_cast<std::size_t>(y * room_cells + x)];
            const cell_paint paint = paint_of(cell, options, has_mask);
            const std::size_t base_origin = tile_origin(cell.base_tile);
            std::uint8_t* out = image.data() + static_cast<std::size_t>(y) * cell_h * image_stride +
                                static_cast<std::size_t>(x) * cell_w;

            if (paint.plain) {
                for (std::size_t py = 0; py < cell_h; ++py)
                    std::memcpy(out + py * image_stride, shapes + base_origin + py * sheet_stride,
                                cell_w);
                continue;
            }

            // Underlays show only through transparent base pixels, so need a mask.
            const bool has_under = has_mask && cell.under_tile != no_tile;
            const bool has_object = cell.object_tile != no_tile;
            const std::size_t under_origin = has_under ? tile_origin(cell.under_tile) : 0;
            const std::size_t object_origin = has_object ? tile_origin(cell.object_tile) : 0;

            for (std::int32_t py = 0; py < ch; ++py) {
                const std::size_t row_offset = static_cast<std::size_t>(py) * sheet_stride;
                const std::uint8_t* base_row = shapes + base_origin + row_offset;
                const std::uint8_t* under_row =
                    has_under ? shapes + under_origin + row_offset : nullptr;
                const std::uint8_t* base_mask_row =
                    has_mask ? mask + base_origin + row_offset : nullptr;
                const std::uint8_t* object_row =
                    has_object ? shapes + object_origin + row_offset : nullptr;
                const std::uint8_t* object_mask_row =
                    has_object && has_mask ? mask + object_origin + row_offset : nullptr;
                std::uint8_t* out_row = out + static_cast<std::size_t>(py) * image_stride;
                const bool row_border = py < 2 || py >= ch - 2;

                for (std::int32_t px = 0; px < cw; ++px) {
                    const bool border = row_border || px < 2 || px >= cw - 2;
                    const bool odd = ((px + py) & 1) != 0;
                    std::uint8_t c;
                    if (border && paint.switch_border)
                        c = marker[switch_border];
                    else if (border && paint.change_border)
                        c = marker[change_border];
                    else if (odd && paint.switch_mesh)
                        c = marker[switch_mesh];
                    else if (odd && paint.change_mesh)
                        c = marker[change_mesh];
                    else if (object_row && (!object_mask_row || object_mask_row[px] == 0)) {
                        c = object_row[px];
                        if (paint.pirate && c != 0) c = inverse_table[c];
                    } else if (under_row && base_mask_row[px] != 0)
                        c = under_row[px];
                    else
                        c = base_row[px];

                    if (c == 0) {
                        if (paint.switch_bg || (paint.switch_bg_mesh && !odd))
                            c = marker[switch_bg];
                        else if (paint.change_bg || (paint.change_bg_mesh && !odd))
                            c = marker[change_bg];
                    }
                    if (paint.halftone) c = halftone_table[c];
                    out_row[px] = c;
                }
            }
        }
    }
}

int write_room(const char* file_name, const room_sheets& sheets,
               std::span<const std::uint8_t> image) {
    const std::uint32_t width = room_cells * static_cast<std::uint32_t>(sheets.cell_width);
    const std::int32_t height = room_cells * sheets.cell_height;
    bitmap_info info;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (sheets.cell_width <= 0 || sheets.cell_height <= 0 || image.size() < pixels ||
        init_bitmap_header(info, width, height, 8) < 0) {
        std::printf("error: write '%s'\n", file_name);
        return -1;
    }

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(file_name, "wb"), &std::fclose);
    if (!file) {
        std::printf("error: open '%s'\n", file_name);
        return -1;
    }
    const int written = write_bitmap(file.get(), info, room_palette, image.first(pixels));
    // The buffered tail reaches the disk only at the close, so its result counts too.
    const int closed = std::fclose(file.release());
    if (written < 0 || closed != 0) {
        std::printf("error: write '%s'\n", file_name);
        return -1;
    }
    return 0;
}

}  // namespace vl
