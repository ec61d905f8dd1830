// vlchamber's command line: the input is split at NUL bytes into arguments.
#include <cstdint>
#include <string_view>
#include <vector>

#include "options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> args;
    std::size_t start = 0;
    while (start <= text.size() && args.size() < 64) {
        std::size_t end = text.find('\0', start);
        if (end == std::string_view::npos) end = text.size();
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    vl::render_options options;
    vl::parse_render_options(args, options);
    return 0;
}
