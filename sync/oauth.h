// sync/oauth.h - the interactive OAuth 2 sign-in: authorization code with
// PKCE (S256) and a loopback redirect listener, run on the calling thread
// (a bridge worker) until the browser returns, the user cancels or the time
// runs out. The token side is sync/oauth_token.h, the providers' settings
// sync/oauth_config.h.
#pragma once

#include <functional>
#include <string>

#include "platform/loopback_listener.h"
#include "sync/oauth_config.h"
#include "sync/oauth_token.h"

namespace qv {

struct SignInOptions {
    int timeoutMs = 300000;  // the wait for the browser's redirect
    // Shows the authorization address; by default OpenUrlInBrowser. Called
    // once the listener is open; must not wait for the redirect.
    std::function<void(const std::string& url)> openUrl;
};

// Opens the listener on the loopback addresses, opens the authorization
// address, waits for the redirect that carries the state sent (compared in
// constant time) and exchanges its code. A request without a query (a site
// icon) gets the failure page and the wait goes on. Throws RpcFailure on
// every failure: no client id, no listener, no secure random numbers or
// digest, time-out, cancel, an error redirect (its error_description, else
// its error; "state mismatch" when its state is wrong or missing), a failed
// exchange.
OAuthToken AuthorizeInteractive(const OAuthConfig& config, const SignInOptions& options = {});

// Ends a waiting sign-in ("Cancelled") within about a second. Safe from any
// thread, at any time; with no sign-in waiting it has no effect, not even on
// the next one. A program shutting down (HttpShutdownRequested) ends the
// wait the same way.
void CancelSignIn();

// The decoded value (percent escapes, "+" as a space) of the first
// "name=value" part of the query whose name matches exactly; "" when none.
std::string GetQueryParam(const std::string& query, const std::string& name);

// The page the browser shows after the redirect, sent in one piece.
void SendOAuthResultPage(platform::LoopbackConnection& connection, bool success);

namespace testing {
// Replaces the source of the verifier's and the state's random bytes (a
// function like RandomBytes: "" on failure); nullptr restores RandomBytes.
void SetSignInRandomSource(std::function<std::string(std::size_t)> source);
}  // namespace testing

}  // namespace qv
