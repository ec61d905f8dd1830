// The command line of vlsheet: one sheet_maker_options value.
#pragma once

#include <span>
#include <string_view>

#include "command_line.hpp"
#include "output.hpp"
#include "sheet_maker.hpp"

namespace vl {

// Settings of one run, as the command line leaves them.
struct sheet_maker_options {
    int cell = starter::default_cell;  // "--cell": pixels across and down a cell
    int bit_count = 8;                 // "--bits"
    bool force = false;                // "--force": existing sheets are replaced
    output_settings output;            // the picture format and the folder ("--png", "-o")

    bool operator==(const sheet_maker_options&) const = default;
};

// What vlsheet's command line accepts.
const command_line<sheet_maker_options>& sheet_maker_command_line();

// Parses the arguments left to right: the settings, or the lines to print and
// the status to end with (the usage text, the version line or the message of a
// bad argument, with its hint).
command_line_result<sheet_maker_options> parse_sheet_maker_command_line(
    std::span<const std::string_view> args);

}  // namespace vl
