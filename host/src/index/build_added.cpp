// The added-file detection: the files of a rebuilt tree that the tree before it did not hold.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include "applog.h"
#include "fsops/beneath.h"
#include "fsops/fd.h"
#include "fsops/paths.h"
#include "index/index.h"
#include "index/build.h"
#include "index/codec.h"
#include "index/pool.h"

namespace drovanta_projects::index {

namespace {

// One share of the added-file detection: both trees are walked together, folder by folder,
// instead of keying every file by its whole folded path. A folder of `now` goes with every
// folder of `before` below the folders that went with its parent and has its folded name (names
// that differ in case or accents share it), and a counting file is added when none of those
// holds a counting file of its folded name. Children are matched by plain byte order of their
// folded names.
class AddedWalk {
public:
    struct Pair {
        std::uint32_t now;
        std::vector<std::uint32_t> before;
    };

    AddedWalk(const Tree& before, const Tree& now) : before_(before), now_(now) {}

    // Matches the children of one pair of folders; the pairs of their sub-folders go to `more`.
    void step(const Pair& p, std::vector<Pair>& more) {
        old_kids_.clear();
        new_kids_.clear();
        for (std::uint32_t b : p.before)
            for (std::uint32_t c : before_.children(b)) old_kids_.push_back({before_.folded(c), c});
        for (std::uint32_t c : now_.children(p.now)) new_kids_.push_back({now_.folded(c), c});
        std::sort(old_kids_.begin(), old_kids_.end());
        std::sort(new_kids_.begin(), new_kids_.end());
        std::size_t lo = 0;
        for (const Keyed& k : new_kids_) {
            while (lo < old_kids_.size() && old_kids_[lo].folded < k.folded) ++lo;
            std::size_t hi = lo;
            while (hi < old_kids_.size() && old_kids_[hi].folded == k.folded) ++hi;
            if (now_.node(k.slot).is_dir()) {
                Pair sub{k.slot, {}};
                for (std::size_t i = lo; i < hi; ++i)
                    if (before_.node(old_kids_[i].slot).is_dir()) sub.before.push_back(old_kids_[i].slot);
                more.push_back(std::move(sub));
                continue;
            }
            if (!counting(now_, k.slot)) continue;
            bool known = false;
            for (std::size_t i = lo; i < hi && !known; ++i) known = counting(before_, old_kids_[i].slot);
            if (!known) added.push_back(k.slot);
        }
    }

    // Walks the whole subtree below a pair.
    void below(Pair p) {
        std::vector<Pair> stack{std::move(p)};
        while (!stack.empty()) {
            Pair top = std::move(stack.back());
            stack.pop_back();
            step(top, stack);
        }
    }

    std::vector<std::uint32_t> added;

private:
    struct Keyed {
        std::string_view folded;
        std::uint32_t slot;
        bool operator<(const Keyed& o) const { return folded < o.folded; }
    };

    // Whether a name is an executable's depends on its extension alone: each extension is asked
    // once (the test lower-cases it, which costs more than the rest of the walk), and names are
    // made in one buffer.
    bool counting(const Tree& t, std::uint32_t s) {
        const Node& n = t.node(s);
        if (n.is_dir() || (t.node(n.parent).state & 1)) return false;
        name_.clear();
        t.append_name(name_, s);
        const std::size_t dot = name_.rfind('.');
        if (dot == std::string::npos) return !scope::executable(name_);
        ext_.assign(name_, dot + 1);
        auto it = executable_ext_.find(ext_);
        if (it == executable_ext_.end()) it = executable_ext_.emplace(ext_, scope::executable(name_)).first;
        return !it->second;
    }

    const Tree& before_;
    const Tree& now_;
    std::vector<Keyed> old_kids_, new_kids_;
    std::unordered_map<std::string, bool> executable_ext_;
    std::string name_, ext_;
};

}  // namespace

std::vector<std::string> added_files(const Tree& before, const Tree& now, std::size_t limit) {
    // The first levels are matched here until there are a few pairs of folders per worker; the
    // workers (as many as a build walks with, at this thread's priority) take the subtrees
    // below those pairs one by one.
    const unsigned workers = build_workers(std::thread::hardware_concurrency());
    AddedWalk top(before, now);
    std::vector<AddedWalk::Pair> frontier{{0, {0}}}, next;
    for (int level = 0;; ++level) {
        next.clear();
        for (const auto& p : frontier) top.step(p, next);
        if (level == 2 || next.size() >= 4u * workers || next.empty()) break;
        frontier.swap(next);
    }
    std::vector<std::uint32_t> added = std::move(top.added);
    if (!next.empty()) {
        std::vector<std::vector<std::uint32_t>> found(std::min<std::size_t>(workers, next.size()));
        std::atomic<std::size_t> claimed{0};
        run_scoped(found.size(), [&](std::size_t part) {
            AddedWalk walk(before, now);
            for (std::size_t i; (i = claimed.fetch_add(1)) < next.size();) walk.below(std::move(next[i]));
            found[part] = std::move(walk.added);
        });
        for (const auto& f : found) added.insert(added.end(), f.begin(), f.end());
    }
    std::sort(added.begin(), added.end());
    if (added.size() > limit) added.resize(limit);
    std::vector<std::string> out;
    out.reserve(added.size());
    for (std::uint32_t s : added) out.push_back(now.rel_from(s, 0));
    return out;
}

}  // namespace drovanta_projects::index
