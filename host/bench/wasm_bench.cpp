// The WebAssembly runner against Node running the same module files and the same job text:
// laz-perf's LASZip over a whole LAZ file and its ChunkDecoder over 256 windows that begin at
// chunk starts, on a survey cloud from the tests' LAZ writer. Each round runs both sides once,
// alternating which goes first; both time a fresh instance plus the job inside their own process
// (compiled code kept, as the runner keeps it), so Node's start-up is left out. DWG → DXF is
// measured the same way on the public drawings scripts/fetch-dwg-samples.sh fetches (R2000 and
// R2013), or on the one DROVANTA_BENCH_DWG names.
//
// Goal at p50 and p99: at most 1.5 times Node's time.
//
// Run: ninja -C build wasm_bench && build/bench/wasm_bench   (DROVANTA_BENCH_ROUNDS=N)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../tests/laz_writer.h"
#include "bench_support.h"
#include "preview/laz_chunks.h"
#include "shell/wasm_runner.h"
#include "wasm/wasm.h"

namespace {

namespace fs = std::filesystem;
using bench_support::percentile;

constexpr std::string_view kWhole = R"js((M, inputs) => {
  const bytes = new Uint8Array(inputs[0]);
  const data = M._malloc(bytes.length);
  M.HEAPU8.set(bytes, data);
  const z = new M.LASZip();
  z.open(data, bytes.length);
  const n = z.getCount(), length = z.getPointLength(), point = M._malloc(length);
  let sum = 0;
  for (let i = 0; i < n; i++) { z.getPoint(point); sum += M.HEAPU8[point]; }
  z.delete();
  return String(n) + ' ' + sum;
})js";

// inputs[0] the chunks' bytes, inputs[1] (doubles) format, record length, then offset and count.
constexpr std::string_view kWindows = R"js((M, inputs) => {
  const bytes = new Uint8Array(inputs[0]), plan = new Float64Array(inputs[1]);
  const data = M._malloc(bytes.length), point = M._malloc(plan[1]);
  M.HEAPU8.set(bytes, data);
  let sum = 0;
  for (let i = 2; i < plan.length; i += 2) {
    const d = new M.ChunkDecoder();
    d.open(plan[0], plan[1], data + plan[i]);
    for (let k = 0; k < plan[i + 1]; k++) { d.getPoint(point); sum += M.HEAPU8[point]; }
    d.delete();
  }
  return String(sum);
})js";

constexpr std::string_view kDwg = R"js((M, inputs) => {
  M.FS.writeFile('/drawing.dwg', new Uint8Array(inputs[0]));
  const rc = M.dwg_write_dxf('/drawing.dwg', '/drawing.dxf');
  if (rc >= 128) throw new Error('error ' + rc);
  return M.FS.readFile('/drawing.dxf');
})js";

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write_all(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Node with wasm_peer.mjs, kept running for all rounds.
struct Peer {
    pid_t pid = -1;
    FILE* to = nullptr;
    FILE* from = nullptr;
    Peer(const wasm::Module& m, const fs::path& job, const std::vector<fs::path>& inputs) {
        int a[2], b[2];
        if (::pipe(a) || ::pipe(b)) return;
        std::vector<std::string> args{"node", "--no-warnings", std::string(DROVANTA_HOST_SOURCE_DIR) + "/bench/tools/wasm_peer.mjs", wasm::dir().native(), m.name,
                                      m.factory, job.native()};
        for (const auto& i : inputs) args.push_back(i.native());
        std::vector<char*> argv;
        for (auto& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, a[0], 0);
        posix_spawn_file_actions_adddup2(&fa, b[1], 1);
        posix_spawn_file_actions_addclose(&fa, a[1]);
        posix_spawn_file_actions_addclose(&fa, b[0]);
        if (posix_spawnp(&pid, "node", &fa, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(a[0]);
        ::close(b[1]);
        to = ::fdopen(a[1], "w");
        from = ::fdopen(b[0], "r");
    }
    ~Peer() {
        if (to) std::fclose(to);
        if (from) std::fclose(from);
        if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
    // The peer's own time for one run, or a negative value when it failed.
    double run() {
        if (pid <= 0 || !to || !from) return -1;
        std::fputs("run\n", to);
        std::fflush(to);
        double ms = -1;
        unsigned long long length = 0;
        if (std::fscanf(from, "%lf %llu", &ms, &length) != 2) return -1;
        return ms;
    }
};

double ours(const wasm::Module& m, std::string_view job, const std::vector<std::string>& inputs) {
    std::vector<std::string_view> views(inputs.begin(), inputs.end());
    const auto start = std::chrono::steady_clock::now();
    auto got = wasm::run(m, job, views);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!got) {
        std::fprintf(stderr, "wasm_bench: %s\n", got.error().text.c_str());
        return -1;
    }
    return ms;
}

void compare(const char* label, const wasm::Module& m, std::string_view job, const std::vector<std::string>& inputs, const fs::path& dir,
             int rounds) {
    const fs::path job_file = dir / (std::string(label) + ".job.js");
    write_all(job_file, job);
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        files.push_back(dir / (std::string(label) + ".in" + std::to_string(i)));
        write_all(files.back(), inputs[i]);
    }
    Peer peer(m, job_file, files);
    // One warm-up each: our first run compiles the code, Node's peer compiled it at start.
    if (ours(m, job, inputs) < 0 || peer.run() < 0) {
        std::printf("  %-22s could not run (%s)\n", label, peer.pid > 0 ? "see above" : "node missing");
        return;
    }
    std::vector<double> own, theirs;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            own.push_back(ours(m, job, inputs));
            theirs.push_back(peer.run());
        } else {
            theirs.push_back(peer.run());
            own.push_back(ours(m, job, inputs));
        }
    }
    const double o50 = percentile(own, 0.5), o99 = percentile(own, 0.99), t50 = percentile(theirs, 0.5), t99 = percentile(theirs, 0.99);
    const bool met = o50 / t50 <= 1.5 && o99 / t99 <= 1.5;
    std::printf("  %-22s ours p50 %8.1f ms p99 %8.1f ms | node p50 %8.1f ms p99 %8.1f ms | ratio p50 %.3f p99 %.3f (goal <= 1.5: %s)\n", label,
                o50, o99, t50, t99, o50 / t50, o99 / t99, met ? "met" : "MISSED");
}

}  // namespace

int main() {
    const char* env = std::getenv("DROVANTA_BENCH_ROUNDS");
    const int rounds = env ? std::max(5, std::atoi(env)) : 20;
    if (!std::getenv("DROVANTA_WASM")) wasm::set_dir(fs::path(DROVANTA_BUILD_DIR) / "wasm");
    wasm::install(shell::make_wasm_engine());
    std::string tmpl = (fs::temp_directory_path() / "drovanta-wasm-bench-XXXXXX").native();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path dir = tmpl;

    constexpr std::size_t kPoints = 2'000'000;
    constexpr std::uint32_t kChunk = 5'000;
    std::fprintf(stderr, "wasm_bench: writing a LAZ file of %zu points in chunks of %u in %s\n", kPoints, kChunk, dir.c_str());
    const auto points = testing_support::laz::survey_points(kPoints);
    const auto w = testing_support::laz::write_laz(points, std::vector<std::uint32_t>(kPoints / kChunk, kChunk), false, kChunk);
    write_all(dir / "survey.laz", w.laz);

    // The windows as the preview reads them: 256, each from the start of the chunk holding
    // floor(k n / 256), 2343 points each.
    const auto table = preview::points::laz::read_chunk_table((dir / "survey.laz").native());
    std::string chunks;
    std::vector<double> plan{3, testing_support::laz::kRecordLength};
    std::uint64_t last = UINT64_MAX;
    for (std::size_t k = 0; k < 256; ++k) {
        const auto* c = preview::points::laz::chunk_holding(table, k * kPoints / 256);
        if (!c || c->first == last) continue;
        last = c->first;
        plan.push_back(static_cast<double>(chunks.size()));
        plan.push_back(static_cast<double>(std::min<std::uint64_t>(c->points, 2343)));
        chunks += w.laz.substr(c->offset, c->bytes);
    }
    const std::string plan_bytes(reinterpret_cast<const char*>(plan.data()), plan.size() * sizeof(double));

    std::printf("WebAssembly runner (JavaScriptCore) against Node %s running the same modules, %d interleaved rounds\n",
                "(same glue and code)", rounds);
    compare("laz LASZip whole", wasm::kLazPerf, kWhole, {w.laz}, dir, rounds);
    compare("laz windows (256)", wasm::kLazPerf, kWindows, {chunks, plan_bytes}, dir, rounds);
    std::vector<fs::path> drawings;
    if (const char* dwg = std::getenv("DROVANTA_BENCH_DWG")) {
        drawings.push_back(dwg);
    } else {
        const fs::path samples = fs::path(DROVANTA_BUILD_DIR) / "dwg-samples";
        const std::string fetch = "bash '" + (fs::path(DROVANTA_SCRIPTS_DIR) / "fetch-dwg-samples.sh").native() + "' '" +
                                  samples.native() + "'";
        if (std::system(fetch.c_str()) == 0)
            for (const auto& e : fs::directory_iterator(samples)) drawings.push_back(e.path());
        std::sort(drawings.begin(), drawings.end());
    }
    if (drawings.empty()) std::printf("  %-22s skipped: no DWG drawing (DROVANTA_BENCH_DWG=file to measure one)\n", "dwg to dxf");
    for (const auto& d : drawings) {
        const auto bytes = read_all(d);
        const std::string label = "dwg " + d.filename().string() + " (" + bytes.substr(0, 6) + ")";
        compare(label.c_str(), wasm::kLibreDwg, kDwg, {bytes}, dir, rounds);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
