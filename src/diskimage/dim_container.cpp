// DIM (the X68000 "DIFC.X" image): a 256-byte header (media byte, one flag per
// track, the signature "DIFC HEADER  " at 0xAB), then every flagged track's
// eight 1024-byte sectors in track order.
#include <array>
#include <cstring>

#include "bytes.hpp"
#include "fat_tracks.hpp"

namespace vl::detail {

namespace {

constexpr std::size_t dim_header_size = 256;
constexpr std::size_t dim_signature_at = 0xAB;
constexpr char dim_signature[] = "DIFC HEADER  ";  // 13 bytes without the NUL
constexpr std::size_t dim_signature_size = sizeof dim_signature - 1;
constexpr std::size_t dim_flags_at = 1;
constexpr std::size_t dim_flag_count = 170;  // 0x01..0xAA, past the 154 tracks for overtrack disks
constexpr std::size_t track_size = fat_sectors_per_track * fat_sector_size;  // 8192
constexpr std::size_t track_count = fat_cylinders * fat_heads;               // 154

// Media bytes of the DIM header other than 2HD (0x00), and what they hold.
struct dim_media {
    std::uint8_t media;
    std::size_t cylinders, sectors, sector_size;
};
constexpr std::array<dim_media, 5> other_dim_media{{
    // media  cylinders  sectors  sector size
    {0x01, 80, 9, 1024},  // 2HS
    {0x02, 80, 15, 512},  // 2HC
    {0x03, 80, 9, 1024},  // 2HDE
    {0x09, 80, 18, 512},  // 2HQ (1.44 MB)
    {0x11, 77, 26, 256},  // N88-BASIC 2HD
}};
std::size_t set_flags(byte_view file, std::size_t count) {
    std::size_t set = 0;
    for (std::size_t i = 0; i < count; ++i) set += file[dim_flags_at + i] != 0 ? 1 : 0;
    return set;
}

// Tracks in index order, each stored only when its flag is set.
result<track_list> read_dim(byte_view file, const std::string& image_name) {
    if (file.size() < dim_header_size) {
        return damaged_image(image_name, "DIM header is cut short (%zu of 256 bytes)", file.size());
    }
    if (file[0] != 0x00) {
        for (const dim_media& media : other_dim_media) {
            if (media.media != file[0]) continue;
            return unsupported_image(
                image_name, "%s",
                other_geometry("DIM", media.cylinders, 2, media.sectors, media.sector_size)
                    .c_str());
        }
        return unsupported_image(image_name, "DIM of unknown media type 0x%02X", file[0]);
    }
    // Overtrack images also store flagged tracks past cylinder 76, after the rest.
    const std::size_t stored = set_flags(file, track_count);
    const std::size_t stored_with_overtrack = set_flags(file, dim_flag_count);
    const std::size_t body = file.size() - dim_header_size;
    if (body != stored * track_size && body != stored_with_overtrack * track_size) {
        return damaged_image(image_name, "DIM of %zu tracks needs %zu bytes but the file holds %zu",
                             stored, dim_header_size + stored * track_size, file.size());
    }
    track_list tracks(track_count);
    std::size_t at = dim_header_size;
    for (std::size_t t = 0; t < track_count; ++t) {
        if (file[dim_flags_at + t] == 0) continue;
        tracks[t].sector_count = fat_sectors_per_track;
        for (std::uint8_t r = 1; r <= fat_sectors_per_track; ++r)
            tracks[t].good.push_back({r, at + (r - 1u) * fat_sector_size});
        at += track_size;
    }
    return tracks;
}

}  // namespace

bool is_dim(byte_view file) {
    return file.size() >= dim_signature_at + dim_signature_size &&
           std::memcmp(file.data() + dim_signature_at, dim_signature, dim_signature_size) == 0;
}

unwrapped_disks unwrap_dim(std::vector<std::uint8_t>& file, const std::string& image_name) {
    return one_fat_disk(read_dim(file, image_name), disk_container::dim, file);
}

}  // namespace vl::detail
