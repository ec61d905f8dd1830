// FAT12 reader: open the bytes as a PC-9801 (first input byte odd) or X68000
// image, then read both files the programs ask for.
#include <array>
#include <cstdint>
#include <vector>

#include "fat_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::int32_t base_offset = (data[0] & 1) ? 4096 : 0;
    vl::fat_image image;
    if (vl::open_fat_image_bytes(image, std::vector<std::uint8_t>(data + 1, data + size),
                                 "fuzz.img", base_offset) == 0) {
        static std::array<std::uint8_t, vl::room_data_size> rooms;
        static std::array<std::uint8_t, vl::level_data_size> levels;
        vl::read_fat_file(image, "ROOMMAP.BIN", rooms);
        vl::read_fat_file(image, "DUNGEON.BIN", levels);
    }
    vl::close_fat_image(image);
    return 0;
}
