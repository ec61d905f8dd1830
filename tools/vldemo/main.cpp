// vldemo OUTDIR [--seed N] [--cell W H] [--bits B]
//
// Writes a complete synthetic data set for vlatlas and vlchamber into OUTDIR:
// the shape sheets vlatlas.bmp and vlchamber.bmp, the mask sheet vlmask.bmp,
// and one world, made from the seed, in the form of every port: the PC/AT
// files VESPAR.DNG .. UMBRE.DNG, the Apple II image vldozezovure.dsk, the
// PC-9801 image VL_Talmera.fdi and the X68000 image vl-talmerra.xdf. The same
// arguments always give the same bytes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "art.hpp"
#include "colour.hpp"
#include "gamedata.hpp"
#include "ports.hpp"
#include "world.hpp"

namespace {

// Command-line results used by run. The defaults are the ones usage promises: seed 1, 16 by 16
// cells and 8 bits per pixel.
struct settings {
    std::filesystem::path folder;
    std::uint64_t seed = 1;
    int cell_width = 16;
    int cell_height = 16;
    int bits = 8;
};

void usage() {
    std::printf("usage: vldemo OUTDIR [--seed N] [--cell W H] [--bits B]\n");
    std::printf("    --seed N     world number (default 1); the same seed gives the same files\n");
    std::printf("    --cell W H   cell size of the shape sheets, 1 to 64 pixels (default 16 16)\n");
    std::printf(
        "    --bits B     bits per pixel of the shape sheets: 1, 4, 8, 16, 24, 32 (default 8)\n");
}

// A whole decimal number from low to high, or false.
bool parse_number(std::string_view text, unsigned long long low, unsigned long long high,
                  unsigned long long& value) {
    // Digits only, so strtoull never sees a sign or blanks. It would otherwise accept them and
    // turn "-1" into the largest value. Twenty characters is the digit count of the largest 64-bit
    // value.
    if (text.empty() || text.size() > 20) return false;
    for (char ch : text)
        if (ch < '0' || ch > '9') return false;
    const std::string copy(text);
    // Clearing errno lets a 20-digit number beyond the range, such as 99999999999999999999, be
    // caught by the ERANGE that strtoull then sets.
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(copy.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

bool parse(std::span<const std::string_view> args, settings& s) {
    bool have_folder = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        unsigned long long value = 0;
        // Moves i onto the option's value, so the loop's own increment then steps past it. A
        // missing value leaves i at args.size() and fails.
        auto take = [&](unsigned long long low, unsigned long long high) {
            return ++i < args.size() && parse_number(args[i], low, high, value);
        };
        if (arg == "--help") {
            usage();
            return false;
        } else if (arg == "--seed") {
            if (!take(0, ~0ull)) return std::printf("error: --seed needs a number\n"), false;
            s.seed = value;
        } else if (arg == "--cell") {
            // Takes the next two arguments: "--cell 8 12" gives cells 8 wide and 12 high.
            if (!take(1, 64))
                return std::printf("error: --cell needs W and H from 1 to 64\n"), false;
            s.cell_width = static_cast<int>(value);
            if (!take(1, 64))
                return std::printf("error: --cell needs W and H from 1 to 64\n"), false;
            s.cell_height = static_cast<int>(value);
        } else if (arg == "--bits") {
            // The range check runs first, so 40 or "abc" fails before the set of allowed counts is
            // tested.
            if (!take(1, 32) || (value != 1 && value != 4 && value != 8 && value != 16 &&
                                 value != 24 && value != 32))
                return std::printf("error: --bits takes 1, 4, 8, 16, 24 or 32\n"), false;
            s.bits = static_cast<int>(value);
        } else if (arg.starts_with("-")) {
            std::printf("error: unknown option '%.*s'\n", static_cast<int>(arg.size()), arg.data());
            return false;
        } else if (have_folder) {
            std::printf("error: unneeded parameter '%.*s'\n", static_cast<int>(arg.size()),
                        arg.data());
            return false;
        } else {
            s.folder = std::filesystem::path(std::string(arg));
            have_folder = true;
        }
    }
    // Both a missing OUTDIR and --help end in usage and exit status 1.
    if (!have_folder) {
        usage();
        return false;
    }
    return true;
}

int run(const settings& s) {
    std::error_code error;
    // A folder that already exists is no error; only a failure to create it stops the run.
    std::filesystem::create_directories(s.folder, error);
    if (error) {
        std::printf("error: create '%s'\n", s.folder.c_str());
        return 1;
    }
    const vldemo::sheet_pixels levels = vldemo::paint_sheet(s.cell_width, s.cell_height, 20);
    const vldemo::sheet_pixels rooms = vldemo::paint_sheet(s.cell_width, s.cell_height, 16);
    // Short-circuit order: the first failing write stops the rest, and sheets already written stay
    // on disk.
    if (!vldemo::write_sheet(s.folder / "vlatlas.bmp", levels.width, levels.height, levels.shapes,
                             s.bits) ||
        !vldemo::write_sheet(s.folder / "vlchamber.bmp", rooms.width, rooms.height, rooms.shapes,
                             s.bits) ||
        !vldemo::write_mask(s.folder / "vlmask.bmp", rooms.width, rooms.height, rooms.mask))
        return 1;

    // One world made from the seed feeds every port, so all images hold the same levels and rooms.
    const vldemo::world w = vldemo::make_world(s.seed);
    const std::vector<std::uint8_t> apple = vldemo::apple_disk_for(w);
    const std::vector<std::uint8_t> volume = vldemo::fat_volume_for(w);
    // Both images are built in memory before any port file is written, so a world that does not
    // fit writes no port file. The functions called have already printed their message.
    if (apple.empty() || volume.empty() || !vldemo::write_pc_files(s.folder, w) ||
        !vldemo::write_bytes(s.folder / vl::port_info(vl::port_a2).default_image, apple) ||
        !vldemo::write_fat_images(s.folder / vl::port_info(vl::port_pc98).default_image,
                                  s.folder / vl::port_info(vl::port_x68k).default_image, volume) ||
        !vldemo::write_containers(s.folder / "containers", apple, volume))
        return 1;

    std::printf("vldemo: seed %llu, %dx%d cells, %d-bit sheets, written to '%s'\n",
                static_cast<unsigned long long>(s.seed), s.cell_width, s.cell_height, s.bits,
                s.folder.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // argv[0] is skipped when present; with an argc of 0 the list is empty, and parse shows the
    // usage.
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    settings s;
    if (!parse(args, s)) return 1;
    return run(s);
}
