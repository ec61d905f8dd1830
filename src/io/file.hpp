// Files: the one handle type of the project, the whole-file reader and the
// question of how much a stream still holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vl {

// An open stream that is closed when it goes out of scope. Where the result of
// the close matters (a file being written), call close_file instead.
struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// fopen; an empty handle when the file cannot be opened.
file_handle open_file(const char* path, const char* mode);

// Closes the stream and says whether everything written reached the file: a
// write error seen earlier, a failed flush or a failed close all give false.
bool close_file(file_handle file);

// Sizes buffer to bytes (new bytes are 0). false, with buffer as it was, when
// memory is exhausted or the size cannot be held; nothing is thrown.
bool try_resize(std::vector<std::uint8_t>& buffer, std::uint64_t bytes);

// Bytes between the current position and the end of a seekable stream; nothing
// for a stream that cannot seek (a pipe). The position is kept.
std::optional<std::uint64_t> remaining_bytes(std::FILE* file);

// Why a whole file could not be read, in the order the steps are taken.
enum class file_error {
    open,       // fopen failed
    seek_end,   // seeking to the end, or telling its position, failed
    seek_set,   // seeking back to the start failed
    too_large,  // 2 GiB or more: more than a signed 32-bit size can describe
    memory,     // the buffer could not be allocated
    read,       // empty, or a short read
};

// The whole content of a file read in one block.
std::variant<std::vector<std::uint8_t>, file_error> read_whole_file(const std::string& path);

}  // namespace vl
