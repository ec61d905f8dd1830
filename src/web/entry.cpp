// The functions the page's worker calls (exported by name from the
// WebAssembly module). Strings returned stay valid until the next call.
#include <emscripten/emscripten.h>

#include <string>
#include <string_view>
#include <vector>

#include "web.hpp"

namespace {

std::string answer;

// The lines of text, each ended by a newline (the last one's may be missing).
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> found;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        found.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return found;
}

}  // namespace

extern "C" {

// arguments: the program's arguments, each ended by a newline.
EMSCRIPTEN_KEEPALIVE int vl_run(const char* program, const char* arguments) {
    const std::vector<std::string_view> args = lines(arguments);
    return vl::run_program(program, args);
}

// paths: the files' paths, each ended by a newline.
EMSCRIPTEN_KEEPALIVE const char* vl_identify_files(const char* paths) {
    const std::vector<std::string_view> each = lines(paths);
    answer = vl::identify_files(std::vector<std::string>(each.begin(), each.end()));
    return answer.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* vl_gallery(const char* folder) {
    answer = vl::gallery_order(folder);
    return answer.c_str();
}
}
