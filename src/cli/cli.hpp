// What both programs share at their edge: printing the lines the library
// modules hand back, and the usage lines of the port options.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "failure.hpp"

namespace vl {

// The version of both programs ("2.0.0"), taken from the build.
std::string_view program_version();

// The stream a line was printed to: standard output holds the lines scripts
// read, standard error the help for a person (hints, progress).
enum class line_stream { out, err };

struct printed_line {
    line_stream stream = line_stream::out;
    std::string text;  // as printed, its '\n' included

    bool operator==(const printed_line&) const = default;
};

// Where a run's lines go: standard output and standard error, as the programs
// print them; or, with lines set, memory: every line in the order printed,
// each with its stream (the page shows hints beside the lines they explain;
// tests read both). A run into memory shows no progress on a terminal; when
// pictures is set, it is told of each picture written instead, with the
// number of pictures the run writes (the page's progress).
struct line_sink {
    std::vector<printed_line>* lines = nullptr;
    void (*pictures)(std::size_t written, std::size_t total) = nullptr;

    bool operator==(const line_sink&) const = default;
};

// Prints text to the sink's standard output exactly as it stands.
void print_text(const line_sink& sink, std::string_view text);
// Prints each line to the sink's standard output exactly as it stands.
void print_lines(const line_sink& sink, const std::vector<std::string>& lines);
// Prints the failure's lines to standard output, then its hints (at most two)
// to standard error.
void print_failure(const line_sink& sink, const failure& error);

// The most hints a failure shows: the reason and the next step.
inline constexpr std::size_t max_hints = 2;

// Prints "hint: <text>\n" to the sink's standard error: help for a person
// beside the lines scripts read, for a failure or for a run that goes on.
void print_hint(const line_sink& sink, std::string_view text);

// The usage lines both programs print for the port options and --disk, the
// default image names included; map_kind names what the image holds
// ("dungeon map", "dungeon room map").
std::vector<std::string> port_usage(const char* map_kind);

}  // namespace vl
