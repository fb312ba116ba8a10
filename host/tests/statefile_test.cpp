#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <zlib.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "applog.h"
#include "i18n.h"
#include "lib/command.h"
#include "lib/dispatch.h"
#include "lib/services.h"
#include "scratch_dir.h"
#include "statefile/files.h"
#include "statefile/statefile.h"

namespace {

namespace fs = std::filesystem;
using statefile::StateFile;
using testing_support::ScratchDir;
using testing_support::slurp;
using testing_support::spit;
using Clock = std::chrono::system_clock;

constexpr std::int64_t T0 = 1'700'000'000;

std::string text_of(const statefile::Bytes& b) { return std::string(b.begin(), b.end()); }
std::string text_of(const fsops::Result<std::string>& b) {
    EXPECT_TRUE(b.ok()) << b.error().text;
    return b ? *b : "";
}

// The log of this test process, read from where a test last looked.
class LogTap {
public:
    LogTap() {
        static const fs::path dir = [] {
            std::string tmpl = (fs::temp_directory_path() / "drovanta-log-XXXXXX").string();
            if (!::mkdtemp(tmpl.data())) std::abort();
            return fs::path(tmpl);
        }();
        applog::init(dir);  // the first call in the process wins
        file_ = *applog::dir() / "app.log";
        start_ = slurp(file_).size();
    }
    std::string since() const { return slurp(file_).substr(start_); }
    bool has(std::string_view line) const { return since().find(line) != std::string::npos; }

private:
    fs::path file_;
    std::size_t start_;
};

// A data folder, a state file over it with a clock the test moves, and the same state file
// registered for the command handlers.
class StateFileTest : public ::testing::Test {
protected:
    StateFileTest() { restart(); }

    // A new process: a fresh service that remembers no backup time.
    void restart() {
        sf_ = std::make_shared<StateFile>(dir_.path(), [this] { return now_; });
        services::add(sf_);
    }
    void set_time(std::int64_t secs) { now_ = Clock::time_point(std::chrono::seconds(secs)); }

    StateFile& sf() { return *sf_; }
    fs::path path(std::string_view rel) const { return dir_ / rel; }
    std::string read(std::string_view rel) const { return slurp(dir_ / rel); }
    void write(std::string_view rel, std::string_view content) const { spit(dir_ / rel, content); }
    bool exists(std::string_view rel) const { return fs::exists(dir_ / rel); }
    fsops::Status save(std::string_view body, std::optional<std::uint64_t> seq = std::nullopt) {
        return sf().save(fsops::as_bytes(body), seq);
    }
    fsops::Status append(std::string_view body) { return sf().append(fsops::as_bytes(body)); }
    std::vector<std::string> backup_names() const {
        std::vector<std::string> out;
        for (auto& p : sf_->backup_files()) out.push_back(p.filename().string());
        return out;
    }

    ScratchDir dir_;
    Clock::time_point now_ = Clock::time_point(std::chrono::seconds(T0));
    std::shared_ptr<StateFile> sf_;
};

// --- the command handlers ----------------------------------------------------------------------

cmd::Answer run(std::string_view name, cmd::Request request) {
    request.name = std::string(name);
    request.window = "main";
    for (const auto& row : statefile::commands())
        if (row.name == name) return dispatch::run(row.handler, request);
    ADD_FAILURE() << "no command " << name;
    return cmd::fail("no command");
}

cmd::Request raw_body(std::string_view body, std::vector<cmd::Header> headers = {}) {
    cmd::Request r;
    r.payload = cmd::Bytes(body.begin(), body.end());
    r.headers = std::move(headers);
    return r;
}

cmd::Request json_args(cmd::Json args) {
    cmd::Request r;
    r.payload = std::move(args);
    return r;
}

std::string error_of(const cmd::Answer& a) {
    if (auto* e = std::get_if<cmd::Error>(&a)) return e->text;
    return "";
}

std::string raw_of(const cmd::Answer& a) {
    auto* b = std::get_if<cmd::Bytes>(&a);
    EXPECT_TRUE(b) << "not a raw answer: " << error_of(a);
    return b ? std::string(b->begin(), b->end()) : "";
}

cmd::Json json_of(const cmd::Answer& a) {
    auto* j = std::get_if<cmd::Json>(&a);
    EXPECT_TRUE(j) << "not a JSON answer: " << error_of(a);
    return j ? *j : cmd::Json();
}

// A deflate stream unpacked (gzip-wrapped or raw, as `window_bits` says): it must end, with its
// check sum and size right where it has them, and nothing may follow it.
std::string inflated(const std::string& in, int window_bits) {
    z_stream zs{};
    EXPECT_EQ(inflateInit2(&zs, window_bits), Z_OK);
    std::string out(std::max<std::size_t>(in.size() * 4, 1 << 20), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (zs.total_out == out.size()) out.resize(out.size() * 2);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
        zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
        rc = inflate(&zs, Z_NO_FLUSH);
    }
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(zs.avail_in, 0u);
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

std::string gunzip(const std::string& in) { return inflated(in, 15 + 16); }
std::string inflate_raw(const std::string& in) { return inflated(in, -15); }

// =============================================================================================
// The checks on content

TEST(ObjectTest, AcceptsRunsOfObjectsOnly) {
    const std::string deep_ok = std::string(128, '[') + std::string(128, ']');
    const std::string too_deep = std::string(129, '[') + std::string(129, ']');
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"{}", true},
        {" \t\r\n{\"a\":[1,{\"b\":null}]}", true},
        {"{\"format\":1}\n{\"k\":\"mails\",\"v\":[]}", true},
        {"{}{}", true},
        {"{} {}\n", true},
        {"", false},
        {" \n ", false},
        {"[1]", false},
        {"1", false},
        {"\"{}\"", false},
        {"{\"a\":", false},
        {"{}x", false},
        {"{}\n[1]", false},
        {"{} 1", false},
        {"\xEF\xBB\xBF{}", false},
        {"{\"s\":\"a\\\"b\\\\c\\/\\b\\f\\n\\r\\t\\u00e4\\uD83D\\uDE00\",\"n\":[0,-1,2.5,1e9,-3E-2,7e+1]}", true},
        {"{\"t\":true,\"f\":false,\"z\":null,\"o\":{\"a\":[{},[]]}}", true},
        {"{\"\xC3\xA4\":\"\xE2\x82\xAC\"}", true},
        {"{\"a\":\"\xFF\"}", false},  // not UTF-8
        {"{\"a\":\"long plain text \xC0\xAF and more\"}", false},  // overlong
        {"{\"a\":\"0123456789\xED\xA0\x80\"}", false},             // surrogate
        {"{\"a\":\"\xE2\x82\"}", false},                             // cut short
        {"{\"a\":\"an emoji \xF0\x9F\x98\x80 in a run of sixteen\\\" bytes\"}", true},
        {"{\"a\":\"tab\there in a long string\"}", false},  // a raw control character
        {"{} \xC3\xA4", false},  // non-ASCII outside a string
        {"{\"a\":\"\\x\"}", false},
        {"{\"a\":\"\\u12g4\"}", false},
        {"{\"a\":\"tab\there\"}", false},
        {"{\"a\":\"open}", false},
        {"{\"a\":01}", false},
        {"{\"a\":1.}", false},
        {"{\"a\":-}", false},
        {"{\"a\":1e}", false},
        {"{\"a\":+1}", false},
        {"{\"a\":tru}", false},
        {"{\"a\":nul}", false},
        {"{\"a\":[1,]}", false},
        {"{\"a\":1,}", false},
        {"{\"a\" 1}", false},
        {"{1:1}", false},
        {"{\"a\":[1}", false},
        {"{}}", false},
        {"{\"a\":" + deep_ok + "}", false},  // 129 levels with the outer object
        {"{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}", true},
        {"{\"a\":" + too_deep + "}", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(statefile::is_object(c.text), c.ok) << c.text.substr(0, 60);

    // Texts of a few MB are checked in parts cut after line ends: what lies at or across the
    // cuts must give the same answer as a check of the whole.
    const std::string line = "{\"k\":\"mails\",\"v\":[{\"id\":\"m-1\",\"s\":\"Angebot \xC3\xBC\"}]}\n";
    auto lines = [&](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += line;
        return out;
    };
    const std::string many = lines(60000);  // about 3 MB
    std::string pretty = "{\"v\":[\n";
    for (std::size_t i = 0; i < 60000; ++i) pretty += "  {\"id\": \"m-1\", \"s\": \"Angebot\"},\n";
    pretty += "  {}\n]\n}\n";
    const Case large[] = {
        {many, true},
        {pretty, true},                                          // one object across every cut
        {many + std::string(2 * 1024 * 1024, '\n'), true},      // a last part of blanks only
        {lines(30000) + "{\"a\":[1,]}\n" + lines(30000), false},  // a broken line inside a part
        {lines(30000) + "[1]\n" + lines(30000), false},          // a line that is no object
        {lines(30000) + "{\"a\":\"line\nend\"}\n" + lines(30000), false},  // a raw line end in a string
        {many + "{\"a\":", false},                               // cut short at the end
        {"{\"a\":" + std::string(129, '[') + std::string(129, ']') + "}\n" + many, false},  // too deep at the start
        // Inside a part, valid JSON that a fast first look may refuse, and the depth limit.
        {lines(30000) + "{\"a\":\"\\ud800\"}\n" + lines(30000), true},  // a lone surrogate escape
        {lines(30000) + "{\"a\":1e400,\"b\":123456789012345678901234567890}\n" + lines(30000), true},
        {lines(30000) + "{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}\n" + lines(30000), true},
        {lines(30000) + "{\"a\":" + std::string(127, '[') + "1" + std::string(127, ']') + "}\n" + lines(30000), true},
        {lines(30000) + "{\"a\":" + std::string(128, '[') + std::string(128, ']') + "}\n" + lines(30000), false},
        {lines(30000) + "\xEF\xBB\xBF{}\n" + lines(30000), false},  // a byte order mark at a line start
    };
    for (const auto& c : large) {
        EXPECT_EQ(statefile::is_object(c.text), c.ok) << c.text.substr(0, 60) << " ... " << c.text.size() << " bytes";
        // The check the save runs beside its write (every part on a thread of its own) answers
        // the same, asked once or twice.
        statefile::ObjectCheck beside(c.text);
        EXPECT_EQ(beside.ok(), c.ok) << c.text.substr(0, 60) << " ... " << c.text.size() << " bytes";
        EXPECT_EQ(beside.ok(), c.ok);
    }
    // Between the size that gets a thread and the size that is cut into parts.
    const std::string middle = lines(8000);  // about 400 KB
    EXPECT_TRUE(statefile::ObjectCheck(middle).ok());
    EXPECT_FALSE(statefile::ObjectCheck(middle + "[1]\n").ok());
    EXPECT_FALSE(statefile::ObjectCheck(" \n").ok());
}

TEST(SeqLine, ReadsAnUnsignedSeqFromExactlyOneObject) {
    struct Case {
        std::string_view line;
        std::optional<std::uint64_t> seq;
    };
    const Case cases[] = {
        {R"({"seq":3})", 3},
        {R"(  {"patches":[{"seq":9}],"seq":4}  )", 4},
        {R"({"seq":18446744073709551615})", 18446744073709551615ull},
        {R"({"seq":18446744073709551616})", std::nullopt},
        {R"({"seq":-1})", std::nullopt},
        {R"({"seq":1.5})", std::nullopt},
        {R"({"seq":"3"})", std::nullopt},
        {R"({"seq":3,"seq":4})", std::nullopt},
        {R"({"other":3})", std::nullopt},
        {R"({"seq":3}x)", std::nullopt},
        {R"({"seq":3}{"seq":4})", std::nullopt},
        {R"([3])", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto s = statefile::seq_line(c.line);
        EXPECT_EQ(s ? std::optional(s->seq) : std::nullopt, c.seq) << c.line;
    }
}

// Journal lines are read without the general JSON reader where that gives the same answer; every
// line here, and every cut and one-byte change of it, must get the reader's answer.
TEST(SeqLine, AnswersAsTheJsonReaderForEveryLine) {
    const std::string deep = [] {
        std::string inner = "1";
        for (int i = 0; i < 126; ++i) inner = "[" + inner + "]";
        return inner;
    }();
    const std::vector<std::string> lines = {
        R"({"seq":3,"patches":[{"op":"replace","path":["tasks","t-1","title"],"value":"Pläne prüfen"}]})",
        R"( {"a":{"seq":1},"seq":0} )",
        "{\t\"seq\"\r:\n7 }",
        R"({"seq":-0})",
        R"({"seq":-0.0})",
        R"({"seq":1e2})",
        R"({"seq":3,"x":1e400})",
        R"({"seq":3,"x":-1E-400})",
        "{\"seq\":3,\"x\":" + std::string(320, '9') + "}",
        R"({"s\u0065q":5})",
        R"({"seq":5,"v":"\ud800"})",
        R"({"seq":5,"v":"\ud83d\ude00"})",
        R"({"se\"q":5,"seq":6})",
        R"({"seq":5,"v":"a\\u"})",
        R"({"seq":5,"v":"tab	inside"})",
        R"({"seq":5,"v":[true,false,null,{},[],"",0,-1.25]})",
        R"({"seq":00})",
        R"({"seq":5,})",
        R"({,"seq":5})",
        R"({"seq"5})",
        R"({"seq":5 "x":1})",
        R"({})",
        R"({"seq":{}})",
        R"({"seq":null})",
        "{\"seq\":2,\"d\":" + deep + "}",
        "{\"seq\":2,\"d\":[" + deep + "]}",
        "{\"seq\":2,\"d\":[[" + deep + "]]}",
        "\xEF\xBB\xBF{\"seq\":1}",
        "{\"seq\":1,\"v\":\"\x01\"}",
    };
    const std::string alphabet = "{}[]\",:0-9e.\\u \x7f";
    auto same = [](const std::string& line) {
        auto quick = statefile::seq_line(line);
        auto reader = statefile::testing::seq_line_by_reader(line);
        EXPECT_EQ(quick ? std::optional(quick->seq) : std::nullopt, reader ? std::optional(reader->seq) : std::nullopt)
            << line;
    };
    for (const auto& line : lines) {
        same(line);
        for (std::size_t cut = 0; cut < line.size(); ++cut) same(line.substr(0, cut));
        for (std::size_t at = 0; at < line.size() && at < 120; ++at)
            for (char c : alphabet) {
                std::string changed = line;
                changed[at] = c;
                same(changed);
            }
    }
    // The reader's own answers for a few of them.
    EXPECT_EQ(statefile::seq_line(R"({"s\u0065q":5})")->seq, 5u);
    EXPECT_FALSE(statefile::seq_line(R"({"seq":3,"x":1e400})"));
    EXPECT_FALSE(statefile::seq_line(R"({"seq":5,"v":"\ud800"})"));
    // 128 levels of nesting with the line's own object, and one more.
    EXPECT_EQ(statefile::seq_line("{\"seq\":2,\"d\":[" + deep + "]}")->seq, 2u);
    EXPECT_FALSE(statefile::seq_line("{\"seq\":2,\"d\":[[" + deep + "]]}"));
}

TEST(ParseU64, DecimalWithOptionalPlusOnly) {
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> v;
    };
    const Case cases[] = {
        {"7", 7},        {"+7", 7},        {"007", 7},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},   {"+", std::nullopt},  {"7a", std::nullopt},
        {"-7", std::nullopt}, {" 7", std::nullopt}, {"7 ", std::nullopt},
        {"++7", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(statefile::parse_u64(c.text), c.v) << c.text;
}

TEST(Gzip, OneFastStreamWithAPlainHeaderAndNothingForNothing) {
    std::string input;
    for (int i = 0; i < 5000; ++i) input += "{\"seq\":" + std::to_string(i) + "}\n";
    auto packed = statefile::gzip(fsops::as_bytes(input));
    ASSERT_GE(packed.size(), 18u);
    EXPECT_EQ(packed[0], 0x1f);
    EXPECT_EQ(packed[1], 0x8b);
    EXPECT_EQ(packed[3], 0);  // no name, comment or extra field
    EXPECT_EQ(packed[4] | packed[5] | packed[6] | packed[7], 0);  // no time stamp
    EXPECT_EQ(gunzip(text_of(packed)), input);
    EXPECT_TRUE(statefile::gzip({}).empty());
}

TEST(Gzip, PiecesPackedApartAreOneStream) {
    // Lines like a snapshot's, with enough variety that the pieces' blocks differ.
    std::string input;
    for (int i = 0; input.size() < (9u << 20) + 7; ++i)
        input += "{\"id\":\"f-" + std::to_string(i * 7919 % 100003) + "\",\"name\":\"Plan " + std::to_string(i) + ".pdf\"}\n";
    for (std::size_t pieces : {1u, 2u, 3u, 8u}) {
        const std::string packed = text_of(statefile::testing::gzip_in_pieces(fsops::as_bytes(input), pieces));
        EXPECT_EQ(gunzip(packed), input) << pieces << " pieces";
        // The extra field lists the pieces: each unpacks on its own, raw, to its part of the input.
        const auto u8 = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(packed[at])); };
        const auto le32 = [&](std::size_t at) { return u8(at) | u8(at + 1) << 8 | u8(at + 2) << 16 | u8(at + 3) << 24; };
        ASSERT_EQ(packed[3] == 4, pieces > 1) << pieces << " pieces";
        if (pieces == 1) continue;
        ASSERT_EQ(u8(10) | u8(11) << 8, 4 + 12 * pieces);
        ASSERT_EQ(packed.substr(12, 2), "DV");
        ASSERT_EQ(u8(14) | u8(15) << 8, 12 * pieces);
        std::size_t at = 16 + 12 * pieces, from = 0;
        for (std::size_t i = 0; i < pieces; ++i) {
            const std::uint32_t size = le32(16 + 12 * i), plain = le32(20 + 12 * i), crc = le32(24 + 12 * i);
            // A piece but the last ends in a sync flush: an empty final block closes it.
            const std::string raw = packed.substr(at, size) + (i + 1 < pieces ? std::string("\x03\x00", 2) : "");
            const std::string part = inflate_raw(raw);
            EXPECT_TRUE(part == input.substr(from, plain)) << pieces << " pieces, piece " << i;
            EXPECT_EQ(crc32_z(0, reinterpret_cast<const Bytef*>(part.data()), part.size()), crc) << pieces << " pieces, piece " << i;
            at += size;
            from += plain;
        }
        EXPECT_EQ(from, input.size());
        EXPECT_EQ(at + 8, packed.size());
    }
    // More pieces than bytes: each byte is a piece of its own.
    EXPECT_EQ(gunzip(text_of(statefile::testing::gzip_in_pieces(fsops::as_bytes(std::string("ab\n")), 8))), "ab\n");
    EXPECT_EQ(gunzip(text_of(statefile::gzip(fsops::as_bytes(input)))), input);
}

TEST(Label, KeepsLettersDigitsAndDashesUpTo40) {
    EXPECT_EQ(statefile::label_of("neu laden / Konto #2"), "neuladenKonto2");
    EXPECT_EQ(statefile::label_of(std::string(50, 'a')), std::string(40, 'a'));
    EXPECT_EQ(statefile::label_of("!!! ä ?"), "");
    EXPECT_EQ(statefile::label_of("a-b_c"), "a-bc");
}

// =============================================================================================
// Load, save, append, journal

TEST_F(StateFileTest, NothingStoredAnswersZeroBytesAndLeavesTheJournalReadable) {
    write("state.journal", "{\"seq\":1}\n");
    EXPECT_EQ(raw_of(run("state_load", json_args({}))), "");
    EXPECT_EQ(raw_of(run("state_load", json_args({{"gzip", true}}))), "");
    EXPECT_EQ(raw_of(run("state_journal", json_args({}))), "{\"seq\":1}\n");
}

TEST_F(StateFileTest, LoadAnswersTheSnapshotCompressedWhenAsked) {
    ASSERT_TRUE(save("{\"format\":1}\n{\"k\":\"mails\",\"v\":[]}"));
    EXPECT_EQ(raw_of(run("state_load", json_args({{"gzip", nullptr}}))),
              "{\"format\":1}\n{\"k\":\"mails\",\"v\":[]}");
    EXPECT_EQ(gunzip(raw_of(run("state_load", json_args({{"gzip", true}})))),
              "{\"format\":1}\n{\"k\":\"mails\",\"v\":[]}");
    auto wrong = run("state_load", json_args({{"gzip", "yes"}}));
    EXPECT_NE(error_of(wrong), "");
}

// The packing runs beside the check of `state.json`: when that check fails, the packed answer
// must still be the backup (or nothing), never the damaged snapshot packed meanwhile.
TEST_F(StateFileTest, ThePackedAnswerIsTheTextAnsweredWhateverTheCheckFinds) {
    const std::string large = [] {
        std::string text = "{\"seq\":3}";
        while (text.size() < (5u << 20)) text += "\n{\"k\":\"mails\",\"v\":[\"ein Brief\"]}";
        return text;
    }();
    struct Case {
        const char* what;
        std::optional<std::string> state;
        std::optional<std::string> backup;
        std::string answer;
    };
    const Case cases[] = {
        {"readable", "{\"seq\":1}", "{\"b\":1}", "{\"seq\":1}"},
        {"large and readable", large, std::nullopt, large},
        {"damaged, with a backup", "{\"seq\":2,\"a\":[1", "{\"b\":1}", "{\"b\":1}"},
        {"large and damaged at its end", large + "\n{\"cut", "{\"b\":1}", "{\"b\":1}"},
        {"damaged, no backup", "[1]", std::nullopt, ""},
        {"missing, with a backup", std::nullopt, "{\"b\":1}", "{\"b\":1}"},
    };
    for (const auto& c : cases) {
        fs::remove_all(path("backups"));
        fs::remove(path("state.json"));
        if (c.state) write("state.json", *c.state);
        if (c.backup) write("backups/state-1000.json", *c.backup);
        const std::string packed = raw_of(run("state_load", json_args({{"gzip", true}})));
        const std::string got = packed.empty() ? "" : gunzip(packed);
        // Not EXPECT_EQ: a failure would print megabytes.
        EXPECT_TRUE(got == c.answer) << c.what << ": " << got.size() << " bytes, \"" << got.substr(0, 40) << "\"";
    }
}

// The host packs the first answer while it starts. The page's load gets it only while nothing
// touched the files since; after an operation on them it gets what a load then finds.
TEST_F(StateFileTest, TheAnswerPackedAheadStandsUntilAnOperationOnTheFiles) {
    struct Case {
        const char* what;
        std::function<void()> between;
        std::string answer;
    };
    const Case cases[] = {
        // Written behind its back: that the old text comes shows it was packed ahead.
        {"nothing", [this] { write("state.json", "{\"seq\":9}"); }, "{\"seq\":1}"},
        {"a save", [this] { ASSERT_TRUE(save("{\"seq\":2}")); }, "{\"seq\":2}"},
        {"a load of the plain text",
         [this] {
             write("state.json", "{\"seq\":4}");
             EXPECT_EQ(raw_of(run("state_load", json_args({}))), "{\"seq\":4}");
         },
         "{\"seq\":4}"},
        {"a restore asked for",
         [this] {
             ASSERT_TRUE(save("{\"seq\":2}"));
             ASSERT_TRUE(json_of(run("state_keep", json_args({{"reason", "wechsel"}, {"account", "a@x.de"}}))).is_string());
             ASSERT_TRUE(save("{\"seq\":3}"));
             EXPECT_EQ(json_of(run("state_restore_kept", json_args({{"account", "a@x.de"}}))), true);
         },
         "{\"seq\":2}"},
    };
    for (const auto& c : cases) {
        fs::remove_all(path("backups"));
        fs::remove(path("wiederherstellen.txt"));
        write("state.json", "{\"seq\":1}");
        restart();
        sf().pack_ahead();
        sf().wait_packed_ahead();
        c.between();
        EXPECT_EQ(gunzip(raw_of(run("state_load", json_args({{"gzip", true}})))), c.answer) << c.what;
        // Once: the next load reads the files.
        write("state.json", "{\"seq\":5}");
        EXPECT_EQ(gunzip(raw_of(run("state_load", json_args({{"gzip", true}})))), "{\"seq\":5}") << c.what;
    }
}

TEST_F(StateFileTest, UnreadableSnapshotFallsBackToTheNewestReadableBackupAndWithholdsTheJournal) {
    const std::string_view broken[] = {"[1]", "7", "{\"a\":", "{}x", "{}[1]", "\xFF{}"};
    for (auto content : broken) {
        write("state.json", content);
        write("backups/state-1000.json", "{\"old\":1}");
        write("backups/state-2000.json", "{\"newer\":1}");
        write("backups/state-3000.json", "{\"cut");
        write("state.journal", "{\"seq\":11}\n");
        EXPECT_EQ(raw_of(run("state_load", json_args({}))), "{\"newer\":1}") << content;
        EXPECT_TRUE(sf().from_backup());
        EXPECT_EQ(raw_of(run("state_journal", json_args({}))), "") << content;
    }
}

// Lines of the lost snapshot carry numbers that the fresh state will reuse; they must not come
// back after the interface saved its first snapshot on top of the backup.
TEST_F(StateFileTest, AfterAFallbackAJournalOfTheLostSnapshotIsSetAsideUnderItsOwnName) {
    write("state.json", "[1]");
    write("backups/state-1000.json", "{\"seq\":4,\"b\":1}");
    write("state.journal", "{\"seq\":9}\n{\"seq\":10}\n");
    ASSERT_EQ(text_of(sf().load()), "{\"seq\":4,\"b\":1}");
    const std::string aside = fmt::format("state.journal.verworfen-{}", T0);
    EXPECT_EQ(read(aside), "{\"seq\":9}\n{\"seq\":10}\n");
    EXPECT_EQ(raw_of(run("state_journal", json_args({}))), "");
    EXPECT_EQ(json_of(run("state_load_report", json_args({}))),
              cmd::Json::parse(fmt::format(R"({{"backup":"state-1000.json","setAside":["state.json.verworfen-{0}","state.journal.verworfen-{0}"],"lostJournal":null}})", T0)));

    ASSERT_TRUE(save("{\"seq\":5}", 5));
    ASSERT_TRUE(append("{\"seq\":6}"));
    restart();
    EXPECT_EQ(text_of(sf().load()), "{\"seq\":5}");
    EXPECT_EQ(text_of(sf().journal()), "{\"seq\":6}\n");
    EXPECT_EQ(json_of(run("state_load_report", json_args({}))), cmd::Json::parse(R"({"backup":null,"setAside":[],"lostJournal":null})"));

    // The next loss in the same second sets its files aside beside the first ones.
    write("state.json", "{\"cut");
    ASSERT_TRUE(append("{\"seq\":7}"));
    ASSERT_EQ(text_of(sf().load()), "{\"seq\":4,\"b\":1}");
    EXPECT_EQ(read(aside), "{\"seq\":9}\n{\"seq\":10}\n");
    EXPECT_EQ(read(aside + "-2"), "{\"seq\":6}\n{\"seq\":7}\n");
    EXPECT_EQ(read(fmt::format("state.json.verworfen-{}-2", T0)), "{\"cut");
}

// A journal whose lines go on from the backup's own seq was written on top of that snapshot:
// replaying it loses nothing that the damaged file held beyond it.
TEST_F(StateFileTest, AJournalThatContinuesTheBackupsSeqIsReplayed) {
    write("state.json", "{\"seq\":4,\"torn");
    write("backups/state-1000.json", "{\"seq\":4,\"b\":1}\n{\"k\":\"mails\",\"v\":[]}");
    write("state.journal", "{\"seq\":3}\n{\"seq\":5}\n{\"seq\":6}\n");
    ASSERT_EQ(text_of(sf().load()), "{\"seq\":4,\"b\":1}\n{\"k\":\"mails\",\"v\":[]}");
    EXPECT_EQ(raw_of(run("state_journal", json_args({}))), "{\"seq\":3}\n{\"seq\":5}\n{\"seq\":6}\n");
    EXPECT_EQ(sf().load_report().set_aside, std::vector<std::string>{fmt::format("state.json.verworfen-{}", T0)});
    EXPECT_EQ(sf().load_report().backup, "state-1000.json");
}

// Read errors of the disk, played by the read layer's fault hook: the next `faults` reads of
// state.json fail with `error`; other files read normally.
struct ReadFaults {
    static inline std::atomic<int> error{0};
    static inline std::atomic<int> left{0};
    static int fault(const fs::path& p) {
        if (p.filename() != "state.json") return 0;
        // Reads run side by side: only a read that takes one of the failures left fails, so a
        // count of one never turns into "every read" when two threads race for it.
        int n = left.load();
        while (n != 0)
            if (n < 0 || left.compare_exchange_weak(n, n - 1)) return error.load();
        return 0;
    }
    ReadFaults(int e, int count) {
        error = e;
        left = count;
        statefile::files::set_read_fault(&ReadFaults::fault);
    }
    ~ReadFaults() { statefile::files::set_read_fault(nullptr); }
};

// A read error is no damage: neither an interrupted read nor a transient or lasting EIO lets an
// older backup win, and the good snapshot is neither set aside nor replaced.
TEST_F(StateFileTest, AReadErrorOfTheSnapshotNeverMakesABackupWin) {
    struct Case {
        const char* what;
        int error;
        int count;  // failing reads; -1 for every one
        bool answers;
    };
    const Case cases[] = {
        {"interrupted once", EINTR, 1, true},
        {"EIO twice", EIO, 2, true},
        {"EIO on every read", EIO, -1, false},
    };
    // A large snapshot is read in pieces side by side; its errors must count the same.
    const std::string small = "{\"seq\":5,\"good\":1}";
    const std::string large = small + "\n{\"k\":\"mails\",\"v\":\"" + std::string(5u << 20, 'a') + "\"}";
    for (const std::string* good : {&small, &large}) {
        for (const auto& c : cases) {
            write("state.json", *good);
            write("backups/state-1000.json", "{\"seq\":1,\"old\":1}");
            write("state.journal", "{\"seq\":6}\n");
            restart();
            {
                ReadFaults faults(c.error, c.count);
                auto loaded = sf().load();
                if (c.answers) {
                    EXPECT_TRUE(text_of(loaded) == *good) << c.what;
                    EXPECT_FALSE(sf().from_backup()) << c.what;
                } else {
                    ASSERT_FALSE(loaded.ok()) << c.what;
                    EXPECT_EQ(loaded.error().code, EIO) << c.what;
                    EXPECT_FALSE(sf().from_backup()) << c.what;
                    EXPECT_FALSE(sf().load_report().backup) << c.what;
                }
            }
            EXPECT_TRUE(read("state.json") == *good) << c.what;
            EXPECT_EQ(read("state.journal"), "{\"seq\":6}\n") << c.what;
            for (const auto& e : fs::directory_iterator(dir_.path()))
                EXPECT_EQ(e.path().filename().string().find("verworfen"), std::string::npos) << c.what << ": " << e.path();
            // Once the disk reads again, the good snapshot and its journal are what the next start finds.
            restart();
            EXPECT_TRUE(text_of(sf().load()) == *good) << c.what;
            EXPECT_EQ(raw_of(run("state_journal", json_args({}))), "{\"seq\":6}\n") << c.what;
        }
    }
}

TEST_F(StateFileTest, EveryKindOfDamagedSnapshotIsSetAsideAndTheBackupAnswered) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"torn", [](const fs::path& p) { spit(p, "{\"seq\":2,\"state\":{\"a\":[1,2"); }},
        {"garbage", [](const fs::path& p) { spit(p, "\x01\x02garbage"); }},
        {"empty", [](const fs::path& p) { spit(p, ""); }},
        {"invalid UTF-8", [](const fs::path& p) { spit(p, "{\"a\":\"\xFF\"}"); }},
        {"directory", [](const fs::path& p) { fs::create_directories(p / "inner"); }},
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"link", [](const fs::path& p) {
             spit(p.parent_path() / "elsewhere.json", "{\"foreign\":1}");
             fs::create_symlink(p.parent_path() / "elsewhere.json", p);
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        set_time(T0 + 10 * ++n);
        c.make(path("state.json"));
        write("backups/state-1000.json", "{\"b\":1}");
        EXPECT_EQ(text_of(sf().load()), "{\"b\":1}") << c.what;
        const auto report = sf().load_report();
        EXPECT_EQ(report.backup, "state-1000.json") << c.what;
        EXPECT_EQ(report.set_aside, std::vector<std::string>{fmt::format("state.json.verworfen-{}", T0 + 10 * n)})
            << c.what;
        EXPECT_FALSE(fs::exists(fs::symlink_status(path("state.json")))) << c.what;
        ASSERT_TRUE(save("{\"v\":1}")) << c.what;
        EXPECT_EQ(read("state.json"), "{\"v\":1}") << c.what;
        fs::remove(path("state.json"));
    }
    EXPECT_EQ(read("elsewhere.json"), "{\"foreign\":1}");
}

TEST_F(StateFileTest, UnreadableJournalLinesGoAsideAndEveryReadableLineStays) {
    write("state.json", "{\"seq\":0}");
    write("state.journal", "{\"seq\":1}\ngarbage\n{\"seq\":2}\n{\"seq\":3,\"t\":\"\xFF\"}\n\n{\"seq\":4}\n");
    ASSERT_EQ(text_of(sf().load()), "{\"seq\":0}");
    EXPECT_EQ(raw_of(run("state_journal", json_args({}))), "{\"seq\":1}\n{\"seq\":2}\n{\"seq\":4}\n");
    const std::string aside = fmt::format("state.journal.verworfen-{}", T0);
    EXPECT_EQ(read(aside), "garbage\n{\"seq\":3,\"t\":\"\xFF\"}\n");
    EXPECT_EQ(sf().load_report().set_aside, std::vector<std::string>{aside});
    EXPECT_FALSE(sf().load_report().backup);
    ASSERT_TRUE(append("{\"seq\":5}"));
    EXPECT_EQ(read("state.journal"), "{\"seq\":1}\n{\"seq\":2}\n{\"seq\":4}\n{\"seq\":5}\n");

    // Compaction keeps the lines above the snapshot's seq even next to a line that is no text.
    write("state.journal", "{\"seq\":1}\n\xFF\xFE\n{\"seq\":7}\n");
    ASSERT_TRUE(save("{\"seq\":2}", 2));
    EXPECT_EQ(read("state.journal"), "{\"seq\":7}\n");
}

TEST_F(StateFileTest, AFifoJournalNeitherHangsAnAppendNorALoad) {
    write("state.json", "{}");
    ASSERT_EQ(::mkfifo(path("state.journal").c_str(), 0644), 0);
    EXPECT_EQ(text_of(sf().load()), "{}");
    EXPECT_EQ(sf().load_report().set_aside, std::vector<std::string>{fmt::format("state.journal.verworfen-{}", T0)});
    ASSERT_EQ(::mkfifo(path("state.journal").c_str(), 0644), 0);
    ASSERT_TRUE(append("{\"seq\":1}"));
    EXPECT_EQ(read("state.journal"), "{\"seq\":1}\n");
}

// The marker is a name in backups/, never a path: a marker pointing out of the data folder
// restores nothing and leaves the unsaved journal lines in place.
TEST_F(StateFileTest, AMarkerThatIsNoKeptFolderNameRestoresNothing) {
    LogTap log;
    write("outside/state.json", "{\"foreign\":1}");
    write("backups/vorher-1-x/state.json", "{\"kept\":1}");
    write("backups/state-1.json/state.json", "{\"rolling\":1}");
    for (const std::string& marker : std::vector<std::string>{"../outside", "../../outside", path("outside").string(), "vorher-1-x/../../outside",
                               "state-1.json", "."}) {
        write("state.json", "{\"cur\":1}");
        write("state.journal", "{\"seq\":1}\n{\"seq\":2}\n");
        write("wiederherstellen.txt", marker);
        EXPECT_EQ(text_of(sf().load()), "{\"cur\":1}") << marker;
        EXPECT_EQ(read("state.journal"), "{\"seq\":1}\n{\"seq\":2}\n") << marker;
        EXPECT_FALSE(exists("wiederherstellen.txt")) << marker;
    }
    EXPECT_FALSE(log.has("wiederhergestellt"));
}

// When a snapshot existed and neither it nor any backup reads, the start begins afresh: the
// journal of the lost snapshot goes aside during the load itself, so that the report can name it
// to the user (and not only the log, at the first save).
TEST_F(StateFileTest, AJournalWhoseSnapshotAndBackupsAreAllUnreadableGoesAsideAtTheLoadAndIsNamed) {
    struct Case {
        const char* what;
        std::optional<std::string> snapshot;  // nothing: no state.json
        std::vector<std::string> backups;
    };
    const Case cases[] = {
        {"damaged snapshot, no backup", "{\"cut", {}},
        {"no snapshot, unreadable backups", std::nullopt, {"[1]", "{\"torn"}},
        {"damaged snapshot, unreadable backup", "\xFF{}", {"7"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_time(T0 + 10 * ++n);
        fs::remove_all(path("backups"));
        fs::remove(path("state.json"));
        if (c.snapshot) write("state.json", *c.snapshot);
        for (std::size_t i = 0; i < c.backups.size(); ++i) write(fmt::format("backups/state-{}.json", 1000 + i), c.backups[i]);
        write("state.journal", "{\"seq\":3}\n{\"seq\":4}\n");
        restart();

        ASSERT_EQ(text_of(sf().load()), "");
        const std::string aside = fmt::format("state.journal.verworfen-{}", T0 + 10 * n);
        const auto report = json_of(run("state_load_report", json_args({})));
        EXPECT_EQ(report["lostJournal"], cmd::Json(aside));
        EXPECT_NE(std::find(report["setAside"].begin(), report["setAside"].end(), cmd::Json(aside)), report["setAside"].end());
        EXPECT_EQ(read(aside), "{\"seq\":3}\n{\"seq\":4}\n");
        EXPECT_FALSE(exists("state.journal"));
        EXPECT_EQ(raw_of(run("state_journal", json_args({}))), "");
        // The fresh start's first snapshot and changes stand alone.
        ASSERT_TRUE(save("{\"seq\":0}", 0));
        ASSERT_TRUE(append("{\"seq\":1}"));
        EXPECT_EQ(read("state.journal"), "{\"seq\":1}\n");
        EXPECT_EQ(read(aside), "{\"seq\":3}\n{\"seq\":4}\n");
    }
}

TEST_F(StateFileTest, WithoutAnySnapshotTheOldJournalIsSetAsideAtTheFirstAppend) {
    write("state.journal", "{\"seq\":1}\n{\"seq\":2}\n");
    ASSERT_EQ(text_of(sf().load()), "");
    EXPECT_FALSE(sf().load_report().lost_journal);
    EXPECT_EQ(read("state.journal"), "{\"seq\":1}\n{\"seq\":2}\n");
    ASSERT_TRUE(append("{\"seq\":1,\"fresh\":true}"));
    EXPECT_EQ(read("state.journal"), "{\"seq\":1,\"fresh\":true}\n");
}

TEST_F(StateFileTest, SaveCompactsTheJournalByTheHeadersSequenceNumber) {
    const std::string journal =
        "{\"seq\":5}\n{\"seq\":7}\r\n{\"seq\":8,\"p\":[1]}\nnot json\n\n{\"seq\":10}\n{\"seq\":9}";
    struct Case {
        std::optional<std::string> header;
        std::optional<std::string> left;  // nothing: journal removed
    };
    const Case cases[] = {
        {"7", "{\"seq\":8,\"p\":[1]}\n{\"seq\":10}\n{\"seq\":9}\n"},
        {"+7", "{\"seq\":8,\"p\":[1]}\n{\"seq\":10}\n{\"seq\":9}\n"},
        {"10", std::nullopt},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"7a", std::nullopt},
        {"-7", std::nullopt},
        {" 7", std::nullopt},
        {"18446744073709551616", std::nullopt},
    };
    for (const auto& c : cases) {
        write("state.journal", journal);
        std::vector<cmd::Header> headers;
        if (c.header) headers.push_back({"x-drovanta-seq", *c.header});
        auto answer = run("state_save", raw_body("{\"s\":1}", headers));
        ASSERT_TRUE(json_of(answer).is_null()) << error_of(answer);
        EXPECT_EQ(read("state.json"), "{\"s\":1}");
        if (c.left)
            EXPECT_EQ(read("state.journal"), *c.left) << c.header.value_or("(none)");
        else
            EXPECT_FALSE(exists("state.journal")) << c.header.value_or("(none)");
    }
}

TEST_F(StateFileTest, ASnapshotInPartsIsSavedWholeOnlyByTheSaveOfItsUpload) {
    write("state.json", "{\"kept\":1}");
    write("state.journal", "{\"seq\":1}\n{\"seq\":2}\n");
    const auto part = [&](std::string_view upload, std::string_view body) {
        return run("state_save_part", raw_body(body, {{"x-drovanta-upload", std::string(upload)}}));
    };
    const auto last = [&](std::string_view upload, std::string_view body, std::string seq = "1") {
        return run("state_save", raw_body(body, {{"x-drovanta-upload", std::string(upload)}, {"x-drovanta-seq", seq}}));
    };
    // The parts change nothing on the disk; a part of a new upload drops the older one's.
    ASSERT_TRUE(json_of(part("a", "{\"old\":")).is_null());
    ASSERT_TRUE(json_of(part("b", "{\"s\":")).is_null());
    ASSERT_TRUE(json_of(part("b", "\"Gr\xc3")).is_null());
    EXPECT_EQ(read("state.json"), "{\"kept\":1}");
    // The save of another upload than the one held touches nothing and drops the parts.
    EXPECT_EQ(error_of(last("a", "}")), "snapshot parts missing");
    EXPECT_EQ(error_of(last("b", "\xb6\xc3\x9f" "e\"}")), "snapshot parts missing");
    EXPECT_EQ(read("state.json"), "{\"kept\":1}");
    EXPECT_EQ(read("state.journal"), "{\"seq\":1}\n{\"seq\":2}\n");
    // Bytes split inside a character are joined before the check; the journal is compacted by the header.
    ASSERT_TRUE(json_of(part("c", "{\"s\":")).is_null());
    ASSERT_TRUE(json_of(part("c", "\"Gr\xc3")).is_null());
    auto saved = last("c", "\xb6\xc3\x9f" "e\"}");
    ASSERT_TRUE(json_of(saved).is_null()) << error_of(saved);
    EXPECT_EQ(read("state.json"), "{\"s\":\"Gr\xc3\xb6\xc3\x9f" "e\"}");
    EXPECT_EQ(read("state.journal"), "{\"seq\":2}\n");
    // Saved parts are gone: a second save of the same upload has none.
    EXPECT_EQ(error_of(last("c", "{}")), "snapshot parts missing");
    // A whole snapshot lets go of the parts of an upload left unfinished.
    ASSERT_TRUE(json_of(part("e", "{\"s\":")).is_null());
    ASSERT_TRUE(json_of(run("state_save", raw_body("{\"whole\":1}"))).is_null());
    EXPECT_EQ(error_of(last("e", "2}")), "snapshot parts missing");
    EXPECT_EQ(read("state.json"), "{\"whole\":1}");
    // Parts that make no object are refused as a whole body is.
    ASSERT_TRUE(json_of(part("d", "[1")).is_null());
    EXPECT_EQ(error_of(last("d", "]")), "state is not a JSON object");
    EXPECT_EQ(read("state.json"), "{\"whole\":1}");
    EXPECT_FALSE(error_of(run("state_save_part", raw_body("{"))).empty());
}

TEST_F(StateFileTest, ASnapshotThatIsNoObjectIsRefusedBeforeAnythingIsTouched) {
    write("state.json", "{\"kept\":1}");
    write("state.journal", "{\"seq\":1}\n");
    // Large bodies are tested while they are written: the fault sits at their very end.
    const std::string large = "{\"a\":\"" + std::string(1 << 20, 'x') + "\"}";
    const std::string large_bad[] = {large + " x", large.substr(0, large.size() - 1), large + "\n[1]",
                                     large.substr(0, 100) + "\xff" + large.substr(100)};
    std::vector<std::string_view> bodies = {"[1]", "{} x", "", "{\"a\":"};
    for (const auto& b : large_bad) bodies.push_back(b);
    for (std::string_view body : bodies) {
        SCOPED_TRACE(body.size());
        i18n::set_locale("de");
        EXPECT_EQ(error_of(run("state_save", raw_body(body))), "state is not a JSON object");
    }
    EXPECT_EQ(read("state.json"), "{\"kept\":1}");
    EXPECT_EQ(read("state.journal"), "{\"seq\":1}\n");
    EXPECT_FALSE(exists("backups"));
    EXPECT_FALSE(exists(".state.json.drovanta-part"));
    // The same large body, whole, is saved.
    ASSERT_TRUE(json_of(run("state_save", raw_body(large))).is_null());
    EXPECT_EQ(read("state.json"), large);
    EXPECT_FALSE(exists(".state.json.drovanta-part"));
}

TEST_F(StateFileTest, BodiesComeAsBytesAsAByteArrayOrAsText) {
    cmd::Request as_array = json_args(cmd::Json::array({123, 125}));
    ASSERT_TRUE(json_of(run("state_save", as_array)).is_null());
    EXPECT_EQ(read("state.json"), "{}");

    ASSERT_TRUE(json_of(run("state_append", json_args({{"text", "{\"seq\":1}"}}))).is_null());
    EXPECT_EQ(read("state.journal"), "{\"seq\":1}\n");

    const cmd::Json bad[] = {{{"other", "{}"}}, {{"text", 5}}, cmd::Json::array({1, 256}),
                             cmd::Json::array({"a"}), "text", 5};
    for (const auto& payload : bad) {
        i18n::set_locale("en");
        EXPECT_EQ(error_of(run("state_save", json_args(payload))), "Expected state as raw data.");
        EXPECT_EQ(error_of(run("state_append", json_args(payload))), "Expected state as raw data.");
        i18n::set_locale("de");
        EXPECT_EQ(error_of(run("state_append", json_args(payload))), "Zustand als Rohdaten erwartet.");
    }
    EXPECT_EQ(read("state.journal"), "{\"seq\":1}\n");
}

TEST_F(StateFileTest, AppendWritesSeqLinesAndRefusesAnythingElseWhole) {
    struct Case {
        std::string body;
        std::string error;    // "" for success
        std::string written;  // what the journal gains
    };
    const Case cases[] = {
        {"{\"seq\":3}", "", "{\"seq\":3}\n"},
        {"{\"seq\":3}  \n\n", "", "{\"seq\":3}\n"},
        {"{\"seq\":3}\n{\"seq\":4}", "", "{\"seq\":3}\n{\"seq\":4}\n"},
        {"{\"seq\":3}\n \n{\"seq\":4}", "", "{\"seq\":3}\n \n{\"seq\":4}\n"},
        {"\n \n", "", "\n"},
        {"\xC2\xA0", "", "\n"},  // a no-break space is blank too
        {"{\"seq\":3}x", "journal line without seq", ""},
        {"{\"seq\":3}\n{\"a\":1}", "journal line without seq", ""},
        {"{\"seq\":-3}", "journal line without seq", ""},
        {"{\"seq\":3}\xFF", "invalid utf-8 sequence of 1 bytes from index 9", ""},
        {"{\"seq\":3}\xE2\x82", "incomplete utf-8 byte sequence from index 9", ""},
    };
    for (const auto& c : cases) {
        fs::remove(path("state.journal"));
        auto answer = run("state_append", raw_body(c.body));
        EXPECT_EQ(error_of(answer), c.error) << c.body;
        EXPECT_EQ(exists("state.journal") ? read("state.journal") : "", c.written) << c.body;
    }
}

TEST_F(StateFileTest, AppendedLinesFollowOneAnotherAndTheJournalAnswersThem) {
    ASSERT_TRUE(save("{\"seq\":0}", 0));
    ASSERT_TRUE(append("{\"seq\":1}"));
    ASSERT_TRUE(append("{\"seq\":2}"));
    EXPECT_EQ(text_of(sf().journal()), "{\"seq\":1}\n{\"seq\":2}\n");
    write("state.journal", "{\"seq\":1}\n\xFF\n");
    EXPECT_EQ(text_of(sf().journal()), "{\"seq\":1}\n");  // a line that is no text is left out
}

TEST_F(StateFileTest, AnAppendMakesAMissingDataFolderAndAFileInItsPlaceFailsIt) {
    StateFile fresh(dir_ / "neu" / "daten");
    ASSERT_TRUE(fresh.append(fsops::as_bytes(std::string_view("{\"seq\":1}"))));
    EXPECT_EQ(read("neu/daten/state.journal"), "{\"seq\":1}\n");
    write("datei", "x");
    StateFile blocked(dir_ / "datei");
    EXPECT_FALSE(blocked.append(fsops::as_bytes(std::string_view("{\"seq\":1}"))));
}

// A crash during an append can leave its line without a line feed. The next load must not
// let a later append glue itself onto that remnant.
TEST_F(StateFileTest, LoadMendsALastJournalLineWithoutLineFeed) {
    write("state.json", "{}");
    write("state.journal", "{\"seq\":1}\n{\"seq\":2,\"pat");
    sf().load();
    EXPECT_EQ(read("state.journal"), "{\"seq\":1}\n");
    ASSERT_TRUE(append("{\"seq\":2}"));
    EXPECT_EQ(read("state.journal"), "{\"seq\":1}\n{\"seq\":2}\n");

    write("state.journal", "{\"seq\":1}\n{\"seq\":2}");
    sf().load();
    EXPECT_EQ(read("state.journal"), "{\"seq\":1}\n{\"seq\":2}\n");

    write("state.journal", "{\"seq\":1,\"x\":\"no line feed at all");
    sf().load();
    EXPECT_EQ(read("state.journal"), "");
}

// =============================================================================================
// Rolling backups

TEST_F(StateFileTest, TwoSavesWithinAnHourMakeOneBackupAndEachRunStartsWithOne) {
    ASSERT_TRUE(save("{\"v\":1}"));
    EXPECT_TRUE(backup_names().empty());  // nothing to copy yet

    set_time(T0 + 10);
    ASSERT_TRUE(save("{\"v\":2}"));
    EXPECT_EQ(backup_names(), std::vector<std::string>{"state-1700000010.json"});
    EXPECT_EQ(read("backups/state-1700000010.json"), "{\"v\":1}");

    set_time(T0 + 10 + 3599);
    ASSERT_TRUE(save("{\"v\":3}"));
    EXPECT_EQ(backup_names().size(), 1u);

    set_time(T0 + 10 + 3600);
    ASSERT_TRUE(save("{\"v\":4}"));
    EXPECT_EQ(backup_names().size(), 2u);

    restart();
    set_time(T0 + 10 + 3660);
    ASSERT_TRUE(save("{\"v\":5}"));
    EXPECT_EQ(backup_names().size(), 3u);
    EXPECT_EQ(read("backups/state-1700003670.json"), "{\"v\":4}");
}

TEST_F(StateFileTest, AClockSetBackMakesNoBackupUntilTheStoredTimeHasPassed) {
    write("state.json", "{}");
    ASSERT_TRUE(save("{\"v\":1}"));
    ASSERT_EQ(backup_names().size(), 1u);
    set_time(T0 - 7200);
    ASSERT_TRUE(save("{\"v\":2}"));
    set_time(T0 + 3599);
    ASSERT_TRUE(save("{\"v\":3}"));
    EXPECT_EQ(backup_names().size(), 1u);
    set_time(T0 + 3600);
    ASSERT_TRUE(save("{\"v\":4}"));
    EXPECT_EQ(backup_names().size(), 2u);
}

TEST_F(StateFileTest, The25thBackupDeletesTheOldestAndForeignJsonNamesCount) {
    write("backups/aaa.json", "{}");  // sorts first, counts as a backup
    write("backups/.json", "{}");     // no extension
    write("backups/x.JSON", "{}");    // other case
    for (int i = 0; i < 23; ++i) write("backups/state-" + std::to_string(T0 - 100000 + i) + ".json", "{}");
    write("state.json", "{}");
    ASSERT_EQ(backup_names().size(), 24u);
    ASSERT_TRUE(save("{\"v\":1}"));
    auto names = backup_names();
    ASSERT_EQ(names.size(), 24u);
    EXPECT_EQ(names.front(), "state-" + std::to_string(T0 - 100000) + ".json");
    EXPECT_EQ(names.back(), "state-" + std::to_string(T0) + ".json");
    EXPECT_FALSE(exists("backups/aaa.json"));
    EXPECT_TRUE(exists("backups/.json"));
    EXPECT_TRUE(exists("backups/x.JSON"));
}

TEST_F(StateFileTest, AFailedBackupFailsTheSaveAndKeepsTheSnapshot) {
    write("state.json", "{\"old\":1}");
    write("backups", "a file where the folder should be");
    auto st = save("{\"new\":1}");
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().text.find("(os error"), std::string::npos) << st.error().text;
    EXPECT_EQ(read("state.json"), "{\"old\":1}");

    fs::remove(path("backups"));
    ASSERT_TRUE(save("{\"new\":1}"));  // the backup is tried again
    EXPECT_EQ(backup_names().size(), 1u);
}

// =============================================================================================
// Kept snapshots and the restore marker

TEST_F(StateFileTest, KeepRestoreAndLoadPutTheKeptSnapshotBack) {
    LogTap log;
    write("state.json", "{\"mine\":1}");
    write("state.journal", "{\"seq\":1}\n");
    auto kept = json_of(run("state_keep", json_args({{"reason", "wechsel"}, {"account", "A@x.de"}})));
    ASSERT_TRUE(kept.is_string());
    const std::string folder = "vorher-" + std::to_string(T0) + "-wechsel";
    EXPECT_EQ(kept.get<std::string>(), (dir_ / "backups" / folder).string());
    EXPECT_EQ(read("backups/" + folder + "/konto.txt"), "A@x.de");
    EXPECT_TRUE(log.has("[zustand] gesichert vor Neubeginn (wechsel): " + folder));

    ASSERT_TRUE(save("{\"other\":1}"));
    ASSERT_TRUE(append("{\"seq\":1,\"other\":true}"));
    EXPECT_EQ(json_of(run("state_kept", json_args({{"account", "a@x.de"}}))), T0);
    EXPECT_EQ(json_of(run("state_restore_kept", json_args({{"account", "a@x.de"}}))), true);
    EXPECT_EQ(read("wiederherstellen.txt"), folder);
    EXPECT_TRUE(log.has("[zustand] Wiederherstellen angefordert: ja"));

    // Until the next load, saves and appends change nothing.
    ASSERT_TRUE(save("{\"late\":1}"));
    ASSERT_TRUE(append("{\"seq\":2}"));
    EXPECT_EQ(read("state.json"), "{\"other\":1}");
    EXPECT_EQ(read("state.journal"), "{\"seq\":1,\"other\":true}\n");

    restart();
    EXPECT_EQ(raw_of(run("state_load", json_args({}))), "{\"mine\":1}");
    EXPECT_EQ(raw_of(run("state_journal", json_args({}))), "{\"seq\":1}\n");
    EXPECT_FALSE(exists("wiederherstellen.txt"));
    EXPECT_TRUE(exists("backups/" + folder + "/state.json"));
    EXPECT_TRUE(log.has("[zustand] Sicherung " + folder + " wiederhergestellt: ok"));
}

TEST_F(StateFileTest, AKeptSnapshotWithoutJournalRestoresAndDeletesTheCurrentJournal) {
    write("backups/vorher-5-x/state.json", "{\"k\":1}");
    write("backups/vorher-5-x/konto.txt", "acc");
    write("state.journal", "{\"seq\":1}\n");
    ASSERT_EQ(sf().restore_on_next_load("acc").value(), true);
    EXPECT_EQ(text_of(sf().load()), "{\"k\":1}");
    EXPECT_FALSE(exists("state.journal"));
    EXPECT_EQ(text_of(sf().journal()), "");
}

TEST_F(StateFileTest, AMarkerNamingAMissingFolderIsDroppedSilently) {
    LogTap log;
    write("state.json", "{\"cur\":1}");
    write("wiederherstellen.txt", "  vorher-1-gone \n");
    EXPECT_EQ(text_of(sf().load()), "{\"cur\":1}");
    EXPECT_FALSE(exists("wiederherstellen.txt"));
    EXPECT_FALSE(log.has("wiederhergestellt"));
}

// A marker that is no text can never be applied; it must not make every save a silent no-op.
TEST_F(StateFileTest, AnUnreadableMarkerNeitherBlocksSavesNorSurvivesALoad) {
    write("wiederherstellen.txt", "vorher-\xFF");
    ASSERT_TRUE(save("{\"v\":1}"));
    EXPECT_EQ(read("state.json"), "{\"v\":1}");
    EXPECT_FALSE(exists("wiederherstellen.txt"));

    write("wiederherstellen.txt", "\xC3");
    ASSERT_TRUE(append("{\"seq\":1}"));
    EXPECT_EQ(read("state.journal"), "{\"seq\":1}\n");

    write("wiederherstellen.txt", "\xC3");
    EXPECT_EQ(text_of(sf().load()), "{\"v\":1}");
    EXPECT_FALSE(exists("wiederherstellen.txt"));
}

TEST_F(StateFileTest, KeepWithNothingToKeepAnswersNullAndSaysSo) {
    LogTap log;
    EXPECT_TRUE(json_of(run("state_keep", json_args({{"reason", "abmelden"}}))).is_null());
    EXPECT_FALSE(exists("backups"));
    EXPECT_TRUE(log.has("[zustand] gesichert vor Neubeginn (abmelden): nichts gespeichert"));
    EXPECT_NE(error_of(run("state_keep", json_args({{"account", "a"}}))), "");  // reason missing
}

TEST_F(StateFileTest, KeptFoldersWithoutAccountBelongToNobody) {
    write("state.json", "{}");
    for (auto account : {cmd::Json(nullptr), cmd::Json("")}) {
        set_time(T0 + (account.is_null() ? 0 : 1));
        auto kept = json_of(run("state_keep", json_args({{"reason", "!!"}, {"account", account}})));
        ASSERT_TRUE(kept.is_string());
        EXPECT_EQ(fs::path(kept.get<std::string>()).filename().string().back(), '-');
        EXPECT_FALSE(fs::exists(fs::path(kept.get<std::string>()) / "konto.txt"));
    }
    EXPECT_EQ(sf().kept_dirs().size(), 2u);
    EXPECT_TRUE(json_of(run("state_kept", json_args({{"account", ""}}))).is_null());
    EXPECT_EQ(json_of(run("state_restore_kept", json_args({{"account", ""}}))), false);
    EXPECT_EQ(json_of(run("state_forget", json_args({{"account", ""}}))), 0);
    EXPECT_EQ(sf().kept_dirs().size(), 2u);
}

TEST_F(StateFileTest, TwoKeepsInOneSecondGetTwoFolders) {
    write("state.json", "{\"first\":1}");
    auto a = sf().keep("x", "acc");
    write("state.json", "{\"second\":1}");
    fs::remove(path("state.journal"));
    auto b = sf().keep("x", "acc");
    ASSERT_TRUE(a && *a && b && *b);
    EXPECT_NE(**a, **b);
    EXPECT_EQ(slurp(**a / "state.json"), "{\"first\":1}");
    EXPECT_EQ(slurp(**b / "state.json"), "{\"second\":1}");
    EXPECT_EQ(sf().kept_of("acc").back(), **b);
    EXPECT_EQ(sf().kept_for("acc"), static_cast<std::uint64_t>(T0));
}

TEST_F(StateFileTest, ASixthKeepDeletesTheOldestOfAnyAccount) {
    write("state.json", "{}");
    for (int i = 0; i < 6; ++i) {
        set_time(T0 + i);
        ASSERT_TRUE(sf().keep("r", i == 0 ? "old" : "new"));
    }
    auto dirs = sf().kept_dirs();
    ASSERT_EQ(dirs.size(), 5u);
    EXPECT_EQ(dirs.front().filename().string(), "vorher-" + std::to_string(T0 + 1) + "-r");
    EXPECT_FALSE(sf().kept_for("old"));
}

TEST_F(StateFileTest, AccountsMatchTrimmedAndWithoutAsciiCase) {
    write("backups/vorher-100-a/state.json", "{}");
    write("backups/vorher-100-a/konto.txt", "  Max.Muster@Firma.DE \n");
    write("backups/vorher-200-b/konto.txt", "max.muster@firma.de");  // no state.json
    write("backups/vorher-090-c/state.json", "{}");
    write("backups/vorher-090-c/konto.txt", "MAX.MUSTER@FIRMA.DE");
    EXPECT_EQ(sf().kept_for("max.muster@firma.de"), 100u);
    EXPECT_EQ(sf().kept_of(" max.muster@firma.de ").size(), 2u);
    EXPECT_FALSE(sf().kept_for("other@firma.de"));
}

TEST_F(StateFileTest, ANewestFolderWhoseTimeDoesNotParseMeansNoKeptSnapshot) {
    write("backups/vorher-100-a/state.json", "{}");
    write("backups/vorher-100-a/konto.txt", "acc");
    write("backups/vorher-x1-a/state.json", "{}");
    write("backups/vorher-x1-a/konto.txt", "acc");
    EXPECT_TRUE(json_of(run("state_kept", json_args({{"account", "acc"}}))).is_null());
    EXPECT_EQ(json_of(run("state_restore_kept", json_args({{"account", "acc"}}))), false);
}

TEST_F(StateFileTest, RestoreWithoutKeptSnapshotWritesNoMarker) {
    LogTap log;
    EXPECT_EQ(json_of(run("state_restore_kept", json_args({{"account", "nobody"}}))), false);
    EXPECT_TRUE(json_of(run("state_kept", json_args({{"account", "nobody"}}))).is_null());
    EXPECT_FALSE(exists("wiederherstellen.txt"));
    EXPECT_TRUE(log.has("[zustand] Wiederherstellen angefordert: keine Sicherung"));
}

TEST_F(StateFileTest, ForgetDeletesTheAccountsKeptFoldersAndEveryRollingBackup) {
    LogTap log;
    for (auto name : {"vorher-1-a", "vorher-2-b"}) {
        write(std::string("backups/") + name + "/state.json", "{}");
        write(std::string("backups/") + name + "/konto.txt", "acc");
    }
    write("backups/vorher-3-c/state.json", "{}");
    write("backups/vorher-3-c/konto.txt", "someone else");
    for (auto name : {"state-1.json", "state-2.json", "state-3.json"}) write(std::string("backups/") + name, "{}");
    write("state.json", "{}");
    write("state.journal", "{\"seq\":1}\n");

    EXPECT_EQ(json_of(run("state_forget", json_args({{"account", "ACC"}}))), 5);
    EXPECT_TRUE(log.has("[zustand] Daten eines Kontos gelöscht: 5 Sicherungen"));
    EXPECT_TRUE(backup_names().empty());
    ASSERT_EQ(sf().kept_dirs().size(), 1u);
    EXPECT_EQ(sf().kept_dirs()[0].filename().string(), "vorher-3-c");
    EXPECT_TRUE(exists("state.json"));
    EXPECT_TRUE(exists("state.journal"));
}

}  // namespace
