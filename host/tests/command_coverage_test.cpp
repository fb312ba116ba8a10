// The command table against the handlers that the program registers: which commands are still
// unbuilt, and the commands whose answer on this desktop is fixed.
#include <iostream>

#include <gtest/gtest.h>

#include "fake_app.h"
#include "fsops/roots.h"
#include "i18n.h"
#include "lib/builder.h"
#include "lib/command_table.h"
#include "lib/dispatch.h"
#include "lib/services.h"
#include "mobile.h"
#include "preview/commands.h"
#include "run_command.h"
#include "scratch_dir.h"

namespace {

// The list of unbuilt commands is only printed and never fails the test; only the fixed names
// below are required to have a handler.
TEST(CommandCoverage, ListsTheUnbuiltCommandsAndBuildsEveryFixedAnswer) {
    // The handler registry is shared by the whole process. Emptying it first keeps handlers left
    // by another test from counting as built here, and the clear at the end does the same for
    // later tests.
    dispatch::testing::clear();
    drovanta_projects::register_commands();
    std::vector<std::string> unbuilt;
    for (const auto& e : command_table::entries())
        if (!dispatch::has_handler(e.name)) unbuilt.emplace_back(e.name);
    std::cout << unbuilt.size() << " of " << command_table::COUNT << " commands still unbuilt:";
    for (const auto& name : unbuilt) std::cout << " " << name;
    std::cout << "\n";

    // The commands whose answer on this desktop the command list fixes outright.
    for (std::string_view fixed : {"reminders_schedule", "notify_show", "notify_permission", "notify_take",
                                   "system_bars", "preview_shell_image", "files_type_info", "files_open_with_list",
                                   "files_open_with", "files_open_with_dialog", "files_print",
                                   "files_system_properties", "files_drag_out"})
        EXPECT_TRUE(dispatch::has_handler(fixed)) << fixed;
    dispatch::testing::clear();
}

using testing_support::run_command;

// The refusal comes after the conversion of the arguments, so a malformed call gets its argument
// error and only a well-formed one gets the mobile-only text.
TEST(PhoneCommands, AnswerMobileOnlyAfterTheirArguments) {
    i18n::set_locale("en");
    const auto rows = mobile::commands();
    auto error = [&](std::string_view name, cmd::Json args) { return testing_support::error_text(run_command(rows, name, args)); };
    EXPECT_EQ(error("reminders_schedule", {{"items", cmd::Json::array()}}), "Mobile only");
    // An item may be an object or a plain sequence in the order id, at, title, body; the second
    // one is such a sequence, with a negative time.
    EXPECT_EQ(error("reminders_schedule", {{"items", {{{"id", 1}, {"at", 1700000000000}, {"title", "t"}, {"body", "b"}},
                                                      {2, -5, "t", "b"}}}}),
              "Mobile only");
    // The first call lacks `body` and the second has a fractional `at`, so neither may get as far
    // as the refusal.
    EXPECT_NE(error("reminders_schedule", {{"items", {{{"id", 1}, {"at", 1}, {"title", "t"}}}}}), "Mobile only");
    EXPECT_NE(error("reminders_schedule", {{"items", {{{"id", 1}, {"at", 1.5}, {"title", "t"}, {"body", "b"}}}}}),
              "Mobile only");
    EXPECT_EQ(error("notify_show", {{"id", 3}, {"title", "t"}, {"body", "b"}}), "Mobile only");
    EXPECT_EQ(error("notify_permission", {{"request", true}}), "Mobile only");
    EXPECT_NE(error("notify_permission", cmd::Json::object()), "Mobile only");
    // These two succeed with null instead of refusing. std::get throws if the result holds an
    // error, which fails the test.
    EXPECT_EQ(std::get<cmd::Json>(run_command(rows, "notify_take", cmd::Json::object())), nullptr);
    EXPECT_EQ(std::get<cmd::Json>(run_command(rows, "system_bars", {{"light", true}, {"color", "#ffffff"}})), nullptr);
    // Although the command does nothing visible here, leaving out `color` is still an error.
    EXPECT_NE(error("system_bars", {{"light", true}}), "<no error>");
    // The rows were built while the language was English, so the German text shows that it is
    // looked up when the command runs.
    i18n::set_locale("de");
    EXPECT_EQ(error("notify_permission", {{"request", false}}), "Nur auf dem Handy");
}

TEST(PreviewShellImage, AnswersEmptyBytesInsideTheRootsOnly) {
    i18n::set_locale("en");
    testing_support::ScratchDir dir;
    auto roots = std::make_shared<fsops::Roots>();
    roots->set_with({{"root:company", dir.path().native()}}, {});
    // The command receives only its JSON arguments, so the roots reach it through the shared
    // services.
    services::add(roots);
    // `a.png` is never created: a path under a root is enough for the empty answer.
    auto inside = run_command(preview::commands(), "preview_shell_image", {{"path", (dir / "a.png").native()}, {"size", 64}});
    ASSERT_TRUE(std::holds_alternative<cmd::Bytes>(inside));
    EXPECT_TRUE(std::get<cmd::Bytes>(inside).empty());
    // `size` is left out here, and the answer is still the one about the storage location.
    EXPECT_EQ(testing_support::error_text(run_command(preview::commands(), "preview_shell_image", {{"path", "/etc/x.png"}})),
              "/etc/x.png is outside the storage location.");
}

}  // namespace
