// vlinfo: says, for each file or folder it is given, what vlatlas and
// vlchamber see in it: the container, port, sector order and file system of a
// disk with its files, which of the game's files are there, and what each
// program would draw or why not; for a picture, which sheet it can be.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// The lines vlinfo prints for one file or folder, and whether it is usable:
// game data one of the programs draws from, or a picture that is a sheet.
struct info_report {
    std::vector<std::string> lines;
    bool usable = false;
};

info_report describe_path(const std::string& path);

// The run: the reports of every argument on standard output. 0 when every
// argument is usable, 1 otherwise and for a run without arguments (the usage
// line).
int run_vlinfo(std::span<const std::string_view> args);

}  // namespace vl
