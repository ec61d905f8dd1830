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
// Nibbles taken from the ring at a time beyond what a sector needs.
constexpr std::size_t extract_batch = 1024;

// Where a track's nibbles come from: a ring of bits or of nibble bytes, read
// twice round so that a sector across its start is seen whole once.
struct nibble_source {
    std::span<const std::uint8_t> ring;
    std::size_t count = 0;  // bits (or nibbles) in one revolution
    bool bits = false;      // a ring of bits, stored most significant bit first
    std::size_t pos = 0;    // how far the two revolutions are read, in bits (or nibbles)
};

bool more_left(const nibble_source& source) { return source.pos < 2 * source.count; }

// Ring words of 64 bits are read whole only where the 72 bits from the start
// of the word lie inside the revolution, so that the ninth byte a misaligned
// word needs is part of the ring too.
constexpr std::size_t word_reach = 72;

// The 64 ring bits from bit r on, the first one most significant.
std::uint64_t ring_word(std::span<const std::uint8_t> ring, std::size_t r) {
    const std::uint8_t* byte = ring.data() + r / 8;
    const unsigned skip = r % 8;
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i) word = word << 8 | byte[i];
    return word << skip | static_cast<unsigned>(byte[8]) >> (8 - skip);
}

void store_word(std::uint8_t* out, std::uint64_t word) {
    for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(word >> (56 - 8 * i));
}

// A nibble read from a bit ring, and where the reading stands after it.
struct bit_step {
    std::optional<std::uint8_t> nibble;  // nothing when the ring ends inside a nibble
    std::size_t pos = 0;
};

// The disk controller's shift register, from a nibble boundary (the register
// empty) at pos on: zero bits leave it empty, which is how the two extra zeros
// of a 10-bit sync byte vanish and how a misaligned start falls into step, and
// a nibble is complete when its leading one reaches bit 7, so it is the eight
// bits from the first one bit. Bit by bit next to the end of a revolution, by
// ring words elsewhere.
bit_step next_bit_nibble(const nibble_source& source, std::size_t pos) {
    unsigned shift = 0;
    while (pos < 2 * source.count) {
        const std::size_t r = pos < source.count ? pos : pos - source.count;
        if (shift == 0 && r + word_reach <= source.count) {
            const std::uint64_t word = ring_word(source.ring, r);
            const int zeros = std::countl_zero(word);
            if (zeros > 56) {
                pos += static_cast<std::size_t>(zeros);
                continue;
            }
            return {static_cast<std::uint8_t>(word << zeros >> 56),
                    pos + static_cast<std::size_t>(zeros) + 8};
        }
        shift = shift << 1 | (source.ring[r / 8] >> (7 - r % 8) & 1u);
        ++pos;
        if ((shift & 0x80) != 0) return {static_cast<std::uint8_t>(shift), pos};
    }
    return {std::nullopt, pos};
}

// The nibbles the shift register takes from a ring word that starts at a
// nibble boundary, the first whole of them already known.
struct word_nibbles {
    std::size_t count = 0;  // nibbles written
    std::size_t bits = 0;   // bits of the word read, to the last nibble's end or past zeros
};

word_nibbles split_word(std::uint64_t word, std::size_t whole, std::uint8_t* out) {
    std::size_t count = whole;
    std::size_t used = 8 * whole;
    while (used < 64) {
        const std::uint64_t rest = word << used;
        const auto zeros = static_cast<std::size_t>(std::countl_zero(rest));
        // A nibble is the eight bits from the first one bit on.
        if (used + zeros + 8 > 64) return {count, std::min<std::size_t>(used + zeros, 64)};
        out[count++] = static_cast<std::uint8_t>(rest << zeros >> 56);
        used += zeros + 8;
    }
    return {count, used};
}

// Appends nibbles from a bit ring until there are want of them or the ring is
// read; up to seven more may come. At a nibble boundary each following byte
// of bits whose top bit is set is a nibble as it stands, which in the sector
// fields (all nibbles have it) lets eight be taken at once; elsewhere, as in
// the gaps of 10-bit sync bytes, the shift register steps through the word.
void extract_bits(nibble_source& source, nibble_scratch& nibbles, std::size_t want) {
    std::size_t count = nibbles.size();
    if (count >= want) return;
    nibbles.resize(want + 8);
    std::uint8_t* out = nibbles.data();
    // Locals, not source's fields: the stores through out could alias those.
    const std::size_t bits = source.count;
    std::size_t pos = source.pos;
    constexpr std::uint64_t top_bits = 0x8080808080808080u;
    while (count < want && pos < 2 * bits) {
        const std::size_t r = pos < bits ? pos : pos - bits;
        if (r + word_reach > bits) {
            const bit_step step = next_bit_nibble(source, pos);
            pos = step.pos;
            if (step.nibble) out[count++] = *step.nibble;
            continue;
        }
        const std::uint64_t word = ring_word(source.ring, r);
        store_word(out + count, word);
        const std::uint64_t unset = ~word & top_bits;
        if (unset == 0) {
            count += 8;
            pos += 64;
            continue;
        }
        const auto whole = static_cast<std::size_t>(std::countl_zero(unset) / 8);
        const word_nibbles split = split_word(word, whole, out + count);
        count += split.count;
        pos += split.bits;
    }
    source.pos = pos;
    nibbles.resize(count);
}

// The same for a ring of nibble bytes.
void extract_bytes(nibble_source& source, nibble_scratch& nibbles, std::size_t want) {
    while (nibbles.size() < want && more_left(source)) {
        const std::size_t r = source.pos < source.count ? source.pos : source.pos - source.count;
        const std::size_t take = std::min(want - nibbles.size(), source.count - r);
        const auto first = source.ring.begin() + static_cast<std::ptrdiff_t>(r);
        nibbles.insert(nibbles.end(), first, first + static_cast<std::ptrdiff_t>(take));
        source.pos += take;
    }
}

void extract_nibbles(nibble_source& source, nibble_scratch& nibbles, std::size_t want) {
    if (source.bits) {
        extract_bits(source, nibbles, want);
    } else {
        extract_bytes(source, nibbles, want);
    }
}

std::uint8_t four_and_four(std::span<const std::uint8_t> nibbles, std::size_t at) {
    return static_cast<std::uint8_t>(((nibbles[at] << 1) | 1) & nibbles[at + 1]);
}

// The two low bits of a byte as an auxiliary value holds them: swapped.
constexpr unsigned low_bits(unsigned aux) { return (aux & 1u) << 1 | (aux >> 1 & 1u); }

// Decodes the 343 nibbles of a data field into the sector's 256 bytes; false
// (sector untouched) when a nibble is no 6-and-2 value or the checksum fails.
bool decode_data(std::span<const std::uint8_t> field, std::span<std::uint8_t> sector) {
    // Each value is XORed with all before it, eight bytes of a word at a time:
    // byte k of the word becomes the XOR of bytes 0 to k, and every byte takes
    // the running XOR of the words before, repeated in each byte of chain.
    std::array<std::uint8_t, data_nibbles - 1> values;
    constexpr std::uint64_t every_byte = 0x0101010101010101u;
    std::uint64_t chain = 0;
    std::uint64_t bad = 0;
    std::size_t i = 0;
    for (; values.size() - i >= 8; i += 8) {
        std::uint64_t word = 0;
        for (std::size_t k = 0; k < 8; ++k)
            word |= std::uint64_t{read_table[field[i + k]]} << 8 * k;
        bad |= word;
        word ^= word << 8;
        word ^= word << 16;
        word ^= word << 32;
        word ^= chain;
        for (std::size_t k = 0; k < 8; ++k)
            values[i + k] = static_cast<std::uint8_t>(word >> 8 * k);
        chain = (word >> 56) * every_byte;
    }
    auto last = static_cast<std::uint8_t>(chain);
    for (; i < values.size(); ++i) {
        const std::uint8_t value = read_table[field[i]];
        bad |= value;
        last ^= value;
        values[i] = last;
    }
    const std::uint8_t check = read_table[field[values.size()]];
    if (((bad | check) & bad_nibble * every_byte) != 0 || check != last) return false;
    // Auxiliary value a holds the low bits of bytes a, a + 86 and a + 172.
    const std::uint8_t* six = values.data() + aux_values;
    std::uint8_t* out = sector.data();
    constexpr std::size_t third = sector_size - 2 * aux_values;  // 84 bytes from 172 on
    for (std::size_t a = 0; a < aux_values; ++a) {
        const unsigned aux = values[a];
        out[a] = static_cast<std::uint8_t>(six[a] << 2 | low_bits(aux));
        out[a + aux_values] =
            static_cast<std::uint8_t>(six[a + aux_values] << 2 | low_bits(aux >> 2));
    }
    for (std::size_t a = 0; a < third; ++a) {
        out[a + 2 * aux_values] =
            static_cast<std::uint8_t>(six[a + 2 * aux_values] << 2 | low_bits(values[a] >> 4));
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
gcr_track decode_nibbles(nibble_source& source, nibble_scratch& nibbles, std::size_t track,
                         std::span<std::uint8_t> track_bytes) {
    gcr_track result;
    nibbles.clear();
    std::size_t i = 0;
    while (result.found != all_sectors) {
        if (nibbles.size() - i < sector_span + prologue_nibbles) {
            // Nothing before i is looked at again: dropping it keeps the scratch small.
            nibbles.erase(nibbles.begin(), nibbles.begin() + static_cast<std::ptrdiff_t>(i));
            i = 0;
            extract_nibbles(source, nibbles, sector_span + extract_batch);
        }
        if (nibbles.size() - i < prologue_nibbles) break;
        const auto last = nibbles.end() - (prologue_nibbles - 1);
        i = static_cast<std::size_t>(
            std::find(nibbles.begin() + static_cast<std::ptrdiff_t>(i), last, prologue_1) -
            nibbles.begin());
        if (nibbles.size() - i < sector_span + prologue_nibbles && more_left(source)) {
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
    nibble_source source{ring, ring.size(), false};
    return decode_nibbles(source, scratch, track, track_bytes);
}

gcr_track decode_bit_track(std::span<const std::uint8_t> bits, std::size_t bit_count,
                           std::size_t track, std::span<std::uint8_t> track_bytes,
                           nibble_scratch& scratch) {
    nibble_source source{bits, std::min(bit_count, bits.size() * 8), true};
    return decode_nibbles(source, scratch, track, track_bytes);
}

}  // namespace vl::detail
