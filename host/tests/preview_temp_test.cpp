// The preview's temporary files and range reads: names made safe, a private folder that a
// planted link or another user's folder cannot replace, files 0600 in folders 0700, the daily
// clean-up that follows no links, and reads capped at 64 MiB.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include "desktop/paths.h"
#include "fake_app.h"
#include "fsops/roots.h"
#include "i18n.h"
#include "lib/services.h"
#include "preview/commands.h"
#include "preview/temp.h"
#include "run_command.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::error_text;
using testing_support::run_command;

// lstat describes a link itself, not its target. The mask drops the file type and leaves the
// permission bits, so the result compares directly with 0600 or 0700. If lstat fails, the zeroed
// struct makes the mode 0.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// A scratch folder that stands in for the system temporary folder, with no runtime folder.
struct PreviewEnv {
    // Members are destroyed in reverse order, so the environment guard goes before the folder that
    // TMPDIR points to.
    testing_support::ScratchDir dir;
    testing_support::EnvGuard env;
    std::shared_ptr<fsops::Roots> roots = std::make_shared<fsops::Roots>();
    PreviewEnv() {
        i18n::set_locale("en");
        env.unset("XDG_RUNTIME_DIR");
        env.set("TMPDIR", dir.path().c_str());
        // Only this sub-folder is a storage root. The preview folder lies beside it, which lets a
        // test tell access through a root from access to the previews' own files.
        fs::create_directories(dir / "Ablage");
        roots->set_with({{"root:company", (dir / "Ablage").native()}}, {});
        services::add<fsops::Roots>(roots);
    }
    // The name carries the effective user id, so users who share a temporary folder get different
    // preview folders.
    fs::path folder() const { return dir / ("drovanta-vorschau-" + std::to_string(::geteuid())); }
    // The name travels in a header and must already be percent-encoded by the caller. nullopt
    // sends no header at all, which is a case of its own.
    cmd::Answer temp_file(const std::string& body, std::optional<std::string> name) {
        std::vector<cmd::Header> headers;
        if (name) headers.push_back({"x-drovanta-name", *name});
        return run_command(preview::commands(), "preview_temp_file", nullptr, headers, cmd::Bytes(body.begin(), body.end()));
    }
};

std::string path_of(const cmd::Answer& a) {
    // An error becomes a marked text instead of an exception, so a failed comparison shows the
    // command's message.
    if (auto* j = std::get_if<cmd::Json>(&a)) return j->get<std::string>();
    return "<error: " + error_text(a) + ">";
}

TEST(PreviewTemp, NamesKeepTheirLastComponentWithUnsafeCharactersReplaced) {
    // Only "/" separates components, while a backslash is replaced like the other unsafe
    // characters. An empty, "." or ".." result becomes "datei". The two-byte U+0085 turns into a
    // single underscore. The literal after \x7f is split because "c" would otherwise be read as
    // another hex digit.
    for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"a/b:c?.txt", "b_c_.txt"},
             {"", "datei"},
             {"x/..", "datei"},
             {".", "datei"},
             {"Ordner/", "Ordner"},
             {"Plan <2>|\"*\\.pdf", "Plan _2_____.pdf"},
             {"a\tb\x7f" "c", "a_b_c"},
             {"Bericht\xc2\x85.pdf", "Bericht_.pdf"},  // U+0085, a control character
             {"Grüße.dwg", "Grüße.dwg"},
             {"bad\xff.txt", "bad\xef\xbf\xbd.txt"},
         })
        EXPECT_EQ(preview::safe_name(in), out) << in;
}

TEST(PreviewTemp, WritesEachFileInAFreshPrivateSubFolder) {
    PreviewEnv p;
    // The header decodes to "a/b:c?.txt". Decoding has to come before the cleaning, or the encoded
    // slash would survive as a separator.
    const std::string a = path_of(p.temp_file("Inhalt", "a%2Fb%3Ac%3F.txt"));
    ASSERT_EQ(fs::path(a).filename(), "b_c_.txt") << a;
    EXPECT_EQ(fs::path(a).parent_path().parent_path(), p.folder());
    // The sub-folder's name is the process id, a number and six letters or digits, which keeps
    // repeated writes of the same name apart.
    EXPECT_TRUE(std::regex_match(fs::path(a).parent_path().filename().native(), std::regex(std::to_string(::getpid()) + "-[0-9]+-[A-Za-z0-9]{6}")))
        << a;
    std::ifstream in(a);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Inhalt");
    EXPECT_EQ(mode_of(a), 0600u);
    EXPECT_EQ(mode_of(fs::path(a).parent_path()), 0700u);
    EXPECT_EQ(mode_of(p.folder()), 0700u);

    // The same name again lands beside it, not over it.
    const std::string again = path_of(p.temp_file("zweite", "a%2Fb%3Ac%3F.txt"));
    EXPECT_NE(again, a);
    EXPECT_EQ(fs::path(again).filename(), "b_c_.txt");

    EXPECT_EQ(fs::path(path_of(p.temp_file("x", std::nullopt))).filename(), "datei");
    // "%zz" is no valid escape, so the whole name is dropped in favour of the default and not used
    // half decoded.
    EXPECT_EQ(fs::path(path_of(p.temp_file("x", "100%zz.txt"))).filename(), "datei");

    // Content can also arrive as JSON. Only an object with a "text" entry is accepted, and
    // anything else gets the error sentence.
    auto json_body = [&](cmd::Json body) {
        return run_command(preview::commands(), "preview_temp_file", std::move(body), {{"x-drovanta-name", "t.txt"}});
    };
    EXPECT_EQ(error_text(json_body({{"other", 1}})), "Expected content as raw data.");
    const std::string t = path_of(json_body({{"text", "hallo"}}));
    std::ifstream tin(t);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(tin), {}), "hallo");
}

TEST(PreviewTemp, AFolderThatIsNotOursAloneIsRefused) {
    PreviewEnv p;
    const std::string sentence = "Preview folder " + p.folder().native() + " is not private.";
    fs::create_directories(p.dir / "elsewhere");
    struct Case {
        std::string name;
        std::function<void()> plant;
    };
    const std::vector<Case> cases{
        {"a link to another folder", [&] { fs::create_directory_symlink(p.dir / "elsewhere", p.folder()); }},
        {"a dangling link", [&] { fs::create_directory_symlink(p.dir / "nowhere", p.folder()); }},
        {"a folder open to others", [&] {
             // The mode is set in a separate call, because the umask would strip bits from the one
             // given at creation.
             fs::create_directory(p.folder());
             ::chmod(p.folder().c_str(), 0777);
         }},
        {"a plain file", [&] { std::ofstream(p.folder()) << "x"; }},
        {"another user's folder", [&] {
             fs::create_directory(p.folder());
             ::chmod(p.folder().c_str(), 0700);
             // The mode is already 0700, so only the owner differs and the refusal has to come
             // from the ownership check.
             if (::geteuid() == 0) ASSERT_EQ(::chown(p.folder().c_str(), 65534, 65534), 0);
         }},
    };
    for (const auto& c : cases) {
        if (c.name == "another user's folder" && ::geteuid() != 0) continue;  // only root can hand a folder away
        c.plant();
        EXPECT_EQ(error_text(p.temp_file("x", "a.txt")), sentence) << c.name;
        // Nothing may have been written through the planted link before the refusal.
        EXPECT_TRUE(fs::is_empty(p.dir / "elsewhere")) << c.name;
        // remove_all deletes a link, not what it points to. Clearing the place lets the next case
        // plant its own obstacle under the same name.
        fs::remove_all(p.folder());
    }
    // Once the way is clear the folder is made private and used.
    EXPECT_EQ(fs::path(path_of(p.temp_file("x", "a.txt"))).filename(), "a.txt");
}

TEST(PreviewTemp, TheCleanUpTakesOnlySubFoldersOlderThanADayAndFollowsNoLinks) {
    PreviewEnv p;
    (void)path_of(p.temp_file("x", "first.txt"));
    const fs::path old = p.folder() / "1-2-abcdef";
    fs::create_directories(old / "inner");
    std::ofstream(old / "inner" / "f.txt") << "x";
    // The user's own data, reachable from the old folder only through links.
    fs::create_directories(p.dir / "home");
    std::ofstream(p.dir / "home" / "wichtig.txt") << "bleibt";
    fs::create_directory_symlink(p.dir / "home", old / "home-link");
    fs::create_symlink(p.dir / "home" / "wichtig.txt", old / "inner" / "file-link");
    const fs::path young = p.folder() / "3-4-ghijkl";
    fs::create_directories(young);
    const fs::path loose = p.folder() / "lose.txt";
    std::ofstream(loose) << "x";
    const fs::path old_link = p.folder() / "old-link";
    fs::create_directory_symlink(p.dir / "home", old_link);
    const std::time_t two_days_ago = std::time(nullptr) - 2 * 86'400;
    timespec times[2] = {{two_days_ago, 0}, {two_days_ago, 0}};
    // The times are set after all contents are in place, because adding an entry would renew a
    // folder's modification time. AT_SYMLINK_NOFOLLOW ages the link itself and not the home folder
    // behind it.
    for (const auto& f : {old, loose, old_link}) ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << f;

    (void)path_of(p.temp_file("x", "second.txt"));
    // symlink_status also finds a link whose target is gone, so the check means that nothing at
    // all is left under that name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(old)));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_TRUE(fs::exists(loose));  // plain files stay
    EXPECT_TRUE(fs::is_symlink(old_link));
    std::ifstream kept(p.dir / "home" / "wichtig.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "bleibt");

    // A day and a second old goes; exactly a day old stays.
    const fs::path day = p.folder() / "5-6-mnopqr";
    fs::create_directories(day);
    const std::time_t now = std::time(nullptr);
    timespec exactly[2] = {{now - 86'400, 0}, {now - 86'400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, day.c_str(), exactly, 0), 0);
    // The current time is a parameter, so the limit can be tested to the second without waiting:
    // an age of 86,400 stays, 86,401 goes.
    preview::clean_old(p.folder().native(), now);
    EXPECT_TRUE(fs::exists(day));
    preview::clean_old(p.folder().native(), now + 1);
    EXPECT_FALSE(fs::exists(day));
}

TEST(PreviewTemp, RangeReadsAreCappedAndGuarded) {
    PreviewEnv p;
    const fs::path big = p.dir / "Ablage" / "gross.bin";
    { std::ofstream(big) << "0123456789"; }
    // The writing stream was closed by its own block, so the ten digits are on disk before the
    // file grows. At 70 MiB it is larger than the 64 MiB cap, and the added bytes are a hole.
    fs::resize_file(big, 70u << 20);
    auto range = [&](const std::string& path, std::uint64_t offset, std::uint64_t length) {
        return run_command(preview::commands(), "files_read_range", {{"path", path}, {"offset", offset}, {"length", length}});
    };
    // A failed read returns empty bytes but also records a failure, so the checks for an empty
    // result cannot pass on an error.
    auto bytes = [](const cmd::Answer& a) -> cmd::Bytes {
        if (auto* b = std::get_if<cmd::Bytes>(&a)) return *b;
        ADD_FAILURE() << error_text(a);
        return {};
    };
    // 100,000,000 bytes are asked for and 64 MiB = 67,108,864 come back: the length is cut, not
    // refused.
    EXPECT_EQ(bytes(range(big.native(), 0, 100'000'000)).size(), 67'108'864u);
    EXPECT_EQ(bytes(range(big.native(), 2, 3)), (cmd::Bytes{'2', '3', '4'}));
    // A read that crosses the end returns what is left, here 2 of 10 bytes. One that starts beyond
    // the end gives an empty answer and no error.
    EXPECT_EQ(bytes(range(big.native(), (70u << 20) - 2, 10)).size(), 2u);
    EXPECT_TRUE(bytes(range(big.native(), 80u << 20, 10)).empty());
    // This offset does not fit a signed 64-bit file offset, so it must surface as an error and not
    // as an empty read.
    EXPECT_EQ(error_text(range(big.native(), UINT64_MAX, 10)), "Invalid argument (os error 22)");
    EXPECT_TRUE(bytes(range(big.native(), 0, 0)).empty());
    EXPECT_EQ(error_text(range("/etc/hosts", 0, 10)), "/etc/hosts is outside the storage location.");
    // A missing file inside a root passes the path check and gets the system's own error instead
    // of the sentence about the storage location.
    EXPECT_EQ(error_text(range((p.dir / "Ablage" / "fehlt.bin").native(), 0, 10)), "No such file or directory (os error 2)");
    // A file the previews wrote is readable although no root holds it.
    const std::string temp = path_of(p.temp_file("Vorschau", "v.txt"));
    EXPECT_EQ(bytes(range(temp, 0, 4)), (cmd::Bytes{'V', 'o', 'r', 's'}));
    EXPECT_EQ(error_text(run_command(preview::commands(), "preview_dwg", {{"path", "/etc/hosts"}})), "/etc/hosts is outside the storage location.");
    // The file is no drawing: the reader child answers LibreDWG's error.
    EXPECT_EQ(error_text(run_command(preview::commands(), "preview_dwg", {{"path", temp}})), "DWG reader: invalid DWG (error 2048)");
}

}  // namespace
