// D88 (also named D77, D98, D68): a 688-byte header (name, write protect,
// media byte, disk size, 164 track offsets; old files 672 bytes with 160),
// then each track as sector records of 16 bytes followed by their data. Several
// disks may follow one another in one file. The media byte is not trusted:
// real FM Towns images say 2D on 2HD disks; the records say what the disk is.
#include <algorithm>
#include <array>
#include <utility>

#include "bytes.hpp"
#include "fat_tracks.hpp"

namespace vl::detail {

namespace {

constexpr std::size_t long_table_end = 0x2B0;   // 164 entries
constexpr std::size_t short_table_end = 0x2A0;  // 160 entries
constexpr std::size_t table_start = 0x20;
constexpr std::size_t max_tracks = 164;
constexpr std::size_t record_header = 16;
constexpr std::size_t max_first_track_sectors = 64;

// The tracks of the file's disks.
struct d88_disks {
    std::vector<track_list> two_hd;  // the disks with the 2HD geometry, in file order
    bool only_disk = false;          // the file holds one disk
};

struct d88_header {
    std::size_t size = 0;     // header and tracks of this disk
    std::size_t entries = 0;  // 160 or 164
    std::array<std::size_t, max_tracks> tracks{};
};

// Some converters write the sector count big-endian; a count with a zero low
// byte and a high byte that is a plausible count is read that way.
std::size_t sector_count(byte_view disk, std::size_t record) {
    const std::size_t count = load_le16(disk, record + 4);
    if (count > 0xFF && (count & 0xFF) == 0) return count >> 8;
    return count;
}

bool known_media(std::uint8_t media) {
    return media == 0x00 || media == 0x10 || media == 0x20 || media == 0x30 || media == 0x40;
}

// The smallest non-zero entry of the first count table entries, 0 when all are zero.
std::size_t smallest_offset(byte_view disk, std::size_t count) {
    std::size_t smallest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t offset = load_le32(disk, table_start + 4 * i);
        if (offset != 0 && (smallest == 0 || offset < smallest)) smallest = offset;
    }
    return smallest;
}

// The header of the disk starting at disk[0], when it has every property a
// D88 header has: known media and write-protect bytes, a track table whose
// first track starts right after it, every offset inside the disk, and a
// sane first sector record. The disk may run past the end of the view; the
// caller decides whether that is a truncated file.
std::optional<d88_header> header_at(byte_view disk) {
    if (disk.size() < short_table_end) return std::nullopt;
    d88_header header;
    header.size = load_le32(disk, 0x1C);
    if (header.size < short_table_end || !known_media(disk[0x1B])) return std::nullopt;
    if (disk[0x1A] != 0x00 && disk[0x1A] != 0x10) return std::nullopt;
    // In a 160-entry table the bytes of entries 160..163 are the first record.
    const bool short_table = smallest_offset(disk, 160) == short_table_end;
    const std::size_t table_end = short_table ? short_table_end : long_table_end;
    header.entries = short_table ? 160 : max_tracks;
    if (disk.size() < table_end || smallest_offset(disk, header.entries) != table_end)
        return std::nullopt;
    for (std::size_t i = 0; i < header.entries; ++i) {
        header.tracks[i] = load_le32(disk, table_start + 4 * i);
        // An offset at the disk's end is a formatted track with no sectors.
        if (header.tracks[i] > header.size) return std::nullopt;
    }
    const std::size_t within = std::min(header.size, disk.size());
    if (within - table_end < record_header) return std::nullopt;
    const std::size_t count = sector_count(disk, table_end);
    const std::size_t data = load_le16(disk, table_end + 14);
    if (disk[table_end + 1] > 1 || disk[table_end + 3] > 7 || count == 0 ||
        count > max_first_track_sectors || within - table_end - record_header < data)
        return std::nullopt;
    return header;
}

// Whether another track of the table starts at the same offset: the records
// there belong to the later track, the earlier one is formatted but empty.
bool offset_shared_later(const d88_header& header, std::size_t index) {
    for (std::size_t later = index + 1; later < header.entries; ++later)
        if (header.tracks[later] == header.tracks[index]) return true;
    return false;
}

// A sector whose record says 1024 bytes, holds 1024 bytes, was read without
// error (status 0), is not deleted data and is not FM.
bool good_record(byte_view disk, std::size_t record) {
    return disk[record + 3] == 3 && load_le16(disk, record + 14) == fat_sector_size &&
           disk[record + 6] != 0x40 && disk[record + 7] == 0 && disk[record + 8] == 0;
}

failure track_past_end(const std::string& image_name, std::size_t index) {
    return damaged_image(image_name,
                         "D88 track of cylinder %zu head %zu runs past the end of its disk",
                         index / 2, index % 2);
}

// The records of one track, walked from its table offset; every record and
// its data must lie inside the disk.
result<fat_track> read_track(byte_view disk, std::size_t disk_start, std::size_t index,
                             std::size_t offset, const std::string& image_name) {
    fat_track track;
    if (offset == disk.size()) return track;
    const std::size_t count = sector_count(disk, offset);
    std::size_t at = offset;
    for (std::size_t i = 0; i < count; ++i) {
        if (disk.size() - at < record_header) return track_past_end(image_name, index);
        const std::size_t data = load_le16(disk, at + 14);
        if (disk.size() - at - record_header < data) return track_past_end(image_name, index);
        const std::uint8_t r = disk[at + 2];
        const std::uint8_t size_code = disk[at + 3];
        add_record(track, r, size_code);
        if (is_2hd_id(r, size_code) && good_record(disk, at))
            track.good.push_back({r, disk_start + at + record_header});
        at += record_header + data;
    }
    return track;
}

result<track_list> read_tracks(byte_view disk, std::size_t disk_start, const d88_header& header,
                               const std::string& image_name) {
    track_list tracks(header.entries);
    for (std::size_t t = 0; t < header.entries; ++t) {
        if (header.tracks[t] == 0 || offset_shared_later(header, t)) continue;
        result<fat_track> track = read_track(disk, disk_start, t, header.tracks[t], image_name);
        if (!track) return std::move(track).error();
        tracks[t] = std::move(*track);
    }
    return tracks;
}

// Every disk of a file whose first bytes are a D88 header.
result<d88_disks> read_d88(byte_view file, std::optional<d88_header> header,
                           const std::string& image_name) {
    d88_disks disks;
    std::optional<std::string> first_refusal;
    std::size_t start = 0;
    for (std::size_t number = 1;; ++number) {
        if (header->size > file.size() - start) {
            return damaged_image(image_name,
                                 "D88 disk %zu of %zu bytes runs past the end of the file", number,
                                 header->size);
        }
        const byte_view disk = file.subspan(start, header->size);
        result<track_list> tracks = read_tracks(disk, start, *header, image_name);
        if (!tracks) return std::move(tracks).error();
        std::optional<std::string> refusal = geometry_refusal(*tracks, "D88");
        if (!refusal) {
            disks.two_hd.push_back(std::move(*tracks));
        } else if (!first_refusal) {
            first_refusal = std::move(refusal);
        }
        start += header->size;
        if (start == file.size()) {
            disks.only_disk = number == 1;
            break;
        }
        header = header_at(file.subspan(start));
        if (!header) {
            return damaged_image(image_name, "D88 file holds %zu bytes after its disk %zu",
                                 file.size() - start, number);
        }
    }
    if (disks.two_hd.empty()) return unsupported_image(image_name, "%s", first_refusal->c_str());
    return disks;
}

unwrapped_disks d88_volumes(result<d88_disks> found, std::vector<std::uint8_t>& file) {
    if (!found) return std::move(found).error();
    std::vector<disk_image> disks;
    if (found->only_disk) {
        disks.push_back(fat_volume_in_place(disk_container::d88, file, found->two_hd.front()));
        return disks;
    }
    for (const track_list& tracks : found->two_hd)
        disks.push_back(fat_volume_copied(disk_container::d88, file, tracks));
    return disks;
}

}  // namespace

bool is_d88(byte_view file) { return header_at(file).has_value(); }

unwrapped_disks unwrap_d88(std::vector<std::uint8_t>& file, const std::string& image_name) {
    const byte_view bytes(file);
    std::optional<d88_header> header = header_at(bytes);
    if (!header) return damaged_image(image_name, "D88 header is not sound");
    return d88_volumes(read_d88(bytes, std::move(header), image_name), file);
}

}  // namespace vl::detail
