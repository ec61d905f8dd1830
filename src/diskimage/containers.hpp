// The containers behind open_disk_image: for each one a recognise function
// (does the file look like it, by magic, structure or exact size) and an
// unwrap function (the logical images it holds), one source file a container.
// The table of diskimage.cpp lists them in the order they are tried.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "diskimage.hpp"
#include "failure.hpp"

namespace vl::detail {

using byte_view = std::span<const std::uint8_t>;
using unwrapped_disks = result<std::vector<disk_image>>;

// The file's first bytes are magic.
bool starts_with(byte_view file, std::string_view magic);

// The one disk of a container that holds one.
unwrapped_disks one_disk(result<disk_image> disk);

// clang-format off
bool is_woz1(byte_view file);  unwrapped_disks unwrap_woz1(std::vector<std::uint8_t>& file, const std::string& image_name);
bool is_woz2(byte_view file);  unwrapped_disks unwrap_woz2(std::vector<std::uint8_t>& file, const std::string& image_name);
bool is_2mg(byte_view file);   unwrapped_disks unwrap_2mg(std::vector<std::uint8_t>& file, const std::string& image_name);
bool is_nib(byte_view file);   unwrapped_disks unwrap_nib(std::vector<std::uint8_t>& file, const std::string& image_name);
bool is_nfd(byte_view file);   unwrapped_disks unwrap_nfd(std::vector<std::uint8_t>& file, const std::string& image_name);
bool is_dim(byte_view file);   unwrapped_disks unwrap_dim(std::vector<std::uint8_t>& file, const std::string& image_name);
bool is_d88(byte_view file);   unwrapped_disks unwrap_d88(std::vector<std::uint8_t>& file, const std::string& image_name);
bool is_fdi(byte_view file);   unwrapped_disks unwrap_fdi(std::vector<std::uint8_t>& file, const std::string& image_name);
bool is_hdm(byte_view file);   unwrapped_disks unwrap_hdm(std::vector<std::uint8_t>& file, const std::string& image_name);
// clang-format on

// "unsupported disk image '<name>': <what>\n": a sound container holding what
// the programs cannot read. what says what the file is and why.
failure unsupported_image(const std::string& image_name, const char* format, ...)
    __attribute__((format(__printf__, 2, 3)));
// "damaged disk image '<name>': <what>\n": a container whose structure is broken.
failure damaged_image(const std::string& image_name, const char* format, ...)
    __attribute__((format(__printf__, 2, 3)));

}  // namespace vl::detail
