/*
 * Decides whether background work should pause, from processor ticks and power supply state.
 * `policy` takes a sample with `probe::cpu`, compares it with the one stored in its last decision,
 * and treats the growth not caused by this process or its tracked children as the load of others.
 * The set of tracked children is shared by the whole process and has its own mutex, separate from
 * the one in each `Load`.
 */
#include "load/load.h"

#include <cerrno>
#include <charconv>
#include <set>
#include <string>
#include <vector>

#include "fsops/fsops.h"
#include "lib/text.h"

namespace load {
namespace {

namespace fs = std::filesystem;

// Function-local statics are built at first use, so tracking a child works even during the start
// of other static objects. Hold this lock for every access to `children()`.
std::mutex& children_lock() {
    static std::mutex m;
    return m;
}
std::set<pid_t>& children() {
    static std::set<pid_t> s;
    return s;
}

// The whole word must be decimal digits: "12x", "-1", an empty word and a value above 64 bits all
// give nothing.
std::optional<std::uint64_t> number(std::string_view word) {
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || p != word.data() + word.size()) return std::nullopt;
    return v;
}

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\n') ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

std::optional<std::string> read(const fs::path& p) {
    // Bytes, not text: a command name in a stat line need not be UTF-8.
    auto b = fsops::read_file(p);
    if (!b) return std::nullopt;
    return std::string(b->begin(), b->end());
}

}  // namespace

std::string_view pause_name(Pause p) {
    switch (p) {
        case Pause::battery: return "battery";
        case Pause::fullscreen: return "fullscreen";
        case Pause::busy: return "busy";
    }
    return "busy";
}

void track_child(pid_t pid) {
    std::lock_guard g(children_lock());
    children().insert(pid);
}

void untrack_child(pid_t pid) {
    std::lock_guard g(children_lock());
    children().erase(pid);
}

namespace probe {

// The pid and the name are cut off first, so `at(12)` is field 14 of the full line. With utime 30,
// stime 12, cutime 5 and cstime 3 the result is 42, or 50 with children.
std::optional<std::uint64_t> stat_ticks(std::string_view line, bool with_children) {
    const auto close = line.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    const auto fields = words(line.substr(close + 1));
    // After the name: 1 state, ..., 12 utime, 13 stime, 14 cutime, 15 cstime.
    const auto at = [&](std::size_t n) -> std::uint64_t {
        // A short line or an unreadable field counts as 0 ticks; only a missing ")" fails the
        // call.
        if (fields.size() < n) return 0;
        return number(fields[n - 1]).value_or(0);
    };
    std::uint64_t t = at(12) + at(13);
    if (with_children) t += at(14) + at(15);
    return t;
}

std::optional<Cpu> cpu(const fs::path& proc) {
    const auto stat = read(proc / "stat");
    const auto self = read(proc / "self" / "stat");
    if (!stat || !self || stat->empty()) return std::nullopt;
    // The first line sums up all processors; its first word is the label "cpu", so the numbers
    // start at word 1.
    const auto first = std::string_view(*stat).substr(0, stat->find('\n'));
    auto ws = words(first);
    std::vector<std::uint64_t> nums;
    for (std::size_t i = 1; i < ws.size(); ++i)
        if (auto n = number(ws[i])) nums.push_back(*n);
    Cpu c;
    // Only the first eight columns are added: Linux already counts the guest times that follow
    // within user and nice.
    for (std::size_t i = 0; i < nums.size() && i < 8; ++i) c.total += nums[i];
    const std::uint64_t idle = nums.size() > 3 ? nums[3] : 0, iowait = nums.size() > 4 ? nums[4] : 0;
    c.busy = c.total >= idle + iowait ? c.total - idle - iowait : 0;
    const auto own = stat_ticks(*self, true);
    if (!own) return std::nullopt;
    c.own = *own;
    std::vector<pid_t> kids;
    {
        // The set is copied so that the lock is not held while files are read. A child that has
        // ended by then has no stat file and adds nothing.
        std::lock_guard g(children_lock());
        kids.assign(children().begin(), children().end());
    }
    for (pid_t pid : kids)
        if (auto line = read(proc / std::to_string(pid) / "stat"))
            c.own += stat_ticks(*line, true).value_or(0);
    return c;
}

// A machine without a mains supply entry, such as many desktops, counts as not on battery, and so
// does a folder that cannot be opened.
bool on_battery(const fs::path& sys) {
    std::error_code ec;
    bool mains = false, online = false;
    for (fs::directory_iterator it(sys / "class" / "power_supply", ec), end; !ec && it != end; it.increment(ec)) {
        const auto type = read(it->path() / "type");
        if (!type || text::trim(*type) != "Mains") continue;
        mains = true;
        if (auto on = read(it->path() / "online"); on && text::trim(*on) == "1") online = true;
    }
    return mains && !online;
}

}  // namespace probe

Load::Load(fs::path proc, fs::path sys) : proc_(std::move(proc)), sys_(std::move(sys)) {}

Policy Load::policy() {
    std::lock_guard g(lock_);
    const auto now = std::chrono::steady_clock::now();
    // The cast drops fractions, so 1.9 s counts as 1 and the decision is renewed once 2 full
    // seconds have passed.
    if (last_ && std::chrono::duration_cast<std::chrono::seconds>(now - last_->at).count() <= 1) return last_->policy;
    const auto sample = probe::cpu(proc_);
    Policy p;
    // The first call has nothing to compare with, so only the battery can pause it. Demanding a
    // grown total also keeps the divisor below from being zero.
    if (last_ && sample && sample->total > last_->sample.total) {
        const auto& old = last_->sample;
        const std::uint64_t total = sample->total - old.total;
        // Kernel counters such as I/O wait can run backwards; the guards turn a negative
        // difference into 0 instead of letting the unsigned value wrap.
        const std::uint64_t busy = sample->busy > old.busy ? sample->busy - old.busy : 0;
        const std::uint64_t own = sample->own > old.own ? sample->own - old.own : 0;
        const std::uint64_t others = busy > own ? busy - own : 0;
        // With total up 400, busy up 300 and own up 40, others have 260, or 65 %, and work pauses;
        // with own up 60 the share is exactly 60 % and it does not.
        const float share = static_cast<float>(others) * 100.0f / static_cast<float>(total);
        if (share > 60.0f) p.pause = Pause::busy;
    }
    // Tested last, so battery replaces busy when both hold.
    if (probe::on_battery(sys_)) p.pause = Pause::battery;
    last_ = Decision{now, p, sample.value_or(probe::Cpu{})};
    return p;
}

}  // namespace load
