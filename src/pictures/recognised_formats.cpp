// Formats the programs neither read nor write, known by their signatures so
// that a sheet saved as one is named for what it is.
#include "pictures.hpp"

namespace vl {
namespace {

constexpr std::array<std::uint8_t, 3> jpeg_signature = {0xFF, 0xD8, 0xFF};
constexpr std::array<std::string_view, 2> jpeg_extensions = {".jpg", ".jpeg"};
// GIF87a and GIF89a alike.
constexpr std::array<std::uint8_t, 3> gif_signature = {'G', 'I', 'F'};
constexpr std::array<std::string_view, 1> gif_extensions = {".gif"};

bool gif_version(std::span<const std::uint8_t> head) {
    constexpr std::array<std::string_view, 2> versions = {"87a", "89a"};
    for (const std::string_view version : versions)
        if (head.size() >= 6 && std::equal(version.begin(), version.end(), head.begin() + 3))
            return true;
    return false;
}

}  // namespace

extern const picture_format jpeg_format;
constexpr picture_format jpeg_format = {
    .name = "JPEG",
    .extensions = jpeg_extensions,
    .media_type = "image/jpeg",
    .signature = jpeg_signature,
};

extern const picture_format gif_format;
constexpr picture_format gif_format = {
    .name = "GIF",
    .extensions = gif_extensions,
    .media_type = "image/gif",
    .signature = gif_signature,
    .confirms = gif_version,
};

}  // namespace vl
