#include "file.hpp"

#include <limits>
#include <new>
#include <stdexcept>

namespace vl {

file_handle open_file(const char* path, const char* mode) {
    return file_handle(std::fopen(path, mode));
}

bool close_file(file_handle file) {
    if (!file) return false;
    bool written = std::fflush(file.get()) == 0;
    written = std::ferror(file.get()) == 0 && written;
    return std::fclose(file.release()) == 0 && written;
}

bool try_resize(std::vector<std::uint8_t>& buffer, std::uint64_t bytes) {
    if (bytes > buffer.max_size()) return false;
    try {
        buffer.resize(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

std::optional<std::uint64_t> remaining_bytes(std::FILE* file) {
    const long here = std::ftell(file);
    if (here < 0) return std::nullopt;
    if (std::fseek(file, 0, SEEK_END) != 0) {
        std::clearerr(file);
        return std::nullopt;
    }
    const long end = std::ftell(file);
    if (std::fseek(file, here, SEEK_SET) != 0 || end < 0) {
        std::clearerr(file);
        return std::nullopt;
    }
    return end > here ? static_cast<std::uint64_t>(end - here) : 0;
}

std::variant<std::vector<std::uint8_t>, file_error> read_whole_file(const std::string& path) {
    const file_handle file = open_file(path.c_str(), "rb");
    if (!file) return file_error::open;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return file_error::seek_end;
    const long size = std::ftell(file.get());
    if (size < 0) return file_error::seek_end;
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) return file_error::seek_set;
    // Image records keep their size as a signed 32-bit value.
    if (size > std::numeric_limits<std::int32_t>::max()) return file_error::too_large;
    std::vector<std::uint8_t> bytes;
    if (!try_resize(bytes, static_cast<std::uint64_t>(size))) return file_error::memory;
    // One block of the whole length is expected; an empty file fails too.
    if (bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return file_error::read;
    return bytes;
}

}  // namespace vl
