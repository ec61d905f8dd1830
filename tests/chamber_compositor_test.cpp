// Room composition on small synthetic sheets: every tile's cell holds its own
// pattern, so each pixel of a composed room tells which picture, marker or table
// produced it. Expected values are worked out from the pattern by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "bitmap.hpp"
#include "colour.hpp"
#include "compositor.hpp"
#include "gamedata.hpp"
#include "support/reference_room.hpp"
#include "support/support.hpp"

namespace vl {
namespace {

using test::temp_dir;

// Pixel of tile t's picture: never 0, except at (2,3) (odd) and (3,3) (even), two
// interior pixels that let the background rules show.
std::uint8_t shape(int tile, int px, int py) {
    // The two zero pixels lie inside the two-pixel border of a 6 x 6 cell, and (px + py) is 5 at
    // (2,3) and 6 at (3,3), so one is odd and one is even. This lets the tests tell
    // background-on-zero rules from background-on-even-zero rules.
    if (py == 3 && (px == 2 || px == 3)) return 0;
    // Adding 1 to a remainder in 0..254 keeps every other pixel in 1..255. For example, tile 9 at
    // (2,2) gives 9*37 + 12 + 2 = 347, 347 % 255 = 92, so the pixel is 93.
    return static_cast<std::uint8_t>(1 + (tile * 37 + py * 6 + px) % 255);
}

// Marker colours, in marker_slot order.
constexpr std::uint8_t sw_border = 201, sw_mesh = 202, sw_bg = 203;
// The six values are distinct, so every marker pixel shows which side and which kind of marker
// drew it. sheets() stores them in the order switch border, mesh, bg, then change border, mesh,
// bg.
constexpr std::uint8_t ch_border = 204, ch_mesh = 205, ch_bg = 206;

// A shape sheet (16 x 16 cells of cw x ch pixels) and a mask sheet, both in memory.
struct sheet_set {
    // These are the width and height of one tile cell in pixels, and every index computation below
    // scales by them.
    int cw, ch;
    std::vector<std::uint8_t> shapes;
    // set_mask writes 1 to mark a pixel transparent; the zero fill leaves every pixel opaque.
    std::vector<std::uint8_t> mask;  // all opaque until set_mask

    // Both buffers hold 256 cells of width x height bytes. Only the shape buffer is filled from
    // shape(); the mask stays zero.
    sheet_set(int width, int height)
        : cw(width), ch(height), shapes(256u * width * height), mask(256u * width * height) {
        for (int tile = 0; tile < 256; ++tile)
            for (int py = 0; py < ch; ++py)
                for (int px = 0; px < cw; ++px) shapes[at(tile, px, py)] = shape(tile, px, py);
    }
    // The sheet is 16 cells across. tile >> 4 picks the cell row and tile & 15 the cell column.
    // For 6 x 6 cells, tile 20 at (1,2) is ((1*6 + 2) * 96) + 4*6 + 1 = 793.
    std::size_t at(int tile, int px, int py) const {
        return static_cast<std::size_t>(((tile >> 4) * ch + py) * 16 * cw + (tile & 15) * cw + px);
    }
    // A set mask pixel only matters when sheets(true) hands the mask over with the shapes.
    void set_mask(int tile, int px, int py) { mask[at(tile, px, py)] = 1; }

    // with_mask false leaves the mask member at its default. The tests then expect no underlay and
    // no see-through objects.
    room_sheets sheets(bool with_mask) const {
        room_sheets s;
        s.shapes = shapes;
        if (with_mask) s.mask = mask;
        s.cell_width = cw;
        s.cell_height = ch;
        // The order must match the marker_slot indices (switch_border, switch_mesh, change_border,
        // ...), which some tests use to zero single colours.
        s.marker_color = {sw_border, sw_mesh, sw_bg, ch_border, ch_mesh, ch_bg};
        return s;
    }
};

// x goes in the high nibble and y in the low one, so (3,4) is 0x34 = 52. (0,0) is 0, the byte an
// empty trigger entry holds. This order differs from the row-major base-tile index used by tile().
constexpr int cell_pos(int x, int y) { return x * 16 + y; }

// A 256-byte room record; every base tile 5 (no underlay) unless set.
struct room_builder {
    // Value-initialised to zero. Trigger entries, enemy tiles and party coordinates therefore
    // start at 0, which the tests treat as empty.
    std::array<std::uint8_t, 256> bytes{};
    room_builder() {
        // The 121 base tiles (11 x 11) start at offset 128 and are all set to 5. Every cell
        // without its own tile() call therefore shows tile 5.
        for (int i = 0; i < 121; ++i) bytes[128 + i] = 5;
    }
    room_builder& tile(int x, int y, int t) {
        // Base tiles are stored row-major with 11 per row: (4,4) lands at 128 + 44 + 4 = 176.
        bytes[static_cast<std::size_t>(128 + 11 * y + x)] = static_cast<std::uint8_t>(t);
        return *this;
    }
    // Entry k takes four bytes at 4k: replacement tile, trigger cell, first target, second target.
    // Cell bytes are cell_pos values. The default second target 0 is cell (0,0), which the tests
    // show is never a trick cell.
    room_builder& trigger(int k, int t, int trigger_cell, int target_1, int target_2 = 0) {
        const auto at = static_cast<std::size_t>(4 * k);
        bytes[at] = static_cast<std::uint8_t>(t);
        bytes[at + 1] = static_cast<std::uint8_t>(trigger_cell);
        bytes[at + 2] = static_cast<std::uint8_t>(target_1);
        bytes[at + 3] = static_cast<std::uint8_t>(target_2);
        return *this;
    }
    // Each slot has three parallel 16-byte columns: tile at 16+slot, x at 32+slot, y at 48+slot.
    // Slot 12 uses bytes 28, 44 and 60.
    room_builder& enemy(int slot, int t, int x, int y) {
        bytes[static_cast<std::size_t>(16 + slot)] = static_cast<std::uint8_t>(t);
        bytes[static_cast<std::size_t>(32 + slot)] = static_cast<std::uint8_t>(x);
        bytes[static_cast<std::size_t>(48 + slot)] = static_cast<std::uint8_t>(y);
        return *this;
    }
    // Each direction has a 16-byte block at 48 + 16*direction, with eight x bytes followed by
    // eight y bytes. Direction 1, slot 0 writes x to 64 and y to 72.
    room_builder& party(int direction, int slot, int x, int y) {
        bytes[static_cast<std::size_t>(48 + 16 * direction + slot)] = static_cast<std::uint8_t>(x);
        bytes[static_cast<std::size_t>(56 + 16 * direction + slot)] = static_cast<std::uint8_t>(y);
        return *this;
    }
    // The record is built from a copy of the current bytes, so later builder calls do not change a
    // record already made.
    room_record record() const { return room_record(bytes); }
};

// This is the default row for compose: a room of kind plain with no name, used by every test that
// does not exercise variant rows.
constexpr room_entry plain_row{0, 1, nullptr, {0, 0, 0}, room_kind::plain, 0};

// A composed room and pixel access by cell.
struct room_picture {
    // The picture is 11 cells wide and 11 high. Each cell is cw x ch pixels, stored row after row
    // from the top.
    int cw, ch;
    std::vector<std::uint8_t> pixels;
    std::uint8_t at(int x, int y, int px, int py) const {
        // For 6 x 6 cells, cell (3,4) pixel (1,2) is in picture row 4*6 + 2 = 26, at 26*66 + 18 +
        // 1 = 1735.
        return pixels[static_cast<std::size_t>((y * ch + py) * 11 * cw + x * cw + px)];
    }
};

// The room as the run composes it: in place in a fresh canvas, with dimmed cells.
room_picture compose_sheets(const room_sheets& sheets, const room_builder& room,
                            const render_options& options, const room_entry& row = plain_row,
                            std::uint32_t seed = 1) {
    std::vector<std::uint8_t> dimmed_pixels(256u * sheets.cell_width * sheets.cell_height);
    dimmed_cells dimmed{dimmed_pixels, {}};
    room_sheets with_dimmed = sheets;
    // The dimmed cells are attached to a copy, so the caller's sheets stay without them. The
    // too-small test relies on that to check half-tone without dimmed cells.
    with_dimmed.dimmed = &dimmed;
    // A failed canvas is recorded as a test failure, and the function returns early with an empty
    // pixel vector instead of composing.
    result<room_canvas> canvas = make_room_canvas(with_dimmed);
    EXPECT_TRUE(canvas.ok());
    if (!canvas) return {sheets.cell_width, sheets.cell_height, {}};
    // The seed is passed on so the phantom test can rebuild the same generator and predict each
    // draw.
    phantom_generator phantom(seed);
    compose_room(row, room.record(), options, with_dimmed, *canvas, phantom);
    // canvas_pixels yields the composed indices in the top-first layout that room_picture::at
    // expects.
    return {sheets.cell_width, sheets.cell_height, test::canvas_pixels(*canvas)};
}

room_picture compose(const sheet_set& set, const room_builder& room, const render_options& options,
                     const room_entry& row = plain_row, bool with_mask = false,
                     std::uint32_t seed = 1) {
    // This wraps compose_sheets for tests that do not need to edit marker colours, choosing with
    // or without the mask sheet.
    return compose_sheets(set.sheets(with_mask), room, options, row, seed);
}

// Every pixel of cell (x, y) as expected(px, py) gives it.
template <typename Expected>
void expect_cell(const room_picture& picture, int x, int y, Expected expected) {
    // ASSERT_EQ returns from this function at the first mismatch, so a wrong cell reports one
    // pixel instead of 36. The unary plus prints bytes as numbers, not characters.
    for (int py = 0; py < picture.ch; ++py)
        for (int px = 0; px < picture.cw; ++px)
            ASSERT_EQ(+picture.at(x, y, px, py), +expected(px, py))
                << "cell (" << x << "," << y << ") pixel (" << px << "," << py << ")";
}

void expect_tile(const room_picture& picture, int x, int y, int tile) {
    // The trace names the expected tile, which helps when one test checks several cells.
    SCOPED_TRACE("tile " + std::to_string(tile));
    expect_cell(picture, x, y, [tile](int px, int py) { return shape(tile, px, py); });
}

class compositor : public ::testing::Test {
protected:
    sheet_set set{6, 6};
};

// Each cell gets its own tile, 60 up to 11*10 + 10 + 60 = 180. A cell drawn at the wrong place
// would therefore show a different pattern.
TEST_F(compositor, plain_room_places_each_base_tile_in_its_cell) {
    room_builder room;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x) room.tile(x, y, 11 * y + x + 60);  // 60 .. 180
    room.tile(4, 4, 49);  // an underlay base, but no mask sheet: its own picture
    const room_picture picture = compose(set, room, render_options{});
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x)
            expect_tile(picture, x, y, x == 4 && y == 4 ? 49 : 11 * y + x + 60);
}

// Sheets too small for 16 x 16 cells, or half-tone trick pictures without dimmed
// cells, leave the picture as it was rather than read outside a buffer.
TEST_F(compositor, compose_leaves_the_canvas_alone_for_sheets_too_small) {
    // The canvas is built from whole sheets, so any refusal in the loop below comes from the
    // shortened inputs and not from the canvas.
    const room_sheets whole = set.sheets(true);
    result<room_canvas> canvas = make_room_canvas(whole);
    ASSERT_TRUE(canvas.ok());
    // Only the pixel area after data_offset is filled with 7. Any cell drawn into it would change
    // the snapshot taken next.
    const std::size_t data = canvas->file.data_offset;
    std::fill(canvas->file.bytes.begin() + static_cast<std::ptrdiff_t>(data),
              canvas->file.bytes.end(), std::uint8_t{7});
    const std::vector<std::uint8_t> before = canvas->file.bytes;

    room_sheets short_shapes = whole;
    // Each shortened case is exactly one byte short of 256 full cells, which is the smallest
    // shortfall.
    short_shapes.shapes = short_shapes.shapes.first(short_shapes.shapes.size() - 1);
    room_sheets short_mask = whole;
    short_mask.mask = short_mask.mask.first(short_mask.mask.size() - 1);
    // 256 cells of 6 x 6 = 36 pixels, less one byte.
    std::vector<std::uint8_t> too_few(256u * 36 - 1);
    dimmed_cells short_cells{too_few, {}};
    room_sheets short_dimmed = whole;
    short_dimmed.dimmed = &short_cells;
    // apply with half_tone needs dimmed cells. The "whole" case has none, and "short_dimmed" has
    // one byte too few.
    render_options half_tone;
    half_tone.trick_mode = trick_mode::apply;
    half_tone.half_tone = true;
    const std::array<std::pair<const room_sheets*, render_options>, 4> cases = {
        {{&short_shapes, {}}, {&short_mask, {}}, {&whole, half_tone}, {&short_dimmed, half_tone}}};
    // The canvas is not reset between cases, so each comparison also confirms that every earlier
    // case left it unchanged.
    for (const auto& [sheets, options] : cases) {
        phantom_generator phantom(1);
        compose_room(plain_row, room_builder().record(), options, *sheets, *canvas, phantom);
        ASSERT_EQ(canvas->file.bytes, before);
    }
    // The same canvas takes the room once the sheets are whole.
    phantom_generator phantom(1);
    // With the same canvas and whole sheets the bytes do change. This shows the refusals above
    // came from the sheets, not from an unusable canvas.
    compose_room(plain_row, room_builder().record(), render_options{}, whole, *canvas, phantom);
    EXPECT_NE(canvas->file.bytes, before);
}

// Seven probe pixels of a 6 x 6 cell: border even, border odd (on the top row and in
// the left column), interior even and odd with a non-zero base pixel, interior even
// and odd with a base pixel of 0.
struct probe {
    // These are pixel coordinates inside one cell. Parity below means the parity of px + py.
    int px, py;
};
// In a 6 x 6 cell, the border is the outer two rows and columns, so (1,2) is border and (2,2) to
// (3,3) are interior. The zero-valued base pixels are (3,3) (even) and (2,3) (odd).
constexpr std::array<probe, 7> probes = {{{0, 0}, {1, 0}, {1, 2}, {2, 2}, {3, 2}, {3, 3}, {2, 3}}};

// This is the source each probe pixel should come from. zero means the pixel stays 0.
enum class want { base, border, mesh, bg, zero };

struct marker_case {
    const char* name;
    // This is a bitmask of mark_* flags. The "none" case checks that 0 draws no marker at all.
    unsigned style;
    std::array<want, 7> expected;  // at the probes, in order
};

// Single letters keep each row of the table below on one line.
constexpr want B = want::base, R = want::border, M = want::mesh, G = want::bg, Z = want::zero;

// The rows encode the rules. Border covers border pixels of both parities. Mesh paints odd pixels
// anywhere, but border wins on border pixels. bg fills every 0 pixel, while bg-mesh fills only
// even 0 pixels. For example, bg-mesh gives G at (3,3) but leaves Z at (2,3).
const marker_case marker_cases[] = {
    {"border", mark_border, {R, R, R, B, B, Z, Z}},
    {"mesh", mark_mesh, {B, M, M, B, M, Z, M}},
    {"border+mesh", mark_border | mark_mesh, {R, R, R, B, M, Z, M}},
    {"bg", mark_bg, {B, B, B, B, B, G, G}},
    {"bg-mesh", mark_bg_mesh, {B, B, B, B, B, G, Z}},
    {"mesh+bg-mesh", mark_mesh | mark_bg_mesh, {B, M, M, B, M, G, M}},
    {"border+bg", mark_border | mark_bg, {R, R, R, B, B, G, G}},
    {"none", 0, {B, B, B, B, B, Z, Z}},
};

TEST_F(compositor, trigger_and_target_markers_follow_their_style) {
    // Cell (7,7) carries the same base tile with no trigger role, as a control that no marker
    // should reach.
    const int trigger_x = 3, trigger_y = 4, target_x = 5, target_y = 6, base = 9;
    room_builder room;
    room.tile(trigger_x, trigger_y, base).tile(target_x, target_y, base).tile(7, 7, base);
    // Entry 0 fires at (3,4) = 0x34 and targets (5,6) = 0x56, with replacement tile 20.
    room.trigger(0, 20, cell_pos(trigger_x, trigger_y), cell_pos(target_x, target_y));

    for (const marker_case& c : marker_cases) {
        for (bool switch_side : {true, false}) {
            SCOPED_TRACE(std::string(c.name) +
                         (switch_side ? " on the trigger" : " on the target"));
            render_options options;
            // In mark mode the replacement tile 20 is never drawn, so base tile 9 stays under
            // every marker and the base expectations use tile 9.
            options.trick_mode = trick_mode::mark;  // markers over the untouched tiles
            (switch_side ? options.switch_style : options.change_style) = c.style;
            const room_picture picture = compose(set, room, options);
            const int x = switch_side ? trigger_x : target_x;
            const int y = switch_side ? trigger_y : target_y;
            for (std::size_t i = 0; i < probes.size(); ++i) {
                const auto [px, py] = probes[i];
                // The same want maps to the switch or the change colour depending on which side
                // was styled.
                std::uint8_t expected = 0;
                switch (c.expected[i]) {
                    case want::base:
                        expected = shape(base, px, py);
                        break;
                    case want::border:
                        expected = switch_side ? sw_border : ch_border;
                        break;
                    case want::mesh:
                        expected = switch_side ? sw_mesh : ch_mesh;
                        break;
                    case want::bg:
                        expected = switch_side ? sw_bg : ch_bg;
                        break;
                    case want::zero:
                        expected = 0;
                        break;
                }
                EXPECT_EQ(+picture.at(x, y, px, py), +expected) << "probe " << px << "," << py;
            }
            // The style of the other side does not reach this cell, nor an unflagged one.
            expect_tile(picture, switch_side ? target_x : trigger_x,
                        switch_side ? target_y : trigger_y, base);
            expect_tile(picture, 7, 7, base);
        }
    }
}

TEST_F(compositor, switch_markers_come_before_change_markers_on_one_cell) {
    // Entry 0 fires at (3,4); entry 1 changes (3,4): the cell is trigger and target.
    room_builder room;
    // Entry 0 makes (3,4) a trigger cell, and entry 1 below makes it a target, so both styles
    // apply to one cell.
    room.tile(3, 4, 9).trigger(0, 20, cell_pos(3, 4), cell_pos(8, 8));
    room.trigger(1, 21, cell_pos(8, 9), cell_pos(3, 4));
    render_options options;
    options.trick_mode = trick_mode::mark;
    options.switch_style = mark_border;
    options.change_style = mark_border | mark_mesh;
    const room_picture picture = compose(set, room, options);
    // Both styles have a border, and the switch colour wins on border pixels of either parity.
    EXPECT_EQ(picture.at(3, 4, 0, 0), sw_border);
    EXPECT_EQ(picture.at(3, 4, 5, 2), sw_border);
    EXPECT_EQ(picture.at(3, 4, 3, 2), ch_mesh);  // interior odd: only change has a mesh
    // An even interior pixel is in neither style's mask, so base tile 9 shows.
    EXPECT_EQ(picture.at(3, 4, 2, 2), shape(9, 2, 2));

    // Now only change has a border. On a border odd pixel, the change border takes precedence over
    // the switch mesh.
    options.switch_style = mark_mesh;
    const room_picture meshes = compose(set, room, options);
    EXPECT_EQ(meshes.at(3, 4, 1, 0), ch_border);  // change border before switch mesh
    EXPECT_EQ(meshes.at(3, 4, 3, 2), sw_mesh);    // switch mesh before change mesh
}

// Zeroed marker colours are drawn as 0. The background styles then treat them like any other 0
// pixel.
TEST_F(compositor, marker_colour_zero_falls_through_to_the_background) {
    room_builder room;
    room.tile(3, 4, 9).trigger(0, 20, cell_pos(3, 4), cell_pos(5, 6)).tile(5, 6, 9);
    render_options options;
    options.trick_mode = trick_mode::mark;
    // The trigger side has border and mesh, both coloured 0, plus bg-mesh. The target side has
    // border coloured 0 plus bg.
    options.switch_style = mark_border | mark_mesh | mark_bg_mesh;
    options.change_style = mark_border | mark_bg;
    room_sheets sheets = set.sheets(false);
    sheets.marker_color[switch_border] = 0;
    sheets.marker_color[switch_mesh] = 0;
    sheets.marker_color[change_border] = 0;
    const room_picture picture = compose_sheets(sheets, room, options);

    // Trigger: bg-mesh fills the even pixels of colour 0, odd ones stay 0.
    EXPECT_EQ(picture.at(3, 4, 0, 0), sw_bg);
    // Border odd: also written as 0, but bg-mesh skips odd pixels, so it stays 0.
    EXPECT_EQ(picture.at(3, 4, 1, 0), 0);
    EXPECT_EQ(picture.at(3, 4, 3, 2), 0);  // mesh colour 0, odd
    EXPECT_EQ(picture.at(3, 4, 3, 3), sw_bg);
    // Target: bg fills every pixel of colour 0, border pixels included.
    EXPECT_EQ(picture.at(5, 6, 0, 0), ch_bg);
    EXPECT_EQ(picture.at(5, 6, 1, 0), ch_bg);
    // An interior non-zero pixel has no marker on the target side and keeps the base.
    EXPECT_EQ(picture.at(5, 6, 3, 2), shape(9, 3, 2));
    EXPECT_EQ(picture.at(5, 6, 2, 3), ch_bg);
}

// The trigger side's zero-coloured border leaves 0 pixels. The change side's bg-mesh is the only
// background, and it fills them.
TEST_F(compositor, a_trigger_without_background_style_leaves_zero_to_the_target_background) {
    // (3,4) is trigger (entry 0) and target (entry 1); only change has a background.
    room_builder room;
    room.tile(3, 4, 9).trigger(0, 20, cell_pos(3, 4), cell_pos(8, 8));
    room.trigger(1, 21, cell_pos(8, 9), cell_pos(3, 4));
    render_options options;
    options.trick_mode = trick_mode::mark;
    options.switch_style = mark_border;
    options.change_style = mark_bg_mesh;
    room_sheets sheets = set.sheets(false);
    sheets.marker_color[switch_border] = 0;
    const room_picture picture = compose_sheets(sheets, room, options);
    // Border even: the switch border wrote 0, and the change bg-mesh filled it.
    EXPECT_EQ(picture.at(3, 4, 0, 0), ch_bg);
    // Border odd: bg-mesh does not reach odd pixels, so the switch border's 0 remains.
    EXPECT_EQ(picture.at(3, 4, 1, 0), 0);
    // Interior even base-0 pixel: filled by the change background.
    EXPECT_EQ(picture.at(3, 4, 3, 3), ch_bg);
}

TEST_F(compositor, plain_room_changes_apply_only_with_trick_on) {
    room_builder room;
    // One floor entry with two targets, (5,6) and (2,1), tests that both targets change.
    room.trigger(0, 7, cell_pos(1, 1), cell_pos(5, 6), cell_pos(2, 1));  // floor tile
    room.trigger(1, 150, cell_pos(9, 9), cell_pos(4, 4));                // object
    // A trigger cell of 0 marks the entry empty. Its target (6,6) must stay the plain tile 5 in
    // every mode.
    room.trigger(2, 8, 0, cell_pos(6, 6));  // trigger cell 0: an empty entry
    // Base 12 under the object target shows what mark mode leaves in place of the object.
    room.tile(4, 4, 12);

    render_options on;
    on.trick_mode = trick_mode::apply;
    // Every shape pixel is non-zero except the two interior zeros, so only those two become ch_bg
    // in each changed cell.
    on.change_style = mark_bg;  // only 0 pixels change: the tiles stay visible
    const room_picture applied = compose(set, room, on);
    expect_cell(applied, 5, 6,
                [](int px, int py) { return shape(7, px, py) ? shape(7, px, py) : ch_bg; });
    expect_cell(applied, 2, 1,
                [](int px, int py) { return shape(7, px, py) ? shape(7, px, py) : ch_bg; });
    // No mask: the object covers its cell, 0 pixels included (then the background).
    expect_cell(applied, 4, 4,
                [](int px, int py) { return shape(150, px, py) ? shape(150, px, py) : ch_bg; });
    expect_tile(applied, 6, 6, 5);

    render_options mark = on;
    // Mark mode draws the markers but keeps the original tiles: 5 at (5,6) and 12 at (4,4).
    mark.trick_mode = trick_mode::mark;
    const room_picture marked = compose(set, room, mark);
    expect_cell(marked, 5, 6,
                [](int px, int py) { return shape(5, px, py) ? shape(5, px, py) : ch_bg; });
    expect_cell(marked, 4, 4,
                [](int px, int py) { return shape(12, px, py) ? shape(12, px, py) : ch_bg; });

    render_options off = on;
    // Off mode draws neither changes nor markers, so both cells are the plain tiles.
    off.trick_mode = trick_mode::off;
    const room_picture untouched = compose(set, room, off);
    expect_tile(untouched, 5, 6, 5);
    expect_tile(untouched, 4, 4, 12);
}

TEST_F(compositor, replacement_tiles_up_to_127_are_floors_and_above_are_objects) {
    // An enemy on each target tells a floor (the enemy shows) from an object (it wins).
    room_builder room;
    // 127 is the highest code the test expects to count as a floor, and 128 the lowest as an
    // object.
    room.trigger(0, 127, cell_pos(1, 1), cell_pos(3, 3));
    room.trigger(1, 128, cell_pos(1, 2), cell_pos(4, 4));
    // Enemies 140 and 141 sit on the two targets. Only the floor target lets its enemy be drawn.
    room.enemy(0, 140, 3, 3).enemy(1, 141, 4, 4);
    render_options options;
    options.trick_mode = trick_mode::apply;
    options.draw_enemies = true;
    const room_picture picture = compose(set, room, options);
    expect_tile(picture, 3, 3, 140);
    // The object replacement is drawn in place of enemy 141.
    expect_tile(picture, 4, 4, 128);

    // The floor really is the base: a mask lets the enemy show it.
    sheet_set masked = set;
    // With one pixel of enemy 140 transparent, that pixel shows the layer beneath. It must be
    // floor 127, not the original base 5.
    masked.set_mask(140, 2, 2);
    const room_picture see_through = compose(masked, room, options, plain_row, true);
    EXPECT_EQ(see_through.at(3, 3, 2, 2), shape(127, 2, 2));
}

TEST_F(compositor, cell_zero_zero_is_never_a_trick_cell) {
    room_builder room;
    room.tile(0, 0, 9);
    // Entry 0 fires at (2,3) and names (0,0) as its second target; entry 1 has only
    // a target byte of 0.
    room.trigger(0, 7, cell_pos(2, 3), cell_pos(6, 6), 0);
    // Entry 1 has a non-zero trigger cell but both target bytes are 0.
    room.trigger(1, 8, cell_pos(2, 4), 0, 0);
    render_options options;
    options.trick_mode = trick_mode::apply;
    options.switch_style = mark_border;
    options.change_style = mark_border | mark_bg;
    const room_picture picture = compose(set, room, options);
    // (0,0) keeps tile 9 with no change and no marker, even though it is named as a target.
    expect_tile(picture, 0, 0, 9);
    // Entry 0 still marks its trigger cell, so the zero target does not disable the whole entry.
    EXPECT_EQ(picture.at(2, 3, 0, 0), sw_border);
    EXPECT_EQ(picture.at(6, 6, 0, 0), ch_border);
}

TEST_F(compositor, variant_row_shows_applied_changes_unmarked_and_its_own_triggers_marked) {
    room_builder room;
    // Per the trailing comments, entries 0 and 1 are applied silently, and entries 2 and 3 are
    // shown with their markers.
    room.trigger(0, 7, cell_pos(1, 2), cell_pos(3, 3));                   // applied
    room.trigger(1, 150, cell_pos(1, 3), cell_pos(4, 3));                 // applied (object)
    room.trigger(2, 9, cell_pos(1, 4), cell_pos(5, 3));                   // shown
    // Entry 3's second target, (3,3), is also entry 0's target, to show which of the two draws
    // last.
    room.trigger(3, 10, cell_pos(1, 5), cell_pos(6, 3), cell_pos(3, 3));  // shown, overwrites
    const room_entry row{0, 1, "-2", {1, 2, 0}, room_kind::variant, 12};

    // The variant row is expected to give the same picture in mark and apply modes.
    for (trick_mode mode : {trick_mode::mark, trick_mode::apply}) {
        SCOPED_TRACE(static_cast<int>(mode));
        render_options options;
        options.trick_mode = mode;
        options.switch_style = mark_border;
        options.change_style = mark_border;
        const room_picture picture = compose(set, room, options, row);
        // Applied triggers: changed tiles, no markers, trigger cells unmarked.
        expect_tile(picture, 4, 3, 150);
        // The trigger cells of applied entries keep tile 5 with no switch marker.
        expect_tile(picture, 1, 2, 5);
        expect_tile(picture, 1, 3, 5);
        // Shown triggers: changed and marked, their trigger cells marked.
        EXPECT_EQ(picture.at(5, 3, 0, 0), ch_border);
        EXPECT_EQ(picture.at(5, 3, 2, 2), shape(9, 2, 2));
        EXPECT_EQ(picture.at(6, 3, 2, 2), shape(10, 2, 2));
        // (3,3) ends as tile 10 with a change border, so the shown entry is drawn after the
        // applied one.
        EXPECT_EQ(picture.at(3, 3, 0, 0), ch_border);  // applied 7, then shown 10
        EXPECT_EQ(picture.at(3, 3, 2, 2), shape(10, 2, 2));
        EXPECT_EQ(picture.at(1, 4, 0, 0), sw_border);
        EXPECT_EQ(picture.at(1, 5, 0, 0), sw_border);
    }

    // A shown bit whose entry is empty changes nothing.
    room_builder sparse;
    // Trigger cell 0 makes the entry empty, so (3,3) keeps tile 5 whatever the row asks for.
    sparse.trigger(0, 7, 0, cell_pos(3, 3));
    render_options options;
    options.trick_mode = trick_mode::apply;
    options.change_style = mark_border;
    expect_tile(
        compose(set, sparse, options, room_entry{0, 1, "-1", {0, 0, 0}, room_kind::variant, 1}), 3,
        3, 5);
}

TEST_F(compositor, enemy_party_and_trigger_object_precedence) {
    room_builder room;
    // Two enemies on one cell: the later slot, 5, is the one drawn.
    room.enemy(2, 140, 3, 3).enemy(5, 141, 3, 3);  // last matching slot wins
    room.enemy(6, 0, 2, 2);                        // tile 0: no enemy
    room.enemy(7, 142, 5, 5);
    // The object replacement on (5,5) is drawn instead of enemy 142.
    room.trigger(0, 150, cell_pos(9, 9), cell_pos(5, 5));  // trigger object beats enemy
    room.enemy(8, 143, 7, 2);
    // The party member at (7,2) is drawn instead of enemy slot 8.
    room.party(1, 0, 7, 2);                    // party beats enemy
    // Two members on (8,8): slot 2's tile is the one drawn.
    room.party(1, 1, 8, 8).party(1, 2, 8, 8);  // later slot wins on one cell
    room.party(2, 0, 9, 1);                    // east entry only

    render_options options;
    options.draw_enemies = true;
    options.trick_mode = trick_mode::apply;
    options.direction = direction::north;
    // Slot i uses class party_order[i], drawn as tile 32 + 2*class. Slots 0, 1 and 2 give 36, 40
    // and 44, and the -1 in slot 3 ends the party.
    options.party_order = {2, 4, 6, -1, 1, 1, 1, 1};
    const room_picture picture = compose(set, room, options);
    expect_tile(picture, 3, 3, 141);
    expect_tile(picture, 2, 2, 5);
    expect_tile(picture, 5, 5, 150);
    expect_tile(picture, 7, 2, 36);  // 32 + 2 x class 2
    expect_tile(picture, 8, 8, 44);  // slot 2: class 6
    expect_tile(picture, 9, 1, 5);

    // With enemies off and direction none, only the trick object remains among the movable layers.
    options.draw_enemies = false;
    options.direction = direction::none;
    const room_picture no_enemies = compose(set, room, options);
    expect_tile(no_enemies, 3, 3, 5);
    expect_tile(no_enemies, 7, 2, 5);
    expect_tile(no_enemies, 5, 5, 150);

    options.direction = direction::east;
    expect_tile(compose(set, room, options), 9, 1, 36);
}

TEST_F(compositor, party_stops_at_the_first_empty_slot) {
    room_builder room;
    room.party(3, 0, 2, 2).party(3, 1, 3, 3).party(3, 2, 4, 4);
    render_options options;
    options.direction = direction::south;
    // Slot 1 is -1, so slots 2 on, though set to class 5, are never drawn.
    options.party_order = {0, -1, 5, 5, 5, 5, 5, 5};
    const room_picture picture = compose(set, room, options);
    // Class 0 is drawn as tile 32 + 2*0.
    expect_tile(picture, 2, 2, 32);
    expect_tile(picture, 3, 3, 5);
    expect_tile(picture, 4, 4, 5);
}

TEST_F(compositor, party_member_on_a_target_is_drawn_over_the_trick_object_with_markers) {
    room_builder room;
    room.trigger(0, 150, cell_pos(2, 2), cell_pos(4, 4));
    room.party(4, 0, 4, 4);
    render_options options;
    options.trick_mode = trick_mode::apply;
    options.direction = direction::west;
    // One member of class 1, drawn as tile 34.
    options.party_order = {1, -1, -1, -1, -1, -1, -1, -1};
    options.change_style = mark_border | mark_mesh;
    const room_picture picture = compose(set, room, options);
    // The change border and mesh are drawn on top of the member.
    EXPECT_EQ(picture.at(4, 4, 0, 0), ch_border);
    EXPECT_EQ(picture.at(4, 4, 3, 2), ch_mesh);
    EXPECT_EQ(picture.at(4, 4, 2, 2), shape(34, 2, 2));
    // Without a mask the member covers the whole cell, so its own 0 pixel replaces the object's
    // pixel. No background style is set, so it stays 0.
    EXPECT_EQ(picture.at(4, 4, 3, 3), 0);  // the member's own 0 pixel, not the object's
}

struct underlay_case {
    // under is the tile expected through transparent base pixels. -1 means the base has no
    // underlay and its own pixel shows.
    int base, under;  // under -1: none
};
const underlay_case underlay_cases[] = {
    {49, 2},  {50, 2},  {51, 2},  {52, 2},  {23, 0},  {25, 0},  {55, 4},
    {56, 62}, {60, 62}, {74, 62}, {48, -1}, {53, -1}, {24, -1}, {61, -1},
};

TEST_F(compositor, underlay_shows_through_transparent_base_pixels) {
    for (const underlay_case& c : underlay_cases) {
        SCOPED_TRACE("base " + std::to_string(c.base));
        sheet_set masked = set;
        // One interior pixel and one border pixel are made transparent, to show that the underlay
        // applies across the whole cell.
        masked.set_mask(c.base, 2, 2);
        masked.set_mask(c.base, 4, 5);
        room_builder room;
        room.tile(6, 2, c.base);
        // With the mask, the clear pixels show the underlay tile's pixel at the same position.
        const room_picture with = compose(masked, room, render_options{}, plain_row, true);
        expect_cell(with, 6, 2, [&](int px, int py) {
            const bool clear = (px == 2 && py == 2) || (px == 4 && py == 5);
            return clear && c.under >= 0 ? shape(c.under, px, py) : shape(c.base, px, py);
        });
        // Without the mask sheet the same base draws as its plain picture.
        expect_tile(compose(masked, room, render_options{}), 6, 2, c.base);

        // A marked cell takes the pixel-by-pixel path: still no underlay without a mask.
        room.trigger(0, 20, cell_pos(6, 2), cell_pos(9, 9));
        render_options marked;
        marked.trick_mode = trick_mode::mark;
        marked.switch_style = mark_bg;
        // Even on that path, with no mask, the base's 0 pixels take the switch background and no
        // underlay shows.
        expect_cell(compose(masked, room, marked), 6, 2, [&](int px, int py) {
            return shape(c.base, px, py) ? shape(c.base, px, py) : sw_bg;
        });
    }
}

TEST_F(compositor, underlay_follows_the_final_base_tile) {
    sheet_set masked = set;
    masked.set_mask(49, 2, 2);
    room_builder room;
    // The base at (3,5) starts as tile 5. The floor replacement 49 has an underlay, so the
    // underlay is chosen from the tile after the change.
    room.trigger(0, 49, cell_pos(1, 1), cell_pos(3, 5));
    render_options options;
    options.trick_mode = trick_mode::apply;
    const room_picture picture = compose(masked, room, options, plain_row, true);
    EXPECT_EQ(picture.at(3, 5, 2, 2), shape(2, 2, 2));
    // An opaque pixel of the new base shows tile 49 itself.
    EXPECT_EQ(picture.at(3, 5, 3, 2), shape(49, 3, 2));
}

TEST_F(compositor, object_mask_shows_base_and_underlay_beneath) {
    sheet_set masked = set;
    // Each of the three mask pixels combines object and base transparency differently. The
    // expected cell below gives the layer each one reaches.
    masked.set_mask(150, 2, 2);  // object clear, base clear: underlay
    masked.set_mask(49, 2, 2);
    masked.set_mask(150, 3, 2);  // object clear, base opaque: base
    masked.set_mask(49, 4, 4);   // object opaque, base clear: object
    room_builder room;
    room.tile(3, 5, 49).enemy(0, 150, 3, 5);
    render_options options;
    options.draw_enemies = true;

    const room_picture picture = compose(masked, room, options, plain_row, true);
    expect_cell(picture, 3, 5, [](int px, int py) {
        if (px == 2 && py == 2) return shape(2, px, py);
        if (px == 3 && py == 2) return shape(49, px, py);
        return shape(150, px, py);
    });
    // Without the mask sheet the object covers the whole cell, its 0 pixels too.
    expect_tile(compose(masked, room, options), 3, 5, 150);
}

// In pirate mode object 70 maps each non-zero pixel through inverse_table and keeps 0 as 0. Other
// objects, and a base tile 70, are unchanged.
TEST_F(compositor, pirate_inverts_object_seventy_except_zero) {
    room_builder room;
    room.enemy(0, 70, 2, 2).enemy(1, 71, 3, 2).tile(4, 2, 70);
    render_options options;
    options.draw_enemies = true;
    options.object_mode = object_mode::pirate;
    const room_picture picture = compose(set, room, options);
    expect_cell(picture, 2, 2, [](int px, int py) {
        const std::uint8_t pixel = shape(70, px, py);
        return pixel == 0 ? std::uint8_t{0} : inverse_table[pixel];
    });
    expect_tile(picture, 3, 2, 71);
    expect_tile(picture, 4, 2, 70);  // a base tile 70 is not an object

    // Transparent object pixels show the base uninverted.
    sheet_set masked = set;
    // With the object pixel clear, the base under the object shows through un-inverted. Opaque
    // object pixels are still inverted.
    masked.set_mask(70, 4, 4);
    const room_picture see_through = compose(masked, room, options, plain_row, true);
    EXPECT_EQ(see_through.at(2, 2, 4, 4), shape(5, 4, 4));
    EXPECT_EQ(see_through.at(2, 2, 4, 1), inverse_table[shape(70, 4, 1)]);

    options.object_mode = object_mode::plain;
    // Plain object mode draws object 70 as it is.
    expect_tile(compose(set, room, options), 2, 2, 70);
}

TEST_F(compositor, half_tone_dims_only_cells_outside_the_tricks) {
    room_builder room;
    room.trigger(0, 7, cell_pos(3, 4), cell_pos(5, 6));
    // The enemy and the party member check that dimming covers movable layers too.
    room.enemy(0, 140, 8, 8).party(1, 0, 9, 9);
    render_options options;
    options.trick_mode = trick_mode::apply;
    options.half_tone = true;
    options.draw_enemies = true;
    options.direction = direction::north;
    options.party_order = {0, -1, -1, -1, -1, -1, -1, -1};
    options.switch_style = mark_bg;
    // Each dimmed pixel is halftone_table applied to the undimmed one, including the 0 pixels.
    const auto dim = [](int tile) {
        return [tile](int px, int py) { return halftone_table[shape(tile, px, py)]; };
    };
    const room_picture picture = compose(set, room, options);
    // The trigger cell is not dimmed, and its zero pixels take the switch background.
    expect_cell(picture, 3, 4,
                [](int px, int py) { return shape(5, px, py) ? shape(5, px, py) : sw_bg; });
    // The applied target shows floor 7 undimmed.
    expect_tile(picture, 5, 6, 7);
    expect_cell(picture, 0, 0, dim(5));
    expect_cell(picture, 1, 1, dim(5));
    expect_cell(picture, 8, 8, dim(140));
    expect_cell(picture, 9, 9, dim(32));

    // With no marker style, trick cells still stay undimmed, both in mark and in apply mode.
    options.switch_style =
        0;  // trick_mode::mark and trick_mode::apply alike; nothing but half-tone
    options.trick_mode = trick_mode::mark;
    expect_cell(compose(set, room, options), 1, 1, dim(5));
    expect_tile(compose(set, room, options), 5, 6, 5);

    // Off mode draws no half-tone, even with half_tone set.
    options.trick_mode = trick_mode::off;
    const room_picture plain = compose(set, room, options);
    expect_tile(plain, 1, 1, 5);
    expect_tile(plain, 8, 8, 140);

    options.trick_mode = trick_mode::apply;
    options.half_tone = false;
    // Without half_tone nothing is dimmed in apply mode.
    expect_tile(compose(set, room, options), 1, 1, 5);
}

// For each size, at least one dimension is 4 or less, so the two-pixel border from each edge
// leaves no interior.
TEST_F(compositor, cells_at_most_four_pixels_wide_or_high_are_all_border) {
    for (auto [cw, ch] : {std::pair{4, 4}, std::pair{3, 7}, std::pair{8, 4}, std::pair{1, 1}}) {
        SCOPED_TRACE(std::to_string(cw) + "x" + std::to_string(ch));
        const sheet_set small(cw, ch);
        room_builder room;
        room.trigger(0, 7, cell_pos(3, 4), cell_pos(5, 6));
        render_options options;
        options.trick_mode = trick_mode::mark;
        options.switch_style = mark_border;
        options.change_style = mark_border;
        const room_picture picture = compose(small, room, options);
        expect_cell(picture, 3, 4, [](int, int) { return sw_border; });
        expect_cell(picture, 5, 6, [](int, int) { return ch_border; });
        // The untouched neighbour shows that markers stay inside their own cells at these small
        // sizes.
        expect_tile(picture, 4, 4, 5);
    }
    // Five pixels across: the middle column is interior.
    const sheet_set five(5, 5);
    room_builder room;
    room.tile(3, 4, 9).trigger(0, 7, cell_pos(3, 4), cell_pos(5, 6));
    render_options options;
    options.trick_mode = trick_mode::mark;
    options.switch_style = mark_border;
    const room_picture picture = compose(five, room, options);
    EXPECT_EQ(picture.at(3, 4, 2, 2), shape(9, 2, 2));
    for (auto [px, py] : {std::pair{1, 2}, std::pair{3, 2}, std::pair{2, 1}, std::pair{2, 3}})
        EXPECT_EQ(picture.at(3, 4, px, py), sw_border) << px << "," << py;
}

TEST_F(compositor, phantom_shows_seventy_or_seventy_one_drawn_in_cell_order) {
    room_builder room;
    // Objects 70 on many cells, out of slot order; a 71 and a trigger object between.
    const std::array<std::pair<int, int>, 12> spots = {{{9, 9},
                                                        {0, 0},
                                                        {3, 1},
                                                        {1, 3},
                                                        {10, 10},
                                                        {5, 5},
                                                        {2, 7},
                                                        {7, 2},
                                                        {4, 0},
                                                        {0, 4},
                                                        {6, 8},
                                                        {8, 6}}};
    // The slots list the cells out of row order. The expected draws below follow cell order, y
    // then x, not slot order.
    for (std::size_t slot = 0; slot < spots.size(); ++slot)
        room.enemy(static_cast<int>(slot), 70, spots[slot].first, spots[slot].second);
    // Object 71 and the base tile 70 at (2,2) keep their own pictures, and the expectations take
    // no draw for either.
    room.enemy(12, 71, 1, 1);
    room.tile(2, 2, 70);
    render_options options;
    options.draw_enemies = true;
    options.object_mode = object_mode::phantom;

    for (std::uint32_t seed : {1u, 42u, 12345u}) {
        SCOPED_TRACE(seed);
        const room_picture picture = compose(set, room, options, plain_row, false, seed);
        // A generator with the same seed replays the compositor's sequence. Each cell holding an
        // object 70 takes one draw, and its low bit picks 70 or 71.
        phantom_generator draws(seed);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 11; ++x) {
                bool holds = false;
                for (auto [sx, sy] : spots) holds |= sx == x && sy == y;
                if (holds) expect_tile(picture, x, y, 70 + static_cast<int>(draws() & 1));
            }
        expect_tile(picture, 1, 1, 71);
        expect_tile(picture, 2, 2, 70);
        // Composing again with the same seed gives identical pixels.
        EXPECT_EQ(compose(set, room, options, plain_row, false, seed).pixels, picture.pixels);
    }

    // In plain mode every object 70 stays 70.
    options.object_mode = object_mode::plain;
    const room_picture plain = compose(set, room, options);
    for (auto [x, y] : spots) expect_tile(plain, x, y, 70);
}

TEST_F(compositor, mimic_draws_the_three_chests_as_the_fourth) {
    room_builder room;
    const std::array<int, 6> objects = {171, 172, 173, 174, 175, 176};
    for (std::size_t i = 0; i < objects.size(); ++i)
        room.enemy(static_cast<int>(i), objects[i], static_cast<int>(i) + 1, 3);
    render_options options;
    options.draw_enemies = true;
    options.mimic = true;
    const room_picture picture = compose(set, room, options);
    // Objects 172 to 174 are drawn as 175. 171 and 176 keep their pictures.
    const std::array<int, 6> shown = {171, 175, 175, 175, 175, 176};
    for (std::size_t i = 0; i < objects.size(); ++i)
        expect_tile(picture, static_cast<int>(i) + 1, 3, shown[i]);
    options.mimic = false;
    const room_picture plain = compose(set, room, options);
    for (std::size_t i = 0; i < objects.size(); ++i)
        expect_tile(plain, static_cast<int>(i) + 1, 3, objects[i]);
}

TEST_F(compositor, tile_translation_applies_to_codes_on_the_pc98_and_x68k_only) {
    // Positions are chosen so that a translated position would point elsewhere:
    // 0x25 and 0x26 translate to 0x2C and 0x2A, 9 to 0x7E.
    room_builder room;
    // Base tiles, trigger replacements and enemies all carry the same codes, so every layer's
    // translation is checked.
    room.tile(1, 1, 0x85).tile(1, 2, 0x09).tile(1, 3, 0xC1);
    room.trigger(0, 0x09, cell_pos(2, 6), cell_pos(2, 5));  // floor 0x7E
    room.trigger(1, 0xC1, cell_pos(2, 7), cell_pos(3, 9));  // object 0xF0
    // 0xB7 is above 127 as stored, but the test expects it drawn as 0x38 on the translating ports.
    room.trigger(2, 0xB7, cell_pos(2, 8), cell_pos(4, 9));  // 0x38: a floor, not an object
    room.enemy(0, 0x85, 9, 9).enemy(1, 0x09, 9, 8).enemy(2, 0xC1, 8, 9);
    render_options options;
    options.trick_mode = trick_mode::apply;
    options.draw_enemies = true;
    options.switch_style = mark_border;

    struct port_case {
        port p;
        bool translated;
    };
    // Only the pc98 and x68k ports expect translated codes. pc and a2 keep the raw ones.
    for (const port_case& c : {port_case{port_pc, false}, port_case{port_a2, false},
                               port_case{port_pc98, true}, port_case{port_x68k, true}}) {
        SCOPED_TRACE(c.p);
        options.port = c.p;
        const room_picture picture = compose(set, room, options);
        const auto code = [&](int raw, int xlat) { return c.translated ? xlat : raw; };
        expect_tile(picture, 1, 1, code(0x85, 0x86));
        expect_tile(picture, 1, 2, code(0x09, 0x7E));
        expect_tile(picture, 1, 3, code(0xC1, 0xF0));
        expect_tile(picture, 2, 5, code(0x09, 0x7E));
        expect_tile(picture, 3, 9, code(0xC1, 0xF0));
        expect_tile(picture, 4, 9, code(0xB7, 0x38));
        expect_tile(picture, 9, 9, code(0x85, 0x86));
        expect_tile(picture, 9, 8, code(0x09, 0x7E));
        expect_tile(picture, 8, 9, code(0xC1, 0xF0));
        // The trigger cell is matched by its stored position 0x26 = (2,6) on every port.
        EXPECT_EQ(picture.at(2, 6, 0, 0), sw_border);  // trigger cell 0x26 as stored
    }
}

// --- writing ---------------------------------------------------------------------

std::uint32_t le32(const test::bytes& b, std::size_t at) {
    // The top byte is widened to 32 bits before shifting by 24, because a byte of 128 or more
    // shifted as int would overflow.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t le16(const test::bytes& b, std::size_t at) {
    // Two bytes, least significant first, as BMP stores its 16-bit fields.
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// A canvas of the set's cell size holding image (rows top first).
room_canvas canvas_holding(const sheet_set& set, const std::vector<std::uint8_t>& image) {
    // The canvas size comes from the set's cell size with no mask.
    result<room_canvas> canvas = make_room_canvas(set.sheets(false));
    EXPECT_TRUE(canvas.ok());
    if (!canvas) return {};
    bitmap_image& file = canvas->file;
    // The loop copies whole rows only while the image holds one. A short image leaves the
    // remaining rows as the canvas made them.
    for (std::size_t y = 0; y < file.height && (y + 1) * file.width <= image.size(); ++y)
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(y * file.width), file.width,
                    file.row(y));
    return std::move(*canvas);
}

class room_writer : public ::testing::Test {
protected:
    // This temporary directory holds the files each writer test creates.
    temp_dir dir;
};

TEST_F(room_writer, writes_an_eight_bit_picture_with_the_room_palette) {
    VL_REQUIRE_TOOL("convert");
    // 66 one-byte pixels, rounded up to a multiple of 4, give 68 bytes per row.
    const sheet_set set(6, 5);  // 66 x 55 pixels: rows padded to 68 bytes
    room_builder room;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x) room.tile(x, y, (x * 23 + y * 7) & 255);
    render_options options;
    const room_picture picture = compose(set, room, options);
    const room_canvas canvas = canvas_holding(set, picture.pixels);
    const std::string path = (dir / "vl.Vespar.R01.bmp").string();
    bool ok = false;
    // written_lines returns the messages printed while writing. Empty means success with nothing
    // reported.
    EXPECT_EQ(test::written_lines(path, canvas.file, ok), "");
    ASSERT_TRUE(ok);

    const test::bytes file = test::read_file(path);
    // 1078 is 14 + 40 header bytes plus 256 four-byte palette entries. The pixel rows take 68 * 55
    // = 3740 bytes.
    ASSERT_EQ(file.size(), 1078u + 68u * 55u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(le32(file, 2), file.size());
    // Pixel data starts right after the palette.
    EXPECT_EQ(le32(file, 10), 1078u);
    EXPECT_EQ(le32(file, 14), 40u);
    EXPECT_EQ(le32(file, 18), 66u);
    EXPECT_EQ(le32(file, 22), 55u);
    // One plane and 8 bits per pixel. Compression 0 at offset 30 means the rows are stored
    // uncompressed.
    EXPECT_EQ(le16(file, 26), 1);
    EXPECT_EQ(le16(file, 28), 8);
    EXPECT_EQ(le32(file, 30), 0u);
    // The room palette is stored unchanged right after the 54 header bytes.
    EXPECT_TRUE(std::equal(room_palette.begin(), room_palette.end(), file.begin() + 54));
    EXPECT_EQ(file, test::reference_room_file(66, 55, picture.pixels));

    // ImageMagick's decoding, pixel by pixel, against the palette colours of the
    // composed indices.
    std::string rgb;
    // convert decodes the file independently into raw 8-bit RGB, three bytes per pixel, top row
    // first.
    ASSERT_EQ(test::run_shell(test::find_tool("convert") + " '" + path + "' -depth 8 rgb:-", &rgb),
              0);
    ASSERT_EQ(rgb.size(), 66u * 55u * 3u);
    for (int y = 0; y < 55; ++y)
        for (int x = 0; x < 66; ++x) {
            const std::size_t index = picture.pixels[static_cast<std::size_t>(y * 66 + x)];
            const std::size_t at = static_cast<std::size_t>(y * 66 + x) * 3;
            // BMP palette entries are blue, green, red, reserved, so red is at 4*index + 2.
            ASSERT_EQ(static_cast<std::uint8_t>(rgb[at]), room_palette[4 * index + 2])
                << x << "," << y;
            ASSERT_EQ(static_cast<std::uint8_t>(rgb[at + 1]), room_palette[4 * index + 1]);
            ASSERT_EQ(static_cast<std::uint8_t>(rgb[at + 2]), room_palette[4 * index]);
        }
}

TEST_F(room_writer, an_unopenable_path_is_an_open_error) {
    // The parent folder does not exist, so the file cannot be created.
    const std::string path = (dir / "missing-folder" / "vl.Thurn.R02.bmp").string();
    const room_canvas canvas =
        canvas_holding(sheet_set(6, 6), std::vector<std::uint8_t>(121u * 36u, 1));
    bool ok = true;
    EXPECT_EQ(test::written_lines(path, canvas.file, ok), "error: open '" + path + "'\n");
    EXPECT_FALSE(ok);
    // A failed open leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A canvas whose cell size no picture may have holds an empty file.
TEST_F(room_writer, a_picture_of_no_size_is_refused_before_opening) {
    const std::string path = (dir / "vl.Orvel.R03.bmp").string();
    room_sheets no_size;
    // The canvas is still built for a zero cell width, and the writer is expected to refuse it.
    no_size.cell_width = 0;
    no_size.cell_height = 6;
    result<room_canvas> canvas = make_room_canvas(no_size);
    ASSERT_TRUE(canvas.ok());
    bool ok = true;
    // The error is a write error, not an open error. No file exists afterwards, so the refusal
    // happens before the path is opened.
    EXPECT_EQ(test::written_lines(path, canvas->file, ok), "error: write '" + path + "'\n");
    EXPECT_FALSE(ok);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(room_writer, a_full_disk_is_a_write_error) {
    std::error_code error;
    // Writes through this link reach /dev/full, which refuses them for lack of space. Where the
    // link or the device is missing, the test is skipped.
    std::filesystem::create_symlink("/dev/full", dir / "full.bmp", error);
    if (error || !std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string path = (dir / "full.bmp").string();
    // A small picture and one of many pages: one line either way.
    for (int size : {1, 16}) {
        SCOPED_TRACE(size);
        const sheet_set set(size, size);
        const room_canvas canvas =
            canvas_holding(set, std::vector<std::uint8_t>(121u * size * size, 3));
        bool ok = true;
        EXPECT_EQ(test::written_lines(path, canvas.file, ok), "error: write '" + path + "'\n");
        EXPECT_FALSE(ok);
    }
}

}  // namespace
}  // namespace vl
