// The deflate engine where ISA-L does not build (the WebAssembly page): zlib
// at level 1 with the whole window. The streams have the same bands and stored
// blocks as igzip's; their deflate blocks differ, the bytes they hold do not.
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

#include "deflate_engine.hpp"

namespace vl {

struct deflate_workspace {
    z_stream stream{};
    bool ready = false;  // deflateInit2 succeeded: deflateEnd is due
    std::uint8_t output[deflate_band_capacity];

    deflate_workspace() = default;
    deflate_workspace(const deflate_workspace&) = delete;
    deflate_workspace& operator=(const deflate_workspace&) = delete;
    ~deflate_workspace() {
        if (ready) deflateEnd(&stream);
    }
};

bool deflate_piece(zlib_stream& stream, std::span<const std::uint8_t> piece, bool last,
                   std::size_t limit, std::vector<std::uint8_t>& out) {
    deflate_workspace& space = *stream.space;
    z_stream& z = space.stream;
    if (!space.ready) {
        // Raw deflate (negative window bits): the zlib header and trailer are ours.
        if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
        space.ready = true;
    } else if (!stream.deflating && deflateReset(&z) != Z_OK) {
        return false;
    }
    stream.deflating = false;
    z.next_in = const_cast<Bytef*>(piece.data());  // zlib only reads it
    z.avail_in = static_cast<uInt>(piece.size());
    z.next_out = space.output;
    z.avail_out = static_cast<uInt>(std::min(limit, piece.size()));
    const int outcome = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool whole = last ? outcome == Z_STREAM_END : outcome == Z_OK && z.avail_out != 0;
    if (!whole || z.avail_in != 0) return false;
    out.insert(out.end(), space.output, z.next_out);
    stream.deflating = !last;
    return true;
}

std::size_t deflate_workspace_bytes() { return sizeof(deflate_workspace); }

deflate_workspace* make_deflate_workspace(void* memory) {
    static_assert(alignof(deflate_workspace) <= deflate_workspace_alignment);
    return new (memory) deflate_workspace;
}

void end_deflate_workspace(deflate_workspace* space) { space->~deflate_workspace(); }

deflate_workspace* thread_deflate_workspace() {
    thread_local const std::unique_ptr<deflate_workspace> space(new (std::nothrow)
                                                                    deflate_workspace);
    return space.get();
}

std::uint32_t adler32_of(std::uint32_t adler, std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(
        adler32(adler, bytes.data(), static_cast<uInt>(bytes.size())));
}

std::uint32_t crc32_of(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));
}

}  // namespace vl
