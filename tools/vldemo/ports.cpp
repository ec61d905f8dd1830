/*
 * Turns the generated world and painted sheets into files. The Apple II disk and the FAT12 volume
 * are first built in memory by apple_disk_for and fat_volume_for, then written bare or wrapped by
 * write_fat_images and write_containers, while write_pc_files writes the PC/AT files straight from
 * the world. Room records for the FAT volume first pass through rooms_in_fat_codes, which rewrites
 * their tile codes; levels go in unchanged. Every write uses a file_handle that closes on early
 * returns, and finish closes explicitly so that a failed close counts as a failed write.
 */
#include "ports.hpp"

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "apple_containers.hpp"
#include "bitmap.hpp"
#include "colour.hpp"
#include "dos33_image.hpp"
#include "fat12.hpp"
#include "fat_containers.hpp"
#include "gamedata.hpp"

namespace vldemo {
namespace {

// Deleter that lets file_handle close the file on every early-return path.
struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// Closes and reports: a failed flush at close is a failed write.
bool finish(file_handle file, const std::filesystem::path& path) {
    // release hands the FILE to fclose, so the deleter does not close it a second time.
    if (std::fclose(file.release()) != 0) {
        std::printf("error: write '%s'\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    file_handle file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        std::printf("error: open '%s'\n", path.c_str());
        return false;
    }
    // An empty span skips fwrite but still leaves an empty file behind.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        std::printf("error: write '%s'\n", path.c_str());
        return false;
    }
    return finish(std::move(file), path);
}

std::vector<std::uint8_t> rooms_in_fat_codes(std::span<const std::uint8_t> rooms) {
    // The first code that translates to each code; 0x7E is reached from many.
    std::array<int, 256> preimage;
    preimage.fill(-1);
    // Counting down means the last store for each target is the smallest source code: if 10 and 20
    // both translate to the same code, preimage holds 10.
    for (int s = 255; s >= 0; --s) preimage[vl::tile_xlat[static_cast<std::size_t>(s)]] = s;

    std::vector<std::uint8_t> out(rooms.begin(), rooms.end());
    auto translate = [&](std::size_t at) {
        const int code = preimage[out[at]];
        if (code < 0) {
            std::printf("error: tile code %d has no PC-9801/X68000 code\n", out[at]);
            return false;
        }
        out[at] = static_cast<std::uint8_t>(code);
        return true;
    };
    // Each 256-byte record is handled on its own, and a shorter tail is copied unchanged. Only
    // tile bytes are rewritten: the first byte of each of the four 4-byte trigger entries, bytes
    // 16 to 31, and cells 128 to 248. Positions and start places stay as they are.
    for (std::size_t record = 0; record + 256 <= out.size(); record += 256) {
        for (std::size_t k = 0; k < 4; ++k)  // replacement tile of each trigger entry
            if (!translate(record + 4 * k)) return {};
        for (std::size_t i = 16; i < 32; ++i)  // enemy tiles
            if (!translate(record + i)) return {};
        for (std::size_t i = 128; i < 249; ++i)  // the 11 x 11 cells
            if (!translate(record + i)) return {};
    }
    return out;
}

bool write_pc_files(const std::filesystem::path& folder, const world& w) {
    // w.rooms holds the dungeons' rooms back to back; room_at walks through it by each row's
    // room_length.
    std::size_t room_at = 0;
    for (std::size_t d = 0; d < 8; ++d) {
        const auto& row = vl::dungeon_table[d];
        std::vector<std::uint8_t> file(
            w.levels.begin() + static_cast<std::ptrdiff_t>(d * 512),
            w.levels.begin() + static_cast<std::ptrdiff_t>(d * 512 + 512));
        // Pads the 512 level bytes with zeros up to room_offset, so the rooms start at that
        // offset; an offset of 1024 would leave 512 zero bytes between them.
        file.resize(static_cast<std::size_t>(row.room_offset), 0);
        const auto length = static_cast<std::size_t>(row.room_length);
        file.insert(file.end(), w.rooms.begin() + static_cast<std::ptrdiff_t>(room_at),
                    w.rooms.begin() + static_cast<std::ptrdiff_t>(room_at + length));
        room_at += length;
        if (!write_bytes(folder / row.pc_file, file)) return false;
    }
    return true;
}

std::vector<std::uint8_t> apple_disk_for(const world& w) {
    namespace d = vl::diskimg;
    d::dos33_disk disk = d::new_dos33_disk();
    // vlchamber reads the first 45056 bytes (tracks 0 to 10) as they lie.
    d::reserve_tracks(disk, 0, 10);
    // make_world fills 7 × 16 + 64 = 176 records of 256 bytes, exactly the 45056 bytes of tracks 0
    // to 10, so the copy ends where the reserved tracks end.
    std::copy(w.rooms.begin(), w.rooms.end(), disk.bytes.begin());
    // DOS 3.3 files are placed only from track 12 on, so they can never land on the raw room
    // tracks; track 11 is also left out of this placement.
    const d::placement beyond_rooms{
        .first_track = 12, .last_track = d::track_count - 1, .stride = 1};
    for (std::size_t n = 0; n < 8; ++n) {
        const auto levels = std::span(w.levels).subspan(n * 512, 512);
        // Level n is given load address 0x6000 + n * 0x200, so n = 3 gives 0x6600.
        const auto body = d::binary_body(static_cast<std::uint16_t>(0x6000 + n * 0x200), levels);
        // A negative slot means the file could not be added; the partly filled disk is then
        // dropped.
        if (d::add_file(disk, vl::dungeon_table[n].a2_file, d::file_type_binary, body, beyond_rooms)
                .slot < 0) {
            std::printf("error: no room for '%s' on the Apple II disk\n",
                        vl::dungeon_table[n].a2_file);
            return {};
        }
    }
    return disk.bytes;
}

std::vector<std::uint8_t> fat_volume_for(const world& w) {
    const std::vector<std::uint8_t> rooms = rooms_in_fat_codes(w.rooms);
    // An empty result means a tile code had no source code, and the message has already been
    // printed.
    if (rooms.empty()) return {};
    const std::array<fat_file, 2> files = {{{"ROOMMAP.BIN", rooms}, {"DUNGEON.BIN", w.levels}}};
    std::vector<std::uint8_t> volume = make_fat12_volume("VALORN", files);
    if (volume.empty()) std::printf("error: the files do not fit the FAT volume\n");
    return volume;
}

bool write_fat_images(const std::filesystem::path& fdi_path, const std::filesystem::path& xdf_path,
                      std::span<const std::uint8_t> volume) {
    // Both files carry the same volume bytes; only the .fdi puts the header before them, and the
    // .fdi is written first.
    std::vector<std::uint8_t> fdi = make_fdi_header();
    fdi.insert(fdi.end(), volume.begin(), volume.end());
    return write_bytes(fdi_path, fdi) && write_bytes(xdf_path, volume);
}

bool write_containers(const std::filesystem::path& folder, std::span<const std::uint8_t> apple,
                      std::span<const std::uint8_t> volume) {
    namespace d = vl::diskimg;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::printf("error: create '%s'\n", folder.c_str());
        return false;
    }
    // The chain stops at the first failing write; containers already written stay on disk.
    return write_bytes(folder / "VL_Talmera.hdm", volume) &&
           write_bytes(folder / "VL_Talmera.d88", d::write_d88(volume)) &&
           write_bytes(folder / "VL_Talmera.dim", d::write_dim(volume)) &&
           write_bytes(folder / "VL_Talmera.r0.nfd", d::write_nfd_r0(volume)) &&
           write_bytes(folder / "VL_Talmera.r1.nfd", d::write_nfd_r1(volume)) &&
           write_bytes(folder / "vldozezovure.po", d::to_prodos_order(apple)) &&
           write_bytes(folder / "vldozezovure.nib", d::write_nib(apple)) &&
           write_bytes(folder / "vldozezovure.woz", d::write_woz(apple, d::woz_version::woz2)) &&
           write_bytes(folder / "vldozezovure.woz1.woz",
                       d::write_woz(apple, d::woz_version::woz1)) &&
           write_bytes(folder / "vldozezovure.2mg",
                       d::write_2mg(apple, d::two_mg_format::dos_order)) &&
           write_bytes(folder / "vldozezovure.po.2mg",
                       d::write_2mg(apple, d::two_mg_format::prodos_order)) &&
           write_bytes(folder / "vldozezovure.nib.2mg",
                       d::write_2mg(apple, d::two_mg_format::nibbles));
}

namespace {

bool write_picture(const std::filesystem::path& path, int width, int height, int bits,
                   std::span<const std::uint8_t> palette, const std::vector<std::uint8_t>& pixels) {
    // A bit count the header cannot take yields no info, and no file is opened.
    const std::optional<vl::bitmap_info> info = vl::init_bitmap_header(
        static_cast<std::uint32_t>(width), height, static_cast<std::uint16_t>(bits));
    if (!info) {
        std::printf("error: bit count %d\n", bits);
        return false;
    }
    file_handle file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        std::printf("error: open '%s'\n", path.c_str());
        return false;
    }
    // On failure the message lines from the write come first, then the path.
    if (const vl::status written = vl::write_bitmap(file.get(), *info, palette, pixels); !written) {
        for (const std::string& line : written.error().lines) std::fputs(line.c_str(), stdout);
        std::printf("error: write '%s'\n", path.c_str());
        return false;
    }
    return finish(std::move(file), path);
}

}  // namespace

bool write_sheet(const std::filesystem::path& path, int width, int height,
                 const std::vector<std::uint8_t>& indices, int bits) {
    // room_palette has 4 bytes per entry, which the 4 * e slices below rely on.
    const std::span<const std::uint8_t> room(vl::room_palette);
    // At 8 bits the indices are written as they are, with the full room palette.
    if (bits == 8) return write_picture(path, width, height, 8, room, indices);

    // Other bit counts go through the colour conversion: black and white for
    // 1 bit, black, the fourteen classic colours and white for 4 bits, true
    // colour without a palette above.
    std::vector<std::uint8_t> palette;
    // Only 1 and 4 bits get a palette; 16, 24 and 32 bits pass an empty one.
    if (bits == 1) palette.assign(vl::mono_palette.begin(), vl::mono_palette.end());
    if (bits == 4) {
        // Sixteen room palette entries, copied in this order, become the 64-byte 4-bit palette.
        constexpr std::array<int, 16> entries = {0,   216, 217, 218, 219, 220, 221, 222,
                                                 223, 224, 225, 226, 227, 228, 229, 215};
        for (int e : entries)
            palette.insert(palette.end(), room.begin() + 4 * e, room.begin() + 4 * e + 4);
    }
    // The 8-bit indices, read through the room palette, are converted to the target bit count
    // using the palette built above.
    const auto converted = vl::convert_bit_count(width, height, 8, room, indices, bits, palette);
    if (!converted) {
        for (const std::string& line : converted.error().lines) std::fputs(line.c_str(), stdout);
        std::printf("error: convert to %d bits\n", bits);
        return false;
    }
    return write_picture(path, width, height, bits, palette, *converted);
}

bool write_mask(const std::filesystem::path& path, int width, int height,
                const std::vector<std::uint8_t>& mask) {
    // The mask is always written at 1 bit with the mono palette, whatever --bits says.
    return write_picture(path, width, height, 1, vl::mono_palette, mask);
}

}  // namespace vldemo
