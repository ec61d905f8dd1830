/*
 * Holds the command-line pieces both programs share. A run_end carries the lines, hints and exit
 * status that finish_run prints and returns. unknown_option adds a guess at the meant option and a
 * pointer to --help, and usage_lines builds the help text in the same 34-column layout as the port
 * lines. The take_ functions consume an option's parameter from the cursor and fail with a
 * one-line message when it is missing or out of range.
 */
#include "command_line.hpp"

#include <algorithm>
#include <optional>

#include "cli.hpp"

namespace vl {

int finish_run(const run_end& end, const line_sink& sink) {
    // The lines go to standard output and the hints, at most max_hints of them, to standard error.
    print_failure(sink, failure{end.lines, false, end.hints});
    return end.status;
}

run_end version_end(std::string_view program) {
    return run_end{{format_text("%s version %s\n", std::string(program).c_str(),
                                std::string(program_version()).c_str())}};
}

namespace {

// Edits (insertions, deletions, substitutions) that turn a into b.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // One row of the distance table is enough: before row[j] is overwritten it is kept in
    // diagonal, the value above-left for the next column. "scal" to "scale" gives 1, and "sclae"
    // to "scale" gives 2.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The option a mistyped one most likely meant: the only one it begins, else
// the closest within a third of its length (two edits at least); nothing when
// none is that close.
std::optional<std::string> nearest_option(std::string_view arg,
                                          std::span<const std::string> known) {
    std::optional<std::string> prefixed;
    std::size_t prefixes = 0;
    for (const std::string& name : known) {
        // Arguments under three characters never count as prefixes, so "-s" always goes on to the
        // distance test.
        if (arg.size() >= 3 && std::string_view(name).starts_with(arg)) {
            prefixed = name;
            ++prefixes;
        }
    }
    // When two or more names begin with the argument it is ambiguous, so the search falls through
    // to the distances.
    if (prefixes == 1) return prefixed;
    std::optional<std::string> best;
    // The limit is exclusive: an argument of 7 characters accepts at most 2 edits and one of 12 at
    // most 4. On equal distances the earlier name in known wins.
    std::size_t best_distance = std::max<std::size_t>(2, arg.size() / 3) + 1;
    for (const std::string& name : known) {
        const std::size_t distance = edit_distance(arg, name);
        if (distance < best_distance) {
            best = name;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace

run_end unknown_option(std::string_view arg, std::string_view program,
                       std::span<const std::string> known) {
    run_end end{{format_text("unknown option '%s'\n", std::string(arg).c_str())}};
    if (const std::optional<std::string> nearest = nearest_option(arg, known))
        end.hints.push_back(format_text("did you mean '%s'?", nearest->c_str()));
    // The suggestion, when there is one, comes before this hint, so both fit within the hints
    // print_failure shows.
    end.hints.push_back(
        format_text("'%s --help' lists every option", std::string(program).c_str()));
    return end;
}

run_end unneeded_parameter(std::string_view arg) {
    return run_end{{format_text("unneeded parameter '%s'\n", std::string(arg).c_str())}};
}

namespace {

// Where the descriptions of the usage lines begin.
constexpr int description_column = 34;

// An option's usage line: its column, padded to the descriptions, then the
// first line of its help; the help's further lines stand under the first.
void add_usage_line(std::vector<std::string>& lines, const char* indent, const usage_entry& entry) {
    const std::string column =
        indent +
        std::string(entry.doc->usage != nullptr ? std::string_view(entry.doc->usage) : entry.name);
    std::string_view help = entry.doc->help;
    // A column wider than 34 characters is not cut, and its help then follows it with no space.
    std::string line = format_text("%-*s", description_column, column.c_str());
    for (;;) {
        const std::size_t end = help.find('\n');
        line.append(help.substr(0, end)).push_back('\n');
        lines.push_back(std::move(line));
        if (end == std::string_view::npos) return;
        help.remove_prefix(end + 1);
        // Each further line of the help starts with 34 spaces so that it stands under the first.
        line.assign(description_column, ' ');
    }
}

}  // namespace

std::vector<std::string> usage_lines(const usage_frame& frame,
                                     std::span<const usage_entry> entries) {
    std::vector<std::string> lines = {frame.synopsis};
    if (frame.map_kind != nullptr) {
        const std::vector<std::string> ports = port_usage(frame.map_kind);
        lines.insert(lines.end(), ports.begin(), ports.end());
    }
    // The first option's line starts the list.
    const auto indent = [&] { return lines.size() == 1 ? "option: " : "        "; };
    // Two passes: first the options with output unset, then the picture format lines followed by
    // the output options.
    for (const bool output : {false, true}) {
        if (output && frame.things != nullptr) {
            const std::vector<std::string> formats = format_usage(frame.things);
            lines.insert(lines.end(), formats.begin(), formats.end());
        }
        for (const usage_entry& entry : entries)
            if (entry.doc->listed && entry.doc->output == output)
                add_usage_line(lines, indent(), entry);
    }
    const option_doc help_doc{.help = "print usage"}, version_doc{.help = "print version"};
    add_usage_line(lines, "        ", {help_option, &help_doc});
    if (frame.version_listed) add_usage_line(lines, "        ", {version_option, &version_doc});
    // A blank line separates the notes from the option list.
    if (!frame.notes.empty()) lines.emplace_back("\n");
    lines.insert(lines.end(), frame.notes.begin(), frame.notes.end());
    return lines;
}

status take_disk_name(std::optional<std::string>& disk, argument_cursor& cursor) {
    const std::optional<std::string_view> name = cursor.take();
    if (!name) return fail("no disk image\n");
    disk = std::string(*name);
    return done{};
}

status take_output_folder(output_settings& output, argument_cursor& cursor) {
    const std::optional<std::string_view> folder = cursor.take();
    // An empty folder name is refused the same way as a missing one.
    if (!folder || folder->empty()) return fail("no output folder\n");
    output.folder = std::string(*folder);
    return done{};
}

status take_scale(output_settings& output, argument_cursor& cursor) {
    const std::optional<std::string_view> text = cursor.take();
    if (!text) return fail("no scale\n");
    const std::optional<int> value = small_whole_number(*text);
    // The digit check allows at most two characters, so "05" is read as 5 while "100" or "-1" fail
    // here.
    if (!value || *value < 1 || *value > largest_scale)
        return fail("illegal scale '%s': give a whole number from 1 to %d\n",
                    std::string(*text).c_str(), largest_scale);
    output.scale = *value;
    return done{};
}

std::optional<int> small_whole_number(std::string_view text) {
    // Decimal digits only: a sign, a base prefix or a unit is refused.
    const bool digits =
        !text.empty() && text.size() <= 2 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return std::nullopt;
    int value = 0;
    for (const char c : text) value = value * 10 + (c - '0');
    return value;
}

std::vector<std::string> format_usage(const char* things) {
    std::vector<std::string> lines;
    for (const picture_format* format : picture_formats) {
        if (format->option == nullptr) continue;
        // Eight spaces and an option padded to 26 put the description at column 34, as in the
        // other usage lines.
        lines.push_back(format_text("        %-26swrite %s %s instead of %s\n", format->option,
                                    format->name, things, default_picture_format.name));
    }
    return lines;
}

}  // namespace vl
