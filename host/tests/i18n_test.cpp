/*
 * Checks how the program chooses between German and English. The choice comes either from the
 * locale variables, read once at the first question, or from an explicit `set_locale`, and it is
 * kept in state shared by the whole process. Tests that depend on the environment therefore set
 * the variables first, then call `reset`, and only then ask `english`. The remaining tests cover
 * the race between the two sources and the command that carries the interface's choice.
 */
#include <gtest/gtest.h>

#include <thread>

#include "fake_app.h"
#include "i18n.h"

using namespace testing_support;

namespace {

// Same order as the fields of `Env` and the array in `apply`, which pairs them by index.
const char* const VARS[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// A null pointer means that the variable is not set.
struct Env {
    const char* language;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
};

void apply(EnvGuard& g, const Env& e) {
    const char* values[] = {e.language, e.lc_all, e.lc_messages, e.lang};
    // Null entries are actively removed, so the locale of the machine running the tests cannot
    // leak into a case.
    for (int i = 0; i < 4; ++i) {
        if (values[i])
            g.set(VARS[i], values[i]);
        else
            g.unset(VARS[i]);
    }
}

TEST(LanguageSwitch, SystemLocalesAndFirstDecision) {
    struct Case {
        Env env;
        std::vector<std::string> tags;
        bool english;
    };
    // LANGUAGE is split at colons and comes first; codeset and modifier are dropped, and `_`
    // becomes `-`. The first tag for German or English decides, whatever its case: `fr:de_CH`
    // gives German. With neither, English applies. `C` and `POSIX` yield no tag in LANG or LC_ALL,
    // but do in LANGUAGE.
    const Case cases[] = {
        {{nullptr, nullptr, nullptr, nullptr}, {}, true},
        {{"fr:de_CH", nullptr, nullptr, nullptr}, {"fr", "de-CH"}, false},
        {{nullptr, nullptr, nullptr, "DE_de.UTF-8"}, {"DE-de"}, false},
        {{nullptr, nullptr, nullptr, "C.UTF-8"}, {}, true},
        {{nullptr, nullptr, nullptr, "fr_FR.UTF-8"}, {"fr-FR"}, true},
        {{"de:en", nullptr, nullptr, "de_DE.UTF-8"}, {"de", "en", "de-DE"}, false},
        {{"en_US:de", "de_DE.UTF-8", nullptr, nullptr}, {"en-US", "de", "de-DE"}, true},
        {{nullptr, "POSIX", nullptr, "C"}, {}, true},
        {{nullptr, nullptr, "de_DE.UTF-8", "de_DE.UTF-8"}, {"de-DE"}, false},
        {{"::de", nullptr, nullptr, nullptr}, {"de"}, false},
        {{"d:fr:en", nullptr, nullptr, nullptr}, {"d", "fr", "en"}, true},
        {{"sr_RS@latin", nullptr, nullptr, "en_US.UTF-8@euro"}, {"sr-RS", "en-US"}, true},
        {{"c:posix", nullptr, nullptr, nullptr}, {"c", "posix"}, true},
        {{"\xff\xfe", nullptr, nullptr, "de_AT"}, {"de-AT"}, false},  // not UTF-8: skipped
    };
    for (const auto& c : cases) {
        EnvGuard g;
        apply(g, c.env);
        EXPECT_EQ(i18n::system_locales(), c.tags);
        // Forgets the decision of the previous case, which would otherwise still answer.
        i18n::testing::reset();
        EXPECT_EQ(i18n::english(), c.english);
        // Decided once: a changed environment no longer matters.
        g.set("LANGUAGE", c.english ? "de" : "en");
        EXPECT_EQ(i18n::english(), c.english);
    }
}

TEST(LanguageSwitch, SetLocaleTakesTheTagAsSent) {
    struct Case {
        const char* lang;
        bool english;
    };
    // Only the first two bytes count, and exactly as written: `enx` is English, while `EN` and `
    // en` with its leading space are German.
    const Case cases[] = {{"en", true}, {"en-GB", true}, {"enx", true}, {"de-AT", false},
                          {"EN", false}, {"e", false},   {"", false},    {" en", false}};
    for (const auto& c : cases) {
        i18n::set_locale(c.lang);
        EXPECT_EQ(i18n::english(), c.english) << c.lang;
        EXPECT_EQ(i18n::tr("de", "en"), c.english ? "en" : "de");
    }
}

TEST(LanguageSwitch, SetLocaleBeforeFirstUseWinsOverTheEnvironment) {
    EnvGuard g;
    apply(g, {"de", nullptr, nullptr, nullptr});
    i18n::testing::reset();
    i18n::set_locale("en");
    EXPECT_TRUE(i18n::english());
    // The explicit choice does not change what is reported about the system.
    EXPECT_EQ(i18n::system_locales(), std::vector<std::string>{"de"});
}

// The interface's choice made while the first decision is still reading the environment stays
// in force; the decision does not overwrite it afterwards.
TEST(LanguageSwitch, RacingSetLocaleIsNotOverwritten) {
    for (const char* env_lang : {"de", "en"}) {
        EnvGuard g;
        apply(g, {env_lang, nullptr, nullptr, nullptr});
        // The opposite of what the environment says, so an overwritten choice would be noticed in
        // both directions.
        const bool chosen_english = std::string_view(env_lang) == "de";
        i18n::testing::reset();
        // Static, so that the hook can use it without a capture.
        static bool set_english;
        set_english = chosen_english;
        i18n::testing::set_deciding_hook([] {
            // Another thread asks meanwhile: German until decided.
            bool seen = true;
            // Joined inside the hook, so a question that waited for the decision would hang here.
            // `seen` starts as true, hence the false must come from the thread.
            std::thread([&] { seen = i18n::english(); }).join();
            EXPECT_FALSE(seen);
            i18n::set_locale(set_english ? "en" : "de");
        });
        // This first question starts the decision and thereby runs the hook.
        EXPECT_EQ(i18n::english(), chosen_english);
        i18n::testing::set_deciding_hook(nullptr);
        EXPECT_EQ(i18n::english(), chosen_english);
    }
}

TEST(LanguageSwitch, SetLocaleCommand) {
    FakeApp app;
    auto run = [](std::variant<cmd::Json, cmd::Bytes> payload) {
        cmd::Request r;
        r.name = "set_locale";
        r.payload = std::move(payload);
        cmd::Call call(r);
        for (const auto& row : i18n::commands())
            if (row.name == "set_locale") return row.handler(call);
        return cmd::fail("missing");
    };
    i18n::set_locale("de");
    // Success is answered with null. The `EN` further down succeeds as well, but selects German.
    EXPECT_TRUE(std::get<cmd::Json>(run(cmd::Json{{"lang", "en"}})).is_null());
    EXPECT_TRUE(i18n::english());
    EXPECT_TRUE(std::get<cmd::Json>(run(cmd::Json{{"lang", "EN"}})).is_null());
    EXPECT_FALSE(i18n::english());
    i18n::set_locale("en");
    // Both a value that is not a string and a raw byte payload throw before the language is
    // touched.
    EXPECT_THROW(run(cmd::Json{{"lang", 1}}), cmd::ArgError);
    EXPECT_THROW(run(cmd::Bytes{'d', 'e'}), cmd::ArgError);
    EXPECT_TRUE(i18n::english());  // unchanged by a failed call
}

}  // namespace
