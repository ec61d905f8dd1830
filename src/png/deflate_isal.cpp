// The deflate engine of the native build: ISA-L's igzip.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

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

namespace {

// Where the workspace is mapped. igzip's output depends on the address of the
// isal_zstream in the workspace, not only on the bytes it is given: placed at
// other addresses (bit 16 and up; the low bits do not matter), the same
// pictures deflate now and then to other (equally valid) bytes, about once in
// 150 runs of vlchamber, while every run with the workspace at one address
// gives the same bytes. The input buffer's address, the level buffer's and the
// memory around the workspace do not matter. The cause lies in ISA-L's x86
// level-1 body (igzip_icf_body_h1_gr_bt.asm), when it compresses from the
// stream's own history buffer: with that one routine dispatched to its C
// version the output follows no address, but encodes take twice as long
// (docs/igzip-address-report.md). A picture must be the same file in every run,
// so the workspace is mapped at one fixed address, far from where the system
// puts the heap, the libraries and the stacks (and from the ranges a
// sanitized build reserves); the next ones are tried when it is taken.
constexpr std::uintptr_t workspace_address = 0x3f0000000000;
constexpr std::uintptr_t workspace_stride = 0x10000000;  // 256 MiB
constexpr int workspace_tries = 16;

std::size_t mapped_bytes() {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (sizeof(deflate_workspace) + page - 1) / page * page;
}

struct unmap_workspace {
    void operator()(deflate_workspace* space) const { munmap(space, mapped_bytes()); }
};

// A fresh mapping (its pages zero until written) at the first free one of the
// fixed addresses; anywhere when none is free; nullptr when none can be made.
deflate_workspace* map_workspace() {
    const std::size_t bytes = mapped_bytes();
    const auto map_at = [bytes](void* address, int flags) {
        return mmap(address, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1,
                    0);
    };
#ifdef MAP_FIXED_NOREPLACE
    constexpr int exactly_there = MAP_FIXED_NOREPLACE;
#else
    constexpr int exactly_there = 0;
#endif
    for (int i = 0; i < workspace_tries; ++i) {
        auto* wanted = reinterpret_cast<void*>(workspace_address +
                                               workspace_stride * static_cast<std::uintptr_t>(i));
        void* got = map_at(wanted, exactly_there);
        if (got == wanted) return new (got) deflate_workspace;
        // A kernel without MAP_FIXED_NOREPLACE takes the address as a hint.
        if (got != MAP_FAILED) munmap(got, bytes);
    }
    void* got = map_at(nullptr, 0);
    return got == MAP_FAILED ? nullptr : new (got) deflate_workspace;
}

}  // namespace

deflate_workspace* thread_deflate_workspace() {
    thread_local const std::unique_ptr<deflate_workspace, unmap_workspace> space(map_workspace());
    return space.get();
}

std::uint32_t adler32_of(std::uint32_t adler, std::span<const std::uint8_t> bytes) {
    return isal_adler32(adler, bytes.data(), bytes.size());
}

std::uint32_t crc32_of(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    return crc32_gzip_refl(crc, const_cast<std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace vl
