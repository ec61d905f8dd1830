// Turns a fuzz input into a command line: the bytes are split at NUL bytes, so
// each argument is a view into the fuzzer's buffer and is not NUL-terminated
// (a parser that hands view.data() to a C string function reads past its end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vl::fuzz {

inline std::vector<std::string_view> split_args(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> args;
    std::size_t start = 0;
    while (start <= text.size() && args.size() < 64) {
        std::size_t end = text.find('\0', start);
        if (end == std::string_view::npos) end = text.size();
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

}  // namespace vl::fuzz
