// The child side of the reader: one answer line per request line.
#include <csignal>
#include <iostream>

#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sodium.h>

#include "dwg/dwg.h"
#include "lib/text.h"
#include "ocr/ocr.h"
#include "i18n.h"
#include "pdf/pdf.h"
#include "preview/points.h"
#include "tokenize/tokenize.h"
#include "worker/worker.h"

namespace worker {

// Gives one answer line for each request, failures included, since the parent waits for exactly
// one. The branches are tried by kind; what passes them all is ocr_pdf.
std::string handle(std::string_view line) {
    Response r;
    auto request = parse_request(line);
    if (!request) {
        r.err = request.error().text;
        return response_line(r);
    }
    if (request->op == Request::Op::points) {
        // An empty language leaves the locale as it is, which may be the one an earlier request to
        // this child set.
        if (!request->lang.empty()) i18n::set_locale(request->lang);
        // The path may be a descriptor's without an extension, so the type travels in a made-up
        // name: "laz" becomes "f.laz", and no extension gives "f".
        auto got = preview::points::analyze(request->path, request->size, request->ext.empty() ? std::string("f") : "f." + request->ext);
        if (auto* e = std::get_if<std::string>(&got)) r.err = *e;
        else r.text = preview::points::to_json(std::get<preview::points::PointCloudInfo>(got)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return response_line(r);
    }
    if (request->op == Request::Op::dwg_dxf || request->op == Request::Op::dwg_texts) {
        if (!request->lang.empty()) i18n::set_locale(request->lang);
        if (request->op == Request::Op::dwg_texts) {
            auto got = dwg::texts(request->path);
            if (!got) r.err = got.error().text;
            else r.text = std::move(*got);
        } else if (auto got = dwg::to_dxf(request->path); !got) {
            r.err = got.error().text;
        } else {
            // DXF of older drawings carries its code page's bytes, which a JSON text would not
            // keep: the bytes travel in base64.
            std::string b64(sodium_base64_encoded_len(got->size(), sodium_base64_VARIANT_ORIGINAL), '\0');
            sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(got->data()), got->size(),
                              sodium_base64_VARIANT_ORIGINAL);
            // For 4 input bytes the encoded length is 9, which is 8 characters and the zero, so 8
            // remain.
            b64.resize(b64.size() - 1);  // the terminating zero
            r.text = std::move(b64);
        }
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
    // The page is first drawn as a bitmap and then recognised; a failure in either step is
    // answered through err, and the text is set only when both succeed.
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
        // Ending here closes the output, which the waiting parent sees as an abort without an
        // answer.
        if (!text::is_utf8(line)) return 0;
        out << handle(line) << '\n';
        // The parent sends nothing more until it has this line. Left in the buffer, the answer
        // would not arrive and the parent would wait until its time limit.
        out.flush();
        if (!out) return 0;
    }
    return 0;
}

int serve() { return serve(true); }

int serve(bool low_priority) {
    // On Linux a thread's own id changes the priority of that thread alone; threads and processes
    // it starts later inherit the value.
    if (low_priority) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
    // A parent that went away makes the write fail, and the child then ends with 0.
    std::signal(SIGPIPE, SIG_IGN);
    ocr::imp::detail::keep_in_group();
    // Has to come before the first input or output on the standard streams, as its effect
    // afterwards is up to the implementation.
    std::ios::sync_with_stdio(false);
    return serve(std::cin, std::cout);
}

}  // namespace worker
