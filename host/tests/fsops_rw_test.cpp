/*
 * Calls the file commands for writing, reading, creating folders, scanning and copy progress the
 * way a client would, with arguments, headers and bodies, and checks the answer together with the
 * disk. The commands find their roots in the service registry, so the fixture registers a new set
 * before each test. An answer holds JSON, raw bytes or an error, and the tests pick it apart with
 * the fstest helpers. Two tests run a second thread, one swapping folders during scans and one
 * reading the progress of a copy; both end it through an atomic flag and a join.
 */
#include <functional>
#include <cstdio>
#include <atomic>
#include <thread>

#include <fcntl.h>

#include <gtest/gtest.h>

#include "fs_fixture.h"
#include "fsops/commands.h"
#include "fsops/links.h"
#include "fsops/paths.h"
#include "fsops/trash.h"
#include "i18n.h"

namespace {

namespace fs = std::filesystem;
using fstest::Scratch;

class FileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        i18n::set_locale("en");
        fstest::process_base();  // wires the file layer's links
        root_ = (s_.path() / "Firma").native();
        fs::create_directories(root_);
        roots_ = std::make_shared<fsops::Roots>();
        // The usb folder is only registered here and not created; the scan test that needs it
        // writes a file into it.
        roots_->set_with({{"root:company", root_}, {"drive:usb", (s_.path() / "usb").native()}}, {"drive:usb"});
        services::add<fsops::Roots>(roots_);
    }
    // The target path travels in a header and not in the arguments, as the body may be taken up by
    // raw content. Without raw bytes the command has to take the content from json. The second
    // header turns the call into a create-only write.
    cmd::Answer write(const std::string& header, std::optional<cmd::Bytes> raw, bool create_only = false,
                      cmd::Json json = nullptr) {
        std::vector<cmd::Header> headers{{"x-drovanta-path", header}};
        if (create_only) headers.push_back({"x-drovanta-new", "1"});
        return fstest::call(fsops::commands(), "files_write", std::move(json), headers, std::move(raw));
    }
    // Escapes nothing but the slash: "/a/b" becomes "%2Fa%2Fb". That is enough for the ASCII paths
    // used here; a path with a percent sign or a non-ASCII letter would need more.
    static std::string enc(const std::string& path) {
        std::string out;
        for (unsigned char c : path) {
            if (c == '/') out += "%2F";
            else out += static_cast<char>(c);
        }
        return out;
    }

    Scratch s_;
    std::string root_;
    std::shared_ptr<fsops::Roots> roots_;
};

TEST_F(FileCommands, WriteKeepsModeAndLeavesNoTemporaryFile) {
    const std::string path = root_ + "/geheim.txt";
    fstest::write(path, "old");
    ::chmod(path.c_str(), 0600);
    auto r = fstest::json_of(write(enc(path), cmd::Bytes{'n', 'e', 'w', '!'}));
    EXPECT_EQ(r["size"], 4);
    EXPECT_GT(r["mtimeMs"].get<std::uint64_t>(), 1'600'000'000'000u);
    EXPECT_EQ(fstest::read(path), "new!");
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The new content replaces the file by way of a temporary one, so the mode 0600 has to be
    // carried over, or a private file would end up with default permissions. The mask cuts off the
    // bits for the file type.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(fstest::snapshot(root_).size(), 1u);  // no ".drovanta-part" left behind

    // A link planted under the temporary name is not written through.
    Scratch outside;
    fstest::write(outside.path() / "victim", "keep");
    // part_path gives the name that the write will use for its temporary file, so the link sits
    // exactly where that file would be created.
    fs::create_symlink(outside.path() / "victim", fsops::part_path(path));
    EXPECT_EQ(fstest::json_of(write(enc(path), cmd::Bytes{'x'}))["size"], 1);
    EXPECT_EQ(fstest::read(outside.path() / "victim"), "keep");
}

// The content can come as raw bytes, as an array of numbers from 0 to 255 or as an object with a
// text member. The path must be percent-encoded, must decode to valid UTF-8 and must lie inside
// the roots.
TEST_F(FileCommands, WriteBodiesAndHeaders) {
    const std::string path = root_ + "/Notiz.txt";
    struct Case {
        const char* name;
        std::string header;
        std::optional<cmd::Bytes> raw;
        cmd::Json json;
        std::string expected;  // content written, or the error
    };
    // The byte array 104, 105 is "hi", while 256 and -1 do not fit into a byte. In the escape
    // cases "%2" lacks its second digit, and C3 28 is not UTF-8 because C3 needs a continuation
    // byte after it, which 28 is not.
    const Case cases[] = {
        {"empty raw body", enc(path), cmd::Bytes{}, nullptr, ""},
        {"byte array", enc(path), std::nullopt, cmd::Json::array({104, 105}), "hi"},
        {"byte out of range", enc(path), std::nullopt, cmd::Json::array({104, 256}), "Expected content as raw data."},
        {"negative byte", enc(path), std::nullopt, cmd::Json::array({-1}), "Expected content as raw data."},
        {"text member", enc(path), std::nullopt, {{"text", "Grüße"}}, "Grüße"},
        {"text not a string", enc(path), std::nullopt, {{"text", 5}}, "Expected content as raw data."},
        {"bad escape", enc(path) + "%2", cmd::Bytes{}, nullptr, "Invalid path."},
        {"not UTF-8", enc(root_) + "%2F%C3%28", cmd::Bytes{}, nullptr, "Path isn't valid UTF-8."},
        {"raw non-ASCII header", root_ + "/Grüße.txt", cmd::Bytes{}, nullptr, "Target path missing."},
        {"outside", "%2Fetc%2Fdrovanta.txt", cmd::Bytes{}, nullptr, "/etc/drovanta.txt is outside the storage location."},
    };
    // The kind of answer decides what is compared: the message of an error, or the content of the
    // file after a success. A write that succeeds against expectation is caught too, since the
    // content will not equal the expected message.
    for (const auto& c : cases) {
        auto a = write(c.header, c.raw, false, c.json);
        if (std::holds_alternative<cmd::Error>(a)) EXPECT_EQ(fstest::error_of(a), c.expected) << c.name;
        else EXPECT_EQ(fstest::read(path), c.expected) << c.name;
    }
    // With no header at all the answer is the same as for a header that holds raw non-ASCII bytes.
    auto missing = fstest::call(fsops::commands(), "files_write", nullptr, {}, cmd::Bytes{});
    EXPECT_EQ(fstest::error_of(missing), "Target path missing.");
}

// A file, a folder and a link without a target all count as taken. The answer is the bare word
// "exists" and no sentence in the user's language, so a caller can compare it.
TEST_F(FileCommands, CreateOnlyWritesNeverOverwrite) {
    fstest::write(root_ + "/da.txt", "da");
    fs::create_directories(root_ + "/Ordner");
    fs::create_symlink(root_ + "/nirgends", root_ + "/verweis");
    for (const char* name : {"/da.txt", "/Ordner", "/verweis"})
        EXPECT_EQ(fstest::error_of(write(enc(root_ + name), cmd::Bytes{'x'}, true)), "exists") << name;
    EXPECT_EQ(fstest::read(root_ + "/da.txt"), "da");
    EXPECT_TRUE(fs::is_symlink(root_ + "/verweis"));
    // A create-only write still creates the missing folder above its target.
    EXPECT_EQ(fstest::json_of(write(enc(root_ + "/neu/tief.txt"), cmd::Bytes{'x'}, true))["size"], 1);
}

TEST_F(FileCommands, ReadAndMkdirp) {
    // The length is given explicitly, as the literal starts with a zero byte and would otherwise
    // end up as an empty string.
    fstest::write(root_ + "/a.bin", std::string("\0\1\2", 3));
    auto bytes = fstest::call(fsops::commands(), "files_read", {{"path", root_ + "/a.bin"}, {"download", true}});
    ASSERT_TRUE(std::holds_alternative<cmd::Bytes>(bytes));
    EXPECT_EQ(std::get<cmd::Bytes>(bytes), (cmd::Bytes{0, 1, 2}));
    EXPECT_EQ(fstest::error_of(fstest::call(fsops::commands(), "files_read", {{"path", root_}})),
              "Is a directory (os error 21)");
    EXPECT_EQ(fstest::error_of(fstest::call(fsops::commands(), "files_read", {{"path", s_.path().native() + "/x"}})),
              s_.path().native() + "/x is outside the storage location.");

    auto mkdirp = [&](const std::string& path, cmd::Json base) {
        return fstest::call(fsops::commands(), "files_mkdirp", {{"path", path}, {"base", base}});
    };
    // The base is a storage folder that is missing (a drive not connected): nothing is created.
    EXPECT_EQ(fstest::error_of(mkdirp(root_ + "/Laufwerk/Projekt", root_ + "/Laufwerk")), "base-missing");
    EXPECT_FALSE(fs::exists(root_ + "/Laufwerk"));
    // A base that exists but is a file counts as missing just like an absent one.
    fstest::write(root_ + "/datei", "x");
    EXPECT_EQ(fstest::error_of(mkdirp(root_ + "/datei/P", root_ + "/datei")), "base-missing");
    EXPECT_TRUE(std::holds_alternative<cmd::Json>(mkdirp(root_ + "/P/a/b", root_)));
    EXPECT_TRUE(fs::is_directory(root_ + "/P/a/b"));
    // This base lies outside the roots and does not exist either, yet it does not stop the call:
    // the target itself is inside, and its folders are created.
    EXPECT_TRUE(std::holds_alternative<cmd::Json>(mkdirp(root_ + "/Q/c", "/anderswo")));
    EXPECT_TRUE(fs::is_directory(root_ + "/Q/c"));
}

// An index that answers for one root and records what it was asked.
struct FakeIndex : fsops::IndexLink {
    std::vector<std::string> calls;
    void open_dir(const std::string& id, const std::optional<std::string>& rel) override {
        calls.push_back("open:" + id + ":" + rel.value_or(""));
    }
    std::optional<std::vector<fsops::ScanEntry>> scan(const std::string& id, const std::optional<std::string>&,
                                                      std::optional<std::uint32_t>) override {
        calls.push_back("scan:" + id);
        // No value means that the index cannot answer for this root, which is different from an
        // empty list for an empty folder.
        if (id != "root:company") return std::nullopt;
        // No file of this name exists on disk, so finding it in an answer proves that the list
        // came from the index.
        return std::vector<fsops::ScanEntry>{{"from-index", true}};
    }
    void touch_paths(const std::vector<std::string>& paths) override {
        for (const auto& p : paths) calls.push_back("touch:" + p);
    }
};

TEST_F(FileCommands, ScanFromTheIndexOrTheDisk) {
    auto index = std::make_shared<FakeIndex>();
    fsops::wire({.index = index});
    fstest::write(root_ + "/Plan/a.txt", "a");
    fstest::write(s_.path() / "usb" / "Foto.jpg", "j");
    auto scan = [&](cmd::Json args) { return fstest::call(fsops::commands(), "files_scan", std::move(args)); };

    auto indexed = fstest::json_of(scan({{"root", root_}, {"rel", "Plan"}}));
    EXPECT_EQ(indexed.size(), 1u);
    EXPECT_EQ(indexed[0]["rel"], "from-index");
    // The command turns the path into the id of its root and opens the folder in the index before
    // asking for the list.
    EXPECT_EQ(index->calls, (std::vector<std::string>{"open:root:company:Plan", "scan:root:company"}));

    // A browse-only root is always read from the disk and never asked of the index.
    index->calls.clear();
    auto drive = fstest::json_of(scan({{"root", (s_.path() / "usb").native()}, {"maxDepth", 1}}));
    ASSERT_EQ(drive.size(), 1u);
    EXPECT_EQ(drive[0]["rel"], "Foto.jpg");
    EXPECT_TRUE(index->calls.empty());

    // A folder below a root that is no root of its own: live.
    auto live = fstest::json_of(scan({{"root", root_ + "/Plan"}}));
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0]["rel"], "a.txt");

    // A root that is a file gives null. An empty list would claim that there is a folder with
    // nothing in it.
    EXPECT_EQ(fstest::json_of(scan({{"root", (s_.path() / "usb" / "Foto.jpg").native()}})), nullptr);
    EXPECT_EQ(fstest::error_of(scan({{"root", root_ + "/Plan"}, {"rel", "a/../b"}})), "Invalid path.");

    // Writing and creating folders tell the index which paths changed.
    index->calls.clear();
    write(enc(root_ + "/neu.txt"), cmd::Bytes{'x'});
    EXPECT_EQ(index->calls, std::vector<std::string>{"touch:" + root_ + "/neu.txt"});
    // The wiring is global, so a do-nothing index has to replace the fake one before the next
    // test.
    fsops::wire({.index = std::make_shared<fsops::IndexLink>()});
}

// Two folders, each holding a file, trade places in a loop while the folder is scanned, by its
// path below a root and as a root of its own: at one stroke, or renamed away and replaced. Every
// answer names the file of one of them, or is an error or null; none is an empty list. A folder
// that is simply gone still answers an empty list.
TEST_F(FileCommands, AScanOfAFolderBeingSwappedNeverAnswersAnEmptyList) {
    fstest::write(root_ + "/A/eins.txt", "1");
    fstest::write(root_ + "/B/zwei.txt", "2");
    // Registers A a second time as a root of its own, so that the same folder can be scanned both
    // as part of the company root and as a root.
    roots_->set_with({{"root:company", root_}, {"drive:usb", (s_.path() / "usb").native()}, {"root:a", root_ + "/A"}},
                     {"drive:usb"});
    const std::string a = root_ + "/A", b = root_ + "/B", t = root_ + "/T";
    struct Swap {
        const char* what;
        std::function<bool()> once;
    };
    // The exchange swaps both names in one step, so A exists at every moment. The other kind needs
    // three renames and leaves a short gap without A, in which an error or null is a fair answer.
    const Swap swaps[] = {
        {"exchanged", [&] { return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0; }},
        {"renamed away and replaced",
         [&] { return ::rename(a.c_str(), t.c_str()) == 0 && ::rename(b.c_str(), a.c_str()) == 0 && ::rename(t.c_str(), b.c_str()) == 0; }},
    };
    const cmd::Json scans[] = {{{"root", root_}, {"rel", "A"}}, {{"root", root_ + "/A"}}};
    for (const auto& swap : swaps) {
        SCOPED_TRACE(swap.what);
        std::atomic<bool> stop{false};
        std::atomic<int> swapped{0};
        std::thread swapper([&] {
            // The upper bound ends the thread even if the flag is never set; normally the scanning
            // loop finishes first and stops it.
            for (int i = 0; i < 200000 && !stop; ++i)
                if (swap.once()) ++swapped;
        });
        int empty = 0, answers = 0;
        for (int round = 0; round < 2000; ++round)
            for (const auto& args : scans) {
                auto answer = fstest::call(fsops::commands(), "files_scan", args);
                if (std::holds_alternative<cmd::Error>(answer)) continue;
                const auto list = fstest::json_of(answer);
                // A null answer is allowed during a swap and is not counted as a list.
                if (!list.is_array()) continue;
                ++answers;
                if (list.empty()) {
                    // Counted and not reported at once, so the check after the loop can show how
                    // many of all lists were empty.
                    ++empty;
                    continue;
                }
                ASSERT_EQ(list.size(), 1u) << list.dump();
                const auto rel = list[0]["rel"].get<std::string>();
                EXPECT_TRUE(rel.ends_with("eins.txt") || rel.ends_with("zwei.txt")) << rel;
            }
        stop = true;
        swapper.join();
        // Without a single successful swap the loop would have tested nothing and the next check
        // would pass for no reason.
        EXPECT_GT(swapped.load(), 0);
        EXPECT_EQ(empty, 0) << "of " << answers << " lists";
        // Put back in order for the next kind of swap.
        if (fs::exists(t)) fs::rename(t, fs::exists(a) ? b : a);
    }
    // The counterpart to the loop: a folder below an existing root that is not there at all gives
    // an empty list, not null and not an error.
    EXPECT_EQ(fstest::json_of(fstest::call(fsops::commands(), "files_scan", {{"root", root_}, {"rel", "weg"}})),
              cmd::Json::array());
}

TEST_F(FileCommands, CopyProgressRisesDuringALargeCopy) {
    // 1 GiB, sparse at the source, so that only the copy itself writes.
    const std::string big = root_ + "/gross.bin";
    int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 1LL << 30), 0);
    ::close(fd);
    // files_apply also needs a trash index, even for a copy, and the fixture registers only the
    // roots.
    services::add<fsops::Trash>(fsops::Trash::load(s_.path() / "trash-index.json"));

    std::atomic<bool> done{false};
    // Written by the polling thread alone and read here only after the join, so it needs no lock.
    std::vector<std::uint64_t> seen;
    std::thread poll([&] {
        while (!done) {
            auto v = fstest::json_of(fstest::call(fsops::commands(), "files_copy_progress", cmd::Json::object()));
            std::uint64_t n = v.get<std::uint64_t>();
            // Keeps a reading only if it differs from the last one, so the count further down is
            // one of distinct values.
            if (seen.empty() || seen.back() != n) seen.push_back(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto start = fsops::COPIED.load();
    auto r = fstest::json_of(fstest::call(
        fsops::commands(), "files_apply",
        {{"ops", cmd::Json::array({{{"op", "copy"}, {"from", big}, {"to", root_ + "/kopie.bin"}}})}}));
    // Has to be set before the join, since the polling loop ends on nothing else.
    done = true;
    poll.join();
    EXPECT_TRUE(r[0]["ok"].get<bool>());
    EXPECT_EQ(r[0]["stamp"]["size"], 1LL << 30);
    EXPECT_EQ(fsops::COPIED.load() - start, 1ull << 30);
    // Readings taken while the copy ran lie strictly between its start and its end.
    std::size_t between = 0;
    for (auto v : seen)
        if (v > start && v < start + (1ull << 30)) ++between;
    // Two different values from the middle of the copy show that the counter moves while data is
    // written and does not jump once at the end.
    EXPECT_GE(between, 2u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

}  // namespace
