// tests/sync/microsoft_sharing_test.cpp - Outlook calendar permissions
// against the Graph fake: the role tables, the organisation flag, removal
// answered 404, and the public switch that stays refused.

#include <gtest/gtest.h>

#include "sync/microsoft_sync_fixture.h"

namespace qv::test {
namespace {

using nlohmann::json;

// Runs the provider's Outlook sharing calls against the fake Graph server and checks both the JSON
// they return and the permissions the fake holds afterwards. OneCalendar has to run first, because
// its sync pass creates the local row for "cal-1" that the sharing calls take. Permissions are
// then seeded, listed, added to and removed, so later steps depend on what earlier ones left in
// the fake.
class MicrosoftSharingTest : public MicrosoftSyncTest {};

TEST_F(MicrosoftSharingTest, Roles) {
    // Several Graph roles fold into one of ours, so the mapping cannot be reversed. Unmapped roles
    // give an empty string, and matching is case-sensitive: "Write" is not "write".
    const struct { const char* graph; const char* ours; } kCases[] = {
        {"freeBusyRead", "freeBusy"}, {"limitedRead", "read"}, {"read", "read"}, {"write", "write"},
        {"delegateWithoutPrivateEventAccess", "write"}, {"delegateWithPrivateEventAccess", "write"},
        {"none", ""}, {"custom", ""}, {"Write", ""}, {"", ""}};
    for (const auto& c : kCases) EXPECT_EQ(FromGraphRole(c.graph), c.ours) << c.graph;
}

TEST_F(MicrosoftSharingTest, ListAddRemove) {
    const Calendar cal = OneCalendar();
    EXPECT_EQ(GraphPermissionsUrl(cal), fake_->BaseUrl() + "/v1.0/me/calendars/cal-1/calendarPermissions");
    Seed({{"permissions", {{"cal-1", json::parse(R"([
        {"id": "p1", "emailAddress": {"address": "ann@example.test", "name": "Ann"}, "role": "read", "isRemovable": false},
        {"id": "p2", "emailAddress": {"address": "bob@example.test", "name": "Bob"}, "role": "delegateWithPrivateEventAccess"},
        {"id": "p3", "emailAddress": {"name": "My Organization"}, "role": "none", "isRemovable": false},
        {"id": "p4", "emailAddress": {"address": "c@example.test"}, "role": "custom"},
        {"id": "p5", "role": "freeBusyRead"}])")}}}});
    MicrosoftProvider provider;
    // Five permissions go in and three come out: p3 ("none") and p4 ("custom") map to an empty
    // role and are dropped. p5 stays although it has no address, and a missing isRemovable counts
    // as true.
    EXPECT_EQ(provider.ListSharing(account, cal), json::parse(R"({
        "entries": [
            {"id": "p1", "email": "ann@example.test", "name": "Ann", "role": "read", "removable": false},
            {"id": "p2", "email": "bob@example.test", "name": "Bob", "role": "write", "removable": true},
            {"id": "p5", "email": "", "name": "", "role": "freeBusy", "removable": true}],
        "public": "", "canPublic": false})"));

    account.email = "user@Example.TEST";
    // The domain comparison ignores case, so EXAMPLE.test matches Example.TEST, but it needs the
    // whole domain: example.test.other is outside. Roles we do not know, such as "owner" or an
    // empty one, are sent as the least access, freeBusyRead.
    const struct { const char* email; const char* role; const char* graphRole; bool inside; } kAdds[] = {
        {"dan@EXAMPLE.test", "write", "write", true},
        {"eve@other.test", "read", "read", false},
        {"fay@example.test.other", "owner", "freeBusyRead", false},
        {"gil@example.test", "", "freeBusyRead", true},
    };
    for (const auto& a : kAdds) provider.AddSharing(account, cal, a.email, a.role);
    json added = GraphState().at("permissions").at("cal-1");
    ASSERT_EQ(added.size(), 5u + std::size(kAdds));
    for (std::size_t i = 0; i < std::size(kAdds); ++i) {
        SCOPED_TRACE(kAdds[i].email);
        // The five seeded entries come first, so the first added one is at index 5. Its id is not
        // part of the expected table.
        json sent = added[5 + i];
        sent.erase("id");
        EXPECT_EQ(sent, (json{{"emailAddress", {{"address", kAdds[i].email}, {"name", kAdds[i].email}}},
                              {"role", kAdds[i].graphRole}, {"isRemovable", true},
                              {"isInsideOrganization", kAdds[i].inside}}));
    }
    // Without an "@" there is no domain to compare, so even an identical address does not count as
    // inside.
    account.email = "no-at-sign";
    provider.AddSharing(account, cal, "no-at-sign", "read");
    EXPECT_EQ(GraphState().at("permissions").at("cal-1").back().at("isInsideOrganization"), false);

    provider.RemoveSharing(account, cal, "p1");
    EXPECT_NO_THROW(provider.RemoveSharing(account, cal, "p1")) << "404: already gone";
    EXPECT_EQ(GraphState().at("permissions").at("cal-1").at(0).at("id"), "p2");
    Fault({{"method", "DELETE"}, {"then", {{"status", 403}, {"body", {{"error", {{"code", "ErrorAccessDenied"}, {"message", "Access is denied."}}}}}}}});
    try {
        provider.RemoveSharing(account, cal, "p2");
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        // rfind with position 0 tests for a prefix, leaving the rest of the message free.
        EXPECT_EQ(std::string(e.what()).rfind("Outlook calendar sharing: HTTP 403", 0), 0u) << e.what();
    }
    EXPECT_THROW(provider.SetPublic(account, cal, "reader"), std::exception);
}

TEST_F(MicrosoftSharingTest, RequestsCarryNoPreferHeader) {
    const Calendar cal = OneCalendar();
    // Drops the requests made by the calendar pass, so that the log below holds just the three
    // sharing calls.
    fake_->Requests(true);
    MicrosoftProvider provider;
    provider.ListSharing(account, cal);
    provider.AddSharing(account, cal, "a@example.test", "read");
    provider.RemoveSharing(account, cal, "x");
    const json log = fake_->Requests(true);
    ASSERT_EQ(log.size(), 3u);
    for (const json& r : log) {
        for (const json& h : r.at("headers")) EXPECT_NE(h.at(0), "Prefer");
    }
    EXPECT_EQ(log[2]["path"], "/v1.0/me/calendars/cal-1/calendarPermissions/x");
}

}  // namespace
}  // namespace qv::test
