#include "auth/http.h"

#include <mutex>

#include <curl/curl.h>

#include "auth/oauth.h"

namespace auth::http {

namespace {

void init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    std::string_view line(data, size * n);
    auto* out = static_cast<Response*>(user);
    if (line.size() > 9) {
        std::string name(line.substr(0, 9));
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "location:") {
            std::string_view v = line.substr(9);
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
            while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.remove_suffix(1);
            out->location = std::string(v);
        }
    }
    // A new status line (after a 100 Continue) starts a new answer.
    if (line.starts_with("HTTP/")) out->location.reset();
    return size * n;
}

Result perform(CURL* h, const std::string& url, std::chrono::seconds timeout) {
    Result r;
    Response resp;
    char err[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count() * 1000));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &resp.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &resp);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "drovanta-projects");
    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        r.error = err[0] ? std::string(err) : std::string(curl_easy_strerror(code));
        return r;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp.status);
    r.response = std::move(resp);
    return r;
}

}  // namespace

Result get(const std::string& url, std::chrono::seconds timeout) {
    init_once();
    CURL* h = curl_easy_init();
    if (!h) return {std::nullopt, "curl_easy_init failed"};
    Result r = perform(h, url, timeout);
    curl_easy_cleanup(h);
    return r;
}

Result post_form(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                 std::chrono::seconds timeout) {
    init_once();
    CURL* h = curl_easy_init();
    if (!h) return {std::nullopt, "curl_easy_init failed"};
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        body += oauth::enc(name);
        body += '=';
        body += oauth::enc(value);
    }
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    // No "Expect: 100-continue" round trip.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    Result r = perform(h, url, timeout);
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    return r;
}

}  // namespace auth::http
