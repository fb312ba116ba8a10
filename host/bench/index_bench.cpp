// File index speed and memory against the system's tools and against itself, in one run on one
// machine:
//   - a full rebuild and a first build of a generated tree of 200,000 files in 20,000 folders
//     and of one of 1,000,000 entries against `find <tree> -printf '%s %T@ %p\n' >/dev/null`
//     (warm page cache for all), interleaved; with DROVANTA_BENCH_AGAINST=<another build of this
//     benchmark> also that build's rebuild and first build of the same tree, in its own process
//     and in the same rounds, so that an earlier index is compared under the same load;
//   - `files_index_search` p50/p99 per query class (broad, medium, selective, no hit) on that
//     tree and on a tree of 1,000,000 entries, interleaved with plocate (-b -i -l 100) on its own
//     database over the same tree and with `plocate --version`: plocate's own work is its whole
//     run less the --version run;
//   - the index's memory for the 1,000,000-entry tree, in bytes per entry (its own count and
//     the growth of the process's resident memory);
//   - `files_index_status` while a tree of 100,000 folders is moved into a root and read, against
//     the same calls at rest;
//   - a name look-up that misses in a folder of 100,000 entries against one that hits.
// The trees are generated once under $DROVANTA_BENCH_DIR (default /var/tmp/drovanta-index-bench)
// and reused. Run with `make bench` or build-*/bench/index_bench; never part of the tests.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <time.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "index/index.h"
#include "index/build.h"
#include "index/added.h"
#include "bench_support.h"
#include "lib/services.h"

extern char** environ;

namespace {

using bench_support::percentile;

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

// A tree of `count` empty folders (a hundred per parent) below bench_dir()/label, made once.
fs::path make_folders(const std::string& label, int count) {
    fs::path root = bench_dir() / label;
    fs::path mark = bench_dir() / (label + ".done");
    if (fs::exists(mark)) return root;
    fs::remove_all(root);
    for (int i = 0; i < count; ++i) fs::create_directories(root / ("Gruppe " + std::to_string(i / 100)) / ("Ordner " + std::to_string(i)));
    std::ofstream(mark) << "done\n";
    return root;
}

// A root holding one folder `folder` of `count` empty files "Datei <n>.txt", made once.
fs::path make_files(const std::string& label, const std::string& folder, int count) {
    fs::path root = bench_dir() / label;
    fs::path mark = bench_dir() / (label + ".done");
    if (fs::exists(mark)) return root;
    fs::remove_all(root);
    fs::create_directories(root / folder);
    for (int i = 0; i < count; ++i) {
        int fd = ::open((root / folder / ("Datei " + std::to_string(i) + ".txt")).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    std::ofstream(mark) << "done\n";
    return root;
}

// The process's resident memory in bytes.
double rss_bytes() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// Runs a program to its end with its output discarded; answers the wall time in microseconds.
double run_us(const std::vector<std::string>& argv) {
    const auto run = bench_support::run_quiet(argv);
    return run.started ? run.ms * 1000 : -1;
}

// Queries by how much of the tree they match: broad (a word of many names), medium (a word and
// a year), selective (a few names) and no hit at all (letters no name holds, or words that no
// name holds together).
struct QueryClass {
    const char* label;
    std::vector<std::string> queries;
};
const std::vector<QueryClass>& query_classes() {
    static const std::vector<QueryClass> classes = {
        {"broad", {"foto", "vertrag", "straße", "elektro", "plan"}},
        {"medium", {"rechnung 2024", "schnitt_20", "keller 2", "protokoll_2019", "aufmass 2017"}},
        {"selective", {"_12345", "bauplan_fassade_2021", "mängel 2016_7", "grundriss detail_2025_99", "abnahme_kosten_2020_1"}},
        {"no-hit", {"zzqx", "qwertz", "xylophon", "abnahme rechnung fassade keller", "statik_2031"}},
    };
    return classes;
}

// plocate's database over the tree `label`, made once.
fs::path plocate_db(const std::string& label, const fs::path& root) {
    fs::path db = bench_dir() / (label + ".plocate.db");
    if (!fs::exists(db))
        run_us({"updatedb", "-l", "0", "--prunepaths", "", "--prunenames", "", "--prunefs", "", "-U", root.string(), "-o",
                db.string()});
    return db;
}

// The search trees with their sizes: 200,000 files in 20,000 folders, and 1,000,000 entries.
struct TreeSize {
    const char* label;
    int folders, files;
};
constexpr TreeSize kSearchTrees[] = {{"t200k", 20000, 200000}, {"t1m", 50000, 950000}};

struct Tree {
    fs::path root;
    std::shared_ptr<index::FileIndex> idx;
    std::string place;
    fs::path db;
    std::size_t entries = 0;
    double rss_growth = 0;  // resident memory the index took on while building the tree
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
    ::malloc_trim(0);
    const double before = rss_bytes();
    t.idx = index::FileIndex::create(std::nullopt);
    t.idx->set_layout(layout);
    t.idx->wait_builds();
    // No trim here: the index gives its build's free memory back itself.
    t.rss_growth = rss_bytes() - before;
    t.db = plocate_db(label, t.root);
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
    cmd::Request req{{}, "files_index_search", cmd::Json{{"query", q}}, {}, "main"};
    cmd::Call c(req);
    return row->handler(c);
}

// One rebuild through the index (as the watchers ask for one) and one first build of the same
// tree (the walk alone), each answering its wall time in microseconds.
double rebuild_us(Tree& t) {
    auto t0 = Clock::now();
    t.idx->refresh_place(t.place, std::nullopt);
    t.idx->wait_builds();
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

double first_build_us(Tree& t) {
    std::atomic<std::uint64_t> progress{0};
    auto t0 = Clock::now();
    auto built = index::build_counted(t.root.string(), {}, nullptr, progress);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(built);
    return us;
}

// Another build of this benchmark (DROVANTA_BENCH_AGAINST), serving rebuilds and first builds
// of one tree from its own process, so that an earlier index runs in the same rounds as this
// one. It answers "ready <resident growth per entry>" once its tree is built, then one wall time
// per request line ("rebuild" or "build").
class Peer {
public:
    Peer(const std::string& program, const std::string& label) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        const std::string serve = "DROVANTA_BENCH_SERVE=" + label;
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("DROVANTA_BENCH_AGAINST=")) env.push_back(*e);
        env.push_back(const_cast<char*>(serve.c_str()));
        env.push_back(nullptr);
        char* args[] = {const_cast<char*>(program.c_str()), nullptr};
        const bool started = posix_spawn(&pid_, program.c_str(), &fa, nullptr, args, env.data()) == 0;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        to_ = ::fdopen(in[1], "w");
        from_ = ::fdopen(out[0], "r");
        if (!started) pid_ = 0;
        char word[16] = {};
        if (!pid_ || std::fscanf(from_, "%15s %lf", word, &rss_per_entry_) != 2 || std::string_view(word) != "ready") pid_ = 0;
    }
    ~Peer() {
        if (to_) std::fclose(to_);
        if (from_) std::fclose(from_);
        if (pid_) ::waitpid(pid_, nullptr, 0);
    }
    bool running() const { return pid_ != 0; }
    double rss_per_entry() const { return rss_per_entry_; }
    double ask(const char* what) {
        double us = -1;
        if (!pid_ || std::fprintf(to_, "%s\n", what) < 0 || std::fflush(to_) != 0 || std::fscanf(from_, "%lf", &us) != 1) {
            std::fprintf(stderr, "index_bench: the peer did not answer %s\n", what);
            std::abort();
        }
        return us;
    }

private:
    pid_t pid_ = 0;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
    double rss_per_entry_ = 0;
};

const TreeSize& tree_size(const std::string& label) {
    for (const auto& s : kSearchTrees)
        if (label == s.label) return s;
    std::fprintf(stderr, "index_bench: no tree %s\n", label.c_str());
    std::abort();
}

// The peer side of `Peer`: serves the tree `label` until its input ends.
int serve_builds(const std::string& label) {
    const TreeSize& size = tree_size(label);
    Tree& t = tree(label, size.folders, size.files);
    std::printf("ready %.3f\n", t.rss_growth / static_cast<double>(t.entries));
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        const std::string_view what(line);
        const double us = what.starts_with("rebuild") ? rebuild_us(t) : first_build_us(t);
        std::printf("%.1f\n", us);
        std::fflush(stdout);
    }
    return 0;
}

// A rebuild, a first build of the same tree, `find`, and `find` at the rebuild's priority
// (nice 19: on a busy machine that, more than the work, decides how long a rebuild takes),
// interleaved: each round runs them in another order (rotated, and reversed every other round),
// so that none always finds the page cache as another left it. With DROVANTA_BENCH_AGAINST the
// rounds also hold that other build's rebuild and first build, and this build's own run in a
// process of the same kind (this program as a peer), so that neither side has the benchmark's
// process to itself.
void rebuild_bench(benchmark::State& state, const std::string& label) {
    const TreeSize& size = tree_size(label);
    std::unique_ptr<Peer> own, peer;
    if (const char* against = std::getenv("DROVANTA_BENCH_AGAINST")) {
        own = std::make_unique<Peer>("/proc/self/exe", label);
        peer = std::make_unique<Peer>(against, label);
        if (!own->running() || !peer->running()) {
            std::fprintf(stderr, "index_bench: %s did not start as a peer\n", own->running() ? against : "this benchmark");
            std::abort();
        }
        results.us[label + "_own_rss_per_entry"] = own->rss_per_entry();
        results.us[label + "_peer_rss_per_entry"] = peer->rss_per_entry();
    }
    const fs::path root = own ? make_tree(label, size.folders, size.files) : tree(label, size.folders, size.files).root;
    const std::string find = "find '" + root.string() + "' -printf '%s %T@ %p\\n' >/dev/null";
    std::map<std::string, std::vector<double>> us;
    std::vector<std::pair<std::string, std::function<double()>>> steps;
    if (own) {
        steps.emplace_back("rebuild", [&] { return own->ask("rebuild"); });
        steps.emplace_back("build", [&] { return own->ask("build"); });
        steps.emplace_back("peer_rebuild", [&] { return peer->ask("rebuild"); });
        steps.emplace_back("peer_build", [&] { return peer->ask("build"); });
    } else {
        Tree& t = tree(label, size.folders, size.files);
        steps.emplace_back("rebuild", [&t] { return rebuild_us(t); });
        steps.emplace_back("build", [&t] { return first_build_us(t); });
    }
    steps.emplace_back("find", [&] { return run_us({"/bin/sh", "-c", find}); });
    steps.emplace_back("find_low", [&] { return run_us({"nice", "-n", "19", "/bin/sh", "-c", find}); });
    std::size_t round = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const std::size_t at = round % 2 ? steps.size() - 1 - k : k;
            auto& [key, step] = steps[(round + at) % steps.size()];
            us[key].push_back(step());
        }
        ++round;
    }
    for (auto& [key, v] : us) {
        results.us[label + "_" + key] = percentile(v, 0.5);
        results.us[label + "_" + key + "_p99"] = percentile(v, 0.99);
    }
    state.counters["rebuild_ms"] = results.us[label + "_rebuild"] / 1000;
}

// The index (in process, through the command), plocate and `plocate --version`, interleaved per
// query.
void search_bench(benchmark::State& state, const std::string& label, int folders, int files) {
    Tree& t = tree(label, folders, files);
    services::add(t.idx);
    std::map<std::string, std::vector<double>> index_us, plocate_us;
    std::vector<double> version_us;
    for (auto _ : state) {
        for (const auto& c : query_classes()) {
            for (const auto& q : c.queries) {
                auto t0 = Clock::now();
                auto a = search_command(q);
                index_us[c.label].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                benchmark::DoNotOptimize(a);
                plocate_us[c.label].push_back(run_us({"plocate", "-b", "-i", "-l", "100", "-d", t.db.string(), q}));
                version_us.push_back(run_us({"plocate", "--version"}));
            }
        }
    }
    const double base = percentile(version_us, 0.5);
    results.us[label + "_version_p50"] = base;
    for (const auto& c : query_classes()) {
        std::string key = label + "_" + c.label;
        results.us[key + "_index_p50"] = percentile(index_us[c.label], 0.5);
        results.us[key + "_index_p99"] = percentile(index_us[c.label], 0.99);
        results.us[key + "_plocate_p50"] = percentile(plocate_us[c.label], 0.5);
        results.us[key + "_plocate_p99"] = percentile(plocate_us[c.label], 0.99);
        state.counters[std::string(c.label) + "_p50_us"] = results.us[key + "_index_p50"];
    }
    std::size_t bytes = t.idx->memory_bytes();
    results.us[label + "_bytes_per_entry"] = static_cast<double>(bytes) / static_cast<double>(t.entries);
    results.us[label + "_rss_per_entry"] = t.rss_growth / static_cast<double>(t.entries);
}

// The cost of a 100-item answer: the command with its JSON text, less the search it ran. The
// answer as it is written now (text straight from the hits) against the answer built as a JSON
// document per item and dumped as the bridge does, interleaved query by query.
void BM_SearchAnswer(benchmark::State& state) {
    Tree& t = tree("t200k", 20000, 200000);
    services::add(t.idx);
    std::vector<double> answer, document;
    auto less_search = [](Clock::time_point t0, Clock::time_point t1, std::uint64_t micros) {
        return std::chrono::duration<double, std::micro>(t1 - t0).count() - static_cast<double>(micros);
    };
    for (auto _ : state) {
        for (const char* q : {"foto", "vertrag", "plan"}) {
            auto t0 = Clock::now();
            auto a = search_command(q);
            std::string text = std::move(std::get<cmd::JsonText>(a).text);
            benchmark::DoNotOptimize(text);
            auto t1 = Clock::now();
            answer.push_back(less_search(t0, t1, cmd::Json::parse(text)["micros"].get<std::uint64_t>()));

            cmd::Request req{{}, "files_index_search", cmd::Json{{"query", q}}, {}, "main"};
            t0 = Clock::now();
            cmd::Call c(req);
            auto hits = t.idx->search(c.arg<std::string>("query"), {}, 100);
            std::string dumped = cmd::Json(hits).dump(-1, ' ', false, cmd::Json::error_handler_t::replace);
            benchmark::DoNotOptimize(dumped);
            document.push_back(less_search(t0, Clock::now(), hits.micros));
            if (hits.items.size() != 100) std::abort();
        }
    }
    results.us["answer_p50"] = percentile(answer, 0.5);
    results.us["answer_p99"] = percentile(answer, 0.99);
    results.us["answer_document_p50"] = percentile(document, 0.5);
    results.us["answer_document_p99"] = percentile(document, 0.99);
    state.counters["answer_p50_us"] = results.us["answer_p50"];
}

// `files_index_status` as the main thread calls it: at rest, and while a tree of 100,000 folders
// is moved into the root and the index reads it (a refresh holding the trees).
void BM_StatusWhileMoving(benchmark::State& state) {
    fs::path root = bench_dir() / "status-root";
    fs::path outside = make_folders("status-moving", 100000);
    fs::create_directories(root);
    fs::path inside = root / "moved";
    if (fs::exists(inside)) fs::rename(inside, outside);
    auto layout = std::make_shared<const places::Layout>(places::Layout::with({{"root:status", root.string()}}, places::real_path, false));
    auto idx = index::FileIndex::create(std::nullopt);
    idx->set_layout(layout);
    idx->wait_builds();
    const std::string place = layout->places.front().id;
    services::add(idx);
    const cmd::Row* row = nullptr;
    for (const auto& r : index::commands())
        if (r.name == "files_index_status") row = &r;
    auto call = [&] {
        cmd::Request req{{}, "files_index_status", cmd::Json::object(), {}, "main"};
        cmd::Call c(req);
        auto t0 = Clock::now();
        auto a = row->handler(c);
        benchmark::DoNotOptimize(a);
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    };
    std::vector<double> rest, moving;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            rest.push_back(call());
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        fs::rename(outside, inside);
        std::atomic<bool> done{false};
        std::thread refresh([&] {
            idx->refresh_place(place, std::vector<std::string>{""});
            done = true;
        });
        while (!done) {
            moving.push_back(call());
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        refresh.join();
        fs::rename(inside, outside);
        idx->refresh_place(place, std::vector<std::string>{""});
    }
    results.us["status_rest_p50"] = percentile(rest, 0.5);
    results.us["status_rest_p99"] = percentile(rest, 0.99);
    results.us["status_moving_p50"] = percentile(moving, 0.5);
    results.us["status_moving_p99"] = percentile(moving, 0.99);
    state.counters["moving_p99_us"] = results.us["status_moving_p99"];
}

// `files_index_stat` of a name in a folder of 100,000 entries, and of a name it does not hold.
void BM_LookupMiss(benchmark::State& state) {
    fs::path root = make_files("lookup-root", "big", 100000);
    auto layout = std::make_shared<const places::Layout>(places::Layout::with({{"root:lookup", root.string()}}, places::real_path, false));
    auto idx = index::FileIndex::create(std::nullopt);
    idx->set_layout(layout);
    idx->wait_builds();
    std::vector<double> hit, miss;
    std::mt19937 rng(7);
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            std::string present = "big/Datei " + std::to_string(rng() % 100000) + ".txt";
            std::string absent = "big/Fehlt " + std::to_string(rng() % 100000) + ".txt";
            auto t0 = Clock::now();
            auto a = idx->stat("root:lookup", present);
            auto t1 = Clock::now();
            auto b = idx->stat("root:lookup", absent);
            auto t2 = Clock::now();
            if (!a || b) std::abort();
            hit.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            miss.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        }
    }
    results.us["lookup_hit_p50"] = percentile(hit, 0.5);
    results.us["lookup_hit_p99"] = percentile(hit, 0.99);
    results.us["lookup_miss_p50"] = percentile(miss, 0.5);
    results.us["lookup_miss_p99"] = percentile(miss, 0.99);
    state.counters["miss_p50_us"] = results.us["lookup_miss_p50"];
}

}  // namespace

BENCHMARK_CAPTURE(rebuild_bench, t200k, std::string(kSearchTrees[0].label))->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rebuild_bench, t1m, std::string(kSearchTrees[1].label))->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search_bench, t200k, std::string(kSearchTrees[0].label), kSearchTrees[0].folders, kSearchTrees[0].files)
    ->Iterations(10);
BENCHMARK_CAPTURE(search_bench, t1m, std::string(kSearchTrees[1].label), kSearchTrees[1].folders, kSearchTrees[1].files)
    ->Iterations(10);
BENCHMARK(BM_SearchAnswer)->Iterations(50);
BENCHMARK(BM_StatusWhileMoving)->Iterations(3);
BENCHMARK(BM_LookupMiss)->Iterations(5);

// With DROVANTA_BENCH_DETAIL set: each query's hit counts and median time on the 1M tree, to
// see where the time goes.
void detail() {
    Tree& t = tree("t1m", 50000, 950000);
    for (const auto& c : query_classes())
    for (const auto& q : c.queries) {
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

// For the search benchmark through the real program (e2e/desktop/search.bench.mjs), which
// uses the same trees and the same peer:
//   - DROVANTA_BENCH_TREES set: makes the search trees and their plocate databases and prints
//     one line "label<TAB>tree<TAB>database" per tree;
//   - DROVANTA_BENCH_SPAWN set: times programs for the caller. Each line on standard input is a
//     count and a command line, tab-separated; the answer is one line of that many wall times
//     in microseconds, one run after the other, measured as the in-process benchmark measures
//     plocate.
int serve_trees() {
    for (const auto& s : kSearchTrees) {
        fs::path root = make_tree(s.label, s.folders, s.files);
        std::printf("%s\t%s\t%s\n", s.label, root.c_str(), plocate_db(s.label, root).c_str());
    }
    return 0;
}

int serve_spawn() {
    char* line = nullptr;
    std::size_t cap = 0;
    for (ssize_t n; (n = ::getline(&line, &cap, stdin)) > 0;) {
        std::string_view rest(line, static_cast<std::size_t>(n));
        if (rest.ends_with('\n')) rest.remove_suffix(1);
        std::vector<std::string> fields;
        for (std::size_t tab; (tab = rest.find('\t')) != std::string_view::npos; rest.remove_prefix(tab + 1))
            fields.emplace_back(rest.substr(0, tab));
        fields.emplace_back(rest);
        const int count = std::atoi(fields.front().c_str());
        fields.erase(fields.begin());
        std::string out;
        for (int i = 0; i < count && !fields.empty(); ++i) out += fmt::format("{}{:.1f}", i ? " " : "", run_us(fields));
        std::printf("%s\n", out.c_str());
        std::fflush(stdout);
    }
    std::free(line);
    return 0;
}

int main(int argc, char** argv) {
    if (std::getenv("DROVANTA_BENCH_DETAIL")) {
        detail();
        return 0;
    }
    if (std::getenv("DROVANTA_BENCH_TREES")) return serve_trees();
    if (std::getenv("DROVANTA_BENCH_SPAWN")) return serve_spawn();
    if (const char* label = std::getenv("DROVANTA_BENCH_SERVE")) return serve_builds(label);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& r = results.us;
    auto ratio = [&](const char* a, const char* b) { return r.count(a) && r.count(b) && r[b] > 0 ? r[a] / r[b] : 0.0; };
    double load[3] = {};
    if (::getloadavg(load, 3) != 3) load[0] = load[1] = load[2] = -1;
    std::printf("\nFile index against find and plocate (one run, this machine; load average now %.2f %.2f %.2f):\n", load[0],
                load[1], load[2]);
    for (const auto& size : kSearchTrees) {
        const std::string l = size.label;
        auto at = [&](const std::string& key) { return r[l + "_" + key]; };
        auto part = [&](const std::string& a, const std::string& b) { return ratio((l + "_" + a).c_str(), (l + "_" + b).c_str()); };
        if (!r.count(l + "_rebuild")) continue;
        std::printf("  rebuild of %s (%d files / %d folders), interleaved with a first build and find: rebuild p50 %.1f ms p99 %.1f ms, "
                    "first build p50 %.1f ms p99 %.1f ms, find p50 %.1f ms p99 %.1f ms: rebuild/find p50 %.2f p99 %.2f, build/find p50 %.2f p99 %.2f\n",
                    l.c_str(), size.files, size.folders, at("rebuild") / 1000, at("rebuild_p99") / 1000, at("build") / 1000,
                    at("build_p99") / 1000, at("find") / 1000, at("find_p99") / 1000, part("rebuild", "find"),
                    part("rebuild_p99", "find_p99"), part("build", "find"), part("build_p99", "find_p99"));
        std::printf("    find at nice 19 p50 %.1f ms p99 %.1f ms: rebuild/find at the same priority p50 %.2f p99 %.2f\n",
                    at("find_low") / 1000, at("find_low_p99") / 1000, part("rebuild", "find_low"), part("rebuild_p99", "find_low_p99"));
        if (!r.count(l + "_peer_rebuild")) continue;
        std::printf("    against %s in the same rounds: its rebuild p50 %.1f ms p99 %.1f ms, first build p50 %.1f ms p99 %.1f ms: "
                    "its rebuild/find p50 %.2f p99 %.2f, build/find p50 %.2f p99 %.2f; this rebuild/its rebuild p50 %.2f p99 %.2f, "
                    "this build/its build p50 %.2f p99 %.2f; resident growth of its first build %.1f bytes per entry, of this one's %.1f\n",
                    std::getenv("DROVANTA_BENCH_AGAINST"), at("peer_rebuild") / 1000, at("peer_rebuild_p99") / 1000,
                    at("peer_build") / 1000, at("peer_build_p99") / 1000, part("peer_rebuild", "find"),
                    part("peer_rebuild_p99", "find_p99"), part("peer_build", "find"), part("peer_build_p99", "find_p99"),
                    part("rebuild", "peer_rebuild"), part("rebuild_p99", "peer_rebuild_p99"), part("build", "peer_build"),
                    part("build_p99", "peer_build_p99"), at("peer_rss_per_entry"), at("own_rss_per_entry"));
    }
    for (const char* label : {"t200k", "t1m"}) {
        const double base = r[std::string(label) + "_version_p50"];
        std::printf("  search %s (plocate --version p50 %.0f us, taken off plocate's runs):\n", label, base);
        for (const auto& c : query_classes()) {
            std::string k = std::string(label) + "_" + c.label;
            double own50 = std::max(1.0, r[k + "_plocate_p50"] - base), own99 = std::max(1.0, r[k + "_plocate_p99"] - base);
            std::printf("    %-9s index p50 %6.0f us p99 %6.0f us; plocate whole p50 %6.0f us p99 %6.0f us, own work p50 %6.0f us p99 %6.0f us: "
                        "p50 ratio to own work %.2f, p99 ratio %.2f; p50 ratio to whole %.2f\n",
                        c.label, r[k + "_index_p50"], r[k + "_index_p99"], r[k + "_plocate_p50"], r[k + "_plocate_p99"], own50, own99,
                        r[k + "_index_p50"] / own50, r[k + "_index_p99"] / own99, ratio((k + "_index_p50").c_str(), (k + "_plocate_p50").c_str()));
        }
    }
    std::printf("  index memory, 1,000,000 entries: %.1f bytes per entry counted, %.1f bytes per entry of resident growth\n",
                r["t1m_bytes_per_entry"], r["t1m_rss_per_entry"]);
    std::printf("  100-item search answer (command and JSON text, less the search): written p50 %.1f us p99 %.1f us; "
                "as a document p50 %.1f us p99 %.1f us: p50 ratio %.2f, p99 ratio %.2f\n",
                r["answer_p50"], r["answer_p99"], r["answer_document_p50"], r["answer_document_p99"],
                ratio("answer_p50", "answer_document_p50"), ratio("answer_p99", "answer_document_p99"));
    std::printf("  files_index_status while 100,000 folders move in: p50 %.0f us p99 %.0f us; at rest p50 %.0f us p99 %.0f us: p99 ratio %.2f, p50 ratio %.2f\n",
                r["status_moving_p50"], r["status_moving_p99"], r["status_rest_p50"], r["status_rest_p99"],
                ratio("status_moving_p99", "status_rest_p99"), ratio("status_moving_p50", "status_rest_p50"));
    std::printf("  look-up in a folder of 100,000 entries: miss p50 %.1f us p99 %.1f us; hit p50 %.1f us p99 %.1f us: p50 ratio %.2f, p99 ratio %.2f\n",
                r["lookup_miss_p50"], r["lookup_miss_p99"], r["lookup_hit_p50"], r["lookup_hit_p99"],
                ratio("lookup_miss_p50", "lookup_hit_p50"), ratio("lookup_miss_p99", "lookup_hit_p99"));
    return 0;
}
