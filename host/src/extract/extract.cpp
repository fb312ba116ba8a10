/*
 * Picks a kind from the file name's extension and sends the file to the reader of that kind, then
 * wraps the answer as pages. kind_of is the one place where names are judged, and both wanted and
 * extract go through it, so the size rule and the reader cannot disagree about a file. Readers
 * that return a single string share one_page, while zip_doc builds its own pages. An Extracted
 * without pages and without a unit means that nothing was read.
 */
#include "extract/extract.h"

#include <array>

#include "dwg/dwg.h"
#include "extract/mail.h"
#include "extract/office.h"
#include "extract/plain.h"

namespace extract {

namespace {

// The lists refer to arrays behind the braces; they stay valid because the table of rows has
// static lifetime. A Row built from a temporary list elsewhere would dangle.
struct Row {
    Kind kind;
    std::initializer_list<std::string_view> extensions;
};

// Rows 1 to 11 of the kind table, in code order; the first match decides.
const std::array<Row, 11> kKinds = {{
    {Kind::Html, {"htm", "html", "xhtml"}},
    {Kind::Rtf, {"rtf"}},
    {Kind::Pdf, {"pdf", "ai"}},
    {Kind::Word, {"docx", "docm", "dotx", "dotm"}},
    {Kind::Excel, {"xlsx", "xlsm", "xltx", "xltm"}},
    {Kind::PowerPoint, {"pptx", "pptm", "potx", "ppsx"}},
    {Kind::OpenDocument, {"odt", "ods", "odp", "ott"}},
    {Kind::Eml, {"eml"}},
    {Kind::Msg, {"msg"}},
    {Kind::Dwg, {"dwg"}},
    {Kind::Image, {"png", "jpg", "jpeg", "tif", "tiff", "bmp"}},
}};

// Media, archives, executables, fonts, raw images, databases, models and the legacy binary
// Office formats: never read.
constexpr std::array<std::string_view, 122> kSkip = {
    "mp4",  "mov",   "avi",  "mkv",  "wmv",  "m4v",   "webm", "mpg",   "mpeg",   "mp3",  "wav",  "flac", "aac",
    "m4a",  "ogg",   "wma",  "zip",  "7z",   "rar",   "gz",   "tgz",   "bz2",    "xz",   "zst",  "tar",  "cab",
    "iso",  "img",   "dmg",  "vhd",  "vhdx", "exe",   "dll",  "msi",   "sys",    "so",   "dylib", "bin", "o",
    "obj",  "lib",   "a",    "class", "jar", "pyc",   "wasm", "las",   "laz",    "e57",  "rcp",  "rcs",  "pts",
    "ply",  "pcd",   "fls",  "zfs",  "3dd",  "lsproj", "tdx", "ttf",   "otf",    "woff", "woff2", "eot", "psd",
    "psb",  "heic",  "heif", "cr2",  "cr3",  "nef",   "arw",  "dng",   "raf",    "orf",  "rw2",  "webp", "ico",
    "icns", "gif",   "db",   "sqlite", "mdb", "accdb", "pst", "ost",   "nsf",    "lnk",  "tmp",  "dat~", "bak~",
    "skp",  "3dm",   "rvt",  "rfa",  "ifczip", "nwd", "nwc",  "fbx",   "glb",    "gltf", "stl",  "3ds",  "max",
    "blend", "ecw",  "jp2",  "sid",  "mrsid", "kmz",  "gpkg", "shp",   "shx",    "dbf",  "sbn",  "sbx",  "doc",
    "xls",  "ppt",   "one",  "vsd",  "pub",
};

constexpr std::uint64_t MiB = 1024 * 1024;

Page one_piece(std::string text) { return Page{std::move(text), std::nullopt}; }

// Sets the unit to Unit::none, which is not the same as leaving it absent: the file was read, but
// its text has no numbered parts. This holds for an empty text too.
Extracted one_page(std::string text) {
    Extracted out;
    out.pages.push_back(one_piece(std::move(text)));
    out.unit = Unit::none;
    return out;
}

// A text-like kind: one page of the converted text, or nothing read when the file is binary.
template <class Convert>
Result<Extracted> text_kind(const std::string& path, Convert convert) {
    auto text = read_text(path);
    if (!text) return text.error();
    // Three outcomes are kept apart here: an error is passed on above, binary content gives no
    // pages and no unit, and text goes through `convert` into one page.
    if (!*text) return Extracted{};
    return one_page(convert(std::move(**text)));
}

}  // namespace

std::string_view unit_name(Unit unit) {
    switch (unit) {
        case Unit::none: return "none";
        case Unit::page: return "page";
        case Unit::slide: return "slide";
        case Unit::sheet: return "sheet";
    }
    return "none";
}

Kind kind_of(std::string_view file_name) {
    // Only the part after the last dot counts: "plan.DWG.bak" gives "bak", which neither table
    // holds, so it is Text. A name without a dot, or with a dot at its end, gives an empty
    // extension and is Text as well.
    const auto dot = file_name.rfind('.');
    std::string ext(dot == std::string_view::npos ? std::string_view{} : file_name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const auto& row : kKinds)
        for (auto e : row.extensions)
            if (e == ext) return row.kind;
    // The declared length of kSkip must equal the number of its names. A larger one would add
    // empty entries, and these would match every file without an extension and turn it from Text
    // to Skip.
    for (auto e : kSkip)
        if (e == ext) return Kind::Skip;
    return Kind::Text;
}

// Limits are inclusive: a PDF of exactly 300 MiB is wanted, one byte more is not. Text, HTML and
// RTF have no upper limit here. The size is not checked again in extract, so callers must ask here
// first.
bool wanted(std::string_view file_name, std::uint64_t size) {
    switch (kind_of(file_name)) {
        case Kind::Text:
        case Kind::Html:
        case Kind::Rtf: return size > 0;
        case Kind::Pdf:
        case Kind::Dwg: return size <= 300 * MiB;
        case Kind::Word:
        case Kind::Excel:
        case Kind::PowerPoint:
        case Kind::OpenDocument: return size <= 150 * MiB;
        case Kind::Eml:
        case Kind::Msg: return size <= 60 * MiB;
        case Kind::Image: return size >= 4096 && size <= 60 * MiB;
        case Kind::Skip: return false;
    }
    return false;
}

Result<Extracted> extract(const std::string& path, std::string_view file_name) {
    const Kind kind = kind_of(file_name);
    switch (kind) {
        case Kind::Text: return text_kind(path, [](std::string t) { return t; });
        case Kind::Html: return text_kind(path, [](std::string t) { return strip_tags(t); });
        case Kind::Rtf: return text_kind(path, [](std::string t) { return rtf_text(t); });
        // Declined before the file is opened, so a missing or unreadable PDF gives this same
        // message.
        case Kind::Pdf: return fsops::own_error(std::string(kPdfMissing));
        case Kind::Word:
        case Kind::Excel:
        case Kind::PowerPoint:
        case Kind::OpenDocument: return zip_doc(path, kind);
        case Kind::Eml:
        case Kind::Msg: {
            auto text = kind == Kind::Eml ? eml(path) : msg(path);
            if (!text) return text.error();
            return one_page(std::move(*text));
        }
        case Kind::Dwg: {
            auto text = dwg::texts(path);
            if (!text) return text.error();
            return one_page(std::move(*text));
        }
        case Kind::Image: {
            Extracted out;
            // No page and no unit are set; the flag alone tells the caller that the image still
            // has to be recognised.
            out.ocr_whole = true;
            return out;
        }
        case Kind::Skip: return Extracted{};
    }
    return Extracted{};
}

fsops::Error err(int error_number) { return fsops::os_error(error_number); }

}  // namespace extract
