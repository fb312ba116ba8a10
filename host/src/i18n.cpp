#include "i18n.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "lib/command.h"
#include "lib/text.h"

namespace i18n {
namespace {

// One byte holds the whole switch, so that the first decision from the environment and a
// racing `set_locale` cannot interleave: the decision is published with a compare-exchange
// that fails once the interface has spoken, and the interface's choice stays in force.
//   0            undecided
//   DECIDING     the first call is reading the environment; other callers see German
//   DECIDED|bit  decided, bit ENGLISH_BIT set for English
constexpr std::uint8_t DECIDING = 0x02;
constexpr std::uint8_t DECIDED = 0x10;
constexpr std::uint8_t ENGLISH_BIT = 0x01;

std::atomic<std::uint8_t> STATE{0};

// Called between reading the environment and publishing the first decision (tests only).
void (*deciding_hook)() = nullptr;

bool starts_en(std::string_view s) { return s.size() >= 2 && s[0] == 'e' && s[1] == 'n'; }

}  // namespace

std::vector<std::string> system_locales() {
    std::vector<std::string> out;
    for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const auto raw = text::env(var);
        if (!raw) continue;
        std::string_view value(*raw);
        if (!text::is_utf8(value)) continue;
        std::size_t start = 0;
        while (true) {
            auto colon = value.find(':', start);
            std::string_view piece =
                value.substr(start, colon == std::string_view::npos ? std::string_view::npos
                                                                    : colon - start);
            auto cut = piece.find_first_of("@.");
            if (cut != std::string_view::npos) piece = piece.substr(0, cut);
            std::string tag(piece);
            for (auto& ch : tag)
                if (ch == '_') ch = '-';
            if (!tag.empty() && tag != "C" && tag != "POSIX") {
                bool seen = false;
                for (const auto& t : out)
                    if (t == tag) {
                        seen = true;
                        break;
                    }
                if (!seen) out.push_back(std::move(tag));
            }
            if (colon == std::string_view::npos) break;
            start = colon + 1;
        }
    }
    return out;
}

bool decide(const std::vector<std::string>& tags) {
    for (const auto& tag : tags) {
        if (tag.size() < 2) continue;
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        char a = lower(tag[0]), b = lower(tag[1]);
        if (a == 'e' && b == 'n') return true;
        if (a == 'd' && b == 'e') return false;
    }
    return true;
}

bool english() {
    std::uint8_t s = STATE.load(std::memory_order_acquire);
    if (s & DECIDED) return s & ENGLISH_BIT;
    if (s == DECIDING) return false;
    std::uint8_t expected = 0;
    if (!STATE.compare_exchange_strong(expected, DECIDING, std::memory_order_acq_rel)) {
        // Someone else got there first: either still deciding (German until then) or decided.
        return (expected & DECIDED) ? (expected & ENGLISH_BIT) : false;
    }
    const bool en = decide(system_locales());
    if (deciding_hook) deciding_hook();
    std::uint8_t mine = DECIDING;
    const std::uint8_t decided = DECIDED | (en ? ENGLISH_BIT : 0);
    if (STATE.compare_exchange_strong(mine, decided, std::memory_order_acq_rel)) return en;
    // `set_locale` arrived while the environment was read; its choice stands.
    return mine & ENGLISH_BIT;
}

void set_locale(std::string_view lang) {
    STATE.store(DECIDED | (starts_en(lang) ? ENGLISH_BIT : 0), std::memory_order_release);
}

namespace {
cmd::Answer set_locale_command(cmd::Call& call) {
    set_locale(call.arg<std::string>("lang"));
    return cmd::ok();
}
const cmd::Row rows[] = {{"set_locale", &set_locale_command}};
}  // namespace

std::span<const cmd::Row> commands() { return rows; }

void testing::reset() { STATE.store(0, std::memory_order_release); }
void testing::set_deciding_hook(void (*hook)()) { deciding_hook = hook; }

}  // namespace i18n
