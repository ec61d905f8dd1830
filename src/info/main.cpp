/*
 * Hands the arguments after the program name to run_vlinfo; an argc of 0 gives none.
 */
#include <string_view>
#include <vector>

#include "info.hpp"

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return vl::run_vlinfo(args);
}
