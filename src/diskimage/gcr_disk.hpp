// Whole Apple II disks decoded from GCR tracks, shared by the WOZ, NIB and
// 2MG (of nibbles) containers: where each track's ring lies in the file in,
// the DOS-order logical image with its unreadable sectors out.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "containers.hpp"
#include "gcr.hpp"

namespace vl::detail {

// Where one track's ring lies in the file; empty for a track the file lacks.
struct gcr_source {
    byte_view ring;
    std::size_t bit_count = 0;  // a ring of bits; 0 for a ring of nibble bytes
};

using gcr_sources = std::array<gcr_source, apple_track_count>;

// Decodes every track (the file is spent) into the logical image with its
// unreadable sectors; a disk without a single 16-sector sector fails, saying
// whether it is a 13-sector disk. what names the container in the lines.
result<disk_image> decode_gcr_disk(std::vector<std::uint8_t>& file, const gcr_sources& sources,
                                   disk_container container, const char* what,
                                   const std::string& image_name);

// Nibbles a NIB file keeps for its 35 tracks.
inline constexpr std::size_t nib_size = apple_track_count * nib_track_size;  // 232,960

// body: the nib_size bytes of nibbles inside file.
result<disk_image> decode_nib(std::vector<std::uint8_t>& file, byte_view body,
                              disk_container container, const char* what,
                              const std::string& image_name);

}  // namespace vl::detail
