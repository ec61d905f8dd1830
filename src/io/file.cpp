#include "file.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace vl {
namespace {

// The file being written, for the signal handlers: its path, and whether one
// is being written. Set before the file is created and cleared once it is
// whole, so that a signal in between removes it.
char unfinished_path[4096];
volatile std::sig_atomic_t unfinished = 0;

// Removes the file at path if it is a regular file: a device or pipe named as
// the output is written to but never removed. Async-signal-safe (stat, unlink).
void remove_if_regular(const char* path) {
    struct stat info {};
    if (stat(path, &info) == 0 && S_ISREG(info.st_mode)) unlink(path);
}

// What to tell a person when a signal ends the run: two buffers, the one in
// use named by interruption_note; a new note goes into the other, then the
// index flips, so the handler never reads a note being written.
char interruption_notes[2][512];
volatile std::sig_atomic_t interruption_note = -1;

// Only async-signal-safe calls: stat, unlink, write, signal, raise.
extern "C" void remove_unfinished_then_end(int signal_number) {
    if (unfinished != 0) remove_if_regular(unfinished_path);
    if (const int note = interruption_note; note >= 0) {
        const char* text = interruption_notes[note];
        const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
        static_cast<void>(written);
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Marks path as the file being written; false when its name does not fit the
// handlers' buffer (no such name can be opened anyway).
bool mark_unfinished(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length >= sizeof unfinished_path) return false;
    std::memcpy(unfinished_path, path, length + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    unfinished = 1;
    return true;
}

void clear_unfinished() {
    unfinished = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace

file_handle open_file(const char* path, const char* mode) {
    return file_handle(std::fopen(path, mode));
}

bool close_file(file_handle file) {
    if (!file) return false;
    bool written = std::fflush(file.get()) == 0;
    written = std::ferror(file.get()) == 0 && written;
    return std::fclose(file.release()) == 0 && written;
}

namespace {

// Below this a buffer's pages are left to be faulted in one at a time.
constexpr std::size_t populate_from = 256 * 1024;

// Makes the whole pages of a new buffer present in one call. Touching fresh
// pages one fault at a time costs about twice as much (on virtual machines,
// where a fault is dear, as much as 7 us a page more). Not in the WebAssembly
// build, whose memory has no pages to fault in (and whose out-of-memory path
// the plain resize keeps as it was).
#if defined(MADV_POPULATE_WRITE) && !defined(__EMSCRIPTEN__)
constexpr bool can_populate = true;

void populate(std::uint8_t* data, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    // A kernel that cannot do it leaves the pages to be faulted in.
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}
#else
constexpr bool can_populate = false;

void populate(std::uint8_t*, std::size_t) {}
#endif

}  // namespace

bool try_resize(std::vector<std::uint8_t>& buffer, std::uint64_t bytes) {
    if (bytes > buffer.max_size()) return false;
    try {
        if (can_populate && bytes >= populate_from && bytes > buffer.capacity()) {
            std::vector<std::uint8_t> larger;
            larger.reserve(static_cast<std::size_t>(bytes));
            populate(larger.data(), static_cast<std::size_t>(bytes));
            larger.assign(buffer.begin(), buffer.end());
            buffer.swap(larger);
        }
        buffer.resize(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

bool try_grow(std::vector<std::uint8_t>& buffer, std::uint64_t bytes, std::uint64_t at_most) {
    if (bytes > buffer.max_size()) return false;
    if (bytes > buffer.capacity()) {
        // Room reserved, not filled: its pages are touched only as the
        // buffer grows into them.
        const std::uint64_t doubled = std::uint64_t{buffer.capacity()} * 2;
        const std::uint64_t room =
            std::min<std::uint64_t>(std::max(bytes, std::min(doubled, at_most)), buffer.max_size());
        try {
            buffer.reserve(static_cast<std::size_t>(room));
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::length_error&) {
            return false;
        }
    }
    return try_resize(buffer, bytes);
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

namespace {

// Writes the pieces in order with writev, as many at a time as one call takes,
// going on after a short write; false at the first error.
bool write_all(int descriptor, std::span<const std::span<const std::uint8_t>> pieces) {
    constexpr std::size_t batch = 1024;  // IOV_MAX on Linux
    std::array<iovec, batch> vectors;
    std::size_t next = 0;
    std::size_t offset = 0;  // bytes of pieces[next] already written
    while (next < pieces.size()) {
        std::size_t count = 0;
        for (std::size_t i = next; i < pieces.size() && count < batch; ++i, ++count) {
            const std::size_t skip = i == next ? offset : 0;
            vectors[count].iov_base = const_cast<std::uint8_t*>(pieces[i].data() + skip);
            vectors[count].iov_len = pieces[i].size() - skip;
        }
        const ssize_t sent = writev(descriptor, vectors.data(), static_cast<int>(count));
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Past the pieces written whole, to the first one written in part.
        auto left = static_cast<std::size_t>(sent);
        while (next < pieces.size() && left >= pieces[next].size() - offset) {
            left -= pieces[next].size() - offset;
            offset = 0;
            ++next;
        }
        offset += left;
        if (sent == 0 && next < pieces.size()) return false;
    }
    return true;
}

}  // namespace

write_outcome write_bytes(const char* path, std::span<const std::uint8_t> bytes) {
    const std::array<std::span<const std::uint8_t>, 1> whole = {bytes};
    return write_pieces(path, whole);
}

write_outcome write_pieces(const char* path,
                           std::span<const std::span<const std::uint8_t>> pieces) {
    if (!mark_unfinished(path)) return {write_step::open, ENAMETOOLONG};
    errno = 0;
    file_handle file = open_file(path, "wb");
    if (!file) {
        const int error_number = errno;
        clear_unfinished();
        return {write_step::open, error_number};
    }
    // Straight to the descriptor: the bytes are already laid out, so they go
    // out in one write call (or one for every 1024 pieces) without a copy
    // into the stream's buffer, which is never used.
    const bool written = write_all(fileno(file.get()), pieces);
    int error_number = errno;
    // A close that fails (a file system reporting late) fails the file too.
    const bool closed = close_file(std::move(file));
    if (written && closed) {
        clear_unfinished();
        return {};
    }
    if (written) error_number = errno;
    remove_if_regular(path);
    clear_unfinished();
    return {write_step::write, error_number};
}

const char* error_reason(int error_number) {
    return error_number != 0 ? std::strerror(error_number) : "unknown error";
}

failure write_failure(const char* path, write_outcome outcome) {
    failure error = outcome.step == write_step::open ? fail("error: open '%s'\n", path)
                                                     : fail("error: write '%s'\n", path);
    error = add_hint(std::move(error), "'%s': %s", path, error_reason(outcome.error_number));
    const bool full = outcome.error_number == ENOSPC || outcome.error_number == EFBIG ||
                      outcome.error_number == EDQUOT;
    return add_hint(std::move(error), full ? "free some space, or write elsewhere with -o DIR"
                                           : "write into a folder you may write to with -o DIR");
}

failure open_failure(const std::string& path, int error_number) {
    return add_hint(fail("error: open '%s'\n", path.c_str()), "'%s': %s", path.c_str(),
                    error_reason(error_number));
}

namespace {

status keep_in_memory(std::vector<memory_file>& files, const char* path,
                      std::span<const std::span<const std::uint8_t>> pieces) {
    try {
        std::vector<std::uint8_t> bytes;
        for (const auto& piece : pieces) bytes.insert(bytes.end(), piece.begin(), piece.end());
        const auto same = std::find_if(files.begin(), files.end(),
                                       [&](const memory_file& file) { return file.path == path; });
        if (same != files.end())
            same->bytes = std::move(bytes);
        else
            files.push_back({path, std::move(bytes)});
        return done{};
    } catch (const std::bad_alloc&) {
        return fail("error: memory exhaust!\n");
    }
}

}  // namespace

status save_file_pieces(const char* path, std::span<const std::span<const std::uint8_t>> pieces,
                        const file_sink& sink) {
    if (sink.files != nullptr) return keep_in_memory(*sink.files, path, pieces);
    const write_outcome outcome = write_pieces(path, pieces);
    if (outcome.step != write_step::done) return write_failure(path, outcome);
    return done{};
}

status write_file(const char* path, std::span<const std::uint8_t> bytes, const file_sink& sink) {
    const std::array<std::span<const std::uint8_t>, 1> whole = {bytes};
    return save_file_pieces(path, whole, sink);
}

status write_file(const char* path, std::string_view text, const file_sink& sink) {
    return write_file(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), sink);
}

void set_interruption_note(std::string_view text) {
    const int next = interruption_note == 0 ? 1 : 0;
    const std::size_t length = std::min(text.size(), sizeof interruption_notes[0] - 1);
    std::memcpy(interruption_notes[next], text.data(), length);
    interruption_notes[next][length] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    interruption_note = next;
}

void clear_interruption_note() {
    interruption_note = -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void remove_unfinished_file_on_signals() {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
        struct sigaction action {};
        if (sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
            continue;
        action = {};
        action.sa_handler = remove_unfinished_then_end;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace vl
