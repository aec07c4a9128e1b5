// app/sharing_methods.cpp - the calendar sharing methods.
#include "app/sharing_methods.h"

#include <memory>
#include <mutex>
#include <optional>

#include "app/app_controller.h"
#include "app/data_change.h"
#include "app/require_online.h"
#include "foundation/db.h"
#include "foundation/encoding.h"
#include "foundation/json_column.h"
#include "foundation/record_json.h"
#include "foundation/rpc_failure.h"
#include "foundation/text.h"
#include "foundation/translations.h"
#include "sync/network_monitor.h"
#include "sync/provider.h"

namespace qv {

using nlohmann::json;

namespace {

// Answers the sharing panel, reading how a calendar is shared and handing changes to its provider.
// SharingGet builds its answer from the database and asks the provider only for calendars the user
// may share, so it still answers while offline. The changing functions share one path:
// RequireSharingTarget loads the calendar and account and creates the provider, RequireOnline
// comes next, and the provider is called last. Their failures reach the caller as exceptions,
// whereas SharingGet puts a failed listing into its answer.
constexpr const char kGoogleCalendarWeb[] = "https://calendar.google.com";
constexpr const char kOutlookConsumerWeb[] = "https://outlook.live.com";
constexpr const char kOutlookWorkWeb[] = "https://outlook.office.com";
constexpr const char* kConsumerDomains[] = {"outlook.com", "hotmail.com", "live.com", "msn.com"};
// Prefixes cover the country forms, such as "hotmail.co.uk" or "live.fr". The closing dot matters:
// without it "hotmailer.com" would count as a consumer domain.
constexpr const char* kConsumerPrefixes[] = {"hotmail.", "live."};

[[noreturn]] void ThrowInvalidEmail() { throw RpcFailure(Tr("err.invalidEmail", "Enter a valid e-mail address")); }

// Trimmed; refused when empty or without an "@".
std::string CheckedEmail(const json& params) {
    // A missing "email" becomes "" and is refused like one made of blanks. A value that is not a
    // string throws the JSON library's type error instead.
    const std::string email = Trim(params.value("email", std::string()));
    if (email.empty() || email.find('@') == std::string::npos) ThrowInvalidEmail();
    return email;
}

// The calendar's publish entry without its signature, or null.
json PublishEntry(Db& db, const std::string& calendarId) {
    // The publishing pass runs under the same lock, so the entry is not read in the middle of a
    // pass. It is released on return and so is not held during the provider's request in
    // SharingGet.
    std::lock_guard lock(AppController::Instance().PublishLock());
    const json publish = db.GetSetting("publish", nullptr);
    if (!publish.is_object()) return nullptr;
    const auto it = publish.find(calendarId);
    if (it == publish.end() || !it->is_object()) return nullptr;
    json entry = *it;
    // Erased from the copy only; the stored entry keeps its signature.
    entry.erase("sig");
    return entry;
}

// What a changing method works on: the calendar, its own copy of the
// account and the account's provider.
struct SharingTarget {
    Calendar calendar;
    Account account;
    std::unique_ptr<IProvider> provider;
};

SharingTarget RequireSharingTarget(const json& params) {
    Db& db = MethodServices().db;
    SharingTarget target;
    const std::optional<Calendar> calendar = db.GetCalendar(params.at("id").get<std::string>());
    if (!calendar) throw RpcFailure("calendar not found");
    target.calendar = *calendar;
    const std::optional<Account> account = db.GetAccount(calendar->accountId);
    if (account) target.provider = CreateProvider(account->provider);
    // A calendar without an account and an account whose provider name yields no provider object
    // get the same refusal, so callers can use target.provider without a null test.
    if (!account || !target.provider)
        throw RpcFailure(Tr("err.shareUnsupported", "This calendar cannot be shared from Quorvanta"));
    target.account = *account;
    return target;
}

}  // namespace

std::string OutlookSharingPage(const std::string& address) {
    const std::size_t at = address.find('@');
    const std::string domain = at == std::string::npos ? std::string() : ToLower(address.substr(at + 1));
    bool consumer = false;
    for (const char* known : kConsumerDomains) consumer = consumer || domain == known;
    for (const char* prefix : kConsumerPrefixes) consumer = consumer || StartsWith(domain, prefix);
    return consumer ? std::string(kOutlookConsumerWeb) + "/calendar/0/options/calendar/SharedCalendars"
                    : std::string(kOutlookWorkWeb) + "/calendar/options/calendar/SharedCalendars";
}

json SharingGet(const json& params, const RpcContext&) {
    Db& db = MethodServices().db;
    const std::optional<Calendar> calendar = db.GetCalendar(params.at("id").get<std::string>());
    if (!calendar) throw RpcFailure("calendar not found");
    const std::optional<Account> account = db.GetAccount(calendar->accountId);
    const std::string provider = account ? account->provider : "local";
    // A calendar without the flag counts as not owned, so "canShare" stays false and the provider
    // is not asked.
    const bool owner = calendar->extra.value("owner", false);

    // These members are present in every answer, with null or false where nothing applies. The
    // error, offline and address members are added below only when they hold something to report.
    json result = {{"calendarId", calendar->id}, {"name", calendar->name},   {"provider", provider},
                   {"canShare", false},          {"sharing", nullptr},       {"publish", PublishEntry(db, calendar->id)}};
    if (account && (provider == "google" || provider == "microsoft") && owner && calendar->type == "normal") {
        result["canShare"] = true;
        if (MethodNetwork().IsConnected()) {
            try {
                if (std::unique_ptr<IProvider> service = CreateProvider(provider)) {
                    // The account found above is const, so the provider gets an object of its own,
                    // and whatever it changes there is dropped.
                    Account copy = *account;
                    result["sharing"] = service->ListSharing(copy, *calendar);
                }
            } catch (const std::exception& e) {
                // A failed request must not cost the panel the rest of the answer: "sharing" stays
                // null and the web addresses below are still added.
                result["sharingError"] = e.what();
            }
        } else {
            result["offline"] = true;
        }
    }
    if (provider == "google") {
        // The id goes into a path and into a query, where a raw "#" or "&" would cut it short.
        // These addresses are given for calendars the user does not own as well.
        const std::string encoded = UrlEncode(calendar->remoteId);
        result["publicIcs"] = std::string(kGoogleCalendarWeb) + "/calendar/ical/" + encoded + "/public/basic.ics";
        result["publicWeb"] = std::string(kGoogleCalendarWeb) + "/calendar/embed?src=" + encoded;
        result["manageUrl"] = std::string(kGoogleCalendarWeb) + "/calendar/r/settings";
    } else if (provider == "microsoft") {
        result["manageUrl"] = OutlookSharingPage(account ? account->email : std::string());
    } else if (provider == "webcal" && account) {
        result["subscribeUrl"] = JsonStringOr(account->config, "url", "");
    }
    return result;
}

json SharingAdd(const json& params, const RpcContext&) {
    // Checked before the lookup and the online test, so a bad address is reported as such even
    // while offline.
    const std::string email = CheckedEmail(params);
    SharingTarget target = RequireSharingTarget(params);
    RequireOnline();
    target.provider->AddSharing(target.account, target.calendar, email, params.value("role", std::string("read")));
    return true;
}

json SharingRemove(const json& params, const RpcContext&) {
    SharingTarget target = RequireSharingTarget(params);
    // Comes after the target is resolved, so a calendar that cannot be shared says so even without
    // a connection.
    RequireOnline();
    target.provider->RemoveSharing(target.account, target.calendar, params.value("shareId", std::string()));
    return true;
}

json SharingUpdate(const json& params, const RpcContext&) {
    SharingTarget target = RequireSharingTarget(params);
    const std::string role = params.value("role", std::string("read"));
    if (target.account.provider == "microsoft") {
        const std::string email = CheckedEmail(params);
        RequireOnline();
        // Changing share "7" from "read" to "write" adds a "write" permission and then removes
        // "7". If the add throws, "7" is untouched; if the removal throws, both remain and the
        // caller gets the error.
        target.provider->AddSharing(target.account, target.calendar, email, role);
        target.provider->RemoveSharing(target.account, target.calendar, params.value("shareId", std::string()));
        return true;
    }
    // On this path the address identifies the rule, so "shareId" is not read.
    RequireOnline();
    // Google replaces the rule of the same address in place.
    target.provider->AddSharing(target.account, target.calendar, params.value("email", std::string()), role);
    return true;
}

json SharingSetPublic(const json& params, const RpcContext&) {
    SharingTarget target = RequireSharingTarget(params);
    RequireOnline();
    // A missing "role" becomes "", the value that stops public access, so a caller that wants
    // access to continue must send the role.
    target.provider->SetPublic(target.account, target.calendar, params.value("role", std::string()));
    return true;
}

}  // namespace qv
