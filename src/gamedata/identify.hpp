// What a file or folder given as the game's data is: the one place that
// tells an Apple II disk from a PC-9801 / X68000 disk, a picture or the PC/AT
// dungeon files. Both programs ask it when no port is named, and use its
// lines to refuse what their port cannot read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "diskimage.hpp"
#include "failure.hpp"
#include "gamedata.hpp"

namespace vl {

struct disk_identity {
    port found_port = port_pc;  // the port that reads it
    disk_container container = disk_container::plain;
    // Apple II plain images: the order in which the catalog and the game's files
    // read (DOS 3.3 order when they read in neither); every other input:
    // order_auto, the container's own order.
    sector_order order = order_auto;
    // For messages: "an Apple II disk image (WOZ 2)", "the PC/AT dungeon files".
    std::string what;
};

// What the bytes of the file name are, by content: a disk-image container
// (its family gives the port: Apple II, or PC-9801 for the 2HD containers,
// which both FAT ports read alike), a plain Apple II image (a DOS 3.3 catalog,
// or exactly 35 tracks), a bare 2HD FAT volume (at the start: X68000; 4096
// bytes in: PC-9801), or, by its name alone, one of the eight PC/AT dungeon
// files. Anything else fails with one line saying what the file is: a picture
// (BMP, PNG, JPEG, GIF) or nothing these programs know.
result<disk_identity> identify_disk(std::span<const std::uint8_t> bytes, const std::string& name);

// A folder that holds any of the PC/AT dungeon files (names in any letter
// case) is the PC/AT port's; listing holds the names of its entries.
result<disk_identity> identify_folder(std::span<const std::string> listing,
                                      const std::string& name);

// The picture format whose signature the bytes start with, or nothing.
const char* picture_kind(std::span<const std::uint8_t> bytes);

// The dungeon_table row whose PC/AT file is named name (its last path part),
// letter case ignored; nothing for another name.
const dungeon_row* pc_file_row(std::string_view name);

// The line of a file given as the data of a port that cannot read it: a
// picture, or a disk of the other family; nothing when the port may read it.
// A bare file that is neither is left to the port's reader, as always.
std::optional<failure> foreign_disk(port p, std::span<const std::uint8_t> bytes,
                                    const std::string& name);

// The line for a file given where a picture goes (a sheet) that is a disk of
// the game's: what it is, and to pass it with --disk; nothing for any other
// file, or one that cannot be read.
std::optional<failure> disk_in_place_of_picture(const std::string& path);

// A sheet's read failure with, where it has no hints yet, what the file is
// when the sheet readers cannot take it (an empty file, a JPEG or GIF picture)
// and what to do.
failure with_sheet_file_hints(failure error, const std::string& path);

// What an Apple II logical image holds when the game's files are not on it,
// in a hint's words: "a ProDOS volume /NEW.DISK with 4 files; the game's files
// DNG0 to DNG7 are not on it", "a blank disk: ..."; nothing for a disk with
// the game's files, or one that is not blank and holds no file system these
// programs know (a bare image of rooms).
std::optional<std::string> apple_disk_contents(std::span<const std::uint8_t> image);

// The refusal of an Apple II logical image that holds a file system but not
// the game's files, or nothing at all: one line saying what it is, then hints.
// order is the order the sectors are read in (order_auto: either); forced
// tells that the command line asked for it, and a hint then says when the
// game's files read only in the other order. Nothing for any other image,
// which the rooms are read from as always.
std::optional<failure> apple_disk_refusal(std::span<const std::uint8_t> image,
                                          const std::string& name, sector_order order, bool forced);

// The same for an Apple II container that open_disk_image refused for what it
// holds (a 13-sector or blank disk, as its held tag says); nothing for a
// container refused for any other reason.
std::optional<failure> apple_container_refusal(const failure& refused, const std::string& name);

// The hint of a run whose --do / --po reads the disk in the order where the
// game's files are not, when they read in the other; nothing otherwise.
std::optional<std::string> forced_order_hint(std::span<const std::uint8_t> image,
                                             sector_order order);

// The hint for the next step after an Apple II disk was refused.
inline constexpr const char* apple_next_step =
    "give --disk the game's own Apple II disk, the one holding DNG0 to DNG7; "
    "vlinfo FILE says what a disk holds";

}  // namespace vl
