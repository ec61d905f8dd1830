// Progress for a person watching a run at a terminal: after the first second
// a line on standard error counting the pictures written, rewritten in place,
// and at the end how many pictures were written and where; the same when a
// signal ends the run. Nothing when standard error is not a terminal, so that
// scripts and pipes see only the lines the programs define.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "cli.hpp"

namespace vl {

struct run_progress {
    const char* program = "";
    std::string place;      // "into 'out'" or "into the current folder"
    std::size_t total = 0;  // pictures the run will write; 0 while unknown
    std::size_t written = 0;
    bool terminal = false;  // standard error is one
    // Told of each picture written (line_sink::pictures), or nothing.
    void (*told)(std::size_t written, std::size_t total) = nullptr;
    bool shown = false;  // the progress line is on the screen
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point last_shown;
};

// A run of program writing into folder ("" for the current one); shown only
// when its lines go to a terminal's standard error, not into memory, or told
// to the sink's pictures.
run_progress start_progress(const char* program, const std::string& folder,
                            const line_sink& sink = {});

// One more picture written; shows the count when the run has taken a second
// and the last showing is a tenth of a second old.
void picture_written(run_progress& progress);

// The run ended: on a terminal, the count and the place, as a run that wrote
// everything ("wrote 64 pictures") or one that stopped early.
void finish_progress(run_progress& progress, bool complete);

}  // namespace vl
