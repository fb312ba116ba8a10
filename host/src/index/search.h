// The scoring of the name search: one name against the query terms, and the bounded heap of
// the best hits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drovanta_projects::index {

// One hit in a bounded collection. `operator<` puts the better hit first: higher score, then the
// earlier place, then the lower slot; a max-heap over it keeps the worst kept hit on top.
struct Ranked {
    std::uint32_t score = 0;
    std::uint64_t place = 0;
    std::uint32_t slot = 0;
    bool operator<(const Ranked& o) const {
        if (score != o.score) return score > o.score;
        if (place != o.place) return place < o.place;
        return slot < o.slot;
    }
};
// Adds `hit` to the heap, which keeps at most `limit` hits: when it is full, only a hit with a
// strictly higher score than the worst kept one gets in (and that one leaves).
void top_k(std::vector<Ranked>& heap, const Ranked& hit, std::size_t limit);

// The score of a folded name against the query terms; 0 is no match. Every term as a substring
// gives 200 or more per term plus a length bonus; otherwise, with `fuzzy`, the terms' bytes as a
// subsequence give at most 150.
std::uint32_t score(std::string_view folded, std::span<const std::string> terms, bool fuzzy);

}  // namespace drovanta_projects::index
