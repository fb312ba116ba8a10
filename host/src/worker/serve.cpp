// The child side of the reader: one answer line per request line.
#include <csignal>
#include <iostream>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "lib/text.h"
#include "ocr/ocr.h"
#include "pdf/pdf.h"
#include "tokenize/tokenize.h"
#include "worker/worker.h"

namespace worker {

std::string handle(std::string_view line) {
    Response r;
    auto request = parse_request(line);
    if (!request) {
        r.err = request.error().text;
        return response_line(r);
    }
    if (request->op == Request::Op::pdf) {
        auto got = pdf::extract(request->path);
        if (!got) r.err = got.error().text;
        else {
            for (auto& p : got->pages) r.pages.emplace_back(p.number, std::move(p.text));
            r.ocr = std::move(got->ocr_pages);
        }
        return response_line(r);
    }
    auto page = pdf::render(request->path, request->page, pdf::kMaxSide);
    if (!page) {
        r.err = page.error().text;
        return response_line(r);
    }
    auto text = ocr::imp::bitmap(*page);
    if (!text) r.err = text.error().text;
    else r.text = tokenize::join_ocr_numbers(*text);
    return response_line(r);
}

int serve(std::istream& in, std::ostream& out) {
    std::string line;
    while (std::getline(in, line)) {
        if (!text::is_utf8(line)) return 0;
        out << handle(line) << '\n';
        out.flush();
        if (!out) return 0;
    }
    return 0;
}

int serve() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
    // A parent that went away makes the write fail, and the child then ends with 0.
    std::signal(SIGPIPE, SIG_IGN);
    ocr::imp::detail::keep_in_group();
    std::ios::sync_with_stdio(false);
    return serve(std::cin, std::cout);
}

}  // namespace worker
