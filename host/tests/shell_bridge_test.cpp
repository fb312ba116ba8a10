/*
 * Exercises the shell's helpers directly, without opening a window: which calls and navigations
 * are let through, how a call becomes a request and an answer becomes a stream, and how assets,
 * the icon, dropped files and the choice of software GL turn out. Many tests are tables of cases
 * whose failure output names the row. The stream tests drive GLib's default main context
 * themselves, since larger bodies complete only while that loop turns. Tests that need real files
 * build them in a folder of their own.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "shell/answer_stream.h"
#include "shell/asset_server.h"
#include "assets.h"
#include "shell/bridge.h"
#include "shell/dropped.h"
#include "shell/icon.h"
#include "shell/painting.h"
#include "shell/schemes.h"
#include "shell/theme.h"
#include "shell/trust.h"
#include "scratch_dir.h"

using namespace shell;

// The first row is the one accepted call, and every other row departs from it in one respect, so a
// failing row points at the check that broke. In "no token yet" both sides are empty and therefore
// equal: comparing them alone would let the call through, so an empty expected token has to
// refuse.
TEST(Trust, OnlyAPostOfTheAppPageWithItsTokenReachesTheHost) {
    const std::string token = "0123456789abcdef";
    const std::string page = "drovanta://localhost/index.html#/personal/files";
    struct Case {
        const char* what;
        std::string_view method;
        // nullopt stands for a header that was not sent, which is a different case from one sent
        // with an empty value.
        std::optional<std::string_view> origin, token_header;
        std::string_view token, page;
        bool allowed;
    } cases[] = {
        {"the app's top frame", "POST", "drovanta://localhost", token, token, page, true},
        {"a GET", "GET", "drovanta://localhost", token, token, page, false},
        {"a PUT", "PUT", "drovanta://localhost", token, token, page, false},
        {"no Origin", "POST", std::nullopt, token, token, page, false},
        {"another origin", "POST", "https://contoso.sharepoint.com", token, token, page, false},
        {"a sandboxed frame", "POST", "null", token, token, page, false},
        {"a look-alike origin", "POST", "drovanta://localhost.evil", token, token, page, false},
        {"no token", "POST", "drovanta://localhost", std::nullopt, token, page, false},
        {"a stale token", "POST", "drovanta://localhost", "wrong", token, page, false},
        {"no token yet", "POST", "drovanta://localhost", "", "", page, false},
        {"a window showing another page", "POST", "drovanta://localhost", token, token, "http://127.0.0.1:8000/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trust::call_allowed(c.method, c.origin, c.token_header, c.token, c.page), c.allowed) << c.what;
}

// The look-alike host and the added port both begin with the text of the app's origin, so a bare
// prefix comparison would wrongly allow them. The upper-case HTTPS row needs a scheme match that
// ignores case, and the address with a line break is refused even when clicked, although its
// scheme alone would open outside.
TEST(Trust, TheMainFrameStaysOnTheAppOriginAndOnlyClickedWebAndMailLinksOpenOutside) {
    using trust::Navigation;
    struct Case {
        const char* uri;
        Navigation clicked;      // a link the user clicked
        Navigation not_clicked;  // a script, a drop, a redirect
    } cases[] = {
        {"drovanta://localhost/index.html", Navigation::allow, Navigation::allow},
        {"drovanta://localhost/index.html?fenster=p1#/project/p1/files", Navigation::allow, Navigation::allow},
        {"drovanta://localhost", Navigation::allow, Navigation::allow},
        {"drovanta://localhost.evil/index.html", Navigation::refuse, Navigation::refuse},
        {"drovanta://localhost:8080/", Navigation::refuse, Navigation::refuse},
        {"http://127.0.0.1:5173/", Navigation::open_outside, Navigation::refuse},
        {"HTTPS://contoso.sharepoint.com/sites/x", Navigation::open_outside, Navigation::refuse},
        {"mailto:a@b.de", Navigation::open_outside, Navigation::refuse},
        {"https://a.de/x\nmore", Navigation::refuse, Navigation::refuse},
        {"tel:+49301234", Navigation::refuse, Navigation::refuse},
        {"msteams://teams.microsoft.com/l/meetup-join/x", Navigation::refuse, Navigation::refuse},
        {"smb://server/share/Plan.pdf", Navigation::refuse, Navigation::refuse},
        // What frames show; the main frame is brought back from there once it commits.
        {"about:blank", Navigation::allow, Navigation::allow},
        {"about:srcdoc", Navigation::allow, Navigation::allow},
        {"blob:drovanta://localhost/1234", Navigation::allow, Navigation::allow},
        {"blob:https://elsewhere.example/1234", Navigation::refuse, Navigation::refuse},
        // What the web view loads when a dropped file lands where no page target takes it.
        {"file:///home/a/Ablage/Foto%20Zufahrt.txt", Navigation::refuse, Navigation::refuse},
        {"data:text/html,<p>x", Navigation::refuse, Navigation::refuse},
        {"javascript:alert(1)", Navigation::refuse, Navigation::refuse},
        {"ipc://localhost/app_info", Navigation::refuse, Navigation::refuse},
    };
    for (const auto& c : cases) {
        // The second argument tells whether the user clicked a link. Only web and mail addresses
        // give different results for the two values: opened outside when clicked, refused
        // otherwise.
        EXPECT_EQ(trust::navigation(c.uri, true), c.clicked) << c.uri;
        EXPECT_EQ(trust::navigation(c.uri, false), c.not_clicked) << c.uri;
    }
    EXPECT_TRUE(trust::page_trusted("drovanta://localhost/index.html"));
    EXPECT_FALSE(trust::page_trusted("http://127.0.0.1:5173/"));
    // The window label decides here: "main" and a label starting with "fenster-" pass, while an
    // unknown label does not.
    EXPECT_TRUE(trust::shell_operations_allowed("main"));
    EXPECT_TRUE(trust::shell_operations_allowed("fenster-0a1b2c"));
    EXPECT_FALSE(trust::shell_operations_allowed("other"));
}

TEST(Trust, EveryTokenIsNew) {
    const auto a = trust::new_token(), b = trust::new_token();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
}

TEST(Bridge, RequestCarriesNamePayloadAndOnlyCommandHeaders) {
    // The path loses its leading slash and has its percent escapes decoded, so %5F becomes an
    // underscore. An escape that is cut short or not hexadecimal, or a path without the slash,
    // gives no name at all instead of a partly decoded one.
    EXPECT_EQ(bridge_command_name("/state%5Fsave"), "state_save");
    EXPECT_EQ(bridge_command_name("/bad%2"), std::nullopt);
    EXPECT_EQ(bridge_command_name("/bad%zz"), std::nullopt);
    EXPECT_EQ(bridge_command_name("app_info"), std::nullopt);

    // Of these three headers only the first may arrive, with its name in lower case. The bridge
    // header, which carries the token, and Origin are left out of the request.
    std::vector<RawHeader> headers{{"X-Drovanta-Seq", "5"}, {"x-drovanta-bridge", "tok"}, {"Origin", "x"}};
    cmd::Bytes body{1, 2};
    // Taken before the move: moving a vector hands over its buffer, so an equal address later
    // proves that no copy was made on the way.
    const auto* data = body.data();
    auto r = bridge_request("state_save", "application/octet-stream", std::move(body), headers, "main");
    auto& req = std::get<cmd::Request>(r);
    EXPECT_EQ(req.name, "state_save");
    EXPECT_EQ(req.window, "main");
    EXPECT_EQ(std::get<cmd::Bytes>(req.payload), (cmd::Bytes{1, 2}));
    EXPECT_EQ(std::get<cmd::Bytes>(req.payload).data(), data);  // handed over, not copied
    ASSERT_EQ(req.headers.size(), 1u);
    EXPECT_EQ(req.headers[0].name, "x-drovanta-seq");
    EXPECT_EQ(req.headers[0].value, "5");

    auto bytes = [](std::string_view s) { return cmd::Bytes(s.begin(), s.end()); };
    auto j = bridge_request("app_info", "application/json", bytes(R"({"a":1})"), {}, "fenster-1");
    EXPECT_EQ(std::get<cmd::Json>(std::get<cmd::Request>(j).payload)["a"], 1);
    // No body is a call without arguments: an empty object, as the arguments' lookups expect.
    auto none = bridge_request("app_info", "application/json", {}, {}, "main");
    EXPECT_EQ(std::get<cmd::Json>(std::get<cmd::Request>(none).payload), cmd::Json::object());
    EXPECT_EQ(std::get<cmd::Bytes>(std::get<cmd::Request>(bridge_request("state_append", "application/octet-stream", {},
                                                                          {}, "main")).payload),
              cmd::Bytes{});
    // Malformed JSON comes back as the string alternative of the result, so the caller has to look
    // at which alternative it holds before taking a Request.
    EXPECT_TRUE(std::holds_alternative<std::string>(bridge_request("x", "application/json", bytes("{"), {}, "main")));
}

// Bodies are read through a first buffer of 4 KiB and then in blocks of 1 MiB: every size at and
// around those edges arrives whole and in order.
TEST(Bridge, BodiesArriveWholeAtEverySize) {
    // A request without a body may have no stream at all; null has to read as an empty body.
    EXPECT_TRUE(read_body(nullptr).empty());
    constexpr std::size_t kFirst = 4096, kBlock = std::size_t{1} << 20;
    // The sizes sit just below, at and just above the end of the first buffer, then at and one
    // past the end of the first block. The last one, 5 MiB and 7 bytes, needs several blocks and
    // ends inside one.
    for (std::size_t size : {std::size_t{0}, std::size_t{13}, kFirst - 1, kFirst, kFirst + 1, kFirst + kBlock,
                             kFirst + kBlock + 1, 5 * kBlock + 7}) {
        cmd::Bytes sent(size);
        // i * 7 alone repeats every 256 bytes, so blocks swapped or read twice could go unnoticed.
        // The i / 251 term shifts each repetition: byte 0 is 0, while byte 256 is 1792 + 1, which
        // is 1 modulo 256.
        for (std::size_t i = 0; i < size; ++i) sent[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        // g_bytes_new copies the data and the stream holds its own reference to it, so both
        // references are released at the end.
        GBytes* bytes = g_bytes_new(sent.data(), sent.size());
        GInputStream* in = g_memory_input_stream_new_from_bytes(bytes);
        EXPECT_EQ(read_body(in), sent) << size;
        g_object_unref(in);
        g_bytes_unref(bytes);
    }
}

namespace {

// Reads `stream` the way the web view reads a response body: asynchronous reads of 8 KiB until
// one reads nothing. Notes, for every read, whether it completed within its own call.
struct BodyReader {
    GInputStream* stream;
    std::string got;
    std::vector<bool> at_once;
    bool in_call = false, done = false;
    GError* error = nullptr;
    char buffer[8192];

    // in_call is true only while g_input_stream_read_async is running. A callback that sees it
    // true was called from inside that call; one that sees it false came from a later turn of the
    // main loop. GLib holds a pointer to this object until the callback runs, so the reader must
    // stay where it is until done is set.
    void next() {
        in_call = true;
        g_input_stream_read_async(stream, buffer, sizeof buffer, G_PRIORITY_DEFAULT, cancellable, &BodyReader::read, this);
        in_call = false;
    }
    static void read(GObject* source, GAsyncResult* result, gpointer p) {
        auto* self = static_cast<BodyReader*>(p);
        // Noted first, because next() at the end of this callback sets the flag again for the
        // following read.
        self->at_once.push_back(self->in_call);
        const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &self->error);
        // Zero is the end of the body and a negative count is a failure, which has filled error.
        // Both end the reading, and got keeps what came before.
        if (n <= 0) {
            self->done = true;
            return;
        }
        self->got.append(self->buffer, static_cast<std::size_t>(n));
        self->next();
    }
    // Returns once a read has ended the body or failed. The loop blocks for events between turns,
    // and is skipped entirely when every read completed inside next().
    void run() {
        next();
        while (!done) g_main_context_iteration(nullptr, TRUE);
    }
    // Null means the reads cannot be cancelled. A test that wants to cancel sets this before its
    // first read and releases it itself.
    GCancellable* cancellable = nullptr;
};

// The same byte sequence as in BodiesArriveWholeAtEverySize, so that misplaced pieces show here
// too.
std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
    return s;
}

}  // namespace

// A body that one read takes answers that read and the final empty one at once; a larger body
// comes piece by piece over turns of the main loop, whole and in order, and only its last piece
// and the end answer at once, so that no more than two reads ever nest.
TEST(Bridge, AnswerStreamCompletesTheLastReadsAtOnce) {
    // at_once holds one entry per read, the final empty one included. For 8193 bytes the first
    // read takes 8192 and leaves one, so it waits for the loop; the second takes that byte and the
    // third finds the end, both at once. With 8192 bytes the first read already takes everything,
    // so nothing waits.
    struct Case {
        std::size_t size;
        std::vector<bool> at_once;
    } cases[] = {
        {0, {true}},
        {5, {true, true}},
        {8192, {true, true}},
        {8193, {false, true, true}},
        {3 * 8192 + 5, {false, false, false, true, true}},
    };
    for (const auto& c : cases) {
        GInputStream* stream = answer_stream_new(BridgeAnswer{200, "application/json", pattern(c.size)});
        BodyReader reader{stream};
        reader.run();
        EXPECT_EQ(reader.error, nullptr) << c.size;
        EXPECT_EQ(reader.got, pattern(c.size)) << c.size;
        EXPECT_EQ(reader.at_once, c.at_once) << c.size;
        g_object_unref(stream);
    }
}

// A read whose cancellable is cancelled answers the cancellation, at once or from the later turn
// of the loop it waited for; the plain blocking read gives the whole body.
TEST(Bridge, AnswerStreamHonoursCancellationAndPlainReads) {
    // 5 bytes would be answered within the call and 3 * 8192 only from the loop, so both ways are
    // tried with a cancellable that is cancelled before the first read.
    for (std::size_t size : {std::size_t{5}, std::size_t{3 * 8192}}) {
        GInputStream* stream = answer_stream_new(BridgeAnswer{200, "application/octet-stream", cmd::Bytes(size, 7)});
        BodyReader reader{stream};
        reader.cancellable = g_cancellable_new();
        g_cancellable_cancel(reader.cancellable);
        reader.run();
        ASSERT_NE(reader.error, nullptr) << size;
        EXPECT_TRUE(g_error_matches(reader.error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) << size;
        EXPECT_TRUE(reader.got.empty());
        g_clear_error(&reader.error);
        g_object_unref(reader.cancellable);
        g_object_unref(stream);
    }
    // Cancelled while the read waits for its turn of the loop.
    GInputStream* stream = answer_stream_new(BridgeAnswer{200, "application/json", pattern(3 * 8192)});
    BodyReader reader{stream};
    reader.cancellable = g_cancellable_new();
    // Starts a single read without turning the loop. The body is larger than the buffer, so the
    // read is still pending when the cancellation arrives; run() would have left no point between
    // the two at which to cancel.
    reader.next();
    g_cancellable_cancel(reader.cancellable);
    while (!reader.done) g_main_context_iteration(nullptr, TRUE);
    ASSERT_NE(reader.error, nullptr);
    EXPECT_TRUE(g_error_matches(reader.error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
    g_clear_error(&reader.error);
    g_object_unref(reader.cancellable);
    g_object_unref(stream);

    // 20483 bytes are more than the first buffer of read_body takes, so the blocking path has to
    // go on reading past it.
    const std::string body = pattern(5 * 4096 + 3);
    GInputStream* plain = answer_stream_new(BridgeAnswer{200, "application/json", body});
    const cmd::Bytes read = read_body(plain);
    EXPECT_EQ(std::string(read.begin(), read.end()), body);
    g_object_unref(plain);
}

TEST(Bridge, AnswersMapToStatusAndType) {
    auto text = [](const BridgeAnswer& a) { return std::string(a.data(), a.size()); };
    // The kind of result picks the answer: JSON and bytes give their own content types, and an
    // error gives status 400 with its message as a quoted JSON string.
    auto ok = bridge_answer(cmd::Json{{"v", 1}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_STREQ(ok.content_type, "application/json");
    EXPECT_EQ(text(ok), R"({"v":1})");
    cmd::Bytes bytes{0, 255};
    const auto* data = bytes.data();
    auto raw = bridge_answer(std::move(bytes));
    EXPECT_STREQ(raw.content_type, "application/octet-stream");
    // The length is given because the data begins with a zero byte, at which a plain literal would
    // end.
    EXPECT_EQ(text(raw), std::string("\0\xff", 2));
    EXPECT_EQ(static_cast<const void*>(raw.data()), static_cast<const void*>(data));  // moved, not copied
    auto err = bridge_answer(cmd::Error{"Command x not found"});
    EXPECT_EQ(err.status, 400);
    EXPECT_EQ(text(err), "\"Command x not found\"");
}

// 1 asks for dark and 2 for light. 0 states no preference, and an unknown value such as 7 is
// treated the same way, so neither forces a choice.
TEST(Theme, PortalColourSchemeMapsToTheToolkitChoice) {
    EXPECT_EQ(dark_from_color_scheme(0), std::nullopt);
    EXPECT_EQ(dark_from_color_scheme(1), true);
    EXPECT_EQ(dark_from_color_scheme(2), false);
    EXPECT_EQ(dark_from_color_scheme(7), std::nullopt);
}

// The token and the label must stand in the script as quoted strings, and no placeholder may be
// left over.
TEST(Bridge, InjectedScriptHoldsTokenAndLabel) {
    auto s = bridge_script("abc123", "main");
    EXPECT_NE(s.find("\"abc123\""), std::string::npos);
    EXPECT_NE(s.find("label: \"main\""), std::string::npos);
    EXPECT_EQ(s.find("__TOKEN__"), std::string::npos);
}

// The leading bytes win over the extension: "/misnamed.js" that starts with wOF2 is a font. The
// extension decides where the bytes match no signature, as with scripts and styles. SVG is the
// exception, kept even when the content begins like a JPEG.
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

// The directives before and after script-src must come through unchanged. The text searched for
// stops before the semicolon, so sources added behind the existing ones do not break the match.
TEST(Assets, PageCspExtendsScriptSrcOnly) {
    std::string csp = page_csp("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; object-src 'none'", "/index.html");
    EXPECT_EQ(csp.find("default-src 'self';"), 0u);
    auto at = csp.find("script-src 'self' 'wasm-unsafe-eval'");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(csp.find("; object-src 'none'"), std::string::npos);
}

TEST(Assets, EveryPathOfTheOriginYieldsTheInterface) {
    // Without an embedded page there is nothing to compare, so the test is skipped instead of
    // failing.
    if (!assets::find("/index.html")) GTEST_SKIP() << "built without the interface";
    auto page = serve_asset("/index.html", "script-src 'self'; object-src 'none'");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html");
    ASSERT_TRUE(page.csp);
    // A hash source follows the sources already listed, here directly behind 'self'.
    EXPECT_NE(page.csp->find("script-src 'self' 'sha256-"), std::string::npos);

    // The root, an unknown path and a path with a query all return the body of the index page, so
    // an address missing from the assets still opens the interface.
    for (const char* path : {"/", "/no/such/file.js", "/index.html?fenster=p1"}) {
        auto other = serve_asset(path, "script-src 'self'");
        EXPECT_EQ(other.body, page.body) << path;
    }
    // Every embedded entry is served at its full size, so none of them falls back to the page by
    // mistake unnoticed, unless the sizes happen to agree.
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
    // 32 pixels of 4 bytes make rows of 128 bytes, and 32 such rows make 4096: the rows carry no
    // padding.
    EXPECT_EQ(gdk_pixbuf_get_rowstride(icon) * 32, 4096);
    const guchar* px = gdk_pixbuf_get_pixels(icon);
    // Gives the address of a pixel's four bytes: red is at 0 and alpha at 3. For (16, 30) the
    // offset is 30 * 128 + 16 * 4 = 3904.
    auto at = [&](int x, int y) { return px + y * gdk_pixbuf_get_rowstride(icon) + x * 4; };
    EXPECT_EQ(at(0, 0)[3], 0);          // the rounded corner stays transparent
    EXPECT_EQ(at(16, 30)[0], 0x16);     // the dark square
    EXPECT_GT(at(10, 9)[0], 0xe0);      // the first light bar
    g_object_unref(icon);
}

TEST(Drop, FoldersBringTheirContentsAndLinksEndNowhere) {
    testing_support::ScratchDir dir;
    namespace fs = std::filesystem;
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // walk looks at sizes.
    auto write = [](const fs::path& p, std::string_view text) { std::ofstream(p) << text; };
    fs::create_directories(dir / "Pläne/EG");
    write(dir / "Pläne/EG/Grundriss.txt", "EG");
    write(dir / "Pläne/Schnitt.txt", "Schnitt");
    write(dir / "Foto.txt", "Foto!");
    // Points back to the folder above it, so a walk that followed it would not end. It is missing
    // from the expected list, while links to files are listed with the size of their target.
    fs::create_directory_symlink(dir / "Pläne", dir / "Pläne/EG/zurück");  // a loop
    fs::create_symlink(dir / "Foto.txt", dir / "Pläne/Foto-Link.txt");
    fs::create_symlink(dir / "Foto.txt", dir / "Verknüpfung.txt");

    // The folder is given with a trailing slash here and without one further down. The missing
    // file must be passed over without ending the walk.
    auto got = dropped_files({(dir / "Foto.txt").string(), (dir / "Pläne/").string(), (dir / "fehlt.txt").string(),
                              (dir / "Verknüpfung.txt").string()});
    std::vector<std::pair<std::string, std::uint64_t>> seen;
    for (const auto& f : got) seen.emplace_back(f.relative, f.size);
    // Dropped items keep the order in which they were given. Inside a folder the entries are
    // sorted, and a folder comes before its contents, ends in a slash and has size 0.
    const std::vector<std::pair<std::string, std::uint64_t>> want = {
        {"Foto.txt", 5},           {"Pläne/", 0},          {"Pläne/EG/", 0}, {"Pläne/EG/Grundriss.txt", 2},
        {"Pläne/Foto-Link.txt", 5}, {"Pläne/Schnitt.txt", 7}, {"Verknüpfung.txt", 5},
    };
    EXPECT_EQ(seen, want);
    EXPECT_EQ(got[3].absolute, (dir / "Pläne/EG/Grundriss.txt").string());
    EXPECT_TRUE(got[1].folder);
    // Guards the unit: a time in seconds would be about a thousand times too small to pass.
    EXPECT_GT(got[0].modified_ms, 1'600'000'000'000);

    // The whole folder would give five entries, so the limit of 3 cuts the walk short and counts
    // folders as well as files.
    EXPECT_EQ(dropped_files({(dir / "Pläne").string()}, 3).size(), 3u);
}

TEST(Drop, ALongWalkTellsHowManyItFoundSoFar) {
    testing_support::ScratchDir dir;
    namespace fs = std::filesystem;
    fs::create_directories(dir / "Punkte");
    for (int i = 0; i < 600; ++i) std::ofstream(dir / "Punkte" / ("p" + std::to_string(1000 + i) + ".txt")) << i;
    std::vector<std::size_t> told;
    // Progress is told at each multiple of 256 entries. 601 entries pass 256 and 512 but end
    // before 768, and no closing call reports the total.
    auto got = dropped_files({(dir / "Punkte").string()}, 20000, [&](std::size_t n) { told.push_back(n); });
    EXPECT_EQ(got.size(), 601u);  // the folder and its files
    EXPECT_EQ(told, (std::vector<std::size_t>{256, 512}));
}

TEST(Drop, TheListingKeepsANameThatIsNoUtf8InItsPlace) {
    // "Pläne" as an older system wrote it: ä as the single byte 0xE4.
    const std::vector<DroppedFile> files = {
        {"/tmp/a/Pl\xE4ne/", "Pl\xE4ne/", true, 0, 0},
        {"/tmp/a/Pl\xE4ne/EG.txt", "Pl\xE4ne/EG.txt", false, 2, 1'700'000'000'000},
        {"/tmp/a/Foto.txt", "Foto.txt", false, 5, 0},
    };
    // The byte 0xE4 followed by "n" is not valid UTF-8, so it is replaced by U+FFFD in the
    // listing. The entry keeps its position, which still leads to the DroppedFile holding the true
    // path.
    const cmd::Json listing = cmd::Json::parse(drop_listing(7, 40.5, 12, files));
    EXPECT_EQ(listing["drop"], 7);
    EXPECT_EQ(listing["x"], 40.5);
    ASSERT_EQ(listing["items"].size(), 3u);
    EXPECT_EQ(listing["items"][0]["path"], "Pl\uFFFDne/");
    EXPECT_EQ(listing["items"][1]["path"], "Pl\uFFFDne/EG.txt");
    EXPECT_EQ(listing["items"][1]["modified"], 1'700'000'000'000);
    EXPECT_EQ(listing["items"][2], (cmd::Json{{"path", "Foto.txt"}, {"size", 5}, {"modified", 0}, {"folder", false}}));
}

TEST(Painting, SoftwareGlWhenForcedOrWithoutARenderNode) {
    testing_support::ScratchDir dir;
    const auto with_node = dir.path() / "dri-gpu";
    const auto card_only = dir.path() / "dri-card";
    std::filesystem::create_directories(with_node);
    std::filesystem::create_directories(card_only);
    // Ordinary files are enough for this check, which goes by what the folder contains, so the
    // test runs on a machine without a GPU.
    std::ofstream(with_node / "card0").put('x');
    std::ofstream(with_node / "renderD128").put('x');
    std::ofstream(card_only / "card0").put('x');
    struct Case {
        const char* what;
        std::optional<std::string_view> forced;
        std::filesystem::path dri;
        bool software;
    } cases[] = {
        {"a GPU's render node", std::nullopt, with_node, false},
        {"a display device without a render node", std::nullopt, card_only, true},
        {"no DRM folder at all", std::nullopt, dir.path() / "missing", true},
        {"software forced beside a GPU", "1", with_node, true},
        {"forcing switched off by 0", "0", with_node, false},
        {"forcing switched off by false", "false", with_node, false},
        {"an empty forcing value", "", with_node, false},
    };
    // The values that switch forcing off are tried beside a render node, where a result of true
    // could only come from taking the value as a force.
    for (const auto& c : cases) EXPECT_EQ(software_gl(c.forced, c.dri), c.software) << c.what;
}
