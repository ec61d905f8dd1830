/*
 * Turns output settings into files: it joins paths, prepares the output folder and writes pictures
 * at a whole scale factor. make_picture_writer is called once for a shape of picture and picks one
 * of two routes. For a format with save_pieces, prepare_pieces builds the scaled header and
 * palette and a buffer of widened rows, and at each write lay_out_pieces fills those rows and
 * points one span at them for every file row. Other formats get one whole scaled bitmap, which
 * scale_picture refills at each write. write_picture needs a writer made for a picture of the same
 * size and bit count, and both fillers throw length_error when it does not fit.
 */
#include "output.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "file.hpp"

namespace vl {

std::string output_path(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // "out" and "a.bmp" give "out/a.bmp", "out/" gives the same, and "" gives "a.bmp".
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

status prepare_output_folder(const std::string& folder, const file_sink& sink) {
    // Files that go to memory need no folder, so nothing on disk is made or checked.
    if (sink.files != nullptr) return done{};
    std::error_code error;
    // An empty folder is reported with the text for ENOENT and is never passed to
    // create_directories.
    if (folder.empty()) return fail("error: output folder '': %s\n", std::strerror(ENOENT));
    std::filesystem::create_directories(folder, error);
    if (error)
        return fail("error: output folder '%s': %s\n", folder.c_str(), error.message().c_str());
    // The path can already exist as something other than a folder, and that is reported as
    // ENOTDIR.
    if (!std::filesystem::is_directory(folder, error))
        return fail("error: output folder '%s': %s\n", folder.c_str(), std::strerror(ENOTDIR));
    // Asked of the file system, not of the permission bits alone: a read-only
    // mount refuses even where the bits allow.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return fail("error: output folder '%s': %s\n", folder.c_str(), std::strerror(errno));
    return done{};
}

result<bitmap_image> scaled_bitmap_image(const bitmap_image& source, int factor) {
    // Multiplied in 64 bits, so a large width times 16 cannot wrap. Width must then fit 32
    // unsigned bits and height 32 signed bits, the types the header takes.
    const std::uint64_t width = static_cast<std::uint64_t>(source.width) * factor;
    const std::uint64_t height = static_cast<std::uint64_t>(source.height) * factor;
    std::optional<bitmap_info> info;
    if (width <= UINT32_MAX && height <= INT32_MAX)
        info =
            init_bitmap_header(static_cast<std::uint32_t>(width), static_cast<std::int32_t>(height),
                               static_cast<std::uint16_t>(source.bit_count));
    // make_picture_writer goes on with scalable left false when this failure is unworded.
    if (!info) return refusal();
    // The palette is the bytes between the fixed header and the pixel data offset.
    const std::span<const std::uint8_t> palette =
        std::span(source.bytes)
            .subspan(bitmap_header_bytes, source.data_offset - bitmap_header_bytes);
    result<bitmap_image> scaled = make_bitmap_image(*info, palette);
    if (scaled) scaled->palette_used = source.palette_used;
    return scaled;
}

namespace {

// Pixel x of a packed row (1 or 4 bits a pixel, the first pixel in the high bits).
std::uint8_t packed_pixel(const std::uint8_t* row, std::size_t x, int bits) {
    const std::size_t per_byte = 8 / static_cast<std::size_t>(bits);
    // With 4 bits and x 3, per_byte is 2 and shift is 8 - 4*2 = 0, the low half of byte 1. With 1
    // bit and x 0 the shift is 7, the high bit.
    const int shift = 8 - bits * static_cast<int>(x % per_byte + 1);
    return static_cast<std::uint8_t>(row[x / per_byte] >> shift & ((1 << bits) - 1));
}

void set_packed_pixel(std::uint8_t* row, std::size_t x, int bits, std::uint8_t value) {
    const std::size_t per_byte = 8 / static_cast<std::size_t>(bits);
    const int shift = 8 - bits * static_cast<int>(x % per_byte + 1);
    const auto mask = static_cast<std::uint8_t>(((1 << bits) - 1) << shift);
    std::uint8_t& byte = row[x / per_byte];
    // The mask clears only this pixel's bits and keeps its neighbours in the same byte. It also
    // cuts value to the pixel's width so that no bits spill over.
    byte = static_cast<std::uint8_t>((byte & ~mask) | (value << shift & mask));
}

// One row widened: each pixel factor times.
void widen_row(const std::uint8_t* source, std::uint8_t* target, std::size_t width, int bits,
               std::size_t factor) {
    // Sub-byte pixels are copied one at a time, because a widened pixel can start in the middle of
    // a byte.
    if (bits < 8) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t value = packed_pixel(source, x, bits);
            for (std::size_t k = 0; k < factor; ++k)
                set_packed_pixel(target, x * factor + k, bits, value);
        }
        return;
    }
    // Bytes for each pixel: 24 bits gives 3 and 32 gives 4.
    const auto pixel = static_cast<std::size_t>(bits / 8);
    if (pixel == 1) {
        for (std::size_t x = 0; x < width; ++x)
            for (std::size_t k = 0; k < factor; ++k) target[x * factor + k] = source[x];
        return;
    }
    for (std::size_t x = 0; x < width; ++x)
        for (std::size_t k = 0; k < factor; ++k)
            std::memcpy(target + (x * factor + k) * pixel, source + x * pixel, pixel);
}

// The scaled picture as pieces: every row widened once, each file row (bottom
// first) the widened row of the picture row it shows.
void lay_out_pieces(picture_writer& writer, const bitmap_image& picture) {
    const auto factor = static_cast<std::size_t>(writer.settings.scale);
    const std::size_t row_bytes = writer.widened_row_bytes;
    // These sizes hold only if prepare_pieces ran for a picture of this height and scale.
    // Otherwise the spans below would reach outside the buffers.
    if (writer.widened.size() < picture.height * row_bytes ||
        picture.bytes.size() < picture.data_offset + picture.row_bytes * picture.height ||
        writer.pieces.size() != 1 + picture.height * factor)
        throw std::length_error("write_picture: writer not made for this picture");
    for (std::size_t y = 0; y < picture.height; ++y)
        widen_row(picture.row(y), writer.widened.data() + y * row_bytes, picture.width,
                  picture.bit_count, factor);
    writer.pieces[0] = writer.head;
    const std::size_t rows = picture.height * factor;
    for (std::size_t r = 0; r < rows; ++r) {
        // With height 2 and factor 3 there are 6 rows. r 0 to 2 gives (5-r)/3 = 1, the bottom
        // picture row, and r 3 to 5 gives row 0, because file rows run bottom first.
        const std::size_t shown = (rows - 1 - r) / factor;  // picture row, from the top
        // Pieces point into writer.widened, so the writer must stay alive and unchanged until
        // save_pieces returns.
        writer.pieces[1 + r] = std::span(writer.widened).subspan(shown * row_bytes, row_bytes);
    }
}

// What a format written from pieces needs for pictures the size of shape: the
// header and palette of the scaled size, room for the widened rows, the list
// of pieces. writer.scalable stays false for a size no picture may have.
void prepare_pieces(picture_writer& writer, const bitmap_image& shape) {
    const auto factor = static_cast<std::uint64_t>(writer.settings.scale);
    const std::uint64_t width = std::uint64_t{shape.width} * factor;
    const std::uint64_t height = std::uint64_t{shape.height} * factor;
    // Returning here leaves scalable false, and write_picture then reports the size at the first
    // picture.
    if (width > UINT32_MAX || height > INT32_MAX || shape.data_offset < bitmap_header_bytes ||
        shape.bytes.size() < shape.data_offset)
        return;
    const std::optional<bitmap_info> info =
        init_bitmap_header(static_cast<std::uint32_t>(width), static_cast<std::int32_t>(height),
                           static_cast<std::uint16_t>(shape.bit_count));
    const std::optional<std::uint32_t> row_bytes =
        bitmap_row_size(static_cast<std::int64_t>(width), shape.bit_count);
    if (!info || !row_bytes) return;
    const std::array<std::uint8_t, bitmap_header_bytes> header = encode_bitmap_header(*info);
    writer.head.assign(header.begin(), header.end());
    writer.head.insert(writer.head.end(), shape.bytes.begin() + bitmap_header_bytes,
                       shape.bytes.begin() + static_cast<std::ptrdiff_t>(shape.data_offset));
    writer.widened_row_bytes = *row_bytes;
    // Only the unscaled height of rows is stored: lay_out_pieces points factor file rows at each
    // one.
    writer.widened.assign(shape.height * writer.widened_row_bytes, 0);
    // One piece for the head plus one for each scaled row.
    writer.pieces.resize(1 + static_cast<std::size_t>(height));
    writer.scalable = true;
}

}  // namespace

result<picture_writer> make_picture_writer(const output_settings& settings,
                                           const bitmap_image& shape) {
    picture_writer writer;
    writer.settings = settings;
    // Without scaling the writer carries only the settings, because write_picture saves the
    // picture directly.
    if (settings.scale <= 1 || shape.bytes.empty()) return writer;
    if (settings.format->save_pieces != nullptr) {
        try {
            // The assign, insert and resize calls in prepare_pieces can throw bad_alloc, which
            // becomes the memory message here.
            prepare_pieces(writer, shape);
        } catch (const std::bad_alloc&) {
            return fail("error: memory exhaust!\n");
        }
        return writer;
    }
    result<bitmap_image> scaled = scaled_bitmap_image(shape, settings.scale);
    if (scaled) {
        writer.scaled = std::move(*scaled);
        writer.scalable = true;
    } else if (!scaled.error().unworded) {
        return std::move(scaled).error();
    }
    return writer;
}

failure unwritable_picture(const output_settings& settings, std::string_view name) {
    const std::string file = std::string(name) + std::string(settings.format->extension());
    // The same line write_picture gives for a writer that is not scalable.
    return fail("error: write '%s'\n", output_path(settings.folder, file).c_str());
}

status write_own_picture(const output_settings& settings, std::string_view name,
                         const bitmap_image& picture) {
    result<picture_writer> writer = make_picture_writer(settings, picture);
    const status saved =
        writer ? write_picture(*writer, name, picture) : status(std::move(writer).error());
    // Worded failures pass through unchanged, and an unworded one becomes the write line that
    // names the file's path.
    if (saved || !saved.error().unworded) return saved;
    return unwritable_picture(settings, name);
}

status write_picture(picture_writer& writer, std::string_view name, const bitmap_image& picture) {
    const output_settings& settings = writer.settings;
    std::string file(name);
    file += settings.format->extension();
    const std::string path = output_path(settings.folder, file);
    if (settings.scale <= 1) return save_picture(*settings.format, path, picture, settings.sink);
    // Not scalable: the scaled size is beyond what a picture may have.
    if (!writer.scalable) return fail("error: write '%s'\n", path.c_str());
    if (settings.format->save_pieces != nullptr) {
        lay_out_pieces(writer, picture);
        return settings.format->save_pieces(path.c_str(), writer.pieces, settings.sink);
    }
    // writer.scaled is refilled on every call and reused for each picture of the run.
    scale_picture(picture, settings.scale, writer.scaled);
    return save_picture(*settings.format, path, writer.scaled, settings.sink);
}

void scale_picture(const bitmap_image& source, int factor, bitmap_image& target) {
    const auto n = static_cast<std::size_t>(factor);
    if (factor < 1 || target.bit_count != source.bit_count || target.width != source.width * n ||
        target.height != source.height * n ||
        target.bytes.size() < target.data_offset + target.row_bytes * target.height ||
        source.bytes.size() < source.data_offset + source.row_bytes * source.height)
        throw std::length_error("scale_picture: target not made for the scaled size");
    for (std::size_t y = 0; y < source.height; ++y) {
        // Each source row is widened once into the first of its factor target rows, and the
        // remaining factor - 1 rows are copies of it.
        std::uint8_t* first = target.row(y * n);
        widen_row(source.row(y), first, source.width, source.bit_count, n);
        for (std::size_t k = 1; k < n; ++k)
            std::memcpy(target.row(y * n + k), first, target.row_bytes);
    }
}

}  // namespace vl
