// vlchamber: draws the dungeon rooms of the room catalogue.
#pragma once

#include <span>
#include <string_view>

#include "cli.hpp"
#include "file.hpp"

namespace vl {

// The room shape sheet and its mask are 16 x 16 cells.
inline constexpr int room_sheet_cells = 16;

// Runs the program on its arguments (program name excluded) in the current
// directory and returns the exit status: 0 after the whole catalogue was walked,
// 1 for a command-line error, --help and --version, 2 for any later failure.
// The files go into files and the lines into lines: the file system and the
// standard streams, as the program writes and prints them, or memory.
int run_vlchamber(std::span<const std::string_view> args, const file_sink& files = {},
                  const line_sink& lines = {});

}  // namespace vl
