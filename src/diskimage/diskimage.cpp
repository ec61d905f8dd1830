/*
 * Builds the refusal lines that the container files return, holds the ordered container table, and
 * routes a file through it. recognise_container asks each row in turn and stops at the first that
 * accepts. open_disk_image unwraps a file only when that row belongs to the requested family;
 * otherwise the bytes come back untouched as one plain image.
 */
#include "diskimage.hpp"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "containers.hpp"

namespace vl {

namespace detail {
namespace {

std::string vformat(const char* format, std::va_list args) {
    std::va_list measure;
    va_copy(measure, args);
    // The measuring pass consumes its va_list, so it runs on a copy, leaving args unread for the
    // real write below.
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // Both empty output and a negative encoding error from vsnprintf give an empty string.
    if (length <= 0) return {};
    // The buffer has one byte more than the text because vsnprintf always writes a terminating
    // NUL. Text "abc" has length 3, so the buffer is 4 bytes; pop_back then drops the NUL.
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
    // va_end may only run after refusal has finished reading args, so the result is kept in a
    // local first.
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

namespace detail {

bool starts_with(byte_view file, std::string_view magic) {
    return file.size() >= magic.size() && std::memcmp(file.data(), magic.data(), magic.size()) == 0;
}

unwrapped_disks one_disk(result<disk_image> disk) {
    if (!disk) return std::move(disk).error();
    std::vector<disk_image> disks;
    disks.push_back(std::move(disk).value());
    return disks;
}

}  // namespace detail

namespace {

using disk_family::apple_525;
using disk_family::fat_2hd;

// clang-format off
// Magic first, then structure, then exact sizes.
constexpr std::array<container_row, 9> containers = {{
    // container               name     family     recognise          unwrap
    {disk_container::woz1,   "WOZ 1", apple_525, detail::is_woz1, detail::unwrap_woz1},
    {disk_container::woz2,   "WOZ 2", apple_525, detail::is_woz2, detail::unwrap_woz2},
    {disk_container::two_mg, "2MG",   apple_525, detail::is_2mg,  detail::unwrap_2mg},
    {disk_container::nfd,    "NFD",   fat_2hd,   detail::is_nfd,  detail::unwrap_nfd},
    {disk_container::dim,    "DIM",   fat_2hd,   detail::is_dim,  detail::unwrap_dim},
    {disk_container::d88,    "D88",   fat_2hd,   detail::is_d88,  detail::unwrap_d88},
    {disk_container::fdi,    "FDI",   fat_2hd,   detail::is_fdi,  detail::unwrap_fdi},
    {disk_container::nib,    "NIB",   apple_525, detail::is_nib,  detail::unwrap_nib},
    {disk_container::hdm,    "HDM",   fat_2hd,   detail::is_hdm,  detail::unwrap_hdm},
}};
// clang-format on

}  // namespace

std::span<const container_row> container_table() { return containers; }

const container_row* recognise_container(std::span<const std::uint8_t> file) {
    // Because the first accepting row wins, a file that two rows would accept is always reported
    // as the earlier one.
    for (const container_row& row : containers)
        if (row.recognise(file)) return &row;
    return nullptr;
}

result<std::vector<disk_image>> open_disk_image(std::vector<std::uint8_t> file, disk_family family,
                                                const std::string& image_name) {
    const container_row* row = recognise_container(file);
    // A container of the other family is never unwrapped. Recognition only reads the file, so the
    // bytes are still whole when they are moved into the plain image below.
    if (row != nullptr && row->family == family) return row->unwrap(file, image_name);
    disk_image plain;
    plain.bytes = std::move(file);
    std::vector<disk_image> disks;
    disks.push_back(std::move(plain));
    return disks;
}

const char* container_name(disk_container container) {
    for (const container_row& row : containers)
        if (row.container == container) return row.name;
    // The plain container has no row in the table, so it falls through to this name.
    return "plain sector image";
}

std::string unreadable_sector_line(disk_family family, std::size_t sector,
                                   const std::string& image_name) {
    // Sector 100 of an Apple II image is reported as track 6 sector 4 (100 / 16 and 100 % 16).
    if (family == disk_family::apple_525) {
        return format_text("unreadable sector '%s' track %zu sector %zu\n", image_name.c_str(),
                           sector / apple_sectors_per_track, sector % apple_sectors_per_track);
    }
    // Sector 100 gives track 12, which is cylinder 6 head 0, and sector 5 because R counts from 1
    // (100 % 8 + 1).
    const std::size_t track = sector / fat_sectors_per_track;
    return format_text("unreadable sector '%s' cylinder %zu head %zu sector %zu\n",
                       image_name.c_str(), track / fat_heads, track % fat_heads,
                       sector % fat_sectors_per_track + 1);
}

}  // namespace vl
