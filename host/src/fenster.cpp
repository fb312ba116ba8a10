#include "fenster.h"

namespace fenster {

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool usable_route(std::string_view route) { return route.size() >= 2 && route.starts_with("#/"); }

}  // namespace

std::string encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string page_for(const Ort& ort, std::string_view route) {
    if (const auto* project = std::get_if<Project>(&ort)) {
        std::string id = encode(project->id);
        std::string hash = usable_route(route) ? std::string(route) : "#/project/" + id + "/files";
        return "index.html?fenster=" + id + hash;
    }
    const auto& scope = std::get<Scope>(ort).scope;
    std::string hash = usable_route(route) ? std::string(route) : "#/" + scope + "/";
    return "index.html?bereich=" + scope + hash;
}

}  // namespace fenster
