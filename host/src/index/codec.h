// The index file "file-index.bin": the bytes for a set of place trees, and the trees read back.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsops/fsops.h"
#include "index/tree.h"

namespace drovanta_projects::index {

// The index file's bytes for the given trees, and the trees read back from such bytes.
std::string encode(const std::vector<std::pair<std::string, const Tree*>>& places);
fsops::Result<std::vector<std::pair<std::string, Tree>>> decode(std::string_view bytes);

}  // namespace drovanta_projects::index
