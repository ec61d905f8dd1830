// Bitmap reader followed by the conversions vlchamber applies to its sheets.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "bitmap.hpp"
#include "colour.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool palette_built = (vl::build_room_palette(), true);
    (void)palette_built;
    if (size == 0) return 0;
    std::vector<std::uint8_t> copy(data, data + size);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(fmemopen(copy.data(), copy.size(), "rb"),
                                                         &std::fclose);
    if (!file) return 0;
    vl::bitmap_info info;
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> pixels;
    if (vl::read_bitmap(file.get(), info, &palette, &pixels, false) != 0) return 0;
    std::vector<std::uint8_t> indexed;
    vl::convert_bit_count(info.width, info.height, info.bit_count, palette, &pixels, 8,
                          vl::room_palette, &indexed);
    std::vector<std::uint8_t> mask;
    vl::convert_bit_count(info.width, info.height, info.bit_count, palette, &pixels, 1,
                          vl::mono_palette, &mask);
    return 0;
}
