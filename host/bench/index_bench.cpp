// File index speed and memory against the system's tools, in one run on one machine:
//   - a full rebuild of a generated tree of 200,000 files in 20,000 folders against
//     `find <tree> -printf '%s %T@ %p\n' >/dev/null` (warm page cache for both);
//   - `files_index_search` p50/p99 over 20 substring queries on that tree and on a tree of
//     1,000,000 entries, against plocate (-b -i -l 100) with its own database over the same tree;
//   - the index's memory for the 1,000,000-entry tree, in bytes per entry.
// The trees are generated once under $DROVANTA_BENCH_DIR (default /var/tmp/drovanta-index-bench)
// and reused. Run with `make bench` or build-*/bench/index_bench; never part of the tests.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <time.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "index/index.h"
#include "index/added.h"
#include "lib/services.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace index = drovanta_projects::index;
using Clock = std::chrono::steady_clock;

const char* const kWords[] = {"Angebot", "Rechnung", "Bauplan", "Grundriss", "Protokoll", "Vertrag", "Foto",
                              "Ansicht", "Schnitt", "Detail", "Statik", "Kosten", "Termin", "Planung", "Entwurf",
                              "Bestand", "Aufmaß", "Leistung", "Nachtrag", "Abnahme", "Mängel", "Skizze",
                              "Übersicht", "Straße", "Gebäude", "Fassade", "Dach", "Keller", "Heizung", "Elektro"};
const char* const kExt[] = {".pdf", ".docx", ".xlsx", ".dwg", ".jpg", ".txt", ".msg", ".png"};

fs::path bench_dir() {
    const char* d = std::getenv("DROVANTA_BENCH_DIR");
    return d ? fs::path(d) : fs::path("/var/tmp/drovanta-index-bench");
}

std::string name_for(std::mt19937& rng, int serial) {
    std::uniform_int_distribution<int> w(0, std::size(kWords) - 1), e(0, std::size(kExt) - 1), y(2015, 2026);
    std::string n = kWords[w(rng)];
    n += rng() % 2 ? "_" : " ";
    n += kWords[w(rng)];
    n += "_" + std::to_string(y(rng)) + "_" + std::to_string(serial) + kExt[e(rng)];
    return n;
}

// A tree of `folders` folders (ten per parent at most, three levels) and `files` files spread
// over them; made once, marked with a file outside the tree.
fs::path make_tree(const std::string& label, int folders, int files) {
    fs::path root = bench_dir() / label;
    fs::path mark = bench_dir() / (label + ".done");
    if (fs::exists(mark)) return root;
    fs::remove_all(root);
    std::mt19937 rng(42);
    std::vector<fs::path> dirs;
    dirs.reserve(folders);
    for (int i = 0; i < folders; ++i) {
        fs::path parent = i < 20 ? root : dirs[static_cast<std::size_t>(rng() % std::min<std::size_t>(dirs.size(), i / 2 + 20))];
        fs::path d = parent / (std::string(kWords[rng() % std::size(kWords)]) + " " + std::to_string(i));
        fs::create_directories(d);
        dirs.push_back(d);
    }
    for (int i = 0; i < files; ++i) {
        fs::path f = dirs[static_cast<std::size_t>(i) % dirs.size()] / name_for(rng, i);
        int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (i % 7 == 0) (void)!::write(fd, "content", 7);
            ::close(fd);
        }
    }
    std::ofstream(mark) << "done\n";
    return root;
}

// Runs a program to its end with its output discarded; answers the wall time in microseconds.
double run_us(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// 20 substrings of names of the tree, from whole words to short pieces.
std::vector<std::string> queries() {
    return {"bauplan", "rechnung 2024", "grundriss", "protokoll_2019", "straße", "vertrag", "foto",
            "schnitt_20", "statik", "aufmass", "leistung", "nachtrag", "abnahme", "mangel",
            "ubersicht", "fassade", "keller 2", "heizung", "elektro", "_12345"};
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t i = static_cast<std::size_t>(p * (v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

struct Tree {
    fs::path root;
    std::shared_ptr<index::FileIndex> idx;
    std::string place;
    fs::path db;
    std::size_t entries = 0;
};

Tree& tree(const std::string& label, int folders, int files) {
    static std::map<std::string, Tree> trees;
    auto it = trees.find(label);
    if (it != trees.end()) return it->second;
    Tree t;
    t.root = make_tree(label, folders, files);
    t.entries = static_cast<std::size_t>(folders) + static_cast<std::size_t>(files);
    auto layout = std::make_shared<const places::Layout>(
        places::Layout::with({{"root:" + label, t.root.string()}}, places::real_path, false));
    t.place = layout->places.front().id;
    t.idx = index::FileIndex::create(std::nullopt);
    t.idx->set_layout(layout);
    t.idx->wait_builds();
    t.db = bench_dir() / (label + ".plocate.db");
    if (!fs::exists(t.db))
        run_us({"updatedb", "-l", "0", "--prunepaths", "", "--prunenames", "", "--prunefs", "", "-U", t.root.string(),
                "-o", t.db.string()});
    return trees.emplace(label, std::move(t)).first->second;
}

struct Results {
    std::map<std::string, double> us;
} results;

cmd::Answer search_command(const std::string& q) {
    static const cmd::Row* row = [] {
        for (const auto& r : index::commands())
            if (r.name == "files_index_search") return &r;
        return static_cast<const cmd::Row*>(nullptr);
    }();
    cmd::Request req{"files_index_search", cmd::Json{{"query", q}}, {}, "main"};
    cmd::Call c(req);
    return row->handler(c);
}

void BM_RebuildIndex(benchmark::State& state) {
    Tree& t = tree("t200k", 20000, 200000);
    std::vector<double> times;
    for (auto _ : state) {
        auto t0 = Clock::now();
        t.idx->refresh_place(t.place, std::nullopt);
        t.idx->wait_builds();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    results.us["rebuild"] = percentile(times, 0.5);
    state.counters["median_ms"] = results.us["rebuild"] / 1000;
}

void BM_FirstBuild(benchmark::State& state) {
    Tree& t = tree("t200k", 20000, 200000);
    std::vector<double> times;
    for (auto _ : state) {
        std::atomic<std::uint64_t> progress{0};
        auto t0 = Clock::now();
        auto built = index::build_counted(t.root.string(), {}, nullptr, progress);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        benchmark::DoNotOptimize(built);
    }
    results.us["build"] = percentile(times, 0.5);
    state.counters["median_ms"] = results.us["build"] / 1000;
}

void BM_Find(benchmark::State& state) {
    Tree& t = tree("t200k", 20000, 200000);
    std::vector<double> times;
    std::string cmd = "find '" + t.root.string() + "' -printf '%s %T@ %p\\n' >/dev/null";
    for (auto _ : state) times.push_back(run_us({"/bin/sh", "-c", cmd}));
    results.us["find"] = percentile(times, 0.5);
    state.counters["median_ms"] = results.us["find"] / 1000;
}

void search_bench(benchmark::State& state, const std::string& label, int folders, int files, bool plocate) {
    Tree& t = tree(label, folders, files);
    services::add(t.idx);
    std::vector<double> times;
    for (auto _ : state) {
        for (const auto& q : queries()) {
            double us;
            if (plocate) {
                us = run_us({"plocate", "-b", "-i", "-l", "100", "-d", t.db.string(), q});
            } else {
                auto t0 = Clock::now();
                auto a = search_command(q);
                us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
                benchmark::DoNotOptimize(a);
            }
            times.push_back(us);
        }
    }
    std::string key = label + (plocate ? "_plocate" : "_index");
    results.us[key + "_p50"] = percentile(times, 0.5);
    results.us[key + "_p99"] = percentile(times, 0.99);
    state.counters["p50_us"] = results.us[key + "_p50"];
    state.counters["p99_us"] = results.us[key + "_p99"];
    if (!plocate) {
        std::size_t bytes = t.idx->memory_bytes();
        results.us[label + "_bytes_per_entry"] = static_cast<double>(bytes) / static_cast<double>(t.entries);
        state.counters["bytes_per_entry"] = results.us[label + "_bytes_per_entry"];
    }
}

}  // namespace

BENCHMARK(BM_Find)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstBuild)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildIndex)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search_bench, index_200k, std::string("t200k"), 20000, 200000, false)->Iterations(10);
BENCHMARK_CAPTURE(search_bench, plocate_200k, std::string("t200k"), 20000, 200000, true)->Iterations(10);
BENCHMARK_CAPTURE(search_bench, index_1m, std::string("t1m"), 50000, 950000, false)->Iterations(10);
BENCHMARK_CAPTURE(search_bench, plocate_1m, std::string("t1m"), 50000, 950000, true)->Iterations(10);

// With DROVANTA_BENCH_DETAIL set: each query's hit counts and median time on the 1M tree, to
// see where the time goes.
void detail() {
    Tree& t = tree("t1m", 50000, 950000);
    for (const auto& q : queries()) {
        std::vector<double> us, cpu;
        index::Hits h;
        const int reps = std::getenv("DROVANTA_BENCH_REPS") ? std::atoi(std::getenv("DROVANTA_BENCH_REPS")) : 7;
        for (int i = 0; i < reps; ++i) {
            timespec c0{}, c1{};
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
            auto t0 = Clock::now();
            h = t.idx->search(q, {}, 100);
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
            cpu.push_back((c1.tv_sec - c0.tv_sec) * 1e6 + (c1.tv_nsec - c0.tv_nsec) / 1e3);
        }
        std::printf("  %-16s total %8llu  median %8.0f us wall, %8.0f us processor time\n", q.c_str(),
                    static_cast<unsigned long long>(h.total), percentile(us, 0.5), percentile(cpu, 0.5));
    }
}

int main(int argc, char** argv) {
    if (std::getenv("DROVANTA_BENCH_DETAIL")) {
        detail();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& r = results.us;
    auto ratio = [&](const char* a, const char* b) { return r.count(a) && r.count(b) && r[b] > 0 ? r[a] / r[b] : 0.0; };
    std::printf("\nFile index against find and plocate (one run, this machine):\n");
    std::printf("  rebuild of 200k files / 20k folders: %.1f ms, first build %.1f ms, find %.1f ms: rebuild/find %.2f, build/find %.2f\n",
                r["rebuild"] / 1000, r["build"] / 1000, r["find"] / 1000, ratio("rebuild", "find"), ratio("build", "find"));
    for (const char* label : {"t200k", "t1m"}) {
        std::string i = std::string(label) + "_index", p = std::string(label) + "_plocate";
        std::printf("  search %s: index p50 %.0f us p99 %.0f us; plocate p50 %.0f us p99 %.0f us: p50 ratio %.2f, p99 ratio %.2f\n",
                    label, r[i + "_p50"], r[i + "_p99"], r[p + "_p50"], r[p + "_p99"], ratio((i + "_p50").c_str(), (p + "_p50").c_str()),
                    ratio((i + "_p99").c_str(), (p + "_p99").c_str()));
    }
    std::printf("  index memory, 1,000,000 entries: %.1f bytes per entry\n", r["t1m_bytes_per_entry"]);
    return 0;
}
