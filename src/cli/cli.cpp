#include "cli.hpp"

#include <cstdio>

namespace vl {

std::string_view program_version() { return VL_VERSION; }

void print_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) std::fputs(line.c_str(), stdout);
}

void print_failure(const failure& error) { print_lines(error.lines); }

}  // namespace vl
