// PDF pages through PDFium, tesseract's language probe and page images, the load probe, and the
// reader child with its line protocol, restarts, time-outs and faults: the real executable as
// the child where PDFs are read, a shell in its place where a child must hang, crash or die.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "load/load.h"
#include "ocr/ocr.h"
#include "pdf/pdf.h"
#include "scratch_dir.h"
#include "worker/worker.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;
using testing_support::spit;

const fs::path kFixtures = fs::path(DROVANTA_HOST_SOURCE_DIR) / "tests/fixtures/pdf";
const fs::path kExe = DROVANTA_EXE;

// This process reads PDFs with the library beside the executable.
struct UseBuiltLibrary : testing::Environment {
    // googletest calls this once before the first test, so tests that call pdf::extract or
    // pdf::render directly need no set-up of their own.
    void SetUp() override { pdf::set_dir(kExe.parent_path()); }
};
// Registration happens while namespace-scope objects are initialised, ahead of the test run.
// googletest takes ownership of the environment and deletes it, so nothing here may.
const auto* const kEnv = testing::AddGlobalTestEnvironment(new UseBuiltLibrary);

// The script stands where the reader executable would: it gets the request line on standard input,
// and what it prints is taken as the answer. The ten-second default lies above the five-second
// bound put on an aborted call, so a death noticed early can be told from a wait that ran out.
worker::Reader::Options shell_child(std::string script, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    worker::Reader::Options o;
    o.exe = "/bin/sh";
    o.args = {"-c", std::move(script)};
    o.wait = wait;
    return o;
}

// An answer that is not an error gives the empty text, so a comparison with an error constant also
// fails when the call unexpectedly succeeded.
std::string err_of(const worker::Answer& a) {
    if (auto* e = std::get_if<fsops::Error>(&a)) return e->text;
    return "";
}

TEST(Pdf, RenderSizeIs300DpiWithinTheLongestSide) {
    struct Case {
        float w, h;
        std::int32_t pw, ph;
    };
    // Points become pixels by 300 / 72 unless the longer side would pass 3500. 841.89 pt would
    // give 3508, so the factor drops to 3500 / 841.89 = 4.157 and 595.276 pt becomes 2475. Sizes
    // round to the nearest pixel: 200 x 100 pt is 833.3 x 416.7, hence 833 x 417.
    for (auto c : {Case{595.276f, 841.89f, 2475, 3500}, Case{841.89f, 1190.55f, 2475, 3500}, Case{612, 792, 2550, 3300},
                   Case{200, 100, 833, 417}, Case{72, 72, 300, 300}}) {
        EXPECT_EQ(pdf::render_size(c.w, c.h, 3500), std::make_pair(c.pw, c.ph)) << c.w << "x" << c.h;
    }
}

TEST(Pdf, PagesCarryTheirTextAndTheThinOnesAreListedForOcr) {
    ASSERT_TRUE(pdf::pdfium());
    auto got = pdf::extract((kFixtures / "bericht.pdf").string());
    ASSERT_TRUE(got) << got.error().text;
    ASSERT_EQ(got->pages.size(), 3u);
    EXPECT_NE(got->pages[0].text.find("Wände, Türen und Maße"), std::string::npos) << got->pages[0].text;
    EXPECT_NE(got->pages[0].text.find("1.250,50"), std::string::npos);
    for (const auto& p : got->pages) EXPECT_EQ(p.text.find('\r'), std::string::npos);
    // Page numbers count from one, so index 1 holds page 2; ocr_pages lists these numbers, not
    // indices.
    EXPECT_EQ(got->pages[1].number, 2u);
    // 19 non-blank characters are listed, 20 are not; the first page has plenty.
    EXPECT_EQ(got->ocr_pages, std::vector<std::uint32_t>{2});
    EXPECT_EQ(got->unit, extract::Unit::page);
}

TEST(Pdf, ScansRenderAt300DpiAndPageZeroIsTheFirst) {
    struct Case {
        const char* file;
        std::uint32_t w, h;
    };
    for (auto c : {Case{"scan-a4.pdf", 2475, 3500}, Case{"scan-letter.pdf", 2550, 3300}, Case{"scan-small.pdf", 833, 417}}) {
        for (std::uint32_t page : {0u, 1u}) {
            auto bmp = pdf::render((kFixtures / c.file).string(), page);
            ASSERT_TRUE(bmp) << c.file << ": " << bmp.error().text;
            EXPECT_EQ(bmp->width, c.w) << c.file;
            EXPECT_EQ(bmp->height, c.h) << c.file;
            // Four bytes per pixel and no padding between rows: the small scan takes 833 * 417 * 4
            // = 1,389,444 bytes.
            EXPECT_EQ(bmp->bytes.size(), std::size_t{c.w} * c.h * 4);
        }
        auto scan = pdf::extract((kFixtures / c.file).string());
        ASSERT_TRUE(scan);
        EXPECT_EQ(scan->ocr_pages, std::vector<std::uint32_t>{1}) << c.file;
    }
    // Page 2 lies past the end of this scan. The error must differ from kPdfMissing, which stands
    // for an absent library and is worth a retry; asking for this page again is not.
    auto past = pdf::render((kFixtures / "scan-a4.pdf").string(), 2);
    ASSERT_FALSE(past);
    EXPECT_NE(past.error().text, extract::kPdfMissing);
}

TEST(Pdf, ADamagedFileIsTheLibrarysError) {
    ScratchDir dir;
    spit(dir / "kaputt.pdf", "%PDF-1.4\nnot really\n");
    auto got = pdf::extract((dir / "kaputt.pdf").string());
    ASSERT_FALSE(got);
    EXPECT_FALSE(got.error().text.empty());
    EXPECT_NE(got.error().text, extract::kPdfMissing);
}

// ---------------------------------------------------------------------------------------------
// OCR
// ---------------------------------------------------------------------------------------------

TEST(Ocr, LanguageListingIsReadLineByLine) {
    struct Case {
        const char* listing;
        std::optional<std::string> langs;
    };
    // A language counts when the whole line, trimmed of blanks, is its name. The heading and osd
    // are passed over, and deu_frak does not pass for deu. With neither deu nor eng left there is
    // no value, rather than an empty text.
    for (auto c : {Case{"List of available languages (3):\ndeu\neng\nosd\n", "deu+eng"},
                   Case{"List of available languages (2):\n  deu  \nosd\n", "deu"},
                   Case{"eng\ndeu_frak\n", "eng"}, Case{"deu_frak\nosd\n", std::nullopt}, Case{"", std::nullopt}}) {
        EXPECT_EQ(ocr::imp::detail::parse_langs(c.listing), c.langs) << c.listing;
    }
}

TEST(Ocr, GreyIsWeightedBlueGreenRed) {
    // The three single-channel results below add up to 76 + 150 + 28 = 254 while white must reach
    // 255, so the weighted sum has to be rounded as a whole, not channel by channel.
    EXPECT_EQ(ocr::imp::detail::grey(255, 255, 255), 255);
    EXPECT_EQ(ocr::imp::detail::grey(0, 0, 255), 76);
    EXPECT_EQ(ocr::imp::detail::grey(0, 255, 0), 150);
    EXPECT_EQ(ocr::imp::detail::grey(255, 0, 0), 28);
}

// A tesseract of our own on PATH: prints its arguments, or its languages on standard error.
struct FakeTesseract {
    ScratchDir dir;
    // Member initialisers run before the constructor body, so this still sees the PATH from before
    // the change.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The body is shell text that runs in place of tesseract. The old PATH stays behind the new
    // folder, so scripts still find sleep, stat and dirname.
    explicit FakeTesseract(const std::string& body) {
        spit(dir / "tesseract", "#!/bin/sh\n" + body);
        ::chmod((dir / "tesseract").c_str(), 0755);
        ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
    }
    // The destructor body runs before the members are destroyed, so PATH stops naming the folder
    // while dir still exists.
    ~FakeTesseract() { ::setenv("PATH", old_path.c_str(), 1); }
};

TEST(Ocr, ProbeReadsStandardErrorAndAMissingProgramIsNamed) {
    {
        FakeTesseract fake("echo 'List of available languages (1):' >&2; echo eng >&2\n");
        auto l = ocr::imp::detail::probe();
        ASSERT_TRUE(l);
        EXPECT_EQ(*l, "eng");
    }
    {
        // The program runs and succeeds here, but osd is no language to read with; that error is
        // kept apart from the one for a missing program below.
        FakeTesseract fake("echo osd\n");
        EXPECT_EQ(ocr::imp::detail::probe().error().text, ocr::imp::kNoLanguages);
    }
    const std::string old = std::getenv("PATH");
    // PATH is replaced outright by this one empty folder, so an installed tesseract cannot be
    // found either.
    ScratchDir empty;
    ::setenv("PATH", empty.path().c_str(), 1);
    auto none = ocr::imp::detail::probe();
    ::setenv("PATH", old.c_str(), 1);
    EXPECT_EQ(none.error().text, ocr::imp::kNotInstalled);
}

TEST(Ocr, RecognitionRunsWithOneThreadAndTheGivenLanguages) {
    FakeTesseract fake("echo \"$@ threads=$OMP_THREAD_LIMIT\"\n");
    auto got = ocr::imp::detail::recognise("/x/seite.png", "eng", std::chrono::seconds(10));
    ASSERT_TRUE(got) << got.error().text;
    // The text pins the order of the arguments and the thread limit in the environment. The line
    // break at the end is echo's own: recognise hands the output on untrimmed.
    EXPECT_EQ(*got, "/x/seite.png stdout -l eng --psm 3 threads=1\n");
}

TEST(Ocr, FailuresAndTimeOutsAreTold) {
    {
        FakeTesseract fake("exit 3\n");
        EXPECT_EQ(ocr::imp::detail::recognise("a.png", "deu", std::chrono::seconds(10)).error().text,
                  "tesseract: Exit-Code 3");
    }
    {
        // A helper it started holds the output open: the whole group is killed at the limit.
        FakeTesseract fake("sleep 60 & sleep 60\n");
        // Five seconds lies far from both the 300 ms limit and the 60 s sleeps, so a slow machine
        // passes while waiting for either sleep fails.
        const auto t0 = std::chrono::steady_clock::now();
        auto got = ocr::imp::detail::recognise("a.png", "deu", std::chrono::milliseconds(300));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text, ocr::imp::kTimedOut);
        EXPECT_TRUE(ocr::imp::transient(got.error().text));
    }
}

TEST(Ocr, PageImageLiesInAPrivateFolderAndIsGoneAfterwards) {
    // The tesseract stand-in reports where the image lies and the mode of its folder.
    FakeTesseract fake("stat -c '%a' \"$(dirname \"$1\")\"; echo \"$1\"; test -s \"$1\" || exit 4\n");
    ScratchDir tmp;
    const std::string old_tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    // A link planted under the name an image had in the shared folder stays as it is.
    const auto planted =
        tmp / ("drovanta-ocr-" + std::to_string(::getpid()) + "-" + std::to_string(::syscall(SYS_gettid)) + ".png");
    // The link's target does not exist. Writing through the link would create it, which the last
    // check of this test would show.
    fs::create_symlink(tmp / "ziel", planted);
    pdf::Bitmap page{std::vector<std::uint8_t>(4 * 3 * 2, 255), 3, 2};
    auto got = ocr::imp::detail::bitmap_with(page, "deu", std::chrono::seconds(10));
    // Four bytes cannot fill 3 x 2 pixels, which need 24 as in the page above, so this bitmap must
    // be refused.
    auto bad = ocr::imp::detail::bitmap_with(pdf::Bitmap{{1, 2, 3, 4}, 3, 2}, "deu", std::chrono::seconds(10));
    // TMPDIR goes back before the first ASSERT, because a failed ASSERT leaves the function at
    // once and later tests would inherit the scratch folder.
    if (old_tmp.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", old_tmp.c_str(), 1);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->substr(0, 4), "700\n");
    EXPECT_NE(got->find("/drovanta-ocr-"), std::string::npos);
    EXPECT_FALSE(bad);
    // Both the good and the refused page must have cleaned up by now, so the planted link is the
    // one entry left.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(tmp.path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{planted.filename().string()});
    EXPECT_TRUE(fs::is_symlink(planted));
    EXPECT_FALSE(fs::exists(tmp / "ziel"));
}

// ---------------------------------------------------------------------------------------------
// Load probe
// ---------------------------------------------------------------------------------------------

TEST(Load, StatTicksReadPastANameWithParentheses) {
    // The name ends at the last closing parenthesis. Counted from there, S is the first field and
    // the process's own ticks are the 12th and 13th, 100 + 20 = 120; with true the ticks of its
    // waited-for children join, 3 + 4 more, giving 127.
    const std::string line = "42 (a) b) c) S 1 2 3 4 5 6 7 8 9 10 100 20 3 4 20 0";
    EXPECT_EQ(load::probe::stat_ticks(line, false), 120u);
    EXPECT_EQ(load::probe::stat_ticks(line, true), 127u);
    EXPECT_EQ(load::probe::stat_ticks("no parenthesis", false), std::nullopt);
}

struct FakeProc {
    ScratchDir dir;
    void cpu(std::uint64_t user, std::uint64_t idle, std::uint64_t own) {
        // User time is the first column and idle time the fourth. The short cpu0 line follows so
        // that a reader mixing it into the total would be noticed.
        spit(dir / "proc/stat", "cpu  " + std::to_string(user) + " 0 0 " + std::to_string(idle) + " 0 0 0 0 0 0\ncpu0 1\n");
        // The own ticks sit in the 12th field after the name, where stat_ticks looks for user
        // time; the 13th stays zero.
        spit(dir / "proc/self/stat",
             "7 (drovanta) S 1 1 1 0 0 0 0 0 0 0 " + std::to_string(own) + " 0 0 0 20 0\n");
    }
    void supply(const std::string& name, const std::string& type, const std::string& online) {
        spit(dir / "sys/class/power_supply" / name / "type", type + "\n");
        // An empty value leaves the file out altogether, as the battery entries below do.
        if (!online.empty()) spit(dir / "sys/class/power_supply" / name / "online", online + "\n");
    }
};

TEST(Load, OthersAbove60PercentPauseBusyAndOurOwnTimeDoesNot) {
    struct Case {
        std::uint64_t user, own;  // ticks in the second sample, of 100 since the first
        bool busy;
    };
    // Others' share is the user ticks less our own, out of 100. 90 - 80 leaves 10, so no pause;
    // exactly 60 does not pause either, 61 does.
    for (auto c : {Case{70, 0, true}, Case{60, 0, false}, Case{90, 80, false}, Case{61, 0, true}}) {
        FakeProc f;
        f.cpu(0, 0, 0);
        load::Load probe(f.dir / "proc", f.dir / "sys");
        // One sample gives no difference to measure, so the first answer cannot be a pause.
        EXPECT_FALSE(probe.policy().pause);
        f.cpu(c.user, 100 - c.user, c.own);
        // The wait is real time, once per case, so this test takes over eight seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        EXPECT_EQ(probe.policy().pause == load::Pause::busy, c.busy) << c.user << " " << c.own;
    }
}

TEST(Load, BatteryOnlyWhenMainsExistsAndNoneIsOnline) {
    struct Case {
        std::vector<std::tuple<std::string, std::string, std::string>> supplies;
        bool battery;
    };
    // The type decides, not the name: USB counts as mains in the third case, and one supply online
    // is enough to stay off battery. A machine that lists a battery but no mains is not paused.
    const std::vector<Case> cases = {
        {{{"AC", "Mains", "0"}, {"BAT0", "Battery", ""}}, true},
        {{{"AC", "Mains", "1"}, {"BAT0", "Battery", ""}}, false},
        {{{"AC", "Mains", "0"}, {"USB", "Mains", "1"}}, false},
        {{{"BAT0", "Battery", ""}}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        FakeProc f;
        // With no processor time at all, load cannot be the reason for a pause here.
        f.cpu(0, 0, 0);
        for (const auto& [n, t, o] : c.supplies) f.supply(n, t, o);
        load::Load probe(f.dir / "proc", f.dir / "sys");
        EXPECT_EQ(probe.policy().pause == load::Pause::battery, c.battery);
    }
}

// ---------------------------------------------------------------------------------------------
// Reader child
// ---------------------------------------------------------------------------------------------

TEST(ReaderProtocol, LinesHaveTheirKeysInOrder) {
    EXPECT_EQ(worker::request_line({worker::Request::Op::pdf, "/a/b.pdf", 0}), R"({"op":"pdf","path":"/a/b.pdf"})");
    EXPECT_EQ(worker::request_line({worker::Request::Op::ocr_pdf, "/a", 3}), R"({"op":"ocrPdf","path":"/a","page":3})");
    // A path that is not UTF-8 has no place in a JSON line, so there is no request line for it;
    // Reader has to send such a file another way, as a later test shows.
    EXPECT_EQ(worker::request_line({worker::Request::Op::pdf, "/a/\xff.pdf", 0}), std::nullopt);
    worker::Response r;
    r.pages = {{1, "T"}, {2, ""}};
    r.ocr = {2};
    // Empty values are written as null instead of being left out, while parse_response below
    // accepts lines with keys missing or unknown.
    EXPECT_EQ(worker::response_line(r), R"({"pages":[[1,"T"],[2,""]],"ocr":[2],"text":null,"err":null})");
    auto back = worker::parse_response(R"({"text":"x","extra":1})");
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->pages.empty());
    EXPECT_EQ(back->text, "x");
    EXPECT_EQ(back->err, std::nullopt);
    // An unknown operation, a missing page, text that is no JSON and JSON that is no object each
    // still get an answer line with err set, so the side that asked is not left waiting.
    for (auto bad : {R"({"op":"word","path":"/a"})", R"({"op":"ocrPdf","path":"/a"})", "nicht json", "[]"}) {
        const auto answer = worker::parse_response(worker::handle(bad));
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->err) << bad;
        EXPECT_TRUE(answer->pages.empty() && answer->ocr.empty() && !answer->text);
    }
}

TEST(Reader, TheChildReadsPdfsAndIsRestartedAfterItsRequests) {
    worker::Reader::Options o;
    o.exe = kExe;
    o.restart_after = 3;
    worker::Reader reader(o);
    std::vector<pid_t> pids;
    // With restart_after at 3, requests one to three share a child and the fourth starts another,
    // whose count then stands at 1.
    for (int i = 0; i < 4; ++i) {
        auto got = reader.pdf((kFixtures / "bericht.pdf").string());
        ASSERT_TRUE(got) << got.error().text;
        EXPECT_EQ(got->ocr_pages, std::vector<std::uint32_t>{2});
        EXPECT_NE(got->pages.at(0).text.find("Türen"), std::string::npos);
        pids.push_back(*reader.child());
    }
    EXPECT_EQ(pids[0], pids[2]);
    EXPECT_NE(pids[2], pids[3]);  // the 4th request is the first of a fresh child
    EXPECT_EQ(reader.count(), 1u);
    // The child runs at nice 19.
    std::ifstream stat("/proc/" + std::to_string(pids[3]) + "/stat");
    std::string line((std::istreambuf_iterator<char>(stat)), {});
    // Searching from the back skips parentheses inside the name; the two characters passed over
    // are the closing one and the blank, so the text starts at the state field.
    const auto fields = line.substr(line.rfind(')') + 2);
    std::istringstream in(fields);
    std::string f;
    for (int i = 0; i < 17; ++i) in >> f;  // the 17th after the name is the nice value
    EXPECT_EQ(f, "19");
}

TEST(Reader, ErrorsOfTheChildKeepItRunning) {
    worker::Reader::Options o;
    o.exe = kExe;
    worker::Reader reader(o);
    ScratchDir dir;
    spit(dir / "kaputt.pdf", "nope");
    auto bad = reader.pdf((dir / "kaputt.pdf").string());
    ASSERT_FALSE(bad);
    // This failure came back as an answer line, so the child is still in step and is kept, unlike
    // after kAborted.
    const auto pid = reader.child();
    auto good = reader.pdf((kFixtures / "bericht.pdf").string());
    EXPECT_TRUE(good);
    EXPECT_EQ(reader.child(), pid);
}

TEST(Reader, APathThatIsNotUtf8IsReadThroughOurDescriptor) {
    ScratchDir dir;
    // The byte e4 alone is not valid UTF-8. The hex escape ends at the n; a letter from a to f
    // there would be read as part of it.
    const auto odd = dir / "pl\xe4ne.pdf";
    fs::copy_file(kFixtures / "bericht.pdf", odd);
    worker::Reader::Options o;
    o.exe = kExe;
    worker::Reader reader(o);
    auto got = reader.pdf(odd.string());
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->pages.size(), 3u);
}

TEST(Reader, TheChildUsesTheLibraryThisProcessLoaded) {
    // The library must be loaded here first, since the folder it came from is what the child is to
    // be given.
    ASSERT_TRUE(pdf::pdfium());
    ASSERT_EQ(pdf::loaded_dir(), kExe.parent_path());
    // A copy of the executable in a folder without the library, and a misleading variable.
    ScratchDir dir, empty;
    // A hard link gives the same program a path in another folder, so looking beside the
    // executable finds no library. It needs both folders on one file system.
    fs::create_hard_link(kExe, dir / "drovanta-projects");
    ::setenv("DROVANTA_PDFIUM", empty.path().c_str(), 1);
    worker::Reader::Options o;
    o.exe = dir / "drovanta-projects";
    worker::Reader reader(o);
    auto got = reader.pdf((kFixtures / "bericht.pdf").string());
    // Without a library anywhere the child says so, and the error is the one to retry.
    o.pdfium_dir = empty.path();
    worker::Reader without(o);
    auto missing = without.pdf((kFixtures / "bericht.pdf").string());
    ::unsetenv("DROVANTA_PDFIUM");
    // Checked after the variable is gone, so that a failing ASSERT cannot leave it set for later
    // tests.
    EXPECT_TRUE(got) << got.error().text;
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, extract::kPdfMissing);
}

TEST(Reader, AChildKilledMidRequestIsAbortedAndTheNextRequestGetsANewOne) {
    // exec puts sleep in the shell's own process, so the signal hits it directly and no grandchild
    // stays behind holding the output open.
    worker::Reader reader(shell_child("read line; exec sleep 30"));
    // child() is asked from this thread while call() blocks in the other, so the two must work
    // side by side.
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (auto pid = reader.child()) ::kill(*pid, SIGKILL);
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(err_of(reader.call({worker::Request::Op::pdf, "/a.pdf", 0})), worker::kAborted);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));  // not the wait
    killer.join();
    EXPECT_FALSE(reader.child());
    // A child that crashes on the request: aborted at once, not after the wait.
    worker::Reader crashing(shell_child("read line; kill -SEGV $$", std::chrono::seconds(60)));
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_EQ(err_of(crashing.call({worker::Request::Op::pdf, "/a.pdf", 0})), worker::kAborted);
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(5));
    EXPECT_TRUE(worker::transient(worker::kAborted));
}

TEST(Reader, AStoppedChildIsKilledAtTheWait) {
    // The child stops before reading. The short request still fits in the pipe, so the write
    // succeeds and the missing answer is what runs into the 500 ms limit. SIGKILL also ends a
    // stopped process.
    worker::Reader reader(shell_child("kill -STOP $$; read line", std::chrono::milliseconds(500)));
    EXPECT_EQ(err_of(reader.call({worker::Request::Op::pdf, "/a.pdf", 0})), worker::kAborted);
    EXPECT_FALSE(reader.child());
    // And the next request starts a fresh child, which is stopped and killed in its turn.
    EXPECT_EQ(err_of(reader.call({worker::Request::Op::pdf, "/a.pdf", 0})), worker::kAborted);
}

TEST(Reader, AChildThatEndedWhileIdleFailsTheWriteWithoutEndingUs) {
    worker::Reader reader(shell_child(R"(read line; echo '{"text":"eins"}'; exec 0<&-; exit 0)"));
    auto first = reader.call({worker::Request::Op::ocr_pdf, "/a.pdf", 1});
    ASSERT_TRUE(std::holds_alternative<worker::Response>(first));
    EXPECT_EQ(std::get<worker::Response>(first).text, "eins");
    // The child is still listed although it is about to end: its exit is not noticed until the
    // next request.
    const auto pid = *reader.child();
    ::waitid(P_PID, pid, nullptr, WEXITED | WNOWAIT);  // it has ended, not yet reaped
    std::string big(1 << 20, 'x');                      // more than the pipe holds
    // Writing to a pipe nobody reads raises SIGPIPE, which by default would end this test program;
    // the call has to come back with an error instead. Either text is accepted, as the end may
    // show in the write or in the wait for an answer.
    const auto second = reader.call({worker::Request::Op::pdf, "/" + big, 0});
    EXPECT_TRUE(err_of(second) == worker::kEnded || err_of(second) == worker::kAborted) << err_of(second);
    EXPECT_FALSE(reader.child());
}

TEST(Reader, NoChildMeansNoReadingInThisProcess) {
    worker::Reader::Options o;
    o.exe = "/nonexistent/drovanta-projects";
    worker::Reader reader(o);
    // The second round shows that a failed start is reported the same way again.
    for (int i = 0; i < 2; ++i) {
        auto got = reader.pdf((kFixtures / "bericht.pdf").string());
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text, worker::kNoChild);
    }
    EXPECT_TRUE(worker::transient(worker::kNoChild));
}

TEST(Reader, ClosingTheInputEndsTheChildWithZero) {
    std::istringstream in("");
    std::ostringstream out;
    EXPECT_EQ(worker::serve(in, out), 0);
    EXPECT_EQ(out.str(), "");
    // The middle line breaks off the loop, so the valid JSON after it gets no answer; carrying on
    // would make two lines. The escapes stand in ordinary literals because raw ones would keep the
    // backslashes.
    std::istringstream two(R"({"op":"x","path":"/a"})" "\n" "\xff\n" R"({"op":"x","path":"/a"})" "\n");
    std::ostringstream answers;
    EXPECT_EQ(worker::serve(two, answers), 0);
    // One answer: input that is not UTF-8 ends the child.
    const std::string written = answers.str();
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1);
}

}  // namespace

namespace {

TEST(Reader, AScannedPageIsRecognisedInTheChild) {
    // Skipping returns from the test here; the checks below need a real tesseract.
    if (!ocr::imp::langs()) GTEST_SKIP() << "tesseract with deu or eng is not installed";
    worker::Reader::Options o;
    o.exe = kExe;
    worker::Reader reader(o);
    auto got = reader.ocr_pdf((kFixtures / "scan-small.pdf").string(), 1);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_NE(got->find("Schalplan"), std::string::npos) << *got;
    // This image is recognised from this process, without the reader child. As above, one word is
    // looked for because the exact text depends on the installed tesseract.
    auto image = ocr::imp::run((kFixtures / "scan.png").string());
    ASSERT_TRUE(image) << image.error().text;
    EXPECT_NE(image->find("Dachstuhl"), std::string::npos) << *image;
}

}  // namespace
