/*
 * Keeps a short text log in the data folder, one entry per line. append reads the whole file,
 * keeps its newest lines, adds a stamped entry whose message went through scrub, and replaces the
 * file. Long unbroken runs of token-like characters are cut out so that credentials of that shape
 * do not end up on disk.
 */
#include "auth/log.h"

#include <chrono>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "fsops/fsops.h"
#include "lib/unicode_text.h"

namespace auth::log {

// Formats seconds since 1970 as UTC. Negative input is raised to 0, which lets the divisions below
// work on non-negative numbers.
std::string stamp_at(long long seconds) {
    if (seconds < 0) seconds = 0;
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    long long z = days + 719468;
    // An era is 400 years, or 146097 days. Years are counted from 1 March here, which puts the
    // leap day last. For day 59 of 1970, doe is 135139, yoe 370 and doy 0, giving 1 March 1970.
    long long era = z / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long d = doy - (153 * mp + 2) / 5 + 1;
    long long m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so they need one more: day 0
    // yields 1969 and month 1, corrected to 1970.
    if (m <= 2) ++y;
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}Z", y, m, d, rest / 3600,
                       (rest / 60) % 60, rest % 60);
}

std::string stamp() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return stamp_at(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

namespace {
// Includes the punctuation of Base64, URL-safe and percent-encoded text, so a token with dots in
// it counts as one run and not as several short ones.
bool token_char(std::int32_t c) {
    switch (c) {
    case '-': case '_': case '.': case '~': case '+': case '/': case '=': case '%':
        return true;
    default:
        return unicode_text::alnum(c);
    }
}
}  // namespace

std::string scrub(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t run_start = 0, run_chars = 0;
    // Ends a run: 39 characters are copied, 40 or more become "[…]". Characters are counted, not
    // bytes.
    auto settle = [&](std::size_t end) {
        if (run_chars >= 40)
            out += "[\xE2\x80\xA6]";
        else
            out.append(text.substr(run_start, end - run_start));
        run_chars = 0;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        auto c = unicode_text::next(text, i);
        if (token_char(c)) {
            if (run_chars == 0) run_start = start;
            ++run_chars;
            continue;
        }
        if (run_chars) settle(start);
        // Line breaks become spaces, because append counts entries by lines.
        if (c == '\n' || c == '\r')
            out += ' ';
        else
            out.append(text.substr(start, i - start));
    }
    // A run that reaches the end of the text has no following character to close it.
    if (run_chars) settle(text.size());
    return out;
}

void append(const std::filesystem::path& data_dir, std::string_view area, std::string_view message) {
    // Reading and replacing must not interleave between threads, or one entry would be lost. The
    // lock covers this process only.
    static std::mutex lock;
    std::lock_guard guard(lock);
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    const auto file = data_dir / "auth.log";
    std::string old;
    if (auto text = fsops::read_text(file)) old = std::move(*text);
    // Something that is not our log (a link, FIFO, folder or a file far beyond 200 lines) stays
    // as it is: the entry is dropped rather than written over it. Invalid UTF-8 starts anew.
    else if (!text.error().not_found() && text.error().code != EINVAL) return;
    // These views point into `old`, which must stay unchanged until `out` is built.
    std::vector<std::string_view> lines;
    std::string_view rest = old;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    const std::string entry = fmt::format("{} [{}] {}", stamp(), area, scrub(message));
    // Leaves room for the new entry: once MAX_LINES is reached, the oldest lines drop out and the
    // file stays at that length.
    const std::size_t keep = lines.size() >= MAX_LINES ? MAX_LINES - 1 : lines.size();
    std::string out;
    for (std::size_t i = lines.size() - keep; i < lines.size(); ++i) {
        out.append(lines[i]);
        out += '\n';
    }
    out += entry;
    out += '\n';
    (void)fsops::replace_file(file, out);
}

}  // namespace auth::log
