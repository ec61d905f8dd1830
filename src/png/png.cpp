#include "png.hpp"

#include <spng.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "deflate.hpp"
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The leading pixels of a 24- or 32-bit row (step: bytes per pixel) reordered
// from blue, green, red to red, green, blue, 16 bytes at a time with SSSE3's
// byte shuffle: 5 pixels a step of 24 bits, 4 of 32 bits. Every load and store
// lies inside the row: the loop stops 6 pixels before its end; the bytes a
// store writes beyond the pixels it did are written again by the next step or
// the caller. Returns how many pixels it did. Turning the rows around byte by
// byte took about a fifth of the time of a 24-bit PNG picture.
__attribute__((target("ssse3"))) std::size_t reorder_ssse3(const std::uint8_t* source,
                                                           std::size_t step, std::uint8_t* out,
                                                           std::size_t width) {
    const __m128i order =
        step == 3 ? _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15)
                  : _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const std::size_t per_step = step == 3 ? 5 : 4;
    std::size_t x = 0;
    for (; x + 6 <= width; x += per_step) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x * step));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi8(pixels, order));
    }
    return x;
}

std::size_t reorder_fast(const std::uint8_t* source, std::size_t step, std::uint8_t* out,
                         std::size_t width) {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3 ? reorder_ssse3(source, step, out, width) : 0;
}
#else
std::size_t reorder_fast(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t) { return 0; }
#endif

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
    const std::size_t done = reorder_fast(source, step, out, width);
    out += 3 * done;
    source += step * done;
    for (std::size_t x = done; x < width; ++x, out += 3, source += step) {
        out[0] = source[2];
        out[1] = source[1];
        out[2] = source[0];
    }
}

// Colours seen so far, in an open-addressed table of 1024 slots (at most 256
// are used, so a probe ends soon), each slot a colour and its index, and the
// palette they make (BMP entries: blue, green, red, 0), in the order seen.
struct colour_table {
    static constexpr std::size_t slots = 1024;
    std::array<std::uint32_t, slots> colours{};  // colour + 1; 0: empty
    std::array<std::uint8_t, slots> indices{};
    std::array<std::uint8_t, 256 * 4> palette{};
    std::size_t count = 0;

    // The index of the colour (red << 16 | green << 8 | blue), a new one if it
    // is new; nothing when it would be the 257th.
    std::optional<std::uint8_t> index_of(std::uint32_t colour) {
        std::size_t slot = (colour * 2654435761u) >> 22;
        for (;; slot = (slot + 1) & (slots - 1)) {
            if (colours[slot] == colour + 1) return indices[slot];
            if (colours[slot] == 0) break;
        }
        if (count == 256) return std::nullopt;
        colours[slot] = colour + 1;
        indices[slot] = static_cast<std::uint8_t>(count);
        std::uint8_t* entry = palette.data() + 4 * count;
        entry[0] = static_cast<std::uint8_t>(colour);
        entry[1] = static_cast<std::uint8_t>(colour >> 8);
        entry[2] = static_cast<std::uint8_t>(colour >> 16);
        return static_cast<std::uint8_t>(count++);
    }
};

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Appends the length (filled in by close_chunk) and type of a chunk; returns
// where its type starts, where its CRC starts too.
std::size_t open_chunk(std::vector<std::uint8_t>& out, const char (&type)[5]) {
    put_be32(out, 0);
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    return start;
}

// Fills in the length of the chunk whose type starts at start, its data being
// everything after, and appends its CRC. Data of 2^31 bytes or more: false.
bool close_chunk(std::vector<std::uint8_t>& out, std::size_t start) {
    const std::size_t length = out.size() - start - 4;
    if (length > INT32_MAX) return false;
    for (std::size_t i = 0; i < 4; ++i)
        out[start - 4 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    put_be32(out, crc32_of(0, std::span(out).subspan(start)));
    return true;
}

// IHDR and, for a palette picture, PLTE with the entries of the BMP's palette
// the pixels use.
bool put_header_chunks(std::vector<std::uint8_t>& out, const bitmap_image& picture) {
    const bool indexed = picture.bit_count <= 8;
    std::size_t chunk = open_chunk(out, "IHDR");
    put_be32(out, static_cast<std::uint32_t>(picture.width));
    put_be32(out, static_cast<std::uint32_t>(picture.height));
    // Bit depth, colour type (3 palette, 2 RGB), deflate, filter set 0, no interlacing.
    const std::uint8_t fields[5] = {static_cast<std::uint8_t>(indexed ? picture.bit_count : 8),
                                    static_cast<std::uint8_t>(indexed ? 3 : 2), 0, 0, 0};
    out.insert(out.end(), fields, fields + 5);
    if (!close_chunk(out, chunk)) return false;
    if (!indexed) return true;
    chunk = open_chunk(out, "PLTE");
    const std::size_t all = std::size_t{1} << picture.bit_count;
    const std::size_t entries =
        picture.palette_used == 0 ? all : std::min(picture.palette_used, all);
    const std::uint8_t* entry = picture.bytes.data() + bitmap_header_bytes;
    for (std::size_t i = 0; i < entries; ++i, entry += 4) {
        const std::uint8_t rgb[3] = {entry[2], entry[1], entry[0]};
        out.insert(out.end(), rgb, rgb + 3);
    }
    return close_chunk(out, chunk);
}

}  // namespace

std::optional<indexed_pixels> index_colours(std::span<const std::uint8_t> pixels, std::size_t width,
                                            int bit_count) {
    if (bit_count != 16 && bit_count != 24 && bit_count != 32) return std::nullopt;
    const std::size_t row_bytes = width * static_cast<std::size_t>(bytes_per_pixel(bit_count));
    if (width == 0 || pixels.size() % row_bytes != 0) return std::nullopt;
    colour_table table;
    std::vector<std::uint8_t> rgb(3 * width);
    // Each row's pixels as colours and their indices; false at the 257th colour.
    const auto each_pixel = [&](auto&& take) {
        for (std::size_t at = 0; at < pixels.size(); at += row_bytes) {
            widen_row(pixels.data() + at, bit_count, rgb);
            std::uint32_t last_colour = 0;
            std::uint8_t last_index = 0;
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t* c = rgb.data() + 3 * x;
                const std::uint32_t colour =
                    std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2];
                // Neighbouring pixels mostly share a colour.
                if (x == 0 || colour != last_colour) {
                    const std::optional<std::uint8_t> found = table.index_of(colour);
                    if (!found) return false;
                    last_colour = colour;
                    last_index = *found;
                }
                take(last_index);
            }
        }
        return true;
    };
    // First the colours alone: a picture of more colours is given up at its
    // 257th, before any memory is taken for its indices.
    if (!each_pixel([](std::uint8_t) {})) return std::nullopt;
    indexed_pixels out;
    out.palette.assign(table.palette.begin(), table.palette.end());
    out.colours = table.count;
    out.indices.reserve(pixels.size() / row_bytes * width);
    each_pixel([&](std::uint8_t index) { out.indices.push_back(index); });
    return out;
}

std::optional<indexed_pixels> compact_palette(std::span<const std::uint8_t> indices,
                                              std::span<const std::uint8_t> palette) {
    if (palette.size() < 256 * 4) return std::nullopt;
    std::array<bool, 256> used{};
    for (const std::uint8_t index : indices) used[index] = true;
    // Each used entry's colour once, in the palette's order.
    colour_table table;
    std::array<std::uint8_t, 256> to{};
    for (std::size_t i = 0; i < 256; ++i) {
        if (!used[i]) continue;
        const std::uint8_t* entry = palette.data() + 4 * i;
        to[i] = *table.index_of(std::uint32_t{entry[2]} << 16 | std::uint32_t{entry[1]} << 8 |
                                entry[0]);
    }
    if (table.count == 256) return std::nullopt;
    indexed_pixels out;
    out.palette.assign(table.palette.begin(), table.palette.end());
    out.colours = table.count;
    out.indices.resize(indices.size());
    std::transform(indices.begin(), indices.end(), out.indices.begin(),
                   [&](std::uint8_t index) { return to[index]; });
    return out;
}

namespace {

// a * b, or nothing when it does not fit.
std::optional<std::size_t> times(std::size_t a, std::size_t b) {
    if (a != 0 && b > SIZE_MAX / a) return std::nullopt;
    return a * b;
}

// How the filtered rows are cut into bands: as many whole rows as fit in
// how.band_bytes (at least one), a longer row in pieces of band_bytes.
struct band_layout {
    std::size_t filtered_row = 0;  // filter byte and row
    std::size_t band_bytes = 0;    // the most one band holds
    std::size_t rows_per_band = 0;
    std::size_t bands = 0;  // in the whole picture
};

band_layout layout_bands(const bitmap_image& picture, const png_encoding& how) {
    band_layout layout;
    layout.filtered_row = png_row_bytes(picture) + 1;
    layout.band_bytes = std::clamp<std::size_t>(how.band_bytes, 1, deflate_band_capacity);
    layout.rows_per_band =
        std::clamp<std::size_t>(layout.band_bytes / layout.filtered_row, 1, picture.height);
    const std::size_t pieces_per_row = layout.rows_per_band > 1
                                           ? 1
                                           : layout.filtered_row / layout.band_bytes +
                                                 (layout.filtered_row % layout.band_bytes != 0);
    layout.bands =
        (picture.height / layout.rows_per_band + (picture.height % layout.rows_per_band != 0)) *
        pieces_per_row;
    return layout;
}

// A buffer for a band of filtered rows, kept for the thread's next picture: a
// buffer of its own for each picture would be fresh pages, zeroed and faulted
// in every time.
std::span<std::uint8_t> band_buffer(std::size_t bytes) {
    thread_local std::vector<std::uint8_t> buffer;
    if (buffer.size() < bytes) buffer.resize(bytes);
    return std::span(buffer).first(bytes);
}

// The image data: the rows, top row first, each after its filter byte 0,
// compressed a band at a time. IDAT chunks are closed after the band that
// brings them to how.idat_bytes.
bool put_image_data(std::vector<std::uint8_t>& out, const bitmap_image& picture,
                    deflate_workspace& space, const png_encoding& how) {
    const band_layout layout = layout_bands(picture, how);
    const std::size_t filtered_row = layout.filtered_row;
    const std::size_t band_bytes = layout.band_bytes;
    const std::size_t rows_per_band = layout.rows_per_band;
    const std::span<std::uint8_t> band = band_buffer(rows_per_band * filtered_row);
    const bool direct = picture.bit_count > 8;

    std::size_t chunk = open_chunk(out, "IDAT");
    zlib_stream stream = begin_zlib_stream(space, out);
    for (std::size_t top = 0; top < picture.height; top += rows_per_band) {
        const std::size_t rows = std::min(rows_per_band, picture.height - top);
        for (std::size_t y = 0; y < rows; ++y) {
            std::uint8_t* target = band.data() + y * filtered_row;
            target[0] = 0;  // filter type 0: the bytes as they are
            const std::uint8_t* source = picture.row(top + y);
            if (direct)
                widen_row(source, picture.bit_count, std::span(target + 1, filtered_row - 1));
            else
                std::copy(source, source + filtered_row - 1, target + 1);
        }
        const std::span<const std::uint8_t> filled = band.first(rows * filtered_row);
        for (std::size_t at = 0; at < filled.size(); at += band_bytes) {
            const std::size_t piece = std::min(band_bytes, filled.size() - at);
            const bool last = top + rows == picture.height && at + piece == filled.size();
            add_zlib_band(stream, filled.subspan(at, piece), last, out);
            if (!last && out.size() - chunk - 4 >= how.idat_bytes) {
                if (!close_chunk(out, chunk)) return false;
                chunk = open_chunk(out, "IDAT");
            }
        }
    }
    end_zlib_stream(stream, out);
    return close_chunk(out, chunk);
}

}  // namespace

result<std::vector<std::uint8_t>> encode_png_image(const bitmap_image& picture,
                                                   const png_encoding& how) {
    const int bits = picture.bit_count;
    const std::optional<std::size_t> pixel_rows = times(picture.row_bytes, picture.height);
    if (picture.bytes.empty() || picture.width == 0 || picture.height == 0 ||
        picture.width > INT32_MAX || picture.height > INT32_MAX ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
        !times(picture.width, 4) || !pixel_rows || picture.data_offset > picture.bytes.size() ||
        picture.bytes.size() - picture.data_offset < *pixel_rows ||
        picture.row_bytes < bmp_pixel_bytes(picture) ||
        (bits <= 8 && picture.data_offset < bitmap_header_bytes + (std::size_t{4} << bits))) {
        return refusal();
    }
    const std::optional<std::size_t> raw = times(png_row_bytes(picture) + 1, picture.height);
    const std::size_t stream_bound =
        raw ? zlib_stream_bound(*raw, layout_bands(picture, how).bands) : 0;
    deflate_workspace* space = how.workspace ? how.workspace : thread_deflate_workspace();
    if (space == nullptr) return fail(memory_error);
    // Signature, IHDR, PLTE, the IDAT chunks around the stream, IEND: the stream's
    // bound and 1 KiB. What is reserved but not written is never touched.
    if (stream_bound == 0 || stream_bound > SIZE_MAX - 1024) return fail(memory_error);
    try {
        std::vector<std::uint8_t> file;
        file.reserve(stream_bound + 1024);
        file.insert(file.end(), png_signature.begin(), png_signature.end());
        if (!put_header_chunks(file, picture) || !put_image_data(file, picture, *space, how))
            return refusal();
        close_chunk(file, open_chunk(file, "IEND"));
        return file;
    } catch (const std::bad_alloc&) {
        return fail(memory_error);
    }
}

status save_png_image(const char* name, const bitmap_image& picture, const file_sink& sink) {
    result<std::vector<std::uint8_t>> encoded = encode_png_image(picture);
    if (!encoded) {
        if (!encoded.error().unworded) return std::move(encoded).error();
        return fail("error: write '%s'\n", name);
    }
    return write_file(name, *encoded, sink);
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
                       std::span<const std::uint8_t> palette, const file_sink& sink) {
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
    return write_file(name, std::span(static_cast<const std::uint8_t*>(encoded), length), sink);
}

}  // namespace vl
