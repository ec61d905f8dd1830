// Where each port of the game keeps its dungeon data, the dungeon table, the
// buffers the loaders fill, the loose-file and raw-image loaders, and the tile
// code translation of the PC-9801 and X68000 room data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vl {

enum port : int { port_pc = 0, port_a2 = 1, port_pc98 = 2, port_x68k = 3 };

// Indexed by port; port_pc reads loose files and has no image.
inline constexpr std::array<const char*, 4> default_image_name = {
    nullptr, "vldozezovure.dsk", "VL_Talmera.fdi", "vl-talmerra.xdf"};

struct dungeon_row {
    const char* pc_file;       // PC/AT dungeon file: 512 bytes of levels, then rooms
    std::int32_t room_offset;  // where the room records start in pc_file
    std::int32_t room_length;  // bytes of room records
    const char* room_pattern;  // room picture name: room number and three suffixes
    const char* a2_file;       // Apple II DOS 3.3 file holding the eight levels
    const char* level_pattern; // level picture name: level number 1 to 8
};

// The dungeon numbering of the whole system.
inline constexpr std::array<dungeon_row, 8> dungeon_table = {{
    //  pc_file        offset  length  room_pattern                    a2_file  level_pattern
    {"VESPAR.DNG",    512,   4096, "vl.Vespar.R%02d%s%s%s.bmp",   "DNG0", "vl.Vespar.L%d.bmp"},
    {"MORROWE.DNG",   512,   4096, "vl.Morrowe.R%02d%s%s%s.bmp",  "DNG1", "vl.Morrowe.L%d.bmp"},
    {"KELDRAN.DNG",   512,   4096, "vl.Keldran.R%02d%s%s%s.bmp",  "DNG2", "vl.Keldran.L%d.bmp"},
    {"THURN.DNG",     512,   4096, "vl.Thurn.R%02d%s%s%s.bmp",    "DNG3", "vl.Thurn.L%d.bmp"},
    {"HALDWEIR.DNG",  512,   4096, "vl.Haldweir.R%02d%s%s%s.bmp", "DNG4", "vl.Haldweir.L%d.bmp"},
    {"ORVEL.DNG",     512,   4096, "vl.Orvel.R%02d%s%s%s.bmp",    "DNG5", "vl.Orvel.L%d.bmp"},
    {"ZARNHOLT.DNG",  512,   4096, "vl.Zarnholt.R%02d%s%s%s.bmp", "DNG6", "vl.Zarnholt.L%d.bmp"},
    {"UMBRE.DNG",     512,  16384, "vl.Umbre.R%02d%s%s%s.bmp",    "DNG7", "vl.Umbre.L%d.bmp"},
}};

inline constexpr std::size_t room_data_size = 45056;  // every room record of all dungeons
inline constexpr std::size_t level_data_size = 4096;  // 8 dungeons x 8 levels x 64 cells

using room_data_span = std::span<std::uint8_t, room_data_size>;
using level_data_span = std::span<std::uint8_t, level_data_size>;

// Translation of PC-9801 / X68000 room tile codes to the codes of the shape sheet.
extern const std::array<std::uint8_t, 256> tile_xlat;

// Loaders: 0 on success, -1 on failure after printing their own line.
int load_room_data_pc(room_data_span room_data);
int load_room_data_a2(const char* image_path, room_data_span room_data);
int load_level_data_pc(level_data_span level_data);

}  // namespace vl
