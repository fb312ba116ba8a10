// The open-with family's fixed answers on this desktop, and the type cache.
#include <gtest/gtest.h>

#include "fake_app.h"
#include "fsops/roots.h"
#include "i18n.h"
#include "lib/services.h"
#include "desktop/openwith.h"
#include "run_command.h"
#include "scratch_dir.h"

namespace {

// Runs a command by name from the table of this family, so the tests see the same JSON arguments
// and answers as a caller would.
cmd::Answer run(std::string_view name, cmd::Json args) {
    return testing_support::run_command(openwith::commands(), name, std::move(args));
}

TEST(OpenWith, Extensions) {
    // The last dot of the file name decides, and it needs characters on both sides: ".bashrc"
    // starts with it, "name." ends with it, and in "/a.b/c" it belongs to a folder. The result is
    // in lower case.
    const std::pair<std::string, std::string> cases[] = {
        {"/a/report.PDF", "pdf"}, {"/a/Makefile", ""}, {"/a/.bashrc", ""}, {"/a/name.", ""},
        {"C:\\x\\y.Docx", "docx"}, {"/a.b/c", ""}, {"/x/archive.tar.gz", "gz"},
    };
    for (const auto& [path, ext] : cases) EXPECT_EQ(openwith::ext_of(path), ext) << path;
    EXPECT_TRUE(openwith::usable_ext("a-b_9"));
    EXPECT_FALSE(openwith::usable_ext("x y"));
    EXPECT_FALSE(openwith::usable_ext("tar.gz"));
    EXPECT_FALSE(openwith::usable_ext(std::string(17, 'a')));
    // Sixteen characters is the longest usable extension; seventeen is refused above.
    EXPECT_TRUE(openwith::usable_ext(std::string(16, 'a')));
}

TEST(OpenWith, TypeInfoComputesOnceThenAnswersFromTheCacheUntilTheDialogEmptiesIt) {
    testing_support::FakeApp app;
    i18n::set_locale("en");
    openwith::choose();  // an empty cache to start from
    // ".PDF" and "pdf" both come down to "pdf". The other four are unusable and are left out of
    // both answers.
    const cmd::Json input = {".PDF", "pdf", "x y", "", std::string(17, 'a'), "tar.gz"};
    EXPECT_EQ(std::get<cmd::Json>(run("files_type_info", {{"exts", input}})),
              cmd::Json::parse(R"([{"ext":"pdf","canPrint":false}])"));
    // Now both spellings find the cached record and each adds it, so the answer has two entries
    // where the computing call gave one.
    EXPECT_EQ(std::get<cmd::Json>(run("files_type_info", {{"exts", input}})),
              cmd::Json::parse(R"([{"ext":"pdf","canPrint":false},{"ext":"pdf","canPrint":false}])"));
    EXPECT_EQ(openwith::file_types({"doc", "pdf"}).front().ext, "pdf") << "cached records come first";
    openwith::choose();
    // With the cache emptied again, the repeated extension is computed as one record.
    EXPECT_EQ(openwith::file_types({"pdf", "pdf"}).size(), 1u);
}

TEST(OpenWith, FixedAnswersAfterTheRootsCheck) {
    testing_support::FakeApp app;
    i18n::set_locale("en");
    testing_support::ScratchDir dir;
    auto roots = std::make_shared<fsops::Roots>();
    roots->set_with({{"root:company", dir.path().native()}}, {});
    services::add(roots);
    const std::string in = (dir / "report.PDF").native(), outside = "/etc/report.pdf";
    const std::string open_with = "“Open with” is only available on Windows here.";
    struct Case {
        std::string command;
        cmd::Json args;
        std::optional<std::string> error;
    };
    // None of these files is created, so the answers depend on the path text alone. A path without
    // an extension gets its own error ahead of the Windows one.
    const std::vector<Case> cases = {
        {"files_open_with_list", {{"path", in}}, std::nullopt},
        {"files_open_with", {{"path", in}, {"id", "x"}}, open_with},
        {"files_open_with", {{"path", (dir / "Makefile").native()}, {"id", "x"}}, "No file extension."},
        {"files_open_with", {{"path", (dir / ".bashrc").native()}, {"id", "x"}}, "No file extension."},
        {"files_open_with_dialog", {{"path", in}}, open_with},
        {"files_print", {{"path", in}}, open_with},
        {"files_system_properties", {{"path", in}}, open_with},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto answer = run(c.command, c.args);
        if (c.error) {
            EXPECT_EQ(testing_support::error_text(answer), *c.error);
        } else {
            EXPECT_EQ(std::get<cmd::Json>(answer), cmd::Json::array());
        }
        // Swapping just the path shows that the roots check comes first: the refusal replaces the
        // fixed error, and also the empty list that files_open_with_list gives otherwise.
        cmd::Json refused = c.args;
        refused["path"] = outside;
        EXPECT_EQ(testing_support::error_text(run(c.command, refused)), outside + " is outside the storage location.");
    }
    i18n::set_locale("de");
    EXPECT_EQ(testing_support::error_text(run("files_print", {{"path", in}})),
              "„Öffnen mit“ gibt es hier nur unter Windows.");
}

// The folder check comes before the platform answer: a path under a listed folder gets the Windows
// message, one beside it the OneDrive message.
TEST(OpenWith, OfflineKnowsOnlySyncedLibraryFolders) {
    i18n::set_locale("en");
    EXPECT_EQ(openwith::set_offline("/home/u/OneDrive - Firm/a.docx", {"/home/u/OneDrive - Firm"}),
              "Only available on Windows.");
    EXPECT_EQ(openwith::set_offline("/home/u/Docs/a.docx", {"/home/u/OneDrive - Firm"}),
              "Only possible inside a OneDrive folder.");
}

}  // namespace
