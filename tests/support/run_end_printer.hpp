// Prints a run_end in a failed expectation as the lines a user would see,
// each quoted, so a difference of one space or line end shows.
#pragma once

#include <ostream>

#include "command_line.hpp"

namespace vl {

inline void PrintTo(const run_end& end, std::ostream* out) {
    *out << "status " << end.status << ", " << end.lines.size() << " lines:";
    for (const std::string& line : end.lines) *out << "\n  \"" << line << "\"";
}

}  // namespace vl
