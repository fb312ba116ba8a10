// The adaptive arithmetic coding of LAZ files (the LASzip coder): the probability models that
// encoder and decoder share, the decoder, and the integer decompressor built on it. The models
// must update exactly as the writer's did, bit for bit, or every following symbol is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <vector>

namespace preview::points::laz {

inline constexpr std::uint32_t kMinLength = 0x01000000u;
inline constexpr std::uint32_t kMaxLength = 0xFFFFFFFFu;
inline constexpr unsigned kBitLengthShift = 13;
inline constexpr std::uint32_t kBitMaxCount = 1u << kBitLengthShift;
inline constexpr unsigned kSymbolLengthShift = 15;
inline constexpr std::uint32_t kSymbolMaxCount = 1u << kSymbolLengthShift;

// A two-symbol model.
struct BitModel {
    std::uint32_t bit_0_count = 1;
    std::uint32_t bit_count = 2;
    std::uint32_t bit_0_prob = 1u << (kBitLengthShift - 1);
    std::uint32_t update_cycle = 4;
    std::uint32_t bits_until_update = 4;

    void init() { *this = BitModel{}; }
    void update();
};

// A model of 2 … 2048 symbols. Decoding searches the cumulative distribution directly, which
// finds the same symbol as a lookup table would.
struct SymbolModel {
    explicit SymbolModel(std::uint32_t symbols = 2);
    void init();
    void update();

    std::uint32_t symbols;
    std::uint32_t last_symbol;
    std::uint32_t total_count = 0;
    std::uint32_t update_cycle = 0;
    std::uint32_t symbols_until_update = 0;
    std::vector<std::uint32_t> distribution;
    std::vector<std::uint32_t> symbol_count;
};

// Decodes from a byte range, or from a stream up to a limit (read in small blocks, so a hostile
// length costs no memory). Reading past the end gives zero bytes and marks the decoder
// `overrun`, so a cut-short stream is noticed instead of read out of bounds.
class Decoder {
public:
    Decoder(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}
    Decoder(std::istream& in, std::uint64_t limit) : in_(&in), left_(limit) {}
    void init();

    std::uint32_t decode_bit(BitModel& m);
    std::uint32_t decode_symbol(SymbolModel& m);
    std::uint32_t read_bits(unsigned bits);  // 1 … 32
    std::uint32_t read_short();
    std::uint32_t read_int();

    bool overrun() const { return overrun_; }

private:
    std::uint8_t next_byte();
    void renormalize();

    const std::uint8_t* at_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::istream* in_ = nullptr;
    std::uint64_t left_ = 0;  // stream bytes not yet read into `block_`
    std::vector<std::uint8_t> block_;
    std::uint32_t value_ = 0;
    std::uint32_t length_ = kMaxLength;
    bool overrun_ = false;
};

// The models of an integer compressor: a prediction's error is coded as its bit length k (per
// context) and then the bits themselves. Shared by the decompressor and the test writer's
// compressor.
struct IntegerModels {
    IntegerModels(unsigned bits = 16, unsigned contexts = 1, unsigned bits_high = 8, std::uint32_t range = 0);
    void init();

    unsigned contexts;
    unsigned bits_high;
    unsigned corr_bits;
    std::uint32_t corr_range;
    std::int32_t corr_min;
    std::int32_t corr_max;
    unsigned k = 0;  // the bit length of the last corrector, which some items use as a context

    std::vector<SymbolModel> bit_lengths;  // one per context, corr_bits + 1 symbols
    BitModel corrector0;
    std::vector<SymbolModel> correctors;   // index 1 … corr_bits
};

class IntegerDecompressor {
public:
    IntegerDecompressor(Decoder& dec, unsigned bits = 16, unsigned contexts = 1, unsigned bits_high = 8, std::uint32_t range = 0)
        : dec_(dec), m_(bits, contexts, bits_high, range) {}
    void init() { m_.init(); }
    std::int32_t decompress(std::int32_t pred, unsigned context = 0);
    unsigned k() const { return m_.k; }

private:
    std::int32_t read_corrector(SymbolModel& bit_length);
    Decoder& dec_;
    IntegerModels m_;
};

}  // namespace preview::points::laz
