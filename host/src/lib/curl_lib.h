// libcurl, loaded with the first request instead of at start: the library and the TLS, LDAP and
// SSH libraries it brings took about 20 ms of every start of the program, though only sign-in
// and the update check make requests.
#pragma once

#include <curl/curl.h>

namespace curl_lib {

struct Curl {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
};

// The loaded library's functions; null when the library or one of its functions is missing, so
// that each request fails with that error instead of the program failing to start.
const Curl* get();

}  // namespace curl_lib
