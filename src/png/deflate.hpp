// The zlib stream of a PNG file's image data, compressed with ISA-L's igzip
// (level 1, the whole 32 KiB window) a band of bytes at a time. A band whose
// first 32 KiB do not deflate to a third of their size, or that does not get
// smaller, goes out as stored blocks instead, and the bands after it are
// stored without a try (twice as many after each further failure, up to 16),
// so that pixels that hardly compress cost a copy and the checksums, not a
// deflate run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vl {

// ISA-L's stream state, its level buffer and a band's output: about 430 KiB,
// set up once and reused by every stream of the thread.
struct deflate_workspace;

struct zlib_stream {
    deflate_workspace* space = nullptr;
    std::uint32_t adler = 1;         // Adler-32 of the bytes so far
    bool deflating = false;          // igzip holds a stream whose history is the bytes so far
    std::size_t bands_to_store = 0;  // bands left to store before the next try
    std::size_t penalty = 1;         // bands stored after the next failed try
};

// The workspace of this thread, made on first use; nullptr when memory is
// exhausted.
deflate_workspace* thread_deflate_workspace();

// A workspace in memory of the caller's: deflate_workspace_bytes() bytes
// aligned to deflate_workspace_alignment. Tests place workspaces at chosen
// addresses, as address randomisation does from one run to the next.
// end_deflate_workspace ends what make_deflate_workspace began; the memory
// stays the caller's.
inline constexpr std::size_t deflate_workspace_alignment = 64;
std::size_t deflate_workspace_bytes();
deflate_workspace* make_deflate_workspace(void* memory);
void end_deflate_workspace(deflate_workspace* space);

// Starts a stream into out: the two bytes of the zlib header.
zlib_stream begin_zlib_stream(deflate_workspace& space, std::vector<std::uint8_t>& out);

// Compresses the next band of bytes (up to deflate_band_capacity; a longer
// one is taken in parts) onto out; last: no band follows (the final deflate
// block). Throws std::bad_alloc when out cannot grow.
void add_zlib_band(zlib_stream& stream, std::span<const std::uint8_t> band, bool last,
                   std::vector<std::uint8_t>& out);

// The Adler-32 trailer that ends the stream.
void end_zlib_stream(const zlib_stream& stream, std::vector<std::uint8_t>& out);

// The most bytes a band may hold.
inline constexpr std::size_t deflate_band_capacity = 256 * 1024;

// The most bytes the whole stream of input_bytes given in that many bands can
// take (the header, stored blocks throughout, the trailer); 0 when that does
// not fit a size_t.
std::size_t zlib_stream_bound(std::size_t input_bytes, std::size_t bands);

// CRC-32 (ISO 3309, as PNG chunks and zlib's crc32 use it), continued from crc.
std::uint32_t crc32_of(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace vl
