// FDI, HDM, D88, DIM and NFD readers: not yet written.
#include "containers.hpp"

namespace vl::detail {

std::optional<result<std::vector<disk_image>>> read_fat_container(std::vector<std::uint8_t>&,
                                                                  const std::string&) {
    return std::nullopt;
}

}  // namespace vl::detail
