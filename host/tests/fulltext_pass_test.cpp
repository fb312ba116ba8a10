// The indexing pass over real files of an indexed root: what is read, stamped, kept and
// removed, the batches of commits, PDFs through the reader child with and without the library,
// passing failures of the child, pauses of the load probe, and the worker thread after a kick.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <dirent.h>
#include <sys/stat.h>
#include <utime.h>

#include "fulltext/fulltext.h"
#include "index_fixture.h"
#include "ocr/ocr.h"
#include "pdf/pdf.h"

namespace {

namespace fs = std::filesystem;
using fulltext::Fulltext;
using testing_support::ScratchDir;
using testing_support::spit;

const fs::path kFixtures = fs::path(DROVANTA_HOST_SOURCE_DIR) / "tests/fixtures/pdf";
const fs::path kExe = DROVANTA_EXE;

struct Project {
    ScratchDir dir;
    std::shared_ptr<testing_support::index::FileIndex> files;
    std::unique_ptr<Fulltext> ft;
    std::atomic<int> commits{0};

    explicit Project(std::unique_ptr<load::Load> probe = nullptr) {
        fs::create_directories(dir / "Firma");
        ft = std::make_unique<Fulltext>(dir / "cache", std::move(probe));
        ft->set_notifier([this] { ++commits; });
        worker::Reader::Options o;
        o.exe = kExe;
        o.pdfium_dir = kExe.parent_path();
        ft->set_reader_options(o);
    }
    fs::path root() const { return dir / "Firma"; }
    void index() {
        if (!files) files = testing_support::indexed(testing_support::layout_of({{"root:firma", root().string()}}));
        else {
            files->rebuild(place(), fs::canonical(root()).string());
            files->wait_builds();
        }
    }
    std::string place() const { return files->layout()->roles.at("root:firma").place; }
    std::uint64_t pass() {
        index();
        auto n = ft->sync_with(*files, false, false);
        EXPECT_TRUE(n) << (n ? "" : n.error().text);
        return n ? *n : 0;
    }
    std::optional<fulltext::Stamp> stamp(const std::string& rel) {
        auto w = ft->writer();
        auto it = w->stamps().find(fulltext::document_key(place(), rel));
        if (it == w->stamps().end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> found(const std::string& q) {
        auto f = ft->search(*files, q, std::nullopt, std::nullopt);
        std::vector<std::string> out;
        if (f)
            for (const auto& h : f->hits) out.push_back(h.rel);
        return out;
    }
};

TEST(FulltextPass, ReadsNewAndChangedFilesAndForgetsVanishedOnes) {
    Project p;
    spit(p.root() / "Notizen/baustelle.txt", "Die Kellerdecke ist betoniert\nzweite Zeile");
    spit(p.root() / "leer.txt", "   \n\t \n");
    spit(p.root() / "alt.txt", "Dachziegel bestellt");
    spit(p.root() / "scan.png", std::string(5000, 'x'));
    EXPECT_EQ(p.pass(), 4u);
    EXPECT_EQ(p.found("Kellerdecke"), std::vector<std::string>{"Notizen/baustelle.txt"});
    // Blank text: a stamp, no page. An image waits for OCR of the whole file.
    ASSERT_TRUE(p.stamp("leer.txt"));
    EXPECT_EQ(p.ft->status().documents, 4u);
    EXPECT_EQ(p.stamp("scan.png")->ocr_pages, std::vector<std::uint32_t>{0});
    EXPECT_EQ(p.ft->status().ocr_pending, 1u);
    EXPECT_EQ(p.ft->status().pending, 0u);

    // Nothing changed: no file read, no commit.
    const int before = p.commits;
    EXPECT_EQ(p.pass(), 0u);
    EXPECT_EQ(p.commits, before);

    // A rename is one removal and one read; a shrunk file is read again.
    fs::rename(p.root() / "alt.txt", p.root() / "neu.txt");
    spit(p.root() / "Notizen/baustelle.txt", "Estrich");
    EXPECT_EQ(p.pass(), 3u);
    EXPECT_EQ(p.found("Dachziegel"), std::vector<std::string>{"neu.txt"});
    EXPECT_TRUE(p.found("Kellerdecke").empty());
    EXPECT_EQ(p.found("Estrich"), std::vector<std::string>{"Notizen/baustelle.txt"});
    EXPECT_FALSE(p.stamp("alt.txt"));
}

TEST(FulltextPass, ManyNewFilesAreCommittedInBatchesOf500) {
    Project p;
    for (int i = 0; i < 1200; ++i) spit(p.root() / ("Akten/notiz-" + std::to_string(i) + ".txt"), "Aktennotiz " + std::to_string(i));
    EXPECT_EQ(p.pass(), 1200u);
    EXPECT_EQ(p.commits, 3);  // after 500, after 1,000 and at the end
    EXPECT_EQ(p.found("Aktennotiz").size(), 50u);
}

TEST(FulltextPass, PdfPagesComeFromTheReaderChild) {
    Project p;
    fs::create_directories(p.root() / "Pläne");
    fs::copy_file(kFixtures / "bericht.pdf", p.root() / "Pläne/bericht.pdf");
    EXPECT_EQ(p.pass(), 1u);
    const auto st = p.stamp("Pläne/bericht.pdf");
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->unit_page);
    EXPECT_EQ(st->ocr_pages, std::vector<std::uint32_t>{2});
    EXPECT_EQ(p.found("Türen"), std::vector<std::string>{"Pläne/bericht.pdf"});
    auto pages = p.ft->file_text(*p.files, "root:firma", "Pläne/bericht.pdf");
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 3u);
    EXPECT_EQ(pages->at(0).page, 1u);
    EXPECT_TRUE(p.ft->status().pdf);
}

TEST(FulltextPass, PdfsWaitForTheLibraryAndAreReadOnceItIsThere) {
    Project p;
    ScratchDir bare, empty;
    fs::create_hard_link(kExe, bare / "drovanta-projects");
    worker::Reader::Options missing;
    missing.exe = bare / "drovanta-projects";
    missing.pdfium_dir = empty.path();
    p.ft->set_reader_options(missing);
    fs::copy_file(kFixtures / "bericht.pdf", p.root() / "bericht.pdf");
    spit(p.root() / "a.txt", "Aufmaß");
    EXPECT_EQ(p.pass(), 1u);
    EXPECT_FALSE(p.stamp("bericht.pdf"));
    EXPECT_EQ(p.pass(), 0u);  // still waiting, never stored as empty
    EXPECT_FALSE(p.stamp("bericht.pdf"));
    // The library appears where the child looks.
    fs::copy_file(kExe.parent_path() / "libpdfium.so", empty / "libpdfium.so");
    EXPECT_EQ(p.pass(), 1u);
    EXPECT_EQ(p.found("Türen"), std::vector<std::string>{"bericht.pdf"});
}

TEST(FulltextPass, PassingFailuresAreRetriedThreePassesThenStoredEmpty) {
    Project p;
    // A child that dies on every request, as one that PDFium crashes would.
    worker::Reader::Options crashing;
    crashing.exe = "/bin/sh";
    crashing.args = {"-c", "read line; kill -SEGV $$"};
    p.ft->set_reader_options(crashing);
    fs::copy_file(kFixtures / "bericht.pdf", p.root() / "bericht.pdf");
    EXPECT_EQ(p.pass(), 0u);
    EXPECT_FALSE(p.stamp("bericht.pdf"));
    EXPECT_EQ(p.pass(), 0u);
    EXPECT_FALSE(p.stamp("bericht.pdf"));
    EXPECT_EQ(p.pass(), 1u);
    ASSERT_TRUE(p.stamp("bericht.pdf"));
    EXPECT_TRUE(p.stamp("bericht.pdf")->ocr_pages.empty());
    EXPECT_EQ(p.pass(), 0u);
}

TEST(FulltextPass, DrawingsAreReadInTheReaderChildUnderTheirOwnTime) {
    Project p;
    // A child that stops on its first request: the drawing's own wait ends it, and the abort is
    // passing, so the drawing is not stored yet.
    worker::Reader::Options hung;
    hung.exe = "/bin/sh";
    hung.args = {"-c", "read line; kill -STOP $$"};
    hung.wait = std::chrono::seconds(60);
    hung.dwg_wait = std::chrono::milliseconds(300);
    p.ft->set_reader_options(hung);
    std::ofstream(p.root() / "plan.dwg", std::ios::binary) << std::string(4000, '\x5a');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(p.pass(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(p.stamp("plan.dwg"));
    // The real child answers LibreDWG's error for a file that is no drawing: stored empty at once,
    // not waited for as a missing reader.
    worker::Reader::Options real;
    real.exe = kExe;
    p.ft->set_reader_options(real);
    EXPECT_EQ(p.pass(), 1u);
    EXPECT_TRUE(p.stamp("plan.dwg"));
    EXPECT_EQ(p.pass(), 0u);
}

TEST(FulltextPass, OnBatteryThePassWaitsAndGoesOnWhenPluggedIn) {
    ScratchDir roots;
    spit(roots / "proc/stat", "cpu 1 0 0 1 0 0 0 0\n");
    spit(roots / "proc/self/stat", "1 (x) S 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    spit(roots / "sys/class/power_supply/AC/type", "Mains\n");
    spit(roots / "sys/class/power_supply/AC/online", "0\n");
    Project p(std::make_unique<load::Load>(roots / "proc", roots / "sys"));
    spit(p.root() / "a.txt", "Bewehrung");
    p.index();
    std::thread plug([&] {
        EXPECT_TRUE(testing_support::eventually([&] { return p.ft->status().paused == "battery"; }, 5000));
        spit(roots / "sys/class/power_supply/AC/online", "1\n");
    });
    auto n = p.ft->sync_with(*p.files, true, false);
    plug.join();
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 1u);
    EXPECT_EQ(p.found("Bewehrung"), std::vector<std::string>{"a.txt"});
}

TEST(FulltextWorker, AKickStartsOnePassAtLowPriority) {
    Project p;
    spit(p.root() / "a.txt", "Schalung");
    p.index();
    p.ft->start(p.files);
    p.ft->kick();
    p.ft->kick();
    ASSERT_TRUE(testing_support::eventually([&] { return !p.found("Schalung").empty(); }, 8000));
    ASSERT_TRUE(testing_support::eventually([&] { return !p.ft->status().running; }, 3000));
    EXPECT_EQ(p.commits, 1);
    // The worker thread is named and runs at nice 19.
    bool seen = false;
    for (const auto& t : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(t.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "drovanta-fullte") continue;
        std::ifstream stat(t.path() / "stat");
        std::string line((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream in(line.substr(line.rfind(')') + 2));
        std::string f;
        for (int i = 0; i < 17; ++i) in >> f;
        EXPECT_EQ(f, "19");
        seen = true;
    }
    EXPECT_TRUE(seen);
    // The worker lives as long as the process, like in the program: the service must too.
    (void)p.ft.release();
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// OCR pass
// ---------------------------------------------------------------------------------------------

std::uint64_t ocr_pass(Project& p) {
    p.index();
    auto n = p.ft->sync_with(*p.files, false, true);
    EXPECT_TRUE(n) << (n ? "" : n.error().text);
    return n ? *n : 0;
}

TEST(OcrPass, ScannedPagesAndImagesBecomeSearchableWithTheirMark) {
    if (!ocr::imp::langs()) GTEST_SKIP() << "tesseract with deu or eng is not installed";
    Project p;
    fs::copy_file(kFixtures / "scan-small.pdf", p.root() / "schalplan.pdf");
    fs::copy_file(kFixtures / "scan.png", p.root() / "protokoll.png");
    // Read, and two pages recognised.
    EXPECT_EQ(ocr_pass(p), 4u);
    EXPECT_TRUE(p.stamp("schalplan.pdf")->ocr_pages.empty());
    EXPECT_TRUE(p.stamp("protokoll.png")->ocr_pages.empty());
    EXPECT_EQ(p.ft->status().ocr_pending, 0u);
    auto found = p.ft->search(*p.files, "Dachstuhl", std::nullopt, std::nullopt);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->hits.size(), 1u);
    EXPECT_EQ(found->hits[0].rel, "protokoll.png");
    ASSERT_FALSE(found->hits[0].spots.empty());
    EXPECT_TRUE(found->hits[0].spots[0].ocr);
    EXPECT_EQ(p.found("Schalplan"), std::vector<std::string>{"schalplan.pdf"});
    auto pages = p.ft->file_text(*p.files, "root:firma", "schalplan.pdf");
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 1u);
    EXPECT_TRUE(pages->at(0).ocr);
    EXPECT_EQ(pages->at(0).page, 1u);
    // Nothing left: the next pass reads and recognises nothing.
    EXPECT_EQ(ocr_pass(p), 0u);
}

TEST(OcrPass, AKickEndsItAndTheLeftPagesStayListed) {
    Project p;
    spit(p.root() / "bild.png", std::string(5000, 'x'));
    EXPECT_EQ(p.pass(), 1u);
    p.ft->kick();  // new indexing work has arrived
    const int before = p.commits;
    EXPECT_EQ(ocr_pass(p), 0u);
    EXPECT_EQ(p.commits, before);
    EXPECT_EQ(p.stamp("bild.png")->ocr_pages, std::vector<std::uint32_t>{0});
}

TEST(OcrPass, AFailedRecognitionIsNotTriedAgainButAPassingOneIs) {
    if (!ocr::imp::langs()) GTEST_SKIP() << "tesseract with deu or eng is not installed";
    Project p;
    // Not an image at all: tesseract fails on it, and the page is done with.
    spit(p.root() / "kaputt.png", std::string(5000, 'x'));
    EXPECT_EQ(ocr_pass(p), 2u);
    EXPECT_TRUE(p.stamp("kaputt.png")->ocr_pages.empty());
    // A reader child that dies: the page stays listed for two passes, the third gives up.
    Project q;
    fs::copy_file(kFixtures / "scan-small.pdf", q.root() / "schalplan.pdf");
    EXPECT_EQ(q.pass(), 1u);
    worker::Reader::Options crashing;
    crashing.exe = "/bin/sh";
    crashing.args = {"-c", "read line; kill -SEGV $$"};
    q.ft->set_reader_options(crashing);
    EXPECT_EQ(ocr_pass(q), 0u);
    EXPECT_EQ(q.stamp("schalplan.pdf")->ocr_pages, std::vector<std::uint32_t>{1});
    EXPECT_EQ(ocr_pass(q), 0u);
    EXPECT_EQ(q.stamp("schalplan.pdf")->ocr_pages, std::vector<std::uint32_t>{1});
    EXPECT_EQ(ocr_pass(q), 1u);
    EXPECT_TRUE(q.stamp("schalplan.pdf")->ocr_pages.empty());
}

}  // namespace
