#include "support/support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "bitmap.hpp"

namespace vl::test {

temp_dir::temp_dir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("vl-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const bytes& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_text(const std::filesystem::path& path, const std::string& content) {
    write_file(path, bytes(content.begin(), content.end()));
}

bytes random_bytes(std::mt19937& rng, std::size_t count, int high) {
    std::uniform_int_distribution<int> value(0, high);
    bytes out(count);
    for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(value(rng));
    return out;
}

void write_and_close(int fd, const bytes& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::vector<std::string> file_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& cwd) {
    int pipe_fds[2];
    int error_fds[2];
    if (pipe(pipe_fds) != 0 || pipe(error_fds) != 0) throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        dup2(error_fds[1], STDERR_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        close(error_fds[0]);
        close(error_fds[1]);
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    close(error_fds[1]);
    run_result result;
    std::array<char, 65536> chunk;
    // Both pipes drained together: a program that fills one while the test
    // waits on the other would never end.
    std::array<pollfd, 2> open_ends = {{{pipe_fds[0], POLLIN, 0}, {error_fds[0], POLLIN, 0}}};
    std::array<std::string*, 2> targets = {&result.output, &result.errors};
    while (open_ends[0].fd >= 0 || open_ends[1].fd >= 0) {
        if (poll(open_ends.data(), open_ends.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < open_ends.size(); ++i) {
            if (open_ends[i].fd < 0 || open_ends[i].revents == 0) continue;
            const ssize_t got = read(open_ends[i].fd, chunk.data(), chunk.size());
            if (got > 0) {
                targets[i]->append(chunk.data(), static_cast<std::size_t>(got));
                continue;
            }
            close(open_ends[i].fd);
            open_ends[i].fd = -1;
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    return result;
}

pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& cwd, std::initializer_list<int> ignored) {
    // Everything the child needs is laid out before fork: between fork and
    // exec it makes only async-signal-safe calls.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string folder = cwd.string();
    // The signals are blocked across fork, so that one sent at once waits
    // until the child has set their actions: an ignored one is then dropped.
    sigset_t handled, before;
    sigemptyset(&handled);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ})
        sigaddset(&handled, signal_number);
    sigprocmask(SIG_BLOCK, &handled, &before);
    const pid_t child = fork();
    if (child != 0) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (child < 0) throw std::runtime_error("fork failed");
        return child;
    }
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
        bool ignore = false;
        for (const int i : ignored) ignore = ignore || i == signal_number;
        struct sigaction action {};
        action.sa_handler = ignore ? SIG_IGN : SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
    // SIGXFSZ ends a program with a core dump; none is wanted in its folder.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0 || dup2(null_fd, STDIN_FILENO) < 0 || dup2(null_fd, STDOUT_FILENO) < 0)
        _exit(126);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
}

int wait_program(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    return status;
}

int run_shell(const std::string& command_line, std::string* output) {
    std::FILE* pipe = popen(command_line.c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> chunk;
    std::size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        if (output) output->append(chunk.data(), got);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci && *ci && std::string(ci) != "0" && std::string(ci) != "false";
}

std::filesystem::path oracles_dir() {
    std::filesystem::path dir = VL_ORACLES_DIR;
    std::error_code error;
    if (std::filesystem::is_directory(dir / "bmpsuite", error) &&
        std::filesystem::is_directory(dir / "apple", error))
        return dir;
    return {};
}

std::string find_tool(const std::string& name) {
    // /usr/local/bin may hold stand-ins of ImageMagick; use Debian's own binary.
    if (name == "convert" || name == "identify") {
        std::string real = "/usr/bin/" + name;
        return access(real.c_str(), X_OK) == 0 ? real : std::string();
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    for (const char* dir : {"/usr/sbin", "/sbin"}) {
        std::string candidate = std::string(dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

std::string written_lines(const std::string& path, const bitmap_image& picture, bool& ok) {
    const vl::status written = vl::save_bitmap_image(path.c_str(), picture);
    ok = written.ok();
    std::string text;
    if (!written)
        for (const std::string& line : written.error().lines) text += line;
    return text;
}

bytes floptool_prodos(const bytes& dos_order) {
    temp_dir dir;
    write_file(dir / "in.do", dos_order);
    std::string output;
    const std::string command = find_tool("floptool") +
                                " flopconvert a2_16sect_dos a2_16sect_prodos '" +
                                (dir / "in.do").string() + "' '" + (dir / "out.po").string() + "'";
    if (run_shell(command, &output) != 0) throw std::runtime_error("floptool: " + output);
    return read_file(dir / "out.po");
}

const std::filesystem::path& demo_world(const std::string& vldemo_path) {
    static const temp_dir folder;
    static const bool made =
        run_shell(vldemo_path + " " + (folder / "demo").string() + " --cell 2 2 >/dev/null") == 0;
    EXPECT_TRUE(made);
    static const std::filesystem::path path = folder / "demo";
    return path;
}

}  // namespace vl::test
