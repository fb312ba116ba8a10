/*
 * Turns a sample of points into a small RGBA raster seen from above, and packs such a raster as
 * PNG bytes. top_view takes the extent and the height range from quantiles, drops points into
 * cells where the highest one wins, and shades the filled cells in a second pass. height_colour
 * supplies the colour when the sample carries none. encode_png needs nothing but the finished
 * Picture, so the two steps share no state.
 */
#include "preview/points.h"
#include "preview/points_detail.h"

// The top view of a sample: a height-coloured picture and its PNG encoding.

namespace preview::points {

using namespace detail;


// Linear interpolation between the two ramp stops around `t`. For t = 0.6 the segment runs from
// 0.5 to 0.7, f is 0.5, and the result is (209, 195, 101), as the cast cuts off fractions.
std::array<std::uint8_t, 3> height_colour(double t) {
    static constexpr std::array<std::array<double, 4>, 6> kRamp{{{0.0, 44, 123, 182},
                                                                 {0.25, 0, 166, 140},
                                                                 {0.5, 166, 217, 106},
                                                                 {0.7, 253, 174, 97},
                                                                 {0.88, 166, 97, 26},
                                                                 {1.0, 245, 245, 245}}};
    // Heights beyond the quantile range take the end colours, and `seg + 1` stays inside the ramp.
    t = std::clamp(t, 0.0, 1.0);
    std::size_t seg = t <= 0.25 ? 0 : t <= 0.5 ? 1 : t <= 0.7 ? 2 : t <= 0.88 ? 3 : 4;
    const auto& a = kRamp[seg];
    const auto& b = kRamp[seg + 1];
    const double f = (t - a[0]) / (b[0] - a[0]);
    std::array<std::uint8_t, 3> out{};
    for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(std::clamp(a[c + 1] + (b[c + 1] - a[c + 1]) * f, 0.0, 255.0));
    return out;
}

Picture top_view(const Sample& sample, std::uint32_t size) {
    const auto& pos = sample.positions;
    const std::size_t n = pos.size();
    if (!n) return {};
    // Sorts every k-th coordinate rather than all of them: 120,000 points give k = 2 and 60,000
    // values, of which q = 0.002 picks index 119.
    auto quantile = [&](int axis, double q) {
        const std::size_t k = std::max<std::size_t>(1, n / 50'000);
        std::vector<double> v;
        v.reserve(n / k + 1);
        for (std::size_t i = 0; i < n; i += k) v.push_back(pos[i][axis]);
        std::sort(v.begin(), v.end());
        return v[static_cast<std::size_t>(std::floor(q * static_cast<double>(v.size() - 1)))];
    };
    // Cutting 0.2 percent at each side keeps a few stray points from shrinking the real scene to a
    // speck.
    const double x_lo = quantile(0, 0.002), x_hi = quantile(0, 0.998), y_lo = quantile(1, 0.002), y_hi = quantile(1, 0.998);
    const double z_lo = quantile(2, 0.01), z_hi = quantile(2, 0.99);
    // The floor avoids a division by zero when all points share a coordinate.
    const double ex = std::max(x_hi - x_lo, 1e-9), ey = std::max(y_hi - y_lo, 1e-9), zr = std::max(z_hi - z_lo, 1e-9);
    const double s = std::clamp<std::uint32_t>(size, 64, 2048);
    std::uint32_t w, h;
    // The longer side gets `s` pixels, the other follows in proportion but never drops to 0: an
    // extent of 200 by 50 at s = 512 gives 512 by 128.
    if (ex >= ey) {
        w = static_cast<std::uint32_t>(s);
        h = static_cast<std::uint32_t>(std::max(1.0, std::round(s * ey / ex)));
    } else {
        h = static_cast<std::uint32_t>(s);
        w = static_cast<std::uint32_t>(std::max(1.0, std::round(s * ex / ey)));
    }
    // Negative infinity marks a cell without a point; the shading pass relies on it.
    std::vector<double> height(static_cast<std::size_t>(w) * h, -INFINITY);
    std::vector<std::array<std::uint8_t, 3>> colour(height.size(), {0, 0, 0});
    // Scaling by w - 1 puts a point at x_hi in the last column, not one past it.
    const double sx = (w - 1) / ex, sy = (h - 1) / ey;
    const bool coloured = sample.coloured();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& p = pos[i];
        if (p[0] < x_lo || p[0] > x_hi || p[1] < y_lo || p[1] > y_hi) continue;
        const auto c = static_cast<std::uint32_t>(std::floor((p[0] - x_lo) * sx));
        // Row 0 is the top of the picture while y grows upwards, hence the flip.
        const auto r = (h - 1) - static_cast<std::uint32_t>(std::floor((p[1] - y_lo) * sy));
        const std::size_t cell = c + static_cast<std::size_t>(r) * w;
        if (p[2] > height[cell]) {
            height[cell] = p[2];
            colour[cell] = coloured ? sample.colours[i] : height_colour((p[2] - z_lo) / zr);
        }
    }
    Picture pic{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 0)};
    for (std::uint32_t r = 0; r < h; ++r)
        for (std::uint32_t c = 0; c < w; ++c) {
            const std::size_t cell = c + static_cast<std::size_t>(r) * w;
            if (height[cell] == -INFINITY) continue;
            double f = 1;
            if (r > 0 && c > 0) {
                // The neighbour up and to the left acts as the light side. A cell higher by zr /
                // 80 gets f = 1.125; steps of zr / 40 or more reach the full 1.25.
                const double above = height[cell - w - 1];
                if (above != -INFINITY) f = std::clamp(1 + 0.25 * std::clamp((height[cell] - above) / (zr / 40), -1.0, 1.0), 0.6, 1.25);
            }
            std::uint8_t* px = &pic.rgba[cell * 4];
            for (int k = 0; k < 3; ++k) px[k] = static_cast<std::uint8_t>(std::clamp(colour[cell][k] * f, 0.0, 255.0));
            px[3] = 255;
        }
    return pic;
}

std::vector<std::uint8_t> encode_png(const Picture& pic) {
    std::vector<std::uint8_t> raw;
    raw.reserve((static_cast<std::size_t>(pic.width) * 4 + 1) * pic.height);
    for (std::uint32_t r = 0; r < pic.height; ++r) {
        // Each PNG scanline starts with its filter type; 0 means unfiltered.
        raw.push_back(0);
        auto row = pic.rgba.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r) * pic.width * 4);
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(pic.width) * 4);
    }
    // In and out value: first the room in `packed`, after compress2 the bytes really used.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) throw std::runtime_error("PNG: zlib");
    packed.resize(packed_size);
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto be32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
    };
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        be32(static_cast<std::uint32_t>(data.size()));
        const std::size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        // The checksum covers the type and the data but not the length, so `start` is taken after
        // the length is written.
        be32(static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
    };
    std::vector<std::uint8_t> ihdr;
    for (std::uint32_t v : {pic.width, pic.height})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<std::uint8_t>(v >> s));
    // Bit depth 8, colour type 6 (RGBA), then default compression, filter method and no
    // interlacing.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}


}  // namespace preview::points
