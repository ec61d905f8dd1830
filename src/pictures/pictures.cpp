/*
 * Keeps the ordered table of the picture formats and looks formats up in it: by leading bytes, by
 * the extension of a name and by option text, and it also lists the names of formats that read.
 * Each lookup returns the first format in table order that matches. picture_format_of_bytes also
 * applies a format's confirms check where it has one, so a short signature is not enough on its
 * own. sheet_format_of does not use confirms and falls back to the default format instead of
 * returning nullptr.
 */
#include "pictures.hpp"

#include <algorithm>
#include <cctype>

namespace vl {

// The rows, each defined in the file of its format.
extern const picture_format bmp_format;
extern const picture_format png_format;
extern const picture_format jpeg_format;
extern const picture_format gif_format;

// Order matters: every lookup below returns the first match in this table.
const std::array<const picture_format*, 4> picture_formats = {
    &bmp_format,
    &png_format,
    &jpeg_format,
    &gif_format,
};

const picture_format& default_picture_format = bmp_format;

namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> signature) {
    // Bytes shorter than the signature never match, and an empty signature matches any bytes.
    return bytes.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.begin());
}

bool same_letters(char a, char b) {
    // Cast to unsigned char because tolower with a negative value other than EOF is undefined.
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

}  // namespace

const picture_format* picture_format_of_bytes(std::span<const std::uint8_t> bytes) {
    for (const picture_format* format : picture_formats) {
        if (starts_with(bytes, format->signature) &&
            (format->confirms == nullptr || format->confirms(bytes)))
            return format;
    }
    return nullptr;
}

const picture_format& sheet_format_of(std::span<const std::uint8_t> head) {
    for (const picture_format* format : picture_formats)
        if (format->reads() && starts_with(head, format->signature)) return *format;
    return default_picture_format;
}

const picture_format* written_format_of_name(std::string_view name) {
    for (const picture_format* format : picture_formats)
        if (format->writes() && name.ends_with(format->extension())) return format;
    return nullptr;
}

bool has_written_extension(std::string_view name) {
    return std::any_of(picture_formats.begin(), picture_formats.end(), [&](const auto* format) {
        const std::string_view extension = format->extension();
        return format->writes() && name.size() >= extension.size() &&
               std::equal(extension.begin(), extension.end(), name.end() - extension.size(),
                          same_letters);
    });
}

const picture_format* picture_format_of_option(std::string_view option) {
    for (const picture_format* format : picture_formats)
        if (format->option != nullptr && option == format->option) return format;
    return nullptr;
}

std::string read_format_names() {
    std::string names;
    for (const picture_format* format : picture_formats) {
        if (!format->reads()) continue;
        // Reading formats are joined as, for example, "BMP or PNG".
        if (!names.empty()) names += " or ";
        names += format->name;
    }
    return names;
}

}  // namespace vl
