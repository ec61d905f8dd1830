// One shape for the command lines of vlatlas, vlchamber and vlgallery. A
// program describes what it accepts as tables of rows (options without values,
// options with values, positional names) and one parser walks the arguments
// left to right. The parser prints nothing: it returns the options, or the
// lines the run prints before it ends and the status it ends with, which the
// program prints at its edge. --help, --version, the port options, the format
// options, unknown options and extra names are handled here once for every
// program.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli.hpp"
#include "failure.hpp"
#include "gamedata.hpp"
#include "output.hpp"

namespace vl {

// Every run that ends at its command line ends with this status: after --help,
// after --version and after a bad argument.
inline constexpr int command_line_status = 1;

// A run that ends at its command line: the lines it prints, in order, each
// exactly as printed, its exit status, and the hints printed after the lines
// on standard error (as a failure's).
struct run_end {
    std::vector<std::string> lines;
    int status = command_line_status;
    // Printed to standard error after the lines, as print_failure prints a failure's.
    std::vector<std::string> hints{};

    bool operator==(const run_end&) const = default;
};

// Prints the lines of the end to the sink's standard output, its hints to its
// standard error, and returns its status.
int finish_run(const run_end& end, const line_sink& sink = {});

// The options a command line gives, or the end of the run it asks for.
template <class Options>
class [[nodiscard]] command_line_result {
public:
    command_line_result(Options options) : state_(std::in_place_index<0>, std::move(options)) {}
    command_line_result(run_end end) : state_(std::in_place_index<1>, std::move(end)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    Options& value() & { return std::get<0>(state_); }
    const Options& value() const& { return std::get<0>(state_); }
    Options& operator*() & { return value(); }
    const Options& operator*() const& { return value(); }
    Options* operator->() { return &value(); }
    const Options* operator->() const { return &value(); }

    const run_end& ending() const& { return std::get<1>(state_); }

private:
    std::variant<Options, run_end> state_;
};

// Walks the argument list; an option with values takes the arguments after it,
// whatever they look like.
class argument_cursor {
public:
    explicit argument_cursor(std::span<const std::string_view> args) : args_(args) {}
    std::optional<std::string_view> take() {
        if (next_ >= args_.size()) return std::nullopt;
        return args_[next_++];
    }

private:
    std::span<const std::string_view> args_;
    std::size_t next_ = 0;
};

// What an option's values are, as the engine's description gives them.
enum class value_kind { none, number, choice, digits, file, folder };

// How an option shows in the usage text and in the engine's description.
struct option_doc {
    // The usage line's option column when it is more than the name:
    // "-o, --output DIR", "--scale N".
    const char* usage = nullptr;
    // What it does; lines after the first are listed under it.
    const char* help = "";
    bool listed = true;   // in the usage text; else in the manual page alone
    bool output = false;  // listed after the format options, with the output options
    value_kind kind = value_kind::none;
    int count = 0;  // values it takes
    long min = 0;   // the range of each number
    long max = 0;
    // Where a form shows the option: with the other options of its group
    // (nullptr: a form sets it itself, or does not offer it); the options of
    // an exclusive group exclude each other (the last one given wins).
    const char* group = nullptr;
    bool exclusive = false;
};

// One option: without values it sets fields of the options; with values it
// takes them from the cursor (a failure ends the run with its lines). current
// gives the values the option sets as given on a command line, for the
// description's defaults ("1" for --scale); nullptr when there is nothing to
// show.
template <class Options>
struct option_row {
    std::string_view name;
    void (*set)(Options&) = nullptr;
    status (*take)(Options&, argument_cursor&) = nullptr;
    option_doc doc{};
    std::string (*current)(const Options&) = nullptr;
};

// Sets the field a positional argument names.
template <class Options>
using positional_row = void (*)(Options&, std::string_view);

// The frame of a program's usage text around its option rows: the synopsis
// line, the port options' lines (for a program that reads game data: map_kind
// names what --disk reads), the format options' (things names what they
// write), --help and --version, and notes after a blank line.
struct usage_frame {
    const char* synopsis = "";
    const char* map_kind = nullptr;
    const char* things = nullptr;
    bool version_listed = true;
    std::span<const char* const> notes{};
};

// What one program's command line accepts.
template <class Options>
struct command_line {
    std::string_view program;  // named by the version line
    usage_frame usage;         // the frame of the lines --help prints
    // Takes the port of a port option (--pc, --a2, ...); nothing for a program
    // that reads no game data.
    void (*name_port)(Options&, port) = nullptr;
    // Takes the format of a format option (--png, ...); nothing for a program
    // that writes no pictures.
    void (*choose_format)(Options&, const picture_format&) = nullptr;
    std::span<const option_row<Options>> options;          // in usage order
    std::span<const positional_row<Options>> positionals;  // in the order they are given
};

// One option's usage entry: its name and doc.
struct usage_entry {
    std::string_view name;
    const option_doc* doc;
};

// The usage lines of a frame around the entries, in their order, the output
// options after the format options.
std::vector<std::string> usage_lines(const usage_frame& frame,
                                     std::span<const usage_entry> entries);

template <class Options>
std::vector<std::string> usage_lines(const command_line<Options>& accepted) {
    std::vector<usage_entry> entries;
    for (const option_row<Options>& row : accepted.options) entries.push_back({row.name, &row.doc});
    return usage_lines(accepted.usage, entries);
}

// The options every program takes.
inline constexpr std::string_view help_option = "--help";
inline constexpr std::string_view version_option = "--version";

// The lines and status of the options every program shares (--help,
// --version) and of an argument nothing accepts.
run_end version_end(std::string_view program);
// known: the options the program takes, for the hint naming the nearest one.
run_end unknown_option(std::string_view arg, std::string_view program,
                       std::span<const std::string> known);
run_end unneeded_parameter(std::string_view arg);

// Every option name the command line accepts, --help and --version included.
template <class Options>
std::vector<std::string> option_names(const command_line<Options>& accepted) {
    std::vector<std::string> names = {std::string(help_option), std::string(version_option)};
    if (accepted.name_port)
        for (const port_row& row : port_table) names.emplace_back(row.option);
    if (accepted.choose_format)
        for (const picture_format* format : picture_formats)
            if (format->option != nullptr) names.emplace_back(format->option);
    for (const auto& row : accepted.options) names.emplace_back(row.name);
    return names;
}

// Parses args left to right into options (the program's starting values). An
// argument starting with '-' is an option and must match a name exactly; any
// other argument (the empty one too) is the next positional name. The first
// argument that ends the run ends parsing.
template <class Options>
command_line_result<Options> parse_command_line(const command_line<Options>& accepted,
                                                std::span<const std::string_view> args,
                                                Options options = {}) {
    argument_cursor cursor(args);
    std::size_t positional = 0;
    while (const std::optional<std::string_view> arg = cursor.take()) {
        if (!arg->starts_with('-')) {
            if (positional == accepted.positionals.size()) return unneeded_parameter(*arg);
            accepted.positionals[positional++](options, *arg);
            continue;
        }
        if (*arg == help_option) return run_end{usage_lines(accepted)};
        if (*arg == version_option) return version_end(accepted.program);
        const port_row* port_option = accepted.name_port ? port_of_option(*arg) : nullptr;
        if (port_option) {
            accepted.name_port(options, port_option->id);
            continue;
        }
        const picture_format* format =
            accepted.choose_format ? picture_format_of_option(*arg) : nullptr;
        if (format) {
            accepted.choose_format(options, *format);
            continue;
        }
        const auto row = std::find_if(accepted.options.begin(), accepted.options.end(),
                                      [&](const auto& known) { return known.name == *arg; });
        if (row != accepted.options.end() && row->set) {
            row->set(options);
            continue;
        }
        if (row != accepted.options.end() && row->take) {
            if (status taken = row->take(options, cursor); !taken) {
                failure error = std::move(taken).error();
                return run_end{std::move(error.lines), command_line_status, std::move(error.hints)};
            }
            continue;
        }
        return unknown_option(*arg, accepted.program, option_names(accepted));
    }
    return options;
}

// One table of rows made of two, in order.
template <class Row, std::size_t first, std::size_t second>
constexpr std::array<Row, first + second> joined_rows(const std::array<Row, first>& a,
                                                      const std::array<Row, second>& b) {
    std::array<Row, first + second> rows{};
    for (std::size_t i = 0; i < first; ++i) rows[i] = a[i];
    for (std::size_t i = 0; i < second; ++i) rows[first + i] = b[i];
    return rows;
}

// --disk DISK-IMG, for the programs that read disk images: the image name goes
// into the options' field disk. Its usage line stands with the port options'.
status take_disk_name(std::optional<std::string>& disk, argument_cursor& cursor);
template <class Options, std::optional<std::string> Options::*disk>
status take_disk(Options& options, argument_cursor& cursor) {
    return take_disk_name(options.*disk, cursor);
}
template <class Options, std::optional<std::string> Options::*disk>
inline constexpr std::array<option_row<Options>, 1> disk_options = {{
    {"--disk",
     nullptr,
     take_disk<Options, disk>,
     {.usage = "--disk DISK-IMG",
      .help = "read the game data from this disk image, or the PC/AT files from this folder",
      .listed = false,
      .kind = value_kind::file,
      .count = 1}},
}};

// --do and --po, for the programs that read Apple II images: the sector order
// goes into the options' field order; the last one given wins.
template <class Options>
inline constexpr std::array<option_row<Options>, 2> sector_order_options = {{
    {sector_order_table[0].option,
     [](Options& options) { options.order = sector_order_table[0].order; },
     nullptr,
     {.usage = "--do | --po",
      .help = "specify sector order of Apple][ disk image\n"
              "    --do    DOS 3.3 order\n"
              "    --po    ProDOS order"}},
    {sector_order_table[1].option,
     [](Options& options) { options.order = sector_order_table[1].order; },
     nullptr,
     {.help = "ProDOS order", .listed = false}},
}};

// The dungeon options, for the programs that draw dungeons: each adds its
// dungeon (bit d for dungeon d of dungeon_table) to the options' field
// dungeon_mask; a run that names none draws all eight (the program's parser
// starts the mask at 0 and makes 0 all eight). Only the manual lists them; the
// page offers them by the dungeons' names. "--kaldran" is another spelling of
// "--keldran".
template <class Options, std::uint8_t bit>
void add_dungeon(Options& options) {
    options.dungeon_mask = static_cast<std::uint8_t>(options.dungeon_mask | bit);
}

constexpr option_doc dungeon_doc(const char* name) {
    return {.help = name, .listed = false, .group = "dungeons"};
}

template <class Options>
inline constexpr std::array<option_row<Options>, 9> dungeon_options = {{
    {"--vespar", add_dungeon<Options, 1>, nullptr, dungeon_doc("Vespar")},
    {"--morrowe", add_dungeon<Options, 2>, nullptr, dungeon_doc("Morrowe")},
    {"--keldran", add_dungeon<Options, 4>, nullptr, dungeon_doc("Keldran")},
    {"--kaldran", add_dungeon<Options, 4>, nullptr, {.help = "Keldran", .listed = false}},
    {"--thurn", add_dungeon<Options, 8>, nullptr, dungeon_doc("Thurn")},
    {"--haldweir", add_dungeon<Options, 16>, nullptr, dungeon_doc("Haldweir")},
    {"--orvel", add_dungeon<Options, 32>, nullptr, dungeon_doc("Orvel")},
    {"--zarnholt", add_dungeon<Options, 64>, nullptr, dungeon_doc("Zarnholt")},
    {"--umbre", add_dungeon<Options, 128>, nullptr, dungeon_doc("Umbre")},
}};

// The options choosing a picture format other than the default (a format
// row's option) go into an output_settings field named output.
template <class Options>
void choose_output_format(Options& options, const picture_format& format) {
    options.output.format = &format;
}

// A whole number of one or two decimal digits ("04" is 4); nothing for
// anything else ("", "+4", "4x", "0x4", "100").
std::optional<int> small_whole_number(std::string_view text);

// The largest factor --scale takes, in its help text.
static_assert(largest_scale == 16);

// --tiled, -o and --output DIR, --scale N: the fields of an output_settings
// field named output.
status take_output_folder(output_settings& output, argument_cursor& cursor);
status take_scale(output_settings& output, argument_cursor& cursor);
template <class Options>
inline constexpr std::array<option_row<Options>, 4> output_options = {{
    {"--tiled",
     [](Options& o) { o.output.tiled = true; },
     nullptr,
     {.help = "write Tiled maps (.tmx) beside the pictures", .output = true, .group = "files"}},
    {"-o",
     nullptr,
     [](Options& o, argument_cursor& c) { return take_output_folder(o.output, c); },
     {.usage = "-o DIR",
      .help = "write every file into DIR (made if missing)",
      .listed = false,
      .output = true,
      .kind = value_kind::folder,
      .count = 1}},
    {"--output",
     nullptr,
     [](Options& o, argument_cursor& c) { return take_output_folder(o.output, c); },
     {.usage = "-o, --output DIR",
      .help = "write every file into DIR (made if missing)",
      .output = true,
      .kind = value_kind::folder,
      .count = 1}},
    {"--scale",
     nullptr,
     [](Options& o, argument_cursor& c) { return take_scale(o.output, c); },
     {.usage = "--scale N",
      .help = "draw every picture N times larger (1 to 16)",
      .output = true,
      .kind = value_kind::number,
      .count = 1,
      .min = 1,
      .max = largest_scale,
      .group = "files"},
     [](const Options& o) { return std::to_string(o.output.scale); }},
}};

// The usage lines of the format options alone; things names what is written
// ("pictures").
std::vector<std::string> format_usage(const char* things);

}  // namespace vl
