#include "preview/points.h"
#include "preview/points_detail.h"

#include <fcntl.h>
#include <unistd.h>

#include <pugixml.hpp>

// E57 scans: the paged file with its checksums, the XML section, and the points of each scan
// from the bit-packed streams of its compressed vector, with spherical coordinates turned into
// Cartesian ones and the scan's pose applied. The file is untrusted: every offset and count it
// gives is checked against the file's real size before anything is read or reserved.

namespace preview::points {

using namespace detail;

namespace {

constexpr std::uint64_t kPage = 1024;
constexpr std::uint64_t kPayload = 1020;
constexpr std::uint64_t kXmlLimit = 64ull << 20;
// What one stream may hold back while another lags behind; past it the scan ends there.
constexpr std::size_t kPendingLimit = 16u << 20;

std::uint32_t crc32c(const std::uint8_t* p, std::size_t n) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string msg(std::string_view de, std::string_view en) { return i18n::tr(de, en); }

std::string not_e57() { return msg("E57: keine E57-Datei", "E57: not an E57 file"); }

// Why a read failed; a damaged page always fails the analysis, other faults may only end a scan.
struct Fault {
    bool damaged;
    std::string text;
};

// The file as its logical byte sequence: pages of 1020 bytes, each checked against its CRC-32C
// (stored big-endian in the page's last four bytes) when it is first read.
class Paged {
public:
    Paged(int fd, std::uint64_t pages) : fd_(fd), pages_(pages) {}
    std::uint64_t logical_size() const { return pages_ * kPayload; }
    static std::uint64_t logical_of(std::uint64_t physical) { return physical / kPage * kPayload + physical % kPage; }

    // Reads `n` logical bytes at `at`; a fault when they lie past the end, a read fails or a page
    // is damaged.
    std::optional<Fault> read(std::uint64_t at, std::size_t n, std::uint8_t* out) {
        if (at > logical_size() || n > logical_size() - at) return Fault{false, msg("E57: Daten hinter dem Dateiende", "E57: data past the end of the file")};
        while (n) {
            const std::uint64_t page = at / kPayload;
            const std::size_t in_page = static_cast<std::size_t>(at % kPayload);
            if (auto err = load(page)) return err;
            const std::size_t take = std::min<std::size_t>(n, kPayload - in_page);
            std::memcpy(out, block_.data() + (page - first_) * kPage + in_page, take);
            out += take;
            at += take;
            n -= take;
        }
        return std::nullopt;
    }

private:
    std::optional<Fault> load(std::uint64_t page) {
        if (have_ && page >= first_ && page < first_ + count_) return std::nullopt;
        constexpr std::uint64_t kBlockPages = 64;
        const std::uint64_t count = std::min(kBlockPages, pages_ - page);
        block_.resize(count * kPage);
        std::size_t got = 0;
        while (got < block_.size()) {
            const auto r = ::pread(fd_, block_.data() + got, block_.size() - got, static_cast<off_t>(page * kPage + got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return Fault{false, std::strerror(errno)};
            if (r == 0) return Fault{false, msg("E57: Datei kürzer als angegeben", "E57: file shorter than it claims")};
            got += static_cast<std::size_t>(r);
        }
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint8_t* p = block_.data() + k * kPage;
            const std::uint32_t stored = (std::uint32_t{p[1020]} << 24) | (std::uint32_t{p[1021]} << 16) | (std::uint32_t{p[1022]} << 8) | p[1023];
            if (crc32c(p, kPayload) != stored)
                return Fault{true, i18n::english() ? fmt::format("E57: page {} damaged", page + k) : fmt::format("E57: Seite {} beschädigt", page + k)};
        }
        first_ = page;
        count_ = count;
        have_ = true;
        return std::nullopt;
    }
    int fd_;
    std::uint64_t pages_;
    std::vector<std::uint8_t> block_;
    std::uint64_t first_ = 0, count_ = 0;
    bool have_ = false;
};

// One field of a scan's record prototype and the bytes of its stream not yet decoded.
struct Field {
    enum class Kind { f32, f64, integer, scaled } kind = Kind::f64;
    std::string name;
    std::int64_t min = 0, max = 0;
    double scale = 1, offset = 0;
    unsigned bits = 64;
    std::vector<std::uint8_t> pending;
    std::uint64_t pos = 0;  // bit position in `pending`

    std::uint64_t available() const { return bits ? (pending.size() * 8 - pos) / bits : UINT64_MAX; }
    double value() const {
        std::uint64_t raw = 0;
        if (bits) {
            // LSB first: bit j of the stream is bit j % 8 of byte j / 8.
            const std::size_t first = static_cast<std::size_t>(pos / 8);
            const unsigned shift = static_cast<unsigned>(pos % 8);
            unsigned __int128 window = 0;
            const std::size_t bytes = std::min<std::size_t>(pending.size() - first, 9);
            for (std::size_t i = 0; i < bytes; ++i) window |= static_cast<unsigned __int128>(pending[first + i]) << (8 * i);
            window >>= shift;
            raw = bits == 64 ? static_cast<std::uint64_t>(window) : static_cast<std::uint64_t>(window) & ((std::uint64_t{1} << bits) - 1);
        }
        switch (kind) {
            case Kind::f32: {
                float f;
                const auto v = static_cast<std::uint32_t>(raw);
                std::memcpy(&f, &v, 4);
                return f;
            }
            case Kind::f64: {
                double d;
                std::memcpy(&d, &raw, 8);
                return d;
            }
            case Kind::integer: return static_cast<double>(static_cast<std::int64_t>(static_cast<std::uint64_t>(min) + raw));
            case Kind::scaled: return static_cast<double>(static_cast<std::int64_t>(static_cast<std::uint64_t>(min) + raw)) * scale + offset;
        }
        return 0;
    }
};

struct Scan {
    std::uint64_t records = 0;
    std::uint64_t section = 0;  // physical offset of the compressed vector's section
    std::vector<Field> fields;
    std::array<double, 4> rotation{1, 0, 0, 0};  // w, x, y, z
    std::array<double, 3> translation{0, 0, 0};
    std::array<double, 6> colour_limits{0, 255, 0, 255, 0, 255};
    bool colour = false, intensity = false;
};

std::int64_t int_attr(const pugi::xml_node& n, const char* name, std::int64_t fallback) {
    const auto a = n.attribute(name);
    if (!a) return fallback;
    return std::strtoll(a.value(), nullptr, 10);
}

double number_of(const pugi::xml_node& n, double fallback) {
    if (!n) return fallback;
    const char* text = n.child_value();
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end == text ? fallback : v;
}

// The prototype's fields in stream order, or an error text.
std::optional<std::string> read_prototype(const pugi::xml_node& proto, Scan& scan) {
    for (const auto& child : proto.children()) {
        if (child.type() != pugi::node_element) continue;
        Field f;
        f.name = child.name();
        const std::string type = child.attribute("type").value();
        if (type == "Float") {
            const bool single = std::string_view(child.attribute("precision").value()) == "single";
            f.kind = single ? Field::Kind::f32 : Field::Kind::f64;
            f.bits = single ? 32 : 64;
        } else if (type == "Integer" || type == "ScaledInteger") {
            f.kind = type == "Integer" ? Field::Kind::integer : Field::Kind::scaled;
            f.min = int_attr(child, "minimum", INT64_MIN);
            f.max = int_attr(child, "maximum", INT64_MAX);
            if (f.max < f.min) return msg("E57: Feldgrenzen vertauscht", "E57: field limits reversed");
            if (type == "ScaledInteger") {
                f.scale = child.attribute("scale").as_double(1.0);
                f.offset = child.attribute("offset").as_double(0.0);
            }
            const unsigned __int128 range = static_cast<unsigned __int128>(static_cast<std::uint64_t>(f.max) - static_cast<std::uint64_t>(f.min)) + 1;
            f.bits = 0;
            while ((static_cast<unsigned __int128>(1) << f.bits) < range) ++f.bits;
        } else {
            return i18n::english() ? fmt::format("E57: field {} of type {} is not supported", f.name, type)
                                   : fmt::format("E57: Feld {} vom Typ {} wird nicht unterstützt", f.name, type);
        }
        scan.colour = scan.colour || f.name == "colorRed";
        scan.intensity = scan.intensity || f.name == "intensity";
        scan.fields.push_back(std::move(f));
    }
    return std::nullopt;
}

template <class T>
T get(const std::uint8_t* p) {
    return read_le<T>(p);
}

}  // namespace

Result e57_info(const std::string& path, Sample& sample) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error_text(path);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) return error_text(path);
    if (static_cast<std::uint64_t>(size) < kPage) return not_e57();
    // Only whole pages count; the header's own length is trusted no further than the file.
    Paged file(fd, static_cast<std::uint64_t>(size) / kPage);
    // The signature first, so that another kind of file is named as such rather than damaged.
    std::array<std::uint8_t, 48> h{};
    if (::pread(fd, h.data(), h.size(), 0) != static_cast<ssize_t>(h.size())) return error_text(path);
    if (std::memcmp(h.data(), "ASTM-E57", 8) != 0 || get<std::uint64_t>(&h[40]) != kPage) return not_e57();
    if (auto err = file.read(0, h.size(), h.data())) return err->text;
    const auto header_major = get<std::uint32_t>(&h[8]);
    const auto header_minor = get<std::uint32_t>(&h[12]);
    const auto xml_at = Paged::logical_of(get<std::uint64_t>(&h[24]));
    const auto xml_length = get<std::uint64_t>(&h[32]);
    if (xml_length > kXmlLimit) return msg("E57: XML-Teil zu groß", "E57: XML section too large");
    std::vector<std::uint8_t> xml(static_cast<std::size_t>(xml_length));
    if (auto err = file.read(xml_at, xml.size(), xml.data())) return err->text;
    pugi::xml_document doc;
    const auto parsed = doc.load_buffer(xml.data(), xml.size());
    if (!parsed) return i18n::english() ? fmt::format("E57: XML section unreadable: {}", parsed.description())
                                        : fmt::format("E57: XML-Teil nicht lesbar: {}", parsed.description());
    xml = {};
    const auto root = doc.child("e57Root");
    if (!root) return msg("E57: XML-Teil ohne e57Root", "E57: XML section without e57Root");

    PointCloudInfo info;
    info.format = "E57";
    // Whole numbers read as such: a huge or broken value must not go through a double.
    auto whole = [](const pugi::xml_node& n, std::int64_t fallback) { return n ? std::strtoll(n.child_value(), nullptr, 10) : fallback; };
    const auto major = whole(root.child("versionMajor"), header_major);
    const auto minor = whole(root.child("versionMinor"), header_minor);
    info.version = fmt::format("{}.{}", major, minor);
    const std::string meta = root.child("coordinateMetadata").child_value();
    if (meta.find_first_not_of(" \t\r\n\f\v") != std::string::npos) {
        // The first 80 characters, not bytes, so a multi-byte character is never cut.
        std::size_t cut = 0, chars = 0;
        while (cut < meta.size() && chars < 80) {
            cut += 1;
            while (cut < meta.size() && (static_cast<unsigned char>(meta[cut]) & 0xC0) == 0x80) cut += 1;
            chars += 1;
        }
        info.crs = meta.substr(0, cut);
    }

    std::vector<Scan> scans;
    for (const auto& child : root.child("data3D").children()) {
        if (child.type() != pugi::node_element) continue;
        Scan scan;
        const auto points = child.child("points");
        scan.records = static_cast<std::uint64_t>(std::max<std::int64_t>(0, int_attr(points, "recordCount", 0)));
        scan.section = static_cast<std::uint64_t>(std::max<std::int64_t>(0, int_attr(points, "fileOffset", 0)));
        if (auto err = read_prototype(points.child("prototype"), scan)) return *err;
        if (const auto pose = child.child("pose")) {
            if (const auto r = pose.child("rotation"))
                scan.rotation = {number_of(r.child("w"), 1), number_of(r.child("x"), 0), number_of(r.child("y"), 0), number_of(r.child("z"), 0)};
            if (const auto t = pose.child("translation"))
                scan.translation = {number_of(t.child("x"), 0), number_of(t.child("y"), 0), number_of(t.child("z"), 0)};
        }
        // Colours become fractions of the scan's colour limits, else of the fields' own limits.
        const auto limits = child.child("colorLimits");
        const char* names[3] = {"Red", "Green", "Blue"};
        for (int k = 0; k < 3; ++k) {
            double lo = 0, hi = 255;
            for (const auto& f : scan.fields)
                if (f.name == std::string("color") + names[k] && f.kind != Field::Kind::f32 && f.kind != Field::Kind::f64) {
                    lo = static_cast<double>(f.min);
                    hi = static_cast<double>(f.max);
                }
            scan.colour_limits[k * 2] = number_of(limits.child((std::string("color") + names[k] + "Minimum").c_str()), lo);
            scan.colour_limits[k * 2 + 1] = number_of(limits.child((std::string("color") + names[k] + "Maximum").c_str()), hi);
        }
        scans.push_back(std::move(scan));
    }
    info.scans = static_cast<std::uint32_t>(std::min<std::size_t>(scans.size(), UINT32_MAX));
    bool any_intensity = false, any_colour = false;
    for (const auto& s : scans) {
        info.points += s.records;
        any_intensity = any_intensity || s.intensity;
        any_colour = any_colour || s.colour;
    }
    if (any_intensity) info.attributes.emplace_back("intensity");
    if (any_colour) info.attributes.emplace_back("rgb");

    const std::uint64_t quota = std::max<std::uint64_t>(1, kSampleTarget / std::max<std::size_t>(1, scans.size()));
    const auto start = Clock::now();
    std::vector<std::uint8_t> packet(65'536);
    for (std::size_t n = 0; n < scans.size() && !info.partial; ++n) {
        if (seconds_since(start) > 2.5) {
            info.partial = true;
            break;
        }
        Scan& scan = scans[n];
        const std::uint64_t step = std::max<std::uint64_t>(1, scan.records / quota);
        const std::uint64_t clock_every = step > UINT64_MAX / 4096 ? UINT64_MAX : step * 4096;
        const auto no_data = [&] {
            return i18n::english() ? fmt::format("E57: point data of scan {} not found", n) : fmt::format("E57: Punktdaten von Scan {} nicht gefunden", n);
        };
        if (scan.records == 0) continue;
        std::array<std::uint8_t, 32> sh{};
        if (auto err = file.read(Paged::logical_of(scan.section), sh.size(), sh.data())) return err->damaged ? err->text : no_data();
        if (sh[0] != 1) return no_data();
        const std::uint64_t section_end = Paged::logical_of(scan.section) + std::min(get<std::uint64_t>(&sh[8]), file.logical_size());
        std::uint64_t at = Paged::logical_of(get<std::uint64_t>(&sh[16]));
        if (at >= file.logical_size()) return no_data();

        int fx = -1, fy = -1, fz = -1, fr = -1, fa = -1, fe = -1, fcr = -1, fcg = -1, fcb = -1, fci = -1, fsi = -1, fcol = -1;
        for (std::size_t k = 0; k < scan.fields.size(); ++k) {
            const auto& nm = scan.fields[k].name;
            const int i = static_cast<int>(k);
            if (nm == "cartesianX") fx = i;
            else if (nm == "cartesianY") fy = i;
            else if (nm == "cartesianZ") fz = i;
            else if (nm == "sphericalRange") fr = i;
            else if (nm == "sphericalAzimuth") fa = i;
            else if (nm == "sphericalElevation") fe = i;
            else if (nm == "colorRed") fcr = i;
            else if (nm == "colorGreen") fcg = i;
            else if (nm == "colorBlue") fcb = i;
            else if (nm == "cartesianInvalidState") fci = i;
            else if (nm == "sphericalInvalidState") fsi = i;
            else if (nm == "isColorInvalid") fcol = i;
        }
        const bool cartesian = fx >= 0 && fy >= 0 && fz >= 0;
        const bool spherical = !cartesian && fr >= 0 && fa >= 0 && fe >= 0;
        const bool colour = fcr >= 0 && fcg >= 0 && fcb >= 0;
        const auto [w, qx, qy, qz] = scan.rotation;
        // The rotation matrix of the pose's quaternion.
        const double m[9] = {1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy - w * qz),     2 * (qx * qz + w * qy),
                             2 * (qx * qy + w * qz),     1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz - w * qx),
                             2 * (qx * qz - w * qy),     2 * (qy * qz + w * qx),     1 - 2 * (qx * qx + qy * qy)};
        auto& fields = scan.fields;
        auto take = [&]() {
            auto v = [&](int k) { return fields[static_cast<std::size_t>(k)].value(); };
            if (fci >= 0 && v(fci) != 0) return;
            if (fsi >= 0 && v(fsi) != 0) return;
            std::array<double, 3> p{};
            if (cartesian) {
                p = {v(fx), v(fy), v(fz)};
            } else if (spherical) {
                const double r = v(fr), a = v(fa), e = v(fe);
                p = {r * std::cos(e) * std::cos(a), r * std::cos(e) * std::sin(a), r * std::sin(e)};
            } else {
                return;
            }
            const std::array<double, 3> q{m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + scan.translation[0],
                                          m[3] * p[0] + m[4] * p[1] + m[5] * p[2] + scan.translation[1],
                                          m[6] * p[0] + m[7] * p[1] + m[8] * p[2] + scan.translation[2]};
            std::optional<std::array<std::uint8_t, 3>> c;
            if (colour && !(fcol >= 0 && v(fcol) != 0)) {
                std::array<std::uint8_t, 3> rgb{};
                const int idx[3] = {fcr, fcg, fcb};
                for (int k = 0; k < 3; ++k) {
                    const double lo = scan.colour_limits[k * 2], hi = scan.colour_limits[k * 2 + 1];
                    const double fraction = hi > lo ? (v(idx[k]) - lo) / (hi - lo) : 0;
                    rgb[k] = clamp_byte(fraction * 255);
                }
                c = rgb;
            }
            sample.push(q, c);
        };

        std::uint64_t index = 0;  // the next record of this scan
        bool stop = false;
        while (index < scan.records && at < section_end && !stop) {
            std::array<std::uint8_t, 6> ph{};
            if (auto err = file.read(at, 4, ph.data())) {
                if (err->damaged) return err->text;
                break;
            }
            const std::uint64_t length = std::uint64_t{get<std::uint16_t>(&ph[2])} + 1;
            if (ph[0] != 1) {  // index and empty packets carry no points
                at += length;
                continue;
            }
            if (length < 6 || at + length > section_end) break;
            if (auto err = file.read(at, static_cast<std::size_t>(length), packet.data())) {
                if (err->damaged) return err->text;
                break;
            }
            at += length;
            const std::size_t streams = get<std::uint16_t>(&packet[4]);
            if (streams != fields.size() || 6 + streams * 2 > length) break;
            std::size_t body = 6 + streams * 2;
            for (std::size_t k = 0; k < streams && !stop; ++k) {
                const std::size_t len = get<std::uint16_t>(&packet[6 + k * 2]);
                if (body + len > length) {
                    stop = true;
                    break;
                }
                auto& f = fields[k];
                // Drop the bytes already decoded before appending the new ones.
                const std::size_t used = static_cast<std::size_t>(f.pos / 8);
                f.pending.erase(f.pending.begin(), f.pending.begin() + static_cast<std::ptrdiff_t>(used));
                f.pos -= used * 8;
                f.pending.insert(f.pending.end(), packet.begin() + static_cast<std::ptrdiff_t>(body), packet.begin() + static_cast<std::ptrdiff_t>(body + len));
                if (f.pending.size() > kPendingLimit) stop = true;
                body += len;
            }
            if (stop) break;
            std::uint64_t ready = scan.records - index;
            for (const auto& f : fields) ready = std::min(ready, f.available());
            // Only the records at multiples of the step are decoded; the streams jump over the rest.
            const std::uint64_t end = index + ready;
            while (index < end) {
                const std::uint64_t next = (index + step - 1) / step * step;
                if (next >= end) {
                    for (auto& f : fields) f.pos += f.bits * (end - index);
                    index = end;
                    break;
                }
                for (auto& f : fields) f.pos += f.bits * (next - index);
                index = next;
                if (index % clock_every == 0 && seconds_since(start) > 2.5) {
                    info.partial = true;
                    stop = true;
                    break;
                }
                take();
                for (auto& f : fields) f.pos += f.bits;
                index += 1;
            }
        }
        for (auto& f : fields) f.pending = {};
    }
    return info;
}

}  // namespace preview::points
