// The protocol pieces: how identity-platform errors are sorted into kinds, percent-encoding,
// granted scopes, the account read from an ID token, the consent address and the sign-in log.
#include <gtest/gtest.h>

#include "fsops/fsops.h"

#include "auth/auth.h"
#include "auth/log.h"
#include "auth/oauth.h"
#include "scratch_dir.h"

namespace {

using namespace auth::oauth;

// The code gives a default kind and a number in the description can override it: `invalid_grant`
// alone means interaction_required, but with AADSTS65001 it becomes admin_consent_required. When
// AADSTS65004 and AADSTS65001 both appear, the decline wins. Codes are compared with their case,
// so `ACCESS_DENIED` falls to `other`.
TEST(AuthOauth, SortsPlatformErrorsIntoKinds) {
    struct Case { const char* code; const char* description; Kind kind; const char* display; };
    const Case cases[] = {
        {"invalid_grant", "AADSTS700082: expired", Kind::interaction_required, "interaction_required: invalid_grant: AADSTS700082: expired"},
        {"invalid_grant", "AADSTS65001: not consented", Kind::admin_consent_required, nullptr},
        {"invalid_request", "AADSTS65004 and AADSTS65001", Kind::consent_declined, nullptr},
        {"access_denied", "", Kind::consent_declined, "consent_declined: access_denied"},
        {"ACCESS_DENIED", "", Kind::other, "ACCESS_DENIED"},
        {"server_error", "needs admin approval for consent", Kind::admin_consent_required, nullptr},
        {"consent_required", "", Kind::admin_consent_required, nullptr},
        {"login_required", "x", Kind::interaction_required, nullptr},
        {"error", "<html>bad gateway</html>", Kind::other, "error: <html>bad gateway</html>"},
    };
    for (const auto& c : cases) {
        auto e = AuthError::from_entra(c.code, c.description);
        EXPECT_EQ(e.kind, c.kind) << c.code << " " << c.description;
        // A null `display` leaves the text unchecked for that row. The rows that have one show
        // that `other` gets no kind prefix and that an empty description adds no trailing colon.
        if (c.display) EXPECT_EQ(e.display(), c.display);
    }
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((AuthError{Kind::cancelled, "Sign-in cancelled"}).display(), "cancelled: Sign-in cancelled");
}

TEST(AuthOauth, PercentEncodingAndQueries) {
    // A space becomes `%20`, not `+`, and the two UTF-8 bytes of the umlaut are encoded one by
    // one.
    EXPECT_EQ(enc("a b/\xC3\xBC-._~"), "a%20b%2F%C3%BC-._~");
    // Decoding also takes `+` as a space and lower-case hex digits. A malformed `%zz` and a
    // cut-off `%4` stay as they are instead of failing the whole text.
    EXPECT_EQ(dec("a+b%2fc%41%zz%4"), "a b/cA%zz%4");
    EXPECT_EQ(dec("%C3%BC"), "\xC3\xBC");
    // A lone 0xFF byte is not valid UTF-8, so it comes back as U+FFFD, the three bytes EF BF BD.
    EXPECT_EQ(dec("%FF"), "\xEF\xBF\xBD");
    // The empty piece between the two `&` and the piece without `=` are skipped, and the later
    // `code` replaces the earlier one.
    auto q = parse_query("code=abc&&state=x%20y+z&state2&code=def");
    EXPECT_EQ(q.at("code"), "def");
    EXPECT_EQ(q.at("state"), "x y z");
    EXPECT_FALSE(q.count("state2"));
    EXPECT_EQ(url_with("https://h/p", {{"a", "1 2"}, {"redirect_uri", "http://localhost:5"}}),
              "https://h/p?a=1%202&redirect_uri=http%3A%2F%2Flocalhost%3A5");
}

TEST(AuthOauth, GrantedScopesAreShortNames) {
    EXPECT_EQ(granted("openid profile User.Read offline_access"), std::vector<std::string>{"User.Read"});
    // The double space must not yield an empty scope, and the Graph prefix is stripped repeatedly:
    // the last entry carries it twice and still ends as `Chat.ReadWrite`.
    EXPECT_EQ(granted("https://graph.microsoft.com/Mail.Send  email https://graph.microsoft.com/https://graph.microsoft.com/Chat.ReadWrite"),
              (std::vector<std::string>{"Mail.Send", "Chat.ReadWrite"}));
    EXPECT_TRUE(granted("").empty());
    EXPECT_EQ(scope_text({}), "openid profile offline_access");
}

// Joins three dot-separated parts as in a JWT. Only the middle one carries data for these tests;
// `pad` appends `==` to check that padded base64url is read as well.
std::string id_token(const std::string& claims, bool pad = false) {
    std::string p = base64url(claims);
    if (pad) p += "==";
    return base64url("{}") + "." + p + ".sig";
}

TEST(AuthOauth, AccountFromTheIdToken) {
    TokenResponse r;
    r.scope = "openid User.Read";
    EXPECT_EQ(std::get<AuthError>(account_from(r)).display(), "No ID token");
    r.id_token = "nodots";
    EXPECT_EQ(std::get<AuthError>(account_from(r)).message, "ID-Token unlesbar");
    // The empty `preferred_username` is passed over and `email` is taken before `upn`. The number
    // among the `wids` is dropped without losing the roles around it.
    r.id_token = id_token(R"({"name":"A","preferred_username":"","email":"a@x.example","upn":"u@x","tid":"T","oid":"O","wids":["r1",5,"r2"]})", true);
    auto a = std::get<Account>(account_from(r));
    EXPECT_EQ(a.email, "a@x.example");
    EXPECT_EQ(a.directoryRoles, (std::vector<std::string>{"r1", "r2"}));
    EXPECT_EQ(a.scopes, std::vector<std::string>{"User.Read"});
    // With neither `preferred_username` nor `email`, the address comes from `upn`, and a missing
    // `name` becomes an empty text. The first part is no encoded object here, which does not
    // matter to the result.
    r.id_token = "h." + base64url(R"({"upn":"u@x","tid":"T","oid":"O","wids":[]})");
    a = std::get<Account>(account_from(r));
    EXPECT_EQ(a.email, "u@x");
    EXPECT_EQ(a.name, "");
    // An empty `wids` array gives a list that is present but empty, which differs from no list at
    // all. The assertion also guards the dereference that follows.
    ASSERT_TRUE(a.directoryRoles);
    EXPECT_TRUE(a.directoryRoles->empty());

    // The account files: keys in order, roles left out when there are none, strict reading.
    a.directoryRoles.reset();
    EXPECT_EQ(to_json(a).dump(), R"({"name":"","email":"u@x","tenantId":"T","userId":"O","scopes":["User.Read"]})");
    // A null `directoryRoles` is accepted, whereas the next two texts fail for a missing `scopes`
    // and for a repeated `name`.
    EXPECT_TRUE(account_from_text(R"({"name":"","email":"","tenantId":"t","userId":"u","scopes":[],"directoryRoles":null})"));
    EXPECT_FALSE(account_from_text(R"({"name":"","email":"","tenantId":"t","userId":"u"})"));
    EXPECT_FALSE(account_from_text(R"({"name":"","name":"","email":"","tenantId":"t","userId":"u","scopes":[]})"));
    // Both ids are compared without regard to case.
    EXPECT_TRUE(auth::same_account(Account{.tenantId = "AbC", .userId = "x"}, Account{.tenantId = "abc", .userId = "X"}));
}

TEST(AuthOauth, TokenAnswersAreReadStrictly) {
    auto bad = parse_token_response(R"({"token_type":"Bearer"})");
    EXPECT_EQ(std::get<std::string>(bad), "missing field `access_token`");
    // A null `refresh_token` reads as absent, and this answer passes without a `token_type`.
    auto good = std::get<TokenResponse>(parse_token_response(R"({"access_token":"a","refresh_token":null,"expires_in":5})"));
    EXPECT_EQ(good.expires_in, 5u);
    EXPECT_FALSE(good.refresh_token);
}

TEST(AuthOauth, RandomTextsAndTheConsentAddress) {
    // The argument counts random bytes, not characters: 48 bytes are 384 bits, or 64 base64url
    // characters of 6 bits. 16 bytes are 128 bits and need 22 characters without padding.
    EXPECT_EQ(random_string(48).size(), 64u);
    EXPECT_EQ(random_string(16).size(), 22u);
    EXPECT_NE(random_string(16), random_string(16));
    // RFC 7636 appendix B.
    EXPECT_EQ(challenge_of("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    auth::config::AuthConfig c;
    c.authorityHost = "https://login.example.org//";
    c.clientId = "11111111-2222-3333-4444-555555555555";
    // Both trailing slashes of the host are removed before the path is joined. With no tenant
    // given or configured, the path uses `organizations`.
    EXPECT_EQ(admin_consent_url(c, std::nullopt, "http://localhost:7", "s"),
              "https://login.example.org/organizations/v2.0/adminconsent?client_id=11111111-2222-3333-4444-555555555555"
              "&scope=https%3A%2F%2Fgraph.microsoft.com%2F.default&redirect_uri=http%3A%2F%2Flocalhost%3A7&state=s");
    // `consumers` is not used as the tenant here; the address falls back to `organizations`.
    EXPECT_NE(admin_consent_url(c, std::string("consumers"), "r", "s").find("/organizations/"), std::string::npos);
    c.tenantId = "7f4c3b2a-1d9e-4c8b-a6f5-0e1d2c3b4a59";
    EXPECT_NE(admin_consent_url(c, std::nullopt, "r", "s").find("/7f4c3b2a-1d9e-4c8b-a6f5-0e1d2c3b4a59/v2.0/"), std::string::npos);
}

TEST(AuthLog, KeepsTheNewest200ScrubbedLines) {
    testing_support::ScratchDir dir;
    const std::string token(300, 'A');
    // The folder `sub` does not exist yet, so `append` has to create it.
    auth::log::append(dir.path() / "sub", "token", "Bearer " + token + "\nnext anna@contoso.example");
    auto text = *fsops::read_text(dir / "sub" / "auth.log");
    // The first 20 characters are left out of the comparison. The line break inside the message
    // has become a space, keeping one entry on one line, and the long token is replaced by an
    // ellipsis in brackets while the mail address stays.
    EXPECT_EQ(text.substr(20), " [token] Bearer [\xE2\x80\xA6] next anna@contoso.example\n");
    // 205 entries against a limit of 200 drop numbers 0 to 4, so 5 is the oldest kept and 204 the
    // newest. The searches include the line end so that a longer number cannot match.
    for (int i = 0; i < 205; ++i) auth::log::append(dir.path(), "login", "Zeile " + std::to_string(i));
    text = *fsops::read_text(dir / "auth.log");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200);
    EXPECT_NE(text.find("Zeile 204\n"), std::string::npos);
    EXPECT_EQ(text.find("Zeile 4\n"), std::string::npos);
    EXPECT_NE(text.find("Zeile 5\n"), std::string::npos);
    // A file that is not UTF-8 starts anew.
    { std::ofstream(dir / "auth.log") << "\xFF\xFE broken\n"; }
    auth::log::append(dir.path(), "login", "neu");
    text = *fsops::read_text(dir / "auth.log");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

}  // namespace
