#include "extract/markup.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "lib/text.h"
#include "lib/unicode_text.h"

namespace extract {

namespace {

// A reference name longer than this never decodes, so the scan for its ";" looks no further:
// a run of "&" without ";" then costs a few bytes per "&" instead of a search to the end.
constexpr std::size_t kMaxName = 10;

struct Named {
    std::string_view name;
    std::string_view text;
};

constexpr Named kNamed[] = {
    {"lt", "<"},         {"gt", ">"},         {"amp", "&"},          {"quot", "\""},        {"apos", "'"},
    {"nbsp", " "},       {"auml", "\xC3\xA4"}, {"ouml", "\xC3\xB6"}, {"uuml", "\xC3\xBC"}, {"Auml", "\xC3\x84"},
    {"Ouml", "\xC3\x96"}, {"Uuml", "\xC3\x9C"}, {"szlig", "\xC3\x9F"}, {"euro", "\xE2\x82\xAC"},
};

// The digits of a numeric reference as an unsigned 32-bit number: one leading "+" allowed, at
// least one digit, nothing else.
std::optional<std::uint32_t> parse_number(std::string_view digits, unsigned radix) {
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        const int d = text::hex_value(c);
        if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
        value = value * radix + static_cast<unsigned>(d);
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

bool decode_reference(std::string& out, std::string_view name) {
    if (name.front() == '#') {
        name.remove_prefix(1);
        std::optional<std::uint32_t> value;
        if (!name.empty() && (name.front() == 'x' || name.front() == 'X'))
            value = parse_number(name.substr(1), 16);
        else
            value = parse_number(name, 10);
        if (!value || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) return false;
        unicode_text::append(out, static_cast<char32_t>(*value));
        return true;
    }
    for (const auto& n : kNamed) {
        if (n.name == name) {
            out.append(n.text);
            return true;
        }
    }
    return false;
}

bool listed(Names names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

void push_unescaped(std::string& out, std::string_view s) {
    std::size_t i = 0;
    while (true) {
        const auto amp = s.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(s.substr(i));
            return;
        }
        out.append(s.substr(i, amp - i));
        const auto window = s.substr(amp + 1, kMaxName + 1);
        const auto semi = window.find(';');
        if (semi != std::string_view::npos && semi > 0 && decode_reference(out, window.substr(0, semi))) {
            i = amp + 1 + semi + 1;
        } else {
            out += '&';
            i = amp + 1;
        }
    }
}

std::string xml_text(std::string_view markup, Names breaks, Names tabs) {
    std::string out;
    out.reserve(markup.size() / 3);
    std::size_t i = 0;
    while (true) {
        const auto lt = markup.find('<', i);
        if (lt == std::string_view::npos) {
            push_unescaped(out, markup.substr(i));
            break;
        }
        push_unescaped(out, markup.substr(i, lt - i));
        const auto gt = markup.find('>', lt + 1);
        if (gt == std::string_view::npos) {
            push_unescaped(out, markup.substr(lt));
            break;
        }
        const std::string_view content = markup.substr(lt + 1, gt - lt - 1);
        const bool closing = !content.empty() && content.front() == '/';
        std::string_view name = content.substr(std::min(content.find_first_not_of('/'), content.size()));
        name = name.substr(0, name.find_first_of("\t\n /"));
        if (closing) {
            if (listed(breaks, name)) out += '\n';
        } else if (!content.empty() && content.back() == '/' && listed(breaks, name)) {
            out += '\n';
        } else if (listed(tabs, name)) {
            out += '\t';
        }
        i = gt + 1;
    }
    return out;
}

}  // namespace extract
