// Sharing a Google calendar through its ACL on the fake: the listed
// entries and the public rule, the role maps both ways, adding, removing and
// the public switch, and the error text.
#include <gtest/gtest.h>

#include <functional>

#include "sync/google_sharing.h"
#include "sync/google_sync_fixture.h"

namespace qv::test {
namespace {

using nlohmann::json;

// Checks the mapping between the app's sharing roles and Google ACL rules, and the requests
// GoogleProvider sends to read and change them. Each fixture test starts from an empty calendar
// already synced from the fake, whose id holds an @ so that path encoding shows in the log. Rules
// are seeded or written through the provider, then compared with the logged requests and the
// fake's state. Reading the log also empties it, so the setup's own sync is not counted.
class GoogleSharingTest : public GoogleSyncTest {
protected:
    void SetUp() override {
        GoogleSyncTest::SetUp();
        cal = OneCalendar(json::array(), "team@group.example.com");
    }
    // The scope value is left out when empty, as in the "default" rule, which names nobody and
    // stands for the public.
    json Rule(const std::string& id, const std::string& role, const std::string& type, const std::string& value = "") {
        json rule = {{"id", id}, {"role", role}, {"scope", {{"type", type}}}};
        if (!value.empty()) rule["scope"]["value"] = value;
        return rule;
    }
    Calendar cal;
    GoogleProvider provider;
};

TEST(GoogleAclRoles, BothWays) {
    // Outgoing roles other than "write" and "read" fall back to the narrowest grant. The two maps
    // are therefore not inverse: a listed "owner" sent out again would become freeBusyReader.
    const struct {
        const char *ours, *service;
    } kTo[] = {{"write", "writer"}, {"read", "reader"}, {"freeBusy", "freeBusyReader"}, {"owner", "freeBusyReader"}, {"", "freeBusyReader"}};
    for (const auto& c : kTo) EXPECT_EQ(GoogleAclRole(c.ours), c.service) << c.ours;
    const struct {
        const char *service, *ours;
    } kFrom[] = {{"writer", "write"}, {"reader", "read"}, {"owner", "owner"}, {"freeBusyReader", "freeBusy"}, {"none", "freeBusy"}, {"", "freeBusy"}};
    for (const auto& c : kFrom) EXPECT_EQ(RoleFromGoogleAcl(c.service), c.ours) << c.service;
}

TEST_F(GoogleSharingTest, ListsEntriesAndThePublicRule) {
    Seed({{"acl", {{"team@group.example.com",
                    {Rule("user:USER@example.com", "owner", "user", "USER@example.com"),
                     Rule("user:team@group.example.com", "writer", "user", "team@group.example.com"),
                     Rule("user:a@example.com", "writer", "user", "a@example.com"),
                     Rule("group:g@example.com", "freeBusyReader", "group", "g@example.com"),
                     Rule("domain:example.org", "strange", "domain", "example.org"),
                     Rule("default", "reader", "default"), {{"id", "odd"}, {"role", "reader"}, {"scope", {{"type", "other"}}}}}}}}});
    const json sharing = provider.ListSharing(account, cal);
    EXPECT_EQ(Requests(), std::vector<std::string>{"GET /calendar/v3/calendars/team%40group.example.com/acl"});
    // Seven rules give five entries: the default rule moves to "public", and the scope of unknown
    // type is dropped. A domain's name goes into "email", and the unknown role "strange" is shown
    // as freeBusy.
    EXPECT_EQ(sharing, json::parse(R"({"canPublic": true, "public": "read", "entries": [
        {"id": "user:USER@example.com", "email": "USER@example.com", "name": "", "role": "owner", "removable": false},
        {"id": "user:team@group.example.com", "email": "team@group.example.com", "name": "", "role": "write", "removable": false},
        {"id": "user:a@example.com", "email": "a@example.com", "name": "", "role": "write", "removable": true},
        {"id": "group:g@example.com", "email": "g@example.com", "name": "", "role": "freeBusy", "removable": true},
        {"id": "domain:example.org", "email": "example.org", "name": "", "role": "freeBusy", "removable": true}]})"));
    Seed({{"acl", {{"team@group.example.com", json::array()}}}});
    EXPECT_EQ(provider.ListSharing(account, cal)["public"], "");
}

TEST_F(GoogleSharingTest, AddRemoveAndPublic) {
    provider.AddSharing(account, cal, "a@example.com", "write");
    provider.AddSharing(account, cal, "b@example.com", "anything");
    provider.SetPublic(account, cal, "read");
    provider.SetPublic(account, cal, "freeBusy");
    provider.RemoveSharing(account, cal, "user:a@example.com");
    provider.RemoveSharing(account, cal, "user:never@example.com");  // 404 counts as done
    provider.SetPublic(account, cal, "");
    provider.SetPublic(account, cal, "");  // not public any more: 404, done

    const std::string acl = "/calendar/v3/calendars/team%40group.example.com/acl";
    json log = json::array();
    // DELETE entries need the non-throwing parse: a body that is not JSON gives a discarded value
    // instead of ending the test.
    for (const json& r : RawRequests())
        log.push_back({r["method"].get<std::string>() + " " + r["path"].get<std::string>() +
                           (r["query"] == "" ? "" : "?" + r["query"].get<std::string>()),
                       json::parse(r["body"].get<std::string>(), nullptr, false)});
    // Eight calls give eight requests, so changing the public role from read to freeBusy is one
    // more POST with no DELETE before it.
    ASSERT_EQ(log.size(), 8u);
    // Adding a person asks for a notification; the public rule in log[2] is posted without that
    // query.
    EXPECT_EQ(log[0], json({"POST " + acl + "?sendNotifications=true",
                            json::parse(R"({"role": "writer", "scope": {"type": "user", "value": "a@example.com"}})")}));
    EXPECT_EQ(log[1][1]["role"], "freeBusyReader");
    EXPECT_EQ(log[2], json({"POST " + acl, json::parse(R"({"role": "reader", "scope": {"type": "default"}})")}));
    EXPECT_EQ(log[3][1], json::parse(R"({"role": "freeBusyReader", "scope": {"type": "default"}})"));
    EXPECT_EQ(log[4][0], "DELETE " + acl + "/user%3Aa%40example.com");
    EXPECT_EQ(log[6][0], "DELETE " + acl + "/default");
    EXPECT_EQ(log[7][0], "DELETE " + acl + "/default");
    const json rules = State()["acl"]["team@group.example.com"];
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0]["id"], "user:b@example.com");

    // The fault stays on for all four calls. Unlike 404, a 403 on removal must surface as an
    // error.
    Fault({{"path", "/acl"}, {"then", {{"status", 403}, {"body", {{"error", {{"message", "Forbidden"}}}}}}}, {"times", -1}});
    // Returning a text when nothing is thrown makes a silent success fail the comparison below.
    const auto failure = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { provider.ListSharing(account, cal); }, [&] { provider.AddSharing(account, cal, "c@example.com", "read"); },
             [&] { provider.RemoveSharing(account, cal, "user:b@example.com"); }, [&] { provider.SetPublic(account, cal, ""); }})
        EXPECT_EQ(failure(call), "Google calendar sharing: HTTP 403 Forbidden");
}

}  // namespace
}  // namespace qv::test
