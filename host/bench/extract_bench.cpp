// Text extraction against the Debian converters, per document class, on the benchmark documents
// that tests/fixtures/extract/make.sh wrote: docx2txt (a Perl script) for Word, xlsx2csv (a
// Python script) for Excel, odt2txt (C) for OpenDocument text, unrtf (C) for RTF and html2text
// (C++) for HTML. Rounds interleave the two sides. Extraction runs in this process as the
// indexing pass runs it; a converter runs as the program it is, and its work on a file is its run
// time on that file minus its run time on an empty document of the class in the same round,
// which leaves out its start-up. Our side subtracts its empty document the same way.
//
// Goal at p50: at most 0.5 of a script converter's time and at most 1.0 of a C converter's.
//
// Run: ninja -C build extract_bench && build/bench/extract_bench   (DROVANTA_BENCH_ROUNDS=N)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "extract/extract.h"

namespace {

using bench_support::percentile;

using Clock = std::chrono::steady_clock;

struct Class {
    const char* label;
    const char* file;   // in bench/ of the fixtures
    const char* empty;  // an empty document of the class
    std::vector<std::string> peer;  // the converter's command; "{}" is the file
    bool script;                    // the converter is a script (Perl or Python)
};

const std::string kDir = std::string(DROVANTA_HOST_SOURCE_DIR) + "/tests/fixtures/extract/bench/";

double run_peer(const std::vector<std::string>& command, const std::string& file) {
    std::vector<std::string> args;
    for (const auto& a : command) args.push_back(a == "{}" ? file : a);
    const auto run = bench_support::run_quiet(args);
    if (!run.started) {
        std::fprintf(stderr, "extract_bench: cannot start %s\n", args[0].c_str());
        std::exit(1);
    }
    return run.ms;
}

double run_ours(const std::string& file) {
    const auto start = Clock::now();
    auto r = extract::extract(file, file.substr(file.rfind('/') + 1));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!r) {
        std::fprintf(stderr, "extract_bench: %s: %s\n", file.c_str(), r.error().text.c_str());
        std::exit(1);
    }
    return ms;
}

}  // namespace

int main() {
    const std::vector<Class> classes = {
        {"docx", "bericht.docx", "leer.docx", {"docx2txt", "{}", "-"}, true},
        {"xlsx", "liste.xlsx", "leer.xlsx", {"xlsx2csv", "-a", "{}"}, true},
        {"odt", "bericht.odt", "leer.odt", {"odt2txt", "{}"}, false},
        {"rtf", "bericht.rtf", "leer.rtf", {"unrtf", "--text", "{}"}, false},
        {"html", "bericht.html", "leer.html", {"html2text", "{}"}, false},
    };
    const char* env = std::getenv("DROVANTA_BENCH_ROUNDS");
    const int rounds = env ? std::max(5, std::atoi(env)) : 40;
    std::vector<std::vector<double>> ours(classes.size()), peers(classes.size());
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t c = 0; c < classes.size(); ++c) {
            const auto& k = classes[c];
            const std::string file = kDir + k.file, empty = kDir + k.empty;
            // Alternate which side goes first, so that neither always finds the caches warm.
            double own = 0, peer = 0;
            if (r % 2 == 0) {
                own = run_ours(file) - run_ours(empty);
                peer = run_peer(k.peer, file) - run_peer(k.peer, empty);
            } else {
                peer = run_peer(k.peer, file) - run_peer(k.peer, empty);
                own = run_ours(file) - run_ours(empty);
            }
            ours[c].push_back(std::max(own, 0.001));
            peers[c].push_back(std::max(peer, 0.001));
        }
    }
    double load[3] = {-1, -1, -1};
    ::getloadavg(load, 3);
    std::printf("Extraction against the Debian converters, %d interleaved rounds (load average %.2f %.2f %.2f);\n"
                "work per file = run time on the file minus run time on an empty document of its class\n",
                rounds, load[0], load[1], load[2]);
    for (std::size_t c = 0; c < classes.size(); ++c) {
        const auto& k = classes[c];
        const double o50 = percentile(ours[c], 0.5), o99 = percentile(ours[c], 0.99);
        const double p50 = percentile(peers[c], 0.5), p99 = percentile(peers[c], 0.99);
        const double goal = k.script ? 0.5 : 1.0;
        std::printf("  %-4s %-13s ours p50 %7.2f ms p99 %7.2f ms | %-9s p50 %7.2f ms p99 %7.2f ms | ratio p50 %.3f p99 %.3f "
                    "(goal p50 <= %.1f: %s)\n",
                    k.label, k.file, o50, o99, k.peer[0].c_str(), p50, p99, o50 / p50, o99 / p99, goal,
                    o50 / p50 <= goal ? "met" : "MISSED");
    }
    return 0;
}
