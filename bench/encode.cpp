// vl_png_encode: the programs' PNG encoder alone, on pictures the programs wrote.
//
//   vl_png_encode DIR [ROUNDS]
//
// Reads every .bmp file of DIR (pictures as vlatlas and vlchamber write them:
// bottom-up rows, no compression) into memory, then encodes all of them with
// encode_png_image ROUNDS times (default 5) and prints, for the best round,
// the pictures, the milliseconds per picture and the bytes of all the PNG
// files: "pictures N ms-per-picture X bytes B". Exit status 1 when a file is
// not such a picture or cannot be encoded.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bitmap.hpp"
#include "png.hpp"

namespace {

namespace fs = std::filesystem;

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The file's bytes as the bitmap_image the programs encode from; false when it
// is not an uncompressed bottom-up BMP whose rows the file holds whole.
bool load(const fs::path& path, vl::bitmap_image& picture) {
    std::ifstream in(path, std::ios::binary);
    picture.bytes.assign(std::istreambuf_iterator<char>(in), {});
    const std::vector<std::uint8_t>& b = picture.bytes;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
    const auto height = static_cast<std::int32_t>(le32(b, 22));
    picture.data_offset = le32(b, 10);
    picture.width = le32(b, 18);
    picture.bit_count = b[28] | b[29] << 8;
    if (height <= 0 || le32(b, 30) != 0 || picture.width == 0) return false;
    picture.height = static_cast<std::size_t>(height);
    picture.row_bytes = (picture.width * static_cast<std::size_t>(picture.bit_count) + 31) / 32 * 4;
    return picture.data_offset <= b.size() &&
           (b.size() - picture.data_offset) / picture.row_bytes >= picture.height;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: vl_png_encode DIR [ROUNDS]\n");
        return 1;
    }
    const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<fs::path> paths;
    for (const fs::directory_entry& entry : fs::directory_iterator(argv[1]))
        if (entry.path().extension() == ".bmp") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<vl::bitmap_image> pictures(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!load(paths[i], pictures[i])) {
            std::fprintf(stderr, "vl_png_encode: not a picture the programs write: %s\n",
                         paths[i].c_str());
            return 1;
        }
    }
    if (pictures.empty()) {
        std::fprintf(stderr, "vl_png_encode: no .bmp file in %s\n", argv[1]);
        return 1;
    }
    double best = 0;
    std::size_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const vl::bitmap_image& picture : pictures) {
            auto encoded = vl::encode_png_image(picture);
            if (!encoded) {
                std::fprintf(stderr, "vl_png_encode: a picture could not be encoded\n");
                return 1;
            }
            bytes += encoded->size();
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        best = round == 0 ? ms : std::min(best, ms);
    }
    std::printf("pictures %zu ms-per-picture %.4f bytes %zu\n", pictures.size(),
                best / static_cast<double>(pictures.size()), bytes);
    return 0;
}
