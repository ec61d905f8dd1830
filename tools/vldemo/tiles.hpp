// The tile vocabulary of the demo world: which code means what. The world
// model, the shape sheets and the documentation all follow this one list.
//
// Room codes are limited to codes that the PC-9801 / X68000 translation can
// produce, so that the same world can be stored in every port's code space.
#pragma once

namespace vldemo::tile {

// Floors, walls and doors.
inline constexpr int floor = 0;  // stone floor, black grout lines
inline constexpr int wall = 1;   // stone bricks
inline constexpr int dirt = 2;   // underlay of 49 to 52
inline constexpr int door = 3;
inline constexpr int water = 4;  // underlay of 55
inline constexpr int locked_door = 5;
inline constexpr int pillar = 6;
inline constexpr int rubble = 7;
inline constexpr int rug = 8;
inline constexpr int pit = 22;
inline constexpr int chest = 23;     // on stone floor (underlay 0)
inline constexpr int fountain = 25;  // on stone floor (underlay 0)
inline constexpr int altar = 26;

// The party: class c (0 to 7) is drawn with tile party + 2 * c.
inline constexpr int party = 32;

// Things standing on dirt (underlay 2).
inline constexpr int bush = 49;
inline constexpr int rock = 50;
inline constexpr int mushrooms = 51;
inline constexpr int bones = 52;

inline constexpr int boat = 55;     // on water (underlay 4)
inline constexpr int tree = 56;     // on grass (underlay 62)
inline constexpr int plate = 57;    // pressure plate: the trigger cells of tricks
inline constexpr int flowers = 60;  // on grass (underlay 62)
inline constexpr int grass = 62;    // the field floor
inline constexpr int secret_door = 63;
inline constexpr int ladder_up = 68;
inline constexpr int ladder_down = 69;
inline constexpr int ghost = 70;  // "--phantom" draws it as 70 or 71, "--pirate" inverted
inline constexpr int ghost_faded = 71;
inline constexpr int signpost = 74;  // on grass (underlay 62)

// Monsters: 32 kinds.
inline constexpr int monster_first = 96;
inline constexpr int monster_count = 32;

// Objects put down by tricks (codes of 128 and above place an object).
inline constexpr int key = 132;
inline constexpr int potion = 136;
inline constexpr int scroll = 140;
inline constexpr int gold = 144;
inline constexpr int sword = 148;
inline constexpr int treasure = 172;  // 172 to 174: chests that "--mimic" shows as 175
inline constexpr int mimic = 175;

// Level maps: room entrance of room c + 1 (c = 0 to 15). On the eighth
// dungeon's levels the same codes show rooms 16 * (level / 2) + c + 1, drawn
// from cell rows 16 to 19 of the level sheet.
inline constexpr int room_entrance = 208;

}  // namespace vldemo::tile
