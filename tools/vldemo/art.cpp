/*
 * Paints the demo's tile sheet. Each tile code is drawn on a 16 x 16 canvas holding a room_palette
 * index and a transparency flag per pixel, and paint_sheet scales each canvas by nearest sampling
 * into a cell of any size. Tiles are built by layering a background (stone, bricks, dirt, water or
 * grass), ASCII drawings turned into colours by legend through overlay, and hand-placed pixels;
 * speck supplies fixed pseudo-random textures. Sheet rows 0 to 15 hold codes row * 16 + column
 * from draw_tile, and rows from 16 on hold numbered room entrances from draw_extra. The output is
 * two planes: colour indices and a mask.
 */
#include "art.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "tiles.hpp"

namespace vldemo {
namespace {

// room_palette indices. Entries 0 to 215 are the 6 x 6 x 6 colour cube with
// red varying fastest, so a cube colour's index follows from its levels.
constexpr int cube(int red, int green, int blue) { return 36 * blue + 6 * green + red; }

constexpr int black = cube(0, 0, 0);
constexpr int white = cube(5, 5, 5);
constexpr int grey1 = cube(1, 1, 1);
constexpr int grey2 = cube(2, 2, 2);
constexpr int grey3 = cube(3, 3, 3);
constexpr int grey4 = cube(4, 4, 4);
constexpr int brown = 221;  // extra colour (170, 85, 0)
constexpr int dark_brown = cube(2, 1, 0);
// cube(4, 3, 1) = 36 * 1 + 6 * 3 + 4 = 58. For comparison, white is cube(5, 5, 5) = 215, the last
// cube entry, and black is index 0.
constexpr int sand = cube(4, 3, 1);
constexpr int yellow = cube(5, 5, 0);
constexpr int gold = cube(5, 4, 0);
constexpr int orange = cube(5, 3, 0);
constexpr int red = cube(5, 0, 0);
constexpr int dark_red = cube(3, 0, 0);
constexpr int green = cube(0, 4, 0);
constexpr int dark_green = cube(0, 2, 0);
constexpr int light_green = cube(2, 5, 2);
constexpr int blue = cube(0, 2, 5);
constexpr int light_blue = cube(2, 4, 5);
constexpr int navy = cube(0, 0, 3);
constexpr int purple = cube(3, 0, 4);
constexpr int magenta = cube(5, 0, 5);
constexpr int cyan = cube(0, 5, 5);
constexpr int skin = cube(5, 4, 3);

// One tile on the 16 x 16 design grid: a colour per pixel and whether the
// pixel is see-through (the mask sheet's white).
struct canvas {
    // Row-major, indexed by y * 16 + x.
    std::array<std::uint8_t, 256> colour{};
    // A value of 1 marks a transparent pixel. put never touches this array, so drawing changes
    // only colour unless code sets this array itself.
    std::array<std::uint8_t, 256> clear{};

    // Points outside the grid are ignored, so shapes may run over the edge.
    void put(int x, int y, int c) {
        if (x >= 0 && x < 16 && y >= 0 && y < 16)
            colour[static_cast<std::size_t>(y * 16 + x)] = static_cast<std::uint8_t>(c);
    }
    // rect(0, 0, 15, 15) covers all 256 pixels.
    void rect(int x0, int y0, int x1, int y1, int c) {  // inclusive corners
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) put(x, y, c);
    }
    // Draws the outline only, one pixel wide; its corners are written twice.
    void frame(int x0, int y0, int x1, int y1, int c) {
        for (int x = x0; x <= x1; ++x) put(x, y0, c), put(x, y1, c);
        for (int y = y0; y <= y1; ++y) put(x0, y, c), put(x1, y, c);
    }
    // A pixel is inside when its centre lies within radius r. For example, disc(8, 8, 7) includes
    // pixel (1, 8), whose centre is 6.5 and 0.5 away, since 42.5 <= 49.
    void disc(double cx, double cy, double r, int c) {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                if (dx * dx + dy * dy <= r * r) put(x, y, c);
            }
    }
};

using art = std::array<std::string_view, 16>;

// Letters of the artwork. 'x' and 'e' stand for the two colours a caller
// passes (a party member's class colour and emblem).
int legend(char ch, int x_colour, int e_colour) {
    // Returns -1 for any character without a colour, including '.', and overlay treats -1 as
    // "leave the pixel". 'x' and 'e' give 0 (black) when the caller passes no colours.
    switch (ch) {
        case 'k':
            return black;
        case 'w':
            return white;
        case '1':
            return grey1;
        case '2':
            return grey2;
        case '3':
            return grey3;
        case '4':
            return grey4;
        case 'b':
            return brown;
        case 'd':
            return dark_brown;
        case 'y':
            return yellow;
        case 'o':
            return gold;
        case 'r':
            return red;
        case 'R':
            return dark_red;
        case 'g':
            return green;
        case 'G':
            return dark_green;
        case 'l':
            return light_green;
        case 'u':
            return blue;
        case 'U':
            return light_blue;
        case 'p':
            return purple;
        case 'm':
            return magenta;
        case 'c':
            return cyan;
        case 's':
            return skin;
        case 'x':
            return x_colour;
        case 'e':
            return e_colour;
        default:
            return -1;
    }
}

// Paints the letters of a drawing over what the canvas holds. With
// see_through, every '.' becomes a transparent pixel of the mask while the
// colour beneath stays, so the sheet also looks right without a mask.
void overlay(canvas& c, const art& rows, bool see_through, int x_colour = 0, int e_colour = 0) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Rows shorter than 16 are read as if padded with '.'.
            const char ch = static_cast<std::size_t>(x) < rows[static_cast<std::size_t>(y)].size()
                                ? rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]
                                : '.';
            const int colour = legend(ch, x_colour, e_colour);
            // Drawn pixels only set colour and never clear a mask bit, so a pixel made transparent
            // earlier stays transparent. Without see_through, '.' leaves both planes as they were.
            if (colour >= 0)
                c.put(x, y, colour);
            else if (see_through)
                c.clear[static_cast<std::size_t>(y * 16 + x)] = 1;
        }
}

// A fixed scatter of specks, the same for every run.
bool speck(int x, int y, unsigned salt, unsigned every) {
    // Salt, y and x are packed into separate bit fields, which do not overlap for x and y below
    // 256, and mixed by two multiply and xor-shift rounds. The top 32 bits modulo every decide the
    // result, so roughly one pixel in every is set. The same inputs always give the same answer.
    std::uint64_t h = (static_cast<std::uint64_t>(salt) << 16) ^
                      (static_cast<std::uint64_t>(y) << 8) ^ static_cast<std::uint64_t>(x);
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    h ^= h >> 31;
    return (h >> 32) % every == 0;
}

// 3 x 5 pixel digits 0 to F, one row of three bits per entry, top row first.
constexpr std::array<std::array<std::uint8_t, 5>, 16> font = {{
    {7, 5, 5, 5, 7},
    {2, 6, 2, 2, 7},
    {7, 1, 7, 4, 7},
    {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7},
    {7, 1, 2, 2, 2},
    {7, 5, 7, 5, 7},
    {7, 5, 7, 1, 7},
    {2, 5, 7, 5, 5},
    {6, 5, 6, 5, 6},
    {3, 4, 4, 4, 3},
    {6, 5, 5, 5, 6},
    {7, 4, 6, 4, 7},
    {7, 4, 6, 4, 4},
}};

// Bit 4 of a font row is the left column and bit 1 the right (4 >> col). Digit 1's rows 2, 6, 2,
// 2, 7 give a centre stroke with a flag at the top left and a full base. digit must be 0 to 15.
void glyph(canvas& c, int x, int y, int digit, int colour) {
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col)
            if (font[static_cast<std::size_t>(digit)][static_cast<std::size_t>(row)] & (4 >> col))
                c.put(x + col, y + row, colour);
}

// Two digits (or one for a small decimal number), centred on the grid,
// starting at row y.
void number(canvas& c, int value, int base, int y, int colour) {
    // Base 16 always shows two digits, the high one at x 4 and the low one at x 8, so 0x2A gives 2
    // and A. Base 10 shows one centred digit below 10 and two digits from 10 on: 37 gives 3 and 7,
    // and above 99 only the last two show, so 123 gives 2 and 3.
    if (value >= base || base == 16) {
        glyph(c, 4, y, value / base % base, colour);
        glyph(c, 8, y, value % base, colour);
    } else {
        glyph(c, 6, y, value, colour);
    }
}

// Backgrounds.
void stone_floor(canvas& c) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            int colour = grey1;
            // Each 8 x 8 slab has a grey2 edge on its top and left and black grout on its bottom
            // and right. The black test runs second, so the pixel at x 0, y 7 is black.
            if (x % 8 == 0 || y % 8 == 0) colour = grey2;
            if (x % 8 == 7 || y % 8 == 7) colour = black;  // grout: index 0, shows markers
            c.put(x, y, colour);
        }
}

void bricks(canvas& c) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Courses are 4 rows high and the vertical joint alternates between x 7 and x 3 (and
            // 15 and 11, via x % 8), so the bricks are staggered.
            const int joint = (y / 4) % 2 == 0 ? 7 : 3;
            int colour = grey3;
            if (y % 4 == 0) colour = grey4;
            // The mortar rule runs last and overrides the lighter top row.
            if (y % 4 == 3 || x % 8 == joint) colour = grey1;
            c.put(x, y, colour);
        }
}

// Fills the tile with brown soil. About one pixel in six is dark brown, and of the rest about one
// in eleven is sand; the two scatters use different salts.
void dirt_ground(canvas& c) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            c.put(x, y, speck(x, y, 2, 6) ? dark_brown : speck(x, y, 3, 11) ? sand : brown);
}

// Draws light-blue streaks on rows 1, 5, 9 and 13, three pixels long and shifting along with the
// row; every other pixel is plain blue.
void water_surface(canvas& c) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            c.put(x, y, (y % 4 == 1 && (x + y) % 8 < 3) ? light_blue : blue);
}

// About one pixel in four is green, on a dark green ground.
void grass_field(canvas& c) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) c.put(x, y, speck(x, y, 5, 4) ? green : dark_green);
}

// An object: black where nothing is drawn (index 0, so background markers
// show there without a mask), transparent in the mask.
void object(canvas& c, const art& rows, int x_colour = 0, int e_colour = 0) {
    // Filling with black first is why an object tile has colour 0 wherever its mask is
    // transparent.
    c.rect(0, 0, 15, 15, black);
    overlay(c, rows, true, x_colour, e_colour);
}

// A tile without a meaning in the demo world: its code in hex, so a wrong
// tile in a picture can be named at a glance.
void label(canvas& c, int code) {
    // Shows two hex digits from row 5, yellow on navy inside a grey frame; code 0x2A shows "2A".
    c.rect(0, 0, 15, 15, navy);
    c.frame(0, 0, 15, 15, grey2);
    number(c, code, 16, 5, yellow);
}

// Drawn with overlay without see_through over bricks, so its '.' pixels keep the wall and the tile
// has no transparent pixel.
constexpr art door_art = {
    "................", "................", "....dddddddd....", "...dbbbbbbbbd...",
    "...dbdbbbbdbd...", "...dbdbbbbdbd...", "...dbdbbbbdbd...", "...dbdbbbbdbd...",
    "...dbdbbbbdyd...", "...dbdbbbbdbd...", "...dbdbbbbdbd...", "...dbdbbbbdbd...",
    "...dbdbbbbdbd...", "...dbdbbbbdbd...", "...dbbbbbbbbd...", "...dddddddddd...",
};
constexpr art locked_door_art = {
    "................", "................", "....11111111....", "...1333333331...",
    "...1333333331...", "...1111111111...", "...1333333331...", "...1333yy3331...",
    "...133yyyy331...", "...133ykky331...", "...133yyyy331...", "...1111111111...",
    "...1333333331...", "...1333333331...", "...1333333331...", "...1111111111...",
};
constexpr art pillar_art = {
    "................", "....22222222....", "...2444444442...", "....33333333....",
    ".....343332.....", ".....343332.....", ".....343332.....", ".....343332.....",
    ".....343332.....", ".....343332.....", ".....343332.....", ".....343332.....",
    "....33333333....", "...2444444442...", "...2222222222...", "................",
};
constexpr art rubble_art = {
    "................", "................", "...33...........", "..3442......4...",
    "..3422.....342..", "...22......22...", "................", "......344.......",
    ".....34442......", ".....34422..3...", "......222..342..", "...........22...",
    "..342...........", "..422.....34....", "...........2....", "................",
};
constexpr art chest_art = {
    "................", "................", "................", "................",
    "..dddddddddddd..", ".dbbbbbbbbbbbbd.", ".dbbbbbbbbbbbbd.", ".dddddddddddddd.",
    ".dbbbbbooobbbbd.", ".dbbbbbokobbbbd.", ".dbbbbbooobbbbd.", ".dbbbbbbbbbbbbd.",
    ".dbbbbbbbbbbbbd.", ".dddddddddddddd.", "................", "................",
};
// 'e' is the only caller colour this drawing uses; draw_tile passes gold, grey4 or red for the
// three treasure codes.
constexpr art treasure_art = {
    "................", "................", "................", "................",
    "..eeeeeeeeeeee..", ".ebbbbbbbbbbbbe.", ".ebbbbbbbbbbbbe.", ".eeeeeeeeeeeeee.",
    ".ebbbbbeeebbbbe.", ".ebbbbbekebbbbe.", ".ebbbbbeeebbbbe.", ".ebbbbbbbbbbbbe.",
    ".ebbbbbbbbbbbbe.", ".eeeeeeeeeeeeee.", "................", "................",
};
constexpr art mimic_art = {
    "................", "................", "...r........r...", "..dddddddddddd..",
    ".dbbbrbbbbrbbbd.", ".dbbbbbbbbbbbbd.", ".dwkwkwkwkwkwkd.", ".dkkkkkkkkkkkkd.",
    ".dkkkkrrrrkkkkd.", ".dwkwkwkwkwkwkd.", ".dbbbbbbbbbbbbd.", ".dbbbbbbbbbbbbd.",
    ".dddddddddddddd.", "................", "................", "................",
};
constexpr art fountain_art = {
    "................", ".......UU.......", "......U..U......", ".....U.uu.U.....",
    "......3uu3......", ".......33.......", ".......33.......", "...3333333333...",
    "..3UUUUUUUUUU3..", "..3uuuuuuuuuu3..", "..23uuuuuuuu32..", "...2333333332...",
    "....22222222....", "......2222......", "......2222......", "....22222222....",
};
constexpr art altar_art = {
    "................", "................", "................", "......rRRr......",
    ".......rr.......", "..444444444444..", "..433333333332..", "..422222222222..",
    "...3333333332...", "....32222223....", "....32222223....", "....32222223....",
    "...3333333332...", "..422222222222..", "................", "................",
};
// 'x' takes the class's body colour and 'e' its emblem colour, both from class_colours.
constexpr art party_art = {
    "................", "......ssss......", ".....ssssss.....", ".....skssks.....",
    ".....ssssss.....", "......ssss......", "....xxxxxxxx....", "...xxxxxxxxxx...",
    "...sxxxxxxxxs...", "...sxxeeeexxs...", "...sxxxxxxxxs...", ".....xxxxxx.....",
    ".....xx..xx.....", ".....xx..xx.....", ".....dd..dd.....", "................",
};
constexpr art bush_art = {
    "................", "................", "................", "......GGGG......",
    "....GGggggGG....", "...GgggglgggG...", "..GgggGgggglGG..", "..GgggggggGgggG.",
    "..GgGgggggggrG..", "..GgggggrgggGG..", "...GggGgggggG...", "....GGggggGG....",
    "......GddG......", ".......dd.......", "................", "................",
};
constexpr art rock_art = {
    "................", "................", "................", "................",
    ".....22222......", "....2344432.....", "...234444432....", "..23444443332...",
    "..23444433332...", "..23343333322...", "..2333333322....", "...22333222.....",
    ".....2222.......", "................", "................", "................",
};
constexpr art mushrooms_art = {
    "................", "................", "................", "...rrrr.........",
    "..rrwrrr........", ".rrrrrwrr.......", "...ssss.....rrr.", "...ssss....rwrrr",
    "...ssss......ss.", "...ssss......ss.", "........rrr..ss.", ".......rrwrr....",
    "........ss......", "........ss......", "................", "................",
};
constexpr art bones_art = {
    "................", "................", "................", ".....www........",
    "....wkwkw.......", "....wwwww.......", ".....wkw........", "................",
    "..ww.......ww...", "...www...www....", ".....wwwww......", "...www...www....",
    "..ww.......ww...", "................", "................", "................",
};
constexpr art boat_art = {
    "................", "................", ".......w........", ".......ww.......",
    ".......www......", ".......wwww.....", ".......wwwww....", ".......d........",
    ".......d........", "..ddddddddddd...", "..dbbbbbbbbbd...", "...dbbbbbbbd....",
    "....ddddddd.....", "................", "................", "................",
};
constexpr art tree_art = {
    "................", "......GGGG......", "....GGgglgGG....", "...GgggglgggG...",
    "..GggglgggggGG..", "..GgggggggglgG..", "..GglgggggggGG..", "...GgggglgggG...",
    "....GGggggGG....", "......GddG......", ".......dd.......", ".......dd.......",
    ".......dd.......", "......dddd......", "................", "................",
};
constexpr art flowers_art = {
    "................", "..r.........y...", ".ryr.......yoy..", "..r....m....y...",
    "..g...mym...g...", "..g....m....g...", ".......g........", ".......g..w.....",
    "....y....wyw....", "...yoy....w.....", "....y.....g.....", "....g.r...g.....",
    "....g.ryr.......", ".......r........", ".......g........", "................",
};
constexpr art signpost_art = {
    "................", "................", "..bbbbbbbbbbb...", "..bddddddddbbb..",
    "..bbbbbbbbbbbbb.", "..bddddddbbbbb..", "..bbbbbbbbbbb...", ".......dd.......",
    ".......dd.......", ".......dd.......", ".......dd.......", ".......dd.......",
    ".......dd.......", "......dddd......", "................", "................",
};
constexpr art ladder_up_art = {
    "..d....d........", "..dbbbbd....y...", "..d....d...yyy..", "..d....d..yyyyy.",
    "..dbbbbd....y...", "..d....d....y...", "..d....d....y...", "..dbbbbd....y...",
    "..d....d........", "..d....d........", "..dbbbbd........", "..d....d........",
    "..d....d........", "..dbbbbd........", "..d....d........", "..d....d........",
};
constexpr art ladder_down_art = {
    "................", ".11111111.......", ".1d....d1.......", ".1dbbbbd1...y...",
    ".1d....d1...y...", ".1d....d1...y...", ".1dbbbbd1...y...", ".1d....d1.yyyyy.",
    ".1d....d1..yyy..", ".1dbbbbd1...y...", ".1d....d1.......", ".1d....d1.......",
    ".1dbbbbd1.......", ".1d....d1.......", ".11111111.......", "................",
};
constexpr art ghost_art = {
    "................", "................", ".....wwwwww.....", "....wwwwwwww....",
    "...wwwwwwwwww...", "...wwkkwwkkww...", "...wwkkwwkkww...", "...wwwwwwwwww...",
    "...wwwwkkwwww...", "...wwwkkkkwww...", "...wwwwwwwwww...", "...wwwwwwwwww...",
    "...wwwwwwwwww...", "...ww.www.www...", "...w...w...w....", "................",
};
constexpr art key_art = {
    "................", "................", "................", "................",
    "...yyy..........", "..y...y.........", "..y...yyyyyyyyy.", "..y...y....y.y..",
    "...yyy.....y.y..", "................", "................", "................",
    "................", "................", "................", "................",
};
constexpr art potion_art = {
    "................", "................", "......dd........", "......33........",
    "......33........", ".....3..3.......", "....3rrrr3......", "...3rrrwrr3.....",
    "...3rrrrwr3.....", "...3rrrrrr3.....", "...3rrrrrr3.....", "....3rrrr3......",
    ".....3333.......", "................", "................", "................",
};
constexpr art scroll_art = {
    "................", "................", "................", "...dwwwwwwwwd...",
    "...dwwwwwwwwd...", "....w222222w....", "....wwwwwwww....", "....w22222ww....",
    "....wwwwwwww....", "....w222222w....", "....wwwwwwww....", "...dwwwwwwwwd...",
    "...dwwwwwwwwd...", "................", "................", "................",
};
constexpr art gold_art = {
    "................", "................", "................", "................",
    "................", "......yyyy......", ".....yoooyy.....", "....yyyyyyyy....",
    "...yooyyyyooy...", "..yyyyyyyyyyyy..", ".yooyyyoooyyooy.", ".yyyyyyyyyyyyyy.",
    "................", "................", "................", "................",
};
constexpr art sword_art = {
    ".............w..", "............w3..", "...........w3...", "..........w3....",
    ".........w3.....", "........w3......", ".......w3.......", "..o...w3........",
    "...o.w3.........", "....o3..........", "....do..........", "...d..o.........",
    "..d.............", "................", "................", "................",
};

// Party classes: body colour, emblem colour, and an item drawn by hand.
constexpr std::array<std::array<int, 2>, 8> class_colours = {{
    {red, gold},          // fighter
    {blue, white},        // paladin
    {grey2, black},       // thief
    {purple, yellow},     // mage
    {white, red},         // cleric
    {green, dark_brown},  // ranger
    {orange, magenta},    // bard
    {cyan, navy},         // monk
}};

// cls indexes class_colours and runs 0 to 7; draw_tile passes (code - party) / 2, for even codes
// only.
void party_member(canvas& c, int cls) {
    const auto [body, emblem] = class_colours[static_cast<std::size_t>(cls)];
    object(c, party_art, body, emblem);
    // object left every '.' transparent, and put alone would not undo that, so items drawn beside
    // the figure must also clear the mask bit.
    auto solid = [&](int x, int y, int colour) {
        c.put(x, y, colour);
        c.clear[static_cast<std::size_t>(y * 16 + x)] = 0;
    };
    switch (cls) {
        case 0:  // sword
            for (int y = 2; y <= 10; ++y) solid(13, y, grey4);
            solid(12, 9, gold), solid(14, 9, gold);
            break;
        case 1:  // shield
            for (int y = 7; y <= 11; ++y)
                for (int x = 0; x <= 2; ++x) solid(x, y, x == 1 || y == 9 ? red : white);
            break;
        case 2:  // dagger
            for (int y = 7; y <= 10; ++y) solid(13, y, grey4);
            break;
        case 3:  // pointed hat and staff
            for (int y = 0; y <= 1; ++y)
                for (int x = 7 - y; x <= 8 + y; ++x) solid(x, y, purple);
            for (int y = 2; y <= 14; ++y) solid(13, y, brown);
            solid(13, 1, cyan);
            break;
        case 4:  // mace
            for (int y = 6; y <= 11; ++y) solid(13, y, brown);
            solid(12, 5, grey4), solid(13, 5, grey4), solid(14, 5, grey4);
            break;
        case 5:  // bow
            for (int y = 4; y <= 12; ++y) solid(y == 4 || y == 12 ? 13 : 14, y, brown);
            for (int y = 5; y <= 11; ++y) solid(12, y, white);
            break;
        case 6:  // lute
            // disc sets colour only and leaves the mask bits as object set them.
            c.disc(13, 11, 2.2, brown);
            for (int y = 6; y <= 11; ++y) c.clear[static_cast<std::size_t>(y * 16 + 13)] = 0;
            // Inside the box x 11-15, y 9-13 the mask is rebuilt from colour: brown pixels show,
            // and every other pixel there becomes transparent.
            for (int y = 9; y <= 13; ++y)
                for (int x = 11; x <= 15; ++x)
                    c.clear[static_cast<std::size_t>(y * 16 + x)] =
                        c.colour[static_cast<std::size_t>(y * 16 + x)] == brown ? 0 : 1;
            // The neck is drawn after the box, so its dark brown pixel at y 9 stays visible.
            for (int y = 5; y <= 9; ++y) solid(13, y, dark_brown);
            break;
        default:  // headband
            for (int x = 5; x <= 10; ++x) solid(x, 2, red);
            break;
    }
}

// Monsters: a mirrored random body per code (the same for every run), with
// eyes, in one of eight colours.
void monster(canvas& c, int code) {
    constexpr std::array<int, 8> hues = {red,  green,  purple,  orange,
                                         cyan, yellow, magenta, light_blue};
    // Monster codes start at tile::monster_first, and the hue repeats every eight codes.
    const int index = code - tile::monster_first;
    const int hue = hues[static_cast<std::size_t>(index % 8)];
    // The body grid is 11 rows by 12 columns. Only columns 0-5 are chosen, and each is mirrored to
    // 11 - x, so the body is symmetric.
    std::array<std::array<bool, 12>, 11> body{};
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 6; ++x) {
            // Columns 4-5 (and so 6-7) of rows 1-8 are always filled, giving a solid trunk
            // whatever the specks do.
            const bool core = x >= 4 && y >= 1 && y <= 8;
            // The salt depends on the code, so each code gets its own fixed shape; every = 2 fills
            // about half of the other pixels.
            const bool on = core || speck(x, y, static_cast<unsigned>(code) * 7u + 1u, 2);
            body[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = on;
            body[static_cast<std::size_t>(y)][static_cast<std::size_t>(11 - x)] = on;
        }
    c.rect(0, 0, 15, 15, black);
    // Everything starts transparent; only body and eye pixels are made opaque below.
    c.clear.fill(1);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 12; ++x) {
            if (!body[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]) continue;
            // The body is offset by (2, 3), so it spans x 2-13, y 3-13 of the tile.
            c.put(x + 2, y + 3, hue);
            c.clear[static_cast<std::size_t>((y + 3) * 16 + x + 2)] = 0;
        }
    // Draws two 2 x 2 white eyes at x 4-5 and 9-10, rows 5-6, made opaque even where the random
    // body left a gap. The black pupil at (side + 1, 6) keeps the mask bit already cleared.
    for (int side : {4, 9}) {  // eyes
        for (int y = 5; y <= 6; ++y)
            for (int x = side; x <= side + 1; ++x) {
                c.put(x, y, white);
                c.clear[static_cast<std::size_t>(y * 16 + x)] = 0;
            }
        c.put(side + 1, 6, black);
    }
}

// Draws a brick wall with a door at x 3-12, y 2-15, a top row at y 1 one pixel narrower on each
// side, a black outline, and the room number in base 10 from row 6. Rooms 1 to 64 show one or two
// digits.
void room_entrance(canvas& c, int room, int door_colour) {
    bricks(c);
    c.rect(3, 2, 12, 15, door_colour);
    c.rect(4, 1, 11, 1, door_colour);
    c.frame(3, 2, 12, 15, black);
    number(c, room, 10, 6, white);
}

// Codes not named below fall to the default branch, which tries party members, monsters and room
// entrances in that order and otherwise draws a hex label.
canvas draw_tile(int code) {
    canvas c;
    namespace t = tile;
    switch (code) {
        case t::floor:
            stone_floor(c);
            break;
        case t::wall:
            bricks(c);
            break;
        case t::dirt:
            dirt_ground(c);
            break;
        case t::door:
            // Overlays without see_through keep the background under '.', so tiles drawn this way
            // are fully opaque.
            bricks(c), overlay(c, door_art, false);
            break;
        case t::water:
            water_surface(c);
            break;
        case t::locked_door:
            bricks(c), overlay(c, locked_door_art, false);
            break;
        case t::pillar:
            stone_floor(c), overlay(c, pillar_art, false);
            break;
        case t::rubble:
            stone_floor(c), overlay(c, rubble_art, false);
            break;
        case t::rug:
            stone_floor(c);
            c.rect(2, 2, 13, 13, dark_red);
            c.frame(2, 2, 13, 13, gold);
            c.frame(5, 5, 10, 10, gold);
            break;
        case t::pit:
            stone_floor(c);
            // The radius-6 black disc paints over the inside of the radius-7 grey3 one, leaving a
            // one-pixel ring around a black hole.
            c.disc(8, 8, 7, grey3);
            c.disc(8, 8, 6, black);
            break;
        case t::chest:
            // See-through overlays leave the background colour under '.' but mark it transparent,
            // so with a mask the object can sit on any ground.
            stone_floor(c), overlay(c, chest_art, true);
            break;
        case t::fountain:
            stone_floor(c), overlay(c, fountain_art, true);
            break;
        case t::altar:
            stone_floor(c), overlay(c, altar_art, false);
            break;
        case t::bush:
            dirt_ground(c), overlay(c, bush_art, true);
            break;
        case t::rock:
            dirt_ground(c), overlay(c, rock_art, true);
            break;
        case t::mushrooms:
            dirt_ground(c), overlay(c, mushrooms_art, true);
            break;
        case t::bones:
            dirt_ground(c), overlay(c, bones_art, true);
            break;
        case t::boat:
            water_surface(c), overlay(c, boat_art, true);
            break;
        case t::tree:
            grass_field(c), overlay(c, tree_art, true);
            break;
        case t::plate:
            stone_floor(c);
            c.rect(2, 2, 13, 13, black);  // index 0: a background marker fills it
            c.rect(4, 4, 11, 11, grey3);
            c.frame(4, 4, 11, 11, grey1);
            c.rect(4, 4, 10, 4, grey4);
            c.rect(4, 4, 4, 10, grey4);
            break;
        case t::flowers:
            grass_field(c), overlay(c, flowers_art, true);
            break;
        case t::grass:
            grass_field(c);
            break;
        case t::secret_door:
            bricks(c);
            // Draws black dots on every second pixel of the outline room_entrance draws for its
            // door frame (x 3 and 12, y 2 and 15), giving a dotted version of it.
            for (int i = 3; i <= 12; i += 2) c.put(i, 2, black), c.put(i, 15, black);
            for (int i = 2; i <= 15; i += 2) c.put(3, i, black), c.put(12, i, black);
            break;
        case t::ladder_up:
            stone_floor(c), overlay(c, ladder_up_art, false);
            break;
        case t::ladder_down:
            stone_floor(c);
            // The black rect's border lies under the grey1 frame of ladder_down_art, so black
            // shows only between the ladder's rungs and rails.
            c.rect(1, 1, 8, 14, black);
            overlay(c, ladder_down_art, false);
            break;
        case t::ghost:
            object(c, ghost_art);
            break;
        case t::ghost_faded:
            object(c, ghost_art);
            // With i = y * 16 + x, i + i / 16 has the parity of x + 17y, that is of x + y. Pixels
            // with odd x + y become transparent, forming a checkerboard, and white turns grey3.
            for (std::size_t i = 0; i < 256; ++i) {
                if (c.colour[i] == white) c.colour[i] = grey3;
                if ((i + i / 16) % 2 == 1) c.clear[i] = 1;
            }
            break;
        case t::signpost:
            grass_field(c), overlay(c, signpost_art, true);
            break;
        case t::key:
            object(c, key_art);
            break;
        case t::potion:
            object(c, potion_art);
            break;
        case t::scroll:
            object(c, scroll_art);
            break;
        case t::gold:
            object(c, gold_art);
            break;
        case t::sword:
            object(c, sword_art);
            break;
        case t::treasure:
            // The three treasure codes differ only in the emblem colour 'e'.
            object(c, treasure_art, 0, gold);
            break;
        case t::treasure + 1:
            object(c, treasure_art, 0, grey4);
            break;
        case t::treasure + 2:
            object(c, treasure_art, 0, red);
            break;
        case t::mimic:
            object(c, mimic_art);
            break;
        default:
            // Odd codes in the party range fail this test and go on to the later tests.
            if (code >= t::party && code < t::party + 16 && (code - t::party) % 2 == 0)
                party_member(c, (code - t::party) / 2);
            else if (code >= t::monster_first && code < t::monster_first + t::monster_count)
                monster(c, code);
            else if (code >= t::room_entrance && code < t::room_entrance + 16)
                room_entrance(c, code - t::room_entrance + 1, brown);
            else
                label(c, code);
    }
    return c;
}

// Cell rows 16 to 19 of the level sheet: entrances of the eighth dungeon's
// rooms 1 to 64, one colour per pair of levels.
canvas draw_extra(int row, int column) {
    // row runs 0 to 3, matching sheet rows 16 to 19. The room number 16 * row + column + 1 runs 1
    // to 64, and the door colour is chosen by row.
    constexpr std::array<int, 4> doors = {navy, dark_green, purple, dark_red};
    canvas c;
    room_entrance(c, 16 * row + column + 1, doors[static_cast<std::size_t>(row)]);
    return c;
}

}  // namespace

// The sheet is 16 cells wide and cell_rows high. Rows 0-15 draw codes 0-255, and draw_extra covers
// sheet rows 16 to 19 with its four door colours.
sheet_pixels paint_sheet(int cell_width, int cell_height, int cell_rows) {
    sheet_pixels sheet;
    sheet.width = 16 * cell_width;
    sheet.height = cell_rows * cell_height;
    const auto size =
        static_cast<std::size_t>(sheet.width) * static_cast<std::size_t>(sheet.height);
    // shapes holds room_palette indices and mask holds 1 for transparent, both row-major across
    // the whole sheet.
    sheet.shapes.assign(size, 0);
    sheet.mask.assign(size, 0);
    for (int row = 0; row < cell_rows; ++row)
        for (int column = 0; column < 16; ++column) {
            // Sheet row 2, column 5, for example, draws code 2 * 16 + 5 = 37.
            const canvas c = row < 16 ? draw_tile(row * 16 + column) : draw_extra(row - 16, column);
            // Nearest sampling of the 16 x 16 design grid onto the cell.
            for (int py = 0; py < cell_height; ++py)
                for (int px = 0; px < cell_width; ++px) {
                    // Integer division picks the design pixel. With cell_width 24, px 0 and 1 read
                    // column 0, px 2 reads column 1, and px 23 reads column 15. With cell_height
                    // 8, py reads design row 2 * py, so odd design rows are dropped.
                    const auto from =
                        static_cast<std::size_t>(py * 16 / cell_height * 16 + px * 16 / cell_width);
                    // Cell (row, column) starts at sheet pixel row row * cell_height and pixel
                    // column column * cell_width.
                    const auto to = static_cast<std::size_t>(row * cell_height + py) *
                                        static_cast<std::size_t>(sheet.width) +
                                    static_cast<std::size_t>(column * cell_width + px);
                    sheet.shapes[to] = c.colour[from];
                    sheet.mask[to] = c.clear[from];
                }
        }
    return sheet;
}

}  // namespace vldemo
