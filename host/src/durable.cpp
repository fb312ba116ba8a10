/*
 * Keeps text values as files whose names encode their keys, and offers this as two commands.
 * file_name and key_of are inverses: put uses the first to find an entry, read_all the second to
 * recover the keys from a folder listing. The command handlers read their arguments at once and
 * leave the disk work to a deferred job, which reaches the folder through the shared Durable
 * service.
 */
#include "durable.h"

#include <cerrno>
#include <system_error>

#include <unistd.h>

#include "lib/services.h"
#include "lib/text.h"

namespace durable {

namespace {

constexpr std::string_view SUFFIX = ".v";

}  // namespace

// Hex keeps any key usable as a file name, including one with slashes, and keeps "A" ("41.v") and
// "a" ("61.v") apart even where the file system ignores case.
std::string file_name(std::string_view key) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string name;
    name.reserve(key.size() * 2 + SUFFIX.size());
    // The bytes must be unsigned: a negative char would give a negative index into digits.
    for (unsigned char c : key) {
        name.push_back(digits[c >> 4]);
        name.push_back(digits[c & 0xF]);
    }
    name.append(SUFFIX);
    return name;
}

std::optional<std::string> key_of(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string key;
    key.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = text::hex_value(hex[i]), lo = text::hex_value(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        key.push_back(static_cast<char>(hi * 16 + lo));
    }
    if (!fsops::is_utf8(key)) return std::nullopt;
    return key;
}

fsops::Status put(const fs::path& folder, std::string_view key,
                  std::optional<std::string_view> value) {
    const fs::path entry = folder / file_name(key);
    // An empty value is still a value and is stored as an empty file; only an absent one deletes
    // the entry.
    if (value) return fsops::replace_file(entry, *value);
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT) return fsops::last_os_error();
    return {};
}

std::map<std::string, std::string> read_all(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = fsops::utf8_lossy(it->path().filename().native());
        // The suffix has two characters and hex comes in pairs, so a valid name has an even
        // length. The length test comes first because the subtraction after it would wrap around
        // for a shorter name.
        if (name.size() < SUFFIX.size() || name.size() % 2 != 0 ||
            name.compare(name.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) != 0)
            continue;
        auto key = key_of(std::string_view(name).substr(0, name.size() - SUFFIX.size()));
        if (!key) continue;
        // Values have no size limit of their own; the cap only keeps a planted sparse file from
        // filling the memory.
        auto value = fsops::read_text(it->path(), std::size_t{1} << 30);
        if (!value) continue;
        // Upper and lower case hex decode alike, so "6A.v" and "6a.v" both mean "j"; the one
        // listed later wins.
        out.insert_or_assign(std::move(*key), std::move(*value));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Commands

namespace {

// Both take their arguments on the task thread and hand the file work to the blocking pool.
cmd::Answer durable_put(cmd::Call& call) {
    auto key = call.arg<std::string>("key");
    auto value = call.opt<std::string>("value");
    return call.defer([key = std::move(key), value = std::move(value)]() -> cmd::Answer {
        // The view points into the job's own copy of the value, which outlives the call of put.
        std::optional<std::string_view> v;
        if (value) v = *value;
        auto st = services::get<Durable>().put(key, v);
        return st ? cmd::ok() : cmd::fail(st.error().text);
    });
}

cmd::Answer durable_all(cmd::Call& call) {
    return call.defer([]() -> cmd::Answer {
        cmd::Json object = cmd::Json::object();
        for (auto& [key, value] : services::get<Durable>().read_all()) object[key] = value;
        return cmd::ok(std::move(object));
    });
}

const cmd::Row ROWS[] = {
    {"durable_put", &durable_put},
    {"durable_all", &durable_all},
};

}  // namespace

std::span<const cmd::Row> commands() { return ROWS; }

}  // namespace durable
