// Writing the demo world and sheets into a folder: the files of all four ports
// and the three shape sheets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "world.hpp"

namespace vldemo {

// Whole-file write; false (after a message) on any failure, also at close.
bool write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The room records with every tile code (map cells, trick replacement tiles,
// enemy tiles) replaced by a code that the PC-9801 / X68000 translation turns
// back into it. Positions stay. Empty (after a message) if a code has no such
// preimage.
std::vector<std::uint8_t> rooms_in_fat_codes(std::span<const std::uint8_t> rooms);

// The eight PC/AT dungeon files VESPAR.DNG .. UMBRE.DNG.
bool write_pc_files(const std::filesystem::path& folder, const world& w);
// The Apple II disk in DOS order: rooms raw in tracks 0-10, levels as DOS 3.3
// files DNG0-DNG7. Empty (after a message) when they do not fit.
std::vector<std::uint8_t> apple_disk_for(const world& w);
// The PC-9801 / X68000 FAT12 volume holding ROOMMAP.BIN and DUNGEON.BIN. Empty
// (after a message) when they do not fit.
std::vector<std::uint8_t> fat_volume_for(const world& w);
// The PC-9801 ".fdi" (header + FAT12 volume) and X68000 ".xdf" (bare volume).
bool write_fat_images(const std::filesystem::path& fdi_path, const std::filesystem::path& xdf_path,
                      std::span<const std::uint8_t> volume);

// The Apple II disk (DOS order) and the FAT volume in every disk-image
// container the programs read, into folder: vldozezovure.po (the plain image
// in ProDOS order), .nib, .woz (WOZ 2), .woz1.woz, .2mg (DOS order),
// .po.2mg (ProDOS order), .nib.2mg; VL_Talmera.hdm, .d88, .dim, .r0.nfd,
// .r1.nfd.
bool write_containers(const std::filesystem::path& folder, std::span<const std::uint8_t> apple,
                      std::span<const std::uint8_t> volume);

// A sheet of room_palette indices written at the given bit count (1, 4, 8,
// 16, 24 or 32); the mask sheet as a 1-bit black and white bitmap.
bool write_sheet(const std::filesystem::path& path, int width, int height,
                 const std::vector<std::uint8_t>& indices, int bits);
bool write_mask(const std::filesystem::path& path, int width, int height,
                const std::vector<std::uint8_t>& mask);

}  // namespace vldemo
