#include "dwg/dwg.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "i18n.h"
#include "lib/text.h"
#include "lib/unicode_text.h"
#include "wasm/wasm.h"

namespace dwg {

namespace {

std::string_view trim(std::string_view s) {
    const auto* ws = " \t\r\n\f\v";
    const auto a = s.find_first_not_of(ws);
    if (a == std::string_view::npos) return {};
    const auto b = s.find_last_not_of(ws);
    return s.substr(a, b - a + 1);
}

// DXF of drawings before 2007 writes characters beyond ASCII as "\U+" and four hex digits; the
// drawing itself holds the characters, so they are put back before anything else looks at them.
std::string unescape(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 6 < v.size() && (v[i + 1] == 'U' || v[i + 1] == 'u') && v[i + 2] == '+') {
            char32_t c = 0;
            bool ok = true;
            for (std::size_t k = 3; k < 7; ++k) {
                const int h = text::hex_value(v[i + k]);
                if (h < 0) ok = false;
                c = (c << 4) | static_cast<char32_t>(h < 0 ? 0 : h);
            }
            if (ok && c != 0 && (c < 0xD800 || c > 0xDFFF)) {
                unicode_text::append(out, c);
                i += 6;
                continue;
            }
        }
        out.push_back(v[i]);
    }
    return out;
}

struct Pair {
    int code;
    std::string_view value;
};

// The group-code/value pairs of an ASCII DXF file; a code line that is no number ends the list.
std::vector<Pair> pairs_of(std::string_view dxf) {
    std::vector<Pair> out;
    std::size_t at = 0;
    auto next_line = [&](std::string_view& line) {
        if (at >= dxf.size()) return false;
        auto nl = dxf.find('\n', at);
        if (nl == std::string_view::npos) nl = dxf.size();
        line = dxf.substr(at, nl - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = nl + 1;
        return true;
    };
    std::string_view code_line, value;
    while (next_line(code_line) && next_line(value)) {
        const auto c = trim(code_line);
        if (c.empty() || c.size() > 6) break;
        int code = 0;
        bool negative = false;
        std::size_t i = 0;
        if (c[0] == '-') {
            negative = true;
            i = 1;
        }
        bool ok = i < c.size();
        for (; i < c.size(); ++i) {
            if (c[i] < '0' || c[i] > '9') ok = false;
            else code = code * 10 + (c[i] - '0');
        }
        if (!ok) break;
        out.push_back({negative ? -code : code, value});
    }
    return out;
}

}  // namespace

std::string decode_mtext(std::string_view t) {
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '{' || c == '}') continue;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (i + 1 >= t.size()) break;  // a backslash at the very end is dropped
        const char code = t[++i];
        switch (code) {
            case 'P':
            case 'X': out.push_back('\n'); break;
            case '~': out.push_back(' '); break;
            case '\\':
            case '{':
            case '}': out.push_back(code); break;
            case 'K':
            case 'L':
            case 'O':
            case 'k':
            case 'l':
            case 'o': break;
            case 'S': {
                for (++i; i < t.size() && t[i] != ';'; ++i) out.push_back(t[i] == '#' || t[i] == '^' ? '/' : t[i]);
                break;
            }
            default: {
                while (i < t.size() && t[i] != ';') ++i;
                break;
            }
        }
    }
    return out;
}

std::string texts_of_dxf(std::string_view dxf) {
    const auto pairs = pairs_of(dxf);
    std::vector<std::string> entities, blocks, layers;
    std::string section, table;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].code != 0) continue;
        const auto kind = trim(pairs[i].value);
        // The pairs of this record, up to the next code 0.
        std::size_t end = i + 1;
        while (end < pairs.size() && pairs[end].code != 0) ++end;
        auto first = [&](int code) -> std::optional<std::string_view> {
            for (std::size_t k = i + 1; k < end; ++k)
                if (pairs[k].code == code) return pairs[k].value;
            return std::nullopt;
        };
        if (kind == "SECTION") {
            section = std::string(trim(first(2).value_or("")));
        } else if (kind == "ENDSEC") {
            section.clear();
        } else if (kind == "TABLE") {
            table = std::string(trim(first(2).value_or("")));
        } else if (kind == "ENDTAB") {
            table.clear();
        } else if (section == "TABLES") {
            if (kind == "BLOCK_RECORD" && table == "BLOCK_RECORD") {
                const std::string name = unescape(first(2).value_or(""));
                if (!name.starts_with('*')) blocks.push_back(name);
            } else if (kind == "LAYER" && table == "LAYER") {
                layers.push_back(unescape(first(2).value_or("")));
            }
        } else if (section == "ENTITIES" || section == "BLOCKS") {
            if (kind == "TEXT") {
                entities.push_back(unescape(first(1).value_or("")));
            } else if (kind == "MTEXT") {
                // Long texts come in pieces of code 3 before the last piece in code 1.
                std::string whole;
                for (std::size_t k = i + 1; k < end; ++k)
                    if (pairs[k].code == 3) whole += pairs[k].value;
                whole += first(1).value_or("");
                entities.push_back(decode_mtext(unescape(whole)));
            } else if (kind == "ATTRIB") {
                entities.push_back(unescape(first(2).value_or("")) + "=" + unescape(first(1).value_or("")));
            }
        }
        i = end - 1;
    }
    std::string out;
    for (const auto* list : {&entities, &blocks, &layers})
        for (const auto& piece : *list) {
            const auto t = trim(piece);
            if (t.empty()) continue;
            out += t;
            out.push_back('\n');
        }
    return out;
}

namespace {

// LibreDWG reads the drawing from its in-memory file system and writes the DXF beside it. Its
// answer is a set of error bits; those from "classes not found" on are fatal, the lower ones are
// warnings about single objects of a drawing that was read. The bits are named as LibreDWG
// names them.
constexpr std::string_view kConvert = R"js((M, inputs) => {
  M.FS.writeFile('/drawing.dwg', new Uint8Array(inputs[0]));
  const rc = M.dwg_write_dxf('/drawing.dwg', '/drawing.dxf');
  const written = M.FS.analyzePath('/drawing.dxf').exists;
  if (rc >= 128 || !written) {
    const names = [[128, 'classes not found'], [256, 'section not found'], [512, 'page not found'],
      [1024, 'internal error'], [2048, 'invalid DWG'], [4096, 'I/O error'], [8192, 'out of memory']];
    const found = names.filter(([bit]) => rc & bit).map(([, name]) => name);
    throw new Error('DWG reader: ' + (found.length ? found.join(', ') : 'no DXF written') + ' (error ' + rc + ')');
  }
  return M.FS.readFile('/drawing.dxf');
})js";

// The whole file, when it is no larger than the reader is given.
fsops::Result<std::string> read_drawing(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fsops::last_os_error();
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fsops::last_os_error();
    if (!S_ISREG(st.st_mode)) return fsops::os_error(EISDIR);
    if (static_cast<std::uint64_t>(st.st_size) > kMaxBytes)
        return fsops::own_error(i18n::tr("DWG: Zeichnung größer als 120.000.000 Bytes", "DWG: drawing larger than 120,000,000 bytes"));
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fsops::last_os_error();
        if (n == 0) break;  // shorter than it was a moment ago: read what is there
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

fsops::Result<std::string> to_dxf(const std::string& path) {
    auto bytes = read_drawing(path);
    if (!bytes) return bytes.error();
    return wasm::run(wasm::kLibreDwg, kConvert, {*bytes});
}

fsops::Result<std::string> texts(const std::string& path) {
    auto dxf = to_dxf(path);
    if (!dxf) return dxf.error();
    return texts_of_dxf(*dxf);
}

}  // namespace dwg
