// vlchamber's command line: the input is split at NUL bytes into arguments.
#include <cstdint>
#include <cstdlib>

#include "options.hpp"
#include "split_args.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto args = vl::fuzz::split_args(data, size);
    const auto options = vl::parse_render_options(args);
    // A run that ends at the command line always says why, with status 1.
    if (!options && (options.ending().lines.empty() || options.ending().status != 1)) std::abort();
    return 0;
}
