// The process-wide German/English switch that every host message consults.
// Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace i18n {

// True when host messages are English, false for German.
bool english();

// Sets the language from a tag such as "en" or "de-AT" (the interface's `set_locale`).
void set_locale(std::string_view lang);

// Picks the German or the English text by the switch.
inline std::string tr(std::string_view de, std::string_view en) {
    return std::string(english() ? en : de);
}

}  // namespace i18n
