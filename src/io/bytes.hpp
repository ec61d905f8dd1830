// Values in a bounded byte view, assembled and split byte by byte so that the
// host's byte order never matters. Most file formats of the project (bitmaps,
// FAT volumes, Apple II images) store their numbers little-endian; PNG stores
// them big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vl {

// The value at offset at, or 0 when it does not lie wholly inside bytes.
constexpr std::uint16_t load_le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 2) return 0;
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

constexpr std::uint32_t load_le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 4) return 0;
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

constexpr std::uint32_t load_be32(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 4) return 0;
    return static_cast<std::uint32_t>(bytes[at]) << 24 |
           static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 3]);
}

// Stores value at offset at; stores nothing when it would not lie wholly inside bytes.
constexpr void store_le16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
    if (at > bytes.size() || bytes.size() - at < 2) return;
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

constexpr void store_le32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    if (at > bytes.size() || bytes.size() - at < 4) return;
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace vl
