// The reader child's line protocol: requests and answers as compact JSON, one per line.
#include <nlohmann/json.hpp>

#include "lib/text.h"
#include "ocr/ocr.h"
#include "worker/worker.h"

namespace worker {
namespace {

using OJson = nlohmann::ordered_json;

// Puts the same prefix before each message, so bad("kein JSON-Objekt") gives "Leseprozess: kein
// JSON-Objekt".
fsops::Error bad(std::string what) { return fsops::own_error("Leseprozess: " + std::move(what)); }

// Takes only whole numbers from 0 to 4294967295: 7 passes, while -1, 7.0 and "7" already fail the
// type test. 4294967296 passes that test but fails the range check, without which the cast would
// wrap it to 0.
std::optional<std::uint32_t> u32(const nlohmann::json& v) {
    if (!v.is_number_unsigned()) return std::nullopt;
    const auto n = v.get<std::uint64_t>();
    if (n > 0xffffffffull) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

// The JSON library throws on malformed text; the exception is turned into an error value here, so
// a broken line becomes an ordinary error for both parsers below. Valid JSON that is no object,
// such as [1], is refused as well.
extract::Result<nlohmann::json> parse_object(std::string_view line) {
    try {
        auto j = nlohmann::json::parse(line);
        if (!j.is_object()) return bad("kein JSON-Objekt");
        return j;
    } catch (const nlohmann::json::exception& e) {
        return bad(e.what());
    }
}

}  // namespace

std::optional<std::string> request_line(const Request& r) {
    // dump() without an error handler throws on text that is not UTF-8, so such a path is refused
    // before any JSON is built. Reader::call avoids this case by sending a descriptor's path
    // instead.
    if (!text::is_utf8(r.path)) return std::nullopt;
    // The ordered type writes keys in the order they are assigned below. A point cloud request
    // reads {"op":"points","path":"/a.laz","size":768,"lang":"de","ext":"laz"}.
    OJson j;
    // These names must match the ones parse_request compares with. The last arm takes whatever the
    // first four do not, so a new Op would travel as "dwgTexts" until it gets an arm of its own.
    j["op"] = r.op == Request::Op::pdf       ? "pdf"
              : r.op == Request::Op::ocr_pdf ? "ocrPdf"
              : r.op == Request::Op::points  ? "points"
              : r.op == Request::Op::dwg_dxf ? "dwgDxf"
                                             : "dwgTexts";
    j["path"] = r.path;
    if (r.op == Request::Op::ocr_pdf) j["page"] = r.page;
    if (r.op == Request::Op::points) {
        j["size"] = r.size;
        j["lang"] = r.lang;
        j["ext"] = r.ext;
    }
    if (r.op == Request::Op::dwg_dxf || r.op == Request::Op::dwg_texts) j["lang"] = r.lang;
    return j.dump();
}

extract::Result<Request> parse_request(std::string_view line) {
    auto j = parse_object(line);
    if (!j) return j.error();
    Request r;
    const auto op = j->find("op");
    if (op == j->end() || !op->is_string()) return bad("\"op\" fehlt");
    if (*op == "pdf") r.op = Request::Op::pdf;
    else if (*op == "ocrPdf") r.op = Request::Op::ocr_pdf;
    else if (*op == "points") r.op = Request::Op::points;
    else if (*op == "dwgDxf") r.op = Request::Op::dwg_dxf;
    else if (*op == "dwgTexts") r.op = Request::Op::dwg_texts;
    else return bad("unbekannte \"op\": " + op->get<std::string>());
    const auto path = j->find("path");
    if (path == j->end() || !path->is_string()) return bad("\"path\" fehlt");
    r.path = path->get<std::string>();
    if (r.op == Request::Op::ocr_pdf) {
        const auto page = j->find("page");
        if (page == j->end()) return bad("\"page\" fehlt");
        auto n = u32(*page);
        if (!n) return bad("\"page\" ist keine Seitenzahl");
        r.page = *n;
    }
    // The language is optional: when it is missing or not a string, r.lang stays empty and handle
    // leaves the locale alone.
    if (r.op == Request::Op::dwg_dxf || r.op == Request::Op::dwg_texts)
        if (const auto lang = j->find("lang"); lang != j->end() && lang->is_string()) r.lang = lang->get<std::string>();
    if (r.op == Request::Op::points) {
        // A missing size keeps the 768 that Request starts with, but a size of the wrong kind is
        // an error. The language and the extension are more lenient: a wrong type there counts as
        // missing.
        if (const auto size = j->find("size"); size != j->end()) {
            auto n = u32(*size);
            if (!n) return bad("\"size\" ist keine Zahl");
            r.size = *n;
        }
        if (const auto lang = j->find("lang"); lang != j->end() && lang->is_string()) r.lang = lang->get<std::string>();
        if (const auto ext = j->find("ext"); ext != j->end() && ext->is_string()) r.ext = ext->get<std::string>();
    }
    return r;
}

// Page 3 with the text "abc", read by OCR, gives
// {"pages":[[3,"abc"]],"ocr":[3],"text":null,"err":null}.
std::string response_line(const Response& r) {
    OJson j;
    // Set even when there are no pages, because an untouched JSON value would be written as null
    // instead of [].
    j["pages"] = OJson::array();
    for (const auto& [number, page] : r.pages) {
        OJson pair = OJson::array();
        if (number) pair.push_back(*number);
        else pair.push_back(nullptr);
        pair.push_back(page);
        j["pages"].push_back(std::move(pair));
    }
    j["ocr"] = r.ocr;
    j["text"] = r.text ? OJson(*r.text) : OJson(nullptr);
    j["err"] = r.err ? OJson(*r.err) : OJson(nullptr);
    // Text the library or tesseract gave that is not UTF-8 is sent with its faults replaced.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

extract::Result<Response> parse_response(std::string_view line) {
    auto j = parse_object(line);
    if (!j) return j.error();
    Response r;
    if (auto it = j->find("pages"); it != j->end() && !it->is_null()) {
        if (!it->is_array()) return bad("\"pages\" ist keine Liste");
        for (const auto& pair : *it) {
            if (!pair.is_array() || pair.size() != 2 || !pair[1].is_string()) return bad("Seite unlesbar");
            std::optional<std::uint32_t> number;
            if (!pair[0].is_null()) {
                // Null and an unreadable number must stay apart: null leaves the page unnumbered,
                // while -1 makes u32 return nothing and fails the whole answer.
                number = u32(pair[0]);
                if (!number) return bad("Seitenzahl unlesbar");
            }
            r.pages.emplace_back(number, pair[1].get<std::string>());
        }
    }
    if (auto it = j->find("ocr"); it != j->end() && !it->is_null()) {
        if (!it->is_array()) return bad("\"ocr\" ist keine Liste");
        for (const auto& n : *it) {
            auto v = u32(n);
            if (!v) return bad("\"ocr\" unlesbar");
            r.ocr.push_back(*v);
        }
    }
    // Pairs each key with the address of its field, so both go through the same checks.
    for (auto [key, slot] : {std::pair{"text", &r.text}, std::pair{"err", &r.err}}) {
        auto it = j->find(key);
        // Missing and null both leave the field unset. An empty string does set it, and callers
        // test only whether err is set, so "" there still counts as a failure.
        if (it == j->end() || it->is_null()) continue;
        if (!it->is_string()) return bad(std::string("\"") + key + "\" ist kein Text");
        *slot = it->get<std::string>();
    }
    return r;
}

// The three constants must match the whole text, so "Leseprozess abgebrochen: Zeitlimit" is not
// equal to kAborted. The system errors are searched for inside the text, with the closing bracket,
// so that 5 (EIO) does not match 54; 12 is ENOMEM.
bool transient(std::string_view error) {
    return error == kEnded || error == kAborted || error == kNoChild || ocr::imp::transient(error) ||
           error.find("(os error 12)") != error.npos || error.find("(os error 5)") != error.npos;
}

}  // namespace worker
