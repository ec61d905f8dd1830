/*
 * Keeps a run_progress up to date while pictures are written. start_progress decides whether a
 * terminal is watching and sets the interruption note, picture_written counts each picture and
 * redraws a count line in place, and finish_progress clears the note and prints the summary. Calls
 * go start, then picture_written for each picture, then finish.
 */
#include "progress.hpp"

#include <unistd.h>

#include <cstdio>

#include "failure.hpp"
#include "file.hpp"

namespace vl {
namespace {

using namespace std::chrono_literals;

// Singular only for exactly one: 1 gives "1 picture", while 0 and 2 give "0 pictures" and "2
// pictures".
std::string count_text(std::size_t count) {
    return format_text("%zu %s", count, count == 1 ? "picture" : "pictures");
}

// What a signal that ends the run now says.
void update_note(const run_progress& progress) {
    set_interruption_note(format_text("\n%s: interrupted: %s written %s\n", progress.program,
                                      count_text(progress.written).c_str(),
                                      progress.place.c_str()));
}

}  // namespace

run_progress start_progress(const char* program, const std::string& folder, const line_sink& sink) {
    run_progress progress;
    progress.program = program;
    progress.place =
        folder.empty() ? "into the current folder" : format_text("into '%s'", folder.c_str());
    progress.terminal = sink.lines == nullptr && isatty(STDERR_FILENO) == 1;
    progress.told = sink.pictures;
    progress.start = std::chrono::steady_clock::now();
    // Set before any picture, so a signal that comes first still reports 0 pictures written.
    if (progress.terminal) update_note(progress);
    return progress;
}

void picture_written(run_progress& progress) {
    ++progress.written;
    if (progress.told != nullptr) progress.told(progress.written, progress.total);
    if (!progress.terminal) return;
    update_note(progress);
    const auto now = std::chrono::steady_clock::now();
    // Draws nothing during the first second, then at most once every 100 ms.
    if (now - progress.start < 1s || (progress.shown && now - progress.last_shown < 100ms)) return;
    // Flushing standard output first keeps its lines from mixing with the count line.
    std::fflush(stdout);
    if (progress.total != 0)
        std::fprintf(stderr, "\r%s: %zu of %zu pictures", progress.program, progress.written,
                     progress.total);
    else
        std::fprintf(stderr, "\r%s: %s", progress.program, count_text(progress.written).c_str());
    std::fflush(stderr);
    progress.shown = true;
    progress.last_shown = now;
}

void finish_progress(run_progress& progress, bool complete) {
    if (!progress.terminal) return;
    clear_interruption_note();
    std::fflush(stdout);
    // The progress line ends where the summary begins.
    if (progress.shown) std::fputc('\n', stderr);
    if (complete)
        std::fprintf(stderr, "%s: wrote %s %s\n", progress.program,
                     count_text(progress.written).c_str(), progress.place.c_str());
    else
        std::fprintf(stderr, "%s: stopped: %s written %s\n", progress.program,
                     count_text(progress.written).c_str(), progress.place.c_str());
    // Clearing terminal makes any later call to this function print nothing.
    progress.terminal = false;
}

}  // namespace vl
