/*
 * Builds Apple II 5.25-inch container images from a DOS-order sector image. track_layout lays out
 * one track as a vector of cells, each a disk byte plus a sync flag, using put, put_sync,
 * put_4_and_4 and put_data_field. write_nib pads each track to a fixed length and keeps only the
 * byte values, while woz_tracks packs the same cells into bit streams that woz1_file or woz2_file
 * place after woz_head's shared chunks. The WOZ CRC covers the whole file from offset 12, so
 * write_woz stores it only after every other byte is laid out. write_2mg puts a 64-byte header
 * before a raw, ProDOS-order or NIB body and an optional comment.
 */
#include "apple_containers.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace vl::diskimg {

namespace {

// Disk byte for each 6-bit value; put_data_field indexes it only with the XOR of two values below
// 64, so the index stays in range.
constexpr std::array<std::uint8_t, 64> write_table = {
    0x96, 0x97, 0x9A, 0x9B, 0x9D, 0x9E, 0x9F, 0xA6, 0xA7, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB2, 0xB3,
    0xB4, 0xB5, 0xB6, 0xB7, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xCB, 0xCD, 0xCE, 0xCF, 0xD3,
    0xD6, 0xD7, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE5, 0xE6, 0xE7, 0xE9, 0xEA, 0xEB, 0xEC,
    0xED, 0xEE, 0xEF, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

// track_layout uses this to pick which DOS-order sector fills each physical slot of a track.
constexpr std::array<std::uint8_t, sectors_per_track> dos_sector_of = {0,  7, 14, 6, 13, 5, 12, 4,
                                                                       11, 3, 10, 2, 9,  1, 8,  15};

// Sync gaps in nibbles: before the first sector, between address and data
// field, after each data field.
constexpr std::size_t gap_1 = 48;
constexpr std::size_t gap_2 = 6;
constexpr std::size_t gap_3 = 27;
// 86 aux values hold the two low bits of up to three sector bytes each: bytes k, k+86 and k+172
// share aux k, so aux 0..83 hold three pairs and aux 84 and 85 hold two (84*3 + 2*2 = 256).
constexpr std::size_t aux_values = 86;

// One disk byte of a track; a sync byte is an FF followed by two zero bits.
struct cell {
    // A default cell is a plain FF; the sync flag only matters to pack_bits, which adds two zero
    // bits, and is dropped in a NIB.
    std::uint8_t value = 0xFF;
    bool sync = false;
};

using track_cells = std::vector<cell>;

void put(track_cells& cells, std::initializer_list<std::uint8_t> values) {
    for (const std::uint8_t value : values) cells.push_back({value, false});
}

void put_sync(track_cells& cells, std::size_t count) {
    cells.insert(cells.end(), count, {0xFF, true});
}

// The first byte carries the odd bits shifted down and the second the even bits, each ORed with AA
// so every other bit is 1; volume 254 (FE) gives FF FE.
void put_4_and_4(track_cells& cells, std::uint8_t value) {
    put(cells,
        {static_cast<std::uint8_t>(value >> 1 | 0xAA), static_cast<std::uint8_t>(value | 0xAA)});
}

// The 343 nibbles of a data field: the two low bits of every byte (swapped)
// packed in 86 values, the high six bits in 256 more, each written as its XOR
// with the one before, then the last value as the checksum.
void put_data_field(track_cells& cells, std::span<const std::uint8_t> sector, bool bad_checksum) {
    // Zero-initialised because the aux slots are built up by OR over three passes.
    std::array<std::uint8_t, aux_values + sector_bytes> values{};
    for (std::size_t k = 0; k < sector_bytes; ++k) {
        // Swaps bit 0 and bit 1 of the byte, so a byte ending in binary 01 gives 2.
        const unsigned low = (sector[k] & 1u) << 1 | (sector[k] >> 1 & 1u);
        // Byte 90 goes to aux 4 at shift 2; byte 172 goes to aux 0 at shift 4.
        values[k % aux_values] =
            static_cast<std::uint8_t>(values[k % aux_values] | low << (2 * (k / aux_values)));
        values[aux_values + k] = static_cast<std::uint8_t>(sector[k] >> 2);
    }
    // The chain starts from 0, so the first nibble is the first aux value itself.
    std::uint8_t previous = 0;
    for (const std::uint8_t value : values) {
        put(cells, {write_table[value ^ previous]});
        previous = value;
    }
    // After the chain the checksum is the last value alone; flipping its low bit makes a reader's
    // running XOR end non-zero for the chosen sector.
    put(cells, {write_table[bad_checksum ? previous ^ 1u : previous]});
}

// Each sector takes 3+8+3 address cells, 6 sync, 3+343+3 data cells and 27 sync, 396 cells in all;
// with the 48 leading sync a track has 6384 cells before padding or rotation.
track_cells track_layout(std::span<const std::uint8_t> dos_order, int track,
                         const nibble_options& options) {
    track_cells cells;
    put_sync(cells, gap_1);
    const auto track_id = static_cast<std::uint8_t>(track);
    for (std::size_t physical = 0; physical < sectors_per_track; ++physical) {
        const auto sector = static_cast<std::uint8_t>(physical);
        put(cells, {0xD5, 0xAA, 0x96});
        put_4_and_4(cells, options.volume);
        put_4_and_4(cells, track_id);
        put_4_and_4(cells, sector);
        put_4_and_4(cells, static_cast<std::uint8_t>(options.volume ^ track_id ^ sector));
        put(cells, {0xDE, 0xAA, 0xEB});
        put_sync(cells, gap_2);
        put(cells, {0xD5, 0xAA, 0xAD});
        // The address is in DOS order, so sector_offset finds the sector's bytes and bad_checksum
        // is compared in the same order; an empty optional never equals it.
        const disk_address address{track_id, dos_sector_of[physical]};
        // dos_order must cover every sector of every track, since each slot takes a fixed-size
        // subspan from it.
        put_data_field(cells, dos_order.subspan(sector_offset(address), sector_bytes),
                       options.bad_checksum == address);
        put(cells, {0xDE, 0xAA, 0xEB});
        put_sync(cells, gap_3);
    }
    return cells;
}

// Left rotation: cell by % size becomes the first, so rotating 6656 cells by 200 moves the first
// 200 to the end; the empty check keeps % from dividing by zero.
void rotate_ring(track_cells& cells, std::size_t by) {
    if (cells.empty()) return;
    std::rotate(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(by % cells.size()),
                cells.end());
}

// The track as a bit stream, most significant bit first, and its bit count.
struct track_bits {
    std::vector<std::uint8_t> bytes;
    std::size_t count = 0;
};

// Eight bits a cell, ten for a sync cell; a 6384-cell track with 48 + 16*33 = 576 sync cells gives
// 52224 bits in 6528 bytes, a last partial byte left zero-padded.
track_bits pack_bits(const track_cells& cells) {
    track_bits bits;
    const auto put_bit = [&bits](bool one) {
        if (bits.count % 8 == 0) bits.bytes.push_back(0);
        if (one)
            bits.bytes.back() =
                static_cast<std::uint8_t>(bits.bytes.back() | 0x80u >> (bits.count % 8));
        ++bits.count;
    };
    for (const cell& c : cells) {
        for (int bit = 7; bit >= 0; --bit) put_bit((c.value >> bit & 1u) != 0);
        if (c.sync) {
            put_bit(false);
            put_bit(false);
        }
    }
    return bits;
}

std::vector<track_bits> woz_tracks(std::span<const std::uint8_t> dos_order,
                                   const nibble_options& options) {
    std::vector<track_bits> tracks;
    for (int track = 0; track < track_count; ++track) {
        track_cells cells = track_layout(dos_order, track, options);
        // Rotation counts whole cells here, before packing, not bits.
        rotate_ring(cells, options.rotate);
        tracks.push_back(pack_bits(cells));
    }
    return tracks;
}

// Writes by index into bytes that must already exist, keeping only the low 16 bits of value; the
// callers size out first.
void put_le16(std::vector<std::uint8_t>& out, std::size_t at, std::size_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_le32(std::vector<std::uint8_t>& out, std::size_t at, std::size_t value) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Copies the characters with no terminator into space out must already have.
void put_text(std::vector<std::uint8_t>& out, std::size_t at, std::string_view text) {
    std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// Offsets in a WOZ file: INFO's header at 12 with its 60-byte body from 20, TMAP at 80 with 160
// bytes from 88 to 247, TRKS's header at 248 and its data from 256.
constexpr std::size_t woz_info = 12;
constexpr std::size_t woz_tmap = 80;
constexpr std::size_t woz_trks = 248;
constexpr std::size_t woz_data = 256;  // TRKS data
// A WOZ1 track record is 6656 bytes: up to 6646 bytes of bits, then 16-bit fields at 6646, 6648
// and 6650, the rest zero.
constexpr std::size_t woz1_trk_size = 6656;
constexpr std::size_t woz1_bits_bytes = 6646;
constexpr std::size_t woz_block = 512;

// Header, INFO and TMAP; TRKS follows from woz_trks on.
std::vector<std::uint8_t> woz_head(woz_version version, std::size_t largest_blocks) {
    // Bytes 8 to 11 stay zero here; update_woz_crc fills them once the file is complete.
    std::vector<std::uint8_t> out(woz_data);
    put_text(out, 0, version == woz_version::woz1 ? "WOZ1" : "WOZ2");
    put_text(out, 4, "\xFF\x0A\x0D\x0A");
    put_text(out, woz_info, "INFO");
    put_le32(out, woz_info + 4, 60);
    const std::size_t info = woz_info + 8;
    out[info] = version == woz_version::woz1 ? 1 : 2;
    out[info + 1] = 1;  // 5.25-inch
    // A 32-byte text field padded with spaces before the name is copied in.
    std::fill(out.begin() + info + 5, out.begin() + info + 37, ' ');
    put_text(out, info + 5, "vl diskimg");
    if (version == woz_version::woz2) {
        out[info + 37] = 1;   // sides
        out[info + 38] = 1;   // boot sector format: 16 sectors
        out[info + 39] = 32;  // bit cells of 4 microseconds
        // The largest track in 512-byte blocks; a WOZ1 head gets 0 and never writes it.
        put_le16(out, info + 44, largest_blocks);
    }
    put_text(out, woz_tmap, "TMAP");
    put_le32(out, woz_tmap + 4, 160);
    // Only every fourth TMAP entry names a track, e.g. entry 8 holds 2; all others stay FF.
    std::fill(out.begin() + woz_tmap + 8, out.begin() + woz_trks, 0xFF);
    for (int track = 0; track < track_count; ++track)
        out[woz_tmap + 8 + 4 * track] = static_cast<std::uint8_t>(track);
    put_text(out, woz_trks, "TRKS");
    return out;
}

std::vector<std::uint8_t> woz1_file(const std::vector<track_bits>& tracks) {
    std::vector<std::uint8_t> out = woz_head(woz_version::woz1, 0);
    // 35 tracks give 232960 bytes, the same as a NIB image.
    put_le32(out, woz_trks + 4, tracks.size() * woz1_trk_size);
    for (const track_bits& bits : tracks) {
        const std::size_t at = out.size();
        out.resize(at + woz1_trk_size);
        // At most 6646 bytes of bits fit a record; the counts after them are written as they
        // stand.
        std::copy(bits.bytes.begin(),
                  bits.bytes.begin() +
                      static_cast<std::ptrdiff_t>(std::min(bits.bytes.size(), woz1_bits_bytes)),
                  out.begin() + static_cast<std::ptrdiff_t>(at));
        put_le16(out, at + 6646, bits.bytes.size());
        put_le16(out, at + 6648, bits.count);
        put_le16(out, at + 6650, 0xFFFF);  // no splice point
    }
    return out;
}

std::vector<std::uint8_t> woz2_file(const std::vector<track_bits>& tracks) {
    std::size_t largest = 0;
    for (const track_bits& bits : tracks)
        largest = std::max(largest, (bits.bytes.size() + woz_block - 1) / woz_block);
    std::vector<std::uint8_t> out = woz_head(woz_version::woz2, largest);
    // 160 entries of 8 bytes from 256 end at 1536, so block starts at 3.
    out.resize(woz_data + 160 * 8);  // the TRK table; track data starts at block 3
    std::size_t block = out.size() / woz_block;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const std::size_t blocks = (tracks[t].bytes.size() + woz_block - 1) / woz_block;
        // Each entry is start block, block count and bit count; entries past the last track stay
        // zero.
        put_le16(out, woz_data + 8 * t, block);
        put_le16(out, woz_data + 8 * t + 2, blocks);
        put_le32(out, woz_data + 8 * t + 4, tracks[t].count);
        out.insert(out.end(), tracks[t].bytes.begin(), tracks[t].bytes.end());
        // Pads to the next block boundary, so the first track at block 3 with 13 blocks puts the
        // next at block 16.
        out.resize((block + blocks) * woz_block);
        block += blocks;
    }
    // TRKS's size covers everything after offset 256, the TRK table included.
    put_le32(out, woz_trks + 4, out.size() - woz_data);
    return out;
}

// Byte-at-a-time table for the reflected CRC-32 named in the header, built at compile time.
constexpr std::array<std::uint32_t, 256> crc_table = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        table[i] = crc;
    }
    return table;
}();

}  // namespace

std::vector<std::uint8_t> write_nib(std::span<const std::uint8_t> dos_order,
                                    const nibble_options& options) {
    std::vector<std::uint8_t> out;
    out.reserve(nib_image_bytes);
    for (int track = 0; track < track_count; ++track) {
        track_cells cells = track_layout(dos_order, track, options);
        // 6384 layout cells get 272 sync cells of padding; padding before rotating lets the ring
        // wrap across that tail.
        cells.resize(nib_track_bytes, cell{0xFF, true});
        rotate_ring(cells, options.rotate);
        for (const cell& c : cells) out.push_back(c.value);
    }
    return out;
}

std::vector<std::uint8_t> write_woz(std::span<const std::uint8_t> dos_order, woz_version version,
                                    const nibble_options& options) {
    const std::vector<track_bits> tracks = woz_tracks(dos_order, options);
    std::vector<std::uint8_t> out =
        version == woz_version::woz1 ? woz1_file(tracks) : woz2_file(tracks);
    // Computed last, since it covers every byte from offset 12 on.
    update_woz_crc(out);
    return out;
}

std::uint32_t woz_crc32(std::span<const std::uint8_t> woz) {
    std::uint32_t crc = 0xFFFFFFFFu;
    // Skips the signature and the CRC field itself; input of 12 bytes or fewer gives an empty span
    // and a CRC of 0.
    for (const std::uint8_t byte : woz.subspan(std::min<std::size_t>(woz.size(), 12))) {
        crc = crc_table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

void update_woz_crc(std::vector<std::uint8_t>& woz) {
    // Files too short to hold the field are left untouched.
    if (woz.size() >= 12) put_le32(woz, 8, woz_crc32(woz));
}

std::vector<std::uint8_t> write_2mg(std::span<const std::uint8_t> dos_order, two_mg_format format,
                                    std::string_view comment) {
    // The NIB body always uses default nibble_options.
    std::vector<std::uint8_t> body =
        format == two_mg_format::nibbles ? write_nib(dos_order)
        : format == two_mg_format::prodos_order
            ? to_prodos_order(dos_order)
            : std::vector<std::uint8_t>(dos_order.begin(), dos_order.end());
    constexpr std::size_t header = 64;
    // Header fields not set below stay zero.
    std::vector<std::uint8_t> out(header + body.size() + comment.size());
    put_text(out, 0, "2IMG");
    put_text(out, 4, "vlDI");
    put_le16(out, 8, header);
    put_le16(out, 10, 1);
    put_le32(out, 12, static_cast<std::uint32_t>(format));
    // Blocks of 512 bytes, e.g. 143360 bytes give 280; a NIB body states 0.
    put_le32(out, 20, format == two_mg_format::nibbles ? 0 : body.size() / 512);
    put_le32(out, 24, header);
    put_le32(out, 28, body.size());
    // Without a comment its offset and length stay zero.
    if (!comment.empty()) {
        put_le32(out, 32, header + body.size());
        put_le32(out, 36, comment.size());
    }
    std::copy(body.begin(), body.end(), out.begin() + header);
    put_text(out, header + body.size(), comment);
    return out;
}

}  // namespace vl::diskimg
