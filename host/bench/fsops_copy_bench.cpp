// The file operations' copy against `cp -r` of the same tree: one large file (the chunked way)
// and a folder of 10,000 small files (the whole-file way). Each iteration copies with both and
// reports the times and their ratios (ours / cp; below 1 is faster than cp). The large copy
// flushes its file to the disk before it answers and cp does not, so `ratio_vs_cp_sync` also
// compares against cp followed by a flush of the same data.
//
// Run: ninja -C build fsops_copy_bench && build/bench/fsops_copy_bench
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "fsops/paths.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path workdir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("drovanta-copy-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Removes the bench folder when the program ends (made first, so it outlives this object).
struct Cleanup {
    fs::path dir = workdir();
    ~Cleanup() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
} cleanup;

void fill(const fs::path& p, std::size_t size, unsigned seed) {
    std::vector<char> buf(std::min<std::size_t>(size, 1 << 20));
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<char>((i * 131 + seed) & 0xff);
    std::ofstream out(p, std::ios::binary);
    for (std::size_t left = size; left > 0;) {
        std::size_t n = std::min(left, buf.size());
        out.write(buf.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

const fs::path& large_source() {
    static const fs::path p = [] {
        fs::path f = workdir() / "large.bin";
        fill(f, 512u << 20, 7);
        return f;
    }();
    return p;
}

const fs::path& tree_source() {
    static const fs::path p = [] {
        fs::path t = workdir() / "tree";
        for (int d = 0; d < 100; ++d)
            for (int f = 0; f < 100; ++f) {
                fs::path dir = t / ("d" + std::to_string(d));
                fs::create_directories(dir);
                fill(dir / ("f" + std::to_string(f) + ".txt"), 2048 + static_cast<std::size_t>(f) * 17, f);
            }
        return t;
    }();
    return p;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void compare(benchmark::State& state, const fs::path& source) {
    const fs::path ours = workdir() / "ours";
    const fs::path theirs = workdir() / "theirs";
    double ours_total = 0, cp_total = 0, cp_sync_total = 0;
    for (auto _ : state) {
        fs::remove_all(ours);
        fs::remove_all(theirs);
        ::sync();
        auto t0 = Clock::now();
        auto status = fsops::copy_recursive(source, ours);
        double ours_s = seconds_since(t0);
        if (!status.ok()) {
            state.SkipWithError(status.error().text.c_str());
            break;
        }
        ::sync();
        auto t1 = Clock::now();
        std::string cmd = "cp -r '" + source.native() + "' '" + theirs.native() + "'";
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("cp -r failed");
            break;
        }
        double cp_s = seconds_since(t1);
        ::sync();
        double cp_sync_s = seconds_since(t1);
        state.SetIterationTime(ours_s);
        ours_total += ours_s;
        cp_total += cp_s;
        cp_sync_total += cp_sync_s;
    }
    if (cp_total > 0) {
        state.counters["ours_ms"] = benchmark::Counter(ours_total * 1000, benchmark::Counter::kAvgIterations);
        state.counters["cp_ms"] = benchmark::Counter(cp_total * 1000, benchmark::Counter::kAvgIterations);
        state.counters["ratio_vs_cp"] = ours_total / cp_total;
        state.counters["ratio_vs_cp_sync"] = ours_total / cp_sync_total;
    }
    fs::remove_all(ours);
    fs::remove_all(theirs);
}

void BM_CopyLargeFile(benchmark::State& state) { compare(state, large_source()); }
void BM_CopyTenThousandFiles(benchmark::State& state) { compare(state, tree_source()); }

BENCHMARK(BM_CopyLargeFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CopyTenThousandFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
