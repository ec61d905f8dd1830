#include "png.hpp"

#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "file.hpp"

namespace vl {
namespace {

const char* const memory_error = "error: memory exhaust!\n";

struct context_closer {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using png_context = std::unique_ptr<spng_ctx, context_closer>;

// An encoder that writes into memory, rows unfiltered, at the deflate level;
// empty when libspng cannot allocate one.
png_context make_encoder(int level) {
    png_context context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) return context;
    spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, level);
    spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);
    return context;
}

// Bytes of one PNG row: 1-, 4- and 8-bit pixels packed as in the BMP row, the
// others widened to three bytes.
std::size_t png_row_bytes(const bitmap_image& picture) {
    if (picture.bit_count <= 8)
        return (picture.width * static_cast<std::size_t>(picture.bit_count) + 7) / 8;
    return picture.width * 3;
}

// Bytes of the pixels of one BMP row, padding left out.
std::size_t bmp_pixel_bytes(const bitmap_image& picture) {
    if (picture.bit_count <= 8) return png_row_bytes(picture);
    return picture.width * static_cast<std::size_t>(picture.bit_count / 8);
}

// One BMP row of direct colour (blue, green, red order; 16 bits as 5-5-5) as
// PNG red, green, blue bytes.
void widen_row(const std::uint8_t* source, int bit_count, std::span<std::uint8_t> target) {
    const std::size_t width = target.size() / 3;
    std::uint8_t* out = target.data();
    if (bit_count == 16) {
        for (std::size_t x = 0; x < width; ++x, out += 3) {
            const unsigned v = source[2 * x] | (source[2 * x + 1] << 8);
            const unsigned channel[3] = {(v >> 10) & 31, (v >> 5) & 31, v & 31};
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>((channel[c] << 3) | (channel[c] >> 2));
        }
        return;
    }
    const std::size_t step = bit_count == 32 ? 4 : 3;
    for (std::size_t x = 0; x < width; ++x, out += 3, source += step) {
        out[0] = source[2];
        out[1] = source[1];
        out[2] = source[0];
    }
}

// The header and, for a palette picture, the palette from the BMP's entries.
bool describe_picture(spng_ctx* context, const bitmap_image& picture) {
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(picture.width);
    header.height = static_cast<std::uint32_t>(picture.height);
    const bool indexed = picture.bit_count <= 8;
    header.bit_depth = static_cast<std::uint8_t>(indexed ? picture.bit_count : 8);
    header.color_type = indexed ? SPNG_COLOR_TYPE_INDEXED : SPNG_COLOR_TYPE_TRUECOLOR;
    if (spng_set_ihdr(context, &header) != 0) return false;
    if (!indexed) return true;
    spng_plte palette{};
    palette.n_entries = 1u << picture.bit_count;
    const std::uint8_t* entry = picture.bytes.data() + bitmap_header_bytes;
    if (picture.data_offset < bitmap_header_bytes + 4 * palette.n_entries) return false;
    for (std::uint32_t i = 0; i < palette.n_entries; ++i, entry += 4)
        palette.entries[i] = spng_plte_entry{entry[2], entry[1], entry[0], 0};
    return spng_set_plte(context, &palette) == 0;
}

// Feeds the rows top row first; direct colour goes through one row buffer.
bool encode_rows(spng_ctx* context, const bitmap_image& picture) {
    const std::size_t row_bytes = png_row_bytes(picture);
    std::vector<std::uint8_t> widened(picture.bit_count > 8 ? row_bytes : 0);
    for (std::size_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.bytes.data() + picture.data_offset +
                                  (picture.height - 1 - y) * picture.row_bytes;
        if (!widened.empty()) {
            widen_row(row, picture.bit_count, widened);
            row = widened.data();
        }
        const int status = spng_encode_row(context, row, row_bytes);
        if (status != 0 && status != SPNG_EOI) return false;
    }
    return true;
}

}  // namespace

result<std::vector<std::uint8_t>> encode_png_image(const bitmap_image& picture) {
    const int bits = picture.bit_count;
    if (picture.bytes.empty() || picture.width == 0 || picture.height == 0 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
        picture.bytes.size() < picture.data_offset + picture.row_bytes * picture.height ||
        picture.row_bytes < bmp_pixel_bytes(picture)) {
        return refusal();
    }
    // Chosen by measurement on the benchmark's pictures (bench/README.md):
    // without filtering and at level 2 deflate is as fast as at level 1 and the
    // pictures, tiles repeated in rows, shrink 8 to 40 times; filtering (any or
    // adaptive), run-length matching and higher levels cost more than they
    // save. A 4 KiB window reaches the row above in the widest pictures; with
    // it and memory level 4 the deflate state (about 24 KiB instead of 256 KiB)
    // stays in pages the previous picture touched instead of being faulted in
    // afresh for every picture.
    png_context context = make_encoder(2);
    if (!context) return fail(memory_error);
    spng_ctx* png = context.get();
    spng_set_option(png, SPNG_IMG_WINDOW_BITS, 12);
    spng_set_option(png, SPNG_IMG_MEM_LEVEL, 4);
    if (!describe_picture(png, picture)) return refusal();
    if (spng_encode_image(png, nullptr, 0, SPNG_FMT_PNG,
                          SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0 ||
        !encode_rows(png, picture)) {
        return refusal();
    }
    int error = 0;
    std::size_t length = 0;
    void* encoded = spng_get_png_buffer(png, &length, &error);
    if (encoded == nullptr) return refusal();
    const auto* begin = static_cast<const std::uint8_t*>(encoded);
    std::vector<std::uint8_t> file(begin, begin + length);
    std::free(encoded);
    return file;
}

status save_png_image(const char* name, const bitmap_image& picture) {
    result<std::vector<std::uint8_t>> encoded = encode_png_image(picture);
    if (!encoded) {
        if (!encoded.error().unworded) return std::move(encoded).error();
        return fail("error: write '%s'\n", name);
    }
    return write_file(name, *encoded);
}

namespace {

// Row y of a band as RGBA, into row (4 bytes per pixel of the band's width).
void masked_row(const masked_band& band, std::size_t y, std::span<const std::uint8_t> palette,
                std::span<std::uint8_t> row) {
    const std::size_t width = row.size() / 4;
    for (std::size_t x = 0; x < width; ++x) {
        const std::size_t at = y * width + x;
        const std::uint8_t* colour = palette.data() + 4 * std::size_t{band.indices[at]};
        row[4 * x] = colour[2];
        row[4 * x + 1] = colour[1];
        row[4 * x + 2] = colour[0];
        row[4 * x + 3] = !band.mask.empty() && band.mask[at] != 0 ? 0 : 255;
    }
}

}  // namespace

status save_png_masked(const char* name, std::size_t width, std::span<const masked_band> bands,
                       std::span<const std::uint8_t> palette) {
    if (width == 0) return fail("error: write '%s'\n", name);
    std::size_t height = 0;
    for (const masked_band& band : bands) {
        if (band.indices.size() / width < band.rows ||
            (!band.mask.empty() && band.mask.size() / width < band.rows))
            return fail("error: write '%s'\n", name);
        height += band.rows;
    }
    if (height == 0 || width > UINT32_MAX || height > UINT32_MAX || palette.size() < 1024)
        return fail("error: write '%s'\n", name);
    // Written once per run: speed over size, as for the pictures.
    png_context context = make_encoder(1);
    if (!context) return fail(memory_error);
    spng_ctx* png = context.get();
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(width);
    header.height = static_cast<std::uint32_t>(height);
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (spng_set_ihdr(png, &header) != 0 ||
        spng_encode_image(png, nullptr, 0, SPNG_FMT_PNG,
                          SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0)
        return fail("error: write '%s'\n", name);
    std::vector<std::uint8_t> row(4 * width);
    for (const masked_band& band : bands) {
        for (std::size_t y = 0; y < band.rows; ++y) {
            masked_row(band, y, palette, row);
            const int encoded = spng_encode_row(png, row.data(), row.size());
            if (encoded != 0 && encoded != SPNG_EOI) return fail("error: write '%s'\n", name);
        }
    }
    int error = 0;
    std::size_t length = 0;
    void* encoded = spng_get_png_buffer(png, &length, &error);
    if (encoded == nullptr) return fail("error: write '%s'\n", name);
    const std::unique_ptr<void, decltype(&std::free)> owned(encoded, &std::free);
    return write_file(name, std::span(static_cast<const std::uint8_t*>(encoded), length));
}

}  // namespace vl
