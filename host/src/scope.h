// What the background work (file index, full-text, OCR) reads by itself: built-in rules that
// skip system, package, cache and dot folders and leave out executables, combined per place
// with the user's include and exclude lists.
//
// `rules()` is parsed once under a one-time initialisation and then read without locking; a
// `Scope` is immutable and may be shared between threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scope {

// The built-in rules text (search-exclude.json).
extern const std::string_view kRulesText;

struct Rules {
    std::vector<std::string> folders;      // lower-case folder names not read by themselves
    std::vector<std::string> executables;  // lower-case extensions kept from text extraction
    bool dot_folders = false;
    bool hidden_folders = false;
};

// The shared rules, parsed on first use. A text that does not parse stops the program with
// "search-exclude.json".
const Rules& rules();

// The two answers for one folder: `out` — the background work does not read its contents by
// itself; `enter` — a walk still goes into it (because an included folder lies below).
struct Decision {
    bool out = false;
    bool enter = true;
    bool operator==(const Decision&) const = default;
};

class Scope {
public:
    Scope() = default;
    // Paths lose "/" at both ends (and are lower-cased when folding); an include wins over an
    // exclude of the same path.
    Scope(const std::vector<std::string>& include, const std::vector<std::string>& exclude,
          bool fold_case);

    // `path` is the folder below the place, `name` its own name, `attributes` the file-attribute
    // bits (always 0 here), `parent_out` whether the parent folder is out of scope.
    Decision dir(std::string_view path, std::string_view name, std::uint32_t attributes,
                 bool parent_out) const;

    const std::vector<std::pair<std::string, bool>>& entries() const { return entries_; }
    bool fold_case() const { return fold_case_; }
    bool operator==(const Scope&) const = default;

private:
    std::vector<std::pair<std::string, bool>> entries_;  // (path, included), sorted, unique
    bool fold_case_ = false;
};

// Whether the name carries one of the executable extensions (".bat" counts, "readme." not).
bool executable(std::string_view name);

}  // namespace scope
