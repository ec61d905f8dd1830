// Whole runs of both programs in memory: a port's data through its loader, a
// shape sheet (and a mask sheet) through the production sheet readers, options
// of every combination, then every selected room composed as vlchamber does
// and every level as vlatlas does. Each picture is compared byte for byte with
// a plain reference composition; a difference aborts.
//
// One input (see fuzz/README.md and run_input below):
//   header_bytes fixed bytes   port, sheet sizes and bit counts, options
//   le32 n, n bytes            shape sheet: palette and pixel rows as in a file
//   le32 n, n bytes            mask sheet, likewise
//   the rest                   the port's data: the image, or for the PC/AT port
//                              eight le32 lengths and the eight files after them
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "atlas.hpp"
#include "bitmap.hpp"
#include "bytes.hpp"
#include "catalogue.hpp"
#include "colour.hpp"
#include "compositor.hpp"
#include "file.hpp"
#include "gamedata.hpp"
#include "options.hpp"
#include "reference.hpp"
#include "sheets.hpp"

namespace {

using vl::fuzz::bytes;
using vl::fuzz::reference_level;
using vl::fuzz::reference_room_file;
using input = std::span<const std::uint8_t>;

constexpr std::size_t header_bytes = 40;
constexpr std::array<std::uint16_t, 6> bit_counts = {1, 4, 8, 16, 24, 32};

[[noreturn]] void report(const char* what, int a, int b) {
    std::fprintf(stderr, "fuzz_runs: %s (%d, %d)\n", what, a, b);
    std::abort();
}

// The next le32-sized section, cut to what the input holds; input moves past it.
input take_section(input& rest) {
    const std::uint32_t length = vl::load_le32(rest, 0);
    rest = rest.subspan(std::min<std::size_t>(4, rest.size()));
    const input section = rest.first(std::min<std::size_t>(length, rest.size()));
    rest = rest.subspan(section.size());
    return section;
}

// A bitmap file of the size and bit count: the header as our writer makes it,
// then palette and pixel rows filled from content, repeated as often as needed
// (zeros without content).
bytes make_sheet_file(std::uint32_t width, std::int32_t height, std::uint16_t bits, input content) {
    const std::optional<vl::bitmap_info> info = vl::init_bitmap_header(width, height, bits);
    if (!info) report("no header for a sheet size", static_cast<int>(width), height);
    const auto header = vl::encode_bitmap_header(*info);
    bytes file(header.begin(), header.end());
    const std::size_t body =
        std::size_t{4} * static_cast<std::size_t>(vl::palette_entry_count(bits).value_or(0)) +
        std::size_t{vl::bitmap_row_size(width, bits).value_or(0)} *
            static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < body; ++i)
        file.push_back(content.empty() ? 0 : content[i % content.size()]);
    return file;
}

// A stream over bytes in memory, as the sheet readers take a file.
struct memory_stream {
    std::unique_ptr<std::FILE, vl::file_closer> file;
    explicit memory_stream(bytes& content) : file(fmemopen(content.data(), content.size(), "rb")) {
        if (!file) report("fmemopen failed", static_cast<int>(content.size()), 0);
    }
};

std::optional<vl::converted_sheet> read_sheet(bytes file, int bits, vl::palette_bytes palette) {
    const memory_stream stream(file);
    auto sheet = vl::read_converted_sheet(stream.file.get(), "sheet.bmp", bits, palette);
    if (!sheet) return std::nullopt;
    return std::move(sheet->value);
}

// render_options from the header: every field any combination of values.
vl::render_options make_options(input header, vl::port port) {
    vl::render_options options;
    options.port = port;
    options.trick_mode = static_cast<vl::trick_mode>(header[4] % 3);
    options.half_tone = header[4] & 4;
    options.mimic = header[4] & 8;
    options.object_mode = static_cast<vl::object_mode>((header[4] >> 4 & 3) % 3);
    options.draw_enemies = header[4] & 64;
    options.switch_style = header[5] & 15u;
    options.change_style = header[5] >> 4 & 15u;
    options.direction = static_cast<vl::direction>((header[6] & 15) % 5);
    options.dungeon_mask = header[7];
    for (std::size_t slot = 0; slot < 8; ++slot)  // -1 (empty) to 8 (out of range)
        options.party_order[slot] = header[8 + slot] % 10 - 1;
    for (std::size_t slot = 0; slot < 6; ++slot)
        options.marker_rgb[slot] = {header[16 + 3 * slot], header[17 + 3 * slot],
                                    header[18 + 3 * slot]};
    options.phantom_seed = vl::load_le32(header, 34);
    return options;
}

// The rooms and levels of the port through its loader; a failure must carry
// the loader's own last line, or be the one line refusing a disk the port
// cannot read, which names the file.
template <class T>
std::optional<T> loaded(vl::result<vl::with_warnings<T>> data) {
    if (data) return data->value;
    const auto& lines = data.error().lines;
    const bool refusal = lines.size() == 1 && lines.front().starts_with("'fuzz.img' is ");
    if (!refusal && (lines.empty() || lines.back().rfind("error: read map data", 0) != 0))
        report("a loader failed without its line", static_cast<int>(lines.size()), 0);
    return std::nullopt;
}

struct port_data {
    std::optional<vl::room_data_bytes> rooms;
    std::optional<vl::level_data_bytes> levels;
};

port_data load_port_data(vl::port port, vl::sector_order order, input data) {
    if (vl::port_info(port).source != vl::data_source::loose_files) {
        const std::string name = "fuzz.img";
        return {
            loaded(vl::room_data_from_image(port, bytes(data.begin(), data.end()), name)),
            loaded(vl::level_data_from_image(port, bytes(data.begin(), data.end()), order, name))};
    }
    vl::dungeon_file_bytes files;
    input rest = data.subspan(std::min<std::size_t>(32, data.size()));
    for (std::size_t d = 0; d < files.size(); ++d) {
        const std::size_t length = vl::load_le32(data, 4 * d);
        files[d] = rest.first(std::min(length, rest.size()));
        rest = rest.subspan(files[d].size());
    }
    return {loaded(vl::room_data_from_files(files)), loaded(vl::level_data_from_files(files))};
}

// Every room the run would write, composed into one canvas one after another
// as vlchamber composes them, each compared with the reference.
void check_rooms(const vl::render_options& options, const vl::converted_sheet& shapes,
                 const vl::converted_sheet* mask, int cell_width, int cell_height,
                 const vl::room_data_bytes& rooms) {
    vl::room_sheets sheets;
    sheets.shapes = shapes.pixels;
    if (mask) sheets.mask = mask->pixels;
    sheets.cell_width = cell_width;
    sheets.cell_height = cell_height;
    for (std::size_t slot = 0; slot < sheets.marker_color.size(); ++slot) {
        const vl::rgb& colour = options.marker_rgb[slot];
        sheets.marker_color[slot] = static_cast<std::uint8_t>(
            vl::nearest_color(colour.red, colour.green, colour.blue, vl::room_palette, 256));
    }
    vl::dimmed_cells dimmed;
    std::unique_ptr<std::uint8_t[]> dimmed_memory;
    if (options.half_tone && options.trick_mode != vl::trick_mode::off) {
        const std::size_t size = 256 * static_cast<std::size_t>(cell_width * cell_height);
        dimmed_memory = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        dimmed.pixels = std::span(dimmed_memory.get(), size);
        sheets.dimmed = &dimmed;
    }
    vl::result<vl::room_canvas> canvas = vl::make_room_canvas(sheets);
    if (!canvas) return;
    vl::phantom_generator phantom(*options.phantom_seed);
    vl::phantom_generator reference_phantom(*options.phantom_seed);
    for (const vl::room_entry& row : vl::room_catalogue) {
        const std::optional<vl::room_record> record =
            vl::select_room(row, options, std::span(rooms).first<vl::room_data_size>());
        if (!record) continue;
        vl::compose_room(row, *record, options, sheets, *canvas, phantom);
        if (canvas->file.bytes !=
            reference_room_file(row, *record, options, sheets, reference_phantom))
            report("room differs", row.dungeon, row.room);
    }
}

// Every level composed into one picture one after another, as vlatlas does.
void check_levels(bytes sheet_file, const vl::level_data_bytes& levels) {
    const memory_stream stream(sheet_file);
    const vl::result<vl::bitmap_picture> sheet = vl::read_bitmap(stream.file.get());
    if (!sheet) return;
    const vl::result<vl::sheet_geometry> geometry = vl::derive_sheet_geometry(sheet->info);
    if (!geometry) return;
    const auto info = vl::init_bitmap_header(static_cast<std::uint32_t>(geometry->cell_width * 8),
                                             geometry->cell_height * 8, sheet->info.bit_count);
    if (!info) return;
    vl::result<vl::bitmap_image> picture = vl::make_bitmap_image(*info, sheet->palette);
    if (!picture) return;
    const vl::bitmap_image blank = *picture;
    for (int d = 0; d < 8; ++d) {
        for (int l = 0; l < 8; ++l) {
            const std::span<const std::uint8_t, 64> map(
                levels.data() + static_cast<std::size_t>(d * 512 + l * 64), 64);
            vl::compose_level(sheet->pixels, *geometry, d, l, map, *picture);
            if (picture->bytes != reference_level(blank, *sheet, *geometry, d, l, map))
                report("level differs", d, l);
        }
    }
}

void run_input(input data) {
    if (data.size() < header_bytes) return;
    const input header = data.first(header_bytes);
    input rest = data.subspan(header_bytes);
    const input shape_content = take_section(rest);
    const input mask_content = take_section(rest);

    const auto port = static_cast<vl::port>(header[0] & 3);
    const auto order = static_cast<vl::sector_order>((header[6] >> 4) % 3);
    const std::uint16_t shape_bits = bit_counts[header[1] % bit_counts.size()];
    const int cell_width = 1 + (header[2] & 3);
    const int cell_height = 1 + (header[2] >> 2 & 3);
    const int extra_rows = header[2] >> 4 & 3;  // below the 20 cell rows, unused
    const auto sheet_width = static_cast<std::uint32_t>(16 * cell_width);

    // One sheet for both programs: vlatlas reads 20 cell rows, vlchamber 16.
    const bytes sheet_file =
        make_sheet_file(sheet_width, 20 * cell_height + extra_rows, shape_bits, shape_content);
    const port_data game = load_port_data(port, order, rest);
    if (game.levels) check_levels(sheet_file, *game.levels);

    const std::optional<vl::converted_sheet> shapes = read_sheet(sheet_file, 8, vl::room_palette);
    if (!shapes || !game.rooms) return;
    std::optional<vl::converted_sheet> mask;
    if (header[3] & 1) {
        const std::uint16_t mask_bits = bit_counts[(header[3] >> 1) % bit_counts.size()];
        mask = read_sheet(make_sheet_file(sheet_width, 16 * cell_height, mask_bits, mask_content),
                          1, vl::mono_palette);
        if (!mask) return;
    }
    check_rooms(make_options(header, port), *shapes, mask ? &*mask : nullptr, cell_width,
                cell_height, *game.rooms);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run_input(input(data, size));
    return 0;
}
