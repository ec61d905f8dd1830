#include "gcr_disk.hpp"

#include <algorithm>
#include <cstring>

namespace vl::detail {

namespace {

constexpr std::size_t track_size = apple_sectors_per_track * apple_sector_size;

struct gcr_disk {
    std::vector<std::uint8_t> bytes;
    std::array<std::uint16_t, apple_track_count> found{};  // per track, bit s: sector s decoded
    bool saw_13_sector = false;
};

// The DOS-order image can take the place of the file it is decoded from when
// each track's ring lies at or after the track's place in the image: a track
// is written there only once it is decoded, and so over rings already read.
bool decodable_in_place(const std::vector<std::uint8_t>& file, const gcr_sources& sources) {
    if (file.size() < apple_image_size) return false;
    for (std::size_t track = 0; track < apple_track_count; ++track) {
        const byte_view ring = sources[track].ring;
        if (!ring.empty() &&
            static_cast<std::size_t>(ring.data() - file.data()) < track * track_size)
            return false;
    }
    return true;
}

// Decodes every track, over the file itself where it can (sparing the fresh
// pages of another image), else into a new image; the file is spent either way.
gcr_disk decode_tracks(std::vector<std::uint8_t>& file, const gcr_sources& sources) {
    gcr_disk disk;
    const bool in_place = decodable_in_place(file, sources);
    if (!in_place) disk.bytes.resize(apple_image_size);
    std::uint8_t* image = in_place ? file.data() : disk.bytes.data();
    std::array<std::uint8_t, track_size> staged;
    nibble_scratch scratch;
    for (std::size_t track = 0; track < apple_track_count; ++track) {
        const gcr_source& source = sources[track];
        staged.fill(0);
        if (!source.ring.empty()) {
            const gcr_track decoded =
                source.bit_count != 0
                    ? decode_bit_track(source.ring, source.bit_count, track, staged, scratch)
                    : decode_nibble_track(source.ring, track, staged, scratch);
            disk.found[track] = decoded.found;
            disk.saw_13_sector |= decoded.saw_13_sector;
        }
        std::memcpy(image + track * track_size, staged.data(), track_size);
    }
    if (in_place) {
        file.resize(apple_image_size);
        disk.bytes = std::move(file);
    }
    return disk;
}

// The image with its unreadable sectors; a disk without a single 16-sector
// sector fails, saying whether it is a 13-sector disk.
result<disk_image> finish_disk(gcr_disk disk, disk_container container, const char* what,
                               const std::string& image_name) {
    const bool any = std::any_of(disk.found.begin(), disk.found.end(),
                                 [](std::uint16_t found) { return found != 0; });
    if (!any && disk.saw_13_sector) {
        failure refused = unsupported_image(
            image_name, "%s of a 13-sector disk (only 16-sector DOS 3.3 disks can be read)", what);
        refused.held = thirteen_sector_tag;
        return refused;
    }
    if (!any) {
        failure refused = damaged_image(image_name, "%s with no readable sector", what);
        refused.held = blank_disk_tag;
        return refused;
    }
    disk_image image;
    image.container = container;
    if (std::any_of(disk.found.begin(), disk.found.end(),
                    [](std::uint16_t found) { return found != 0xFFFF; })) {
        image.unreadable.resize(apple_track_count * apple_sectors_per_track);
        for (std::size_t i = 0; i < image.unreadable.size(); ++i) {
            image.unreadable[i] =
                (disk.found[i / apple_sectors_per_track] >> (i % apple_sectors_per_track) & 1u) ==
                0;
        }
    }
    image.bytes = std::move(disk.bytes);
    return image;
}

}  // namespace

result<disk_image> decode_gcr_disk(std::vector<std::uint8_t>& file, const gcr_sources& sources,
                                   disk_container container, const char* what,
                                   const std::string& image_name) {
    return finish_disk(decode_tracks(file, sources), container, what, image_name);
}

result<disk_image> decode_nib(std::vector<std::uint8_t>& file, byte_view body,
                              disk_container container, const char* what,
                              const std::string& image_name) {
    gcr_sources sources{};
    for (std::size_t track = 0; track < apple_track_count; ++track) {
        sources[track].ring = body.subspan(track * nib_track_size, nib_track_size);
    }
    return decode_gcr_disk(file, sources, container, what, image_name);
}

}  // namespace vl::detail
