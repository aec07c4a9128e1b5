// sync/oauth_token.cpp - token answers, refresh and storage.
#include "sync/oauth_token.h"

#include <ctime>
#include <mutex>

#include "foundation/db.h"
#include "foundation/rpc_failure.h"
#include "foundation/translations.h"
#include "platform/data_protection.h"
#include "sync/http_error.h"
#include "sync/http_form.h"

namespace qv {
namespace {

using nlohmann::json;

// Turns token answers into OAuthToken values, keeps them sealed in the account's config, and
// renews the access token when it runs out. GetValidAccessToken is the path through it: it returns
// the stored token while that is fresh, else calls RequestTokenRefresh, ParseTokenResponse and
// StoreTokens in turn and saves the account. Expiry is judged by Now, which a replaceable clock
// behind this mutex can drive.
std::mutex& ClockMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::function<int64_t()>& ClockSlot() {
    static auto* slot = new std::function<int64_t()>;
    return *slot;
}

int64_t Now() {
    std::function<int64_t()> clock;
    {
        std::lock_guard lock(ClockMutex());
        clock = ClockSlot();
    }
    return clock ? clock() : static_cast<int64_t>(std::time(nullptr));
}

// The answer as ThrowHttpError may quote it. Token endpoints answer errors
// as JSON objects; any other body, and any body of a 2xx answer, could carry
// a token or a code, so it is left out.
[[noreturn]] void ThrowTokenError(const std::string& operation, const HttpResponse& response,
                                  const json& body) {
    HttpResponse quoted = response;
    if (response.IsSuccess() || !body.is_object()) quoted.body.clear();
    ThrowHttpError(operation, quoted);
}

// A missing or unusable lifetime counts as one hour. The text "3599" gives 3599, while "3599s"
// stops at the "s" and gives 3600.
int64_t ExpiresIn(const json& body) {
    const auto it = body.find("expires_in");
    if (it == body.end()) return 3600;
    if (it->is_number()) return it->get<int64_t>();
    if (it->is_string()) {
        // Some servers send the number as text.
        const std::string& text = it->get_ref<const std::string&>();
        char* end = nullptr;
        const long long value = std::strtoll(text.c_str(), &end, 10);
        if (!text.empty() && end && *end == '\0') return value;
    }
    return 3600;
}

std::string StringMember(const json& object, const char* name) {
    // json::value would throw when the member has another type, such as null; here that reads as
    // missing.
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void SaveStatus(Account& account, const char* status) noexcept {
    try {
        account.status = status;
        Db::Instance().SaveAccount(account);
    } catch (...) {
        // The refusal the caller rethrows says more than a failed save would.
    }
}

}  // namespace

OAuthToken ParseTokenResponse(const HttpResponse& response, const std::string& operation) {
    // With exceptions off, a body that is not JSON gives a discarded value, for which is_object()
    // is false, so the checks below cover it.
    const json body = json::parse(response.body, nullptr, false);
    if (!response.IsSuccess()) ThrowTokenError(operation, response, body);
    OAuthToken token;
    if (body.is_object()) token.accessToken = StringMember(body, "access_token");
    // A success status without an access token is still a failure.
    if (token.accessToken.empty()) ThrowTokenError(operation, response, body);
    token.refreshToken = StringMember(body, "refresh_token");
    token.idToken = StringMember(body, "id_token");
    // Sixty seconds are taken off as a margin. With 3600 received at time 1000, expiresAt is 4540,
    // and GetValidAccessToken, which wants 30 more, stops using the token at 4510.
    token.expiresAt = Now() + ExpiresIn(body) - 60;
    return token;
}

// Returns the answer unjudged, so that the caller can tell a passing trouble from a refusal before
// parsing it.
HttpResponse RequestTokenRefresh(const OAuthConfig& config, const std::string& refreshToken) {
    HttpHeaders form = {{"client_id", config.clientId},
                        {"grant_type", "refresh_token"},
                        {"refresh_token", refreshToken}};
    if (!config.clientSecret.empty()) form.emplace_back("client_secret", config.clientSecret);
    if (config.isMicrosoft) form.emplace_back("scope", config.scope);
    HttpRequest request;
    request.method = "POST";
    request.url = config.tokenUrl;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = FormEncode(form);
    return HttpPerform(request);
}

// Changes the account in memory; saving it is left to the caller.
void StoreTokens(Account& account, const OAuthToken& token) {
    const auto protect = [](const std::string& plain) {
        std::string sealed = plain.empty() ? std::string() : DpapiProtect(plain);
        if (sealed.empty())
            throw RpcFailure(Tr("err.tokenProtect", "Cannot protect the sign-in token"));
        return sealed;
    };
    // Both tokens are sealed before the config is touched, so a failure to seal leaves the old
    // pair whole.
    const std::string access = protect(token.accessToken);
    const std::string refresh = token.refreshToken.empty() ? std::string()
                                                           : protect(token.refreshToken);
    if (!account.config.is_object()) account.config = json::object();
    account.config["accessToken"] = access;
    // An answer without a new refresh token must not wipe the stored one.
    if (!refresh.empty()) account.config["refreshToken"] = refresh;
    account.config["expiresAt"] = token.expiresAt;
}

std::string GetValidAccessToken(Account& account, const OAuthConfig& config) {
    const std::string access = DpapiUnprotect(account.config.value("accessToken", std::string()));
    const int64_t expiresAt = account.config.value("expiresAt", int64_t{0});
    if (!access.empty() && Now() + 30 < expiresAt) return access;

    const std::string refresh = DpapiUnprotect(account.config.value("refreshToken", std::string()));
    if (refresh.empty()) {
        account.status = "needAttention";
        Db::Instance().SaveAccount(account);
        throw RpcFailure(Tr("err.signInAgain", "You need to sign in again"));
    }

    const std::string operation = Tr("op.tokenRefresh", "Refreshing token");
    const HttpResponse response = RequestTokenRefresh(config, refresh);
    // Not the user's doing: the network, a busy server or a rate limit.
    if (!response.error.empty() || response.status == 0 || response.status >= 500 ||
        response.status == 429) {
        // This leaves ahead of the try block, so the account's status stays as it was and the
        // stored refresh token can be tried again later.
        ThrowTokenError(operation, response, json::parse(response.body, nullptr, false));
    }
    try {
        OAuthToken token = ParseTokenResponse(response, operation);
        // A server may leave the refresh token out when it has not changed, so the old one is
        // carried on in the returned set.
        if (token.refreshToken.empty()) token.refreshToken = refresh;
        StoreTokens(account, token);
        // Just this status is cleared by a successful refresh; another one has a different cause
        // and stays.
        if (account.status == "needAttention") account.status.clear();
        Db::Instance().SaveAccount(account);
        return token.accessToken;
    } catch (const std::exception&) {
        // Reached by a refusal of the refresh token, but also when sealing or saving the new
        // tokens fails. The bare throw passes the first exception on unchanged.
        SaveStatus(account, "needAttention");
        throw;
    }
}

namespace testing {

// An empty function brings back the system clock; the change takes effect at the next call of Now.
void SetOAuthClock(std::function<int64_t()> now) {
    std::lock_guard lock(ClockMutex());
    ClockSlot() = std::move(now);
}

}  // namespace testing

}  // namespace qv
