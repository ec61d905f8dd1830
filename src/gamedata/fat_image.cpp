#include "fat_image.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "file_handle.hpp"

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

std::uint32_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint8_t ascii_lower(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c - 'A' + 'a') : c;
}

// Slot names are compared with ASCII letters folded; every other byte must be equal.
bool same_fat_name(std::span<const std::uint8_t> slot, const char (&name)[12]) {
    for (std::size_t i = 0; i < slot_name_length; ++i)
        if (ascii_lower(slot[slot_name + i]) != ascii_lower(static_cast<std::uint8_t>(name[i])))
            return false;
    return true;
}

// The messages name the file as the caller wrote it; string_view need not end in NUL.
int name_width(std::string_view name) {
    return static_cast<int>(std::min<std::size_t>(name.size(), std::numeric_limits<int>::max()));
}

}  // namespace

int decode_fat12(std::span<const std::uint8_t> image_bytes, std::int32_t base_offset,
                 std::int32_t& entry_count, std::vector<std::int32_t>& fat_entries) {
    entry_count = 0;
    fat_entries.clear();
    const auto image_size = static_cast<std::int64_t>(image_bytes.size());
    // Every whole sector from the volume's start to the image's end counts,
    // truncated toward zero like C division.
    const std::int64_t count = (image_size - base_offset) / sector_size;
    if (count < 0 || count > std::numeric_limits<std::int32_t>::max()) {
        // No table can have a negative size: reported as the allocation failure it
        // would be, with the caller's line following on the same line.
        std::printf("memory exhaust!");
        return -1;
    }
    // A volume starting before the image, or a table running past its end, would
    // be read outside the image bytes.
    const std::int64_t table_end = base_offset + fat_start + count / 2 * 3 + (count % 2 ? 2 : 0);
    if (base_offset < 0 || (count > 0 && table_end > image_size)) return -1;
    std::vector<std::int32_t> table;
    try {
        table.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        std::printf("memory exhaust!");
        return -1;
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
    entry_count = static_cast<std::int32_t>(count);
    fat_entries = std::move(table);
    return 0;
}

int to_fat_name(char (&destination)[12], std::string_view name) {
    std::size_t in = 0;
    std::size_t out = 0;
    while (in < name.size() && name[in] != '.' && out < 8) destination[out++] = name[in++];
    while (out < 8) destination[out++] = ' ';
    if (in < name.size() && name[in] == '.') {
        ++in;
        // A second dot is an ordinary character of the extension.
        while (in < name.size() && out < 11) destination[out++] = name[in++];
    }
    while (out < 11) destination[out++] = ' ';
    destination[11] = '\0';
    return in == name.size() ? 0 : -1;
}

int open_fat_image_bytes(fat_image& image, std::vector<std::uint8_t> bytes, const char* path,
                         std::int32_t base_offset) {
    image = fat_image{};
    image.base_offset = base_offset;
    if (bytes.empty()) {
        std::printf("read error '%s'\n", path);
        image = fat_image{};
        return -1;
    }
    // image_size is a signed 32-bit field: larger images cannot be described.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        std::printf("memory exhaust!\n");
        image = fat_image{};
        return -1;
    }
    std::int32_t entry_count = 0;
    std::vector<std::int32_t> fat_entries;
    // The whole root directory must lie in the image; otherwise the search for a
    // file would read past its end.
    const auto volume_size = static_cast<std::int64_t>(bytes.size()) - base_offset;
    if (decode_fat12(bytes, base_offset, entry_count, fat_entries) != 0 ||
        volume_size < directory_end) {
        std::printf("can't get fat '%s' offset=%08X\n", path, static_cast<unsigned>(base_offset));
        image = fat_image{};
        return -1;
    }
    image.image_size = static_cast<std::int32_t>(bytes.size());
    image.image_bytes = std::move(bytes);
    image.entry_count = entry_count;
    image.fat_entries = std::move(fat_entries);
    return 0;
}

int open_fat_image(fat_image& image, const char* path, std::int32_t base_offset) {
    image = fat_image{};
    image.base_offset = base_offset;
    std::vector<std::uint8_t> bytes;
    {
        input_handle file(std::fopen(path, "rb"));
        if (!file) {
            std::printf("open error '%s'\n", path);
            image = fat_image{};
            return -1;
        }
        if (std::fseek(file.get(), 0, SEEK_END) != 0) {
            std::printf("seek error '%s' (SEEK_END)\n", path);
            image = fat_image{};
            return -1;
        }
        const long size = std::ftell(file.get());
        if (size < 0) {
            std::printf("seek error '%s' (SEEK_END)\n", path);
            image = fat_image{};
            return -1;
        }
        if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
            std::printf("seek error '%s' (SEEK_SET)\n", path);
            image = fat_image{};
            return -1;
        }
        // image_size is signed 32-bit: a file of 2 GiB or more is refused before
        // anything is allocated, as a block that cannot be had.
        if (size > std::numeric_limits<std::int32_t>::max()) {
            std::printf("memory exhaust!\n");
            image = fat_image{};
            return -1;
        }
        try {
            bytes.resize(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            std::printf("memory exhaust!\n");
            image = fat_image{};
            return -1;
        }
        // An empty file fails here too: one block of the whole length is expected.
        if (bytes.empty() ||
            std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
            std::printf("read error '%s'\n", path);
            image = fat_image{};
            return -1;
        }
    }
    return open_fat_image_bytes(image, std::move(bytes), path, base_offset);
}

int read_fat_file(const fat_image& image, std::string_view name,
                  std::span<std::uint8_t> destination) {
    const int width = name_width(name);
    const char* text = name.data();
    char fat_name[12];
    if (to_fat_name(fat_name, name) != 0) {
        std::printf("illegal filename '%.*s'\n", width, text);
        return -1;
    }

    // Every slot is compared, free or deleted ones included: the first match wins.
    const std::span<const std::uint8_t> bytes = image.image_bytes;
    std::span<const std::uint8_t> slot;
    for (std::int64_t at = image.base_offset + directory_start;
         at < image.base_offset + directory_end; at += slot_size) {
        if (at < 0 || at + slot_size > static_cast<std::int64_t>(bytes.size())) break;
        auto candidate = bytes.subspan(static_cast<std::size_t>(at), slot_size);
        if (same_fat_name(candidate, fat_name)) {
            slot = candidate;
            break;
        }
    }
    if (slot.empty()) {
        std::printf("can't find '%.*s'\n", width, text);
        return -1;
    }

    std::int32_t cluster = static_cast<std::int32_t>(le16(slot, slot_first_cluster));
    // The size field is signed: 2 GiB and more read as negative and fail below.
    const auto file_size = static_cast<std::int32_t>(le32(slot, slot_file_size));
    // No file can hold more than INT32_MAX bytes, so a larger destination is too big.
    const std::int32_t length = static_cast<std::int32_t>(std::min<std::size_t>(
        destination.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
    if (file_size < length || destination.size() > static_cast<std::size_t>(length)) {
        std::printf("file size error '%.*s' %d < %d\n", width, text, file_size, length);
        return -1;
    }
    if (file_size > length)
        std::printf("file size mismatch '%.*s' %d != %d ... ignored\n", width, text, file_size,
                    length);

    // The chain is followed only as far as the length needs, so end marks are
    // never looked at and a circular chain ends with the length.
    std::size_t copied = 0;
    while (copied < destination.size()) {
        const std::size_t chunk = std::min<std::size_t>(destination.size() - copied,
                                                        static_cast<std::size_t>(sector_size));
        const std::int64_t from = image.base_offset + cluster_origin + sector_size * cluster;
        // A cluster past the image's end passes the entry count check (the count
        // includes the nine sectors before cluster 2), so it is checked here too.
        if (cluster < 2 || cluster >= image.entry_count ||
            static_cast<std::size_t>(cluster) >= image.fat_entries.size() || from < 0 ||
            from + static_cast<std::int64_t>(chunk) > static_cast<std::int64_t>(bytes.size())) {
            std::printf("fat error '%.*s'\n", width, text);
            return -1;
        }
        const auto source = bytes.subspan(static_cast<std::size_t>(from), chunk);
        std::copy(source.begin(), source.end(),
                  destination.begin() + static_cast<std::ptrdiff_t>(copied));
        copied += chunk;
        cluster = image.fat_entries[static_cast<std::size_t>(cluster)];
    }
    return 0;
}

void close_fat_image(fat_image& image) { image = fat_image{}; }

namespace {

// Both loaders open the image, copy one file whole and release the image.
int load_fat_file(const char* image_path, std::string_view file_name, std::int32_t base_offset,
                  std::span<std::uint8_t> destination) {
    fat_image image;
    if (open_fat_image(image, image_path, base_offset) != 0) {
        std::printf("error: read disk image '%s'\n", image_path);
        close_fat_image(image);
        return -1;
    }
    if (read_fat_file(image, file_name, destination) != 0) {
        std::printf("error: read disk image '%s/%.*s'\n", image_path, name_width(file_name),
                    file_name.data());
        close_fat_image(image);
        return -1;
    }
    close_fat_image(image);
    return 0;
}

}  // namespace

int load_room_data_fat(const char* image_path, std::string_view file_name, std::int32_t base_offset,
                       room_data_span room_data) {
    return load_fat_file(image_path, file_name, base_offset, room_data);
}

int load_level_data_fat(const char* image_path, std::string_view file_name,
                        std::int32_t base_offset, level_data_span level_data) {
    return load_fat_file(image_path, file_name, base_offset, level_data);
}

}  // namespace vl
