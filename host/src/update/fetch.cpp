/*
 * Downloads one address into memory and follows redirects by hand. For each hop fetch makes a
 * fresh curl handle and Sink; curl passes the body to on_body, which enforces the cap and reports
 * progress, and the status is judged after the transfer has ended.
 */
#include "update/fetch.h"

#include <algorithm>

#include <curl/curl.h>
#include <fmt/format.h>

#include "lib/curl_lib.h"

namespace update {

namespace {

using curl_lib::Curl;
const Curl* curl() { return curl_lib::get(); }

// The state of one hop, shared by fetch and on_body through curl's user pointer. The pointers in
// it are borrowed from fetch, which outlives the transfer.
struct Sink {
    std::vector<std::uint8_t> body;
    std::uint64_t cap = 0;
    std::optional<std::uint64_t> total;
    bool too_large = false;
    const OnChunk* on_chunk = nullptr;
    CURL* handle = nullptr;
    const Curl* c = nullptr;
    bool total_read = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* s = static_cast<Sink*>(user);
    const std::size_t len = size * n;
    // The headers are complete when the first body bytes arrive, so status and length are asked
    // for once, here.
    if (!s->total_read) {
        s->total_read = true;
        curl_off_t length = -1;
        long status = 0;
        s->c->easy_getinfo(s->handle, CURLINFO_RESPONSE_CODE, &status);
        if (s->c->easy_getinfo(s->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
            s->total = static_cast<std::uint64_t>(length);
        // Refuses an announced oversize before storing anything, but only for a 2xx answer; other
        // bodies are still held to the cap below.
        if (s->total && *s->total > s->cap && status / 100 == 2) {
            s->too_large = true;
            return 0;
        }
    }
    // Tested before the insert, so the body never grows past the cap: with a cap of 100 and 90
    // bytes held, a chunk of 20 is refused and one of 10 still fits.
    if (s->body.size() + len > s->cap) {
        s->too_large = true;
        return 0;  // ends the transfer
    }
    s->body.insert(s->body.end(), data, data + len);
    // The callback is optional, and calling an empty std::function would throw.
    if (*s->on_chunk) (*s->on_chunk)(s->body.size(), s->total);
    return len;
}

}  // namespace

std::string origin_of(const std::string& url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return {};
    // The search starts behind "://", whose slashes would otherwise end the host. Without a path,
    // query or fragment the whole address is the origin.
    auto host_end = url.find_first_of("/?#", scheme_end + 3);
    std::string o = url.substr(0, host_end);
    std::transform(o.begin(), o.end(), o.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return o;
}

std::variant<std::vector<std::uint8_t>, std::string> fetch(const std::string& first, std::uint64_t cap, OnChunk on_chunk,
                                                           std::chrono::seconds timeout) {
    const Curl* c = curl();
    if (!c) return std::string("libcurl.so.4 cannot be loaded");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string url = first;
    // Five requests at most, so four redirects are followed and a fifth ends in the error below.
    for (int hop = 0; hop < 5; ++hop) {
        CURL* h = c->easy_init();
        if (!h) return std::string("curl_easy_init failed");
        Sink sink;
        sink.cap = cap;
        sink.on_chunk = &on_chunk;
        sink.handle = h;
        sink.c = c;
        char err[CURL_ERROR_SIZE] = {0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        c->easy_setopt(h, CURLOPT_URL, url.c_str());
        c->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are looked at here: one to another host is refused.
        c->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        // At least 1, because libcurl takes 0 as no time limit. Each hop gets only what is left of
        // the common deadline.
        c->easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, left.count())));
        c->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        c->easy_setopt(h, CURLOPT_ERRORBUFFER, err);
        c->easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
        c->easy_setopt(h, CURLOPT_WRITEDATA, &sink);
        c->easy_setopt(h, CURLOPT_USERAGENT, "drovanta-projects");
        const CURLcode code = c->easy_perform(h);
        long status = 0;
        char* location = nullptr;
        c->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        c->easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        // Copied before the cleanup, which frees the string curl owns.
        const std::string next = location ? location : "";
        const std::string why = err[0] ? std::string(err) : std::string(c->easy_strerror(code));
        c->easy_cleanup(h);
        // Asked first: the stopped transfer also leaves an error code, whose text would hide the
        // real reason.
        if (sink.too_large) return fmt::format("download larger than {} bytes: {}", cap, url);
        if (code != CURLE_OK) return fmt::format("{}: {}", url, why);
        if (status / 100 == 3 && !next.empty()) {
            // The origin includes scheme and port, so a change from http to https on the same host
            // is refused too.
            if (origin_of(next) != origin_of(url)) return fmt::format("redirect to another host refused: {}", next);
            url = next;
            continue;
        }
        if (status / 100 != 2) return fmt::format("HTTP {}: {}", status, url);
        return std::move(sink.body);
    }
    return fmt::format("too many redirects: {}", first);
}

}  // namespace update
