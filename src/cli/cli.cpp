#include "cli.hpp"

#include <cstdarg>
#include <cstdio>

#include "gamedata.hpp"

namespace vl {

std::string_view program_version() { return VL_VERSION; }

void print_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) std::fputs(line.c_str(), stdout);
}

void print_failure(const failure& error) {
    print_lines(error.lines);
    // Standard output first: a terminal shows the hints below the lines they explain.
    std::fflush(stdout);
    for (std::size_t i = 0; i < error.hints.size() && i < max_hints; ++i)
        std::fprintf(stderr, "hint: %s\n", error.hints[i].c_str());
}

void print_hint(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fflush(stdout);
    std::fputs("hint: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

namespace {

// Where the descriptions of the usage lines begin, and where a port's option
// and the default image names are listed.
constexpr std::size_t description_column = 34;
constexpr std::size_t listing_column = 38;
constexpr std::size_t option_width = 8;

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
        if (row.default_image == nullptr) continue;
        lines.push_back(std::string(listing_column, ' ') + row.default_image + " (" + row.name +
                        ")\n");
    }
    return lines;
}

}  // namespace vl
