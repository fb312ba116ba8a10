// The token store: long values split over keyring entries without splitting a character,
// stale parts cleaned up, a damaged value reading as absent.
#include <thread>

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

TEST(AuthStore, ChunkedRewritesUnderFreshNamesAndCleansUpParts) {
    std::map<std::string, std::string> e;
    Chunked s(std::make_unique<Open>(&e));
    const std::string three = std::string(1000, 'x') + std::string(1000, 'y') + "z";
    ASSERT_FALSE(s.set("K", three));
    EXPECT_EQ(e.at("K"), "#chunks 3");
    EXPECT_EQ(e.at("K#3"), "z");
    EXPECT_EQ(s.get("K"), three);

    // 3 parts → 2 parts: the new ones go under K#b…, the head switches, K#1…K#3 go; a stray
    // K#b3 of an interrupted write goes too, a K#b6 behind a gap stays.
    e["K#b3"] = "stray";
    e["K#b6"] = "far";
    ASSERT_FALSE(s.set("K", std::string(1500, 'q')));
    EXPECT_EQ(e.at("K"), "#chunks 2 b");
    EXPECT_EQ(e.at("K#b2"), std::string(500, 'q'));
    for (const char* gone : {"K#1", "K#2", "K#3", "K#b3"}) EXPECT_FALSE(e.count(gone)) << gone;
    EXPECT_TRUE(e.count("K#b6"));
    EXPECT_EQ(s.get("K"), std::string(1500, 'q'));

    // And back to the plain names at the next rewrite.
    ASSERT_FALSE(s.set("K", three));
    EXPECT_EQ(e.at("K"), "#chunks 3");
    EXPECT_FALSE(e.count("K#b1"));
    EXPECT_EQ(s.get("K"), three);

    ASSERT_FALSE(s.set("K", "short"));
    EXPECT_EQ(e.at("K"), "short");
    for (const char* gone : {"K#1", "K#2", "K#3"}) EXPECT_FALSE(e.count(gone)) << gone;

    // A head without a readable count, or with a missing part, reads as absent.
    for (const char* head : {"#chunks ", "#chunks x", "#chunks 2", "#chunks 1 c", "#chunks b"}) {
        e["K"] = head;
        e.erase("K#2");
        e["K#1"] = "a";
        EXPECT_EQ(s.get("K"), std::nullopt) << head;
    }
    e["K"] = "#chunks +1";
    EXPECT_EQ(s.get("K"), "a");
    EXPECT_EQ(s.count("K"), 1u);
    e["K"] = "#chunks 1 b";
    e["K#b1"] = "bb";
    EXPECT_EQ(s.get("K"), "bb");
    s.remove("K");
    for (const char* gone : {"K", "K#1", "K#b1"}) EXPECT_FALSE(e.count(gone)) << gone;
}

// A keyring whose n-th write (counting from 1) fails.
struct Refusing : Open {
    int fail_at, writes = 0;
    Refusing(std::map<std::string, std::string>* e, int n) : Open(e), fail_at(n) {}
    std::optional<std::string> set(const std::string& k, const std::string& v) override {
        if (++writes == fail_at) return std::string("refused");
        return Open::set(k, v);
    }
};

TEST(AuthStore, AFailedRewriteLeavesTheOldValueInTheKeyringAndTheNewOneInMemory) {
    const std::string before = std::string(1000, 'o') + "o", after = std::string(1000, 'n') + std::string(999, 'n');
    // Writes of the rewrite: part 1, part 2, the head.
    for (int fail = 1; fail <= 3; ++fail) {
        for (const std::string* old : {&before, static_cast<const std::string*>(nullptr)}) {
            std::map<std::string, std::string> e;
            if (old) ASSERT_FALSE(Chunked(std::make_unique<Open>(&e)).set("K", *old));
            const auto kept = e;
            Chunked s(std::make_unique<Refusing>(&e, fail));
            EXPECT_EQ(s.set("K", after), "refused") << fail;
            EXPECT_EQ(e, kept) << "the keyring holds what it held, no half-written part, failing write " << fail;
            EXPECT_EQ(s.get("K"), after) << "the run goes on with the fresh value, failing write " << fail;
            // What a restart would read: the old value whole, or nothing when there was none.
            Chunked restarted(std::make_unique<Open>(&e));
            EXPECT_EQ(restarted.get("K"), old ? std::optional<std::string>(*old) : std::nullopt) << fail;
            // The next write that goes through replaces the value in memory.
            ASSERT_FALSE(s.set("K", "later"));
            EXPECT_EQ(restarted.get("K"), "later");
            EXPECT_EQ(s.get("K"), "later");
        }
    }
}

// The probe answers on its worker; the store waits for it only when it is used.
TEST(AuthStore, TheDeferredStoreWaitsForItsProbeOnlyWhenUsedAndFallsBackToMemoryAfterItsTime) {
    using namespace std::chrono_literals;
    std::map<std::string, std::string> e;
    auto slow = [&e]() -> std::unique_ptr<TokenStore> {
        std::this_thread::sleep_for(200ms);
        return std::make_unique<Chunked>(std::make_unique<Open>(&e));
    };
    const auto t0 = std::chrono::steady_clock::now();
    Deferred waiting(slow, 5s);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 100ms) << "creating it does not wait for the probe";
    EXPECT_FALSE(waiting.decided());
    EXPECT_TRUE(waiting.persistent());
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 150ms);
    EXPECT_FALSE(waiting.set("k", "v"));
    EXPECT_EQ(e.at("k"), "v");

    auto hanging = []() -> std::unique_ptr<TokenStore> {
        std::this_thread::sleep_for(2s);
        return std::make_unique<MemoryStore>();
    };
    Deferred late(hanging, 100ms);
    EXPECT_FALSE(late.persistent());
    EXPECT_TRUE(late.decided());
    EXPECT_FALSE(late.set("k", "v"));
    EXPECT_EQ(late.get("k"), "v");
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
