// Reader of the FAT12 volumes on PC-9801 and X68000 floppy images: fixed
// geometry (1024-byte sectors, one sector per cluster), root directory only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failure.hpp"
#include "gamedata.hpp"

namespace vl {

// clang-format off
struct fat_image {
    std::int32_t base_offset = 0;            // volume start inside the image file
    std::vector<std::uint8_t> image_bytes;   // the whole image file, under 2 GiB
    std::vector<std::int32_t> fat_entries;   // fat_entries[n]: cluster after cluster n
    std::vector<bool> unreadable;            // per volume sector: no good copy in the container
    std::string image_name;                  // names the image in unreadable-sector lines
};
// clang-format on

// Loads the image file and decodes the allocation table. Nothing is ever read
// outside the image: a volume too short to hold its table entries or the whole
// root directory (11264 bytes from base_offset), or a negative base offset,
// fails with "can't get fat". A file of 2 GiB or more fails with "memory exhaust!".
result<fat_image> open_fat_image(const std::string& path, std::int32_t base_offset);
// The same on an image already in memory; path is used only in messages. Empty
// bytes fail with "read error", as an empty file does. unreadable flags the
// volume's sectors that its container could not deliver (empty: all good); a
// read that needs one of them fails with the sector's line, and so does an open
// whose allocation table lies in one.
result<fat_image> open_fat_image_bytes(std::vector<std::uint8_t> bytes, const std::string& path,
                                       std::int32_t base_offset, std::vector<bool> unreadable = {});

// Whether the root directory names the file; false also for a name that does
// not fit 8 + 3 characters and when the search meets an unreadable sector.
bool has_fat_file(const fat_image& image, std::string_view name);

// What the root directory holds: the volume label (empty when it has none)
// and the names of its files and folders ("ROOMMAP.BIN"), in directory order.
// Deleted entries and long-name pieces are left out; the walk stops at the
// first never-used entry or an unreadable sector.
struct fat_root_listing {
    std::string label;
    std::vector<std::string> names;
};
fat_root_listing list_fat_root(const fat_image& image);

// The entries of the first allocation table, one for every whole sector from
// the volume's start to the image's end. A negative count fails with
// "memory exhaust!" without a line end (the caller's line follows on the same
// line); a table that would run past the image fails without a line.
result<std::vector<std::int32_t>> decode_fat12(std::span<const std::uint8_t> image_bytes,
                                               std::int32_t base_offset);

// The 11-character directory form of name, or nothing when name has more than
// eight characters before its dot or more than three after it.
std::optional<std::array<char, 11>> to_fat_name(std::string_view name);

// Copies destination.size() bytes of the named root directory file; the
// success value holds the "file size mismatch" line of a longer file. A
// cluster that passes the table's size check but whose bytes lie past the
// image's end fails with "fat error", like one outside 2 .. entries - 1. A
// directory or data sector that is unreadable fails with its own line.
result<warning_lines> read_fat_file(const fat_image& image, std::string_view name,
                                    std::span<std::uint8_t> destination);

}  // namespace vl
