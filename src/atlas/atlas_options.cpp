#include "atlas_options.hpp"

#include <cstdio>

#include "cli.hpp"

namespace vl {
namespace {

void print_usage() {
    std::printf("usage: vlatlas [options] [SHAPES-BMP]\n");
    print_port_usage("dungeon map");
    std::printf("        --do | --po               specify sector order of Apple][ disk image\n");
    std::printf("                                      --do    DOS 3.3 order\n");
    std::printf("                                      --po    ProDOS order\n");
    std::printf("        --png                     write PNG pictures instead of BMP\n");
    std::printf("        --tiled                   write Tiled maps (.tmx) beside the pictures\n");
    std::printf("        --help                    print usage\n");
    std::printf("\n");
    std::printf("read shape data from 'vlatlas.bmp' if not specified\n");
}

}  // namespace

std::optional<atlas_options> parse_atlas_command_line(std::span<const std::string_view> args) {
    atlas_options options;
    bool has_shapes = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help") {
            print_usage();
            return std::nullopt;
        } else if (const port_row* row = port_of_option(arg)) {
            options.game_port = row->id;
            // The loose files of the PC/AT need no image: a disk named before is forgotten.
            if (row->id == port_pc) options.disk.reset();
        } else if (arg == "--disk") {
            if (i + 1 >= args.size()) {
                std::printf("no disk image\n");
                return std::nullopt;
            }
            options.disk = std::string(args[++i]);
        } else if (arg == "--do") {
            options.order = order_dos;
        } else if (arg == "--po") {
            options.order = order_prodos;
        } else if (arg == "--png") {
            options.png = true;
        } else if (arg == "--tiled") {
            options.tiled = true;
        } else if (arg.starts_with("-")) {
            std::printf("unknown option '%s'\n", std::string(arg).c_str());
            return std::nullopt;
        } else if (has_shapes) {
            std::printf("unneeded parameter '%s'\n", std::string(arg).c_str());
            return std::nullopt;
        } else {
            options.shapes = std::string(arg);
            has_shapes = true;
        }
    }
    return options;
}

}  // namespace vl
