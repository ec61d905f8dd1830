// Writers of the PC-9801 / X68000 2HD containers D88, DIM and NFD (r0, r1),
// for test fixtures and demo data. Each takes the logical FAT12 volume, 77
// cylinders x 2 heads x 8 sectors of 1024 bytes (1,261,568 bytes), sector
// (c, h, r) at ((c * 2 + h) * 8 + r - 1) * 1024, and returns the file's bytes;
// an empty vector when the volume has another size.
//
//     d88_options options;
//     options.sector_order = {1, 4, 7, 2, 5, 8, 3, 6};   // interleaved tracks
//     options.changes.push_back({.cylinder = 3, .head = 1, .sector = 5, .status = 0xB0});
//     write_file(path, write_d88(volume, options));
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vl::diskimg {

inline constexpr std::size_t fat_volume_bytes = 77 * 2 * 8 * 1024;  // 1,261,568

// A sector of a D88 written differently from a good copy.
struct d88_sector_change {
    int cylinder = 0;
    int head = 0;
    int sector = 1;           // R, 1 to 8
    std::uint8_t status = 0;  // the record's status byte (0: read without error)
    bool deleted = false;     // written with a deleted-data mark
    bool left_out = false;    // no record at all
};

struct d88_options {
    std::string name = "VALORN";  // up to 16 characters
    std::uint8_t media = 0x20;    // 0x20: 2HD; real files also hold 0x00
    bool write_protected = false;
    bool short_table = false;  // the old 160-entry track table (header of 672 bytes)
    // R of the records of each track in file order; empty: 1 to 8.
    std::vector<int> sector_order;
    std::vector<d88_sector_change> changes;
    std::vector<int> absent_tracks;  // cylinder * 2 + head: offset 0, no records
    // Bytes of further disks (e.g. another write_d88) put after this one.
    std::vector<std::uint8_t> appended;
};

std::vector<std::uint8_t> write_d88(std::span<const std::uint8_t> volume,
                                    const d88_options& options = {});

struct dim_options {
    std::uint8_t media = 0x00;       // 0x00: 2HD
    std::vector<int> absent_tracks;  // cylinder * 2 + head: flag 0, not stored
    std::string comment;             // up to 60 characters
};

std::vector<std::uint8_t> write_dim(std::span<const std::uint8_t> volume,
                                    const dim_options& options = {});

// Plain, error-free sectors: r0 with its fixed table of 163 tracks x 26 slots,
// r1 with a table per track.
std::vector<std::uint8_t> write_nfd_r0(std::span<const std::uint8_t> volume);
std::vector<std::uint8_t> write_nfd_r1(std::span<const std::uint8_t> volume);

}  // namespace vl::diskimg
