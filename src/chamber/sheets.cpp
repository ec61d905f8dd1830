#include "sheets.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <utility>

#include "bitmap.hpp"
#include "cli.hpp"
#include "file.hpp"

namespace vl {
namespace {

// Rows are read and converted in bands of about this many bytes as read: small
// enough to stay in the cache between the read and the conversion.
constexpr std::size_t band_bytes = 64 * 1024;

int memory_exhausted(const std::string& name) {
    std::printf("error: memory exhaust!\n");
    std::printf("error: convert bit count '%s'\n", name.c_str());
    return -1;
}

int read_failed(const std::string& name) {
    std::printf("error: read '%s'\n", name.c_str());
    return -1;
}

}  // namespace

int load_converted_sheet(const std::string& name, int target_bits, palette_bytes target_palette,
                         converted_sheet& sheet) {
    sheet = converted_sheet{};
    converted_sheet loaded;  // moved to sheet once complete
    const file_handle file(std::fopen(name.c_str(), "rb"));
    if (!file) {
        std::printf("error: open '%s'\n", name.c_str());
        return -1;
    }
    result<bitmap_row_reader> started = start_bitmap_rows(file.get());
    if (!started) {
        print_failure(started.error());
        return read_failed(name);
    }
    bitmap_row_reader& reader = *started;
    print_lines(reader.warnings);
    const std::vector<std::uint8_t>& palette = reader.palette;
    std::optional<pixel_conversion> conversion =
        bytes_per_pixel(target_bits) == 1
            ? start_conversion(reader.info.bit_count, palette, target_bits, target_palette)
            : std::nullopt;
    if (!conversion) {
        std::printf("error: convert bit count '%s'\n", name.c_str());
        return -1;
    }

    // The header was checked: both sizes are positive and below 2^31.
    const auto width = static_cast<std::size_t>(reader.info.width);
    const auto height = static_cast<std::size_t>(reader.info.height);
    const std::uint64_t total = std::uint64_t{width} * height;
    // In file order the rows come bottom row first. Rows of a sheet whose size is
    // trusted go straight to their place; else they are appended as they arrive
    // and put in order at the end.
    const result<row_buffer> plan = plan_row_buffer(reader, total);
    if (!plan) {
        print_failure(plan.error());
        return read_failed(name);
    }
    const bool in_place = *plan == row_buffer::allocate_now;
    if (in_place && !try_resize(loaded.pixels, total)) return memory_exhausted(name);

    const std::size_t band_rows = std::max<std::size_t>(1, band_bytes / reader.pixel_row_bytes);
    std::vector<std::uint8_t> band;
    if (!try_resize(band, std::uint64_t{band_rows} * reader.pixel_row_bytes))
        return memory_exhausted(name);
    for (;;) {
        const result<std::size_t> read = read_bitmap_rows(reader, band);
        if (!read) {
            print_failure(read.error());
            return read_failed(name);
        }
        const std::size_t rows = *read;
        if (rows == 0) break;
        const std::size_t first = reader.rows_read - rows;
        if (!in_place && !try_resize(loaded.pixels, std::uint64_t{reader.rows_read} * width))
            return memory_exhausted(name);
        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t i = first + r;
            const std::size_t y = in_place ? height - 1 - i : i;
            convert_pixels(
                *conversion,
                std::span(band).subspan(r * reader.pixel_row_bytes, reader.pixel_row_bytes),
                std::span(loaded.pixels).subspan(y * width, width), width);
        }
    }
    if (!in_place) {
        // Appended bottom row first: turn the rows over.
        for (std::size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            std::swap_ranges(loaded.pixels.begin() + static_cast<std::ptrdiff_t>(top * width),
                             loaded.pixels.begin() + static_cast<std::ptrdiff_t>((top + 1) * width),
                             loaded.pixels.begin() + static_cast<std::ptrdiff_t>(bottom * width));
        }
    }
    loaded.width = reader.info.width;
    loaded.height = reader.info.height;
    sheet = std::move(loaded);
    return 0;
}

}  // namespace vl
