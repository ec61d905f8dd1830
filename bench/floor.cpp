// vl_floor: the least a program that writes these pictures must spend.
//
//   vl_floor REFDIR
//   vl_floor --idle     (does nothing: the memory of a bare C++ process)
//
// Reads every regular file of REFDIR (links excluded) into memory, in the order
// they were written (by modification time, then name), then creates each file
// again, with the same name and bytes, in the current folder: fopen "wb", one
// fwrite of the whole content, fclose. Only that second part is timed: the
// wall and CPU nanoseconds it took are printed on standard output. Exit status
// 0, or 1 when a file cannot be read or written.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

struct output_file {
    std::string name;
    fs::file_time_type written;
    std::vector<char> bytes;
};

bool load(const fs::path& path, std::vector<char>& bytes) {
    file_handle file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    bytes.resize(static_cast<std::size_t>(fs::file_size(path)));
    return std::fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

// User and system time of this process so far.
std::int64_t cpu_nanoseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ns = [](const timeval& t) {
        return std::int64_t{t.tv_sec} * 1000000000 + t.tv_usec * 1000;
    };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vl_floor REFDIR\n");
        return 1;
    }
    if (std::string_view(argv[1]) == "--idle") return 0;
    std::vector<output_file> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(argv[1])) {
        // Links are the program's inputs, not its output.
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        output_file file{entry.path().filename().string(), entry.last_write_time(), {}};
        if (!load(entry.path(), file.bytes)) {
            std::fprintf(stderr, "vl_floor: can't read '%s'\n", entry.path().c_str());
            return 1;
        }
        files.push_back(std::move(file));
    }
    std::sort(files.begin(), files.end(), [](const output_file& a, const output_file& b) {
        return a.written != b.written ? a.written < b.written : a.name < b.name;
    });

    const auto start = std::chrono::steady_clock::now();
    const std::int64_t start_cpu = cpu_nanoseconds();
    for (const output_file& file : files) {
        std::FILE* out = std::fopen(file.name.c_str(), "wb");
        if (out == nullptr) return 1;
        const bool written =
            std::fwrite(file.bytes.data(), 1, file.bytes.size(), out) == file.bytes.size();
        if (std::fclose(out) != 0 || !written) return 1;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const std::int64_t cpu = cpu_nanoseconds() - start_cpu;
    std::printf("%lld %lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()),
                static_cast<long long>(cpu));
    return 0;
}
