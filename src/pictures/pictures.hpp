// Every picture format the programs know, in one table: how a file of it is
// told (its signature, extensions and media type) and what reads and writes
// it. Sheets, vlinfo and the page's identify, the gallery and the output path
// all look formats up here. A format the programs only recognise (to say what
// a file given in the wrong place is) has no reader and no writer.
//
// A new format is one file that defines its row (see bmp_format.cpp) and one
// entry in picture_formats (pictures.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bitmap.hpp"
#include "failure.hpp"
#include "png.hpp"

namespace vl {

// Width and height as a picture's header gives them.
struct picture_size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const picture_size&) const = default;
};

// The bits a pixel of a picture has as the programs read it, and whether it
// brings an alpha channel, from the header alone.
struct pixel_kind {
    int bits = 0;
    bool alpha = false;

    bool operator==(const pixel_kind&) const = default;
};

// Bytes of a file's start that the header functions of every row read (fewer
// when the file is shorter; what is missing reads as absent).
inline constexpr std::size_t picture_head_bytes = 38;

struct picture_format {
    const char* name = "";  // in messages and the usage text: "PNG"
    // The extensions a file of the format has; the first is the one written.
    std::span<const std::string_view> extensions{};
    const char* media_type = "";  // "image/png"
    std::span<const std::uint8_t> signature{};
    // A second look where the signature alone is too common (BMP's two
    // letters); nullptr: the signature is enough.
    bool (*confirms)(std::span<const std::uint8_t> head) = nullptr;

    // Reading; nullptr for a format that is only recognised.
    // A whole picture from a stream whose first bytes, head, were read already.
    result<sheet_picture> (*read)(std::span<const std::uint8_t> head, std::FILE* rest) = nullptr;
    // The same a band of rows at a time; nullptr: only read whole.
    result<bitmap_row_reader> (*start_rows)(std::FILE* file,
                                            std::span<const std::uint8_t> head) = nullptr;
    // The size and pixel kind the header gives; nothing when it is damaged.
    std::optional<picture_size> (*size)(std::span<const std::uint8_t> head) = nullptr;
    std::optional<pixel_kind> (*pixels)(std::span<const std::uint8_t> head) = nullptr;
    // Whether the file of length bytes holds all that its header describes
    // (a copy or download that stopped early does not).
    bool (*whole)(std::FILE* file, std::span<const std::uint8_t> head, picture_size size,
                  std::uint64_t length) = nullptr;

    // Writing; nullptr for a format that is only read.
    // The option choosing it (nullptr for the default format).
    const char* option = nullptr;
    // Writes a picture as the file path ("error: open '%s'\n" or "error: write
    // '%s'\n" when it cannot; no partial file is left).
    status (*save)(const char* path, const bitmap_image& picture, const file_sink& sink) = nullptr;
    // A format whose file is its header and palette followed by the rows as
    // they lie in memory (BMP) also writes a file from such pieces: a scaled
    // picture's rows repeated without being copied.
    status (*save_pieces)(const char* path, std::span<const std::span<const std::uint8_t>> pieces,
                          const file_sink& sink) = nullptr;
    // Palette pictures take fewer bytes and less time in this format: a run
    // whose sheet holds at most 256 colours writes palette pictures of them.
    bool palette_when_colours_fit = false;

    // The extension written: ".png".
    std::string_view extension() const { return extensions.front(); }
    bool reads() const { return read != nullptr; }
    bool writes() const { return save != nullptr; }
};

// Every format, the default one the programs write first.
extern const std::array<const picture_format*, 4> picture_formats;

// What the programs write when no format option is given (BMP).
extern const picture_format& default_picture_format;

// The format whose signature the bytes start with (and whose second look
// agrees), or none.
const picture_format* picture_format_of_bytes(std::span<const std::uint8_t> bytes);

// The format a sheet is read as: the first one with a reader whose signature
// the head starts with, else the default format, whose reader then refuses
// the file with its own lines.
const picture_format& sheet_format_of(std::span<const std::uint8_t> head);

// A written format whose extension (the one written) the name ends with,
// letter case as given; none.
const picture_format* written_format_of_name(std::string_view name);

// Whether the name ends with an extension of a written format, in any letter case.
bool has_written_extension(std::string_view name);

// The written format chosen by option ("--png"), or none.
const picture_format* picture_format_of_option(std::string_view option);

// The names of the formats read, as hints list them: "BMP or PNG".
std::string read_format_names();

}  // namespace vl
