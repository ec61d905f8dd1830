// What both programs share at their edge: printing the lines the library
// modules hand back, and the usage lines of the port options.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "failure.hpp"

namespace vl {

// The version of both programs ("2.0.0"), taken from the build.
std::string_view program_version();

// Prints each line to standard output exactly as it stands.
void print_lines(const std::vector<std::string>& lines);
// Prints the failure's lines to standard output, then its hints (at most two)
// to standard error.
void print_failure(const failure& error);

// The most hints a failure shows: the reason and the next step.
inline constexpr std::size_t max_hints = 2;

// Prints "hint: <text>\n" to standard error: help for a person beside the
// lines scripts read, for a failure or for a run that goes on.
void print_hint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The usage lines both programs print for the port options and --disk, the
// default image names included; map_kind names what the image holds
// ("dungeon map", "dungeon room map").
std::vector<std::string> port_usage(const char* map_kind);

}  // namespace vl
