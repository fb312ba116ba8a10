// The full-text service on a real Xapian index in a scratch folder: opening, versioning and
// repairing the index, the stamps file, committing, switching off and on, the status, the query
// with its roots, spots and caps, the page text of a file, the commands, a kill between commit
// and stamps, and searches beside a writer.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "fulltext/engine.h"
#include "fulltext/fulltext.h"
#include "index_fixture.h"
#include "lib/services.h"
#include "run_command.h"
#include "test_log.h"

namespace {

namespace fs = std::filesystem;
using fulltext::Fulltext;
using fulltext::Page;
using testing_support::ScratchDir;
using testing_support::slurp;
using testing_support::spit;

// Three roots: A, B and a project folder inside A.
struct Roots {
    // Declared before `files`, so it exists while the constructor builds the layout and is
    // destroyed only after the index that points into it.
    ScratchDir dir;
    std::shared_ptr<testing_support::index::FileIndex> files;
    Roots() {
        // `A/sub` creates `A` as well. Because root:sub lies inside root:a, one file on disk can
        // belong to two roots, which the tests on owning roots and page text rely on.
        for (auto sub : {"A/sub", "B"}) fs::create_directories(dir / sub);
        files = testing_support::indexed(testing_support::layout_of(
            {{"root:a", (dir / "A").string()}, {"root:b", (dir / "B").string()}, {"root:sub", (dir / "A/sub").string()}}));
    }
    // `at` throws for an unknown root id, so a typing error in a test shows up at once instead of
    // giving an empty place.
    std::string place(const std::string& root) const { return files->layout()->roles.at(root).place; }
    // The cache lies beside the roots and not inside one of them, so the index's own files are
    // never part of a searched tree.
    fs::path cache() const { return dir / "cache"; }
};

// Stores a file's pages the way the indexing pass does: delete by key, pages, stamp.
void put(Fulltext& ft, const std::string& place, const std::string& rel, const std::vector<Page>& pages,
         std::uint64_t unit = 0, std::uint64_t ocr = 0) {
    // A failed ASSERT returns from this helper only. The calling test runs on, but is already
    // marked as failed.
    ASSERT_TRUE(ft.ensure_open());
    auto w = ft.writer();
    ASSERT_TRUE(w);
    const auto key = fulltext::document_key(place, rel);
    // Without the delete, storing the same file a second time would leave its old pages beside the
    // new ones, since `add_pages` only adds.
    ASSERT_TRUE(w->delete_key(key));
    ASSERT_TRUE(w->add_pages(place, rel, pages, unit, ocr));
    // 10 and 20 are arbitrary: the tests ask whether the key is there or how many stamps exist,
    // not for these numbers. The stamp is only in memory until a commit saves it.
    w->stamps()[key] = fulltext::Stamp{10, 20, {}, unit == 1};
}

// `force` concerns the stamps file: true writes it with this commit, false leaves it waiting for
// its interval. The pages themselves are committed either way.
void commit(Fulltext& ft, bool force = true) {
    auto w = ft.writer();
    ASSERT_TRUE(w);
    auto st = ft.commit(*w, force);
    ASSERT_TRUE(st) << st.error().text;
}

// A failed search is recorded as a test failure with its text and then answered as an empty
// result, so callers can compare values without unwrapping an error.
fulltext::Found search(Fulltext& ft, const Roots& r, std::string_view q,
                       std::optional<std::vector<std::string>> roots = std::nullopt,
                       std::optional<std::uint64_t> limit = std::nullopt) {
    auto found = ft.search(*r.files, q, roots, limit);
    EXPECT_TRUE(found) << (found ? "" : found.error().text);
    return found ? *found : fulltext::Found{};
}

// Compared as a whole, so an answer that equals it must also report 0 micros. A search that really
// ran is expected to report more than 0.
const cmd::Json kNothingFound = cmd::Json::parse(R"({"hits":[],"total":0,"capped":false,"micros":0})");

// Keeps the order of the hits, which is the ranking. Tests that only care about which files were
// found sort the result first.
std::vector<std::string> rels(const fulltext::Found& f) {
    std::vector<std::string> out;
    for (const auto& h : f.hits) out.push_back(h.root_id + ":" + h.rel);
    return out;
}

// A page without a number becomes 0, so {0, false} stands for the text of a file that has no
// pages.
std::vector<std::pair<std::uint32_t, bool>> page_list(const std::vector<fulltext::PageText>& pages) {
    std::vector<std::pair<std::uint32_t, bool>> out;
    for (const auto& p : pages) out.emplace_back(p.page.value_or(0), p.ocr);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Service, status and switching
// ---------------------------------------------------------------------------------------------

TEST(Fulltext, OnByDefaultOffWithTheMarkerAndOpensNothing) {
    ScratchDir dir;
    Fulltext on(dir.path());
    EXPECT_TRUE(on.enabled());
    EXPECT_TRUE(on.status().enabled);
    // Checked after `enabled` and `status`, so neither the constructor nor these two calls may
    // create the folder.
    EXPECT_FALSE(fs::exists(dir / "fulltext"));
    // The marker is in place before the second service is constructed, as it would be at a later
    // start of the program.
    spit(dir / "fulltext" / "aus", "");
    Fulltext off(dir.path());
    EXPECT_FALSE(off.enabled());
    EXPECT_FALSE(off.status().enabled);
}

TEST(Fulltext, IdleStatusHoldsExactlyItsSevenKeys) {
    Roots r;
    Fulltext ft(r.cache());
    put(ft, r.place("root:a"), "x.txt", {{"Haus", 0}});
    commit(ft);
    const cmd::Json j = ft.status();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // Vectors compare in order, so the keys must also appear in this sequence. An additional key,
    // such as an error while there is none, fails the test.
    EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "documents", "pending", "ocrPending", "running", "bytes", "pdf"}));
    EXPECT_GT(j["bytes"].get<std::uint64_t>(), 0u);  // the engine's files directly in index/
}

TEST(Fulltext, SwitchingOffDeletesTheIndexAndKeepsTheVersion) {
    Roots r;
    Fulltext ft(r.cache());
    put(ft, r.place("root:a"), "x.txt", {{"Haus am See", 0}});
    commit(ft);
    // Plants a count and an error, so that the 0 and the missing error after switching off show a
    // real reset and not values that were never set.
    ft.set_status([](fulltext::Status& s) { s.documents = 1; s.error = "alt"; });
    auto off = ft.set(false);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->enabled);
    EXPECT_EQ(off->bytes, 0u);
    EXPECT_EQ(off->documents, 0u);
    EXPECT_FALSE(off->error);
    const fs::path folder = r.cache() / "fulltext";
    EXPECT_FALSE(fs::exists(folder / "index"));
    EXPECT_FALSE(fs::exists(folder / "stamps.json"));
    EXPECT_TRUE(fs::exists(folder / "aus"));
    // The version file outlives the index, while stamps and index go together. Stamps left behind
    // would claim files as read whose pages are gone.
    EXPECT_EQ(slurp(folder / "version"), "2");
    // There is no writer while the service is off, so an indexing pass has to check the result
    // before using it.
    EXPECT_FALSE(ft.writer());
    // Being switched off is an empty answer and not an error, both for the query and for the page
    // text below.
    EXPECT_EQ(cmd::Json(search(ft, r, "Haus")), kNothingFound);
    EXPECT_TRUE(ft.file_text(*r.files, "root:a", "x.txt")->empty());
    // A second service on the same cache folder shows that the choice is kept on disk and not only
    // in the running object.
    Fulltext again(r.cache());
    EXPECT_FALSE(again.enabled());

    // Asked before switching on, so the true further down has to come from `set(true)`.
    EXPECT_FALSE(ft.kicked());
    auto on = ft.set(true);
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->enabled);
    EXPECT_FALSE(fs::exists(folder / "aus"));
    EXPECT_TRUE(ft.kicked());
    // The next open starts from nothing: the stamps went with the index.
    ASSERT_TRUE(ft.ensure_open());
    EXPECT_TRUE(ft.writer()->stamps().empty());
    EXPECT_TRUE(search(ft, r, "Haus").hits.empty());
}

TEST(Fulltext, CommitSavesStampsWhenForcedAndNotifies) {
    Roots r;
    Fulltext ft(r.cache());
    int notified = 0;
    // Counts one call for each commit, whether or not that commit also saves the stamps: 1 after
    // the unforced commit, 2 after the forced one.
    ft.set_notifier([&] { ++notified; });
    put(ft, r.place("root:a"), "x.txt", {{"Haus", 1}});
    commit(ft, false);  // within 30 s of the open: no save
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(fs::exists(ft.stamps_path()));
    EXPECT_EQ(search(ft, r, "haus").total, 1u);  // committed pages are visible at once
    commit(ft, true);
    EXPECT_EQ(notified, 2);
    const auto stamps = fulltext::read_stamps(slurp(ft.stamps_path()));
    ASSERT_TRUE(stamps);
    EXPECT_EQ(stamps->size(), 1u);
    EXPECT_NE(slurp(ft.stamps_path()).find("\\u001f"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Opening: versions, stamps and damaged indexes
// ---------------------------------------------------------------------------------------------

// Fills an index with one file, then lets `spoil` change the folder while nothing is open.
// Answers whether the next open kept the file.
bool kept_after(const std::function<void(const fs::path& folder)>& spoil) {
    Roots r;
    {
        Fulltext ft(r.cache());
        put(ft, r.place("root:a"), "x.txt", {{"Haus", 0}});
        commit(ft);
    }
    spoil(r.cache() / "fulltext");
    // A new service, as after a restart: what it knows about the file can only come from the
    // spoiled folder.
    Fulltext ft(r.cache());
    auto opened = ft.ensure_open();
    // Damage must not surface as an error: the open succeeds in each case and at worst starts with
    // an empty index. The error text is evaluated only if the check fails.
    EXPECT_TRUE(opened) << opened.error().text;
    const bool kept = search(ft, r, "Haus").total == 1;
    // Index and stamps have to stay or go together. A stamp without pages would make the file
    // count as read while no search finds it; pages without a stamp would merely be read again.
    EXPECT_EQ(ft.writer()->stamps().size(), kept ? 1u : 0u);
    // Whether the index was kept or rebuilt, the open leaves the current version behind, so the
    // following open does not rebuild again.
    EXPECT_EQ(slurp(r.cache() / "fulltext" / "version"), "2");
    return kept;
}

TEST(FulltextOpen, VersionAndStampsDecideWhetherTheIndexStays) {
    const auto write = [](std::string name, std::string text) {
        // Captures by copy, because `name` and `text` are parameters of the outer lambda and are
        // gone by the time `kept_after` calls the inner one.
        return [=](const fs::path& f) { spit(f / name, text); };
    };
    // The control case: with nothing spoiled the file stays, so a false below is the effect of the
    // change.
    EXPECT_TRUE(kept_after([](const fs::path&) {}));
    EXPECT_TRUE(kept_after(write("version", "2\n")));
    // `02` equals 2 as a number but is refused, whereas a trailing newline after the 2 is accepted
    // above. An empty version file counts like a wrong one.
    for (auto v : {"3", "02", ""}) EXPECT_FALSE(kept_after(write("version", v))) << v;
    EXPECT_FALSE(kept_after([](const fs::path& f) { fs::remove(f / "version"); }));
    EXPECT_FALSE(kept_after([](const fs::path& f) { fs::remove(f / "stamps.json"); }));
    const std::string key = "\"/x\\u001fa\"";
    // One bad entry discards the whole index, not just that entry. Some texts are well-formed JSON
    // and still refused: a repeated key or member, a negative size, a fractional page, an array in
    // place of an object. The last two are cut short, down to an empty file.
    for (const std::string& bad : std::vector<std::string>{"{" + key + ":{\"s\":1}}",                                  // no "m"
                            "{" + key + ":{\"m\":1}}",                                  // no "s"
                            "{" + key + ":{\"s\":1,\"m\":2}," + key + ":{\"s\":1,\"m\":2}}",  // a key twice
                            "{" + key + ":{\"s\":1,\"s\":2,\"m\":2}}",                  // a member twice
                            "{" + key + ":{\"s\":-1,\"m\":2}}", "{" + key + ":{\"s\":1,\"m\":2,\"o\":[1.5]}}",
                            "{" + key + ":[]}", "[]", "{", ""})
        EXPECT_FALSE(kept_after(write("stamps.json", bad))) << bad;
}

TEST(FulltextOpen, StampsKeepOnlyWhatSaysSomething) {
    // The first entry carries an empty list, a false flag and an unknown member. Reading accepts
    // all three, and writing drops them, so that entry comes back as just `s` and `m`.
    const auto read = fulltext::read_stamps(
        R"({"/p\u001fa":{"s":1,"m":2,"o":[],"unit_page":false,"x":"ignored"},"/p\u001fb":{"s":3,"m":4,"o":[0,2],"unit_page":true}})");
    ASSERT_TRUE(read);
    // The literal is split because a hex escape takes every hex digit that follows: `\x1fb` would
    // be read as one escape and not as 0x1f followed by `b`.
    EXPECT_EQ(read->at("/p\x1f" "b").ocr_pages, (std::vector<std::uint32_t>{0, 2}));
    const std::string written = fulltext::stamps_text(*read);
    EXPECT_EQ(written.find_first_of(" \n"), std::string::npos);
    EXPECT_EQ(cmd::Json::parse(written),
              cmd::Json::parse(R"({"/p\u001fa":{"s":1,"m":2},"/p\u001fb":{"s":3,"m":4,"o":[0,2],"unit_page":true}})"));
}

TEST(FulltextOpen, FiftyThousandStampsGoThereAndBack) {
    fulltext::Stamps many;
    // The entries differ in each field: number 14 lies in folder 14, has the pages 0 and 14 and
    // the unit flag set, while number 15 has no pages and no flag. Number 0 holds the list {0, 0},
    // so a repeated page must survive as well.
    for (std::uint32_t i = 0; i < 50'000; ++i)
        many["/Firma\x1f" "Ordner " + std::to_string(i % 97) + "/Datei " + std::to_string(i) + ".pdf"] =
            fulltext::Stamp{i, 1'700'000'000'000ull + i, i % 7 ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{0, i}, i % 2 == 0};
    const auto back = fulltext::read_stamps(fulltext::stamps_text(many));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), many.size());
    for (const auto& [key, st] : many) {
        const auto& b = back->at(key);
        // ASSERT stops at the first difference instead of printing up to 50,000 of them, and the
        // key in the message names the entry.
        ASSERT_TRUE(b.size == st.size && b.mtime == st.mtime && b.ocr_pages == st.ocr_pages && b.unit_page == st.unit_page) << key;
    }
}

TEST(FulltextOpen, AnIndexThatCannotBeOpenedIsRebuiltWithOneLogLine) {
    testing_support::test_log_dir();
    const auto count = [](const std::string& text) {
        std::size_t n = 0;
        for (auto at = text.find("[volltext] Index unlesbar"); at != std::string::npos;
             at = text.find("[volltext] Index unlesbar", at + 1))
            ++n;
        return n;
    };
    // Only the increase is compared at the end, so lines that are already in the log do not
    // matter.
    const std::size_t before = count(testing_support::test_log_text());
    // Damaged engine files, then another engine's files.
    EXPECT_FALSE(kept_after([](const fs::path& f) {
        // Each file keeps its name but now holds 300 equal bytes, so the index looks complete
        // until the engine reads it.
        for (const auto& e : fs::directory_iterator(f / "index")) spit(e.path(), std::string(300, '\x5a'));
    }));
    EXPECT_FALSE(kept_after([](const fs::path& f) {
        // Here no file of the engine is left, only a foreign one, and the folder itself still
        // exists.
        fs::remove_all(f / "index");
        spit(f / "index" / "meta.json", "{\"segments\":[]}");
    }));
    // Two damaged opens give exactly two lines: rebuilding must neither stay silent nor report the
    // same damage repeatedly.
    EXPECT_EQ(count(testing_support::test_log_text()), before + 2);
}

TEST(FulltextOpen, AFreshIndexDropsStampsThatNameMissingPages) {
    // The index folder vanished while version and stamps stayed: the files must be read again.
    EXPECT_FALSE(kept_after([](const fs::path& f) { fs::remove_all(f / "index"); }));
}

// A pass killed after a commit but before the stamps were saved reads that file again; its
// pages are then stored once, not twice.
TEST(FulltextOpen, KillBetweenCommitAndStampsLeavesNoDuplicatePages) {
    Roots r;
    const std::string place = r.place("root:a");
    // The parent has not opened the index yet, so the child shares no open database with it and
    // the kill hits a process of its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Fulltext ft(r.cache());
        // The child uses `_exit` with a distinct code for each step. An ASSERT would only return
        // from the test body and let the child carry on as a second test runner.
        if (!ft.ensure_open()) ::_exit(2);
        {
            auto w = ft.writer();
            if (!w->add_pages(place, "alt.txt", {{"alt", 0}}, 0)) ::_exit(3);
            w->stamps()[fulltext::document_key(place, "alt.txt")] = {1, 1, {}, false};
            // Forced, so that a valid stamps file exists. Without one the next open would discard
            // the whole index, and the duplicate pages this test is about could not arise.
            if (!ft.commit(*w, true)) ::_exit(4);
            if (!w->add_pages(place, "neu.txt", {{"Seite eins", 1}, {"Seite zwei", 2}}, 1)) ::_exit(5);
            w->stamps()[fulltext::document_key(place, "neu.txt")] = {1, 1, {}, true};
            if (!ft.commit(*w, false)) ::_exit(6);  // committed; the stamps wait for their 30 s
        }
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Death by SIGKILL proves that the child got through all its steps. Had one failed, the wait
    // status would carry its exit code, 2 to 6, and be printed here.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    Fulltext ft(r.cache());
    ASSERT_TRUE(ft.ensure_open());
    const auto key = fulltext::document_key(place, "neu.txt");
    EXPECT_FALSE(ft.writer()->stamps().count(key));  // so the next pass reads it again
    // `put` deletes by key before adding. With adding alone, the two pages committed by the killed
    // child would stay and the file would show four.
    put(ft, place, "neu.txt", {{"Seite eins", 1}, {"Seite zwei", 2}}, 1);
    commit(ft);
    auto pages = ft.file_text(*r.files, "root:a", "neu.txt");
    ASSERT_TRUE(pages);
    EXPECT_EQ(page_list(*pages), (std::vector<std::pair<std::uint32_t, bool>>{{1, false}, {2, false}}));
    // Both pages contain the word, yet the total is 1 because it counts files and not pages.
    EXPECT_EQ(search(ft, r, "seite").total, 1u);
}

// ---------------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------------

TEST(FulltextWrite, BlankPagesAreNotStoredAndBadUtf8IsRepaired) {
    Roots r;
    Fulltext ft(r.cache());
    // Page 1 is only white space. Page 2 holds the byte 0xff, which cannot occur in UTF-8.
    put(ft, r.place("root:a"), "x.txt", {{" \n\t ", 1}, {"Haus \xff Dach", 2}});
    commit(ft);
    auto pages = ft.file_text(*r.files, "root:a", "x.txt");
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 1u);
    // The bad byte became one U+FFFD, and the text around it stays searchable.
    EXPECT_EQ((*pages)[0].text, "Haus \xEF\xBF\xBD Dach");
    EXPECT_EQ(search(ft, r, "Dach").total, 1u);
}

TEST(FulltextWrite, NothingIsVisibleBeforeACommitEvenPastXapiansFlushThreshold) {
    Roots r;
    Fulltext ft(r.cache());
    const std::string place = r.place("root:a");
    ASSERT_TRUE(ft.ensure_open());
    {
        auto w = ft.writer();
        // Xapian flushes on its own after 10,000 changed documents by default. 10,050 pages pass
        // that mark, so the check below would see them if such a flush made them visible.
        for (int i = 0; i < 10'050; ++i)
            ASSERT_TRUE(w->add_pages(place, "f" + std::to_string(i), {{"Wort", 0}}, 0));
    }
    EXPECT_EQ(search(ft, r, "wort").total, 0u);
    commit(ft, false);
    // The limit of 1 shortens only the list of hits; the total still counts each file among the
    // pages looked at.
    EXPECT_EQ(search(ft, r, "wort", std::nullopt, 1).total, 600u);  // 600 page hits, one file each
}

TEST(FulltextWrite, MorePendingTextThanTheBudgetCommitsEarly) {
    Roots r;
    Fulltext ft(r.cache());
    const std::string place = r.place("root:a");
    ASSERT_TRUE(ft.ensure_open());
    // One word longer than a token may be, so that the page costs bytes and no postings.
    const std::string filler(1'000'000, 'x');
    auto w = ft.writer();
    // Each page has 1,000,006 bytes, so 31 of them come to about 31 MB. Nothing in this test calls
    // `commit`, hence any hit must come from a commit the writer made by itself.
    for (int i = 0; i < 31; ++i) ASSERT_TRUE(w->add_pages(place, "big" + std::to_string(i), {{"Marke " + filler, 0}}, 0));
    // Only more than 0 is expected, because the pages added after the early commit may still be
    // pending. The writer is still held here, and the search has to work beside it.
    EXPECT_GT(search(ft, r, "marke").total, 0u);
}

// ---------------------------------------------------------------------------------------------
// Query
// ---------------------------------------------------------------------------------------------

TEST(FulltextSearch, WordsTermsAndPrefixes) {
    Roots r;
    Fulltext ft(r.cache());
    const std::string a = r.place("root:a");
    put(ft, a, "haeuser.txt", {{"Zwei Häuser am Hang", 0}});
    put(ft, a, "aufgabe.txt", {{"Die Hausaufgabe", 0}});
    put(ft, a, "preis.txt", {{"Preis 3.5 und 1.000,50", 0}});
    // Holds the two words on separate pages, and `beide.txt` holds them on one. Only the latter
    // may answer the query with both words.
    put(ft, a, "zwei.pdf", {{"Planung", 1}, {"Kosten", 2}});
    put(ft, a, "beide.txt", {{"Planung der Kosten", 0}});
    put(ft, a, "a.txt", {{"a b", 0}, {"abc", 1}});
    commit(ft);
    const auto names = [&](std::string_view q) {
        auto v = rels(search(ft, r, q));
        // Sorted, since these checks are about which files match and not about their rank.
        std::sort(v.begin(), v.end());
        return v;
    };
    using V = std::vector<std::string>;
    // `Haus` matches as the beginning of `Hausaufgabe` and also reaches the plural `Häuser`. The
    // reverse does not hold: `HÄUSER` finds only its own page, whatever the case of the letters.
    EXPECT_EQ(names("Haus"), (V{"root:a:aufgabe.txt", "root:a:haeuser.txt"}));
    EXPECT_EQ(names("HÄUSER"), (V{"root:a:haeuser.txt"}));
    // Point and comma in a number are treated alike, so `3,5` finds the `3.5` in the text, and the
    // next query finds `1.000,50` from its first part.
    EXPECT_EQ(names("3,5"), (V{"root:a:preis.txt"}));
    EXPECT_EQ(names("1.000"), (V{"root:a:preis.txt"}));
    EXPECT_EQ(names("Planung Kosten"), (V{"root:a:beide.txt"}));  // both words on one page
    // A single letter is not extended to longer words; otherwise `am` and `abc` would match too.
    EXPECT_EQ(names("a"), (V{"root:a:a.txt"}));
    EXPECT_EQ(search(ft, r, "a").hits[0].spots.size(), 1u);       // "abc" is no hit of "a"
    // The query holds no word at all. It gives the empty answer with 0 micros and is neither an
    // error nor a match for everything.
    EXPECT_EQ(cmd::Json(search(ft, r, " .,;- ")), kNothingFound);
}

TEST(FulltextSearch, SpotsComeFromTheFirstFourHitPagesInPageOrder) {
    Roots r;
    Fulltext ft(r.cache());
    // Equal lengths, more hits on the better pages: the score order is 12, 1, 9, 2, 7.
    std::vector<Page> pages;
    const std::pair<std::uint64_t, int> order[] = {{12, 5}, {1, 4}, {9, 3}, {2, 2}, {7, 1}};
    for (auto [page, hits] : order) {
        std::string text;
        // Each page has five words, for example three times `Anker` and twice `Kette` on page 9,
        // so length does not influence the score and only the number of hits does.
        for (int i = 0; i < 5; ++i) text += i < hits ? "Anker " : "Kette ";
        pages.push_back({text, page});
    }
    put(ft, r.place("root:b"), "Buch.pdf", pages, 1);
    // A second file without the word: it must not appear among the hits.
    put(ft, r.place("root:b"), "leer.pdf", {{"nichts", 1}}, 1);
    commit(ft);
    const auto found = search(ft, r, "anker");
    ASSERT_EQ(found.hits.size(), 1u);
    const auto& hit = found.hits[0];
    EXPECT_EQ(hit.root_id, "root:b");
    EXPECT_EQ(hit.rel, "Buch.pdf");
    EXPECT_EQ(hit.name, "Buch.pdf");
    EXPECT_EQ(hit.unit, "page");
    std::vector<std::uint32_t> spot_pages;
    for (const auto& s : hit.spots) spot_pages.push_back(s.page.value_or(0));
    // The four lowest page numbers of the five hit pages, and not the four best scores: page 12
    // ranks first and is still the one left out.
    EXPECT_EQ(spot_pages, (std::vector<std::uint32_t>{1, 2, 7, 9}));
    EXPECT_EQ(hit.more, 1u);  // page 12
    EXPECT_GT(hit.score, 0.0f);
    EXPECT_FALSE(found.capped);
    EXPECT_GT(found.micros, 0u);
}

TEST(FulltextSearch, LimitsAndTotals) {
    Roots r;
    Fulltext ft(r.cache());
    const std::string a = r.place("root:a");
    ASSERT_TRUE(ft.ensure_open());
    {
        auto w = ft.writer();
        for (int i = 0; i < 520; ++i) ASSERT_TRUE(w->add_pages(a, "f" + std::to_string(i), {{"Ziel", 0}}, 0));
        // One file with three matching pages. Together with the 520 others that is 523 pages but
        // 521 files, which is the total expected below.
        ASSERT_TRUE(w->add_pages(a, "three", {{"Ziel", 1}, {"Ziel\nZiel", 2}, {"Ziel", 3}}, 1));
    }
    commit(ft);
    // Without a limit 50 hits are returned. A larger request is granted only up to 500, as the
    // next search shows.
    EXPECT_EQ(search(ft, r, "ziel").hits.size(), 50u);
    const auto big = search(ft, r, "ziel", std::nullopt, 1000);
    EXPECT_EQ(big.hits.size(), 500u);
    EXPECT_EQ(big.total, 521u);
    // A limit of 0 is valid and answers with the total alone.
    const auto none = search(ft, r, "ziel", std::nullopt, 0);
    EXPECT_TRUE(none.hits.empty());
    EXPECT_EQ(none.total, 521u);
    // `capped` is not about the limit. It stays false because all 523 matching pages fit into the
    // 600 that a search looks at.
    EXPECT_FALSE(none.capped);
    // Roots that no root has find nothing.
    EXPECT_EQ(search(ft, r, "ziel", std::vector<std::string>{"root:gone"}).total, 0u);
}

TEST(FulltextSearch, BetterPagesOfOtherRootsDoNotCrowdOutTheSearchedRoot) {
    Roots r;
    Fulltext ft(r.cache());
    ASSERT_TRUE(ft.ensure_open());
    {
        auto w = ft.writer();
        // 700 pages exceed those 600, and with the word twice in two words each of them scores
        // better than the long sentence in root:b.
        for (int i = 0; i < 700; ++i)
            ASSERT_TRUE(w->add_pages(r.place("root:a"), "a" + std::to_string(i), {{"Vermessung Vermessung", 0}}, 0));
        ASSERT_TRUE(w->add_pages(r.place("root:b"), "b.txt",
                                 {{"Bericht über die Vermessung des Grundstücks am Fluss", 0}}, 0));
    }
    commit(ft);
    const auto all = search(ft, r, "Vermessung");
    EXPECT_TRUE(all.capped);
    // If the root were applied only after taking the best 600 pages, `b.txt` would already have
    // been cut off. The restriction must therefore be part of the query itself.
    const auto only_b = search(ft, r, "Vermessung", std::vector<std::string>{"root:b"});
    EXPECT_EQ(rels(only_b), (std::vector<std::string>{"root:b:b.txt"}));
    EXPECT_EQ(only_b.total, 1u);
}

TEST(FulltextSearch, TheOwningRootIsTheNearestSearchedOne) {
    Roots r;
    Fulltext ft(r.cache());
    const std::string a = r.place("root:a");
    // Stored under the place of root:a. Which root a hit is reported under is decided by the
    // search and not by how the page was stored.
    put(ft, a, "sub/plan.txt", {{"Grundriss", 0}});
    put(ft, a, "top.txt", {{"Grundriss", 0}});
    commit(ft);
    auto v = rels(search(ft, r, "Grundriss"));
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v, (std::vector<std::string>{"root:a:top.txt", "root:sub:plan.txt"}));
    // With root:a as the only searched root, the file in `sub` belongs to it again, so both files
    // are found.
    EXPECT_EQ(rels(search(ft, r, "Grundriss", std::vector<std::string>{"root:a"})).size(), 2u);
    EXPECT_EQ(rels(search(ft, r, "Grundriss", std::vector<std::string>{"root:sub"})),
              (std::vector<std::string>{"root:sub:plan.txt"}));
    EXPECT_EQ(search(ft, r, "Grundriss", std::vector<std::string>{"root:b"}).total, 0u);
}

TEST(FulltextSearch, ALongPathIsIndexedFoundAndDeleted) {
    Roots r;
    Fulltext ft(r.cache());
    const std::string a = r.place("root:a");
    std::string rel;
    while (rel.size() < 290) rel += "Ordner mit langem Namen/";
    // Thirteen rounds of 24 bytes make 312, and with the file name the path has 321 bytes. That is
    // more than the 245 bytes Xapian allows for a term, so the path cannot serve as one unchanged.
    rel += "Datei.txt";
    ASSERT_GE(rel.size(), 300u);
    put(ft, a, rel, {{"Lageplan", 1}, {"Höhenplan", 2}});
    put(ft, a, rel + "2", {{"Lageplan", 1}});  // a neighbour whose key shares the long start
    commit(ft);
    EXPECT_EQ(search(ft, r, "Lageplan").total, 2u);
    EXPECT_EQ(ft.file_text(*r.files, "root:a", rel)->size(), 2u);
    {
        auto w = ft.writer();
        // The neighbour differs only in its last character. A key that was merely cut to length
        // would be the same for both files, and this delete would remove the neighbour too.
        ASSERT_TRUE(w->delete_key(fulltext::document_key(a, rel)));
        ASSERT_TRUE(ft.commit(*w, true));
    }
    EXPECT_EQ(rels(search(ft, r, "Lageplan")), (std::vector<std::string>{"root:a:" + rel + "2"}));
    EXPECT_TRUE(ft.file_text(*r.files, "root:a", rel)->empty());
}

// ---------------------------------------------------------------------------------------------
// Page text
// ---------------------------------------------------------------------------------------------

TEST(FulltextText, PagesInPageOrderTextBeforeOcr) {
    Roots r;
    Fulltext ft(r.cache());
    const std::string a = r.place("root:a");
    ASSERT_TRUE(ft.ensure_open());
    {
        auto w = ft.writer();
        // Three calls in mixed page order, without a delete between them: each adds to the file.
        // The last argument of the second call marks its page as OCR text.
        ASSERT_TRUE(w->add_pages(a, "sub/scan.pdf", {{"drei", 3}}, 1));
        ASSERT_TRUE(w->add_pages(a, "sub/scan.pdf", {{"eins ocr", 1}}, 1, 1));
        ASSERT_TRUE(w->add_pages(a, "sub/scan.pdf", {{"eins", 1}, {"zwei", 2}}, 1));
        ASSERT_TRUE(w->add_pages(a, "plain.txt", {{"ohne Seiten", 0}}, 0));
    }
    commit(ft);
    using L = std::vector<std::pair<std::uint32_t, bool>>;
    EXPECT_EQ(page_list(*ft.file_text(*r.files, "root:a", "sub/scan.pdf")),
              (L{{1, false}, {1, true}, {2, false}, {3, false}}));
    // Through the nested root: the same key, the same pages.
    EXPECT_EQ(ft.file_text(*r.files, "root:sub", "scan.pdf")->size(), 4u);
    const auto plain = *ft.file_text(*r.files, "root:a", "plain.txt");
    ASSERT_EQ(plain.size(), 1u);
    // A page number of 0 and a false OCR flag are left out of the JSON, so a file without pages
    // answers with its text alone.
    EXPECT_EQ(cmd::Json(plain[0]).dump(), R"({"text":"ohne Seiten"})");
    // The relative path has to match exactly. An extra slash or another letter case is neither
    // corrected nor reported as an error; it gives an empty list, as an unknown root does.
    for (auto bad : {"/plain.txt", "plain.txt/", "Plain.txt"}) EXPECT_TRUE(ft.file_text(*r.files, "root:a", bad)->empty()) << bad;
    EXPECT_TRUE(ft.file_text(*r.files, "root:gone", "plain.txt")->empty());
}

// ---------------------------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------------------------

TEST(FulltextCommands, AnswerThroughTheServices) {
    Roots r;
    auto ft = std::make_shared<Fulltext>(r.cache());
    // The command handlers take no service as argument, so both objects have to be registered
    // before the first command runs.
    services::add(ft);
    services::add(r.files);
    put(*ft, r.place("root:a"), "x.txt", {{"Haus am See", 0}});
    commit(*ft);
    const auto rows = fulltext::commands();
    using testing_support::run_command;
    // Unwraps a successful answer. An error answer fails the test with its text and yields a null
    // value, so the checks that follow have something to compare.
    const auto value = [](const cmd::Answer& a) {
        EXPECT_TRUE(std::holds_alternative<cmd::Json>(a)) << (std::holds_alternative<cmd::Error>(a) ? std::get<cmd::Error>(a).text : "");
        return std::holds_alternative<cmd::Json>(a) ? std::get<cmd::Json>(a) : cmd::Json();
    };
    const auto found = value(run_command(rows, "files_fulltext_search", {{"query", "haus"}, {"roots", {"root:a"}}}));
    ASSERT_EQ(found["hits"].size(), 1u);
    // Plain text and hit take turns, starting with plain text. The hit is at the very beginning,
    // so the first part is empty. It keeps the spelling of the page although the query was in
    // lower case.
    EXPECT_EQ(found["hits"][0]["spots"][0]["parts"], cmd::Json({"", "Haus", " am See"}));
    EXPECT_EQ(value(run_command(rows, "files_fulltext_text", {{"rootId", "root:a"}, {"rel", "x.txt"}})),
              cmd::Json::parse(R"([{"text":"Haus am See"}])"));
    // Arguments of the wrong type come back as an error answer; they are neither converted nor
    // ignored.
    EXPECT_TRUE(std::holds_alternative<cmd::Error>(run_command(rows, "files_fulltext_search", {{"query", 3}})));
    EXPECT_TRUE(std::holds_alternative<cmd::Error>(run_command(rows, "files_fulltext_set", {{"enabled", "no"}})));
    const auto off = value(run_command(rows, "files_fulltext_set", {{"enabled", false}}));
    EXPECT_EQ(off["enabled"], false);
    EXPECT_EQ(value(run_command(rows, "files_fulltext_status", cmd::Json::object()))["bytes"], 0);
}

// ---------------------------------------------------------------------------------------------
// Searches beside a writer
// ---------------------------------------------------------------------------------------------

// Eight threads search while one writes and commits. Runs 3 s; DROVANTA_FULLTEXT_STRESS_SECONDS
// gives a longer run.
TEST(FulltextConcurrency, SearchesBesideAWriterNeverFail) {
    Roots r;
    Fulltext ft(r.cache());
    const std::string a = r.place("root:a");
    put(ft, a, "start.txt", {{"Baustelle", 0}});
    commit(ft);
    const char* env = std::getenv("DROVANTA_FULLTEXT_STRESS_SECONDS");
    // `atoi` gives 0 for text that is not a number. The writing loop then never runs, and the
    // check on the number of commits at the end fails.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(env ? std::atoi(env) : 3);
    std::atomic<bool> stop{false};
    std::atomic<int> errors{0}, searches{0};
    std::mutex first_lock;
    std::string first;
    // The threads report here instead of asserting. The counter is atomic, and the lock guards
    // only the string, which keeps the first message because later ones often follow from it.
    const auto failed = [&](std::string what) {
        ++errors;
        std::lock_guard g(first_lock);
        if (first.empty()) first = std::move(what);
    };
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t)
        readers.emplace_back([&] {
            while (!stop) {
                // `start.txt` was committed before the threads started and is never rewritten, so
                // an empty answer at any moment is a failure.
                auto f = ft.search(*r.files, "baustelle", std::nullopt, 20);
                if (!f) failed(f.error().text);
                else if (f->hits.empty()) failed("no hits");
                auto p = ft.file_text(*r.files, "root:a", "start.txt");
                if (!p) failed(p.error().text);
                else if (p->size() != 1) failed(std::to_string(p->size()) + " pages");
                ++searches;
            }
        });
    int commits = 0;
    while (std::chrono::steady_clock::now() < until) {
        auto w = ft.writer();
        for (int i = 0; i < 20; ++i) {
            // The names run through f0 to f399. Commit 20 starts again at f0, since 400 % 400 is
            // 0, so from then on each delete removes pages that were really stored while the
            // readers are searching.
            const std::string rel = "f" + std::to_string((commits * 20 + i) % 400);
            ASSERT_TRUE(w->delete_key(fulltext::document_key(a, rel)));
            ASSERT_TRUE(w->add_pages(a, rel, {{"Baustelle Nummer " + std::to_string(i), 0}}, 0));
        }
        ASSERT_TRUE(ft.commit(*w, false));
        ++commits;
    }
    // Set before the joins, as the readers loop until they see it.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(errors.load(), 0) << searches.load() << " searches, " << commits << " commits; first: " << first;
    // Shows that the writer made progress too. Without this check the test would also pass if the
    // readers held it up the whole time.
    EXPECT_GT(commits, 10);
}

}  // namespace
