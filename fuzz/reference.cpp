/*
 * Builds the files the fuzz runs compare against: a room picture file from the tests' reference
 * composition, and a level picture rebuilt pixel by pixel from the sheet without calling
 * compose_level, so that the two can be checked against each other.
 */
#include "reference.hpp"

#include <algorithm>

#include "reference_room.hpp"

namespace vl::fuzz {

bytes reference_room_file(const room_entry& row, room_record record, const render_options& options,
                          const room_sheets& sheets, phantom_generator& phantom) {
    // The room picture is 11 cells across and 11 cells down, in the sheets' cell size.
    return test::reference_room_file(11 * static_cast<std::size_t>(sheets.cell_width),
                                     11 * static_cast<std::size_t>(sheets.cell_height),
                                     test::reference_room(row, record, options, sheets, phantom));
}

bytes reference_level(const bitmap_image& blank, const bitmap_picture& sheet,
                      const sheet_geometry& geometry, int dungeon, int level,
                      std::span<const std::uint8_t, 64> map) {
    bytes file = blank.bytes;
    const auto cw = static_cast<std::size_t>(geometry.cell_width);
    const auto ch = static_cast<std::size_t>(geometry.cell_height);
    const auto pixel = static_cast<std::size_t>(geometry.pixel_bytes);
    const std::size_t sheet_width = 16 * cw;
    for (std::size_t y = 0; y < 8 * ch; ++y) {
        // Bitmap rows are stored bottom-up, so picture row y is file row 8*ch-1-y; with ch 16, row
        // 0 is file row 127.
        std::uint8_t* row = file.data() + blank.data_offset + (8 * ch - 1 - y) * blank.row_bytes;
        for (std::size_t x = 0; x < 8 * cw; ++x) {
            const auto cell =
                static_cast<std::size_t>(sheet_cell_of(dungeon, level, map[y / ch * 8 + x / cw]));
            const std::size_t sy = (cell >> 4) * ch + y % ch, sx = (cell & 15) * cw + x % cw;
            const std::uint8_t* source = sheet.pixels.data() + (sy * sheet_width + sx) * pixel;
            if (geometry.bit_count == 1) {
                // Bits are only ORed in, so the blank picture's pixel bytes must start at zero.
                if (*source != 0) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            } else if (geometry.bit_count == 4) {
                row[x / 2] |= static_cast<std::uint8_t>((*source & 15) << (x % 2 ? 0 : 4));
            } else {
                std::copy_n(source, pixel, row + x * pixel);
            }
        }
    }
    return file;
}

}  // namespace vl::fuzz
