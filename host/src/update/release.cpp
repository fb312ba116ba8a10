/*
 * Turns signed manifest bytes into a Release and later checks the downloaded package against it.
 * trusted_release verifies first, then parses, and hands back the first reason it fails or a
 * filled Release; check_package takes that Release and checks the package's own bytes. Both tie
 * the package to the manifest by looking for the version in the signature's comment. Version
 * ordering and the copy of the data folder stand on their own, and no state is shared.
 */
#include "update/release.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include <fmt/format.h>

#include "i18n.h"

namespace update {

namespace fs = std::filesystem;

namespace {

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;
};

// Takes the whole text or nothing: "0" passes; "07", "1x" and a value beyond 64 bits do not. out
// may have been changed even when the answer is false.
bool number(std::string_view s, std::uint64_t& out) {
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::optional<Version> parse(std::string_view s) {
    // Cut before the dash is looked for, so that the dash in 1.0.0+a-b does not start a
    // pre-release.
    if (auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);  // build data counts for nothing
    Version v;
    std::string_view core = s;
    if (auto dash = s.find('-'); dash != std::string_view::npos) {
        core = s.substr(0, dash);
        std::string_view pre = s.substr(dash + 1);
        if (pre.empty()) return std::nullopt;
        std::size_t at = 0;
        while (true) {
            auto dot = pre.find('.', at);
            auto part = pre.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
            if (part.empty()) return std::nullopt;
            v.pre.emplace_back(part);
            if (dot == std::string_view::npos) break;
            at = dot + 1;
        }
    }
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        auto dot = core.find('.', at);
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        if (!number(core.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at), *parts[i]))
            return std::nullopt;
        at = dot + 1;
    }
    return v;
}

// Digits compare by value, so 2 comes before 10; as text it would come after. An identifier that
// number refuses, such as 01, is compared as text.
int cmp_ident(const std::string& a, const std::string& b) {
    std::uint64_t x, y;
    const bool na = std::all_of(a.begin(), a.end(), ::isdigit) && number(a, x);
    const bool nb = std::all_of(b.begin(), b.end(), ::isdigit) && number(b, y);
    if (na && nb) return x < y ? -1 : x > y;
    if (na != nb) return na ? -1 : 1;  // numeric identifiers come first
    return a < b ? -1 : a > b;
}

std::string text_of(const cmd::Json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Compares whole words split at whitespace, so a comment naming 1.2.30 does not pass for 1.2.3.
bool names_version(std::string_view comment, std::string_view version) {
    std::istringstream words{std::string(comment)};
    std::string w;
    while (words >> w)
        if (w == version || w == "version:" + std::string(version)) return true;
    return false;
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
    auto x = parse(a), y = parse(b);
    if (!x || !y) return std::nullopt;
    for (auto [p, q] : {std::pair{x->major, y->major}, {x->minor, y->minor}, {x->patch, y->patch}})
        if (p != q) return p < q ? -1 : 1;
    if (x->pre.empty() || y->pre.empty()) return x->pre.empty() == y->pre.empty() ? 0 : (x->pre.empty() ? 1 : -1);
    for (std::size_t i = 0; i < std::min(x->pre.size(), y->pre.size()); ++i)
        if (int c = cmp_ident(x->pre[i], y->pre[i])) return c;
    // All shared identifiers are equal here, so the shorter list is older: 1.0.0-rc before
    // 1.0.0-rc.1.
    return x->pre.size() == y->pre.size() ? 0 : (x->pre.size() < y->pre.size() ? -1 : 1);
}

std::string not_trusted(std::string_view reason) {
    return fmt::format("{}: {}", i18n::english() ? "Update manifest not trusted" : "Update-Beschreibung nicht vertrauenswürdig",
                       reason);
}

std::variant<Release, std::string> trusted_release(const minisign::PublicKey& key, std::span<const std::uint8_t> manifest,
                                                   std::string_view manifest_signature, std::string_view channel,
                                                   std::string_view platform, std::string_view running) {
    // Nothing of an unsigned manifest is read, not even its version.
    auto checked = minisign::verify(key, manifest, manifest_signature);
    if (auto* why = std::get_if<std::string>(&checked)) return *why;
    cmd::Json j;
    try {
        j = cmd::Json::parse(manifest.begin(), manifest.end());
    } catch (const cmd::Json::exception&) {
        return std::string("manifest is not JSON");
    }
    if (!j.is_object()) return std::string("manifest is not an object");
    if (text_of(j, "channel") != channel) return fmt::format("channel {} instead of {}", text_of(j, "channel"), channel);
    Release r;
    r.manifest = j;
    r.info.version = text_of(j, "version");
    if (!parse(r.info.version)) return std::string("no version");
    r.info.current_version = std::string(running);
    if (auto date = text_of(j, "pub_date"); date.size() >= 10) r.info.date = date.substr(0, 10);
    const std::string plain = text_of(j, "notes");
    r.info.notes = {plain, plain};
    // Replaces both texts, not just those present: a language missing here ends up empty rather
    // than with the plain notes.
    if (auto it = j.find("notesI18n"); it != j.end() && it->is_object())
        r.info.notes = {text_of(*it, "de"), text_of(*it, "en")};
    // Entries that are not unsigned 32-bit numbers are dropped. An empty list still sets
    // state_versions, which differs from a manifest without the member.
    if (auto it = j.find("stateVersions"); it != j.end() && it->is_array()) {
        std::vector<std::uint32_t> v;
        for (const auto& n : *it)
            if (n.is_number_unsigned() && n.get<std::uint64_t>() <= UINT32_MAX) v.push_back(n.get<std::uint32_t>());
        r.info.state_versions = v;
    }
    const auto platforms = j.find("platforms");
    // The contains test must come before the lookup below: operator[] on a const object requires
    // the key to exist.
    if (platforms == j.end() || !platforms->is_object() || !platforms->contains(platform))
        return fmt::format("no package for {}", platform);
    const auto& entry = (*platforms)[std::string(platform)];
    r.url = entry.is_object() ? text_of(entry, "url") : "";
    r.signature = entry.is_object() ? text_of(entry, "signature") : "";
    if (r.url.empty() || r.signature.empty()) return fmt::format("no package for {}", platform);
    // The package's signature names its version: an older package cannot pass for this release,
    // and that is known before anything is downloaded.
    auto comment = minisign::trusted_comment(key, r.signature);
    if (auto* why = std::get_if<std::string>(&comment)) return "package signature: " + *why;
    if (!names_version(std::get<minisign::Good>(comment).trusted_comment, r.info.version))
        return fmt::format("package signature does not name version {}", r.info.version);
    return r;
}

// Nullopt means the package is good. trusted_release saw only the signature's comment; here the
// signature is checked over the data it signs.
std::optional<std::string> check_package(const minisign::PublicKey& key, std::span<const std::uint8_t> package,
                                         const Release& release) {
    auto checked = minisign::verify(key, package, release.signature);
    if (auto* why = std::get_if<std::string>(&checked)) return fmt::format("package signature: {}", *why);
    if (!names_version(std::get<minisign::Good>(checked).trusted_comment, release.info.version))
        return fmt::format("package signature does not name version {}", release.info.version);
    return std::nullopt;
}

fsops::Result<fs::path> backup(const fs::path& data, std::string_view from, std::string_view to, std::int64_t seconds) {
    std::error_code ec;
    const fs::path root = data / "update-backups";
    // A negative time counts as 0. The same versions and second give the same folder, whose files
    // are then overwritten.
    const fs::path folder = root / fmt::format("{}-{}-{}", from, to, std::max<std::int64_t>(0, seconds));
    fs::create_directories(folder, ec);
    if (ec) return fsops::os_error(ec.value());
    for (fs::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
        const auto st = it->symlink_status(ec);
        if (ec) return fsops::os_error(ec.value());
        // symlink_status does not follow links, so links are left out, as are folders,
        // update-backups itself among them.
        if (!fs::is_regular_file(st)) continue;
        fs::copy_file(it->path(), folder / it->path().filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) return fsops::os_error(ec.value());
    }
    // An iteration error ends the loop just as reaching the end does, so it has to be told apart
    // here.
    if (ec) return fsops::os_error(ec.value());
    std::vector<std::pair<fs::file_time_type, fs::path>> folders;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (!it->is_directory(e2) || e2) continue;
        auto t = fs::last_write_time(it->path(), e2);
        // A folder whose time cannot be read sorts as the oldest and is the first to go.
        folders.emplace_back(e2 ? fs::file_time_type::min() : t, it->path());
    }
    if (ec) return fsops::os_error(ec.value());
    std::sort(folders.begin(), folders.end());
    // Five folders give i = 0 and 1, leaving the last three; adding 3 instead of subtracting it
    // avoids wrapping below zero when there are fewer. A failed removal does not fail the backup.
    for (std::size_t i = 0; i + 3 < folders.size(); ++i) fs::remove_all(folders[i].second, ec);
    return folder;
}

}  // namespace update
