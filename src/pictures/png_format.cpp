// PNG: read whole into the record of its BMP twin, and written with the
// palette when the colours fit.
#include <algorithm>

#include "bytes.hpp"
#include "pictures.hpp"

namespace vl {
namespace {

constexpr std::array<std::string_view, 1> extensions = {".png"};

// The first chunk is IHDR: its length (4 bytes), its type, then width,
// height, bit depth and colour type.
constexpr std::size_t type_at = 12, width_at = 16, height_at = 20, depth_at = 24,
                      colour_type_at = 25;
static_assert(colour_type_at < picture_head_bytes);

// The chunk every PNG file ends with: no data, type IEND, its fixed CRC.
constexpr std::array<std::uint8_t, 12> end_chunk = {0,   0,   0,    0,    'I',  'E',
                                                    'N', 'D', 0xAE, 0x42, 0x60, 0x82};

// Whether the head holds the first chunk up to byte end and it is IHDR.
bool has_header_chunk(std::span<const std::uint8_t> head, std::size_t end) {
    constexpr std::string_view ihdr = "IHDR";
    return head.size() >= end && std::equal(ihdr.begin(), ihdr.end(), head.begin() + type_at);
}

std::optional<picture_size> size(std::span<const std::uint8_t> head) {
    if (!has_header_chunk(head, height_at + 4)) return std::nullopt;
    const std::uint32_t width = load_be32(head, width_at);
    const std::uint32_t height = load_be32(head, height_at);
    // Sizes of 2^31 or more are invalid in PNG.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return std::nullopt;
    return picture_size{width, height};
}

// Palette pictures by their depth (2 read as 4), grey as 8 and colour as 24
// bits, with alpha for grey+alpha and RGBA.
std::optional<pixel_kind> pixels(std::span<const std::uint8_t> head) {
    if (!has_header_chunk(head, colour_type_at + 1)) return std::nullopt;
    const int depth = head[depth_at];
    switch (head[colour_type_at]) {
        case 3:
            return pixel_kind{depth == 2 ? 4 : depth, false};
        case 0:
            return pixel_kind{8, false};
        case 4:
            return pixel_kind{8, true};
        case 2:
            return pixel_kind{24, false};
        case 6:
            return pixel_kind{24, true};
        default:
            return std::nullopt;
    }
}

// Whether the chunks from byte 8 on lead exactly to a whole IEND chunk that ends
// the file of length bytes. Only the first 12 bytes of each chunk are read, so
// a chunk costs a seek and a short read whatever its size.
bool whole(std::FILE* file, std::span<const std::uint8_t>, picture_size, std::uint64_t length) {
    constexpr std::size_t chunk_type_at = 4, chunk_frame = 12;  // length, type and CRC
    constexpr std::uint32_t longest_chunk = 0x7FFFFFFF;         // PNG lengths stay below 2^31
    std::uint64_t at = png_signature.size();
    // Each step moves on by 12 bytes or more; the loop ends at the file's end.
    while (at <= length && length - at >= chunk_frame) {
        std::array<std::uint8_t, chunk_frame> chunk{};
        // at lies inside the file, whose length ftell told as a long.
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 ||
            std::fread(chunk.data(), 1, chunk.size(), file) != chunk.size())
            return false;
        if (std::equal(chunk.begin() + chunk_type_at, chunk.begin() + chunk_type_at + 4,
                       end_chunk.begin() + chunk_type_at))
            return chunk == end_chunk && length - at == chunk_frame;
        const std::uint32_t data = load_be32(chunk, 0);
        if (data > longest_chunk) return false;
        at += chunk_frame + data;
    }
    return false;
}

}  // namespace

extern const picture_format png_format;
constexpr picture_format png_format = {
    .name = "PNG",
    .extensions = extensions,
    .media_type = "image/png",
    .signature = png_signature,
    .confirms = nullptr,
    .read = read_png_picture,
    .start_rows = nullptr,  // read whole
    .size = size,
    .pixels = pixels,
    .whole = whole,
    .option = "--png",
    .save = save_png_image,
    .save_pieces = nullptr,
    .palette_when_colours_fit = true,
};

}  // namespace vl
