// PDFium bound by name at run time: the library is opened with lazy binding and the few
// functions the program needs are looked up; the library's own headers are not used, so the
// function types below are the library's documented C interface.
#include "pdf/pdf.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include <dlfcn.h>
#include <fmt/format.h>
#include <unicode/uchar.h>

#include "extract/codepage.h"
#include "lib/text.h"
#include "lib/unicode_text.h"

namespace pdf {
namespace {

namespace fs = std::filesystem;

using Doc = void*;
using Page = void*;
using TextPage = void*;
using Bmp = void*;

// The functions looked up in the library, with the signatures of its C interface. `dlsym` hands
// back a bare address, so the compiler cannot check a field against the real function: a wrong
// parameter type shows only when the call runs. `bind_all` gives out a full table or none, which
// is why callers do not test single pointers.
struct Api {
    void (*init)();
    Doc (*load_document)(const char* path, const char* password);
    unsigned long (*last_error)();
    int (*page_count)(Doc);
    Page (*load_page)(Doc, int index);
    float (*page_width)(Page);
    float (*page_height)(Page);
    TextPage (*text_load)(Page);
    int (*text_count)(TextPage);
    int (*text_get)(TextPage, int start, int count, unsigned short* out);
    Bmp (*bitmap_create)(int width, int height, int alpha);
    int (*bitmap_fill)(Bmp, int left, int top, int width, int height, unsigned long colour);
    void (*render_page)(Bmp, Page, int x, int y, int width, int height, int rotate, int flags);
    void* (*bitmap_buffer)(Bmp);
    int (*bitmap_width)(Bmp);
    int (*bitmap_height)(Bmp);
    int (*bitmap_stride)(Bmp);
    void (*bitmap_destroy)(Bmp);
    void (*text_close)(TextPage);
    void (*page_close)(Page);
    void (*document_close)(Doc);
};

// Takes the function type from the slot it fills, so a signature is written once, in `Api`. When
// the name is missing, the slot keeps its value and the answer is false.
template <class F>
bool bind(void* lib, F& slot, const char* name) {
    void* sym = ::dlsym(lib, name);
    if (!sym) return false;
    slot = reinterpret_cast<F>(sym);
    return true;
}

std::optional<Api> bind_all(void* lib) {
    Api a{};
    // The chain stops at the first missing name and the half-filled table is dropped. A new field
    // in `Api` needs its own `bind` here, or it would stay null in a table reported as complete.
    const bool ok = bind(lib, a.init, "FPDF_InitLibrary") && bind(lib, a.load_document, "FPDF_LoadDocument") &&
                    bind(lib, a.last_error, "FPDF_GetLastError") && bind(lib, a.page_count, "FPDF_GetPageCount") &&
                    bind(lib, a.load_page, "FPDF_LoadPage") && bind(lib, a.page_width, "FPDF_GetPageWidthF") &&
                    bind(lib, a.page_height, "FPDF_GetPageHeightF") && bind(lib, a.text_load, "FPDFText_LoadPage") &&
                    bind(lib, a.text_count, "FPDFText_CountChars") && bind(lib, a.text_get, "FPDFText_GetText") &&
                    bind(lib, a.bitmap_create, "FPDFBitmap_Create") &&
                    bind(lib, a.bitmap_fill, "FPDFBitmap_FillRect") &&
                    bind(lib, a.render_page, "FPDF_RenderPageBitmap") &&
                    bind(lib, a.bitmap_buffer, "FPDFBitmap_GetBuffer") &&
                    bind(lib, a.bitmap_width, "FPDFBitmap_GetWidth") &&
                    bind(lib, a.bitmap_height, "FPDFBitmap_GetHeight") &&
                    bind(lib, a.bitmap_stride, "FPDFBitmap_GetStride") &&
                    bind(lib, a.bitmap_destroy, "FPDFBitmap_Destroy") && bind(lib, a.text_close, "FPDFText_ClosePage") &&
                    bind(lib, a.page_close, "FPDF_ClosePage") && bind(lib, a.document_close, "FPDF_CloseDocument");
    if (!ok) return std::nullopt;
    return a;
}

// Both fields are set together or both are empty; `from` is the folder, not the library file.
struct Slot {
    std::optional<Api> api;
    std::optional<fs::path> from;
};

std::mutex& dir_lock() {
    static std::mutex m;
    return m;
}
std::optional<fs::path>& dir_setting() {
    static std::optional<fs::path> d;
    return d;
}

// Calls into the library, one at a time for the whole process.
std::mutex& library_lock() {
    static std::mutex m;
    return m;
}

// Tries the folders in order and takes the first whose library opens and offers all functions. An
// unset or empty variable, or an unreadable /proc link, just leaves out its candidate.
Slot load_library() {
    std::vector<fs::path> candidates;
    if (auto d = dir()) candidates.push_back(*d);
    if (auto env = text::env("DROVANTA_PDFIUM"); env && !env->empty()) candidates.emplace_back(*env);
    std::error_code ec;
    if (auto exe = fs::read_symlink("/proc/self/exe", ec); !ec) candidates.push_back(exe.parent_path());
    for (const auto& folder : candidates) {
        const auto file = folder / "libpdfium.so";
        void* lib = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!lib) continue;
        auto api = bind_all(lib);
        if (!api) {
            ::dlclose(lib);
            continue;
        }
        // Must come before the other calls into the library. It takes no `library_lock`, since the
        // static in `slot` lets a single thread through here. The handle stays open after success,
        // so the function pointers remain valid until the process ends.
        api->init();
        return Slot{api, folder};
    }
    return Slot{};
}

const Slot& slot() {
    static const Slot s = load_library();  // filled once; other threads wait for the first
    return s;
}

// Must follow the failed call directly, with `library_lock` still held, because a call from
// another thread could replace the stored error code.
std::string library_error(const Api& api) {
    switch (api.last_error()) {
        case 1: return "PDF: unbekannter Fehler";
        case 2: return "PDF: Datei nicht gefunden oder nicht lesbar";
        case 3: return "PDF: Datei beschädigt oder kein PDF";
        case 4: return "PDF: Passwort nötig";
        case 5: return "PDF: Sicherheitsschema nicht unterstützt";
        case 6: return "PDF: Seite nicht gefunden oder beschädigt";
        default: return "PDF: Fehler der PDF-Bibliothek";
    }
}

// The document, closed when this goes.
struct OpenDoc {
    const Api& api;
    Doc doc;
    OpenDoc(const Api& a, Doc d) : api(a), doc(d) {}
    OpenDoc(const OpenDoc&) = delete;
    OpenDoc& operator=(const OpenDoc&) = delete;
    ~OpenDoc() {
        // A failed load leaves `doc` null, and then there is nothing to close.
        if (doc) api.document_close(doc);
    }
};

// Text and pictures open a document alike: `use` gets the library and the open document while
// this process's one library lock is held, and the document is closed after it. Errors: the
// library is missing, or it cannot open the file.
template <class T, class Use>
extract::Result<T> with_document(const std::string& path, Use&& use) {
    const auto& s = slot();
    if (!s.api) return fsops::own_error(std::string(extract::kPdfMissing));
    const Api& api = *s.api;
    // Declared before `doc` and so destroyed after it: the document is closed while the lock is
    // still held. The mutex is not recursive, so `use` must not call `extract` or `render`, and it
    // must return copied data, since its handles end with this call.
    std::lock_guard g(library_lock());
    OpenDoc doc{api, api.load_document(path.c_str(), nullptr)};
    if (!doc.doc) return fsops::own_error(library_error(api));
    return use(api, doc.doc);
}

// Counts code points, not bytes: "ä b" gives 2. `next` moves `i` forward itself, so the loop has
// no step of its own. A negative value from it counts as non-blank.
std::size_t non_blank(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = unicode_text::next(text, i);
        if (c < 0 || !u_isUWhiteSpace(c)) ++n;
    }
    return n;
}

std::string page_text(const Api& api, Page page) {
    TextPage tp = api.text_load(page);
    if (!tp) return {};
    std::string out;
    const int count = api.text_count(tp);
    if (count > 0) {
        // The library ends the text with a NUL and includes it in the number it returns. For 5
        // characters the buffer has 6 units, `got` is 6, `units` drops to 5 and `bytes` gets 10
        // bytes.
        std::vector<unsigned short> buf(static_cast<std::size_t>(count) + 1);
        const int got = api.text_get(tp, 0, count, buf.data());
        std::size_t units = got > 0 ? static_cast<std::size_t>(got) : 0;
        if (units > 0 && buf[units - 1] == 0) --units;  // the trailing NUL
        std::string bytes(units * 2, '\0');
        // Splitting by mask and shift puts the low byte first on any host, as `Endian::little`
        // below expects: 0x20AC becomes AC 20.
        for (std::size_t i = 0; i < units; ++i) {
            bytes[2 * i] = static_cast<char>(buf[i] & 0xff);
            bytes[2 * i + 1] = static_cast<char>(buf[i] >> 8);
        }
        out = extract::from_utf16(bytes, extract::Endian::little);
    }
    api.text_close(tp);
    return out;
}

// Converting a float outside the target range to an integer is undefined in C++, so NaN and both
// ends are handled before the cast. The maximum becomes 2147483648 as a float, hence `>=` rather
// than `>`.
std::int32_t saturate(float v) {
    if (std::isnan(v)) return 0;
    const float r = std::round(v);  // halves away from zero
    if (r >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (r <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

}  // namespace

void set_dir(std::optional<fs::path> folder) {
    std::lock_guard g(dir_lock());
    dir_setting() = std::move(folder);
}

std::optional<fs::path> dir() {
    // The setting is copied out under the lock; handing out the reference would let a reader race
    // with `set_dir`.
    std::lock_guard g(dir_lock());
    return dir_setting();
}

bool pdfium() { return slot().api.has_value(); }

// Goes through `slot`, so a call before any other PDF operation starts the search itself and fixes
// its outcome for the process.
std::optional<fs::path> loaded_dir() { return slot().from; }

extract::Result<extract::Extracted> extract(const std::string& path) {
    return with_document<extract::Extracted>(path, [](const Api& api, Doc doc) -> extract::Result<extract::Extracted> {
        extract::Extracted out;
        out.unit = extract::Unit::page;
        const int count = api.page_count(doc);
        for (int i = 0; i < count; ++i) {
            const auto number = static_cast<std::uint32_t>(std::min<std::int64_t>(i + 1LL, 4294967295LL));
            std::string text;
            // A page that cannot be loaded still gets an entry, with empty text, and is listed for
            // OCR. Page numbers therefore stay in step with the document.
            if (Page page = api.load_page(doc, i)) {
                text = page_text(api, page);
                api.page_close(page);
            }
            // 19 non-blank characters put the page on the list, 20 do not.
            if (non_blank(text) < kOcrBelow) out.ocr_pages.push_back(number);
            std::erase(text, '\r');
            out.pages.push_back(extract::Page{std::move(text), number});
        }
        return out;
    });
}

// A point is 1/72 inch, so 300 dpi means 300 / 72 pixels per point. A4 with 595 × 842 points gives
// about 2479 × 3508; with `max_side` 3500 the scale is about 0.9976 and the result 2473 × 3500. A
// page of 72 × 144 points stays at 300 × 600, because the scale is capped at 1.
std::pair<std::int32_t, std::int32_t> render_size(float width_pt, float height_pt, std::int32_t max_side) {
    const float dpi = 4.1666665f;
    const float w = width_pt * dpi, h = height_pt * dpi;
    const float scale = std::min(static_cast<float>(max_side) / std::max(w, h), 1.0f);
    return {saturate(w * scale), saturate(h * scale)};
}

extract::Result<Bitmap> render(const std::string& path, std::uint32_t page, std::int32_t max_side) {
    return with_document<Bitmap>(path, [&](const Api& api, Doc doc) -> extract::Result<Bitmap> {
        const std::uint32_t index = page == 0 ? 0 : page - 1;
        // The library takes the index as a signed int, so a larger one is refused before the cast.
        if (index > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
            return fsops::own_error(fmt::format("PDF: Seitenzahl {} passt nicht", page));
        Page p = api.load_page(doc, static_cast<int>(index));
        if (!p) return fsops::own_error(library_error(api));
        const auto [w, h] = render_size(api.page_width(p), api.page_height(p), max_side);
        // A very long, thin page can round to zero on its short side: 10000 × 1 points at 3500
        // gives a height of 0. Such a page is reported as not drawable.
        Bmp bmp = w > 0 && h > 0 ? api.bitmap_create(w, h, 1) : nullptr;
        if (!bmp) {
            api.page_close(p);
            return fsops::own_error(fmt::format("PDF: Seite {} lässt sich nicht zeichnen", page));
        }
        // Opaque white goes in before the page is drawn, since a PDF page paints no background of
        // its own and the bitmap has an alpha channel.
        api.bitmap_fill(bmp, 0, 0, w, h, 0xFFFFFFFFul);
        api.render_page(bmp, p, 0, 0, w, h, 0, 0);
        const int bw = api.bitmap_width(bmp), bh = api.bitmap_height(bmp), stride = api.bitmap_stride(bmp);
        Bitmap out;
        // Checked before the casts and the copy: a negative size would turn into a huge unsigned
        // one, and a stride shorter than a row would make `memcpy` read past the row.
        if (bw < 0 || bh < 0 || stride < bw * 4) {
            api.bitmap_destroy(bmp);
            api.page_close(p);
            return fsops::own_error("PDF: Bildgröße ungültig");
        }
        out.width = static_cast<std::uint32_t>(bw);
        out.height = static_cast<std::uint32_t>(bh);
        const auto row = static_cast<std::size_t>(bw) * 4;
        out.bytes.resize(row * static_cast<std::size_t>(bh));
        const auto* src = static_cast<const std::uint8_t*>(api.bitmap_buffer(bmp));
        // Rows are copied one by one because the library may pad them. The source advances by
        // `stride`, the target by `row`, which leaves `out.bytes` without gaps.
        for (std::size_t y = 0; src && y < static_cast<std::size_t>(bh); ++y)
            std::memcpy(out.bytes.data() + y * row, src + y * static_cast<std::size_t>(stride), row);
        // Only after the copy, as `src` points into this bitmap. Bitmap and page are released by
        // hand on each way out; only the document has a guard.
        api.bitmap_destroy(bmp);
        api.page_close(p);
        return out;
    });
}

}  // namespace pdf
