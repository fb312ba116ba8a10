// Per-call costs of the command boundary on the host side: name matching, argument
// extraction, and a whole call from the bridge's request text through the dispatcher to the
// encoded answer (the page's side of the round trip is measured by the desktop harness).
#include <benchmark/benchmark.h>

#include <memory>

#include "i18n.h"
#include "lib/command_table.h"
#include "lib/dispatch.h"
#include "shell/bridge.h"
#include "shell/shell.h"

namespace {

void BM_NameMatch(benchmark::State& state) {
    auto rows = command_table::entries();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(command_table::find(rows[i].name));
        i = (i + 1) % rows.size();
    }
}
BENCHMARK(BM_NameMatch);

void BM_NameMiss(benchmark::State& state) {
    const std::string_view misses[] = {"App_info", "files_index_lisT", "graph_auth_admin_consent_urx"};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(command_table::find(misses[i]));
        i = (i + 1) % 3;
    }
}
BENCHMARK(BM_NameMiss);

void BM_ArgumentExtraction(benchmark::State& state) {
    cmd::Request r;
    r.name = "files_read_range";
    r.payload = cmd::Json{{"path", "/home/anna/Projekte/P-2041/Plan.dwg"}, {"offset", 4096}, {"length", 65536}};
    for (auto _ : state) {
        cmd::Call call(r);
        auto path = call.arg<std::string>("path");
        auto offset = call.arg<std::uint64_t>("offset");
        auto length = call.arg<std::uint64_t>("length");
        benchmark::DoNotOptimize(path);
        benchmark::DoNotOptimize(offset + length);
    }
}
BENCHMARK(BM_ArgumentExtraction);

struct Sink : shell::Reply::Channel {
    std::size_t bytes = 0;
    void deliver(cmd::Answer answer) override { bytes += shell::bridge_answer(std::move(answer)).size(); }
};

// A main-thread command from the bridge's request text to its encoded answer.
void BM_HostCallRoundTrip(benchmark::State& state) {
    static const bool registered = (dispatch::register_rows(i18n::commands()), true);
    benchmark::DoNotOptimize(registered);
    auto sink = std::make_shared<Sink>();
    for (auto _ : state) {
        static constexpr std::string_view kBody = R"({"lang":"de"})";
        auto parsed = shell::bridge_request("set_locale", "application/json", cmd::Bytes(kBody.begin(), kBody.end()),
                                            {}, "main");
        auto& request = std::get<cmd::Request>(parsed);
        benchmark::DoNotOptimize(dispatch::dispatch(std::move(request), shell::Reply(sink)));
    }
    benchmark::DoNotOptimize(sink->bytes);
}
BENCHMARK(BM_HostCallRoundTrip);

}  // namespace
