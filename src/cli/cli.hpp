// What both programs share at their edge: printing the lines the library
// modules hand back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "failure.hpp"

namespace vl {

// The version of both programs ("2.0.0"), taken from the build.
std::string_view program_version();

// Prints each line to standard output exactly as it stands.
void print_lines(const std::vector<std::string>& lines);
void print_failure(const failure& error);

}  // namespace vl
