/*
 * Exercises path comparison, link resolution, copying, moving and removing on real files in a
 * scratch folder. Copies are reached in two ways: copy_recursive takes plain paths, while
 * copy_into works on a source that was opened beneath a set of roots, which then limits where
 * links may lead. Most file tests prepare a small tree, run one operation and look at the disk as
 * well as at the returned status, since a refusal must leave the target as it was. The byte
 * counter fsops::COPIED is shared by the whole process and is therefore read as a difference.
 */
#include "fsops/paths.h"

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "fs_fixture.h"
#include "fsops/beneath.h"
#include "i18n.h"

namespace {

using fstest::Scratch;
namespace fs = std::filesystem;

class FsPaths : public ::testing::Test {
protected:
    void SetUp() override { i18n::set_locale("en"); }
    Scratch s;
};

// Makes a large file without writing its data: ftruncate extends the empty file, and the hole
// reads as zeros. The times are set last because extending the file changes them. A failing ASSERT
// in here leaves only this helper and not the calling test.
void sparse(const fs::path& p, off_t size, time_t mtime) {
    // A mode other than the common 0644, so the permission checks notice a copy that got a default
    // mode instead of that of its source.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0640);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    struct timespec t[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
}

// Whole seconds are enough for the comparisons below. If stat fails the answer is 0, because the
// structure starts out zeroed.
time_t mtime_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mtim.tv_sec;
}

// Paths are compared by whole components, so "/ab" is not inside "/a". Doubled slashes and "." are
// ignored. A ".." makes the answer no even where it would lead back in, as in "/a/../a/b", and a
// relative path is inside nothing.
TEST(FsPathTests, InsideAndSamePath) {
    const std::tuple<const char*, const char*, bool> inside[] = {
        {"/a/b", "/a", true},   {"/a", "/a", true},       {"/a/b/", "/a", true},   {"/a//b/./c", "/a/b", true},
        {"/ab", "/a", false},   {"/A/b", "/a", false},    {"a/b", "a", false},     {"/a/../a/b", "/a", false},
        {"/x", "", true},       {"/x", "/", true},        {"/a", "/a/b", false},
    };
    for (const auto& [path, root, expected] : inside)
        EXPECT_EQ(fsops::inside(path, root), expected) << path << " in " << root;
    EXPECT_TRUE(fsops::same_path("/a//b/./", "/a/b"));
    EXPECT_FALSE(fsops::same_path("/a/B", "/a/b"));
    EXPECT_FALSE(fsops::same_path("/a/b/..", "/a"));
}

// resolve also works where the end of the path does not exist: it follows the links it finds and
// appends the missing rest, so dirlink/new/file becomes in/new/file.
TEST_F(FsPaths, ResolveFollowsEveryLinkIncludingDanglingOnes) {
    fs::create_directories(s.path() / "in");
    fs::create_directory_symlink(s.path() / "in", s.path() / "dirlink");
    fs::create_symlink("/nonexistent-target/file", s.path() / "dangling");
    // A relative link counts from the folder that holds it: from in/, the target ../in/x leads to
    // in/x.
    fs::create_symlink("../in/x", s.path() / "in" / "rel");
    fs::create_symlink(s.path() / "loop2", s.path() / "loop1");
    fs::create_symlink(s.path() / "loop1", s.path() / "loop2");
    const std::string b = s.path().native();
    EXPECT_EQ(fsops::resolve(b + "/dirlink/new/file"), b + "/in/new/file");
    EXPECT_EQ(fsops::resolve(b + "/dangling"), "/nonexistent-target/file");
    EXPECT_EQ(fsops::resolve(b + "/in/rel"), b + "/in/x");
    // Two links that point at each other have no end. The empty string is how resolve reports
    // this, so a caller must not take it for a usable path.
    EXPECT_EQ(fsops::resolve(b + "/loop1/x"), "");
}

TEST_F(FsPaths, CopyTakesTheChunkedWayFrom32MiB) {
    const time_t old = 1'000'000'000;
    // The limit itself already belongs to the chunked way; one byte less is still copied whole.
    // The modification time tells the two apart, because only the chunked copy takes over the old
    // one.
    sparse(s.path() / "big", static_cast<off_t>(fsops::kWholeCopyBelow), old);
    sparse(s.path() / "small", static_cast<off_t>(fsops::kWholeCopyBelow - 1), old);
    ASSERT_TRUE(fsops::copy_recursive(s.path() / "big", s.path() / "big.copy").ok());
    ASSERT_TRUE(fsops::copy_recursive(s.path() / "small", s.path() / "small.copy").ok());
    EXPECT_EQ(mtime_of(s.path() / "big.copy"), old);  // the chunked copy keeps the time
    EXPECT_GT(mtime_of(s.path() / "small.copy"), old + 1000);
    EXPECT_EQ(fs::file_size(s.path() / "big.copy"), fsops::kWholeCopyBelow);
    EXPECT_EQ(fs::status(s.path() / "big.copy").permissions(), fs::status(s.path() / "big").permissions());
    EXPECT_EQ(fs::status(s.path() / "small.copy").permissions(), fs::status(s.path() / "small").permissions());
}

TEST_F(FsPaths, CopyCountsItsBytes) {
    std::string ten(10 * 1024 * 1024, 'x');
    fstest::write(s.path() / "f", ten);
    // Other copies in this process have raised the counter already, so only the growth counts: 10
    // * 1024 * 1024 = 10,485,760 bytes.
    auto before = fsops::COPIED.load();
    ASSERT_TRUE(fsops::copy_recursive(s.path() / "f", s.path() / "g").ok());
    EXPECT_EQ(fsops::COPIED.load() - before, 10'485'760u);
}

TEST_F(FsPaths, CopyNeverWritesOntoOrThroughAnExistingTarget) {
    fstest::write(s.path() / "src", "new");
    fstest::write(s.path() / "dst", "old");
    auto r = fsops::copy_recursive(s.path() / "src", s.path() / "dst");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, (s.path() / "dst").native() + " already exists.");
    EXPECT_EQ(fstest::read(s.path() / "dst"), "old");
    // A dangling link at the target counts as existing: its target is not created.
    fs::create_symlink(s.path() / "elsewhere", s.path() / "dangling");
    // A check that follows links would find nothing at this path and let the copy create the file
    // behind the link.
    EXPECT_FALSE(fsops::copy_recursive(s.path() / "src", s.path() / "dangling").ok());
    EXPECT_FALSE(fs::exists(s.path() / "elsewhere"));
}

// A copy inside the roots follows a link only to something inside them that is neither the copy
// nor a folder holding it, and leaves pipes out instead of stopping.
TEST_F(FsPaths, CopyOfATreeEndsDespiteLinksBackIntoIt) {
    // The only root. The folder "outside" is created next to it, so a link that leads there leaves
    // the roots.
    const fs::path r = s.path() / "r";
    fstest::write(r / "tree" / "a" / "f.txt", "1");
    // Points back at the folder being copied. Followed blindly, each pass would find a, then up,
    // then a again without end.
    fs::create_directory_symlink(r / "tree", r / "tree" / "a" / "up");
    fs::create_directory_symlink("..", r / "tree" / "parent");  // the whole root
    fstest::write(s.path() / "outside" / "secret", "secret");
    fs::create_symlink(s.path() / "outside" / "secret", r / "tree" / "leak");
    fstest::write(r / "other.txt", "o");
    fs::create_symlink("../other.txt", r / "tree" / "inner");
    // Opening a pipe for reading normally waits for a writer, so a copy that treated it as a file
    // would hang here.
    ASSERT_EQ(::mkfifo((r / "tree" / "pipe").c_str(), 0600), 0);
    const fsops::RootSet roots({{"root:x", r.native()}}, {});
    // Keeps to the order that copy_into needs: open the source beneath the roots, locate the
    // target and create its missing parents, then copy from the open descriptor to that place. A
    // failed lookup becomes an error status, so that neither result is dereferenced while empty.
    auto copy = [&](const fs::path& from, const fs::path& to, fsops::CopyLog& log) {
        auto src = fsops::open_beneath(roots, from.native(), O_PATH);
        auto place = fsops::locate(roots, to.native(), {.create_parents = true});
        if (!src || !place) return fsops::Status(fsops::own_error("lookup failed"));
        return fsops::copy_into(&roots, src->get(), from.native(), *place, to.native(), log);
    };
    fsops::CopyLog log;
    ASSERT_TRUE(copy(r / "tree", r / "copy", log).ok());
    EXPECT_EQ(fstest::read(r / "copy" / "a" / "f.txt"), "1");
    EXPECT_TRUE(fs::is_symlink(r / "copy" / "a" / "up"));  // the loop is kept as a link
    EXPECT_TRUE(fs::is_symlink(r / "copy" / "parent"));    // so is the link to the root
    EXPECT_TRUE(fs::is_symlink(r / "copy" / "leak"));      // not followed out
    EXPECT_FALSE(fs::is_symlink(r / "copy" / "inner"));    // followed inside
    EXPECT_EQ(fstest::read(r / "copy" / "inner"), "o");
    EXPECT_EQ(fstest::snapshot(r / "copy").size(), 6u);  // a, a/f.txt, a/up, parent, leak, inner
    // An item left out does not fail the copy. It is listed in the log by its source path, so the
    // caller can tell the user.
    EXPECT_EQ(log.skipped, std::vector<std::string>{(r / "tree" / "pipe").native()});

    // A copy into its own sub-folder does not run on into what it creates.
    fsops::CopyLog again;
    // The target lies inside the source, so it can turn up while the source is being listed.
    // Copying it too would produce deeper/deeper, and so on.
    ASSERT_TRUE(copy(r / "copy" / "a", r / "copy" / "a" / "deeper", again).ok());
    EXPECT_FALSE(fs::exists(r / "copy" / "a" / "deeper" / "deeper"));
}

TEST_F(FsPaths, ChunkedCopyThatRunsOutOfSpaceRemovesItsTarget) {
    sparse(s.path() / "big", 40 * 1024 * 1024, 1'000'000'000);
    // The file-size limit applies to the whole process, and lowering the hard limit cannot be
    // taken back without privileges, so the copy runs in a child.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file-size limit stands in for a full disk: writes past it fail with EFBIG.
        ::signal(SIGXFSZ, SIG_IGN);
        // With 8 MiB allowed and 40 MiB to copy, the failure comes partway through. The signal has
        // to be ignored first, as its default action would end the child before the write could
        // return EFBIG.
        struct rlimit lim {8 * 1024 * 1024, 8 * 1024 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        auto r = fsops::copy_recursive(s.path() / "big", s.path() / "big.copy");
        bool gone = !fstest::exists_no_follow(s.path() / "big.copy");
        ::_exit(!r.ok() && r.error().code == EFBIG && gone ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child's own checks cannot reach the test framework in the parent, so its exit status
    // carries the verdict: 0 only if the copy failed with EFBIG and the target is gone.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A plain POSIX rename replaces an existing file without complaint, so move_path has to look for
// another item at the target itself.
TEST_F(FsPaths, MoveRefusesAnyOtherItemAtTheTarget) {
    fstest::write(s.path() / "a", "A");
    fstest::write(s.path() / "b", "B");
    auto r = fsops::move_path(s.path() / "a", s.path() / "b");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, (s.path() / "b").native() + " already exists.");
    EXPECT_EQ(fstest::read(s.path() / "b"), "B");

    // A link moved onto the file it points to would replace the file with a link to itself.
    fs::create_symlink(s.path() / "b", s.path() / "link");
    EXPECT_FALSE(fsops::move_path(s.path() / "link", s.path() / "b").ok());
    EXPECT_EQ(fstest::read(s.path() / "b"), "B");
    EXPECT_FALSE(fs::is_symlink(s.path() / "b"));

    // The same item under another spelling is no conflict.
    EXPECT_TRUE(fsops::move_path(s.path() / "." / "a", s.path() / "a").ok());
    // Neither new nor dir exists, so the move has to create both on the way.
    ASSERT_TRUE(fsops::move_path(s.path() / "a", s.path() / "new" / "dir" / "a").ok());
    EXPECT_EQ(fstest::read(s.path() / "new" / "dir" / "a"), "A");
}

TEST_F(FsPaths, MoveAcrossFileSystemsCopiesAndRemoves) {
    // The test needs two different devices. It is skipped if /dev/shm is missing or if the scratch
    // folder lies on the same file system, where a rename would do.
    struct stat shm {}, here {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(s.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system";
    // The process id keeps test runs at the same time from sharing this folder, which lies outside
    // the scratch folder.
    fs::path far = fs::path("/dev/shm") / ("drovanta-move-" + std::to_string(::getpid()));
    fstest::write(s.path() / "tree" / "x" / "f", std::string(1000, 'f'));
    auto before = fsops::COPIED.load();
    auto r = fsops::move_path(s.path() / "tree", far);
    // EXPECT and not ASSERT, so that a failed move still reaches the clean-up of the far folder at
    // the end.
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(fstest::read(far / "x" / "f"), std::string(1000, 'f'));
    EXPECT_FALSE(fs::exists(s.path() / "tree"));
    // The counter rises by the size of the one file, which proves that the data was copied and not
    // just renamed.
    EXPECT_EQ(fsops::COPIED.load() - before, 1000u);
    fs::remove_all(far);
}

TEST_F(FsPaths, RemoveNeverFollowsLinks) {
    fstest::write(s.path() / "keep" / "f", "keep");
    fs::create_directory_symlink(s.path() / "keep", s.path() / "link");
    ASSERT_TRUE(fsops::remove_any(s.path() / "link").ok());
    EXPECT_TRUE(fs::exists(s.path() / "keep" / "f"));

    fstest::write(s.path() / "gone" / "sub" / "f", "x");
    // The second case hides the link two levels down: the recursive removal must unlink it and not
    // descend into keep.
    fs::create_directory_symlink(s.path() / "keep", s.path() / "gone" / "sub" / "inner");
    ASSERT_TRUE(fsops::remove_any(s.path() / "gone").ok());
    EXPECT_FALSE(fstest::exists_no_follow(s.path() / "gone"));
    EXPECT_EQ(fstest::read(s.path() / "keep" / "f"), "keep");
    // A missing path is an error at this level, whereas a trash operation on a missing path counts
    // as done.
    EXPECT_FALSE(fsops::remove_any(s.path() / "missing").ok());
}

}  // namespace
