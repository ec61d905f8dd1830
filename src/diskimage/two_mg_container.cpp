// 2MG (also 2IMG): a 64-byte header (52 in some early files), then a sector
// image in DOS or ProDOS order, or the nibbles of a NIB. Bernie ][ The Rescue
// writes the magic byte-flipped; the other fields are as usual.
#include "bytes.hpp"
#include "gcr_disk.hpp"

namespace vl::detail {

namespace {

constexpr std::size_t two_mg_short_header = 52;  // some early files
constexpr std::size_t two_mg_header = 64;
// Values of the image format field read at offset 12; any value above two_mg_nibbles is refused as
// damaged.
constexpr std::uint32_t two_mg_dos_order = 0;
constexpr std::uint32_t two_mg_prodos_order = 1;
constexpr std::uint32_t two_mg_nibbles = 2;

// Checks the header fields in order (header length, version, format, data offset and length), then
// either passes a NIB-sized body to decode_nib, which takes the file, or copies a 140K sector
// image out of it.
result<disk_image> read_2mg(std::vector<std::uint8_t>& file, const std::string& image_name) {
    const byte_view view(file);
    if (view.size() < two_mg_short_header) {
        return damaged_image(image_name, "2MG header is cut short (%zu bytes)", view.size());
    }
    const std::size_t header = load_le16(view, 8);
    if ((header != two_mg_short_header && header != two_mg_header) || header > view.size()) {
        return damaged_image(
            image_name,
            "2MG header length %zu is neither 52 nor 64 or runs past the end of the file", header);
    }
    // Versions 0 and 1 are both accepted.
    const unsigned version = load_le16(view, 10);
    if (version > 1) {
        return unsupported_image(image_name, "2MG version %u (only version 1 can be read)",
                                 version);
    }
    const std::uint32_t format = load_le32(view, 12);
    if (format > two_mg_nibbles) {
        return damaged_image(image_name, "2MG image format %u is none of 0, 1 and 2",
                             static_cast<unsigned>(format));
    }
    // Read as 64-bit so that the block count times 512 below cannot overflow: a block count of 280
    // gives 143,360 bytes.
    const std::uint64_t offset = load_le32(view, 24);
    std::uint64_t length = load_le32(view, 28);
    // Some writers leave the length 0 and give the size as a block count.
    if (length == 0 && format == two_mg_prodos_order) {
        length = std::uint64_t{load_le32(view, 20)} * 512;
    }
    // An offset below the header length would make the header's own bytes part of the image.
    if (offset < header) {
        return damaged_image(image_name, "2MG data offset %llu lies inside its header",
                             static_cast<unsigned long long>(offset));
    }
    // Testing offset against the size first keeps view.size() - offset from wrapping, so a huge
    // length is caught without overflow.
    if (offset > view.size() || length > view.size() - offset) {
        return damaged_image(
            image_name, "2MG data (%llu bytes at %llu) runs past the end of the file",
            static_cast<unsigned long long>(length), static_cast<unsigned long long>(offset));
    }
    // Both casts are exact, since offset and length were just bounded by view.size().
    const byte_view body =
        view.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    if (format == two_mg_nibbles) {
        // A nibble body must be exactly 35 tracks of 6656 nibbles, 232,960 bytes.
        if (body.size() != nib_size) {
            return unsupported_image(
                image_name, "2MG of %zu nibble bytes (only 5.25-inch 140K disks can be read)",
                body.size());
        }
        return decode_nib(file, body, disk_container::two_mg, "2MG", image_name);
    }
    // Used only in the message below.
    const char* order = format == two_mg_dos_order ? "DOS" : "ProDOS";
    if (body.size() != apple_image_size) {
        return unsupported_image(
            image_name, "2MG of %zu bytes in %s order (only 5.25-inch 140K disks can be read)",
            body.size(), order);
    }
    disk_image image;
    image.container = disk_container::two_mg;
    image.layout =
        format == two_mg_dos_order ? apple_layout::dos_order : apple_layout::prodos_order;
    // The body is copied, so the file stays as it was.
    image.bytes.assign(body.begin(), body.end());
    return image;
}

}  // namespace

// The byte-flipped magic is accepted too.
bool is_2mg(byte_view file) { return starts_with(file, "2IMG") || starts_with(file, "GMI2"); }

unwrapped_disks unwrap_2mg(std::vector<std::uint8_t>& file, const std::string& image_name) {
    return one_disk(read_2mg(file, image_name));
}

}  // namespace vl::detail
