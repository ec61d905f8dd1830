// The dimmed copy of the shape sheet is only a shortcut: a room composed with
// room_sheets::dimmed_shapes must equal, byte for byte, the room composed with
// dimming pixel by pixel, for every kind of cell (underlays, objects, inverted
// objects, markers) on random rooms and sheets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bitmap.hpp"
#include "catalogue.hpp"
#include "colour.hpp"
#include "compositor.hpp"
#include "options.hpp"
#include "support/support.hpp"

namespace vl {
namespace {

using bytes = std::vector<std::uint8_t>;

using test::random_bytes;

// A room with every feature the compositor knows: bases with underlays, triggers
// and targets inside the room, enemies (object 70 among them, for the phantom and
// pirate modes), party start positions for every entrance.
std::array<std::uint8_t, room_record_size> random_room(std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255), pos(0, 10), slot(0, 15);
    constexpr std::array<int, 12> interesting = {49, 50, 51, 52, 23, 25, 55, 56, 60, 74, 70, 5};
    std::array<std::uint8_t, room_record_size> room{};
    for (std::size_t i = 0; i < 121; ++i)
        room[record_tiles + i] = static_cast<std::uint8_t>(
            byte(rng) < 128 ? interesting[static_cast<std::size_t>(byte(rng)) % 12] : byte(rng));
    auto cell = [&] { return static_cast<std::uint8_t>(pos(rng) * 16 + pos(rng)); };
    for (std::size_t k = 0; k < 4; ++k) {
        room[record_triggers + 4 * k] = static_cast<std::uint8_t>(byte(rng));
        room[record_triggers + 4 * k + 1] = static_cast<std::uint8_t>(cell() | 1);
        room[record_triggers + 4 * k + 2] = cell();
        room[record_triggers + 4 * k + 3] = cell();
    }
    for (std::size_t s = 0; s < 16; ++s) {
        room[record_monster_tiles + s] = static_cast<std::uint8_t>(slot(rng) < 6 ? 70 : byte(rng));
        room[record_monster_columns + s] = static_cast<std::uint8_t>(pos(rng));
    }
    for (std::size_t at = record_party; at < record_tiles; ++at)
        room[at] = static_cast<std::uint8_t>(pos(rng));
    return room;
}

struct case_options {
    const char* name;
    int trick_mode;
    int object_mode;
    unsigned switch_style;
    unsigned change_style;
    bool with_mask;
    int direction;
};

// clang-format off
constexpr std::array<case_options, 8> cases = {{
    // name                     trick       objects         switch style  change style           mask  dir
    {"trick plain, no mask",    trick_on,   object_plain,   0,            0,                     false, 0},
    {"trick markers, mask",     trick_on,   object_plain,   mark_border,  mark_bg_mesh,          true,  1},
    {"trick pirate, mask",      trick_on,   object_pirate,  mark_mesh,    mark_border,           true,  2},
    {"trick pirate, no mask",   trick_on,   object_pirate,  mark_bg,      mark_mesh,             false, 3},
    {"mark phantom, mask",      trick_mark, object_phantom, mark_bg_mesh, mark_bg,               true,  4},
    {"mark plain, no mask",     trick_mark, object_plain,   mark_border,  mark_border|mark_bg,   false, 1},
    {"mark pirate, mask",       trick_mark, object_pirate,  0,            mark_mesh|mark_bg_mesh, true, 0},
    {"trick phantom, no mask",  trick_on,   object_phantom, mark_mesh,    mark_bg_mesh,          false, 2},
}};
// clang-format on

// The options of a case: half-tone and enemies always on.
render_options half_tone_options(const case_options& c) {
    render_options options;
    options.trick_mode = c.trick_mode;
    options.half_tone = true;
    options.draw_enemies = true;
    options.object_mode = c.object_mode;
    options.switch_style = c.switch_style;
    options.change_style = c.change_style;
    options.direction = c.direction;
    return options;
}

// Sheets dimmed pixel by pixel (no dimmed copy), with the case's mask choice.
room_sheets sheets_for(const case_options& c, std::span<const std::uint8_t> shapes,
                       std::span<const std::uint8_t> mask, std::int32_t cw, std::int32_t ch) {
    room_sheets sheets;
    sheets.shapes = shapes;
    if (c.with_mask) sheets.mask = mask;
    sheets.cell_width = cw;
    sheets.cell_height = ch;
    sheets.marker_color = {11, 22, 33, 44, 55, 66};
    return sheets;
}

TEST(chamber_dimmed_sheet, dimmed_sheet_gives_the_same_rooms_as_dimming_each_pixel) {
    std::mt19937 rng(20240601);
    for (const auto& [cw, ch] : {std::pair{4, 3}, std::pair{7, 5}, std::pair{16, 16}}) {
        const std::size_t sheet_bytes = 256u * static_cast<std::size_t>(cw * ch);
        // One extra cell row, as a taller sheet has: only the first 16 are dimmed.
        const bytes shapes = random_bytes(rng, sheet_bytes + 16u * cw * ch, 255);
        const bytes mask = random_bytes(rng, sheet_bytes, 1);
        const bytes dimmed = dim_shapes(shapes, cw, ch);
        ASSERT_EQ(dimmed.size(), sheet_bytes);
        for (std::size_t i = 0; i < sheet_bytes; i += 97)
            ASSERT_EQ(dimmed[i], halftone_table[shapes[i]]);

        for (const case_options& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", cell " + std::to_string(cw) + "x" +
                         std::to_string(ch));
            const render_options options = half_tone_options(c);
            const room_sheets per_pixel = sheets_for(c, shapes, mask, cw, ch);
            room_sheets from_dimmed = per_pixel;
            from_dimmed.dimmed_shapes = dimmed;

            const std::size_t image_bytes = 121u * static_cast<std::size_t>(cw * ch);
            int dimmed_rooms = 0;
            // Plain rows and variant rows (with earlier stages applied) alike.
            for (std::size_t r = 0; r < room_catalogue.size(); r += 5) {
                const room_entry& row = room_catalogue[r];
                const auto room = random_room(rng);
                const room_record record(room);
                bytes expected(image_bytes, 0xEE), actual(image_bytes, 0x11), bright(image_bytes);
                phantom_generator a(static_cast<std::uint32_t>(r)),
                    b(static_cast<std::uint32_t>(r));
                compose_room(row, record, options, per_pixel, expected, a);
                compose_room(row, record, options, from_dimmed, actual, b);
                ASSERT_EQ(actual, expected) << "catalogue row " << r;

                render_options undimmed = options;
                undimmed.half_tone = false;
                phantom_generator c2(static_cast<std::uint32_t>(r));
                compose_room(row, record, undimmed, from_dimmed, bright, c2);
                if (bright != expected) ++dimmed_rooms;
            }
            EXPECT_GT(dimmed_rooms, 0) << "half-tone never showed";
        }
    }
}

// A dimmed span too small for the sheet is ignored, not read beyond its end.
TEST(chamber_dimmed_sheet, short_dimmed_sheet_falls_back_to_dimming_each_pixel) {
    std::mt19937 rng(7);
    const int cw = 5, ch = 4;
    const bytes shapes = random_bytes(rng, 256u * cw * ch, 255);
    const bytes wrong(256u * cw * ch - 1, 0);  // all 0: would show if used
    render_options options;
    options.trick_mode = trick_on;
    options.half_tone = true;
    room_sheets plain;
    plain.shapes = shapes;
    plain.cell_width = cw;
    plain.cell_height = ch;
    room_sheets short_dimmed = plain;
    short_dimmed.dimmed_shapes = wrong;
    const auto room = random_room(rng);
    bytes expected(121u * cw * ch), actual(121u * cw * ch);
    phantom_generator a(1), b(1);
    compose_room(room_catalogue[0], room_record(room), options, plain, expected, a);
    compose_room(room_catalogue[0], room_record(room), options, short_dimmed, actual, b);
    EXPECT_EQ(actual, expected);
    EXPECT_TRUE(dim_shapes(wrong, cw, ch).empty());
    EXPECT_TRUE(dim_shapes(shapes, 0, ch).empty());
}

// Cells dimmed on demand: rooms composed one after another share one dimmed_cells,
// whose memory starts as noise, so a cell taken before it was dimmed (or marked
// ready without being dimmed) shows. Each room must equal the room dimmed pixel
// by pixel and the room made from the whole dimmed sheet, in an image and in a
// picture file alike; cells no picture took stay untouched.
TEST(chamber_dimmed_sheet, cells_dimmed_on_demand_give_the_same_rooms) {
    std::mt19937 rng(777);
    for (const auto& [cw, ch] : {std::pair{6, 6}, std::pair{5, 3}, std::pair{16, 16}}) {
        const std::size_t sheet_bytes = 256u * static_cast<std::size_t>(cw * ch);
        const bytes shapes = random_bytes(rng, sheet_bytes, 255);
        const bytes mask = random_bytes(rng, sheet_bytes, 1);
        const bytes whole = dim_shapes(shapes, cw, ch);
        const std::size_t image_bytes = 121u * static_cast<std::size_t>(cw * ch);
        const std::size_t width = 11u * static_cast<std::size_t>(cw);
        const std::size_t height = 11u * static_cast<std::size_t>(ch);

        for (const case_options& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", cell " + std::to_string(cw) + "x" +
                         std::to_string(ch));
            const render_options options = half_tone_options(c);
            const room_sheets per_pixel = sheets_for(c, shapes, mask, cw, ch);
            room_sheets from_whole = per_pixel;
            from_whole.dimmed_shapes = whole;

            // Two sets of cells: one for images, one for picture files.
            const bytes start = random_bytes(rng, sheet_bytes, 255);
            bytes image_cells = start, file_cells = start;
            dimmed_cells image_dimmed{image_cells, {}};
            dimmed_cells file_dimmed{file_cells, {}};
            room_sheets on_demand = per_pixel;
            on_demand.dimmed_on_demand = &image_dimmed;
            room_sheets on_demand_file = per_pixel;
            on_demand_file.dimmed_on_demand = &file_dimmed;
            room_canvas canvas;
            ASSERT_EQ(init_room_file(on_demand_file, canvas), 0);
            bitmap_image& picture = canvas.file;

            for (std::size_t r = 0; r < room_catalogue.size(); r += 11) {
                const room_entry& row = room_catalogue[r];
                const auto room = random_room(rng);
                const room_record record(room);
                const auto seed = static_cast<std::uint32_t>(r + 3);
                bytes expected(image_bytes, 0xEE), whole_image(image_bytes, 0x22),
                    actual(image_bytes, 0x11);
                phantom_generator a(seed), b(seed), d(seed), e(seed);
                compose_room(row, record, options, per_pixel, expected, a);
                compose_room(row, record, options, from_whole, whole_image, b);
                compose_room(row, record, options, on_demand, actual, d);
                compose_room(row, record, options, on_demand_file, canvas, e);
                ASSERT_EQ(whole_image, expected) << "catalogue row " << r;
                ASSERT_EQ(actual, expected) << "catalogue row " << r;
                bytes in_file;
                for (std::size_t y = 0; y < height; ++y)
                    in_file.insert(in_file.end(), picture.row(y), picture.row(y) + width);
                ASSERT_EQ(in_file, expected) << "catalogue row " << r << " (picture file)";
            }
            EXPECT_EQ(image_dimmed.ready, file_dimmed.ready);
            EXPECT_GT(image_dimmed.ready.count(), 0u) << "no cell was dimmed";
            // Ready cells hold the dimmed pixels; the others were not touched.
            for (int tile = 0; tile < 256; ++tile) {
                const bool ready = image_dimmed.ready[static_cast<std::size_t>(tile)];
                for (int py = 0; py < ch; ++py) {
                    const std::size_t at = static_cast<std::size_t>(
                        ((tile >> 4) * ch + py) * 16 * cw + (tile & 15) * cw);
                    for (std::size_t px = at; px < at + static_cast<std::size_t>(cw); ++px) {
                        ASSERT_EQ(image_cells[px], ready ? whole[px] : start[px])
                            << "tile " << tile << (ready ? " (ready)" : " (not used)");
                        ASSERT_EQ(file_cells[px], image_cells[px]) << "tile " << tile;
                    }
                }
            }
        }
    }
}

// Without half-tone, or without tricks, no cell is dimmed.
TEST(chamber_dimmed_sheet, no_cell_is_dimmed_for_pictures_shown_bright) {
    std::mt19937 rng(8);
    const int cw = 4, ch = 4;
    const bytes shapes = random_bytes(rng, 256u * cw * ch, 255);
    bytes cells(256u * cw * ch, 0x5A);
    dimmed_cells dimmed{cells, {}};
    room_sheets sheets;
    sheets.shapes = shapes;
    sheets.cell_width = cw;
    sheets.cell_height = ch;
    sheets.dimmed_on_demand = &dimmed;
    for (const auto& [trick, half] : {std::pair{trick_on, false}, std::pair{trick_off, true}}) {
        render_options options;
        options.trick_mode = trick;
        options.half_tone = half;
        const auto room = random_room(rng);
        bytes image(121u * cw * ch);
        phantom_generator phantom(1);
        compose_room(room_catalogue[0], room_record(room), options, sheets, image, phantom);
    }
    EXPECT_EQ(dimmed.ready.count(), 0u);
    EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](std::uint8_t v) { return v == 0x5A; }));
}

}  // namespace
}  // namespace vl
