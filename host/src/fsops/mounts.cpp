/*
 * Turns the text of the mount table into a list of mounts and finds the one that a path lies on.
 * `read_table` supplies the text, `parse` cuts it into lines and decodes them with `unescape`, and
 * `holding` searches the result. A table that cannot be read becomes an empty text, then an empty
 * list, then a null answer.
 */
#include "fsops/mounts.h"

#include "fsops/fsops.h"
#include "fsops/paths.h"

namespace fsops::mounts {

std::string unescape(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The first digit stops at 3 so that the value fits a byte: "\040" gives 0 * 64 + 4 * 8 +
        // 0 = 32, a blank. Anything else, such as "\400" or a cut-off escape, is kept as written.
        if (text[i] == '\\' && text.size() - i >= 4 && text[i + 1] >= '0' && text[i + 1] <= '3' &&
            text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
            bytes.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
            continue;
        }
        bytes.push_back(text[i]);
    }
    return utf8_lossy(bytes);
}

std::vector<Mount> parse(std::string_view text) {
    std::vector<Mount> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);

        // The number of optional fields before the separator varies, so the type cannot be found
        // by counting from the start of the line.
        std::size_t sep = line.find(" - ");
        if (sep == std::string_view::npos) continue;
        std::string_view before = line.substr(0, sep), after = line.substr(sep + 3);

        // The fifth field, splitting at single blanks (empty fields count).
        std::string_view field;
        std::size_t start = 0, index = 0;
        bool found = false;
        while (true) {
            std::size_t blank = before.find(' ', start);
            std::string_view piece = before.substr(start, blank == std::string_view::npos ? std::string_view::npos
                                                                                         : blank - start);
            if (++index == 5) {
                field = piece;
                found = true;
                break;
            }
            if (blank == std::string_view::npos) break;
            start = blank + 1;
        }
        if (!found) continue;

        Mount m;
        m.mount_point = unescape(field);
        std::size_t blank = after.find(' ');
        m.fs_type = std::string(after.substr(0, blank));
        if (blank != std::string_view::npos) {
            std::string_view rest = after.substr(blank + 1);
            m.source = unescape(rest.substr(0, rest.find(' ')));
        }
        out.push_back(std::move(m));
    }
    return out;
}

std::string read_table(const char* table) {
    auto bytes = read_file(table);
    if (!bytes) return {};
    return std::string(as_chars(*bytes));
}

const Mount* holding(const std::vector<Mount>& mounts, std::string_view path) {
    const Mount* best = nullptr;
    for (const Mount& m : mounts) {
        if (!inside(path, m.mount_point)) continue;
        // With `>=` the later of two mounts on the same point wins, because it covers the earlier
        // one. The pointer leads into `mounts` and is valid only while that vector lives
        // unchanged.
        if (!best || m.mount_point.size() >= best->mount_point.size()) best = &m;
    }
    return best;
}

}  // namespace fsops::mounts
