/*
 * Tests a store that keeps each key in a file of its own, named after the key's bytes in hex, by
 * running its commands and then looking at the folder. Each fixture test registers a store over a
 * folder inside a new scratch directory; the folder itself does not exist at first. The helpers
 * find a command by name, send it through the dispatcher and hand back its answer. A put writes or
 * deletes one file, and durable_all reads the folder back as one JSON object.
 */
#include <gtest/gtest.h>

#include <memory>

#include "durable.h"
#include "lib/command.h"
#include "lib/dispatch.h"
#include "lib/services.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;
using testing_support::slurp;
using testing_support::spit;

class DurableTest : public ::testing::Test {
protected:
    // The body runs after the members are set up, so folder_ is valid here although it is declared
    // further down.
    DurableTest() { services::add(std::make_shared<durable::Durable>(folder_)); }

    // Goes through the dispatcher instead of calling the handler directly, so errors in the
    // arguments arrive as answers too. An unknown name fails the test and still returns an error.
    cmd::Answer run(std::string_view name, cmd::Json args) {
        cmd::Request r;
        r.name = std::string(name);
        r.payload = std::move(args);
        r.window = "main";
        for (const auto& row : durable::commands())
            if (row.name == name) return dispatch::run(row.handler, r);
        ADD_FAILURE() << "no command " << name;
        return cmd::fail("no command");
    }
    cmd::Json all() {
        auto a = run("durable_all", cmd::Json::object());
        EXPECT_TRUE(std::holds_alternative<cmd::Json>(a));
        // Throws if the answer is an error, which ends the test there.
        return std::get<cmd::Json>(a);
    }

    ScratchDir dir_;
    // Built from dir_, so it must stay declared after it.
    const fs::path folder_ = dir_ / "webstorage";
};

TEST(DurableNames, KeysAreHexOfTheirUtf8BytesAndBack) {
    EXPECT_EQ(durable::file_name("ab"), "6162.v");
    EXPECT_EQ(durable::file_name(""), ".v");
    EXPECT_EQ(durable::file_name("\xC3\xA4"), "c3a4.v");
    // Reading accepts upper-case digits, 4A being "J", while file_name writes lower case.
    EXPECT_EQ(durable::key_of("4A"), "J");
    EXPECT_EQ(durable::key_of(""), "");
    // No key: half a byte, digits that are not hex, and the byte FF, which is not UTF-8.
    EXPECT_FALSE(durable::key_of("6"));
    EXPECT_FALSE(durable::key_of("zz"));
    EXPECT_FALSE(durable::key_of("ff"));
}

TEST_F(DurableTest, WithoutTheFolderAllIsEmptyAndThePutCreatesIt) {
    EXPECT_EQ(all(), cmd::Json::object());
    EXPECT_FALSE(fs::exists(folder_));

    EXPECT_TRUE(std::get<cmd::Json>(run("durable_put", {{"key", "a"}, {"value", "1"}})).is_null());
    EXPECT_EQ(slurp(folder_ / "61.v"), "1");
    EXPECT_EQ(all(), (cmd::Json{{"a", "1"}}));
}

TEST_F(DurableTest, APutWithoutValueDeletesAndAMissingKeyIsFine) {
    run("durable_put", {{"key", "a"}, {"value", "1"}});
    // A missing value and a null both mean delete. Only the first round finds a file; the others
    // show that deleting nothing succeeds.
    for (const auto& args : {cmd::Json{{"key", "a"}}, cmd::Json{{"key", "a"}, {"value", nullptr}},
                             cmd::Json{{"key", "never"}}}) {
        auto answer = run("durable_put", args);
        ASSERT_TRUE(std::holds_alternative<cmd::Json>(answer)) << args;
        EXPECT_FALSE(fs::exists(folder_ / "61.v"));
    }
    EXPECT_EQ(all(), cmd::Json::object());
}

TEST_F(DurableTest, TextsComeBackUnchanged) {
    run("durable_put", {{"key", "\xC3\xA4 key"}, {"value", "{\"x\":\"\xE2\x82\xAC\"}"}});
    // An empty value is stored as an empty file and is not a deletion; the empty key gives the
    // bare name ".v".
    run("durable_put", {{"key", ""}, {"value", ""}});
    EXPECT_TRUE(fs::exists(folder_ / "c3a4206b6579.v"));
    EXPECT_EQ(fs::file_size(folder_ / ".v"), 0u);
    // The keys come in byte order.
    EXPECT_EQ(all(), (cmd::Json{{"", ""}, {"\xC3\xA4 key", "{\"x\":\"\xE2\x82\xAC\"}"}}));
}

TEST_F(DurableTest, ForeignAndUnreadableEntriesAreSkipped) {
    spit(folder_ / "6.v", "odd length");
    spit(folder_ / "zz.v", "not hex");
    spit(folder_ / "ff.v", "key not UTF-8");
    spit(folder_ / "61.txt", "other suffix");
    spit(folder_ / ".61.v.drovanta-part", "left by a crash");
    spit(folder_ / "62.v", "value not UTF-8 \xFF");
    // A directory with a valid name is skipped like the damaged files.
    fs::create_directories(folder_ / "63.v");
    spit(folder_ / "4A.v", "upper case");
    EXPECT_EQ(all(), (cmd::Json{{"J", "upper case"}}));
}

TEST_F(DurableTest, AKeyTooLongForItsTemporaryNameAnswersTheSystemError) {
    // The temporary name is ".", the hex digits, ".v" and ".drovanta-part": 1 + 240 + 2 + 14 = 257
    // bytes for 120 characters, over the limit of 255. With 119 it is exactly 255.
    auto answer = run("durable_put", {{"key", std::string(120, 'k')}, {"value", "v"}});
    ASSERT_TRUE(std::holds_alternative<cmd::Error>(answer));
    EXPECT_EQ(std::get<cmd::Error>(answer).text, "File name too long (os error 36)");
    EXPECT_TRUE(std::holds_alternative<cmd::Json>(
        run("durable_put", {{"key", std::string(119, 'k')}, {"value", "v"}})));
}

TEST_F(DurableTest, ArgumentsAreTakenStrictly) {
    auto missing = run("durable_put", {{"value", "v"}});
    ASSERT_TRUE(std::holds_alternative<cmd::Error>(missing));
    EXPECT_NE(std::get<cmd::Error>(missing).text.find("key"), std::string::npos);
    auto wrong = run("durable_put", {{"key", "a"}, {"value", 5}});
    ASSERT_TRUE(std::holds_alternative<cmd::Error>(wrong));
    // Arguments are checked before the disk is touched, so not even the folder appears.
    EXPECT_FALSE(fs::exists(folder_));
}

}  // namespace
