#include "deflate.hpp"

#include <algorithm>
#include <limits>

#include "deflate_engine.hpp"

namespace vl {
namespace {

// Bytes a stored block can hold.
constexpr std::size_t stored_block_bytes = 65535;
// Stored blocks and their headers: a band of stored_block_bytes or less is one block.
constexpr std::size_t stored_header_bytes = 5;
// The first bytes of a band decide whether deflating it pays: they must
// deflate to a third of their size or less. Pixels that deflate only to about
// half (cells drawn from a sheet of noise) take igzip about 1 GB/s, three times
// as long as writing them whole takes, for half the bytes; the programs'
// pictures deflate 8 to 60 times. A probe costs an eighth of a band's try and,
// as its own deflate block, 6 to 8% of the time of a picture that compresses.
constexpr std::size_t probe_bytes = 32 * 1024;
constexpr std::size_t probe_shrink = 3;
// At most this many bands are stored in a row without a try: on a picture that
// turns compressible again, at most this many bands go out uncompressed.
constexpr std::size_t max_penalty = 16;

void put_stored_blocks(std::span<const std::uint8_t> band, bool last,
                       std::vector<std::uint8_t>& out) {
    do {
        const std::size_t length = std::min(band.size(), stored_block_bytes);
        const bool final_block = last && length == band.size();
        const auto l = static_cast<std::uint16_t>(length);
        const auto n = static_cast<std::uint16_t>(~l);
        const std::uint8_t header[stored_header_bytes] = {
            static_cast<std::uint8_t>(final_block ? 1 : 0), static_cast<std::uint8_t>(l),
            static_cast<std::uint8_t>(l >> 8), static_cast<std::uint8_t>(n),
            static_cast<std::uint8_t>(n >> 8)};
        out.insert(out.end(), header, header + stored_header_bytes);
        out.insert(out.end(), band.begin(), band.begin() + static_cast<std::ptrdiff_t>(length));
        band = band.subspan(length);
    } while (!band.empty());
}

}  // namespace

zlib_stream begin_zlib_stream(deflate_workspace& space, std::vector<std::uint8_t>& out) {
    // Deflate with a 32 KiB window (0x78), the fastest-level hint (0x01; the
    // pair is a multiple of 31 as the header check requires), no dictionary.
    out.push_back(0x78);
    out.push_back(0x01);
    return zlib_stream{&space};
}

void add_zlib_band(zlib_stream& stream, std::span<const std::uint8_t> band, bool last,
                   std::vector<std::uint8_t>& out) {
    if (band.size() > deflate_band_capacity) {
        // Not a caller's band: split it rather than overrun the output buffer.
        while (band.size() > deflate_band_capacity) {
            add_zlib_band(stream, band.first(deflate_band_capacity), false, out);
            band = band.subspan(deflate_band_capacity);
        }
    }
    stream.adler = adler32_of(stream.adler, band);
    if (stream.bands_to_store > 0 || band.empty()) {
        if (stream.bands_to_store > 0) --stream.bands_to_store;
        put_stored_blocks(band, last, out);
        return;
    }
    // The probe must deflate to a third, the rest of the band to anything
    // shorter than itself; otherwise what is left of the band is stored, and
    // so are the next bands.
    const std::span<const std::uint8_t> probe = band.first(std::min(band.size(), probe_bytes));
    const std::span<const std::uint8_t> rest = band.subspan(probe.size());
    std::span<const std::uint8_t> stored = band;
    if (deflate_piece(stream, probe, last && rest.empty(), probe.size() / probe_shrink, out)) {
        stored = rest;
        if (rest.empty() || deflate_piece(stream, rest, last, rest.size(), out)) {
            stream.penalty = 1;
            return;
        }
    }
    stream.bands_to_store = stream.penalty;
    stream.penalty = std::min(2 * stream.penalty, max_penalty);
    put_stored_blocks(stored, last, out);
}

void end_zlib_stream(const zlib_stream& stream, std::vector<std::uint8_t>& out) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(stream.adler >> shift));
}

std::size_t zlib_stream_bound(std::size_t input_bytes, std::size_t bands) {
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    // Every band stored: a block per stored_block_bytes and one for each band's tail.
    const std::size_t blocks = input_bytes / stored_block_bytes + bands + 1;
    if (blocks > (most - 6) / stored_header_bytes) return 0;
    const std::size_t overhead = blocks * stored_header_bytes + 6;
    return input_bytes > most - overhead ? 0 : input_bytes + overhead;
}

}  // namespace vl
