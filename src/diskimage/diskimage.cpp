#include "diskimage.hpp"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "containers.hpp"

namespace vl {

namespace detail {
namespace {

std::string vformat(const char* format, std::va_list args) {
    std::va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.pop_back();
    return text;
}

}  // namespace

namespace {

// "<kind> disk image '<name>': <what>\n", what formatted as by vsnprintf.
failure refusal(const char* kind, const std::string& image_name, const char* format,
                std::va_list args) {
    const std::string what = vformat(format, args);
    return fail("%s disk image '%s': %s\n", kind, image_name.c_str(), what.c_str());
}

}  // namespace

failure unsupported_image(const std::string& image_name, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    failure refused = refusal("unsupported", image_name, format, args);
    va_end(args);
    return refused;
}

failure damaged_image(const std::string& image_name, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    failure refused = refusal("damaged", image_name, format, args);
    va_end(args);
    return refused;
}

}  // namespace detail

result<std::vector<disk_image>> open_disk_image(std::vector<std::uint8_t> file, disk_family family,
                                                const std::string& image_name) {
    std::vector<disk_image> disks;
    if (family == disk_family::apple_525) {
        std::optional<result<disk_image>> found = detail::read_apple_container(file, image_name);
        if (found) {
            if (!*found) return std::move(*found).error();
            disks.push_back(std::move(*found).value());
            return disks;
        }
    } else {
        std::optional<result<std::vector<disk_image>>> found =
            detail::read_fat_container(file, image_name);
        if (found) return std::move(*found);
    }
    disk_image plain;
    plain.bytes = std::move(file);
    disks.push_back(std::move(plain));
    return disks;
}

const char* container_name(disk_container container) {
    // In the order of disk_container.
    constexpr std::array<const char*, 10> names = {
        "plain sector image", "FDI", "HDM", "D88", "DIM", "NFD", "2MG", "NIB", "WOZ 1", "WOZ 2"};
    const auto index = static_cast<std::size_t>(container);
    return index < names.size() ? names[index] : "disk image";
}

std::string unreadable_sector_line(disk_family family, std::size_t sector,
                                   const std::string& image_name) {
    if (family == disk_family::apple_525) {
        return format_text("unreadable sector '%s' track %zu sector %zu\n", image_name.c_str(),
                           sector / apple_sectors_per_track, sector % apple_sectors_per_track);
    }
    const std::size_t track = sector / fat_sectors_per_track;
    return format_text("unreadable sector '%s' cylinder %zu head %zu sector %zu\n",
                       image_name.c_str(), track / fat_heads, track % fat_heads,
                       sector % fat_sectors_per_track + 1);
}

}  // namespace vl
