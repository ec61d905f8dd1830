// Writer of Apple II DOS 3.3 floppy images (35 tracks of 16 sectors of 256
// bytes), for test fixtures and demo data.
//
// A disk starts as a freshly initialised one: VTOC at track 17 sector 0 and an
// empty catalog chain from track 17 sector 15 down to sector 1. Files are added
// with real track/sector lists; the image is kept in DOS sector order, and
// to_prodos_order gives the same disk in ProDOS order.
//
//     dos33_disk disk = new_dos33_disk();
//     reserve_tracks(disk, 0, 10);              // keep raw data out of the way
//     add_file(disk, "DNG0", file_type_binary, binary_body(0x4000, levels));
//     write_file(path, disk.bytes);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vl::diskimg {

inline constexpr std::size_t sector_bytes = 256;
inline constexpr int sectors_per_track = 16;
inline constexpr int track_count = 35;
inline constexpr std::size_t image_bytes =
    track_count * sectors_per_track * sector_bytes;  // 143360
inline constexpr int vtoc_track = 17;
inline constexpr int catalog_sectors = 15;  // track 17, sectors 15 down to 1
inline constexpr int entries_per_catalog_sector = 7;
inline constexpr int addresses_per_list = 122;

// Type bytes of the catalog (bit 7 is the lock flag).
inline constexpr std::uint8_t file_type_text = 0x00;
inline constexpr std::uint8_t file_type_integer = 0x01;
inline constexpr std::uint8_t file_type_applesoft = 0x02;
inline constexpr std::uint8_t file_type_binary = 0x04;
inline constexpr std::uint8_t file_type_relocatable = 0x10;

struct disk_address {
    std::uint8_t track = 0;
    std::uint8_t sector = 0;
    friend bool operator==(const disk_address&, const disk_address&) = default;
};

struct dos33_disk {
    std::vector<std::uint8_t> bytes;                       // the image, DOS order
    std::array<std::array<bool, 16>, track_count> used{};  // [track][sector]
    int entries = 0;                                       // catalog slots taken
};

// Where data and list sectors may go, and how far apart consecutive ones lie.
struct placement {
    int first_track = 3;  // tracks 0-2 hold the DOS boot image on a real disk
    int last_track = track_count - 1;
    int stride = 1;  // 1: next free sector; n: skip n - 1 free sectors between
};

struct added_file {
    int slot = -1;  // catalog slot (0 = first entry), -1 on failure
    std::vector<disk_address> list_sectors;
    std::vector<disk_address> data_sectors;
};

// A freshly initialised disk: VTOC, empty catalog chain, track 17 used. Tracks
// 0-2 (DOS's own on a real disk) are never free in the VTOC but get no file
// unless a placement asks for them, and place_raw may fill them.
dos33_disk new_dos33_disk();

// Marks tracks first..last (inclusive) as used, so that no file is put there.
void reserve_tracks(dos33_disk& disk, int first_track, int last_track);
// Copies raw bytes to an image offset and marks the sectors they cover as used.
// false (nothing written) when they do not fit or touch a used sector.
bool place_raw(dos33_disk& disk, std::size_t offset, std::span<const std::uint8_t> data);

// Adds a file whose data sectors hold body exactly as given (see the *_body
// helpers for the headers of typed files) in the next free catalog slot. Names
// have at most 30 characters. Sectors are taken in the order DOS 3.3 uses
// (tracks 18 up to 34, then 16 down to 0, sectors 15 down to 0 in each), limited
// to the placement's tracks; each list sector is taken just before the data
// sectors it lists. The entry's length in sectors counts list and data sectors.
// slot -1 (disk unchanged) when the catalog or the allowed tracks are full.
added_file add_file(dos33_disk& disk, std::string_view name, std::uint8_t type,
                    std::span<const std::uint8_t> body, const placement& where = {});

// Deletes a file the way DOS 3.3 does: the first list track moves to the last
// name byte, 0xFF takes its place, and the file's sectors are freed in the VTOC
// (their contents stay). false when no entry has the name.
bool delete_file(dos33_disk& disk, std::string_view name);

// First-sector contents of typed files: a BASIC program's length word, a binary
// file's load address and length, a relocatable file's address, length and a
// zero word; each followed by the data.
std::vector<std::uint8_t> basic_body(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> binary_body(std::uint16_t address, std::span<const std::uint8_t> data);
std::vector<std::uint8_t> relocatable_body(std::uint16_t address,
                                           std::span<const std::uint8_t> data);

// Image offset of a sector (DOS order) and of a catalog entry by slot.
std::size_t sector_offset(disk_address address);
std::size_t catalog_entry_offset(int slot);

// The same disk in ProDOS sector order; a trailing partial track is copied as
// it stands.
std::vector<std::uint8_t> to_prodos_order(std::span<const std::uint8_t> dos_order);

}  // namespace vl::diskimg
