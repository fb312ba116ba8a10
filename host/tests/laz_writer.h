// A LAZ writer for the tests: point format 3 (point10, gpstime11 and rgb12, each of version 2),
// compressed in chunks with the LASzip arithmetic coder, with the LASzip record and the chunk
// table; and the twin LAS file of the same points. No other writer of LAZ files is at hand, so
// this one is checked against an independent decoder (laz-perf) before the tests trust it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "preview/laz_chunks.h"
#include "preview/laz_coder.h"

namespace testing_support::laz {

using preview::points::laz::BitModel;
using preview::points::laz::IntegerModels;
using preview::points::laz::kBitLengthShift;
using preview::points::laz::kMaxLength;
using preview::points::laz::kMinLength;
using preview::points::laz::kSymbolLengthShift;
using preview::points::laz::SymbolModel;

// The arithmetic encoder, appending to a byte vector.
class Encoder {
public:
    // The size of the vector at construction marks where this stream begins, so a carry in add
    // stops there and leaves earlier bytes alone. In write_laz those earlier bytes are the chunk's
    // raw first point.
    explicit Encoder(std::vector<std::uint8_t>& out) : out_(out), start_(out.size()) {}

    // The interval is split at x in proportion to the model's probability of a zero bit: zero
    // keeps the lower part, one moves the base up to the rest. The model adapts after the bit is
    // coded, because a decoder can update its own copy only once it knows the bit.
    void encode_bit(BitModel& m, std::uint32_t bit) {
        const std::uint32_t x = m.bit_0_prob * (length_ >> kBitLengthShift);
        if (bit == 0) {
            length_ = x;
            ++m.bit_0_count;
        } else {
            add(x);
            length_ -= x;
        }
        if (length_ < kMinLength) renormalize();
        if (--m.bits_until_update == 0) m.update();
    }

    void encode_symbol(SymbolModel& m, std::uint32_t sym) {
        std::uint32_t x;
        // The last symbol takes whatever is left of the interval above x. This picks up the
        // rounding remainder of the shift and avoids reading a distribution entry past the last
        // symbol.
        if (sym == m.last_symbol) {
            x = m.distribution[sym] * (length_ >> kSymbolLengthShift);
            add(x);
            length_ -= x;
        } else {
            // length_ is shifted in place here, so the line that sets the new length below works
            // with the shifted value. The upper bound must be multiplied by the same scaled length
            // as x, or neighbouring symbols would overlap.
            x = m.distribution[sym] * (length_ >>= kSymbolLengthShift);
            add(x);
            length_ = m.distribution[sym + 1] * length_ - x;
        }
        if (length_ < kMinLength) renormalize();
        ++m.symbol_count[sym];
        if (--m.symbols_until_update == 0) m.update();
    }

    void write_bits(unsigned bits, std::uint32_t sym) {
        // Shifting the interval right by more than 19 bits at once would leave too little
        // precision, so the low 16 bits go first and the rest follow. A 20-bit value is written as
        // 16 bits and then 4, and a reader has to join them in that order.
        if (bits > 19) {
            write_short(sym & 0xFFFF);
            sym >>= 16;
            bits -= 16;
        }
        // Raw bits use no model: the interval is cut into equal parts, one for each possible
        // value, and sym picks the part.
        add(sym * (length_ >>= bits));
        if (length_ < kMinLength) renormalize();
    }

    void write_short(std::uint32_t sym) {
        add(sym * (length_ >>= 16));
        if (length_ < kMinLength) renormalize();
    }

    // Low half first, then the high half.
    void write_int(std::uint32_t sym) {
        write_short(sym & 0xFFFF);
        write_short(sym >> 16);
    }

    // Ends the stream: the last bytes of the interval and the zero bytes the decoder reads ahead.
    void done() {
        bool another_byte = true;
        // A long interval can be settled by one byte, a shorter one needs two. The new length is
        // chosen so that renormalize writes just that many: half the minimum passes the limit
        // after one shift by 8, a 512th of it after two. With three or two zero bytes added,
        // either branch appends four bytes.
        if (length_ > 2 * kMinLength) {
            add(kMinLength);
            length_ = kMinLength >> 1;
        } else {
            add(kMinLength >> 1);
            length_ = kMinLength >> 9;
            another_byte = false;
        }
        renormalize();
        out_.push_back(0);
        out_.push_back(0);
        if (another_byte) out_.push_back(0);
    }

private:
    void add(std::uint32_t x) {
        const std::uint32_t before = base_;
        // The base is a 32-bit sum that may wrap, and a result smaller than before is the sign of
        // it. The lost carry belongs to bytes already pushed out: 12 FF FF becomes 13 00 00, with
        // each FF turning to zero and passing the carry on to the byte before it.
        base_ += x;
        if (before > base_) {  // the sum carried: add one to the bytes already written
            for (std::size_t i = out_.size(); i-- > start_;) {
                if (out_[i] != 0xFF) {
                    ++out_[i];
                    break;
                }
                out_[i] = 0;
            }
        }
    }
    // Moves the settled top byte of the base to the output and widens the interval by 8 bits until
    // it reaches the minimum again. The body runs at least once, so the coding methods test the
    // length first; done calls it without a test because it has just set a short length.
    void renormalize() {
        do {
            out_.push_back(static_cast<std::uint8_t>(base_ >> 24));
            base_ <<= 8;
        } while ((length_ <<= 8) < kMinLength);
    }

    std::vector<std::uint8_t>& out_;
    std::size_t start_;
    std::uint32_t base_ = 0;
    std::uint32_t length_ = kMaxLength;
};

// Codes an integer as its difference from a prediction: first the bit length of the difference
// with a model per context, then its value within that length. The models adapt from call to call,
// so a decoder must make the same calls with the same predictions and contexts. init has to run
// before the first compress of a stream.
class IntegerCompressor {
public:
    IntegerCompressor(Encoder& enc, unsigned bits = 16, unsigned contexts = 1, unsigned bits_high = 8)
        : enc_(&enc), m_(bits, contexts, bits_high) {}
    void init() { m_.init(); }
    // The encoder is held by pointer so that one compressor, with its models already built, can be
    // pointed at the next chunk's encoder.
    void use(Encoder& enc) { enc_ = &enc; }
    // The bit length of the last corrector written. Point10Writer uses it to pick the context of
    // the next coordinate, so it must be read before the same compressor is used again.
    unsigned k() const { return m_.k; }

    void compress(std::int32_t pred, std::int32_t real, unsigned context = 0) {
        // The subtraction is done unsigned so that a difference beyond 32 bits wraps instead of
        // overflowing. A corrector outside the allowed span is then moved by one full range: for a
        // range of 65536, going from 65530 to 10 gives -65520, which becomes 16.
        auto corr = static_cast<std::int32_t>(static_cast<std::uint32_t>(real) - static_cast<std::uint32_t>(pred));
        if (corr < m_.corr_min) corr = static_cast<std::int32_t>(static_cast<std::uint32_t>(corr) + m_.corr_range);
        else if (corr > m_.corr_max) corr = static_cast<std::int32_t>(static_cast<std::uint32_t>(corr) - m_.corr_range);
        write_corrector(corr, m_.bit_lengths[context]);
    }

private:
    void write_corrector(std::int32_t c, SymbolModel& bit_length) {
        // Finds the smallest k for which c lies between -(2^k - 1) and 2^k. The span is lopsided
        // on purpose of the format: 0 and 1 give k = 0, -1 and 2 give k = 1, while -7 to -4 and 5
        // to 8 give k = 3. Negating as unsigned also works for the smallest 32-bit value.
        std::uint32_t c1 = c <= 0 ? 0u - static_cast<std::uint32_t>(c) : static_cast<std::uint32_t>(c) - 1;
        unsigned k = 0;
        while (c1) {
            c1 >>= 1;
            ++k;
        }
        m_.k = k;
        enc_->encode_symbol(bit_length, k);
        // With length 0 the corrector can be just 0 or 1, so a single modelled bit tells them
        // apart.
        if (k == 0) {
            enc_->encode_bit(m_.corrector0, static_cast<std::uint32_t>(c));
            return;
        }
        if (k >= 32) return;  // only the smallest value has 32 bits, and the length alone says it
        // Packs the two separate ranges of this length into 0 to 2^k - 1 without a gap. For k = 3,
        // the values -7 to -4 become 0 to 3 and 5 to 8 become 4 to 7, so c = -5 gives 2 and c = 5
        // gives 4.
        std::uint32_t v = c < 0 ? static_cast<std::uint32_t>(c) + ((1u << k) - 1) : static_cast<std::uint32_t>(c) - 1;
        if (k <= m_.bits_high) {
            enc_->encode_symbol(m_.correctors[k], v);
        } else {
            // A long corrector has its top bits_high bits modelled and the nearly random rest
            // written raw, which keeps the symbol tables small. With bits_high = 8, c = 680 has k
            // = 10 and v = 679: the symbol is 169 and the two low bits are 3.
            const unsigned k1 = k - m_.bits_high;
            const std::uint32_t low = v & ((1u << k1) - 1);
            enc_->encode_symbol(m_.correctors[k], v >> k1);
            enc_->write_bits(k1, low);
        }
    }

    Encoder* enc_;
    IntegerModels m_;
};

// The median of the last five values, kept with few comparisons as the coder does.
struct Median5 {
    // Kept in ascending order, so the middle element is the answer. Starting from zeros, adding 5,
    // 7 and 6 leaves 0 0 5 6 7, and get returns 5.
    std::array<std::int32_t, 5> v{};
    // Tells which end gives way to the next value: the largest while set, the smallest while
    // clear. It flips when a value lands on the side being shortened, or equals the middle, so the
    // end that is dropped depends on value and not on age. The predictions follow from these exact
    // steps, so a tidier median would break the match with a decoder.
    bool high = true;
    void init() {
        v = {};
        high = true;
    }
    std::int32_t get() const { return v[2]; }
    void add(std::int32_t x) {
        if (high) {
            if (x < v[2]) {
                v[4] = v[3];
                v[3] = v[2];
                if (x < v[0]) {
                    v[2] = v[1];
                    v[1] = v[0];
                    v[0] = x;
                } else if (x < v[1]) {
                    v[2] = v[1];
                    v[1] = x;
                } else {
                    v[2] = x;
                }
            } else {
                if (x < v[3]) {
                    v[4] = v[3];
                    v[3] = x;
                } else {
                    v[4] = x;
                }
                high = false;
            }
        } else {
            if (v[2] < x) {
                v[0] = v[1];
                v[1] = v[2];
                if (v[4] < x) {
                    v[2] = v[3];
                    v[3] = v[4];
                    v[4] = x;
                } else if (v[3] < x) {
                    v[2] = v[3];
                    v[3] = x;
                } else {
                    v[2] = x;
                }
            } else {
                if (v[1] < x) {
                    v[0] = v[1];
                    v[1] = x;
                } else {
                    v[0] = x;
                }
                high = true;
            }
        }
    }
};

// Indexed by the number of returns and then the return number, both 0 to 7. The result, 0 to 15,
// picks the history of medians and intensities that a point shares with points of a like return; a
// single return (1, 1) gives 0.
inline constexpr std::uint8_t kReturnMap[8][8] = {
    {15, 14, 13, 12, 11, 10, 9, 8}, {14, 0, 1, 3, 6, 10, 10, 9},     {13, 1, 2, 4, 7, 11, 11, 10},  {12, 3, 4, 5, 8, 12, 12, 11},
    {11, 6, 7, 8, 9, 13, 13, 12},   {10, 10, 11, 12, 13, 14, 14, 13}, {9, 10, 11, 12, 13, 14, 15, 14}, {8, 9, 10, 11, 12, 13, 14, 15}};

// The distance between the number of returns and the return number, which picks the last height to
// predict from. The last return of a pulse gives 0, so ground-like returns are compared with each
// other.
inline constexpr std::uint8_t kReturnLevel[8][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7}, {1, 0, 1, 2, 3, 4, 5, 6}, {2, 1, 0, 1, 2, 3, 4, 5}, {3, 2, 1, 0, 1, 2, 3, 4},
    {4, 3, 2, 1, 0, 1, 2, 3}, {5, 4, 3, 2, 1, 0, 1, 2}, {6, 5, 4, 3, 2, 1, 0, 1}, {7, 6, 5, 4, 3, 2, 1, 0}};

// Copies the bytes instead of casting the pointer, because fields sit at offsets with no
// alignment, such as the gps time at byte 20 of a record.
template <class T>
T get(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Brings a byte difference into 0 to 255, modulo 256: -3 becomes 253 and 260 becomes 4. One
// correction is enough because a difference of two bytes stays within -255 to 255.
inline std::uint32_t fold(int v) { return static_cast<std::uint32_t>(v < 0 ? v + 256 : v > 255 ? v - 256 : v); }
// Keeps a predicted colour byte in range before the difference from it is taken.
inline int clamp_byte(int v) { return v <= 0 ? 0 : v >= 255 ? 255 : v; }

// The 20 bytes of the core point record.
class Point10Writer {
public:
    // The context counts match the contexts that write can form: dy reaches 20 + 1 and so needs
    // 22, z reaches 18 + 1 and needs 20. The six change flags give 64 symbols.
    explicit Point10Writer(Encoder& enc)
        : enc_(&enc), changed_(64), intensity_(enc, 16, 4), scan_angle_{SymbolModel(256), SymbolModel(256)}, source_(enc, 16),
          dx_(enc, 32, 2), dy_(enc, 32, 22), z_(enc, 32, 20) {}

    // Prepares for a new chunk whose first point is item, which the caller stores raw. The full
    // history and the models restart, so a chunk can be decoded without the ones before it.
    void init(Encoder& enc, const std::uint8_t* item) {
        enc_ = &enc;
        for (auto* ic : {&intensity_, &source_, &dx_, &dy_, &z_}) {
            ic->use(enc);
            ic->init();
        }
        for (auto& m : x_median_) m.init();
        for (auto& m : y_median_) m.init();
        // These start at zero, not at the first point's values, so the chunk's second point is
        // predicted from intensity 0 and height 0.
        last_intensity_ = {};
        last_height_ = {};
        changed_.init();
        scan_angle_[0].init();
        scan_angle_[1].init();
        for (auto* table : {&bit_byte_, &classification_, &user_data_})
            for (auto& m : *table)
                if (!m.empty()) m[0].init();
        // The other fields do start from the raw first point: the next write takes its differences
        // from this copy.
        std::memcpy(last_, item, 20);
    }

    void write(const std::uint8_t* item) {
        const unsigned r = item[14] & 7, n = (item[14] >> 3) & 7;
        const unsigned m = kReturnMap[n][r], l = kReturnLevel[n][r];
        const auto intensity = get<std::uint16_t>(item + 12);
        // One flag per field that differs, from bit 5 down: return byte, intensity,
        // classification, scan angle, user data, source. A point where just the class changed
        // gives 8. Intensity is compared with the last point of the same return kind m, not with
        // the previous point.
        const unsigned changed = (last_[14] != item[14]) << 5 | (last_intensity_[m] != intensity) << 4 | (last_[15] != item[15]) << 3 |
                                 (last_[16] != item[16]) << 2 | (last_[17] != item[17]) << 1 |
                                 (get<std::uint16_t>(last_ + 18) != get<std::uint16_t>(item + 18));
        enc_->encode_symbol(changed_, changed);
        // The previous value of the byte picks the model, so frequent successions become cheap.
        // The fields must follow in the order of the flags, since that is how they are read back.
        if (changed & 32) enc_->encode_symbol(model(bit_byte_, last_[14]), item[14]);
        if (changed & 16) {
            // Return kinds 0, 1 and 2 have a context each; the kinds from 3 up share the last one.
            intensity_.compress(last_intensity_[m], intensity, m < 3 ? m : 3);
            last_intensity_[m] = intensity;
        }
        if (changed & 8) enc_->encode_symbol(model(classification_, last_[15]), item[15]);
        // The direction bit of the new return byte picks the table. The angle is coded as a
        // difference modulo 256: from byte 250 to byte 4 is -246, written as 10.
        if (changed & 4) enc_->encode_symbol(scan_angle_[(item[14] >> 6) & 1], fold(item[16] - last_[16]));
        if (changed & 2) enc_->encode_symbol(model(user_data_, last_[17]), item[17]);
        if (changed & 1) source_.compress(get<std::uint16_t>(last_ + 18), get<std::uint16_t>(item + 18));

        // x and y are coded as steps from the previous point, with the median of recent steps of
        // the same return kind as the prediction. The unsigned subtraction lets a step across the
        // 32-bit limits wrap.
        const auto dx = static_cast<std::int32_t>(static_cast<std::uint32_t>(get<std::int32_t>(item)) - static_cast<std::uint32_t>(get<std::int32_t>(last_)));
        dx_.compress(x_median_[m].get(), dx, n == 1);
        x_median_[m].add(dx);
        unsigned k_bits = dx_.k();
        const auto dy =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(get<std::int32_t>(item + 4)) - static_cast<std::uint32_t>(get<std::int32_t>(last_ + 4)));
        // The size of the x corrector hints at how well y will be predicted. The context is that
        // bit length rounded down to even and capped at 20, plus one for single returns: a length
        // of 7 on a single return gives 7, on a multiple return 6. For this reason x has to be
        // coded before y.
        dy_.compress(y_median_[m].get(), dy, (n == 1) + (k_bits < 20 ? k_bits & ~1u : 20));
        y_median_[m].add(dy);
        // z takes its context from the mean bit length of the x and y correctors, so it comes
        // last. Lengths 7 and 4 give 5, rounded down to 4.
        k_bits = (dx_.k() + dy_.k()) / 2;
        const auto z = get<std::int32_t>(item + 8);
        // Unlike x and y, the height itself is coded, predicted from the last height at the same
        // return level.
        z_.compress(last_height_[l], z, (n == 1) + (k_bits < 18 ? k_bits & ~1u : 18));
        last_height_[l] = z;
        // Must stay at the end: the comparisons and differences above need the previous point.
        std::memcpy(last_, item, 20);
    }

private:
    // The per-previous-value models are made when first needed; they persist across chunks and
    // are reset at each chunk's start, as the decoder's are.
    using Table = std::array<std::vector<SymbolModel>, 256>;
    SymbolModel& model(Table& t, std::uint8_t last) {
        if (t[last].empty()) t[last].emplace_back(256);
        return t[last][0];
    }

    Encoder* enc_;
    SymbolModel changed_;
    IntegerCompressor intensity_;
    std::array<SymbolModel, 2> scan_angle_;
    IntegerCompressor source_;
    Table bit_byte_, classification_, user_data_;
    IntegerCompressor dx_, dy_, z_;
    std::array<Median5, 16> x_median_, y_median_;
    std::array<std::uint16_t, 16> last_intensity_{};
    std::array<std::int32_t, 8> last_height_{};
    std::uint8_t last_[20]{};
};

// The GPS time: integer differences of the doubles' bit patterns, predicted from the last
// difference by a multiplier, in up to four interleaved time sequences.
class GpsTimeWriter {
public:
    static constexpr int kMulti = 500, kMultiMinus = -10;
    // The symbols share one table: 0 to 500 are multipliers, 501 to 510 stand for -1 to -10, 511
    // is an unchanged time, 512 starts a new sequence, and 513 to 515 switch to the sequence 1 to
    // 3 places ahead. That makes 516 in all.
    static constexpr std::uint32_t kUnchanged = kMulti - kMultiMinus + 1, kCodeFull = kMulti - kMultiMinus + 2, kTotal = kMulti - kMultiMinus + 6;

    explicit GpsTimeWriter(Encoder& enc) : enc_(&enc), multi_(kTotal), zero_diff_(6), ic_(enc, 32, 9) {}

    void init(Encoder& enc, const std::uint8_t* item) {
        enc_ = &enc;
        ic_.use(enc);
        last_ = next_ = 0;
        diff_ = {};
        extreme_ = {};
        multi_.init();
        zero_diff_.init();
        ic_.init();
        // Sequence 0 begins at the raw first point's time; the other three slots are free to be
        // overwritten by start_sequence.
        time_ = {get<std::int64_t>(item), 0, 0, 0};
    }

    void write(const std::uint8_t* item) { write(get<std::int64_t>(item)); }

private:
    static bool fits32(std::int64_t d) { return d == static_cast<std::int32_t>(d); }

    // Codes a time too far from the four known sequences: its upper 32 bits against those of the
    // current sequence, its lower 32 bits raw. The prediction must be taken before last_ moves to
    // the new slot. Slots are used in a ring, so a fifth sequence replaces the first. The caller
    // then stores t in the new slot.
    void start_sequence(std::int64_t t) {
        ic_.compress(static_cast<std::int32_t>(static_cast<std::uint64_t>(time_[last_]) >> 32), static_cast<std::int32_t>(static_cast<std::uint64_t>(t) >> 32), 8);
        enc_->write_int(static_cast<std::uint32_t>(static_cast<std::uint64_t>(t)));
        next_ = (next_ + 1) & 3;
        last_ = next_;
        diff_[last_] = 0;
        extreme_[last_] = 0;
    }

    void write(std::int64_t t) {
        // A zero difference means that this sequence has no step to multiply yet. The separate
        // six-symbol model covers that state: 0 for the same time, 1 for a 32-bit difference, 2
        // for a new sequence, 3 to 5 for a switch. A stored step cannot be zero again until the
        // slot is reused, since equal times return early.
        if (diff_[last_] == 0) {
            if (t == time_[last_]) {
                enc_->encode_symbol(zero_diff_, 0);
                return;
            }
            const std::int64_t d = static_cast<std::int64_t>(static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(time_[last_]));
            if (fits32(d)) {
                enc_->encode_symbol(zero_diff_, 1);
                ic_.compress(0, static_cast<std::int32_t>(d), 0);
                diff_[last_] = static_cast<std::int32_t>(d);
                extreme_[last_] = 0;
            } else {
                for (unsigned i = 1; i < 4; ++i)
                    if (fits32(static_cast<std::int64_t>(static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(time_[(last_ + i) & 3])))) {
                        enc_->encode_symbol(zero_diff_, i + 2);
                        last_ = (last_ + i) & 3;
                        // Coding restarts in the sequence just chosen. It fits 32 bits there, so
                        // the second call does not reach the search again and the recursion ends
                        // after one level.
                        return write(t);
                    }
                enc_->encode_symbol(zero_diff_, 2);
                start_sequence(t);
            }
            time_[last_] = t;
            return;
        }
        if (t == time_[last_]) {
            enc_->encode_symbol(multi_, kUnchanged);
            return;
        }
        const std::int64_t d64 = static_cast<std::int64_t>(static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(time_[last_]));
        if (fits32(d64)) {
            const auto d = static_cast<std::int32_t>(d64);
            // Picks the whole multiple of the stored step nearest to the new difference. With a
            // step of 1000 and a difference of 2600, the ratio 2.6 rounds to 3, so symbol 3 is
            // written and then the corrector -400 against 3000. Halves round away from zero.
            const float f = static_cast<float>(d) / static_cast<float>(diff_[last_]);
            const std::int32_t multi = f >= 0 ? static_cast<std::int32_t>(f + 0.5f) : static_cast<std::int32_t>(f - 0.5f);
            // The product is formed unsigned so that it wraps in 32 bits.
            auto times = [&](std::int32_t m) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(m) * static_cast<std::uint32_t>(diff_[last_])); };
            if (multi == 1) {
                enc_->encode_symbol(multi_, 1);
                ic_.compress(diff_[last_], d, 1);
                // A step that repeats clears the count of extremes; the stored step itself stays
                // as it was.
                extreme_[last_] = 0;
            } else if (multi > 0) {
                if (multi < kMulti) {
                    enc_->encode_symbol(multi_, static_cast<std::uint32_t>(multi));
                    ic_.compress(times(multi), d, multi < 10 ? 2 : 3);
                } else {
                    // Larger ratios are capped at 500 and the corrector carries the rest.
                    enc_->encode_symbol(multi_, kMulti);
                    ic_.compress(times(kMulti), d, 4);
                    // One odd gap should not spoil the stored step, so it is replaced on the
                    // fourth extreme since the count was last cleared. The three extreme cases
                    // (500 and above, -10 and below, and 0) share this count, and a decoder has to
                    // keep it in the same way.
                    if (++extreme_[last_] > 3) {
                        diff_[last_] = d;
                        extreme_[last_] = 0;
                    }
                }
            } else if (multi < 0) {
                if (multi > kMultiMinus) {
                    enc_->encode_symbol(multi_, static_cast<std::uint32_t>(kMulti - multi));
                    ic_.compress(times(multi), d, 5);
                } else {
                    enc_->encode_symbol(multi_, kMulti - kMultiMinus);
                    ic_.compress(times(kMultiMinus), d, 6);
                    if (++extreme_[last_] > 3) {
                        diff_[last_] = d;
                        extreme_[last_] = 0;
                    }
                }
            } else {
                // Multiplier 0 means that the difference is under half of the stored step, so it
                // is coded against 0.
                enc_->encode_symbol(multi_, 0);
                ic_.compress(0, d, 7);
                if (++extreme_[last_] > 3) {
                    diff_[last_] = d;
                    extreme_[last_] = 0;
                }
            }
        } else {
            // The nearest following slot that lies within 32 bits wins. A switch costs one symbol,
            // which makes two interleaved flight lines cheap.
            for (unsigned i = 1; i < 4; ++i)
                if (fits32(static_cast<std::int64_t>(static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(time_[(last_ + i) & 3])))) {
                    enc_->encode_symbol(multi_, kCodeFull + i);
                    last_ = (last_ + i) & 3;
                    return write(t);
                }
            enc_->encode_symbol(multi_, kCodeFull);
            start_sequence(t);
        }
        // Must come after start_sequence, which has moved last_, so that the time lands in the new
        // slot.
        time_[last_] = t;
    }

    Encoder* enc_;
    SymbolModel multi_, zero_diff_;
    IntegerCompressor ic_;
    unsigned last_ = 0, next_ = 0;
    std::array<std::int32_t, 4> diff_{};
    std::array<std::int32_t, 4> extreme_{};
    std::array<std::int64_t, 4> time_{};
};

// The colour: which bytes changed, then the low and high bytes of red, and of green and blue
// predicted from red's change.
class RgbWriter {
public:
    explicit RgbWriter(Encoder& enc) : enc_(&enc), used_(128), diff_{SymbolModel(256), SymbolModel(256), SymbolModel(256), SymbolModel(256), SymbolModel(256), SymbolModel(256)} {}

    void init(Encoder& enc, const std::uint8_t* item) {
        enc_ = &enc;
        used_.init();
        for (auto& m : diff_) m.init();
        for (int c = 0; c < 3; ++c) last_[c] = get<std::uint16_t>(item + 2 * c);
    }

    void write(const std::uint8_t* item) {
        const std::array<std::uint16_t, 3> now{get<std::uint16_t>(item), get<std::uint16_t>(item + 2), get<std::uint16_t>(item + 4)};
        // Bits 0 to 5 say whether the low and high bytes of red, green and blue changed, two bits
        // per channel. Bit 6 says that the three channels are not equal.
        unsigned sym = 0;
        for (int c = 0; c < 3; ++c) {
            sym |= ((last_[c] & 0x00FF) != (now[c] & 0x00FF)) << (2 * c);
            sym |= ((last_[c] & 0xFF00) != (now[c] & 0xFF00)) << (2 * c + 1);
        }
        sym |= ((now[0] & 0x00FF) != (now[1] & 0x00FF) || (now[0] & 0x00FF) != (now[2] & 0x00FF) || (now[0] & 0xFF00) != (now[1] & 0xFF00) ||
                (now[0] & 0xFF00) != (now[2] & 0xFF00))
               << 6;
        enc_->encode_symbol(used_, sym);
        int diff_l = 0, diff_h = 0;
        if (sym & 1) {
            diff_l = (now[0] & 255) - (last_[0] & 255);
            enc_->encode_symbol(diff_[0], fold(diff_l));
        }
        if (sym & 2) {
            diff_h = (now[0] >> 8) - (last_[0] >> 8);
            enc_->encode_symbol(diff_[1], fold(diff_h));
        }
        // For a grey point green and blue are not written, even if their change bits are set,
        // because they equal red.
        if (sym & 64) {
            // Red's change is added to the old green to predict the new one. Take low bytes of
            // 100, 100, 100 going to 110, 112, 90: red writes 10, and green is predicted as 110
            // and writes 2.
            if (sym & 4) enc_->encode_symbol(diff_[2], fold((now[1] & 255) - clamp_byte(diff_l + (last_[1] & 255))));
            if (sym & 16) {
                // Blue is predicted from the mean of the red and green changes. In the same
                // example that is (10 + 12) / 2 = 11, so blue is predicted as 111 and writes -21,
                // folded to 235. An unchanged byte counts as a change of 0.
                diff_l = (diff_l + (now[1] & 255) - (last_[1] & 255)) / 2;
                enc_->encode_symbol(diff_[4], fold((now[2] & 255) - clamp_byte(diff_l + (last_[2] & 255))));
            }
            if (sym & 8) enc_->encode_symbol(diff_[3], fold((now[1] >> 8) - clamp_byte(diff_h + (last_[1] >> 8))));
            if (sym & 32) {
                diff_h = (diff_h + (now[1] >> 8) - (last_[1] >> 8)) / 2;
                enc_->encode_symbol(diff_[5], fold((now[2] >> 8) - clamp_byte(diff_h + (last_[2] >> 8))));
            }
        }
        // Updated for grey points too, so the next point is compared with the equal channels.
        last_ = now;
    }

private:
    Encoder* enc_;
    SymbolModel used_;
    std::array<SymbolModel, 6> diff_;
    std::array<std::uint16_t, 3> last_{};
};

// The three items side by side: 20 bytes of core record, 8 of gps time and 6 of colour.
inline constexpr std::uint16_t kRecordLength = 34;  // point format 3
inline constexpr std::uint16_t kHeaderSize = 227;   // LAS 1.2
using Record = std::array<std::uint8_t, kRecordLength>;

struct Written {
    std::string laz, las;                                // the compressed file and its twin
    std::vector<preview::points::laz::Chunk> chunks;      // where the writer put each chunk
    std::uint64_t table_offset = 0;
};

// Overwrites bytes at a fixed offset; the string must already reach at + sizeof v, as it is not
// grown here. The type is named at the calls because it sets how many bytes are written.
template <class T>
void put(std::string& s, std::size_t at, T v) {
    std::memcpy(s.data() + at, &v, sizeof v);
}

// The LAS 1.2 header of point format 3 for these records, with `records` variable-length records
// of `vlr_bytes` in all before the points.
inline std::string las_header(const std::vector<Record>& points, bool compressed, std::uint32_t records, std::uint32_t vlr_bytes) {
    // Header fields not set below stay zero, among them the coordinate offsets.
    std::string s(kHeaderSize, '\0');
    std::memcpy(s.data(), "LASF", 4);
    s[24] = 1;
    s[25] = 2;
    std::memcpy(s.data() + 26, "drovanta tests", 14);
    put<std::uint16_t>(s, 94, kHeaderSize);
    // Where the point data begin. For the compressed file this is where the 8-byte offset of the
    // chunk table sits, ahead of the first chunk.
    put<std::uint32_t>(s, 96, kHeaderSize + vlr_bytes);
    put<std::uint32_t>(s, 100, records);
    // The compressed file sets the top bit of the point format, so 3 becomes 0x83.
    s[104] = static_cast<char>(compressed ? 0x83 : 3);
    put<std::uint16_t>(s, 105, kRecordLength);
    put<std::uint32_t>(s, 107, static_cast<std::uint32_t>(points.size()));
    std::array<double, 3> lo{}, hi{};
    lo.fill(std::numeric_limits<double>::max());
    hi.fill(std::numeric_limits<double>::lowest());
    for (const auto& p : points)
        for (int k = 0; k < 3; ++k) {
            // The factor has to equal the scale written below, or the bounds would not match the
            // coordinates a reader computes.
            const double v = get<std::int32_t>(p.data() + 4 * k) * 0.01;
            lo[k] = std::min(lo[k], v);
            hi[k] = std::max(hi[k], v);
        }
    for (int k = 0; k < 3; ++k) {
        put<double>(s, 131 + k * 8, 0.01);
        // Without points the bounds still hold their extreme starting values, so zeros are written
        // instead. Maximum and minimum alternate by axis, hence the step of 16.
        put<double>(s, 179 + k * 16, points.empty() ? 0 : hi[k]);
        put<double>(s, 187 + k * 16, points.empty() ? 0 : lo[k]);
    }
    return s;
}

// Writes the points in chunks of the given point counts (which must add up to the points);
// `variable` stores each chunk's count in the table, as files of varying chunks do.
inline Written write_laz(const std::vector<Record>& points, const std::vector<std::uint32_t>& chunk_points, bool variable,
                         std::uint32_t chunk_size) {
    // Each count in chunk_points must be at least 1, since a chunk's first point is read and
    // stored before the count is looked at. chunk_size goes into the record just when variable is
    // false, and it is not checked against the counts.
    Written w;
    w.las = las_header(points, false, 0, 0);
    for (const auto& p : points) w.las.append(reinterpret_cast<const char*>(p.data()), p.size());

    // The LASzip record: pointwise chunked, arithmetic coder, version 2.2, the three items.
    std::string record(34 + 3 * 6, '\0');
    put<std::uint16_t>(record, 0, 2);
    put<std::uint16_t>(record, 2, 0);
    record[4] = 2;
    record[5] = 2;
    put<std::uint32_t>(record, 12, variable ? preview::points::laz::kVariableChunks : chunk_size);
    put<std::int64_t>(record, 16, -1);
    put<std::int64_t>(record, 24, -1);
    put<std::uint16_t>(record, 32, 3);
    // Item type, size in bytes and version. The sizes add up to the 34 bytes of a record, and the
    // order is that in which the loop below writes each point's parts.
    const std::uint16_t items[3][3] = {{6, 20, 2}, {7, 8, 2}, {8, 6, 2}};
    for (int i = 0; i < 3; ++i)
        for (int f = 0; f < 3; ++f) put<std::uint16_t>(record, 34 + i * 6 + f * 2, items[i][f]);
    std::string vlr(54, '\0');
    std::memcpy(vlr.data() + 2, "laszip encoded", 14);
    put<std::uint16_t>(vlr, 18, 22204);
    put<std::uint16_t>(vlr, 20, static_cast<std::uint16_t>(record.size()));
    std::memcpy(vlr.data() + 24, "drovanta tests", 14);
    vlr += record;

    w.laz = las_header(points, true, 1, static_cast<std::uint32_t>(vlr.size())) + vlr;
    const std::size_t table_slot = w.laz.size();
    // Room for the offset of the chunk table, which is not known until the chunks are written and
    // is filled in afterwards.
    w.laz.append(8, '\0');

    std::vector<std::uint8_t> out;
    // The writers need an encoder to be built, but nothing is coded through this one: init hands
    // them the chunk's own encoder first. Building them once keeps their models allocated across
    // chunks.
    Encoder dummy(out);
    Point10Writer point10(dummy);
    GpsTimeWriter gps(dummy);
    RgbWriter rgb(dummy);
    std::size_t at = 0;
    for (const std::uint32_t count : chunk_points) {
        out.clear();
        const std::uint8_t* first = points[at].data();
        out.insert(out.end(), first, first + kRecordLength);  // the chunk's first point is stored as it is
        // Made after the raw point is in place, so its start lies behind those 34 bytes. A fresh
        // encoder per chunk also restarts the interval, as separate decoding needs.
        Encoder enc(out);
        point10.init(enc, first);
        gps.init(enc, first + 20);
        rgb.init(enc, first + 28);
        // The three parts of a point share one stream and alternate point by point. A chunk of one
        // point skips this loop and takes 38 bytes: 34 raw and 4 from done.
        for (std::uint32_t i = 1; i < count; ++i) {
            const std::uint8_t* p = points[at + i].data();
            point10.write(p);
            gps.write(p + 20);
            rgb.write(p + 28);
        }
        enc.done();
        // The file size is the chunk's offset, so it must be taken before the bytes are appended.
        w.chunks.push_back({w.laz.size(), out.size(), at, count});
        w.laz.append(reinterpret_cast<const char*>(out.data()), out.size());
        at += count;
    }

    w.table_offset = w.laz.size();
    put<std::int64_t>(w.laz, table_slot, static_cast<std::int64_t>(w.table_offset));
    std::string head(8, '\0');
    // The table's head is stored raw: a zero, then the number of chunks. The compressed entries
    // follow.
    put<std::uint32_t>(head, 0, 0);
    put<std::uint32_t>(head, 4, static_cast<std::uint32_t>(w.chunks.size()));
    w.laz += head;
    out.clear();
    Encoder enc(out);
    IntegerCompressor ic(enc, 32, 2);
    ic.init();
    for (std::size_t i = 0; i < w.chunks.size(); ++i) {
        // Each entry is predicted from the chunk before it, the first from 0. Counts use context 0
        // and byte sizes context 1, so their statistics stay apart; with fixed chunks the count is
        // left out.
        if (variable) ic.compress(i ? static_cast<std::int32_t>(w.chunks[i - 1].points) : 0, static_cast<std::int32_t>(w.chunks[i].points), 0);
        ic.compress(i ? static_cast<std::int32_t>(w.chunks[i - 1].bytes) : 0, static_cast<std::int32_t>(w.chunks[i].bytes), 1);
    }
    enc.done();
    w.laz.append(reinterpret_cast<const char*>(out.data()), out.size());
    return w;
}

// Points of a survey flight: a scan line walking on, pulses of one to three returns sharing a
// time, classes, scan angles, sources and colours that change now and then, grey points among
// coloured ones, a jump in time that starts a new time sequence and a stretch where two
// sequences alternate.
inline std::vector<Record> survey_points(std::size_t count) {
    std::vector<Record> points(count);
    std::uint32_t seed = 12345;
    // A fixed seed makes the points the same on each run. The draws form one sequence, so adding
    // or removing a call changes the data of the points that follow.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::int32_t x = 50'000, y = 120'000, z = 3'000;
    double t = 400'000.0;
    unsigned returns = 1, ret = 1;
    std::uint16_t source = 7, r = 30'000, g = 20'000, b = 10'000;
    std::uint8_t cls = 2;
    std::int8_t angle = -12;
    for (std::size_t i = 0; i < count; ++i) {
        auto& p = points[i];
        // A new pulse starts once the last return of the current one is out. Until then time, x
        // and y stay put and the returns differ in height.
        if (ret > returns) {
            returns = 1 + next() % 3;
            ret = 1;
            // Mostly even steps; now and then a missed pulse, a gap, a step back or a pause.
            const std::uint32_t step = next() % 64;
            // Against the usual step of 0.00001 these are ratios of 1000, -3, -15, 0, 0.1, 2 and
            // 1. With that step stored in GpsTimeWriter they reach its capped, negative, unchanged
            // and zero cases.
            t += step == 0 ? 0.01 : step == 1 ? -0.000'03 : step == 4 ? -0.000'15 : step == 2 ? 0.0 : step == 3 ? 0.000'001 : 0.000'01 * (1 + (step < 8));
            x += 30 + static_cast<std::int32_t>(next() % 7);
            y += static_cast<std::int32_t>(next() % 5) - 2;
        }
        if (i == count / 3) t += 90'000.0;  // a later flight line
        // Two flight lines interleaved, as merged files hold them: the time jumps back and forth.
        const bool other_line = i > count / 2 && i < count / 2 + 3'000 && i % 4 == 0;
        // Taking off the 90,000 added by the jump returns to the earlier line's clock, so the
        // writer has to switch sequences there and back.
        const double time = other_line ? t - 90'000.0 : t;
        if (next() % 500 == 0) angle = static_cast<std::int8_t>(static_cast<int>(next() % 60) - 30);
        if (next() % 20'000 == 0) ++source;
        if (next() % 7 == 0) cls = static_cast<std::uint8_t>((std::array<int, 4>{1, 2, 5, 6})[next() % 4]);
        const bool grey = next() % 9 == 0;
        if (next() % 3 == 0) {
            // The sum is unsigned and is cut to 16 bits, which gives a change of -256 to 255 that
            // wraps around at the ends of the range.
            r = static_cast<std::uint16_t>(r + next() % 512 - 256);
            g = static_cast<std::uint16_t>(g + next() % 512 - 256);
            b = static_cast<std::uint16_t>(b + next() % 512 - 256);
        }
        // Later returns lie 150 lower each, with noise of -200 to 199: a third return falls
        // between 2500 and 2899.
        const std::int32_t pz = z + static_cast<std::int32_t>(next() % 400) - 200 - static_cast<std::int32_t>(ret - 1) * 150;
        std::memcpy(&p[0], &x, 4);
        std::memcpy(&p[4], &y, 4);
        std::memcpy(&p[8], &pz, 4);
        const auto intensity = static_cast<std::uint16_t>(200 + next() % 1800);
        std::memcpy(&p[12], &intensity, 2);
        // Return number in bits 0 to 2, number of returns in bits 3 to 5, then the direction and
        // edge flags. Return 2 of 3 at a negative angle gives 2 + 24 + 64 = 90.
        p[14] = static_cast<std::uint8_t>(ret | returns << 3 | (angle < 0 ? 1 : 0) << 6 | (next() % 1000 == 0) << 7);
        p[15] = cls;
        p[16] = static_cast<std::uint8_t>(angle);
        p[17] = static_cast<std::uint8_t>(next() % 50 == 0 ? next() % 4 : 0);
        std::memcpy(&p[18], &source, 2);
        std::memcpy(&p[20], &time, 8);
        // A grey point repeats green in the three channels but leaves r, g and b alone, so the
        // coloured points around it carry on from their own values.
        const std::array<std::uint16_t, 3> colour = grey ? std::array<std::uint16_t, 3>{g, g, g} : std::array<std::uint16_t, 3>{r, g, b};
        std::memcpy(&p[28], colour.data(), 6);
        ++ret;
    }
    return points;
}

}  // namespace testing_support::laz
