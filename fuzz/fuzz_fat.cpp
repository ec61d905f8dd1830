// FAT12 reader: open the bytes as a PC-9801 (first input byte odd) or X68000
// image, then read both files the programs ask for.
#include <cstdint>
#include <vector>

#include "fat_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const vl::port_row& port = vl::port_info((data[0] & 1) ? vl::port_pc98 : vl::port_x68k);
    const auto image = vl::open_fat_image_bytes(std::vector<std::uint8_t>(data + 1, data + size),
                                                "fuzz.img", port.volume_offset);
    if (!image) return 0;
    vl::room_data_bytes rooms;
    vl::level_data_bytes levels;
    (void)vl::read_fat_file(*image, port.room_file, rooms);
    (void)vl::read_fat_file(*image, port.level_file, levels);
    return 0;
}
