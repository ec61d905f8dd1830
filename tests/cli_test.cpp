// What the three programs share at their command line, in one table: unknown
// options, names beyond the last positional one, --version, and the order in
// which they are met. Each row is parsed in-process (the lines and status as a
// value) and run as the real program in an empty folder (the bytes it prints,
// its status, and that it writes nothing).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "atlas_options.hpp"
#include "gallery.hpp"
#include "options.hpp"
#include "support/run_end_printer.hpp"
#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;
using vl::run_end;

// How a program's parser ends a run, or nothing when it gives options.
template <class Options>
std::optional<run_end> ending_of(vl::command_line_result<Options> parsed) {
    if (parsed) return std::nullopt;
    return parsed.ending();
}

struct program {
    const char* name;
    std::string path;
    std::optional<run_end> (*parse)(std::span<const std::string_view>);
};

const program vlatlas = {"vlatlas", vl::test::vlatlas_path,
                         [](std::span<const std::string_view> args) {
                             return ending_of(vl::parse_atlas_command_line(args));
                         }};
const program vlchamber = {"vlchamber", vl::test::vlchamber_path,
                           [](std::span<const std::string_view> args) {
                               return ending_of(vl::parse_render_options(args));
                           }};
const program vlgallery = {"vlgallery", VLGALLERY_PATH, [](std::span<const std::string_view> args) {
                               return ending_of(vl::parse_gallery_command_line(args));
                           }};

struct shared_case {
    const program* runs;
    std::vector<std::string> args;
    std::string line;  // the one line printed before the run ends with status 1
};

// clang-format off
const std::vector<shared_case> shared_cases = {
    // unknown options, compared exactly and in full
    {&vlatlas,   {"-x"},                       "unknown option '-x'\n"},
    {&vlchamber, {"-x"},                       "unknown option '-x'\n"},
    {&vlgallery, {"-x"},                       "unknown option '-x'\n"},
    {&vlatlas,   {"-"},                        "unknown option '-'\n"},
    {&vlchamber, {"-"},                        "unknown option '-'\n"},
    {&vlgallery, {"-"},                        "unknown option '-'\n"},
    {&vlatlas,   {"--Version"},                "unknown option '--Version'\n"},
    {&vlchamber, {"--help=1"},                 "unknown option '--help=1'\n"},
    {&vlgallery, {"--version=2"},              "unknown option '--version=2'\n"},
    // options of the other programs are unknown
    {&vlatlas,   {"--enemy"},                  "unknown option '--enemy'\n"},
    {&vlgallery, {"--pc"},                     "unknown option '--pc'\n"},
    {&vlgallery, {"--do"},                     "unknown option '--do'\n"},
    {&vlgallery, {"--disk", "x.dsk"},          "unknown option '--disk'\n"},
    // one positional name for vlatlas and vlgallery, two for vlchamber; the
    // empty argument is a name too
    {&vlatlas,   {"a.bmp", "b.bmp"},           "unneeded parameter 'b.bmp'\n"},
    {&vlatlas,   {"", "--po", "-"},            "unknown option '-'\n"},
    {&vlatlas,   {"", ""},                     "unneeded parameter ''\n"},
    {&vlchamber, {"a.bmp", "b.bmp", "c d"},    "unneeded parameter 'c d'\n"},
    {&vlchamber, {"--do", "a", "", "x"},       "unneeded parameter 'x'\n"},
    {&vlgallery, {"pictures", "more"},         "unneeded parameter 'more'\n"},
    {&vlgallery, {"", "more"},                 "unneeded parameter 'more'\n"},
    // the version line
    {&vlatlas,   {"--version"},                "vlatlas version 2.0.0\n"},
    {&vlchamber, {"--version"},                "vlchamber version 2.0.0\n"},
    {&vlgallery, {"--version"},                "vlgallery version 2.0.0\n"},
    // strictly left to right: the first argument that ends the run wins
    {&vlatlas,   {"--bogus", "--version"},     "unknown option '--bogus'\n"},
    {&vlchamber, {"a", "b", "c", "--help"},    "unneeded parameter 'c'\n"},
    {&vlgallery, {"--version", "--bogus"},     "vlgallery version 2.0.0\n"},
    {&vlatlas,   {"--a2", "--version", "a", "b"}, "vlatlas version 2.0.0\n"},
    {&vlchamber, {"--disk", "--version", "--x"}, "unknown option '--x'\n"},
};
// clang-format on

TEST(shared_command_line, ends_with_one_line_and_status_one) {
    vl::test::temp_dir dir;
    for (const shared_case& c : shared_cases) {
        std::string shown = c.runs->name;
        for (const std::string& arg : c.args) shown += " '" + arg + "'";
        SCOPED_TRACE(shown);
        const std::vector<std::string_view> views(c.args.begin(), c.args.end());
        // The line and the status; the hints beside them are e2e_hints_test's.
        const std::optional<run_end> end = c.runs->parse(views);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->lines, std::vector<std::string>{c.line});
        EXPECT_EQ(end->status, 1);

        const vl::test::run_result result = vl::test::run_program(c.runs->path, c.args, dir.path());
        EXPECT_EQ(result.output, c.line);
        EXPECT_EQ(result.status, 1);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// --help of each program: the usage lines as a value and, byte for byte, as the
// program prints them.
TEST(shared_command_line, help_prints_the_usage_lines_the_parser_gives) {
    vl::test::temp_dir dir;
    for (const program* p : {&vlatlas, &vlchamber, &vlgallery}) {
        SCOPED_TRACE(p->name);
        const std::vector<std::string_view> args = {"--help"};
        const std::optional<run_end> end = p->parse(args);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->status, 1);
        ASSERT_FALSE(end->lines.empty());
        EXPECT_TRUE(
            end->lines.front().starts_with(std::string("usage: ") + p->name + " [options] "))
            << end->lines.front();
        std::string text;
        for (const std::string& line : end->lines) {
            // One line a row: a line end at the end and nowhere else.
            EXPECT_TRUE(line.ends_with('\n')) << line;
            EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
            text += line;
        }
        const vl::test::run_result result = vl::test::run_program(p->path, {"--help"}, dir.path());
        EXPECT_EQ(result.output, text);
        EXPECT_EQ(result.status, 1);
    }
}

// The names each program accepts, as the documents are checked against them.
TEST(shared_command_line, option_names_of_each_program) {
    EXPECT_EQ(vl::option_names(vl::gallery_command_line()),
              (std::vector<std::string>{"--help", "--version"}));
    const std::vector<std::string> atlas = vl::option_names(vl::atlas_command_line());
    EXPECT_EQ(std::set<std::string>(atlas.begin(), atlas.end()),
              (std::set<std::string>{
                  "--help",    "--version",  "--pc",      "--a2",     "--pc98",
                  "--x68k",    "--do",       "--po",      "--png",    "--tiled",
                  "--disk",    "-o",         "--output",  "--scale",  "--vespar",
                  "--morrowe", "--keldran",  "--kaldran", "--thurn",  "--haldweir",
                  "--orvel",   "--zarnholt", "--umbre",   "--poster", "--poster-only"}));
    const std::vector<std::string> chamber = vl::option_names(vl::chamber_command_line());
    const std::set<std::string> chamber_set(chamber.begin(), chamber.end());
    EXPECT_EQ(chamber_set.size(), chamber.size()) << "a name in two rows";
    for (const char* name : {"--help", "--version", "--x68k", "--do", "--po", "--disk", "--kaldran",
                             "--switch-tile-bg-mesh", "--change-tile-bg-color", "--order",
                             "--shape-size", "--tiled", "-o", "--output", "--scale"})
        EXPECT_TRUE(chamber_set.contains(name)) << name;
}

}  // namespace
