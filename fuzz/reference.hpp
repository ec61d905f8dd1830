// The oracles of fuzz_runs, in their own translation unit built without the
// fuzzer's coverage instrumentation: their branches say nothing about the code
// under test, and instrumented they took most of an execution's time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "atlas.hpp"
#include "bitmap.hpp"
#include "catalogue.hpp"
#include "compositor.hpp"
#include "options.hpp"

namespace vl::fuzz {

using bytes = std::vector<std::uint8_t>;

// The room picture file the tests' reference composition gives (sheets' cell
// size, room_palette); draws from phantom as compose_room does.
bytes reference_room_file(const room_entry& row, room_record record, const render_options& options,
                          const room_sheets& sheets, phantom_generator& phantom);

// A level picture as it must come out: the blank picture with every pixel of
// each cell copied from the sheet's cell that sheet_cell_of names, packed as
// the file packs it.
bytes reference_level(const bitmap_image& blank, const bitmap_picture& sheet,
                      const sheet_geometry& geometry, int dungeon, int level,
                      std::span<const std::uint8_t, 64> map);

}  // namespace vl::fuzz
