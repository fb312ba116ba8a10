// Helpers that the sign-in service's files share (auth.cpp, tokens.cpp, signin.cpp, consent.cpp,
// switch.cpp). Private to auth/: nothing outside includes it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth.h"
#include "i18n.h"
#include "lib/text.h"

namespace auth::detail {


using oauth::Kind;

using text::ascii_lower;
// Folds ASCII letters only; bytes of other characters must match exactly.
inline bool eq_nocase(std::string_view a, std::string_view b) { return text::ascii_iequal(a, b); }

inline bool contains_nocase(const std::vector<std::string>& list, std::string_view name) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return eq_nocase(s, name); });
}

// Keeps the order and any duplicates of `a`. Names are compared without regard to case:
// {"User.Read", "Mail.Read"} minus {"user.read"} leaves {"Mail.Read"}.
inline std::vector<std::string> minus(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> out;
    for (const auto& x : a)
        if (!contains_nocase(b, x)) out.push_back(x);
    return out;
}

// The separator goes before each element except the first, so an empty list gives "" and a single
// element stands alone.
inline std::string join(const std::vector<std::string>& v, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += sep;
        out += v[i];
    }
    return out;
}

// Takes pointers so that the lists are not copied into the initializer_list; none may be null.
// Duplicates across the lists are kept.
inline std::vector<std::string> concat(std::initializer_list<const std::vector<std::string>*> lists) {
    std::vector<std::string> out;
    for (auto* l : lists) out.insert(out.end(), l->begin(), l->end());
    return out;
}

inline bool consent_kind(const AuthError& e) { return e.kind == Kind::admin_consent_required || e.kind == Kind::consent_declined; }

// Null means success. The pointer refers into `outcome`, so it must not be used after that variant
// is destroyed or reassigned.
inline const AuthError* error_of(const auto& outcome) { return std::get_if<AuthError>(&outcome); }

inline std::string keychain(const std::string& text) { return i18n::tr("Schl\xC3\xBCsselbund: ", "Keychain: ") + text; }

inline constexpr std::string_view DEFAULT_SCOPE_SUFFIX = "/.default";


}  // namespace auth::detail
