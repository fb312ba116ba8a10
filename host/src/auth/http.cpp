/*
 * Sends the sign-in's requests through a libcurl that is obtained at run time, so each call first
 * checks that the library is there. get and post create a handle, perform sets the common options
 * and runs it, and the callbacks fill a Response. Each request has its own handle, which is
 * released before the function returns. Any HTTP status counts as a response; the error text is
 * for failures of the library or the transport.
 */
#include "auth/http.h"

#include <curl/curl.h>

#include "auth/oauth.h"
#include "lib/curl_lib.h"
#include "lib/text.h"

namespace auth::http {

namespace {

using curl_lib::Curl;
const Curl* curl() { return curl_lib::get(); }

constexpr const char* kNoCurl = "libcurl.so.4 cannot be loaded";

// curl may deliver the body in many pieces, hence the append. Returning a count other than size *
// n would make curl abort the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// Called once per header line, including status lines. `name` contains the colon, so "location:"
// cannot match a longer header name that merely starts the same way.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    std::string_view line(data, size * n);
    auto* out = static_cast<Response*>(user);
    auto take = [&](std::string_view name, std::optional<std::string>& into) {
        if (line.size() <= name.size() || !text::ascii_iequal(line.substr(0, name.size()), name)) return;
        std::string_view v = line.substr(name.size());
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.remove_suffix(1);
        into = std::string(v);
    };
    take("location:", out->location);
    take("content-type:", out->content_type);
    // A new status line (after a 100 Continue) starts a new answer.
    if (line.starts_with("HTTP/")) {
        out->location.reset();
        out->content_type.reset();
    }
    return size * n;
}

// The handle keeps pointers to the local `err` and `resp`, so after this returns it may only be
// cleaned up, not run again.
Result perform(const Curl& c, CURL* h, const std::string& url, std::chrono::seconds timeout,
               const char* protocols = "http,https") {
    Result r;
    Response resp;
    char err[CURL_ERROR_SIZE] = {0};
    c.easy_setopt(h, CURLOPT_URL, url.c_str());
    c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // curl_easy_setopt is variadic and reads numeric options as long, so the type has to be exact;
    // 30 seconds become 30000L.
    c.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count() * 1000));
    // Keeps curl from using signals for timeouts, which would not suit a program with several
    // threads.
    c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    c.easy_setopt(h, CURLOPT_ERRORBUFFER, err);
    c.easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    c.easy_setopt(h, CURLOPT_WRITEDATA, &resp.body);
    c.easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    c.easy_setopt(h, CURLOPT_HEADERDATA, &resp);
    c.easy_setopt(h, CURLOPT_USERAGENT, "drovanta-projects");
    const CURLcode code = c.easy_perform(h);
    if (code != CURLE_OK) {
        // curl does not fill the buffer for every failure; the generic text for the code then
        // stands in.
        r.error = err[0] ? std::string(err) : std::string(c.easy_strerror(code));
        return r;
    }
    c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp.status);
    // The move comes last, after the status has been read into `resp`.
    r.response = std::move(resp);
    return r;
}

}  // namespace

Result get(const std::string& url, std::chrono::seconds timeout) {
    const Curl* api = curl();
    if (!api) return {std::nullopt, kNoCurl};
    const Curl& c = *api;
    CURL* h = c.easy_init();
    if (!h) return {std::nullopt, "curl_easy_init failed"};
    Result r = perform(c, h, url, timeout);
    c.easy_cleanup(h);
    return r;
}

namespace {

// A POST of a ready body; `local` keeps the request off proxies and on plain http.
Result post(const std::string& url, const std::vector<std::string>& header_lines, const std::string& body,
            std::chrono::seconds timeout, bool local) {
    const Curl* api = curl();
    if (!api) return {std::nullopt, kNoCurl};
    const Curl& c = *api;
    CURL* h = c.easy_init();
    if (!h) return {std::nullopt, "curl_easy_init failed"};
    curl_slist* headers = nullptr;
    for (const auto& line : header_lines) headers = c.slist_append(headers, line.c_str());
    // No "Expect: 100-continue" round trip.
    headers = c.slist_append(headers, "Expect:");
    c.easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // What goes to this computer never takes a detour through a proxy of the environment.
    if (local) c.easy_setopt(h, CURLOPT_NOPROXY, "*");
    c.easy_setopt(h, CURLOPT_POST, 1L);
    // curl does not copy the body, so `body` must stay alive until perform returns. The explicit
    // size below means it is not measured as a C string, and a zero byte would not cut it short.
    c.easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    c.easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    Result r = perform(c, h, url, timeout, local ? "http" : "http,https");
    // The header list must outlive the transfer, so it is freed only now.
    c.slist_free_all(headers);
    c.easy_cleanup(h);
    return r;
}

}  // namespace

// Names and values are encoded separately, before "=" and "&" are added, so these separators
// remain as they are. Each field adds at least "=", so the empty test is true only for the first
// one.
Result post_form(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                 std::chrono::seconds timeout) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        body += oauth::enc(name);
        body += '=';
        body += oauth::enc(value);
    }
    return post(url, {"Content-Type: application/x-www-form-urlencoded"}, body, timeout, /*local=*/false);
}

Result post_local(const std::string& url, const std::vector<std::string>& header_lines, const std::string& body,
                  std::chrono::seconds timeout) {
    return post(url, header_lines, body, timeout, /*local=*/true);
}

}  // namespace auth::http
