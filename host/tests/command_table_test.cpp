/*
 * Checks the static command table in two ways: looking up names, and the kind of thread each
 * command runs on. The first test takes every row as its own test data and derives misspellings
 * from it. The second pins the split between the thread classes, so adding a command or moving it
 * to another class means updating the numbers here.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "lib/command_table.h"

namespace {

TEST(CommandTable, EveryNameIsFoundAtItsRowAndNearMissesAreNot) {
    auto rows = command_table::entries();
    ASSERT_EQ(rows.size(), 108u);
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string name(rows[i].name);
        // insert reports false for a name seen before, which catches duplicate rows.
        EXPECT_TRUE(seen.insert(rows[i].name).second) << name;
        EXPECT_EQ(command_table::find(name), static_cast<int>(i)) << name;
        std::string upper = name;
        // Shifts a lowercase ASCII letter to its capital, as in `app_info` to `App_info`.
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        // The last variant carries a real NUL as an extra character, which a comparison that stops
        // at NUL would overlook.
        const std::string misses[] = {upper, name + " ", " " + name, name.substr(0, name.size() - 1),
                                      name + "_", name + '\0'};
        // Only the variant with its last letter cut off can spell `files_index_stat`, and that one
        // isn't required to be unknown.
        for (const auto& miss : misses)
            if (miss != "files_index_stat") EXPECT_EQ(command_table::find(miss), -1) << '"' << miss << '"';
    }
    EXPECT_EQ(command_table::find(""), -1);
    EXPECT_EQ(command_table::find(std::string(200, 'a')), -1);
    EXPECT_EQ(rows.front().name, "app_info");
    EXPECT_EQ(rows.back().name, "set_locale");
}

TEST(CommandTable, ThreadClasses) {
    int main = 0, task = 0;
    std::set<std::string_view> pool, main_pool;
    for (const auto& e : command_table::entries()) {
        if (e.runs == cmd::Runs::main) ++main;
        if (e.runs == cmd::Runs::task) ++task;
        if (e.runs == cmd::Runs::pool) pool.insert(e.name);
        if (e.runs == cmd::Runs::main_pool) main_pool.insert(e.name);
    }
    // With the 21 pool names and the one main_pool name below, 33 + 53 + 21 + 1 gives the 108
    // rows.
    EXPECT_EQ(main, 33);
    EXPECT_EQ(task, 53);
    const std::set<std::string_view> expected_pool = {
        "files_type_info", "files_open_with_list", "files_open_with", "files_open_with_dialog",
        "files_print", "files_system_properties", "files_set_offline", "files_drag_out",
        "durable_put", "durable_all", "files_fulltext_set", "graph_auth_decide_switch", "graph_auth_account_hint",
        "graph_auth_tenant_of", "graph_auth_consent_self", "graph_auth_refresh_scopes",
        "graph_auth_check_consent", "graph_auth_admin_consent",
        "graph_auth_logout", "graph_auth_login", "graph_auth_set_config"};
    EXPECT_EQ(pool, expected_pool);
    EXPECT_EQ(main_pool, std::set<std::string_view>{"graph_auth_token"});
}

}  // namespace
