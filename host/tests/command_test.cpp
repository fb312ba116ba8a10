/*
 * Pins how a command reads its input: typed JSON arguments, records, raw bodies, headers and
 * percent-encoded paths. Each test builds a request, wraps it in a call object and compares either
 * the value taken or the exact error text. The texts are compared whole, so a change of wording in
 * the conversion code shows up here. Argument errors name the command and the key, while
 * percent-decoding errors are worded in the current language.
 */
#include <gtest/gtest.h>

#include "i18n.h"
#include "lib/command.h"

namespace {

cmd::Request json_request(std::string name, cmd::Json payload) {
    cmd::Request r;
    r.name = std::move(name);
    r.payload = std::move(payload);
    r.window = "main";
    return r;
}

// Takes `key` as T from `payload` and answers the error text, or "" when it was taken.
template <class T>
std::string take(const cmd::Json& payload, const char* key = "v") {
    // The command name is fixed because it becomes part of every error text that the callers
    // compare.
    auto r = json_request("files_read_range", payload);
    cmd::Call call(r);
    try {
        (void)call.arg<T>(key);
        return "";
    } catch (const cmd::ArgError& e) {
        return e.what();
    }
}

// The start of the error text for the command and default key that `take` uses; the tables below
// append only the reason.
const std::string P = "invalid args `v` for command `files_read_range`: ";

TEST(Arguments, StrictConversionTable) {
    struct Case {
        const char* json;
        // A plain function pointer is enough because the lambdas below capture nothing, and it
        // lets one table mix target types.
        std::string (*take)(const cmd::Json&, const char*);
        std::string error;  // "" when accepted
    };
    using J = const cmd::Json&;
    auto s = [](J j, const char* k) { return take<std::string>(j, k); };
    auto b = [](J j, const char* k) { return take<bool>(j, k); };
    auto u16 = [](J j, const char* k) { return take<std::uint16_t>(j, k); };
    auto u32 = [](J j, const char* k) { return take<std::uint32_t>(j, k); };
    auto u64 = [](J j, const char* k) { return take<std::uint64_t>(j, k); };
    auto i32 = [](J j, const char* k) { return take<std::int32_t>(j, k); };
    auto sz = [](J j, const char* k) { return take<std::size_t>(j, k); };
    auto list = [](J j, const char* k) { return take<std::vector<std::string>>(j, k); };
    // A wrong kind of value is an "invalid type", while a number of the right kind that doesn't
    // fit is an "invalid value". For u64, 2.0 is accepted as a whole number, 1.5 is a type error
    // and 1e30 a value error. std::size_t reports itself as u64, and a bad list element is
    // reported under the key of the list, without its position.
    const Case cases[] = {
        {R"({"v":"x"})", s, ""},
        {R"({"v":5})", s, P + "invalid type: integer `5`, expected a string"},
        {R"({"v":null})", s, P + "invalid type: null, expected a string"},
        {R"({"v":true})", s, P + "invalid type: boolean `true`, expected a string"},
        {R"({"v":[]})", s, P + "invalid type: sequence, expected a string"},
        {R"({"v":true})", b, ""},
        {R"({"v":"true"})", b, P + "invalid type: string \"true\", expected a boolean"},
        {R"({"v":1})", b, P + "invalid type: integer `1`, expected a boolean"},
        {R"({"v":65535})", u16, ""},
        {R"({"v":70000})", u16, P + "invalid value: integer `70000`, expected u16"},
        {R"({"v":4294967295})", u32, ""},
        {R"({"v":4294967296})", u32, P + "invalid value: integer `4294967296`, expected u32"},
        {R"({"v":18446744073709551615})", u64, ""},
        {R"({"v":-1})", u64, P + "invalid value: integer `-1`, expected u64"},
        {R"({"v":"5"})", u64, P + "invalid type: string \"5\", expected u64"},
        {R"({"v":1.5})", u64, P + "invalid type: floating point `1.5`, expected u64"},
        {R"({"v":2.0})", u64, ""},
        {R"({"v":1e30})", u64, P + "invalid value: floating point `1e+30`, expected u64"},
        {R"({"v":-2147483648})", i32, ""},
        {R"({"v":2147483648})", i32, P + "invalid value: integer `2147483648`, expected i32"},
        {R"({"v":-2147483649})", i32, P + "invalid value: integer `-2147483649`, expected i32"},
        {R"({"v":-1})", sz, P + "invalid value: integer `-1`, expected u64"},
        {R"({"v":["a","b"]})", list, ""},
        {R"({"v":["a",1]})", list, P + "invalid type: integer `1`, expected a string"},
        {R"({"v":"a"})", list, P + "invalid type: string \"a\", expected a sequence"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.take(cmd::Json::parse(c.json), "v"), c.error) << c.json;
}

TEST(Arguments, MissingKeyTextsAndCamelCaseOnly) {
    const std::string missing =
        "invalid args `rootId` for command `files_index_list`: command files_index_list missing "
        "required key rootId";
    // The first payload has the key in the wrong case, and the last three aren't objects at all.
    // All of them count as a missing key, not as a wrong type.
    for (const char* payload : {R"({"rootid":"r"})", "{}", "[]", "null", "7"}) {
        auto r = json_request("files_index_list", cmd::Json::parse(payload));
        cmd::Call call(r);
        try {
            call.arg<std::string>("rootId");
            // Reached only if the argument was taken after all; without it a call that doesn't
            // throw would pass unnoticed.
            ADD_FAILURE() << payload;
        } catch (const cmd::ArgError& e) {
            EXPECT_EQ(e.what(), missing) << payload;
        }
    }
}

TEST(Arguments, OptionalMissingAndNullAreAbsentButWrongTypeFails) {
    // `rel` is null, `limit` is missing and `desc` is a string where a boolean is wanted. The
    // first two read as absent, but optional doesn't mean lenient, so the third throws.
    auto r = json_request("files_index_list", cmd::Json::parse(R"({"rel":null,"desc":"yes"})"));
    cmd::Call call(r);
    EXPECT_EQ(call.opt<std::string>("rel"), std::nullopt);
    EXPECT_EQ(call.opt<std::size_t>("limit"), std::nullopt);
    EXPECT_THROW(call.opt<bool>("desc"), cmd::ArgError);
}

TEST(Arguments, BytesPayloadForAJsonArgument) {
    cmd::Request r;
    r.name = "set_locale";
    r.payload = cmd::Bytes{'e', 'n'};
    cmd::Call call(r);
    // An optional argument fails just like a required one: a bytes payload has no keys, and
    // answering "absent" would hide that the caller sent the wrong form.
    for (bool optional : {false, true}) {
        try {
            if (optional)
                call.opt<std::string>("lang");
            else
                call.arg<std::string>("lang");
            ADD_FAILURE();
        } catch (const cmd::ArgError& e) {
            EXPECT_STREQ(e.what(),
                         "invalid args `lang` for command `set_locale`: command set_locale expected a "
                         "value for key lang but the IPC call used a bytes payload");
        }
    }
}

struct Rec {
    std::string name;
    std::optional<std::uint32_t> size;
};
// The JSON library finds this function by argument-dependent lookup, so it has to stay in the same
// namespace as `Rec`.
void from_json(const cmd::Json& j, Rec& r) {
    r.name = cmd::field<std::string>(j, "name");
    r.size = cmd::opt_field<std::uint32_t>(j, "size");
}

TEST(Arguments, RecordsConvertMemberByMember) {
    // The unknown member `other` is ignored, and a null `size` leaves the optional empty.
    auto ok = take<Rec>(cmd::Json::parse(R"({"v":{"name":"a","size":null,"other":1}})"));
    EXPECT_EQ(ok, "");
    EXPECT_EQ(take<Rec>(cmd::Json::parse(R"({"v":{"size":3}})")), P + "missing field `name`");
    // The prefix names the outer key `v`, not the member `size` that holds the bad number.
    EXPECT_EQ(take<Rec>(cmd::Json::parse(R"({"v":{"name":"a","size":-3}})")),
              P + "invalid value: integer `-3`, expected u32");
    // A value that isn't an object is refused as such, before any talk of a missing `name`.
    EXPECT_EQ(take<Rec>(cmd::Json::parse(R"({"v":"a"})")), P + "invalid type: string \"a\", expected a map");
}

TEST(RawBody, ThreeFormsAndUnusablePayloads) {
    struct Case {
        std::variant<cmd::Json, cmd::Bytes> payload;
        // nullopt stands for a payload that can't serve as a body; an empty vector is a valid body
        // of no bytes.
        std::optional<cmd::Bytes> bytes;
    };
    // A body may come as raw bytes, as an array of integers from 0 to 255, or as an object whose
    // `text` string is taken as UTF-8, so "hé" gives the three bytes 68 C3 A9. One element that is
    // out of range, fractional or a string makes the whole array unusable, and a bare string is no
    // body either.
    const Case cases[] = {
        {cmd::Bytes{0, 255, 7}, cmd::Bytes{0, 255, 7}},
        {cmd::Bytes{}, cmd::Bytes{}},
        {cmd::Json::parse("[0,255,7]"), cmd::Bytes{0, 255, 7}},
        {cmd::Json::parse("[]"), cmd::Bytes{}},
        {cmd::Json::parse("[1,256]"), std::nullopt},
        {cmd::Json::parse("[1,-1]"), std::nullopt},
        {cmd::Json::parse("[1,\"2\"]"), std::nullopt},
        {cmd::Json::parse("[1.5]"), std::nullopt},
        {cmd::Json::parse(R"({"text":"hé"})"), cmd::Bytes{'h', 0xC3, 0xA9}},
        {cmd::Json::parse(R"({"text":5})"), std::nullopt},
        {cmd::Json::parse(R"({"body":"x"})"), std::nullopt},
        {cmd::Json::parse("null"), std::nullopt},
        {cmd::Json::parse("5"), std::nullopt},
        {cmd::Json::parse("\"abc\""), std::nullopt},
    };
    for (const auto& c : cases) {
        cmd::Request r;
        r.name = "state_append";
        r.payload = c.payload;
        cmd::Call call(r);
        EXPECT_EQ(call.body_bytes(), c.bytes);
    }
}

TEST(RawBody, HeadersOnlyWhenVisibleAscii) {
    cmd::Request r;
    r.name = "files_write";
    r.payload = cmd::Bytes{};
    // Spaces and tabs pass, but a byte above ASCII or a line break makes the whole value
    // unreadable. It then reads as nullopt, the same as a header that was never sent, so a caller
    // can't tell the two apart. Names outside ASCII therefore have to travel percent-encoded.
    r.headers = {{"x-drovanta-path", "%2Fhome%2Fa b\tc"},
                 {"x-drovanta-name", "caf\xC3\xA9"},
                 {"x-drovanta-seq", "line\nbreak"}};
    cmd::Call call(r);
    EXPECT_EQ(call.header("x-drovanta-path"), "%2Fhome%2Fa b\tc");
    EXPECT_EQ(call.header("x-drovanta-name"), std::nullopt);
    EXPECT_EQ(call.header("x-drovanta-seq"), std::nullopt);
    EXPECT_EQ(call.header("x-drovanta-new"), std::nullopt);
}

TEST(PercentDecode, BytesErrorsAndLanguage) {
    i18n::set_locale("en");
    // Hex digits count in either case, as `%2F` and `%2f` show.
    EXPECT_EQ(cmd::percent_decode("%2Fhome%2fa%20b"), "/home/a b");
    // A plus sign stays a plus sign; this isn't form decoding, where it would turn into a space.
    EXPECT_EQ(cmd::percent_decode("caf%C3%A9+x"), "caf\xC3\xA9+x");
    EXPECT_EQ(cmd::percent_decode(""), "");
    struct Bad {
        const char* in;
        const char* en;
        const char* de;
    };
    // The first three break the escape itself: no digits, one digit, or letters that aren't hex.
    // The last two decode to bytes that aren't UTF-8: C3 announces a second byte that never comes,
    // and ED A0 80 would be the surrogate U+D800, which UTF-8 excludes.
    const Bad bad[] = {
        {"a%", "Invalid path.", "Ungültiger Pfad."},
        {"a%2", "Invalid path.", "Ungültiger Pfad."},
        {"%zz", "Invalid path.", "Ungültiger Pfad."},
        {"%C3", "Path isn't valid UTF-8.", "Pfad ist kein gültiges UTF-8."},
        {"%ED%A0%80", "Path isn't valid UTF-8.", "Pfad ist kein gültiges UTF-8."},
    };
    for (const auto& b : bad) {
        for (bool en : {true, false}) {
            // The language is set before the call because the text of the exception is expected in
            // the one current at that moment. The loop ends on German, so a later test that
            // compares texts must set its own language.
            i18n::set_locale(en ? "en" : "de");
            try {
                cmd::percent_decode(b.in);
                ADD_FAILURE() << b.in;
            } catch (const cmd::Failure& e) {
                EXPECT_STREQ(e.what(), en ? b.en : b.de) << b.in;
            }
        }
    }
}

}  // namespace
