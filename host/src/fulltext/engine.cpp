// The full-text engine on Xapian (glass backend, its files directly in the index folder).
#include "fulltext/engine.h"

#include <xapian.h>

#include <charconv>
#include <cstdlib>
#include <mutex>

#include "lib/text.h"

namespace fulltext::engine {
namespace {

namespace fs = std::filesystem;

// Value slots of a page.
enum Slot : Xapian::valueno { kKey = 0, kRel = 1, kName = 2, kPage = 3, kUnit = 4, kOcr = 5 };

// The layout of the documents; an index whose metadata says otherwise is not read.
constexpr const char* kLayoutKey = "drovanta-layout";
constexpr const char* kLayout = "dv 1";

// Xapian refuses terms longer than this.
constexpr std::size_t kMaxTerm = 245;

fsops::Error failure(const Xapian::Error& e) { return fsops::own_error(e.get_description()); }

// A boolean term: the prefix and the value, or, where that would be too long for the engine,
// the prefix, "#" and the value's SHA-256. Values here are keys and place ids, which begin with
// "/", so a hashed term never equals a plain one.
std::string term(std::string_view prefix, std::string_view value) {
    if (prefix.size() + value.size() <= kMaxTerm) return std::string(prefix).append(value);
    return std::string(prefix).append("#").append(text::sha256_hex(value));
}
bool hashed(std::string_view prefix, std::string_view value) { return prefix.size() + value.size() > kMaxTerm; }

std::optional<std::uint64_t> number(const std::string& text) {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// Xapian commits by itself after a number of added documents (XAPIAN_FLUSH_THRESHOLD, 10,000 by
// default), which would publish pages whose stamps are not saved yet. The threshold is raised
// out of reach once, before the first writer opens; commits then happen only when asked for and
// at the memory budget.
void no_auto_commit() {
    static std::once_flag once;
    std::call_once(once, [] { ::setenv("XAPIAN_FLUSH_THRESHOLD", "2000000000", 1); });
}

class XapianWriter final : public Writer {
public:
    XapianWriter(Xapian::WritableDatabase db, bool created, std::shared_ptr<Turns> turns)
        : db_(std::move(db)), created_(created), turns_(std::move(turns)) {}
    ~XapianWriter() override {
        // A writer is dropped only when full text is switched off, and its folder deleted
        // after it; what closing may still write goes with it.
        try {
            db_.close();
        } catch (const Xapian::Error&) {
        }
    }

    bool created() const override { return created_; }

    fsops::Status delete_key(std::string_view key) override {
        try {
            const std::string t = term("Q", key);
            if (!hashed("Q", key)) {
                db_.delete_document(t);
                return {};
            }
            // A hashed term could in theory be shared; only pages with this very key go.
            std::vector<Xapian::docid> gone;
            for (auto it = db_.postlist_begin(t); it != db_.postlist_end(t); ++it)
                if (db_.get_document(*it, Xapian::DOC_ASSUME_VALID).get_value(kKey) == key) gone.push_back(*it);
            for (auto id : gone) db_.delete_document(id);
            return {};
        } catch (const Xapian::Error& e) {
            return failure(e);
        }
    }

    fsops::Status add(const PageDoc& doc, tokenize::DvTokenizer& tokenizer) override {
        try {
            Xapian::Document d;
            d.add_boolean_term(term("Q", doc.key));
            d.add_boolean_term(term("XR", doc.place));
            d.add_value(kKey, std::string(doc.key));
            d.add_value(kRel, std::string(doc.rel));
            d.add_value(kName, std::string(doc.name));
            d.add_value(kPage, std::to_string(doc.page));
            d.add_value(kUnit, std::to_string(doc.unit));
            d.add_value(kOcr, std::to_string(doc.ocr));
            d.set_data(std::string(doc.body));
            // Xapian counts positions from 1; the tokenizer's start at 0.
            tokenizer.token_stream(doc.body).process(
                [&](const tokenize::Token& t) { d.add_posting(t.text, static_cast<Xapian::termpos>(t.position + 1)); });
            db_.add_document(d);
            pending_ += doc.body.size();
            if (pending_ > kMemoryBudget) return commit();
            return {};
        } catch (const Xapian::Error& e) {
            return failure(e);
        }
    }

    fsops::Status commit() override {
        turns_->begin_commit();
        struct End {
            Turns& t;
            ~End() { t.end_commit(); }
        } end{*turns_};
        try {
            db_.commit();
            pending_ = 0;
            return {};
        } catch (const Xapian::Error& e) {
            return failure(e);
        }
    }

    std::size_t pending_bytes() const override { return pending_; }

private:
    Xapian::WritableDatabase db_;
    bool created_;
    std::shared_ptr<Turns> turns_;
    std::size_t pending_ = 0;
};

class XapianSearcher final : public Searcher {
public:
    explicit XapianSearcher(const fs::path& dir) : db_(dir.string(), Xapian::DB_BACKEND_GLASS) {}

    void reopen() { db_.reopen(); }

    std::vector<Match> best(const std::vector<tokenize::Needle>& needles,
                            const std::optional<std::vector<std::string>>& places, std::size_t max) override {
        std::vector<Xapian::Query> words;
        for (const auto& n : needles) {
            Xapian::Query q(n.token);
            if (tokenize::finds_prefixes(n))
                q = Xapian::Query(Xapian::Query::OP_OR, q, Xapian::Query(Xapian::Query::OP_WILDCARD, n.folded));
            words.push_back(std::move(q));
        }
        Xapian::Query query(Xapian::Query::OP_AND, words.begin(), words.end());
        if (places) {
            std::vector<Xapian::Query> filter;
            for (const auto& p : *places) filter.emplace_back(term("XR", p));
            query = Xapian::Query(Xapian::Query::OP_FILTER, query,
                                  Xapian::Query(Xapian::Query::OP_OR, filter.begin(), filter.end()));
        }
        Xapian::Enquire enquire(db_);
        enquire.set_weighting_scheme(Xapian::BM25Weight());
        enquire.set_query(query);
        Xapian::MSet found = enquire.get_mset(0, static_cast<Xapian::doccount>(max));
        std::vector<Match> out;
        out.reserve(found.size());
        for (auto it = found.begin(); it != found.end(); ++it) out.push_back({*it, it.get_weight()});
        return out;
    }

    Stored stored(DocId doc, bool brief) override {
        Xapian::Document d = db_.get_document(doc, Xapian::DOC_ASSUME_VALID);
        Stored s;
        s.key = d.get_value(kKey);
        s.page = number(d.get_value(kPage));
        s.ocr = number(d.get_value(kOcr));
        if (brief) return s;
        s.rel = d.get_value(kRel);
        s.name = d.get_value(kName);
        s.unit = number(d.get_value(kUnit));
        return s;
    }

    std::string body(DocId doc) override { return db_.get_document(doc, Xapian::DOC_ASSUME_VALID).get_data(); }

    std::vector<DocId> pages_of(const std::string& key, std::size_t max) override {
        std::vector<DocId> out;
        const std::string t = term("Q", key);
        const bool check = hashed("Q", key);
        for (auto it = db_.postlist_begin(t); it != db_.postlist_end(t) && out.size() < max; ++it)
            if (!check || db_.get_document(*it, Xapian::DOC_ASSUME_VALID).get_value(kKey) == key) out.push_back(*it);
        return out;
    }

private:
    Xapian::Database db_;
};

}  // namespace

std::string Stored::place() const {
    if (key.size() < rel.size() + 1) return {};
    return key.substr(0, key.size() - rel.size() - 1);
}

void Turns::begin_search() {
    std::unique_lock g(lock_);
    changed_.wait(g, [&] { return !committing_ && commits_waiting_ == 0; });
    ++searches_;
}

void Turns::end_search() {
    std::lock_guard g(lock_);
    if (--searches_ == 0) changed_.notify_all();
}

void Turns::begin_commit() {
    std::unique_lock g(lock_);
    ++commits_waiting_;
    changed_.wait(g, [&] { return !committing_ && searches_ == 0; });
    --commits_waiting_;
    committing_ = true;
}

void Turns::end_commit() {
    std::lock_guard g(lock_);
    committing_ = false;
    changed_.notify_all();
}

fsops::Result<std::unique_ptr<Writer>> Writer::open(const fs::path& dir, std::shared_ptr<Turns> turns) {
    no_auto_commit();
    std::error_code ec;
    const bool existed = fs::exists(dir / "iamglass", ec);
    if (!existed && !fs::is_empty(dir, ec) && !ec)
        return fsops::own_error("the index folder holds files of another engine: " + dir.string());
    try {
        Xapian::WritableDatabase db(dir.string(), Xapian::DB_CREATE_OR_OPEN | Xapian::DB_BACKEND_GLASS);
        if (!existed) {
            db.set_metadata(kLayoutKey, kLayout);
            db.commit();
        } else if (db.get_metadata(kLayoutKey) != kLayout) {
            return fsops::own_error("the index in " + dir.string() + " has another layout");
        }
        return std::unique_ptr<Writer>(std::make_unique<XapianWriter>(std::move(db), !existed, std::move(turns)));
    } catch (const Xapian::Error& e) {
        return failure(e);
    }
}

fsops::Status with_searcher(const fs::path& dir, Turns& turns, const std::function<void(Searcher&)>& work) {
    turns.begin_search();
    struct End {
        Turns& t;
        ~End() { t.end_search(); }
    } end{turns};
    try {
        XapianSearcher searcher(dir);
        try {
            work(searcher);
        } catch (const Xapian::DatabaseModifiedError&) {
            searcher.reopen();
            work(searcher);
        }
        return {};
    } catch (const Xapian::Error& e) {
        return failure(e);
    }
}

}  // namespace fulltext::engine
