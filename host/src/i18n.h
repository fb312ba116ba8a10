// The process-wide German/English switch that every host message consults.
// Safe to call from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cmd {
struct Row;
}

namespace i18n {

// True when host messages are English, false for German. Decides from the locale environment
// on first use unless `set_locale` came first.
bool english();

// Sets the language from a tag such as "en" or "de-AT" (the interface's `set_locale`): English
// exactly when the tag starts with "en", German otherwise.
void set_locale(std::string_view lang);

// The locale tags of the process environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), normalised
// to forms like "de-AT", without duplicates, in order. Reads the environment on every call.
std::vector<std::string> system_locales();

// The English/German decision for a list of tags, as made on first use.
bool decide(const std::vector<std::string>& tags);

// Picks the German or the English text by the switch.
inline std::string tr(std::string_view de, std::string_view en) {
    return std::string(english() ? en : de);
}

// The command `set_locale`.
std::span<const cmd::Row> commands();

namespace testing {
// Puts the switch back to undecided; only for tests of the first-use decision.
void reset();
// Runs `hook` inside the first decision, after the environment was read and before the
// decision is published, to stage a racing `set_locale`.
void set_deciding_hook(void (*hook)());
}  // namespace testing

}  // namespace i18n
