// What both programs share at their edge: printing the lines the library
// modules hand back.
#pragma once

#include <string>
#include <vector>

#include "failure.hpp"

namespace vl {

// Prints each line to standard output exactly as it stands.
void print_lines(const std::vector<std::string>& lines);
void print_failure(const failure& error);

}  // namespace vl
