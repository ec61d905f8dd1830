// The file systems an Apple II disk may hold, told by content: what a disk
// that is not the game's is, so that the programs can say so instead of
// drawing its bytes as rooms. One row a file system: its name, a recognise
// function and a describe function over the logical image (sectors in DOS 3.3
// or ProDOS order, 16 a track; DOS 3.2's 13-sector images by their own size).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vl {

// What a recognised file system holds.
struct file_system_listing {
    std::string volume;              // as the file system names it: "/NEW.DISK", "254", "WORK:"
    std::vector<std::string> files;  // the root directory's names, in directory order
};

struct file_system_row {
    const char* name;  // "ProDOS", "DOS 3.3", ...
    const char* what;  // in a sentence: "a ProDOS volume", "an SOS volume"
    // Whether the logical image holds this file system, in either sector order.
    bool (*recognise)(std::span<const std::uint8_t> image);
    // Its volume and files; called only on an image recognise accepted.
    file_system_listing (*describe)(std::span<const std::uint8_t> image);
};

// Every file system, in recognition order: the first row that accepts an
// image is what it holds.
std::span<const file_system_row> apple_file_systems();

// The row of the file system the image holds, or none.
const file_system_row* recognise_file_system(std::span<const std::uint8_t> image);

// The row of the 13-sector DOS 3.2 file system, for a container whose tracks
// are of a 13-sector disk (its sectors are not decoded, so it has no listing).
const file_system_row& thirteen_sector_file_system();

// A disk with nothing written on it: not empty, and every byte the same.
bool blank_disk(std::span<const std::uint8_t> bytes);

}  // namespace vl
