// Interrupted runs, end to end through the real programs. A run is started
// and sent SIGINT, SIGTERM or SIGHUP at a random moment of a clean run's
// phases (start-up, writing, ending); whenever the signal lands, the program
// must end by that signal, and the output folder must hold exactly the files
// the clean run had finished first, in the clean run's order, each byte for
// byte the clean run's: the file being written is gone and no later one was
// started. The clean run's order comes from inotify (each file's close after
// writing), its bytes from its own output folder. No moment can make the
// checks fail on a working program, so the test cannot be flaky by timing;
// the count of moments that landed mid-run is checked so that the test does
// interrupt writing, not only start-up. A failure prints the seed of its
// moments.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fixtures/dungeon_fixture.hpp"
#include "support/support.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::nanoseconds;

// A run to interrupt: the program, its 24-bit sheet of 64-pixel cells and its
// options; every file goes into the folder "out".
struct interrupted_program {
    const char* what;
    const std::string& program;
    const char* sheet_name;
    int cell_rows;  // vlatlas divides its sheet into 20 cell rows, vlchamber needs 16
    std::vector<std::string> options;
    int moments;
};

void prepare_folder(const interrupted_program& p, const fs::path& folder) {
    write_dungeon_files(folder, make_dungeon_content(17));
    write_shape_sheet(folder / p.sheet_name, make_shape_sheet(64, 64, 24, 9, p.cell_rows));
}

std::vector<std::string> arguments(const interrupted_program& p) {
    std::vector<std::string> args = p.options;
    args.insert(args.end(), {"-o", "out"});
    return args;
}

// Adds the names inotify saw closed after writing since the last call, in
// their order; false when there was none.
bool read_closed(int inotify_fd, std::vector<std::string>& names) {
    const std::size_t known = names.size();
    alignas(inotify_event) std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t got = read(inotify_fd, buffer.data(), buffer.size());
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + at, sizeof event);
            EXPECT_EQ(event.mask & IN_Q_OVERFLOW, 0u) << "inotify queue overflowed";
            if (event.mask & IN_CLOSE_WRITE) names.emplace_back(buffer.data() + at + sizeof event);
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    return names.size() > known;
}

// The files of a folder, by name.
std::map<std::string, bytes> files_in(const fs::path& folder) {
    std::map<std::string, bytes> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        EXPECT_TRUE(entry.is_regular_file()) << entry.path();
        files[entry.path().filename().string()] = read_file(entry.path());
    }
    return files;
}

// An inotify watch on a folder, closed with the record.
struct folder_watch {
    int fd = -1;
    folder_watch(const fs::path& folder, std::uint32_t events)
        : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd, 0) << std::strerror(errno);
        EXPECT_GE(inotify_add_watch(fd, folder.c_str(), events), 0) << std::strerror(errno);
    }
    ~folder_watch() { close(fd); }
    folder_watch(const folder_watch&) = delete;
    folder_watch& operator=(const folder_watch&) = delete;
};

// Waits until a file is created in the folder a watch of IN_CREATE looks at;
// false when none is within a minute.
bool wait_for_first_file(const folder_watch& created) {
    pollfd ready{created.fd, POLLIN, 0};
    return poll(&ready, 1, 60000) == 1;
}

using clock = std::chrono::steady_clock;

// The phases of a run: from the start to the first file's creation, from
// there to the last file's close, and from there to the end.
struct run_phases {
    nanoseconds start_up = nanoseconds::max();
    nanoseconds writing = nanoseconds::max();
    nanoseconds ending = nanoseconds::max();
};

struct clean_run {
    std::vector<std::string> order;      // the files in the order they were finished
    std::map<std::string, bytes> files;  // their bytes
    run_phases phases;                   // each the shortest of the clean runs'
};

// Clean runs, which must agree. The shortest phases give the spans the
// moments are drawn from, the measures least disturbed by other work on the
// machine.
clean_run run_clean(const interrupted_program& p, const fs::path& folder, int runs) {
    clean_run clean;
    for (int attempt = 0; attempt < runs; ++attempt) {
        const fs::path out = folder / "out";
        fs::remove_all(out);
        fs::create_directory(out);
        const folder_watch created(out, IN_CREATE);
        const folder_watch closed(out, IN_CLOSE_WRITE);
        const clock::time_point start = clock::now();
        const pid_t child = start_program(p.program, arguments(p), folder);
        EXPECT_TRUE(wait_for_first_file(created));
        const clock::time_point first_file = clock::now();
        // Each file's close as it comes, until the program has ended.
        clock::time_point last_close = first_file;
        std::vector<std::string> order;
        int status = 0;
        for (bool running = true; running;) {
            pollfd ready{closed.fd, POLLIN, 0};
            poll(&ready, 1, 1);
            if (read_closed(closed.fd, order)) last_close = clock::now();
            running = waitpid(child, &status, WNOHANG) == 0;
        }
        const clock::time_point end = clock::now();
        read_closed(closed.fd, order);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        std::map<std::string, bytes> files = files_in(out);
        EXPECT_EQ(std::set<std::string>(order.begin(), order.end()).size(), files.size());
        for (const std::string& name : order) EXPECT_TRUE(files.contains(name)) << name;
        if (attempt == 0) {
            clean.order = order;
            clean.files = std::move(files);
        } else {
            EXPECT_EQ(order, clean.order) << "the clean runs wrote in different orders";
            EXPECT_TRUE(files == clean.files) << "the clean runs wrote different bytes";
            // Which files, for a difference that has been seen but not understood.
            for (const auto& [name, content] : files) {
                const auto first = clean.files.find(name);
                if (first != clean.files.end() && first->second != content) {
                    ADD_FAILURE() << name << " differs: " << first->second.size() << " then "
                                  << content.size() << " bytes";
                }
            }
        }
        run_phases& phases = clean.phases;
        phases.start_up = std::min(phases.start_up, nanoseconds(first_file - start));
        phases.writing = std::min(phases.writing, nanoseconds(last_close - first_file));
        phases.ending = std::min(phases.ending, nanoseconds(end - last_close));
    }
    return clean;
}

// Most moments get SIGINT (Ctrl-C), one in five SIGTERM, one in five SIGHUP.
constexpr std::array<int, 5> signal_cycle = {SIGINT, SIGINT, SIGINT, SIGTERM, SIGHUP};

// The phase each moment falls in, in turn: eight in ten while files are
// written, one in the start-up (the handlers not yet installed, the sheet
// being read), one after the last file. Start-up takes most of a run, so
// moments drawn over the whole run would rarely interrupt a write.
enum class phase { start_up, writing, ending };
constexpr std::array<phase, 10> phase_cycle = {
    phase::writing, phase::writing, phase::writing, phase::writing, phase::start_up,
    phase::writing, phase::writing, phase::writing, phase::writing, phase::ending};

// Where in its phase a moment falls: a random share of the phase's span,
// timed from the start for the start-up, else from the first file's creation.
nanoseconds moment_in(phase when, const run_phases& spans, std::mt19937_64& random) {
    const auto share = [&random](nanoseconds span) {
        return nanoseconds(
            std::uniform_int_distribution<std::int64_t>(0, span.count() - 1)(random));
    };
    switch (when) {
        case phase::start_up:
            return share(spans.start_up);
        case phase::writing:
            return share(spans.writing);
        case phase::ending:
            return spans.writing + share(spans.ending);
    }
    return {};
}

timespec after(timespec start, nanoseconds delay) {
    const std::int64_t ns = start.tv_nsec + delay.count();
    start.tv_sec += static_cast<time_t>(ns / 1000000000);
    start.tv_nsec = static_cast<long>(ns % 1000000000);
    return start;
}

timespec monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// Where a moment landed, by what the run left.
enum class landing { before_first_file, mid_run, after_last_file, after_end };

std::uint64_t seed_of_run() {
    // VL_INTERRUPT_SEED repeats the moments of a failed run.
    if (const char* given = std::getenv("VL_INTERRUPT_SEED"))
        return std::strtoull(given, nullptr, 10);
    return std::random_device{}();
}

void interrupt_at_random_moments(const interrupted_program& p) {
    temp_dir dir;
    prepare_folder(p, dir.path());
    const clean_run clean = run_clean(p, dir.path(), 3);
    ASSERT_FALSE(testing::Test::HasFailure());
    ASSERT_GT(clean.order.size(), 1u);

    const std::uint64_t seed = seed_of_run();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VL_INTERRUPT_SEED=" + std::to_string(seed) +
                 " repeats the moments)");
    std::mt19937_64 random(seed);
    // The writing span shrinks to what a faster run took whenever a moment
    // meant for the writing came after the last file (the machine got less
    // busy than during the clean runs).
    run_phases spans = clean.phases;
    std::map<landing, int> landings;
    const fs::path out = dir / "out";
    for (int i = 0; i < p.moments && !testing::Test::HasFailure(); ++i) {
        const int signal_number = signal_cycle[static_cast<std::size_t>(i) % signal_cycle.size()];
        const phase when = phase_cycle[static_cast<std::size_t>(i) % phase_cycle.size()];
        const bool from_start = when == phase::start_up;
        const nanoseconds delay = moment_in(when, spans, random);
        SCOPED_TRACE("moment " + std::to_string(i) + ": " + strsignal(signal_number) + " " +
                     std::to_string(delay.count() / 1000) + " us after " +
                     (from_start ? "the start" : "the first file's creation"));
        fs::remove_all(out);
        fs::create_directory(out);

        const folder_watch created(out, IN_CREATE);
        timespec from = monotonic_now();
        const pid_t child = start_program(p.program, arguments(p), dir.path());
        if (!from_start) {
            ASSERT_TRUE(wait_for_first_file(created)) << "no file within a minute";
            from = monotonic_now();
        }
        const timespec wake = after(from, delay);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
        }
        // A child that has already ended stays a zombie until waited for, so
        // kill cannot fail; the signal then has no effect.
        ASSERT_EQ(kill(child, signal_number), 0) << std::strerror(errno);
        const timespec killed = monotonic_now();
        const int status = wait_program(child);

        const std::map<std::string, bytes> left = files_in(out);
        const std::size_t finished = left.size();
        ASSERT_LE(finished, clean.order.size());
        // Exactly the first files of the clean run, each whole.
        for (std::size_t k = 0; k < finished; ++k) {
            const std::string& name = clean.order[k];
            const auto found = left.find(name);
            ASSERT_NE(found, left.end())
                << name << " is missing, yet " << finished << " files were left";
            EXPECT_TRUE(found->second == clean.files.at(name))
                << name << ": " << found->second.size() << " bytes, the clean run wrote "
                << clean.files.at(name).size();
        }
        if (when == phase::writing && finished == clean.order.size()) {
            const nanoseconds took((std::int64_t{killed.tv_sec} - from.tv_sec) * 1000000000 +
                                   killed.tv_nsec - from.tv_nsec);
            spans.writing = std::min(spans.writing, took);
        }
        if (WIFEXITED(status)) {
            // The signal came after the program had ended.
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(finished, clean.order.size());
            ++landings[landing::after_end];
            continue;
        }
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), signal_number) << strsignal(WTERMSIG(status));
        ++landings[finished == 0                   ? landing::before_first_file
                   : finished < clean.order.size() ? landing::mid_run
                                                   : landing::after_last_file];
    }
    std::printf(
        "%s: %d moments (clean run: start-up %lld us, writing %lld us, at last %lld us, "
        "ending %lld us): %d before the first file, %d mid-run, %d after the last file, "
        "%d after the end\n",
        p.what, p.moments, static_cast<long long>(clean.phases.start_up.count() / 1000),
        static_cast<long long>(clean.phases.writing.count() / 1000),
        static_cast<long long>(spans.writing.count() / 1000),
        static_cast<long long>(clean.phases.ending.count() / 1000),
        landings[landing::before_first_file], landings[landing::mid_run],
        landings[landing::after_last_file], landings[landing::after_end]);
    if (testing::Test::HasFailure()) return;
    EXPECT_GE(2 * landings[landing::mid_run], p.moments)
        << "fewer than half of the moments interrupted the writing of the " << clean.order.size()
        << " files";
}

TEST(InterruptedRun, LevelPicturesAreWholeOrAbsentWheneverTheSignalLands) {
    interrupt_at_random_moments({"vlatlas", vlatlas_path, "vlatlas.bmp", 20, {}, 100});
}

TEST(InterruptedRun, RoomPicturesMapsAndTilesetsAreWholeOrAbsentWheneverTheSignalLands) {
    interrupt_at_random_moments(
        {"vlchamber --png --tiled", vlchamber_path, "vlchamber.bmp", 16, {"--png", "--tiled"}, 20});
}

// A signal ignored when the program starts stays ignored: the run goes on to
// its end and writes every file.
TEST(InterruptedRun, AnIgnoredHangUpLetsTheRunFinish) {
    const interrupted_program p{"vlatlas", vlatlas_path, "vlatlas.bmp", 20, {}, 1};
    temp_dir dir;
    prepare_folder(p, dir.path());
    const clean_run clean = run_clean(p, dir.path(), 1);
    ASSERT_FALSE(testing::Test::HasFailure());
    const fs::path out = dir / "out";
    fs::remove_all(out);
    fs::create_directory(out);
    const pid_t child = start_program(p.program, arguments(p), dir.path(), {SIGHUP});
    // Hang-ups every 2 ms, from the start to the end of what the clean run took.
    const clock::time_point start = clock::now();
    const run_phases& took = clean.phases;
    while (clock::now() - start < took.start_up + took.writing + took.ending) {
        kill(child, SIGHUP);
        usleep(2000);
    }
    const int status = wait_program(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(files_in(out) == clean.files);
}

}  // namespace
}  // namespace vl::test
