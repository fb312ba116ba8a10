// The fixed table of the host's 108 commands: each name, in the order of the program's command
// list, with the thread class it runs on. Modules register handlers for these names; a name
// outside the table is no command of this program.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "lib/command.h"

namespace command_table {

struct Entry {
    std::string_view name;
    cmd::Runs runs;
};

inline constexpr std::size_t COUNT = 108;

// All rows, in table order.
std::span<const Entry> entries();

// The row index of `name`, compared exactly and case-sensitively over the whole name, or -1.
// Allocates nothing and hashes nothing: the length picks a small group, and the name is
// compared with each member of the group as a few 8-byte blocks.
int find(std::string_view name) noexcept;

}  // namespace command_table
