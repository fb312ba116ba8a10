/*
 * Reads a PLY header into a PointCloudInfo and fills the sample with some of the vertices. The
 * header loop collects the vertex properties in file order and counts its bytes, and that count is
 * where the body begins. An ASCII body is then walked line by line with a stride, while a binary
 * one is read in windows of fixed-size records. Both paths find x, y, z and the colours through
 * the property indices worked out once after the header. A string result is an error, otherwise
 * the info is returned, even if the body ends early.
 */
#include "preview/points.h"
#include "preview/points_detail.h"

// PLY files, ASCII and binary little-endian.

namespace preview::points {

using namespace detail;


namespace {

// `end` means that nothing was left; a last line without a line feed still answers `line`.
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
            // Reading through the buffer directly bypasses the stream's own state, so the end has
            // to be recorded by hand.
            in.setstate(std::ios::eofbit);
            return line.empty() ? LineRead::end : LineRead::line;
        }
        consumed += 1;
        if (c == '\n') return LineRead::line;
        // Tested after the byte was taken: with limit 3, "abcd" answers too_long once the d is
        // consumed, and a line of exactly 3 bytes still passes.
        if (line.size() == limit) return LineRead::too_long;
        line.push_back(static_cast<char>(c));
    }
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
    // Grows with every header line and later serves as the file offset of the body, so each header
    // byte must go through bounded_line.
    std::uint64_t header_bytes = 0;
    std::string line;
    for (;;) {
        const auto got = bounded_line(in, line, 65'536, header_bytes);
        if (got == LineRead::end) break;
        // One limit holds for a single line, the other for the header as a whole.
        if (got == LineRead::too_long || header_bytes > 65'536) return std::string("PLY: Kopf zu lang");
        if (!text::is_utf8(line)) return std::string("stream did not contain valid UTF-8");
        std::istringstream words(line);
        std::vector<std::string> tok;
        for (std::string w; words >> w;) tok.push_back(w);
        if (tok.empty()) continue;
        if (tok[0] == "format" && tok.size() >= 2) {
            info.version = tok[1];
        } else if (tok[0] == "element") {
            // Each element line sets this anew, so the properties of faces and other elements are
            // not taken for vertex columns.
            in_vertex = tok.size() == 3 && tok[1] == "vertex";
            if (in_vertex) {
                // Remembered for the binary path, which assumes that the vertex records follow the
                // header directly.
                vertex_first = !seen_element;
                // A count with anything but digits becomes 0, since strtoull alone would accept a
                // sign or a numeric prefix.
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
    // Position of the first property of that name, or -1. The index serves as the column in ASCII
    // lines and as the index into `offsets` and `sizes` in binary records.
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
    // Colour is all or nothing: with one channel missing, no point gets a colour.
    const bool colour = ir >= 0 && ig >= 0 && ib >= 0;
    for (const auto& p : props)
        if (p.name != "x" && p.name != "y" && p.name != "z") info.attributes.push_back(p.name);
    info.points = vertices;
    const std::string word = info.version.value_or("");
    // If end_header closed the file without a line feed, eofbit is still set from the header loop.
    in.clear();
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    if (end < 0) return error_text(path);
    const auto file_size = static_cast<std::uint64_t>(end);
    in.seekg(static_cast<std::streamoff>(header_bytes));

    if (word == "ascii") {
        const auto start = Clock::now();
        const std::uint64_t k = std::max<std::uint64_t>(1, vertices / kSampleTarget);
        std::uint64_t body_read = 0;
        for (std::uint64_t i = 0; i < vertices; ++i) {
            const auto got = bounded_line(in, line, 1u << 20, body_read);
            if (got == LineRead::end) break;
            if (got == LineRead::too_long) {
                // No vertex line is this long: a used one ends the body, an unused one is passed over.
                if (i % k == 0) break;
                // bounded_line stopped inside the long line, so its rest must go before the next
                // call, or it would count as further vertices.
                in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
                continue;
            }
            if (i % k) continue;
            if (!text::is_utf8(line)) break;  // a used line that is no text ends the body
            // The time is looked at on used lines only; running out keeps what was sampled and
            // marks the info as partial.
            if (seconds_since(start) > 2.5) {
                info.partial = true;
                break;
            }
            std::vector<double> nums;
            const char* s = line.c_str();
            char* end = nullptr;
            while (*s) {
                double v = std::strtod(s, &end);
                // No number at this place: pass over the word and the space behind it, so that the
                // loop moves on.
                if (end == s) {
                    while (*s && !std::isspace(static_cast<unsigned char>(*s))) ++s;
                    while (*s && std::isspace(static_cast<unsigned char>(*s))) ++s;
                    continue;
                }
                nums.push_back(v);
                s = end;
            }
            // Guards the indexing below: ix to ib are all less than props.size().
            if (nums.size() < props.size()) continue;
            std::optional<std::array<std::uint8_t, 3>> c;
            if (colour) c = std::array<std::uint8_t, 3>{clamp_byte(nums[ir]), clamp_byte(nums[ig]), clamp_byte(nums[ib])};
            sample.push({nums[ix], nums[iy], nums[iz]}, c);
        }
        return info;
    }
    // The header data is still returned, just without sample points.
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
        // Records are packed without padding: float x, y, z and uchar red, green, blue give
        // offsets 0, 4, 8, 12, 13, 14 and a record of 15 bytes.
        offsets.push_back(record);
        sizes.push_back(sz);
        record += sz;
    }
    // Decodes property `i` of the record at `r` as a double. The bytes are copied first, so a
    // big-endian value can be turned round without touching the block buffer.
    auto value = [&](const std::uint8_t* r, int i) -> double {
        std::uint8_t b[8];
        std::memcpy(b, r + offsets[i], sizes[i]);
        if (!little) std::reverse(b, b + sizes[i]);
        const std::string& t = props[i].type;
        if (t == "float" || t == "float32") return read_le<float>(b);
        if (t == "double" || t == "float64") return read_le<double>(b);
        // In the accepted type names a leading u is what tells unsigned from signed integers.
        const bool unsigned_type = t[0] == 'u';
        switch (sizes[i]) {
            case 1: return unsigned_type ? b[0] : static_cast<std::int8_t>(b[0]);
            case 2: return unsigned_type ? read_le<std::uint16_t>(b) : read_le<std::int16_t>(b);
            default: return unsigned_type ? read_le<std::uint32_t>(b) : read_le<std::int32_t>(b);
        }
    };
    // A vertex count beyond the file is harmless: the windows past its end are never read.
    // Up to 2048 records a block, and no more than about 1 MiB for records with many properties.
    const std::uint64_t block_records = std::clamp<std::uint64_t>((1u << 20) / record, 1, 2048);
    // With 15-byte records this is 2048 of them, 30,720 bytes. `record` cannot be 0 above, as x, y
    // and z have at least one byte each.
    std::vector<std::uint8_t> buf(block_records * record);
    // Pushes up to `count` records from index `first` on, block by block. False means that the
    // file ended or the seek failed, and whole records read before that stay in the sample.
    auto read_window = [&](std::uint64_t first, std::uint64_t count) -> bool {
        // 128 bits, because a huge vertex count from the header times the record size could wrap
        // and pass the check against the file size.
        const unsigned __int128 at = header_bytes + static_cast<unsigned __int128>(first) * record;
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
            // Window starts are spread evenly over the vertices and ascend, so once one reaches
            // past the end of the file the later ones would too.
            const auto first = static_cast<std::uint64_t>((static_cast<unsigned __int128>(k) * vertices) / kWindows);
            if (!read_window(first, std::min<std::uint64_t>(kWindowPoints, vertices - first))) break;
        }
    }
    return info;
}


}  // namespace preview::points
