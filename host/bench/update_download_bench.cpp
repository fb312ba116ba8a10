// The updater's download of a 200 MB package from a local release server (Python's
// http.server on 127.0.0.1) against `curl -o` of the same file, 10 interleaved rounds, and the
// signature check of that package against `minisign -V`. Prints p50 and p99 of both and their
// ratios (ours / peer; below 1 is faster).
//
// Run: ninja -C build update_download_bench && build/bench/update_download_bench
#include <sys/socket.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sodium.h>

#include "update/fetch.h"
#include "update/minisign.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Sorts its own copy and picks one real sample by rounding to the nearest index; p is in percent.
// For ten rounds p50 gives 0.5 * 9 + 0.5 = 5, the sixth smallest, and p99 gives 9.41, cut to index
// 9, the slowest round. The vector must not be empty, since size() - 1 would wrap.
double pct(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::min<double>(v.size() - 1, p / 100.0 * (v.size() - 1) + 0.5));
    return v[i];
}

// The port field stays zero, so bind lets the kernel pick an unused loopback port and getsockname
// reads it back. The socket is closed again so that the Python server can bind the number.
int free_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// A file that cannot be opened yields an empty string, not an error.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The ratios divide percentile by percentile; they are not percentiles of per-round ratios.
void report(const char* what, const std::vector<double>& ours, const std::vector<double>& peer, const char* peer_name) {
    std::printf("%s: program p50 %.1f ms p99 %.1f ms | %s p50 %.1f ms p99 %.1f ms | ratio p50 %.2f p99 %.2f\n", what,
                pct(ours, 50), pct(ours, 99), peer_name, pct(peer, 50), pct(peer, 99), pct(ours, 50) / pct(peer, 50),
                pct(ours, 99) / pct(peer, 99));
}

void BM_UpdateDownload(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("drovanta-update-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::vector<char> buf(1 << 20);
        for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<char>((i * 131 + 7) & 0xff);
        // The stream must close at the end of this block, so that the whole package, 200 blocks of
        // 1 MiB, is on file before it is signed.
        std::ofstream out(dir / "p.AppImage", std::ios::binary);
        for (int i = 0; i < 200; ++i) out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    }
    const std::string d = dir.native();
    // -W makes a key without a password, so neither this call nor the signing stops at a prompt.
    std::system(("minisign -G -W -p " + d + "/k.pub -s " + d + "/k.key >/dev/null 2>&1").c_str());
    std::system(("minisign -S -s " + d + "/k.key -m " + d + "/p.AppImage -t version:0.1.22 >/dev/null 2>&1").c_str());
    const int port = free_port();
    const pid_t server = ::fork();
    if (server == 0) {
        // The redirected streams survive the exec and keep the server's request log out of the
        // results.
        std::freopen("/dev/null", "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        ::execlp("python3", "python3", "-m", "http.server", std::to_string(port).c_str(), "--bind", "127.0.0.1",
                 "--directory", d.c_str(), nullptr);
        ::_exit(127);
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/p.AppImage";
    // Gives Python time to start listening; a fetch before that would be refused.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));

    std::vector<double> ours, curl, verify, peer_verify;
    const auto key = update::minisign::parse_public_key(read(dir / "k.pub"));
    const std::string sig = read(dir / "p.AppImage.minisig");
    for (auto _ : state) {
        for (int round = 0; round < 10; ++round) {
            auto t = Clock::now();
            auto got = update::fetch(url, update::kPackageCap);
            ours.push_back(ms_since(t));
            if (!std::holds_alternative<std::vector<std::uint8_t>>(got)) state.SkipWithError(std::get<std::string>(got).c_str());
            t = Clock::now();
            // std::system waits for the command, so curl's time includes starting a shell and the
            // process, while fetch runs in this process.
            std::system(("curl -s -o " + d + "/curl.out " + url).c_str());
            curl.push_back(ms_since(t));
            // Checks the bytes just fetched, in memory; minisign below reads the package from
            // disk. Without a download or a key the round adds no sample to verify.
            if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&got); bytes && key) {
                t = Clock::now();
                auto ok = update::minisign::verify(*key, *bytes, sig);
                verify.push_back(ms_since(t));
                if (!std::holds_alternative<update::minisign::Good>(ok)) state.SkipWithError("signature check failed");
            }
            t = Clock::now();
            std::system(("minisign -V -q -p " + d + "/k.pub -m " + d + "/p.AppImage >/dev/null 2>&1").c_str());
            peer_verify.push_back(ms_since(t));
        }
    }
    ::kill(server, SIGTERM);
    std::error_code ec;
    fs::remove_all(dir, ec);
    report("download 200 MB", ours, curl, "curl -o");
    // pct needs at least one sample.
    if (!verify.empty()) report("signature check 200 MB", verify, peer_verify, "minisign -V");
}
// One iteration is enough, as the ten rounds run inside it.
BENCHMARK(BM_UpdateDownload)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
