// The shape and mask sheets as composition reads them: one byte per pixel,
// converted against a fixed palette while the file is read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "colour.hpp"
#include "failure.hpp"

namespace vl {

// A bitmap converted to one byte per pixel against a fixed palette, rows top
// first. A sheet with an alpha channel (a PNG file) also brings the mask it
// gives: 1 where the alpha is below 128 (transparent), else 0; empty for a
// sheet without alpha.
struct converted_sheet {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> transparent;
};

// Reads the sheet file name, BMP or PNG as its first bytes say, and converts
// it. A PNG sheet is read whole (read_sheet_picture) and converted after,
// with read_sheet_picture's failures followed by "error: read '%s'\n". A BMP
// sheet: reads the bitmap file name and converts its pixels to target_bits (1, 4 or 8:
// one byte per pixel) with target_palette, a band of rows at a time, so that the
// picture as read is never held whole. Gives the pixels convert_bit_count gives
// for what read_bitmap reads, with the header's warnings. A failure's lines are
// the warnings, the reader's own lines and then "error: read '%s'\n"; or
// "error: open '%s'\n"; or "error: memory exhaust!\n" and "error: convert bit
// count '%s'\n" when the converted pixels cannot be allocated. As read_bitmap
// does, more than 64 MiB of pixels are allocated only once the file shows that
// it holds every row; from a stream that cannot tell (a pipe) they grow with the
// rows that arrive.
result<with_warnings<converted_sheet>> load_converted_sheet(const std::string& name,
                                                            int target_bits,
                                                            palette_bytes target_palette);

// The same from a stream open at the bitmap's first byte (the caller closes
// it), name naming it in messages: every failure but "error: open".
result<with_warnings<converted_sheet>> read_converted_sheet(std::FILE* file,
                                                            const std::string& name,
                                                            int target_bits,
                                                            palette_bytes target_palette);

}  // namespace vl
