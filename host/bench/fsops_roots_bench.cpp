// One file operation with 200 registered roots against the same operation with 1 root: the
// roots are resolved once per registration, so the count of roots must not show in an
// operation's time (goal: ratio at most 1.2). Samples of both setups are taken interleaved, one
// after the other (in alternating order), and reported as p50 and p99 with their ratios (200 roots / 1 root).
//
// Run: ninja -C build fsops_roots_bench && build/bench/fsops_roots_bench
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "fsops/commands.h"
#include "fsops/ops.h"
#include "fsops/roots.h"
#include "bench_support.h"
#include "fsops/trash.h"

namespace {

using bench_support::percentile;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Tree {
    fs::path dir = fs::temp_directory_path() / ("drovanta-roots-bench-" + std::to_string(::getpid()));
    Tree() {
        for (int i = 0; i < 200; ++i) fs::create_directories(dir / ("r" + std::to_string(i)) / "Plan");
        std::ofstream(dir / "r100" / "Plan" / "a.txt") << "a small file";
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

template <class Op>
void interleaved(benchmark::State& state, Op op) {
    static Tree tree;
    std::map<std::string, std::string> many;
    for (int i = 0; i < 200; ++i) many["root:p" + std::to_string(i)] = (tree.dir / ("r" + std::to_string(i))).native();
    fsops::Roots one_root, all_roots;
    one_root.set_with({{"root:p100", (tree.dir / "r100").native()}}, {});
    all_roots.set_with(many, {});
    const std::string target = (tree.dir / "r100" / "Plan").native();

    std::vector<double> one, all;
    for (auto _ : state) {
        for (int i = 0; i < 4000; ++i) {
            // Which setup goes first alternates, so that neither always meets the cache or the
            // scheduler in the state the other left.
            const bool one_first = i % 2 == 0;
            const fsops::Roots& first = one_first ? one_root : all_roots;
            const fsops::Roots& second = one_first ? all_roots : one_root;
            auto t0 = Clock::now();
            op(first, target);
            auto t1 = Clock::now();
            op(second, target);
            auto t2 = Clock::now();
            const double a = std::chrono::duration<double, std::micro>(t1 - t0).count();
            const double b = std::chrono::duration<double, std::micro>(t2 - t1).count();
            one.push_back(one_first ? a : b);
            all.push_back(one_first ? b : a);
        }
    }
    const double p50_1 = percentile(one, 0.5), p99_1 = percentile(one, 0.99);
    const double p50_200 = percentile(all, 0.5), p99_200 = percentile(all, 0.99);
    state.counters["one_root_p50_us"] = p50_1;
    state.counters["one_root_p99_us"] = p99_1;
    state.counters["roots200_p50_us"] = p50_200;
    state.counters["roots200_p99_us"] = p99_200;
    state.counters["ratio_p50"] = p50_200 / p50_1;
    state.counters["ratio_p99"] = p99_200 / p99_1;
}

// `files_read` of a small file.
void BM_ReadWith200RootsVs1(benchmark::State& state) {
    interleaved(state, [](const fsops::Roots& roots, const std::string& dir) {
        benchmark::DoNotOptimize(fsops::read_inside(roots, dir + "/a.txt"));
    });
}
BENCHMARK(BM_ReadWith200RootsVs1)->Iterations(1)->Unit(benchmark::kMillisecond);

// A `files_apply` mkdir of a folder that exists, under every refusal rule.
void BM_MkdirWith200RootsVs1(benchmark::State& state) {
    auto trash = std::make_shared<fsops::Trash>(fs::temp_directory_path() / "drovanta-roots-bench-trash.json");
    fsops::Op op;
    op.kind = fsops::Op::Kind::mkdir;
    interleaved(state, [&](const fsops::Roots& roots, const std::string& dir) {
        op.path = dir;
        bool purged = false;
        benchmark::DoNotOptimize(fsops::run_op(op, roots, *trash, false, {}, purged));
    });
}
BENCHMARK(BM_MkdirWith200RootsVs1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
