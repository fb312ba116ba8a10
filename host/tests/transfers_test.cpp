// The downloads folder: clean and free names, parallel saves of one name, the command's
// header and body rules, opening saved downloads and file presence.
#include <algorithm>
#include <set>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fake_app.h"
#include "fsops/roots.h"
#include "i18n.h"
#include "lib/services.h"
#include "run_command.h"
#include "scratch_dir.h"
#include "desktop/transfers.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;
using testing_support::slurp;
using testing_support::spit;

// Lists entries of every kind, so a leftover temporary file shows up too. Sorting makes the result
// independent of the folder's own order.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Transfers, SafeNames) {
    // Both kinds of slash end a folder part, so "a/b\c:d.txt" first shrinks to "c:d.txt". Each
    // forbidden character becomes one underscore, counted by character and not by byte: the two
    // bytes of U+0085 give a single one. A name with nothing left after trimming becomes
    // "Download". Two literals are split because the letter that follows would otherwise be read
    // as part of the hex escape.
    const std::pair<std::string, std::string> cases[] = {
        {"a/b\\c:d.txt", "c_d.txt"},
        {"  notes.  ", "notes"},
        {"...", "Download"},
        {" ", "Download"},
        {"", "Download"},
        {"x<y>z\"|?*.pdf", "x_y_z____.pdf"},
        {"tab\there\x7f.txt", "tab_here_.txt"},
        {"c1\xC2\x85" "control.txt", "c1_control.txt"},  // U+0085 is a control character
        {"\xE3\x80\x80" "Bericht Ä.docx\xE3\x80\x80", "Bericht Ä.docx"},  // ideographic blanks trimmed
        {"Übersicht (final).xlsx", "Übersicht (final).xlsx"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(transfers::safe_name(in), out) << in;
}

TEST(Transfers, NumberedNames) {
    // Number 1 stands for the plain name, so counting visibly starts at 2. The number goes before
    // the last dot, and a dot at the very start, as in ".env", does not begin an extension.
    EXPECT_EQ(transfers::numbered("report.pdf", 1), "report.pdf");
    EXPECT_EQ(transfers::numbered("report.pdf", 3), "report (3).pdf");
    EXPECT_EQ(transfers::numbered("archive.tar.gz", 2), "archive.tar (2).gz");
    EXPECT_EQ(transfers::numbered("README", 2), "README (2)");
    EXPECT_EQ(transfers::numbered(".env", 2), ".env (2)");
}

TEST(Transfers, SavesUnderTheFirstFreeNameAndNeverReplaces) {
    ScratchDir dir;
    spit(dir / "report.pdf", "old");
    spit(dir / "report (2).pdf", "old2");
    // A check that follows links would report this name as free, since the target does not exist.
    // The save must count the link itself as taken and move on to "link (2).txt".
    fs::create_symlink(dir / "nowhere", dir / "link.txt");  // a dangling link is never replaced
    auto saved = transfers::save_download(dir.path(), "report.pdf", fsops::as_bytes("new"));
    ASSERT_TRUE(saved) << saved.error().text;
    // Numbers 1 and 2 are taken by the files written above, so 3 is the first free one.
    EXPECT_EQ(*saved, dir / "report (3).pdf");
    EXPECT_EQ(slurp(*saved), "new");
    EXPECT_EQ(slurp(dir / "report.pdf"), "old");
    auto linked = transfers::save_download(dir.path(), "link.txt", fsops::as_bytes("x"));
    ASSERT_TRUE(linked);
    EXPECT_EQ(*linked, dir / "link (2).txt");
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    // Neither "new" nor "new/folder" exists yet, so the save has to create both levels. Empty
    // content still produces a file, of size zero.
    auto nested = transfers::save_download(dir / "new" / "folder", "a.txt", {});
    ASSERT_TRUE(nested);
    EXPECT_EQ(fs::file_size(*nested), 0u);
}

TEST(Transfers, TwentyParallelSavesOfOneNameGiveTwentyFiles) {
    ScratchDir dir;
    constexpr int kSaves = 20;
    // Sized before the threads start: each thread writes only its own element, so no lock is
    // needed and nothing is reallocated under them.
    std::vector<std::string> results(kSaves);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSaves; ++i) {
        // The index is captured by value because the loop goes on changing i while the threads
        // run.
        threads.emplace_back([&, i] {
            // Text and length both differ from save to save, so a mixed-up, shortened or
            // overwritten file fails the comparison below.
            std::string content = "content of save " + std::to_string(i) + std::string(100'000 + i, 'x');
            auto saved = transfers::save_download(dir.path(), "Angebot.pdf", fsops::as_bytes(content));
            results[i] = saved ? saved->native() : "error: " + saved.error().text;
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> distinct(results.begin(), results.end());
    // Two saves that both claimed the same path would make the set smaller than twenty. Error
    // texts can be distinct as well, so the loop below rules them out one by one.
    EXPECT_EQ(distinct.size(), std::size_t(kSaves));
    for (int i = 0; i < kSaves; ++i) {
        ASSERT_FALSE(results[i].starts_with("error")) << results[i];
        EXPECT_EQ(slurp(results[i]), "content of save " + std::to_string(i) + std::string(100'000 + i, 'x'));
    }
    auto names = names_in(dir.path());
    EXPECT_EQ(names.size(), std::size_t(kSaves)) << "no temporary file is left";
    for (const auto& n : names) EXPECT_FALSE(n.ends_with(".drovanta-part")) << n;
    // The first save to claim a name gets the plain one and the next gets number 2, so twenty
    // saves reach number 20.
    EXPECT_TRUE(std::count(names.begin(), names.end(), "Angebot.pdf"));
    EXPECT_TRUE(std::count(names.begin(), names.end(), "Angebot (20).pdf"));
}

TEST(Transfers, AFailedSaveLeavesNothing) {
    // Permission bits do not hold root back, so the save would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    ScratchDir dir;
    fs::create_directories(dir / "ro");
    ::chmod((dir / "ro").c_str(), 0555);
    // Mode 0555 still allows listing, which is how the check below can look for a leftover
    // temporary file.
    auto saved = transfers::save_download(dir / "ro", "a.txt", fsops::as_bytes("x"));
    EXPECT_FALSE(saved);
    EXPECT_TRUE(names_in(dir / "ro").empty());
}

TEST(Transfers, InDownloads) {
    // The paths are made up, so the answer has to come from their text. Accepted is an absolute
    // path strictly below the folder; the folder itself, a relative path, one with ".." and a
    // neighbour that merely shares the prefix, such as "Downloads2", are refused.
    EXPECT_TRUE(transfers::in_downloads("/home/u/Downloads", "/home/u/Downloads/a.pdf"));
    EXPECT_FALSE(transfers::in_downloads("/home/u/Downloads", "/home/u/Downloads"));
    EXPECT_FALSE(transfers::in_downloads("/home/u/Downloads", "/home/u/Downloads/"));
    EXPECT_FALSE(transfers::in_downloads("/home/u/Downloads", "Downloads/a.pdf"));
    EXPECT_FALSE(transfers::in_downloads("/home/u/Downloads", "/home/u/Downloads/../.bashrc"));
    EXPECT_FALSE(transfers::in_downloads("/home/u/Downloads", "/home/u/Downloads2/a"));
}

// Content reaches a command in one of two ways: as raw bytes in raw, or, when raw is left out, as
// the JSON in args.
cmd::Answer run(std::string_view name, cmd::Json args, std::vector<cmd::Header> headers = {},
                std::optional<cmd::Bytes> raw = std::nullopt) {
    return testing_support::run_command(transfers::commands(), name, std::move(args), std::move(headers), std::move(raw));
}

// A private home whose desktop names its downloads folder.
class DownloadsCommands : public ::testing::Test {
protected:
    // The tests compare English message texts, so the language has to be fixed first.
    void SetUp() override {
        i18n::set_locale("en");
        // The desktop's user folders are read once per process; every test here shares them.
        static const fs::path downloads = [] {
            // The process id keeps test processes running side by side apart. The environment must
            // be set before anything in this process asks for the user folders, as a later change
            // would go unnoticed. The folder name differs from the usual "Downloads", which shows
            // that the configuration was really read.
            auto home = fs::temp_directory_path() / ("drovanta-test-home-" + std::to_string(::getpid()));
            fs::remove_all(home);
            spit(home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Heruntergeladen\"\n");
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
            return home / "Heruntergeladen";
        }();
        downloads_ = downloads;
        // Without this, a file from an earlier test would push "t.txt" on to "t (2).txt". It also
        // makes the save command create the folder itself.
        fs::remove_all(downloads_);
    }
    fs::path downloads_;
    testing_support::FakeApp app_;
};

TEST_F(DownloadsCommands, SaveTakesTheEncodedNameAndTheBody) {
    // The header decodes to "Büro: Plan.txt" and is then cleaned to "Büro_ Plan.txt". Decoding has
    // to come first, or the colon hidden in %3A would get past the cleaning.
    auto saved = run("downloads_save", nullptr, {{"x-drovanta-name", "B%C3%BCro%3A%20Plan.txt"}},
                     cmd::Bytes{'a', 'b'});
    ASSERT_TRUE(std::holds_alternative<cmd::Json>(saved)) << testing_support::error_text(saved);
    EXPECT_EQ(std::get<cmd::Json>(saved), (downloads_ / "Büro_ Plan.txt").native());
    EXPECT_EQ(slurp(downloads_ / "Büro_ Plan.txt"), "ab");

    // With no raw body, the content comes from the "text" argument.
    auto text = run("downloads_save", {{"text", "abc"}}, {{"x-drovanta-name", "t.txt"}});
    ASSERT_TRUE(std::holds_alternative<cmd::Json>(text));
    EXPECT_EQ(slurp(downloads_ / "t.txt"), "abc");

    // In order: no header, a header with raw non-ASCII bytes, two cut-off escapes, an escape whose
    // byte is not valid UTF-8 by itself, a number too large for a byte, and a text that is not a
    // string.
    const std::pair<std::vector<cmd::Header>, cmd::Json> refusals[] = {
        {{}, cmd::Json::array()},
        {{{"x-drovanta-name", "r\xC3\xA4w"}}, cmd::Json::array()},
        {{{"x-drovanta-name", "%"}}, cmd::Json::array()},
        {{{"x-drovanta-name", "%4"}}, cmd::Json::array()},
        {{{"x-drovanta-name", "%FF"}}, cmd::Json::array()},
        {{{"x-drovanta-name", "a"}}, cmd::Json::array({256})},
        {{{"x-drovanta-name", "a"}}, cmd::Json::object({{"text", 1}})},
    };
    // Matched to refusals by index, so a new case needs an entry in both; the loop runs over
    // refusals and would read past the end of a shorter texts.
    const char* texts[] = {"File name missing.", "File name missing.", "Invalid path.", "Invalid path.",
                           "Path isn't valid UTF-8.", "Expected content as raw data.", "Expected content as raw data."};
    for (std::size_t i = 0; i < std::size(refusals); ++i)
        EXPECT_EQ(testing_support::error_text(run("downloads_save", refusals[i].second, refusals[i].first)), texts[i]) << i;
}

TEST_F(DownloadsCommands, OpenAcceptsOnlyFilesThatAreStillInTheDownloadsFolder) {
    spit(downloads_ / "a.pdf", "x");
    // A path outside the folder and the folder itself get the same refusal. A path inside it whose
    // file is missing gets a different one, so the user learns that the file was moved or deleted.
    EXPECT_EQ(testing_support::error_text(run("downloads_open", {{"path", "/etc/hostname"}})),
              "Only files in the downloads folder.");
    EXPECT_EQ(testing_support::error_text(run("downloads_open", {{"path", downloads_.native()}})),
              "Only files in the downloads folder.");
    EXPECT_EQ(testing_support::error_text(run("downloads_open", {{"path", (downloads_ / "gone.pdf").native()}})),
              "The file is gone (moved or deleted).");
    // A null "reveal" is accepted like a missing one and the file itself is opened. Success is
    // answered with JSON null.
    auto opened = run("downloads_open", {{"path", (downloads_ / "a.pdf").native()}, {"reveal", nullptr}});
    EXPECT_EQ(std::get<cmd::Json>(opened), nullptr);
    EXPECT_EQ(app_.opened_paths, std::vector<std::string>{(downloads_ / "a.pdf").native()});
}

TEST(FilesPresence, AnswersTheEntrysOwnSizeInsideTheRoots) {
    i18n::set_locale("en");
    ScratchDir dir;
    spit(dir / "f.bin", std::string(1000, 'x'));
    auto roots = std::make_shared<fsops::Roots>();
    // The scratch folder becomes the only root, so the file below is inside the storage location
    // and /etc/hostname is outside.
    roots->set_with({{"root:company", dir.path().native()}}, {});
    services::add(roots);
    auto answer = run("files_presence", {{"path", (dir / "f.bin").native()}});
    // onDisk equals the file's length and is not rounded up to disk blocks, which with 4 KiB
    // blocks would give 4096.
    EXPECT_EQ(std::get<cmd::Json>(answer), cmd::Json::parse(R"({"size":1000,"onDisk":1000,"remote":false})"));
    EXPECT_EQ(testing_support::error_text(run("files_presence", {{"path", "/etc/hostname"}})),
              "/etc/hostname is outside the storage location.");
    // Error 2 is ENOENT. Only the number is compared, so the wording before it is free to differ.
    EXPECT_NE(testing_support::error_text(run("files_presence", {{"path", (dir / "missing").native()}})).find("(os error 2)"),
              std::string::npos);
}

}  // namespace
