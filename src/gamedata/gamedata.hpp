// Where each port of the game keeps its dungeon data, the dungeon table, the
// loaders that read a port's data, and the tile code translation of the
// PC-9801 and X68000 room data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failure.hpp"

namespace vl {

enum port : int { port_pc = 0, port_a2 = 1, port_pc98 = 2, port_x68k = 3 };

// The port a run reads when the command line names none.
inline constexpr port default_port = port_pc;

// Sector order of an Apple II image: found by trying both, or as given.
enum sector_order : std::int32_t { order_auto = 0, order_dos = 1, order_prodos = 2 };

// The orders an option names, with the option and the order's name.
struct sector_order_row {
    sector_order order;
    const char* option;
    const char* name;
};
inline constexpr std::array<sector_order_row, 2> sector_order_table = {{
    {order_dos, "--do", "DOS 3.3"},
    {order_prodos, "--po", "ProDOS"},
}};

// How a port's data is reached.
enum class data_source {
    loose_files,  // the dungeon files of dungeon_table in the current folder
    apple_image,  // rooms: the image's first raw bytes; levels: the DOS 3.3 files of dungeon_table
    fat_volume,   // one file each for rooms and levels in the root of a FAT12 volume
};

// One row a port. The PC-9801 images start with the emulator's 4096-byte
// header, so their FAT volume lies behind it; the X68000 images are the bare volume.
// clang-format off
struct port_row {
    port id;
    const char* option;         // command-line option choosing the port
    const char* name;           // the port's name in the usage text
    const char* default_image;  // image read without --disk; none for loose files
    data_source source;
    std::int32_t volume_offset; // where the FAT volume starts inside the image
    const char* room_file;      // FAT file holding every room record
    const char* level_file;     // FAT file holding every level
    const char* short_name;     // the port in file and map properties: the option without dashes
    bool translates_tiles;      // its room records use other tile codes (see tile_translation)
};

inline constexpr std::array<port_row, 4> port_table = {{
    // id        option    name       default_image        source                    offset  room_file      level_file     short   translates
    {port_pc,   "--pc",   "PC/AT",   nullptr,             data_source::loose_files, 0,      nullptr,       nullptr,       "pc",   false},
    {port_a2,   "--a2",   "Apple][", "vldozezovure.dsk",  data_source::apple_image, 0,      nullptr,       nullptr,       "a2",   false},
    {port_pc98, "--pc98", "PC-9801", "VL_Talmera.fdi",    data_source::fat_volume,  4096,   "ROOMMAP.BIN", "DUNGEON.BIN", "pc98", true},
    {port_x68k, "--x68k", "X68000",  "vl-talmerra.xdf",   data_source::fat_volume,  0,      "ROOMMAP.BIN", "DUNGEON.BIN", "x68k", true},
}};
// clang-format on

constexpr bool port_table_in_enum_order() {
    for (std::size_t i = 0; i < port_table.size(); ++i)
        if (static_cast<std::size_t>(port_table[i].id) != i) return false;
    return true;
}
static_assert(port_table_in_enum_order());

constexpr const port_row& port_info(port p) { return port_table[static_cast<std::size_t>(p)]; }

// The row whose command-line option is option, or none.
constexpr const port_row* port_of_option(std::string_view option) {
    for (const port_row& row : port_table)
        if (option == row.option) return &row;
    return nullptr;
}

// clang-format off
struct dungeon_row {
    const char* pc_file;       // PC/AT dungeon file: 512 bytes of levels, then rooms
    std::int32_t room_offset;  // where the room records start in pc_file
    std::int32_t room_length;  // bytes of room records
    const char* a2_file;       // Apple II DOS 3.3 file holding the eight levels
    const char* name;          // the dungeon's name, as the picture names and maps give it
};

// The dungeon numbering of the whole system.
inline constexpr std::array<dungeon_row, 8> dungeon_table = {{
    //  pc_file        offset  length  a2_file  name
    {"VESPAR.DNG",    512,   4096, "DNG0", "Vespar"},
    {"MORROWE.DNG",   512,   4096, "DNG1", "Morrowe"},
    {"KELDRAN.DNG",   512,   4096, "DNG2", "Keldran"},
    {"THURN.DNG",     512,   4096, "DNG3", "Thurn"},
    {"HALDWEIR.DNG",  512,   4096, "DNG4", "Haldweir"},
    {"ORVEL.DNG",     512,   4096, "DNG5", "Orvel"},
    {"ZARNHOLT.DNG",  512,   4096, "DNG6", "Zarnholt"},
    {"UMBRE.DNG",     512,  16384, "DNG7", "Umbre"},
}};
// clang-format on

inline constexpr std::size_t room_data_size = 45056;  // every room record of all dungeons
inline constexpr std::size_t level_data_size = 4096;  // 8 dungeons x 8 levels x 64 cells

// Every room record, room_data_size bytes. Held on the heap so that the results
// carrying it move a pointer instead of copying 45 KiB through the stack.
using room_data_bytes = std::vector<std::uint8_t>;
using level_data_bytes = std::array<std::uint8_t, level_data_size>;

// The whole content of a disk image file, or the image readers' line for the
// step that failed.
result<std::vector<std::uint8_t>> load_image_file(const std::string& path);

// The eight PC/AT dungeon files, whole, in dungeon_table order.
using dungeon_file_bytes = std::array<std::span<const std::uint8_t>, dungeon_table.size()>;

// The decoders of the loaders below, on data already in memory; tests and the
// fuzzer call them. From the image of a port whose data lies in one (Apple II,
// PC-9801, X68000), image_name naming it in messages as image_path does below;
// a port of loose files gives just the "error: read map data\n" line. The
// image is taken over, as the image readers keep the bytes they read. order
// applies to Apple II images: the sector order, order_auto to find it.
result<with_warnings<room_data_bytes>> room_data_from_image(port p, std::vector<std::uint8_t> image,
                                                            const std::string& image_name,
                                                            sector_order order = order_auto);
result<with_warnings<level_data_bytes>> level_data_from_image(port p,
                                                              std::vector<std::uint8_t> image,
                                                              sector_order order,
                                                              const std::string& image_name);
// From the PC/AT files: the first file too short for its part fails.
result<with_warnings<room_data_bytes>> room_data_from_files(const dungeon_file_bytes& files);
result<with_warnings<level_data_bytes>> level_data_from_files(const dungeon_file_bytes& files);

// Every room record of a port (image_path is not used by the loose-file port),
// or the lines the program prints when they cannot be read, its own
// "error: read map data" line last. An image the port cannot read (a picture,
// a disk of the other family, an Apple II disk without the game's files) is
// refused with one line saying what it is.
result<with_warnings<room_data_bytes>> load_room_data(port p, const std::string& image_path,
                                                      sector_order order = order_auto);
// Every level of a port, likewise.
result<with_warnings<level_data_bytes>> load_level_data(port p, const std::string& image_path,
                                                        sector_order order);

// Where a run's data comes from, as its command line gives it.
struct data_request {
    port named_port = default_port;
    bool port_named = false;          // a port option was given
    std::optional<std::string> disk;  // "--disk"; without it a named port's default image
    sector_order order = order_auto;  // "--do" / "--po"
};

// The data of a run and the port it was read as.
template <class T>
struct port_data {
    port source_port = default_port;
    T value;
    warning_lines warnings;
};

// The data of a run. With a port option, or without --disk, as the port's
// loader above reads it. Without a port option, the disk names it: a folder,
// or one of the PC/AT dungeon files, gives the PC/AT files of that folder
// (names in any letter case); any other file is read as the port that
// identify_disk finds, and refused with its line when it finds none.
result<port_data<room_data_bytes>> load_room_data(const data_request& request);
result<port_data<level_data_bytes>> load_level_data(const data_request& request);

// clang-format off
// One row of the tile translation: every code c from `first` to `last` becomes
// result + step * (c - first); a step of 0 maps the whole range to `result`.
struct tile_xlat_row {
    std::uint8_t first;
    std::uint8_t last;
    std::uint8_t result;
    std::uint8_t step;
};

// The PC-9801 and X68000 room data number their tiles differently from the
// PC/AT and Apple II data that the shape sheet follows. Codes missing from the
// rows have no picture there and show the "unknown" tile 0x7E.
inline constexpr std::uint8_t tile_xlat_default = 0x7E;
inline constexpr std::array<tile_xlat_row, 21> tile_xlat_rows = {{
    // first  last  result step
    {0x00, 0x08, 0x00, 1},  // unchanged
    {0x16, 0x17, 0x16, 1},  // unchanged
    {0x19, 0x1A, 0x19, 1},  // unchanged
    {0x20, 0x20, 0x20, 1},  // unchanged
    {0x21, 0x24, 0x22, 2},  // 0x22, 0x24, 0x26, 0x28
    {0x25, 0x25, 0x2C, 0},  // 0x25 and 0x26 swap their order
    {0x26, 0x26, 0x2A, 0},
    {0x27, 0x27, 0x2E, 0},
    {0x28, 0x2C, 0x30, 1},  // 0x30 to 0x34
    {0x39, 0x39, 0x39, 1},  // unchanged
    {0x3E, 0x3F, 0x3E, 1},  // unchanged
    {0x44, 0x49, 0x44, 1},  // unchanged
    {0x4B, 0x4C, 0x4B, 1},  // unchanged
    {0x60, 0x7F, 0x60, 1},  // unchanged, 0x7E itself included
    {0x84, 0x8A, 0x84, 2},  // 0x84, 0x86, ... 0x90
    {0x8B, 0xA5, 0x94, 4},  // 0x94, 0x98, ... 0xFC
    {0xB7, 0xB7, 0x38, 0},
    {0xBE, 0xBE, 0x3C, 0},
    {0xC0, 0xC0, 0x4A, 0},
    {0xC1, 0xC1, 0xF0, 0},
    {0xC2, 0xC2, 0x37, 0},
}};
// clang-format on

constexpr std::array<std::uint8_t, 256> build_tile_xlat(std::span<const tile_xlat_row> rows) {
    std::array<std::uint8_t, 256> table{};
    table.fill(tile_xlat_default);
    for (const tile_xlat_row& row : rows)
        for (int code = row.first; code <= row.last; ++code)
            table[static_cast<std::size_t>(code)] =
                static_cast<std::uint8_t>(row.result + row.step * (code - row.first));
    return table;
}

// Translation of PC-9801 / X68000 room tile codes to the codes of the shape sheet.
inline constexpr std::array<std::uint8_t, 256> tile_xlat = build_tile_xlat(tile_xlat_rows);

}  // namespace vl
