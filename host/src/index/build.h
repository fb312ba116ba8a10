// Reading a place folder into a new tree, and the files a new tree holds that the old did not.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/tree.h"

namespace drovanta_projects::index {

// The number of walk workers of a build on a machine with `processors` (0: unknown).
unsigned build_workers(unsigned processors);

// Reads the place folder into a new tree: three levels at most on the calling thread, then the
// rest in parallel walks, the workers at the lowest priority and the calling thread at its own;
// fails only when the place folder itself cannot be listed. `progress` counts the files listed
// so far.
fsops::Result<Tree> build_counted(const std::string& base, const fsops::AttributeReader& reader,
                                  Rules rules, std::atomic<std::uint64_t>& progress);

// The place-relative paths of the counting files of `now` that `before` does not hold (folded
// paths compared), in slot order, at most `limit`.
std::vector<std::string> added_files(const Tree& before, const Tree& now, std::size_t limit);

// Lowers the calling thread's scheduling priority to the lowest (nice 19).
void lower_priority();
// Hands the free memory of every malloc arena back to the system.
void release_free_memory();
// Names the calling thread (cut to the system's 15 bytes).
void name_thread(std::string_view name);

}  // namespace drovanta_projects::index
