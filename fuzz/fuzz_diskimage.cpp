// Disk-image containers: one flag byte (odd: a PC-9801 / X68000 disk, even: an
// Apple II disk), then the file. The file is first identified: identify_disk
// either names a port or fails with one line, and each port either takes the
// file or refuses it with one line, never the port identify_disk names. Then
// open_disk_image must either fail or give logical images of the family's
// exact size whose unreadable sectors hold zeros; each is then read the way
// the programs read it.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "apple_image.hpp"
#include "diskimage.hpp"
#include "fat_image.hpp"
#include "gamedata.hpp"
#include "identify.hpp"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// Invented bytes in place of a sector the container could not deliver would be
// drawn as if they were the game's.
void check_disk(const vl::disk_image& disk, vl::disk_family family) {
    if (disk.container == vl::disk_container::plain || disk.container == vl::disk_container::fdi)
        return;
    const bool apple = family == vl::disk_family::apple_525;
    const std::size_t size = apple ? vl::apple_image_size : vl::fat_volume_size;
    const std::size_t sector_size = apple ? vl::apple_sector_size : vl::fat_sector_size;
    check(disk.bytes.size() == size);
    check(disk.unreadable.empty() || disk.unreadable.size() == size / sector_size);
    for (std::size_t s = 0; s < disk.unreadable.size(); ++s) {
        if (!disk.unreadable[s]) continue;
        for (std::size_t i = s * sector_size; i < (s + 1) * sector_size; ++i)
            check(disk.bytes[i] == 0);
    }
}

void read_apple(vl::disk_image disk) {
    const auto image = vl::open_apple_image_bytes(std::move(disk.bytes), "fuzz.woz", vl::order_auto,
                                                  std::move(disk.unreadable));
    if (!image) return;
    std::vector<std::uint8_t> level(512);
    for (const char* name : {"DNG0", "DNG7"}) (void)vl::read_apple_file(image->value, name, level);
}

void read_fat(vl::disk_image disk) {
    const auto offset = static_cast<std::int32_t>(disk.volume_offset);
    const auto image = vl::open_fat_image_bytes(std::move(disk.bytes), "fuzz.d88", offset,
                                                std::move(disk.unreadable));
    if (!image) return;
    vl::room_data_bytes rooms(vl::room_data_size);
    vl::level_data_bytes levels;
    (void)vl::read_fat_file(*image, "ROOMMAP.BIN", rooms);
    (void)vl::read_fat_file(*image, "DUNGEON.BIN", levels);
}

void identify(std::span<const std::uint8_t> file) {
    const vl::result<vl::disk_identity> found = vl::identify_disk(file, "fuzz.img");
    if (!found) check(found.error().lines.size() == 1);
    for (const vl::port_row& row : vl::port_table) {
        const std::optional<vl::failure> refused = vl::foreign_disk(row.id, file, "fuzz.img");
        if (refused) check(refused->lines.size() == 1);
        if (found && found->found_port == row.id) check(!refused);
    }
    if (found && found->found_port == vl::port_a2 && file.size() <= (std::size_t{1} << 20)) {
        const auto rooms = vl::room_data_from_image(
            vl::port_a2, std::vector<std::uint8_t>(file.begin(), file.end()), "fuzz.img");
        if (rooms) check(rooms->value.size() == vl::room_data_size);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    identify(std::span(data + 1, size - 1));
    const vl::disk_family family =
        (data[0] & 1) ? vl::disk_family::fat_2hd : vl::disk_family::apple_525;
    auto disks =
        vl::open_disk_image(std::vector<std::uint8_t>(data + 1, data + size), family, "fuzz.img");
    if (!disks) {
        check(disks.error().lines.size() == 1);
        return 0;
    }
    check(!disks->empty());
    for (vl::disk_image& disk : *disks) {
        check_disk(disk, family);
        if (family == vl::disk_family::apple_525) {
            read_apple(std::move(disk));
        } else {
            read_fat(std::move(disk));
        }
    }
    return 0;
}
