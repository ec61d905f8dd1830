#include "file_systems.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "apple_image.hpp"
#include "bytes.hpp"
#include "diskimage.hpp"

namespace vl {

namespace {

using byte_span = std::span<const std::uint8_t>;

constexpr std::size_t block_size = 512;
constexpr std::size_t track_size = apple_sectors_per_track * apple_sector_size;

// ProDOS and Pascal volumes count 512-byte blocks: block n is the two halves
// of track n / 8 that ProDOS order keeps side by side. In a ProDOS-order image
// that is n * 512; in a DOS-order image each half is the DOS sector that
// ProDOS order puts in its place. Nothing outside the image is read.
enum class file_order { dos, prodos };

std::optional<std::array<std::uint8_t, block_size>> read_block(byte_span image, file_order order,
                                                               std::size_t block) {
    const std::size_t track = block / 8;
    if (image.size() < (track + 1) * track_size) return std::nullopt;
    std::array<std::uint8_t, block_size> out{};
    for (std::size_t half = 0; half < 2; ++half) {
        const std::size_t place = 2 * (block % 8) + half;
        const std::size_t sector = order == file_order::prodos ? place : prodos_sector_map[place];
        const auto from =
            image.subspan(track * track_size + sector * apple_sector_size, apple_sector_size);
        std::copy(from.begin(), from.end(), out.begin() + half * apple_sector_size);
    }
    return out;
}

constexpr std::array<file_order, 2> both_orders = {file_order::prodos, file_order::dos};

bool name_letter(std::uint8_t c, bool first) {
    const bool letter = c >= 'A' && c <= 'Z';
    return first ? letter : letter || (c >= '0' && c <= '9') || c == '.';
}

// ---- ProDOS and SOS: the volume directory header is block 2's first entry -----------------

constexpr std::size_t prodos_entry_length = 0x27;
constexpr std::size_t prodos_entries_per_block = 13;

// The name of a ProDOS entry whose first byte (storage type, name length) is at
// entry[0]; nothing for one that is no valid name.
std::optional<std::string> prodos_name(byte_span entry) {
    const std::size_t length = entry[0] & 0x0F;
    if (length == 0) return std::nullopt;
    std::string name;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = entry[1 + i];
        if (!name_letter(c, i == 0)) return std::nullopt;
        name += static_cast<char>(c);
    }
    return name;
}

// The order in which block 2 holds a ProDOS volume directory header.
std::optional<file_order> prodos_order_of(byte_span image) {
    for (const file_order order : both_orders) {
        const auto block = read_block(image, order, 2);
        if (!block) continue;
        const byte_span header(*block);
        if (load_le16(header, 0) != 0 || (header[4] >> 4) != 0xF) continue;
        if (header[4 + 0x1F] != prodos_entry_length || header[4 + 0x20] != prodos_entries_per_block)
            continue;
        if (prodos_name(header.subspan(4))) return order;
    }
    return std::nullopt;
}

// The root directory: the blocks chained from block 2, every live entry but
// the header. A chain that leaves the image or revisits a block ends the walk.
file_system_listing describe_prodos(byte_span image) {
    file_system_listing listing;
    const std::optional<file_order> order = prodos_order_of(image);
    if (!order) return listing;
    std::vector<std::size_t> visited;
    for (std::size_t block = 2; block != 0;) {
        if (std::find(visited.begin(), visited.end(), block) != visited.end()) break;
        visited.push_back(block);
        const auto bytes = read_block(image, *order, block);
        if (!bytes) break;
        const byte_span view(*bytes);
        for (std::size_t e = 0; e < prodos_entries_per_block; ++e) {
            const byte_span entry = view.subspan(4 + e * prodos_entry_length, prodos_entry_length);
            const unsigned storage = entry[0] >> 4;
            if (storage == 0) continue;  // a free or deleted entry
            const std::optional<std::string> name = prodos_name(entry);
            if (!name) continue;
            if (storage == 0xF)
                listing.volume = "/" + *name;
            else if (storage != 0xE)
                listing.files.push_back(*name);
        }
        block = load_le16(view, 2);
    }
    return listing;
}

bool prodos_volume(byte_span image) { return prodos_order_of(image).has_value(); }

// SOS keeps the same directories as ProDOS; a disk that starts SOS holds its
// kernel, and that tells the two apart (an SOS data disk reads as ProDOS).
bool sos_volume(byte_span image) {
    if (!prodos_volume(image)) return false;
    const file_system_listing listing = describe_prodos(image);
    return std::find(listing.files.begin(), listing.files.end(), "SOS.KERNEL") !=
           listing.files.end();
}

// ---- Apple Pascal: the volume entry is block 2's first 26 bytes ---------------------------

constexpr std::size_t pascal_entry_length = 26;
constexpr std::size_t pascal_directory_blocks = 4;  // blocks 2 to 5
constexpr std::size_t pascal_max_files = 77;

std::optional<std::string> pascal_name(byte_span entry, std::size_t at, std::size_t longest) {
    const std::size_t length = entry[at];
    if (length == 0 || length > longest) return std::nullopt;
    std::string name;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = entry[at + 1 + i];
        if (c <= ' ' || c >= 0x7F) return std::nullopt;
        name += static_cast<char>(c);
    }
    return name;
}

// The directory, blocks 2 to 5 in the order that holds a volume entry.
std::optional<std::vector<std::uint8_t>> pascal_directory(byte_span image) {
    for (const file_order order : both_orders) {
        std::vector<std::uint8_t> directory;
        for (std::size_t b = 0; b < pascal_directory_blocks; ++b) {
            const auto block = read_block(image, order, 2 + b);
            if (!block) return std::nullopt;
            directory.insert(directory.end(), block->begin(), block->end());
        }
        const byte_span volume(directory.data(), pascal_entry_length);
        const std::uint16_t last_block = load_le16(volume, 2);
        if (load_le16(volume, 0) != 0 || last_block != 2 + pascal_directory_blocks ||
            load_le16(volume, 4) != 0 || load_le16(volume, 16) > pascal_max_files ||
            load_le16(volume, 14) <= last_block || !pascal_name(volume, 6, 7))
            continue;
        return directory;
    }
    return std::nullopt;
}

bool pascal_volume(byte_span image) { return pascal_directory(image).has_value(); }

file_system_listing describe_pascal(byte_span image) {
    file_system_listing listing;
    const std::optional<std::vector<std::uint8_t>> directory = pascal_directory(image);
    if (!directory) return listing;
    const byte_span view(*directory);
    listing.volume = pascal_name(view, 6, 7).value_or("") + ":";
    const std::size_t files = load_le16(view, 16);
    for (std::size_t f = 1; f <= files && (f + 1) * pascal_entry_length <= view.size(); ++f) {
        const byte_span entry = view.subspan(f * pascal_entry_length, pascal_entry_length);
        if (const std::optional<std::string> name = pascal_name(entry, 6, 15))
            listing.files.push_back(*name);
    }
    return listing;
}

// ---- DOS 3.3 and DOS 3.2: a VTOC on track 17 and a catalog chain --------------------------

// A catalog entry's name: 30 high-bit characters, the padding spaces cut.
std::string catalog_name(std::span<const std::uint8_t, 30> stored) {
    std::string name;
    for (const std::uint8_t c : stored) name += static_cast<char>(c & 0x7F);
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

bool dos33_volume(byte_span image) { return check_apple_catalog(image, order_auto).catalog_reads; }

file_system_listing describe_dos33(byte_span image) {
    file_system_listing listing;
    const apple_catalog_check check = check_apple_catalog(image, order_auto);
    constexpr std::size_t vtoc_volume = 17 * track_size + 6;
    if (image.size() > vtoc_volume) listing.volume = std::to_string(image[vtoc_volume]);
    result<with_warnings<apple_image>> opened = open_apple_image_bytes(
        std::vector<std::uint8_t>(image.begin(), image.end()), std::string(), check.order);
    if (!opened) return listing;
    for (const catalog_sector& sector : opened->value.catalog) {
        for (const catalog_entry& entry : sector.entries) {
            // Track 0: never used; 255: deleted.
            if (entry.first_list.track == 0 || entry.first_list.track == 0xFF) continue;
            listing.files.push_back(catalog_name(entry.name));
        }
    }
    return listing;
}

// A 13-sector image: 35 tracks of 13 sectors, its VTOC (track 17 sector 0)
// saying so, the catalog chain starting where it points.
constexpr std::size_t dos32_sectors = 13;
constexpr std::size_t dos32_track_size = dos32_sectors * apple_sector_size;
constexpr std::size_t dos32_image_size = apple_track_count * dos32_track_size;

std::optional<byte_span> dos32_sector(byte_span image, std::size_t track, std::size_t sector) {
    if (track >= apple_track_count || sector >= dos32_sectors) return std::nullopt;
    return image.subspan(track * dos32_track_size + sector * apple_sector_size, apple_sector_size);
}

bool dos32_volume(byte_span image) {
    if (image.size() != dos32_image_size) return false;
    const byte_span vtoc = *dos32_sector(image, 17, 0);
    return vtoc[0x27] == 122 && vtoc[0x34] == apple_track_count && vtoc[0x35] == dos32_sectors &&
           load_le16(vtoc, 0x36) == apple_sector_size && dos32_sector(image, vtoc[1], vtoc[2]);
}

file_system_listing describe_dos32(byte_span image) {
    file_system_listing listing;
    if (!dos32_volume(image)) return listing;
    const byte_span vtoc = *dos32_sector(image, 17, 0);
    listing.volume = std::to_string(vtoc[6]);
    std::size_t track = vtoc[1];
    std::size_t sector = vtoc[2];
    // A catalog cannot have more sectors than the disk: that bounds a looping chain.
    for (std::size_t step = 0; track != 0 && step < apple_track_count * dos32_sectors; ++step) {
        const std::optional<byte_span> bytes = dos32_sector(image, track, sector);
        if (!bytes) break;
        for (std::size_t e = 0; e < 7; ++e) {
            const byte_span entry = bytes->subspan(11 + e * 35, 35);
            if (entry[0] == 0 || entry[0] == 0xFF) continue;
            listing.files.push_back(catalog_name(entry.subspan<3, 30>()));
        }
        track = (*bytes)[1];
        sector = (*bytes)[2];
    }
    return listing;
}

// clang-format off
constexpr std::array<file_system_row, 5> file_system_rows = {{
    // name       what                recognise       describe
    {"DOS 3.3",   "a DOS 3.3 volume", dos33_volume,   describe_dos33},
    {"DOS 3.2",   "a DOS 3.2 volume", dos32_volume,   describe_dos32},
    {"SOS",       "an SOS volume",    sos_volume,     describe_prodos},
    {"ProDOS",    "a ProDOS volume",  prodos_volume,  describe_prodos},
    {"Pascal",    "a Pascal volume",  pascal_volume,  describe_pascal},
}};
// clang-format on

}  // namespace

std::span<const file_system_row> apple_file_systems() { return file_system_rows; }

const file_system_row* recognise_file_system(std::span<const std::uint8_t> image) {
    for (const file_system_row& row : file_system_rows)
        if (row.recognise(image)) return &row;
    return nullptr;
}

const file_system_row& thirteen_sector_file_system() { return file_system_rows[1]; }

bool blank_disk(std::span<const std::uint8_t> bytes) {
    return !bytes.empty() && std::all_of(bytes.begin(), bytes.end(),
                                         [&](std::uint8_t b) { return b == bytes.front(); });
}

}  // namespace vl
