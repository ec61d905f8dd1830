// Where a run's files go and how its pictures are written: one save for every
// picture in the format of the run, the output folder, and pictures scaled up
// by a whole factor.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bitmap.hpp"
#include "failure.hpp"
#include "pictures.hpp"

namespace vl {

// Writes picture as the file path in format.
inline status save_picture(const picture_format& format, const std::string& path,
                           const bitmap_image& picture, const file_sink& sink = {}) {
    return format.save(path.c_str(), picture, sink);
}

// The path of a file named name in folder; folder "" is the current folder.
std::string output_path(std::string_view folder, std::string_view name);

// Makes folder (and its parents) where missing and checks that files can be
// created in it: "error: output folder '%s': <reason>\n" when it cannot.
// A run whose files go to memory needs no folder.
status prepare_output_folder(const std::string& folder, const file_sink& sink = {});

// The largest factor --scale takes.
inline constexpr int largest_scale = 16;

// What the drawing programs write and where: the picture format, Tiled maps
// beside the pictures, the folder every file goes into, the pictures' scale.
struct output_settings {
    const picture_format* format = &default_picture_format;
    bool tiled = false;  // "--tiled"
    std::string folder;  // "-o", "--output"; "" is the current folder
    int scale = 1;       // "--scale", 1 to largest_scale
    file_sink sink;      // where the files go: the file system unless told otherwise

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

// "error: write '<path>'\n" for the picture that would be written under name
// (without its extension): the line of a picture no bitmap may be as large as.
failure unwritable_picture(const output_settings& settings, std::string_view name);

// Writes picture, of a size of its own (a poster), under name with a writer
// made for it alone; a size no picture may have fails as unwritable_picture.
status write_own_picture(const output_settings& settings, std::string_view name,
                         const bitmap_image& picture);

// target: source factor times wider and higher, each pixel a factor x factor
// block, same bit count and palette. target must have been made for that size
// (scaled_bitmap_image).
void scale_picture(const bitmap_image& source, int factor, bitmap_image& target);

// An empty picture factor times the size of source, with its palette; nothing
// when no picture may have that size; "error: memory exhaust!\n" when memory
// is exhausted.
result<bitmap_image> scaled_bitmap_image(const bitmap_image& source, int factor);

}  // namespace vl
