/*
 * Runs the folder-listing, reveal, drag-out and folder-picker code of desktop against a fresh
 * scratch folder, partly by command name through fstest::call and partly by direct call. The
 * command route shows the error text a caller gets, the direct route the typed result and the
 * bounds. Tests that compare an error text set the locale to "en" first, since the wording depends
 * on it. The drag and reveal tests must register a fsops::Roots service before the call, as the
 * storage location is read from there.
 */
#include "desktop/paths.h"

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "fs_fixture.h"
#include "i18n.h"

namespace {

using fstest::Scratch;
namespace fs = std::filesystem;

TEST(DesktopPaths, ListLocalDirsShowsOnlyPlainSubFolders) {
    Scratch s;
    for (auto d : {".git", "~alt", "Alt", "Projekte"}) fs::create_directories(s.path() / d);
    fstest::write(s.path() / "Notiz.txt", "n");
    // This link leads to a folder that is listed itself, yet "Verweis" is missing from the
    // expected names, so a link is left out even when its target lies inside the listed folder.
    fs::create_directory_symlink(s.path() / "Alt", s.path() / "Verweis");
    auto dirs = fstest::json_of(fstest::call(desktop::commands(), "list_local_dirs", {{"path", s.path().native()}}));
    std::vector<std::string> names;
    for (const auto& d : dirs) {
        names.push_back(d["name"]);
        // The bound is in milliseconds and falls in September 2020. A time given in seconds, about
        // 1.7 billion today, would fail here.
        EXPECT_GT(d["mtimeMs"].get<std::uint64_t>(), 1'600'000'000'000u);
    }
    // Sorted before comparing, so the test does not depend on the order in which the file system
    // hands out entries.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Alt", "Projekte"}));

    i18n::set_locale("en");
    auto missing = fstest::error_of(
        fstest::call(desktop::commands(), "list_local_dirs", {{"path", (s.path() / "fehlt").native()}}));
    EXPECT_EQ(missing, (s.path() / "fehlt").native() + ": No such file or directory (os error 2)");
}

TEST(DesktopPaths, ListLocalDirsLeavesOutLinksToFoldersElsewhere) {
    Scratch s;
    fs::create_directories(s.path() / "draussen" / "Geheim");
    fs::create_directories(s.path() / "Ablage" / "Projekt");
    // "draussen" lies beside "Ablage", not in it, so this link would lead the listing out of the
    // folder. The next one points at nothing. Neither may turn into an entry or make the listing
    // fail.
    fs::create_directory_symlink(s.path() / "draussen", s.path() / "Ablage" / "Abkuerzung");
    fs::create_symlink(s.path() / "nirgends", s.path() / "Ablage" / "Kaputt");
    auto dirs = desktop::list_local_dirs((s.path() / "Ablage").native());
    ASSERT_TRUE(dirs);
    ASSERT_EQ(dirs->size(), 1u);
    EXPECT_EQ((*dirs)[0].name, "Projekt");
}

TEST(DesktopPaths, ListLocalDirsNamesThePathWhenItCannotBeListed) {
    i18n::set_locale("en");
    Scratch s;
    fstest::write(s.path() / "Notiz.txt", "n");
    struct Case {
        fs::path path;
        std::string reason;
    };
    // The last two cases give the same reason by different ways: the path is a file itself, or it
    // runs through a file as if that were a folder.
    for (const auto& c : {Case{s.path() / "fehlt", "No such file or directory (os error 2)"},
                          Case{s.path() / "Notiz.txt", "Not a directory (os error 20)"},
                          Case{s.path() / "Notiz.txt" / "drin", "Not a directory (os error 20)"}}) {
        auto dirs = desktop::list_local_dirs(c.path.native());
        ASSERT_FALSE(dirs) << c.path;
        EXPECT_EQ(dirs.error().text, c.path.native() + ": " + c.reason);
    }
}

TEST(DesktopPaths, ListLocalDirsStopsAtItsBounds) {
    Scratch s;
    for (int i = 0; i < 50; ++i) fs::create_directories(s.path() / ("P" + std::to_string(i)));
    auto all = desktop::list_local_dirs(s.path().native());
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 50u);

    // "." and ".." are entries too, so ten entries give at most ten folders.
    auto counted = desktop::list_local_dirs(s.path().native(), {.max_entries = 10});
    ASSERT_TRUE(counted);
    EXPECT_LE(counted->size(), 10u);
    // At most two of the ten counted entries can be "." and "..", which leaves at least eight
    // folders whatever the order.
    EXPECT_GE(counted->size(), 8u);

    // A spent time budget is a success with a shortened list, here an empty one, and not an error.
    auto timed = desktop::list_local_dirs(s.path().native(), {.budget = std::chrono::seconds(0)});
    ASSERT_TRUE(timed);
    EXPECT_TRUE(timed->empty());
}

TEST(DesktopPaths, DragOutChecksEveryPathThenAnswersUnsupported) {
    i18n::set_locale("en");
    Scratch s;
    auto roots = std::make_shared<fsops::Roots>();
    // "Firma" is not created on disk in this test, so the outside check must work from the path
    // alone.
    roots->set_with({{"root:company", (s.path() / "Firma").native()}}, {});
    services::add<fsops::Roots>(roots);
    const std::string inside = (s.path() / "Firma" / "a.pdf").native();
    const std::string preview = desktop::preview_folder() + "/p.png";
    auto drag = [&](cmd::Json paths) {
        return fstest::error_of(fstest::call(desktop::commands(), "files_drag_out", {{"paths", paths}}));
    };
    // The refused path stands between two accepted ones, so checking just the first or the last
    // would miss it. The preview file passes although it lies outside the root.
    EXPECT_EQ(drag({inside, "/etc/passwd", preview}), "/etc/passwd is outside the storage location.");
    EXPECT_EQ(drag({inside, preview}), "unsupported");
    EXPECT_EQ(drag(cmd::Json::array()), "unsupported");
}

TEST(DesktopPaths, RevealRefusesOutsideAndMissingPaths) {
    i18n::set_locale("en");
    Scratch s;
    fs::create_directories(s.path() / "Firma");
    auto roots = std::make_shared<fsops::Roots>();
    roots->set_with({{"root:company", (s.path() / "Firma").native()}}, {});
    services::add<fsops::Roots>(roots);
    // The scratch folder exists but is the parent of the root, so the refusal comes from the
    // containment check. The second call passes that check and fails on the missing file, with no
    // path in front of the reason.
    EXPECT_EQ(fstest::error_of(fstest::call(desktop::commands(), "reveal_path", {{"path", s.path().native()}})),
              s.path().native() + " is outside the storage location.");
    EXPECT_EQ(fstest::error_of(fstest::call(desktop::commands(), "reveal_path",
                                            {{"path", (s.path() / "Firma" / "fehlt").native()}})),
              "No such file or directory (os error 2)");
}

TEST(DesktopPaths, PickFolderAnswersWhenTheChooserDoes) {
    Scratch s;
    struct Asked {
        std::string title, start;
    } asked;
    std::function<void(std::optional<std::string>)> pending;
    // The chooser answers later, as the main loop would; nothing waits for it.
    desktop::FolderChooser chooser = [&](const std::string& title, const std::string& start,
                                         std::function<void(std::optional<std::string>)> done) {
        // Storing the callback instead of calling it lets the test look at the state between
        // question and answer.
        asked = {title, start};
        pending = std::move(done);
    };
    std::vector<std::optional<std::string>> answers;
    auto keep = [&](std::optional<std::string> chosen) { answers.push_back(std::move(chosen)); };

    desktop::pick_folder_with(chooser, "Choose downloads folder", s.path().native(), keep);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(asked.title, "Choose downloads folder");
    EXPECT_EQ(asked.start, s.path().native());
    // The byte FF cannot occur in UTF-8. It comes back as the replacement character U+FFFD, which
    // is the three bytes EF BF BD.
    pending(std::string("/home/u/Bilder\xff"));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], "/home/u/Bilder\xEF\xBF\xBD");

    desktop::pick_folder_with(chooser, std::nullopt, (s.path() / "fehlt").native(), keep);
    EXPECT_EQ(asked.title, "");
    EXPECT_EQ(asked.start, "");  // a start folder that does not exist is not passed on
    pending(std::nullopt);
    EXPECT_EQ(answers.back(), std::nullopt);

    // Here the start path exists but is a file, which is dropped just like a missing folder.
    fstest::write(s.path() / "file", "x");
    desktop::pick_folder_with(chooser, std::nullopt, (s.path() / "file").native(), keep);
    EXPECT_EQ(asked.start, "");
    pending(std::string());  // an empty answer counts as cancelled
    EXPECT_EQ(answers.back(), std::nullopt);
}

}  // namespace
