/*
 * Defines vlsheet's command line as one constant table. Each option row pairs a spelling with
 * either a flag setter or a taker that moves the option's value from the cursor into
 * sheet_maker_options. It also holds the help text, value kind and limits used to describe the
 * option. The value takers reject anything outside smallest_cell to largest_cell, or not in
 * sheet_bit_counts, with a hint naming what is accepted. Both entry points work from the same
 * accepted constant.
 */
#include "sheet_maker_options.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace vl {

using namespace starter;
namespace {

// The note text given in the usage frame.
constexpr std::array<const char*, 1> notes = {
    "write numbered starter sheets 'vlatlas.bmp', 'vlchamber.bmp' and 'vlmask.bmp'\n",
};

constexpr usage_frame usage = {
    .synopsis = "usage: vlsheet [options]\n",
    .things = "sheets",
    .notes = notes,
};

// The help texts below name these values.
static_assert(smallest_cell == 8 && largest_cell == 64 && default_cell == 16);
// The help texts spell these numbers out, so a change to the constants stops the build until the
// texts follow.
static_assert(sheet_bit_counts[0] == 8 && sheet_bit_counts[1] == 24);

status take_cell(sheet_maker_options& options, argument_cursor& cursor) {
    // take gives no value when the option is the last argument.
    const std::optional<std::string_view> text = cursor.take();
    if (!text) return fail("no cell size\n");
    const std::optional<int> value = small_whole_number(*text);
    // "--cell 7" fails with "illegal cell size '7'" and the hint "give a whole number of pixels
    // from 8 to 64".
    if (!value || *value < smallest_cell || *value > largest_cell)
        return add_hint(fail("illegal cell size '%s'\n", std::string(*text).c_str()),
                        "give a whole number of pixels from %d to %d", smallest_cell, largest_cell);
    options.cell = *value;
    return done{};
}

status take_bits(sheet_maker_options& options, argument_cursor& cursor) {
    const std::optional<std::string_view> text = cursor.take();
    if (!text) return fail("no bit count\n");
    const std::optional<int> value = small_whole_number(*text);
    // Only 8 and 24 pass: a number between them, such as 16, is refused even though it lies within
    // the documented min and max.
    if (!value || std::find(sheet_bit_counts.begin(), sheet_bit_counts.end(), *value) ==
                      sheet_bit_counts.end())
        return add_hint(fail("illegal bit count '%s'\n", std::string(*text).c_str()),
                        "give %d (a palette of the sheet's colours) or %d (true colour)",
                        sheet_bit_counts[0], sheet_bit_counts[1]);
    options.bit_count = *value;
    return done{};
}

status take_folder(sheet_maker_options& options, argument_cursor& cursor) {
    // -o and --output both go through take_output_folder into the output settings.
    return take_output_folder(options.output, cursor);
}

// Shared by both spellings so their usage and help match. The -o row copies its fields but is
// marked not listed, so only the --output row carries it into listings.
constexpr option_doc folder_doc = {.usage = "-o, --output DIR",
                                   .help = "write the sheets into DIR (made if missing)",
                                   .output = true,
                                   .kind = value_kind::folder,
                                   .count = 1};

// Five rows. --force alone takes no value: its setter turns the flag on. The --bits row's min and
// max are the two ends of sheet_bit_counts, 8 and 24.
constexpr std::array<option_row<sheet_maker_options>, 5> option_rows = {{
    {"--cell",
     nullptr,
     take_cell,
     {.usage = "--cell N",
      .help = "cell size in pixels, 8 to 64 (default 16)",
      .kind = value_kind::number,
      .count = 1,
      .min = smallest_cell,
      .max = largest_cell},
     [](const sheet_maker_options& o) { return std::to_string(o.cell); }},
    {"--bits",
     nullptr,
     take_bits,
     {.usage = "--bits 8|24",
      .help = "bits per pixel of the sheets (default 8)",
      .kind = value_kind::choice,
      .count = 1,
      .min = sheet_bit_counts[0],
      .max = sheet_bit_counts[1]},
     [](const sheet_maker_options& o) { return std::to_string(o.bit_count); }},
    {"-o",
     nullptr,
     take_folder,
     {.usage = folder_doc.usage,
      .help = folder_doc.help,
      .listed = false,
      .output = true,
      .kind = value_kind::folder,
      .count = 1}},
    {"--output", nullptr, take_folder, folder_doc},
    {"--force",
     [](sheet_maker_options& o) { o.force = true; },
     nullptr,
     {.help = "replace sheets that exist", .output = true}},
}};

constexpr command_line<sheet_maker_options> accepted = {
    "vlsheet", usage, nullptr, choose_output_format<sheet_maker_options>, option_rows, {}};

}  // namespace

// Returns the same constant that parsing uses.
const command_line<sheet_maker_options>& sheet_maker_command_line() { return accepted; }

command_line_result<sheet_maker_options> parse_sheet_maker_command_line(
    std::span<const std::string_view> args) {
    // Parsing reads the accepted table, so it takes the same options as sheet_maker_command_line
    // returns.
    return parse_command_line(accepted, args);
}

}  // namespace vl
