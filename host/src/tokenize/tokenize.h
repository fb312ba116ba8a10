// What a word is for the whole full-text search. `words` is the one definition: the index's
// body text goes through it (`DvTokenizer`), the query is cut into `needles` with it, and the
// hit spots cut the stored page text with it again, so a word found in the index is found again
// in the stored text.
//
// Each word has two forms: the folded form (the file index's name folding, `index::fold`, with
// a decimal comma written as a point) and the token (the folded form reduced by Snowball's
// German stemmer, except for words with digits and words of at most two characters). The index
// stores tokens; a query looks tokens up exactly and folded forms by prefix.
//
// Everything here is pure and safe on any thread; a `DvTokenizer` and its streams are used by
// one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/command.h"

namespace tokenize {

// One word of a text; start and end are byte offsets on character boundaries, in text order,
// never overlapping.
struct Word {
    std::string folded;
    std::string token;
    std::size_t start = 0;
    std::size_t end = 0;
};

// One query word.
struct Needle {
    std::string token;
    std::string folded;
};

// The words of a text. Word characters are the ASCII letters and digits and, above U+007F,
// the Alphabetic characters and the numbers (Nd, Nl, No); a "." or "," between two ASCII
// digits stays inside the word ('1.000,50' is one word). Ill-formed bytes separate words.
std::vector<Word> words(std::string_view text);

// The folded form and the token of one word as `words` gives them. The token is a leading part
// of the folded form (stemming only takes suffixes away), except where the folded form holds a
// "ß" (from a capital sharp s), which the stemmer writes "ss".
std::string folded_form(std::string_view word);
void folded_into(std::string_view word, std::string& out);
std::string token_of(const std::string& folded);

// The query words, in query order, without repeats of one folded form ('Haus HAUS' is one).
std::vector<Needle> needles(std::string_view query);
// Whether a query word also finds the words that begin with its folded form: only when that has
// at least two characters ('a' finds only 'a', 'ha' also 'Haus').
bool finds_prefixes(const Needle& needle);

// Joins decimal numbers that text recognition split with blanks: '1 ,5' becomes '1,5'. Only
// spaces and tabs count as blanks; a separator right after the digit leaves the text as it is.
std::string join_ocr_numbers(std::string_view text);

// ---------------------------------------------------------------------------------------------
// The token stream that feeds the index
// ---------------------------------------------------------------------------------------------

// Tokens longer than this (UTF-8 bytes) never reach the index and take no position.
inline constexpr std::size_t kMaxTokenBytes = 64;

// The record the tokenizer fills for every token it hands out.
struct Token {
    std::string text;
    std::size_t offset_from = 0;
    std::size_t offset_to = 0;
    // "None yet" is the largest value, so the first increment wraps to 0.
    std::size_t position = std::numeric_limits<std::size_t>::max();
    std::size_t position_length = 1;
};

class DvStream;

// The index's tokenizer ("dv"). One object serves all documents of an indexing run: its token
// record is reset for each stream and its text buffer reused.
class DvTokenizer {
public:
    // A stream over `text`, which must outlive it. Resets the token record.
    DvStream token_stream(std::string_view text);

private:
    Token token_;
};

// One pass over one text: positions 0, 1, 2 … without gaps for the tokens handed out.
class DvStream {
public:
    // Loads the next token into the record; false at the end.
    bool advance();
    const Token& token() const { return *token_; }
    // advance(), then the record when there was a next token.
    const Token* next() { return advance() ? token_ : nullptr; }
    // Hands every remaining token to `sink`.
    template <class Sink>
    void process(Sink&& sink) {
        while (advance()) sink(*token_);
    }

private:
    friend class DvTokenizer;
    DvStream(std::vector<Word> words, Token& token) : words_(std::move(words)), token_(&token) {}

    std::vector<Word> words_;
    std::size_t at_ = 0;
    Token* token_;
};

// ---------------------------------------------------------------------------------------------
// Hit spots
// ---------------------------------------------------------------------------------------------

// One hit line as shown: parts at even positions are context, at odd positions hit words as
// they stand in the text; always an odd count. `line` counts from 1 (saturating).
struct Spot {
    std::optional<std::uint32_t> page;
    std::uint32_t line = 0;
    std::vector<std::string> parts;
    bool ocr = false;
};
void to_json(cmd::Json& j, const Spot& spot);

// The spots of one stored page text (at most `limit`) and the number of its hit lines (all of
// them, also beyond the limit). A hit line is a "\n"-separated line holding a hit word: a word
// whose token equals a needle's token, or whose folded form begins with a needle's folded form
// of at least two characters.
std::pair<std::vector<Spot>, std::size_t> spots(std::string_view text, const std::vector<Needle>& needles,
                                                std::optional<std::uint32_t> page, bool ocr, std::size_t limit);

// Every run of white space and control characters becomes one blank; nothing is trimmed.
std::string squash(std::string_view text);

}  // namespace tokenize
