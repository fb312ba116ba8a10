// Page addresses of the secondary windows: a project or a scope (personal, company) opened in a
// window of its own loads the interface's page with the place in the query and a hash route.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace fenster {

// The place a secondary window shows.
struct Project {
    std::string id;
};
struct Scope {
    std::string scope;  // "personal" or "company"
};
using Ort = std::variant<Project, Scope>;

// Percent-encoding for the page address: ASCII letters, digits and "-", ".", "_", "~" stay, every
// other byte becomes "%" and two upper-case hexadecimal digits.
std::string encode(std::string_view text);

// The page a new secondary window loads. A given route is used when it starts with "#/" (two
// characters at least); otherwise the project's files tab or the scope's start page.
std::string page_for(const Ort& ort, std::string_view route = {});

}  // namespace fenster
