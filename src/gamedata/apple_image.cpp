#include "apple_image.hpp"

#include <algorithm>
#include <bitset>
#include <climits>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "file_handle.hpp"

namespace vl {

namespace {

constexpr std::size_t sector_size = 256;
constexpr std::size_t sectors_per_track = 16;
constexpr std::int32_t track_size = 4096;
constexpr std::int32_t catalog_track = 17;  // must be wholly present in the image
constexpr disk_address first_catalog_sector = {17, 15};
constexpr std::uint8_t last_catalog_track = 49;
constexpr std::uint8_t deleted_marker = 0xFF;

// Catalog sector layout.
constexpr std::size_t catalog_entries_at = 11;
constexpr std::size_t catalog_entry_size = 35;
constexpr std::size_t entry_name_at = 3;
constexpr std::size_t entry_length_at = 33;

// Track/sector list layout.
constexpr std::size_t list_offset_at = 5;
constexpr std::size_t list_addresses_at = 12;

constexpr std::size_t file_level_size = 512;  // one dungeon's eight levels

std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Where the image ends for addressing: the recorded size, never beyond the
// bytes actually held.
std::size_t image_limit(const apple_image& image) {
    const std::size_t recorded =
        image.image_size > 0 ? static_cast<std::size_t>(image.image_size) : 0;
    return std::min(recorded, image.image_bytes.size());
}

// The 256 bytes of a disk address under a sector map, or none when the sector
// number is 16 or more or the sector does not lie wholly inside the image.
std::optional<std::span<const std::uint8_t>> sector_bytes(const apple_image& image,
                                                          const sector_map& map,
                                                          disk_address address) {
    if (address.sector >= sectors_per_track) return std::nullopt;
    const std::size_t offset =
        (address.track * sectors_per_track + map[address.sector]) * sector_size;
    if (offset + sector_size > image_limit(image)) return std::nullopt;
    return std::span<const std::uint8_t>(image.image_bytes).subspan(offset, sector_size);
}

// Loop detection for sector chains: a chain loops when the address about to be
// read equals the next-pointer of any sector read before the most recent one.
// The rule lets a sector that points at itself be read twice, then stops it;
// keeping the pointers in a set of all 65536 byte pairs makes each check O(1).
class pointer_history {
public:
    bool repeats(disk_address address) const { return seen_[key(address)]; }
    void add(disk_address next) {
        if (latest_) seen_.set(key(*latest_));
        latest_ = next;
    }

private:
    static std::size_t key(disk_address address) {
        return static_cast<std::size_t>(address.track) << 8 | address.sector;
    }
    std::bitset<65536> seen_;
    std::optional<disk_address> latest_;
};

// One walk of the catalog chain with one sector map; prints nothing but
// "memory exhaust!". On failure the chain read so far is dropped.
int walk_catalog(apple_image& image, const sector_map& map) {
    image.catalog.clear();
    pointer_history history;
    disk_address address = first_catalog_sector;
    for (;;) {
        if (history.repeats(address)) break;
        try {
            image.catalog.emplace_back();
        } catch (const std::bad_alloc&) {
            std::printf("memory exhaust!\n");
            break;
        }
        if (address.track < 1 || address.track > last_catalog_track) break;
        const auto bytes = sector_bytes(image, map, address);
        if (!bytes) break;

        catalog_sector& sector = image.catalog.back();
        sector.next = {(*bytes)[1], (*bytes)[2]};
        for (std::size_t i = 0; i < sector.entries.size(); ++i) {
            const auto raw =
                bytes->subspan(catalog_entries_at + i * catalog_entry_size, catalog_entry_size);
            catalog_entry& entry = sector.entries[i];
            entry.first_list = {raw[0], raw[1]};
            entry.type = raw[2];
            std::copy_n(raw.begin() + entry_name_at, entry.name.size(), entry.name.begin());
            entry.length = le16(raw, entry_length_at);
        }
        if (sector.next.track == 0) return 0;
        history.add(sector.next);
        address = sector.next;
    }
    image.catalog.clear();
    image.catalog.shrink_to_fit();
    return -1;
}

// Reads one entry's track/sector list chain. list_budget counts the list
// sectors that all chains of the image may still read: a well-formed image
// cannot hold more list sectors than it has sectors, so a budget running out
// means chains that share or revisit sectors, and it bounds time and memory.
int read_chain(const apple_image& image, const sector_map& map, catalog_entry& entry,
               std::size_t& list_budget) {
    if (entry.first_list.track == deleted_marker) return 0;
    std::uint32_t checks_left = entry.length;
    pointer_history history;
    disk_address address = entry.first_list;
    for (;;) {
        const auto bytes = sector_bytes(image, map, address);
        if (!bytes || history.repeats(address) || list_budget == 0) {
            std::printf("illegal track/sector (%02X/%02X)\n", address.track, address.sector);
            entry.chain.clear();
            entry.chain.shrink_to_fit();
            return -1;
        }
        try {
            entry.chain.emplace_back();
        } catch (const std::bad_alloc&) {
            std::printf("memory exhaust!\n");
            entry.chain.clear();
            entry.chain.shrink_to_fit();
            return -1;
        }
        --list_budget;

        ts_list& list = entry.chain.back();
        list.next = {(*bytes)[1], (*bytes)[2]};
        list.sector_offset = le16(*bytes, list_offset_at);
        for (std::size_t i = 0; i < list.addresses.size(); ++i) {
            disk_address& data = list.addresses[i];
            data = {(*bytes)[list_addresses_at + 2 * i], (*bytes)[list_addresses_at + 2 * i + 1]};
            if (checks_left == 0) continue;
            --checks_left;
            if (!sector_bytes(image, map, data)) {
                std::printf("illegal track/sector list[%02X:%02X] (%02X/%02X)\n",
                            static_cast<unsigned>(list.sector_offset), static_cast<unsigned>(i),
                            data.track, data.sector);
            }
        }
        if (list.next.track == 0) return 0;
        history.add(list.next);
        address = list.next;
    }
}

// Data layout of a file's first data sector, by the low seven bits of its type.
struct first_sector_layout {
    std::optional<std::size_t> length_at;  // where the stored length is, if any
    std::size_t data_at;                   // where the file data begins
};

first_sector_layout layout_of(std::uint8_t type) {
    switch (type & 0x7F) {
        case 1:
        case 2:
            return {0, 2};  // BASIC programs: length word, then the program
        case 4:
            return {2, 4};  // binary: load address, length, then the data
        case 16:
            return {2, 6};  // relocatable: two ignored words around the length
        default:
            return {std::nullopt, 0};
    }
}

int decode_image(apple_image& image, std::vector<std::uint8_t> bytes, const char* path,
                 sector_order order) {
    image.image_size = static_cast<std::int32_t>(bytes.size());
    image.track_count = image.image_size / track_size;
    image.image_bytes = std::move(bytes);
    if (read_apple_catalog(image, order) < 0) {
        std::printf("can't get catalog '%s'\n", path);
        return -1;
    }
    if (read_ts_lists(image) < 0) std::printf("can't get track/sector list '%s'\n", path);
    return 0;
}

}  // namespace

int open_apple_image(apple_image& image, const char* path, sector_order order) {
    image = apple_image{};
    image.order = order;

    const input_handle file(std::fopen(path, "rb"));
    if (!file) {
        std::printf("open error '%s'\n", path);
        return -1;
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        std::printf("seek error '%s' (SEEK_END)\n", path);
        return -1;
    }
    const long size = std::ftell(file.get());
    if (size < 0) {
        std::printf("seek error '%s' (SEEK_END)\n", path);
        return -1;
    }
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
        std::printf("seek error '%s' (SEEK_SET)\n", path);
        return -1;
    }
    // The record keeps the size as a 32-bit signed value; a larger file cannot
    // be held, which is reported like any other allocation that cannot be made.
    if (size > INT32_MAX) {
        std::printf("memory exhaust!\n");
        return -1;
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        std::printf("memory exhaust!\n");
        return -1;
    }
    if (bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        std::printf("read error '%s'\n", path);
        return -1;
    }
    return open_apple_image_bytes(image, std::move(bytes), path, order);
}

int open_apple_image_bytes(apple_image& image, std::vector<std::uint8_t> bytes, const char* path,
                           sector_order order) {
    image = apple_image{};
    image.order = order;
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        std::printf("memory exhaust!\n");
        return -1;
    }
    // Stands for a file that delivered nothing, which the path version reports
    // as a failed read.
    if (bytes.empty()) {
        std::printf("read error '%s'\n", path);
        return -1;
    }
    return decode_image(image, std::move(bytes), path, order);
}

int read_apple_catalog(apple_image& image, sector_order order) {
    if (image.track_count <= catalog_track) {
        std::printf("disk image size error\n");
        return -1;
    }
    if (order == order_dos || order == order_prodos) {
        image.map = order == order_dos ? &dos_sector_map : &prodos_sector_map;
        return walk_catalog(image, *image.map);
    }
    image.map = &dos_sector_map;
    if (walk_catalog(image, dos_sector_map) == 0) {
        image.order = order_dos;
        return 0;
    }
    image.map = &prodos_sector_map;
    if (walk_catalog(image, prodos_sector_map) == 0) {
        image.order = order_prodos;
        return 0;
    }
    image.map = &dos_sector_map;
    return -1;
}

int read_ts_lists(apple_image& image) {
    const sector_map& map = image.order == order_prodos ? prodos_sector_map : dos_sector_map;
    std::size_t list_budget = std::min<std::size_t>(image_limit(image) / sector_size, 256 * 16);
    for (catalog_sector& sector : image.catalog) {
        for (catalog_entry& entry : sector.entries) {
            if (entry.length == 0) continue;
            if (read_chain(image, map, entry, list_budget) < 0) return -1;
        }
    }
    return 0;
}

const catalog_entry* find_apple_file(const apple_image& image, std::string_view name) {
    std::array<std::uint8_t, 30> key;
    key.fill(0xA0);
    for (std::size_t i = 0; i < key.size() && i < name.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(name[i]) | 0x80);
    }
    for (const catalog_sector& sector : image.catalog) {
        for (const catalog_entry& entry : sector.entries) {
            if (entry.name == key) return &entry;
        }
    }
    return nullptr;
}

int read_apple_file(const apple_image& image, std::string_view name,
                    std::span<std::uint8_t> buffer) {
    const catalog_entry* entry = find_apple_file(image, name);
    if (entry == nullptr) {
        std::printf("file not found '%s'\n", std::string(name).c_str());
        return -1;
    }
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    if (entry->chain.empty() || entry->length < 2) return -1;

    // Files are at most 65535 sectors, so every count below fits an int.
    const std::size_t requested = std::min<std::size_t>(buffer.size(), INT_MAX);
    const sector_map& map = *image.map;
    std::uint32_t sectors_left = entry->length - 1u;  // the first list sector

    std::size_t list_index = 0;
    std::size_t address_index = 0;
    auto data = sector_bytes(image, map, entry->chain[0].addresses[0]);
    // A data sector outside the image was warned about at open; the file cannot
    // be delivered whole, so the read fails rather than pass off a short file.
    if (!data) return -1;
    --sectors_left;

    const first_sector_layout layout = layout_of(entry->type);
    std::optional<std::size_t> stored_left;
    if (layout.length_at) {
        const std::uint16_t stored = le16(*data, *layout.length_at);
        stored_left = stored;
        if (stored != requested) {
            std::printf("file size mismatch '%s' %d != %d\n", std::string(name).c_str(),
                        static_cast<int>(stored), static_cast<int>(requested));
        }
    }

    std::size_t copied = 0;
    std::size_t position = layout.data_at;
    for (;;) {
        if (copied == requested || stored_left == std::size_t{0}) break;
        std::size_t chunk = std::min(sector_size - position, requested - copied);
        if (stored_left) chunk = std::min(chunk, *stored_left);
        std::copy_n(data->begin() + static_cast<std::ptrdiff_t>(position), chunk,
                    buffer.begin() + static_cast<std::ptrdiff_t>(copied));
        copied += chunk;
        if (stored_left) *stored_left -= chunk;
        if (copied == requested || stored_left == std::size_t{0}) break;

        if (++address_index == entry->chain[list_index].addresses.size()) {
            address_index = 0;
            if (++list_index == entry->chain.size() || sectors_left == 0) break;
            --sectors_left;
        }
        if (sectors_left == 0) break;
        --sectors_left;
        data = sector_bytes(image, map, entry->chain[list_index].addresses[address_index]);
        if (!data) return -1;
        position = 0;
    }
    return static_cast<int>(copied);
}

void free_apple_image(apple_image& image) { image = apple_image{}; }

int load_level_data_a2(const char* image_path, sector_order order, level_data_span level_data) {
    apple_image image;
    int result = 0;
    if (open_apple_image(image, image_path, order) < 0) {
        std::printf("error: read disk image '%s'\n", image_path);
        result = -1;
    }
    for (std::size_t d = 0; result == 0 && d < dungeon_table.size(); ++d) {
        const char* file = dungeon_table[d].a2_file;
        const int count =
            read_apple_file(image, file, level_data.subspan(d * file_level_size, file_level_size));
        if (count < 0) {
            std::printf("error: read disk image '%s/%s'\n", image_path, file);
            result = -1;
        } else if (static_cast<std::size_t>(count) != file_level_size) {
            std::printf("error: read disk image '%s/%s' size=0x%X\n", image_path, file,
                        static_cast<unsigned>(count));
            result = -1;
        }
    }
    free_apple_image(image);
    return result;
}

}  // namespace vl
