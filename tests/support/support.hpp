// Helpers shared by the test files: temporary folders, whole-file I/O, running
// the real programs, and the rule for optional oracles and tools (skipped where
// absent, a failure under CI).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace vl {
struct bitmap_image;
}

namespace vl::test {

using bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with its content.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

bytes read_file(const std::filesystem::path& path);
// The names of the entries of folder, sorted.
std::vector<std::string> file_names(const std::filesystem::path& folder);
void write_file(const std::filesystem::path& path, const bytes& content);
void write_text(const std::filesystem::path& path, const std::string& content);
// Writes all of content to the descriptor (a pipe's end), stopping at the first
// failed write, then closes it.
void write_and_close(int fd, const bytes& content);
// count bytes drawn uniformly from 0 to high.
bytes random_bytes(std::mt19937& rng, std::size_t count, int high);

struct run_result {
    int status = -1;     // exit status, or 128 + signal number
    std::string output;  // everything written to standard output
    std::string errors;  // everything written to standard error
};

// Runs program with args in folder cwd (no shell), standard input closed.
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& cwd);
// Starts program with args in folder cwd (no shell) and returns at once, for
// tests that signal it while it runs: standard input and output on /dev/null,
// no signal blocked, SIGINT, SIGTERM, SIGHUP and SIGXFSZ at their default
// action whatever the test runner inherited (nohup, a shell's trap), except
// those in ignored, which the program starts with ignored; no core dump.
// Throws when fork
// fails; a program that cannot be run exits with 127.
pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& cwd, std::initializer_list<int> ignored = {});
// Waits for a started program to end; its wait status (WIFSIGNALED and so on).
int wait_program(pid_t child);
// Runs a shell command line (for external tools); returns its exit status.
int run_shell(const std::string& command_line, std::string* output = nullptr);

inline const std::string vlatlas_path = VLATLAS_PATH;
inline const std::string vlchamber_path = VLCHAMBER_PATH;
inline const std::filesystem::path source_dir = VL_SOURCE_DIR;

// The lines of a failed save_bitmap_image, joined as the programs print them;
// "" for success, which ok tells.
std::string written_lines(const std::string& path, const bitmap_image& picture, bool& ok);

bool under_ci();
// The oracles folder given at configure time, or empty when it is absent.
std::filesystem::path oracles_dir();
// Full path of an external tool found on PATH (or for "convert", ImageMagick's
// own /usr/bin/convert), or empty.
std::string find_tool(const std::string& name);

// The lines a library returned (warnings, a failure's lines), joined as a
// program prints them.
// The demo world that the vldemo program at vldemo_path writes (cells of
// 2 x 2 pixels), made once per test program in a temporary folder.
const std::filesystem::path& demo_world(const std::string& vldemo_path);

// The Apple II image in ProDOS order, as floptool (mame-tools) lays out a
// DOS-order image; throws when floptool fails.
bytes floptool_prodos(const bytes& dos_order);

std::string joined_lines(const std::vector<std::string>& lines);

}  // namespace vl::test

// Skips the test where the oracles folder is absent; fails instead under CI.
#define VL_REQUIRE_ORACLES()                                                                 \
    do {                                                                                     \
        if (::vl::test::oracles_dir().empty()) {                                             \
            if (::vl::test::under_ci()) FAIL() << "oracles folder missing: " VL_ORACLES_DIR; \
            GTEST_SKIP() << "oracles folder missing: " VL_ORACLES_DIR;                       \
        }                                                                                    \
    } while (0)

// Skips the test where an external tool is missing; fails instead under CI.
#define VL_REQUIRE_TOOL(name)                                                 \
    do {                                                                      \
        if (::vl::test::find_tool(name).empty()) {                            \
            if (::vl::test::under_ci())                                       \
                FAIL() << "tool missing (install it in .ci/run): " << (name); \
            GTEST_SKIP() << "tool missing: " << (name);                       \
        }                                                                     \
    } while (0)
