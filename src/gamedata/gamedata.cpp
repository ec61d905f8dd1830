#include "gamedata.hpp"

#include <cstdio>
#include <iterator>
#include <variant>

#include "apple_image.hpp"
#include "fat_image.hpp"
#include "file.hpp"

namespace vl {

result<std::vector<std::uint8_t>> load_image_file(const std::string& path) {
    std::variant<std::vector<std::uint8_t>, file_error> bytes = read_whole_file(path);
    if (auto* content = std::get_if<std::vector<std::uint8_t>>(&bytes)) return std::move(*content);
    switch (std::get<file_error>(bytes)) {
        case file_error::open:
            return fail("open error '%s'\n", path.c_str());
        case file_error::seek_end:
            return fail("seek error '%s' (SEEK_END)\n", path.c_str());
        case file_error::seek_set:
            return fail("seek error '%s' (SEEK_SET)\n", path.c_str());
        // An image size is kept in signed 32 bits: a larger file is reported
        // like any other allocation that cannot be made.
        case file_error::too_large:
        case file_error::memory:
            return fail("memory exhaust!\n");
        case file_error::read:
            break;
    }
    return fail("read error '%s'\n", path.c_str());
}

namespace {

// The room records of all dungeons, laid end to end, fill the room data exactly.
constexpr std::size_t total_room_length() {
    std::size_t total = 0;
    for (const dungeon_row& row : dungeon_table) total += static_cast<std::size_t>(row.room_length);
    return total;
}
static_assert(total_room_length() == room_data_size);

constexpr std::size_t dungeon_level_bytes = level_data_size / dungeon_table.size();

// Every loader reports a file it cannot open with the same line.
result<file_handle> open_input(const std::string& path) {
    file_handle file = open_file(path, "rb");
    if (!file) return fail("error: open '%s'\n", path.c_str());
    return file;
}

// One block read of the whole span; a short read is a failure.
bool read_block(std::FILE* file, std::span<std::uint8_t> destination) {
    return std::fread(destination.data(), 1, destination.size(), file) == destination.size();
}

result<room_data_bytes> read_loose_rooms() {
    room_data_bytes rooms{};
    std::size_t position = 0;
    for (const dungeon_row& row : dungeon_table) {
        result<file_handle> file = open_input(row.pc_file);
        if (!file) return std::move(file).error();
        // A seek past the end succeeds; such a short file fails on the read below.
        if (std::fseek(file->get(), row.room_offset, SEEK_SET) != 0)
            return fail("error: seek '%s'\n", row.pc_file);
        const auto length = static_cast<std::size_t>(row.room_length);
        if (!read_block(file->get(), std::span(rooms).subspan(position, length)))
            return fail("error: read MAP '%s'\n", row.pc_file);
        position += length;
    }
    return rooms;
}

result<level_data_bytes> read_loose_levels() {
    level_data_bytes levels{};
    std::size_t position = 0;
    for (const dungeon_row& row : dungeon_table) {
        result<file_handle> file = open_input(row.pc_file);
        if (!file) return std::move(file).error();
        if (!read_block(file->get(), std::span(levels).subspan(position, dungeon_level_bytes)))
            return fail("error: read MAP '%s'\n", row.pc_file);
        position += dungeon_level_bytes;
    }
    return levels;
}

// The rooms lie in the Apple II image's first bytes as raw sectors, outside any
// file system.
result<room_data_bytes> read_raw_rooms(const std::string& image_path) {
    result<file_handle> file = open_input(image_path);
    if (!file) return std::move(file).error();
    room_data_bytes rooms{};
    if (!read_block(file->get(), rooms)) return fail("error: read '%s'\n", image_path.c_str());
    return rooms;
}

// Every level from the DOS 3.3 files of the dungeon table, 512 bytes each.
result<with_warnings<level_data_bytes>> read_apple_levels(const std::string& image_path,
                                                          sector_order order) {
    const char* path = image_path.c_str();
    result<with_warnings<apple_image>> image = open_apple_image(image_path, order);
    if (!image) return add_line(std::move(image).error(), "error: read disk image '%s'\n", path);
    warning_lines warnings = std::move(image->warnings);
    level_data_bytes levels{};
    for (std::size_t d = 0; d < dungeon_table.size(); ++d) {
        const char* file = dungeon_table[d].a2_file;
        const auto destination =
            std::span(levels).subspan(d * dungeon_level_bytes, dungeon_level_bytes);
        result<with_warnings<std::size_t>> count = read_apple_file(image->value, file, destination);
        if (!count) {
            return add_line(after_warnings(std::move(warnings), std::move(count).error()),
                            "error: read disk image '%s/%s'\n", path, file);
        }
        warnings.insert(warnings.end(), count->warnings.begin(), count->warnings.end());
        if (count->value != dungeon_level_bytes) {
            return after_warnings(std::move(warnings),
                                  fail("error: read disk image '%s/%s' size=0x%X\n", path, file,
                                       static_cast<unsigned>(count->value)));
        }
    }
    return with_warnings<level_data_bytes>{levels, std::move(warnings)};
}

// One file of a FAT volume, whole, into destination.
result<warning_lines> read_fat_volume_file(const std::string& image_path, const port_row& row,
                                           const char* file_name,
                                           std::span<std::uint8_t> destination) {
    const char* path = image_path.c_str();
    result<fat_image> image = open_fat_image(image_path, row.volume_offset);
    if (!image) return add_line(std::move(image).error(), "error: read disk image '%s'\n", path);
    result<warning_lines> read = read_fat_file(*image, file_name, destination);
    if (!read) {
        return add_line(std::move(read).error(), "error: read disk image '%s/%s'\n", path,
                        file_name);
    }
    return read;
}

// Data read without warnings, as a loader's success.
template <class T>
result<with_warnings<T>> without_warnings(result<T> data) {
    if (!data) return std::move(data).error();
    return with_warnings<T>{std::move(data).value(), {}};
}

// The data of a FAT volume's file, as a loader's success.
template <class T>
result<with_warnings<T>> read_fat_data(const std::string& image_path, const port_row& row,
                                       const char* file_name) {
    T data{};
    result<warning_lines> read = read_fat_volume_file(image_path, row, file_name, data);
    if (!read) return std::move(read).error();
    return with_warnings<T>{data, std::move(read).value()};
}

// The program's line naming where the data should have come from.
template <class T>
result<with_warnings<T>> with_map_data_line(result<with_warnings<T>> data, const port_row& row,
                                            const std::string& image_path, const char* file_name) {
    if (data) return data;
    failure error = std::move(data).error();
    switch (row.source) {
        case data_source::loose_files:
            return add_line(std::move(error), "error: read map data\n");
        case data_source::apple_image:
            return add_line(std::move(error), "error: read map data '%s'\n", image_path.c_str());
        case data_source::fat_volume:
            break;
    }
    return add_line(std::move(error), "error: read map data '%s/%s'\n", image_path.c_str(),
                    file_name);
}

}  // namespace

result<with_warnings<room_data_bytes>> load_room_data(port p, const std::string& image_path) {
    const port_row& row = port_info(p);
    result<with_warnings<room_data_bytes>> rooms = failure{};
    switch (row.source) {
        case data_source::loose_files:
            rooms = without_warnings(read_loose_rooms());
            break;
        case data_source::apple_image:
            rooms = without_warnings(read_raw_rooms(image_path));
            break;
        case data_source::fat_volume:
            rooms = read_fat_data<room_data_bytes>(image_path, row, row.room_file);
            break;
    }
    return with_map_data_line(std::move(rooms), row, image_path, row.room_file);
}

result<with_warnings<level_data_bytes>> load_level_data(port p, const std::string& image_path,
                                                        sector_order order) {
    const port_row& row = port_info(p);
    result<with_warnings<level_data_bytes>> levels = failure{};
    switch (row.source) {
        case data_source::loose_files:
            levels = without_warnings(read_loose_levels());
            break;
        case data_source::apple_image:
            levels = read_apple_levels(image_path, order);
            break;
        case data_source::fat_volume:
            levels = read_fat_data<level_data_bytes>(image_path, row, row.level_file);
            break;
    }
    return with_map_data_line(std::move(levels), row, image_path, row.level_file);
}

}  // namespace vl
