#include "fat_image.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include "bytes.hpp"
#include "diskimage.hpp"

namespace vl {

namespace {

// Fixed geometry of the floppy volumes, in bytes from the volume's start. The
// boot sector is never consulted: the X68000 boot sector has no parameter block.
constexpr std::int64_t sector_size = 1024;
constexpr std::int64_t fat_start = 1024;
constexpr std::int64_t directory_start = 5120;
constexpr std::int64_t directory_end = 11264;
constexpr std::int64_t slot_size = 32;
// Cluster n occupies volume sector n + 9, so cluster 2 starts right after the directory.
constexpr std::int64_t cluster_origin = directory_end - 2 * sector_size;

// Fields of a 32-byte directory slot.
constexpr std::size_t slot_name = 0;
constexpr std::size_t slot_name_length = 11;
constexpr std::size_t slot_first_cluster = 26;
constexpr std::size_t slot_file_size = 28;

std::uint8_t ascii_lower(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c - 'A' + 'a') : c;
}

// Slot names are compared with ASCII letters folded; every other byte must be equal.
bool same_fat_name(std::span<const std::uint8_t> slot, const std::array<char, 11>& name) {
    for (std::size_t i = 0; i < slot_name_length; ++i)
        if (ascii_lower(slot[slot_name + i]) != ascii_lower(static_cast<std::uint8_t>(name[i])))
            return false;
    return true;
}

// The messages name the file as the caller wrote it; string_view need not end in NUL.
int name_width(std::string_view name) {
    return static_cast<int>(std::min<std::size_t>(name.size(), std::numeric_limits<int>::max()));
}

// The first sector flagged unreadable among the volume bytes from first to
// last (inclusive, counted from the volume's start), as its failure line.
std::optional<failure> unreadable_between(const fat_image& image, std::int64_t first,
                                          std::int64_t last) {
    if (image.unreadable.empty() || first < 0 || last < first) return std::nullopt;
    const auto end =
        std::min(static_cast<std::size_t>(last / sector_size) + 1, image.unreadable.size());
    for (auto sector = static_cast<std::size_t>(first / sector_size); sector < end; ++sector) {
        if (image.unreadable[sector]) {
            return failure{
                {unreadable_sector_line(disk_family::fat_2hd, sector, image.image_name)}};
        }
    }
    return std::nullopt;
}

// The first directory slot whose name matches; free or deleted slots are
// compared too. Empty when no slot matches; the sector's line when the search
// reaches an unreadable directory sector first.
result<std::span<const std::uint8_t>> find_slot(const fat_image& image,
                                                const std::array<char, 11>& fat_name) {
    const std::span<const std::uint8_t> bytes = image.image_bytes;
    for (std::int64_t at = image.base_offset + directory_start;
         at < image.base_offset + directory_end; at += slot_size) {
        if (at < 0 || at + slot_size > static_cast<std::int64_t>(bytes.size())) break;
        const std::int64_t in_volume = at - image.base_offset;
        if (in_volume % sector_size == 0) {
            if (auto bad = unreadable_between(image, in_volume, in_volume)) return *bad;
        }
        auto candidate = bytes.subspan(static_cast<std::size_t>(at), slot_size);
        if (same_fat_name(candidate, fat_name)) return candidate;
    }
    return std::span<const std::uint8_t>{};
}

// Copies the chain from cluster into destination. It is followed only as far
// as the length needs, so end marks are never looked at and a circular chain
// ends with the length. Fails without a line when a cluster lies outside the
// table or image, with the sector's line when its sector is unreadable.
status copy_chain(const fat_image& image, std::int32_t cluster,
                  std::span<std::uint8_t> destination) {
    const std::span<const std::uint8_t> bytes = image.image_bytes;
    std::size_t copied = 0;
    while (copied < destination.size()) {
        const std::size_t chunk = std::min<std::size_t>(destination.size() - copied,
                                                        static_cast<std::size_t>(sector_size));
        const std::int64_t from = image.base_offset + cluster_origin + sector_size * cluster;
        // A cluster past the image's end passes the table size check (the table
        // counts the nine sectors before cluster 2), so it is checked here too.
        if (cluster < 2 || static_cast<std::size_t>(cluster) >= image.fat_entries.size() ||
            from < 0 ||
            from + static_cast<std::int64_t>(chunk) > static_cast<std::int64_t>(bytes.size()))
            return failure{};
        const std::int64_t in_volume = from - image.base_offset;
        if (auto bad = unreadable_between(image, in_volume, in_volume)) return *bad;
        const auto source = bytes.subspan(static_cast<std::size_t>(from), chunk);
        std::copy(source.begin(), source.end(),
                  destination.begin() + static_cast<std::ptrdiff_t>(copied));
        copied += chunk;
        cluster = image.fat_entries[static_cast<std::size_t>(cluster)];
    }
    return done{};
}

}  // namespace

result<std::vector<std::int32_t>> decode_fat12(std::span<const std::uint8_t> image_bytes,
                                               std::int32_t base_offset) {
    const auto image_size = static_cast<std::int64_t>(image_bytes.size());
    // Every whole sector from the volume's start to the image's end counts,
    // truncated toward zero like C division.
    const std::int64_t count = (image_size - base_offset) / sector_size;
    // No table can have a negative size: reported as the allocation failure it
    // would be, with the caller's line following on the same line.
    if (count < 0 || count > std::numeric_limits<std::int32_t>::max())
        return fail("memory exhaust!");
    // A volume starting before the image, or a table running past its end, would
    // be read outside the image bytes.
    const std::int64_t table_end = base_offset + fat_start + count / 2 * 3 + (count % 2 ? 2 : 0);
    if (base_offset < 0 || (count > 0 && table_end > image_size)) return failure{};
    std::vector<std::int32_t> table;
    try {
        table.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return fail("memory exhaust!");
    }
    // Every 3 bytes pack two 12-bit entries, low nibble of the middle byte first.
    std::size_t at = static_cast<std::size_t>(base_offset + fat_start);
    for (std::size_t n = 0; n < table.size(); n += 2, at += 3) {
        const std::uint32_t b0 = image_bytes[at];
        const std::uint32_t b1 = image_bytes[at + 1];
        table[n] = static_cast<std::int32_t>(b0 + 256 * (b1 & 0x0F));
        if (n + 1 < table.size())
            table[n + 1] = static_cast<std::int32_t>((b1 >> 4) + 16 * image_bytes[at + 2]);
    }
    return table;
}

std::optional<std::array<char, 11>> to_fat_name(std::string_view name) {
    std::array<char, 11> fat_name;
    std::size_t in = 0;
    std::size_t out = 0;
    while (in < name.size() && name[in] != '.' && out < 8) fat_name[out++] = name[in++];
    while (out < 8) fat_name[out++] = ' ';
    if (in < name.size() && name[in] == '.') {
        ++in;
        // A second dot is an ordinary character of the extension.
        while (in < name.size() && out < 11) fat_name[out++] = name[in++];
    }
    while (out < 11) fat_name[out++] = ' ';
    if (in != name.size()) return std::nullopt;
    return fat_name;
}

result<fat_image> open_fat_image_bytes(std::vector<std::uint8_t> bytes, const std::string& path,
                                       std::int32_t base_offset, std::vector<bool> unreadable) {
    if (bytes.empty()) return fail("read error '%s'\n", path.c_str());
    // The image size is kept in signed 32 bits: larger images cannot be described.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return fail("memory exhaust!\n");
    result<std::vector<std::int32_t>> table = decode_fat12(bytes, base_offset);
    // The whole root directory must lie in the image; otherwise the search for a
    // file would read past its end.
    const auto volume_size = static_cast<std::int64_t>(bytes.size()) - base_offset;
    if (!table || volume_size < directory_end) {
        return add_line(table ? failure{} : std::move(table).error(),
                        "can't get fat '%s' offset=%08X\n", path.c_str(),
                        static_cast<unsigned>(base_offset));
    }
    fat_image image{base_offset, std::move(bytes), std::move(table).value(), std::move(unreadable),
                    path};
    // The decoded entries came from the table's sectors: one of them unreadable
    // leaves the table unknown.
    const auto entries = static_cast<std::int64_t>(image.fat_entries.size());
    if (auto bad = unreadable_between(image, fat_start, fat_start + (entries * 3 + 1) / 2 - 1)) {
        return add_line(std::move(*bad), "can't get fat '%s' offset=%08X\n", path.c_str(),
                        static_cast<unsigned>(base_offset));
    }
    return image;
}

result<fat_image> open_fat_image(const std::string& path, std::int32_t base_offset) {
    result<std::vector<std::uint8_t>> bytes = load_image_file(path);
    if (!bytes) return std::move(bytes).error();
    return open_fat_image_bytes(std::move(bytes).value(), path, base_offset);
}

result<warning_lines> read_fat_file(const fat_image& image, std::string_view name,
                                    std::span<std::uint8_t> destination) {
    const int width = name_width(name);
    const char* text = name.data();
    const std::optional<std::array<char, 11>> fat_name = to_fat_name(name);
    if (!fat_name) return fail("illegal filename '%.*s'\n", width, text);
    result<std::span<const std::uint8_t>> found = find_slot(image, *fat_name);
    if (!found) return std::move(found).error();
    const std::span<const std::uint8_t> slot = *found;
    if (slot.empty()) return fail("can't find '%.*s'\n", width, text);

    const auto cluster = static_cast<std::int32_t>(load_le16(slot, slot_first_cluster));
    // The size field is signed: 2 GiB and more read as negative and fail below.
    const auto file_size = static_cast<std::int32_t>(load_le32(slot, slot_file_size));
    // No file can hold more than INT32_MAX bytes, so a larger destination is too big.
    const std::int32_t length = static_cast<std::int32_t>(std::min<std::size_t>(
        destination.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
    if (file_size < length || destination.size() > static_cast<std::size_t>(length))
        return fail("file size error '%.*s' %d < %d\n", width, text, file_size, length);
    warning_lines warnings;
    if (file_size > length) {
        warnings.push_back(format_text("file size mismatch '%.*s' %d != %d ... ignored\n", width,
                                       text, file_size, length));
    }
    status copied = copy_chain(image, cluster, destination);
    if (!copied) {
        failure error = std::move(copied).error();
        if (error.lines.empty()) error = fail("fat error '%.*s'\n", width, text);
        return after_warnings(std::move(warnings), std::move(error));
    }
    return warnings;
}

bool has_fat_file(const fat_image& image, std::string_view name) {
    const std::optional<std::array<char, 11>> fat_name = to_fat_name(name);
    if (!fat_name) return false;
    result<std::span<const std::uint8_t>> found = find_slot(image, *fat_name);
    return found && !found->empty();
}

namespace {

// The 8.3 name of a slot, its padding cut: "ROOMMAP.BIN", or the label's 11 characters.
std::string slot_text(std::span<const std::uint8_t> slot, bool label) {
    const auto part = [&](std::size_t from, std::size_t length) {
        std::string text(slot.begin() + static_cast<std::ptrdiff_t>(from),
                         slot.begin() + static_cast<std::ptrdiff_t>(from + length));
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    };
    if (label) return part(0, slot_name_length);
    const std::string extension = part(8, 3);
    return part(0, 8) + (extension.empty() ? "" : "." + extension);
}

}  // namespace

fat_root_listing list_fat_root(const fat_image& image) {
    constexpr std::uint8_t label_attribute = 0x08;
    constexpr std::uint8_t long_name_attribute = 0x0F;
    constexpr std::size_t slot_attributes = 11;
    fat_root_listing listing;
    const std::span<const std::uint8_t> bytes = image.image_bytes;
    for (std::int64_t at = image.base_offset + directory_start;
         at < image.base_offset + directory_end; at += slot_size) {
        if (at < 0 || at + slot_size > static_cast<std::int64_t>(bytes.size())) break;
        const std::int64_t in_volume = at - image.base_offset;
        if (unreadable_between(image, in_volume, in_volume)) break;
        const auto slot = bytes.subspan(static_cast<std::size_t>(at), slot_size);
        if (slot[0] == 0x00) break;
        const std::uint8_t attributes = slot[slot_attributes];
        if (slot[0] == 0xE5 || attributes == long_name_attribute) continue;
        if ((attributes & label_attribute) != 0)
            listing.label = slot_text(slot, true);
        else
            listing.names.push_back(slot_text(slot, false));
    }
    return listing;
}

}  // namespace vl
