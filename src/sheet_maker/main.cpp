#include <string_view>
#include <vector>

#include "file.hpp"
#include "sheet_maker.hpp"

int main(int argc, char** argv) {
    // A file cut short by Ctrl-C or a hang-up is removed rather than left behind.
    vl::remove_unfinished_file_on_signals();
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return vl::run_vlsheet(args);
}
