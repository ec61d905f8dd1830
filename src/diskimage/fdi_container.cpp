// FDI: a 4096-byte header whose words give its own size, the data size and the
// geometry, then the bare volume.
#include "bytes.hpp"
#include "fat_tracks.hpp"

namespace vl::detail {

namespace {

constexpr std::size_t fdi_header_size = 4096;

}  // namespace

// The header's size and data-size words agree with the file, and its
// geometry words say 1024-byte sectors, 8 per track, 2 heads, 77 cylinders.
bool is_fdi(byte_view file) {
    return load_le32(file, 8) == fdi_header_size && file.size() >= fdi_header_size &&
           load_le32(file, 12) == file.size() - fdi_header_size &&
           load_le32(file, 16) == fat_sector_size && load_le32(file, 20) == fat_sectors_per_track &&
           load_le32(file, 24) == fat_heads && load_le32(file, 28) == fat_cylinders;
}

unwrapped_disks unwrap_fdi(std::vector<std::uint8_t>& file, const std::string&) {
    return whole_file(file, disk_container::fdi, fdi_header_size);
}

}  // namespace vl::detail
