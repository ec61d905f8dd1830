// vlgallery: one HTML page for the pictures vlatlas and vlchamber wrote into a
// folder, grouped by dungeon. The run is a chain of plain steps: list the
// folder, tell pictures from other files by their names, read each picture's
// size from its header, group and order them, render the page, write it.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"
#include "failure.hpp"
#include "rooms.hpp"

namespace vl {

struct gallery;

// Runs the program on its arguments (program name excluded) and returns the
// exit status: 0 when the page was written (also for a folder without
// pictures), else 1. written, when given, receives the grouping the page was
// rendered from (the web page shows the same grouping without surveying the
// folder again). The lines go into lines: the standard streams, or memory.
int run_vlgallery(std::span<const std::string_view> args, gallery* written = nullptr,
                  const line_sink& lines = {});

// The command line: the folder, when one is named.
struct gallery_options {
    std::optional<std::string> folder;
};

// What vlgallery's command line accepts.
const command_line<gallery_options>& gallery_command_line();

// Parses the arguments: the options, or the lines to print and the status to end
// with (the usage text, the version line or the message of a bad argument).
command_line_result<gallery_options> parse_gallery_command_line(
    std::span<const std::string_view> args);

// Where a picture stands on the page: pictures sort by these fields in order,
// so a dungeon's levels come first, then each room with all its pictures, the
// ones of one run (entrance, trick or not) side by side in catalogue order.
struct picture_place {
    std::size_t dungeon = 0;  // index into dungeon_table; dungeon_table.size(): the world
    bool room = false;
    int number = 0;  // level 1 to 8, or room number; 0 for a poster
    ::vl::direction direction = ::vl::direction::none;
    bool trick = false;
    std::size_t catalogue_row = 0;  // room_catalogue index; 0 for levels
    std::size_t format = 0;         // picture_formats index

    auto operator<=>(const picture_place&) const = default;
};

// One name a picture of vlatlas or vlchamber can have (without its extension).
struct known_picture {
    std::string name;
    picture_place place;
};

// Every such name, sorted by name: 64 levels, the posters of the eight
// dungeons and of the world, and the rooms of the catalogue for each
// entrance, with and without tricks.
std::vector<known_picture> known_picture_names();

// The place of a file named exactly as vlatlas or vlchamber name their pictures,
// with the extension of one of picture_formats; nothing for any other name.
std::optional<picture_place> place_of_picture(std::string_view file,
                                              std::span<const known_picture> names);

// Width and height from the first bytes of a picture file of a written
// format, told apart by their signatures (not by the name); nothing when the
// bytes are of no such format or the header is damaged.
std::optional<picture_size> picture_size_of(std::span<const std::uint8_t> header);

// The integer factor that shows a picture at a readable size: its longer side
// becomes at least readable_side pixels; pictures that large already stay 1:1.
inline constexpr std::uint32_t readable_side = 128;
std::uint32_t display_scale(picture_size size);

// Why a picture is not shown as one: its header cannot be read, or the file is
// cut short (a copy or download that stopped early): it ends before the data
// its header describes, or, for PNG, its chunks do not end with a whole IEND.
enum class picture_damage { none, unreadable, cut_short };

struct picture_file {
    std::string name;
    picture_place place;
    std::optional<picture_size> size;  // nothing when the picture is damaged
    picture_damage damage = picture_damage::none;
    std::optional<std::string> map;  // the Tiled map of the same name beside it
};

// What the start of a picture file says and whether the file holds all of it.
struct picture_reading {
    std::optional<picture_size> size;  // nothing unless damage is none
    picture_damage damage = picture_damage::none;
};

// Reads the size from the header of the file at path and checks that the file
// is as long as the header says: a BMP at least as long as its length field
// and the end of its pixel data, a PNG whose chunks from byte 8 lead exactly
// to a whole IEND chunk at the end of the file. Only headers are read, never
// the pixel data.
picture_reading read_picture(const std::string& path);

// What a folder holds for the page: the pictures, and the other files whose
// names end in .bmp or .png (any case), which the page lists without showing.
struct folder_content {
    std::vector<picture_file> pictures;
    std::vector<std::string> others;
};

// The names of the regular files in folder (links followed), sorted.
result<std::vector<std::string>> list_folder(const std::string& folder);

// Sorts the files into pictures and other files, reading the pictures' headers
// from folder. A picture gets the map vlatlas and vlchamber write beside it
// (its name with ".tmx" for the extension) when files holds that exact name.
folder_content survey_folder(const std::string& folder, std::span<const std::string> files,
                             std::span<const known_picture> names);

struct room_group {
    int room = 0;
    std::vector<picture_file> pictures;
};

struct dungeon_group {
    std::size_t dungeon = 0;
    std::vector<picture_file> posters;  // its poster, in each format written
    std::vector<picture_file> levels;
    std::vector<room_group> rooms;
};

// The page's content: the world's poster first, then only dungeons with
// pictures, in the game's order.
struct gallery {
    std::string title;
    std::vector<dungeon_group> dungeons;
    std::vector<std::string> others;
    std::vector<picture_file> world;  // the world's poster, in each format written
};

gallery group_pictures(std::string title, folder_content content);

// The pictures on the page, posters included (other files not counted).
std::size_t picture_count(const gallery& page);
// The posters on the page.
std::size_t poster_count(const gallery& page);

// The whole page: HTML with its style inline, no script needed to show the
// pictures and nothing fetched from the network.
std::string render_gallery(const gallery& page);

// A file name as a relative URL: every byte but letters, digits and -._~
// percent-encoded, so that no name reads as a scheme, query or fragment.
std::string url_escaped(std::string_view name);

// Writes the page to path: "error: open '...': reason" or "error: write '...':
// reason" when it cannot.
status write_page(const std::string& path, std::string_view text);

}  // namespace vl
