// Disk-image containers, recognised by their content: the bytes of an image
// file in, the logical image the file-system readers take out, with the
// sectors the container could not deliver.
//
// Two families of disks are read:
// - Apple II 5.25-inch disks: the logical image is 35 tracks of 16 sectors of
//   256 bytes (143,360 bytes) in DOS 3.3 sector order, or in ProDOS order where
//   the container says so (2MG format 1). Containers: 2MG, NIB, WOZ 1 and 2.
// - PC-9801 / X68000 2HD disks: the logical image is the FAT12 volume, 77
//   cylinders x 2 heads x 8 sectors of 1024 bytes (1,261,568 bytes), sector
//   (c, h, r) at ((c * 2 + h) * 8 + r - 1) * 1024. Containers: FDI, HDM/XDF,
//   D88 (also D77/D98/D68), DIM, NFD r0/r1.
//
// A file that none of the rules recognises comes back unchanged as a plain
// image, and the caller reads it as it always did. Detection never looks at the
// file name: magic bytes first, then structure (size fields that must agree
// with the file size), then exact sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "failure.hpp"

namespace vl {

enum class disk_family { apple_525, fat_2hd };

enum class disk_container { plain, fdi, hdm, d88, dim, nfd, two_mg, nib, woz1, woz2 };

// How the 256-byte sectors of an Apple II logical image lie within each track.
enum class apple_layout { dos_order, prodos_order };

inline constexpr std::size_t apple_sector_size = 256;
inline constexpr std::size_t apple_track_count = 35;
inline constexpr std::size_t apple_sectors_per_track = 16;
inline constexpr std::size_t apple_image_size =
    apple_track_count * apple_sectors_per_track * apple_sector_size;  // 143,360

inline constexpr std::size_t fat_sector_size = 1024;
inline constexpr std::size_t fat_cylinders = 77;
inline constexpr std::size_t fat_heads = 2;
inline constexpr std::size_t fat_sectors_per_track = 8;
inline constexpr std::size_t fat_volume_size =
    fat_cylinders * fat_heads * fat_sectors_per_track * fat_sector_size;  // 1,261,568

struct disk_image {
    disk_container container = disk_container::plain;
    // plain: the file as given. fdi: the whole file, the volume behind its
    // header. Every other container: the logical image, exactly
    // apple_image_size or fat_volume_size bytes.
    std::vector<std::uint8_t> bytes;
    // Where the FAT volume starts in bytes: the FDI header size for fdi, 0 for
    // the other containers; for plain images the port decides.
    std::size_t volume_offset = 0;
    // Apple II logical images only.
    apple_layout layout = apple_layout::dos_order;
    // One flag per sector of the logical image (256 or 1024 bytes, in image
    // order): true where the container holds no good copy of the sector. Empty
    // when every sector can be read.
    std::vector<bool> unreadable;
};

// One row a container, in the order they are tried: the first row whose
// recognise function accepts a file is what the file is. Adding a container is
// one source file with its two functions and one row of container_table.
struct container_row {
    disk_container container;
    const char* name;  // as the messages and the documentation give it: "WOZ 2", "D88", ...
    disk_family family;
    // Whether the file looks like this container: magic, then structure (size
    // fields that agree with the file), then exact sizes; never the file name.
    bool (*recognise)(std::span<const std::uint8_t> file);
    // The logical images of a file recognise accepted (the file is spent), or
    // the refusal line of a damaged file or one that holds what cannot be read.
    result<std::vector<disk_image>> (*unwrap)(std::vector<std::uint8_t>& file,
                                              const std::string& image_name);
};

// Every container, in recognition order.
std::span<const container_row> container_table();

// The row of the container the file is, or none for a file that is no
// container (a plain sector image, or anything else).
const container_row* recognise_container(std::span<const std::uint8_t> file);

// The disks of the file, in file order; one for every container but a D88 file
// of several concatenated disks, which gives each disk that has the 2HD
// geometry. A recognised container that is damaged or that holds something
// these programs cannot read (flux tracks, 13-sector or 3.5-inch disks, another
// geometry) fails with one line naming image_name and saying what the file is
// and why it cannot be read. A file that is no container of the family, a
// container of the other family included, comes back unchanged as a plain image.
result<std::vector<disk_image>> open_disk_image(std::vector<std::uint8_t> file, disk_family family,
                                                const std::string& image_name);

// The held tag of open_disk_image's refusal of an Apple II container whose
// tracks are those of a 13-sector disk (no 16-sector sector), and of one on
// which no sector at all can be found: nothing was ever written to it.
inline constexpr std::string_view thirteen_sector_tag = "13-sector disk";
inline constexpr std::string_view blank_disk_tag = "blank disk";

// The container's name from its row; "plain sector image" for plain.
const char* container_name(disk_container container);

// The line of a read that needs an unreadable sector: Apple II sectors by track
// and sector (the sector's place in DOS 3.3 order), FAT sectors by cylinder,
// head and sector (R, from 1).
std::string unreadable_sector_line(disk_family family, std::size_t sector,
                                   const std::string& image_name);

}  // namespace vl
