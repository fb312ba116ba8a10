#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "lib/text.h"
#include "statefile/statefile.h"

namespace statefile {

namespace {

constexpr int MAX_DEPTH = 128;

using Json = nlohmann::json;

// ---------------------------------------------------------------------------------------------
// JSON scanning without building values

// Follows one JSON value's events: enforces the nesting limit and notes the top-level member
// "seq" (a duplicate of it counts as unreadable, like any record reader would refuse it).
class Scan {
public:
    using string_t = Json::string_t;

    bool null() { return scalar(false, 0); }
    bool boolean(bool) { return scalar(false, 0); }
    bool number_integer(Json::number_integer_t v) {
        return scalar(v >= 0, static_cast<std::uint64_t>(v));
    }
    bool number_unsigned(Json::number_unsigned_t v) { return scalar(true, v); }
    bool number_float(Json::number_float_t, const string_t&) { return scalar(false, 0); }
    bool string(string_t&) { return scalar(false, 0); }
    bool binary(Json::binary_t&) { return scalar(false, 0); }
    bool start_object(std::size_t) { return open(true); }
    bool end_object() { return --depth_, true; }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return --depth_, true; }
    bool key(string_t& k) {
        if (depth_ == 1) at_seq_ = k == "seq";
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    bool top_object() const { return top_object_; }
    std::optional<std::uint64_t> seq() const {
        if (!top_object_ || seq_members_ != 1 || seq_bad_) return std::nullopt;
        return seq_;
    }

private:
    void member(bool usable, std::uint64_t v) {
        if (depth_ != 1 || !at_seq_) return;
        at_seq_ = false;
        ++seq_members_;
        if (usable)
            seq_ = v;
        else
            seq_bad_ = true;
    }
    bool scalar(bool usable, std::uint64_t v) {
        started_ = true;
        member(usable, v);
        return true;
    }
    bool open(bool object) {
        if (!started_) top_object_ = object;
        started_ = true;
        member(false, 0);
        return ++depth_ <= MAX_DEPTH;
    }

    int depth_ = 0;
    bool started_ = false;
    bool top_object_ = false;
    bool at_seq_ = false;
    int seq_members_ = 0;
    bool seq_bad_ = false;
    std::optional<std::uint64_t> seq_;
};

// A strict syntax check of JSON values that builds nothing. Snapshots run to many megabytes
// and are checked at every load and save; the general JSON reader spends most of its time
// collecting the texts of strings and tokens that this check has no use for.
class Syntax {
public:
    Syntax(const char* begin, const char* end)
        : p_(reinterpret_cast<const unsigned char*>(begin)),
          end_(reinterpret_cast<const unsigned char*>(end)) {}

    void blanks() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    bool at_end() const { return p_ == end_; }
    unsigned char peek() const { return p_ < end_ ? *p_ : 0; }

    // One complete value, nesting at most MAX_DEPTH containers deep, `outer` of them around it.
    bool value(int outer = 0) {
        char closers[MAX_DEPTH + 1];
        int depth = 0;
        while (true) {
            // A value starts here.
            blanks();
            if (p_ == end_) return false;
            const unsigned char c = *p_;
            if (c == '{' || c == '[') {
                if (++depth > MAX_DEPTH - outer) return false;
                closers[depth] = c == '{' ? '}' : ']';
                ++p_;
                blanks();
                if (peek() == closers[depth]) {
                    ++p_;
                    --depth;
                } else if (c == '{') {
                    if (!member_key()) return false;
                    continue;
                } else {
                    continue;
                }
            } else if (c == '"') {
                if (!string()) return false;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                if (!number()) return false;
            } else if (!literal("true") && !literal("false") && !literal("null")) {
                return false;
            }
            // A value ended: close containers or go on to the next element.
            while (true) {
                if (depth == 0) return true;
                blanks();
                const unsigned char d = peek();
                if (d == ',') {
                    ++p_;
                    if (closers[depth] == '}' && !member_key()) return false;
                    break;
                }
                if (d != static_cast<unsigned char>(closers[depth])) return false;
                ++p_;
                --depth;
            }
        }
    }

    const unsigned char* at() const { return p_; }
    bool take(unsigned char c) {
        if (peek() != c) return false;
        ++p_;
        return true;
    }

    // A string starting at its opening quote.
    bool string_at() { return peek() == '"' && string(); }
    bool number_at() { return number(); }

private:
    // A member's key and colon; the value follows.
    bool member_key() {
        blanks();
        if (peek() != '"' || !string()) return false;
        blanks();
        if (peek() != ':') return false;
        ++p_;
        return true;
    }

    static bool hex(unsigned char c) { return ::text::hex_value(static_cast<char>(c)) >= 0; }

    // True when none of the eight bytes ends a string run: no quote, backslash, control
    // character or byte of a multi-byte character.
    static bool plain8(std::uint64_t w) {
        constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        auto has_byte = [&](std::uint64_t x, unsigned char b) {
            const std::uint64_t y = x ^ (ones * b);
            return ((y - ones) & ~y & highs) != 0;
        };
        return (w & highs) == 0 && ((w - ones * 0x20) & ~w & highs) == 0 && !has_byte(w, '"') &&
               !has_byte(w, '\\');
    }

    // The length of the well-formed UTF-8 sequence of a non-ASCII character at `p`, 0 when it
    // is ill-formed (overlong, surrogate, above U+10FFFF, cut short).
    std::size_t utf8_at(const unsigned char* p) const {
        const unsigned char first = *p;
        const std::size_t width = first >= 0xC2 && first <= 0xDF   ? 2
                                  : first >= 0xE0 && first <= 0xEF ? 3
                                  : first >= 0xF0 && first <= 0xF4 ? 4
                                                                   : 0;
        if (width == 0 || static_cast<std::size_t>(end_ - p) < width) return 0;
        const unsigned char second = p[1];
        const bool second_ok = first == 0xE0   ? second >= 0xA0 && second <= 0xBF
                               : first == 0xED ? second >= 0x80 && second <= 0x9F
                               : first == 0xF0 ? second >= 0x90 && second <= 0xBF
                               : first == 0xF4 ? second >= 0x80 && second <= 0x8F
                                               : (second & 0xC0) == 0x80;
        if (!second_ok) return 0;
        for (std::size_t k = 2; k < width; ++k)
            if ((p[k] & 0xC0) != 0x80) return 0;
        return width;
    }

    // A string, its escapes and its UTF-8 checked. Outside strings JSON is ASCII, so this is
    // the only place where the text's UTF-8 needs checking.
    bool string() {
        ++p_;  // the opening quote
        while (p_ < end_) {
            while (end_ - p_ >= 8) {
                std::uint64_t w;
                std::memcpy(&w, p_, 8);
                if (!plain8(w)) break;
                p_ += 8;
            }
            if (p_ == end_) return false;
            const unsigned char c = *p_++;
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const std::size_t len = utf8_at(p_ - 1);
                if (len == 0) return false;
                p_ += len - 1;
                continue;
            }
            if (c != '\\') continue;
            if (p_ == end_) return false;
            const unsigned char e = *p_++;
            if (e == 'u') {
                if (end_ - p_ < 4 || !hex(p_[0]) || !hex(p_[1]) || !hex(p_[2]) || !hex(p_[3]))
                    return false;
                p_ += 4;
            } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' &&
                       e != 'r' && e != 't') {
                return false;
            }
        }
        return false;
    }

    bool digits() {
        const auto* start = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ != start;
    }

    bool number() {
        if (peek() == '-') ++p_;
        if (peek() == '0')
            ++p_;
        else if (!digits())
            return false;
        if (peek() == '.') {
            ++p_;
            if (!digits()) return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++p_;
            if (peek() == '+' || peek() == '-') ++p_;
            if (!digits()) return false;
        }
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::memcmp(p_, word.data(), word.size()) != 0)
            return false;
        p_ += word.size();
        return true;
    }

    const unsigned char* p_;
    const unsigned char* end_;
};


}  // namespace

namespace {

bool objects_in(std::string_view text) {
    // The UTF-8 of the text is checked inside strings by the syntax check itself: one pass.
    Syntax syntax(text.data(), text.data() + text.size());
    bool any = false;
    while (true) {
        syntax.blanks();
        if (syntax.at_end()) return any;
        // Every value must be an object: it starts with a brace.
        if (syntax.peek() != '{' || !syntax.value()) return false;
        any = true;
    }
}

// A first look through simdjson, about twice as fast as the syntax check. It is at least as
// strict: what it accepts is a run of objects. What it refuses (syntax errors, but also valid
// JSON such as numbers beyond a double's range and lone surrogate escapes) goes to the syntax
// check, which alone decides. It reads up to SIMDJSON_PADDING bytes past the end of what it parses, so
// `part` must be followed by that many bytes of the same text.
bool objects_in_padded(std::string_view part) {
    simdjson::dom::parser parser;
    const std::size_t batch = std::max(part.size(), simdjson::dom::MINIMAL_BATCH_SIZE);
    // Its depth limit lets through one level less than the test's, but an empty innermost
    // container does not count: either way it never accepts more than 128 levels.
    simdjson::dom::document_stream docs;
    bool ok = parser.allocate(batch, MAX_DEPTH) == simdjson::SUCCESS &&
              parser.parse_many(part.data(), part.size(), batch).get(docs) == simdjson::SUCCESS;
    std::size_t count = 0;
    if (ok) {
        for (auto doc : docs) {
            simdjson::dom::element value;
            if (doc.get(value) != simdjson::SUCCESS || !value.is_object()) {
                ok = false;
                break;
            }
            ++count;
        }
    }
    // A last value cut short is left out of the documents, not reported.
    if (ok && count > 0 && docs.truncated_bytes() == 0) return true;
    return objects_in(part);
}

// Texts from this size on are checked in parts at once.
constexpr std::size_t kPartsFrom = 1024 * 1024;
constexpr std::size_t kMaxParts = 4;
// Below this size a check beside other work is not worth a thread.
constexpr std::size_t kAlongsideFrom = 256 * 1024;

// A snapshot is a run of objects, one a line. A large text is cut after line ends into parts
// that are checked side by side: when every part is a run of objects, so is the whole. A raw
// line end never lies inside a string, so only a value that spans lines (or a part of blanks
// alone) fails as a part without failing as a whole: then the whole is checked once more.
// The last line is a part of its own: it alone has no text behind it for simdjson's reads.
std::vector<Part> parts_of(std::string_view text) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts = std::min<std::size_t>(kMaxParts, cores);
    if (text.size() < kPartsFrom || parts < 2) return {{text, false}};
    const std::size_t tail = text.rfind('\n', text.size() - simdjson::SIMDJSON_PADDING - 1);
    if (tail == std::string_view::npos) return {{text, false}};
    const std::string_view head = text.substr(0, tail + 1);
    std::vector<Part> pieces;
    std::size_t from = 0;
    for (std::size_t i = 1; i < parts - 1 && from < head.size(); ++i) {
        const std::size_t at = std::max(from, head.size() / (parts - 1) * i);
        const std::size_t end = head.find('\n', at);
        if (end == std::string_view::npos) break;
        pieces.push_back({head.substr(from, end + 1 - from), true});
        from = end + 1;
    }
    if (from < head.size()) pieces.push_back({head.substr(from), true});
    pieces.push_back({text.substr(tail + 1), false});
    return pieces;
}

bool check_part(const Part& part) { return part.padded ? objects_in_padded(part.text) : objects_in(part.text); }

bool whole_answer(std::string_view text, const std::vector<Part>& parts, const std::vector<char>& ok) {
    if (std::all_of(ok.begin(), ok.end(), [](char v) { return v != 0; })) return true;
    return parts.size() > 1 && objects_in(text);
}

}  // namespace

bool is_object(std::string_view text) {
    const auto parts = parts_of(text);
    if (parts.size() == 1) return objects_in(text);
    std::vector<char> ok(parts.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        try {
            threads.emplace_back([&, i] { ok[i] = check_part(parts[i]); });
        } catch (const std::system_error&) {
            ok[i] = check_part(parts[i]);
        }
    }
    ok[0] = check_part(parts[0]);
    for (auto& t : threads) t.join();
    return whole_answer(text, parts, ok);
}

ObjectCheck::ObjectCheck(std::string_view text) : text_(text) {
    if (text.size() < kAlongsideFrom) {
        ok_ = objects_in(text);
        answered_ = true;
        return;
    }
    parts_ = parts_of(text);
    part_ok_.assign(parts_.size(), 0);
    // The caller starts one thread, which starts the others: the caller has its own work.
    try {
        starter_ = std::thread([this] {
            std::vector<std::thread> more;
            for (std::size_t i = 1; i < parts_.size(); ++i) {
                try {
                    more.emplace_back([this, i] { run(i); });
                } catch (const std::system_error&) {
                    run(i);
                }
            }
            run(0);
            for (auto& t : more) t.join();
        });
    } catch (const std::system_error&) {
        for (std::size_t i = 0; i < parts_.size(); ++i) run(i);
    }
}

ObjectCheck::~ObjectCheck() {
    if (starter_.joinable()) starter_.join();
}

void ObjectCheck::run(std::size_t part) { part_ok_[part] = check_part(parts_[part]); }

bool ObjectCheck::ok() {
    if (answered_) return ok_;
    if (starter_.joinable()) starter_.join();
    ok_ = whole_answer(text_, parts_, part_ok_);
    answered_ = true;
    return ok_;
}

namespace {

// A journal line as the store writes it, read without the general JSON reader, which took most
// of an append's own time: one object whose members are checked by the strict syntax check, and
// whose top-level "seq" is read where it stands. The answer is the reader's in every case it
// gives one. It leaves to the reader what the syntax check alone cannot tell the same way: a
// "\u" escape (it could spell the key, or be a lone surrogate, which the reader refuses), a
// number with an exponent or of hundreds of digits (the reader refuses one beyond a double's
// range), and a negative "seq".
enum class Quick { seq, none, undecided };

bool for_the_reader(std::string_view line) {
    std::size_t digits = 0;
    char before = 0;
    for (const char c : line) {
        if (c >= '0' && c <= '9') {
            if (++digits >= 300) return true;
        } else {
            if ((c == 'e' || c == 'E') && digits > 0) return true;
            if (c == 'u' && before == '\\') return true;
            digits = 0;
        }
        before = c;
    }
    return false;
}

Quick quick_seq(std::string_view line, std::uint64_t& seq) {
    if (for_the_reader(line)) return Quick::undecided;
    Syntax syntax(line.data(), line.data() + line.size());
    syntax.blanks();
    if (!syntax.take('{')) return Quick::undecided;
    int seqs = 0;
    bool usable = false;
    syntax.blanks();
    if (!syntax.take('}')) {
        while (true) {
            syntax.blanks();
            const unsigned char* key = syntax.at();
            if (!syntax.string_at()) return Quick::none;
            // Escapes other than \u never stand for a letter: only the plain key is "seq".
            const bool is_seq = syntax.at() - key == 5 && std::memcmp(key, "\"seq\"", 5) == 0;
            syntax.blanks();
            if (!syntax.take(':')) return Quick::none;
            syntax.blanks();
            if (!is_seq) {
                if (!syntax.value(1)) return Quick::none;
            } else {
                ++seqs;
                const unsigned char c = syntax.peek();
                if (c == '-') return Quick::undecided;
                if (c >= '0' && c <= '9') {
                    const unsigned char* digits = syntax.at();
                    if (!syntax.number_at()) return Quick::none;
                    // A fraction, an exponent or a value beyond 64 bits reads as a float.
                    usable = true;
                    seq = 0;
                    for (const unsigned char* d = digits; d < syntax.at() && usable; ++d) {
                        if (*d < '0' || *d > '9' || seq > (UINT64_MAX - (*d - '0')) / 10) {
                            usable = false;
                        } else {
                            seq = seq * 10 + (*d - '0');
                        }
                    }
                } else {
                    usable = false;
                    if (!syntax.value(1)) return Quick::none;
                }
            }
            syntax.blanks();
            if (syntax.take(',')) continue;
            if (syntax.take('}')) break;
            return Quick::none;
        }
    }
    syntax.blanks();
    if (!syntax.at_end()) return Quick::none;
    return seqs == 1 && usable ? Quick::seq : Quick::none;
}

std::optional<Seq> seq_line_by_reader(std::string_view line) {
    Scan scan;
    if (!Json::sax_parse(line.begin(), line.end(), &scan)) return std::nullopt;
    auto seq = scan.seq();
    if (!seq) return std::nullopt;
    return Seq{*seq};
}

}  // namespace

std::optional<Seq> seq_line(std::string_view line) {
    if (line.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    std::uint64_t seq = 0;
    switch (quick_seq(line, seq)) {
    case Quick::seq: return Seq{seq};
    case Quick::none: return std::nullopt;
    case Quick::undecided: return seq_line_by_reader(line);
    }
    return std::nullopt;
}

std::optional<Seq> testing::seq_line_by_reader(std::string_view line) {
    if (line.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    return statefile::seq_line_by_reader(line);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

}  // namespace statefile
