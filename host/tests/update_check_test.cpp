// Checking for updates against a release server of Python's http.server on 127.0.0.1, with
// keys and signatures of Debian's minisign and a stub AppImage.
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "fake_app.h"
#include "i18n.h"
#include "scratch_dir.h"
#include "update/check.h"
#include "update/fetch.h"
#include "update/rollback.h"

namespace {

namespace fs = std::filesystem;
using testing_support::EnvGuard;
using testing_support::ScratchDir;

// A file that cannot be opened reads as an empty string, so downloaded_package() answers false
// while there is no log yet.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The temporary stream is flushed and closed at the end of the statement, so minisign and the
// server, being other processes, see the whole text at once.
void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }
bool sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }
std::string base64(const std::string& s) {
    // The length macro counts the terminating NUL: 3 input bytes give 4 characters plus 1, so 5.
    std::string out(sodium_base64_ENCODED_LEN(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()), s.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // Drops that NUL, which would otherwise end up inside the manifest's JSON.
    out.resize(out.size() - 1);
    return out;
}

int free_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so sin_port is 0 and bind() lets the kernel choose a free port; getsockname() then
    // tells which one it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// The release server: a folder served on 127.0.0.1, its request log, and the keys that sign.
struct Server {
    // Two folders, because everything under root is served: the secret keys and the request log
    // stay in keys, outside what the server hands out.
    ScratchDir root, keys;
    int port = free_port();
    // Stays 0 when no server was started, which the destructor relies on.
    pid_t pid = 0;
    // Remains false if a tool is missing or the server never answered; the tests then skip
    // themselves.
    bool ready = false;
    Server() {
        if (!sh("which minisign") || !sh("which python3")) return;
        // "release" is the key the updater is configured with; "other" makes signatures that are
        // valid but come from the wrong signer. -W creates keys without a password, so signing
        // never stops at a prompt.
        for (const char* k : {"release", "other"})
            sh(fmt::format("minisign -G -W -p {0}/{1}.pub -s {0}/{1}.key", keys.path().native(), k));
        pid = ::fork();
        if (pid == 0) {
            const std::string log = (keys / "requests.log").native();
            // http.server writes its request lines to stderr, so redirecting that before the exec
            // turns it into the log that downloaded_package() searches.
            std::freopen(log.c_str(), "w", stderr);
            std::freopen("/dev/null", "w", stdout);
            ::execlp("python3", "python3", "-m", "http.server", std::to_string(port).c_str(), "--bind", "127.0.0.1",
                     "--directory", root.path().c_str(), nullptr);
            ::_exit(127);
        }
        // The child needs a moment before it listens. Up to 100 tries with 50 ms between them give
        // it at least 5 seconds; after that ready stays false.
        for (int i = 0; i < 100 && !ready; ++i) {
            write(root / "ping", "ok");
            // fetch() answers with either the bytes or an error, so holding the byte vector means
            // the server really delivered the file.
            ready = std::holds_alternative<std::vector<std::uint8_t>>(update::fetch(url("ping"), 100));
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Server() {
        // The check matters: kill() with pid 0 would signal the whole process group, the test
        // program included.
        if (pid > 0) ::kill(pid, SIGTERM);
    }
    std::string url(const std::string& name) const { return fmt::format("http://127.0.0.1:{}/{}", port, name); }
    // The whole ".pub" file is encoded, its comment line included, not just the key line.
    std::string configured(const char* key = "release") { return base64(read(keys / (std::string(key) + ".pub"))); }
    // minisign puts the signature beside the file as "<name>.minisig". As the file lies in root,
    // the signature is served at the file's own URL plus ".minisig", and its text is returned for
    // embedding. The comment stands in single quotes in the shell command, so it must not contain
    // one.
    std::string sign(const std::string& name, const std::string& comment, const char* key = "release") {
        sh(fmt::format("minisign -S -s {}/{}.key -m {} -t '{}'", keys.path().native(), key, (root / name).native(), comment));
        return read(root / (name + ".minisig"));
    }
    // A release on the server: the stub package, its signature, the manifest and its signature.
    void publish(const std::string& version, const std::string& channel = "stable", const char* key = "release",
                 const std::string& package_version = "", const std::string& manifest_name = "latest.json") {
        // A runnable shell script that appends its version and arguments to stub.log. The 200000
        // '#' characters after it are one long shell comment: they give the download some size
        // without changing what the script does.
        write(root / "p.AppImage", fmt::format("#!/bin/sh\necho \"{} $*\" >> \"$HOME/stub.log\"\n{}", version, std::string(200000, '#')));
        // The order is fixed: the package is signed first because its signature goes into the
        // manifest, and the manifest is signed last because its signature covers the finished
        // text. A package_version of "0.1.20" with version "0.1.22" yields a manifest for 0.1.22
        // whose package signature says "version:0.1.20".
        const std::string psig = base64(sign("p.AppImage", "version:" + (package_version.empty() ? version : package_version), key));
        write(root / manifest_name,
              fmt::format(R"({{"version":"{}","channel":"{}","notes":"n","pub_date":"2026-12-01T10:00:00Z",)"
                          R"("notesI18n":{{"de":"Neu","en":"New"}},"stateVersions":[3],)"
                          R"("platforms":{{"linux-x86_64":{{"url":"{}","signature":"{}"}}}}}})",
                          version, channel, url("p.AppImage"), psig));
        sign(manifest_name, "manifest", key);
    }
    bool downloaded_package() { return read(keys / "requests.log").find("GET /p.AppImage") != std::string::npos; }
    // The server keeps the log open without append mode, so its next line lands at the old offset
    // and the gap before it reads as NUL bytes. The search in downloaded_package() works on a
    // std::string and passes over them.
    void forget_requests() { write(keys / "requests.log", ""); }
};

struct Env : EnvGuard {
    // Reads the public key and the port from the server, so it has to be built after the server is
    // known to be ready.
    Env(Server& s) {
        // A channel set in the calling shell would otherwise reach the updater, while the tests
        // count on "stable".
        unset("DROVANTA_UPDATE_CHANNEL");
        set("APPIMAGE", "/tmp/drovanta-test.AppImage");
        set("DROVANTA_UPDATE_URL", s.url("latest.json").c_str());
        set("DROVANTA_UPDATE_PUBKEY", s.configured().c_str());
    }
};

TEST(UpdateCheck, ANewerSignedReleaseIsDownloadedWithProgressAndKeptReady) {
    i18n::set_locale("en");
    Server server;
    if (!server.ready) GTEST_SKIP() << "minisign or python3 missing";
    Env env(server);
    ScratchDir data;
    update::Updates u(data.path());
    server.publish("0.1.22");
    std::vector<cmd::Json> progress;
    // The second argument marks a check the user asked for; with false it is the automatic one,
    // which respects the skipped version.
    auto a = update::check(u, true, "0.1.21", {}, [&](const cmd::Json& p) { progress.push_back(p); });
    ASSERT_TRUE(std::holds_alternative<cmd::Json>(a)) << testing_support::error_text(a);
    const auto info = std::get<cmd::Json>(a);
    EXPECT_EQ(info["version"], "0.1.22");
    EXPECT_EQ(info["currentVersion"], "0.1.21");
    // Only the day is kept of the manifest's "2026-12-01T10:00:00Z".
    EXPECT_EQ(info["date"], "2026-12-01");
    EXPECT_EQ(info["stateVersions"], cmd::Json::array({3}));
    EXPECT_TRUE(u.has_ready());
    // Must be an ASSERT, since back() on an empty vector is undefined.
    ASSERT_FALSE(progress.empty());
    const auto size = fs::file_size(server.root / "p.AppImage");
    EXPECT_EQ(progress.back()["downloaded"], size);
    EXPECT_EQ(progress.back()["total"], size);
    // Asked again: the ready release answers without a second download.
    server.forget_requests();
    auto again = update::check(u, true, "0.1.21", {}, {});
    // std::get throws if the answer is an error, which fails the test as well.
    EXPECT_EQ(std::get<cmd::Json>(again)["version"], "0.1.22");
    EXPECT_FALSE(server.downloaded_package());
}

TEST(UpdateCheck, WhatIsRefusedBeforeAndAfterTheDownload) {
    i18n::set_locale("en");
    Server server;
    if (!server.ready) GTEST_SKIP() << "minisign or python3 missing";
    Env env(server);
    struct Case {
        std::string what;
        std::function<void()> arrange;
        std::string error;  // empty: answers null
        // Whether the package itself may be requested: only a fault in its bytes can go unnoticed
        // until after the download, as everything else is visible in the manifest and its
        // signatures.
        bool downloads;
    };
    const Case cases[] = {
        {"unsigned manifest", [&] { server.publish("0.1.22"); fs::remove(server.root / "latest.json.minisig"); },
         "Update manifest not trusted: no signature: HTTP 404: " + server.url("latest.json.minisig"), false},
        {"another key", [&] { server.publish("0.1.22", "stable", "other"); }, "Update manifest not trusted: signed by another key", false},
        {"another channel", [&] { server.publish("0.1.22", "test"); }, "Update manifest not trusted: channel test instead of stable", false},
        {"an older version in the package's comment", [&] { server.publish("0.1.22", "stable", "release", "0.1.20"); },
         "Update manifest not trusted: package signature does not name version 0.1.22", false},
        {"a replayed older manifest", [&] { server.publish("0.1.20"); }, "", false},
        {"one byte of the package changed", [&] {
             // Published first and altered afterwards, so the manifest and both signatures stay
             // valid and only the package bytes disagree.
             server.publish("0.1.22");
             auto p = read(server.root / "p.AppImage");
             // Byte 20 is the first "2" of "0.1.22" in the echo line; flipping its lowest bit
             // makes it "3". The length stays the same, so the size gives nothing away.
             p[20] ^= 1;
             write(server.root / "p.AppImage", p);
         }, "package signature: signature does not match", true},
    };
    for (const auto& c : cases) {
        // A fresh folder and a fresh Updates for each case, so no skip, ready release or busy flag
        // carries over from the one before.
        ScratchDir data;
        update::Updates u(data.path());
        c.arrange();
        // Cleared after arranging and right before the check, so the log speaks for this case
        // alone.
        server.forget_requests();
        auto a = update::check(u, true, "0.1.21", {}, {});
        // A manifest that is trusted but offers nothing newer is not an error: 0.1.20 against the
        // running 0.1.21 answers null.
        if (c.error.empty())
            EXPECT_EQ(std::get<cmd::Json>(a), nullptr) << c.what;
        else
            EXPECT_EQ(testing_support::error_text(a), c.error) << c.what;
        EXPECT_EQ(server.downloaded_package(), c.downloads) << c.what;
        EXPECT_FALSE(u.has_ready()) << c.what;
        EXPECT_TRUE(u.begin()) << c.what << ": the busy flag is cleared on every path";
        // begin() has just taken the flag, so it is given back here.
        u.end();
    }
}

TEST(UpdateCheck, TheAutomaticCheckLeavesTheSkippedVersionOut) {
    i18n::set_locale("en");
    Server server;
    if (!server.ready) GTEST_SKIP() << "minisign or python3 missing";
    Env env(server);
    ScratchDir data;
    write(data / "update.json", R"({"channel":"stable","skip":"0.1.22"})");
    update::Updates u(data.path());
    server.publish("0.1.22");
    // The release is newer and properly signed; the skip alone makes the automatic check answer
    // null.
    EXPECT_EQ(std::get<cmd::Json>(update::check(u, false, "0.1.21", {}, {})), nullptr);
    EXPECT_EQ(std::get<cmd::Json>(update::check(u, true, "0.1.21", {}, {}))["version"], "0.1.22");
    // Outside an AppImage nothing is asked.
    env.unset("APPIMAGE");
    EXPECT_EQ(testing_support::error_text(update::check(u, true, "0.1.21", {}, {})), "Updates aren't possible here: package");
}


TEST(UpdateRollback, ThePreviousReleaseSitsBesideTheManifest) {
    struct Case {
        std::string endpoint;
        // nullopt where no previous release can be derived. The last path segment has to be
        // exactly "latest.json"; a query after it is carried over, and a "latest.json" further up
        // the path does not count.
        std::optional<std::string> previous;
    };
    const Case cases[] = {
        {"https://u.example/projects/test/latest.json", "https://u.example/projects/test/previous.json"},
        {"https://u.example/projects/test/latest.json?k=1", "https://u.example/projects/test/previous.json?k=1"},
        {"http://127.0.0.1:8000/feed.json", std::nullopt},
        {"https://u.example/latest.json/x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(update::previous_url(c.endpoint), c.previous) << c.endpoint;
    // The second argument is the one asked about: 0.1.20 is older than 0.1.21. A release candidate
    // is older than its release, while an equal or unreadable version is not older.
    EXPECT_TRUE(update::is_older("0.1.21", "0.1.20"));
    EXPECT_TRUE(update::is_older("1.2.0", "1.2.0-rc.1"));
    EXPECT_FALSE(update::is_older("0.1.21", "0.1.21"));
    EXPECT_FALSE(update::is_older("0.1.21", "junk"));
}

TEST(UpdateRollback, BackTo0120SkipsTheRunningVersionAndLeavesANote) {
    i18n::set_locale("en");
    Server server;
    if (!server.ready) GTEST_SKIP() << "minisign or python3 missing";
    Env env(server);
    ScratchDir data, apps;
    const auto appimage = apps / "installed.AppImage";
    write(appimage, "old");
    // Replaces the path set by Env, so the rollback works on a real file in the scratch folder.
    env.set("APPIMAGE", appimage.c_str());
    write(data / "state.json", "{\"v\":3}");
    write(data / "update.json", R"({"channel":"stable"})");
    update::Updates u(data.path());
    // Only previous.json is published; its address is derived from the configured latest.json,
    // which does not exist on this server.
    server.publish("0.1.20", "stable", "release", "", "previous.json");
    auto prev = update::previous(u, "0.1.21", {});
    ASSERT_TRUE(std::holds_alternative<cmd::Json>(prev)) << testing_support::error_text(prev);
    EXPECT_EQ(std::get<cmd::Json>(prev)["version"], "0.1.20");
    std::vector<fs::path> restarted;
    // 77 is the time stamp that becomes the end of the backup folder's name. The callback takes
    // the place of the restart: it records the path, and nullopt reports success.
    auto a = update::rollback(u, "0.1.21", 77, {}, {}, [&](const fs::path& p) {
        restarted.push_back(p);
        return std::optional<std::string>();
    });
    ASSERT_TRUE(std::holds_alternative<cmd::Json>(a)) << testing_support::error_text(a);
    EXPECT_EQ(restarted, std::vector<fs::path>{appimage});
    EXPECT_EQ(read(appimage), read(server.root / "p.AppImage"));
    // The version being left is the one skipped, or the next automatic check would offer it again.
    EXPECT_EQ(u.skip(), "0.1.21");
    // The channel survives the rewrite, and the file now has two-space indentation.
    EXPECT_EQ(read(data / "update.json"), "{\n  \"channel\": \"stable\",\n  \"skip\": \"0.1.21\"\n}");
    EXPECT_EQ(update::parse_notice(read(data / "update-notice.json"))->to, "0.1.20");
    EXPECT_TRUE(fs::exists(data / "update-backups/0.1.21-0.1.20-77/state.json"));
    // The automatic check does not bring 0.1.21 straight back.
    EXPECT_TRUE(u.begin());
    u.end();
}

TEST(UpdateRollback, NoOlderVersionAvailable) {
    i18n::set_locale("en");
    Server server;
    if (!server.ready) GTEST_SKIP() << "minisign or python3 missing";
    Env env(server);
    ScratchDir data;
    update::Updates u(data.path());
    // No restart callback is passed, because each of these rollbacks has to fail before it gets
    // that far.
    const auto fail = [&] { return testing_support::error_text(update::rollback(u, "0.1.21", 1, {}, {}, {})); };
    // No previous.json on the server at all.
    EXPECT_EQ(fail(), "HTTP 404: " + server.url("previous.json"));
    // A "previous" release that is not older.
    server.publish("0.1.22", "stable", "release", "", "previous.json");
    EXPECT_EQ(fail(), "No older version available.");
    // For the same release previous() answers null, as having nothing to offer is no failure
    // there, while rollback() reports an error.
    EXPECT_EQ(std::get<cmd::Json>(update::previous(u, "0.1.21", {})), nullptr);
    // An endpoint without "latest.json" has no previous release.
    env.set("DROVANTA_UPDATE_URL", server.url("feed.json").c_str());
    EXPECT_EQ(fail(), "No older version available.");
    // None of the failed rollbacks may leave 0.1.21 marked as skipped.
    EXPECT_EQ(u.skip(), std::nullopt);
}

}  // namespace
