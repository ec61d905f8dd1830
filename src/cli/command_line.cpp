#include "command_line.hpp"

#include <algorithm>
#include <optional>

#include "cli.hpp"

namespace vl {

int finish_run(const run_end& end) {
    print_failure(failure{end.lines, false, end.hints});
    return end.status;
}

run_end version_end(std::string_view program) {
    return run_end{{format_text("%s version %s\n", std::string(program).c_str(),
                                std::string(program_version()).c_str())}};
}

namespace {

// Edits (insertions, deletions, substitutions) that turn a into b.
std::size_t edit_distance(std::string_view a, std::string_view b) {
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
        if (arg.size() >= 3 && std::string_view(name).starts_with(arg)) {
            prefixed = name;
            ++prefixes;
        }
    }
    if (prefixes == 1) return prefixed;
    std::optional<std::string> best;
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
    end.hints.push_back(
        format_text("'%s --help' lists every option", std::string(program).c_str()));
    return end;
}

run_end unneeded_parameter(std::string_view arg) {
    return run_end{{format_text("unneeded parameter '%s'\n", std::string(arg).c_str())}};
}

std::vector<std::string> usage_lines(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> lines;
    for (const std::vector<std::string>& part : parts)
        lines.insert(lines.end(), part.begin(), part.end());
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
    if (!folder || folder->empty()) return fail("no output folder\n");
    output.folder = std::string(*folder);
    return done{};
}

status take_scale(output_settings& output, argument_cursor& cursor) {
    const std::optional<std::string_view> text = cursor.take();
    if (!text) return fail("no scale\n");
    const std::optional<int> value = small_whole_number(*text);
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
        lines.push_back(format_text("        %-26swrite %s %s instead of %s\n", format->option,
                                    format->name, things, default_picture_format.name));
    }
    return lines;
}

std::vector<std::string> output_usage() {
    std::vector<std::string> lines = format_usage("pictures");
    lines.insert(
        lines.end(),
        {
            "        --tiled                   write Tiled maps (.tmx) beside the pictures\n",
            "        -o, --output DIR          write every file into DIR (made if missing)\n",
            "        --scale N                 draw every picture N times larger (1 to 16)\n",
        });
    return lines;
}

std::vector<std::string> sector_order_usage() {
    return {
        "        --do | --po               specify sector order of Apple][ disk image\n",
        "                                      --do    DOS 3.3 order\n",
        "                                      --po    ProDOS order\n",
    };
}

}  // namespace vl
