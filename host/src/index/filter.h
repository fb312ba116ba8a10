// The name search's prefilter: for every block of 32 search records, which hashed trigrams and
// bytes their folded names hold. A query asks for the blocks that hold every trigram of its
// terms (or every byte, for the fuzzy pass) and scores the records of those blocks only.
//
// The bits are kept per hash as rows over "superblocks" of 64 blocks, one 64-bit word each, so a
// query reads one word per hash and superblock and ANDs them. Removed records keep their bits
// (the filter only ever answers too many blocks, never too few); compacting the records makes
// it anew. About 8 bytes per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace drovanta_projects::index {

class NameFilter {
public:
    static constexpr std::size_t kBlock = 32;                 // records per block
    static constexpr std::size_t kSuper = 64 * kBlock;        // records per superblock
    static constexpr unsigned kHashBits = 11;
    static constexpr std::size_t kHashes = std::size_t{1} << kHashBits;

    // The hashes a record must hold for `term` to occur in it as a substring (its trigrams;
    // none for terms of fewer than 3 bytes) or as a subsequence (its bytes), appended to `out`.
    static void substring_keys(std::string_view term, std::vector<std::uint16_t>& out);
    static void subsequence_keys(std::string_view seq, std::vector<std::uint16_t>& out);

    // Sets the bits of record `rec` (records come in ascending order, gaps allowed).
    void add(std::size_t rec, std::string_view folded);
    // Makes room for records [0, records), all without bits; then `mark` sets the bits of
    // one, and calls for records of different superblocks may run at the same time.
    void resize(std::size_t records);
    void mark(std::size_t rec, std::string_view folded);
    void clear();
    std::size_t covered() const { return covered_; }
    std::size_t memory_bytes() const { return rows_.capacity() * sizeof(std::uint64_t); }

    // The blocks whose bits hold every key, in ascending order, among the blocks of records
    // [0, covered()).
    std::vector<std::uint32_t> blocks(const std::vector<std::uint16_t>& keys) const;

private:
    void grow(std::size_t supers);

    std::vector<std::uint64_t> rows_;  // rows_[hash * cap_ + superblock]
    std::size_t cap_ = 0;              // superblocks each row has room for
    std::size_t covered_ = 0;          // records below this one are in the filter
};

}  // namespace drovanta_projects::index
