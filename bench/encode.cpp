// vl_png_encode: the programs' PNG encoder alone, on pictures the programs wrote.
//
//   vl_png_encode DIR [ROUNDS]
//
// Reads every .bmp file of DIR (pictures as vlatlas and vlchamber write them)
// into memory with read_bitmap, then encodes all of them with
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
#include <memory>
#include <string>
#include <vector>

#include "bitmap.hpp"
#include "png.hpp"

namespace {

namespace fs = std::filesystem;

// The file as the bitmap_image the programs encode from; false when it cannot
// be read as a picture.
bool load(const fs::path& path, vl::bitmap_image& picture) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                               &std::fclose);
    if (!file) return false;
    vl::result<vl::bitmap_picture> read = vl::read_bitmap(file.get());
    if (!read) return false;
    vl::result<vl::bitmap_image> image = vl::make_bitmap_image(read->info, read->palette);
    if (!image) return false;
    picture = std::move(*image);
    // Rows as read: top row first, each row's pixels without padding.
    const std::size_t row = read->pixels.size() / picture.height;
    for (std::size_t y = 0; y < picture.height; ++y)
        std::copy_n(read->pixels.data() + y * row, row, picture.row(y));
    return true;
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
            std::fprintf(stderr, "vl_png_encode: cannot read %s\n", paths[i].c_str());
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
