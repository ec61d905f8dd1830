// Dimmed cells are only a shortcut: a half-tone room composed in its canvas from
// cells dimmed on demand must equal, byte for byte, the reference room dimmed
// pixel by pixel, for every kind of cell (underlays, objects, inverted objects,
// markers) on random rooms and sheets.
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
#include "support/reference_room.hpp"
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
    trick_mode tricks;
    object_mode objects;
    unsigned switch_style;
    unsigned change_style;
    bool with_mask;
    direction entrance;
};

// clang-format off
constexpr std::array<case_options, 8> cases = {{
    // name                    trick               objects                switch style   change style             mask    entrance
    {"trick plain, no mask",    trick_mode::apply,  object_mode::plain,    0,             0,                       false,  direction::none},
    {"trick markers, mask",     trick_mode::apply,  object_mode::plain,    mark_border,   mark_bg_mesh,            true,   direction::north},
    {"trick pirate, mask",      trick_mode::apply,  object_mode::pirate,   mark_mesh,     mark_border,             true,   direction::east},
    {"trick pirate, no mask",   trick_mode::apply,  object_mode::pirate,   mark_bg,       mark_mesh,               false,  direction::south},
    {"mark phantom, mask",      trick_mode::mark,   object_mode::phantom,  mark_bg_mesh,  mark_bg,                 true,   direction::west},
    {"mark plain, no mask",     trick_mode::mark,   object_mode::plain,    mark_border,   mark_border|mark_bg,     false,  direction::north},
    {"mark pirate, mask",       trick_mode::mark,   object_mode::pirate,   0,             mark_mesh|mark_bg_mesh,  true,   direction::none},
    {"trick phantom, no mask",  trick_mode::apply,  object_mode::phantom,  mark_mesh,     mark_bg_mesh,            false,  direction::east},
}};
// clang-format on

// The options of a case: half-tone and enemies always on.
render_options half_tone_options(const case_options& c) {
    render_options options;
    options.trick_mode = c.tricks;
    options.half_tone = true;
    options.draw_enemies = true;
    options.object_mode = c.objects;
    options.switch_style = c.switch_style;
    options.change_style = c.change_style;
    options.direction = c.entrance;
    return options;
}

// The sheets of a case, with its mask choice and no dimmed cells yet.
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

room_canvas new_canvas(const room_sheets& sheets) {
    result<room_canvas> canvas = make_room_canvas(sheets);
    EXPECT_TRUE(canvas.ok());
    return canvas ? std::move(*canvas) : room_canvas{};
}

TEST(chamber_dimmed_sheet, dimmed_cells_give_the_rooms_of_dimming_each_pixel) {
    std::mt19937 rng(20240601);
    for (const auto& [cw, ch] : {std::pair{4, 3}, std::pair{7, 5}, std::pair{16, 16}}) {
        const std::size_t sheet_bytes = 256u * static_cast<std::size_t>(cw * ch);
        // One extra cell row, as a taller sheet has: only the first 16 are dimmed.
        const bytes shapes = random_bytes(rng, sheet_bytes + 16u * cw * ch, 255);
        const bytes mask = random_bytes(rng, sheet_bytes, 1);

        for (const case_options& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", cell " + std::to_string(cw) + "x" +
                         std::to_string(ch));
            const render_options options = half_tone_options(c);
            const room_sheets per_pixel = sheets_for(c, shapes, mask, cw, ch);
            bytes cells(sheet_bytes);
            dimmed_cells dimmed{cells, {}};
            room_sheets on_demand = per_pixel;
            on_demand.dimmed = &dimmed;
            room_canvas canvas = new_canvas(on_demand);

            int dimmed_rooms = 0;
            // Plain rows and variant rows (with earlier stages applied) alike.
            for (std::size_t r = 0; r < room_catalogue.size(); r += 5) {
                const room_entry& row = room_catalogue[r];
                const auto room = random_room(rng);
                const room_record record(room);
                phantom_generator a(static_cast<std::uint32_t>(r)),
                    b(static_cast<std::uint32_t>(r));
                const bytes expected = test::reference_room(row, record, options, per_pixel, a);
                compose_room(row, record, options, on_demand, canvas, b);
                ASSERT_EQ(test::canvas_pixels(canvas), expected) << "catalogue row " << r;

                render_options undimmed = options;
                undimmed.half_tone = false;
                phantom_generator c2(static_cast<std::uint32_t>(r));
                if (test::reference_room(row, record, undimmed, per_pixel, c2) != expected)
                    ++dimmed_rooms;
            }
            EXPECT_GT(dimmed_rooms, 0) << "half-tone never showed";
        }
    }
}

// Dimmed cells too small for the sheet are refused, neither read nor written.
TEST(chamber_dimmed_sheet, short_dimmed_cells_leave_canvas_and_cells_alone) {
    std::mt19937 rng(7);
    const int cw = 5, ch = 4;
    const bytes shapes = random_bytes(rng, 256u * cw * ch, 255);
    bytes short_cells(256u * cw * ch - 1, 0);
    dimmed_cells dimmed{short_cells, {}};
    render_options options;
    options.trick_mode = trick_mode::apply;
    options.half_tone = true;
    room_sheets sheets;
    sheets.shapes = shapes;
    sheets.cell_width = cw;
    sheets.cell_height = ch;
    sheets.dimmed = &dimmed;
    room_canvas canvas = new_canvas(sheets);
    const bytes before = canvas.file.bytes;
    const auto room = random_room(rng);
    phantom_generator phantom(1);
    compose_room(room_catalogue[0], room_record(room), options, sheets, canvas, phantom);
    EXPECT_EQ(canvas.file.bytes, before);
    EXPECT_EQ(dimmed.ready.count(), 0u);
    EXPECT_TRUE(
        std::all_of(short_cells.begin(), short_cells.end(), [](std::uint8_t v) { return v == 0; }));
}

// Cells dimmed on demand: rooms composed one after another share one dimmed_cells,
// whose memory starts as noise, so a cell taken before it was dimmed (or marked
// ready without being dimmed) shows. Each room must equal the reference room;
// cells no picture took stay untouched.
TEST(chamber_dimmed_sheet, cells_dimmed_on_demand_give_the_same_rooms) {
    std::mt19937 rng(777);
    for (const auto& [cw, ch] : {std::pair{6, 6}, std::pair{5, 3}, std::pair{16, 16}}) {
        const std::size_t sheet_bytes = 256u * static_cast<std::size_t>(cw * ch);
        const bytes shapes = random_bytes(rng, sheet_bytes, 255);
        const bytes mask = random_bytes(rng, sheet_bytes, 1);

        for (const case_options& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", cell " + std::to_string(cw) + "x" +
                         std::to_string(ch));
            const render_options options = half_tone_options(c);
            const room_sheets per_pixel = sheets_for(c, shapes, mask, cw, ch);
            const bytes start = random_bytes(rng, sheet_bytes, 255);
            bytes cells = start;
            dimmed_cells dimmed{cells, {}};
            room_sheets on_demand = per_pixel;
            on_demand.dimmed = &dimmed;
            room_canvas canvas = new_canvas(on_demand);

            for (std::size_t r = 0; r < room_catalogue.size(); r += 11) {
                const room_entry& row = room_catalogue[r];
                const auto room = random_room(rng);
                const room_record record(room);
                const auto seed = static_cast<std::uint32_t>(r + 3);
                phantom_generator a(seed), b(seed);
                const bytes expected = test::reference_room(row, record, options, per_pixel, a);
                compose_room(row, record, options, on_demand, canvas, b);
                ASSERT_EQ(test::canvas_pixels(canvas), expected) << "catalogue row " << r;
            }
            EXPECT_GT(dimmed.ready.count(), 0u) << "no cell was dimmed";
            // Ready cells hold the dimmed pixels, cell after cell in tile
            // order; the others were not touched.
            for (int tile = 0; tile < 256; ++tile) {
                const bool ready = dimmed.ready[static_cast<std::size_t>(tile)];
                for (int py = 0; py < ch; ++py) {
                    const auto in_sheet = static_cast<std::size_t>(
                        ((tile >> 4) * ch + py) * 16 * cw + (tile & 15) * cw);
                    const auto in_cells = static_cast<std::size_t>((tile * ch + py) * cw);
                    for (int px = 0; px < cw; ++px) {
                        const std::size_t at = in_cells + static_cast<std::size_t>(px);
                        ASSERT_EQ(cells[at], ready ? halftone_table[shapes[in_sheet +
                                                                       static_cast<std::size_t>(px)]]
                                                   : start[at])
                            << "tile " << tile << (ready ? " (ready)" : " (not used)");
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
    sheets.dimmed = &dimmed;
    room_canvas canvas = new_canvas(sheets);
    for (const auto& [trick, half] :
         {std::pair{trick_mode::apply, false}, std::pair{trick_mode::off, true}}) {
        render_options options;
        options.trick_mode = trick;
        options.half_tone = half;
        const auto room = random_room(rng);
        phantom_generator phantom(1);
        compose_room(room_catalogue[0], room_record(room), options, sheets, canvas, phantom);
    }
    EXPECT_EQ(dimmed.ready.count(), 0u);
    EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](std::uint8_t v) { return v == 0x5A; }));
}

}  // namespace
}  // namespace vl
