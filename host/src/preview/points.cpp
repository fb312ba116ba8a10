#include "preview/points.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <fmt/format.h>
#include <sodium.h>
#include <zlib.h>

#include "i18n.h"

namespace preview::points {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

template <class T>
T read_le(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);  // the host is little-endian, like LAS and binary_little_endian PLY
    return v;
}

std::string error_text(const std::string& path) { return fmt::format("{}: {}", path, std::strerror(errno)); }

std::string lower_ascii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string upper_ascii(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The extension after the last dot of the file name; empty when there is none.
std::string extension_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::uint8_t clamp_byte(double v) {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<std::uint8_t>(v);
}

// ------------------------------------------------------------------ LAS

// The name of the outermost definition of a WKT text, else its first 80 characters.
std::string wkt_name(const std::string& wkt) {
    auto at = wkt.find("[\"");
    if (at != std::string::npos) {
        auto end = wkt.find('"', at + 2);
        if (end != std::string::npos) return wkt.substr(at + 2, end - at - 2);
    }
    return wkt.substr(0, 80);
}

std::optional<std::string> geotiff_crs(const std::vector<std::uint8_t>& keys) {
    if (keys.size() < 8) return std::nullopt;
    auto word = [&](std::size_t i) { return read_le<std::uint16_t>(keys.data() + i * 2); };
    std::size_t count = word(3);
    std::uint16_t projected = 0, geographic = 0;
    for (std::size_t k = 0; k < count && (k + 2) * 8 <= keys.size(); ++k) {
        std::size_t e = 4 + k * 4;
        if (word(e + 1) != 0) continue;  // the value lives elsewhere, not a plain code
        if (word(e) == 3072) projected = word(e + 3);
        if (word(e) == 2048) geographic = word(e + 3);
    }
    for (auto code : {projected, geographic})
        if (code != 0 && code != 32767) return fmt::format("EPSG:{}", code);
    return std::nullopt;
}

}  // namespace

void Sample::push(const std::array<double, 3>& p, const std::optional<std::array<std::uint8_t, 3>>& c) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return;
    bool keep = c && colours.size() == positions.size();
    positions.push_back(p);
    if (keep) colours.push_back(*c);
}

Result las_info(const std::string& path, Sample& sample) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return error_text(path);
    std::array<std::uint8_t, 375> h{};
    in.read(reinterpret_cast<char*>(h.data()), h.size());
    auto got = static_cast<std::size_t>(in.gcount());
    in.clear();
    if (got < 227 || std::memcmp(h.data(), "LASF", 4) != 0) return std::string(i18n::english() ? "LAS: not a LAS file" : "LAS: keine LAS-Datei");
    PointCloudInfo info;
    const unsigned major = h[24], minor = h[25];
    const std::uint16_t header_size = read_le<std::uint16_t>(&h[94]);
    const std::uint32_t data_offset = read_le<std::uint32_t>(&h[96]);
    const std::uint32_t vlr_count = read_le<std::uint32_t>(&h[100]);
    const std::uint8_t format_byte = h[104];
    const bool compressed = (format_byte & 0xC0) != 0;
    const unsigned pdrf = format_byte & 0x3F;
    const std::uint16_t record_length = read_le<std::uint16_t>(&h[105]);
    std::uint64_t n = read_le<std::uint32_t>(&h[107]);
    if (minor >= 4 && got >= 255 && header_size >= 255) {
        std::uint64_t wide = read_le<std::uint64_t>(&h[247]);
        if (wide) n = wide;
    }
    double scale[3], offset[3];
    for (int k = 0; k < 3; ++k) {
        scale[k] = read_le<double>(&h[131 + k * 8]);
        offset[k] = read_le<double>(&h[155 + k * 8]);
    }
    info.bounds = std::array<double, 6>{read_le<double>(&h[187]), read_le<double>(&h[203]), read_le<double>(&h[219]),
                                        read_le<double>(&h[179]), read_le<double>(&h[195]), read_le<double>(&h[211])};
    info.format = compressed ? "LAZ" : "LAS";
    info.version = fmt::format("{}.{} · PDRF {}", major, minor, pdrf <= 10 ? pdrf : 0);
    info.points = n;
    const bool has_rgb = pdrf == 2 || pdrf == 3 || pdrf == 5 || pdrf == 7 || pdrf == 8 || pdrf == 10;
    const bool has_gps = pdrf == 1 || pdrf >= 3;
    info.attributes = {"intensity", "classification"};
    if (has_rgb) info.attributes.emplace_back("rgb");
    if (has_gps) info.attributes.emplace_back("gps_time");

    // Coordinate system from the variable-length records (and, in LAS 1.4, the extended ones).
    std::optional<std::string> wkt;
    std::optional<std::string> geokeys;
    auto take_record = [&](std::uint16_t id, const std::vector<std::uint8_t>& data) {
        if (id == 2112 && !wkt) {
            std::string text(data.begin(), data.end());
            while (!text.empty() && text.back() == '\0') text.pop_back();
            wkt = wkt_name(text);
        } else if (id == 34735 && !geokeys) {
            geokeys = geotiff_crs(data);
            if (!geokeys) geokeys = std::string();
        }
    };
    std::uint64_t at = header_size;
    for (std::uint32_t i = 0; i < vlr_count && i < 10'000; ++i) {
        std::array<std::uint8_t, 54> vh{};
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(vh.data()), vh.size())) break;
        auto id = read_le<std::uint16_t>(&vh[18]);
        auto len = read_le<std::uint16_t>(&vh[20]);
        if (id == 2112 || id == 34735) {
            std::vector<std::uint8_t> data(len);
            if (!in.read(reinterpret_cast<char*>(data.data()), len)) break;
            take_record(id, data);
        }
        at += 54 + len;
    }
    if (minor >= 4 && got >= 247 && !wkt) {
        std::uint64_t evlr_at = read_le<std::uint64_t>(&h[235]);
        std::uint32_t evlr_count = read_le<std::uint32_t>(&h[243]);
        for (std::uint32_t i = 0; evlr_at && i < evlr_count && i < 10'000; ++i) {
            std::array<std::uint8_t, 60> eh{};
            in.clear();
            in.seekg(static_cast<std::streamoff>(evlr_at));
            if (!in.read(reinterpret_cast<char*>(eh.data()), eh.size())) break;
            auto id = read_le<std::uint16_t>(&eh[18]);
            auto len = read_le<std::uint64_t>(&eh[20]);
            if ((id == 2112 || id == 34735) && len < (1u << 20)) {
                std::vector<std::uint8_t> data(len);
                if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(len))) break;
                take_record(id, data);
            }
            evlr_at += 60 + len;
        }
    }
    if (wkt) info.crs = wkt;
    else if (geokeys && !geokeys->empty()) info.crs = geokeys;

    if (compressed)
        return std::string(i18n::english() ? "LAZ: compressed points cannot be read here yet" : "LAZ: komprimierte Punkte werden hier noch nicht gelesen");
    const unsigned min_length = pdrf >= 6 ? 30 : 20;
    if (record_length < min_length) return std::string(i18n::english() ? "LAS: point records too short" : "LAS: Punkte zu kurz");
    // The header alone decides how much is read, so a damaged or cut-off file must not make us
    // read (or allocate for) points it does not hold.
    in.clear();
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    if (end < 0) return error_text(path);
    const auto file_size = static_cast<std::uint64_t>(end);
    if (header_size < 227 || data_offset < header_size || data_offset > file_size ||
        static_cast<unsigned __int128>(n) * record_length > file_size - data_offset)
        return std::string(i18n::english() ? "LAS: not readable, the header does not match the file"
                                           : "LAS: nicht lesbar, der Kopf passt nicht zur Datei");
    const unsigned class_at = pdrf >= 6 ? 16 : 15;
    const unsigned rgb_at = pdrf == 2 ? 20 : (pdrf == 3 || pdrf == 5) ? 28 : 30;

    std::array<std::uint64_t, 256> histogram{};
    std::vector<std::uint8_t> buf;
    // Points are read in blocks of about 1 MiB, whatever the window's size.
    const std::uint64_t block_points = std::max<std::uint64_t>(1, (1u << 20) / record_length);
    buf.resize(static_cast<std::size_t>(block_points * record_length));
    auto read_block = [&](std::uint64_t count) -> bool {
        in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(count * record_length));
        auto whole = static_cast<std::uint64_t>(in.gcount()) / record_length;
        for (std::uint64_t i = 0; i < whole; ++i) {
            const std::uint8_t* r = buf.data() + i * record_length;
            histogram[r[class_at]] += 1;
            std::array<double, 3> p{read_le<std::int32_t>(r) * scale[0] + offset[0], read_le<std::int32_t>(r + 4) * scale[1] + offset[1],
                                    read_le<std::int32_t>(r + 8) * scale[2] + offset[2]};
            std::optional<std::array<std::uint8_t, 3>> c;
            if (has_rgb && rgb_at + 6 <= record_length)
                c = std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(read_le<std::uint16_t>(r + rgb_at) >> 8),
                                                static_cast<std::uint8_t>(read_le<std::uint16_t>(r + rgb_at + 2) >> 8),
                                                static_cast<std::uint8_t>(read_le<std::uint16_t>(r + rgb_at + 4) >> 8)};
            sample.push(p, c);
        }
        return whole == count;
    };
    auto read_window = [&](std::uint64_t first, std::uint64_t count) {
        count = std::min(count, n - first);
        in.clear();
        in.seekg(static_cast<std::streamoff>(data_offset + first * record_length));
        if (!in) return;
        while (count) {
            const std::uint64_t block = std::min(count, block_points);
            if (!read_block(block)) return;
            count -= block;
        }
    };
    const auto start = Clock::now();
    if (n <= kSampleTarget) {
        read_window(0, n);
    } else {
        for (std::size_t k = 0; k < kWindows; ++k) {
            read_window(static_cast<std::uint64_t>((static_cast<unsigned __int128>(k) * n) / kWindows), kWindowPoints);
            if (seconds_since(start) > 5.0) {
                info.partial = true;
                break;
            }
        }
    }
    for (std::uint32_t c = 0; c < 256; ++c)
        if (histogram[c]) info.classes.emplace_back(c, histogram[c]);
    return info;
}

// ------------------------------------------------------------------ PLY

namespace {

enum class LineRead { line, too_long, end };

// One line without its line feed, of at most `limit` bytes, so that a file without line feeds
// never lands in memory whole. A longer line answers too_long with the stream inside that line;
// `consumed` counts every byte taken from the stream, the line feed included.
LineRead bounded_line(std::istream& in, std::string& line, std::size_t limit, std::uint64_t& consumed) {
    line.clear();
    std::streambuf* sb = in.rdbuf();
    for (;;) {
        const int c = sb->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            return line.empty() ? LineRead::end : LineRead::line;
        }
        consumed += 1;
        if (c == '\n') return LineRead::line;
        if (line.size() == limit) return LineRead::too_long;
        line.push_back(static_cast<char>(c));
    }
}

std::string ply_unreadable() {
    return i18n::english() ? "PLY: not readable, the header does not match the file" : "PLY: nicht lesbar, der Kopf passt nicht zur Datei";
}

}  // namespace

Result ply_info(const std::string& path, Sample& sample) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return error_text(path);
    PointCloudInfo info;
    info.format = "PLY";
    struct Prop {
        std::string type, name;
    };
    std::vector<Prop> props;
    std::uint64_t vertices = 0;
    bool in_vertex = false, vertex_first = false, seen_element = false, ended = false;
    std::uint64_t header_bytes = 0;
    std::string line;
    for (;;) {
        const auto got = bounded_line(in, line, 65'536, header_bytes);
        if (got == LineRead::end) break;
        if (got == LineRead::too_long || header_bytes > 65'536) return std::string("PLY: Kopf zu lang");
        std::istringstream words(line);
        std::vector<std::string> tok;
        for (std::string w; words >> w;) tok.push_back(w);
        if (tok.empty()) continue;
        if (tok[0] == "format" && tok.size() >= 2) {
            info.version = tok[1];
        } else if (tok[0] == "element") {
            in_vertex = tok.size() == 3 && tok[1] == "vertex";
            if (in_vertex) {
                vertex_first = !seen_element;
                vertices = tok[2].find_first_not_of("0123456789") == std::string::npos ? std::strtoull(tok[2].c_str(), nullptr, 10) : 0;
            }
            seen_element = true;
        } else if (tok[0] == "property" && in_vertex) {
            if (tok.size() >= 2 && tok[1] == "list") return std::string("PLY: Listen in Punkten nicht unterstützt");
            if (tok.size() == 3) props.push_back({tok[1], tok[2]});
        } else if (tok[0] == "end_header" && tok.size() == 1) {
            ended = true;
            break;
        }
    }
    if (!ended) return std::string("PLY: Kopf ohne end_header");
    auto index_of = [&](const char* name) -> int {
        for (std::size_t i = 0; i < props.size(); ++i)
            if (props[i].name == name) return static_cast<int>(i);
        return -1;
    };
    const int ix = index_of("x"), iy = index_of("y"), iz = index_of("z");
    if (ix < 0) return std::string("PLY: x fehlt");
    if (iy < 0) return std::string("PLY: y fehlt");
    if (iz < 0) return std::string("PLY: z fehlt");
    const int ir = index_of("red"), ig = index_of("green"), ib = index_of("blue");
    const bool colour = ir >= 0 && ig >= 0 && ib >= 0;
    for (const auto& p : props)
        if (p.name != "x" && p.name != "y" && p.name != "z") info.attributes.push_back(p.name);
    info.points = vertices;
    const std::string word = info.version.value_or("");
    in.clear();
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    if (end < 0) return error_text(path);
    const auto file_size = static_cast<std::uint64_t>(end);
    if (header_bytes > file_size) return ply_unreadable();
    const std::uint64_t body_bytes = file_size - header_bytes;
    in.seekg(static_cast<std::streamoff>(header_bytes));

    if (word == "ascii") {
        // Every vertex line holds at least one digit and one separator per property (the last
        // line may lack its line feed).
        if (static_cast<unsigned __int128>(vertices) * (2 * props.size()) > body_bytes + 1) return ply_unreadable();
        const auto start = Clock::now();
        const std::uint64_t k = std::max<std::uint64_t>(1, vertices / kSampleTarget);
        std::uint64_t body_read = 0;
        for (std::uint64_t i = 0; i < vertices; ++i) {
            const auto got = bounded_line(in, line, 1u << 20, body_read);
            if (got == LineRead::end) break;
            if (got == LineRead::too_long) {
                // No vertex line is this long: a used one ends the body, an unused one is passed over.
                if (i % k == 0) break;
                in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
                continue;
            }
            if (i % k) continue;
            if (seconds_since(start) > 2.5) {
                info.partial = true;
                break;
            }
            std::vector<double> nums;
            const char* s = line.c_str();
            char* end = nullptr;
            while (*s) {
                double v = std::strtod(s, &end);
                if (end == s) {
                    while (*s && !std::isspace(static_cast<unsigned char>(*s))) ++s;
                    while (*s && std::isspace(static_cast<unsigned char>(*s))) ++s;
                    continue;
                }
                nums.push_back(v);
                s = end;
            }
            if (nums.size() < props.size()) continue;
            std::optional<std::array<std::uint8_t, 3>> c;
            if (colour) c = std::array<std::uint8_t, 3>{clamp_byte(nums[ir]), clamp_byte(nums[ig]), clamp_byte(nums[ib])};
            sample.push({nums[ix], nums[iy], nums[iz]}, c);
        }
        return info;
    }
    if (!vertex_first) return info;
    const bool little = word == "binary_little_endian";
    std::vector<std::size_t> offsets, sizes;
    std::size_t record = 0;
    for (const auto& p : props) {
        std::size_t sz = 0;
        const std::string& t = p.type;
        if (t == "char" || t == "int8" || t == "uchar" || t == "uint8") sz = 1;
        else if (t == "short" || t == "int16" || t == "ushort" || t == "uint16") sz = 2;
        else if (t == "int" || t == "int32" || t == "uint" || t == "uint32" || t == "float" || t == "float32") sz = 4;
        else if (t == "double" || t == "float64") sz = 8;
        else return std::string("PLY: unbekannter Typ");
        offsets.push_back(record);
        sizes.push_back(sz);
        record += sz;
    }
    auto value = [&](const std::uint8_t* r, int i) -> double {
        std::uint8_t b[8];
        std::memcpy(b, r + offsets[i], sizes[i]);
        if (!little) std::reverse(b, b + sizes[i]);
        const std::string& t = props[i].type;
        if (t == "float" || t == "float32") return read_le<float>(b);
        if (t == "double" || t == "float64") return read_le<double>(b);
        const bool unsigned_type = t[0] == 'u';
        switch (sizes[i]) {
            case 1: return unsigned_type ? b[0] : static_cast<std::int8_t>(b[0]);
            case 2: return unsigned_type ? read_le<std::uint16_t>(b) : read_le<std::int16_t>(b);
            default: return unsigned_type ? read_le<std::uint32_t>(b) : read_le<std::int32_t>(b);
        }
    };
    if (static_cast<unsigned __int128>(vertices) * record > body_bytes) return ply_unreadable();
    // Up to 2048 records a block, and no more than about 1 MiB for records with many properties.
    const std::uint64_t block_records = std::clamp<std::uint64_t>((1u << 20) / record, 1, 2048);
    std::vector<std::uint8_t> buf(block_records * record);
    auto read_window = [&](std::uint64_t first, std::uint64_t count) -> bool {
        const std::uint64_t at = header_bytes + first * record;
        if (at >= file_size) return false;
        in.clear();
        in.seekg(static_cast<std::streamoff>(at));
        if (!in) return false;
        while (count) {
            const std::uint64_t block = std::min<std::uint64_t>(count, block_records);
            in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(block * record));
            const auto whole = static_cast<std::uint64_t>(in.gcount()) / record;
            for (std::uint64_t i = 0; i < whole; ++i) {
                const std::uint8_t* r = buf.data() + i * record;
                std::optional<std::array<std::uint8_t, 3>> c;
                if (colour) c = std::array<std::uint8_t, 3>{clamp_byte(value(r, ir)), clamp_byte(value(r, ig)), clamp_byte(value(r, ib))};
                sample.push({value(r, ix), value(r, iy), value(r, iz)}, c);
            }
            if (whole < block) return false;
            count -= block;
        }
        return true;
    };
    if (vertices <= kSampleTarget) {
        read_window(0, vertices);
    } else {
        for (std::size_t k = 0; k < kWindows; ++k) {
            const auto first = static_cast<std::uint64_t>((static_cast<unsigned __int128>(k) * vertices) / kWindows);
            if (!read_window(first, std::min<std::uint64_t>(kWindowPoints, vertices - first))) break;
        }
    }
    return info;
}

// ------------------------------------------------------------------ text formats

Result text_info(const std::string& path, Sample& sample) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return fmt::format("{}: {}", path, ec.message());
    std::ifstream in(path, std::ios::binary);
    if (!in) return error_text(path);
    const std::string ext = lower_ascii(extension_of(path));
    const bool ptx = ext == "ptx";
    PointCloudInfo info;
    info.format = upper_ascii(extension_of(path));
    constexpr std::uint64_t kWhole = 64ull << 20;
    const std::size_t cap = size <= kWhole ? kSampleTarget : kWindowPoints;
    std::uint64_t lines_seen = 0, bytes_seen = 0, single_lines = 0;
    std::optional<std::uint64_t> header_count;
    std::string text;
    auto window = [&](std::uint64_t at, std::uint64_t length) -> std::optional<std::string> {
        in.clear();
        in.seekg(static_cast<std::streamoff>(at));
        if (!in) return error_text(path);
        text.resize(length);
        in.read(text.data(), static_cast<std::streamsize>(length));
        text.resize(static_cast<std::size_t>(in.gcount()));
        std::size_t pos = 0;
        if (at > 0) {
            auto nl = text.find('\n');
            pos = nl == std::string::npos ? text.size() : nl + 1;
        }
        std::size_t taken = 0;
        bool first_line = at == 0;
        std::vector<double> nums;
        while (pos < text.size()) {
            auto nl = text.find('\n', pos);
            std::string_view ln(text.data() + pos, (nl == std::string::npos ? text.size() : nl) - pos);
            pos = nl == std::string::npos ? text.size() : nl + 1;
            if (!ln.empty() && ln.back() == '\r') ln.remove_suffix(1);
            lines_seen += 1;
            bytes_seen += ln.size() + 1;
            nums.clear();
            std::size_t tokens = 0;
            std::size_t i = 0;
            while (i < ln.size()) {
                while (i < ln.size() && (std::isspace(static_cast<unsigned char>(ln[i])) || ln[i] == ',' || ln[i] == ';')) ++i;
                std::size_t j = i;
                while (j < ln.size() && !(std::isspace(static_cast<unsigned char>(ln[j])) || ln[j] == ',' || ln[j] == ';')) ++j;
                if (j > i) {
                    tokens += 1;
                    std::string tok(ln.substr(i, j - i));
                    char* end = nullptr;
                    double v = std::strtod(tok.c_str(), &end);
                    if (end && *end == '\0') nums.push_back(v);
                }
                i = j;
            }
            const bool was_first = first_line;
            first_line = false;
            if (was_first && nums.size() == 1) {
                // The count is the file's word, only held to what the answer can carry ("1e400"
                // or "inf" would not convert).
                const double v = nums[0];
                header_count = v > 0 ? (v < 0x1p64 ? static_cast<std::uint64_t>(v) : UINT64_MAX) : 0;
                single_lines += 1;
                continue;
            }
            if (ptx && nums.size() == 1) {
                single_lines += 1;
                continue;
            }
            if (ptx && nums.size() == 3 && tokens == 3 && taken == 0) continue;
            if (nums.size() >= 3 && taken < cap) {
                std::optional<std::array<std::uint8_t, 3>> c;
                if (nums.size() == 6) c = std::array<std::uint8_t, 3>{clamp_byte(nums[3]), clamp_byte(nums[4]), clamp_byte(nums[5])};
                else if (nums.size() >= 7) c = std::array<std::uint8_t, 3>{clamp_byte(nums[4]), clamp_byte(nums[5]), clamp_byte(nums[6])};
                sample.push({nums[0], nums[1], nums[2]}, c);
                taken += 1;
            }
        }
        return std::nullopt;
    };
    if (size <= kWhole) {
        if (auto err = window(0, size)) return *err;
    } else {
        for (std::size_t k = 0; k < kWindows; ++k)
            if (auto err = window(static_cast<std::uint64_t>((static_cast<unsigned __int128>(k) * size) / kWindows), 262'144)) return *err;
    }
    if (ext == "pts" && header_count) {
        info.points = *header_count;
    } else {
        info.estimated = true;
        info.points = bytes_seen ? static_cast<std::uint64_t>((static_cast<unsigned __int128>(lines_seen) * size) / bytes_seen) : 0;
    }
    if (ptx) info.scans = static_cast<std::uint32_t>(single_lines / 2);
    return info;
}

// ------------------------------------------------------------------ top view

std::array<std::uint8_t, 3> height_colour(double t) {
    static constexpr std::array<std::array<double, 4>, 6> kRamp{{{0.0, 44, 123, 182},
                                                                 {0.25, 0, 166, 140},
                                                                 {0.5, 166, 217, 106},
                                                                 {0.7, 253, 174, 97},
                                                                 {0.88, 166, 97, 26},
                                                                 {1.0, 245, 245, 245}}};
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
    auto quantile = [&](int axis, double q) {
        const std::size_t k = std::max<std::size_t>(1, n / 50'000);
        std::vector<double> v;
        v.reserve(n / k + 1);
        for (std::size_t i = 0; i < n; i += k) v.push_back(pos[i][axis]);
        std::sort(v.begin(), v.end());
        return v[static_cast<std::size_t>(std::floor(q * static_cast<double>(v.size() - 1)))];
    };
    const double x_lo = quantile(0, 0.002), x_hi = quantile(0, 0.998), y_lo = quantile(1, 0.002), y_hi = quantile(1, 0.998);
    const double z_lo = quantile(2, 0.01), z_hi = quantile(2, 0.99);
    const double ex = std::max(x_hi - x_lo, 1e-9), ey = std::max(y_hi - y_lo, 1e-9), zr = std::max(z_hi - z_lo, 1e-9);
    const double s = std::clamp<std::uint32_t>(size, 64, 2048);
    std::uint32_t w, h;
    if (ex >= ey) {
        w = static_cast<std::uint32_t>(s);
        h = static_cast<std::uint32_t>(std::max(1.0, std::round(s * ey / ex)));
    } else {
        h = static_cast<std::uint32_t>(s);
        w = static_cast<std::uint32_t>(std::max(1.0, std::round(s * ex / ey)));
    }
    std::vector<double> height(static_cast<std::size_t>(w) * h, -INFINITY);
    std::vector<std::array<std::uint8_t, 3>> colour(height.size(), {0, 0, 0});
    const double sx = (w - 1) / ex, sy = (h - 1) / ey;
    const bool coloured = sample.coloured();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& p = pos[i];
        if (p[0] < x_lo || p[0] > x_hi || p[1] < y_lo || p[1] > y_hi) continue;
        const auto c = static_cast<std::uint32_t>(std::floor((p[0] - x_lo) * sx));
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
        raw.push_back(0);
        auto row = pic.rgba.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r) * pic.width * 4);
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(pic.width) * 4);
    }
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
        be32(static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
    };
    std::vector<std::uint8_t> ihdr;
    for (std::uint32_t v : {pic.width, pic.height})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<std::uint8_t>(v >> s));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

Result analyze(const std::string& path, std::uint32_t size) {
    const auto start = Clock::now();
    const std::string ext = lower_ascii(extension_of(path));
    if (ext == "e57") return std::string(i18n::english() ? "E57: not read here yet" : "E57: wird hier noch nicht gelesen");
    Sample sample;
    Result r = ext == "las" || ext == "laz" ? las_info(path, sample) : ext == "ply" ? ply_info(path, sample) : text_info(path, sample);
    if (auto* err = std::get_if<std::string>(&r)) return *err;
    auto info = std::get<PointCloudInfo>(std::move(r));
    info.sampled = sample.positions.size();
    if (!info.bounds && info.sampled) {
        std::array<double, 6> b{INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
        for (const auto& p : sample.positions)
            for (int k = 0; k < 3; ++k) {
                b[k] = std::min(b[k], p[k]);
                b[k + 3] = std::max(b[k + 3], p[k]);
            }
        info.bounds = b;
    }
    if (info.sampled) {
        auto pic = top_view(sample, size);
        info.width = pic.width;
        info.height = pic.height;
        auto png = encode_png(pic);
        std::string b64(sodium_base64_encoded_len(png.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(b64.data(), b64.size(), png.data(), png.size(), sodium_base64_VARIANT_ORIGINAL);
        b64.resize(std::strlen(b64.c_str()));
        info.png = std::move(b64);
    }
    info.ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    return info;
}

nlohmann::ordered_json to_json(const PointCloudInfo& i) {
    nlohmann::ordered_json j;
    j["format"] = i.format;
    j["version"] = i.version ? nlohmann::ordered_json(*i.version) : nlohmann::ordered_json(nullptr);
    j["points"] = i.points;
    j["estimated"] = i.estimated;
    j["bounds"] = i.bounds ? nlohmann::ordered_json(*i.bounds) : nlohmann::ordered_json(nullptr);
    j["crs"] = i.crs ? nlohmann::ordered_json(*i.crs) : nlohmann::ordered_json(nullptr);
    j["attributes"] = i.attributes;
    auto classes = nlohmann::ordered_json::array();
    for (const auto& [c, n] : i.classes) classes.push_back({c, n});
    j["classes"] = classes;
    j["scans"] = i.scans ? nlohmann::ordered_json(*i.scans) : nlohmann::ordered_json(nullptr);
    j["sampled"] = i.sampled;
    j["partial"] = i.partial;
    j["width"] = i.width;
    j["height"] = i.height;
    j["png"] = i.png;
    j["ms"] = i.ms;
    return j;
}

}  // namespace preview::points
