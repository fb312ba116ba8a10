// The few HTTP requests of the sign-in, over libcurl: one overall time limit per request,
// error statuses delivered as answers, only http and https, redirects not followed.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace auth::http {

struct Response {
    long status = 0;
    std::string body;
    std::optional<std::string> location;  // the "location" header, as sent
    std::optional<std::string> content_type;  // the "content-type" header, as sent
};

struct Result {
    std::optional<Response> response;
    std::string error;  // the transport failure when there is no response
};

inline constexpr std::chrono::seconds TIMEOUT{30};

Result get(const std::string& url, std::chrono::seconds timeout = TIMEOUT);
// A POST of form fields, application/x-www-form-urlencoded, in the given order.
Result post_form(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                 std::chrono::seconds timeout = TIMEOUT);
// A POST of `body` with the given header lines ("Name: value") to a plain http address on this
// computer, never through a proxy, without "Expect: 100-continue".
Result post_local(const std::string& url, const std::vector<std::string>& headers, const std::string& body,
                  std::chrono::seconds timeout);

}  // namespace auth::http
