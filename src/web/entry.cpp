// The functions the page's worker calls (exported by name from the
// WebAssembly module). Strings returned stay valid until the next call.
#include <emscripten/emscripten.h>

#include <string>
#include <string_view>
#include <vector>

#include "web.hpp"

namespace {
std::string answer;
}

extern "C" {

// arguments: the program's arguments, each ended by a newline.
EMSCRIPTEN_KEEPALIVE int vl_run(const char* program, const char* arguments) {
    std::vector<std::string_view> args;
    std::string_view rest(arguments);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        args.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return vl::run_program(program, args);
}

EMSCRIPTEN_KEEPALIVE const char* vl_identify(const char* path) {
    answer = vl::identify_file(path);
    return answer.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* vl_gallery(const char* folder) {
    answer = vl::gallery_order(folder);
    return answer.c_str();
}
}
