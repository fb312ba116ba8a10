// The thumbnail mode ("--vorschaubild"): other platforms draw thumbnails here; on the Linux
// desktop it only checks its arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace preview {

// Arguments: source file, size, output path. 2 when fewer than three are given or the size is
// not an unsigned 32-bit decimal number (a leading "+" allowed), otherwise 1.
std::int32_t preview_helper(const std::vector<std::string>& args);

}  // namespace preview
