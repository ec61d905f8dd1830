// vlchamber's command line: the input is split at NUL bytes into arguments.
#include <cstdint>

#include "options.hpp"
#include "split_args.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto args = vl::fuzz::split_args(data, size);
    vl::parse_render_options(args);
    return 0;
}
