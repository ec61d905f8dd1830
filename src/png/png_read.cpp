// PNG files read as sheets: decoded by libspng to the samples as the file holds
// them (SPNG_FMT_RAW: packed below 8 bits, 16-bit samples big-endian), then
// laid out as read_bitmap lays out the BMP file of the same pixels.
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "file.hpp"
#include "png.hpp"

namespace vl {
namespace {

const char* const memory_error = "error: memory exhaust!\n";

// Decoded rows up to this size are allocated on the word of the header alone,
// as for BMP files; beyond, the pixels grow with the rows that decode, so that
// a few hostile header bytes cannot claim gigabytes.
constexpr std::uint64_t trusted_buffer_bytes = std::uint64_t{64} << 20;

// No chunk of a sheet comes near this; a longer one (or more ancillary data
// than this in all) is refused before it is read into memory.
constexpr std::size_t chunk_size_limit = std::size_t{64} << 20;
constexpr std::size_t chunk_cache_limit = std::size_t{64} << 20;

// What a picture of each colour type becomes. Palette pictures keep their
// indices; grey becomes the index into the grey palette; the other samples are
// colour channels.
enum class layout { indexed, grey, rgb };

struct colour_type_row {
    int colour_type;
    int channels;  // samples per pixel in the file, alpha included
    layout pixels;
    bool alpha;  // the last sample is alpha
};

// clang-format off
//  colour type                          channels  pixels           alpha
constexpr colour_type_row colour_types[] = {
    {SPNG_COLOR_TYPE_INDEXED,               1,     layout::indexed, false},
    {SPNG_COLOR_TYPE_GRAYSCALE,             1,     layout::grey,    false},
    {SPNG_COLOR_TYPE_GRAYSCALE_ALPHA,       2,     layout::grey,    true},
    {SPNG_COLOR_TYPE_TRUECOLOR,             3,     layout::rgb,     false},
    {SPNG_COLOR_TYPE_TRUECOLOR_ALPHA,       4,     layout::rgb,     true},
};
// clang-format on

// The BMP bit count a picture becomes: palette pictures keep theirs (2 bits as
// 4, which BMP files have not), grey is 8 bits with the grey palette, colour 24.
int sheet_bit_count(const colour_type_row& type, int depth) {
    switch (type.pixels) {
        case layout::indexed:
            return depth == 2 ? 4 : depth;
        case layout::grey:
            return 8;
        case layout::rgb:
            break;
    }
    return 24;
}

struct context_closer {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using png_context = std::unique_ptr<spng_ctx, context_closer>;

failure spng_failure(int code) { return fail("error: read_png() - %s\n", spng_strerror(code)); }

// The stream source: the head bytes first, then the stream.
struct stream_source {
    std::span<const std::uint8_t> head;
    std::FILE* rest;
};

int read_stream(spng_ctx*, void* user, void* target, std::size_t length) {
    auto& source = *static_cast<stream_source*>(user);
    auto* out = static_cast<std::uint8_t*>(target);
    const std::size_t taken = std::min(length, source.head.size());
    std::copy_n(source.head.begin(), taken, out);
    source.head = source.head.subspan(taken);
    if (taken == length) return 0;
    return std::fread(out + taken, 1, length - taken, source.rest) == length - taken ? 0
                                                                                     : SPNG_IO_EOF;
}

// One pixel of red, green, blue samples step bytes apart (the high byte
// first) as BMP's blue, green, red bytes.
inline void swap_red_blue_pixel(const std::uint8_t* raw, std::size_t step, std::uint8_t* pixel) {
    pixel[0] = raw[2 * step];
    pixel[1] = raw[step];
    pixel[2] = raw[0];
}

template <std::size_t stride, std::size_t step>
void swap_red_blue(const std::uint8_t* raw, std::size_t width, std::uint8_t* pixels) {
    for (std::size_t x = 0; x < width; ++x)
        swap_red_blue_pixel(raw + x * stride, step, pixels + 3 * x);
}

// One raw row into a pixel_buffer row (and its alpha row, when there is one).
// Samples are reduced to 8 bits: sub-byte ones (one a pixel) unpacked, 16-bit
// ones by their high byte, the first of their two big-endian bytes. A loop of
// its own for each shape: this runs for every pixel of the sheet.
void lay_out_row(const std::uint8_t* raw, const colour_type_row& type, int depth, std::size_t width,
                 std::uint8_t* pixels, std::uint8_t* alpha) {
    if (depth < 8) {
        // Grey below 8 bits is scaled to the full range (1 bit: 0, 255; 2 bits:
        // 0, 85, 170, 255; 4 bits: steps of 17), as PNG decoders show it.
        const unsigned mask = (1u << depth) - 1;
        const unsigned scale = type.pixels == layout::grey ? 255 / mask : 1;
        for (std::size_t x = 0, bit = 0; x < width; ++x, bit += static_cast<std::size_t>(depth)) {
            const unsigned sample =
                (raw[bit >> 3] >> (8 - depth - static_cast<int>(bit & 7))) & mask;
            pixels[x] = static_cast<std::uint8_t>(sample * scale);
        }
        return;
    }
    const std::size_t step = depth == 16 ? 2 : 1;  // bytes of one sample
    const std::size_t stride = static_cast<std::size_t>(type.channels) * step;
    if (type.pixels == layout::rgb && stride == 3) {
        swap_red_blue<3, 1>(raw, width, pixels);  // the common case, unrolled by the compiler
    } else if (type.pixels == layout::rgb) {
        for (std::size_t x = 0; x < width; ++x)
            swap_red_blue_pixel(raw + x * stride, step, pixels + 3 * x);
    } else if (stride == 1) {
        std::memcpy(pixels, raw, width);
    } else {
        for (std::size_t x = 0; x < width; ++x) pixels[x] = raw[x * stride];
    }
    if (alpha == nullptr) return;
    const std::size_t alpha_at = static_cast<std::size_t>(type.channels - 1) * step;
    for (std::size_t x = 0; x < width; ++x) alpha[x] = raw[x * stride + alpha_at];
}

// The palette of the BMP twin: 4-byte entries blue, green, red, 0, the
// entries the file does not give left zero.
result<std::vector<std::uint8_t>> sheet_palette(spng_ctx* png, const colour_type_row& type,
                                                int bit_count) {
    std::vector<std::uint8_t> palette;
    if (type.pixels == layout::rgb) return palette;
    palette.assign(std::size_t{4} << bit_count, 0);
    if (type.pixels == layout::grey) {
        for (std::size_t i = 0; i < 256; ++i)
            std::fill_n(palette.begin() + static_cast<std::ptrdiff_t>(4 * i), 3,
                        static_cast<std::uint8_t>(i));
        return palette;
    }
    spng_plte plte{};
    if (const int code = spng_get_plte(png, &plte); code != 0) return spng_failure(code);
    const std::size_t entries = std::min<std::size_t>(plte.n_entries, std::size_t{1} << bit_count);
    for (std::size_t i = 0; i < entries; ++i) {
        palette[4 * i] = plte.entries[i].blue;
        palette[4 * i + 1] = plte.entries[i].green;
        palette[4 * i + 2] = plte.entries[i].red;
    }
    return palette;
}

// The sizes of a picture's rows and buffers, and whether they may be made at
// once or must grow with the rows that arrive.
struct row_plan {
    std::size_t raw_bytes = 0;      // the whole picture as libspng gives it
    std::size_t raw_row_bytes = 0;  // one row of it
    std::uint64_t pixel_bytes = 0;
    std::uint64_t alpha_bytes = 0;
    bool interlaced = false;
    bool trusted = false;  // all buffers together fit trusted_buffer_bytes
};

result<row_plan> plan_rows(spng_ctx* png, const spng_ihdr& header, const colour_type_row& type,
                           std::size_t pixel_row_bytes, std::optional<std::uint64_t> file_bytes) {
    row_plan plan;
    if (const int code = spng_decoded_image_size(png, SPNG_FMT_RAW, &plan.raw_bytes); code != 0)
        return spng_failure(code);
    const std::size_t width = header.width;
    const std::size_t height = header.height;
    plan.raw_row_bytes = plan.raw_bytes / height;
    plan.pixel_bytes = std::uint64_t{pixel_row_bytes} * height;
    plan.alpha_bytes = type.alpha ? std::uint64_t{width} * height : 0;
    plan.interlaced = header.interlace_method != SPNG_INTERLACE_NONE;
    // An interlaced picture is decoded whole before it is laid out; it has to
    // fit the trusted size. Rows of the others are laid out as they decode.
    plan.trusted = plan.pixel_bytes + plan.alpha_bytes +
                       (plan.interlaced ? plan.raw_bytes : plan.raw_row_bytes) <=
                   trusted_buffer_bytes;
    // A deflate stream gives at most 1032 bytes for each of its bytes: a file
    // too short to hold one row of the picture is refused before the row's
    // buffer is made (a row of a claimed width can take gigabytes).
    constexpr std::uint64_t most_inflated = 1032;
    const bool row_unfillable = file_bytes && plan.raw_row_bytes > trusted_buffer_bytes &&
                                plan.raw_row_bytes / most_inflated > *file_bytes;
    if ((plan.interlaced && !plan.trusted) || row_unfillable)
        return fail("error: read_png() - size %u x %u too large\n", header.width, header.height);
    return plan;
}

// Decodes the rows into picture (and alpha), top row first.
status decode_rows(spng_ctx* png, const spng_ihdr& header, const colour_type_row& type,
                   std::size_t pixel_row_bytes, std::optional<std::uint64_t> file_bytes,
                   sheet_picture& sheet) {
    const result<row_plan> planned = plan_rows(png, header, type, pixel_row_bytes, file_bytes);
    if (!planned) return planned.error();
    const auto [raw_bytes, raw_row_bytes, pixel_bytes, alpha_bytes, interlaced, trusted] = *planned;
    const std::size_t width = header.width, height = header.height;
    // The rows as libspng gives them. A row of a picture that is not
    // interlaced is written whole by libspng before it is read, so its buffer
    // is not zeroed: a file that names a huge width but holds a few bytes
    // costs an allocation, not a pass over it. Interlaced passes write into
    // rows in place (bits of shared bytes too), so that buffer starts zeroed.
    std::unique_ptr<std::uint8_t[]> raw(interlaced ? new (std::nothrow) std::uint8_t[raw_bytes]()
                                                   : new (std::nothrow)
                                                         std::uint8_t[raw_row_bytes]);
    if (!raw) return fail(memory_error);
    if (trusted &&
        (!try_resize(sheet.picture.pixels, pixel_bytes) || !try_resize(sheet.alpha, alpha_bytes)))
        return fail(memory_error);
    if (const int code = spng_decode_image(png, nullptr, 0, SPNG_FMT_RAW, SPNG_DECODE_PROGRESSIVE);
        code != 0)
        return spng_failure(code);
    for (std::size_t y = 0;; ++y) {
        // libspng ends with the last row (SPNG_EOI): a row below the picture
        // is never written. Interlaced passes come back to the same rows.
        if (!interlaced && y == height) return spng_failure(SPNG_EOI);
        spng_row_info row{};
        if (const int code = spng_get_row_info(png, &row); code != 0 && code != SPNG_EOI)
            return spng_failure(code);
        // An interlaced pass fills every row it reaches in place, at its pixels' columns.
        std::uint8_t* target =
            interlaced ? raw.get() + std::size_t{row.row_num} * raw_row_bytes : raw.get();
        const int code = spng_decode_row(png, target, raw_row_bytes);
        if (code != 0 && code != SPNG_EOI) return spng_failure(code);
        if (!interlaced) {
            // Beyond the trusted size the buffers grow by the rows that arrived,
            // taking room for twice as many rows when they must move, so
            // that the rows are copied a bounded number of times in all.
            if (!trusted && (!try_grow(sheet.picture.pixels,
                                       std::uint64_t{pixel_row_bytes} * (y + 1), pixel_bytes) ||
                             !try_grow(sheet.alpha, type.alpha ? std::uint64_t{width} * (y + 1) : 0,
                                       alpha_bytes)))
                return fail(memory_error);
            lay_out_row(raw.get(), type, header.bit_depth, width,
                        sheet.picture.pixels.data() + y * pixel_row_bytes,
                        type.alpha ? sheet.alpha.data() + y * width : nullptr);
        }
        if (code == SPNG_EOI) break;
    }
    // The rest of the file up to IEND, so that a broken checksum of the last
    // pixel data or a file cut after it is found as well.
    if (const int code = spng_decode_chunks(png); code != 0) return spng_failure(code);
    for (std::size_t y = 0; interlaced && y < height; ++y)
        lay_out_row(raw.get() + y * raw_row_bytes, type, header.bit_depth, width,
                    sheet.picture.pixels.data() + y * pixel_row_bytes,
                    type.alpha ? sheet.alpha.data() + y * width : nullptr);
    return done{};
}

// Reads the picture from a decoder whose source is set; file_bytes: the
// source's length, when it is known.
result<sheet_picture> decode(spng_ctx* png, std::optional<std::uint64_t> file_bytes) {
    // The BMP twin's width and height are signed 32-bit fields.
    constexpr auto largest = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    spng_set_image_limits(png, largest, largest);
    spng_set_chunk_limits(png, chunk_size_limit, chunk_cache_limit);
    spng_ihdr header{};
    if (const int code = spng_get_ihdr(png, &header); code != 0) return spng_failure(code);
    const colour_type_row* type = nullptr;
    for (const colour_type_row& row : colour_types)
        if (row.colour_type == header.color_type) type = &row;
    // libspng accepts no other colour type; the check keeps the table honest.
    if (type == nullptr) return spng_failure(SPNG_ECOLOR_TYPE);
    const int bit_count = sheet_bit_count(*type, header.bit_depth);
    // The same limit as for a BMP sheet: the file of the picture must be
    // describable by the 32-bit fields of a BMP header. Checked in 64 bits by
    // init_bitmap_header before anything is allocated.
    const std::optional<bitmap_info> info =
        init_bitmap_header(header.width, static_cast<std::int32_t>(header.height),
                           static_cast<std::uint16_t>(bit_count));
    if (!info)
        return fail("error: read_png() - size %u x %u too large\n", header.width, header.height);
    result<std::vector<std::uint8_t>> palette = sheet_palette(png, *type, bit_count);
    if (!palette) return std::move(palette).error();
    sheet_picture sheet;
    sheet.picture.info = *info;
    sheet.picture.palette = std::move(*palette);
    const std::size_t pixel_row_bytes =
        std::size_t{header.width} * static_cast<std::size_t>(bytes_per_pixel(bit_count));
    if (status rows = decode_rows(png, header, *type, pixel_row_bytes, file_bytes, sheet); !rows)
        return std::move(rows).error();
    return sheet;
}

// A decoder. The zlib stream's Adler-32 is not computed: the CRC-32 of every
// IDAT chunk already checks each byte of it, and the second sum cost an eighth
// of the decoding time of a large RGB sheet.
png_context make_decoder() { return png_context(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32)); }

}  // namespace

result<sheet_picture> decode_png_picture(std::span<const std::uint8_t> file) {
    png_context context = make_decoder();
    if (!context) return fail(memory_error);
    if (const int code = spng_set_png_buffer(context.get(), file.data(), file.size()); code != 0)
        return spng_failure(code);
    return decode(context.get(), file.size());
}

result<sheet_picture> read_png_picture(std::span<const std::uint8_t> head, std::FILE* rest) {
    png_context context = make_decoder();
    if (!context) return fail(memory_error);
    stream_source source{head, rest};
    if (const int code = spng_set_png_stream(context.get(), read_stream, &source); code != 0)
        return spng_failure(code);
    // A pipe's length is not known: its rows are taken as they come.
    std::optional<std::uint64_t> file_bytes = remaining_bytes(rest);
    if (file_bytes) *file_bytes += head.size();
    return decode(context.get(), file_bytes);
}

}  // namespace vl
