// A writer for the FAT12 volume of a 1.2 MB PC-9801 / X68000 floppy: 1232
// sectors of 1024 bytes, 1 reserved sector, 2 FATs of 2 sectors, 192 root
// directory entries, one sector per cluster, cluster 2 at byte 11264.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vldemo {

inline constexpr std::size_t fat_volume_bytes = 1232 * 1024;  // 1,261,568
inline constexpr std::size_t fdi_header_bytes = 4096;

struct fat_file {
    std::string name;  // 8.3, upper case
    std::span<const std::uint8_t> content;
};

// The whole volume with the files in the root directory, in order, each in
// consecutive clusters. Fails (returns an empty vector) when a name does not
// fit 8.3 or the files do not fit the disk.
std::vector<std::uint8_t> make_fat12_volume(const std::string& label,
                                            std::span<const fat_file> files);

// The 4096-byte header of a PC-9801 ".fdi" image for such a volume.
std::vector<std::uint8_t> make_fdi_header();

}  // namespace vldemo
