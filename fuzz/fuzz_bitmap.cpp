// Bitmap reader followed by the conversions vlchamber applies to its sheets,
// then a round trip: a picture the reader accepts must be written back by the
// writer and read again to the same pixels and palette. The band reader must
// accept it too and deliver the same rows, a few at a time.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bitmap.hpp"
#include "colour.hpp"

namespace {

using file_handle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Pictures up to this many pixel bytes also get the round trip (it doubles the
// work of an input).
constexpr std::size_t round_trip_limit = 1 << 20;

void round_trip(const vl::bitmap_info& info, std::vector<std::uint8_t> palette,
                const std::vector<std::uint8_t>& pixels) {
    vl::bitmap_info header;
    if (vl::init_bitmap_header(header, static_cast<std::uint32_t>(info.width), info.height,
                               info.bit_count) != 0) {
        std::abort();  // the reader accepted a size the writer cannot describe
    }
    // A file may hold fewer palette entries than its bit count allows; the
    // writer always writes all of them.
    const std::size_t full_palette = info.bit_count <= 8 ? std::size_t{4} << info.bit_count : 0;
    if (palette.size() > full_palette) std::abort();
    palette.resize(full_palette);

    char* written = nullptr;
    std::size_t written_size = 0;
    std::FILE* out = open_memstream(&written, &written_size);
    if (out == nullptr) return;
    const int result = vl::write_bitmap(out, header, palette, pixels);
    std::fclose(out);
    const std::unique_ptr<char, decltype(&std::free)> owner(written, &std::free);
    if (result != 0) std::abort();

    file_handle again(fmemopen(written, written_size, "rb"), &std::fclose);
    if (!again) return;
    vl::bitmap_info info_again;
    std::vector<std::uint8_t> palette_again;
    std::vector<std::uint8_t> pixels_again;
    if (vl::read_bitmap(again.get(), info_again, &palette_again, &pixels_again, false) != 0 ||
        info_again.width != info.width || info_again.height != info.height ||
        info_again.bit_count != info.bit_count || palette_again != palette ||
        pixels_again != pixels) {
        std::abort();
    }
}

// Reads the same bytes through start_bitmap_rows / read_bitmap_rows in bands of
// up to three rows, which must give the pixels read_bitmap gave.
void banded(std::vector<std::uint8_t>& bytes, const vl::bitmap_info& info,
            const std::vector<std::uint8_t>& palette, const std::vector<std::uint8_t>& pixels) {
    file_handle file(fmemopen(bytes.data(), bytes.size(), "rb"), &std::fclose);
    if (!file) return;
    vl::bitmap_row_reader reader;
    std::vector<std::uint8_t> palette_again;
    if (vl::start_bitmap_rows(file.get(), reader, &palette_again) != 0 ||
        palette_again != palette || reader.info.width != info.width ||
        reader.info.height != info.height) {
        std::abort();
    }
    const std::size_t row = reader.pixel_row_bytes;
    std::vector<std::uint8_t> band(3 * row);
    std::vector<std::uint8_t> rows(pixels.size());
    for (;;) {
        const std::int64_t got = vl::read_bitmap_rows(reader, band);
        if (got < 0) std::abort();
        if (got == 0) break;
        for (std::size_t r = 0; r < static_cast<std::size_t>(got); ++r) {
            const std::size_t i = reader.rows_read - static_cast<std::size_t>(got) + r;
            const std::size_t y = reader.height - 1 - i;
            std::copy_n(band.begin() + static_cast<std::ptrdiff_t>(r * row), row,
                        rows.begin() + static_cast<std::ptrdiff_t>(y * row));
        }
    }
    if (reader.rows_read != reader.height || rows != pixels) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::vector<std::uint8_t> copy(data, data + size);
    file_handle file(fmemopen(copy.data(), copy.size(), "rb"), &std::fclose);
    if (!file) return 0;
    vl::bitmap_info info;
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> pixels;
    if (vl::read_bitmap(file.get(), info, &palette, &pixels, false) != 0) return 0;
    (void)vl::convert_bit_count(info.width, info.height, info.bit_count, palette, pixels, 8,
                                vl::room_palette);
    (void)vl::convert_bit_count(info.width, info.height, info.bit_count, palette, pixels, 1,
                                vl::mono_palette);
    if (pixels.size() <= round_trip_limit) {
        round_trip(info, palette, pixels);
        banded(copy, info, palette, pixels);
    }
    return 0;
}
