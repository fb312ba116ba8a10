// The reader child: work on untrusted files that may crash, hang or grow without bound (the text
// of all pages of a PDF, the rendering and OCR of one page, a point cloud's summary, a drawing's
// DXF or texts through the WebAssembly readers) runs in the program's own executable started
// with "--drovanta-reader". A crash or hang there costs one answer, never the application.
//
// The two sides talk in lines: one compact JSON request per line on the child's standard input,
// one JSON answer per line on its standard output.
//
// Parent side: a `Reader` belongs to one caller at a time and is never shared (each indexing
// pass and each OCR thread has its own); dropping it ends its child. It restarts the child after
// 40 requests and kills a child that gives no answer within 300 seconds. There is no in-process
// fallback: when no child can be started the request fails with "Leseprozess nicht startbar",
// which the indexing pass treats as a passing failure and tries again later.
//
// Child side: `serve` handles requests until its input ends, at nice 19.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <sys/types.h>

#include "extract/extract.h"

namespace worker {

inline constexpr std::string_view kEnded = "Leseprozess beendet";
inline constexpr std::string_view kAborted = "Leseprozess abgebrochen";
inline constexpr std::string_view kNoChild = "Leseprozess nicht startbar";
inline constexpr std::uint64_t kRestartAfter = 40;
inline constexpr std::chrono::seconds kWait{300};
// The previews' child: its time for one point cloud, and its memory.
inline constexpr std::chrono::seconds kPointsWait{20};
// Any child's time for one drawing; a drawing's child is watched for memory like the previews'.
inline constexpr std::chrono::seconds kDwgWait{60};
inline constexpr std::uint64_t kPreviewMemory = 2ull << 30;
// Why a preview's child was stopped.
std::string time_limit_text();
std::string memory_text();

struct Request {
    enum class Op { pdf, ocr_pdf, points, dwg_dxf, dwg_texts } op = Op::pdf;
    std::string path;
    std::uint32_t page = 0;  // for ocr_pdf, from 1
    std::uint32_t size = 768;  // for points: the long side of the top view
    std::string lang;          // for points and drawings: "en" or "de", the caller's language
    std::string ext;           // for points: the file's extension, which a descriptor's path lacks
};
// The request as one compact line (keys op, path, page; for points op, path, size, lang, ext;
// for drawings op, path, lang),
// without the line feed; nothing when the path is not UTF-8.
std::optional<std::string> request_line(const Request& r);
// A request line, or the JSON reader's message (unknown "op", missing "page", ...).
extract::Result<Request> parse_request(std::string_view line);

struct Response {
    std::vector<std::pair<std::optional<std::uint32_t>, std::string>> pages;
    std::vector<std::uint32_t> ocr;
    std::optional<std::string> text;
    std::optional<std::string> err;
};
// All four keys in the order pages, ocr, text, err.
std::string response_line(const Response& r);
// Missing keys read as empty or null; unknown keys are ignored.
extract::Result<Response> parse_response(std::string_view line);

// What a request through a handle came to. `Fallback` only when no child could be started.
struct Fallback {};
using Answer = std::variant<Response, fsops::Error, Fallback>;

// Whether an error is passing (the child ended or was aborted, none could be started, memory or
// I/O ran short, tesseract was killed or timed out): such a file is read again in a later pass.
bool transient(std::string_view error);

class Reader {
public:
    struct Options {
        // The executable and its arguments; by default this program with "--drovanta-reader".
        std::filesystem::path exe;
        std::vector<std::string> args{"--drovanta-reader"};
        std::chrono::milliseconds wait = kWait;
        std::uint64_t restart_after = kRestartAfter;
        // The PDFium folder the child is given; by default the one this process loaded it from.
        std::optional<std::filesystem::path> pdfium_dir;
        // When set, the child's resident memory is looked at every 100 ms while it works and the
        // child is killed above this many bytes. (An address-space limit cannot serve: the
        // JavaScript engine reserves far more address space than it ever uses.)
        std::optional<std::uint64_t> memory_limit;
        // Whether an abort names its reason (time limit, memory) in the user's language; the
        // previews show it, the indexing pass only needs to know the abort was passing.
        bool explain = false;
        // The wait for one drawing, in place of `wait`.
        std::chrono::milliseconds dwg_wait = kDwgWait;
    };
    Reader();
    explicit Reader(Options options);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    Answer call(const Request& request);
    // The text of all pages of a PDF (unit page), or an error text.
    extract::Result<extract::Extracted> pdf(const std::string& path);
    // The recognised text of one PDF page ("text" null reads as empty), or an error text.
    extract::Result<std::string> ocr_pdf(const std::string& path, std::uint32_t page);
    // A point cloud's summary record as JSON text, or the analysis's error text.
    extract::Result<std::string> points(const std::string& path, std::uint32_t size, std::string lang);
    // A drawing as DXF bytes, and its text pieces (`dwg::to_dxf`, `dwg::texts` in the child).
    extract::Result<std::string> dwg_dxf(const std::string& path, std::string lang);
    extract::Result<std::string> dwg_texts(const std::string& path, std::string lang);

    // The running child's process id, and the requests since the last periodic restart.
    std::optional<pid_t> child() const;
    std::uint64_t count() const { return count_; }

private:
    struct Running;
    bool start();
    void end();
    Options options_;
    std::unique_ptr<Running> running_;
    std::uint64_t count_ = 0;
    bool failed_ = false;
};

// The child's handling of one request line: the answer line.
std::string handle(std::string_view line);
// The child's whole life: lowers its priority to nice 19, answers every line of `in` on `out`
// and returns 0 when the input ends or is not UTF-8, or when writing fails.
int serve(std::istream& in, std::ostream& out);
int serve();
// The same for the previews' child ("--drovanta-reader --vorschau"), which the user waits for:
// it keeps normal priority.
int serve(bool low_priority);

}  // namespace worker
