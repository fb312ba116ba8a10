// The full-text commands, and the desktop tests' way of filling the index.
#include <array>

#include "fulltext/fulltext.h"
#include "index/index.h"
#include "lib/services.h"

namespace fulltext {
namespace {

Fulltext& service() { return services::get<Fulltext>(); }
const index::FileIndex& files() { return services::get<index::FileIndex>(); }

cmd::Answer files_fulltext_status(cmd::Call&) { return cmd::Json(service().status()); }

// Switching off waits for a running pass to let go of the index, so it runs on the pool.
cmd::Answer files_fulltext_set(cmd::Call& call) {
    const bool enabled = call.arg<bool>("enabled");
    // Capturing the flag by value lets the job run after this handler has returned, without
    // touching the call.
    return call.defer([enabled]() -> cmd::Answer {
        auto status = service().set(enabled);
        if (!status) return cmd::fail(status.error().text);
        return cmd::Json(*status);
    });
}

cmd::Answer files_fulltext_search(cmd::Call& call) {
    const auto query = call.arg<std::string>("query");
    const auto roots = call.opt<std::vector<std::string>>("roots");
    const auto limit = call.opt<std::uint64_t>("limit");
    auto found = service().search(files(), query, roots, limit);
    if (!found) return cmd::fail(found.error().text);
    return cmd::Json(*found);
}

cmd::Answer files_fulltext_text(cmd::Call& call) {
    const auto root = call.arg<std::string>("rootId");
    const auto rel = call.arg<std::string>("rel");
    auto pages = service().file_text(files(), root, rel);
    if (!pages) return cmd::fail(pages.error().text);
    // Starting from an array makes a file without stored pages answer [] rather than null.
    cmd::Json out = cmd::Json::array();
    for (const auto& p : *pages) out.push_back(p);
    return out;
}

constexpr std::array kRows{
    cmd::Row{"files_fulltext_search", files_fulltext_search},
    cmd::Row{"files_fulltext_text", files_fulltext_text},
    cmd::Row{"files_fulltext_set", files_fulltext_set},
    cmd::Row{"files_fulltext_status", files_fulltext_status},
};

}  // namespace

// The span points into a constexpr array of static lifetime, so callers may keep it.
std::span<const cmd::Row> commands() { return kRows; }

// Pages of one document may lie anywhere in the list, because the stamps record which keys were
// already met. Three pages sharing place and rel cause at most one deletion, before the first is
// added; the later two find the stamp and are appended.
fsops::Status fill_for_tests(Fulltext& service, const std::filesystem::path& path) {
    auto text = fsops::read_text(path);
    if (!text) return text.error();
    // With exceptions off, malformed JSON yields a discarded value, which is no object and so ends
    // in the error below.
    const auto doc = cmd::Json::parse(*text, nullptr, false);
    if (!doc.is_object() || !doc.contains("pages") || !doc["pages"].is_array())
        return fsops::own_error("no pages in " + path.string());
    // This must come before the lease is taken: opening waits for the writer slot, which the lease
    // then holds until the function returns.
    if (auto st = service.ensure_open(); !st) return st;
    auto writer = service.writer();
    // Full text may be switched off between opening and leasing, which leaves the slot empty.
    if (!writer) return fsops::own_error("the full-text index is not open");
    for (const auto& p : doc["pages"]) {
        if (!p.is_object()) return fsops::own_error("a page is no object in " + path.string());
        // Members of the wrong type read as absent: the file is the tests' own.
        const auto get = [&](const char* name, auto fallback) {
            auto it = p.find(name);
            using T = decltype(fallback);
            if (it == p.end()) return fallback;
            if constexpr (std::is_same_v<T, std::string>) return it->is_string() ? it->template get<T>() : fallback;
            else return it->is_number_unsigned() ? it->template get<T>() : fallback;
        };
        const auto place = get("place", std::string()), rel = get("rel", std::string());
        const auto key = document_key(place, rel);
        if (!writer->stamps().count(key)) {
            if (auto st = writer->delete_key(key); !st) return st;
            writer->stamps()[key] = Stamp{};
        }
        const Page page{get("text", std::string()), get("page", std::uint64_t{0})};
        if (auto st = writer->add_pages(place, rel, {page}, get("unit", std::uint64_t{0}),
                                        get("ocr", std::uint64_t{0}));
            !st)
            return st;
    }
    // Forcing saves the stamps now instead of waiting for the 30-second interval.
    if (auto st = service.commit(*writer, true); !st) return st;
    // This counts stamped keys, not pages: three pages of two files add at most 2, and a file
    // whose pages are all blank still counts.
    const auto documents = writer->stamps().size();
    service.set_status([&](Status& s) { s.documents = documents; });
    return {};
}

}  // namespace fulltext
