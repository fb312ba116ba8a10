/*
 * Opens libcurl at the first call of get() and fills one table of function pointers that later
 * calls share.
 */
#include "lib/curl_lib.h"

#include <dlfcn.h>

namespace curl_lib {

namespace {

template <class F>
bool bind(void* lib, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(lib, name));
    return out != nullptr;
}

const Curl* load() {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    // Static, because the returned pointer must outlive this call.
    static Curl c;
    const bool ok = bind(lib, "curl_global_init", c.global_init) && bind(lib, "curl_easy_init", c.easy_init) &&
                    bind(lib, "curl_easy_setopt", c.easy_setopt) && bind(lib, "curl_easy_perform", c.easy_perform) &&
                    bind(lib, "curl_easy_getinfo", c.easy_getinfo) && bind(lib, "curl_easy_strerror", c.easy_strerror) &&
                    bind(lib, "curl_easy_cleanup", c.easy_cleanup) && bind(lib, "curl_slist_append", c.slist_append) &&
                    bind(lib, "curl_slist_free_all", c.slist_free_all);
    // A missing symbol skips curl_global_init, whose own pointer may be null then.
    if (!ok || c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &c;
}

}  // namespace

const Curl* get() {
    // Initialised once, even with concurrent first callers; a failed load is kept as null and not
    // retried.
    static const Curl* const c = load();
    return c;
}

}  // namespace curl_lib
