// 2MG, NIB and WOZ readers. WOZ tracks are bit streams and NIB tracks nibble
// bytes; both are decoded from the 16-sector GCR layout by gcr.cpp into a
// DOS-order image. A 2MG holds a sector image in DOS or ProDOS order, or a NIB.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "bytes.hpp"
#include "containers.hpp"
#include "gcr.hpp"

namespace vl::detail {

namespace {

using file_view = std::span<const std::uint8_t>;

constexpr std::size_t track_size = apple_sectors_per_track * apple_sector_size;
constexpr std::size_t nib_size = apple_track_count * nib_track_size;  // 232,960

bool starts_with(file_view file, std::string_view magic) {
    return file.size() >= magic.size() && std::memcmp(file.data(), magic.data(), magic.size()) == 0;
}

// ---- The decoded disk, shared by WOZ and NIB ----------------------------------------------

// Where one track's ring lies in the file; empty for a track the file lacks.
struct gcr_source {
    file_view ring;
    std::size_t bit_count = 0;  // a ring of bits; 0 for a ring of nibble bytes
};

using gcr_sources = std::array<gcr_source, apple_track_count>;

struct gcr_disk {
    std::vector<std::uint8_t> bytes;
    std::array<std::uint16_t, apple_track_count> found{};  // per track, bit s: sector s decoded
    bool saw_13_sector = false;
};

// The DOS-order image can take the place of the file it is decoded from when
// each track's ring lies at or after the track's place in the image: a track
// is written there only once it is decoded, and so over rings already read.
bool decodable_in_place(const std::vector<std::uint8_t>& file, const gcr_sources& sources) {
    if (file.size() < apple_image_size) return false;
    for (std::size_t track = 0; track < apple_track_count; ++track) {
        const file_view ring = sources[track].ring;
        if (!ring.empty() &&
            static_cast<std::size_t>(ring.data() - file.data()) < track * track_size)
            return false;
    }
    return true;
}

// Decodes every track, over the file itself where it can (sparing the fresh
// pages of another image), else into a new image; the file is spent either way.
gcr_disk decode_tracks(std::vector<std::uint8_t>& file, const gcr_sources& sources) {
    gcr_disk disk;
    const bool in_place = decodable_in_place(file, sources);
    if (!in_place) disk.bytes.resize(apple_image_size);
    std::uint8_t* image = in_place ? file.data() : disk.bytes.data();
    std::array<std::uint8_t, track_size> staged;
    nibble_scratch scratch;
    for (std::size_t track = 0; track < apple_track_count; ++track) {
        const gcr_source& source = sources[track];
        staged.fill(0);
        if (!source.ring.empty()) {
            const gcr_track decoded =
                source.bit_count != 0
                    ? decode_bit_track(source.ring, source.bit_count, track, staged, scratch)
                    : decode_nibble_track(source.ring, track, staged, scratch);
            disk.found[track] = decoded.found;
            disk.saw_13_sector |= decoded.saw_13_sector;
        }
        std::memcpy(image + track * track_size, staged.data(), track_size);
    }
    if (in_place) {
        file.resize(apple_image_size);
        disk.bytes = std::move(file);
    }
    return disk;
}

// The image with its unreadable sectors; a disk without a single 16-sector
// sector fails, saying whether it is a 13-sector disk.
result<disk_image> finish_disk(gcr_disk disk, disk_container container, const char* what,
                               const std::string& image_name) {
    const bool any = std::any_of(disk.found.begin(), disk.found.end(),
                                 [](std::uint16_t found) { return found != 0; });
    if (!any && disk.saw_13_sector) {
        return unsupported_image(
            image_name, "%s of a 13-sector disk (only 16-sector DOS 3.3 disks can be read)", what);
    }
    if (!any) return damaged_image(image_name, "%s with no readable sector", what);
    disk_image image;
    image.container = container;
    if (std::any_of(disk.found.begin(), disk.found.end(),
                    [](std::uint16_t found) { return found != 0xFFFF; })) {
        image.unreadable.resize(apple_track_count * apple_sectors_per_track);
        for (std::size_t i = 0; i < image.unreadable.size(); ++i) {
            image.unreadable[i] =
                (disk.found[i / apple_sectors_per_track] >> (i % apple_sectors_per_track) & 1u) ==
                0;
        }
    }
    image.bytes = std::move(disk.bytes);
    return image;
}

// ---- NIB ----------------------------------------------------------------------------------

// body: the nib_size bytes of nibbles inside file.
result<disk_image> decode_nib(std::vector<std::uint8_t>& file, file_view body,
                              disk_container container, const char* what,
                              const std::string& image_name) {
    gcr_sources sources{};
    for (std::size_t track = 0; track < apple_track_count; ++track) {
        sources[track].ring = body.subspan(track * nib_track_size, nib_track_size);
    }
    return finish_disk(decode_tracks(file, sources), container, what, image_name);
}

// A NIB has no header: its size and bytes that are nearly all disk nibbles
// (bit 7 set, as the controller latches them) tell it from other files.
bool is_nib(file_view file) {
    if (file.size() != nib_size) return false;
    const auto nibbles = std::count_if(file.begin(), file.end(),
                                       [](std::uint8_t byte) { return (byte & 0x80) != 0; });
    return static_cast<std::size_t>(nibbles) * 10 >= file.size() * 9;
}

// ---- 2MG ----------------------------------------------------------------------------------

constexpr std::size_t two_mg_short_header = 52;  // some early files
constexpr std::size_t two_mg_header = 64;
constexpr std::uint32_t two_mg_dos_order = 0;
constexpr std::uint32_t two_mg_prodos_order = 1;
constexpr std::uint32_t two_mg_nibbles = 2;

result<disk_image> read_2mg(std::vector<std::uint8_t>& file, const std::string& image_name) {
    const file_view view(file);
    if (view.size() < two_mg_short_header) {
        return damaged_image(image_name, "2MG header is cut short (%zu bytes)", view.size());
    }
    const std::size_t header = load_le16(view, 8);
    if ((header != two_mg_short_header && header != two_mg_header) || header > view.size()) {
        return damaged_image(
            image_name,
            "2MG header length %zu is neither 52 nor 64 or runs past the end of the file", header);
    }
    const unsigned version = load_le16(view, 10);
    if (version > 1) {
        return unsupported_image(image_name, "2MG version %u (only version 1 can be read)",
                                 version);
    }
    const std::uint32_t format = load_le32(view, 12);
    if (format > two_mg_nibbles) {
        return damaged_image(image_name, "2MG image format %u is none of 0, 1 and 2",
                             static_cast<unsigned>(format));
    }
    const std::uint64_t offset = load_le32(view, 24);
    std::uint64_t length = load_le32(view, 28);
    // Some writers leave the length 0 and give the size as a block count.
    if (length == 0 && format == two_mg_prodos_order) {
        length = std::uint64_t{load_le32(view, 20)} * 512;
    }
    if (offset < header) {
        return damaged_image(image_name, "2MG data offset %llu lies inside its header",
                             static_cast<unsigned long long>(offset));
    }
    if (offset > view.size() || length > view.size() - offset) {
        return damaged_image(
            image_name, "2MG data (%llu bytes at %llu) runs past the end of the file",
            static_cast<unsigned long long>(length), static_cast<unsigned long long>(offset));
    }
    const file_view body =
        view.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    if (format == two_mg_nibbles) {
        if (body.size() != nib_size) {
            return unsupported_image(
                image_name, "2MG of %zu nibble bytes (only 5.25-inch 140K disks can be read)",
                body.size());
        }
        return decode_nib(file, body, disk_container::two_mg, "2MG", image_name);
    }
    const char* order = format == two_mg_dos_order ? "DOS" : "ProDOS";
    if (body.size() != apple_image_size) {
        return unsupported_image(
            image_name, "2MG of %zu bytes in %s order (only 5.25-inch 140K disks can be read)",
            body.size(), order);
    }
    disk_image image;
    image.container = disk_container::two_mg;
    image.layout =
        format == two_mg_dos_order ? apple_layout::dos_order : apple_layout::prodos_order;
    image.bytes.assign(body.begin(), body.end());
    return image;
}

// ---- WOZ ----------------------------------------------------------------------------------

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
std::uint32_t crc32(file_view bytes) {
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

std::string chunk_id(file_view file, std::size_t at) {
    std::string id;
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = static_cast<char>(file[at + i]);
        id += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return id;
}

// Every chunk from the header on, each inside the file; the first of each kind
// the reader needs.
result<woz_chunks> walk_chunks(file_view file, const char* what, const std::string& image_name) {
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
std::optional<failure> check_info(file_view file, const woz_chunks& chunks, bool woz2,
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
        const file_view flux =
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
    file_view bits;
    std::size_t bit_count = 0;
};

result<woz_track> woz1_track(file_view file, const woz_chunk& trks, std::size_t trk,
                             const std::string& image_name) {
    if (trk >= trks.size / woz1_trk_size) {
        return damaged_image(image_name, "WOZ 1 TMAP names TRK %zu beyond the TRKS chunk", trk);
    }
    const file_view record = file.subspan(trks.data() + trk * woz1_trk_size, woz1_trk_size);
    const std::size_t bit_count = load_le16(record, woz1_bit_count_at);
    if (bit_count > woz1_bits_bytes * 8) {
        return damaged_image(image_name, "WOZ 1 TRK %zu counts %zu bits in %zu bytes", trk,
                             bit_count, woz1_bits_bytes);
    }
    return woz_track{record.first(woz1_bits_bytes), bit_count};
}

result<woz_track> woz2_track(file_view file, const woz_chunk& trks, std::size_t trk,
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
result<std::array<woz_track, tmap_size>> locate_tracks(file_view file, const woz_chunks& chunks,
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
    const file_view file(bytes);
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
    return finish_disk(decode_tracks(bytes, sources), container, what, image_name);
}

}  // namespace

std::optional<result<disk_image>> read_apple_container(std::vector<std::uint8_t>& file,
                                                       const std::string& image_name) {
    const file_view view(file);
    constexpr std::string_view woz_tail = "\xFF\x0A\x0D\x0A";
    if (view.size() >= 8 && std::memcmp(view.data() + 4, woz_tail.data(), woz_tail.size()) == 0) {
        if (starts_with(view, "WOZ1")) return read_woz(file, false, image_name);
        if (starts_with(view, "WOZ2")) return read_woz(file, true, image_name);
    }
    // Bernie ][ The Rescue writes the magic byte-flipped; the other fields are as usual.
    if (starts_with(view, "2IMG") || starts_with(view, "GMI2")) return read_2mg(file, image_name);
    if (is_nib(view)) return decode_nib(file, view, disk_container::nib, "NIB", image_name);
    return std::nullopt;
}

}  // namespace vl::detail
