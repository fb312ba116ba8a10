/*
 * Turns compressed bytes back into bits, symbols and integers by narrowing an interval: length_ is
 * its width and value_ the offset of the coded number within it. Decoder::init loads the first
 * four bytes and has to run before any decoding. Each step picks a part of the interval, subtracts
 * its start from value_ and pulls in more bytes once length_ falls below kMinLength. The bit and
 * symbol decoders also count each result in the model they were given, which recomputes its
 * probabilities from time to time. IntegerDecompressor builds on both.
 */
#include "preview/laz_coder.h"

#include <algorithm>

namespace preview::points::laz {

void BitModel::update() {
    // Halve the counts now and then so the model follows the data as it changes.
    if ((bit_count += update_cycle) > kBitMaxCount) {
        bit_count = (bit_count + 1) >> 1;
        bit_0_count = (bit_0_count + 1) >> 1;
        // Equal counts would leave a one no room in the interval. Rounding can cause this: 8193
        // zeros among 8194 bits both halve to 4097, so the total becomes 4098.
        if (bit_0_count == bit_count) ++bit_count;
    }
    const std::uint32_t scale = 0x80000000u / bit_count;
    // The share of zeros as a 13-bit fraction: from the initial 1 of 2, four bits with three zeros
    // give 4 of 6, and 4 * 357913941 >> 18 is 5461 of 8192.
    bit_0_prob = (bit_0_count * scale) >> (31 - kBitLengthShift);
    update_cycle = (5 * update_cycle) >> 2;
    if (update_cycle > 64) update_cycle = 64;
    bits_until_update = update_cycle;
}

SymbolModel::SymbolModel(std::uint32_t n) : symbols(n), last_symbol(n - 1), distribution(n), symbol_count(n) { init(); }

void SymbolModel::init() {
    total_count = 0;
    update_cycle = symbols;
    for (auto& c : symbol_count) c = 1;
    update();
    // The update() above needed the cycle to equal the sum of the ones, and then stretched it; the
    // first real cycle is set afterwards, 131 symbols for a model of 256.
    symbols_until_update = update_cycle = (symbols + 6) >> 1;
}

void SymbolModel::update() {
    if ((total_count += update_cycle) > kSymbolMaxCount) {
        total_count = 0;
        // Rounding up keeps each count at 1 or more, so no symbol loses its interval; the total is
        // summed again because the rounding differs per count.
        for (auto& c : symbol_count) total_count += (c = (c + 1) >> 1);
    }
    const std::uint32_t scale = 0x80000000u / total_count;
    std::uint32_t sum = 0;
    for (std::uint32_t k = 0; k < symbols; ++k) {
        distribution[k] = (scale * sum) >> (31 - kSymbolLengthShift);
        sum += symbol_count[k];
    }
    update_cycle = (5 * update_cycle) >> 2;
    const std::uint32_t max_cycle = (symbols + 6) << 3;
    if (update_cycle > max_cycle) update_cycle = max_cycle;
    symbols_until_update = update_cycle;
}

std::uint8_t Decoder::next_byte() {
    if (at_ == end_ && in_ && left_ && !overrun_) {
        block_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left_, 1u << 16)));
        in_->read(reinterpret_cast<char*>(block_.data()), static_cast<std::streamsize>(block_.size()));
        const auto got = static_cast<std::size_t>(in_->gcount());
        left_ = got == block_.size() ? left_ - got : 0;
        at_ = block_.data();
        end_ = at_ + got;
    }
    if (at_ == end_) {
        overrun_ = true;
        return 0;
    }
    return *at_++;
}

void Decoder::init() {
    length_ = kMaxLength;
    value_ = 0;
    for (int i = 0; i < 4; ++i) value_ = (value_ << 8) | next_byte();
}

void Decoder::renormalize() {
    do {
        value_ = (value_ << 8) | next_byte();
    } while ((length_ <<= 8) < kMinLength);
}

std::uint32_t Decoder::decode_bit(BitModel& m) {
    const std::uint32_t x = m.bit_0_prob * (length_ >> kBitLengthShift);
    const std::uint32_t sym = value_ >= x;
    if (sym == 0) {
        length_ = x;
        ++m.bit_0_count;
    } else {
        value_ -= x;
        length_ -= x;
    }
    if (length_ < kMinLength) renormalize();
    if (--m.bits_until_update == 0) m.update();
    return sym;
}

std::uint32_t Decoder::decode_symbol(SymbolModel& m) {
    // y starts as the whole old length_, so the last symbol also owns what the shift below rounds
    // off; the bisection lowers y only when it meets a start above value_.
    std::uint32_t x = 0, sym = 0, n = m.symbols, y = length_;
    length_ >>= kSymbolLengthShift;
    // Bisection for the symbol whose interval holds the value.
    std::uint32_t k = n >> 1;
    do {
        const std::uint32_t z = length_ * m.distribution[k];
        if (z > value_) {
            n = k;
            y = z;
        } else {
            sym = k;
            x = z;
        }
    } while ((k = (sym + n) >> 1) != sym);
    value_ -= x;
    length_ = y - x;
    if (length_ < kMinLength) renormalize();
    ++m.symbol_count[sym];
    if (--m.symbols_until_update == 0) m.update();
    return sym;
}

std::uint32_t Decoder::read_bits(unsigned bits) {
    // length_ is at least 2^24 here, so a shift by 19 leaves a divisor of 32 or more. Wider
    // numbers are split, low half first: 20 bits are a read_short and then 4 bits.
    if (bits > 19) {
        const std::uint32_t low = read_short();
        return (read_bits(bits - 16) << 16) | low;
    }
    const std::uint32_t sym = value_ / (length_ >>= bits);
    value_ -= length_ * sym;
    if (length_ < kMinLength) renormalize();
    return sym;
}

std::uint32_t Decoder::read_short() {
    const std::uint32_t sym = value_ / (length_ >>= 16);
    value_ -= length_ * sym;
    if (length_ < kMinLength) renormalize();
    return sym;
}

std::uint32_t Decoder::read_int() {
    const std::uint32_t low = read_short();
    return (read_short() << 16) | low;
}

IntegerModels::IntegerModels(unsigned bits, unsigned contexts_, unsigned bits_high_, std::uint32_t range)
    : contexts(contexts_), bits_high(bits_high_) {
    if (range) {
        corr_bits = 0;
        corr_range = range;
        while (range) {
            range >>= 1;
            ++corr_bits;
        }
        // A power of two needs one bit less than the loop counted: range 256 counts to 9 and
        // becomes 8, with correctors from -128 to 127.
        if (corr_range == (1u << (corr_bits - 1))) --corr_bits;
        corr_min = -static_cast<std::int32_t>(corr_range / 2);
        corr_max = static_cast<std::int32_t>(corr_min + corr_range - 1);
    } else if (bits && bits < 32) {
        corr_bits = bits;
        corr_range = 1u << bits;
        corr_min = -static_cast<std::int32_t>(corr_range / 2);
        corr_max = static_cast<std::int32_t>(corr_min + corr_range - 1);
    } else {
        corr_bits = 32;
        // 0 stands for 2^32: the folding in decompress() then adds or subtracts nothing, and
        // 32-bit wrapping does its work.
        corr_range = 0;
        corr_min = INT32_MIN;
        corr_max = INT32_MAX;
    }
    for (unsigned i = 0; i < contexts; ++i) bit_lengths.emplace_back(corr_bits + 1);
    correctors.emplace_back(2);  // index 0 is the bit model `corrector0`; this one is never used
    for (unsigned i = 1; i <= corr_bits; ++i) correctors.emplace_back(i <= bits_high ? 1u << i : 1u << bits_high);
}

void IntegerModels::init() {
    for (auto& m : bit_lengths) m.init();
    corrector0.init();
    for (auto& m : correctors) m.init();
    k = 0;
}

std::int32_t IntegerDecompressor::read_corrector(SymbolModel& bit_length) {
    m_.k = dec_.decode_symbol(bit_length);
    const unsigned k = m_.k;
    if (k == 0) return static_cast<std::int32_t>(dec_.decode_bit(m_.corrector0));
    if (k >= 32) return m_.corr_min;
    std::uint32_t c;
    if (k <= m_.bits_high) {
        c = dec_.decode_symbol(m_.correctors[k]);
    } else {
        const unsigned k1 = k - m_.bits_high;
        c = dec_.decode_symbol(m_.correctors[k]);
        c = (c << k1) | dec_.read_bits(k1);
    }
    // Back into the interval: [-(2^k - 1), -2^(k-1)] below zero, [2^(k-1) + 1, 2^k] above.
    if (c >= (1u << (k - 1))) return static_cast<std::int32_t>(c + 1);
    // For k = 3, c from 4 to 7 became 5 to 8 above, and c from 0 to 3 becomes -7 to -4 here.
    return static_cast<std::int32_t>(c - ((1u << k) - 1));
}

std::int32_t IntegerDecompressor::decompress(std::int32_t pred, unsigned context) {
    // The sum wraps modulo 2^32 as the writer's did; then it is folded into the corrector range.
    std::int32_t real = static_cast<std::int32_t>(static_cast<std::uint32_t>(pred) +
                                                  static_cast<std::uint32_t>(read_corrector(m_.bit_lengths[context])));
    // With range 256, 250 plus 10 folds to 4, and 3 minus 5 to 254. One step is enough only while
    // the prediction itself lies in the range.
    if (real < 0) real = static_cast<std::int32_t>(static_cast<std::uint32_t>(real) + m_.corr_range);
    else if (static_cast<std::uint32_t>(real) >= m_.corr_range) real = static_cast<std::int32_t>(static_cast<std::uint32_t>(real) - m_.corr_range);
    return real;
}

}  // namespace preview::points::laz
