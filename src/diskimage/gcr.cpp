#include "gcr.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

namespace vl::detail {

namespace {

constexpr std::size_t sector_size = 256;
constexpr std::size_t sectors_per_track = 16;
constexpr std::uint16_t all_sectors = 0xFFFF;

// The 64 disk bytes of 6-and-2 coding: value i is written as write_table[i].
constexpr std::array<std::uint8_t, 64> write_table = {
    0x96, 0x97, 0x9A, 0x9B, 0x9D, 0x9E, 0x9F, 0xA6, 0xA7, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB2, 0xB3,
    0xB4, 0xB5, 0xB6, 0xB7, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xCB, 0xCD, 0xCE, 0xCF, 0xD3,
    0xD6, 0xD7, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE5, 0xE6, 0xE7, 0xE9, 0xEA, 0xEB, 0xEC,
    0xED, 0xEE, 0xEF, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

// Set in read_table for the disk bytes that are no 6-and-2 value; the values
// themselves use six bits, so one OR over a field tells whether any was bad.
constexpr std::uint8_t bad_nibble = 0x80;

constexpr std::array<std::uint8_t, 256> read_table = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(bad_nibble);
    for (std::size_t i = 0; i < write_table.size(); ++i) {
        table[write_table[i]] = static_cast<std::uint8_t>(i);
    }
    return table;
}();

// DOS-order sector of each physical sector (the sector number of the address
// field): DOS 3.3's interleave.
constexpr std::array<std::uint8_t, sectors_per_track> dos_sector_of = {0,  7, 14, 6, 13, 5, 12, 4,
                                                                       11, 3, 10, 2, 9,  1, 8,  15};

constexpr std::uint8_t prologue_1 = 0xD5;
constexpr std::uint8_t prologue_2 = 0xAA;
constexpr std::uint8_t address_mark = 0x96;
constexpr std::uint8_t address_mark_13 = 0xB5;
constexpr std::uint8_t data_mark = 0xAD;

constexpr std::size_t prologue_nibbles = 3;
constexpr std::size_t address_nibbles = 8;  // volume, track, sector, checksum in 4-and-4
constexpr std::size_t data_search = 50;     // the data prologue starts this close to the address
constexpr std::size_t data_nibbles = 343;   // 342 six-bit values and the checksum
constexpr std::size_t aux_values = 86;      // the values holding the two low bits of each byte

// Nibbles one sector spans from the end of its address prologue: before the
// decoding looks at a prologue, at least this many lie ahead or the ring is read.
constexpr std::size_t sector_span = address_nibbles + data_search + prologue_nibbles + data_nibbles;
// Nibbles taken from a bit ring at a time beyond what a sector needs.
constexpr std::size_t extract_batch = 1024;

// A ring of bits turned into nibbles as the decoding needs them, read twice
// round so that a sector across bit 0 is seen whole once.
struct bit_ring {
    std::span<const std::uint8_t> bits;
    std::size_t count = 0;     // bits in one revolution
    std::size_t pos = 0;       // the next bit of the revolution
    int revolutions_left = 0;  // revolutions still to read, the current one included
    unsigned shift = 0;        // the disk controller's shift register: a nibble's first bits
};

bool more_bits(const bit_ring& ring) { return ring.revolutions_left > 0; }

// The shift register takes one bit; a nibble is complete when its leading one
// reaches bit 7. Zero bits before a leading one leave it 0, which is how the
// two extra zeros of a 10-bit sync byte vanish and how a misaligned start
// falls into step within a few sync bytes.
void shift_bit(bit_ring& ring, nibble_scratch& nibbles, unsigned bit) {
    ring.shift = ring.shift << 1 | bit;
    if ((ring.shift & 0x80) == 0) return;
    nibbles.push_back(static_cast<std::uint8_t>(ring.shift));
    ring.shift = 0;
}

// The same for the bytes of bits from first to last, at once, given that a
// nibble needs eight bits from its leading one on and so at most one completes
// within a byte: with k bits in the register, the byte's top 8 - k bits finish
// the nibble and its low k bits start the next; with none, the byte is a
// nibble if its top bit is set, else the start of one.
void shift_bytes(bit_ring& ring, nibble_scratch& nibbles, std::size_t first, std::size_t last) {
    std::size_t count = nibbles.size();
    nibbles.resize(count + (last - first));
    unsigned shift = ring.shift;
    for (std::size_t i = first; i < last; ++i) {
        const unsigned byte = ring.bits[i];
        const int k = std::bit_width(shift);
        const unsigned nibble = shift << (8 - k) | byte >> k;
        const unsigned complete = nibble >> 7;
        nibbles[count] = static_cast<std::uint8_t>(nibble);
        count += complete;
        shift = complete != 0 ? byte & ((1u << k) - 1) : byte;
    }
    ring.shift = shift;
    nibbles.resize(count);
}

// Appends nibbles until there are want of them or the ring is read.
void extract_nibbles(bit_ring& ring, nibble_scratch& nibbles, std::size_t want) {
    const std::size_t whole_bytes = ring.count / 8;
    while (nibbles.size() < want && more_bits(ring)) {
        if (ring.pos < whole_bytes * 8) {
            // At most one nibble a byte: this many bytes cannot overshoot want.
            const std::size_t first = ring.pos / 8;
            const std::size_t last = first + std::min(whole_bytes - first, want - nibbles.size());
            shift_bytes(ring, nibbles, first, last);
            ring.pos = last * 8;
        } else if (ring.pos < ring.count) {
            const std::uint8_t byte = ring.bits[whole_bytes];
            shift_bit(ring, nibbles, byte >> (7 - ring.pos % 8) & 1u);
            ++ring.pos;
        } else {
            ring.pos = 0;
            --ring.revolutions_left;
        }
    }
}

std::uint8_t four_and_four(std::span<const std::uint8_t> nibbles, std::size_t at) {
    return static_cast<std::uint8_t>(((nibbles[at] << 1) | 1) & nibbles[at + 1]);
}

// Decodes the 343 nibbles of a data field into the sector's 256 bytes; false
// (sector untouched) when a nibble is no 6-and-2 value or the checksum fails.
bool decode_data(std::span<const std::uint8_t> field, std::span<std::uint8_t> sector) {
    std::array<std::uint8_t, data_nibbles - 1> values;
    std::uint8_t chain = 0;
    std::uint8_t bad = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint8_t value = read_table[field[i]];
        bad |= value;
        chain ^= value;
        values[i] = chain;
    }
    const std::uint8_t check = read_table[field[values.size()]];
    if (((bad | check) & bad_nibble) != 0 || check != chain) return false;
    for (std::size_t k = 0; k < sector_size; ++k) {
        const unsigned low = (values[k % aux_values] >> (2 * (k / aux_values))) & 3u;
        sector[k] =
            static_cast<std::uint8_t>(values[aux_values + k] << 2 | (low & 1u) << 1 | low >> 1);
    }
    return true;
}

// Where the search goes on after an address field, and the DOS-order sector
// it delivered, if any.
struct field_read {
    std::size_t next = 0;
    std::optional<std::size_t> sector;
};

// Reads the address field whose prologue ends at at and the data field after
// it. A sector already in found is skipped, not decoded again.
field_read read_sector(std::span<const std::uint8_t> nibbles, std::size_t at, std::size_t track,
                       std::uint16_t found, std::span<std::uint8_t> track_bytes) {
    if (nibbles.size() - at < address_nibbles) return {at, {}};
    const std::uint8_t volume = four_and_four(nibbles, at);
    const std::uint8_t track_id = four_and_four(nibbles, at + 2);
    const std::uint8_t physical = four_and_four(nibbles, at + 4);
    const std::uint8_t check = four_and_four(nibbles, at + 6);
    if ((volume ^ track_id ^ physical) != check || track_id != track ||
        physical >= sectors_per_track) {
        return {at, {}};
    }
    const std::size_t sector = dos_sector_of[physical];
    const std::size_t limit =
        std::min(nibbles.size(), at + address_nibbles + data_search + prologue_nibbles);
    for (std::size_t j = at + address_nibbles; j + prologue_nibbles <= limit; ++j) {
        if (nibbles[j] != prologue_1 || nibbles[j + 1] != prologue_2) continue;
        if (nibbles[j + 2] == address_mark) return {j, {}};  // no data field for this sector
        if (nibbles[j + 2] != data_mark) continue;
        const std::size_t field = j + prologue_nibbles;
        if (nibbles.size() - field < data_nibbles) return {field, {}};
        if ((found >> sector & 1u) != 0) return {field + data_nibbles, {}};
        if (!decode_data(nibbles.subspan(field, data_nibbles),
                         track_bytes.subspan(sector * sector_size, sector_size))) {
            return {field, {}};
        }
        return {field + data_nibbles, sector};
    }
    return {at + address_nibbles, {}};
}

// Finds the sectors in the nibbles, taking more from the ring as the search
// goes on, until all 16 are found or the nibbles end.
gcr_track decode_nibbles(bit_ring& ring, nibble_scratch& nibbles, std::size_t track,
                         std::span<std::uint8_t> track_bytes) {
    gcr_track result;
    std::size_t i = 0;
    while (result.found != all_sectors) {
        if (nibbles.size() - i < sector_span + prologue_nibbles) {
            extract_nibbles(ring, nibbles, i + sector_span + extract_batch);
        }
        if (nibbles.size() - i < prologue_nibbles) break;
        const auto last = nibbles.end() - (prologue_nibbles - 1);
        i = static_cast<std::size_t>(
            std::find(nibbles.begin() + static_cast<std::ptrdiff_t>(i), last, prologue_1) -
            nibbles.begin());
        if (nibbles.size() - i < sector_span + prologue_nibbles && more_bits(ring)) {
            continue;  // take more nibbles before reading what starts here
        }
        if (nibbles.size() - i < prologue_nibbles) break;
        if (nibbles[i + 1] != prologue_2) {
            ++i;
        } else if (nibbles[i + 2] == address_mark) {
            const field_read read =
                read_sector(nibbles, i + prologue_nibbles, track, result.found, track_bytes);
            if (read.sector) result.found |= static_cast<std::uint16_t>(1u << *read.sector);
            i = read.next;
        } else {
            result.saw_13_sector |= nibbles[i + 2] == address_mark_13;
            ++i;
        }
    }
    return result;
}

}  // namespace

gcr_track decode_nibble_track(std::span<const std::uint8_t> ring, std::size_t track,
                              std::span<std::uint8_t> track_bytes, nibble_scratch& scratch) {
    scratch.assign(ring.begin(), ring.end());
    scratch.insert(scratch.end(), ring.begin(), ring.end());
    bit_ring no_bits;
    return decode_nibbles(no_bits, scratch, track, track_bytes);
}

gcr_track decode_bit_track(std::span<const std::uint8_t> bits, std::size_t bit_count,
                           std::size_t track, std::span<std::uint8_t> track_bytes,
                           nibble_scratch& scratch) {
    bit_ring ring;
    ring.bits = bits;
    ring.count = std::min(bit_count, bits.size() * 8);
    ring.revolutions_left = 2;
    scratch.clear();
    scratch.reserve(ring.count / 4 + 1);
    return decode_nibbles(ring, scratch, track, track_bytes);
}

}  // namespace vl::detail
