// sync/oauth.cpp - the interactive sign-in.
#include "sync/oauth.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "foundation/encoding.h"
#include "foundation/rpc_failure.h"
#include "foundation/translations.h"
#include "platform/crypto.h"
#include "sync/http_form.h"
#include "sync/open_url.h"

namespace qv {
namespace {

// Signs a user in through the browser and turns the result into tokens. AuthorizeInteractive opens
// a local listener, sends the browser to the provider with a hashed secret and a random state,
// waits in a loop for the redirect, and exchanges the received code together with the unhashed
// secret. This flag is shared with CancelSignIn and read on each turn of that loop. Random values
// come from RandomText, whose source sits behind a mutex so that it can be replaced.
std::atomic<bool> signInCancelled{false};

// Allocated once and not freed, so it stays usable while other static objects are destroyed at
// exit. RandomSlot does the same.
std::mutex& RandomMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::function<std::string(std::size_t)>& RandomSlot() {
    static auto* slot = new std::function<std::string(std::size_t)>;
    return *slot;
}

constexpr int kReadTimeoutMs = 5000;
constexpr std::size_t kRequestLimit = 65536;

[[noreturn]] void Fail(const std::string& error) {
    throw RpcFailure(TrFormat("err.signInFailed", "Sign-in failed: {error}", {{"error", error}}));
}

// Base64url of count random bytes; a failing generator fails the sign-in
// rather than go on with something predictable.
std::string RandomText(std::size_t count) {
    // The source is copied under the lock and called after its release, so a slow source does not
    // hold up SetSignInRandomSource.
    std::function<std::string(std::size_t)> source;
    {
        std::lock_guard lock(RandomMutex());
        source = RandomSlot();
    }
    const std::string bytes = source ? source(count) : RandomBytes(count);
    // A wrong length counts as failure too, whichever source gave it.
    if (bytes.size() != count) Fail(Tr("err.secureRandom", "no secure random numbers"));
    return Base64UrlEncode(bytes);
}

// Timing does not tell how much of a guessed state was right.
bool ConstantTimeEquals(const std::string& a, const std::string& b) {
    // The length is compared openly; after that the loop collects the differing bits of the whole
    // text and does not stop at the first mismatch.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The query of the request line's target: what follows its first "?".
std::string RequestQuery(const std::string& head) {
    // The target lies between the first two spaces: "GET /?code=a HTTP/1.1" gives the target
    // "/?code=a" and the result "code=a". A line without two spaces gives "".
    const std::size_t first = head.find(' ');
    if (first == std::string::npos) return {};
    const std::size_t second = head.find(' ', first + 1);
    if (second == std::string::npos) return {};
    const std::string target = head.substr(first + 1, second - first - 1);
    const std::size_t question = target.find('?');
    return question == std::string::npos ? std::string() : target.substr(question + 1);
}

}  // namespace

std::string GetQueryParam(const std::string& query, const std::string& name) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = query.find('&', start);
        // In the last part end is npos, and substr cuts the oversized count at the end of the
        // text.
        const std::string part = query.substr(start, end - start);
        const std::size_t eq = part.find('=');
        // Comparing the position of "=" with the length of the name makes the match exact. With
        // "a=1&code=x%20y" and "code", the first part has its "=" at 1, not 4, and is passed over;
        // the second matches and gives "x y". A part without "=" does not match.
        if (eq != std::string::npos && eq == name.size() && part.compare(0, eq, name) == 0)
            return UrlDecode(part.substr(eq + 1));
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

void SendOAuthResultPage(platform::LoopbackConnection& connection, bool success) {
    const std::string title = success ? Tr("oauth.successTitle", "Quorvanta account connected")
                                      : Tr("oauth.failTitle", "Account connection failed");
    const std::string message =
        Tr("oauth.returnToApp", "You can close this window and return to Quorvanta.");
    // Translated texts come from the page's table: escaped, never markup.
    const std::string page =
        "<!doctype html><html><head><meta charset='utf-8'><title>Quorvanta</title><style>"
        "body{font-family:'Segoe UI','Malgun Gothic',sans-serif;display:flex;height:90vh;"
        "align-items:center;justify-content:center;background:#f5f6fa}div{background:#fff;"
        "padding:40px 56px;border-radius:16px;box-shadow:0 8px 30px rgba(0,0,0,.08);"
        "text-align:center}</style></head><body><div><h2>" +
        XmlEscape(title) + "</h2><p>" + XmlEscape(message) + "</p></div></body></html>";
    // Content-Length counts bytes, which is what size() gives for the UTF-8 page; a count of
    // characters would cut translated text short.
    connection.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                    "Connection: close\r\nContent-Length: " +
                    std::to_string(page.size()) + "\r\n\r\n" + page);
}

void CancelSignIn() { signInCancelled.store(true); }

OAuthToken AuthorizeInteractive(const OAuthConfig& config, const SignInOptions& options) {
    if (config.clientId.empty())
        throw RpcFailure(Tr("err.oauthNoClientId",
                            "The OAuth client ID is not set. Enter it when adding the account."));
    // Cleared at the start, so a cancel left from an earlier time does not end this sign-in.
    signInCancelled.store(false);

    // Opened before the address is built, because the redirect has to name the port the listener
    // received.
    platform::LoopbackListener listener;
    if (!listener.Open(4)) throw RpcFailure(Tr("err.oauthPort", "Cannot open a local redirect port"));
    const std::string redirect = std::string("http://") +
                                 (config.isMicrosoft ? "localhost" : "127.0.0.1") + ":" +
                                 std::to_string(listener.Port()) + "/";

    // Thirty-two bytes make 43 characters of Base64url without padding, the shortest verifier PKCE
    // allows. The verifier stays here until the token request; the browser's address carries just
    // its hash.
    const std::string verifier = RandomText(32);
    const std::string digest = Sha256(verifier);
    if (digest.size() != 32) Fail(Tr("err.sha256", "no SHA-256 digest"));
    const std::string challenge = Base64UrlEncode(digest);
    const std::string state = RandomText(16);

    HttpHeaders query = {{"client_id", config.clientId},
                         {"response_type", "code"},
                         {"redirect_uri", redirect},
                         {"scope", config.scope},
                         {"state", state},
                         {"code_challenge", challenge},
                         {"code_challenge_method", "S256"}};
    query.insert(query.end(), config.extraParams.begin(), config.extraParams.end());
    const std::string authUrl = config.authUrl + "?" + FormEncode(query);
    if (options.openUrl) options.openUrl(authUrl);
    else OpenUrlInBrowser(Utf8ToWide(authUrl));

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
    std::string error, code;
    for (;;) {
        const auto now = Clock::now();
        // The checks run before each wait. When the time has run out and a cancel has come as
        // well, the later assignment wins and the sign-in reports the cancel.
        if (now >= deadline) error = Tr("err.timeout", "Timed out");
        if (signInCancelled.load() || HttpShutdownRequested())
            error = Tr("err.cancelled", "Cancelled");
        if (!error.empty()) break;

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // Waits are cut to one second so that a cancel is noticed soon: with 250 seconds left the
        // wait is 1000 ms. Less than a millisecond left rounds down to 0 and is raised to 1.
        platform::LoopbackConnection connection =
            listener.Accept(static_cast<int>(std::clamp<long long>(left.count(), 1, 1000)));
        if (!connection.IsOpen()) continue;
        const std::string received = RequestQuery(connection.ReadRequestHead(kReadTimeoutMs,
                                                                             kRequestLimit));
        if (received.empty()) {
            SendOAuthResultPage(connection, false);
            continue;
        }
        const bool stateMatches = ConstantTimeEquals(GetQueryParam(received, "state"), state);
        std::string got = GetQueryParam(received, "code");
        if (!got.empty()) {
            // A code that comes with another state is dropped, not exchanged, since it does not
            // answer this request. The error set here ends the loop at the top of its next turn.
            if (stateMatches) code = std::move(got);
            else error = "state mismatch";
        } else {
            // A query with neither a code nor an error, such as "x=1", leaves both texts empty, so
            // the browser gets the failure page and the wait goes on.
            error = GetQueryParam(received, "error_description");
            if (error.empty()) error = GetQueryParam(received, "error");
            // An error that does not carry our state may not be the browser's
            // answer at all: its text is not shown.
            if (!error.empty() && !stateMatches) error = "state mismatch";
        }
        SendOAuthResultPage(connection, !code.empty());
        connection.Close();
        if (!code.empty()) break;
    }
    // The port is no longer needed, so it is released before the token request, which may take a
    // while.
    listener.Close();
    if (code.empty()) Fail(error);

    // The redirect address must be the same text as in the authorization request, because the
    // server compares the two. The verifier lets it check the challenge it was given earlier.
    HttpHeaders form = {{"client_id", config.clientId},
                        {"grant_type", "authorization_code"},
                        {"code", code},
                        {"redirect_uri", redirect},
                        {"code_verifier", verifier}};
    if (!config.clientSecret.empty()) form.emplace_back("client_secret", config.clientSecret);
    HttpRequest request;
    request.method = "POST";
    request.url = config.tokenUrl;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = FormEncode(form);
    return ParseTokenResponse(HttpPerform(request), Tr("op.tokenIssue", "Getting token"));
}

namespace testing {

void SetSignInRandomSource(std::function<std::string(std::size_t)> source) {
    std::lock_guard lock(RandomMutex());
    RandomSlot() = std::move(source);
}

}  // namespace testing

}  // namespace qv
