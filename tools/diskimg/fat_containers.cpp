/*
 * Wraps a flat 2HD FAT12 volume in four image formats; the volume has 154 tracks (cylinder * 2 +
 * head) of eight 1024-byte sectors. Each writer returns an empty vector for any other size.
 * Otherwise it builds a zeroed header, fills little-endian fields through put16/put32, and then
 * appends the sector data. D88 writes a 16-byte record per sector in the chosen order, with
 * per-sector changes. DIM writes whole tracks flagged in the header. NFD r0 and r1 write ID tables
 * followed by the volume unchanged.
 */
#include "fat_containers.hpp"

#include <algorithm>
#include <cstring>

namespace vl::diskimg {

namespace {

using bytes = std::vector<std::uint8_t>;

// Tracks are counted as cylinder * 2 + head: 77 cylinders by 2 heads.
constexpr int track_count = 77 * 2;
constexpr int sectors_per_track = 8;
constexpr std::size_t sector_size = 1024;
constexpr std::size_t track_size = sectors_per_track * sector_size;
constexpr std::uint8_t size_code = 3;  // 128 << 3 = 1024
constexpr std::uint8_t pda_2hd = 0x90;

// Writes the low byte first; bits of value above the field width are dropped.
void put16(bytes& out, std::size_t at, std::size_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(bytes& out, std::size_t at, std::size_t value) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Copies at most limit bytes and adds no terminator; the rest of the field stays zero from the
// header's initialisation.
void put_text(bytes& out, std::size_t at, const std::string& text, std::size_t limit) {
    std::copy_n(text.begin(), std::min(text.size(), limit), out.begin() + static_cast<long>(at));
}

// r is 1-based: track 3, r 5 starts at (3 * 8 + 4) * 1024 = 28672.
void append_sector(bytes& out, std::span<const std::uint8_t> volume, int track, int r) {
    const std::size_t at =
        (static_cast<std::size_t>(track) * sectors_per_track + static_cast<std::size_t>(r - 1)) *
        sector_size;
    out.insert(out.end(), volume.begin() + static_cast<long>(at),
               volume.begin() + static_cast<long>(at + sector_size));
}

bool listed(const std::vector<int>& tracks, int track) {
    return std::find(tracks.begin(), tracks.end(), track) != tracks.end();
}

// The first change matching both track and R wins; later duplicates are ignored.
const d88_sector_change* change_of(const d88_options& options, int track, int r) {
    for (const d88_sector_change& change : options.changes)
        if (change.cylinder * 2 + change.head == track && change.sector == r) return &change;
    return nullptr;
}

// The records of one D88 track: 16-byte headers (C, H, R, N, sector count,
// density, deleted mark, status, 5 reserved, data size), each followed by data.
void append_d88_track(bytes& out, std::span<const std::uint8_t> volume, int track,
                      const d88_options& options) {
    std::vector<int> order = options.sector_order;
    if (order.empty()) order = {1, 2, 3, 4, 5, 6, 7, 8};
    // Out-of-range R values and left-out sectors are removed before writing, so each record's
    // sector-count field equals the number of records actually written for the track. Duplicate R
    // values in sector_order are kept and written twice.
    std::erase_if(order, [&](int r) {
        const d88_sector_change* change = change_of(options, track, r);
        return r < 1 || r > sectors_per_track || (change && change->left_out);
    });
    for (int r : order) {
        const d88_sector_change* change = change_of(options, track, r);
        const std::size_t at = out.size();
        out.resize(at + 16, 0);
        out[at] = static_cast<std::uint8_t>(track / 2);
        out[at + 1] = static_cast<std::uint8_t>(track % 2);
        out[at + 2] = static_cast<std::uint8_t>(r);
        out[at + 3] = size_code;
        // Every record of a track carries the same count.
        put16(out, at + 4, order.size());
        // 0x10 in the deleted-mark byte flags deleted data.
        out[at + 7] = change && change->deleted ? 0x10 : 0x00;
        out[at + 8] = change ? change->status : 0x00;
        put16(out, at + 14, sector_size);
        append_sector(out, volume, track, r);
    }
}

}  // namespace

bytes write_d88(std::span<const std::uint8_t> volume, const d88_options& options) {
    if (volume.size() != fat_volume_bytes) return {};
    // The track table holds 4-byte offsets from 0x20: 160 entries end at 0x2A0 (672 bytes) and 164
    // at 0x2B0 (688 bytes). 154 tracks fit in either.
    const std::size_t header_size = options.short_table ? 0x2A0 : 0x2B0;
    bytes out(header_size, 0);
    put_text(out, 0, options.name, 16);
    out[0x1A] = options.write_protected ? 0x10 : 0x00;
    out[0x1B] = options.media;
    for (int track = 0; track < track_count; ++track) {
        if (listed(options.absent_tracks, track)) continue;
        // A track's offset is the file size at the moment the track starts; absent tracks keep
        // offset 0.
        put32(out, 0x20 + 4 * static_cast<std::size_t>(track), out.size());
        append_d88_track(out, volume, track, options);
    }
    // The disk size field counts the header and tracks but not the appended bytes.
    put32(out, 0x1C, out.size());
    out.insert(out.end(), options.appended.begin(), options.appended.end());
    return out;
}

// 256-byte header (media, a flag per track, signature at 0xAB, comment at
// 0xC2), then the flagged tracks in order.
bytes write_dim(std::span<const std::uint8_t> volume, const dim_options& options) {
    if (volume.size() != fat_volume_bytes) return {};
    bytes out(256, 0);
    out[0] = options.media;
    put_text(out, 0xAB, "DIFC HEADER  ", 13);
    put_text(out, 0xC2, options.comment, 60);
    for (int track = 0; track < track_count; ++track) {
        if (listed(options.absent_tracks, track)) continue;
        // The flag sits at 1 + track. Absent tracks keep flag 0 and their data is not stored, so
        // each later track moves up by 8192 bytes.
        out[1 + static_cast<std::size_t>(track)] = 1;
        const auto at = static_cast<long>(static_cast<std::size_t>(track) * track_size);
        out.insert(out.end(), volume.begin() + at, volume.begin() + at + track_size);
    }
    return out;
}

namespace {

constexpr std::size_t nfd_id_size = 16;

// The common start of both revisions: magic, comment, data offset, heads.
bytes nfd_header(const char* magic, std::size_t header_size) {
    bytes out(header_size, 0);
    // Copies 15 bytes: the 14-character magic and its terminating zero.
    std::memcpy(out.data(), magic, 15);
    put_text(out, 0x10, "VALORN", 255);
    // Sector data starts right after the header, which is where both writers append the volume.
    put32(out, 0x110, header_size);
    out[0x115] = 2;
    return out;
}

// C, H, R, N, MFM, deleted mark, BIOS status, ST0-ST2, then (r1) the retry
// count before the disk type, (r0) the disk type.
void put_nfd_id(bytes& out, std::size_t at, int track, int r, std::size_t pda_at) {
    out[at] = static_cast<std::uint8_t>(track / 2);
    out[at + 1] = static_cast<std::uint8_t>(track % 2);
    out[at + 2] = static_cast<std::uint8_t>(r);
    out[at + 3] = size_code;
    // Sets 1 in the MFM byte; the status bytes stay zero, meaning no error.
    out[at + 4] = 1;
    out[at + pda_at] = pda_2hd;
}

}  // namespace

bytes write_nfd_r0(std::span<const std::uint8_t> volume) {
    if (volume.size() != fat_volume_bytes) return {};
    // Uses a fixed 163 x 26 table of 16-byte IDs after 0x120, plus 16 more bytes: 0x120 + 67808 +
    // 16 = 68112 header bytes.
    constexpr std::size_t tracks = 163, slots = 26;
    bytes out = nfd_header("T98FDDIMAGE.R0", 0x120 + tracks * slots * nfd_id_size + 16);
    for (std::size_t track = 0; track < tracks; ++track) {
        for (std::size_t slot = 0; slot < slots; ++slot) {
            const std::size_t at = 0x120 + (track * slots + slot) * nfd_id_size;
            if (track < track_count && slot < sectors_per_track) {
                put_nfd_id(out, at, static_cast<int>(track), static_cast<int>(slot) + 1, 10);
            } else {
                // Slots beyond the 154 tracks or 8 sectors get 0xFF in the C byte.
                out[at] = 0xFF;
            }
        }
    }
    out.insert(out.end(), volume.begin(), volume.end());
    return out;
}

bytes write_nfd_r1(std::span<const std::uint8_t> volume) {
    if (volume.size() != fat_volume_bytes) return {};
    constexpr std::size_t tables_at = 0x3C0;
    // Each track gets a 16-byte block whose first two bytes give the sector count, followed by
    // eight IDs: 144 bytes.
    constexpr std::size_t table_size = nfd_id_size * (1 + sectors_per_track);
    // The header ends at 0x3C0 + 154 * 144 = 23136 bytes, which is where the volume begins.
    bytes out = nfd_header("T98FDDIMAGE.R1", tables_at + track_count * table_size);
    for (int track = 0; track < track_count; ++track) {
        const std::size_t table = tables_at + static_cast<std::size_t>(track) * table_size;
        // Track pointers start at 0x120; 154 * 4 bytes end at 0x388, before the tables at 0x3C0.
        put32(out, 0x120 + 4 * static_cast<std::size_t>(track), table);
        put16(out, table, sectors_per_track);
        for (int r = 1; r <= sectors_per_track; ++r)
            put_nfd_id(out, table + static_cast<std::size_t>(r) * nfd_id_size, track, r, 11);
    }
    out.insert(out.end(), volume.begin(), volume.end());
    return out;
}

}  // namespace vl::diskimg
