// The index file "file-index.bin": the trees of the ready places between runs.
//
// Little-endian throughout. Header: the magic "DVINDEX2" (the only version mark) and the number
// of place sections (u32). A section: place id and base path (u32 length and UTF-8 bytes each),
// the node count N (u32, the place folder included) and N − 1 node records in depth-first
// pre-order: parent position u32, flags u8 (state << 1 | is_dir), attrs u32, size u64, mtime u64,
// birth u64, name length u16 and the name. Parents always precede their children, so a reader
// adds nodes in slot order without searching; every damage makes the whole file count as absent.
#include <cstring>

#include "fsops/fsops.h"
#include "i18n.h"
#include "index/index.h"
#include "index/codec.h"

namespace drovanta_projects::index {

namespace {

constexpr std::string_view kMagic = "DVINDEX2";
constexpr std::size_t kRecord = 35;

template <class T>
void put(std::string& out, T v) {
    char b[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
    out.append(b, sizeof(T));
}

void put_text(std::string& out, std::string_view text) {
    std::string valid = fsops::utf8_lossy(text);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(valid.size()));
    out += valid;
}

fsops::Error incomplete() { return fsops::own_error(i18n::tr("Index-Datei unvollständig", "Index file incomplete")); }
fsops::Error damaged() { return fsops::own_error(i18n::tr("Index-Datei beschädigt", "Index file damaged")); }

// Reads the file's bytes front to back; every read past the end is the incomplete error.
class Reader {
public:
    explicit Reader(std::string_view bytes) : b_(bytes) {}
    std::size_t left() const { return b_.size() - at_; }

    template <class T>
    bool get(T& v) {
        if (left() < sizeof(T)) return false;
        std::uint64_t x = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            x |= static_cast<std::uint64_t>(static_cast<unsigned char>(b_[at_ + i])) << (8 * i);
        v = static_cast<T>(x);
        at_ += sizeof(T);
        return true;
    }
    // The next `n` bytes as UTF-8 text.
    fsops::Result<std::string_view> string(std::size_t n) {
        if (left() < n) return incomplete();
        std::string_view s = b_.substr(at_, n);
        at_ += n;
        if (auto fault = fsops::utf8_fault(s)) return fsops::os_error(EINVAL);
        return s;
    }

private:
    std::string_view b_;
    std::size_t at_ = 0;
};

}  // namespace

std::string encode(const std::vector<std::pair<std::string, const Tree*>>& places) {
    std::string out;
    out.reserve(1 << 20);
    out += kMagic;
    put<std::uint32_t>(out, static_cast<std::uint32_t>(places.size()));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
    for (const auto& [id, tree] : places) {
        put_text(out, id);
        put_text(out, tree->base);
        std::size_t count_at = out.size();
        put<std::uint32_t>(out, 0);
        std::uint32_t next = 0;
        stack.assign(1, {0, 0});
        while (!stack.empty()) {
            auto [slot, parent_pos] = stack.back();
            stack.pop_back();
            std::uint32_t pos = next++;
            if (slot != 0) {
                const Node& n = tree->node(slot);
                const NameText name = tree->name(slot);
                put<std::uint32_t>(out, parent_pos);
                put<std::uint8_t>(out, static_cast<std::uint8_t>((n.state << 1) | (n.is_dir() ? 1 : 0)));
                put<std::uint32_t>(out, n.attrs);
                put<std::uint64_t>(out, n.size);
                put<std::uint64_t>(out, n.mtime);
                put<std::uint64_t>(out, n.birth);
                put<std::uint16_t>(out, static_cast<std::uint16_t>(name.size()));
                out += name.view();
            }
            auto kids = tree->children(slot);
            for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(*it, pos);
        }
        for (std::size_t i = 0; i < 4; ++i) out[count_at + i] = static_cast<char>((next >> (8 * i)) & 0xFF);
    }
    return out;
}

fsops::Result<std::vector<std::pair<std::string, Tree>>> decode(std::string_view bytes) {
    if (bytes.size() < 8) return incomplete();
    if (bytes.substr(0, 8) != kMagic) return fsops::own_error(i18n::tr("keine Index-Datei", "no index file"));
    if (bytes.size() < 12) return incomplete();
    Reader r(bytes.substr(8));
    std::uint32_t places = 0;
    r.get(places);
    std::vector<std::pair<std::string, Tree>> out;
    for (std::uint32_t p = 0; p < places; ++p) {
        std::uint32_t len = 0;
        if (!r.get(len)) return incomplete();
        auto id = r.string(len);
        if (!id) return id.error();
        if (!r.get(len)) return incomplete();
        auto base = r.string(len);
        if (!base) return base.error();
        Tree tree = Tree::scoped(std::string(*base), std::make_shared<const scope::Scope>());
        std::uint32_t count = 0;
        if (!r.get(count)) return incomplete();
        if (count >= 2) {
            std::size_t records = std::min<std::size_t>(count - 1, r.left() / kRecord);
            std::size_t text = r.left() - records * kRecord;
            tree.reserve(records, text / 2, text);  // most names are kept as short edits
            for (std::uint32_t i = 1; i < count; ++i) {
                std::uint32_t parent = 0, attrs = 0;
                std::uint8_t flags = 0;
                std::uint64_t size = 0, mtime = 0, birth = 0;
                std::uint16_t name_len = 0;
                if (!(r.get(parent) && r.get(flags) && r.get(attrs) && r.get(size) && r.get(mtime) && r.get(birth) &&
                      r.get(name_len)))
                    return incomplete();
                if (parent >= tree.slots()) return damaged();
                auto name = r.string(name_len);
                if (!name) return name.error();
                std::string folded = fold(*name);
                Fresh f;
                f.name = *name;
                f.folded = folded;
                f.size = size;
                f.mtime = mtime;
                f.birth = birth;
                f.parent = parent;
                f.attrs = attrs;
                f.state = static_cast<std::uint8_t>(flags >> 1);
                f.is_dir = flags & 1;
                tree.add(f);
            }
        }
        // Look-ups bisect the children lists: a file written in another order is put right.
        tree.sort_unsorted();
        tree.fit_children();
        tree.index_names();
        out.emplace_back(std::string(*id), std::move(tree));
    }
    return out;
}

}  // namespace drovanta_projects::index
