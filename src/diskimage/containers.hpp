// The container readers behind open_disk_image, one source file per family,
// and the two forms of their refusal lines.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "diskimage.hpp"
#include "failure.hpp"

namespace vl::detail {

// 2MG, NIB, WOZ 1 and WOZ 2. Nothing when the file is none of them; file is
// then left as it was.
std::optional<result<disk_image>> read_apple_container(std::vector<std::uint8_t>& file,
                                                       const std::string& image_name);

// FDI, HDM/XDF, D88 (one disk or several), DIM and NFD. Nothing when the file
// is none of them; file is then left as it was.
std::optional<result<std::vector<disk_image>>> read_fat_container(std::vector<std::uint8_t>& file,
                                                                  const std::string& image_name);

// "unsupported disk image '<name>': <what>\n": a sound container holding what
// the programs cannot read. what says what the file is and why.
failure unsupported_image(const std::string& image_name, const char* format, ...)
    __attribute__((format(__printf__, 2, 3)));
// "damaged disk image '<name>': <what>\n": a container whose structure is broken.
failure damaged_image(const std::string& image_name, const char* format, ...)
    __attribute__((format(__printf__, 2, 3)));

}  // namespace vl::detail
