// What the band logic of deflate.cpp asks of a deflate library: one engine
// per build (ISA-L's igzip natively, zlib where ISA-L does not build), each
// with its own deflate_workspace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "deflate.hpp"

namespace vl {

// Deflates the piece into the workspace's output, continuing the stream's
// history (a new one unless stream.deflating), ending on a byte boundary or,
// last, with the final block. Appends it to out and returns true if it came
// out shorter than limit bytes; otherwise appends nothing and the history is
// lost (stream.deflating is false).
bool deflate_piece(zlib_stream& stream, std::span<const std::uint8_t> piece, bool last,
                   std::size_t limit, std::vector<std::uint8_t>& out);

// Adler-32, continued from adler.
std::uint32_t adler32_of(std::uint32_t adler, std::span<const std::uint8_t> bytes);

}  // namespace vl
