// Apple II reader: open the bytes in each sector order and read DNG0 to DNG7.
#include <array>
#include <cstdint>
#include <vector>

#include "apple_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::array<std::uint8_t, 512> level;
    for (auto order : {vl::order_auto, vl::order_dos, vl::order_prodos}) {
        vl::apple_image image;
        if (vl::open_apple_image_bytes(image, std::vector<std::uint8_t>(data, data + size),
                                       "fuzz.dsk", order) == 0) {
            for (const auto& row : vl::dungeon_table)
                vl::read_apple_file(image, row.a2_file, level);
        }
        vl::free_apple_image(image);
    }
    return 0;
}
