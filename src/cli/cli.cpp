/*
 * Routes every printed line either into the sink's memory list or to standard output and standard
 * error, putting "hint: " before each hint. Also builds the port options' usage lines from
 * port_table, in columns.
 */
#include "cli.hpp"

#include <cstdio>

#include "gamedata.hpp"

namespace vl {

std::string_view program_version() { return VL_VERSION; }

namespace {

void print_to(const line_sink& sink, line_stream stream, std::string_view text) {
    // With a memory sink nothing reaches the terminal, and each line keeps the stream it was meant
    // for.
    if (sink.lines != nullptr) {
        sink.lines->push_back({stream, std::string(text)});
        return;
    }
    // Standard output first: a terminal shows a hint below the lines it explains.
    if (stream == line_stream::err) std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stream == line_stream::out ? stdout : stderr);
}

}  // namespace

void print_text(const line_sink& sink, std::string_view text) {
    print_to(sink, line_stream::out, text);
}

void print_lines(const line_sink& sink, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) print_to(sink, line_stream::out, line);
}

void print_failure(const line_sink& sink, const failure& error) {
    print_lines(sink, error.lines);
    // Only the first max_hints hints are printed and any further ones are dropped; each printed
    // hint gets the prefix and its own newline.
    for (std::size_t i = 0; i < error.hints.size() && i < max_hints; ++i)
        print_to(sink, line_stream::err, "hint: " + error.hints[i] + "\n");
}

void print_hint(const line_sink& sink, std::string_view text) {
    print_to(sink, line_stream::err, "hint: " + std::string(text) + "\n");
}

namespace {

// Where the descriptions of the usage lines begin, and where a port's option
// and the default image names are listed.
constexpr std::size_t description_column = 34;
constexpr std::size_t listing_column = 38;
constexpr std::size_t option_width = 8;

// Text already as wide as width, or wider, is returned unchanged and never cut.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

std::vector<std::string> port_usage(const char* map_kind) {
    std::string options;
    for (const port_row& row : port_table) {
        if (!options.empty()) options += '|';
        options += row.option;
    }
    // The first line names every option joined by '|'. The lines after it set their port names at
    // column 38 plus the 8 columns an option is padded to, and mark the default port.
    std::vector<std::string> lines = {padded("option: " + options, description_column) +
                                      "specify port of Valorn\n"};
    for (const port_row& row : port_table) {
        lines.push_back(std::string(listing_column, ' ') + padded(row.option, option_width) +
                        row.name + (row.id == default_port ? " (default)\n" : "\n"));
    }
    lines.push_back(padded("        --disk DISK-IMG", description_column) +
                    format_text("read %s from specified image\n", map_kind));
    lines.push_back(std::string(description_column, ' ') + "default image filename is\n");
    for (const port_row& row : port_table) {
        // Ports with no default image name get no line here.
        if (row.default_image == nullptr) continue;
        lines.push_back(std::string(listing_column, ' ') + row.default_image + " (" + row.name +
                        ")\n");
    }
    return lines;
}

}  // namespace vl
