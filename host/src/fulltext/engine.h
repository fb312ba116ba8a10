// The search engine under the full-text service, behind an interface of the service's own:
// nothing outside `engine.cpp` sees the engine's types, so another engine (SQLite's FTS5, say)
// can take its place by implementing this header.
//
// Index layout: one engine document per stored page. A page carries the boolean terms of its
// document key and of its place (looked up exactly, never scored), its body's tokens with
// positions (from `tokenize::DvTokenizer`; the engine applies no analysis of its own), the
// stored values key, rel, name, page, unit and ocr, and the page text itself.
//
// Threads: a `Writer` is used by one thread at a time (the service's writer slot); each search
// opens its own `Searcher` through `with_searcher`, because the engine's objects are not shared
// between threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsops/fsops.h"
#include "tokenize/tokenize.h"

namespace fulltext::engine {

// One page as the indexing pass stores it.
struct PageDoc {
    std::string_view key;    // place id, U+001F, place-relative path
    std::string_view place;  // place id
    std::string_view rel;    // place-relative path
    std::string_view name;   // file name
    std::uint64_t page = 0;  // 0 when the extraction gives none
    std::uint64_t unit = 0;  // the code of `extract::Unit`
    std::uint64_t ocr = 0;   // 0 for extracted text
    std::string_view body;   // the page text, valid UTF-8
};

// The stored values of one page, as written (numbers absent when unreadable). A brief read
// takes only key, page and ocr.
struct Stored {
    std::string key;
    std::string rel;
    std::string name;
    std::optional<std::uint64_t> page;
    std::optional<std::uint64_t> unit;
    std::optional<std::uint64_t> ocr;
    // The place id, which is the key without its "\x1f" and rel.
    std::string place() const;
};

using DocId = std::uint32_t;

// Commits and searches of one index take turns. The engine keeps the revision a searcher reads
// only until two newer ones are committed, so commits close behind each other could pull the
// index from under a long search again and again. A commit waits for the searches under way;
// searches that start meanwhile wait for that commit.
class Turns {
public:
    void begin_search();
    void end_search();
    void begin_commit();
    void end_commit();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int searches_ = 0;
    int commits_waiting_ = 0;
    bool committing_ = false;
};

struct Match {
    DocId doc = 0;
    double score = 0;
};

class Writer {
public:
    // Opens the index in `dir`, creating it (and `dir`) when there is none. Fails with the
    // engine's text for a damaged index, and also when `dir` holds files that are not this
    // engine's or an index of another layout: such an index cannot be used as it is.
    // `created` tells whether the index was made anew by this call.
    static fsops::Result<std::unique_ptr<Writer>> open(const std::filesystem::path& dir, std::shared_ptr<Turns> turns);
    virtual ~Writer() = default;

    virtual bool created() const = 0;
    // Removes every page stored under the document key.
    virtual fsops::Status delete_key(std::string_view key) = 0;
    // Adds one page. Commits on its own, early, when more than the memory budget of page text
    // waits for a commit; the engine never commits by itself otherwise.
    virtual fsops::Status add(const PageDoc& doc, tokenize::DvTokenizer& tokenizer) = 0;
    // Makes every deletion and addition so far durable and visible to new searchers.
    virtual fsops::Status commit() = 0;
    // Page text bytes added since the last commit.
    virtual std::size_t pending_bytes() const = 0;
};

// Pages of text that may wait for a commit before the writer commits early.
inline constexpr std::size_t kMemoryBudget = 30'000'000;

class Searcher {
public:
    virtual ~Searcher() = default;
    // The best pages, best first, that hold every needle (its token, or a term beginning with
    // its folded form when that has at least two characters), limited to the pages of the given
    // places when there is a list; scored by BM25.
    virtual std::vector<Match> best(const std::vector<tokenize::Needle>& needles,
                                    const std::optional<std::vector<std::string>>& places, std::size_t max) = 0;
    virtual Stored stored(DocId doc, bool brief = false) = 0;
    virtual std::string body(DocId doc) = 0;
    // Up to `max` pages stored under exactly this document key, in the engine's order.
    virtual std::vector<DocId> pages_of(const std::string& key, std::size_t max) = 0;
};

// Opens a searcher on the index in `dir` and runs `work` on it, in its turn with the writer's
// commits. Should the index still have changed under the searcher so much that it cannot read
// on (another process wrote it), the searcher moves to the newest revision and `work` runs once
// more from the start. Any engine failure becomes the error's text.
fsops::Status with_searcher(const std::filesystem::path& dir, Turns& turns, const std::function<void(Searcher&)>& work);

}  // namespace fulltext::engine
