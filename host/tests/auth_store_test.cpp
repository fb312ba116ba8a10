// The token store: long values split over keyring entries without splitting a character,
// stale parts cleaned up, a damaged value reading as absent.
#include <gtest/gtest.h>

#include "auth/store.h"

namespace {

using namespace auth::store;

// A store that keeps its entries where the test can look at them.
struct Open : TokenStore {
    std::map<std::string, std::string>* entries;
    explicit Open(std::map<std::string, std::string>* e) : entries(e) {}
    std::optional<std::string> get(const std::string& k) override {
        auto it = entries->find(k);
        if (it == entries->end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> set(const std::string& k, const std::string& v) override {
        (*entries)[k] = v;
        return std::nullopt;
    }
    void remove(const std::string& k) override { entries->erase(k); }
    bool persistent() const override { return true; }
};

TEST(AuthStore, SplitsAtUtf16UnitsWithoutCuttingACharacter) {
    EXPECT_EQ(split_units("", 1000).size(), 1u);
    const std::string exact(1000, 'a');
    EXPECT_EQ(split_units(exact, 1000).size(), 1u);
    auto two = split_units(exact + "b", 1000);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1], "b");
    // U+1F600 counts two units: at 999 units it no longer fits and starts the next part.
    const std::string emoji = "\xF0\x9F\x98\x80";
    auto cut = split_units(std::string(999, 'a') + emoji + "z", 1000);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].size(), 999u);
    EXPECT_EQ(cut[1], emoji + "z");
    EXPECT_EQ(utf16_units("\xC3\xBC" "a" + emoji), 4u);
}

TEST(AuthStore, ChunkedReplacesAndCleansUpParts) {
    std::map<std::string, std::string> e;
    Chunked s(std::make_unique<Open>(&e));
    const std::string three = std::string(1000, 'x') + std::string(1000, 'y') + "z";
    ASSERT_FALSE(s.set("K", three));
    EXPECT_EQ(e.at("K"), "#chunks 3");
    EXPECT_EQ(e.at("K#3"), "z");
    EXPECT_EQ(s.get("K"), three);

    // 3 parts → 2 parts: K#3 goes, a stray K#4 of an interrupted write too, K#6 behind a gap stays.
    e["K#4"] = "stray";
    e["K#6"] = "far";
    ASSERT_FALSE(s.set("K", std::string(1500, 'q')));
    EXPECT_EQ(e.at("K"), "#chunks 2");
    EXPECT_FALSE(e.count("K#3"));
    EXPECT_FALSE(e.count("K#4"));
    EXPECT_TRUE(e.count("K#6"));

    ASSERT_FALSE(s.set("K", "short"));
    EXPECT_EQ(e.at("K"), "short");
    EXPECT_FALSE(e.count("K#1"));
    EXPECT_FALSE(e.count("K#2"));

    // A head without a readable count, or with a missing part, reads as absent.
    for (const char* head : {"#chunks ", "#chunks x", "#chunks 2"}) {
        e["K"] = head;
        e.erase("K#2");
        e["K#1"] = "a";
        EXPECT_EQ(s.get("K"), std::nullopt) << head;
    }
    e["K"] = "#chunks +1";
    EXPECT_EQ(s.get("K"), "a");
    EXPECT_EQ(s.count("K"), 1u);
    s.remove("K");
    EXPECT_FALSE(e.count("K"));
    EXPECT_FALSE(e.count("K#1"));
}

TEST(AuthStore, MemoryStoreForgetsAndSaysSo) {
    MemoryStore m;
    EXPECT_FALSE(m.persistent());
    EXPECT_FALSE(m.set("a", "1"));
    EXPECT_EQ(m.get("a"), "1");
    m.remove("a");
    EXPECT_EQ(m.get("a"), std::nullopt);
    std::map<std::string, std::string> e;
    EXPECT_TRUE(Chunked(std::make_unique<Open>(&e)).persistent());
}

}  // namespace
