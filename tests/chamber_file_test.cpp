// Rooms composed straight into their picture file (make_room_canvas,
// compose_room, save_bitmap_image) must give the reference composition's pixels
// and the picture file built from them by hand: rows bottom row first with zero
// padding. Rooms are random, with tricks, markers, half-tone, a mask, enemies and
// party members, on cell sizes whose rows need padding (6 x 6: 66 -> 68 bytes;
// 5 x 3: 55 -> 56) and one whose rows do not (16 x 16).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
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

// Tiles with underlays and object 70 often, triggers whose cells lie in the
// room, enemies and a party for every entrance.
std::array<std::uint8_t, room_record_size> trick_room(std::mt19937& rng) {
    constexpr std::array<int, 8> favourites = {49, 52, 23, 55, 56, 74, 70, 9};
    std::uniform_int_distribution<int> byte(0, 255), pos(0, 10), pick(0, 15);
    std::array<std::uint8_t, room_record_size> room{};
    for (std::size_t i = 0; i < 121; ++i) {
        const int p = pick(rng);
        room[record_tiles + i] =
            static_cast<std::uint8_t>(p < 8 ? favourites[static_cast<std::size_t>(p)] : byte(rng));
    }
    for (std::size_t k = 0; k < 4; ++k) {
        room[record_triggers + 4 * k] = static_cast<std::uint8_t>(k == 0 ? 200 : byte(rng));
        room[record_triggers + 4 * k + 1] = static_cast<std::uint8_t>(pos(rng) * 16 + pos(rng) + 1);
        room[record_triggers + 4 * k + 2] = static_cast<std::uint8_t>(pos(rng) * 16 + pos(rng));
        room[record_triggers + 4 * k + 3] = static_cast<std::uint8_t>(pos(rng) * 16 + pos(rng));
    }
    for (std::size_t s = 0; s < 16; ++s) {
        room[record_monster_tiles + s] = static_cast<std::uint8_t>(s % 3 == 0 ? 70 : byte(rng));
        room[record_monster_columns + s] = static_cast<std::uint8_t>(pos(rng));
    }
    for (std::size_t at = record_party; at < record_tiles; ++at)
        room[at] = static_cast<std::uint8_t>(pos(rng));
    return room;
}

struct option_case {
    const char* name;
    trick_mode tricks;
    object_mode objects;
    bool half_tone;
    unsigned switch_style;
    unsigned change_style;
    bool mask;
    direction entrance;
};

// clang-format off
constexpr std::array<option_case, 6> option_cases = {{
    // name                   trick               objects                dim     switch         change                  mask    entrance
    {"plain, no mask",         trick_mode::off,    object_mode::plain,    false,  0,             0,                      false,  direction::none},
    {"tricks, markers, mask",  trick_mode::apply,  object_mode::plain,    false,  mark_border,   mark_mesh|mark_bg,      true,   direction::north},
    {"half-tone, pirate",      trick_mode::apply,  object_mode::pirate,   true,   mark_mesh,     mark_border,            true,   direction::east},
    {"half-tone, no mask",     trick_mode::mark,   object_mode::plain,    true,   mark_bg_mesh,  mark_bg,                false,  direction::south},
    {"phantom, mask",          trick_mode::mark,   object_mode::phantom,  false,  mark_bg,       mark_bg_mesh,           true,   direction::west},
    {"half-tone phantom",      trick_mode::apply,  object_mode::phantom,  true,   mark_border,   mark_border|mark_mesh,  false,  direction::east},
}};
// clang-format on

render_options options_for(const option_case& c) {
    render_options options;
    options.trick_mode = c.tricks;
    options.object_mode = c.objects;
    options.half_tone = c.half_tone;
    options.switch_style = c.switch_style;
    options.change_style = c.change_style;
    options.direction = c.entrance;
    options.draw_enemies = true;
    options.mimic = c.entrance == direction::south;
    return options;
}

struct cell_size {
    int cw, ch;
    std::size_t row_bytes;  // 11 * cw rounded up to 4
};
constexpr std::array<cell_size, 3> cell_sizes = {{{6, 6, 68}, {16, 16, 176}, {5, 3, 56}}};

// The pixel rows of a picture file, top row first without padding; fails the
// test if a padding byte is not 0.
bytes rows_of(const bytes& file, std::size_t offset, std::size_t width, std::size_t height,
              std::size_t row_bytes) {
    bytes image;
    for (std::size_t y = 0; y < height; ++y) {
        const std::size_t start = offset + (height - 1 - y) * row_bytes;
        image.insert(image.end(), file.begin() + static_cast<std::ptrdiff_t>(start),
                     file.begin() + static_cast<std::ptrdiff_t>(start + width));
        for (std::size_t p = start + width; p < start + row_bytes; ++p)
            EXPECT_EQ(file[p], 0) << "padding of row " << y;
    }
    return image;
}

room_canvas new_canvas(const room_sheets& sheets) {
    result<room_canvas> canvas = make_room_canvas(sheets);
    EXPECT_TRUE(canvas.ok());
    return canvas ? std::move(*canvas) : room_canvas{};
}

class chamber_file : public ::testing::Test {
protected:
    test::temp_dir dir;
};

TEST_F(chamber_file, composed_in_place_equals_the_reference_room_and_file) {
    std::mt19937 rng(31337);
    for (const cell_size& size : cell_sizes) {
        const std::size_t sheet_bytes = 256u * static_cast<std::size_t>(size.cw * size.ch);
        const bytes shapes = test::random_bytes(rng, sheet_bytes, 255);
        const bytes mask = test::random_bytes(rng, sheet_bytes, 1);
        const std::size_t width = 11u * static_cast<std::size_t>(size.cw);
        const std::size_t height = 11u * static_cast<std::size_t>(size.ch);

        for (const option_case& c : option_cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", cell " << size.cw << "x" << size.ch);
            const render_options options = options_for(c);
            room_sheets sheets;
            sheets.shapes = shapes;
            if (c.mask) sheets.mask = mask;
            sheets.cell_width = size.cw;
            sheets.cell_height = size.ch;
            sheets.marker_color = {201, 202, 203, 204, 205, 206};
            bytes cells(sheet_bytes);
            dimmed_cells dimmed{cells, {}};
            sheets.dimmed = &dimmed;

            // One picture file for all rooms, as a run uses it: each room must
            // paint every pixel over the previous one.
            room_canvas canvas = new_canvas(sheets);
            const bitmap_image& picture = canvas.file;
            ASSERT_EQ(picture.row_bytes, size.row_bytes);
            ASSERT_EQ(picture.data_offset, 54u + 1024u);
            ASSERT_EQ(picture.bytes.size(), 1078u + size.row_bytes * height);

            // Plain rows and variants with earlier stages applied.
            for (std::size_t r = 0; r < room_catalogue.size(); r += 53) {
                const room_entry& row = room_catalogue[r];
                const auto room = trick_room(rng);
                const room_record record(room);
                phantom_generator a(static_cast<std::uint32_t>(r + 1));
                phantom_generator b(static_cast<std::uint32_t>(r + 1));
                const bytes image = test::reference_room(row, record, options, sheets, a);
                compose_room(row, record, options, sheets, canvas, b);
                EXPECT_EQ(
                    rows_of(picture.bytes, picture.data_offset, width, height, picture.row_bytes),
                    image)
                    << "catalogue row " << r;

                // The file on disk: header and palette as built by hand, the pixels
                // composed in place.
                const std::string in_place = (dir / "in_place.bmp").string();
                bool ok = false;
                EXPECT_EQ(test::written_lines(in_place, picture, ok), "");
                ASSERT_TRUE(ok);
                const bytes file = test::read_file(in_place);
                ASSERT_EQ(file, test::reference_room_file(width, height, image))
                    << "catalogue row " << r;
                EXPECT_EQ(file, picture.bytes);
                EXPECT_TRUE(
                    std::equal(room_palette.begin(), room_palette.end(), file.begin() + 54));
            }
        }
    }
}

// A canvas leaves a cell as it stands when the room before drew it the same way.
// Rooms here differ in a few cells only, as trick variants of one room do, and one
// canvas goes through every option case, a marker colour change, a second shape
// sheet and back: after each room the picture must still be the room composed
// afresh.
TEST_F(chamber_file, a_canvas_keeps_only_the_cells_drawn_the_same_way) {
    std::mt19937 rng(2024);
    const cell_size size = cell_sizes[0];
    const std::size_t sheet_bytes = 256u * static_cast<std::size_t>(size.cw * size.ch);
    const bytes shapes = test::random_bytes(rng, sheet_bytes, 255);
    const bytes other_shapes = test::random_bytes(rng, sheet_bytes, 255);
    const bytes mask = test::random_bytes(rng, sheet_bytes, 1);
    const std::size_t width = 11u * static_cast<std::size_t>(size.cw);
    const std::size_t height = 11u * static_cast<std::size_t>(size.ch);

    // Each room is the one before with up to three tiles changed.
    auto room = trick_room(rng);
    std::uniform_int_distribution<int> tile_at(0, 120), tile(0, 255), changes(0, 3);

    room_sheets sheets;
    sheets.cell_width = size.cw;
    sheets.cell_height = size.ch;
    bytes cells(sheet_bytes);
    dimmed_cells dimmed{cells, {}};
    sheets.dimmed = &dimmed;
    room_canvas canvas = new_canvas(sheets);
    std::size_t shared_cells = 0;
    bytes previous;
    std::uint32_t seed = 1;
    for (const bool second_sheet : {false, true, false}) {
        for (const option_case& c : option_cases) {
            for (const std::uint8_t marker : {std::uint8_t{201}, std::uint8_t{150}}) {
                SCOPED_TRACE(::testing::Message() << c.name << ", marker " << int(marker)
                                                  << (second_sheet ? ", second sheet" : ""));
                const render_options options = options_for(c);
                sheets.shapes = second_sheet ? other_shapes : shapes;
                sheets.mask =
                    c.mask ? std::span<const std::uint8_t>(mask) : std::span<const std::uint8_t>();
                sheets.marker_color = {marker, 202, 203, 204, 205, 206};
                for (std::size_t r = 0; r < room_catalogue.size(); r += 7) {
                    for (int n = changes(rng); n > 0; --n)
                        room[record_tiles + static_cast<std::size_t>(tile_at(rng))] =
                            static_cast<std::uint8_t>(tile(rng));
                    const room_record record(room);
                    phantom_generator a(seed), b(seed);
                    ++seed;
                    const bytes image =
                        test::reference_room(room_catalogue[r], record, options, sheets, a);
                    compose_room(room_catalogue[r], record, options, sheets, canvas, b);
                    ASSERT_EQ(rows_of(canvas.file.bytes, canvas.file.data_offset, width, height,
                                      canvas.file.row_bytes),
                              image)
                        << "catalogue row " << r;
                    if (previous.size() == image.size()) {
                        for (std::size_t cell = 0; cell < 121; ++cell) {
                            bool same = true;
                            for (std::size_t py = 0; py < static_cast<std::size_t>(size.ch); ++py) {
                                const std::size_t at =
                                    ((cell / 11) * size.ch + py) * width + (cell % 11) * size.cw;
                                same = same &&
                                       std::equal(image.begin() + at, image.begin() + at + size.cw,
                                                  previous.begin() + at);
                            }
                            shared_cells += same;
                        }
                    }
                    previous = image;
                }
            }
        }
    }
    // The rooms must have shared cells for the canvas to keep any.
    EXPECT_GT(shared_cells, 1000u);

    // One room again and again, drawn each way and then each way that differs from
    // it in one respect only: the marker style (a background on every pixel or on
    // even pixels only, a border, a mesh) and whether switches or changes take it,
    // object 70 inverted or not, or the colour of one marker slot.
    struct look {
        std::size_t style;
        bool on_switch;
        bool pirate;
        std::size_t recoloured;  // the marker slot with another colour; 6: none
    };
    constexpr std::array<unsigned, 6> styles = {0,         mark_bg,     mark_bg_mesh,
                                                mark_mesh, mark_border, mark_border | mark_mesh};
    auto draw = [&](const look& l) {
        render_options options;
        options.trick_mode = trick_mode::mark;
        options.draw_enemies = true;
        options.object_mode = l.pirate ? object_mode::pirate : object_mode::plain;
        (l.on_switch ? options.switch_style : options.change_style) = styles[l.style];
        sheets.marker_color = {201, 202, 203, 204, 205, 206};
        if (l.recoloured < 6) sheets.marker_color[l.recoloured] = 99;
        phantom_generator a(1), b(1);
        const room_record record(room);
        const bytes image = test::reference_room(room_catalogue[0], record, options, sheets, a);
        compose_room(room_catalogue[0], record, options, sheets, canvas, b);
        return rows_of(canvas.file.bytes, canvas.file.data_offset, width, height,
                       canvas.file.row_bytes) == image;
    };
    sheets.mask = mask;
    for (std::size_t s = 0; s < styles.size(); ++s) {
        for (const bool on_switch : {false, true}) {
            for (const bool pirate : {false, true}) {
                for (std::size_t recoloured = 0; recoloured <= 6; ++recoloured) {
                    const look first{s, on_switch, pirate, recoloured};
                    std::vector<look> next = {{s, !on_switch, pirate, recoloured},
                                              {s, on_switch, !pirate, recoloured}};
                    for (std::size_t t = 0; t < styles.size(); ++t)
                        if (t != s) next.push_back({t, on_switch, pirate, recoloured});
                    for (std::size_t r = 0; r <= 6; ++r)
                        if (r != recoloured) next.push_back({s, on_switch, pirate, r});
                    for (const look& second : next) {
                        ASSERT_TRUE(draw(first));
                        ASSERT_TRUE(draw(second))
                            << "style " << s << " -> " << second.style << ", switch " << on_switch
                            << " -> " << second.on_switch << ", pirate " << pirate << " -> "
                            << second.pirate << ", recoloured slot " << recoloured << " -> "
                            << second.recoloured;
                    }
                }
            }
        }
    }
}

TEST_F(chamber_file, make_room_canvas_lays_out_an_empty_eight_bit_picture) {
    room_sheets sheets;
    sheets.cell_width = 5;
    sheets.cell_height = 3;
    const room_canvas canvas = new_canvas(sheets);
    const bitmap_image& picture = canvas.file;
    // 55 x 33 pixels, rows of 56 bytes.
    const bytes& b = picture.bytes;
    ASSERT_EQ(b.size(), 1078u + 56u * 33u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    auto le32 = [&](std::size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
               static_cast<std::uint32_t>(b[at + 3]) << 24;
    };
    EXPECT_EQ(le32(2), b.size());
    EXPECT_EQ(le32(10), 1078u);
    EXPECT_EQ(le32(18), 55u);
    EXPECT_EQ(le32(22), 33u);
    EXPECT_EQ(b[28], 8);
    EXPECT_EQ(picture.width, 55u);
    EXPECT_EQ(picture.height, 33u);
    EXPECT_EQ(picture.bit_count, 8);
    EXPECT_TRUE(std::all_of(b.begin() + 1078, b.end(), [](std::uint8_t v) { return v == 0; }));

    for (const auto& [cw, ch] :
         {std::pair{0, 3}, std::pair{5, 0}, std::pair{-4, 3}, std::pair{0x7FFFFFFF, 1}}) {
        SCOPED_TRACE(::testing::Message() << cw << " x " << ch);
        sheets.cell_width = cw;
        sheets.cell_height = ch;
        const result<room_canvas> refused = make_room_canvas(sheets);
        ASSERT_TRUE(refused.ok());
        EXPECT_TRUE(refused->file.bytes.empty());
    }
}

// A picture of another size or bit count is not painted, so nothing is written
// outside it.
TEST_F(chamber_file, a_picture_of_another_layout_is_left_alone) {
    std::mt19937 rng(5);
    const bytes shapes = test::random_bytes(rng, 256u * 36u, 255);
    room_sheets sheets;
    sheets.shapes = shapes;
    sheets.cell_width = 6;
    sheets.cell_height = 6;
    const auto room = trick_room(rng);
    render_options options;

    room_sheets smaller = sheets;
    smaller.cell_width = 5;
    room_canvas wrong_width = new_canvas(smaller);
    const std::optional<bitmap_info> info = init_bitmap_header(66, 66, 24);
    ASSERT_TRUE(info);
    room_canvas wrong_bits;
    result<bitmap_image> made = make_bitmap_image(*info, {});
    ASSERT_TRUE(made);
    wrong_bits.file = std::move(*made);
    room_canvas cut_short = new_canvas(sheets);
    cut_short.file.bytes.resize(cut_short.file.bytes.size() - 1);
    room_canvas empty;

    for (room_canvas* picture : {&wrong_width, &wrong_bits, &cut_short, &empty}) {
        const bytes before = picture->file.bytes;
        phantom_generator phantom(1);
        compose_room(room_catalogue[0], room_record(room), options, sheets, *picture, phantom);
        EXPECT_EQ(picture->file.bytes, before);
    }
}

TEST_F(chamber_file, save_bitmap_image_reports_failures) {
    room_sheets sheets;
    sheets.cell_width = 6;
    sheets.cell_height = 6;
    bool ok = true;

    // A canvas never laid out holds an empty file.
    const room_canvas empty;
    const std::string never = (dir / "vl.Orvel.R03.bmp").string();
    EXPECT_EQ(test::written_lines(never, empty.file, ok), "error: write '" + never + "'\n");
    EXPECT_FALSE(ok);
    EXPECT_FALSE(std::filesystem::exists(never));

    const room_canvas canvas = new_canvas(sheets);
    const std::string unopenable = (dir / "missing-folder" / "vl.Thurn.R02.bmp").string();
    EXPECT_EQ(test::written_lines(unopenable, canvas.file, ok),
              "error: open '" + unopenable + "'\n");
    EXPECT_FALSE(ok);

    std::error_code error;
    std::filesystem::create_symlink("/dev/full", dir / "full.bmp", error);
    if (error || !std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string full = (dir / "full.bmp").string();
    // A file smaller than any stream buffer and one larger: unbuffered, both meet
    // the full disk in the fwrite, and either way one line is printed.
    for (const int size : {1, 16}) {
        SCOPED_TRACE(size);
        sheets.cell_width = size;
        sheets.cell_height = size;
        const room_canvas sized = new_canvas(sheets);
        EXPECT_EQ(test::written_lines(full, sized.file, ok), "error: write '" + full + "'\n");
        EXPECT_FALSE(ok);
    }
}

}  // namespace
}  // namespace vl
