// BMP: the default format the programs write, and the sheet format read a band
// of rows at a time.
#include <algorithm>
#include <limits>

#include "bytes.hpp"
#include "file.hpp"
#include "pictures.hpp"

namespace vl {
namespace {

constexpr std::array<std::uint8_t, 2> signature = {'B', 'M'};
constexpr std::array<std::string_view, 1> extensions = {".bmp"};

constexpr std::size_t length_at = 2, offset_at = 10, info_size_at = 14, width_at = 18;
constexpr std::size_t core_bit_count_at = 24, bit_count_at = 28, compression_at = 30,
                      image_size_at = 34;
constexpr std::uint32_t core_header_size = 12, file_header_size = 14;
static_assert(image_size_at + 4 <= picture_head_bytes);

// Compressions whose pixels are stored as plain padded rows: none, bit fields
// and alpha bit fields.
constexpr std::array<std::uint32_t, 3> row_compressions = {0, 3, 6};

// The two letters are common enough in other files that the information
// header's size must be one a BMP has too.
bool confirms(std::span<const std::uint8_t> head) {
    constexpr std::array<std::uint32_t, 7> info_sizes = {12, 40, 52, 56, 64, 108, 124};
    return std::find(info_sizes.begin(), info_sizes.end(), load_le32(head, info_size_at)) !=
           info_sizes.end();
}

std::optional<picture_size> size(std::span<const std::uint8_t> head) {
    const std::uint32_t info_size = load_le32(head, info_size_at);
    std::int64_t width = 0, height = 0;
    if (info_size == core_header_size) {
        // The old OS/2 header holds 16-bit sizes.
        width = load_le16(head, width_at);
        height = load_le16(head, width_at + 2);
    } else if (info_size > core_header_size) {
        // Signed: a negative height marks rows stored top-down. Missing bytes read
        // as 0, which no picture has.
        width = static_cast<std::int32_t>(load_le32(head, width_at));
        height = static_cast<std::int32_t>(load_le32(head, width_at + 4));
    }
    if (height < 0) height = -height;
    if (width <= 0 || height <= 0) return std::nullopt;
    return picture_size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

// The bit count of the file's pixels, where the header of its kind keeps it.
std::optional<pixel_kind> pixels(std::span<const std::uint8_t> head) {
    const bool core = load_le32(head, info_size_at) == core_header_size;
    const std::size_t at = core ? core_bit_count_at : bit_count_at;
    if (head.size() < at + 2) return std::nullopt;
    return pixel_kind{load_le16(head, at), false};
}

// a + b and a * b, or nothing when the result does not fit 64 bits.
constexpr std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
    if (a > std::numeric_limits<std::uint64_t>::max() - b) return std::nullopt;
    return a + b;
}

constexpr std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
    if (b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b) return std::nullopt;
    return a * b;
}

// The length the file needs for what its header says: its length field, its
// whole information header, and the end of its pixel data: the data offset plus
// the rows of padded row bytes, or for compressed pixels the stored image size
// where there is one. Nothing when that end does not fit 64 bits: no file is
// that long.
std::optional<std::uint64_t> needed_length(std::span<const std::uint8_t> head, picture_size size) {
    const std::uint32_t info_size = load_le32(head, info_size_at);
    const bool core = info_size == core_header_size;
    const std::uint64_t bit_count = load_le16(head, core ? core_bit_count_at : bit_count_at);
    // Fields beyond a short information header are not part of it.
    const std::uint32_t compression =
        info_size >= compression_at + 4 - file_header_size ? load_le32(head, compression_at) : 0;
    const std::uint32_t image_size =
        info_size >= image_size_at + 4 - file_header_size ? load_le32(head, image_size_at) : 0;
    std::uint64_t data = image_size;
    if (std::find(row_compressions.begin(), row_compressions.end(), compression) !=
        row_compressions.end()) {
        // Below 2^32 pixels of below 2^16 bits: the row fits 64 bits.
        const std::uint64_t row_bytes = (size.width * bit_count + 31) / 32 * 4;
        const std::optional<std::uint64_t> rows = checked_mul(row_bytes, size.height);
        if (!rows) return std::nullopt;
        data = *rows;
    }
    const std::optional<std::uint64_t> data_end = checked_add(load_le32(head, offset_at), data);
    if (!data_end) return std::nullopt;
    return std::max({std::uint64_t{load_le32(head, length_at)},
                     std::uint64_t{file_header_size} + info_size, *data_end});
}

bool whole(std::FILE*, std::span<const std::uint8_t> head, picture_size size,
           std::uint64_t length) {
    const std::optional<std::uint64_t> needed = needed_length(head, size);
    return needed && length >= *needed;
}

result<sheet_picture> read(std::span<const std::uint8_t> head, std::FILE* rest) {
    result<bitmap_picture> picture = read_bitmap(rest, head);
    if (!picture) return std::move(picture).error();
    return sheet_picture{std::move(*picture), {}};
}

result<bitmap_row_reader> start_rows(std::FILE* file, std::span<const std::uint8_t> head) {
    return start_bitmap_rows(file, head);
}

}  // namespace

extern const picture_format bmp_format;
constexpr picture_format bmp_format = {
    .name = "BMP",
    .extensions = extensions,
    .media_type = "image/bmp",
    .signature = signature,
    .confirms = confirms,
    .read = read,
    .start_rows = start_rows,
    .size = size,
    .pixels = pixels,
    .whole = whole,
    .option = nullptr,  // the default
    .save = save_bitmap_image,
    .save_pieces = save_file_pieces,
    .palette_when_colours_fit = false,
};

}  // namespace vl
