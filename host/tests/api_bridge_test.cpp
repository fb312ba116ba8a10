// The stdio bridge's pure parts: header encoding, its JSON-RPC errors, server-sent events and
// the one kind of address a token may go to.
#include <gtest/gtest.h>

#include "api/bridge.h"

namespace {

using namespace api::bridge;

// Text with inner blanks passes unchanged, while letters outside ASCII, a tab, or a blank at
// either end force encoding: " x" is the bytes 20 78, in base64 IHg=. A value that already looks
// encoded is encoded again so that it cannot be mistaken for one; the bare opening mark without
// its end stays plain.
TEST(ApiBridge, HeaderValuesOutsidePlainAsciiAreEncoded) {
    const std::pair<std::string, std::string> cases[] = {
        {"tools/call", "tools/call"},
        {"", ""},
        {"search files", "search files"},
        {"grüßen", "=?base64?Z3LDvMOfZW4=?="},
        {" x", "=?base64?IHg=?="},
        {"x ", "=?base64?eCA=?="},
        {"a\tb", "=?base64?YQli?="},
        {"=?base64?YQ==?=", "=?base64?PT9iYXNlNjQ/WVE9PT89?="},
        {"=?base64?", "=?base64?"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(header_value(in), out) << in;
}

TEST(ApiBridge, ErrorsAndEvents) {
    // The answers are compared as text, so the key order counts too. The id comes back in the type
    // it was given: number, null or string.
    EXPECT_EQ(rpc_error(1, "Token missing or revoked."),
              R"({"error":{"code":-32000,"message":"Token missing or revoked."},"id":1,"jsonrpc":"2.0"})");
    EXPECT_EQ(rpc_error(nullptr, "x"), R"({"error":{"code":-32000,"message":"x"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(rpc_error("a", "x"), R"({"error":{"code":-32000,"message":"x"},"id":"a","jsonrpc":"2.0"})");
    // One entry per data line that has content. The blank one gives none, nor do the event and
    // comment lines; the blank after the colon may be missing, and trailing blanks and the
    // carriage return are cut.
    EXPECT_EQ(from_sse("event: message\ndata: {\"a\":1}\n\ndata:   \ndata:{\"b\":2}  \r\n: comment\n"),
              (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}"}));
    EXPECT_TRUE(from_sse("").empty());
}

TEST(ApiBridge, TokensGoOnlyToThisComputer) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"http://127.0.0.1:47821", "http://127.0.0.1:47821"},
        {"http://127.0.0.1:47821///", "http://127.0.0.1:47821"},
        {"http://localhost:5000/", "http://localhost:5000"},
        {"HTTP://LOCALHOST:5000", "HTTP://LOCALHOST:5000"},
        {"http://[::1]:5000", "http://[::1]:5000"},
        {"http://127.0.0.1", "http://127.0.0.1"},
        {"https://127.0.0.1:47821", std::nullopt},
        {"http://u@127.0.0.1:47821", std::nullopt},
        {"http://u:p@127.0.0.1:47821", std::nullopt},
        {"http://127.0.0.2:47821", std::nullopt},
        {"http://127.0.0.1:47821/api", std::nullopt},
        {"http://127.0.0.1:47821?x", std::nullopt},
        {"http://127.0.0.1:47821#x", std::nullopt},
        {"http://127.0.0.1.evil.example:47821", std::nullopt},
        {"http://127.0.0.1:0", std::nullopt},
        {"http://127.0.0.1:+80", std::nullopt},
        {"http://127.0.0.1:99999", std::nullopt},
        {"http://[::1]x:5000", std::nullopt},
        {"ftp://127.0.0.1", std::nullopt},
        {"127.0.0.1:47821", std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(local_base(in), out) << in;
}

}  // namespace
