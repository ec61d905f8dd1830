#include "atlas.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "cli.hpp"

namespace vl {
namespace {

// Output stream buffer: one picture usually goes out in a few large writes.
// Static so that no picture allocates one.
std::array<char, 1 << 16> output_buffer;

void print_usage() {
    std::printf("usage: vlatlas [options] [SHAPES-BMP]\n");
    print_port_usage("dungeon map");
    std::printf("        --do | --po               specify sector order of Apple][ disk image\n");
    std::printf("                                      --do    DOS 3.3 order\n");
    std::printf("                                      --po    ProDOS order\n");
    std::printf("        --help                    print usage\n");
    std::printf("\n");
    std::printf("read shape data from 'vlatlas.bmp' if not specified\n");
}

// Creates one output file and writes the picture into it. A picture counts as
// written only when every byte reached the file: a failed row write, flush or
// close (a full disk) is reported like a failed header write.
// A picture of 8 bits and up comes laid out as its file (picture); one of 1 or
// 4 bits as pixels for write_bitmap to pack.
int write_level_picture(const char* name, const bitmap_file& picture, const bitmap_info& info,
                        std::span<const std::uint8_t> palette,
                        std::span<const std::uint8_t> pixels) {
    file_handle file(std::fopen(name, "wb"));
    if (!file) {
        std::printf("error: open '%s'\n", name);
        return -1;
    }
    // A picture laid out as its file goes to the disk in one write call, without
    // a copy into the stream's buffer; write_bitmap's chunks of rows go through
    // the 64 KiB buffer.
    if (picture.bytes.empty()) {
        std::setvbuf(file.get(), output_buffer.data(), _IOFBF, output_buffer.size());
    } else {
        std::setvbuf(file.get(), nullptr, _IONBF, 0);
    }
    bool written = (picture.bytes.empty() ? write_bitmap(file.get(), info, palette, pixels)
                                          : write_bitmap_file(file.get(), picture)) == 0;
    written = std::fflush(file.get()) == 0 && written;
    written = std::ferror(file.get()) == 0 && written;
    written = std::fclose(file.release()) == 0 && written;
    if (!written) {
        std::printf("error: write '%s'\n", name);
        return -1;
    }
    return 0;
}

// Paints a level into the picture whose top pixel row starts at top, rows
// image_stride bytes apart (negative for a file's bottom-up rows); the caller
// checked the sizes.
void paint_level(std::span<const std::uint8_t> sheet_pixels, std::size_t cell_bytes,
                 std::size_t cell_height, int dungeon, int level,
                 std::span<const std::uint8_t, 64> level_map, std::uint8_t* top,
                 std::ptrdiff_t image_stride) {
    const std::size_t sheet_row_bytes = cell_bytes * sheet_cell_columns;
    const std::ptrdiff_t cell_row_stride = image_stride * static_cast<std::ptrdiff_t>(cell_height);
    for (std::size_t y = 0; y < level_cells; ++y) {
        for (std::size_t x = 0; x < level_cells; ++x) {
            const int cell = sheet_cell_of(dungeon, level, level_map[y * level_cells + x]);
            const std::size_t cell_row = static_cast<std::size_t>(cell >> 4);
            const std::size_t cell_column = static_cast<std::size_t>(cell & 15);
            const std::uint8_t* source = sheet_pixels.data() +
                                         cell_row * cell_height * sheet_row_bytes +
                                         cell_column * cell_bytes;
            std::uint8_t* target = top + static_cast<std::ptrdiff_t>(y) * cell_row_stride +
                                   static_cast<std::ptrdiff_t>(x * cell_bytes);
            copy_cell(target, image_stride, source, sheet_row_bytes, cell_bytes, cell_height);
        }
    }
}

}  // namespace

int parse_atlas_command_line(std::span<const std::string_view> args, atlas_options& options) {
    bool has_shapes = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help") {
            print_usage();
            return 1;
        } else if (arg == "--pc") {
            options.game_port = port_pc;
            options.has_disk = false;
            options.disk.clear();
        } else if (arg == "--a2") {
            options.game_port = port_a2;
        } else if (arg == "--pc98") {
            options.game_port = port_pc98;
        } else if (arg == "--x68k") {
            options.game_port = port_x68k;
        } else if (arg == "--disk") {
            if (i + 1 >= args.size()) {
                std::printf("no disk image\n");
                return 1;
            }
            options.has_disk = true;
            options.disk = std::string(args[++i]);
        } else if (arg == "--do") {
            options.order = order_dos;
        } else if (arg == "--po") {
            options.order = order_prodos;
        } else if (arg.starts_with("-")) {
            const std::string text(arg);
            std::printf("unknown option '%s'\n", text.c_str());
            return 1;
        } else if (has_shapes) {
            const std::string text(arg);
            std::printf("unneeded parameter '%s'\n", text.c_str());
            return 1;
        } else {
            options.shapes = std::string(arg);
            has_shapes = true;
        }
    }
    return 0;
}

int derive_sheet_geometry(const bitmap_info& sheet, sheet_geometry& geometry) {
    geometry.cell_width = sheet.width / sheet_cell_columns;
    geometry.cell_height = sheet.height / sheet_cell_rows;
    geometry.pixel_bytes = bytes_per_pixel(sheet.bit_count);
    if (geometry.cell_width < 1 || geometry.cell_height < 1) {
        std::printf("error: illegal shape bitmap is too small\n");
        return -1;
    }
    if (sheet_cell_columns * geometry.cell_width != sheet.width) {
        std::printf("error: shape bitmap size\n");
        return -1;
    }
    return 0;
}

void compose_level(std::span<const std::uint8_t> sheet_pixels, const sheet_geometry& geometry,
                   int dungeon, int level, std::span<const std::uint8_t, 64> level_map,
                   std::span<std::uint8_t> level_image) {
    const std::size_t cell_bytes = static_cast<std::size_t>(geometry.cell_width) *
                                   static_cast<std::size_t>(geometry.pixel_bytes);
    const std::size_t sheet_row_bytes = cell_bytes * sheet_cell_columns;
    const std::size_t image_row_bytes = cell_bytes * level_cells;
    const std::size_t cell_height = static_cast<std::size_t>(geometry.cell_height);
    if (sheet_pixels.size() < sheet_row_bytes * cell_height * sheet_cell_rows ||
        level_image.size() < image_row_bytes * cell_height * level_cells) {
        throw std::length_error("compose_level: buffers smaller than the geometry");
    }
    paint_level(sheet_pixels, cell_bytes, cell_height, dungeon, level, level_map,
                level_image.data(), static_cast<std::ptrdiff_t>(image_row_bytes));
}

void compose_level(std::span<const std::uint8_t> sheet_pixels, const sheet_geometry& geometry,
                   int dungeon, int level, std::span<const std::uint8_t, 64> level_map,
                   bitmap_file& picture) {
    const std::size_t cell_bytes = static_cast<std::size_t>(geometry.cell_width) *
                                   static_cast<std::size_t>(geometry.pixel_bytes);
    const std::size_t sheet_row_bytes = cell_bytes * sheet_cell_columns;
    const std::size_t cell_height = static_cast<std::size_t>(geometry.cell_height);
    const std::size_t width = static_cast<std::size_t>(geometry.cell_width) * level_cells;
    if (sheet_pixels.size() < sheet_row_bytes * cell_height * sheet_cell_rows ||
        bytes_per_pixel(picture.bit_count) != geometry.pixel_bytes || picture.width != width ||
        picture.height != cell_height * level_cells ||
        picture.row_bytes < cell_bytes * level_cells ||
        picture.bytes.size() < picture.data_offset + picture.row_bytes * picture.height) {
        throw std::length_error("compose_level: buffers smaller than the geometry");
    }
    paint_level(sheet_pixels, cell_bytes, cell_height, dungeon, level, level_map, picture.row(0),
                picture.stride());
}

int run_vlatlas(std::span<const std::string_view> args) {
    atlas_options options;
    if (parse_atlas_command_line(args, options) != 0) return 1;

    const char* disk = options.has_disk ? options.disk.c_str() : nullptr;
    if (options.game_port != port_pc && disk == nullptr) {
        disk = port_info(options.game_port).default_image;
    }

    // Declared in reverse order of release: palette, sheet pixels, level picture.
    std::vector<std::uint8_t> level_image;
    bitmap_file picture;
    std::vector<std::uint8_t> sheet_pixels;
    std::vector<std::uint8_t> palette;
    bitmap_info sheet;
    if (read_bitmap_file(options.shapes, sheet, &palette, &sheet_pixels) < 0) return 1;

    sheet_geometry geometry;
    if (derive_sheet_geometry(sheet, geometry) < 0) return 1;
    const std::size_t cell_width = static_cast<std::size_t>(geometry.cell_width);
    const std::size_t cell_height = static_cast<std::size_t>(geometry.cell_height);
    const std::size_t pixel_bytes = static_cast<std::size_t>(geometry.pixel_bytes);
    // read_bitmap sizes the pixels from the header; anything less than the 20
    // cell rows would make composition read outside the sheet.
    const std::size_t sheet_bytes_needed =
        cell_width * sheet_cell_columns * cell_height * sheet_cell_rows * pixel_bytes;
    if (sheet_pixels.size() < sheet_bytes_needed) {
        std::printf("error: read '%s'\n", options.shapes.c_str());
        return 1;
    }

    // Every level picture has the same header. A size no picture may have is
    // reported at the first picture.
    const auto image_width = static_cast<std::uint32_t>(cell_width * level_cells);
    const auto image_height = static_cast<std::int32_t>(cell_height * level_cells);
    bitmap_info info;
    const bool header_ok =
        init_bitmap_header(info, image_width, image_height, sheet.bit_count) == 0;
    // Rows of 8 bits and up are composed in place in one picture file, which goes
    // out whole; 1- and 4-bit rows are packed in the file, so those pictures are
    // composed one byte per pixel and packed by write_bitmap.
    const bool in_place = sheet.bit_count >= 8;
    try {
        if (in_place) {
            if (header_ok && init_bitmap_file(picture, info, palette) == -2) throw std::bad_alloc();
        } else {
            level_image.resize(cell_width * level_cells * cell_height * level_cells * pixel_bytes);
        }
    } catch (const std::bad_alloc&) {
        std::printf("error: memory exhaust!\n");
        return 1;
    }

    const auto levels = load_level_data(options.game_port, disk ? disk : "", options.order);
    if (!levels) {
        print_failure(levels.error());
        return 1;
    }
    print_lines(levels->warnings);
    const level_data_bytes& level_data = levels->value;

    for (int d = 0; d < static_cast<int>(dungeon_table.size()); ++d) {
        for (int l = 0; l < level_cells; ++l) {
            const std::span<const std::uint8_t, 64> level_map(
                level_data.data() + static_cast<std::size_t>(d) * 512 +
                    static_cast<std::size_t>(l) * 64,
                64);
            char name[256];
            std::snprintf(name, sizeof name, dungeon_table[d].level_pattern, l + 1);
            if (!header_ok || (in_place && picture.bytes.empty())) {
                std::printf("error: write '%s'\n", name);
                return 1;
            }
            if (in_place) {
                compose_level(sheet_pixels, geometry, d, l, level_map, picture);
            } else {
                compose_level(sheet_pixels, geometry, d, l, level_map, level_image);
            }
            if (write_level_picture(name, picture, info, palette, level_image) < 0) return 1;
        }
    }
    return 0;
}

}  // namespace vl
