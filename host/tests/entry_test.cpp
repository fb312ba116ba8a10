/*
 * Checks how start arguments choose the program's mode, how the thumbnail helper answers bad
 * arguments, and where data and cache are kept. The first tests are tables of argument lists with
 * the result each must give. The last one changes the DROVANTA_DATA_DIR variable of the whole test
 * process, so it clears the variable before its first check and again at its end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/builder.h"
#include "lib/entry.h"
#include "preview/helper.h"

using drovanta_projects::Mode;
using drovanta_projects::select_mode;

// Position 0 is the program's name, so a switch standing there or at position 2 has no effect. The
// comparison is exact, including case.
TEST(Entry, ModeComesFromTheWholeFirstArgumentOnly) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
    } cases[] = {
        {{"prog"}, Mode::application},
        {{"prog", "--mcp-stdio"}, Mode::mcp_stdio},
        {{"prog", "--drovanta-reader"}, Mode::reader},
        {{"prog", "--vorschaubild", "a", "1", "b"}, Mode::thumbnail},
        {{"prog", "--MCP-STDIO"}, Mode::application},
        {{"prog", "--mcp-stdio=1"}, Mode::application},
        {{"prog", "x", "--mcp-stdio"}, Mode::application},
        {{"prog", "--background"}, Mode::application},
        {{"--mcp-stdio"}, Mode::application},
    };
    // Naming the case by its last argument needs a list that is not empty, which holds for each
    // row above.
    for (const auto& c : cases) EXPECT_EQ(select_mode(c.args), c.mode) << c.args.back();
}

// The list starts after the program name and the mode switch. Code 2 marks too few arguments or a
// size that is not an unsigned 32-bit number: 4294967295 fits, 4294967296 is one too many. A
// leading plus is accepted if digits follow, and a fourth argument does no harm.
TEST(Entry, ThumbnailModeChecksItsArguments) {
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"a", "b"}, 2},
        {{}, 2},
        {{"src", "4294967296", "out"}, 2},
        {{"src", "-1", "out"}, 2},
        {{"src", "12px", "out"}, 2},
        {{"src", "", "out"}, 2},
        {{"src", "+", "out"}, 2},
        {{"src", "+4294967295", "out"}, 1},
        {{"src", "4294967295", "out"}, 1},
        {{"src", "0", "out", "extra"}, 1},
    };
    // Printed as a whole because one case is an empty list, which has no last element.
    for (const auto& c : cases) EXPECT_EQ(preview::preview_helper(c.args), c.code) << ::testing::PrintToString(c.args);
}

// Unlike the mode, this switch counts at any position, even the first.
TEST(Builder, BackgroundSwitchIsAnExactArgumentAnywhere) {
    using drovanta_projects::has_background_switch;
    EXPECT_TRUE(has_background_switch({"--background"}));
    EXPECT_TRUE(has_background_switch({"prog", "file", "--background"}));
    EXPECT_FALSE(has_background_switch({"prog", "--Background", "--background=1"}));
}

TEST(Builder, DataAndCacheFolders) {
    using drovanta_projects::cache_folder;
    using drovanta_projects::data_folder;
    ::unsetenv("DROVANTA_DATA_DIR");
    EXPECT_EQ(data_folder(std::filesystem::path("/u/data")), std::filesystem::path("/u/data"));
    // With neither the variable nor a platform folder there is no data folder, and no default is
    // made up.
    EXPECT_EQ(data_folder(std::nullopt), std::nullopt);
    EXPECT_EQ(cache_folder("/u/data", std::filesystem::path("/u/cache")), std::filesystem::path("/u/cache"));
    EXPECT_EQ(cache_folder("/u/data", std::nullopt), std::filesystem::path("/u/data/cache"));

    ::setenv("DROVANTA_DATA_DIR", "/tmp/not-yet-there", 1);
    EXPECT_EQ(data_folder(std::nullopt), std::filesystem::path("/tmp/not-yet-there"));
    // While the variable is set, the cache moves below the data folder even though a platform
    // cache folder is given.
    EXPECT_EQ(cache_folder("/tmp/not-yet-there", std::filesystem::path("/u/cache")),
              std::filesystem::path("/tmp/not-yet-there/cache"));
    ::unsetenv("DROVANTA_DATA_DIR");
}
