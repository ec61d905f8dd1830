#include "gallery.hpp"

#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

#include "cli.hpp"

namespace vl {
namespace {

namespace fs = std::filesystem;

void print_usage() {
    std::printf("usage: vlgallery [options] [DIR]\n");
    std::printf("        --help                    print usage\n");
    std::printf("        --version                 print version\n");
    std::printf("\n");
    std::printf("write DIR/index.html, a page showing the pictures 'vl.*.bmp' and 'vl.*.png'\n");
    std::printf("in DIR, grouped by dungeon; DIR is the current folder if not specified\n");
}

// The folder as named on the command line, else the current folder's own name.
std::string page_title(const gallery_options& options) {
    if (options.folder) return *options.folder;
    std::error_code error;
    const std::string name = fs::current_path(error).filename().string();
    return error || name.empty() ? "." : name;
}

int write_gallery(const gallery_options& options) {
    const std::string folder = options.folder.value_or(".");
    const result<std::vector<std::string>> files = list_folder(folder);
    if (!files) {
        print_failure(files.error());
        return 1;
    }
    const std::vector<known_picture> names = known_picture_names();
    const gallery page = group_pictures(page_title(options), survey_folder(folder, *files, names));
    const std::string path =
        options.folder ? (fs::path(folder) / "index.html").string() : "index.html";
    const status written = write_page(path, render_gallery(page));
    if (!written) {
        print_failure(written.error());
        return 1;
    }
    const std::size_t count = picture_count(page);
    std::printf("wrote '%s': %zu %s\n", path.c_str(), count, count == 1 ? "picture" : "pictures");
    return 0;
}

}  // namespace

std::optional<gallery_options> parse_gallery_command_line(std::span<const std::string_view> args) {
    gallery_options options;
    for (const std::string_view arg : args) {
        if (arg == "--help") {
            print_usage();
            return std::nullopt;
        } else if (arg == "--version") {
            std::printf("vlgallery version %s\n", std::string(program_version()).c_str());
            return std::nullopt;
        } else if (arg.starts_with("-")) {
            std::printf("unknown option '%s'\n", std::string(arg).c_str());
            return std::nullopt;
        } else if (options.folder) {
            std::printf("unneeded parameter '%s'\n", std::string(arg).c_str());
            return std::nullopt;
        }
        options.folder = std::string(arg);
    }
    return options;
}

int run_vlgallery(std::span<const std::string_view> args) {
    const std::optional<gallery_options> options = parse_gallery_command_line(args);
    if (!options) return 1;
    try {
        return write_gallery(*options);
    } catch (const std::bad_alloc&) {
        std::printf("error: memory exhaust!\n");
        return 1;
    }
}

}  // namespace vl
