#include "extract/office.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include "extract/markup.h"
#include "fsops/fd.h"
#include "lib/text.h"
#include "lib/unicode_text.h"

namespace extract {

// An open archive and what its reads have inflated so far.
class Archive {
public:
    explicit Archive(zip_t* zip) : zip_(zip) {}
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    ~Archive() { zip_discard(zip_); }

    zip_t* get() const { return zip_; }
    // True once the reads of this document inflated more than the unpack limit.
    bool spent() const { return spent_; }
    // Counts inflated bytes; false once the limit is passed.
    bool inflate(std::uint64_t bytes) {
        unpacked_ += bytes;
        if (unpacked_ > kUnpackLimit) spent_ = true;
        return !spent_;
    }

private:
    zip_t* zip_;
    std::uint64_t unpacked_ = 0;
    bool spent_ = false;
};

namespace {

constexpr std::string_view kWordBreaks[] = {"w:p", "w:br", "w:cr"};
constexpr std::string_view kWordTabs[] = {"w:tab"};
constexpr std::string_view kSlideBreaks[] = {"a:p", "a:br"};
constexpr std::string_view kOdfBreaks[] = {"text:p", "text:h", "text:line-break", "table:table-row"};
constexpr std::string_view kOdfTextTabs[] = {"text:tab"};
constexpr std::string_view kOdfCellTabs[] = {"table:table-cell"};

const std::string kUnpackError = "document unpacks to more than 256 MiB";

std::uint32_t saturating_next(std::uint32_t n) { return n == UINT32_MAX ? n : n + 1; }

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

// The pieces of `text` after each occurrence of `cut`, up to the next one.
template <class F>
void for_each_piece(std::string_view text, std::string_view cut, F&& f) {
    auto at = text.find(cut);
    while (at != std::string_view::npos) {
        const auto start = at + cut.size();
        const auto next = text.find(cut, start);
        const auto piece = text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
        if (!f(piece)) return;
        at = next;
    }
}

// The collected text of one document, capped: pieces beyond the cap are cut at a character
// boundary, and once it is full every further piece is refused.
class TextCap {
public:
    // Appends what fits; false once the cap is reached.
    bool add(std::string& page, std::string_view piece) {
        if (piece.size() <= left_) {
            page.append(piece);
            left_ -= piece.size();
            return true;
        }
        const auto fit = unicode_text::floor_boundary(piece, left_);
        page.append(piece.substr(0, fit));
        left_ = 0;
        return false;
    }
    bool full() const { return left_ == 0; }

private:
    std::size_t left_ = kDocumentTextLimit;
};

// The entry count that the archive's end record declares, read before the ZIP reader sizes its
// directory by it. Nothing when no end record is found; the ZIP reader then reports the damage.
std::optional<std::uint64_t> declared_entries(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 22) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t tail_len = std::min<std::uint64_t>(size, 22 + 65535 + 20);
    std::string tail(tail_len, '\0');
    if (::pread(fd, tail.data(), tail_len, static_cast<off_t>(size - tail_len)) != static_cast<ssize_t>(tail_len))
        return std::nullopt;
    auto u16 = [](std::string_view b, std::size_t at) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
    };
    auto u64 = [](std::string_view b, std::size_t at) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
        return v;
    };
    const auto eocd = tail.rfind(std::string_view("PK\x05\x06", 4));
    if (eocd == std::string::npos || eocd + 22 > tail.size()) return std::nullopt;
    std::uint64_t count = u16(tail, eocd + 10);
    // A ZIP64 locator right before the end record points to the record with the full count.
    if (eocd >= 20 && std::string_view(tail).substr(eocd - 20, 4) == std::string_view("PK\x06\x07", 4)) {
        const std::uint64_t at = u64(tail, eocd - 20 + 8);
        std::string record(56, '\0');
        if (at <= size - 56 && ::pread(fd, record.data(), 56, static_cast<off_t>(at)) == 56 &&
            starts(record, std::string_view("PK\x06\x06", 4)))
            count = std::max(count, u64(record, 32));
    }
    return count;
}

Result<Extracted> word(Archive& zip, const std::vector<std::string>& names) {
    std::vector<std::string_view> parts;
    for (const auto& n : names) {
        if (!starts(n, "word/") || !ends(n, ".xml")) continue;
        if (n == "word/document.xml" || starts(n, "word/header") || starts(n, "word/footer") ||
            starts(n, "word/footnotes") || starts(n, "word/endnotes") || starts(n, "word/comments"))
            parts.push_back(n);
    }
    std::stable_sort(parts.begin(), parts.end(), [](std::string_view a, std::string_view b) {
        const bool da = a == "word/document.xml", db = b == "word/document.xml";
        if (da || db) return da && !db;
        return a < b;
    });
    TextCap cap;
    std::string text;
    for (auto part : parts) {
        auto xml = read_entry(zip, part);
        if (zip.spent()) return fsops::own_error(kUnpackError);
        if (!xml) continue;
        if (!cap.add(text, xml_text(*xml, kWordBreaks, kWordTabs)) || !cap.add(text, "\n")) break;
    }
    Extracted out;
    out.pages.push_back({std::move(text), std::nullopt});
    out.unit = Unit::none;
    return out;
}

// The shared strings of a workbook, kept as one text with the end of each string, so that a
// part full of empty strings costs four bytes per string.
struct SharedStrings {
    std::string all;
    std::vector<std::uint32_t> ends;

    std::size_t size() const { return ends.size(); }
    std::string_view operator[](std::size_t i) const {
        const std::uint32_t start = i == 0 ? 0 : ends[i - 1];
        return std::string_view(all).substr(start, ends[i] - start);
    }
};

SharedStrings shared_strings(std::string_view xml) {
    SharedStrings s;
    for_each_piece(xml, "<si>", [&](std::string_view piece) {
        s.all.append(text::trim(xml_text(piece, {}, {})));
        s.ends.push_back(static_cast<std::uint32_t>(s.all.size()));
        return true;
    });
    return s;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// The text of one worksheet: a line per row that has cells, its cell texts joined by tabs.
// False once the text cap is reached.
bool sheet_text(std::string_view xml, const SharedStrings& shared, TextCap& cap, std::string& page) {
    bool room = true;
    for_each_piece(xml, "<row", [&](std::string_view row) {
        bool any = false;
        for_each_piece(row, "<c ", [&](std::string_view cell) {
            const auto gt = cell.find('>');
            const std::string_view attrs = cell.substr(0, gt);
            std::string value;
            if (attrs.find("t=\"inlineStr\"") != std::string_view::npos) {
                std::string_view inner = gt == std::string_view::npos ? std::string_view{} : cell.substr(gt + 1);
                inner = inner.substr(0, inner.find("</c>"));
                value = std::string(text::trim(xml_text(inner, {}, {})));
            } else {
                const auto v = cell.find("<v>");
                if (v == std::string_view::npos) return true;
                std::string_view raw = cell.substr(v + 3);
                raw = raw.substr(0, raw.find("</v>"));
                if (attrs.find("t=\"s\"") != std::string_view::npos) {
                    const auto index = parse_unsigned(text::trim(raw));
                    if (!index || *index >= shared.size()) return true;
                    value = shared[*index];
                } else {
                    push_unescaped(value, raw);
                }
            }
            room = (!any || cap.add(page, "\t")) && cap.add(page, value);
            any = true;
            return room;
        });
        if (any && room) room = cap.add(page, "\n");
        return room && row.find("</sheetData>") == std::string_view::npos;
    });
    return room;
}

// One page per readable part whose name begins with `prefix` and ends in ".xml", in the order of
// the number in the name (ties keep the archive's order). Every such name advances the page
// number, readable or not. `text` fills a page from its part and answers false once the text
// cap is reached.
template <class Text>
Result<Extracted> numbered_pages(Archive& zip, const std::vector<std::string>& names, std::string_view prefix,
                                 Unit unit, Text text) {
    std::vector<std::string_view> parts;
    for (const auto& n : names)
        if (starts(n, prefix) && ends(n, ".xml")) parts.push_back(n);
    std::stable_sort(parts.begin(), parts.end(),
                     [](std::string_view a, std::string_view b) { return number_in(a) < number_in(b); });
    Extracted out;
    out.unit = unit;
    TextCap cap;
    std::uint32_t counter = 0;
    for (auto name : parts) {
        counter = saturating_next(counter);
        auto xml = read_entry(zip, name);
        if (zip.spent()) return fsops::own_error(kUnpackError);
        if (!xml) continue;
        Page page{{}, counter};
        const bool room = text(*xml, name, cap, page.text);
        if (zip.spent()) return fsops::own_error(kUnpackError);
        out.pages.push_back(std::move(page));
        if (!room) break;
    }
    return out;
}

Result<Extracted> excel(Archive& zip, const std::vector<std::string>& names) {
    SharedStrings shared;
    if (auto xml = read_entry(zip, "xl/sharedStrings.xml")) shared = shared_strings(*xml);
    if (zip.spent()) return fsops::own_error(kUnpackError);
    return numbered_pages(zip, names, "xl/worksheets/sheet", Unit::sheet,
                          [&](std::string_view xml, std::string_view, TextCap& cap, std::string& page) {
                              return sheet_text(xml, shared, cap, page);
                          });
}

Result<Extracted> powerpoint(Archive& zip, const std::vector<std::string>& names) {
    return numbered_pages(zip, names, "ppt/slides/slide", Unit::slide,
                          [&](std::string_view xml, std::string_view name, TextCap& cap, std::string& page) {
                              if (!cap.add(page, xml_text(xml, kSlideBreaks, {}))) return false;
                              const std::string notes_name =
                                  "ppt/notesSlides/notesSlide" + std::to_string(number_in(name)) + ".xml";
                              auto notes = read_entry(zip, notes_name);
                              return !notes || (cap.add(page, "\n") && cap.add(page, xml_text(*notes, kSlideBreaks, {})));
                          });
}

// The lower-cased extension of the path's last component; a leading "." does not count.
std::string extension_of(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

Result<Extracted> open_document(Archive& zip, const std::string& path) {
    std::string content = read_entry(zip, "content.xml").value_or(std::string());
    if (zip.spent()) return fsops::own_error(kUnpackError);
    const std::string ext = extension_of(path);
    Extracted out;
    TextCap cap;
    if (ext != "ods" && ext != "odp") {
        Page page;
        cap.add(page.text, xml_text(content, kOdfBreaks, kOdfTextTabs));
        out.pages.push_back(std::move(page));
        out.unit = Unit::none;
        return out;
    }
    out.unit = ext == "ods" ? Unit::sheet : Unit::slide;
    std::uint32_t counter = 0;
    std::string piece_tag;
    for_each_piece(content, ext == "ods" ? "<table:table " : "<draw:page ", [&](std::string_view piece) {
        counter = saturating_next(counter);
        // "<x " makes the rest of the cut start tag, up to its ">", a tag of its own.
        piece_tag.assign("<x ").append(piece);
        Page page{{}, counter};
        const bool room = cap.add(page.text, xml_text(piece_tag, kOdfBreaks, kOdfCellTabs));
        out.pages.push_back(std::move(page));
        return room;
    });
    return out;
}

std::string zip_message(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace

std::uint32_t number_in(std::string_view name) {
    const auto slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::uint64_t value = 0;
    bool any = false;
    for (char c : name) {
        if (c < '0' || c > '9') continue;
        any = true;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > UINT32_MAX) return UINT32_MAX;
    }
    return any ? static_cast<std::uint32_t>(value) : UINT32_MAX;
}

std::optional<std::string> read_entry(Archive& archive, std::string_view name) {
    if (archive.spent()) return std::nullopt;
    const std::string key(name);
    const zip_int64_t index = zip_name_locate(archive.get(), key.c_str(), ZIP_FL_ENC_GUESS);
    if (index < 0) return std::nullopt;
    zip_file_t* file = zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0);
    if (!file) return std::nullopt;
    std::string out;
    bool ok = true;
    constexpr std::size_t chunk = 64 * 1024;
    while (out.size() < kEntryLimit) {
        const std::size_t have = out.size();
        const std::size_t want = std::min(chunk, kEntryLimit - have);
        out.resize(have + want);
        const zip_int64_t n = zip_fread(file, out.data() + have, want);
        if (n < 0) {
            ok = false;
            break;
        }
        out.resize(have + static_cast<std::size_t>(n));
        if (!archive.inflate(static_cast<std::uint64_t>(n))) {
            ok = false;
            break;
        }
        if (n == 0) break;
    }
    zip_fclose(file);
    if (!ok || !text::is_utf8(out)) return std::nullopt;
    return out;
}

Result<Extracted> zip_doc(const std::string& path, Kind kind) {
    fsops::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return err(errno);
    if (auto count = declared_entries(fd.get()); count && *count > kEntryCountLimit)
        return fsops::own_error("document holds more than 100,000 entries");
    int code = 0;
    zip_t* zip = zip_fdopen(fd.get(), ZIP_RDONLY, &code);
    if (!zip) return fsops::own_error(zip_message(code));
    fd.release();  // the archive owns the descriptor now
    Archive archive(zip);
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > kEntryCountLimit)
        return fsops::own_error("document holds more than 100,000 entries");
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (name) names.emplace_back(name);
    }
    switch (kind) {
        case Kind::Word: return word(archive, names);
        case Kind::Excel: return excel(archive, names);
        case Kind::PowerPoint: return powerpoint(archive, names);
        default: return open_document(archive, path);
    }
}

}  // namespace extract
