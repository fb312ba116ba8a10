// The index file: its byte layout, damaged files, the saver's dirty flag, and trees installed
// from it at start.
#include <gtest/gtest.h>

#include <mutex>

#include "index_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace index = drovanta_projects::index;
using testing_support::indexed;
using testing_support::layout_of;
using testing_support::names;
using testing_support::ScratchDir;
using testing_support::slurp;
using testing_support::spit;
using testing_support::touch;

// Builds a small tree in memory, without the disk, with a nested file, a very long name and both
// kinds of excluded folder. The tests compute byte offsets from its base path of 11 bytes, so a
// change to the path moves them.
index::Tree sample() {
    auto t = index::Tree::scoped("/data/Firma", nullptr);
    auto add = [&](std::string_view name, std::uint32_t parent, bool dir, std::uint8_t state = 0) {
        std::string folded = index::fold(name);
        index::Fresh f;
        f.name = name;
        f.folded = folded;
        f.parent = parent;
        f.is_dir = dir;
        f.state = state;
        f.size = dir ? 0 : 4096;
        f.mtime = 1700000000123;
        f.birth = 1600000000456;
        f.attrs = 0x80000;
        return t.add(f);
    };
    auto docs = add("Dokumente", 0, true);
    add("Ärger über Straße.pdf", docs, false);
    // 255 bytes is the usual limit for a file name on Linux.
    add(std::string(255, 'n'), docs, false);
    // State 3 is an excluded folder that is read, so it may have a child; .git below has state 1,
    // excluded and unread.
    auto read = add("node_modules", 0, true, 3);
    add("kept", read, true);
    add(".git", 0, true, 1);
    // .git is added last but sorts first, and the layout test relies on its being the first
    // record.
    t.sort_all();
    return t;
}

TEST(IndexFile, WritesTheDocumentedLayoutAndReadsItBack) {
    auto tree = sample();
    auto empty = index::Tree::scoped("/data/leer", nullptr);
    // The place id and the tree's base differ in case here, so mixing them up would show after
    // reading back.
    std::string bytes = index::encode({{"/data/firma", &tree}, {"/data/leer", &empty}});
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 8), "DVINDEX2");
    // The length of 4 is needed because the literal contains NUL bytes, where a plain string would
    // end.
    EXPECT_EQ(bytes.substr(8, 4), std::string("\x02\0\0\0", 4));

    auto back = index::decode(bytes);
    ASSERT_TRUE(back) << back.error().text;
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].first, "/data/firma");
    const index::Tree& t = (*back)[0].second;
    EXPECT_EQ(t.base, "/data/Firma");
    // A decoded tree starts at generation 1, whatever the encoded one had; installing it in an
    // index raises the number.
    EXPECT_EQ(t.generation, 1u);
    auto pdf = t.find_from(0, "Dokumente/Ärger über Straße.pdf");
    ASSERT_TRUE(pdf);
    // The folded name is compared as well: Ä and ü lose their marks and ß becomes ss.
    EXPECT_EQ(t.folded(*pdf), "arger uber strasse.pdf");
    EXPECT_EQ(t.node(*pdf).size, 4096u);
    EXPECT_EQ(t.node(*pdf).mtime, 1700000000123u);
    EXPECT_EQ(t.node(*pdf).birth, 1600000000456u);
    EXPECT_EQ(t.node(*pdf).attrs, 0x80000u);
    EXPECT_TRUE(t.find_from(0, "Dokumente/" + std::string(255, 'n')));
    auto nm = t.find_from(0, "node_modules");
    ASSERT_TRUE(nm);
    EXPECT_EQ(t.node(*nm).state, 3);
    EXPECT_TRUE(t.node(*nm).is_dir());
    EXPECT_EQ(t.node(*t.find_from(0, ".git")).state, 1);
    // Pre-order with stored child order: slots equal positions, so writing again gives the same bytes.
    EXPECT_EQ(index::encode({{"/data/firma", &t}, {"/data/leer", &(*back)[1].second}}), bytes);
    // An empty tree has just slot 0, the place folder itself.
    EXPECT_EQ((*back)[1].second.slots(), 1u);

    // The flags byte of the first record (".git", excluded and unread) is 3; node_modules has 7.
    std::size_t first = 12 + 4 + 11 + 4 + 11 + 4;
    // The offset skips the 12-byte header, id and base with four bytes before each, and four bytes
    // more. The flags follow the record's four-byte parent position. For these folders they equal
    // state * 2 + 1: 1 * 2 + 1 = 3 and 3 * 2 + 1 = 7.
    EXPECT_EQ(static_cast<unsigned char>(bytes[first + 4]), 3u);
}

// Decoding is all or nothing: damage in the first tree also discards the second, intact one.
TEST(IndexFile, AnyDamageMakesTheWholeFileCountAsAbsent) {
    auto tree = sample();
    std::string good = index::encode({{"/a", &tree}, {"/b", &tree}});
    std::string bad_parent = good;
    // The first record's parent position set to its own position.
    std::size_t first = 12 + 4 + 2 + 4 + 11 + 4;
    // The offset is 37, as the id "/a" has 2 bytes and the base 11. Position 0 is the place
    // folder, which has no record, so the first record is position 1 and would become its own
    // parent. A parent must come before its children.
    bad_parent[first] = 1;
    const std::pair<std::string, std::string> cases[] = {
        {"", "Index file incomplete"},
        {"DVINDEX", "Index file incomplete"},
        {"DVINDEX1xxxx", "no index file"},
        {"DVINDEX2\x01", "Index file incomplete"},
        {good.substr(0, good.size() - 3), "Index file incomplete"},
        {bad_parent, "Index file damaged"},
    };
    for (const auto& [bytes, text] : cases) {
        auto r = index::decode(bytes);
        ASSERT_FALSE(r) << text;
    }
    std::string not_utf8 = good;
    // Byte 17 is the "a" of "/a". 0xFF never occurs in UTF-8, and as all lengths stay right, only
    // the text check can reject the file.
    not_utf8[12 + 4 + 1] = '\xFF';  // inside the first place id
    EXPECT_FALSE(index::decode(not_utf8));
}

TEST(IndexFile, SavesOnlyAfterChanges) {
    ScratchDir dir;
    touch(dir / "place" / "a.txt");
    fs::path file = dir / "cache" / "file-index.bin";
    auto idx = indexed(layout_of({{"root:p", (dir / "place").string()}}), file);
    ASSERT_TRUE(idx->dirty());
    ASSERT_TRUE(idx->save_if_dirty());
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(slurp(file).substr(0, 8), "DVINDEX2");
    // With the file gone, a needless write would show by bringing it back. The save still reports
    // success when there is nothing to write.
    fs::remove(file);
    ASSERT_TRUE(idx->save_if_dirty());
    EXPECT_FALSE(fs::exists(file));  // nothing changed: nothing written
    // Marks the index dirty even though no tree was altered, so the next save writes again.
    idx->changed({});
    ASSERT_TRUE(idx->save_if_dirty());
    EXPECT_TRUE(fs::exists(file));
}

TEST(IndexFile, StoredTreesAnswerAtOnceAndTheirRebuildReportsFilesAddedMeanwhile) {
    ScratchDir dir;
    fs::path place = dir / "place";
    touch(place / "known.txt");
    fs::path file = dir / "file-index.bin";
    auto layout = layout_of({{"root:p", place.string()}});
    {
        // The block ends this index before the folder changes, so the stored file knows only
        // known.txt.
        auto first = indexed(layout, file);
        ASSERT_TRUE(first->save_if_dirty());
    }
    // While the program was closed:
    touch(place / "new.txt");
    touch(place / "sub" / "deep.pdf");
    touch(place / "setup.exe");

    // Created by hand so that the callback is attached before set_layout starts the build;
    // attached later, it could miss the report.
    auto idx = index::FileIndex::create(file);
    std::mutex lock;
    std::vector<std::pair<std::string, std::vector<std::string>>> added;
    idx->on_added([&](const std::string& root, const std::vector<std::string>& rels) {
        // The callback may run on a build thread. After wait_builds the test reads the list
        // without the lock.
        std::lock_guard g(lock);
        added.emplace_back(root, rels);
    });
    idx->set_layout(layout);
    idx->wait_builds();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].first, "root:p");
    auto rels = added[0].second;
    // Files are reported in the tree's slot order, so the test sorts them before comparing.
    std::sort(rels.begin(), rels.end());
    EXPECT_EQ(rels, (std::vector<std::string>{"new.txt", "sub/deep.pdf"}));
    // Loaded (generation 2 over the empty tree's 1), then rebuilt.
    EXPECT_EQ(idx->list("root:p", "", index::SortKey::name, false, 0, 0)->generation, 3u);
}

TEST(IndexFile, ATruncatedFileLeadsToAFreshBuild) {
    ScratchDir dir;
    fs::path place = dir / "place";
    touch(place / "a.txt");
    fs::path file = dir / "file-index.bin";
    auto layout = layout_of({{"root:p", place.string()}});
    {
        auto first = indexed(layout, file);
        ASSERT_TRUE(first->save_if_dirty());
    }
    std::string bytes = slurp(file);
    // Half the file still starts with the right signature but breaks off in the data, so it counts
    // as absent.
    spit(file, bytes.substr(0, bytes.size() / 2));
    auto idx = index::FileIndex::create(file);
    std::vector<std::string> added;
    idx->on_added([&](const std::string&, const std::vector<std::string>& rels) { added = rels; });
    idx->set_layout(layout);
    idx->wait_builds();
    EXPECT_EQ(names(idx->list("root:p", "", index::SortKey::name, false, 0, 10)), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(added.empty());  // built from scratch: nothing to compare with
}

}  // namespace
