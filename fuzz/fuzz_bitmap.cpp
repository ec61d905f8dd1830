// The sheet reader (a BMP or a PNG file, told by its signature) followed by the
// conversions vlchamber applies to its sheets, then a round trip: a picture the
// reader accepts must be written back by the BMP writer and read again to the
// same pixels and palette. The band reader must accept a BMP file too and
// deliver the same rows, a few at a time; a PNG file must decode from memory
// as from the stream, with an alpha plane of one byte a pixel or none.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "bitmap.hpp"
#include "colour.hpp"
#include "file.hpp"
#include "png.hpp"
#include "sheet.hpp"

namespace {

using vl::file_handle;

// Pictures up to this many pixel bytes also get the round trip (it doubles the
// work of an input).
constexpr std::size_t round_trip_limit = 1 << 20;

void round_trip(const vl::bitmap_info& info, std::vector<std::uint8_t> palette,
                const std::vector<std::uint8_t>& pixels) {
    const std::optional<vl::bitmap_info> header =
        vl::init_bitmap_header(static_cast<std::uint32_t>(info.width), info.height, info.bit_count);
    if (!header) std::abort();  // the reader accepted a size the writer cannot describe
    // A file may hold fewer palette entries than its bit count allows; the
    // writer always writes all of them.
    const std::size_t full_palette = info.bit_count <= 8 ? std::size_t{4} << info.bit_count : 0;
    if (palette.size() > full_palette) std::abort();
    palette.resize(full_palette);

    char* written = nullptr;
    std::size_t written_size = 0;
    std::FILE* out = open_memstream(&written, &written_size);
    if (out == nullptr) return;
    const bool wrote = vl::write_bitmap(out, *header, palette, pixels).ok();
    std::fclose(out);
    const std::unique_ptr<char, decltype(&std::free)> owner(written, &std::free);
    if (!wrote) std::abort();

    file_handle again(fmemopen(written, written_size, "rb"));
    if (!again) return;
    const vl::result<vl::bitmap_picture> read = vl::read_bitmap(again.get());
    if (!read || read->info.width != info.width || read->info.height != info.height ||
        read->info.bit_count != info.bit_count || read->palette != palette ||
        read->pixels != pixels) {
        std::abort();
    }
}

// Reads the same bytes through start_bitmap_rows / read_bitmap_rows in bands of
// up to three rows, which must give the pixels read_bitmap gave.
void banded(std::vector<std::uint8_t>& bytes, const vl::bitmap_info& info,
            const std::vector<std::uint8_t>& palette, const std::vector<std::uint8_t>& pixels) {
    file_handle file(fmemopen(bytes.data(), bytes.size(), "rb"));
    if (!file) return;
    vl::result<vl::bitmap_row_reader> started = vl::start_bitmap_rows(file.get());
    if (!started || started->palette != palette || started->info.width != info.width ||
        started->info.height != info.height) {
        std::abort();
    }
    vl::bitmap_row_reader& reader = *started;
    const std::size_t row = reader.pixel_row_bytes;
    std::vector<std::uint8_t> band(3 * row);
    std::vector<std::uint8_t> rows(pixels.size());
    for (;;) {
        const vl::result<std::size_t> read = vl::read_bitmap_rows(reader, band);
        if (!read) std::abort();
        const std::size_t got = *read;
        if (got == 0) break;
        for (std::size_t r = 0; r < got; ++r) {
            const std::size_t i = reader.rows_read - got + r;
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
    file_handle file(fmemopen(copy.data(), copy.size(), "rb"));
    if (!file) return 0;
    vl::result<vl::sheet_picture> sheet = vl::read_sheet_picture(file.get());
    const bool png = size >= vl::png_signature.size() &&
                     std::equal(vl::png_signature.begin(), vl::png_signature.end(), data);
    if (png) {
        const vl::result<vl::sheet_picture> decoded = vl::decode_png_picture(copy);
        if (decoded.ok() != sheet.ok()) std::abort();
        if (decoded && (decoded->picture.pixels != sheet->picture.pixels ||
                        decoded->picture.palette != sheet->picture.palette ||
                        decoded->alpha != sheet->alpha))
            std::abort();
    }
    if (!sheet) return 0;
    vl::bitmap_picture* read = &sheet->picture;
    const vl::bitmap_info& info = read->info;
    const std::vector<std::uint8_t>& palette = read->palette;
    std::vector<std::uint8_t>& pixels = read->pixels;
    const std::size_t pixel_count =
        static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height);
    if (pixels.size() != pixel_count * static_cast<std::size_t>(vl::bytes_per_pixel(info.bit_count)) ||
        (!sheet->alpha.empty() && (!png || sheet->alpha.size() != pixel_count)))
        std::abort();
    (void)vl::convert_bit_count(info.width, info.height, info.bit_count, palette, pixels, 8,
                                vl::room_palette);
    (void)vl::convert_bit_count(info.width, info.height, info.bit_count, palette, pixels, 1,
                                vl::mono_palette);
    if (pixels.size() <= round_trip_limit) {
        round_trip(info, palette, pixels);
        if (!png) banded(copy, info, palette, pixels);
    }
    return 0;
}
