// Where a run's files go and how its pictures are written: the picture
// formats as rows of one table, one save for every picture, the output folder,
// and pictures scaled up by a whole factor.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bitmap.hpp"
#include "failure.hpp"
#include "png.hpp"

namespace vl {

// One picture format: the option choosing it (nullptr for the default), the
// extension its files get, the bytes every file of it starts with, and the
// function writing a picture as such a file ("error: open '%s'\n" or "error:
// write '%s'\n" when it cannot; no partial file is left). A format whose file
// is its header and palette followed by the rows as they lie in memory (BMP)
// also writes a file from such pieces: a scaled picture's rows repeated
// without being copied.
struct picture_format {
    const char* option;
    const char* name;  // in the usage text: "PNG"
    std::string_view extension;
    std::span<const std::uint8_t> signature;
    status (*save)(const char* path, const bitmap_image& picture);
    status (*save_pieces)(const char* path, std::span<const std::span<const std::uint8_t>> pieces);
    // Palette pictures take fewer bytes and less time in this format: a run
    // whose sheet holds at most 256 colours writes palette pictures of them.
    bool palette_when_colours_fit;
};

// Writes the pieces one after the other as the file path.
status save_file_pieces(const char* path, std::span<const std::span<const std::uint8_t>> pieces);

inline constexpr std::array<std::uint8_t, 2> bmp_signature = {'B', 'M'};

// Every format the programs write; the first is the default. A new format is
// one encoder and one row here.
// clang-format off
inline constexpr std::array<picture_format, 2> picture_formats = {{
    // option   name   extension  signature      save               save_pieces       palette
    {nullptr,    "BMP", ".bmp",    bmp_signature, save_bitmap_image, save_file_pieces, false},
    {"--png",    "PNG", ".png",    png_signature, save_png_image,    nullptr,          true},
}};
// clang-format on

inline constexpr const picture_format& default_picture_format = picture_formats[0];

// The format whose extension the name ends with (letter case as given), or none.
const picture_format* picture_format_of_name(std::string_view name);

// The format whose signature the bytes start with, or none.
const picture_format* picture_format_of_bytes(std::span<const std::uint8_t> bytes);

// Writes picture as the file path in format.
inline status save_picture(const picture_format& format, const std::string& path,
                           const bitmap_image& picture) {
    return format.save(path.c_str(), picture);
}

// The path of a file named name in folder; folder "" is the current folder.
std::string output_path(std::string_view folder, std::string_view name);

// Makes folder (and its parents) where missing and checks that files can be
// created in it: "error: output folder '%s': <reason>\n" when it cannot.
status prepare_output_folder(const std::string& folder);

// The largest factor --scale takes.
inline constexpr int largest_scale = 16;

// What the drawing programs write and where: the picture format, Tiled maps
// beside the pictures, the folder every file goes into, the pictures' scale.
struct output_settings {
    const picture_format* format = &default_picture_format;
    bool tiled = false;  // "--tiled"
    std::string folder;  // "-o", "--output"; "" is the current folder
    int scale = 1;       // "--scale", 1 to largest_scale

    bool operator==(const output_settings&) const = default;
};

// Writes a run's pictures: each in the run's format, into its folder, at its
// scale. What a scaled picture needs is laid out once and reused: for a format
// written from pieces, the header and palette of the scaled size and each row
// widened once (repeated in the file, not in memory); for the others the
// whole scaled picture.
struct picture_writer {
    output_settings settings;
    bitmap_image scaled;                // the whole scaled picture, for formats without pieces
    std::vector<std::uint8_t> head;     // header and palette of the scaled size
    std::vector<std::uint8_t> widened;  // each row of the picture, widened
    std::size_t widened_row_bytes = 0;
    std::vector<std::span<const std::uint8_t>> pieces;  // head, then every file row
    bool scalable = false;  // a scale above 1 whose size a picture may have
};

// The writer for pictures the size and bit count of shape (a run's pictures
// all have one); "error: memory exhaust!\n" when memory is exhausted. A scaled
// size no picture may have is reported at the first picture.
result<picture_writer> make_picture_writer(const output_settings& settings,
                                           const bitmap_image& shape);

// Writes picture under name (without its extension) as write_file does; the
// file's path, which messages name, is output_path(folder, name + extension).
status write_picture(picture_writer& writer, std::string_view name, const bitmap_image& picture);

// target: source factor times wider and higher, each pixel a factor x factor
// block, same bit count and palette. target must have been made for that size
// (scaled_bitmap_image).
void scale_picture(const bitmap_image& source, int factor, bitmap_image& target);

// An empty picture factor times the size of source, with its palette; nothing
// when no picture may have that size; "error: memory exhaust!\n" when memory
// is exhausted.
result<bitmap_image> scaled_bitmap_image(const bitmap_image& source, int factor);

}  // namespace vl
