// Reading the folder: its file names, the size in each picture's header and
// whether each picture file is as long as its header says.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>
#include <unordered_set>

#include "bytes.hpp"
#include "file.hpp"
#include "gallery.hpp"
#include "output.hpp"

namespace vl {
namespace {

namespace fs = std::filesystem;

// The chunk every PNG file ends with: no data, type IEND, its fixed CRC.
constexpr std::array<std::uint8_t, 12> png_end_chunk = {0,   0,   0,    0,    'I',  'E',
                                                        'N', 'D', 0xAE, 0x42, 0x60, 0x82};

// Bytes of a BMP file's start its length check reads: the file header and the
// information header up to its image size field.
constexpr std::size_t bmp_layout_size = 38;
static_assert(bmp_layout_size >= picture_header_size);

// Compressions whose pixels are stored as plain padded rows: none, bit fields
// and alpha bit fields.
constexpr std::array<std::uint32_t, 3> row_compressions = {0, 3, 6};

// a + b and a * b, or nothing when the result does not fit 64 bits.
constexpr std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
    if (a > std::numeric_limits<std::uint64_t>::max() - b) return std::nullopt;
    return a + b;
}

constexpr std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
    if (b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b) return std::nullopt;
    return a * b;
}

// PNG stores its numbers big-endian; 0 when the value does not lie inside bytes.
constexpr std::uint32_t load_be32(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 4) return 0;
    return static_cast<std::uint32_t>(bytes[at]) << 24 |
           static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 3]);
}

std::optional<picture_size> png_size(std::span<const std::uint8_t> header) {
    // The first chunk is IHDR: its length (4 bytes), its type, then width and height.
    constexpr std::size_t type_at = 12, width_at = 16, height_at = 20;
    constexpr std::string_view ihdr = "IHDR";
    if (header.size() < height_at + 4) return std::nullopt;
    if (!std::equal(ihdr.begin(), ihdr.end(), header.begin() + type_at)) return std::nullopt;
    const std::uint32_t width = load_be32(header, width_at);
    const std::uint32_t height = load_be32(header, height_at);
    // Sizes of 2^31 or more are invalid in PNG.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return std::nullopt;
    return picture_size{width, height};
}

std::optional<picture_size> bmp_size(std::span<const std::uint8_t> header) {
    constexpr std::size_t info_size_at = 14, width_at = 18;
    constexpr std::uint32_t core_header_size = 12;
    const std::uint32_t info_size = load_le32(header, info_size_at);
    std::int64_t width = 0, height = 0;
    if (info_size == core_header_size) {
        // The old OS/2 header holds 16-bit sizes.
        width = load_le16(header, width_at);
        height = load_le16(header, width_at + 2);
    } else if (info_size > core_header_size) {
        // Signed: a negative height marks rows stored top-down. Missing bytes read
        // as 0, which no picture has.
        width = static_cast<std::int32_t>(load_le32(header, width_at));
        height = static_cast<std::int32_t>(load_le32(header, width_at + 4));
    }
    if (height < 0) height = -height;
    if (width <= 0 || height <= 0) return std::nullopt;
    return picture_size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

// Whether the name ends with the extension of a picture format, in any letter case.
bool has_picture_extension(std::string_view name) {
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    for (const picture_format& format : picture_formats) {
        const std::string_view extension = format.extension;
        if (name.size() >= extension.size() &&
            std::equal(extension.begin(), extension.end(), name.end() - extension.size(),
                       [&](char a, char b) { return lower(a) == lower(b); }))
            return true;
    }
    return false;
}

// The length a BMP file needs for what its header says: its length field, its
// whole information header, and the end of its pixel data: the data offset plus
// the rows of padded row bytes, or for compressed pixels the stored image size
// where there is one. Nothing when that end does not fit 64 bits: no file is
// that long.
std::optional<std::uint64_t> bmp_needed_length(std::span<const std::uint8_t> header,
                                               picture_size size) {
    constexpr std::size_t length_at = 2, offset_at = 10, info_size_at = 14;
    constexpr std::size_t core_bit_count_at = 24, bit_count_at = 28, compression_at = 30,
                          image_size_at = 34;
    constexpr std::uint32_t core_header_size = 12, file_header_size = 14;
    const std::uint32_t info_size = load_le32(header, info_size_at);
    const bool core = info_size == core_header_size;
    const std::uint64_t bit_count = load_le16(header, core ? core_bit_count_at : bit_count_at);
    // Fields beyond a short information header are not part of it.
    const std::uint32_t compression =
        info_size >= compression_at + 4 - file_header_size ? load_le32(header, compression_at) : 0;
    const std::uint32_t image_size =
        info_size >= image_size_at + 4 - file_header_size ? load_le32(header, image_size_at) : 0;
    std::uint64_t data = image_size;
    if (std::find(row_compressions.begin(), row_compressions.end(), compression) !=
        row_compressions.end()) {
        // Below 2^32 pixels of below 2^16 bits: the row fits 64 bits.
        const std::uint64_t row_bytes = (size.width * bit_count + 31) / 32 * 4;
        const std::optional<std::uint64_t> rows = checked_mul(row_bytes, size.height);
        if (!rows) return std::nullopt;
        data = *rows;
    }
    const std::optional<std::uint64_t> data_end = checked_add(load_le32(header, offset_at), data);
    if (!data_end) return std::nullopt;
    return std::max({std::uint64_t{load_le32(header, length_at)},
                     std::uint64_t{file_header_size} + info_size, *data_end});
}

// Whether the chunks from byte 8 on lead exactly to a whole IEND chunk that ends
// the file of length bytes. Only the first 12 bytes of each chunk are read, so
// a chunk costs a seek and a short read whatever its size.
bool png_ends_whole(std::FILE* file, std::uint64_t length) {
    constexpr std::size_t type_at = 4, chunk_frame = 12;  // length, type and CRC
    constexpr std::uint32_t longest_chunk = 0x7FFFFFFF;   // PNG lengths stay below 2^31
    std::uint64_t at = png_signature.size();
    // Each step moves on by 12 bytes or more; the loop ends at the file's end.
    while (at <= length && length - at >= chunk_frame) {
        std::array<std::uint8_t, chunk_frame> chunk{};
        // at lies inside the file, whose length ftell told as a long.
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 ||
            std::fread(chunk.data(), 1, chunk.size(), file) != chunk.size())
            return false;
        if (std::equal(chunk.begin() + type_at, chunk.begin() + type_at + 4,
                       png_end_chunk.begin() + type_at))
            return chunk == png_end_chunk && length - at == chunk_frame;
        const std::uint32_t data = load_be32(chunk, 0);
        if (data > longest_chunk) return false;
        at += chunk_frame + data;
    }
    return false;
}

bool bmp_whole(std::FILE*, std::span<const std::uint8_t> header, picture_size size,
               std::uint64_t length) {
    const std::optional<std::uint64_t> needed = bmp_needed_length(header, size);
    return needed && length >= *needed;
}

bool png_whole(std::FILE* file, std::span<const std::uint8_t>, picture_size, std::uint64_t length) {
    return png_ends_whole(file, length);
}

// How the page reads each picture format, in picture_formats order: the size
// its header gives, and whether the file of length bytes holds all of it.
struct format_reader {
    std::optional<picture_size> (*size)(std::span<const std::uint8_t> header);
    bool (*whole)(std::FILE* file, std::span<const std::uint8_t> header, picture_size size,
                  std::uint64_t length);
};
constexpr std::array<format_reader, 2> format_readers = {{
    {bmp_size, bmp_whole},
    {png_size, png_whole},
}};
static_assert(format_readers.size() == picture_formats.size());

// The reader of the format the header's signature names, or none.
const format_reader* reader_of(std::span<const std::uint8_t> header) {
    const picture_format* format = picture_format_of_bytes(header);
    if (format == nullptr) return nullptr;
    return &format_readers[static_cast<std::size_t>(format - picture_formats.data())];
}

}  // namespace

picture_reading read_picture(const std::string& path) {
    const file_handle file = open_file(path.c_str(), "rb");
    if (!file) return {std::nullopt, picture_damage::unreadable};
    // At the start of the file: its whole length.
    const std::optional<std::uint64_t> length = remaining_bytes(file.get());
    std::array<std::uint8_t, bmp_layout_size> bytes{};
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    const std::span<const std::uint8_t> header(bytes.data(), got);
    const format_reader* reader = reader_of(header);
    const std::optional<picture_size> size = reader ? reader->size(header) : std::nullopt;
    if (!size || !length) return {std::nullopt, picture_damage::unreadable};
    if (!reader->whole(file.get(), header, *size, *length))
        return {std::nullopt, picture_damage::cut_short};
    return {size, picture_damage::none};
}

std::optional<picture_size> picture_size_of(std::span<const std::uint8_t> header) {
    const format_reader* reader = reader_of(header);
    return reader ? reader->size(header) : std::nullopt;
}

std::uint32_t display_scale(picture_size size) {
    const std::uint32_t longer = std::max(size.width, size.height);
    if (longer == 0 || longer >= readable_side) return 1;
    return (readable_side + longer - 1) / longer;
}

result<std::vector<std::string>> list_folder(const std::string& folder) {
    std::error_code error;
    fs::directory_iterator entry(folder, error);
    std::vector<std::string> names;
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::error_code type_error;
        if (entry->is_regular_file(type_error)) names.push_back(entry->path().filename().string());
    }
    if (error)
        return fail("error: read folder '%s': %s\n", folder.c_str(), error.message().c_str());
    std::sort(names.begin(), names.end());
    return names;
}

folder_content survey_folder(const std::string& folder, std::span<const std::string> files,
                             std::span<const known_picture> names) {
    folder_content content;
    const std::unordered_set<std::string_view> present(files.begin(), files.end());
    for (const std::string& file : files) {
        if (const std::optional<picture_place> place = place_of_picture(file, names)) {
            const std::string path = (fs::path(folder) / file).string();
            const picture_reading reading = read_picture(path);
            // The programs name a map as its picture, the picture's extension
            // replaced by ".tmx".
            const std::string_view extension = picture_formats[place->format].extension;
            std::optional<std::string> map =
                std::string(file.substr(0, file.size() - extension.size())) + ".tmx";
            if (!present.contains(*map)) map.reset();
            content.pictures.push_back({file, *place, reading.size, reading.damage, map});
        } else if (has_picture_extension(file)) {
            content.others.push_back(file);
        }
    }
    return content;
}

}  // namespace vl
