#include "preview/helper.h"

#include <charconv>

namespace preview {

namespace {

bool is_u32(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

std::int32_t preview_helper(const std::vector<std::string>& args) {
    if (args.size() < 3 || !is_u32(args[1])) return 2;
    return 1;  // no thumbnail is produced on this platform
}

}  // namespace preview
