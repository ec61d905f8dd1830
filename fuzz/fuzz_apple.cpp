// Apple II reader: open the bytes in each sector order and read DNG0 to DNG7.
#include <array>
#include <cstdint>
#include <vector>

#include "apple_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, 512> level;
    for (auto order : {vl::order_auto, vl::order_dos, vl::order_prodos}) {
        const auto image = vl::open_apple_image_bytes(std::vector<std::uint8_t>(data, data + size),
                                                      "fuzz.dsk", order);
        if (!image) continue;
        for (const auto& row : vl::dungeon_table)
            (void)vl::read_apple_file(image->value, row.a2_file, level);
    }
    return 0;
}
