// Reader of Apple II DOS 3.3 floppy images (16 sectors of 256 bytes a track)
// in DOS 3.3 or ProDOS sector order.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failure.hpp"
#include "gamedata.hpp"

namespace vl {

using sector_map = std::array<std::uint8_t, 16>;
inline constexpr sector_map dos_sector_map = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
inline constexpr sector_map prodos_sector_map = {0, 14, 13, 12, 11, 10, 9, 8,
                                                 7, 6,  5,  4,  3,  2,  1, 15};

struct disk_address {
    std::uint8_t track = 0;
    std::uint8_t sector = 0;
};

struct ts_list {
    disk_address next;                // 0 track ends the chain
    std::uint16_t sector_offset = 0;  // file sector index of addresses[0]
    std::array<disk_address, 122> addresses{};
};

struct catalog_entry {
    std::vector<ts_list> chain;           // empty: deleted, length 0, or not read
    disk_address first_list;              // track 255 marks a deleted file
    std::uint8_t type = 0;                // bit 7 is the lock flag
    std::array<std::uint8_t, 30> name{};  // high-bit characters, 0xA0 filled
    std::uint16_t length = 0;             // in sectors, list sectors included
};

struct catalog_sector {
    disk_address next;  // 0 track ends the catalog
    std::array<catalog_entry, 7> entries{};
};

struct apple_image {
    std::vector<catalog_sector> catalog;  // in the order the walk read them
    const sector_map* map = &dos_sector_map;
    sector_order order = order_auto;
    std::int32_t image_size = 0;
    std::int32_t track_count = 0;  // whole tracks: image_size / 4096
    std::vector<std::uint8_t> image_bytes;
    std::vector<bool> unreadable;  // per 256 bytes of the image: no good copy in the container
    std::string image_name;        // names the image in unreadable-sector lines
};

// Loads the file and decodes catalog and track/sector lists. Damaged lists do
// not fail the open: their lines, "can't get track/sector list" last, come
// with the image as warnings.
result<with_warnings<apple_image>> open_apple_image(const std::string& path, sector_order order);
// The same on an image already in memory; path is used only in messages.
// unreadable flags the image's sectors, in file order, that its container could
// not deliver (empty: all good). Reading one fails with the sector's line: in
// the catalog it ends the walk, in a track/sector list its chain, in a file's
// data the read.
result<with_warnings<apple_image>> open_apple_image_bytes(std::vector<std::uint8_t> bytes,
                                                          const std::string& path,
                                                          sector_order order,
                                                          std::vector<bool> unreadable = {});

// How a logical Apple II image reads as a DOS 3.3 disk.
struct apple_catalog_check {
    sector_order order = order_dos;  // the order to read it in
    bool catalog_reads = false;      // a DOS 3.3 VTOC, and the catalog walk completes
    bool game_files = false;         // the catalog names every file of dungeon_table's a2_file
};

// Tries the orders asked for (order_auto: DOS 3.3 order, then ProDOS order)
// and gives the first under which the catalog and every game file read, else
// the one under which the catalog walks the most sectors, else the first order tried. The
// VTOC (track 17 sector 0, the same place in both orders) must say 16 sectors
// of 256 bytes and 122 pairs a list, so that random bytes are no catalog.
apple_catalog_check check_apple_catalog(std::span<const std::uint8_t> image, sector_order asked,
                                        const std::vector<bool>& unreadable = {});

const catalog_entry* find_apple_file(const apple_image& image, std::string_view name);

// Copies at most buffer.size() bytes of the named file and gives the count
// copied, with the "file size mismatch" line of a stored length that differs
// from the buffer's. Deleted, empty and unreadable files fail without a line,
// a file with a data sector its container could not deliver with that sector's.
result<with_warnings<std::size_t>> read_apple_file(const apple_image& image, std::string_view name,
                                                   std::span<std::uint8_t> buffer);

}  // namespace vl
