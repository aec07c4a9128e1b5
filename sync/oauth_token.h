// sync/oauth_token.h - OAuthToken and its life in an account: parsing a token
// answer, refreshing, storing (protected) in the account's config, and
// GetValidAccessToken, which every Google and Microsoft operation calls first.
//
// Tokens never appear in an error text: failures name the operation and the
// server's error code, never a token, code or verifier.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/records.h"
#include "sync/http_client.h"
#include "sync/oauth_config.h"

namespace qv {

struct OAuthToken {
    std::string accessToken;
    std::string refreshToken;  // "" when the answer carried none
    std::string idToken;
    int64_t expiresAt = 0;     // Unix seconds: now + expires_in (3600 when absent) - 60
};

// A 2xx answer that is a JSON object with a non-empty string "access_token"
// becomes a token; anything else throws RpcFailure through ThrowHttpError
// with the operation text (an answer's body is quoted only when it is a JSON
// error object, never for a 2xx answer).
OAuthToken ParseTokenResponse(const HttpResponse& response, const std::string& operation);

// POST to tokenUrl: client_id, grant_type=refresh_token, refresh_token, then
// client_secret when set, then scope for Microsoft.
HttpResponse RequestTokenRefresh(const OAuthConfig& config, const std::string& refreshToken);

// Writes "accessToken", "refreshToken" (only when the token has one), both
// protected, and "expiresAt" into the account's config; does not save it.
// Throws RpcFailure, leaving the config unchanged, when a token cannot be
// protected: a token is never stored empty or in plain text.
void StoreTokens(Account& account, const OAuthToken& token);

// The stored access token while now + 30 < expiresAt; otherwise refreshes,
// stores the new tokens (keeping the old refresh token when the answer has
// none), clears "needAttention" and saves the account. Without a stored
// refresh token, or when the refresh is refused (a 4xx other than 429, an
// unusable answer, a failure to store), marks the account "needAttention",
// saves it and throws. A transport failure, 429 or 5xx throws and leaves the
// account alone. Requires a JSON object config.
std::string GetValidAccessToken(Account& account, const OAuthConfig& config);

namespace testing {
// Replaces the clock of the token lifetimes (Unix seconds); nullptr restores
// the system clock.
void SetOAuthClock(std::function<int64_t()> now);
}  // namespace testing

}  // namespace qv
