#include "sheet_maker_options.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace vl {

using namespace starter;
namespace {

std::vector<std::string> usage() {
    return usage_lines({
        {"usage: vlsheet [options]\n",
         format_text("%-34scell size in pixels, %d to %d (default %d)\n", "option: --cell N",
                     smallest_cell, largest_cell, default_cell),
         format_text("%-34sbits per pixel of the sheets (default %d)\n", "        --bits 8|24",
                     sheet_bit_counts[0])},
        format_usage("sheets"),
        {format_text("%-34swrite the sheets into DIR (made if missing)\n",
                     "        -o, --output DIR"),
         format_text("%-34sreplace sheets that exist\n", "        --force"), help_usage,
         version_usage, "\n",
         "write numbered starter sheets 'vlatlas.bmp', 'vlchamber.bmp' and 'vlmask.bmp'\n"},
    });
}

status take_cell(sheet_maker_options& options, argument_cursor& cursor) {
    const std::optional<std::string_view> text = cursor.take();
    if (!text) return fail("no cell size\n");
    const std::optional<int> value = small_whole_number(*text);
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
    if (!value || std::find(sheet_bit_counts.begin(), sheet_bit_counts.end(), *value) ==
                      sheet_bit_counts.end())
        return add_hint(fail("illegal bit count '%s'\n", std::string(*text).c_str()),
                        "give %d (a palette of the sheet's colours) or %d (true colour)",
                        sheet_bit_counts[0], sheet_bit_counts[1]);
    options.bit_count = *value;
    return done{};
}

constexpr std::array<flag_row<sheet_maker_options>, 1> flags = {{
    {"--force", [](sheet_maker_options& o) { o.force = true; }},
}};

constexpr std::array<value_row<sheet_maker_options>, 4> values = {{
    {"--cell", take_cell},
    {"--bits", take_bits},
    {"-o",
     [](sheet_maker_options& o, argument_cursor& c) { return take_output_folder(o.output, c); }},
    {"--output",
     [](sheet_maker_options& o, argument_cursor& c) { return take_output_folder(o.output, c); }},
}};

constexpr command_line<sheet_maker_options> accepted = {
    "vlsheet", usage, nullptr, choose_output_format<sheet_maker_options>, flags, values, {}};

}  // namespace

const command_line<sheet_maker_options>& sheet_maker_command_line() { return accepted; }

command_line_result<sheet_maker_options> parse_sheet_maker_command_line(
    std::span<const std::string_view> args) {
    return parse_command_line(accepted, args);
}

}  // namespace vl
