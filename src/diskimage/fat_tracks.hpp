// What the sector-record containers (D88, NFD) have in common: each describes
// its tracks as lists of sector records, and the logical 2HD volume is built
// from those lists by the same rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "containers.hpp"
#include "diskimage.hpp"

namespace vl::detail {

// A record that holds a whole, error-free 1024-byte sector with R in 1..8.
struct good_sector {
    std::uint8_t r = 0;
    std::size_t data = 0;  // file offset of its 1024 bytes
};

// One track of a container, as its sector records describe it. Index in a
// list of tracks: cylinder * 2 + head, the position the container gives it.
struct fat_track {
    std::size_t sector_count = 0;  // records of any kind; 0 for an absent or empty track
    std::size_t sector_size = 0;   // bytes of the first record's sector
    bool only_2hd_ids = true;      // every record says N = 3 (1024 bytes) and R in 1..8
    std::vector<good_sector> good;
};

using track_list = std::vector<fat_track>;

// Whether a record's N and R fit the 2HD layout.
constexpr bool is_2hd_id(std::uint8_t r, std::uint8_t size_code) {
    return size_code == 3 && r >= 1 && r <= fat_sectors_per_track;
}

// Adds one record to a track's summary.
void add_record(fat_track& track, std::uint8_t r, std::uint8_t size_code);

// The what of a refusal: "<container> of C cylinders x H heads x S sectors of
// B bytes (only 2HD disks ... can be read)".
std::string other_geometry(const char* container, std::size_t cylinders, std::size_t heads,
                           std::size_t sectors, std::size_t sector_size);

// Nothing when the tracks are a 2HD disk; else the what of the refusal line,
// naming the container and the geometry the records describe.
std::optional<std::string> geometry_refusal(const track_list& tracks, const char* container);

// The logical volume: every track's good sectors copied to their place, the
// first good copy of a sector winning; sectors with no good copy zero and
// flagged. fat_volume_in_place writes the volume over the file's own storage
// when no track's sectors lie before the track's place (true of the usual
// layouts, where the file holds the tracks in order after a header): the
// file's pages are already in memory, while a fresh 1.2 MB buffer costs more
// to fault in than all the copying. Otherwise it moves the file aside and
// builds into a fresh buffer. Either way file is consumed.
disk_image fat_volume_in_place(disk_container container, std::vector<std::uint8_t>& file,
                               const track_list& tracks);
// Into a fresh buffer, file unchanged (files of several disks).
disk_image fat_volume_copied(disk_container container, byte_view file, const track_list& tracks);

// The one disk of a sector-record container, built over the file.
unwrapped_disks one_fat_disk(result<track_list> tracks, disk_container container,
                             std::vector<std::uint8_t>& file);

// The whole file as the one disk of a container whose volume lies in it as it
// is, volume_offset bytes from its start.
unwrapped_disks whole_file(std::vector<std::uint8_t>& file, disk_container container,
                           std::size_t volume_offset);

}  // namespace vl::detail
