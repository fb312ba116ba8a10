// PDF text and text recognition against the tools a user would otherwise run, in interleaved
// rounds (the side that goes first alternates), each printed as p50 and p99 and their ratio:
//
//   - the text of every page of a document through the reader child, round trip included (one
//     child serves the run, as one serves an indexing pass), against `pdftotext file -`, whose
//     time includes its start like a request's includes the trip to the child. Goal p50 <= 1.
//   - one scanned page recognised as the OCR pass does it (rendered in the child, written as a
//     greyscale PNG, tesseract with one thread) against a bare
//     `tesseract page.png stdout -l deu+eng --psm 3` with OMP_THREAD_LIMIT=1 on a picture of the
//     page at the same size, made by pdftoppm before the rounds. Goal p50 <= 1.1.
//   - a mixed corpus (PDFs of text and of scans, text and HTML files) read from empty by the
//     real indexing pass (`sync_with` over the file index, without throttling and without
//     recognition) against `recollindex -z -c <fresh config>`, which reads PDFs through
//     pdftotext; reported, no goal.
//
// The executable whose reader child is measured is build/drovanta-projects beside bench/.
// Run: ninja -C build drovanta-projects pdf_bench && build/bench/pdf_bench   (DROVANTA_BENCH_ROUNDS=N)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>
#include "bench_support.h"

#include "fulltext/fulltext.h"
#include "index/index.h"
#include "ocr/ocr.h"
#include "pdf/pdf.h"
#include "worker/worker.h"

namespace {

using bench_support::percentile;

namespace fs = std::filesystem;
namespace index = drovanta_projects::index;
using Clock = std::chrono::steady_clock;

const fs::path kFixtures = fs::path(DROVANTA_HOST_SOURCE_DIR) / "tests" / "fixtures" / "pdf";

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs `args` with output to /dev/null (and OMP_THREAD_LIMIT=1 when `one_thread`): its wall time.
double run_peer(std::vector<std::string> args, bool one_thread = false) {
    const auto run = bench_support::run_quiet(args, one_thread ? std::vector<std::string>{"OMP_THREAD_LIMIT=1"}
                                                               : std::vector<std::string>{});
    if (!run.ok()) {
        std::fprintf(stderr, "pdf_bench: %s failed\n", args[0].c_str());
        std::exit(1);
    }
    return run.ms;
}

void report(const char* what, const std::string& item, const char* peer, const std::vector<double>& ours,
            const std::vector<double>& theirs, double goal) {
    const double o50 = percentile(ours, 0.5), o99 = percentile(ours, 0.99);
    const double p50 = percentile(theirs, 0.5), p99 = percentile(theirs, 0.99);
    std::printf("  %-5s %-30s ours p50 %8.2f ms p99 %8.2f ms | %-9s p50 %8.2f ms p99 %8.2f ms | ratio p50 %.3f p99 %.3f "
                "(goal p50 <= %.1f: %s)\n",
                what, item.c_str(), o50, o99, peer, p50, p99, o50 / p50, o99 / p99, goal, o50 / p50 <= goal ? "met" : "MISSED");
}

template <class T>
T must(extract::Result<T> r, const std::string& what) {
    if (!r) {
        std::fprintf(stderr, "pdf_bench: %s: %s\n", what.c_str(), r.error().text.c_str());
        std::exit(1);
    }
    return std::move(*r);
}

// Wall time in milliseconds of one indexing pass from empty over `corpus`.
double pass_from_empty(const fs::path& corpus, const fs::path& cache, const worker::Reader::Options& options) {
    fs::remove_all(cache);
    auto files = index::FileIndex::create(std::nullopt);
    files->set_layout(std::make_shared<const places::Layout>(
        places::Layout::with({{"root:bench", corpus.string()}}, places::real_path, false)));
    files->wait_builds();
    fulltext::Fulltext service(cache);
    service.set_reader_options(options);
    const auto start = Clock::now();
    auto changed = service.sync_with(*files, false, false);
    const double ms = ms_since(start);
    if (!changed || *changed == 0) {
        std::fprintf(stderr, "pdf_bench: the pass read nothing: %s\n", changed ? "0 files" : changed.error().text.c_str());
        std::exit(1);
    }
    return ms;
}

// Wall time in milliseconds of recollindex from empty over `corpus`.
double recoll_from_empty(const fs::path& corpus, const fs::path& conf) {
    fs::remove_all(conf);
    fs::create_directories(conf);
    std::ofstream(conf / "recoll.conf") << "topdirs = " << corpus.string()
                                        << "\nindexstemminglanguages = german\nnoaspell = 1\nloglevel = 1\n"
                                           "usesystemfilecommand = 0\nidxmonitor = 0\n";
    return run_peer({"recollindex", "-z", "-c", conf.string()});
}

// Text and HTML files of German office prose, and copies of the PDF fixtures.
std::size_t write_corpus(const fs::path& dir, const std::vector<fs::path>& pdfs) {
    fs::create_directories(dir);
    const char* words[] = {"Bauantrag", "Statik", "Kellerdecke", "Türen", "Fenster", "Rechnung", "1.250,50", "Euro",
                           "Baustelle", "Abnahme", "Dachstuhl", "Prüfung", "Lieferschein", "Grundriss", "Maße"};
    std::size_t n = 0;
    for (int i = 0; i < 20; ++i) {
        std::string text;
        for (int w = 0; w < 400; ++w) text += std::string(words[(i * 7 + w * 3) % 15]) + (w % 12 == 11 ? ".\n" : " ");
        std::ofstream(dir / ("notiz-" + std::to_string(i) + ".txt")) << text;
        std::ofstream(dir / ("seite-" + std::to_string(i) + ".html")) << "<html><body><p>" << text << "</p></body></html>";
        n += 2;
    }
    for (int i = 0; i < 10; ++i)
        for (const auto& pdf : pdfs) {
            fs::copy_file(pdf, dir / (pdf.stem().string() + "-" + std::to_string(i) + ".pdf"));
            ++n;
        }
    return n;
}

}  // namespace

int main() {
    std::error_code ec;
    const fs::path build = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
    worker::Reader::Options options;
    options.exe = build / "drovanta-projects";
    options.pdfium_dir = build;
    if (!fs::exists(options.exe) || !fs::exists(build / "libpdfium.so")) {
        std::fprintf(stderr, "pdf_bench: needs %s and libpdfium.so beside it (ninja -C build drovanta-projects)\n",
                     options.exe.c_str());
        return 1;
    }
    pdf::set_dir(build);
    const char* env = std::getenv("DROVANTA_BENCH_ROUNDS");
    const int rounds = env ? std::max(5, std::atoi(env)) : 30;
    worker::Reader reader(options);

    std::vector<fs::path> documents = {kFixtures / "bericht.pdf", kFixtures / "scan-a4.pdf"};
    // Longer documents where the machine has them (Debian's documentation packages).
    for (const char* extra : {"/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
                              "/usr/share/doc/libtasn1-doc/libtasn1.pdf"})
        if (fs::exists(extra)) documents.emplace_back(extra);

    // The pages to recognise, and pictures of them at the size the OCR pass renders them.
    const fs::path work = fs::temp_directory_path() / ("drovanta-pdf-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    struct Scan {
        fs::path pdf, png;
    };
    std::vector<Scan> scans;
    for (const char* name : {"scan-a4.pdf", "scan-letter.pdf", "scan-small.pdf"}) {
        const fs::path file = kFixtures / name;
        const auto page = must(pdf::render(file.string(), 1, 3500), file.string());
        const fs::path stem = work / fs::path(name).stem();
        run_peer({"pdftoppm", "-f", "1", "-l", "1", "-singlefile", "-gray", "-png", "-scale-to-x", std::to_string(page.width),
                  "-scale-to-y", std::to_string(page.height), file.string(), stem.string()});
        scans.push_back({file, stem.string() + ".png"});
    }
    const std::string langs = must(ocr::imp::langs(), "tesseract");
    must(reader.pdf(documents[0].string()), "warm-up");

    std::vector<std::vector<double>> text_ours(documents.size()), text_peer(documents.size());
    std::vector<std::vector<double>> ocr_ours(scans.size()), ocr_peer(scans.size());
    const int ocr_rounds = std::max(5, rounds / 3);
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t d = 0; d < documents.size(); ++d) {
            const auto ours = [&] {
                const auto start = Clock::now();
                must(reader.pdf(documents[d].string()), documents[d].string());
                text_ours[d].push_back(ms_since(start));
            };
            const auto peer = [&] { text_peer[d].push_back(run_peer({"pdftotext", documents[d].string(), "-"})); };
            if (r % 2 == 0) ours(), peer();
            else peer(), ours();
        }
        if (r >= ocr_rounds) continue;
        for (std::size_t s = 0; s < scans.size(); ++s) {
            const auto ours = [&] {
                const auto start = Clock::now();
                must(reader.ocr_pdf(scans[s].pdf.string(), 1), scans[s].pdf.string());
                ocr_ours[s].push_back(ms_since(start));
            };
            const auto peer = [&] {
                ocr_peer[s].push_back(run_peer({"tesseract", scans[s].png.string(), "stdout", "-l", langs, "--psm", "3"}, true));
            };
            if (r % 2 == 0) ours(), peer();
            else peer(), ours();
        }
    }

    // The mixed corpus, rounds interleaved.
    const fs::path corpus = work / "corpus";
    const std::size_t corpus_files = write_corpus(corpus, {kFixtures / "bericht.pdf", kFixtures / "scan-letter.pdf"});
    const int corpus_rounds = std::max(3, rounds / 6);
    std::vector<double> pass_ours, pass_recoll;
    for (int r = 0; r < corpus_rounds; ++r) {
        const auto ours = [&] { pass_ours.push_back(pass_from_empty(corpus, work / "ours", options)); };
        const auto peer = [&] { pass_recoll.push_back(recoll_from_empty(corpus, work / "recoll")); };
        if (r % 2 == 0) ours(), peer();
        else peer(), ours();
    }
    fs::remove_all(work, ec);

    double load[3] = {-1, -1, -1};
    ::getloadavg(load, 3);
    std::printf("PDF text through the reader child against pdftotext, %d interleaved rounds; one scanned page through "
                "the OCR pass's path against bare tesseract (-l %s, OMP_THREAD_LIMIT=1), %d rounds "
                "(load average %.2f %.2f %.2f)\n",
                rounds, langs.c_str(), ocr_rounds, load[0], load[1], load[2]);
    for (std::size_t d = 0; d < documents.size(); ++d)
        report("text", documents[d].filename().string(), "pdftotext", text_ours[d], text_peer[d], 1.0);
    for (std::size_t s = 0; s < scans.size(); ++s)
        report("ocr", scans[s].pdf.filename().string(), "tesseract", ocr_ours[s], ocr_peer[s], 1.1);
    std::printf("Mixed corpus of %zu files (20 PDFs, 20 text, 20 HTML) read from empty, %d interleaved rounds:\n",
                corpus_files, corpus_rounds);
    {
        const double o50 = percentile(pass_ours, 0.5), o99 = percentile(pass_ours, 0.99);
        const double p50 = percentile(pass_recoll, 0.5), p99 = percentile(pass_recoll, 0.99);
        std::printf("  pass  %-30s ours p50 %8.2f ms p99 %8.2f ms | %-9s p50 %8.2f ms p99 %8.2f ms | ratio p50 %.3f p99 %.3f "
                    "(reported)\n",
                    "sync_with", o50, o99, "recollidx", p50, p99, o50 / p50, o99 / p99);
    }
    return 0;
}
