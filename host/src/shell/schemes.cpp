#include "shell/schemes.h"

#include <array>
#include <memory>

#include <fmt/format.h>

#include "shell/answer_stream.h"
#include "shell/app_impl.h"
#include "shell/asset_server.h"
#include "shell/bridge.h"
#include "shell/gobject.h"
#include "shell/main_loop.h"
#include "shell/shell_ops.h"
#include "shell/trust.h"
#include "shell/window.h"

namespace shell {

namespace {

constexpr const char* kAssetScheme = "drovanta";
constexpr const char* kBridgeScheme = "ipc";

// Finishes a request with `answer`; the body's bytes go to WebKit without a copy.
void respond(WebKitURISchemeRequest* req, BridgeAnswer answer, const char* csp = nullptr) {
    main_loop::require_main("respond");
    auto* holder = new BridgeAnswer(std::move(answer));
    GBytes* bytes = g_bytes_new_with_free_func(holder->data(), holder->size(),
                                               [](gpointer p) { delete static_cast<BridgeAnswer*>(p); }, holder);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(r, static_cast<guint>(holder->status), holder->status == 200 ? "OK" : nullptr);
    webkit_uri_scheme_response_set_content_type(r, holder->content_type);
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Without the header in this list, the page's Response.headers cannot see the type.
    soup_message_headers_append(h, "Content-Type", holder->content_type);
    if (csp) soup_message_headers_append(h, "Content-Security-Policy", csp);
    soup_message_headers_append(h, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(r, h);  // takes `h`
    webkit_uri_scheme_request_finish_with_response(req, r);
    g_object_unref(r);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Finishes a bridge request with `answer`. Unlike `respond`, a small answer reaches the page
// without further turns of the main loop (answer_stream.h).
void answer_call(WebKitURISchemeRequest* req, BridgeAnswer answer) {
    main_loop::require_main("answer_call");
    const int status = answer.status;
    const char* content_type = answer.content_type;  // a literal, not the answer's
    const auto size = static_cast<gint64>(answer.size());
    GInputStream* stream = answer_stream_new(std::move(answer));
    WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(r, static_cast<guint>(status), status == 200 ? "OK" : nullptr);
    webkit_uri_scheme_response_set_content_type(r, content_type);
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Content-Type", content_type);
    soup_message_headers_append(h, "Access-Control-Allow-Origin", trust::kAppOrigin.data());
    soup_message_headers_append(h, "Access-Control-Allow-Headers", "*");
    soup_message_headers_append(h, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(r, h);  // takes `h`
    webkit_uri_scheme_request_finish_with_response(req, r);
    g_object_unref(r);
    g_object_unref(stream);
}

void refuse(WebKitURISchemeRequest* req, int status) {
    answer_call(req, BridgeAnswer{status, "text/plain", std::string()});
}

// The answer channel of one bridge request: finishes the request on the main loop.
class SchemeChannel final : public Reply::Channel {
public:
    explicit SchemeChannel(GRef<WebKitURISchemeRequest> req) : req_(std::move(req)) {}

    void deliver(cmd::Answer answer) override {
        // A main-thread command answers where it ran, without a queued job.
        if (main_loop::on_main_thread()) return answer_call(req_.get(), bridge_answer(std::move(answer)));
        main_loop::post([req = std::move(req_), a = bridge_answer(std::move(answer))]() mutable {
            answer_call(req.get(), std::move(a));
        });
    }

private:
    GRef<WebKitURISchemeRequest> req_;
};

std::vector<RawHeader> command_headers(SoupMessageHeaders* h) {
    std::vector<RawHeader> out;
    if (!h) return out;
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, h);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value)) {
        // The token has been checked already; a call without command headers allocates nothing.
        if (g_ascii_strncasecmp(name, "x-drovanta-", 11) == 0 &&
            g_ascii_strcasecmp(name, trust::kTokenHeader.data()) != 0)
            out.push_back({name, value});
    }
    return out;
}

// One call between the main thread, where WebKit hands it over, and the thread of its lane.
struct Call {
    GRef<WebKitURISchemeRequest> req;
    std::string name;
    std::string window;
    // Points into the request's headers, which live as long as `req`.
    std::string_view content_type;
    std::vector<RawHeader> headers;
    GRef<GInputStream> body;
};

void take_call(AppImpl& app, Call& c) {
    Reply reply(std::make_shared<SchemeChannel>(GRef<WebKitURISchemeRequest>::share(c.req.get())));
    auto parsed = bridge_request(std::move(c.name), c.content_type, read_body(c.body.get()), c.headers, c.window);
    c.body.reset();
    if (auto* err = std::get_if<std::string>(&parsed)) return reply.send(cmd::Error{*err});
    auto& request = std::get<cmd::Request>(parsed);
    if (request.name.starts_with("plugin:")) return run_shell_operation(app, request, reply);
    app.dispatcher().run(std::move(request), std::move(reply));
}

void serve_asset(AppImpl& app, WebKitURISchemeRequest* req) {
    const char* path = webkit_uri_scheme_request_get_path(req);
    ServedAsset a = shell::serve_asset(path && *path ? path : "/", app.config().csp);
    respond(req, BridgeAnswer{a.status, a.content_type.c_str(), std::move(a.body)}, a.csp ? a.csp->c_str() : nullptr);
}

void serve_bridge(AppImpl& app, WebKitURISchemeRequest* req) {
    const char* method_c = webkit_uri_scheme_request_get_http_method(req);
    const std::string_view method = method_c ? method_c : "";
    SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
    auto header = [&](const char* name) -> std::optional<std::string_view> {
        const char* v = h ? soup_message_headers_get_one(h, name) : nullptr;
        return v ? std::optional<std::string_view>(v) : std::nullopt;
    };
    // The web view has never been seen to send a preflight; should it, nothing runs for it.
    if (method == "OPTIONS") return refuse(req, 204);
    ShellWindow* window = app.window_of(webkit_uri_scheme_request_get_web_view(req));
    if (!window || !trust::call_allowed(method, header("Origin"), header(trust::kTokenHeader.data()),
                                        window->token(), window->page_uri()))
        return refuse(req, 403);

    Call c;
    c.req = GRef<WebKitURISchemeRequest>::share(req);
    auto name = bridge_command_name(webkit_uri_scheme_request_get_path(req));
    if (!name) {
        Reply(std::make_shared<SchemeChannel>(std::move(c.req))).send(cmd::Error{"bad command path"});
        return;
    }
    const Lane lane = name->starts_with("plugin:") ? Lane::main : app.dispatcher().lane(*name);
    if (lane == Lane::unknown) {
        Reply(std::make_shared<SchemeChannel>(std::move(c.req)))
            .send(cmd::Error{fmt::format("Command {} not found", *name)});
        return;
    }
    c.name = std::move(*name);
    c.window = window->label();
    c.content_type = header("Content-Type").value_or("application/json");
    c.headers = command_headers(h);
    c.body = GRef<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(req));

    // A main-thread command runs here and now: no job, no copy of the call.
    if (lane == Lane::main && app.setup_done()) return take_call(app, c);
    app.after_setup([&app, c = std::make_shared<Call>(std::move(c)), lane] {
        switch (lane) {
        case Lane::main: return take_call(app, *c);
        case Lane::tasks: return app.post_task([&app, c] { take_call(app, *c); });
        case Lane::state: return app.post_state([&app, c] { take_call(app, *c); });
        case Lane::unknown: return;
        }
    });
}

}  // namespace

// The whole body of a request, read where the call is taken: off the main thread for every
// command that does not run there. The web view's stream holds the body in memory but tells
// neither its size nor lets itself be rewound, so a body that fits the first buffer (every JSON
// call) is copied out at its size, and a larger one is read in blocks and joined once: a growing
// buffer would be cleared and copied again at every step.
cmd::Bytes read_body(GInputStream* in) {
    if (!in) return {};
    std::array<std::uint8_t, 4096> first;
    gsize n = 0;
    if (!g_input_stream_read_all(in, first.data(), first.size(), &n, nullptr, nullptr) || n < first.size())
        return cmd::Bytes(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(n));
    constexpr gsize kBlock = gsize{1} << 20;
    std::vector<std::pair<std::unique_ptr<std::uint8_t[]>, gsize>> blocks;
    gsize total = n;
    for (;;) {
        auto block = std::make_unique_for_overwrite<std::uint8_t[]>(kBlock);
        gsize got = 0;
        const bool ok = g_input_stream_read_all(in, block.get(), kBlock, &got, nullptr, nullptr);
        total += got;
        blocks.emplace_back(std::move(block), got);
        if (!ok || got < kBlock) break;
    }
    cmd::Bytes out;
    out.reserve(total);
    out.insert(out.end(), first.begin(), first.end());
    for (const auto& [block, size] : blocks) out.insert(out.end(), block.get(), block.get() + size);
    return out;
}

void register_schemes(WebKitWebContext* context, AppImpl& app) {
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context);
    for (const char* scheme : {kAssetScheme, kBridgeScheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(sm, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, scheme);
    }
    webkit_web_context_register_uri_scheme(
        context, kAssetScheme, +[](WebKitURISchemeRequest* req, gpointer p) { serve_asset(*static_cast<AppImpl*>(p), req); },
        &app, nullptr);
    webkit_web_context_register_uri_scheme(
        context, kBridgeScheme,
        +[](WebKitURISchemeRequest* req, gpointer p) { serve_bridge(*static_cast<AppImpl*>(p), req); }, &app, nullptr);
}

}  // namespace shell
