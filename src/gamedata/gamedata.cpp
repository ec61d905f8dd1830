#include "gamedata.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <type_traits>
#include <variant>

#include "apple_image.hpp"
#include "diskimage.hpp"
#include "fat_image.hpp"
#include "file.hpp"
#include "identify.hpp"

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
    if (!file) return open_failure(path, errno);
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
// short to hold it fails, naming the file as path.
status take_part(const dungeon_row& row, data_kind kind, std::span<const std::uint8_t> file,
                 std::span<std::uint8_t> destination, const char* path) {
    const file_part part = part_of(row, kind);
    if (file.size() < part.offset + part.length || destination.size() < part.length)
        return fail("error: read MAP '%s'\n", path);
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
        status taken =
            take_part(row, kind, files[d], std::span(data).subspan(position), row.pc_file);
        if (!taken) return std::move(taken).error();
        position += part_of(row, kind).length;
    }
    return data;
}

// Where the eight PC/AT files are read from, in dungeon_table order.
using dungeon_file_paths = std::array<std::string, dungeon_table.size()>;

// The files of a folder ("" for the current folder, whose files keep their
// bare names), each under its own name when the folder has it, else under the
// name the folder spells it with (letter case ignored); a file the folder
// lacks under its own name.
dungeon_file_paths folder_files(const std::string& folder) {
    dungeon_file_paths paths;
    std::array<bool, dungeon_table.size()> exact{};
    std::error_code error;
    for (std::size_t d = 0; d < dungeon_table.size(); ++d) {
        paths[d] = (std::filesystem::path(folder) / dungeon_table[d].pc_file).string();
        exact[d] = std::filesystem::is_regular_file(paths[d], error);
    }
    const std::filesystem::path listed = folder.empty() ? "." : folder;
    for (const auto& entry : std::filesystem::directory_iterator(listed, error)) {
        const std::string name = entry.path().filename().string();
        const dungeon_row* row = pc_file_row(name);
        if (row == nullptr) continue;
        const auto d = static_cast<std::size_t>(row - dungeon_table.data());
        if (!exact[d]) paths[d] = (std::filesystem::path(folder) / name).string();
    }
    return paths;
}

dungeon_file_paths current_folder_files() { return folder_files(std::string()); }

// The hint of a dungeon file that cannot be opened: where it was looked for.
failure with_missing_file_hint(failure error, const dungeon_row& row, const std::string& path) {
    std::error_code code;
    if (std::filesystem::exists(path, code)) return error;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::filesystem::path where =
        std::filesystem::absolute(folder.empty() ? "." : folder, code).lexically_normal();
    // "/a/b/." normalises to "/a/b/": the folder is named without the slash.
    if (where.filename().empty() && where.has_parent_path()) where = where.parent_path();
    // Where it was looked for says more than the system's "No such file".
    error.hints.clear();
    error = add_hint(std::move(error), "%s is not in %s (looked for in any letter case)",
                     row.pc_file, where.string().c_str());
    return add_hint(std::move(error),
                    "copy the game's eight .DNG files there, or name their folder with --disk");
}

// The same, each file loaded just before its part is taken: the first file that
// cannot be opened or is too short ends the load.
template <class T>
result<T> load_loose_data(data_kind kind, const dungeon_file_paths& paths) {
    T data = empty_data<T>();
    std::size_t position = 0;
    for (std::size_t d = 0; d < dungeon_table.size(); ++d) {
        const dungeon_row& row = dungeon_table[d];
        const file_part part = part_of(row, kind);
        loaded_image file = load_file_start(paths[d], part.offset + part.length);
        if (!file) return with_missing_file_hint(std::move(file).error(), row, paths[d]);
        status taken =
            take_part(row, kind, *file, std::span(data).subspan(position), paths[d].c_str());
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

// The order an Apple II disk's sectors lie in as far as the asker or the
// container knows it: as asked, else the container's own; order_auto for a
// plain image without --do or --po.
sector_order known_order(const disk_image& disk, sector_order asked) {
    if (asked != order_auto || disk.container == disk_container::plain) return asked;
    return disk.layout == apple_layout::prodos_order ? order_prodos : order_dos;
}

// The rooms lie in the Apple II image's first bytes as raw sectors, outside any
// file system, tracks 0 to 10 in DOS 3.3 order; a container's logical image
// holds them the same way. An image in ProDOS order holds each track's sectors
// in another place, and the rooms are gathered from there.
result<room_data_bytes> raw_rooms(const disk_image& disk, sector_order order,
                                  const std::string& image_name) {
    const char* path = image_name.c_str();
    if (disk.bytes.size() < room_data_size) return fail("error: read '%s'\n", path);
    const sector_map& map = order == order_prodos ? prodos_sector_map : dos_sector_map;
    room_data_bytes rooms(room_data_size);
    const std::size_t sectors = room_data_size / apple_sector_size;
    for (std::size_t sector = 0; sector < sectors; ++sector) {
        const std::size_t track = sector / apple_sectors_per_track;
        const std::size_t place =
            track * apple_sectors_per_track + map[sector % apple_sectors_per_track];
        if (place < disk.unreadable.size() && disk.unreadable[place]) {
            return add_line(
                failure{{unreadable_sector_line(disk_family::apple_525, place, image_name)}},
                "error: read '%s'\n", path);
        }
        std::copy_n(disk.bytes.begin() + static_cast<std::ptrdiff_t>(place * apple_sector_size),
                    apple_sector_size,
                    rooms.begin() + static_cast<std::ptrdiff_t>(sector * apple_sector_size));
    }
    return rooms;
}

// Every level from the DOS 3.3 files of the dungeon table, 512 bytes each,
// the catalog read in order.
result<with_warnings<level_data_bytes>> levels_in_order(std::vector<std::uint8_t> bytes,
                                                        std::vector<bool> unreadable,
                                                        const std::string& image_name,
                                                        sector_order order) {
    const char* path = image_name.c_str();
    result<with_warnings<apple_image>> image =
        open_apple_image_bytes(std::move(bytes), image_name, order, std::move(unreadable));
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

// The levels of an Apple II image. Without a known order they are read as the
// catalog first reads (DOS 3.3 order before ProDOS order); where that order
// does not deliver the level files, a catalog that reads in DOS 3.3 order may
// still be a ProDOS-order image's, so ProDOS order is tried too, and its
// levels are taken when it delivers them all.
result<with_warnings<level_data_bytes>> levels_of_disk(disk_image& disk,
                                                       const std::string& image_name,
                                                       sector_order order) {
    const sector_order known = known_order(disk, order);
    if (known != order_auto) {
        return levels_in_order(std::move(disk.bytes), std::move(disk.unreadable), image_name,
                               known);
    }
    result<with_warnings<level_data_bytes>> first =
        levels_in_order(disk.bytes, disk.unreadable, image_name, order_auto);
    if (first) return first;
    result<with_warnings<level_data_bytes>> prodos = levels_in_order(
        std::move(disk.bytes), std::move(disk.unreadable), image_name, order_prodos);
    return prodos ? std::move(prodos) : std::move(first);
}

// The failure of a disk whose levels could not be read, with hints saying
// what the disk holds instead, or that the order asked for is not the disk's.
failure with_disk_hints(failure error, std::span<const std::uint8_t> image, sector_order order) {
    if (const std::optional<std::string> hint = forced_order_hint(image, order))
        return add_hint(std::move(error), "%s", hint->c_str());
    if (const std::optional<std::string> contents = apple_disk_contents(image))
        return add_hint(std::move(error), "%s", contents->c_str());
    return error;
}

result<with_warnings<level_data_bytes>> apple_levels(loaded_image bytes,
                                                     const std::string& image_name,
                                                     sector_order order) {
    const char* path = image_name.c_str();
    result<std::vector<disk_image>> disks =
        open_disks(std::move(bytes), port_info(port_a2), image_name);
    if (!disks) {
        failure error = add_line(std::move(disks).error(), "error: read disk image '%s'\n", path);
        if (std::optional<failure> refused = apple_container_refusal(error, image_name))
            error.hints = refused->hints;
        return error;
    }
    disk_image& disk = disks->front();
    // The image as it was, for the hints of a failure: the read takes it over.
    const std::vector<std::uint8_t> image = disk.bytes;
    result<with_warnings<level_data_bytes>> levels = levels_of_disk(disk, image_name, order);
    if (levels) return levels;
    return with_disk_hints(std::move(levels).error(), image, order);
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

// The hint of a volume that lacks the file: what it holds instead.
failure add_fat_contents_hint(failure error, const fat_image& image, const char* file_name) {
    const fat_root_listing listing = list_fat_root(image);
    const std::size_t count = listing.names.size();
    const std::string label = listing.label.empty() ? "without a label" : listing.label;
    return add_hint(std::move(error), "a FAT volume %s with %zu file%s; %s is not on it",
                    label.c_str(), count, count == 1 ? "" : "s", file_name);
}

// One file of a FAT volume, whole, into destination.
result<warning_lines> read_fat_volume_file(loaded_image bytes, const std::string& image_name,
                                           const port_row& row, const char* file_name,
                                           std::span<std::uint8_t> destination) {
    const char* path = image_name.c_str();
    result<std::vector<disk_image>> disks = open_disks(std::move(bytes), row, image_name);
    if (!disks) {
        return add_hint(add_line(std::move(disks).error(), "error: read disk image '%s'\n", path),
                        "the game's %s and %s disks are 2HD disks: 77 cylinders, 2 heads, 8 "
                        "sectors of 1024 bytes",
                        port_info(port_pc98).name, port_info(port_x68k).name);
    }
    result<fat_image> image = choose_volume(std::move(disks).value(), row, image_name);
    if (!image) return add_line(std::move(image).error(), "error: read disk image '%s'\n", path);
    result<warning_lines> read = read_fat_file(*image, file_name, destination);
    if (!read) {
        failure error =
            add_line(std::move(read).error(), "error: read disk image '%s/%s'\n", path, file_name);
        if (!has_fat_file(*image, file_name))
            error = add_fat_contents_hint(std::move(error), *image, file_name);
        return error;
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

// The rooms of an Apple II image, in the order its sectors lie in: as known,
// else the order under which its catalog and the game's files read (DOS 3.3
// order when neither does: a bare image of rooms has no catalog). A disk that
// holds a file system without the game's files, or nothing at all, is refused
// with one line saying what it is: its first tracks hold no rooms.
result<with_warnings<room_data_bytes>> apple_rooms(loaded_image file, const std::string& image_name,
                                                   sector_order order) {
    const port_row& row = port_info(port_a2);
    const char* path = image_name.c_str();
    if (!file)
        return with_map_data_line<room_data_bytes>(std::move(file).error(), row, image_name,
                                                   nullptr);
    result<std::vector<disk_image>> disks = open_disks(std::move(file), row, image_name);
    if (!disks) {
        if (std::optional<failure> refused = apple_container_refusal(disks.error(), image_name))
            return std::move(*refused);
        return with_map_data_line<room_data_bytes>(
            add_line(std::move(disks).error(), "error: read '%s'\n", path), row, image_name,
            nullptr);
    }
    const disk_image& disk = disks->front();
    const sector_order known = known_order(disk, order);
    const apple_catalog_check check = check_apple_catalog(disk.bytes, known, disk.unreadable);
    // An image too short for the rooms fails as such, whatever it holds.
    if (!check.game_files && disk.bytes.size() >= room_data_size) {
        if (std::optional<failure> refused =
                apple_disk_refusal(disk.bytes, image_name, known, order != order_auto))
            return std::move(*refused);
    }
    return with_map_data_line(
        without_warnings(raw_rooms(disk, known != order_auto ? known : check.order, image_name)),
        row, image_name, nullptr);
}

// The data of a port whose data lies in an image, with the program's line on a
// failure: read takes the loaded image. A disk the port cannot read is refused
// with its one line.
template <class T, class Read>
result<with_warnings<T>> data_from_image(const port_row& row, loaded_image image,
                                         const std::string& image_name, Read read) {
    if (image) {
        if (std::optional<failure> foreign = foreign_disk(row.id, *image, image_name))
            return std::move(*foreign);
    }
    return read(std::move(image));
}

result<with_warnings<room_data_bytes>> rooms_from_image(const port_row& row, loaded_image image,
                                                        const std::string& image_name,
                                                        sector_order order) {
    return data_from_image<room_data_bytes>(
        row, std::move(image), image_name, [&](loaded_image loaded) {
            if (row.source == data_source::apple_image)
                return apple_rooms(std::move(loaded), image_name, order);
            return with_map_data_line(
                read_fat_data<room_data_bytes>(std::move(loaded), image_name, row, row.room_file),
                row, image_name, row.room_file);
        });
}

result<with_warnings<level_data_bytes>> levels_from_image(const port_row& row, loaded_image image,
                                                          const std::string& image_name,
                                                          sector_order order) {
    return data_from_image<level_data_bytes>(
        row, std::move(image), image_name, [&](loaded_image loaded) {
            return with_map_data_line(row.source == data_source::apple_image
                                          ? apple_levels(std::move(loaded), image_name, order)
                                          : read_fat_data<level_data_bytes>(
                                                std::move(loaded), image_name, row, row.level_file),
                                      row, image_name, row.level_file);
        });
}

}  // namespace

result<with_warnings<room_data_bytes>> room_data_from_image(port p, std::vector<std::uint8_t> image,
                                                            const std::string& image_name,
                                                            sector_order order) {
    return rooms_from_image(port_info(p), std::move(image), image_name, order);
}

result<with_warnings<level_data_bytes>> level_data_from_image(port p,
                                                              std::vector<std::uint8_t> image,
                                                              sector_order order,
                                                              const std::string& image_name) {
    return levels_from_image(port_info(p), std::move(image), image_name, order);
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

namespace {

template <class T>
constexpr data_kind kind_of() {
    return std::is_same_v<T, room_data_bytes> ? data_kind::rooms : data_kind::levels;
}

// The data of a port from the image in memory.
template <class T>
result<with_warnings<T>> data_of_image(port p, loaded_image image, const std::string& image_name,
                                       sector_order order) {
    if constexpr (kind_of<T>() == data_kind::rooms) {
        return rooms_from_image(port_info(p), std::move(image), image_name, order);
    } else {
        return levels_from_image(port_info(p), std::move(image), image_name, order);
    }
}

// The PC/AT data from the files of paths.
template <class T>
result<with_warnings<T>> loose_data(const dungeon_file_paths& paths) {
    return with_map_data_line(without_warnings(load_loose_data<T>(kind_of<T>(), paths)),
                              port_info(port_pc), std::string(), nullptr);
}

// The data of a port; image_path names its image (not used by the loose-file
// port). The Apple II rooms are the image's first bytes, so only those are
// read (unless the file may be a container); the other images are loaded whole.
template <class T>
result<with_warnings<T>> load_port_data(port p, const std::string& image_path, sector_order order) {
    const port_row& row = port_info(p);
    if (row.source == data_source::loose_files) return loose_data<T>(current_folder_files());
    loaded_image image = kind_of<T>() == data_kind::rooms && row.source == data_source::apple_image
                             ? load_file_start(image_path, apple_container_limit)
                             : load_image_file(image_path);
    return data_of_image<T>(p, std::move(image), image_path, order);
}

template <class T>
result<port_data<T>> with_port(port p, result<with_warnings<T>> data) {
    if (!data) return std::move(data).error();
    return port_data<T>{p, std::move(data->value), std::move(data->warnings)};
}

// The names in a folder.
std::vector<std::string> folder_listing(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    return names;
}

// The data of a run without a port option that names a disk: the port is what
// the disk holds. A folder, or one of the PC/AT files, is the PC/AT port's.
template <class T>
result<port_data<T>> load_found_data(const std::string& path, sector_order order) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        result<disk_identity> identity = identify_folder(folder_listing(path), path);
        if (!identity) return std::move(identity).error();
        return with_port<T>(port_pc, loose_data<T>(folder_files(path)));
    }
    if (pc_file_row(path) != nullptr) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        return with_port<T>(port_pc,
                            loose_data<T>(folder_files(folder.empty() ? "." : folder.string())));
    }
    loaded_image image = load_image_file(path);
    if (!image)
        return add_line(std::move(image).error(), "error: read map data '%s'\n", path.c_str());
    result<disk_identity> identity = identify_disk(*image, path);
    if (!identity) return std::move(identity).error();
    const port p = identity->found_port;
    return with_port<T>(p, data_of_image<T>(p, std::move(image), path, order));
}

template <class T>
result<port_data<T>> load_requested(const data_request& request) {
    if (!request.port_named && request.disk)
        return load_found_data<T>(*request.disk, request.order);
    const port p = request.port_named ? request.named_port : default_port;
    const char* default_image = port_info(p).default_image;
    const std::string path = request.disk.value_or(default_image ? default_image : "");
    return with_port<T>(p, load_port_data<T>(p, path, request.order));
}

}  // namespace

result<with_warnings<room_data_bytes>> load_room_data(port p, const std::string& image_path,
                                                      sector_order order) {
    return load_port_data<room_data_bytes>(p, image_path, order);
}

result<with_warnings<level_data_bytes>> load_level_data(port p, const std::string& image_path,
                                                        sector_order order) {
    return load_port_data<level_data_bytes>(p, image_path, order);
}

result<port_data<room_data_bytes>> load_room_data(const data_request& request) {
    return load_requested<room_data_bytes>(request);
}

result<port_data<level_data_bytes>> load_level_data(const data_request& request) {
    return load_requested<level_data_bytes>(request);
}

}  // namespace vl
