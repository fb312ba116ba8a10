// What the state file costs over the bare system calls it cannot avoid: one journal line
// against one write and fdatasync of the same bytes, and a 10 MB snapshot against one write,
// fsync and rename of the same bytes, and against that with the folder flushed too (as the save
// flushes it, so that the new snapshot survives a power cut); and the object test of the 10 MB
// alone against that write. Each iteration runs both, interleaved; the counters are the p50 and
// p99 of each and their ratios. The header line gives the load average.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "statefile/statefile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path scratch() {
    std::string tmpl = (fs::temp_directory_path() / "drovanta-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return tmpl;
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void write_all(int fd, const std::string& s) {
    if (::write(fd, s.data(), s.size()) != static_cast<ssize_t>(s.size())) std::abort();
}

// A snapshot shaped like the store's: an envelope line, then section lines of records.
std::string snapshot_of(std::size_t bytes) {
    std::string s = R"({"format":1,"mode":"real","state":{"version":3,"projects":[]},"seq":1})";
    std::string record = R"({"id":"m-1","subject":"Angebot \u00fcberarbeitet","from":"a@b.de","at":1700000000000},)";
    while (s.size() < bytes) {
        s += "\n{\"k\":\"mails\",\"v\":[";
        for (int i = 0; i < 5000 && s.size() < bytes; ++i) s += record;
        s.back() = ']';
        s += '}';
    }
    return s;
}

// Runs `ours` and `bare` once per iteration, the first of them alternating so that neither
// profits from the disk's state after the other, and reports the medians and their ratio.
// `settle` runs untimed after `ours`: work that ours leaves for later must not land in the
// peer's time.
template <class Ours, class Bare, class Settle = void (*)()>
void compare(benchmark::State& state, const char* ours_name, const char* bare_name, double scale,
             Ours&& ours, Bare&& bare, Settle&& settle = [] {}) {
    std::vector<double> a, b;
    bool ours_first = true;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            auto t = Clock::now();
            if ((k == 0) == ours_first) {
                ours();
                a.push_back(since(t));
                settle();
            } else {
                bare();
                b.push_back(since(t));
            }
        }
        ours_first = !ours_first;
    }
    auto at = [](std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
    };
    const double a50 = at(a, 0.5), b50 = at(b, 0.5), a99 = at(a, 0.99), b99 = at(b, 0.99);
    state.counters[std::string(ours_name) + "_p50"] = a50 * scale;
    state.counters[std::string(bare_name) + "_p50"] = b50 * scale;
    state.counters[std::string(ours_name) + "_p99"] = a99 * scale;
    state.counters[std::string(bare_name) + "_p99"] = b99 * scale;
    state.counters["ratio_p50"] = a50 / b50;
    state.counters["ratio_p99"] = a99 / b99;
}


void append_vs_fdatasync(benchmark::State& state) {
    const fs::path dir = scratch();
    statefile::StateFile sf(dir / "data");
    const std::string line =
        R"({"seq":1,"patches":[{"op":"replace","path":["tasks","t-1","title"],"value":"Pläne prüfen"}]})";
    const std::string raw = line + "\n";
    // The peer's file lies beside the journal, made before the loop like it: on ext4 a file of
    // another folder may lie in another block group, and the same write and flush on two such
    // files differed by up to a fifth in the same run.
    if (!sf.append(fsops::as_bytes(line))) std::abort();
    const fs::path raw_file = dir / "data" / "raw.journal";
    ::close(::open(raw_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    compare(
        state, "state_append_us", "write_fdatasync_us", 1e6,
        [&] {
            if (!sf.append(fsops::as_bytes(line))) std::abort();
        },
        [&] {
            int fd = ::open(raw_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
            write_all(fd, raw);
            ::fdatasync(fd);
            ::close(fd);
        });
    fs::remove_all(dir);
}

void bare_replace(const fs::path& dir, const std::string& body, bool flush_folder) {
    const fs::path target = dir / "raw.json", part = dir / ".raw.json.part";
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    write_all(fd, body);
    ::fsync(fd);
    ::close(fd);
    ::rename(part.c_str(), target.c_str());
    if (!flush_folder) return;
    int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(folder);
    ::close(folder);
}

// The object test alone on the same 10 MB, against the bare write, fsync and rename: the share
// of a save that the check would cost if nothing ran beside it.
void object_test_vs_replace(benchmark::State& state) {
    const fs::path dir = scratch();
    const std::string body = snapshot_of(10 * 1024 * 1024);
    compare(
        state, "object_test_ms", "write_fsync_rename_ms", 1e3,
        [&] {
            if (!statefile::is_object(body)) std::abort();
        },
        [&] { bare_replace(dir, body, false); });
    fs::remove_all(dir);
}

// The 10 MB save against the bare calls of a replace: write, fsync and rename, and with
// `flush_folder` also the folder's fsync. Without it the rename itself is left to chance
// after a power cut; the save flushes the folder and must, so that peer is the fair one.
void save_vs_replace(benchmark::State& state, bool flush_folder) {
    const fs::path dir = scratch();
    statefile::StateFile sf(dir / "data");
    const std::string body = snapshot_of(10 * 1024 * 1024);
    // The first save of a run makes a rolling backup; the loop measures the usual save.
    if (!sf.save(fsops::as_bytes(body), 1) || !sf.save(fsops::as_bytes(body), 1)) std::abort();
    compare(
        state, "state_save_ms", flush_folder ? "write_fsync_rename_fsync_folder_ms" : "write_fsync_rename_ms", 1e3,
        [&] {
            if (!sf.save(fsops::as_bytes(body), 1)) std::abort();
        },
        [&] { bare_replace(dir, body, flush_folder); },
        // The save answers before the old snapshot's blocks are freed.
        [&] { sf.wait_released(); });
    fs::remove_all(dir);
}

}  // namespace

BENCHMARK(append_vs_fdatasync)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(save_vs_replace, fsync_rename, false)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(save_vs_replace, durable_replace, true)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(object_test_vs_replace)->Iterations(100)->Unit(benchmark::kMillisecond);
