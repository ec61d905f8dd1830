// 2MG, NIB and WOZ readers: not yet written.
#include "containers.hpp"

namespace vl::detail {

std::optional<result<disk_image>> read_apple_container(std::vector<std::uint8_t>&,
                                                       const std::string&) {
    return std::nullopt;
}

}  // namespace vl::detail
