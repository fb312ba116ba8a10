#include <gtest/gtest.h>

#include "shell/asset_server.h"
#include "assets.h"
#include "shell/bridge.h"
#include "shell/icon.h"

using namespace shell;

TEST(Bridge, OnlyTheAppOriginWithTheTokenReachesTheHost) {
    const std::string token = "0123456789abcdef";
    EXPECT_TRUE(bridge_allowed("drovanta://localhost", token, token));
    EXPECT_TRUE(bridge_allowed(std::nullopt, token, token));  // same-origin requests carry no Origin
    EXPECT_FALSE(bridge_allowed("https://contoso.sharepoint.com", token, token));
    EXPECT_FALSE(bridge_allowed("null", token, token));  // sandboxed frames
    EXPECT_FALSE(bridge_allowed("drovanta://localhost", std::nullopt, token));
    EXPECT_FALSE(bridge_allowed("drovanta://localhost", "wrong", token));
    EXPECT_FALSE(bridge_allowed("drovanta://localhost", "", ""));
}

TEST(Bridge, RequestCarriesNamePayloadAndOnlyCommandHeaders) {
    std::vector<RawHeader> headers{{"X-Drovanta-Seq", "5"}, {"x-drovanta-bridge", "tok"}, {"Origin", "x"}};
    auto r = bridge_request("/state%5Fsave", "application/octet-stream", std::string("\x01\x02", 2), headers, "main");
    auto& req = std::get<cmd::Request>(r);
    EXPECT_EQ(req.name, "state_save");
    EXPECT_EQ(req.window, "main");
    EXPECT_EQ(std::get<cmd::Bytes>(req.payload), (cmd::Bytes{1, 2}));
    ASSERT_EQ(req.headers.size(), 1u);
    EXPECT_EQ(req.headers[0].name, "x-drovanta-seq");
    EXPECT_EQ(req.headers[0].value, "5");

    auto j = bridge_request("/app_info", "application/json", R"({"a":1})", {}, "fenster-1");
    EXPECT_EQ(std::get<cmd::Json>(std::get<cmd::Request>(j).payload)["a"], 1);

    EXPECT_TRUE(std::holds_alternative<std::string>(bridge_request("/x", "application/json", "{", {}, "main")));
    EXPECT_TRUE(std::holds_alternative<std::string>(bridge_request("/bad%2", "application/json", "{}", {}, "main")));
}

TEST(Bridge, AnswersMapToStatusAndType) {
    auto ok = bridge_answer(cmd::Json{{"v", 1}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.content_type, "application/json");
    EXPECT_EQ(ok.body, R"({"v":1})");
    auto raw = bridge_answer(cmd::Bytes{0, 255});
    EXPECT_EQ(raw.content_type, "application/octet-stream");
    EXPECT_EQ(raw.body, std::string("\0\xff", 2));
    auto err = bridge_answer(cmd::Error{"Command x not found"});
    EXPECT_EQ(err.status, 400);
    EXPECT_EQ(err.body, "\"Command x not found\"");
}

TEST(Bridge, InjectedScriptHoldsTokenAndLabel) {
    auto s = bridge_script("abc123", "main");
    EXPECT_NE(s.find("\"abc123\""), std::string::npos);
    EXPECT_NE(s.find("label: \"main\""), std::string::npos);
    EXPECT_EQ(s.find("__TOKEN__"), std::string::npos);
}

TEST(Assets, ContentTypeBySignatureThenExtension) {
    struct Case {
        const char* path;
        std::string bytes;
        const char* type;
    } cases[] = {
        {"/assets/inter-latin.woff2", "wOF2....", "font/woff2"},
        {"/tour/de/drag.webm", "\x1a\x45\xdf\xa3xxxx", "video/webm"},
        {"/tour/de/drag.jpg", "\xff\xd8\xff\xe0", "image/jpeg"},
        {"/assets/engine.wasm", std::string("\0asm\1\0\0\0", 8), "application/wasm"},
        {"/assets/main-abcdefgh.js", "export {}", "text/javascript"},
        {"/assets/main-abcdefgh.css", "body{}", "text/css"},
        {"/index.html", "<!doctype html>", "text/html"},
        {"/third-party-licenses.json", "[]", "application/json"},
        {"/projects-mark.svg", "\xff\xd8\xff", "image/svg+xml"},  // an SVG always by its extension
        {"/misnamed.js", "wOF2", "font/woff2"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path, c.bytes), c.type) << c.path;
}

TEST(Assets, PageCspExtendsScriptSrcOnly) {
    std::string csp = page_csp("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; object-src 'none'", "/index.html");
    EXPECT_EQ(csp.find("default-src 'self';"), 0u);
    auto at = csp.find("script-src 'self' 'wasm-unsafe-eval'");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(csp.find("; object-src 'none'"), std::string::npos);
}

TEST(Assets, EveryPathOfTheOriginYieldsTheInterface) {
    if (!assets::find("/index.html")) GTEST_SKIP() << "built without the interface";
    auto page = serve_asset("/index.html", "script-src 'self'; object-src 'none'");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html");
    ASSERT_TRUE(page.csp);
    EXPECT_NE(page.csp->find("script-src 'self' 'sha256-"), std::string::npos);

    for (const char* path : {"/", "/no/such/file.js", "/index.html?fenster=p1"}) {
        auto other = serve_asset(path, "script-src 'self'");
        EXPECT_EQ(other.body, page.body) << path;
    }
    for (const auto& e : assets::all()) {
        auto served = serve_asset(e.path, "");
        EXPECT_EQ(served.body.size(), e.size) << e.path;
    }
}

TEST(Icon, TheMarkIsA32PixelRgbaImageOnItsDarkSquare) {
    GdkPixbuf* icon = shell::product_mark_icon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), 32);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
    EXPECT_EQ(gdk_pixbuf_get_rowstride(icon) * 32, 4096);
    const guchar* px = gdk_pixbuf_get_pixels(icon);
    auto at = [&](int x, int y) { return px + y * gdk_pixbuf_get_rowstride(icon) + x * 4; };
    EXPECT_EQ(at(0, 0)[3], 0);          // the rounded corner stays transparent
    EXPECT_EQ(at(16, 30)[0], 0x16);     // the dark square
    EXPECT_GT(at(10, 9)[0], 0xe0);      // the first light bar
    g_object_unref(icon);
}
