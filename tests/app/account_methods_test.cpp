// tests/app/account_methods_test.cpp - the account, sync and network methods
// through the bridge over a real database file: the listing without secrets,
// connecting Google and Microsoft through the fake's sign-in with its browser
// stand-in, cancelling a sign-in, CalDAV against radicale, subscriptions from
// the fake's https feeds, refusals while offline, editing, ordering,
// removing, signing in again and sync on demand reaching the scheduler.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "app/account_methods_fixture.h"
#include "calendar/holidays_regions.h"
#include "foundation/record_json.h"
#include "support/dav_servers.h"
#include "sync/caldav_presets.h"

namespace qv {
namespace {

using nlohmann::json;
using test::RunUntil;

// Calls the account, sync and network methods by name and checks three things: the reply, what the
// database then holds, and which notifications or syncs followed. The class adds a scheduler start
// and a wait for a forced sync to the shared fixture. StartScheduler has to run before the action
// under test, since it discards recorded calls that ForcedSyncOf would look for. Browser sign-ins
// also have an order: seed the fake, start the browser thread, make the call, then join the
// thread.
class AccountMethods : public test::AccountMethodsTest {
protected:
    // The scheduler's thread runs and its first pass is over; the calls
    // seen so far are forgotten.
    void StartScheduler() {
        scheduler.Start();
        clock.Advance(3);
        clock.Settle();
        // Without this, syncs from the first pass would be mistaken for ones the test caused.
        script.ClearCalls();
    }
    // True once the scripted provider synced the account, forced.
    bool ForcedSyncOf(const std::string& accountId) {
        // Reads the recorded calls afresh on each poll, because the sync happens on the
        // scheduler's thread some time after the reply. An unforced sync of the same account does
        // not count.
        return RunUntil(
            [&] {
                for (const test::SyncCall& call : script.Calls())
                    if (call.accountId == accountId && call.forced) return true;
                return false;
            },
            std::chrono::seconds(10));
    }
    size_t AccountCount() { return db.ListAccounts().size(); }
};

// Gives one account a config with every kind of secret and checks that the listing shows the
// harmless members and none of the secret ones.
TEST_F(AccountMethods, ListCarriesCalendarsListsAndLastErrorButNoSecret) {
    AddAccount("local", "local", "Mine");
    Account dav = AddAccount("dav", "caldav", "Server");
    // A later position than the local account's, as the checks below address the entries by index.
    dav.order = 1;
    dav.hidden = true;
    // The secret values are distinctive strings, so that the search below can find them wherever
    // they might appear.
    dav.config = {{"url", "https://127.0.0.1:1/dav/"},
                  {"username", "ann"},
                  {"password", "pw-in-config"},
                  {"accessToken", "at-x"},
                  {"refreshToken", "rt-x"},
                  {"clientSecret", "cs-x"},
                  {"lastError", "HTTP 500"}};
    db.SaveAccount(dav);
    AddCalendar("c1", "dav");
    AddList("l1", "dav");

    const json list = Result("accounts.list");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].at("id"), "local");
    // An account without a recorded error reports an empty string, not a missing member.
    EXPECT_EQ(list[0].at("lastError"), "");
    EXPECT_EQ(list[0].at("calendars"), json::array());
    const json& server = list[1];
    EXPECT_EQ(server.at("hidden"), true) << "hidden accounts are listed";
    EXPECT_EQ(server.at("lastError"), "HTTP 500");
    ASSERT_EQ(server.at("calendars").size(), 1u);
    EXPECT_EQ(server.at("calendars")[0].at("id"), "c1");
    ASSERT_EQ(server.at("taskLists").size(), 1u);
    EXPECT_EQ(server.at("taskLists")[0].at("id"), "l1");
    EXPECT_EQ(server.at("config").at("username"), "ann");
    // Searching the serialized reply covers nested objects as well, and looking for both key names
    // and values would catch a secret copied under another key.
    const std::string text = list.dump();
    for (const char* secret : {"password", "accessToken", "refreshToken", "clientSecret", "pw-in-config", "at-x",
                               "rt-x", "cs-x"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;

    EXPECT_EQ(Result("accounts.calDavPresets"), CalDavPresets());
}

// The guard counts local accounts: the last one is refused, whichever it is, while accounts of
// other kinds can go freely.
TEST_F(AccountMethods, RemovingKeepsOneLocalAccountAndTakesEverythingOfTheRest) {
    AddAccount("local-a", "local");
    EXPECT_EQ(Error("accounts.remove", {{"id", "local-a"}}), "The default local account cannot be deleted");
    // An unknown id is answered with false, not with an error.
    EXPECT_EQ(Result("accounts.remove", {{"id", "nobody"}}), false);
    EXPECT_TRUE(db.GetAccount("local-a"));

    AddAccount("local-b", "local");
    EXPECT_EQ(Result("accounts.remove", {{"id", "local-a"}}), true) << "with two, either may go";
    EXPECT_EQ(Error("accounts.remove", {{"id", "local-b"}}), "The default local account cannot be deleted");

    // One calendar with an event and one list with a task, so the removal has something to delete
    // at both levels.
    AddAccount("g", "google");
    AddCalendar("g-cal", "g");
    Event event;
    event.calendarId = "g-cal";
    event.title = "Review";
    event.start = kStart;
    event.end = kStart + 3600;
    db.SaveEvent(event);
    AddList("g-list", "g");
    Task task;
    task.listId = "g-list";
    task.title = "Report";
    db.SaveTask(task);
    // Forgets earlier messages, so that the names compared below come from this removal alone.
    page.received.clear();
    EXPECT_EQ(Result("accounts.remove", {{"id", "g"}}), true);
    EXPECT_FALSE(db.GetAccount("g"));
    EXPECT_FALSE(db.GetCalendar("g-cal"));
    // Asked by the old calendar id, which would still find events left behind without their
    // calendar.
    EXPECT_TRUE(db.ListEventsOfCalendar("g-cal", true).empty());
    EXPECT_FALSE(db.GetTaskList("g-list"));
    EXPECT_TRUE(db.ListTasks("g-list", true).empty());
    Settle();
    EXPECT_EQ(EventNames(), (std::vector<std::string>{"accounts.changed", "events.changed", "tasks.changed"}));

    // The sole account of its provider, yet removable, because it is not local.
    AddAccount("holidays", "holiday");
    EXPECT_EQ(Result("accounts.remove", {{"id", "holidays"}}), true);
}

// Sends permitted and unpermitted config members together, then compares the whole stored config
// to see which were taken.
TEST_F(AccountMethods, UpdateTakesOnlyTheKnownMembers) {
    Account web = AddAccount("web", "webcal", "Feed");
    web.config = {{"url", "https://127.0.0.1:1/a.ics"}, {"intervalMin", 360}};
    db.SaveAccount(web);

    const json updated = Result("accounts.update", {{"id", "web"},
                                                    {"name", "Team"},
                                                    {"hidden", true},
                                                    {"order", 7},
                                                    {"config",
                                                     {{"url", "https://127.0.0.1:2/b.ics"},
                                                      {"intervalMin", 60},
                                                      {"color", "#112233"},
                                                      {"password", "x"}}}});
    EXPECT_EQ(updated.at("name"), "Team");
    const Account stored = *db.GetAccount("web");
    EXPECT_EQ(stored.name, "Team");
    EXPECT_TRUE(stored.hidden);
    EXPECT_EQ(stored.order, 7);
    // Full equality shows both halves: intervalMin and color were taken, the address kept its old
    // value, and no password was added.
    EXPECT_EQ(stored.config, (json{{"url", "https://127.0.0.1:1/a.ics"}, {"intervalMin", 60}, {"color", "#112233"}}));

    // A value of the wrong type is refused with a message naming the expected type, and the stored
    // flag stays as it was.
    EXPECT_NE(Error("accounts.update", {{"id", "web"}, {"hidden", "yes"}}).find("boolean"), std::string::npos);
    EXPECT_TRUE(db.GetAccount("web")->hidden);
    EXPECT_EQ(Error("accounts.update", {{"id", "nobody"}, {"name", "x"}}), "account not found");
    // Without an id the error has to mention the missing member.
    EXPECT_NE(Error("accounts.update", json::object()).find("id"), std::string::npos);
}

// The unknown "X" takes up no position: B gets 0 and A gets 1, not 2.
TEST_F(AccountMethods, ReorderSkipsUnknownIds) {
    AddAccount("A", "local");
    AddAccount("B", "local");
    EXPECT_EQ(Result("accounts.reorder", {{"ids", {"B", "X", "A"}}}), true);
    EXPECT_EQ(db.GetAccount("B")->order, 0);
    EXPECT_EQ(db.GetAccount("A")->order, 1);
    EXPECT_FALSE(db.GetAccount("X"));
    // A plain string where the list of ids belongs is an error.
    EXPECT_FALSE(Error("accounts.reorder", {{"ids", "B"}}).empty());
}

TEST_F(AccountMethods, WebCalSubscriptionFetchesTheFeedOverHttpsAndSyncsIt) {
    // Written out of order; every event is its own.
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n";
    // The feed lists the 10th, the 3rd and the 5th, so the expected First, Second, Third cannot
    // come from feed order.
    for (const auto& [uid, day, title] : {std::tuple{"c", "20270110", "Third"}, std::tuple{"a", "20270103", "First"},
                                          std::tuple{"b", "20270105", "Second"}})
        text += std::string("BEGIN:VEVENT\r\nUID:") + uid + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + day +
                "T090000Z\r\nDTEND:" + day + "T100000Z\r\nSUMMARY:" + title + "\r\nEND:VEVENT\r\n";
    text += "END:VCALENDAR\r\n";
    Fake().Seed("feeds", {{"files", {{"mine.ics", text}}}});
    const std::string feed = Fake().BaseUrl() + "/feeds/mine.ics";
    const std::string address = "webcal://" + feed.substr(std::string("https://").size());
    qv::testing::SetProviderFactory(nullptr);  // the real subscription provider
    StartScheduler();

    const json account = Result("accounts.addWebCal", {{"url", "  " + address + " "}, {"name", "Team"}});
    EXPECT_EQ(account.at("provider"), "webcal");
    EXPECT_EQ(account.at("config").at("url"), feed) << "kept as the https address it was fetched from";
    // No interval was sent, so this is the default.
    EXPECT_EQ(account.at("config").at("intervalMin"), 360);
    const json asked = Fake().Requests();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0].at("scheme"), "https");

    const std::string id = account.at("id");
    std::vector<std::string> titles;
    // The add replies before the events are necessarily stored, so the database is polled until
    // the scheduler's sync has filled the calendar.
    ASSERT_TRUE(RunUntil(
        [&] {
            const std::vector<Calendar> calendars = db.ListCalendars(id);
            if (calendars.empty()) return false;
            std::vector<Event> events = db.ListEventsOfCalendar(calendars[0].id, false);
            // Sorted by start here, so the test does not depend on the order in which the database
            // lists events.
            std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.start < b.start; });
            titles.clear();
            for (const Event& e : events) titles.push_back(e.title);
            return !titles.empty();
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(titles, (std::vector<std::string>{"First", "Second", "Third"}));
}

// Covers an answer that is no calendar, a missing file, two foreign schemes and an empty address.
// None of them may leave an account behind.
TEST_F(AccountMethods, WebCalRefusesOtherSchemesAndAnswersThatAreNoCalendar) {
    const std::string base = Fake().BaseUrl();
    const struct {
        std::string url;
        std::string error;  // how the message begins
    } kCases[] = {
        {base + "/feeds/page.html", "Checking the subscription address: HTTP 200"},
        {base + "/feeds/missing.ics", "Checking the subscription address: HTTP 404"},
        {"ftp://127.0.0.1/feed.ics", "This is not a valid ICS address"},
        {"file:///etc/passwd", "This is not a valid ICS address"},
        {"", "This is not a valid ICS address"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.url);
        // A position of 0 from rfind(prefix, 0) means that the message begins with the expected
        // text; the rest is left open.
        EXPECT_EQ(Error("accounts.addWebCal", {{"url", c.url}}).rfind(c.error, 0), 0u);
    }
    EXPECT_EQ(AccountCount(), 0u);
    // The ftp and file addresses have paths outside "/feeds/", so a request made for either would
    // show up here.
    for (const json& request : Fake().Requests())
        EXPECT_EQ(request.at("path").get<std::string>().rfind("/feeds/", 0), 0u);
}

// Called without parameters to pin the defaults: the South Korean calendar in Korean, refreshed
// every 1440 minutes, which is once a day.
TEST_F(AccountMethods, HolidayFeedIsAddedWithoutFetchingAndSyncedAtOnce) {
    StartScheduler();
    const json account = Result("accounts.addHoliday", json::object());
    EXPECT_EQ(account.at("name"), "Holidays");
    EXPECT_EQ(account.at("config").at("url"), HolidayCalendarUrl("south_korea", "ko"));
    EXPECT_EQ(account.at("config").at("holiday"), true);
    EXPECT_EQ(account.at("config").at("intervalMin"), 1440);
    EXPECT_EQ(account.at("config").at("color"), "#E5484D");
    Settle();
    EXPECT_EQ(EventNames(), (std::vector<std::string>{"accounts.changed", "events.changed", "tasks.changed"}));
    // The scripted provider records the sync, so the holiday address itself is not downloaded.
    EXPECT_TRUE(ForcedSyncOf(account.at("id")));
}

TEST_F(AccountMethods, EveryAddAndSignInIsRefusedOffline) {
    // Gives reauth a real target, so that its refusal is due to the network and not to an unknown
    // id.
    AddAccount("g", "google");
    StartScheduler();
    SetSystemOnline(false);
    const struct {
        const char* method;
        // The parameters are complete, so being offline is the reason left for a refusal.
        json params;
    } kCases[] = {
        {"accounts.addGoogle", json::object()},
        {"accounts.addMicrosoft", json::object()},
        {"accounts.addCalDav", {{"url", "http://127.0.0.1:9/"}, {"username", "u"}, {"password", "p"}}},
        {"accounts.addWebCal", {{"url", "https://127.0.0.1:9/a.ics"}}},
        {"accounts.addHoliday", json::object()},
        {"accounts.reauth", {{"id", "g"}}},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Error(c.method, c.params), "You're offline. Connect to the internet and try again.") << c.method;
    EXPECT_EQ(AccountCount(), 1u);
    // Unlike the methods above, sync.now offline is no error: it replies that nothing was queued
    // and why.
    EXPECT_EQ(Result("sync.now", json::object()), (json{{"queued", false}, {"offline", true}}));
    // Gives the scheduler its chance to act, without which the empty call list would prove little.
    clock.Settle();
    EXPECT_TRUE(script.Calls().empty()) << "nothing was asked for while offline";

    // The same account then syncs, which shows that the empty list was due to the network and not
    // to a scheduler that was not running.
    SetSystemOnline(true);
    EXPECT_EQ(Result("sync.now", {{"accountId", "g"}}), (json{{"queued", true}, {"offline", false}}));
    EXPECT_TRUE(ForcedSyncOf("g")) << "sync.now reaches the scheduler";
}

// Checks only that the members are present, not their values.
TEST_F(AccountMethods, NetworkStatusIsTheControllersPayload) {
    const json status = Result("network.status");
    for (const char* member : {"online", "connected", "internet", "reason", "since", "pending", "syncing"})
        EXPECT_TRUE(status.contains(member)) << member;
}

TEST_F(AccountMethods, CalDavAccountAgainstRadicale) {
    test::DavServer radicale(test::DavServer::Kind::Radicale);
    StartScheduler();
    // Differs from the real password and is distinctive enough to search for in the error text.
    const std::string wrong = "not-" + radicale.Password();
    const std::string refused =
        Error("accounts.addCalDav",
              {{"url", radicale.Url("/")}, {"username", radicale.User()}, {"password", wrong}, {"name", "Home"}});
    EXPECT_FALSE(refused.empty());
    // The message reaches the page, so it must repeat neither the password nor the request header.
    EXPECT_EQ(refused.find(wrong), std::string::npos) << refused;
    EXPECT_EQ(refused.find("Authorization"), std::string::npos) << refused;
    // A refused login must not leave an account behind.
    EXPECT_EQ(AccountCount(), 0u);

    const json account = Result("accounts.addCalDav", {{"url", radicale.Url("/")},
                                                       {"username", radicale.User()},
                                                       {"password", radicale.Password()},
                                                       {"name", "Home"}});
    EXPECT_EQ(account.at("provider"), "caldav");
    EXPECT_EQ(account.at("name"), "Home");
    EXPECT_EQ(account.at("config").at("username"), radicale.User());
    // Only the server root was given; the user's home was discovered during the add.
    EXPECT_EQ(account.at("config").at("home"), radicale.Url("/" + radicale.User() + "/"));
    EXPECT_FALSE(account.at("config").contains("password"));
    const Account stored = *db.GetAccount(account.at("id"));
    // The reply omits the password, while the database holds it in protected form, which has to
    // unprotect to the original.
    EXPECT_EQ(DpapiUnprotect(stored.config.at("password").get<std::string>()), radicale.Password());
    EXPECT_TRUE(ForcedSyncOf(account.at("id")));
}

// Runs both sign-ins in full against the fake, then repeats the first to check that a known
// address does not create a second account.
TEST_F(AccountMethods, GoogleAndMicrosoftConnectThroughTheBrowser) {
    // Sets who signs in: the address in each reply must be the one seeded for that service.
    Fake().Seed("oauth", {{"users", {{{"sub", "1"}, {"email", "ann@example.test"}, {"name", "Ann"}}}}});
    Fake().Seed("graph", {{"me", {{"mail", "bob@example.test"}}}});
    StartScheduler();
    const struct {
        const char* method;
        const char* provider;
        const char* email;
    } kCases[] = {
        {"accounts.addGoogle", "google", "ann@example.test"},
        {"accounts.addMicrosoft", "microsoft", "bob@example.test"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.method);
        // Has to come before the call, which returns only after the sign-in is finished; the visit
        // is therefore made from another thread.
        BrowseNextSignIn();
        const json account = Result(c.method);
        // Joins the thread before the next round, since assigning to a std::thread that is still
        // joinable ends the program.
        FinishBrowsing();
        EXPECT_EQ(account.at("provider"), c.provider);
        EXPECT_EQ(account.at("email"), c.email);
        // One search covers both accessToken and refreshToken; the check on the stored account
        // shows that a token was obtained all the same.
        EXPECT_EQ(account.dump().find("Token"), std::string::npos);
        const Account stored = *db.GetAccount(account.at("id"));
        EXPECT_FALSE(stored.config.value("accessToken", std::string()).empty());
    }
    EXPECT_EQ(AccountCount(), 2u);

    // The same address again: the account is reused.
    BrowseNextSignIn();
    const json again = Result("accounts.addGoogle");
    FinishBrowsing();
    EXPECT_EQ(AccountCount(), 2u);
    EXPECT_TRUE(ForcedSyncOf(again.at("id")));
}

// No browser visit is arranged, so the sign-in stays pending until it is cancelled.
TEST_F(AccountMethods, CancelAuthEndsTheWaitingSignIn) {
    Fake();
    // Send, not Result, because the reply arrives only after the cancel that follows.
    const int signIn = Send("accounts.addGoogle");
    // Waiting for the opened address makes sure that the sign-in is under way; an earlier cancel
    // could find nothing to stop.
    ASSERT_FALSE(NextOpenedAddress().empty()) << "the sign-in opened the browser";
    EXPECT_EQ(Result("accounts.cancelAuth"), true);
    // Matched by id, so the reply to the cancel call is not taken for the sign-in's.
    const json reply = ReplyTo(signIn);
    ASSERT_TRUE(reply.contains("error")) << reply.dump();
    EXPECT_EQ(reply.at("error").at("message"), "Sign-in failed: Cancelled");
    EXPECT_EQ(AccountCount(), 0u);
}

// A CalDAV account signs in again with a new password, a Google account through the browser; both
// keep their id and end in a forced sync.
TEST_F(AccountMethods, ReauthByProvider) {
    Account dav = AddAccount("dav", "caldav");
    dav.status = "needAttention";
    dav.config = {{"url", "http://127.0.0.1:9/"}, {"username", "u"}, {"password", DpapiProtect("old")}};
    db.SaveAccount(dav);
    EXPECT_EQ(Result("accounts.reauth", {{"id", "dav"}}), true);
    EXPECT_EQ(db.GetAccount("dav")->status, "needAttention") << "no password: nothing changes";

    SetSystemOnline(false);  // a new CalDAV password needs no network
    EXPECT_EQ(Result("accounts.reauth", {{"id", "dav"}, {"password", "new"}}), true);
    const Account stored = *db.GetAccount("dav");
    EXPECT_EQ(stored.status, "");
    EXPECT_EQ(DpapiUnprotect(stored.config.at("password").get<std::string>()), "new");
    // Compared with the plain text as well, since a password stored unprotected is what this must
    // rule out.
    EXPECT_NE(stored.config.at("password"), "new");
    // Still offline here, so the unknown id is reported in preference to the missing network.
    EXPECT_EQ(Error("accounts.reauth", {{"id", "nobody"}}), "account not found");

    SetSystemOnline(true);
    StartScheduler();
    // With no password given the call still asks for a sync, now that the scheduler runs and the
    // network is back.
    EXPECT_EQ(Result("accounts.reauth", {{"id", "dav"}}), true);
    EXPECT_TRUE(ForcedSyncOf("dav"));

    Fake().Seed("oauth", {{"users", {{{"sub", "1"}, {"email", "ann@example.test"}, {"name", "Ann"}}}}});
    // Signed in under the same address as the seeded user, with the fixture's fixed token kept for
    // the comparison below.
    const std::string oldToken = AddSignedIn("g", "google", "ann@example.test").config.at("accessToken");
    BrowseNextSignIn();
    EXPECT_EQ(Result("accounts.reauth", {{"id", "g"}}), true);
    FinishBrowsing();
    EXPECT_NE(db.GetAccount("g")->config.at("accessToken"), oldToken) << "the new sign-in's token";
    // The CalDAV and Google accounts from before: signing in again updated the account and added
    // none.
    EXPECT_EQ(AccountCount(), 2u);
    EXPECT_TRUE(ForcedSyncOf("g"));
}

}  // namespace
}  // namespace qv
