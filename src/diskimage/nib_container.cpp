// NIB: the 35 tracks of a 5.25-inch disk as 6656 nibble bytes each, as a
// disk controller latched them; no header.
#include <algorithm>

#include "gcr_disk.hpp"

namespace vl::detail {

// A NIB has no header: its size and bytes that are nearly all disk nibbles
// (bit 7 set, as the controller latches them) tell it from other files.
bool is_nib(byte_view file) {
    if (file.size() != nib_size) return false;
    const auto nibbles = std::count_if(file.begin(), file.end(),
                                       [](std::uint8_t byte) { return (byte & 0x80) != 0; });
    return static_cast<std::size_t>(nibbles) * 10 >= file.size() * 9;
}

unwrapped_disks unwrap_nib(std::vector<std::uint8_t>& file, const std::string& image_name) {
    const byte_view body(file);
    return one_disk(decode_nib(file, body, disk_container::nib, "NIB", image_name));
}

}  // namespace vl::detail
