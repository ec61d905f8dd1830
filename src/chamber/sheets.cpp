#include "sheets.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <span>
#include <utility>

#include "bitmap.hpp"
#include "file.hpp"
#include "sheet.hpp"

namespace vl {
namespace {

// Rows are read and converted in bands of about this many bytes as read: small
// enough to stay in the cache between the read and the conversion.
constexpr std::size_t band_bytes = 64 * 1024;

// A sheet being read: its row reader, the conversion its bands go through and
// the converted pixels so far.
struct sheet_load {
    const std::string& name;
    bitmap_row_reader reader;
    pixel_conversion conversion;
    bool in_place = true;  // rows go straight to their place; else appended, turned over at the end
    converted_sheet sheet;
};

failure memory_exhausted(const warning_lines& warnings, const std::string& name) {
    return add_line(after_warnings(warnings, fail("error: memory exhaust!\n")),
                    "error: convert bit count '%s'\n", name.c_str());
}

failure memory_exhausted(const sheet_load& load) {
    return memory_exhausted(load.reader.warnings, load.name);
}

// The reader's lines, after the header's warnings, and the file's name.
failure read_failed(const sheet_load& load, failure error) {
    return add_line(after_warnings(load.reader.warnings, std::move(error)), "error: read '%s'\n",
                    load.name.c_str());
}

// Converts one band of rows as read (bottom row first) into their place.
bool convert_band(sheet_load& load, std::span<const std::uint8_t> band, std::size_t rows) {
    const bitmap_row_reader& reader = load.reader;
    const auto width = static_cast<std::size_t>(reader.info.width);
    const auto height = static_cast<std::size_t>(reader.info.height);
    const std::size_t first = reader.rows_read - rows;
    // Rows that cannot be trusted to exist grow the buffer as they arrive,
    // geometrically, so that the rows are copied a bounded number of times.
    if (!load.in_place && !try_grow(load.sheet.pixels, std::uint64_t{reader.rows_read} * width,
                                    std::uint64_t{width} * height))
        return false;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t i = first + r;
        const std::size_t y = load.in_place ? height - 1 - i : i;
        convert_pixels(load.conversion,
                       band.subspan(r * reader.pixel_row_bytes, reader.pixel_row_bytes),
                       std::span(load.sheet.pixels).subspan(y * width, width), width);
    }
    return true;
}

// Reads and converts every row, a band at a time.
status convert_rows(sheet_load& load) {
    const std::size_t row_bytes = load.reader.pixel_row_bytes;
    const std::size_t band_rows = std::max<std::size_t>(1, band_bytes / row_bytes);
    std::vector<std::uint8_t> band;
    if (!try_resize(band, std::uint64_t{band_rows} * row_bytes)) return memory_exhausted(load);
    for (;;) {
        result<std::size_t> read = read_bitmap_rows(load.reader, band);
        if (!read) return read_failed(load, std::move(read).error());
        if (*read == 0) return done{};
        if (!convert_band(load, band, *read)) return memory_exhausted(load);
    }
}

// Rows appended bottom row first are turned over.
void turn_over(converted_sheet& sheet) {
    const auto width = static_cast<std::ptrdiff_t>(sheet.width);
    const auto rows = sheet.pixels.begin();
    for (std::ptrdiff_t top = 0, bottom = static_cast<std::ptrdiff_t>(sheet.height) - 1;
         top < bottom; ++top, --bottom)
        std::swap_ranges(rows + top * width, rows + (top + 1) * width, rows + bottom * width);
}

// A sheet of a format with a band reader (BMP), converted a band of rows at a
// time as it is read.
result<with_warnings<converted_sheet>> convert_bands(const picture_format& format,
                                                     std::span<const std::uint8_t> head,
                                                     std::FILE* file, const std::string& name,
                                                     int target_bits,
                                                     palette_bytes target_palette) {
    result<bitmap_row_reader> started = format.start_rows(file, head);
    if (!started) return add_line(std::move(started).error(), "error: read '%s'\n", name.c_str());
    std::optional<pixel_conversion> conversion =
        bytes_per_pixel(target_bits) == 1
            ? start_conversion(started->info.bit_count, started->palette, target_bits,
                               target_palette)
            : std::nullopt;
    if (!conversion)
        return add_line(failure{started->warnings}, "error: convert bit count '%s'\n",
                        name.c_str());
    sheet_load load{name, std::move(*started), std::move(*conversion), true, {}};

    // The header was checked: both sizes are positive and below 2^31.
    load.sheet.width = load.reader.info.width;
    load.sheet.height = load.reader.info.height;
    const std::uint64_t total = std::uint64_t{static_cast<std::size_t>(load.sheet.width)} *
                                static_cast<std::size_t>(load.sheet.height);
    result<row_buffer> plan = plan_row_buffer(load.reader, total);
    if (!plan) return read_failed(load, std::move(plan).error());
    load.in_place = *plan == row_buffer::allocate_now;
    if (load.in_place && !try_resize(load.sheet.pixels, total)) return memory_exhausted(load);
    if (status converted = convert_rows(load); !converted) return std::move(converted).error();
    if (!load.in_place) turn_over(load.sheet);
    return with_warnings<converted_sheet>{std::move(load.sheet), std::move(load.reader.warnings)};
}

// A sheet of a format without a band reader (PNG), read whole and then
// converted row by row; an alpha channel becomes the transparency mask.
result<with_warnings<converted_sheet>> convert_whole(const picture_format& format,
                                                     std::span<const std::uint8_t> head,
                                                     std::FILE* file, const std::string& name,
                                                     int target_bits,
                                                     palette_bytes target_palette) {
    result<sheet_picture> read = format.read(head, file);
    if (!read) return add_line(std::move(read).error(), "error: read '%s'\n", name.c_str());
    const bitmap_picture& picture = read->picture;
    std::optional<pixel_conversion> conversion =
        bytes_per_pixel(target_bits) == 1
            ? start_conversion(picture.info.bit_count, picture.palette, target_bits, target_palette)
            : std::nullopt;
    if (!conversion)
        return add_line(failure{picture.warnings}, "error: convert bit count '%s'\n", name.c_str());
    // The reader checked the sizes: both positive and below 2^31.
    converted_sheet sheet{picture.info.width, picture.info.height, {}, {}};
    const auto width = static_cast<std::size_t>(sheet.width);
    const auto height = static_cast<std::size_t>(sheet.height);
    const std::size_t row_bytes =
        width * static_cast<std::size_t>(bytes_per_pixel(picture.info.bit_count));
    if (!try_resize(sheet.pixels, std::uint64_t{width} * height))
        return memory_exhausted(picture.warnings, name);
    for (std::size_t y = 0; y < height; ++y)
        convert_pixels(*conversion, std::span(picture.pixels).subspan(y * row_bytes, row_bytes),
                       std::span(sheet.pixels).subspan(y * width, width), width);
    sheet.transparent = std::move(read->alpha);
    for (std::uint8_t& alpha : sheet.transparent) alpha = alpha < 128 ? 1 : 0;
    return with_warnings<converted_sheet>{std::move(sheet), std::move(read->picture.warnings)};
}

}  // namespace

result<with_warnings<converted_sheet>> read_converted_sheet(std::FILE* file,
                                                            const std::string& name,
                                                            int target_bits,
                                                            palette_bytes target_palette) {
    const sheet_head head = read_sheet_head(file);
    const picture_format& format = sheet_format_of(head.view());
    const auto convert = format.start_rows != nullptr ? convert_bands : convert_whole;
    return convert(format, head.view(), file, name, target_bits, target_palette);
}

result<with_warnings<converted_sheet>> load_converted_sheet(const std::string& name,
                                                            int target_bits,
                                                            palette_bytes target_palette) {
    const file_handle file = open_file(name.c_str(), "rb");
    if (!file) return sheet_open_failure(name, errno);
    return read_converted_sheet(file.get(), name, target_bits, target_palette);
}

}  // namespace vl
