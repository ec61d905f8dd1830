// Micro-benchmarks of the hot paths: reading a sheet, converting a 24-bit
// picture to room_palette indices (beside the plain per-pixel linear search it
// replaces), composing a room with every trick option and composing a level.
//
// Workloads are random but seeded, so every run measures the same work. At the
// end the program prints how much faster convert_bit_count is than the linear
// search on the same picture.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apple_containers.hpp"
#include "atlas.hpp"
#include "bitmap.hpp"
#include "catalogue.hpp"
#include "colour.hpp"
#include "compositor.hpp"
#include "diskimage.hpp"
#include "file.hpp"
#include "options.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

bytes random_bytes(std::size_t count, unsigned seed, int high = 255) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(0, high);
    bytes out(count);
    for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(value(rng));
    return out;
}

using vl::file_handle;

// A whole bitmap file in memory: random pixels, random palette for 8 bits.
bytes bitmap_bytes(int width, int height, int bits) {
    const std::optional<vl::bitmap_info> info = vl::init_bitmap_header(
        static_cast<std::uint32_t>(width), height, static_cast<std::uint16_t>(bits));
    if (!info) return {};
    const bytes palette = bits == 8 ? random_bytes(1024, 1) : bytes{};
    const bytes pixels =
        random_bytes(static_cast<std::size_t>(width) * height * vl::bytes_per_pixel(bits), 2);
    file_handle file(std::tmpfile());
    if (!file || !vl::write_bitmap(file.get(), *info, palette, pixels)) return {};
    bytes content(info->file_length);
    std::rewind(file.get());
    if (std::fread(content.data(), 1, content.size(), file.get()) != content.size()) return {};
    return content;
}

// read_bitmap as the programs call it: a fresh palette and pixel buffer per sheet.
void BM_read_bitmap(benchmark::State& state) {
    const int cell = static_cast<int>(state.range(0));
    const int bits = static_cast<int>(state.range(1));
    bytes content = bitmap_bytes(16 * cell, 20 * cell, bits);
    if (content.empty()) return state.SkipWithError("no bitmap");
    for (auto _ : state) {
        file_handle file(fmemopen(content.data(), content.size(), "rb"));
        const vl::result<vl::bitmap_picture> picture = vl::read_bitmap(file.get());
        if (!picture) return state.SkipWithError("read_bitmap failed");
        benchmark::DoNotOptimize(picture->pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_read_bitmap)->ArgNames({"cell", "bits"})->Args({16, 8})->Args({64, 24});

// 1024 x 1024 pixels, every channel random: nearly every pixel a new colour.
constexpr int picture_side = 1024;

const bytes& random_picture() {
    static const bytes picture = random_bytes(3 * picture_side * picture_side, 3);
    return picture;
}

// The conversion before the fast search: one full palette scan per pixel.
void linear_convert(const bytes& source, bytes& target) {
    const std::size_t pixels = source.size() / 3;
    target.resize(pixels);
    for (std::size_t p = 0; p < pixels; ++p)
        target[p] = static_cast<std::uint8_t>(vl::nearest_color(
            source[3 * p + 2], source[3 * p + 1], source[3 * p], vl::room_palette, 256));
}

bool fast_convert(const bytes& source, bytes& target) {
    auto converted =
        vl::convert_bit_count(picture_side, picture_side, 24, {}, source, 8, vl::room_palette);
    if (!converted) return false;
    target = std::move(*converted);
    return true;
}

void BM_convert_24_to_8_linear(benchmark::State& state) {
    const bytes& source = random_picture();
    bytes target;
    for (auto _ : state) {
        linear_convert(source, target);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(state.iterations() * picture_side * picture_side);
}
BENCHMARK(BM_convert_24_to_8_linear)->Unit(benchmark::kMillisecond);

void BM_convert_24_to_8_fast(benchmark::State& state) {
    const bytes& source = random_picture();
    bytes fast, plain;
    linear_convert(source, plain);
    if (!fast_convert(source, fast) || fast != plain)
        return state.SkipWithError("convert_bit_count differs from the linear search");
    for (auto _ : state) {
        fast_convert(source, fast);
        benchmark::DoNotOptimize(fast.data());
    }
    state.SetItemsProcessed(state.iterations() * picture_side * picture_side);
}
BENCHMARK(BM_convert_24_to_8_fast)->Unit(benchmark::kMillisecond);

// A room record with everything in play: random tiles, four triggers with
// targets inside the room, sixteen enemies and a party for every entrance.
void fill_room_record(std::span<std::uint8_t> record, std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255), pos(0, 10), object(128, 255);
    for (std::uint8_t& b : record) b = static_cast<std::uint8_t>(byte(rng));
    auto cell = [&] { return static_cast<std::uint8_t>(pos(rng) * 16 + pos(rng)); };
    for (std::size_t k = 0; k < 4; ++k) {
        record[vl::record_triggers + 4 * k] = static_cast<std::uint8_t>(byte(rng));
        record[vl::record_triggers + 4 * k + 1] = static_cast<std::uint8_t>(cell() | 1);
        record[vl::record_triggers + 4 * k + 2] = cell();
        record[vl::record_triggers + 4 * k + 3] = cell();
    }
    for (std::size_t slot = 0; slot < 16; ++slot) {
        record[vl::record_monster_tiles + slot] = static_cast<std::uint8_t>(object(rng));
        record[vl::record_monster_columns + slot] = static_cast<std::uint8_t>(pos(rng));
    }
    // Rows of the monsters share bytes with the party of direction 0 (unused).
    for (std::size_t at = vl::record_party; at < vl::record_tiles; ++at)
        record[at] = static_cast<std::uint8_t>(pos(rng) + (at == vl::record_party + 16));
}

struct room_workload {
    std::vector<std::uint8_t> room_data = std::vector<std::uint8_t>(vl::room_data_size);
    vl::render_options options;
    bytes shapes, mask, dimmed_pixels;
    vl::dimmed_cells dimmed;
    vl::room_sheets sheets;
    std::vector<std::pair<const vl::room_entry*, vl::room_record>> rooms;
    vl::room_canvas canvas;
};

std::unique_ptr<room_workload> make_room_workload(int cell, bool with_mask) {
    auto work = std::make_unique<room_workload>();
    std::mt19937 rng(4);
    for (std::size_t at = 0; at < vl::room_data_size; at += vl::room_record_size)
        fill_room_record(std::span(work->room_data).subspan(at, vl::room_record_size), rng);
    const std::vector<std::string_view> args = {"--trick",
                                                "--enemy",
                                                "--north",
                                                "--half-tone",
                                                "--switch-tile-border",
                                                "--change-tile-bg-mesh"};
    const vl::command_line_result<vl::render_options> options = vl::parse_render_options(args);
    if (!options) return nullptr;
    work->options = *options;
    const std::size_t sheet = 256 * static_cast<std::size_t>(cell) * cell;
    work->shapes = random_bytes(sheet, 5);
    if (with_mask) work->mask = random_bytes(sheet, 6, 1);
    work->sheets.shapes = work->shapes;
    work->sheets.mask = work->mask;
    work->sheets.cell_width = cell;
    work->sheets.cell_height = cell;
    work->sheets.marker_color = {226, 226, 226, 228, 228, 228};
    // As the run does for "--half-tone": cells dimmed as pictures take them.
    work->dimmed_pixels.resize(sheet);
    work->dimmed.pixels = work->dimmed_pixels;
    work->sheets.dimmed = &work->dimmed;
    const std::span<const std::uint8_t, vl::room_data_size> data(work->room_data.data(),
                                                                 vl::room_data_size);
    for (const vl::room_entry& row : vl::room_catalogue)
        if (auto record = vl::select_room(row, work->options, data))
            work->rooms.emplace_back(&row, *record);
    vl::result<vl::room_canvas> canvas = vl::make_room_canvas(work->sheets);
    if (!canvas || canvas->file.bytes.empty()) return nullptr;
    work->canvas = std::move(*canvas);
    return work;
}

// One room per iteration, cycling through every room a trick run draws, composed
// in place in one canvas as the run composes them.
void BM_compose_room_all_tricks(benchmark::State& state) {
    const int cell = static_cast<int>(state.range(0));
    const auto work = make_room_workload(cell, state.range(1) != 0);
    if (!work || work->rooms.empty()) return state.SkipWithError("no rooms selected");
    vl::phantom_generator phantom(7);
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& [row, record] = work->rooms[next];
        next = next + 1 == work->rooms.size() ? 0 : next + 1;
        vl::compose_room(*row, record, work->options, work->sheets, work->canvas, phantom);
        benchmark::DoNotOptimize(work->canvas.file.bytes.data());
    }
    const std::size_t pixels = work->canvas.file.width * work->canvas.file.height;
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
}
BENCHMARK(BM_compose_room_all_tricks)->ArgNames({"cell", "mask"})->Args({16, 0})->Args({64, 1});

// save_bitmap_image against the least it can cost: the same bytes, already in file
// order, in one fwrite. Both write to /dev/null, which leaves the program's
// own part of the cost: writing to a real file adds the same for both, and
// rewriting one file again and again costs much more than writing new ones.
constexpr const char* null_file = "/dev/null";

void BM_write_room(benchmark::State& state) {
    const int cell = static_cast<int>(state.range(0));
    vl::room_sheets sheets;
    sheets.cell_width = cell;
    sheets.cell_height = cell;
    // As the run writes: a picture composed in place in its file, in one fwrite.
    vl::result<vl::room_canvas> canvas = vl::make_room_canvas(sheets);
    if (!canvas || canvas->file.bytes.empty()) return state.SkipWithError("no picture");
    vl::bitmap_image& picture = canvas->file;
    const bytes image = random_bytes(121 * static_cast<std::size_t>(cell) * cell, 10);
    for (std::size_t y = 0; y < picture.height; ++y)
        std::memcpy(picture.row(y), image.data() + y * picture.width, picture.width);
    for (auto _ : state)
        if (!vl::save_bitmap_image(null_file, picture))
            return state.SkipWithError("save_bitmap_image failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_write_room)->ArgName("cell")->Arg(16)->Arg(64);

void BM_write_floor(benchmark::State& state) {
    const int cell = static_cast<int>(state.range(0));
    const bytes content = random_bytes(1078 + 121 * static_cast<std::size_t>(cell) * cell, 11);
    for (auto _ : state) {
        file_handle file(std::fopen(null_file, "wb"));
        if (!file || std::fwrite(content.data(), 1, content.size(), file.get()) != content.size())
            return state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_write_floor)->ArgName("cell")->Arg(16)->Arg(64);

// One level per iteration, cycling through all 64.
void BM_compose_level(benchmark::State& state) {
    vl::sheet_geometry geometry;
    geometry.cell_width = static_cast<int>(state.range(0));
    geometry.cell_height = geometry.cell_width;
    geometry.bit_count = static_cast<int>(state.range(1));
    geometry.pixel_bytes = vl::bytes_per_pixel(geometry.bit_count);
    const std::size_t cell_bytes =
        static_cast<std::size_t>(geometry.cell_width) * geometry.cell_height * geometry.pixel_bytes;
    const bytes sheet = random_bytes(cell_bytes * 16 * 20, 8);
    const bytes levels = random_bytes(vl::level_data_size, 9);
    const std::optional<vl::bitmap_info> info = vl::init_bitmap_header(
        static_cast<std::uint32_t>(geometry.cell_width * 8), geometry.cell_height * 8,
        static_cast<std::uint16_t>(geometry.bit_count));
    if (!info) return state.SkipWithError("no picture");
    vl::result<vl::bitmap_image> made = vl::make_bitmap_image(*info, {});
    if (!made) return state.SkipWithError("no picture");
    vl::bitmap_image& image = *made;
    int next = 0;
    for (auto _ : state) {
        const int dungeon = next / 8, level = next % 8;
        next = (next + 1) % 64;
        const std::span<const std::uint8_t, 64> map(levels.data() + 64 * (8 * dungeon + level), 64);
        vl::compose_level(sheet, geometry, dungeon, level, map, image);
        benchmark::DoNotOptimize(image.bytes.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.bytes.size()));
}
BENCHMARK(BM_compose_level)->ArgNames({"cell", "bits"})->Args({16, 8})->Args({64, 24});

// The console report, plus the speed-up of the fast conversion at the end,
// from CPU times, which other work on a shared machine disturbs less.
// Unwrapping a whole 35-track WOZ 2 (CRC32, bit streams to nibbles, 560
// sectors of GCR) as the programs do: the file's bytes in, the DOS-order image
// out. The disk is random, so every sector's data differs.
void BM_open_woz(benchmark::State& state) {
    const bytes disk = random_bytes(vl::apple_image_size, 7);
    const bytes woz = vl::diskimg::write_woz(disk, vl::diskimg::woz_version::woz2);
    const auto once = vl::open_disk_image(woz, vl::disk_family::apple_525, "bench.woz");
    if (!once || once->front().bytes != disk) {
        state.SkipWithError("the WOZ did not decode to its disk");
        return;
    }
    for (auto _ : state) {
        auto image = vl::open_disk_image(woz, vl::disk_family::apple_525, "bench.woz");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_open_woz)->Unit(benchmark::kMicrosecond);

class speedup_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto linear = times_.find("BM_convert_24_to_8_linear");
        const auto fast = times_.find("BM_convert_24_to_8_fast");
        if (linear != times_.end() && fast != times_.end() && fast->second > 0)
            std::printf(
                "convert_bit_count 24 -> 8 bits, 1024 x 1024 random colours: %.1f x faster than "
                "the per-pixel linear search (same output)\n",
                linear->second / fast->second);
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    speedup_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
