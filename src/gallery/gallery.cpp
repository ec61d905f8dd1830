/*
 * Runs vlgallery: the arguments are parsed against one shared command_line table, which the
 * accessor also returns. A good parse leads to listing the folder, placing its pictures among the
 * known names and grouping them. The page is then rendered, written and reported with its picture
 * count. A failed parse ends through finish_run, a failed list or write prints its lines and
 * returns 1, and memory exhaustion anywhere in the run is caught at the top.
 */
#include "gallery.hpp"

#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

#include "cli.hpp"

namespace vl {
namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 2> notes = {
    "write DIR/index.html, a page showing the pictures 'vl.*.bmp' and 'vl.*.png'\n",
    "in DIR, grouped by dungeon; DIR is the current folder if not specified\n",
};

constexpr usage_frame usage = {.synopsis = "usage: vlgallery [options] [DIR]\n", .notes = notes};

// Stores the one DIR argument in options.folder; leaving folder empty is what makes later steps
// use the current folder and a bare index.html.
constexpr std::array<positional_row<gallery_options>, 1> positionals = {
    [](gallery_options& o, std::string_view folder) { o.folder = std::string(folder); },
};

constexpr command_line<gallery_options> accepted = {"vlgallery", usage, nullptr,
                                                    nullptr,     {},    positionals};

// The folder as named on the command line, else the current folder's own name.
std::string page_title(const gallery_options& options) {
    if (options.folder) return *options.folder;
    std::error_code error;
    const std::string name = fs::current_path(error).filename().string();
    // A failed lookup, or an empty last component as for a root folder such as "/", gives the
    // title ".".
    return error || name.empty() ? "." : name;
}

int write_gallery(const gallery_options& options, gallery* grouping, const line_sink& lines) {
    const std::string folder = options.folder.value_or(".");
    const result<std::vector<std::string>> files = list_folder(folder);
    if (!files) {
        print_failure(lines, files.error());
        return 1;
    }
    const std::vector<known_picture> names = known_picture_names();
    const gallery page = group_pictures(page_title(options), survey_folder(folder, *files, names));
    // With no folder named, the path stays the bare "index.html", so the printed line shows
    // "index.html" rather than "./index.html".
    const std::string path =
        options.folder ? (fs::path(folder) / "index.html").string() : "index.html";
    const status written = write_page(path, render_gallery(page));
    if (!written) {
        print_failure(lines, written.error());
        return 1;
    }
    const std::size_t count = picture_count(page);
    print_text(lines, format_text("wrote '%s': %zu %s\n", path.c_str(), count,
                                  count == 1 ? "picture" : "pictures"));
    // Filled only after the page is written, so a run that fails to list or write leaves the
    // caller's gallery untouched.
    if (grouping) *grouping = page;
    return 0;
}

}  // namespace

const command_line<gallery_options>& gallery_command_line() { return accepted; }

command_line_result<gallery_options> parse_gallery_command_line(
    std::span<const std::string_view> args) {
    return parse_command_line(accepted, args);
}

int run_vlgallery(std::span<const std::string_view> args, gallery* written,
                  const line_sink& lines) {
    const command_line_result<gallery_options> options = parse_gallery_command_line(args);
    if (!options) return finish_run(options.ending(), lines);
    try {
        return write_gallery(*options, written, lines);
    } catch (const std::bad_alloc&) {
        print_text(lines, "error: memory exhaust!\n");
        return 1;
    }
}

}  // namespace vl
