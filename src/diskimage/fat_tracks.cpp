#include "fat_tracks.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace vl::detail {

namespace {

constexpr const char* only_2hd = "only 2HD disks of 77 x 2 x 8 sectors of 1024 bytes can be read";
constexpr std::size_t track_slots = fat_cylinders * fat_heads;  // 154

// The (sector count, sector size) most tracks share, the first such track on a tie.
const fat_track& most_common_shape(const track_list& tracks) {
    const fat_track* best = nullptr;
    std::size_t best_votes = 0;
    for (const fat_track& track : tracks) {
        if (track.sector_count == 0) continue;
        const auto votes = static_cast<std::size_t>(
            std::count_if(tracks.begin(), tracks.end(), [&](const fat_track& other) {
                return other.sector_count == track.sector_count &&
                       other.sector_size == track.sector_size;
            }));
        if (votes > best_votes) {
            best = &track;
            best_votes = votes;
        }
    }
    return *best;
}

}  // namespace

void add_record(fat_track& track, std::uint8_t r, std::uint8_t size_code) {
    if (track.sector_count == 0)
        track.sector_size = size_code <= 7 ? std::size_t{128} << size_code : 0;
    ++track.sector_count;
    track.only_2hd_ids = track.only_2hd_ids && is_2hd_id(r, size_code);
}

std::string other_geometry(const char* container, std::size_t cylinders, std::size_t heads,
                           std::size_t sectors, std::size_t sector_size) {
    return format_text("%s of %zu cylinders x %zu heads x %zu sectors of %zu bytes (%s)", container,
                       cylinders, heads, sectors, sector_size, only_2hd);
}

// A disk is 2HD when more than half of its formatted tracks within the 77
// cylinders hold nothing but 1024-byte sectors numbered 1 to 8, and cylinder 0
// head 0 (boot sector, tables, root directory) is one of them or absent. A few
// copy-protection tracks of other shapes still let the disk open (only their
// good sectors are used); a disk formatted another way throughout does not.
std::optional<std::string> geometry_refusal(const track_list& tracks, const char* container) {
    std::size_t formatted = 0;
    std::size_t shaped = 0;
    for (std::size_t t = 0; t < std::min(tracks.size(), track_slots); ++t) {
        if (tracks[t].sector_count == 0) continue;
        ++formatted;
        if (tracks[t].only_2hd_ids) ++shaped;
    }
    const bool mostly_2hd = shaped > 0 && 2 * shaped > formatted;
    const bool first_2hd = tracks.empty() || tracks[0].sector_count == 0 || tracks[0].only_2hd_ids;
    if (mostly_2hd && first_2hd) return std::nullopt;
    if (mostly_2hd) {
        return format_text("%s whose cylinder 0 head 0 holds %zu sectors of %zu bytes (%s)",
                           container, tracks[0].sector_count, tracks[0].sector_size, only_2hd);
    }
    std::size_t last = 0;
    bool any = false;
    bool second_head = false;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        if (tracks[t].sector_count == 0) continue;
        any = true;
        last = t;
        second_head = second_head || t % 2 == 1;
    }
    if (!any) return format_text("%s with no sectors (%s)", container, only_2hd);
    const std::size_t heads = second_head ? 2 : 1;
    const fat_track& shape = most_common_shape(tracks);
    return other_geometry(container, last / heads + 1, heads, shape.sector_count,
                          shape.sector_size);
}

namespace {

constexpr std::size_t track_size = fat_sectors_per_track * fat_sector_size;

// Copies each track's good sectors to the track's place in volume through a
// track-sized buffer, so that a track's sources may lie within its own place.
// The flags of the sectors that had no good copy.
std::vector<bool> copy_tracks(byte_view source, std::uint8_t* volume, const track_list& tracks) {
    std::vector<bool> unreadable(fat_volume_size / fat_sector_size, false);
    std::size_t missing = 0;
    std::array<std::uint8_t, track_size> staged;
    const std::vector<good_sector> none;
    for (std::size_t t = 0; t < track_slots; ++t) {
        std::array<bool, fat_sectors_per_track> have{};
        for (const good_sector& sector : t < tracks.size() ? tracks[t].good : none) {
            if (!is_2hd_id(sector.r, 3) || have[sector.r - 1u]) continue;
            if (sector.data > source.size() || source.size() - sector.data < fat_sector_size)
                continue;
            std::memcpy(staged.data() + (sector.r - 1u) * fat_sector_size,
                        source.data() + sector.data, fat_sector_size);
            have[sector.r - 1u] = true;
        }
        for (std::size_t s = 0; s < fat_sectors_per_track; ++s) {
            if (have[s]) continue;
            std::memset(staged.data() + s * fat_sector_size, 0, fat_sector_size);
            unreadable[t * fat_sectors_per_track + s] = true;
            ++missing;
        }
        std::memcpy(volume + t * track_size, staged.data(), track_size);
    }
    if (missing == 0) unreadable.clear();
    return unreadable;
}

// Whether writing the tracks in order over the file destroys no sector not
// yet copied: every track's sources lie at or after the track's own place.
bool writable_in_place(std::size_t file_size, const track_list& tracks) {
    if (file_size < fat_volume_size) return false;
    for (std::size_t t = 0; t < std::min(tracks.size(), track_slots); ++t)
        for (const good_sector& sector : tracks[t].good)
            if (sector.data < t * track_size) return false;
    return true;
}

}  // namespace

disk_image fat_volume_in_place(disk_container container, std::vector<std::uint8_t>& file,
                               const track_list& tracks) {
    disk_image image;
    image.container = container;
    if (writable_in_place(file.size(), tracks)) {
        image.unreadable = copy_tracks(file, file.data(), tracks);
        file.resize(fat_volume_size);
        image.bytes = std::move(file);
        return image;
    }
    const std::vector<std::uint8_t> source = std::move(file);
    image.bytes.resize(fat_volume_size);
    image.unreadable = copy_tracks(source, image.bytes.data(), tracks);
    return image;
}

disk_image fat_volume_copied(disk_container container, byte_view file, const track_list& tracks) {
    disk_image image;
    image.container = container;
    image.bytes.resize(fat_volume_size);
    image.unreadable = copy_tracks(file, image.bytes.data(), tracks);
    return image;
}

unwrapped_disks one_fat_disk(result<track_list> tracks, disk_container container,
                             std::vector<std::uint8_t>& file) {
    if (!tracks) return std::move(tracks).error();
    std::vector<disk_image> disks;
    disks.push_back(fat_volume_in_place(container, file, *tracks));
    return disks;
}

unwrapped_disks whole_file(std::vector<std::uint8_t>& file, disk_container container,
                           std::size_t volume_offset) {
    std::vector<disk_image> disks(1);
    disks[0].container = container;
    disks[0].bytes = std::move(file);
    disks[0].volume_offset = volume_offset;
    return disks;
}

}  // namespace vl::detail
