#include "gamedata.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <type_traits>
#include <variant>

#include "apple_image.hpp"
#include "diskimage.hpp"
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

// A zeroed buffer for data of kind T, at its full size.
template <class T>
T empty_data() {
    if constexpr (std::is_same_v<T, room_data_bytes>) {
        return room_data_bytes(room_data_size);
    } else {
        return T{};
    }
}

// The room records of all dungeons, laid end to end, fill the room data exactly.
constexpr std::size_t total_room_length() {
    std::size_t total = 0;
    for (const dungeon_row& row : dungeon_table) total += static_cast<std::size_t>(row.room_length);
    return total;
}
static_assert(total_room_length() == room_data_size);

constexpr std::size_t dungeon_level_bytes = level_data_size / dungeon_table.size();

// The image as loaded, or the lines of the step of loading that failed.
using loaded_image = result<std::vector<std::uint8_t>>;

// The first size bytes of a file, fewer when it is shorter: the loaders read
// no more of a file than they take from it. Every loader reports a file it
// cannot open with the same line. The buffer is sized by what a seekable file
// holds, so a large limit costs nothing on a small file.
loaded_image load_file_start(const std::string& path, std::size_t size) {
    const file_handle file = open_file(path.c_str(), "rb");
    if (!file) return fail("error: open '%s'\n", path.c_str());
    const std::optional<std::uint64_t> held = remaining_bytes(file.get());
    if (held && *held < size) size = static_cast<std::size_t>(*held);
    std::vector<std::uint8_t> bytes(size);
    bytes.resize(std::fread(bytes.data(), 1, size, file.get()));
    return bytes;
}

// What a PC/AT dungeon file holds of each kind of data: its levels (the first
// 512 bytes) or its room records.
enum class data_kind { rooms, levels };

struct file_part {
    std::size_t offset = 0;
    std::size_t length = 0;
};

constexpr file_part part_of(const dungeon_row& row, data_kind kind) {
    if (kind == data_kind::levels) return {0, dungeon_level_bytes};
    return {static_cast<std::size_t>(row.room_offset), static_cast<std::size_t>(row.room_length)};
}

// Copies the row's part of its file into the front of destination; a file too
// short to hold it fails.
status take_part(const dungeon_row& row, data_kind kind, std::span<const std::uint8_t> file,
                 std::span<std::uint8_t> destination) {
    const file_part part = part_of(row, kind);
    if (file.size() < part.offset + part.length || destination.size() < part.length)
        return fail("error: read MAP '%s'\n", row.pc_file);
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(part.offset), part.length,
                destination.begin());
    return done{};
}

// The data of one kind from the eight files' bytes, in dungeon order.
template <class T>
result<T> loose_data_from_files(const dungeon_file_bytes& files, data_kind kind) {
    T data = empty_data<T>();
    std::size_t position = 0;
    for (std::size_t d = 0; d < dungeon_table.size(); ++d) {
        const dungeon_row& row = dungeon_table[d];
        status taken = take_part(row, kind, files[d], std::span(data).subspan(position));
        if (!taken) return std::move(taken).error();
        position += part_of(row, kind).length;
    }
    return data;
}

// The same, each file loaded just before its part is taken: the first file that
// cannot be opened or is too short ends the load.
template <class T>
result<T> load_loose_data(data_kind kind) {
    T data = empty_data<T>();
    std::size_t position = 0;
    for (const dungeon_row& row : dungeon_table) {
        const file_part part = part_of(row, kind);
        loaded_image file = load_file_start(row.pc_file, part.offset + part.length);
        if (!file) return std::move(file).error();
        status taken = take_part(row, kind, *file, std::span(data).subspan(position));
        if (!taken) return std::move(taken).error();
        position += part.length;
    }
    return data;
}

// vlchamber reads no more of an Apple II image than its rooms, unless the file
// may be a container: no container these programs read comes near this size,
// so a longer file is a plain image whose first bytes are the rooms.
constexpr std::size_t apple_container_limit = std::size_t{16} << 20;

// The disks a port's image file holds, as its container gives them.
result<std::vector<disk_image>> open_disks(loaded_image image, const port_row& row,
                                           const std::string& image_name) {
    if (!image) return std::move(image).error();
    const disk_family family =
        row.source == data_source::apple_image ? disk_family::apple_525 : disk_family::fat_2hd;
    return open_disk_image(std::move(image).value(), family, image_name);
}

// The rooms lie in the Apple II image's first bytes as raw sectors, outside any
// file system; a container's logical image holds them the same way.
result<room_data_bytes> raw_rooms(loaded_image file, const std::string& image_name) {
    const char* path = image_name.c_str();
    if (!file) return std::move(file).error();
    result<std::vector<disk_image>> disks =
        open_disks(std::move(file), port_info(port_a2), image_name);
    if (!disks) return add_line(std::move(disks).error(), "error: read '%s'\n", path);
    const disk_image& disk = disks->front();
    if (disk.bytes.size() < room_data_size) return fail("error: read '%s'\n", path);
    const std::size_t sectors = room_data_size / apple_sector_size;
    for (std::size_t sector = 0; sector < sectors && sector < disk.unreadable.size(); ++sector) {
        if (disk.unreadable[sector]) {
            return add_line(
                failure{{unreadable_sector_line(disk_family::apple_525, sector, image_name)}},
                "error: read '%s'\n", path);
        }
    }
    room_data_bytes rooms(room_data_size);
    std::copy_n(disk.bytes.begin(), room_data_size, rooms.begin());
    return rooms;
}

// The order the image's catalog is read in: as asked, or, where the container
// knows how its sectors lie, that order instead of a search.
sector_order order_of(const disk_image& disk, sector_order asked) {
    if (asked != order_auto || disk.container == disk_container::plain) return asked;
    return disk.layout == apple_layout::prodos_order ? order_prodos : order_dos;
}

// Every level from the DOS 3.3 files of the dungeon table, 512 bytes each.
result<with_warnings<level_data_bytes>> apple_levels(loaded_image bytes,
                                                     const std::string& image_name,
                                                     sector_order order) {
    const char* path = image_name.c_str();
    result<std::vector<disk_image>> disks =
        open_disks(std::move(bytes), port_info(port_a2), image_name);
    if (!disks) return add_line(std::move(disks).error(), "error: read disk image '%s'\n", path);
    disk_image& disk = disks->front();
    result<with_warnings<apple_image>> image = open_apple_image_bytes(
        std::move(disk.bytes), image_name, order_of(disk, order), std::move(disk.unreadable));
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

// The FAT volume of a disk: where a plain image has it is the port's choice.
result<fat_image> open_volume(disk_image disk, const port_row& row, const std::string& image_name) {
    const auto offset = disk.container == disk_container::plain
                            ? row.volume_offset
                            : static_cast<std::int32_t>(disk.volume_offset);
    return open_fat_image_bytes(std::move(disk.bytes), image_name, offset,
                                std::move(disk.unreadable));
}

bool holds_port_files(const result<fat_image>& volume, const port_row& row) {
    return volume && has_fat_file(*volume, row.room_file) && has_fat_file(*volume, row.level_file);
}

// The volume of the first disk that holds both of the port's files; a file of
// one disk, or of several none of which holds both, gives its first disk's.
result<fat_image> choose_volume(std::vector<disk_image> disks, const port_row& row,
                                const std::string& image_name) {
    result<fat_image> first = open_volume(std::move(disks.front()), row, image_name);
    if (disks.size() == 1 || holds_port_files(first, row)) return first;
    for (std::size_t d = 1; d < disks.size(); ++d) {
        result<fat_image> volume = open_volume(std::move(disks[d]), row, image_name);
        if (holds_port_files(volume, row)) return volume;
    }
    return first;
}

// One file of a FAT volume, whole, into destination.
result<warning_lines> read_fat_volume_file(loaded_image bytes, const std::string& image_name,
                                           const port_row& row, const char* file_name,
                                           std::span<std::uint8_t> destination) {
    const char* path = image_name.c_str();
    result<std::vector<disk_image>> disks = open_disks(std::move(bytes), row, image_name);
    if (!disks) return add_line(std::move(disks).error(), "error: read disk image '%s'\n", path);
    result<fat_image> image = choose_volume(std::move(disks).value(), row, image_name);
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
result<with_warnings<T>> read_fat_data(loaded_image image, const std::string& image_name,
                                       const port_row& row, const char* file_name) {
    T data = empty_data<T>();
    result<warning_lines> read =
        read_fat_volume_file(std::move(image), image_name, row, file_name, data);
    if (!read) return std::move(read).error();
    return with_warnings<T>{std::move(data), std::move(read).value()};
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

// The rooms of a port whose data lies in an image, without the program's line.
result<with_warnings<room_data_bytes>> rooms_from_image(const port_row& row, loaded_image image,
                                                        const std::string& image_name) {
    switch (row.source) {
        case data_source::loose_files:
            break;
        case data_source::apple_image:
            return without_warnings(raw_rooms(std::move(image), image_name));
        case data_source::fat_volume:
            return read_fat_data<room_data_bytes>(std::move(image), image_name, row, row.room_file);
    }
    return failure{};
}

// The levels likewise.
result<with_warnings<level_data_bytes>> levels_from_image(const port_row& row, loaded_image image,
                                                          const std::string& image_name,
                                                          sector_order order) {
    switch (row.source) {
        case data_source::loose_files:
            break;
        case data_source::apple_image:
            return apple_levels(std::move(image), image_name, order);
        case data_source::fat_volume:
            return read_fat_data<level_data_bytes>(std::move(image), image_name, row,
                                                   row.level_file);
    }
    return failure{};
}

}  // namespace

result<with_warnings<room_data_bytes>> room_data_from_image(port p, std::vector<std::uint8_t> image,
                                                            const std::string& image_name) {
    const port_row& row = port_info(p);
    return with_map_data_line(rooms_from_image(row, std::move(image), image_name), row, image_name,
                              row.room_file);
}

result<with_warnings<level_data_bytes>> level_data_from_image(port p,
                                                              std::vector<std::uint8_t> image,
                                                              sector_order order,
                                                              const std::string& image_name) {
    const port_row& row = port_info(p);
    return with_map_data_line(levels_from_image(row, std::move(image), image_name, order), row,
                              image_name, row.level_file);
}

result<with_warnings<room_data_bytes>> room_data_from_files(const dungeon_file_bytes& files) {
    return with_map_data_line(
        without_warnings(loose_data_from_files<room_data_bytes>(files, data_kind::rooms)),
        port_info(port_pc), std::string(), nullptr);
}

result<with_warnings<level_data_bytes>> level_data_from_files(const dungeon_file_bytes& files) {
    return with_map_data_line(
        without_warnings(loose_data_from_files<level_data_bytes>(files, data_kind::levels)),
        port_info(port_pc), std::string(), nullptr);
}

// The Apple II rooms are the image's first bytes, so only those are read; the
// other images are loaded whole.
result<with_warnings<room_data_bytes>> load_room_data(port p, const std::string& image_path) {
    const port_row& row = port_info(p);
    if (row.source == data_source::loose_files) {
        return with_map_data_line(
            without_warnings(load_loose_data<room_data_bytes>(data_kind::rooms)), row, image_path,
            row.room_file);
    }
    loaded_image image = row.source == data_source::apple_image
                             ? load_file_start(image_path, apple_container_limit)
                             : load_image_file(image_path);
    return with_map_data_line(rooms_from_image(row, std::move(image), image_path), row, image_path,
                              row.room_file);
}

result<with_warnings<level_data_bytes>> load_level_data(port p, const std::string& image_path,
                                                        sector_order order) {
    const port_row& row = port_info(p);
    if (row.source == data_source::loose_files) {
        return with_map_data_line(
            without_warnings(load_loose_data<level_data_bytes>(data_kind::levels)), row, image_path,
            row.level_file);
    }
    return with_map_data_line(
        levels_from_image(row, load_image_file(image_path), image_path, order), row, image_path,
        row.level_file);
}

}  // namespace vl
