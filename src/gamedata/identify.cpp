/*
 * Works out which port a disk image or folder belongs to, and words the lines and hints given when
 * a file is not what a command expects. identify_disk runs through its tests in a fixed order, and
 * the first that matches decides: the PC/AT file names, a known container, a picture, a readable
 * Apple II catalog, a bare FAT volume, another Apple II file system, and the exact Apple II image
 * size. foreign_disk instead checks an image against a port already chosen. The Apple II refusals
 * first build one failure line and then add their hints to it.
 */
#include "identify.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "apple_image.hpp"
#include "file.hpp"
#include "file_systems.hpp"
#include "pictures.hpp"

namespace vl {

namespace {

// A bare 2HD FAT volume starting at offset: its whole root directory is there
// and the first allocation table (sector 1) starts with the media byte and
// two 0xFF bytes, as every FAT12 volume's does.
bool fat_volume_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    constexpr std::size_t fat_start = 1024;
    constexpr std::size_t directory_end = 11264;
    // The size is compared with offset before it is subtracted, so the subtraction cannot wrap.
    // Since 11264 lies well past byte 1024 + 3, the subspan below is always in range.
    if (bytes.size() < offset || bytes.size() - offset < directory_end) return false;
    const auto fat = bytes.subspan(offset + fat_start, 3);
    // A media byte of 0xF0 or above, followed by two 0xFF bytes, is taken as the start of the
    // first allocation table.
    return fat[0] >= 0xF0 && fat[1] == 0xFF && fat[2] == 0xFF;
}

// 4096 from port_table: where a PC-9801 image's volume starts, behind the emulator header.
constexpr auto pc98_volume_offset = static_cast<std::size_t>(port_info(port_pc98).volume_offset);

// A plain Apple II image larger than this is not looked into for a catalog:
// the biggest 5.25-inch images are a few hundred KiB.
constexpr std::size_t apple_catalog_limit = std::size_t{4} << 20;

// The order a plain image's catalog reads in, or nothing when it has none.
std::optional<sector_order> apple_catalog_order(std::span<const std::uint8_t> bytes) {
    // Anything over 4 MiB (4194304 bytes) gives nothing without its catalog ever being read.
    if (bytes.size() > apple_catalog_limit) return std::nullopt;
    // With order_auto the check picks the order itself; only a catalog that reads gives an order.
    const apple_catalog_check check = check_apple_catalog(bytes, order_auto);
    if (!check.catalog_reads) return std::nullopt;
    return check.order;
}

// Compares two names ignoring ASCII letter case only: a lowercase letter is folded by subtracting
// 32, so 'v' (0x76) becomes 'V' (0x56) and "vespar.dng" matches "VESPAR.DNG". Strings of different
// lengths fail at once.
bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) {
            return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// How the messages describe a disk of a family, and the options that read it.
struct family_text {
    const char* what;  // with the container's name
    const char* use;
};

// Every family other than apple_525 gets the PC-9801/X68000 wording.
family_text text_of(disk_family family) {
    if (family == disk_family::apple_525) return {"an Apple II disk image (%s)", "--a2"};
    return {"a PC-9801/X68000 disk image (%s)", "--pc98 or --x68k"};
}

std::string describe(disk_family family, disk_container container) {
    return format_text(text_of(family).what, container_name(container));
}

// "'<name>' is <what>: use <options>\n"
failure wrong_port(disk_family family, disk_container container, const std::string& name) {
    return fail("'%s' is %s: use %s\n", name.c_str(), describe(family, container).c_str(),
                text_of(family).use);
}

disk_identity apple_identity(disk_container container, sector_order order) {
    return {port_a2, container, order, describe(disk_family::apple_525, container)};
}

disk_identity fat_identity(port p, disk_container container) {
    return {p, container, order_auto, describe(disk_family::fat_2hd, container)};
}

constexpr const char* pc_files_what = "the PC/AT dungeon files";

}  // namespace

const char* picture_kind(std::span<const std::uint8_t> bytes) {
    const picture_format* format = picture_format_of_bytes(bytes);
    return format ? format->name : nullptr;
}

const dungeon_row* pc_file_row(std::string_view name) {
    const std::size_t slash = name.find_last_of('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    for (const dungeon_row& row : dungeon_table)
        if (same_letters(name, row.pc_file)) return &row;
    return nullptr;
}

result<disk_identity> identify_disk(std::span<const std::uint8_t> bytes, const std::string& name) {
    // The name is tested before any byte, so a file named like a PC/AT dungeon file is PC/AT
    // whatever it holds.
    if (pc_file_row(name) != nullptr)
        return disk_identity{port_pc, disk_container::plain, order_auto, pc_files_what};
    if (const container_row* row = recognise_container(bytes)) {
        if (row->family == disk_family::apple_525)
            return apple_identity(row->container, order_auto);
        // A recognised container outside the Apple II family is always reported as PC-9801, never
        // X68000.
        return fat_identity(port_pc98, row->container);
    }
    if (const char* format = picture_kind(bytes))
        return fail("'%s' is a %s picture, not a disk image\n", name.c_str(), format);
    if (const std::optional<sector_order> order = apple_catalog_order(bytes))
        return apple_identity(disk_container::plain, *order);
    // A volume at offset 0 is tested before the one at 4096, so a bare volume is taken as X68000.
    if (fat_volume_at(bytes, 0)) return fat_identity(port_x68k, disk_container::plain);
    if (fat_volume_at(bytes, pc98_volume_offset))
        return fat_identity(port_pc98, disk_container::plain);
    // Another Apple II file system (a 13-sector DOS 3.2 image has its own
    // size): the Apple II port's, which says what the disk is.
    if (bytes.size() <= apple_catalog_limit && recognise_file_system(bytes) != nullptr)
        return apple_identity(disk_container::plain, order_auto);
    // The last fallback: an image of exactly the Apple II size is read in DOS 3.3 order even
    // without a readable catalog.
    if (bytes.size() == apple_image_size) return apple_identity(disk_container::plain, order_dos);
    return fail(
        "'%s' is no disk image these programs know: name its port with --a2, --pc98 or --x68k\n",
        name.c_str());
}

// A single matching entry is enough. The refusal names the first and last PC/AT files of
// dungeon_table.
result<disk_identity> identify_folder(std::span<const std::string> listing,
                                      const std::string& name) {
    for (const std::string& entry : listing)
        if (pc_file_row(entry) != nullptr)
            return disk_identity{port_pc, disk_container::plain, order_auto, pc_files_what};
    return fail("'%s' is a folder without the PC/AT dungeon files %s to %s\n", name.c_str(),
                dungeon_table.front().pc_file, dungeon_table.back().pc_file);
}

std::optional<failure> foreign_disk(port p, std::span<const std::uint8_t> bytes,
                                    const std::string& name) {
    const data_source source = port_info(p).source;
    // The loose-file port reads no image, so nothing is refused for it.
    if (source == data_source::loose_files) return std::nullopt;
    const disk_family wanted =
        source == data_source::apple_image ? disk_family::apple_525 : disk_family::fat_2hd;
    // A recognised container is accepted only when its family is the wanted one; otherwise it is
    // refused with the options that do read it.
    if (const container_row* row = recognise_container(bytes)) {
        if (row->family == wanted) return std::nullopt;
        return wrong_port(row->family, row->container, name);
    }
    if (const char* format = picture_kind(bytes))
        return fail("'%s' is a %s picture, not a disk image\n", name.c_str(), format);
    // A bare image is refused only when it is plainly the other family's: a
    // DOS 3.3 catalog on a FAT port, a FAT volume without one on the Apple II.
    if (wanted == disk_family::fat_2hd) {
        if (apple_catalog_order(bytes))
            return wrong_port(disk_family::apple_525, disk_container::plain, name);
        return std::nullopt;
    }
    // A FAT volume at either offset is taken as the other family's only when no Apple II catalog
    // also reads, so an image that has both still goes to the Apple II loader.
    if ((fat_volume_at(bytes, 0) || fat_volume_at(bytes, pc98_volume_offset)) &&
        !apple_catalog_order(bytes))
        return wrong_port(disk_family::fat_2hd, disk_container::plain, name);
    // Whatever is not plainly foreign is left for the port's loader to judge.
    return std::nullopt;
}

failure with_sheet_file_hints(failure error, const std::string& path) {
    // A failure that already carries hints is returned unchanged.
    if (!error.hints.empty()) return error;
    // The head tells the format: a few bytes are enough, whatever the file's size.
    const file_handle file = open_file(path.c_str(), "rb");
    if (!file) return error;
    std::array<std::uint8_t, 32> head{};
    // At most 32 bytes are read, so a large file costs no more than a small one.
    const std::size_t size = std::fread(head.data(), 1, head.size(), file.get());
    if (size == 0) {
        error = add_hint(std::move(error), "'%s' is empty", path.c_str());
        return add_hint(std::move(error), "make a starter sheet with vlsheet");
    }
    const picture_format* format = picture_format_of_bytes(std::span(head).first(size));
    // An unknown format, or one the sheet reader takes, adds no hint.
    if (format == nullptr || format->reads()) return error;
    error = add_hint(std::move(error), "'%s' is a %s picture: sheets are read from %s files",
                     path.c_str(), format->name, read_format_names().c_str());
    return add_hint(std::move(error), "save it as PNG, or make a starter sheet with vlsheet");
}

std::optional<failure> disk_in_place_of_picture(const std::string& path) {
    // A file that cannot be read, or that identify_disk refuses, gives nothing. Only a file taken
    // as a disk produces a line.
    const result<std::vector<std::uint8_t>> bytes = load_image_file(path);
    if (!bytes) return std::nullopt;
    const result<disk_identity> found = identify_disk(*bytes, path);
    if (!found) return std::nullopt;
    if (found->found_port == port_pc)
        return fail("'%s' is a PC/AT dungeon file: pass it or its folder with --disk\n",
                    path.c_str());
    return fail("'%s' is %s: pass it with --disk\n", path.c_str(), found->what.c_str());
}

namespace {

const char* order_option(sector_order order) { return order == order_prodos ? "--po" : "--do"; }
const char* order_words(sector_order order) {
    return order == order_prodos ? "ProDOS order" : "DOS 3.3 order";
}

// "1 file", "4 files", "no files".
std::string file_count(std::size_t count) {
    if (count == 0) return "no files";
    return format_text("%zu file%s", count, count == 1 ? "" : "s");
}

// Which of the game's files a listing lacks, in words.
std::string missing_game_files(const file_system_listing& listing) {
    std::string missing;
    std::size_t count = 0;
    for (const dungeon_row& row : dungeon_table) {
        if (std::find(listing.files.begin(), listing.files.end(), row.a2_file) !=
            listing.files.end())
            continue;
        if (!missing.empty()) missing += ", ";
        missing += row.a2_file;
        ++count;
    }
    // When all eight are missing the wording changes. With DNG6 and DNG7 missing it reads "of the
    // game's files DNG0 to DNG7, DNG6, DNG7 are not on it".
    if (count == dungeon_table.size()) {
        return format_text("the game's files %s to %s are not on it", dungeon_table.front().a2_file,
                           dungeon_table.back().a2_file);
    }
    return format_text("of the game's files %s to %s, %s %s not on it",
                       dungeon_table.front().a2_file, dungeon_table.back().a2_file, missing.c_str(),
                       count == 1 ? "is" : "are");
}

std::string blank_contents(std::span<const std::uint8_t> image) {
    // front() needs a non-empty image; its only caller calls this after blank_disk has held.
    return format_text("a blank disk: all its %zu bytes of data are 0x%02X", image.size(),
                       image.front());
}

}  // namespace

std::optional<std::string> apple_disk_contents(std::span<const std::uint8_t> image) {
    // A recognised file system is described before the blank test, so a disk with one never counts
    // as blank.
    if (const file_system_row* row = recognise_file_system(image)) {
        const file_system_listing listing = row->describe(image);
        std::string what = row->what;
        if (!listing.volume.empty()) what += " " + listing.volume;
        return what + " with " + file_count(listing.files.size()) + "; " +
               missing_game_files(listing);
    }
    if (blank_disk(image)) return blank_contents(image);
    return std::nullopt;
}

std::optional<std::string> forced_order_hint(std::span<const std::uint8_t> image,
                                             sector_order order) {
    // A hint is given only when an order was named and the game's files do not read in that order.
    if (order == order_auto) return std::nullopt;
    const sector_order other = order == order_dos ? order_prodos : order_dos;
    const apple_catalog_check asked = check_apple_catalog(image, order);
    if (asked.game_files) return std::nullopt;
    const apple_catalog_check found = check_apple_catalog(image, other);
    const char* what = nullptr;
    if (found.game_files)
        what = "the game's files read";
    else if (found.catalog_reads && !asked.catalog_reads)
        what = "its catalog reads only";
    else
        return std::nullopt;
    // For example, with --po: "--po reads the disk in ProDOS order, but the game's files read in
    // DOS 3.3 order: leave out --po".
    return format_text("%s reads the disk in %s, but %s in %s: leave out %s", order_option(order),
                       order_words(order), what, order_words(other), order_option(order));
}

std::optional<failure> apple_disk_refusal(std::span<const std::uint8_t> image,
                                          const std::string& name, sector_order order,
                                          bool forced) {
    // A disk whose game files read in the given order is not refused.
    const apple_catalog_check check = check_apple_catalog(image, order);
    if (check.game_files) return std::nullopt;
    failure refused;
    const file_system_row* row = recognise_file_system(image);
    // Either a readable catalog or a file system named "DOS 3.3" gives the DOS 3.3 wording, which
    // names DNG0 to DNG7.
    if (check.catalog_reads || (row != nullptr && std::string_view(row->name) == "DOS 3.3")) {
        refused = fail("'%s' is an Apple II DOS 3.3 disk without the game's files %s to %s\n",
                       name.c_str(), dungeon_table.front().a2_file, dungeon_table.back().a2_file);
    } else if (row != nullptr) {
        const file_system_listing listing = row->describe(image);
        refused = listing.volume.empty()
                      ? fail("'%s' is an Apple II %s disk, not a disk of the game\n", name.c_str(),
                             row->name)
                      : fail("'%s' is an Apple II %s disk (volume %s), not a disk of the game\n",
                             name.c_str(), row->name, listing.volume.c_str());
    } else if (blank_disk(image)) {
        refused = fail("'%s' is a blank disk\n", name.c_str());
    } else {
        // A disk that is neither DOS 3.3, a known file system nor blank gives no line here; the
        // caller handles it.
        return std::nullopt;
    }
    const std::optional<std::string> order_hint =
        forced ? forced_order_hint(image, order) : std::nullopt;
    // An order hint, which is looked for only when the order was forced, is the only hint added.
    // Otherwise the contents hint, when there is one, comes first and apple_next_step comes last.
    if (order_hint) return add_hint(std::move(refused), "%s", order_hint->c_str());
    if (const std::optional<std::string> contents = apple_disk_contents(image))
        refused = add_hint(std::move(refused), "%s", contents->c_str());
    return add_hint(std::move(refused), "%s", apple_next_step);
}

std::optional<failure> apple_container_refusal(const failure& refused, const std::string& name) {
    // The failure's held tag decides which line is given; a failure with any other tag gives
    // nothing.
    if (refused.held == thirteen_sector_tag) {
        failure line = fail(
            "'%s' is an Apple II %s disk (13 sectors a track), not a disk of the "
            "game\n",
            name.c_str(), thirteen_sector_file_system().name);
        line = add_hint(std::move(line),
                        "its tracks hold 13 sectors each, as DOS 3.2 wrote them; the game's disk "
                        "has 16");
        return add_hint(std::move(line), "%s", apple_next_step);
    }
    if (refused.held == blank_disk_tag) {
        failure line = fail("'%s' is a blank disk\n", name.c_str());
        line = add_hint(std::move(line), "no sector can be found on its tracks");
        return add_hint(std::move(line), "%s", apple_next_step);
    }
    return std::nullopt;
}

}  // namespace vl
