/*
 * Exercises the file helpers of fsops on real files: atomic replacement, reading with system
 * errors, and UTF-8 checking. Tests that write work in their own ScratchDir, using spit to prepare
 * a file, slurp to read it back and mode_of to compare permissions. The replacement tests also
 * look for the temporary sibling, a dot, the file name and a fixed suffix, which must be gone
 * after success and after failure. Umask and locale are state of the whole process, so tests that
 * depend on them set them first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fsops/fsops.h"
#include "i18n.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;
using testing_support::slurp;
using testing_support::spit;

// Follows symlinks, because it uses stat, and keeps the permission bits plus setuid, setgid and
// sticky. If stat fails, the zeroed struct makes the result 0 and the test is marked failed.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Sets the umask for one test and puts the old one back.
class Umask {
public:
    // umask() can only be read by setting it, so the one call installs the new mask and returns
    // the old one for the destructor.
    explicit Umask(mode_t m) : old_(::umask(m)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

TEST(ReplaceFile, CreatesMissingFoldersAndTheFileWithTheCreationMode) {
    ScratchDir dir;
    Umask mask(022);
    const auto target = dir / "a" / "b" / "c.json";
    ASSERT_TRUE(fsops::replace_file(target, std::string_view("{\"x\":1}")));
    EXPECT_EQ(slurp(target), "{\"x\":1}");
    // The mask 022 strips group and other write: 0666 becomes 0644 for the file, and 0777 becomes
    // 0755 for the new folders.
    EXPECT_EQ(mode_of(target), 0644u);
    EXPECT_EQ(mode_of(dir / "a" / "b"), 0755u);
    EXPECT_FALSE(fs::exists(dir / "a" / "b" / ".c.json.drovanta-part"));
}

TEST(ReplaceFile, EmptyContentGivesAnEmptyFile) {
    ScratchDir dir;
    spit(dir / "t", "old");
    ASSERT_TRUE(fsops::replace_file(dir / "t", std::string_view()));
    EXPECT_TRUE(fs::is_regular_file(dir / "t"));
    EXPECT_EQ(fs::file_size(dir / "t"), 0u);
}

TEST(ReplaceFile, CarriesOverThePermissionsOfTheOldFile) {
    ScratchDir dir;
    // With no mask in force, nothing but the old file's mode can account for the 0600 expected
    // below.
    Umask mask(0);
    const auto target = dir / "secret";
    spit(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    ASSERT_TRUE(fsops::replace_file(target, std::string_view("new")));
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(mode_of(target), 0600u);
}

TEST(ReplaceFile, ALinkTakesThePermissionsOfItsFileAndBecomesARegularFile) {
    ScratchDir dir;
    const auto real = dir / "real";
    const auto link = dir / "link";
    spit(real, "real content");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    fs::create_symlink(real, link);

    // The link itself is replaced, not the file it points to: the mode 0640 is taken through the
    // link, while the content of "real" stays as it was.
    ASSERT_TRUE(fsops::replace_file(link, std::string_view("through the link")));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(slurp(link), "through the link");
    EXPECT_EQ(mode_of(link), 0640u);
    EXPECT_EQ(slurp(real), "real content");
}

TEST(ReplaceFile, ReusesATemporaryFileLeftByACrash) {
    ScratchDir dir;
    const auto target = dir / "state.json";
    // The leftover is far longer than the two new bytes, so reusing it without truncation would
    // leave a tail of x in the target.
    spit(dir / ".state.json.drovanta-part", std::string(10000, 'x'));
    ASSERT_TRUE(fsops::replace_file(target, std::string_view("{}")));
    EXPECT_EQ(slurp(target), "{}");
    EXPECT_FALSE(fs::exists(dir / ".state.json.drovanta-part"));
}

TEST(ReplaceFile, APathWithoutFileNameFailsAndTouchesNothing) {
    ScratchDir dir;
    i18n::set_locale("en");
    // The path ends in "..", which names no file. The refusal has to come before any folder is
    // created, and its code is 0 because no system call failed.
    auto st = fsops::replace_file(dir / "new" / "..", std::string_view("x"));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text, "Destination has no file name.");
    EXPECT_EQ(st.error().code, 0);
    EXPECT_FALSE(fs::exists(dir / "new"));

    i18n::set_locale("de");
    st = fsops::replace_file("/", std::string_view("x"));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text, "Ziel ohne Dateinamen.");
}

TEST(ReplaceFile, AReadOnlyFolderFailsWithTheSystemErrorAndKeepsTheTarget) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    ScratchDir dir;
    const auto folder = dir / "ro";
    spit(folder / "t", "old");
    // Mode 0555 forbids creating entries in the folder, so the temporary file cannot be made
    // there.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    auto st = fsops::replace_file(folder / "t", std::string_view("new"));
    // Restored before the assertions, since a failing ASSERT returns at once and would leave a
    // folder whose entries cannot be deleted.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().code, EACCES);
    EXPECT_EQ(st.error().text, "Permission denied (os error 13)");
    EXPECT_EQ(slurp(folder / "t"), "old");
    EXPECT_FALSE(fs::exists(folder / ".t.drovanta-part"));
}

TEST(ReplaceFile, ANameThatIsNotUtf8GetsAReplacementCharacterInItsTemporaryName) {
    ScratchDir dir;
    const fs::path target = dir / "bad\xff";
    // The byte FF can't occur in UTF-8, so the temporary name carries U+FFFD (EF BF BD) instead.
    // The target keeps its raw byte.
    EXPECT_EQ(fsops::part_path(target), dir / ".bad\xEF\xBF\xBD.drovanta-part");
    ASSERT_TRUE(fsops::replace_file(target, std::string_view("v")));
    EXPECT_EQ(slurp(target), "v");
}

// Writers of one target share its temporary name; each replace must still land whole, and a
// reader must never see a mixture.
TEST(ReplaceFile, ConcurrentReplacesOfOneTargetNeverMixTheirBytes) {
    ScratchDir dir;
    const auto target = dir / "shared";
    constexpr int WRITERS = 4, ROUNDS = 25;
    constexpr std::size_t SIZE = 256 * 1024;
    std::atomic<bool> done{false};
    std::atomic<int> failures{0}, mixed{0};

    std::thread reader([&] {
        while (!done) {
            std::string s = slurp(target);
            if (s.empty()) continue;  // not written yet
            // Every writer fills its content with a single letter, so a whole file has exactly
            // SIZE bytes all equal to the first. A short read or a second letter counts as mixed.
            if (s.size() != SIZE || s.find_first_not_of(s[0]) != std::string::npos) ++mixed;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < WRITERS; ++w)
        writers.emplace_back([&, w] {
            // Writer 0 writes only 'a', writer 3 only 'd'.
            const std::string content(SIZE, static_cast<char>('a' + w));
            for (int r = 0; r < ROUNDS; ++r)
                if (!fsops::replace_file(target, content)) ++failures;
        });
    // The reader is stopped only after the writers have finished, so it keeps checking through all
    // 100 replacements.
    for (auto& t : writers) t.join();
    done = true;
    reader.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(mixed, 0);
    // Which writer came last is open; the result must only be one writer's complete content.
    std::string last = slurp(target);
    ASSERT_EQ(last.size(), SIZE);
    EXPECT_EQ(last.find_first_not_of(last[0]), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / ".shared.drovanta-part"));
}

TEST(FileErrors, CarryTheSystemDescriptionAndNumber) {
    EXPECT_EQ(fsops::os_error(ENOENT).text, "No such file or directory (os error 2)");
    EXPECT_TRUE(fsops::os_error(ENOENT).not_found());
    auto missing = fsops::read_file("/nonexistent/drovanta/file");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found());
}

TEST(ReadText, RefusesBytesThatAreNotUtf8) {
    ScratchDir dir;
    spit(dir / "ok", "gr\xC3\xBC\xC3\x9F");
    // C3 opens a two-byte sequence, but the text ends there.
    spit(dir / "bad", "a\xC3");
    EXPECT_EQ(*fsops::read_text(dir / "ok"), "gr\xC3\xBC\xC3\x9F");
    EXPECT_FALSE(fsops::read_text(dir / "bad"));
    EXPECT_FALSE(fsops::read_text(dir.path()));  // a folder
}

TEST(Utf8, FaultsAreDescribedLikeTheDecoderDoes) {
    struct Case {
        std::string_view bytes;
        std::string text;  // "" for valid
    };
    // The length counts the lead byte and the continuations that were still acceptable. In
    // "x\xE2\x82y" the sequence starts at index 1 and y breaks it after two bytes. A lead whose
    // second byte is already out of range counts as 1. If the input ends before a sequence is
    // broken, it is called incomplete and no length is given.
    const Case cases[] = {
        {"plain", ""},
        {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", ""},
        {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},         // overlong lead
        {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},     // overlong
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},     // surrogate
        {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"}, // > U+10FFFF
        {"x\xE2\x82y", "invalid utf-8 sequence of 2 bytes from index 1"},
        {"\xF0\x9F\x98z", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"ok\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
        {"\xF0", "incomplete utf-8 byte sequence from index 0"},
        {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
    };
    for (const auto& c : cases) {
        auto fault = fsops::utf8_fault(c.bytes);
        EXPECT_EQ(fault ? fault->text() : "", c.text) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf8, LossyReplacesEachBadSequenceOnce) {
    // The literals are split because a hex escape takes in every hex digit that follows, and b is
    // one.
    EXPECT_EQ(fsops::utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // Three bytes of one cut-off sequence give a single replacement character, not three.
    EXPECT_EQ(fsops::utf8_lossy("\xF0\x9F\x98"), "\xEF\xBF\xBD");
    EXPECT_EQ(fsops::utf8_lossy("fine"), "fine");
}

}  // namespace
