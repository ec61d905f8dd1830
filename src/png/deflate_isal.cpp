// The deflate engine of the native build: ISA-L's igzip, as scripts/deps
// builds it. Debian's build hashes the third byte of every level-1 stream by
// the address of the isal_zstream (its x86 body takes the hash from a register
// that still holds the stream pointer), so the same pictures deflated to other
// bytes in about one run in 150; patches/libisal-first-byte-hash.patch hashes
// it by its data, and the workspace may lie anywhere.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "deflate_engine.hpp"

namespace vl {

// Level 1 is igzip's fastest level with dynamic Huffman codes: on the
// benchmark's pictures it compresses 3 to 8 times faster than zlib at level 2
// to about the same size (bench/README.md). The small level buffer (16 Ki
// tokens, 84 KiB) is as fast on them as the default one (64 Ki tokens, 276
// KiB): a band of pictures that compress well needs few tokens, and one that
// does not is stored.
struct deflate_workspace {
    isal_zstream stream;
    std::uint8_t level_buffer[ISAL_DEF_LVL1_SMALL];
    std::uint8_t output[deflate_band_capacity];
};

bool deflate_piece(zlib_stream& stream, std::span<const std::uint8_t> piece, bool last,
                   std::size_t limit, std::vector<std::uint8_t>& out) {
    deflate_workspace& space = *stream.space;
    isal_zstream& z = space.stream;
    if (!stream.deflating) {
        isal_deflate_init(&z);
        z.level = 1;
        z.level_buf = space.level_buffer;
        z.level_buf_size = sizeof space.level_buffer;
        z.gzip_flag = IGZIP_DEFLATE;  // the zlib header and trailer are ours
        z.hist_bits = 0;              // the whole 32 KiB window
    }
    stream.deflating = false;
    // Each piece ends on a byte boundary (a sync flush), so that one that does
    // not compress can be stored instead without touching what came before.
    z.flush = SYNC_FLUSH;
    z.end_of_stream = last ? 1 : 0;
    z.next_in = const_cast<std::uint8_t*>(piece.data());  // igzip only reads it
    z.avail_in = static_cast<std::uint32_t>(piece.size());
    z.next_out = space.output;
    z.avail_out = static_cast<std::uint32_t>(std::min(limit, piece.size()));
    const std::uint32_t before = z.total_out;
    if (isal_deflate(&z) != COMP_OK || z.avail_in != 0 || z.avail_out == 0 ||
        z.internal_state.state != (last ? ZSTATE_END : ZSTATE_NEW_HDR))
        return false;
    out.insert(out.end(), space.output, space.output + (z.total_out - before));
    stream.deflating = !last;
    return true;
}

std::size_t deflate_workspace_bytes() { return sizeof(deflate_workspace); }

// The stream and the level buffer start zeroed, so that anything igzip reads
// before writing it is the same in every run. The output buffer is only read
// where igzip has written it: left as it is, its pages are touched (and cost
// a fault each) only as far as a picture's deflated bands reach, which for
// the programs' small pictures is a page or two of its 256 KiB.
deflate_workspace* make_deflate_workspace(void* memory) {
    static_assert(alignof(deflate_workspace) <= deflate_workspace_alignment);
    static_assert(std::is_trivially_destructible_v<deflate_workspace>);
    auto* space = new (memory) deflate_workspace;
    std::memset(&space->stream, 0, sizeof space->stream);
    std::memset(space->level_buffer, 0, sizeof space->level_buffer);
    return space;
}

void end_deflate_workspace(deflate_workspace*) {}

namespace {

struct free_workspace {
    void operator()(deflate_workspace* space) const { std::free(space); }
};

deflate_workspace* allocate_workspace() {
    void* memory = std::malloc(sizeof(deflate_workspace));
    return memory ? make_deflate_workspace(memory) : nullptr;
}

}  // namespace

deflate_workspace* thread_deflate_workspace() {
    thread_local const std::unique_ptr<deflate_workspace, free_workspace> space(
        allocate_workspace());
    return space.get();
}

std::uint32_t adler32_of(std::uint32_t adler, std::span<const std::uint8_t> bytes) {
    return isal_adler32(adler, bytes.data(), bytes.size());
}

std::uint32_t crc32_of(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    return crc32_gzip_refl(crc, const_cast<std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace vl
