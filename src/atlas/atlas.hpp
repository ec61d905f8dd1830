// vlatlas: draws the 64 dungeon level maps with the cells of a shape sheet.
#pragma once

#include <span>
#include <string_view>

namespace vl {

// Runs the program on its arguments (program name excluded) in the current
// directory and returns the exit status: 0 after all 64 pictures, else 1.
int run_vlatlas(std::span<const std::string_view> args);

}  // namespace vl
