// The interactive sign-in against the fake services, whose "browse" plays
// the browser: the authorization addresses, the code exchange and its S256
// check, the requests that do not end the wait, error redirects, state
// checks, cancel, time-out and refusals.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <thread>
#include <utility>
#include <vector>

#include "foundation/encoding.h"
#include "foundation/rpc_failure.h"
#include "oauth_fixture.h"

namespace qv {
namespace {

using nlohmann::json;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Splits a query or form body into decoded pairs, keeping their order and any duplicates. "a=1&b"
// gives (a, 1) and then (b, ""), because a part without "=" becomes a name with an empty value. An
// empty query gives one pair of empty strings.
Pairs SplitQuery(const std::string& query) {
    Pairs pairs;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        // The last part has no "&" after it. Without this line end + 1 would wrap round from npos
        // to 0 and the loop would start again from the beginning.
        if (end == std::string::npos) end = query.size();
        const std::string part = query.substr(start, end - start);
        const std::size_t eq = part.find('=');
        // The split comes before the decoding, so an escaped "&" or "=" inside a value cannot be
        // taken for a separator.
        pairs.emplace_back(UrlDecode(part.substr(0, eq)),
                           eq == std::string::npos ? "" : UrlDecode(part.substr(eq + 1)));
        start = end + 1;
    }
    return pairs;
}

// Keeps order and repeats, so comparing the result with a full list also catches an extra, doubled
// or moved parameter.
std::vector<std::string> Names(const Pairs& pairs) {
    std::vector<std::string> names;
    for (const auto& p : pairs) names.push_back(p.first);
    return names;
}

// Returns the first match. The marker for a missing name differs from "", so a parameter sent
// empty and one not sent give different failures.
std::string Value(const Pairs& pairs, const std::string& name) {
    for (const auto& p : pairs)
        if (p.first == name) return p.second;
    return "<absent>";
}

class SignInTest : public test::OAuthTest {};

TEST_F(SignInTest, GoogleAddressExchangeAndS256Check) {
    // A fixed clock makes the expiry checked at the end an exact number. The fixture's TearDown
    // puts the real one back.
    qv::testing::SetOAuthClock([] { return int64_t{1700000000}; });
    const test::SignInResult r = SignIn(GoogleOAuthConfig());
    ASSERT_TRUE(r.ok) << r.error;

    const std::string prefix = fake.BaseUrl() + "/o/oauth2/v2/auth?";
    // rfind with position 0 can match only at the start, so this is a "begins with" test. It also
    // guards the substr below, which relies on the prefix being there.
    ASSERT_EQ(r.url.rfind(prefix, 0), 0u) << r.url;
    const Pairs auth = SplitQuery(r.url.substr(prefix.size()));
    EXPECT_EQ(Names(auth), (std::vector<std::string>{
                               "client_id", "response_type", "redirect_uri", "scope", "state",
                               "code_challenge", "code_challenge_method", "access_type", "prompt"}));
    EXPECT_EQ(Value(auth, "client_id"), "test-google-client");
    EXPECT_EQ(Value(auth, "response_type"), "code");
    const std::string redirect = Value(auth, "redirect_uri");
    // Only the start and the final slash are compared, since the port between them is not known in
    // advance.
    EXPECT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_EQ(redirect.back(), '/');
    EXPECT_EQ(Value(auth, "scope"),
              "openid email profile https://www.googleapis.com/auth/calendar "
              "https://www.googleapis.com/auth/tasks");
    // Unpadded base64url carries 6 bits a character: 16 random bytes are 128 bits and need 22
    // characters, while the 32 bytes of a SHA-256 digest are 256 bits and need 43.
    EXPECT_EQ(Value(auth, "state").size(), 22u);
    EXPECT_EQ(Value(auth, "code_challenge").size(), 43u);
    EXPECT_EQ(Value(auth, "code_challenge_method"), "S256");
    EXPECT_EQ(Value(auth, "access_type"), "offline");
    EXPECT_EQ(Value(auth, "prompt"), "consent");
    EXPECT_NE(r.url.find("scope=openid%20email"), std::string::npos);  // %20, never "+"

    const json token = RequestsTo("/token");
    ASSERT_EQ(token.size(), 1u);
    EXPECT_EQ(token[0]["method"], "POST");
    EXPECT_NE(token[0]["headers"].dump().find(
                  R"(["Content-Type","application/x-www-form-urlencoded"])"),
              std::string::npos);
    const Pairs body = SplitQuery(token[0]["body"]);
    EXPECT_EQ(Names(body), (std::vector<std::string>{"client_id", "grant_type", "code",
                                                     "redirect_uri", "code_verifier",
                                                     "client_secret"}));
    EXPECT_EQ(Value(body, "grant_type"), "authorization_code");
    // The exchange has to repeat the redirect address of the authorization request exactly, port
    // included, or an OAuth server refuses the code.
    EXPECT_EQ(Value(body, "redirect_uri"), redirect);
    EXPECT_EQ(Value(body, "code_verifier").size(), 43u);
    EXPECT_EQ(Value(body, "client_secret"), "test-google-secret");

    // This is the fake's own record of the exchange. It shows that the server side matched the
    // verifier against the challenge and looked at the secret, which the request body alone cannot
    // show.
    const json exchange = fake.State("oauth")["exchanges"].at(0);
    EXPECT_EQ(exchange["pkce"], "S256");
    EXPECT_EQ(exchange["secretChecked"], true);
    EXPECT_EQ(exchange["ok"], true);

    EXPECT_EQ(r.token.accessToken.rfind("at-", 0), 0u);
    EXPECT_EQ(r.token.refreshToken.rfind("rt-", 0), 0u);
    EXPECT_FALSE(r.token.idToken.empty());
    // The answer's lifetime is 3600 seconds and 60 are taken off as a margin, so the stored expiry
    // is 1700003540.
    EXPECT_EQ(r.token.expiresAt, 1700000000 + 3600 - 60);
    EXPECT_NE(r.browse["page"].get<std::string>().find("Quorvanta account connected"),
              std::string::npos);
}

TEST_F(SignInTest, MicrosoftAddressUsesLocalhostTenantAndNoSecret) {
    Db::Instance().SetSetting("microsoftTenant", "contoso-tenant");
    const test::SignInResult r = SignIn(MicrosoftOAuthConfig());
    ASSERT_TRUE(r.ok) << r.error;

    const std::string prefix = fake.BaseUrl() + "/contoso-tenant/oauth2/v2.0/authorize?";
    ASSERT_EQ(r.url.rfind(prefix, 0), 0u) << r.url;
    const Pairs auth = SplitQuery(r.url.substr(prefix.size()));
    EXPECT_EQ(Names(auth), (std::vector<std::string>{
                               "client_id", "response_type", "redirect_uri", "scope", "state",
                               "code_challenge", "code_challenge_method", "prompt"}));
    EXPECT_EQ(Value(auth, "redirect_uri").rfind("http://localhost:", 0), 0u);
    EXPECT_EQ(Value(auth, "scope"),
              "offline_access openid email profile User.Read Calendars.ReadWrite Tasks.ReadWrite");
    EXPECT_EQ(Value(auth, "prompt"), "select_account");

    const json token = RequestsTo("/contoso-tenant/oauth2/v2.0/token");
    ASSERT_EQ(token.size(), 1u);
    EXPECT_EQ(Names(SplitQuery(token[0]["body"])),
              (std::vector<std::string>{"client_id", "grant_type", "code", "redirect_uri",
                                        "code_verifier"}));
    EXPECT_EQ(fake.State("oauth")["exchanges"].at(0)["pkce"], "S256");
}

// The fake browser visits both addresses before it follows the real redirect. Each visit gets an
// ordinary 200 answer with the failure page, yet the sign-in still succeeds, so a stray browser
// request must not use up the wait.
TEST_F(SignInTest, RequestsWithoutAQueryGetTheFailurePageAndTheWaitGoesOn) {
    const test::SignInResult r =
        SignIn(GoogleOAuthConfig(), {{"first", {"/favicon.ico", "/"}}});
    ASSERT_TRUE(r.ok) << r.error;
    // Without this check an empty list would let the loop below pass without testing anything.
    ASSERT_EQ(r.browse["first"].size(), 2u);
    for (const json& visit : r.browse["first"]) {
        EXPECT_EQ(visit["status"], 200);
        EXPECT_NE(visit["page"].get<std::string>().find("Account connection failed"),
                  std::string::npos);
    }
    EXPECT_EQ(r.browse["status"], 200);
}

// The state is checked before the error is read. With a forged or missing state the message is
// "state mismatch" and "planted text" is not shown; with the right state the description is
// preferred and the bare error code is the fallback.
TEST_F(SignInTest, FailedRedirectsEndTheSignInWithoutAnExchange) {
    const struct {
        const char* name;
        json browse;
        std::string error;
    } kCases[] = {
        {"error only", {{"error", "access_denied"}}, "Sign-in failed: access_denied"},
        {"error with description",
         {{"error", "access_denied"}, {"errorDescription", "The user declined"}},
         "Sign-in failed: The user declined"},
        {"code, other state", {{"state", "forged"}}, "Sign-in failed: state mismatch"},
        {"code, no state", {{"state", nullptr}}, "Sign-in failed: state mismatch"},
        {"error, other state",
         {{"error", "access_denied"}, {"errorDescription", "planted text"}, {"state", "forged"}},
         "Sign-in failed: state mismatch"},
        {"error, no state", {{"error", "access_denied"}, {"state", nullptr}},
         "Sign-in failed: state mismatch"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fake.Reset();
        const test::SignInResult r = SignIn(GoogleOAuthConfig(), c.browse);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(RequestsTo("/token").empty());
        EXPECT_NE(r.browse["page"].get<std::string>().find("Account connection failed"),
                  std::string::npos);
    }
}

// AuthorizeInteractive blocks its caller, so the cancel has to come from a second thread. The
// first call checks that a cancel with nobody waiting is not remembered, as the sign-in after it
// must succeed.
TEST_F(SignInTest, CancelFromAnotherThreadEndsTheWait) {
    CancelSignIn();  // with no sign-in waiting: no effect on the next one
    EXPECT_TRUE(SignIn(GoogleOAuthConfig()).ok);

    std::thread canceller;
    SignInOptions options;
    // The limit is far longer than the canceller's 200 ms delay, so the wait ends by the cancel
    // and not by a time-out.
    options.timeoutMs = 60000;
    options.openUrl = [&](const std::string&) {
        // The thread is started from the opener callback and sleeps first, which gives
        // AuthorizeInteractive time to return from the callback and begin waiting.
        canceller = std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            CancelSignIn();
        });
    };
    std::string error;
    try {
        AuthorizeInteractive(GoogleOAuthConfig(), options);
    } catch (const RpcFailure& e) {
        error = e.what();
    }
    canceller.join();
    EXPECT_EQ(error, "Sign-in failed: Cancelled");
}

TEST_F(SignInTest, NoRedirectTimesOut) {
    // Null means no browser is started at all; with "send" false the fake is called but delivers
    // no redirect. Both must end after the 1500 ms limit with the same message.
    for (const json& browse : {json(nullptr), json{{"send", false}}}) {
        SCOPED_TRACE(browse.dump());
        const test::SignInResult r = SignIn(GoogleOAuthConfig(), browse, 1500);
        EXPECT_EQ(r.error, "Sign-in failed: Timed out");
    }
}

// The address is recorded by the opener callback, so an empty r.url shows that the opener was not
// called.
TEST_F(SignInTest, NoClientIdRefusesBeforeAnyBrowser) {
    Db::Instance().SetSetting("googleClientId", "");
    const test::SignInResult r = SignIn(GoogleOAuthConfig());
    EXPECT_EQ(r.error, "The OAuth client ID is not set. Enter it when adding the account.");
    EXPECT_EQ(r.url, "");
}

TEST_F(SignInTest, RefusedExchangeNamesNoCodeVerifierOrToken) {
    const struct {
        const char* name;
        json fault;  // on the token endpoint; null for the fake's own refusal
        std::string prefix;
    } kCases[] = {
        {"invalid_grant", nullptr, "Getting token: HTTP 400 invalid_grant"},
        {"2xx without access_token",
         {{"status", 200}, {"body", {{"refresh_token", "rt-must-not-show"}}}},
         "Getting token: HTTP 200"},
        {"text body",
         {{"status", 400}, {"body", "access_token=at-must-not-show"}},
         "Getting token: HTTP 400"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fake.Reset();
        // A null fault lets the fake refuse the grant in its own way; otherwise the prepared
        // answer replaces the one from the token endpoint.
        if (c.fault.is_null()) fake.Call({{"cmd", "oauth"}, {"invalidGrant", 1}});
        else fake.Call({{"cmd", "fault"}, {"path", "^/token$"}, {"then", c.fault}});
        const test::SignInResult r = SignIn(GoogleOAuthConfig());
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.error.rfind(c.prefix, 0), 0u) << r.error;
        // The code and verifier are new for each sign-in, so they are taken from the request that
        // was sent and then searched for in the message. The planted tokens share the text
        // "must-not-show", so one search covers both.
        const Pairs sent = SplitQuery(RequestsTo("/token").at(0)["body"]);
        EXPECT_EQ(r.error.find(Value(sent, "code")), std::string::npos);
        EXPECT_EQ(r.error.find(Value(sent, "code_verifier")), std::string::npos);
        EXPECT_EQ(r.error.find("must-not-show"), std::string::npos);
    }
}

TEST_F(SignInTest, NoSecureRandomNumbersNoSignIn) {
    const struct {
        const char* name;
        // The source is asked for a number of bytes and returns them as a string; a result shorter
        // than asked counts as failure. The last case fails only the 16-byte request, the one for
        // the state, so a good verifier alone is not enough.
        std::function<std::string(std::size_t)> source;
    } kCases[] = {
        {"generator fails", [](std::size_t) { return std::string(); }},
        {"too few bytes", [](std::size_t n) { return std::string(n - 1, 'r'); }},
        {"fails for the state", [](std::size_t n) { return n == 16 ? "" : std::string(n, 'r'); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        qv::testing::SetSignInRandomSource(c.source);
        const test::SignInResult r = SignIn(GoogleOAuthConfig());
        // The source outlives the test and the fixture does not reset it, so it is put back before
        // the checks. SignIn turns exceptions into a result, so this line is reached on failure
        // too.
        qv::testing::SetSignInRandomSource(nullptr);
        EXPECT_EQ(r.error, "Sign-in failed: no secure random numbers");
        EXPECT_EQ(r.url, "");  // no browser was shown a predictable request
    }
}

// Being able to create an IPv6 socket does not prove that ::1 is configured, so the check also
// binds to it. The zeroed address leaves the port at 0, which lets the system choose a free one.
bool HasIpv6Loopback() {
    const int fd = socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

TEST_F(SignInTest, RedirectOnIpv6LoopbackIsHeard) {
    if (!HasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
    const test::SignInResult r = SignIn(GoogleOAuthConfig(), {{"host", "[::1]"}});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.browse["sent"].get<std::string>().rfind("http://[::1]:", 0), 0u);
}

}  // namespace
}  // namespace qv
