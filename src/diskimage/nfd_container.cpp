// NFD r0 and r1: a header with the ID of every sector (C, H, R, N, FM or MFM,
// deleted-data mark, the controller's result bytes), then the sectors' data in
// table order. r0 has a fixed table of 163 tracks x 26 slots (C = 0xFF: no
// sector); r1 points to a table per track, which may add "diagnostic" reads of
// copy-protected tracks, stored after the track's sectors.
#include <cstring>
#include <utility>

#include "bytes.hpp"
#include "fat_tracks.hpp"

namespace vl::detail {

namespace {

constexpr std::size_t magic_size = 15;
constexpr char magic_r0[] = "T98FDDIMAGE.R0";  // with its NUL, 15 bytes
constexpr char magic_r1[] = "T98FDDIMAGE.R1";
constexpr std::size_t head_size_at = 0x110;
constexpr std::size_t tables_at = 0x120;
constexpr std::size_t id_size = 16;
constexpr std::size_t r0_tracks = 163;
constexpr std::size_t r0_slots = 26;
constexpr std::size_t r0_header_end = tables_at + r0_tracks * r0_slots * id_size;  // 0x10A00
constexpr std::size_t r1_tracks = 164;
constexpr std::size_t r1_header_end = 0x3C0;  // track pointers, extra-info pointer, reserved

// Result bytes of a read that flag an error: the BIOS status, then the
// controller's ST1 (data error, overrun, no data, not writable, missing
// address mark) and ST2 (control mark, data CRC, wrong cylinder, bad
// cylinder, missing data mark).
constexpr std::uint8_t st1_errors = 0x37;
constexpr std::uint8_t st2_errors = 0x73;

bool good_sector_id(byte_view file, std::size_t id) {
    return file[id + 3] == 3 && file[id + 4] != 0 && file[id + 5] == 0 && file[id + 6] == 0 &&
           (file[id + 8] & st1_errors) == 0 && (file[id + 9] & st2_errors) == 0;
}

// Takes the sector whose ID is at id and whose data starts at data; the offset
// after its data.
result<std::size_t> take_sector(byte_view file, std::size_t id, std::size_t data, fat_track& track,
                                const char* revision, const std::string& image_name) {
    const std::uint8_t size_code = file[id + 3];
    if (size_code > 7) {
        return damaged_image(image_name, "NFD %s sector of size code %u", revision, size_code);
    }
    const std::size_t size = std::size_t{128} << size_code;
    if (file.size() - data < size) {
        return damaged_image(
            image_name, "NFD %s tables describe more sector data than the file holds", revision);
    }
    const std::uint8_t r = file[id + 2];
    add_record(track, r, size_code);
    if (is_2hd_id(r, size_code) && good_sector_id(file, id)) track.good.push_back({r, data});
    return data + size;
}

// The offset where the sector data starts, checked against the header's end
// and the file.
result<std::size_t> data_start(byte_view file, std::size_t header_end, const char* revision,
                               const std::string& image_name) {
    if (file.size() < header_end) {
        return damaged_image(image_name, "NFD %s header is cut short (%zu of %zu bytes)", revision,
                             file.size(), header_end);
    }
    const std::size_t start = load_le32(file, head_size_at);
    if (start < header_end || start > file.size()) {
        return damaged_image(image_name,
                             "NFD %s header size %zu lies outside the file of %zu bytes", revision,
                             start, file.size());
    }
    return start;
}

result<track_list> finish(byte_view file, std::size_t end, track_list tracks, const char* revision,
                          const std::string& image_name) {
    if (end != file.size()) {
        return damaged_image(
            image_name, "NFD %s file holds %zu bytes after the sector data its tables describe",
            revision, file.size() - end);
    }
    if (std::optional<std::string> refusal = geometry_refusal(tracks, "NFD"))
        return unsupported_image(image_name, "%s", refusal->c_str());
    return tracks;
}

result<track_list> read_r0(byte_view file, const std::string& image_name) {
    result<std::size_t> at = data_start(file, r0_header_end, "r0", image_name);
    if (!at) return std::move(at).error();
    track_list tracks(r0_tracks);
    for (std::size_t t = 0; t < r0_tracks; ++t) {
        for (std::size_t slot = 0; slot < r0_slots; ++slot) {
            const std::size_t id = tables_at + (t * r0_slots + slot) * id_size;
            if (file[id] == 0xFF) continue;
            at = take_sector(file, id, *at, tracks[t], "r0", image_name);
            if (!at) return std::move(at).error();
        }
    }
    return finish(file, *at, std::move(tracks), "r0", image_name);
}

// One r1 track: its sectors' data, then the data of its diagnostic reads
// (each stored retries + 1 times), which are skipped.
result<std::size_t> read_r1_track(byte_view file, std::size_t header_end, std::size_t table,
                                  std::size_t data, fat_track& track,
                                  const std::string& image_name) {
    if (table < r1_header_end || table > header_end || header_end - table < id_size) {
        return damaged_image(image_name, "NFD r1 track table at %zu lies outside the header",
                             table);
    }
    const std::size_t sectors = load_le16(file, table);
    const std::size_t diagnostics = load_le16(file, table + 2);
    if ((header_end - table) / id_size - 1 < sectors + diagnostics) {
        return damaged_image(image_name, "NFD r1 track table at %zu runs past the header", table);
    }
    for (std::size_t i = 0; i < sectors; ++i) {
        const std::size_t id = table + (1 + i) * id_size;
        if (file[id + 10] != 0) {
            return unsupported_image(image_name,
                                     "NFD r1 with repeated reads of a sector (copy protection)");
        }
        result<std::size_t> next = take_sector(file, id, data, track, "r1", image_name);
        if (!next) return next;
        data = *next;
    }
    for (std::size_t i = 0; i < diagnostics; ++i) {
        const std::size_t id = table + (1 + sectors + i) * id_size;
        const std::uint64_t size = (std::uint64_t{file[id + 9]} + 1) * load_le32(file, id + 10);
        if (file.size() - data < size) {
            return damaged_image(image_name,
                                 "NFD r1 tables describe more sector data than the file holds");
        }
        data += static_cast<std::size_t>(size);
    }
    return data;
}

result<track_list> read_r1(byte_view file, const std::string& image_name) {
    result<std::size_t> at = data_start(file, r1_header_end, "r1", image_name);
    if (!at) return std::move(at).error();
    const std::size_t header_end = *at;
    track_list tracks(r1_tracks);
    for (std::size_t t = 0; t < r1_tracks; ++t) {
        const std::size_t table = load_le32(file, tables_at + 4 * t);
        if (table == 0) continue;
        at = read_r1_track(file, header_end, table, *at, tracks[t], image_name);
        if (!at) return std::move(at).error();
    }
    return finish(file, *at, std::move(tracks), "r1", image_name);
}

}  // namespace

bool is_nfd(byte_view file) {
    return file.size() >= magic_size && (std::memcmp(file.data(), magic_r0, magic_size) == 0 ||
                                         std::memcmp(file.data(), magic_r1, magic_size) == 0);
}

unwrapped_disks unwrap_nfd(std::vector<std::uint8_t>& file, const std::string& image_name) {
    const byte_view bytes(file);
    const bool r0 = std::memcmp(bytes.data(), magic_r0, magic_size) == 0;
    return one_fat_disk(r0 ? read_r0(bytes, image_name) : read_r1(bytes, image_name),
                        disk_container::nfd, file);
}

}  // namespace vl::detail
