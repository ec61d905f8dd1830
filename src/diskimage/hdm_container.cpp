// HDM (also XDF): the bare 2HD volume, known by its exact size alone.
#include "fat_tracks.hpp"

namespace vl::detail {

bool is_hdm(byte_view file) { return file.size() == fat_volume_size; }

unwrapped_disks unwrap_hdm(std::vector<std::uint8_t>& file, const std::string&) {
    return whole_file(file, disk_container::hdm, 0);
}

}  // namespace vl::detail
