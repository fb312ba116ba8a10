// One place's tree: the name key, the sibling order, slots and their arenas, re-listing one
// folder and reading a subtree.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <unicode/uchar.h>

#include "applog.h"
#include "index/index.h"
#include "index/pool.h"
#include "lib/unicode_text.h"

namespace drovanta_projects::index {

namespace {

void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// U+00C0 to U+00FF: the base letter for the accented Latin-1 letters, 0 for "its lower case".
constexpr char kLatin1[64] = {
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',  // C0
    0,   'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 0,   0,   0,    // D0
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',  // E0
    0,   'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 0,   0,   0,    // F0
};

bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void too_large() {
    applog::write(applog::Level::panic, "Index zu groß");
    std::fputs("Index zu groß\n", stderr);
    std::abort();
}

}  // namespace

std::string fold(std::string_view s) {
    std::string out;
    fold_into(s, out);
    return out;
}

void fold_into(std::string_view s, std::string& out) {
    out.clear();
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
            ++i;
            continue;
        }
        std::int32_t cp = unicode_text::next(s, i);
        if (cp < 0) {
            out += "\xEF\xBF\xBD";
        } else if (cp == 0xDF) {
            out += "ss";
        } else if (cp >= 0xC0 && cp <= 0xFF && kLatin1[cp - 0xC0]) {
            out.push_back(kLatin1[cp - 0xC0]);
        } else if (cp == 0x130) {
            out += "i\xCC\x87";  // the one character whose lower case is two characters
        } else {
            append_utf8(out, static_cast<std::uint32_t>(u_tolower(cp)));
        }
    }
}

int compare_names(std::string_view fa, std::string_view na, std::string_view fb, std::string_view nb) {
    std::size_t i = 0, j = 0;
    while (i < fa.size() && j < fb.size()) {
        auto x = static_cast<unsigned char>(fa[i]);
        auto y = static_cast<unsigned char>(fb[j]);
        if (digit(x) && digit(y)) {
            std::size_t ie = i, je = j;
            while (ie < fa.size() && digit(static_cast<unsigned char>(fa[ie]))) ++ie;
            while (je < fb.size() && digit(static_cast<unsigned char>(fb[je]))) ++je;
            std::size_t is = i, js = j;
            while (is < ie && fa[is] == '0') ++is;
            while (js < je && fb[js] == '0') ++js;
            std::size_t la = ie - is, lb = je - js;
            if (la != lb) return la < lb ? -1 : 1;
            if (int c = std::memcmp(fa.data() + is, fb.data() + js, la)) return c < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    std::size_t ra = fa.size() - i, rb = fb.size() - j;
    if (ra != rb) return ra < rb ? -1 : 1;
    int c = na.compare(nb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int by_name(const Tree& t, std::uint32_t a, std::uint32_t b) {
    // The names only break ties of the folded keys: they are not made for every comparison.
    if (int c = compare_names(t.folded(a), {}, t.folded(b), {})) return c;
    return compare_names({}, t.name(a), {}, t.name(b));
}

// An edit is a list of steps. A step's first byte holds its kind in the two high bits and a count
// in the low six: kind 0 copies count + 1 folded bytes, kind 1 copies them in ASCII upper case,
// kind 2 skips count folded bytes and puts the next byte's number of bytes that follow instead.
namespace {

constexpr unsigned kCopy = 0, kUpper = 1, kPut = 2;

void put_runs(std::string& edit, unsigned kind, std::size_t count) {
    while (count > 0) {
        const std::size_t k = std::min<std::size_t>(count, 64);
        edit.push_back(static_cast<char>((kind << 6) | (k - 1)));
        count -= k;
    }
}

bool upper_of(char upper, char lower) { return upper >= 'A' && upper <= 'Z' && lower == upper + 32; }

}  // namespace

bool name_edit(std::string_view name, std::string_view folded, std::string& edit) {
    edit.clear();
    std::size_t i = 0, j = 0;
    while (i < name.size()) {
        if (edit.size() >= name.size()) return false;
        std::size_t k = 0;
        while (i + k < name.size() && j + k < folded.size() && name[i + k] == folded[j + k]) ++k;
        if (k > 0) {
            put_runs(edit, kCopy, k);
            i += k;
            j += k;
            continue;
        }
        while (i + k < name.size() && j + k < folded.size() && upper_of(name[i + k], folded[j + k])) ++k;
        if (k > 0) {
            put_runs(edit, kUpper, k);
            i += k;
            j += k;
            continue;
        }
        // One character against its own folded bytes.
        const std::size_t at = i;
        unicode_text::next(name, i);
        if (i <= at) i = at + 1;
        const std::string f = fold(name.substr(at, i - at));
        if (f.size() > 63 || i - at > 255 || folded.substr(j, f.size()) != f) return false;
        edit.push_back(static_cast<char>((kPut << 6) | f.size()));
        edit.push_back(static_cast<char>(i - at));
        edit.append(name.substr(at, i - at));
        j += f.size();
    }
    if (j != folded.size() || edit.size() >= name.size()) return false;
    // The edit must give the name back exactly; any doubt keeps the name as it is.
    std::string check;
    check.reserve(name.size());
    apply_name_edit(edit, folded, check);
    return check == name;
}

void apply_name_edit(std::string_view edit, std::string_view folded, std::string& out) {
    std::size_t j = 0, p = 0;
    while (p < edit.size()) {
        const auto b = static_cast<unsigned char>(edit[p++]);
        const unsigned kind = b >> 6;
        if (kind == kPut) {
            j = std::min(folded.size(), j + (b & 0x3F));
            const std::size_t m = p < edit.size() ? static_cast<unsigned char>(edit[p++]) : 0;
            out.append(edit.substr(p, m));
            p += m;
            continue;
        }
        const std::string_view run = folded.substr(std::min(j, folded.size()), (b & 0x3F) + 1u);
        j += run.size();
        if (kind == kCopy) {
            out.append(run);
        } else {
            for (char c : run) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
        }
    }
}

// ---------------------------------------------------------------------------------------------

std::uint64_t Tree::next_instance() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

Tree Tree::scoped(std::string base, Rules rules) {
    Tree t;
    t.base = std::move(base);
    t.scope_rules = rules ? std::move(rules) : std::make_shared<const scope::Scope>();
    t.instance_ = next_instance();
    Node root;
    root.flags = Node::kDir | Node::kLive;
    t.nodes_.push_back(root);
    return t;
}

std::string_view Tree::folded(std::uint32_t slot) const {
    std::uint32_t r = nodes_[slot].rec;
    if (r == Node::kNoRecord) return {};
    return {folded_.data() + rec_at_[r], static_cast<std::size_t>(rec_at_[r + 1] - rec_at_[r] - 1)};
}

std::size_t Tree::record_of(std::uint64_t pos, std::size_t from) const {
    // Searches move forward through the arena: gallop from the last record found, then bisect
    // the last step, so that nearby hits cost a few cached reads instead of a full bisection.
    std::size_t lo = from, step = 1, hi = from + 1;
    const std::size_t n = rec_at_.size();
    while (hi < n && rec_at_[hi] <= pos) {
        lo = hi;
        step *= 2;
        hi = lo + step;
    }
    hi = std::min(hi, n);
    auto it = std::upper_bound(rec_at_.begin() + static_cast<std::ptrdiff_t>(lo), rec_at_.begin() + static_cast<std::ptrdiff_t>(hi), pos);
    return static_cast<std::size_t>(it - rec_at_.begin()) - 1;
}

void Tree::count_bytes(std::string_view folded, int delta) {
    bool seen[256] = {};
    for (char c : folded) {
        auto b = static_cast<unsigned char>(c);
        if (seen[b]) continue;
        seen[b] = true;
        byte_names_[b] += static_cast<std::uint64_t>(static_cast<std::int64_t>(delta));
    }
}

std::vector<std::uint32_t>& Tree::kids_mut(std::uint32_t slot) {
    Node& n = nodes_[slot];
    if (n.kids == Node::kNoRecord) {
        if (!free_lists_.empty()) {
            n.kids = free_lists_.back();
            free_lists_.pop_back();
        } else {
            if (lists_.size() >= Node::kNoRecord) too_large();
            n.kids = static_cast<std::uint32_t>(lists_.size());
            lists_.emplace_back();
        }
    }
    return lists_[n.kids];
}

void Tree::drop_kids(std::uint32_t slot) {
    Node& n = nodes_[slot];
    if (n.kids == Node::kNoRecord) return;
    std::vector<std::uint32_t>().swap(lists_[n.kids]);
    free_lists_.push_back(n.kids);
    n.kids = Node::kNoRecord;
}

void Tree::append_record(std::uint32_t slot, std::string_view folded) {
    if (rec_slot_.size() >= Node::kNoRecord || folded_.size() + folded.size() + 1 > 0xFFFFFFFFull) too_large();
    nodes_[slot].rec = static_cast<std::uint32_t>(rec_slot_.size());
    folded_.append(folded);
    folded_.push_back('\0');
    rec_slot_.push_back(slot);
    rec_at_.push_back(static_cast<std::uint32_t>(folded_.size()));
    if (filter_.covered()) filter_.add(rec_slot_.size() - 1, folded);
}

void Tree::index_names() {
    if (names_.capacity() > names_.size() + names_.size() / 8) names_.shrink_to_fit();
    filter_.clear();
    if (rec_slot_.size() < kFilterFrom) return;
    const std::size_t records = rec_slot_.size();
    // Superblocks are independent words of the filter: they are filled in parallel, each thread
    // a run of them. Neighbouring superblocks share the cache lines of every row, so a run holds
    // whole lines: threads that wrote into one line would take it from each other on every
    // write, and one thread's run keeps the lines it writes in its cache.
    filter_.resize(records);
    const std::size_t supers = (records + NameFilter::kSuper - 1) / NameFilter::kSuper;
    constexpr std::size_t kLine = 64 / sizeof(std::uint64_t);
    const std::size_t lines = (supers + kLine - 1) / kLine;
    const std::size_t parts = std::min<std::size_t>(lines, search_threads());
    const std::size_t run = parts ? (lines + parts - 1) / parts * kLine : 0;
    run_scoped(parts, [&](std::size_t part) {
        const std::size_t first = std::min(records, part * run * NameFilter::kSuper);
        const std::size_t last = std::min(records, (part + 1) * run * NameFilter::kSuper);
        for (std::size_t r = first; r < last; ++r)
            if (record_valid(r)) filter_.mark(r, record(r));
    });
}

void Tree::reserve(std::size_t nodes, std::size_t name_bytes, std::size_t folded_bytes, std::size_t folders) {
    nodes_.reserve(nodes_.size() + nodes);
    lists_.reserve(lists_.size() + folders);
    rec_slot_.reserve(rec_slot_.size() + nodes);
    rec_at_.reserve(rec_at_.size() + nodes);
    names_.reserve(names_.size() + name_bytes);
    folded_.reserve(folded_.size() + folded_bytes + nodes);
}

StoredName stored_form(std::string_view name, std::string_view folded, std::string& edit) {
    const std::string_view keep = name.substr(0, std::min<std::size_t>(name.size(), 0xFFFF));
    if (keep.size() == name.size() && name_edit(name, folded, edit)) return {edit, true};
    return {keep, false};
}

void count_name_bytes(std::string_view folded, std::uint64_t (&names_with)[256]) {
    bool seen[256] = {};
    for (char c : folded) {
        auto b = static_cast<unsigned char>(c);
        names_with[b] += !seen[b];
        seen[b] = true;
    }
}

void Tree::add_name_counts(const std::uint64_t (&names_with)[256]) {
    for (std::size_t b = 0; b < 256; ++b) byte_names_[b] += names_with[b];
}

std::uint32_t Tree::add(const Fresh& f) {
    thread_local std::string edit;
    const std::uint32_t slot = add_stored(f, stored_form(f.name, f.folded, edit));
    count_bytes(f.folded, 1);
    return slot;
}

std::uint32_t Tree::add_stored(const Fresh& f, StoredName stored) {
    std::uint32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
        drop_kids(slot);
    } else {
        if (nodes_.size() > 0xFFFFFFFFull) too_large();
        slot = static_cast<std::uint32_t>(nodes_.size());
        nodes_.emplace_back();
    }
    Node& n = nodes_[slot];
    n.size = f.size;
    n.mtime = f.mtime;
    n.birth = f.birth;
    n.parent = f.parent;
    n.attrs = f.attrs;
    n.state = f.state;
    n.flags = static_cast<std::uint8_t>(Node::kLive | (f.is_dir ? Node::kDir : 0) | (stored.edited ? Node::kEdited : 0));
    n.name_len = static_cast<std::uint16_t>(stored.bytes.size());
    if (names_.size() + n.name_len > 0xFFFFFFFFull) too_large();
    n.name_at = static_cast<std::uint32_t>(names_.size());
    names_.append(stored.bytes);
    append_record(slot, f.folded);
    if (f.is_dir)
        ++live_dirs_;
    else
        ++live_files_;
    kids_mut(f.parent).push_back(slot);
    return slot;
}

void Tree::remove(std::uint32_t slot) {
    if (slot == 0 || !nodes_[slot].live()) return;
    if (nodes_[nodes_[slot].parent].kids != Node::kNoRecord) std::erase(lists_[nodes_[nodes_[slot].parent].kids], slot);
    std::vector<std::uint32_t> stack{slot};
    while (!stack.empty()) {
        std::uint32_t s = stack.back();
        stack.pop_back();
        for (std::uint32_t c : children(s)) stack.push_back(c);
        drop_kids(s);
        Node& n = nodes_[s];
        dead_bytes_ += n.name_len + folded(s).size() + 1;
        if (n.rec != Node::kNoRecord) rec_slot_[n.rec] = 0;
        count_bytes(folded(s), -1);
        if (n.is_dir())
            --live_dirs_;
        else
            --live_files_;
        n = Node{};
        free_.push_back(s);
    }
}

void Tree::maybe_compact() {
    std::uint64_t held = names_.size() + folded_.size();
    if (dead_bytes_ < (std::uint64_t{1} << 20) || dead_bytes_ * 2 < held) {
        if (!filter_.covered() && rec_slot_.size() >= kFilterFrom) index_names();  // grew by refreshes
        return;
    }
    std::string names, folded;
    names.reserve(names_.size() - std::min<std::uint64_t>(names_.size(), dead_bytes_ / 2));
    std::vector<std::uint32_t> at{0};
    std::vector<std::uint32_t> slots;
    for (std::uint32_t s = 1; s < nodes_.size(); ++s) {
        Node& n = nodes_[s];
        if (!n.live()) continue;
        std::string_view f = this->folded(s);
        folded.append(f);
        folded.push_back('\0');
        const auto name_at = static_cast<std::uint32_t>(names.size());
        names.append(stored(s));
        n.name_at = name_at;
        n.rec = static_cast<std::uint32_t>(slots.size());
        slots.push_back(s);
        at.push_back(static_cast<std::uint32_t>(folded.size()));
    }
    names_ = std::move(names);
    folded_ = std::move(folded);
    rec_at_ = std::move(at);
    rec_slot_ = std::move(slots);
    dead_bytes_ = 0;
    index_names();
}

std::string Tree::rel_from(std::uint32_t slot, std::uint32_t stop) const {
    if (slot == 0 || slot == stop) return {};
    std::uint32_t parts[64];
    std::vector<std::uint32_t> deep;
    std::size_t count = 0, bytes = 0;
    std::uint32_t cur = slot;
    for (;;) {
        if (count < std::size(parts))
            parts[count] = cur;
        else
            deep.push_back(cur);
        ++count;
        bytes += nodes_[cur].name_len + 8;
        std::uint32_t p = nodes_[cur].parent;
        if (p == stop || p == 0) break;
        cur = p;
    }
    std::string out;
    out.reserve(bytes);
    for (std::size_t k = count; k-- > 0;) {
        if (k + 1 != count) out.push_back('/');
        append_name(out, k < std::size(parts) ? parts[k] : deep[k - std::size(parts)]);
    }
    return out;
}

std::string Tree::path_of(std::uint32_t slot) const {
    if (slot == 0) return base;
    std::string out = base;
    if (out.empty() || out.back() != '/') out.push_back('/');
    out += rel_from(slot, 0);
    return out;
}

namespace {

// Greek sigma is the one letter whose lower case depends on its place in the word, so two names
// can be equal in lower case but not folded ("ΑΣ" and "ας"): such parts are compared with every
// sibling.
bool has_sigma(std::string_view s) {
    return s.find("\xCE\xA3") != std::string_view::npos || s.find("\xCF\x82") != std::string_view::npos ||
           s.find("\xCF\x83") != std::string_view::npos;
}

}  // namespace

std::optional<std::uint32_t> Tree::child_named(std::uint32_t folder, std::string_view part) const {
    std::span<const std::uint32_t> kids = children(folder);
    if (has_sigma(part)) {
        for (std::uint32_t c : kids)
            if (name(c) == part) return c;
        std::string lower = unicode_text::lower(part);
        for (std::uint32_t c : kids)
            if (unicode_text::lower(name(c)) == lower) return c;
        return std::nullopt;
    }
    // Siblings are kept in folded order, and names equal byte for byte or in lower case are
    // equal folded: only the run of siblings with the part's folded key is compared.
    const std::string key = fold(part);
    auto before = [&](std::uint32_t c, const std::string& k) { return compare_names(folded(c), {}, k, {}) < 0; };
    auto after = [&](const std::string& k, std::uint32_t c) { return compare_names(k, {}, folded(c), {}) < 0; };
    auto lo = std::lower_bound(kids.begin(), kids.end(), key, before);
    auto hi = std::upper_bound(lo, kids.end(), key, after);
    for (auto it = lo; it != hi; ++it)
        if (name(*it) == part) return *it;
    if (lo == hi) return std::nullopt;
    std::string lower = unicode_text::lower(part);
    for (auto it = lo; it != hi; ++it)
        if (unicode_text::lower(name(*it)) == lower) return *it;
    return std::nullopt;
}

std::optional<std::uint32_t> Tree::find_from(std::uint32_t start, std::string_view path) const {
    std::uint32_t cur = start;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view part = path.substr(i, j - i);
        i = j + 1;
        if (part.empty()) continue;
        auto hit = child_named(cur, part);
        if (!hit) return std::nullopt;
        cur = *hit;
    }
    return cur;
}

std::optional<std::uint32_t> Tree::owner(std::uint32_t slot, const std::function<bool(std::uint32_t)>& is_start) const {
    if (slot == 0) return std::nullopt;
    std::uint32_t cur = nodes_[slot].parent;
    for (;;) {
        if (is_start(cur)) return cur;
        if (cur == 0) return std::nullopt;
        cur = nodes_[cur].parent;
    }
}

Tree::Decided Tree::decide(const fsops::Listed& e, std::uint32_t parent) const {
    if (!e.is_dir) return Decided{fold(e.name)};
    return decide_in(*scope_rules, parent == 0 ? std::string() : rel_from(parent, 0), nodes_[parent].state, e);
}

Tree::Decided Tree::decide_in(const scope::Scope& rules, const std::string& parent_rel, std::uint8_t parent_state,
                              const fsops::Listed& e) {
    Decided d;
    d.folded = fold(e.name);
    if (!e.is_dir) return d;
    std::string path = parent_rel.empty() ? e.name : parent_rel + "/" + e.name;
    auto dec = rules.dir(path, e.name, e.attributes, parent_state & 1);
    d.state = !dec.out ? 0 : (dec.enter ? 3 : 1);
    d.descend = dec.enter && !(e.attributes & kRecallOnOpen);
    return d;
}

namespace {
std::string child_path(const std::string& folder, const std::string& name) {
    std::string out = folder;
    if (out.empty() || out.back() != '/') out.push_back('/');
    out += name;
    return out;
}
std::string child_rel(const std::string& rel, const std::string& name) { return rel.empty() ? name : rel + "/" + name; }
}  // namespace

std::unordered_map<std::string, KnownChild> Tree::known_children(std::uint32_t folder) const {
    std::unordered_map<std::string, KnownChild> out;
    out.reserve(children(folder).size());
    for (std::uint32_t c : children(folder)) {
        const Node& n = nodes_[c];
        out.emplace(std::string(name(c)), KnownChild{n.is_dir(), (n.attrs & kRecallOnOpen) != 0, n.state});
    }
    return out;
}

void Tree::read_ahead(const scope::Scope& rules, const std::string& path, const std::string& rel, std::uint8_t state,
                      const std::vector<fsops::Listed>& listing,
                      const std::unordered_map<std::string, KnownChild>& known, const fsops::AttributeReader& reader,
                      ReadAhead& out) {
    struct Folder {
        std::string path, rel;
        std::uint8_t state;
    };
    std::vector<Folder> stack;
    for (const auto& e : listing) {
        if (!e.is_dir) continue;
        auto k = known.find(e.name);
        if (k != known.end() && k->second.is_dir) {
            // A kept folder is read again only when it was a placeholder and no longer is.
            if (k->second.placeholder && !(e.attributes & kRecallOnOpen) && k->second.state != 1)
                stack.push_back({child_path(path, e.name), child_rel(rel, e.name), k->second.state});
            continue;
        }
        Decided d = decide_in(rules, rel, state, e);
        if (d.descend) stack.push_back({child_path(path, e.name), child_rel(rel, e.name), d.state});
    }
    // The same walk as `fill`'s: every folder listed once, its subfolders by the same decision.
    while (!stack.empty()) {
        Folder f = std::move(stack.back());
        stack.pop_back();
        if (out.count(f.path)) continue;
        auto listed = fsops::list_dir(f.path, reader);
        if (!listed) continue;
        for (const auto& e : *listed) {
            if (!e.is_dir) continue;
            Decided d = decide_in(rules, f.rel, f.state, e);
            if (d.descend) stack.push_back({child_path(f.path, e.name), child_rel(f.rel, e.name), d.state});
        }
        out.emplace(std::move(f.path), std::move(*listed));
    }
}

std::uint32_t Tree::add_listed(const fsops::Listed& e, const Decided& d, std::uint32_t parent) {
    Fresh f;
    f.name = e.name;
    f.folded = d.folded;
    f.size = e.size;
    f.mtime = e.mtime_ms;
    f.birth = e.birthtime_ms;
    f.parent = parent;
    f.attrs = e.attributes;
    f.state = d.state;
    f.is_dir = e.is_dir;
    return add(f);
}

bool Tree::refresh_dir(std::uint32_t folder, const std::vector<fsops::Listed>& listing,
                       const fsops::AttributeReader& reader, const ReadAhead* ahead) {
    const std::vector<std::uint32_t> original(children(folder).begin(), children(folder).end());
    std::unordered_map<std::string, std::uint32_t> current;
    current.reserve(original.size());
    for (std::uint32_t c : original) current.emplace(std::string(name(c)), c);
    std::unordered_set<std::uint32_t> kept;
    bool changed = false;

    for (const auto& e : listing) {
        if (auto it = current.find(e.name); it != current.end()) {
            std::uint32_t s = it->second;
            current.erase(it);
            Node& n = nodes_[s];
            if (n.is_dir() == e.is_dir) {
                kept.insert(s);
                bool was_placeholder = n.attrs & kRecallOnOpen;
                if (n.size != e.size || n.mtime != e.mtime_ms || n.birth != e.birthtime_ms || n.attrs != e.attributes) {
                    n.size = e.size;
                    n.mtime = e.mtime_ms;
                    n.birth = e.birthtime_ms;
                    n.attrs = e.attributes;
                    changed = true;
                }
                if (n.is_dir() && was_placeholder && !(n.attrs & kRecallOnOpen) && n.state != 1) fill(s, reader, ahead);
                continue;
            }
            remove(s);  // a file became a folder or the other way round: handled as new
        }
        Decided d = decide(e, folder);
        std::uint32_t s = add_listed(e, d, folder);
        auto& kids = kids_mut(folder);
        kids.pop_back();
        auto pos = std::lower_bound(kids.begin(), kids.end(), s,
                                    [&](std::uint32_t a, std::uint32_t b) { return by_name(*this, a, b) < 0; });
        kids.insert(pos, s);
        kept.insert(s);
        if (d.descend) fill(s, reader, ahead);
        changed = true;
    }
    // Entries that vanished; a slot reused by a node added meanwhile is no longer the old one.
    for (std::uint32_t c : original) {
        if (kept.count(c) || !nodes_[c].live() || nodes_[c].parent != folder) continue;
        remove(c);
        changed = true;
    }
    return changed;
}

void Tree::fill(std::uint32_t slot, const fsops::AttributeReader& reader, const ReadAhead* ahead) {
    std::vector<std::uint32_t> stack{slot}, seen;
    while (!stack.empty()) {
        std::uint32_t f = stack.back();
        stack.pop_back();
        seen.push_back(f);
        const std::string path = path_of(f);
        const std::vector<fsops::Listed>* entries = nullptr;
        fsops::Result<std::vector<fsops::Listed>> listing = std::vector<fsops::Listed>{};
        if (ahead)
            if (auto it = ahead->find(path); it != ahead->end()) entries = &it->second;
        if (!entries) {
            listing = fsops::list_dir(path, reader);
            if (!listing) continue;
            entries = &*listing;
        }
        for (const auto& e : *entries) {
            Decided d = decide(e, f);
            std::uint32_t s = add_listed(e, d, f);
            if (d.descend) stack.push_back(s);
        }
    }
    for (std::uint32_t f : seen) sort_children(f);
}

void Tree::sort_children(std::uint32_t slot) {
    if (nodes_[slot].kids == Node::kNoRecord) return;
    auto& kids = lists_[nodes_[slot].kids];
    if (kids.size() < 2) return;
    std::sort(kids.begin(), kids.end(), [&](std::uint32_t a, std::uint32_t b) { return by_name(*this, a, b) < 0; });
}

void Tree::sort_unsorted() {
    auto less = [&](std::uint32_t a, std::uint32_t b) { return by_name(*this, a, b) < 0; };
    for (auto& kids : lists_)
        if (!std::is_sorted(kids.begin(), kids.end(), less)) std::sort(kids.begin(), kids.end(), less);
}

void Tree::sort_all() {
    const std::size_t lists = lists_.size();
    const std::size_t parts = std::min<std::size_t>(lists, search_threads());
    const std::size_t chunk = parts ? (lists + parts - 1) / parts : 0;
    run_scoped(parts, [&](std::size_t part) {
        for (std::size_t s = part * chunk; s < std::min(lists, (part + 1) * chunk); ++s) {
            auto& kids = lists_[s];
            if (kids.size() > 1)
                std::sort(kids.begin(), kids.end(), [&](std::uint32_t a, std::uint32_t b) { return by_name(*this, a, b) < 0; });
        }
    });
    fit_children();
}

void Tree::reserve_children(std::uint32_t slot, std::size_t more) {
    if (more == 0) return;
    auto& kids = kids_mut(slot);
    kids.reserve(kids.size() + more);
}

void Tree::fit_children() {
    // On the calling thread: a list copied on a short-lived thread would land in that thread's
    // malloc arena, among the freed memory of a build, and keep its pages from being returned.
    for (auto& kids : lists_)
        if (kids.capacity() > kids.size()) kids.shrink_to_fit();
    if (lists_.capacity() > lists_.size() + lists_.size() / 8) lists_.shrink_to_fit();
}

std::size_t Tree::memory_bytes() const {
    std::size_t b = sizeof(Tree) + base.capacity();
    b += nodes_.capacity() * sizeof(Node);
    b += lists_.capacity() * sizeof(std::vector<std::uint32_t>) + free_lists_.capacity() * sizeof(std::uint32_t);
    for (const auto& c : lists_) b += c.capacity() * sizeof(std::uint32_t);
    b += free_.capacity() * sizeof(std::uint32_t);
    b += names_.capacity() + folded_.capacity();
    b += rec_at_.capacity() * sizeof(std::uint32_t) + rec_slot_.capacity() * sizeof(std::uint32_t);
    b += filter_.memory_bytes();
    return b;
}

// ---------------------------------------------------------------------------------------------

Item item(std::string root_id, const Tree& tree, std::uint32_t slot, std::string rel) {
    const Node& n = tree.node(slot);
    Item it;
    it.root_id = std::move(root_id);
    it.rel = std::move(rel);
    it.name = std::string(tree.name(slot));
    it.folder = n.is_dir();
    it.size = n.size;
    it.mtime_ms = n.mtime;
    it.cloud = fsops::cloud_of(n.attrs);
    if (it.folder) it.count = static_cast<std::uint32_t>(std::min<std::size_t>(tree.children(slot).size(), 0xFFFFFFFFu));
    return it;
}

}  // namespace drovanta_projects::index
