// Reading the folder: its file names, the size in each picture's header and
// whether each picture file is as long as its header says.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "file.hpp"
#include "gallery.hpp"
#include "output.hpp"

namespace vl {
namespace {

namespace fs = std::filesystem;

// The format the header's signature names, if the gallery can show it: one
// the programs write.
const picture_format* shown_format_of(std::span<const std::uint8_t> header) {
    // A signature of a format the programs do not write counts as unreadable, just like an unknown
    // one.
    const picture_format* format = picture_format_of_bytes(header);
    return format != nullptr && format->writes() ? format : nullptr;
}

}  // namespace

picture_reading read_picture(const std::string& path) {
    const file_handle file = open_file(path.c_str(), "rb");
    if (!file) return {std::nullopt, picture_damage::unreadable};
    // At the start of the file: its whole length.
    const std::optional<std::uint64_t> length = remaining_bytes(file.get());
    std::array<std::uint8_t, picture_head_bytes> bytes{};
    // A file shorter than the header buffer gives a short span, so its format or size lookup fails
    // and the file is reported unreadable.
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    const std::span<const std::uint8_t> header(bytes.data(), got);
    const picture_format* format = shown_format_of(header);
    const std::optional<picture_size> size = format ? format->size(header) : std::nullopt;
    // A length that could not be measured is treated as unreadable too, since the whole-file check
    // needs it.
    if (!size || !length) return {std::nullopt, picture_damage::unreadable};
    // Runs only on a header that gave a size, so cut_short always means a readable header with
    // missing data after it.
    if (!format->whole(file.get(), header, *size, *length))
        return {std::nullopt, picture_damage::cut_short};
    return {size, picture_damage::none};
}

std::optional<picture_size> picture_size_of(std::span<const std::uint8_t> header) {
    const picture_format* format = shown_format_of(header);
    return format ? format->size(header) : std::nullopt;
}

std::uint32_t display_scale(picture_size size) {
    const std::uint32_t longer = std::max(size.width, size.height);
    // A zero side would divide by zero below, and pictures of 128 or more already show 1:1.
    if (longer == 0 || longer >= readable_side) return 1;
    // Rounds up: a longest side of 20 gives (128 + 19) / 20 = 7, so the shown side of 140 is at
    // least 128.
    return (readable_side + longer - 1) / longer;
}

result<std::vector<std::string>> list_folder(const std::string& folder) {
    std::error_code error;
    fs::directory_iterator entry(folder, error);
    std::vector<std::string> names;
    // increment(error) sets error on failure, which ends the loop and reports the folder as
    // unreadable.
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        // Its own error code, so an entry whose type cannot be read is skipped rather than ending
        // the listing.
        std::error_code type_error;
        if (entry->is_regular_file(type_error)) names.push_back(entry->path().filename().string());
    }
    if (error)
        return fail("error: read folder '%s': %s\n", folder.c_str(), error.message().c_str());
    // Sorted names make the other-files list come out in name order, since survey_folder keeps the
    // files' order.
    std::sort(names.begin(), names.end());
    return names;
}

folder_content survey_folder(const std::string& folder, std::span<const std::string> files,
                             std::span<const known_picture> names) {
    folder_content content;
    // The views point into files, so the set is only valid while the caller's span lives, which
    // covers this loop.
    const std::unordered_set<std::string_view> present(files.begin(), files.end());
    for (const std::string& file : files) {
        if (const std::optional<picture_place> place = place_of_picture(file, names)) {
            const std::string path = (fs::path(folder) / file).string();
            const picture_reading reading = read_picture(path);
            // The programs name a map as its picture, the picture's extension
            // replaced by ".tmx".
            const std::string_view extension = picture_formats[place->format]->extension();
            std::optional<std::string> map =
                std::string(file.substr(0, file.size() - extension.size())) + ".tmx";
            // The map is offered only when a file of exactly that name was listed: "vl.x.png"
            // looks for "vl.x.tmx".
            if (!present.contains(*map)) map.reset();
            content.pictures.push_back({file, *place, reading.size, reading.damage, map});
        } else if (has_written_extension(file)) {
            content.others.push_back(file);
        }
    }
    return content;
}

}  // namespace vl
