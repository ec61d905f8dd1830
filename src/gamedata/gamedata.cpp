#include "gamedata.hpp"

#include <cstdio>
#include <memory>

#include "file_handle.hpp"

namespace vl {

void print_port_usage(const char* map_kind) {
    std::printf("option: --pc|--a2|--pc98|--x68k   specify port of Valorn\n");
    std::printf("                                      --pc    PC/AT (default)\n");
    std::printf("                                      --a2    Apple][\n");
    std::printf("                                      --pc98  PC-9801\n");
    std::printf("                                      --x68k  X68000\n");
    std::printf("        --disk DISK-IMG           read %s from specified image\n", map_kind);
    std::printf("                                  default image filename is\n");
    std::printf("                                      %s (Apple][)\n",
                default_image_name[port_a2]);
    std::printf("                                      %s (PC-9801)\n",
                default_image_name[port_pc98]);
    std::printf("                                      %s (X68000)\n",
                default_image_name[port_x68k]);
}

namespace {

// Every loader reports a file it cannot open with the same line.
input_handle open_input(const char* path) {
    input_handle file(std::fopen(path, "rb"));
    if (!file) std::printf("error: open '%s'\n", path);
    return file;
}

// One block read of the whole span; a short read is a failure.
bool read_block(std::FILE* file, std::span<std::uint8_t> destination) {
    return std::fread(destination.data(), 1, destination.size(), file) == destination.size();
}

// The room records of all dungeons, laid end to end, fill room_data exactly.
constexpr std::size_t total_room_length() {
    std::size_t total = 0;
    for (const dungeon_row& row : dungeon_table) total += static_cast<std::size_t>(row.room_length);
    return total;
}
static_assert(total_room_length() == room_data_size);

}  // namespace

int load_room_data_pc(room_data_span room_data) {
    std::size_t position = 0;
    for (const dungeon_row& row : dungeon_table) {
        input_handle file = open_input(row.pc_file);
        if (!file) return -1;
        // A seek past the end succeeds; such a short file fails on the read below.
        if (std::fseek(file.get(), row.room_offset, SEEK_SET) != 0) {
            std::printf("error: seek '%s'\n", row.pc_file);
            return -1;
        }
        const auto length = static_cast<std::size_t>(row.room_length);
        if (!read_block(file.get(), room_data.subspan(position, length))) {
            std::printf("error: read MAP '%s'\n", row.pc_file);
            return -1;
        }
        position += length;
    }
    return 0;
}

int load_room_data_a2(const char* image_path, room_data_span room_data) {
    // The rooms lie in the image's first bytes as raw sectors, outside any file system.
    input_handle file = open_input(image_path);
    if (!file) return -1;
    if (!read_block(file.get(), room_data)) {
        std::printf("error: read '%s'\n", image_path);
        return -1;
    }
    return 0;
}

int load_level_data_pc(level_data_span level_data) {
    constexpr std::size_t dungeon_level_bytes = level_data_size / dungeon_table.size();
    std::size_t position = 0;
    for (const dungeon_row& row : dungeon_table) {
        input_handle file = open_input(row.pc_file);
        if (!file) return -1;
        if (!read_block(file.get(), level_data.subspan(position, dungeon_level_bytes))) {
            std::printf("error: read MAP '%s'\n", row.pc_file);
            return -1;
        }
        position += dungeon_level_bytes;
    }
    return 0;
}

}  // namespace vl
