/*
 * Builds Apple II DOS 3.3 disk images in memory. A dos33_disk holds the image in DOS sector order,
 * a per-sector used table and the number of catalog slots taken. Each function that changes
 * allocation first updates the used table and then calls write_vtoc, which rebuilds the VTOC and
 * its free map from that table. new_dos33_disk must run first, because it sizes the byte vector
 * that every sector pointer indexes. add_file takes sectors from free_sectors and writes lists,
 * data and a catalog entry, delete_file walks the list chain to free them, the *_body helpers
 * prepare bodies, and to_prodos_order reorders a finished image.
 */
#include "dos33_image.hpp"

#include <algorithm>

namespace vl::diskimg {

namespace {

constexpr std::uint8_t volume_number = 254;
constexpr std::uint8_t deleted_marker = 0xFF;
constexpr int boot_tracks = 3;  // DOS keeps itself there: never free in the VTOC

// VTOC fields (track 17 sector 0).
constexpr std::size_t vtoc_catalog_track = 0x01;
constexpr std::size_t vtoc_catalog_sector = 0x02;
constexpr std::size_t vtoc_release = 0x03;
constexpr std::size_t vtoc_volume = 0x06;
constexpr std::size_t vtoc_pairs_per_list = 0x27;
constexpr std::size_t vtoc_last_track = 0x30;
constexpr std::size_t vtoc_direction = 0x31;
constexpr std::size_t vtoc_tracks = 0x34;
constexpr std::size_t vtoc_sectors = 0x35;
constexpr std::size_t vtoc_sector_size = 0x36;
constexpr std::size_t vtoc_free_map = 0x38;  // 4 bytes a track; a set bit is a free sector

// Catalog sector, file entry and track/sector list layouts.
constexpr std::size_t catalog_entries_at = 0x0B;
// An entry is 3 bytes of list track, list sector and type, then 30 name bytes from offset 3, then
// a 2-byte sector count from offset 33: 3 + 30 + 2 = 35.
constexpr std::size_t entry_size = 35;
constexpr std::size_t entry_name_at = 3;
constexpr std::size_t name_length = 30;
constexpr std::size_t entry_length_at = 33;
// Bytes 5-6 of a track/sector list hold, little-endian, the index of the first data sector the
// list covers (0, 122, 244, ...).
constexpr std::size_t list_offset_at = 5;
// Data sector pairs start at 0x0C, two bytes each, so 122 pairs end at 0x0C + 244 = 256 and fill
// the sector exactly.
constexpr std::size_t list_addresses_at = 0x0C;

// Indexed by DOS sector number within a track, this gives the sector's position in ProDOS order.
// DOS sectors 0 and 15 keep their places, and sector 1 moves to position 14.
constexpr std::array<std::uint8_t, 16> prodos_position = {0, 14, 13, 12, 11, 10, 9, 8,
                                                          7, 6,  5,  4,  3,  2,  1, 15};

// Precondition: disk.bytes holds image_bytes, as new_dos33_disk sets, and the address lies within
// 35 tracks of 16 sectors.
std::uint8_t* sector_at(dos33_disk& disk, disk_address address) {
    return disk.bytes.data() + sector_offset(address);
}

// Writes the low byte first and keeps only the low 16 bits, so 0x1234 becomes 34 12 and 0x12345
// becomes 45 23.
void put_le16(std::uint8_t* at, std::size_t value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Catalog names are stored with bit 7 set on every character and padded with 0xA0 to 30 bytes, and
// longer names are cut at 30. For example, "DNG0" becomes C4 CE C7 B0 followed by 26 bytes of
// 0xA0. delete_file compares this same key, so its lookups match the bytes add_file stored.
std::array<std::uint8_t, name_length> name_key(std::string_view name) {
    std::array<std::uint8_t, name_length> key;
    key.fill(0xA0);
    for (std::size_t i = 0; i < key.size() && i < name.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(name[i]) | 0x80);
    }
    return key;
}

// The free sector map follows the used table (the boot tracks always used); sectors 15..8 in the
// first byte of a track's four, 7..0 in the second, highest sector in the top bit.
void write_vtoc(dos33_disk& disk) {
    // Rewrites every field on each call, so repeated calls with the same used table give the same
    // sector.
    std::uint8_t* vtoc = sector_at(disk, {vtoc_track, 0});
    vtoc[vtoc_catalog_track] = vtoc_track;
    // The catalog chain starts at track 17, sector 15, which is how new_dos33_disk links it.
    vtoc[vtoc_catalog_sector] = catalog_sectors;
    vtoc[vtoc_release] = 3;
    vtoc[vtoc_volume] = volume_number;
    vtoc[vtoc_pairs_per_list] = addresses_per_list;
    vtoc[vtoc_last_track] = vtoc_track;
    vtoc[vtoc_direction] = 1;
    vtoc[vtoc_tracks] = track_count;
    vtoc[vtoc_sectors] = sectors_per_track;
    put_le16(vtoc + vtoc_sector_size, sector_bytes);
    for (int track = 0; track < track_count; ++track) {
        std::uint8_t* bits = vtoc + vtoc_free_map + 4 * static_cast<std::size_t>(track);
        // The bytes are cleared before bits are set, so a sector that became used since the last
        // call loses its free bit.
        bits[0] = bits[1] = bits[2] = bits[3] = 0;
        for (int sector = 0; sector < sectors_per_track; ++sector) {
            if (disk.used[track][sector] || track < boot_tracks) continue;
            // Sectors 8-15 go to the first byte and sectors 0-7 to the second, with bit = sector &
            // 7. Sector 9 sets bit 1 of byte 0, and sector 0 sets bit 0 of byte 1. Tracks 0-2 and
            // used sectors stay 0, meaning not free.
            bits[sector >= 8 ? 0 : 1] |= static_cast<std::uint8_t>(1u << (sector & 7));
        }
    }
}

// Free sectors in allocation order within the placement's tracks.
std::vector<disk_address> free_sectors(const dos33_disk& disk, const placement& where) {
    // Track 17 is left out of both runs, so no file sector is placed there whatever the placement
    // says.
    std::vector<int> tracks;
    for (int track = vtoc_track + 1; track < track_count; ++track) tracks.push_back(track);
    for (int track = vtoc_track - 1; track >= 0; --track) tracks.push_back(track);
    std::vector<disk_address> found;
    for (int track : tracks) {
        // Tracks outside the placement are skipped, but the rest keep their allocation order. A
        // first_track above last_track yields no candidates.
        if (track < where.first_track || track > where.last_track) continue;
        // Within a track, sectors are listed from 15 down to 0.
        for (int sector = sectors_per_track - 1; sector >= 0; --sector) {
            if (!disk.used[track][sector]) {
                found.push_back(
                    {static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(sector)});
            }
        }
    }
    return found;
}

std::uint8_t* entry_at(dos33_disk& disk, int slot) {
    return disk.bytes.data() + catalog_entry_offset(slot);
}

}  // namespace

// Uses a linear DOS-order layout: track 17 sector 0 lies at (17 * 16 + 0) * 256 = 69632 (0x11000).
std::size_t sector_offset(disk_address address) {
    return (static_cast<std::size_t>(address.track) * sectors_per_track + address.sector) *
           sector_bytes;
}

// Slots 0-6 sit in sector 15, slots 7-13 in sector 14, and so on down to sector 1, with seven
// 35-byte entries after an 11-byte header. For slot 10: sector 15 - 1 = 14, entry 3, offset (17 *
// 16 + 14) * 256 + 11 + 3 * 35 = 73332. The result is meaningful for slots 0 to 104.
std::size_t catalog_entry_offset(int slot) {
    const disk_address sector = {
        vtoc_track, static_cast<std::uint8_t>(catalog_sectors - slot / entries_per_catalog_sector)};
    return sector_offset(sector) + catalog_entries_at +
           static_cast<std::size_t>(slot % entries_per_catalog_sector) * entry_size;
}

dos33_disk new_dos33_disk() {
    dos33_disk disk;
    disk.bytes.assign(image_bytes, 0);
    // Track 17 holds the VTOC and catalog, so it is marked used.
    disk.used[vtoc_track].fill(true);
    // Bytes 1-2 of each catalog sector point to the next lower sector. Sector 1 gets 0, 0, which
    // ends the chain.
    for (int sector = catalog_sectors; sector >= 1; --sector) {
        std::uint8_t* catalog = sector_at(disk, {vtoc_track, static_cast<std::uint8_t>(sector)});
        catalog[1] = sector > 1 ? vtoc_track : 0;
        catalog[2] = static_cast<std::uint8_t>(sector > 1 ? sector - 1 : 0);
    }
    // In the free map of a new disk, tracks 0-2 and 17 are all used and every other track is fully
    // free.
    write_vtoc(disk);
    return disk;
}

// The range is clamped to tracks 0-34, and a range with first above last marks nothing. Only the
// used table and the VTOC change; file bytes stay as they are.
void reserve_tracks(dos33_disk& disk, int first_track, int last_track) {
    for (int track = std::max(first_track, 0); track <= last_track && track < track_count;
         ++track) {
        disk.used[track].fill(true);
    }
    write_vtoc(disk);
}

bool place_raw(dos33_disk& disk, std::size_t offset, std::span<const std::uint8_t> data) {
    // The test is written as a subtraction after checking offset, so offset + data.size() is never
    // computed and cannot overflow.
    if (offset > disk.bytes.size() || data.size() > disk.bytes.size() - offset) return false;
    // Empty data succeeds without marking any sector.
    if (data.empty()) return true;
    // These are flat sector indices: s maps to track s / 16, sector s % 16. Offset 0x1100 with
    // 0x200 bytes covers indices 17 and 18 (track 1, sectors 1 and 2). A partly covered sector is
    // still marked as a whole.
    const std::size_t first = offset / sector_bytes;
    const std::size_t last = (offset + data.size() - 1) / sector_bytes;
    // Every sector is checked before any is marked, so a failure leaves the disk untouched.
    for (std::size_t s = first; s <= last; ++s) {
        if (disk.used[s / sectors_per_track][s % sectors_per_track]) return false;
    }
    for (std::size_t s = first; s <= last; ++s)
        disk.used[s / sectors_per_track][s % sectors_per_track] = true;
    std::copy(data.begin(), data.end(), disk.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    write_vtoc(disk);
    return true;
}

added_file add_file(dos33_disk& disk, std::string_view name, std::uint8_t type,
                    std::span<const std::uint8_t> body, const placement& where) {
    added_file added;
    const int max_entries = catalog_sectors * entries_per_catalog_sector;
    // Rejects a full catalog (105 slots), an empty or over-long name, and a stride below 1; in
    // each case slot stays -1.
    if (disk.entries >= max_entries || name.empty() || name.size() > name_length ||
        where.stride < 1) {
        return added;
    }
    // Ceiling division. An empty body needs 0 data sectors, but the max below still gives it one
    // list sector.
    const std::size_t data_count = (body.size() + sector_bytes - 1) / sector_bytes;
    // A body of 40000 bytes needs 157 data sectors and (157 + 121) / 122 = 2 lists.
    const std::size_t list_count =
        std::max<std::size_t>(1, (data_count + addresses_per_list - 1) / addresses_per_list);
    const std::vector<disk_address> candidates = free_sectors(disk, where);
    const std::size_t stride = static_cast<std::size_t>(where.stride);
    // take() returns candidates at 0, stride, 2 * stride, ..., so n sectors need index (n - 1) *
    // stride to exist. For example, 157 + 2 = 159 sectors with stride 2 need 317 candidates. The
    // check runs before anything is marked.
    if ((data_count + list_count - 1) * stride >= candidates.size()) return added;

    // Lists and data interleaved in allocation order: a list, then its data.
    std::size_t next = 0;
    // Candidates were collected up front, so marking a sector used here does not change which
    // sectors come next.
    auto take = [&] {
        const disk_address address = candidates[next];
        next += stride;
        disk.used[address.track][address.sector] = true;
        return address;
    };
    // The extra condition forces one pass for an empty body so it still gets its list. A list is
    // taken at data index 0, 122, 244, ..., just before the data it covers.
    for (std::size_t i = 0; i < data_count || added.list_sectors.empty(); ++i) {
        if (i % addresses_per_list == 0) added.list_sectors.push_back(take());
        if (i < data_count) added.data_sectors.push_back(take());
    }

    for (std::size_t l = 0; l < added.list_sectors.size(); ++l) {
        std::uint8_t* list = sector_at(disk, added.list_sectors[l]);
        std::fill_n(list, sector_bytes, 0);
        // The last list keeps 0, 0 in bytes 1-2 from the fill, which ends the chain.
        if (l + 1 < added.list_sectors.size()) {
            list[1] = added.list_sectors[l + 1].track;
            list[2] = added.list_sectors[l + 1].sector;
        }
        put_le16(list + list_offset_at, l * addresses_per_list);
        for (std::size_t a = 0; a < addresses_per_list; ++a) {
            const std::size_t index = l * addresses_per_list + a;
            // Unused pairs of the last list stay zero.
            if (index >= data_count) break;
            list[list_addresses_at + 2 * a] = added.data_sectors[index].track;
            list[list_addresses_at + 2 * a + 1] = added.data_sectors[index].sector;
        }
    }
    for (std::size_t d = 0; d < data_count; ++d) {
        std::uint8_t* data = sector_at(disk, added.data_sectors[d]);
        std::fill_n(data, sector_bytes, 0);
        const std::size_t from = d * sector_bytes;
        // The last sector takes the remaining bytes, and the rest of it stays zero from the fill.
        const std::size_t count = std::min(sector_bytes, body.size() - from);
        std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(from), count, data);
    }

    // Slots are handed out in order and are not reused, even after delete_file.
    added.slot = disk.entries++;
    std::uint8_t* entry = entry_at(disk, added.slot);
    entry[0] = added.list_sectors[0].track;
    entry[1] = added.list_sectors[0].sector;
    entry[2] = type;
    const auto key = name_key(name);
    std::copy(key.begin(), key.end(), entry + entry_name_at);
    // A 40000-byte body records 2 + 157 = 159 sectors here.
    put_le16(entry + entry_length_at, added.list_sectors.size() + added.data_sectors.size());
    write_vtoc(disk);
    return added;
}

bool delete_file(dos33_disk& disk, std::string_view name) {
    const auto key = name_key(name);
    // Only slots below disk.entries are searched, and the first live entry whose 30 name bytes
    // match is the one deleted.
    for (int slot = 0; slot < disk.entries; ++slot) {
        std::uint8_t* entry = entry_at(disk, slot);
        if (entry[0] == deleted_marker ||
            !std::equal(key.begin(), key.end(), entry + entry_name_at)) {
            continue;
        }
        // Free the list and data sectors; the chain is known to be well formed
        // because this writer made it.
        disk_address list = {entry[0], entry[1]};
        // The chain ends at a link whose track is 0, as add_file leaves in the last list.
        while (list.track != 0) {
            disk.used[list.track][list.sector] = false;
            const std::uint8_t* bytes = sector_at(disk, list);
            for (std::size_t a = 0; a < addresses_per_list; ++a) {
                const disk_address data = {bytes[list_addresses_at + 2 * a],
                                           bytes[list_addresses_at + 2 * a + 1]};
                // Zero pairs, the unfilled slots of the last list, are skipped.
                if (data.track != 0) disk.used[data.track][data.sector] = false;
            }
            list = {bytes[1], bytes[2]};
        }
        // With 0xFF in byte 0, later searches skip the entry, so deleting the same name again
        // returns false.
        entry[entry_name_at + name_length - 1] = entry[0];
        entry[0] = deleted_marker;
        write_vtoc(disk);
        return true;
    }
    return false;
}

// The length is stored modulo 65536 by put_le16. For example, 100 bytes of data give 64 00
// followed by the data, 102 bytes in all.
std::vector<std::uint8_t> basic_body(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> body(2);
    put_le16(body.data(), data.size());
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

// For example, 300 bytes loaded at 0x4000 start with 00 40 2C 01.
std::vector<std::uint8_t> binary_body(std::uint16_t address, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> body(4);
    put_le16(body.data(), address);
    put_le16(body.data() + 2, data.size());
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

std::vector<std::uint8_t> relocatable_body(std::uint16_t address,
                                           std::span<const std::uint8_t> data) {
    // Bytes 4-5 stay zero from the vector's initialisation.
    std::vector<std::uint8_t> body(6);
    put_le16(body.data(), address);
    put_le16(body.data() + 2, data.size());
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

std::vector<std::uint8_t> to_prodos_order(std::span<const std::uint8_t> dos_order) {
    // Starting from a full copy is what keeps a trailing partial track as it was.
    std::vector<std::uint8_t> out(dos_order.begin(), dos_order.end());
    const std::size_t track_size = sectors_per_track * sector_bytes;
    // Each DOS sector s of a track is copied to slot prodos_position[s] of the same track in out.
    for (std::size_t track = 0; track < dos_order.size() / track_size; ++track) {
        for (std::size_t sector = 0; sector < sectors_per_track; ++sector) {
            std::copy_n(
                dos_order.begin() +
                    static_cast<std::ptrdiff_t>(track * track_size + sector * sector_bytes),
                sector_bytes,
                out.begin() + static_cast<std::ptrdiff_t>(track * track_size +
                                                          prodos_position[sector] * sector_bytes));
        }
    }
    return out;
}

}  // namespace vl::diskimg
