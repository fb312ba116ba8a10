// What the local API's server costs over a bare HTTP server: an authenticated
// `GET /api/v1/tasks/x` through the real server (Host and token checks, the forward to an
// answerer in this process, the log) against a bare cpp-httplib server that returns the same
// 60 bytes with the same number of workers. Both are loaded by wrk (-t4 -c64 -d10s --latency),
// five rounds each, interleaved; the counters are requests/s, p50 and p99 of each and their
// ratios. Any answer that is not 2xx fails the run. The header line gives the load average.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "api/api.h"

namespace {

namespace fs = std::filesystem;

constexpr int ROUNDS = 5;
constexpr int CONNECTIONS = 64;
const std::string BODY = R"({"id":"x","title":"Angebot pruefe","status":"offen","due":7})";
static_assert(sizeof(R"({"id":"x","title":"Angebot pruefe","status":"offen","due":7})") - 1 == 60);

struct Load {
    double rps = 0, p50_ms = 0, p99_ms = 0;
};

double to_ms(const std::string& number, const std::string& unit) {
    const double v = std::stod(number);
    if (unit == "us") return v / 1000;
    if (unit == "s") return v * 1000;
    return v;
}

// One wrk run; aborts the benchmark on an answer that is not 2xx or output it cannot read.
Load wrk(const std::string& url, const std::string& token) {
    const std::string cmd = "wrk -t4 -c" + std::to_string(CONNECTIONS) + " -d10s --latency -H 'Authorization: Bearer " +
                            token + "' " + url + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    std::smatch m;
    Load l;
    if (out.find("Non-2xx") != std::string::npos || out.find("Socket errors") != std::string::npos) {
        std::fprintf(stderr, "wrk saw failed answers:\n%s\n", out.c_str());
        std::abort();
    }
    if (!std::regex_search(out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) std::abort();
    l.rps = std::stod(m[1]);
    if (!std::regex_search(out, m, std::regex(R"(50%\s+([0-9.]+)(us|ms|s))"))) std::abort();
    l.p50_ms = to_ms(m[1], m[2]);
    if (!std::regex_search(out, m, std::regex(R"(99%\s+([0-9.]+)(us|ms|s))"))) std::abort();
    l.p99_ms = to_ms(m[1], m[2]);
    return l;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_RestRequestAgainstBareServer(benchmark::State& state) {
    std::string tmpl = (fs::temp_directory_path() / "drovanta-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    const fs::path dir = tmpl;
    ::setenv("DROVANTA_API_PORT", "0", 1);

    // The interface's part, answered at once on the request thread.
    auto holder = std::make_shared<api::Api*>(nullptr);
    api::Api ours(dir, "0.1.21", [holder](std::string_view name, const cmd::Json& payload) {
        if (name == "api-request" && *holder)
            (*holder)->respond(payload["id"].get<std::uint64_t>(), api::Reply{200, BODY, "application/json", {}});
    });
    *holder = &ours;
    ours.inner()->set_attached(true);
    const auto created = std::get<api::clients::Created>(ours.create_client({.name = "bench", .scopes = {}}));
    if (!std::holds_alternative<api::Status>(ours.configure(true, std::nullopt)) || !ours.status().running) std::abort();
    const std::string ours_url = "http://127.0.0.1:" + std::to_string(ours.status().port) + "/api/v1/tasks/x";

    httplib::Server bare;
    bare.new_task_queue = [] { return new httplib::ThreadPool(CONNECTIONS); };
    bare.set_keep_alive_max_count(1000);
    bare.set_tcp_nodelay(true);
    bare.Get("/api/v1/tasks/x", [](const httplib::Request&, httplib::Response& res) { res.set_content(BODY, "application/json"); });
    const int bare_port = bare.bind_to_any_port("127.0.0.1");
    std::thread bare_thread([&] { bare.listen_after_bind(); });
    const std::string bare_url = "http://127.0.0.1:" + std::to_string(bare_port) + "/api/v1/tasks/x";

    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each round as it ends
    std::vector<double> rps[2], p50[2], p99[2];
    for (auto _ : state) {
        for (int round = 0; round < ROUNDS; ++round) {
            // Alternate which one goes first, so that neither profits from the other's warm-up.
            for (int k = 0; k < 2; ++k) {
                const int which = (round + k) % 2;
                const Load l = which == 0 ? wrk(ours_url, created.token) : wrk(bare_url, created.token);
                rps[which].push_back(l.rps);
                p50[which].push_back(l.p50_ms);
                p99[which].push_back(l.p99_ms);
                std::printf("round %d %-4s %9.0f req/s  p50 %7.3f ms  p99 %7.3f ms\n", round + 1, which == 0 ? "ours" : "bare",
                            l.rps, l.p50_ms, l.p99_ms);
            }
        }
    }
    bare.stop();
    bare_thread.join();

    state.counters["ours_rps"] = median(rps[0]);
    state.counters["bare_rps"] = median(rps[1]);
    state.counters["rps_ratio"] = median(rps[0]) / median(rps[1]);
    state.counters["ours_p50_ms"] = median(p50[0]);
    state.counters["bare_p50_ms"] = median(p50[1]);
    state.counters["p50_ratio"] = median(p50[0]) / median(p50[1]);
    state.counters["ours_p99_ms"] = median(p99[0]);
    state.counters["bare_p99_ms"] = median(p99[1]);
    state.counters["p99_ratio"] = median(p99[0]) / median(p99[1]);
    std::printf("medians of %d rounds: requests/s %.2fx bare (goal >= 0.8), p50 %.2fx, p99 %.2fx bare (goal <= 1.25)\n",
                ROUNDS, median(rps[0]) / median(rps[1]), median(p50[0]) / median(p50[1]), median(p99[0]) / median(p99[1]));
    std::error_code ec;
    fs::remove_all(dir, ec);
}

BENCHMARK(BM_RestRequestAgainstBareServer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
