// Reader of the FAT12 volumes on PC-9801 and X68000 floppy images: fixed
// geometry (1024-byte sectors, one sector per cluster), root directory only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "gamedata.hpp"

namespace vl {

// clang-format off
struct fat_image {
    std::int32_t base_offset = 0;            // volume start inside the image file
    std::int32_t image_size = 0;             // bytes of the image file
    std::vector<std::uint8_t> image_bytes;   // the whole image file
    std::int32_t entry_count = 0;            // decoded allocation table entries
    std::vector<std::int32_t> fat_entries;   // fat_entries[n]: cluster after cluster n
};
// clang-format on

// Loads the image file and decodes the allocation table. 0, or -1 (record zeroed).
// Nothing is ever read outside the image: a volume too short to hold its table
// entries or the whole root directory (11264 bytes from base_offset), or a
// negative base offset, fails with "can't get fat". A file of 2 GiB or more
// cannot be described by image_size and fails with "memory exhaust!".
int open_fat_image(fat_image& image, const char* path, std::int32_t base_offset);
// The same on an image already in memory; path is used only in messages. Empty
// bytes fail with "read error", as an empty file does.
int open_fat_image_bytes(fat_image& image, std::vector<std::uint8_t> bytes, const char* path,
                         std::int32_t base_offset);

// Decodes entry_count entries of the first allocation table. 0, or -1. A
// negative count prints "memory exhaust!" without a line end; a table that
// would run past the image fails without a message.
int decode_fat12(std::span<const std::uint8_t> image_bytes, std::int32_t base_offset,
                 std::int32_t& entry_count, std::vector<std::int32_t>& fat_entries);

// 11-character directory form of name plus a terminating NUL. 0, or -1.
int to_fat_name(char (&destination)[12], std::string_view name);

// Copies destination.size() bytes of the named root directory file. 0, or -1.
// A cluster that passes the entry_count check but whose bytes lie past the
// image's end fails with "fat error", like one outside 2 .. entry_count - 1.
int read_fat_file(const fat_image& image, std::string_view name,
                  std::span<std::uint8_t> destination);

void close_fat_image(fat_image& image);

int load_room_data_fat(const char* image_path, std::string_view file_name, std::int32_t base_offset,
                       room_data_span room_data);
int load_level_data_fat(const char* image_path, std::string_view file_name,
                        std::int32_t base_offset, level_data_span level_data);

}  // namespace vl
