// Reading the folder: its file names and the size in each picture's header.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "bytes.hpp"
#include "file.hpp"
#include "gallery.hpp"

namespace vl {
namespace {

namespace fs = std::filesystem;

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

bool has_picture_extension(std::string_view name) {
    if (name.size() < 4) return false;
    std::string extension(name.substr(name.size() - 4));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".bmp" || extension == ".png";
}

std::optional<picture_size> read_picture_size(const std::string& path) {
    const file_handle file = open_file(path.c_str(), "rb");
    if (!file) return std::nullopt;
    std::array<std::uint8_t, picture_header_size> header{};
    const std::size_t got = std::fread(header.data(), 1, header.size(), file.get());
    return picture_size_of(std::span(header.data(), got));
}

}  // namespace

std::optional<picture_size> picture_size_of(std::span<const std::uint8_t> header) {
    if (header.size() >= png_signature.size() &&
        std::equal(png_signature.begin(), png_signature.end(), header.begin()))
        return png_size(header);
    if (header.size() >= 2 && header[0] == 'B' && header[1] == 'M') return bmp_size(header);
    return std::nullopt;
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
    for (const std::string& file : files) {
        if (const std::optional<picture_place> place = place_of_picture(file, names)) {
            const std::string path = (fs::path(folder) / file).string();
            content.pictures.push_back({file, *place, read_picture_size(path)});
        } else if (has_picture_extension(file)) {
            content.others.push_back(file);
        }
    }
    return content;
}

}  // namespace vl
