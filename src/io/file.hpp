// Files: the one handle type of the project, the whole-file reader, the
// question of how much a stream still holds, and the one way files are written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "failure.hpp"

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

// try_resize for a buffer that grows a piece at a time: when it must move, it
// takes room for twice its bytes (never more than at_most, the largest size
// it may reach), so that growing to n bytes copies O(n) bytes in all, not
// O(n^2) as a move at every step would.
bool try_grow(std::vector<std::uint8_t>& buffer, std::uint64_t bytes,
              std::uint64_t at_most = std::numeric_limits<std::uint64_t>::max());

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

// Where writing a file stopped, with errno as it stood then.
enum class write_step { done, open, write };
struct write_outcome {
    write_step step = write_step::done;
    int error_number = 0;
};

// Writes bytes as the file at path in one write call. A file is whole or
// absent: when a write or the close fails, what was written is removed again,
// and while it is being written a SIGINT, SIGTERM, SIGHUP or SIGXFSZ removes it
// before the signal ends the program (see remove_unfinished_file_on_signals).
// Only regular files are removed; a device or pipe named as the file stays.
write_outcome write_bytes(const char* path, std::span<const std::uint8_t> bytes);

// The same for a file made of pieces, written one after the other (a piece
// may be given more than once: a row repeated).
write_outcome write_pieces(const char* path, std::span<const std::span<const std::uint8_t>> pieces);

// A file a memory sink was given.
struct memory_file {
    std::string path;
    std::vector<std::uint8_t> bytes;

    bool operator==(const memory_file&) const = default;
};

// Where a run's files go: the file system, each file whole or absent as
// write_bytes writes it; or, with files set, memory: the files in the order
// they were written, a path written again replacing its file in place. The
// programs write into the file system; the page and tests may keep a run's
// files in memory.
struct file_sink {
    std::vector<memory_file>* files = nullptr;

    bool operator==(const file_sink&) const = default;
};

// Writes the file path into the sink, with the lines every output file fails
// with: "error: open '%s'\n" when the file cannot be created, "error: write
// '%s'\n" when a write or the close fails (the failure carries the system's
// reason and what to do as hints), "error: memory exhaust!\n" when memory
// cannot hold it.
status write_file(const char* path, std::span<const std::uint8_t> bytes,
                  const file_sink& sink = {});
status write_file(const char* path, std::string_view text, const file_sink& sink = {});
// The same for a file of pieces, as write_pieces writes them.
status save_file_pieces(const char* path, std::span<const std::span<const std::uint8_t>> pieces,
                        const file_sink& sink = {});

// The lines of a file write that failed at outcome's step ("error: open" or
// "error: write"), with the system's reason and what to do as hints.
failure write_failure(const char* path, write_outcome outcome);

// "error: open '%s'\n" for a file that could not be opened for reading, with
// the system's reason for error_number as a hint.
failure open_failure(const std::string& path, int error_number);

// The system's text for an errno value; "unknown error" for 0.
const char* error_reason(int error_number);

// The text the signal handlers below write to standard error before the
// signal ends the program (a person's "interrupted after ..."), cut to 511
// bytes; cleared, they write nothing.
void set_interruption_note(std::string_view text);
void clear_interruption_note();

// Installs the handlers of SIGINT, SIGTERM, SIGHUP and SIGXFSZ that remove the
// file being written, then end the program by the same signal (its usual
// status). A signal ignored when the program started stays ignored.
void remove_unfinished_file_on_signals();

}  // namespace vl
