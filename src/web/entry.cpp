// The functions the page's worker calls (exported by name from the
// WebAssembly module). Strings returned stay valid until the next call.
//
// A list (a program's arguments, the paths to identify) crosses the boundary
// one string at a time: vl_push adds one, and the call that takes the list
// uses every string pushed since the last such call, then starts a new list.
// A string may hold any byte but NUL, so any file name arrives as it is.
#include <emscripten/emscripten.h>

#include <string>
#include <string_view>
#include <vector>

#include "describe.hpp"
#include "web.hpp"

namespace {

// Each picture a run writes, told to the worker (its onPicture), which shows
// the count on the page while the run goes on.
EM_JS(void, tell_picture, (int written, int total), {
    if (Module.onPicture) Module.onPicture(written, total);
});

void picture_written(std::size_t written, std::size_t total) {
    tell_picture(static_cast<int>(written), static_cast<int>(total));
}

std::string answer;
std::vector<std::string> pushed;

// The strings pushed so far, leaving the list empty for the next call.
std::vector<std::string> take_pushed() {
    std::vector<std::string> taken;
    taken.swap(pushed);
    return taken;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void vl_push(const char* text) { pushed.emplace_back(text); }

// Runs the program with the pushed strings as its arguments (run_program).
EMSCRIPTEN_KEEPALIVE const char* vl_run(const char* program) {
    const std::vector<std::string> taken = take_pushed();
    const std::vector<std::string_view> args(taken.begin(), taken.end());
    answer = vl::run_program(program, args, picture_written);
    return answer.c_str();
}

// What each pushed path is (identify_files).
EMSCRIPTEN_KEEPALIVE const char* vl_identify_files() {
    answer = vl::identify_files(take_pushed());
    return answer.c_str();
}

// Runs vlgallery with the pushed strings as its arguments (run_gallery).
EMSCRIPTEN_KEEPALIVE const char* vl_gallery() {
    const std::vector<std::string> taken = take_pushed();
    const std::vector<std::string_view> args(taken.begin(), taken.end());
    answer = vl::run_gallery(args);
    return answer.c_str();
}

// The engine's description, for the page's form (engine_description).
EMSCRIPTEN_KEEPALIVE const char* vl_describe() {
    answer = vl::engine_description();
    return answer.c_str();
}
}
