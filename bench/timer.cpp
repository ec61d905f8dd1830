// vl_timer: times complete runs of a command beside runs of the floor program.
//
//   vl_timer RUNS OUTDIR REFDIR FLOOR [--link FILE]... [--floor-from DIR] -- COMMAND [ARGS...]
//
// First the command runs once untimed with REFDIR as its current folder: that
// warms the caches and leaves the reference output the floor reproduces. Then,
// RUNS times, the command runs in OUTDIR, and the floor (FLOOR REFDIR) and a
// bare process (FLOOR --idle) run in OUTDIR, one right after the other, so that
// the three see the same load on a shared machine. With --floor-from the floor
// reproduces DIR instead of REFDIR: the files another command wrote (a PNG run
// is set against the floor of the BMP run that draws the same pictures). OUTDIR
// is emptied before every run; the emptying is not timed. Each FILE named with --link (an input
// the program reads from its current folder, such as the PC/AT dungeon files)
// is then linked into the folder, also untimed; the floor skips links.
//
// The command's time is the wall time from fork to its exit as seen by wait4,
// and its CPU time the user plus system time of the child. The floor reports
// the wall and CPU time of its writing alone (reading the reference files is
// preparation); the floor's time is that plus the wall or CPU time of the bare
// process, so that both sides pay one process start and exit. Peak memory is
// ru_maxrss of the child (KiB). The result is one line of key=value pairs:
//   runs prog_med prog_min prog_max floor_med floor_min floor_max ratio_med
//   ratio_min ratio_max cpu_ratio_med cpu_ratio_min cpu_ratio_max prog_rss
//   floor_rss idle_rss
// times in milliseconds, each ratio taken per set of runs (program / floor).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct child_result {
    int status = -1;
    double seconds = 0;
    double cpu_seconds = 0;
    long max_rss_kib = 0;
    std::string output;
};

// Runs argv in folder with standard input closed; standard output is captured
// when capture is set, else discarded.
child_result run_child(const std::vector<std::string>& argv, const fs::path& folder, bool capture) {
    child_result result;
    int pipe_fds[2] = {-1, -1};
    if (capture && pipe(pipe_fds) != 0) {
        std::perror("vl_timer: pipe");
        std::exit(2);
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("vl_timer: fork");
        std::exit(2);
    }
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        if (capture) {
            dup2(pipe_fds[1], 1);
            close(pipe_fds[0]);
            close(pipe_fds[1]);
        } else {
            dup2(null_fd, 1);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (capture) {
        close(pipe_fds[1]);
        char buffer[256];
        ssize_t got;
        while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
            result.output.append(buffer, static_cast<std::size_t>(got));
        close(pipe_fds[0]);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::perror("vl_timer: wait4");
        std::exit(2);
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.max_rss_kib = usage.ru_maxrss;
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    result.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return result;
}

// Empties folder and links the inputs into it.
void prepare_folder(const fs::path& folder, const std::vector<fs::path>& links) {
    fs::create_directories(folder);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
    for (const fs::path& link : links) fs::create_symlink(link, folder / link.filename());
}

struct spread {
    double median = 0;
    double min = 0;
    double max = 0;
};

spread spread_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

[[noreturn]] void usage() {
    std::fprintf(
        stderr,
        "usage: vl_timer RUNS OUTDIR REFDIR FLOOR [--link FILE]... [--floor-from DIR] -- COMMAND "
        "[ARGS...]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) usage();
    const int runs = std::atoi(argv[1]);
    if (runs < 1) usage();
    const fs::path out = fs::absolute(argv[2]);
    const fs::path reference = fs::absolute(argv[3]);
    const std::string floor_program = fs::absolute(argv[4]).string();
    std::vector<fs::path> links;
    int at = 5;
    for (; at + 1 < argc && std::strcmp(argv[at], "--link") == 0; at += 2)
        links.push_back(fs::absolute(argv[at + 1]));
    fs::path floor_reference = reference;
    if (at + 1 < argc && std::strcmp(argv[at], "--floor-from") == 0) {
        floor_reference = fs::absolute(argv[at + 1]);
        at += 2;
    }
    if (at + 1 >= argc || std::strcmp(argv[at], "--") != 0) usage();
    const std::vector<std::string> command(argv + at + 1, argv + argc);
    const std::vector<std::string> floor_command = {floor_program, floor_reference.string()};
    const std::vector<std::string> idle_command = {floor_program, "--idle"};

    prepare_folder(reference, links);
    const child_result warm = run_child(command, reference, false);
    if (warm.status != 0) {
        std::fprintf(stderr, "vl_timer: command failed with status %d\n", warm.status);
        return 1;
    }

    std::vector<double> program_ms, floor_ms, ratios, cpu_ratios;
    long program_rss = 0, floor_rss = 0, idle_rss = 0;
    for (int i = 0; i < runs; ++i) {
        prepare_folder(out, links);
        const child_result program = run_child(command, out, false);
        if (program.status != 0) {
            std::fprintf(stderr, "vl_timer: command failed with status %d\n", program.status);
            return 1;
        }
        prepare_folder(out, links);
        const child_result floor = run_child(floor_command, out, true);
        double write_ns = 0, write_cpu_ns = 0;
        if (floor.status != 0 ||
            std::sscanf(floor.output.c_str(), "%lf %lf", &write_ns, &write_cpu_ns) != 2) {
            std::fprintf(stderr, "vl_timer: floor failed with status %d\n", floor.status);
            return 1;
        }
        prepare_folder(out, links);
        const child_result idle = run_child(idle_command, out, false);
        const double floor_seconds = write_ns / 1e9 + idle.seconds;
        const double floor_cpu = write_cpu_ns / 1e9 + idle.cpu_seconds;
        program_ms.push_back(program.seconds * 1e3);
        floor_ms.push_back(floor_seconds * 1e3);
        ratios.push_back(program.seconds / floor_seconds);
        // CPU times come in clock ticks or microseconds; a bare floor can read 0.
        cpu_ratios.push_back(program.cpu_seconds / std::max(floor_cpu, 1e-4));
        program_rss = std::max(program_rss, program.max_rss_kib);
        floor_rss = std::max(floor_rss, floor.max_rss_kib);
        idle_rss = std::max(idle_rss, idle.max_rss_kib);
    }
    prepare_folder(out, links);

    const spread p = spread_of(program_ms);
    const spread f = spread_of(floor_ms);
    const spread r = spread_of(ratios);
    const spread c = spread_of(cpu_ratios);
    std::printf(
        "runs=%d prog_med=%.2f prog_min=%.2f prog_max=%.2f floor_med=%.2f floor_min=%.2f "
        "floor_max=%.2f ratio_med=%.3f ratio_min=%.3f ratio_max=%.3f cpu_ratio_med=%.3f "
        "cpu_ratio_min=%.3f cpu_ratio_max=%.3f prog_rss=%ld floor_rss=%ld idle_rss=%ld\n",
        runs, p.median, p.min, p.max, f.median, f.min, f.max, r.median, r.min, r.max, c.median,
        c.min, c.max, program_rss, floor_rss, idle_rss);
    return 0;
}
