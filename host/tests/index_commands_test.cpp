// The index commands at the command boundary: defaults, caps, argument errors, the added-files
// queue and the callbacks that set-up installs.
#include <gtest/gtest.h>

#include "fake_app.h"
#include "index/added.h"
#include "index_fixture.h"
#include "lib/services.h"

namespace {

namespace index = drovanta_projects::index;
using testing_support::indexed;
using testing_support::layout_of;
using testing_support::ScratchDir;
using testing_support::touch;

// Finds the command's row by name and runs its handler directly. An ArgError thrown by the handler
// comes back as an Error answer with the same text, so tests read argument errors and ordinary
// errors alike; any other exception reaches the test.
cmd::Answer call(const std::string& name, cmd::Json args) {
    for (const auto& row : index::commands()) {
        if (row.name != name) continue;
        // Moving args inside the loop is fine: the matching row returns or throws, so the move
        // happens at most once per call.
        cmd::Request req{{}, name, std::move(args), {}, "main"};
        cmd::Call c(req);
        try {
            return row.handler(c);
        } catch (const cmd::ArgError& e) {
            return cmd::Error{e.what()};
        }
    }
    return cmd::Error{"no such command"};
}

// Gives one document for both answer forms, parsing the text form. An error becomes the string
// "<not json>", which is neither null nor an array, so checks for those fail instead of passing by
// accident.
cmd::Json json(const cmd::Answer& a) {
    if (auto* j = std::get_if<cmd::Json>(&a)) return *j;
    if (auto* t = std::get_if<cmd::JsonText>(&a)) return cmd::Json::parse(t->text);
    return "<not json>";
}

class IndexCommands : public ::testing::Test {
protected:
    // Runs before each test, so each gets its own directory and index. 5001 files is one more than
    // the listing cap of 5000 and well over the search cap of 2000. The commands get no index as
    // an argument, so the index and the queue are registered as services.
    void SetUp() override {
        for (int i = 0; i < 5001; ++i) touch(dir / "many" / ("plan" + std::to_string(i)));
        idx = indexed(layout_of({{"root:p", dir.path().string()}}));
        services::add(idx);
        services::add(queue);
    }
    // Declared first and so destroyed last: the directory is still there when the fixture lets go
    // of the index.
    ScratchDir dir;
    std::shared_ptr<index::FileIndex> idx;
    std::shared_ptr<AddedFiles> queue = std::make_shared<AddedFiles>();
};

TEST_F(IndexCommands, ListingAppliesDefaultsAndTheCap) {
    // The cap cuts only the items; total still counts all 5001 files.
    auto page = json(call("files_index_list", {{"rootId", "root:p"}, {"rel", "many"}, {"limit", 10000}}));
    EXPECT_EQ(page["total"], 5001);
    EXPECT_EQ(page["items"].size(), 5000u);
    EXPECT_EQ(page["offset"], 0);
    // Without a limit a page has 200 items. A null sort counts as no sort given and lists by name.
    auto first = json(call("files_index_list", {{"rootId", "root:p"}, {"rel", "many"}, {"sort", nullptr}}));
    EXPECT_EQ(first["items"].size(), 200u);
    EXPECT_EQ(first["items"][0]["name"], "plan0");
    EXPECT_EQ(first["items"][2]["name"], "plan2");  // natural order: plan2 before plan10
    EXPECT_EQ(first["items"][0]["rel"], "many/plan0");
    // An unknown root is answered with null, not with an error.
    EXPECT_TRUE(json(call("files_index_list", {{"rootId", "root:nope"}})).is_null());
    auto err = call("files_index_list", {{"rootId", "root:p"}, {"sort", "random"}});
    EXPECT_EQ(testing_support::error_text(err),
              "invalid args `sort` for command `files_index_list`: unknown variant `random`, expected one of `name`, "
              "`modified`, `size`, `type`");
    // Keys are matched with their case, so "rootid" leaves rootId missing.
    auto missing = call("files_index_list", {{"rootid", "root:p"}});
    EXPECT_NE(testing_support::error_text(missing).find("missing required key rootId"), std::string::npos);
}

TEST_F(IndexCommands, SearchCapsItsLimitAndReadsBothScopeForms) {
    // All of plan0 to plan5000 match, so total is 5001 while the items stop at 2000.
    auto hits = json(call("files_index_search", {{"query", "plan"}, {"limit", 9999}}));
    EXPECT_EQ(hits["items"].size(), 2000u);
    EXPECT_EQ(hits["total"], 5001);
    EXPECT_TRUE(hits.contains("micros"));
    EXPECT_EQ(json(call("files_index_search", {{"query", "plan"}}))["items"].size(), 100u);
    // The list form gives the scope's values by position, the object form further down by key.
    // Only one file name contains "plan4999", so the first item is certain.
    auto as_list = json(call("files_index_search", {{"query", "plan4999"},
                                                    {"scope", cmd::Json::array({cmd::Json::array(), "root:p", "many", "file"})}}));
    EXPECT_EQ(as_list["items"][0]["rel"], "many/plan4999");
    // Here null is a wrong type, unlike the null sort of a listing, which counts as absent.
    auto bad = call("files_index_search", {{"query", "x"}, {"scope", {{"roots", nullptr}}}});
    EXPECT_NE(testing_support::error_text(bad).find("invalid type: null"), std::string::npos);
}

// The search answer is written as text; it must be what the JSON document would have dumped.
TEST(SearchAnswerText, IsTheDocumentsDumpByteForByte) {
    // Covers what a JSON writer must escape or replace: quotes, backslashes, control characters,
    // an embedded NUL, and bytes that are not valid UTF-8 (lone, cut short, surrogate, overlong).
    // The NUL name needs its length of 5, or the string would end at "nul".
    const std::vector<std::string> names = {
        "Plan.pdf", "", "Büro 2024.docx", "say \"hi\"", "back\\slash", "tab\there", std::string("nul\0x", 5),
        "\x1f\x7f", "\xff lone", "\xc3", "\xed\xa0\x80 surrogate", "\xc0\xaf overlong", "😀 emoji", "\xe2\x82"};
    index::Hits hits;
    hits.total = 123456789012ull;
    hits.micros = 42;
    for (std::size_t i = 0; i < names.size(); ++i) {
        index::Item it;
        it.root_id = i % 3 ? "root:p" : "root:\"q\xfe";
        it.name = names[i];
        it.rel = "a/" + names[i];
        it.folder = i % 2 == 0;
        if (it.folder) it.count = static_cast<std::uint32_t>(i * 1000);
        // Sizes grow by four bits per item, from 1 at i = 0 to 2^52 at i = 13, with a zero at i =
        // 1.
        it.size = i == 1 ? 0 : std::uint64_t{1} << (i * 4);
        it.mtime_ms = 1700000000000ull + i;
        it.cloud = i % 3 == 0 ? fsops::Cloud::none : i % 3 == 1 ? fsops::Cloud::online : fsops::Cloud::pinned;
        it.hidden = i % 4 == 1;
        hits.items.push_back(it);
    }
    const auto dumped = [](const index::Hits& h) {
        // Indent -1 writes one compact line, false keeps non-ASCII characters unescaped, and
        // replace puts U+FFFD for invalid bytes where the default handler would throw.
        return cmd::Json(h).dump(-1, ' ', false, cmd::Json::error_handler_t::replace);
    };
    EXPECT_EQ(index::hits_text(hits), dumped(hits));
    EXPECT_EQ(index::hits_text(index::Hits{}), dumped(index::Hits{}));
}

TEST_F(IndexCommands, ItemsAndStatus) {
    // An unknown root still yields one null per requested path, so answers keep the positions of
    // the requests.
    auto stats = json(call("files_index_stats", {{"rootId", "root:x"}, {"rels", {"a", "b", "c"}}}));
    EXPECT_EQ(stats, cmd::Json::array({nullptr, nullptr, nullptr}));
    EXPECT_EQ(json(call("files_index_stats", {{"rootId", "root:p"}, {"rels", cmd::Json::array()}})), cmd::Json::array());
    auto item = json(call("files_index_stat", {{"rootId", "root:p"}, {"rel", "many/plan7"}}));
    EXPECT_EQ(item["kind"], "file");
    EXPECT_TRUE(json(call("files_index_stat", {{"rootId", "root:p"}, {"rel", "nope"}})).is_null());
    auto status = json(call("files_index_status", cmd::Json::object()));
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0]["rootId"], "root:p");
    // Only files are counted; the folder "many" is not among the 5001.
    EXPECT_EQ(status[0]["files"], 5001);
    EXPECT_EQ(status[0]["ready"], true);
}

TEST_F(IndexCommands, AddedBatchesAreQueuedBeforeTheirEventAndTakenOnce) {
    testing_support::FakeApp app;
    // The added callback puts each batch into the queue and emits an event for it; the change
    // callback emits the root and calls the given function once.
    auto added = index::added_callback(queue);
    int kicks = 0;
    auto changed = index::change_callback([&] { ++kicks; });
    added("root:p", {"a.pdf", "b/c.docx"});
    added("root:q", {"d.txt"});
    changed("root:p");
    EXPECT_EQ(kicks, 1);
    ASSERT_EQ(app.emitted.size(), 3u);
    EXPECT_EQ(app.emitted[0].event, "files-added");
    EXPECT_EQ(app.emitted[0].payload, (cmd::Json{{"rootId", "root:p"}, {"rels", {"a.pdf", "b/c.docx"}}}));
    EXPECT_EQ(app.emitted[2].event, "files-index");
    EXPECT_EQ(app.emitted[2].payload, "root:p");
    // Taking returns both batches in the order they were added and empties the queue, so the
    // second take gets an empty array.
    auto taken = json(call("files_added_take", cmd::Json::object()));
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[1]["rootId"], "root:q");
    EXPECT_EQ(json(call("files_added_take", cmd::Json::object())), cmd::Json::array());
}

}  // namespace
