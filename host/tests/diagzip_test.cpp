// The diagnostic bundle: pseudonyms, redaction, the ZIP writer's records and limits, and a
// whole bundle read back by standard unpackers.
#include <cstdlib>
#include <map>

#include <zip.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "diagzip/diagzip.h"
#include "scratch_dir.h"
#include "test_log.h"

namespace {

using testing_support::ScratchDir;
using testing_support::slurp;
using testing_support::spit;

// Reads four bytes, lowest first, as ZIP stores its numbers: 50 4B 03 04 becomes 0x04034B50. The
// top byte is widened to unsigned before the shift, because a value of 0x80 or more moved up by 24
// would reach the sign bit of an int. The caller must keep at + 3 inside the buffer.
std::uint32_t u32(const fsops::Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
// The shift and the "or" work in int, so the result is cut back to 16 bits for the comparisons.
std::uint16_t u16(const fsops::Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }

TEST(Pseudonym, DigestAndExtension) {
    // The digest is the start of a SHA-256 in hex: that of "abc" begins with ba7816. Spaces around
    // the name do not count, so the second and third case agree. The extension takes part in the
    // digest, as "abc" and "abc.txt" differ, and is then appended in clear.
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "#ba7816"},
        {" abc.txt ", "#6c7015.txt"},
        {"abc.txt", "#6c7015.txt"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(diagzip::pseudonym(in), out) << in;
    // Seven characters are "#" and six digits, so nothing was appended. An ending of seven
    // letters, an empty one, one with a hyphen and a name with no dot are not taken for an
    // extension and must not leak part of the name.
    for (const char* none : {"Bericht.entwurf", "name.", "a.tar-gz", "noext"})
        EXPECT_EQ(diagzip::pseudonym(none).size(), 7u) << none << ": no extension";
    // Just the last ending is kept, so ".tar" disappears into the digest. Upper case stays as
    // written, and digits are allowed.
    EXPECT_TRUE(diagzip::pseudonym("archive.tar.gz").ends_with(".gz"));
    EXPECT_TRUE(diagzip::pseudonym("SCAN.PDF").ends_with(".PDF"));
    EXPECT_TRUE(diagzip::pseudonym("plan.dwg2").ends_with(".dwg2"));
}

TEST(Redaction, NamesPathsAndEncodedAddresses) {
    const std::string p = diagzip::pseudonym("Angebot.pdf");
    // The flag quotes goes to redact_with and decides whether names in straight quotes are
    // replaced. Typographic quotes are handled with either setting, as the second case shows with
    // false.
    struct Case {
        std::string in;
        bool quotes;
        std::string out;
    };
    // The unchanged cases mark the limits: digits alone, an empty quotation, one that spans a line
    // break and one of 301 characters are not names. A path starts at a drive letter, /home or
    // /media, while /tmp, /var and /Home stay. It may contain spaces, and a comma, a colon or a
    // closing quote ends it. The encoded address needs a dot in its domain. The form with a
    // leading hyphen stays here, though the bundle test wants it masked in the archive.
    const std::vector<Case> cases = {
        {"gespeichert: „Angebot.pdf“ ok", true, "gespeichert: „" + p + "“ ok"},
        {"“Angebot.pdf” »Angebot.pdf« «Angebot.pdf»", false,
         "“" + p + "” »" + p + "« «" + p + "»"},
        {"file \"Angebot.pdf\" gone", true, "file \"" + p + "\" gone"},
        {"file \"Angebot.pdf\" gone", false, "file \"Angebot.pdf\" gone"},
        {"„2024“ „“ „a\nb“", true, "„2024“ „“ „a\nb“"},
        {"„" + std::string(301, 'x') + "“", true, "„" + std::string(301, 'x') + "“"},
        {"/home/nutzer/Dokumente/Brief.docx, gespeichert", true,
         "[pfad " + diagzip::pseudonym("/home/nutzer/Dokumente/Brief.docx") + "], gespeichert"},
        {"C:\\Users\\nutzer\\Mein Ordner\\Brief 1.docx: Zugriff verweigert", true,
         "[pfad " + diagzip::pseudonym("C:\\Users\\nutzer\\Mein Ordner\\Brief 1.docx") + "]: Zugriff verweigert"},
        {"{\"path\":\"/media/u/Stick/a.txt\"}", false,
         "{\"path\":\"[pfad " + diagzip::pseudonym("/media/u/Stick/a.txt") + "]\"}"},
        {"/tmp/x and /var/y and /Home/z stay", true, "/tmp/x and /var/y and /Home/z stay"},
        {"GET /me?user=max.muster%40firma.de&x=1", true, "GET /me?user=[mail]&x=1"},
        {"q=max%40firma stays", true, "q=max%40firma stays"},
        {"q=-max%40firma.de", true, "q=-max%40firma.de"},
        {"plain text, nothing to do: 42 €", true, "plain text, nothing to do: 42 €"},
    };
    for (const auto& c : cases) EXPECT_EQ(diagzip::redact_with(c.in, c.quotes), c.out) << c.in;
}

TEST(Zip, EmptyArchiveIsTheEndRecord) {
    diagzip::Zip zip;
    auto out = zip.finish();
    ASSERT_TRUE(out);
    // The end record is 22 bytes: its signature and then zeros, since there are no entries, the
    // directory has no size or offset, and there is no comment.
    const fsops::Bytes want = {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(*out, want);
}

TEST(Zip, RecordsOffsetsAndChecksums) {
    diagzip::Zip zip;
    const std::string data = "hello hello hello hello";
    // add returns something that tests true on failure, so false means the member was taken.
    ASSERT_FALSE(zip.add("a.txt", data));
    ASSERT_FALSE(zip.add("leer", std::string_view()));
    ASSERT_FALSE(zip.add("Übersicht.txt", "x"));
    auto out = zip.finish();
    ASSERT_TRUE(out);
    const auto& b = *out;
    // First local header at 0.
    EXPECT_EQ(u32(b, 0), 0x04034B50u);
    // Bit 11 of the flags says that names are UTF-8. Without it an unpacker may read
    // "Übersicht.txt" in an old code page.
    EXPECT_EQ(u16(b, 6), 0x0800);
    // Method 8 is deflate, which the reading of the empty member below relies on.
    EXPECT_EQ(u16(b, 8), 8);
    EXPECT_EQ(u16(b, 10), 0);
    // A DOS date packs years since 1980, month and day into 7, 4 and 5 bits. 0x5C21 splits into
    // 46, 1 and 1, so it reads 2026-01-01, and with time 0 above it is midnight.
    EXPECT_EQ(u16(b, 12), 0x5C21);
    // The checksum covers the data before compression, so it is compared with zlib's crc32 over
    // the plain text.
    EXPECT_EQ(u32(b, 14), crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    EXPECT_EQ(u32(b, 22), data.size());
    // A local header has 30 fixed bytes, then the name, here 5 bytes, then the packed data, whose
    // length stands at offset 18. The sum is right just as long as the writer puts no extra field
    // and no data descriptor in between.
    const std::size_t second = 30 + 5 + u32(b, 18);
    EXPECT_EQ(u32(b, second), 0x04034B50u);
    EXPECT_EQ(u32(b, second + 14), 0u) << "empty member: CRC 0";
    EXPECT_EQ(u32(b, second + 18), 2u) << "empty member: one empty final block";
    // The same step again: 30 fixed bytes, 4 for "leer" and the 2 bytes of the empty deflate
    // block.
    const std::size_t third = second + 30 + 4 + 2;
    // "Übersicht.txt" has 13 characters but 14 bytes, because "Ü" takes two in UTF-8. A length
    // counted in characters would shift everything behind it.
    EXPECT_EQ(u16(b, third + 26), std::string("Übersicht.txt").size()) << "name length in bytes";
    // End record.
    const std::size_t end = b.size() - 22;
    // The end record is found by counting 22 bytes back from the end, which works because the
    // archive carries no comment.
    EXPECT_EQ(u32(b, end), 0x06054B50u);
    EXPECT_EQ(u16(b, end + 8), 3);
    EXPECT_EQ(u16(b, end + 10), 3);
    const std::uint32_t cd_offset = u32(b, end + 16), cd_size = u32(b, end + 12);
    // The central directory must end exactly where the end record begins. A gap or an overlap
    // would show here.
    EXPECT_EQ(cd_offset + cd_size, end);
    EXPECT_EQ(u32(b, cd_offset), 0x02014B50u);
    EXPECT_EQ(u32(b, cd_offset + 42), 0u);
    // A directory entry has 46 fixed bytes before its name. The field at 42 holds the position of
    // the member's local header, so the first must give 0 and the second the value worked out
    // above.
    const std::size_t cd2 = cd_offset + 46 + 5;
    EXPECT_EQ(u32(b, cd2 + 42), second);
}

TEST(Zip, RefusesWhatTheFormatCannotHold) {
    diagzip::Zip zip;
    // The name length is a 16-bit field, so 65535 is the longest name, and 65536 would be stored
    // as 0. The refused name comes first on purpose: the same Zip must still take the next member.
    EXPECT_TRUE(zip.add(std::string(65536, 'n'), "x"));
    EXPECT_FALSE(zip.add(std::string(65535, 'n'), "x"));
}

TEST(Redaction, SecretsAndEncodedAddressesAreMaskedAndNothingElse) {
    // The secret alone is replaced, while its key and the text around it stay, down to the full
    // stop behind the hash. What counts depends on the place: "code=" is masked behind "?" but not
    // in "error code=500", and "Bearer" with nothing after it stays. A GUID has 32 hex digits too,
    // but the hyphens break the run.
    const std::pair<std::string, std::string> cases[] = {
        {"GET /cb?code=abc123&state=xyz HTTP/1.1", "GET /cb?code=[…]&state=xyz HTTP/1.1"},
        {"Authorization: Bearer eyJ0.a", "Authorization: Bearer […]"},
        {"user=anna%40firma%2Ede&x=1", "user=[mail]&x=1"},
        {"md5 5f4dcc3b5aa765d61d8327deb882cf99.", "md5 […]."},
        {R"({"password": "x y", "n": 1})", R"({"password": "[…]", "n": 1})"},
        // Not secrets: a code outside an address, short hex, GUIDs, numbers, words.
        {"error code=500, errorCode=itemNotFound", "error code=500, errorCode=itemNotFound"},
        {"Rabatt 50%2E5 und a.b.c, deadbeef", "Rabatt 50%2E5 und a.b.c, deadbeef"},
        {"Passwort falsch, token refreshed", "Passwort falsch, token refreshed"},
        {"id 9188040d-6c67-4c5b-b112-36a304b66dad", "id 9188040d-6c67-4c5b-b112-36a304b66dad"},
        {"Zeile [at] Ende, Bearer", "Zeile [at] Ende, Bearer"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(diagzip::mask_secrets(in), out) << in;
}

// Every member of a ZIP file by name, read back with libzip.
std::map<std::string, std::string> unpack(const std::filesystem::path& file) {
    std::map<std::string, std::string> members;
    int error = 0;
    // ZIP_CHECKCONS asks libzip for stricter checks of the archive's structure when opening, so
    // headers that disagree make this return null.
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(archive, nullptr) << "libzip error " << error;
    // EXPECT_NE records the failure but goes on, and ASSERT cannot be used in a function that
    // returns a value. The explicit return keeps the null archive out of the calls below.
    if (!archive) return members;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        EXPECT_EQ(zip_stat_index(archive, i, 0, &st), 0);
        // The buffer has the unpacked size from the directory, so a member that yields fewer bytes
        // shows up as a wrong count from zip_fread.
        std::string data(st.size, '\0');
        zip_file_t* member = zip_fopen_index(archive, i, 0);
        EXPECT_NE(member, nullptr);
        if (!member) continue;
        EXPECT_EQ(zip_fread(member, data.data(), data.size()), static_cast<zip_int64_t>(data.size()));
        zip_fclose(member);
        // The name belongs to the archive, so it is copied into the map before zip_close. Of two
        // members with one name the later would win.
        members[st.name] = data;
    }
    zip_close(archive);
    return members;
}

// Builds log lines and a summary from the planted texts, writes one bundle, unpacks it and looks
// for each needle in each member. Ordinary lines are mixed in, so masking too much fails as well
// as masking too little.
TEST(Bundle, NoPlantedSecretSurvivesInAnySpelling) {
    testing_support::test_log_dir();
    struct Planted {
        std::string text;    // as it stands in a log line or the summary
        std::string needle;  // what must not be found in any member
    };
    // A needle can be shorter than its secret: for "tok23.ab-c_d" the search is for "tok23".
    // Numbers inside the needles tell which spelling got through. Some addresses are encoded
    // twice: %2540 gives %40 after one decoding and "@" after the second, so a single decoding
    // step would not find them.
    const std::vector<Planted> planted = {
        // Mail addresses, "@" and "." in their encodings.
        {"ilse01@beispiel.de", "ilse01"},
        {"ilse02%40beispiel.de", "ilse02"},
        {"ilse03%40beispiel%2Ede", "ilse03"},
        {"ilse04%2540beispiel.de", "ilse04"},
        {R"(ilse05\u0040beispiel.de)", "ilse05"},
        {R"(ilse06\u0040beispiel\u002ede)", "ilse06"},
        {R"(ilse07\x40beispiel.de)", "ilse07"},
        {"ilse08&#64;beispiel.de", "ilse08"},
        {"ilse09&#x40;beispiel&#x2E;de", "ilse09"},
        {"ilse10&#064;beispiel&#46;de", "ilse10"},
        {"ilse11&commat;beispiel&period;de", "ilse11"},
        {"ilse12[at]beispiel[dot]de", "ilse12"},
        {"ilse13 (at) beispiel (dot) de", "ilse13"},
        {"?login_hint=-ilse14%40beispiel.de", "ilse14"},
        {"mailto:ilse15.k@beispiel.de", "ilse15"},
        {"ILSE16%40BEISPIEL%2EDE", "ILSE16"},
        {"q=%22ilse17%40beispiel.de%22", "ilse17"},
        {"ilse18%2540firma%252Ede", "ilse18"},
        // Bearer tokens and other credentials after "Authorization", however short.
        {"Bearer tok19xyz", "tok19xyz"},
        {"Authorization: Bearer tok20", "tok20"},
        {"authorization=Basic dG9rMjE6cHc=", "dG9rMjE6cHc"},
        {"bearer%20tok22ab", "tok22ab"},
        {"Bearer\ttok23.ab-c_d", "tok23"},
        {R"("Authorization": "Bearer tok24")", "tok24"},
        // Hexadecimal keys of 32 digits and more.
        {"5f4dcc3b5aa765d61d8327deb882cf99", "5f4dcc3b5aa765d61d8327deb882cf99"},
        {"A1B2C3D4E5F60718293A4B5C6D7E8F90ABCD", "A1B2C3D4E5F60718293A4B5C6D7E8F90ABCD"},
        {"key-0a1b2c3d4e5f60718293a4b5c6d7e8f9", "0a1b2c3d4e5f60718293a4b5c6d7e8f9"},
        {"hash=0123456789abcdef0123456789abcdef012", "0123456789abcdef0123456789abcdef012"},
        // Codes and signatures in addresses.
        {"http://localhost:53682/?code=cod29Q&state=abc", "cod29Q"},
        {"https://login.example/cb?x=1&code=cod30Q", "cod30Q"},
        {"redirect=%2Fcb%3Fcode%3Dcod31Q%26state%3D1", "cod31Q"},
        {"https://app.example/#code=cod32Q", "cod32Q"},
        {"https://files.example/a?sig=sig33Q&se=2026", "sig33Q"},
        {"download?tempauth=tmp34Q", "tmp34Q"},
        // Passwords, secrets and tokens after their key.
        {"password=pw35geheim", "pw35geheim"},
        {"Passwort: pw36geheim", "pw36geheim"},
        {R"({"password":"pw37geheim"})", "pw37geheim"},
        {"client_secret=cs38Q~abc", "cs38Q"},
        {"refresh_token=rt39short", "rt39short"},
        {"access_token%3Dat40short", "at40short"},
        {R"(\"pwd\": \"pw41\")", "pw41"},
        {"api_key: ak42Q", "ak42Q"},
    };
    // Ordinary text that must come through as it is.
    const std::vector<std::string> kept = {
        "Synchronisation abgeschlossen nach 42 s", "/tmp/drovanta/cache/teil-7", "errorCode=itemNotFound",
        "HTTP 429", "9188040d-6c67-4c5b-b112-36a304b66dad", "Version 1.4.2", "deadbeef", "token refreshed",
        "Passwort falsch", "state=abc", "Rabatt 50%2E5",
    };
    const char* const places[] = {"app.log", "app.1.log", "auth.log", "zustand.json"};
    std::map<std::string, std::string> sources;
    // The texts are dealt out in turn: number 0 goes to app.log, 1 to app.1.log, 2 to auth.log, 3
    // to zustand.json and 4 to app.log again. A spelling is thus tried in one place, and moving a
    // line in the table changes which. The " ende" behind it keeps the secret from standing at the
    // end of the line.
    for (std::size_t i = 0; i < planted.size(); ++i)
        sources[places[i % 4]] += "2026-01-01 00:00:00Z warn  [probe] " + planted[i].text + " ende\n";
    for (std::size_t i = 0; i < kept.size(); ++i) sources[places[i % 4]] += "2026-01-01 00:00:00Z info  " + kept[i] + "\n";

    ScratchDir data, target;
    // Three of the places are files in the data folder. The fourth, zustand.json, is handed over
    // as the summary text, which is not valid JSON here and must be masked all the same.
    for (const char* log : {"app.log", "app.1.log", "auth.log"}) spit(data / log, sources[log]);
    auto written = diagzip::write_bundle(data.path(), target.path(), sources["zustand.json"]);
    ASSERT_TRUE(written) << written.error().text;
    const auto members = unpack(*written);
    // Without this a bundle that left a log out would pass the search below, as a missing member
    // contains no needle.
    for (const char* place : places) ASSERT_TRUE(members.contains(place)) << place;
    std::string all;
    for (const auto& [name, content] : members) all += content + "\n";
    // The needles are sought in the unpacked members one by one, info.txt included if it is there,
    // so the message can name the member that leaks.
    for (const auto& p : planted)
        for (const auto& [name, content] : members)
            EXPECT_EQ(content.find(p.needle), std::string::npos) << p.text << " survives in " << name;
    // An ordinary text was written to one place, so finding it somewhere in the joined members is
    // enough.
    for (const auto& k : kept) EXPECT_NE(all.find(k), std::string::npos) << k << " was masked";
}

TEST(Bundle, SignInAndUpdateSettingsGoInReduced) {
    testing_support::test_log_dir();
    ScratchDir data, target;
    // Keys outside the expected output must vanish with their values: clientSecret and the nested
    // note. A kept key is not copied blindly either: mobileRedirectUri holds an address and a
    // code, and both are masked inside the value.
    spit(data / "graph-auth.json",
         R"({"clientId":"11111111-2222-3333-4444-555555555555","tenantId":"contoso.example",)"
         R"("authorityHost":"https://login.microsoftonline.com","graphBaseUrl":"https://graph.microsoft.com/v1.0",)"
         R"("redirectPort":53682,"clientSecret":"cs-hidden-1","note":{"by":"admin"},)"
         R"("mobileRedirectUri":"https://anna.berger@example.org/cb?code=hidden2"})");
    // "token" and "list" are not among the kept settings, so neither the plain value nor the one
    // inside the array may appear.
    spit(data / "update.json", R"({"channel":"stable","skip":"1.4.2","token":"hidden3","list":["hidden4"]})");
    auto written = diagzip::write_bundle(data.path(), target.path(), "");
    ASSERT_TRUE(written) << written.error().text;
    auto members = unpack(*written);
    // The keys come out in alphabetical order, not in that of the file. If the member were
    // missing, operator[] would give an empty string and the comparison would fail.
    EXPECT_EQ(members["anmeldung.json"],
              "{\n  \"authorityHost\": \"https://login.microsoftonline.com\",\n"
              "  \"clientId\": \"11111111-2222-3333-4444-555555555555\",\n"
              "  \"graphBaseUrl\": \"https://graph.microsoft.com/v1.0\",\n"
              "  \"mobileRedirectUri\": \"https://[mail]/cb?code=[…]\",\n"
              "  \"redirectPort\": 53682,\n  \"tenantId\": \"contoso.example\"\n}");
    EXPECT_EQ(members["update.json"], "{\n  \"channel\": \"stable\",\n  \"skip\": \"1.4.2\"\n}");

    // A file that is not a JSON object is left out, not copied as it is.
    spit(data / "graph-auth.json", "clientSecret=cs-hidden-5");
    // This is valid JSON but an array, while the file before it is no JSON at all. Both ways of
    // not being an object must lead to the same omission.
    spit(data / "update.json", R"(["hidden6"])");
    written = diagzip::write_bundle(data.path(), target.path(), "");
    ASSERT_TRUE(written) << written.error().text;
    members = unpack(*written);
    EXPECT_FALSE(members.contains("anmeldung.json"));
    EXPECT_FALSE(members.contains("update.json"));
    EXPECT_TRUE(members.contains("zustand.json"));
}

// The shell's "command -v" ends with status 0 when it finds the program. Its output goes to
// /dev/null to keep the test log readable.
bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null").c_str()) == 0; }

TEST(Bundle, StandardUnpackersReadItAndNothingPersonalSurvives) {
    testing_support::test_log_dir();  // the log line goes to the test program's log
    ScratchDir data, target;
    const std::string mail = "anna.berger@example.org", token = std::string(48, 'Q') + "xyz";
    spit(data / "app.log", "2026-01-01 00:00:00Z info  [ablage] „Angebot Müller.pdf“ gespeichert in /home/anna/Projekte/x\n"
                           "2026-01-01 00:00:01Z warn  planted " + mail + " and Bearer " + token + "\n");
    spit(data / "auth.log", "login ok " + mail + "\n");
    spit(data / "graph-account.json",
         R"({"name":"Anna","email":"anna.berger@example.org","tenantId":"9188040d-6c67-4c5b-b112-36a304b66dad",)"
         R"("userId":"u1","scopes":["Mail.Read","Files.ReadWrite"]})");
    // The text is 8 bytes long and the graph-auth.json below is 16, numbers that return in the
    // folder listing at the end. Changing these contents means changing that text too.
    spit(data / "graph-pending.json", "not json");
    spit(data / "graph-auth.json", R"({"clientId":"c"})");
    spit(data / "state.json", "{}");
    std::filesystem::create_directories(data / "backups" / "a");
    // The expected listing ends with state.json, so the webstorage folder must not get a line
    // after it.
    spit(data / "webstorage" / "x", "");
    auto written = diagzip::write_bundle(data.path(), target.path(), "{\n  \"user\": \"" + mail + "\"\n}");
    ASSERT_TRUE(written) << written.error().text;
    EXPECT_TRUE(written->filename().native().starts_with("drovanta-protokoll-"));
    const std::string zip = slurp(*written);
    // This searches the raw archive, where names and uncompressed data would show. Deflated text
    // can hide from such a search, so the unpacked members are searched again further down.
    EXPECT_EQ(zip.find(mail), std::string::npos);
    EXPECT_EQ(zip.find(token), std::string::npos);

    // The skip leaves the test here, but the checks above have run by then and count even on a
    // machine without unzip.
    if (!have("unzip")) GTEST_SKIP() << "unzip is missing";
    // The option -t unpacks each member in memory and compares its checksum without writing files,
    // so a damaged archive stops the test before the extraction.
    ASSERT_EQ(std::system(("unzip -tq " + written->native() + " >/dev/null").c_str()), 0);
    const auto x = target / "x";
    ASSERT_EQ(std::system(("unzip -q " + written->native() + " -d " + x.native()).c_str()), 0);
    std::string all;
    for (const char* m : {"info.txt", "app.log", "auth.log", "konto.json", "anmeldung.json", "zustand.json"}) {
        ASSERT_TRUE(std::filesystem::exists(x / m)) << m;
        all += slurp(x / m);
    }
    EXPECT_FALSE(std::filesystem::exists(x / "anmeldung-wartet.json")) << "not JSON: left out";
    EXPECT_EQ(all.find(mail), std::string::npos);
    EXPECT_EQ(all.find(token), std::string::npos);
    EXPECT_EQ(all.find("Angebot Müller"), std::string::npos);
    EXPECT_EQ(all.find("/home/anna"), std::string::npos);
    // name, email and userId are gone, and the scopes appear as "berechtigungen" in the order of
    // the file. The whole text is compared, so an additional field would fail.
    EXPECT_EQ(slurp(x / "konto.json"),
              "{\n  \"berechtigungen\": [\n    \"Mail.Read\",\n    \"Files.ReadWrite\"\n  ],\n"
              "  \"kontoart\": \"persönlich\",\n  \"tenantId\": \"9188040d-6c67-4c5b-b112-36a304b66dad\"\n}");
    const std::string info = slurp(x / "info.txt");
    EXPECT_NE(info.find("System: linux x86_64\nErstellt: "), std::string::npos);
    // The listing goes by name and gives the size of a file or the number of entries of a folder,
    // so "backups" with its one subfolder counts 1. The sizes are those of the files in the data
    // folder, not of their masked copies in the archive.
    EXPECT_TRUE(info.ends_with("Datenordner:\n  app.log: " + std::to_string(std::filesystem::file_size(data / "app.log")) +
                               " Bytes\n  auth.log: " + std::to_string(std::filesystem::file_size(data / "auth.log")) +
                               " Bytes\n  backups: 1 Einträge\n  graph-account.json: " +
                               std::to_string(std::filesystem::file_size(data / "graph-account.json")) +
                               " Bytes\n  graph-auth.json: 16 Bytes\n  graph-pending.json: 8 Bytes\n  state.json: 2 Bytes\n"))
        << info;
    // The logged number must equal the length of the archive read above, so the entry gives the
    // size of the finished file.
    const std::string log = testing_support::read_text(testing_support::test_log_dir() / "app.log");
    EXPECT_NE(log.find("[protokoll] ZIP gespeichert (" + std::to_string(zip.size()) + " Bytes)"), std::string::npos);
}

TEST(Bundle, NameCarriesTheUtcDateAndTime) {
    // The input is Unix time in seconds. This one is five minutes past midnight on 1 March in UTC,
    // so local time in a zone west of it would give 28 February. It also shows that hour and
    // minute keep their leading zeros.
    EXPECT_EQ(diagzip::bundle_name(1772323500), "drovanta-protokoll-2026-03-01-0005.zip");
    EXPECT_EQ(diagzip::bundle_name(1797275700), "drovanta-protokoll-2026-12-14-1915.zip");
}

// The rule is about links, not about places: a folder outside the home is fine when named
// directly, and a link is fine when it ends inside. Just a link that leads out is refused, and so
// is a folder that does not exist.
TEST(Bundle, GoesIntoNoFolderThatIsALinkOutOfTheHome) {
    namespace fs = std::filesystem;
    testing_support::ScratchDir scratch;
    const fs::path home = scratch.path() / "home", outside = scratch.path() / "share";
    fs::create_directories(home / "Echt");
    fs::create_directories(outside);
    fs::create_symlink(outside, home / "Downloads-raus");
    fs::create_symlink(home / "Echt", home / "Downloads-drin");
    // The pointer from getenv may stop being valid once setenv changes the variable, so the text
    // is copied first. Afterwards old serves just to tell whether HOME was set.
    const char* old = std::getenv("HOME");
    const std::string kept = old ? old : "";
    ::setenv("HOME", home.c_str(), 1);
    struct Case {
        fs::path folder;
        bool ok;
    };
    for (const auto& [folder, ok] : std::vector<Case>{{home / "Echt", true},
                                                      {outside, true},  // configured there, no link
                                                      {home / "Downloads-drin", true},
                                                      {home / "Downloads-raus", false},
                                                      {home / "fehlt", false}})
        EXPECT_EQ(diagzip::not_a_link_out(folder), ok) << folder;
    // HOME belongs to the whole process, so later tests would see the scratch folder without this.
    // The checks above use EXPECT, which does not leave the test, so a failed case still gets
    // here.
    if (old) ::setenv("HOME", kept.c_str(), 1);
    else ::unsetenv("HOME");
}

}  // namespace
