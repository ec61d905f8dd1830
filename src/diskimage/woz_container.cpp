// WOZ 1 and WOZ 2: a 12-byte header (magic, FF 0A 0D 0A, CRC-32 of the rest),
// then chunks; INFO says what the disk is, TMAP which TRK holds each quarter
// track, TRKS the tracks as bit streams. Whole tracks are decoded from the
// 16-sector GCR layout into a DOS-order image.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "bytes.hpp"
#include "gcr_disk.hpp"

namespace vl::detail {

namespace {

constexpr std::size_t woz_header = 12;
constexpr std::size_t chunk_header = 8;
constexpr std::size_t info_size = 60;
constexpr std::size_t tmap_size = 160;
constexpr std::uint8_t no_track = 0xFF;
constexpr std::size_t woz1_trk_size = 6656;
constexpr std::size_t woz1_bits_bytes = 6646;
constexpr std::size_t woz1_bit_count_at = 6648;
constexpr std::size_t woz2_trk_entries = 160;
constexpr std::size_t woz2_trk_entry = 8;
constexpr std::size_t woz_block = 512;
// A 5.25-inch track turning at 300 rpm holds about 51,200 bit cells of 4
// microseconds; a count far beyond that is no disk track, and bounding it
// bounds the decoding's work on a file whose tracks all share one huge TRK.
constexpr std::uint64_t max_track_bits = 131072;

// CRC-32 tables for eight bytes a step ("slicing by 8"): crc_tables[0] is the
// usual byte table, crc_tables[n][i] the CRC of byte i followed by n zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> crc_tables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        tables[0][i] = crc;
    }
    for (std::size_t n = 1; n < tables.size(); ++n) {
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint32_t previous = tables[n - 1][i];
            tables[n][i] = (previous >> 8) ^ tables[0][previous & 0xFF];
        }
    }
    return tables;
}();

// The standard reflected CRC-32 (polynomial 0xEDB88320, as zlib's crc32).
std::uint32_t crc32(byte_view bytes) {
    const auto& t = crc_tables;
    std::uint32_t crc = 0xFFFFFFFFu;
    std::size_t i = 0;
    for (; bytes.size() - i >= 8; i += 8) {
        const std::uint32_t low = crc ^ load_le32(bytes, i);
        const std::uint32_t high = load_le32(bytes, i + 4);
        crc = t[7][low & 0xFF] ^ t[6][low >> 8 & 0xFF] ^ t[5][low >> 16 & 0xFF] ^ t[4][low >> 24] ^
              t[3][high & 0xFF] ^ t[2][high >> 8 & 0xFF] ^ t[1][high >> 16 & 0xFF] ^
              t[0][high >> 24];
    }
    for (; i < bytes.size(); ++i) crc = t[0][(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

struct woz_chunk {
    std::size_t header = 0;  // where the chunk's id is; 0 when the file has none
    std::size_t size = 0;
    std::size_t data() const { return header + chunk_header; }
    bool present() const { return header != 0; }
};

struct woz_chunks {
    woz_chunk info, tmap, trks, flux;
};

std::string chunk_id(byte_view file, std::size_t at) {
    std::string id;
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = static_cast<char>(file[at + i]);
        id += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return id;
}

// Every chunk from the header on, each inside the file; the first of each kind
// the reader needs.
result<woz_chunks> walk_chunks(byte_view file, const char* what, const std::string& image_name) {
    woz_chunks chunks;
    std::size_t at = woz_header;
    while (at < file.size()) {
        if (file.size() - at < chunk_header) {
            return damaged_image(image_name, "%s ends inside a chunk header", what);
        }
        const std::string id = chunk_id(file, at);
        const std::size_t size = load_le32(file, at + 4);
        if (size > file.size() - at - chunk_header) {
            return damaged_image(image_name, "%s chunk '%s' runs past the end of the file", what,
                                 id.c_str());
        }
        woz_chunk* kind = id == "INFO"   ? &chunks.info
                          : id == "TMAP" ? &chunks.tmap
                          : id == "TRKS" ? &chunks.trks
                          : id == "FLUX" ? &chunks.flux
                                         : nullptr;
        if (kind != nullptr && !kind->present()) *kind = {at, size};
        at += chunk_header + size;
    }
    if (!chunks.info.present() || !chunks.tmap.present() || !chunks.trks.present()) {
        return damaged_image(image_name, "%s lacks one of its INFO, TMAP and TRKS chunks", what);
    }
    if (chunks.info.size < info_size || chunks.tmap.size < tmap_size) {
        return damaged_image(image_name, "%s INFO or TMAP chunk is too short", what);
    }
    return chunks;
}

// The INFO fields that decide whether the disk can be read at all.
std::optional<failure> check_info(byte_view file, const woz_chunks& chunks, bool woz2,
                                  const char* what, const std::string& image_name) {
    const std::size_t info = chunks.info.data();
    const unsigned version = file[info];
    if (version == 0 || (woz2 && version < 2)) {
        return damaged_image(image_name, "%s INFO version %u", what, version);
    }
    const unsigned disk_type = file[info + 1];
    if (disk_type == 2) {
        return unsupported_image(image_name,
                                 "%s of a 3.5-inch disk (only 5.25-inch disks can be read)", what);
    }
    if (disk_type != 1) return damaged_image(image_name, "%s INFO disk type %u", what, disk_type);
    const std::uint32_t stored = load_le32(file, 8);
    const std::uint32_t computed = crc32(file.subspan(woz_header));
    if (stored != 0 && stored != computed) {
        return damaged_image(image_name, "%s CRC32 is %08X but the data gives %08X", what,
                             static_cast<unsigned>(stored), static_cast<unsigned>(computed));
    }
    // WOZ 2.1 names the block of its FLUX chunk in INFO; it must be the chunk the walk found.
    const std::size_t flux_block = version >= 3 ? load_le16(file, info + 46) : 0;
    if (flux_block != 0 && flux_block * woz_block != chunks.flux.header) {
        return damaged_image(image_name,
                             "%s INFO names a FLUX chunk at block %zu that is not there", what,
                             flux_block);
    }
    if (chunks.flux.present()) {
        const byte_view flux =
            file.subspan(chunks.flux.data(), std::min(chunks.flux.size, tmap_size));
        if (std::any_of(flux.begin(), flux.end(),
                        [](std::uint8_t trk) { return trk != no_track; })) {
            return unsupported_image(
                image_name, "%s with flux-timing tracks (only bit-stream tracks can be read)",
                what);
        }
    }
    return std::nullopt;
}

struct woz_track {
    byte_view bits;
    std::size_t bit_count = 0;
};

result<woz_track> woz1_track(byte_view file, const woz_chunk& trks, std::size_t trk,
                             const std::string& image_name) {
    if (trk >= trks.size / woz1_trk_size) {
        return damaged_image(image_name, "WOZ 1 TMAP names TRK %zu beyond the TRKS chunk", trk);
    }
    const byte_view record = file.subspan(trks.data() + trk * woz1_trk_size, woz1_trk_size);
    const std::size_t bit_count = load_le16(record, woz1_bit_count_at);
    if (bit_count > woz1_bits_bytes * 8) {
        return damaged_image(image_name, "WOZ 1 TRK %zu counts %zu bits in %zu bytes", trk,
                             bit_count, woz1_bits_bytes);
    }
    return woz_track{record.first(woz1_bits_bytes), bit_count};
}

result<woz_track> woz2_track(byte_view file, const woz_chunk& trks, std::size_t trk,
                             const std::string& image_name) {
    if (trks.size < woz2_trk_entries * woz2_trk_entry) {
        return damaged_image(image_name, "WOZ 2 TRKS chunk is too short for its track table");
    }
    const std::size_t entry = trks.data() + trk * woz2_trk_entry;
    const std::uint64_t start = std::uint64_t{load_le16(file, entry)} * woz_block;
    const std::uint64_t size = std::uint64_t{load_le16(file, entry + 2)} * woz_block;
    const std::uint64_t bit_count = load_le32(file, entry + 4);
    if (start == 0 || size == 0) {
        return damaged_image(image_name, "WOZ 2 TMAP names TRK %zu, which holds no data", trk);
    }
    if (start > file.size() || size > file.size() - start) {
        return damaged_image(image_name, "WOZ 2 TRK %zu runs past the end of the file", trk);
    }
    if (bit_count > size * 8 || bit_count > max_track_bits) {
        return damaged_image(image_name, "WOZ 2 TRK %zu counts %llu bits in %llu bytes", trk,
                             static_cast<unsigned long long>(bit_count),
                             static_cast<unsigned long long>(size));
    }
    return woz_track{file.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(size)),
                     static_cast<std::size_t>(bit_count)};
}

// The bits of every TRK the TMAP names (quarter tracks too, so that a broken
// entry anywhere is found), by TMAP entry; empty where the entry is no_track.
result<std::array<woz_track, tmap_size>> locate_tracks(byte_view file, const woz_chunks& chunks,
                                                       bool woz2, const std::string& image_name) {
    std::array<woz_track, tmap_size> tracks{};
    for (std::size_t entry = 0; entry < tmap_size; ++entry) {
        const std::size_t trk = file[chunks.tmap.data() + entry];
        if (trk == no_track) continue;
        result<woz_track> found = woz2 ? woz2_track(file, chunks.trks, trk, image_name)
                                       : woz1_track(file, chunks.trks, trk, image_name);
        if (!found) return std::move(found).error();
        tracks[entry] = *found;
    }
    return tracks;
}

// Reads whole tracks only (TMAP entry 4t): data on quarter tracks alone is a
// copy-protection layout, and its sectors stay unreadable.
result<disk_image> read_woz(std::vector<std::uint8_t>& bytes, bool woz2,
                            const std::string& image_name) {
    const byte_view file(bytes);
    const disk_container container = woz2 ? disk_container::woz2 : disk_container::woz1;
    const char* what = container_name(container);
    if (file.size() < woz_header) {
        return damaged_image(image_name, "%s header is cut short (%zu bytes)", what, file.size());
    }
    result<woz_chunks> chunks = walk_chunks(file, what, image_name);
    if (!chunks) return std::move(chunks).error();
    if (std::optional<failure> refused = check_info(file, *chunks, woz2, what, image_name)) {
        return std::move(*refused);
    }
    result<std::array<woz_track, tmap_size>> tracks =
        locate_tracks(file, *chunks, woz2, image_name);
    if (!tracks) return std::move(tracks).error();
    gcr_sources sources{};
    for (std::size_t track = 0; track < apple_track_count; ++track) {
        const woz_track& bits = (*tracks)[track * 4];
        // A ring of no bits gives no nibbles, as a track the file lacks.
        if (bits.bit_count != 0) sources[track] = {bits.bits, bits.bit_count};
    }
    return decode_gcr_disk(bytes, sources, container, what, image_name);
}

bool has_woz_magic(byte_view file, std::string_view magic) {
    constexpr std::string_view woz_tail = "\xFF\x0A\x0D\x0A";
    return file.size() >= 8 && starts_with(file, magic) &&
           std::memcmp(file.data() + 4, woz_tail.data(), woz_tail.size()) == 0;
}

}  // namespace

bool is_woz1(byte_view file) { return has_woz_magic(file, "WOZ1"); }
bool is_woz2(byte_view file) { return has_woz_magic(file, "WOZ2"); }

unwrapped_disks unwrap_woz1(std::vector<std::uint8_t>& file, const std::string& image_name) {
    return one_disk(read_woz(file, false, image_name));
}

unwrapped_disks unwrap_woz2(std::vector<std::uint8_t>& file, const std::string& image_name) {
    return one_disk(read_woz(file, true, image_name));
}

}  // namespace vl::detail
