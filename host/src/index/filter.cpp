#include "index/filter.h"

#include <algorithm>

namespace drovanta_projects::index {

namespace {

std::uint16_t hash_of(std::uint32_t key) {
    return static_cast<std::uint16_t>((key * 0x9E3779B1u) >> (32 - NameFilter::kHashBits));
}

std::uint16_t trigram(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[k])); };
    return hash_of((b(i) << 16) | (b(i + 1) << 8) | b(i + 2));
}

std::uint16_t byte(char c) { return hash_of(0x1000000u | static_cast<unsigned char>(c)); }

void settle(std::vector<std::uint16_t>& keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

}  // namespace

void NameFilter::substring_keys(std::string_view term, std::vector<std::uint16_t>& out) {
    for (std::size_t i = 0; i + 3 <= term.size(); ++i) out.push_back(trigram(term, i));
    settle(out);
}

void NameFilter::subsequence_keys(std::string_view seq, std::vector<std::uint16_t>& out) {
    for (char c : seq) out.push_back(byte(c));
    settle(out);
}

void NameFilter::grow(std::size_t supers) {
    // Rows grow by an eighth: the filter of a large tree is big, and refreshes add few names.
    std::size_t cap = std::max<std::size_t>(supers, cap_ + cap_ / 8 + 1);
    std::vector<std::uint64_t> rows(kHashes * cap);
    for (std::size_t h = 0; h < kHashes && cap_; ++h)
        std::copy_n(rows_.begin() + static_cast<std::ptrdiff_t>(h * cap_), cap_, rows.begin() + static_cast<std::ptrdiff_t>(h * cap));
    rows_ = std::move(rows);
    cap_ = cap;
}

void NameFilter::add(std::size_t rec, std::string_view folded) {
    resize(rec + 1);
    mark(rec, folded);
}

void NameFilter::resize(std::size_t records) {
    if (records <= covered_) return;
    const std::size_t supers = (records + kSuper - 1) / kSuper;
    if (supers > cap_) grow(supers);
    covered_ = records;
}

void NameFilter::mark(std::size_t rec, std::string_view folded) {
    const std::size_t super = rec / kSuper;
    const std::uint64_t bit = std::uint64_t{1} << ((rec % kSuper) / kBlock);
    std::uint64_t* col = rows_.data() + super;
    for (std::size_t i = 0; i + 3 <= folded.size(); ++i) col[trigram(folded, i) * cap_] |= bit;
    for (char c : folded) col[byte(c) * cap_] |= bit;
}

void NameFilter::clear() {
    std::vector<std::uint64_t>().swap(rows_);
    cap_ = 0;
    covered_ = 0;
}

std::vector<std::uint32_t> NameFilter::blocks(const std::vector<std::uint16_t>& keys) const {
    std::vector<std::uint32_t> out;
    const std::size_t supers = (covered_ + kSuper - 1) / kSuper;
    if (supers == 0) return out;
    std::vector<std::uint64_t> mask(supers, ~std::uint64_t{0});
    for (std::uint16_t k : keys) {
        const std::uint64_t* row = rows_.data() + static_cast<std::size_t>(k) * cap_;
        for (std::size_t s = 0; s < supers; ++s) mask[s] &= row[s];
    }
    const std::size_t blocks = (covered_ + kBlock - 1) / kBlock;
    for (std::size_t s = 0; s < supers; ++s) {
        for (std::uint64_t m = mask[s]; m; m &= m - 1) {
            auto b = static_cast<std::uint32_t>(s * 64 + static_cast<std::size_t>(__builtin_ctzll(m)));
            if (b < blocks) out.push_back(b);
        }
    }
    return out;
}

}  // namespace drovanta_projects::index
