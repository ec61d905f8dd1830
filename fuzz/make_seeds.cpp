// Writes the binary seeds of the fuzz corpora: small bitmaps of every bit count
// (made with our writer) and a minimal DOS 3.3 image holding DNG0 to DNG7 in both
// sector orders (made with the fixture writer). Built and run by fuzz/make-seeds.
//   make_seeds CORPUS_DIR
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bitmap.hpp"
#include "dos33_image.hpp"
#include "file.hpp"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

using vl::file_handle;

bool save(const fs::path& path, const bytes& content) {
    const file_handle file(std::fopen(path.c_str(), "wb"));
    return file && std::fwrite(content.data(), 1, content.size(), file.get()) == content.size() &&
           std::fflush(file.get()) == 0;
}

// A width x height picture with a pattern that uses many index or byte values.
bool write_sample_bitmap(const fs::path& path, std::uint32_t width, std::int32_t height,
                         std::uint16_t bit_count) {
    const std::optional<vl::bitmap_info> info = vl::init_bitmap_header(width, height, bit_count);
    if (!info) return false;
    const int indexed_colors = bit_count <= 8 ? 1 << bit_count : 0;
    bytes palette(static_cast<std::size_t>(indexed_colors) * 4);
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 37);
    const std::size_t pixel_bytes = static_cast<std::size_t>(vl::bytes_per_pixel(bit_count));
    bytes pixels(width * static_cast<std::size_t>(height) * pixel_bytes);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const auto value = static_cast<unsigned>(i * 7 + i / 5);
        pixels[i] = static_cast<std::uint8_t>(indexed_colors ? value % indexed_colors : value);
    }
    const file_handle file(std::fopen(path.c_str(), "wb"));
    return file && vl::write_bitmap(file.get(), *info, palette, pixels).ok() &&
           std::fflush(file.get()) == 0;
}

// 18 tracks: the catalog track 17 is the last one, so the image is the smallest
// that holds a whole catalog.
constexpr std::size_t minimal_a2_bytes = 18 * 16 * 256;  // 73728

bytes minimal_dos33_image() {
    vl::diskimg::dos33_disk disk = vl::diskimg::new_dos33_disk();
    const vl::diskimg::placement low_tracks{3, 16, 1};
    for (int d = 0; d < 8; ++d) {
        bytes levels(512);
        for (std::size_t i = 0; i < levels.size(); ++i)
            levels[i] = static_cast<std::uint8_t>(d * 16 + i % 13);
        const std::string name = "DNG" + std::to_string(d);
        if (vl::diskimg::add_file(disk, name, vl::diskimg::file_type_binary,
                                  vl::diskimg::binary_body(0x4000, levels), low_tracks)
                .slot < 0)
            return {};
    }
    disk.bytes.resize(minimal_a2_bytes);
    return disk.bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: make_seeds CORPUS_DIR\n");
        return 1;
    }
    const fs::path corpus = argv[1];
    fs::create_directories(corpus / "fuzz_bitmap");
    fs::create_directories(corpus / "fuzz_apple");
    bool ok = true;
    for (const std::uint16_t bits : {1, 4, 8, 16, 24, 32}) {
        // Odd widths exercise row padding; 8-bit also gets a sheet-shaped picture.
        ok &= write_sample_bitmap(corpus / "fuzz_bitmap" / ("bits" + std::to_string(bits) + ".bmp"),
                                  bits >= 16 ? 3 : 7, 3, bits);
    }
    ok &= write_sample_bitmap(corpus / "fuzz_bitmap" / "sheet8.bmp", 16, 20, 8);

    const bytes dos_order = minimal_dos33_image();
    ok &= !dos_order.empty();
    ok &= save(corpus / "fuzz_apple" / "minimal.do", dos_order);
    ok &= save(corpus / "fuzz_apple" / "minimal.po", vl::diskimg::to_prodos_order(dos_order));
    if (!ok) std::printf("make_seeds: failed\n");
    return ok ? 0 : 1;
}
