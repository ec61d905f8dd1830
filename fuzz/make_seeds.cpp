// Writes the binary seeds of the fuzz corpora: small bitmaps of every bit count
// (made with our writer), small PNG files of palette, RGB and RGBA pictures
// (made with our PNG writer), a minimal DOS 3.3 image holding DNG0 to DNG7 in both
// sector orders (made with the fixture writer), and whole runs of every port
// from the demo world that vldemo wrote into DEMO_DIR with 2 x 2 cells, and
// disk-image containers of both families (made with the container writers;
// the 2HD ones with most tracks left out, to keep them small). Built
// and run by fuzz/make-seeds.
//   make_seeds CORPUS_DIR DEMO_DIR
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "apple_containers.hpp"
#include "bitmap.hpp"
#include "dos33_image.hpp"
#include "fat_containers.hpp"
#include "file.hpp"
#include "gamedata.hpp"
#include "png.hpp"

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

// The PNG file of the same picture as write_sample_bitmap's: palette pictures
// for 1, 4 and 8 bits, RGB for 24, and with a mask of every third pixel
// transparent, RGBA.
bool write_sample_png(const fs::path& path, std::uint32_t width, std::int32_t height,
                      std::uint16_t bit_count, bool with_alpha) {
    const std::optional<vl::bitmap_info> info = vl::init_bitmap_header(width, height, bit_count);
    if (!info) return false;
    bytes palette(bit_count <= 8 ? std::size_t{4} << bit_count : 0);
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 37);
    vl::result<vl::bitmap_image> image = vl::make_bitmap_image(*info, palette);
    if (!image) return false;
    for (std::size_t i = image->data_offset; i < image->bytes.size(); ++i)
        image->bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 5);
    if (!with_alpha) {
        const vl::result<std::vector<std::uint8_t>> png = vl::encode_png_image(*image);
        return png && save(path, *png);
    }
    const std::size_t pixels = width * static_cast<std::size_t>(height);
    bytes indices(pixels), mask(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        indices[i] = static_cast<std::uint8_t>(i * 11);
        mask[i] = i % 3 == 0;
    }
    bytes colours(1024);
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<std::uint8_t>(i * 13);
    const vl::masked_band band{indices, mask, static_cast<std::size_t>(height)};
    return vl::save_png_masked(path.c_str(), width, std::span(&band, 1), colours).ok();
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

bytes load(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(file), {});
}

void append_le32(bytes& out, std::size_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A bitmap file's palette and pixel rows: what fuzz_runs puts behind the header
// it makes. Empty when the file is too short to be a bitmap.
bytes after_header(const bytes& file) {
    return file.size() > vl::bitmap_header_bytes
               ? bytes(file.begin() + vl::bitmap_header_bytes, file.end())
               : bytes();
}

// The fixed header of a fuzz_runs input (see fuzz/fuzz_runs.cpp): an 8-bit
// shape sheet, a 1-bit mask sheet when mask is set. Cells of 1 x 1 pixels keep
// an execution short; 2 x 2 ones have border and inner pixels.
struct run_seed {
    const char* name;
    int port;
    std::uint8_t tricks;  // trick mode, half-tone 4, mimic 8, object mode << 4, enemies 64
    std::uint8_t styles;  // switch style | change style << 4
    std::uint8_t direction_order;
    std::uint8_t dungeon_mask;
    bool mask;
    std::uint8_t cells;  // width - 1 | (height - 1) << 2
};

// Every port's data as fuzz_runs takes it: the PC/AT files behind their eight
// lengths, the images cut to the part that holds the data (Apple II: the 20
// tracks up to the catalog and the level files after it; FAT: the tables, root
// directory and both files).
bytes port_data(const fs::path& demo, int port) {
    if (port == vl::port_pc) {
        bytes lengths, files;
        for (const vl::dungeon_row& row : vl::dungeon_table) {
            const bytes file = load(demo / row.pc_file);
            append_le32(lengths, file.size());
            files.insert(files.end(), file.begin(), file.end());
        }
        lengths.insert(lengths.end(), files.begin(), files.end());
        return lengths;
    }
    bytes image = load(demo / vl::port_info(static_cast<vl::port>(port)).default_image);
    const std::size_t volume = port == vl::port_a2 ? 20 * 4096 : 64 * 1024;
    image.resize(std::min(image.size(),
                          volume + static_cast<std::size_t>(
                                       vl::port_info(static_cast<vl::port>(port)).volume_offset)));
    return image;
}

bool write_run_seeds(const fs::path& folder, const fs::path& demo) {
    const bytes sheet = after_header(load(demo / "vlatlas.bmp"));
    const bytes mask = after_header(load(demo / "vlmask.bmp"));
    if (sheet.empty() || mask.empty()) return false;
    constexpr std::array<run_seed, 5> seeds = {{
        {"pc-plain", vl::port_pc, 0x00, 0x00, 0x00, 0xFF, true, 0x00},
        {"a2-trick-half-tone", vl::port_a2, 0x45, 0x21, 0x10, 0x83, true, 0x05},
        {"pc98-mark-north", vl::port_pc98, 0x1A, 0x84, 0x01, 0x7E, true, 0x05},
        {"x68k-pirate-west", vl::port_x68k, 0x60, 0x00, 0x04, 0xFF, false, 0x00},
        {"a2-prodos-order-south", vl::port_a2, 0x00, 0x00, 0x23, 0x11, false, 0x00},
    }};
    bool ok = true;
    for (const run_seed& seed : seeds) {
        bytes input(40, 0);
        input[0] = static_cast<std::uint8_t>(seed.port);
        input[1] = 2;  // 8 bits
        input[2] = seed.cells;
        input[3] = seed.mask ? 1 : 0;
        input[4] = seed.tricks;
        input[5] = seed.styles;
        input[6] = seed.direction_order;
        input[7] = seed.dungeon_mask;
        for (std::size_t slot = 0; slot < 8; ++slot)
            input[8 + slot] = static_cast<std::uint8_t>(slot + 1);
        for (std::size_t i = 16; i < 34; ++i) input[i] = static_cast<std::uint8_t>(i * 29);
        input[34] = 7;  // phantom seed
        append_le32(input, sheet.size());
        input.insert(input.end(), sheet.begin(), sheet.end());
        append_le32(input, mask.size());
        input.insert(input.end(), mask.begin(), mask.end());
        const bytes data = port_data(demo, seed.port);
        input.insert(input.end(), data.begin(), data.end());
        ok &= save(folder / seed.name, input);
    }
    return ok;
}

// One seed of fuzz_diskimage: the family flag byte (0: Apple II, 1: 2HD), then the file.
bool save_container(const fs::path& path, std::uint8_t family, const bytes& file) {
    bytes input{family};
    input.insert(input.end(), file.begin(), file.end());
    return !file.empty() && save(path, input);
}

bool write_container_seeds(const fs::path& folder, const bytes& dos_order, const fs::path& demo) {
    namespace di = vl::diskimg;
    bool ok = save_container(folder / "a2.woz", 0, di::write_woz(dos_order, di::woz_version::woz2));
    ok &= save_container(folder / "a2.woz1.woz", 0, di::write_woz(dos_order, di::woz_version::woz1));
    ok &= save_container(folder / "a2.nib", 0, di::write_nib(dos_order));
    ok &= save_container(folder / "a2.po.2mg", 0,
                         di::write_2mg(dos_order, di::two_mg_format::prodos_order));
    const bytes volume = load(demo / "containers" / "VL_Talmera.hdm");
    std::vector<int> far_tracks;
    for (int t = 12; t < 154; ++t) far_tracks.push_back(t);
    ok &= save_container(folder / "2hd.d88", 1, di::write_d88(volume, {.absent_tracks = far_tracks}));
    ok &= save_container(folder / "2hd.dim", 1, di::write_dim(volume, {.absent_tracks = far_tracks}));
    bytes nfd = di::write_nfd_r1(volume);
    nfd.resize(std::min<std::size_t>(nfd.size(), 32768));
    ok &= save_container(folder / "2hd-cut.r1.nfd", 1, nfd);
    bytes fdi = load(demo / "VL_Talmera.fdi");
    fdi.resize(std::min<std::size_t>(fdi.size(), 16384));
    ok &= save_container(folder / "2hd-cut.fdi", 1, fdi);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("usage: make_seeds CORPUS_DIR DEMO_DIR\n");
        return 1;
    }
    const fs::path corpus = argv[1];
    fs::create_directories(corpus / "fuzz_bitmap");
    fs::create_directories(corpus / "fuzz_apple");
    fs::create_directories(corpus / "fuzz_runs");
    fs::create_directories(corpus / "fuzz_diskimage");
    bool ok = true;
    for (const std::uint16_t bits : {1, 4, 8, 16, 24, 32}) {
        // Odd widths exercise row padding; 8-bit also gets a sheet-shaped picture.
        ok &= write_sample_bitmap(corpus / "fuzz_bitmap" / ("bits" + std::to_string(bits) + ".bmp"),
                                  bits >= 16 ? 3 : 7, 3, bits);
    }
    ok &= write_sample_bitmap(corpus / "fuzz_bitmap" / "sheet8.bmp", 16, 20, 8);
    for (const std::uint16_t bits : {1, 4, 8, 24})
        ok &= write_sample_png(corpus / "fuzz_bitmap" / ("bits" + std::to_string(bits) + ".png"), 7,
                               3, bits, false);
    ok &= write_sample_png(corpus / "fuzz_bitmap" / "rgba.png", 7, 3, 24, true);

    const bytes dos_order = minimal_dos33_image();
    ok &= !dos_order.empty();
    ok &= save(corpus / "fuzz_apple" / "minimal.do", dos_order);
    ok &= save(corpus / "fuzz_apple" / "minimal.po", vl::diskimg::to_prodos_order(dos_order));
    ok &= write_run_seeds(corpus / "fuzz_runs", argv[2]);
    ok &= write_container_seeds(corpus / "fuzz_diskimage", dos_order, argv[2]);
    if (!ok) std::printf("make_seeds: failed\n");
    return ok ? 0 : 1;
}
