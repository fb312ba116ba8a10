// Signed release manifests and packages, checked against keys and signatures that Debian's
// minisign makes; version order; the backups before an update.
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <sodium.h>

#include "i18n.h"
#include "scratch_dir.h"
#include "update/release.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;
using update::minisign::PublicKey;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }
// A view without a copy: the string must outlive the span. A temporary lasts until the end of the
// full expression, which is enough for an argument.
std::span<const std::uint8_t> bytes(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

std::string base64(const std::string& s) {
    // The size includes room for the NUL that sodium_bin2base64 writes; the resize below takes it
    // off again.
    std::string out(sodium_base64_ENCODED_LEN(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()), s.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// A key pair of minisign's own in a scratch folder; signs files as the release script does.
struct Keys {
    ScratchDir dir;
    std::string name;
    // With minisign missing the command fails and available stays false; the tests look at it
    // before they use any other method.
    explicit Keys(std::string n = "release") : name(std::move(n)) {
        const auto cmd = "minisign -G -W -p " + (dir / (name + ".pub")).native() + " -s " + (dir / (name + ".key")).native() +
                         " >/dev/null 2>&1";
        available = std::system(cmd.c_str()) == 0;
    }
    // The key as the configuration carries it: the base64 of the two-line ".pub" file.
    std::string configured() { return base64(read(dir / (name + ".pub"))); }
    // Dereferences the parsed key without a check, so it may be called only when available is
    // true.
    PublicKey key() { return *update::minisign::parse_public_key(configured()); }
    // Each call overwrites the same "signed" file and its ".minisig", so the signature is returned
    // as text and earlier ones stay usable. With legacy set, minisign signs the content itself
    // instead of its hash.
    std::string sign(const std::string& content, const std::string& comment, bool legacy = false) {
        const auto file = dir / "signed";
        write(file, content);
        const auto cmd = std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + (dir / (name + ".key")).native() +
                         " -m " + file.native() + " -t '" + comment + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return read(dir / "signed.minisig");
    }
    // This initializer runs before the constructor's body, so the result stored there is kept.
    bool available = false;
};

TEST(UpdateVersions, SemanticVersionOrder) {
    struct Case {
        const char* a;
        const char* b;
        // -1, 0 or 1 for a before, equal to or after b; nullopt as soon as one of the two is not a
        // full semantic version.
        std::optional<int> order;
    };
    // Numbers compare as numbers, so 0.1.9 comes before 0.1.10 and beta.2 before beta.11. A
    // pre-release precedes its release, a numeric identifier precedes a word, and build metadata
    // does not count. Two-part versions, leading zeros and a "v" in front are refused.
    const Case cases[] = {
        {"1.2.0-rc.1", "1.2.0", -1}, {"0.1.21", "0.1.20", 1},       {"0.1.9", "0.1.10", -1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1}, {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1}, {"1.0.0+build.7", "1.0.0", 0}, {"0.1.21", "0.1.21", 0},
        {"0.1", "0.1.0", std::nullopt},        {"01.1.0", "1.1.0", std::nullopt}, {"v1.0.0", "1.0.0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(update::compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(UpdateSignatures, MinisignSignaturesOfBothKindsAndWhatBreaksThem) {
    Keys keys, other("other");
    if (!keys.available || !other.available) GTEST_SKIP() << "minisign is not installed";
    const std::string package = "#!/bin/sh\necho 0.1.22\n";
    // Both signature kinds go through the same checks, so neither may be more lenient than the
    // other.
    for (bool legacy : {false, true}) {
        const auto sig = keys.sign(package, "version:0.1.22", legacy);
        auto good = update::minisign::verify(keys.key(), bytes(package), sig);
        // The streamed message is evaluated only on failure, so std::get<std::string> does not
        // throw when the signature is good.
        ASSERT_TRUE(std::holds_alternative<update::minisign::Good>(good)) << std::get<std::string>(good);
        EXPECT_EQ(std::get<update::minisign::Good>(good).trusted_comment, "version:0.1.22");
        // The same signature as base64, as manifests carry it.
        EXPECT_TRUE(std::holds_alternative<update::minisign::Good>(update::minisign::verify(keys.key(), bytes(package), base64(sig))));

        std::string changed = package;
        // Turns the "n" of "/bin" into "o" and keeps the length.
        changed[5] ^= 1;  // one byte
        std::string forged_comment = sig;
        // 14 is the length of "version:0.1.22", and the replacement is just as long, so the
        // signature text keeps its layout and only the comment differs.
        forged_comment.replace(forged_comment.find("version:0.1.22"), 14, "version:0.1.99");
        struct Case {
            std::string what, data, sig;
            PublicKey key;
            std::string error;
        };
        // Each row breaks one thing, and the error names the step that noticed. A changed trusted
        // comment leaves the signature over the data intact, so it has to be caught by the second
        // signature, which covers the comment.
        const Case cases[] = {
            {"one byte changed", changed, sig, keys.key(), "signature does not match"},
            {"another key", package, sig, other.key(), "signed by another key"},
            {"trusted comment changed", package, forged_comment, keys.key(), "trusted comment does not match"},
            {"no signature", package, "", keys.key(), "signature file malformed"},
        };
        for (const auto& c : cases) {
            auto bad = update::minisign::verify(c.key, bytes(c.data), c.sig);
            ASSERT_TRUE(std::holds_alternative<std::string>(bad)) << c.what;
            EXPECT_EQ(std::get<std::string>(bad), c.error) << c.what << (legacy ? " (legacy)" : "");
        }
    }
    EXPECT_EQ(update::minisign::parse_public_key("not a key"), std::nullopt);
}

TEST(UpdateManifest, OnlyASignedManifestOfTheChannelIsReadAndItsPackageMustNameItsVersion) {
    i18n::set_locale("en");
    Keys keys, other("other");
    if (!keys.available || !other.available) GTEST_SKIP() << "minisign is not installed";
    const std::string package = "#!/bin/sh\n";
    // A minisign signature spans several lines, which a JSON string cannot hold unescaped; base64
    // makes it one line.
    const std::string package_sig = base64(keys.sign(package, "version:0.1.22"));
    // The parameters come as channel, version, signature, but the text takes the version first, so
    // the format arguments are in a different order.
    auto manifest = [&](const char* channel, const char* version, const std::string& sig) {
        return fmt::format(R"({{"version":"{}","channel":"{}","notes":"n","pub_date":"2026-12-01T10:00:00Z",
            "notesI18n":{{"de":"Neu","en":"New"}},"stateVersions":[3],
            "platforms":{{"linux-x86_64":{{"url":"http://127.0.0.1/p.AppImage","signature":"{}"}}}}}})", version, channel, sig);
    };
    // The package signature is genuine, but it was made for 0.1.20 and is placed in a manifest
    // that announces 0.1.22.
    const std::string old_package = manifest("stable", "0.1.22", base64(keys.sign(package, "version:0.1.20")));
    const std::string good = manifest("stable", "0.1.22", package_sig);
    const std::string other_channel = manifest("test", "0.1.22", package_sig);
    struct Case {
        std::string what, text, sig;
        std::string error;  // empty: trusted
    };
    // The channel and older-package rows carry a correct manifest signature, so only the check
    // they are named after can stop them. In the "changed after signing" row the signature belongs
    // to the text with 0.1.22, while the text handed over says 0.1.99.
    const Case cases[] = {
        {"signed", good, keys.sign(good, "manifest"), ""},
        {"unsigned", good, "", "signature file malformed"},
        {"another key", good, other.sign(good, "manifest"), "signed by another key"},
        {"changed after signing", manifest("stable", "0.1.99", package_sig), keys.sign(good, "manifest"), "signature does not match"},
        {"another channel", other_channel, keys.sign(other_channel, "m"), "channel test instead of stable"},
        {"an older package's signature", old_package, keys.sign(old_package, "m"), "package signature does not name version 0.1.22"},
    };
    for (const auto& c : cases) {
        // The last three arguments are the expected channel, the platform whose entry is picked
        // from "platforms", and the running version.
        auto r = update::trusted_release(keys.key(), bytes(c.text), c.sig, "stable", "linux-x86_64", "0.1.21");
        if (c.error.empty()) {
            ASSERT_TRUE(std::holds_alternative<update::Release>(r)) << c.what << ": " << std::get<std::string>(r);
            const auto& rel = std::get<update::Release>(r);
            EXPECT_EQ(rel.info.version, "0.1.22");
            EXPECT_EQ(rel.info.date, "2026-12-01");
            EXPECT_EQ(rel.info.notes.en, "New");
            EXPECT_EQ(rel.url, "http://127.0.0.1/p.AppImage");
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.what;
            EXPECT_EQ(update::not_trusted(std::get<std::string>(r)), "Update manifest not trusted: " + c.error) << c.what;
        }
    }
    // The package's trusted comment must name the manifest's version: an older package signed
    // for 0.1.20 does not pass as 0.1.22.
    auto rel = std::get<update::Release>(update::trusted_release(keys.key(), bytes(good), keys.sign(good, "m"), "stable", "linux-x86_64", "0.1.21"));
    // nullopt means that the package is accepted; otherwise the reason comes back as text.
    EXPECT_EQ(update::check_package(keys.key(), bytes(package), rel), std::nullopt);
    std::string changed = package;
    changed[0] ^= 1;
    EXPECT_EQ(update::check_package(keys.key(), bytes(changed), rel), "package signature: signature does not match");
    // The signature fits the bytes, so the refusal comes from the comment alone.
    rel.signature = base64(keys.sign(package, "version:0.1.20"));
    EXPECT_EQ(update::check_package(keys.key(), bytes(package), rel), "package signature does not name version 0.1.22");
    // The version may follow other words in the comment; it need not be the whole of it.
    rel.signature = base64(keys.sign(package, "drovanta-projects version:0.1.22"));
    EXPECT_EQ(update::check_package(keys.key(), bytes(package), rel), std::nullopt);
    // Switched only now, because the texts compared above are the English ones.
    i18n::set_locale("de");
    EXPECT_EQ(update::not_trusted("x"), "Update-Beschreibung nicht vertrauenswürdig: x");
}

TEST(UpdateBackup, RegularFilesAreCopiedAndThreeBackupsRemain) {
    ScratchDir dir;
    write(dir / "state.json", "{\"v\":3}");
    write(dir / "update.json", "{}");
    // A subfolder and a symlink, both of which the backup must leave out. The backups themselves
    // lie in a subfolder of the data folder, so copying folders would pull earlier backups into
    // each new one.
    fs::create_directories(dir / "webstorage");
    write(dir / "webstorage" / "x", "kept out");
    fs::create_symlink(dir / "state.json", dir / "link.json");
    std::vector<fs::path> made;
    // Time stamps 1000 to 1003 give four distinct folder names, one more than are kept.
    for (int i = 0; i < 4; ++i) {
        auto b = update::backup(dir.path(), "0.1.21", "0.1.22", 1000 + i);
        ASSERT_TRUE(b) << b.error().text;
        made.push_back(*b);
        // Distinct modification times: the order is by time.
        fs::last_write_time(*b, fs::file_time_type::clock::now() - std::chrono::hours(10 - i));
    }
    EXPECT_EQ(made[0].filename(), "0.1.21-0.1.22-1000");
    EXPECT_FALSE(fs::exists(made[0]));
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(fs::exists(made[i])) << i;
    EXPECT_EQ(read(made[3] / "state.json"), "{\"v\":3}");
    EXPECT_TRUE(fs::exists(made[3] / "update.json"));
    EXPECT_FALSE(fs::exists(made[3] / "webstorage"));
    EXPECT_FALSE(fs::exists(made[3] / "link.json"));
    // A negative time stamp is taken as 0 in the name.
    EXPECT_EQ(update::backup(dir.path(), "a", "b", -5)->filename(), "a-b-0");
}

}  // namespace

namespace {

TEST(UpdatePublish, TheReleaseScriptSignsWhatTheUpdaterTrustsAndRefusesAManifestWithoutStateVersions) {
    Keys keys;
    if (!keys.available) GTEST_SKIP() << "minisign is not installed";
    // The script of the source tree the tests run in (from its root or from the build folder).
    fs::path script;
    // Climbs from the working directory towards the root until a folder contains the script.
    for (fs::path at = fs::current_path(); !at.empty(); at = at.parent_path()) {
        if (fs::exists(at / "scripts/publish-update.sh")) {
            script = at / "scripts/publish-update.sh";
            break;
        }
        // The parent of the root is the root itself, so without this the loop would never end.
        if (at == at.parent_path()) break;
    }
    ASSERT_FALSE(script.empty());
    const std::string package = "#!/bin/sh\necho 0.1.22\n";
    write(keys.dir / "p.AppImage", package);
    // Writes the manifest anew on each call, because the script works on the file in place, and
    // returns the shell status, 0 for success.
    auto run = [&](const std::string& manifest) {
        write(keys.dir / "latest.json", manifest);
        const auto cmd = "bash " + script.native() + " " + (keys.dir / "release.key").native() + " " +
                         (keys.dir / "latest.json").native() + " " + (keys.dir / "p.AppImage").native() + " >/dev/null 2>&1";
        return std::system(cmd.c_str());
    };
    EXPECT_NE(run(R"({"version":"0.1.22","channel":"stable","platforms":{"linux-x86_64":{"url":"http://x/p"}}})"), 0);
    // A refused manifest must not leave a signature behind that could be published with it.
    EXPECT_FALSE(fs::exists(keys.dir / "latest.json.minisig"));
    // The manifest goes in without a package signature, so the script has to add one before it
    // signs the whole.
    ASSERT_EQ(run(R"({"version":"0.1.22","channel":"stable","stateVersions":[3],"platforms":{"linux-x86_64":{"url":"http://x/p"}}})"), 0);
    // Read back after the run, since the signature covers the text as the script left it, not the
    // text passed to run().
    const std::string manifest = read(keys.dir / "latest.json");
    auto r = update::trusted_release(keys.key(), bytes(manifest), read(keys.dir / "latest.json.minisig"), "stable", "linux-x86_64", "0.1.21");
    ASSERT_TRUE(std::holds_alternative<update::Release>(r)) << std::get<std::string>(r);
    // Passes only if the script signed the package with this key and named 0.1.22 in the trusted
    // comment.
    EXPECT_EQ(update::check_package(keys.key(), bytes(package), std::get<update::Release>(r)), std::nullopt);
}

}  // namespace
