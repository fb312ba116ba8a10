// Full-text indexing and search against Debian's recoll (recollindex, recollq: also Xapian
// underneath, with its own text splitter and German stemming), in one run on one machine:
//   - a seeded corpus of German and English documents (compounds, umlauts, "1.000,50", decimal
//     commas) as .txt, .html and .eml files of 20 to 2,000 words, written once under
//     $DROVANTA_BENCH_DIR (default /var/tmp/drovanta-fulltext-bench) and reused;
//   - indexing from empty, rounds interleaved: our writer fed as the indexing pass feeds it
//     (extract the file's text, delete by key, add its pages, set the stamp, commit every 500
//     files, a forced commit at the end) against `recollindex -z -c <fresh config>`, both at
//     the nice level this program runs at; docs/s of both and their ratio (goal ≥ 1.5), and the
//     index bytes per byte of text for both;
//   - queries by class (broad two-letter prefix, common word, two words, "3,5", no hit), rounds
//     interleaved: ours in-process with limit 50 and spots, against recollq's own work, which is
//     a `recollq -c <config> -n 0-50 -A <query>` run less a run of the same on a word found
//     nowhere; p50 and p99 of both and the ratio of the p50s (goal ≤ 1); the no-hit class in
//     absolute time.
// DROVANTA_BENCH_DOCS (default 50,000), DROVANTA_BENCH_ROUNDS (indexing rounds, default 2) and
// DROVANTA_BENCH_QUERIES (rounds per query class, default 30) change the run's size. Run with
// `make bench` or build/bench/fulltext_bench; never part of the tests.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "extract/extract.h"
#include "fulltext/fulltext.h"
#include "index/index.h"
#include "bench_support.h"
#include "places.h"


namespace {

using bench_support::percentile;

namespace fs = std::filesystem;
namespace index = drovanta_projects::index;
using Clock = std::chrono::steady_clock;

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

fs::path bench_dir() {
    const char* d = std::getenv("DROVANTA_BENCH_DIR");
    return d ? fs::path(d) : fs::path("/var/tmp/drovanta-fulltext-bench");
}

const char* const kGerman[] = {
    "Haus",     "Häuser",    "Planung",   "Kosten",    "Vermessung", "Grundstück", "Straße",   "Gebäude",
    "Rechnung", "Angebot",   "Vertrag",   "Verträge",  "Übersicht",  "Bauantrag",  "Prüfung",  "Größe",
    "Fläche",   "Höhe",      "Entwurf",   "Termin",    "Abnahme",    "Mängel",     "Nachtrag", "Leistung",
    "Statik",   "Fassade",   "Dach",      "Keller",    "Heizung",    "Lüftung",    "Gemeinde", "Behörde",
    "und",      "der",       "die",       "das",       "mit",        "für",        "über",     "nach",
    "wird",     "wurde",     "werden",    "bitte",     "zwischen",   "gemäß",      "schön",    "müssen"};
const char* const kEnglish[] = {
    "house",    "planning",  "costs",     "survey",    "property",   "street",     "building", "invoice",
    "offer",    "contract",  "overview",  "permit",    "review",     "size",       "area",     "height",
    "draft",    "meeting",   "approval",  "defects",   "the",        "and",        "with",     "for",
    "about",    "after",     "will",      "was",       "between",    "according",  "please",   "report"};
const char* const kCompound[] = {"Bau", "Grund", "Haus", "Miet", "Kauf", "Dach", "Wohn", "Stadt", "Wasser", "Strom"};
const char* const kTail[] = {"vertrag", "planung", "kosten", "fläche", "gebäude", "prüfung", "antrag", "rechnung"};

enum class Kind { txt, html, eml };

struct Doc {
    std::string rel;
    Kind kind;
};

std::string words_for(std::mt19937& rng, int count) {
    std::uniform_int_distribution<int> pick(0, 99);
    std::string out;
    const bool german = rng() % 3 != 0;
    for (int i = 0; i < count; ++i) {
        if (i) out += (i % 17 == 0) ? ".\n" : " ";
        const int p = pick(rng);
        if (p < 8) {
            out += kCompound[rng() % std::size(kCompound)];
            out += kTail[rng() % std::size(kTail)];
        } else if (p < 11) {
            out += fmt::format("{}.{:03},{:02}", rng() % 90 + 1, rng() % 1000, rng() % 100);
        } else if (p < 13) {
            out += fmt::format("{},{}", rng() % 10, rng() % 10);
        } else if (p < 15) {
            out += fmt::format("Nr{}", rng() % 100000);  // a rare word
        } else if (german) {
            out += kGerman[rng() % std::size(kGerman)];
        } else {
            out += kEnglish[rng() % std::size(kEnglish)];
        }
    }
    return out;
}

// The corpus, made once: one folder of files and the list of them.
std::vector<Doc> corpus(int docs) {
    const fs::path root = bench_dir() / fmt::format("corpus-{}", docs);
    const fs::path done = bench_dir() / fmt::format("corpus-{}.done", docs);
    std::vector<Doc> out;
    std::mt19937 rng(42);
    // Log-uniform lengths from 20 to 2,000 words: many short files, some long ones.
    std::uniform_real_distribution<double> length(std::log(20.0), std::log(2000.0));
    const bool make = !fs::exists(done);
    if (make) {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    for (int i = 0; i < docs; ++i) {
        const Kind kind = static_cast<Kind>(i % 3);
        const char* ext = kind == Kind::txt ? ".txt" : kind == Kind::html ? ".html" : ".eml";
        Doc d{fmt::format("d{:02}/doc{}{}", i % 50, i, ext), kind};
        const std::string text = words_for(rng, static_cast<int>(std::exp(length(rng))));
        if (make) {
            fs::create_directories((root / d.rel).parent_path());
            std::ofstream f(root / d.rel, std::ios::binary);
            if (kind == Kind::txt) f << text;
            if (kind == Kind::html)
                f << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Dokument " << i
                  << "</title></head><body><p>" << text << "</p></body></html>\n";
            if (kind == Kind::eml)
                f << "From: Büro <buero@example.com>\r\nTo: kunde@example.com\r\nSubject: Dokument " << i
                  << "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0100\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                  << text << "\r\n";
        }
        out.push_back(std::move(d));
    }
    if (make) std::ofstream(done) << "ok";
    return out;
}

fs::path corpus_root(int docs) { return bench_dir() / fmt::format("corpus-{}", docs); }

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint64_t folder_bytes(const fs::path& dir) {
    std::uint64_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec)) n += it->file_size(ec);
    return n;
}

// Runs a program to its end with its output thrown away; the wall time in seconds.
double run(const std::vector<std::string>& args) {
    const auto run = bench_support::run_quiet(args);
    return run.started ? run.ms / 1000 : -1;
}

// A fresh recoll configuration over the corpus, stemming German like ours.
fs::path recoll_config(int docs) {
    const fs::path conf = bench_dir() / "recoll";
    fs::remove_all(conf);
    fs::create_directories(conf);
    std::ofstream(conf / "recoll.conf") << "topdirs = " << corpus_root(docs).string()
                                        << "\nindexstemminglanguages = german\nnoaspell = 1\nloglevel = 1\n"
                                           "usesystemfilecommand = 0\nidxmonitor = 0\n";
    return conf;
}

// The index of one "place": the corpus folder, as the file index would name it.
struct Ours {
    fs::path cache;
    std::shared_ptr<index::FileIndex> files;
    std::string place;
    std::unique_ptr<fulltext::Fulltext> service;
};

Ours fresh_ours(int docs) {
    Ours o;
    o.cache = bench_dir() / "ours";
    fs::remove_all(o.cache);
    o.files = index::FileIndex::create(std::nullopt);
    auto layout = std::make_shared<const places::Layout>(
        places::Layout::with({{"root:bench", corpus_root(docs).string()}}, places::real_path, false));
    o.place = layout->roles.at("root:bench").place;
    o.files->set_layout(layout);
    o.files->wait_builds();
    o.service = std::make_unique<fulltext::Fulltext>(o.cache);
    return o;
}

// Our writer fed the way the indexing pass feeds it.
double index_ours(Ours& o, const std::vector<Doc>& docs, std::uint64_t& text_bytes) {
    const auto t0 = Clock::now();
    if (!o.service->ensure_open()) return -1;
    auto w = o.service->writer();
    const fs::path root = corpus_root(static_cast<int>(docs.size()));
    text_bytes = 0;
    int since = 0;
    for (const auto& d : docs) {
        const std::string name = d.rel.substr(d.rel.rfind('/') + 1);
        auto got = extract::extract((root / d.rel).string(), name);
        if (!got) return -1;
        std::vector<fulltext::Page> pages;
        std::uint64_t bytes = 0;
        for (auto& p : got->pages) {
            bytes += p.text.size();
            pages.push_back({std::move(p.text), p.number.value_or(0)});
        }
        const auto key = fulltext::document_key(o.place, d.rel);
        const auto unit = got->unit ? static_cast<std::uint64_t>(*got->unit) : 0;
        if (!w->delete_key(key) || !w->add_pages(o.place, d.rel, pages, unit)) return -1;
        w->stamps()[key] = fulltext::Stamp{bytes, 1, {}, false};
        text_bytes += bytes;
        if (++since == 500) {
            if (!o.service->commit(*w, false)) return -1;
            since = 0;
        }
    }
    if (!o.service->commit(*w, true)) return -1;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string load_average() {
    std::string s = slurp("/proc/loadavg");
    return s.substr(0, s.find(' ', s.find(' ', s.find(' ') + 1) + 1));
}

// The state both benchmarks share: the corpus and, after the indexing rounds, both indexes.
struct Shared {
    int docs = env_int("DROVANTA_BENCH_DOCS", 50'000);
    std::vector<Doc> list;
    Ours ours;
    fs::path recoll;
};
Shared& shared() {
    static Shared s;
    return s;
}

void BM_IndexingFromEmpty(benchmark::State& state) {
    Shared& s = shared();
    s.list = corpus(s.docs);
    std::vector<double> ours_s, recoll_s;
    std::uint64_t text_bytes = 0;
    const std::string load_before = load_average();
    for (auto _ : state) {
        // Alternate which side goes first, so that neither always meets a warmer cache.
        const bool ours_first = ours_s.size() % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == ours_first) {
                s.ours = fresh_ours(s.docs);
                ours_s.push_back(index_ours(s.ours, s.list, text_bytes));
            } else {
                s.recoll = recoll_config(s.docs);
                recoll_s.push_back(run({"recollindex", "-z", "-c", s.recoll.string()}));
            }
        }
        state.SetIterationTime(ours_s.back());
    }
    const double ours_rate = s.docs / percentile(ours_s, 0.5), recoll_rate = s.docs / percentile(recoll_s, 0.5);
    state.counters["docs"] = s.docs;
    state.counters["text_MB"] = static_cast<double>(text_bytes) / 1e6;
    state.counters["ours_docs_per_s"] = ours_rate;
    state.counters["recoll_docs_per_s"] = recoll_rate;
    state.counters["ratio_docs_per_s"] = ours_rate / recoll_rate;
    state.counters["ours_index_bytes_per_text_byte"] =
        static_cast<double>(folder_bytes(s.ours.service->index_dir())) / static_cast<double>(text_bytes);
    state.counters["recoll_index_bytes_per_text_byte"] =
        static_cast<double>(folder_bytes(s.recoll / "xapiandb")) / static_cast<double>(text_bytes);
    state.SetLabel(fmt::format("load {} before, {} after", load_before, load_average()));
}
BENCHMARK(BM_IndexingFromEmpty)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(env_int("DROVANTA_BENCH_ROUNDS", 2));

struct QueryClass {
    const char* name;
    const char* ours;
    const char* recoll;
};
constexpr QueryClass kClasses[] = {
    {"broad_prefix", "ha", "ha*"},
    {"common_word", "Planung", "Planung"},
    {"two_words", "Kosten Vertrag", "Kosten Vertrag"},
    {"decimal", "3,5", "3,5"},
    {"no_hit", "Zyxwvq", "Zyxwvq"},
};

void BM_Query(benchmark::State& state) {
    Shared& s = shared();
    const QueryClass& q = kClasses[state.range(0)];
    state.SetLabel(q.name);
    if (!s.ours.service) {
        state.SkipWithError("the indexing benchmark builds the indexes first");
        return;
    }
    const std::string conf = s.recoll.string();
    std::vector<double> ours_ms, recoll_ms, baseline_ms;
    std::uint64_t total = 0;
    const int rounds = env_int("DROVANTA_BENCH_QUERIES", 30);
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const auto t0 = Clock::now();
            auto found = s.ours.service->search(*s.ours.files, q.ours, std::nullopt, 50);
            ours_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (!found) {
                state.SkipWithError(found.error().text.c_str());
                return;
            }
            total = found->total;
            recoll_ms.push_back(run({"recollq", "-c", conf, "-n", "0-50", "-A", q.recoll}) * 1000);
            baseline_ms.push_back(run({"recollq", "-c", conf, "-n", "0-50", "-A", "Qqqqzzzxx"}) * 1000);
        }
        state.SetIterationTime(percentile(ours_ms, 0.5) / 1000);
    }
    std::vector<double> own;
    for (std::size_t i = 0; i < recoll_ms.size(); ++i) own.push_back(std::max(0.0, recoll_ms[i] - baseline_ms[i]));
    state.counters["files_found"] = static_cast<double>(total);
    state.counters["ours_p50_ms"] = percentile(ours_ms, 0.5);
    state.counters["ours_p99_ms"] = percentile(ours_ms, 0.99);
    state.counters["recoll_own_p50_ms"] = percentile(own, 0.5);
    state.counters["recoll_own_p99_ms"] = percentile(own, 0.99);
    state.counters["recollq_whole_p50_ms"] = percentile(recoll_ms, 0.5);
    if (percentile(own, 0.5) > 0) state.counters["ratio_p50"] = percentile(ours_ms, 0.5) / percentile(own, 0.5);
    if (percentile(own, 0.99) > 0) state.counters["ratio_p99"] = percentile(ours_ms, 0.99) / percentile(own, 0.99);
}
BENCHMARK(BM_Query)->DenseRange(0, std::size(kClasses) - 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
