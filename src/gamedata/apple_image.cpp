#include "apple_image.hpp"

#include <algorithm>
#include <bitset>
#include <climits>
#include <new>
#include <optional>
#include <string>

#include "bytes.hpp"
#include "diskimage.hpp"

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

// The line of a sector inside the image that its container could not deliver,
// or nothing for a good one.
std::optional<failure> unreadable_sector(const apple_image& image, const sector_map& map,
                                         disk_address address) {
    if (image.unreadable.empty() || address.sector >= sectors_per_track) return std::nullopt;
    const std::size_t sector = address.track * sectors_per_track + map[address.sector];
    if (sector >= image.unreadable.size() || !image.unreadable[sector]) return std::nullopt;
    return failure{{unreadable_sector_line(disk_family::apple_525, sector, image.image_name)}};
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

// One walk of the catalog chain with one sector map: the catalog sectors, or
// the failure of the walk (its only line is "memory exhaust!").
result<std::vector<catalog_sector>> walk_catalog(const apple_image& image, const sector_map& map) {
    std::vector<catalog_sector> catalog;
    pointer_history history;
    disk_address address = first_catalog_sector;
    for (;;) {
        if (history.repeats(address)) return failure{};
        try {
            catalog.emplace_back();
        } catch (const std::bad_alloc&) {
            return fail("memory exhaust!\n");
        }
        if (address.track < 1 || address.track > last_catalog_track) return failure{};
        const auto bytes = sector_bytes(image, map, address);
        if (!bytes) return failure{};
        if (auto bad = unreadable_sector(image, map, address)) return *bad;

        catalog_sector& sector = catalog.back();
        sector.next = {(*bytes)[1], (*bytes)[2]};
        for (std::size_t i = 0; i < sector.entries.size(); ++i) {
            const auto raw =
                bytes->subspan(catalog_entries_at + i * catalog_entry_size, catalog_entry_size);
            catalog_entry& entry = sector.entries[i];
            entry.first_list = {raw[0], raw[1]};
            entry.type = raw[2];
            std::copy_n(raw.begin() + entry_name_at, entry.name.size(), entry.name.begin());
            entry.length = load_le16(raw, entry_length_at);
        }
        if (sector.next.track == 0) return catalog;
        history.add(sector.next);
        address = sector.next;
    }
}

// Reads one entry's track/sector list chain. list_budget counts the list
// sectors that all chains of the image may still read: a well-formed image
// cannot hold more list sectors than it has sectors, so a budget running out
// means chains that share or revisit sectors, and it bounds time and memory.
// A damaged image can name a data sector outside it in every list address, so
// the warnings are appended to the caller's one list rather than gathered per
// chain and copied.
status read_chain(const apple_image& image, const sector_map& map, catalog_entry& entry,
                  std::size_t& list_budget, warning_lines& warnings) {
    if (entry.first_list.track == deleted_marker) return done{};
    std::uint32_t checks_left = entry.length;
    pointer_history history;
    disk_address address = entry.first_list;
    for (;;) {
        const auto bytes = sector_bytes(image, map, address);
        if (!bytes || history.repeats(address) || list_budget == 0) {
            entry.chain.clear();
            entry.chain.shrink_to_fit();
            return fail("illegal track/sector (%02X/%02X)\n", address.track, address.sector);
        }
        if (auto bad = unreadable_sector(image, map, address)) {
            entry.chain.clear();
            entry.chain.shrink_to_fit();
            return *bad;
        }
        try {
            entry.chain.emplace_back();
        } catch (const std::bad_alloc&) {
            entry.chain.clear();
            entry.chain.shrink_to_fit();
            return fail("memory exhaust!\n");
        }
        --list_budget;

        ts_list& list = entry.chain.back();
        list.next = {(*bytes)[1], (*bytes)[2]};
        list.sector_offset = load_le16(*bytes, list_offset_at);
        // The lines of one list sector go into one string: a damaged image can
        // report a hundred thousand of them, and a string each made that slow.
        std::string illegal;
        for (std::size_t i = 0; i < list.addresses.size(); ++i) {
            disk_address& data = list.addresses[i];
            data = {(*bytes)[list_addresses_at + 2 * i], (*bytes)[list_addresses_at + 2 * i + 1]};
            if (checks_left == 0) continue;
            --checks_left;
            if (!sector_bytes(image, map, data)) {
                illegal += format_text("illegal track/sector list[%02X:%02X] (%02X/%02X)\n",
                                       static_cast<unsigned>(list.sector_offset),
                                       static_cast<unsigned>(i), data.track, data.sector);
            }
        }
        if (!illegal.empty()) warnings.push_back(std::move(illegal));
        if (list.next.track == 0) return done{};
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

// Reads the catalog with the order asked for, or in automatic order with DOS
// 3.3 order first, then ProDOS order; sets the image's map and order. The
// success value holds the lines of a failed first walk.
result<warning_lines> read_apple_catalog(apple_image& image, sector_order order) {
    if (image.track_count <= catalog_track) return fail("disk image size error\n");
    if (order == order_dos || order == order_prodos) {
        image.map = order == order_dos ? &dos_sector_map : &prodos_sector_map;
        result<std::vector<catalog_sector>> catalog = walk_catalog(image, *image.map);
        if (!catalog) return std::move(catalog).error();
        image.catalog = std::move(catalog).value();
        return warning_lines{};
    }
    warning_lines warnings;
    for (const sector_order tried : {order_dos, order_prodos}) {
        const sector_map& map = tried == order_dos ? dos_sector_map : prodos_sector_map;
        result<std::vector<catalog_sector>> catalog = walk_catalog(image, map);
        if (catalog) {
            image.map = &map;
            image.order = tried;
            image.catalog = std::move(catalog).value();
            return warnings;
        }
        const failure& error = catalog.error();
        warnings.insert(warnings.end(), error.lines.begin(), error.lines.end());
    }
    image.map = &dos_sector_map;
    return failure{std::move(warnings)};
}

// Reads the track/sector list chains of every entry until one fails; the
// warnings of the chains read are appended to warnings.
status read_ts_lists(apple_image& image, warning_lines& warnings) {
    const sector_map& map = image.order == order_prodos ? prodos_sector_map : dos_sector_map;
    std::size_t list_budget = std::min<std::size_t>(image_limit(image) / sector_size, 256 * 16);
    for (catalog_sector& sector : image.catalog) {
        for (catalog_entry& entry : sector.entries) {
            if (entry.length == 0) continue;
            status chain = read_chain(image, map, entry, list_budget, warnings);
            if (!chain) return chain;
        }
    }
    return done{};
}

}  // namespace

result<with_warnings<apple_image>> open_apple_image(const std::string& path, sector_order order) {
    result<std::vector<std::uint8_t>> bytes = load_image_file(path);
    if (!bytes) return std::move(bytes).error();
    return open_apple_image_bytes(std::move(bytes).value(), path, order);
}

namespace {

// The image with nothing decoded yet.
apple_image new_image(std::vector<std::uint8_t> bytes, const std::string& path, sector_order order,
                      std::vector<bool> unreadable) {
    apple_image image;
    image.order = order;
    image.image_size = static_cast<std::int32_t>(bytes.size());
    image.track_count = image.image_size / track_size;
    image.image_bytes = std::move(bytes);
    image.unreadable = std::move(unreadable);
    image.image_name = path;
    return image;
}

}  // namespace

result<with_warnings<apple_image>> open_apple_image_bytes(std::vector<std::uint8_t> bytes,
                                                          const std::string& path,
                                                          sector_order order,
                                                          std::vector<bool> unreadable) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return fail("memory exhaust!\n");
    // Stands for a file that delivered nothing, which the path version reports
    // as a failed read.
    if (bytes.empty()) return fail("read error '%s'\n", path.c_str());
    apple_image image = new_image(std::move(bytes), path, order, std::move(unreadable));
    result<warning_lines> catalog = read_apple_catalog(image, order);
    if (!catalog)
        return add_line(std::move(catalog).error(), "can't get catalog '%s'\n", path.c_str());
    warning_lines warnings = std::move(catalog).value();
    status lists = read_ts_lists(image, warnings);
    if (!lists) {
        const failure& error = lists.error();
        warnings.insert(warnings.end(), error.lines.begin(), error.lines.end());
        warnings.push_back(format_text("can't get track/sector list '%s'\n", path.c_str()));
    }
    return with_warnings<apple_image>{std::move(image), std::move(warnings)};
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

namespace {

// VTOC fields that every DOS 3.3 disk holds the same.
constexpr std::size_t vtoc_at = catalog_track * track_size;
constexpr std::size_t vtoc_pairs_per_list = 0x27;
constexpr std::size_t vtoc_sectors_per_track = 0x35;
constexpr std::size_t vtoc_sector_bytes = 0x36;

bool has_dos33_vtoc(std::span<const std::uint8_t> image) {
    if (image.size() < vtoc_at + sector_size) return false;
    const auto vtoc = image.subspan(vtoc_at, sector_size);
    return vtoc[vtoc_pairs_per_list] == 122 && vtoc[vtoc_sectors_per_track] == sectors_per_track &&
           load_le16(vtoc, vtoc_sector_bytes) == sector_size;
}

// Every game file has a catalog entry that is not deleted and not empty.
bool holds_game_files(const apple_image& image) {
    for (const dungeon_row& row : dungeon_table) {
        const catalog_entry* entry = find_apple_file(image, row.a2_file);
        if (entry == nullptr || entry->first_list.track == deleted_marker || entry->length == 0)
            return false;
    }
    return true;
}

}  // namespace

// Only the catalog is walked: the track/sector lists are not needed to know
// which files it names, and reading them costs more than the walk.
apple_catalog_check check_apple_catalog(std::span<const std::uint8_t> image, sector_order asked,
                                        const std::vector<bool>& unreadable) {
    const sector_order first = asked == order_prodos ? order_prodos : order_dos;
    apple_catalog_check found{first, false, false};
    if (!has_dos33_vtoc(image) || image.size() > static_cast<std::size_t>(INT32_MAX)) return found;
    apple_image disk = new_image(std::vector<std::uint8_t>(image.begin(), image.end()),
                                 std::string(), order_auto, unreadable);
    std::size_t catalog_sectors = 0;  // of found's catalog
    for (const sector_order order : {order_dos, order_prodos}) {
        if (asked != order_auto && order != asked) continue;
        if (!read_apple_catalog(disk, order)) continue;
        if (holds_game_files(disk)) return {order, true, true};
        // The catalog chain may also complete in the wrong order: its first
        // sector lies in the same place in both, but the next one it names is
        // then another sector, usually the chain's last. The right order walks
        // the longer chain (15 sectors on a disk DOS 3.3 initialised).
        if (disk.catalog.size() > catalog_sectors) {
            found = {order, true, false};
            catalog_sectors = disk.catalog.size();
        }
    }
    return found;
}

namespace {

// Copies the file's data from its first data sector on into out: from
// position in first, then sector by sector in list order while the entry's
// length allows and the stored length, if any, lasts. The count copied, or
// a failure when a data sector lies outside the image (without a line) or
// cannot be read (with its line).
result<std::size_t> copy_data_sectors(const apple_image& image, const catalog_entry& entry,
                                      std::span<const std::uint8_t> first, std::size_t position,
                                      std::optional<std::size_t> stored_left,
                                      std::span<std::uint8_t> out) {
    // The length counts the first list sector and the first data sector.
    std::uint32_t sectors_left = entry.length - 2u;
    std::size_t list_index = 0;
    std::size_t address_index = 0;
    std::span<const std::uint8_t> data = first;
    std::size_t copied = 0;
    for (;;) {
        if (copied == out.size() || stored_left == std::size_t{0}) break;
        std::size_t chunk = std::min(sector_size - position, out.size() - copied);
        if (stored_left) chunk = std::min(chunk, *stored_left);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(position), chunk,
                    out.begin() + static_cast<std::ptrdiff_t>(copied));
        copied += chunk;
        if (stored_left) *stored_left -= chunk;
        if (copied == out.size() || stored_left == std::size_t{0}) break;

        if (++address_index == entry.chain[list_index].addresses.size()) {
            address_index = 0;
            if (++list_index == entry.chain.size() || sectors_left == 0) break;
            --sectors_left;
        }
        if (sectors_left == 0) break;
        --sectors_left;
        const disk_address address = entry.chain[list_index].addresses[address_index];
        const auto next = sector_bytes(image, *image.map, address);
        if (!next) return failure{};
        if (auto bad = unreadable_sector(image, *image.map, address)) return *bad;
        data = *next;
        position = 0;
    }
    return copied;
}

}  // namespace

result<with_warnings<std::size_t>> read_apple_file(const apple_image& image, std::string_view name,
                                                   std::span<std::uint8_t> buffer) {
    const std::string text(name);
    const catalog_entry* entry = find_apple_file(image, name);
    if (entry == nullptr) return fail("file not found '%s'\n", text.c_str());
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    if (entry->chain.empty() || entry->length < 2) return failure{};

    // Files are at most 65535 sectors, so every count below fits an int.
    const std::size_t requested = std::min<std::size_t>(buffer.size(), INT_MAX);
    const auto first = sector_bytes(image, *image.map, entry->chain[0].addresses[0]);
    // A data sector outside the image was warned about at open; the file cannot
    // be delivered whole, so the read fails rather than pass off a short file.
    if (!first) return failure{};
    if (auto bad = unreadable_sector(image, *image.map, entry->chain[0].addresses[0])) return *bad;

    const first_sector_layout layout = layout_of(entry->type);
    warning_lines warnings;
    std::optional<std::size_t> stored_left;
    if (layout.length_at) {
        const std::uint16_t stored = load_le16(*first, *layout.length_at);
        stored_left = stored;
        if (stored != requested) {
            warnings.push_back(format_text("file size mismatch '%s' %d != %d\n", text.c_str(),
                                           static_cast<int>(stored), static_cast<int>(requested)));
        }
    }
    result<std::size_t> copied = copy_data_sectors(image, *entry, *first, layout.data_at,
                                                   stored_left, buffer.first(requested));
    if (!copied) return after_warnings(std::move(warnings), std::move(copied).error());
    return with_warnings<std::size_t>{*copied, std::move(warnings)};
}

}  // namespace vl
