// The run of vlsheet: command line, then each sheet drawn and written.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli.hpp"
#include "output.hpp"
#include "sheet_maker.hpp"
#include "sheet_maker_options.hpp"

namespace vl {

using namespace starter;
namespace {

// The path of each sheet, in the order of starter_sheets.
std::vector<std::string> sheet_paths(const sheet_maker_options& options) {
    std::vector<std::string> paths;
    for (const starter_sheet& sheet : starter_sheets)
        paths.push_back(
            output_path(options.output.folder,
                        std::string(sheet.name) + std::string(options.output.format->extension())));
    return paths;
}

// A sheet already on the disk is somebody's drawing: nothing is written unless
// --force says it may be replaced. All are looked at before the first is
// written, so a refused run leaves the folder as it was.
status refuse_existing(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        std::error_code error;
        // A link is a file there too, even one that leads nowhere.
        if (std::filesystem::exists(std::filesystem::symlink_status(path, error)))
            return add_hint(add_hint(fail("error: '%s' exists\n", path.c_str()),
                                     "vlsheet replaces no file that may hold a drawing"),
                            "give --force to replace it, or -o DIR to write elsewhere");
    }
    return done{};
}

}  // namespace

int run_vlsheet(std::span<const std::string_view> args, const file_sink& files,
                const line_sink& lines) {
    const command_line_result<sheet_maker_options> options = parse_sheet_maker_command_line(args);
    if (!options) return finish_run(options.ending(), lines);
    const output_settings& output = options->output;
    if (!output.folder.empty()) {
        if (const status ready = prepare_output_folder(output.folder, files); !ready) {
            print_failure(lines, ready.error());
            return 1;
        }
    }
    const std::vector<std::string> paths = sheet_paths(*options);
    // Memory holds no one's drawing: only the file system is looked at.
    if (!options->force && files.files == nullptr) {
        if (const status vacant = refuse_existing(paths); !vacant) {
            print_failure(lines, vacant.error());
            return 1;
        }
    }
    for (std::size_t i = 0; i < starter_sheets.size(); ++i) {
        result<bitmap_image> sheet =
            draw_starter_sheet(starter_sheets[i], options->cell, options->bit_count);
        status saved = sheet ? save_picture(*output.format, paths[i], *sheet, files)
                             : status(fail("error: write '%s'\n", paths[i].c_str()));
        if (!saved) {
            print_failure(lines, saved.error());
            return 1;
        }
        print_text(lines, format_text("wrote '%s'\n", paths[i].c_str()));
    }
    print_hint(lines,
               format_text("paint over the numbered cells, then run: vlatlas %s; vlchamber %s %s",
                           paths[0].c_str(), paths[1].c_str(), paths[2].c_str()));
    return 0;
}

}  // namespace vl
