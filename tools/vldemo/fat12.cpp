/*
 * Builds a complete FAT12 floppy image in memory, plus a matching .fdi header. make_fat12_volume
 * zero-fills the image and writes the boot sector's parameter block. It then marks the two
 * reserved entries in both FAT copies and writes a volume-label entry followed by one
 * root-directory entry per file. Each file's bytes go into consecutive clusters, chained in both
 * FATs. put16 and put32 write little-endian values, set_fat_entry packs 12-bit entries and
 * directory_name builds the 11-byte padded name. Any failure returns an empty vector rather than a
 * partial image.
 */
#include "fat12.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace vldemo {
namespace {

constexpr std::size_t sector_bytes = 1024;
constexpr std::size_t total_sectors = 1232;
constexpr std::size_t fat_offset = 1024;     // after the one reserved sector
constexpr std::size_t fat_bytes = 2 * 1024;  // two sectors per FAT
constexpr std::size_t root_offset = 5120;    // after both FATs
constexpr std::size_t root_entries = 192;
constexpr std::size_t data_offset = 11264;  // cluster 2
// (1,261,568 - 11,264) / 1024 = 1221 data sectors, so clusters run from 2 to 1222 and last_cluster
// is 1222.
constexpr std::size_t last_cluster =
    2 + (total_sectors * sector_bytes - data_offset) / sector_bytes - 1;

void put16(std::vector<std::uint8_t>& bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// FAT12 packs two 12-bit entries into three bytes, low nibble first.
void set_fat_entry(std::vector<std::uint8_t>& bytes, std::size_t fat, std::size_t cluster,
                   unsigned value) {
    // Entry n starts at byte n * 3 / 2: cluster 4 fills byte 6 and the low nibble of byte 7, and
    // cluster 5 fills the high nibble of byte 7 and all of byte 8.
    const std::size_t at = fat + cluster * 3 / 2;
    if (cluster % 2 == 0) {
        bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
        // The high nibble of the second byte belongs to the following odd entry, so it is kept.
        bytes[at + 1] = static_cast<std::uint8_t>((bytes[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
    } else {
        // The low nibble of the first byte belongs to the preceding even entry, so it is kept.
        bytes[at] = static_cast<std::uint8_t>((bytes[at] & 0x0F) | ((value & 0x0F) << 4));
        bytes[at + 1] = static_cast<std::uint8_t>((value >> 4) & 0xFF);
    }
}

// "ROOMMAP.BIN" -> "ROOMMAP BIN"; false if it does not fit 8.3.
bool directory_name(const std::string& name, std::array<std::uint8_t, 11>& out) {
    out.fill(' ');
    const auto dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    // A name without a dot gets an empty extension, and "A.B.C" fails because its extension "B.C"
    // still holds a dot. Case and characters are not checked.
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
        return false;
    std::copy(base.begin(), base.end(), out.begin());
    std::copy(ext.begin(), ext.end(), out.begin() + 8);
    return true;
}

// A fixed time stamp (1987-06-01 12:00) so that the images are reproducible.
constexpr unsigned fat_date = ((1987 - 1980) << 9) | (6 << 5) | 1;
// Hours sit in bits 11 to 15, with minutes and seconds left zero.
constexpr unsigned fat_time = 12 << 11;

}  // namespace

std::vector<std::uint8_t> make_fat12_volume(const std::string& label,
                                            std::span<const fat_file> files) {
    // Zero fill leaves unused FAT entries free and unused directory slots and clusters empty.
    std::vector<std::uint8_t> v(fat_volume_bytes, 0);

    // Boot sector with a BIOS parameter block describing the fixed geometry,
    // so that general tools (mtools) can read the volume too.
    constexpr std::array<std::uint8_t, 11> jump_and_oem = {0xEB, 0x3C, 0x90, 'V', 'L', 'D',
                                                           'E',  'M',  'O',  ' ', ' '};
    std::copy(jump_and_oem.begin(), jump_and_oem.end(), v.begin());
    put16(v, 11, sector_bytes);
    v[13] = 1;        // sectors per cluster
    put16(v, 14, 1);  // reserved sectors
    v[16] = 2;        // FATs
    put16(v, 17, root_entries);
    put16(v, 19, total_sectors);
    v[21] = 0xFE;              // media
    put16(v, 22, 2);           // sectors per FAT
    put16(v, 24, 8);           // sectors per track
    put16(v, 26, 2);           // heads
    v[38] = 0x29;              // extended boot signature
    put32(v, 39, 0x19870601);  // volume id
    std::array<std::uint8_t, 11> label_name{};
    label_name.fill(' ');
    // The label is cut to 11 characters and padded with spaces. The same bytes serve the boot
    // sector and the root label entry.
    std::copy_n(label.begin(), std::min<std::size_t>(label.size(), 11), label_name.begin());
    std::copy(label_name.begin(), label_name.end(), v.begin() + 43);
    constexpr std::array<std::uint8_t, 8> fs_type = {'F', 'A', 'T', '1', '2', ' ', ' ', ' '};
    std::copy(fs_type.begin(), fs_type.end(), v.begin() + 54);
    v[510] = 0x55;
    v[511] = 0xAA;

    // Both FAT copies always receive identical entries. Entry 0 carries 0xF00 joined with the
    // media byte.
    for (std::size_t fat : {fat_offset, fat_offset + fat_bytes}) {
        set_fat_entry(v, fat, 0, 0xFFE);  // media byte 0xFE in entry 0
        set_fat_entry(v, fat, 1, 0xFFF);
    }

    // The label takes the first root slot, so at most 191 files fit.
    std::size_t slot = root_offset;
    std::copy(label_name.begin(), label_name.end(), v.begin() + static_cast<std::ptrdiff_t>(slot));
    v[slot + 11] = 0x08;  // volume label
    put16(v, slot + 22, fat_time);
    put16(v, slot + 24, fat_date);
    slot += 32;

    std::size_t cluster = 2;
    for (const fat_file& file : files) {
        std::array<std::uint8_t, 11> name{};
        if (!directory_name(file.name, name)) return {};
        if (slot >= root_offset + root_entries * 32) return {};
        // Rounds up: a 1500-byte file needs 2 clusters, an empty file 0, and its start cluster is
        // then written as 0.
        const std::size_t clusters = (file.content.size() + sector_bytes - 1) / sector_bytes;
        if (cluster + clusters > last_cluster + 1) return {};

        std::copy(name.begin(), name.end(), v.begin() + static_cast<std::ptrdiff_t>(slot));
        v[slot + 11] = 0x20;  // archive
        put16(v, slot + 22, fat_time);
        put16(v, slot + 24, fat_date);
        put16(v, slot + 26, clusters == 0 ? 0 : static_cast<unsigned>(cluster));
        put32(v, slot + 28, static_cast<std::uint32_t>(file.content.size()));
        slot += 32;

        for (std::size_t i = 0; i < clusters; ++i) {
            const std::size_t n = cluster + i;
            // Each entry points to the next cluster. The last one holds 0xFFF to end the chain.
            const unsigned next = i + 1 < clusters ? static_cast<unsigned>(n + 1) : 0xFFF;
            for (std::size_t fat : {fat_offset, fat_offset + fat_bytes})
                set_fat_entry(v, fat, n, next);
            const std::size_t from = i * sector_bytes;
            // Only the last cluster is partial: for 1500 bytes the second pass copies 476 bytes
            // from offset 1024, and the rest stays zero.
            const std::size_t length = std::min(sector_bytes, file.content.size() - from);
            std::copy_n(
                file.content.begin() + static_cast<std::ptrdiff_t>(from), length,
                v.begin() + static_cast<std::ptrdiff_t>(data_offset + (n - 2) * sector_bytes));
        }
        cluster += clusters;
    }
    return v;
}

std::vector<std::uint8_t> make_fdi_header() {
    std::vector<std::uint8_t> header(fdi_header_bytes, 0);
    // reserved, disk type (2HD), header size, data size, sector size,
    // sectors per track, heads, cylinders
    constexpr std::array<std::uint32_t, 8> fields = {0, 0x90, 4096, 1261568, 1024, 8, 2, 77};
    // Eight little-endian words fill bytes 0 to 31, and the rest of the header stays zero.
    for (std::size_t i = 0; i < fields.size(); ++i) put32(header, 4 * i, fields[i]);
    return header;
}

}  // namespace vldemo
