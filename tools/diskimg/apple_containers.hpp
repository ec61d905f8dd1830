// Writers of the Apple II 5.25-inch containers (NIB, WOZ 1 and 2, 2MG) around a
// DOS-order sector image, for test fixtures and demo data.
//
// NIB and WOZ tracks are laid out as DOS 3.3 formats a disk: a sync gap, then
// for each physical sector 0..15 an address field (D5 AA 96, volume, track,
// sector and checksum in 4-and-4, DE AA EB), a short sync gap, a data field
// (D5 AA AD, 342 6-and-2 nibbles and the checksum, DE AA EB) and a sync gap.
// Physical sector p holds DOS-order sector [0,7,14,6,13,5,12,4,11,3,10,2,9,1,8,15][p].
// Sync bytes are 10-bit FFs in a WOZ bit stream and plain FFs in a NIB.
//
//     write_file("disk.woz", write_woz(disk.bytes, woz_version::woz2));
//     write_file("disk.2mg", write_2mg(disk.bytes, two_mg_format::prodos_order, "comment"));
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dos33_image.hpp"

namespace vl::diskimg {

inline constexpr std::size_t nib_track_bytes = 6656;
inline constexpr std::size_t nib_image_bytes = track_count * nib_track_bytes;  // 232,960

struct nibble_options {
    std::uint8_t volume = 254;
    // Each track's ring starts this many nibbles further on. The first data
    // field starts 71 nibbles in, so 200 puts the end of the ring inside the
    // data field of physical sector 0, which then wraps round to the start.
    std::size_t rotate = 0;
    // A sector (DOS order) written with a wrong data checksum.
    std::optional<disk_address> bad_checksum;
};

// 35 tracks of 6656 nibbles; the rest of each track after the sectors is sync.
std::vector<std::uint8_t> write_nib(std::span<const std::uint8_t> dos_order,
                                    const nibble_options& options = {});

enum class woz_version { woz1, woz2 };

// A WOZ of the same tracks as bit streams: INFO, a TMAP mapping whole track t
// (entry 4t) to TRK t, TRKS, and the CRC32 of the file.
std::vector<std::uint8_t> write_woz(std::span<const std::uint8_t> dos_order, woz_version version,
                                    const nibble_options& options = {});

// The WOZ file's CRC32 (standard reflected CRC-32 of every byte from offset 12
// on), and the same stored in its header after a change to the file.
std::uint32_t woz_crc32(std::span<const std::uint8_t> woz);
void update_woz_crc(std::vector<std::uint8_t>& woz);

// Image format field of a 2MG header.
enum class two_mg_format : std::uint32_t { dos_order = 0, prodos_order = 1, nibbles = 2 };

// A 64-byte 2MG header, then the disk in the given format (the DOS-order image,
// the same put in ProDOS order, or its NIB), then the comment if any.
std::vector<std::uint8_t> write_2mg(std::span<const std::uint8_t> dos_order, two_mg_format format,
                                    std::string_view comment = {});

}  // namespace vl::diskimg
