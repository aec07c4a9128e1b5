// tests/app/rpc_handlers_test.cpp - the method table: its 91 names with their
// threads, as the bridge runs them, and every name fed ill-typed params.
// Stand-in windows and the recording desktop; no display needed.
#include "app/rpc_handlers.h"

#include <algorithm>
#include <set>

#include "foundation/rpc_failure.h"
#include "shell_methods_fixture.h"

namespace qv {
namespace {

using nlohmann::json;
using test::RunUntil;
using test::ShellProgram;

// The methods that run on the user-interface thread.
const std::set<std::string> kUiMethods = {
    "app.showMain", "app.hideMain", "app.exit", "app.devtools", "app.reload", "app.copyText",
    "window.minimize", "window.toggleMaximize", "window.close", "window.beginMove", "window.beginResize",
    "window.state", "calendars.exportIcs", "calendars.publish.pick", "events.exportInvite", "events.exportList",
    "events.exportIcs", "ics.pickFile", "widgets.add", "widgets.update", "widgets.close", "widgets.beginMove",
    "widgets.beginResize", "widgets.showAll", "reminders.pending", "reminders.dismiss", "reminders.snooze",
    "print.show", "print.pdf", "backup.pickDir", "backup.pickFile",
};

// Builds a new table on each call from this program's app and event methods. It comes back by
// value, and a range-for over the call keeps that temporary alive until the loop ends.
std::vector<RpcMethod> Table(ShellProgram& p) { return RpcMethodTable(p.app, p.eventMethods); }

// Collects the names into sets, so 91 rows with no refused insert mean 91 different names.
TEST(RpcHandlers, NinetyOneNamesThirtyOneOnTheUserInterfaceThread) {
    ShellProgram p;
    const std::vector<RpcMethod> table = Table(p);
    // Stops the test on a wrong size, because the fixed points below index the table without a
    // bounds check, up to row 90.
    ASSERT_EQ(table.size(), 91u);
    std::set<std::string> names, ui;
    for (const RpcMethod& m : table) {
        EXPECT_TRUE(names.insert(m.name).second) << "twice: " << m.name;
        EXPECT_TRUE(static_cast<bool>(m.handler)) << m.name;
        if (m.runOnUiThread) ui.insert(m.name);
    }
    // The size is checked apart from the contents, so it also pins the hand-written list above:
    // adding a name both there and in the table still fails here.
    EXPECT_EQ(ui.size(), 31u);
    EXPECT_EQ(ui, kUiMethods);
    // Registration order: a few fixed points.
    const struct {
        // Counted from 0, so index 90 is the last of the 91 rows.
        std::size_t index;
        const char* name;
    } kOrder[] = {{0, "app.info"},     {3, "settings.get"},   {19, "tz.list"},       {22, "holidays.regions"},
                  {40, "calendars.exportIcs"}, {50, "events.list"}, {61, "lunar.range"}, {72, "widgets.list"},
                  {84, "print.pdf"},   {90, "backup.pickFile"}};
    for (const auto& o : kOrder) EXPECT_EQ(table[o.index].name, o.name);
}

// The bridge runs each method where the table says: with no main window to
// carry posted work, exactly the worker methods answer.
TEST(RpcHandlers, ThreadsAsTheBridgeRunsThem) {
    ShellProgram p;
    test::PageWindow caller(p.bridge, "widget", "none");
    SetUiTaskWindow(kNoWindow);
    // Maps each method name to the id of its one request, so a reply can be traced back to its
    // method.
    std::map<std::string, int> ids;
    for (const RpcMethod& m : Table(p)) {
        ids[m.name] = ++p.lastId;
        // The request goes straight to the bridge without waiting, since 31 of them get no reply
        // here. The params are a bare 5, so many replies may be errors; an error counts as an
        // answer too.
        p.bridge.OnMessage(caller.Id(), json{{"id", p.lastId}, {"method", m.name}, {"params", 5}}.dump());
    }
    // 91 - 31 = 60 methods that need no user-interface thread.
    const std::size_t workers = 91 - kUiMethods.size();
    // Asks for every id afresh on each call; a null reply means none has come yet.
    auto answered = [&] {
        std::set<std::string> names;
        for (const auto& [name, id] : ids)
            if (!caller.ReplyTo(id).is_null()) names.insert(name);
        return names;
    };
    // Waits for at least 60 rather than exactly 60: a surplus reply arriving between two looks
    // would otherwise jump past the condition and end in a timeout. The exact count is checked
    // below.
    ASSERT_TRUE(RunUntil([&] { return answered().size() >= workers; }, std::chrono::seconds(20)));
    // The condition is never true, so the loop runs for the full 200 ms and the false result is
    // ignored.
    RunUntil([] { return false; }, std::chrono::milliseconds(200));  // nothing more may come
    const std::set<std::string> got = answered();
    EXPECT_EQ(got.size(), workers);
    for (const std::string& name : kUiMethods) EXPECT_FALSE(got.count(name)) << name;

    // Every name is registered; only others are unknown.
    SetUiTaskWindow(p.main->Id());
    // With a window to carry posted work again, the user-interface methods must answer too. An
    // error is accepted as long as it does not say that the name is unknown.
    for (const RpcMethod& m : Table(p)) {
        const json reply = p.Call(caller, m.name, 5);
        ASSERT_FALSE(reply.is_null()) << m.name;
        if (reply.contains("error")) {
            EXPECT_EQ(reply["error"]["message"].get<std::string>().find("unknown method"), std::string::npos);
        }
    }
    EXPECT_EQ(p.Call(caller, "accounts.nothing")["error"]["message"], "unknown method: accounts.nothing");
    // NotImplemented returns a handler that throws only when called; reaching ADD_FAILURE means it
    // returned normally.
    try {
        NotImplemented("calendars.other")(json::object(), RpcContext{});
        ADD_FAILURE() << "answered";
    } catch (const RpcFailure& failure) {
        EXPECT_STREQ(failure.what(), "not implemented: calendars.other");
    }
}

// The thin event-service methods hand their params on and answer the result.
TEST(RpcHandlers, EventMethodsReachTheEventService) {
    ShellProgram p;
    p.events.EnsureDefaults();
    std::string calendarId;
    // Keeps the first calendar whose type is not holiday; the emptiness test stops later ones from
    // replacing it.
    for (const Calendar& c : p.db.ListCalendars(""))
        if (c.type != "holiday" && calendarId.empty()) calendarId = c.id;
    ASSERT_FALSE(calendarId.empty());
    test::PageWindow& main = p.main->window;
    const json saved = p.Result(main, "events.save",
                                {{"event", {{"title", "Budget review"}, {"calendarId", calendarId},
                                            {"start", "2026-05-04T09:00:00Z"}, {"end", "2026-05-04T10:00:00Z"}}}});
    const std::string id = saved.value("id", "");
    ASSERT_FALSE(id.empty()) << saved.dump();

    // Limited to the one calendar, so entries in other calendars cannot disturb the count of 1.
    const json listed = p.Result(main, "events.list", {{"from", "2026-05-01"}, {"to", "2026-06-01"},
                                                       {"calendarIds", {calendarId}}});
    ASSERT_TRUE(listed.is_array()) << listed.dump();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["title"], "Budget review");
    // An occurrence id is the event id, "@" and the start in compact UTC form:
    // 2026-05-04T09:00:00Z becomes 20260504T090000Z.
    EXPECT_EQ(p.Result(main, "events.get", {{"id", id + "@20260504T090000Z"}})["title"], "Budget review");
    EXPECT_NE(p.Error(main, "events.get", json::object()), "");
    // The lower-case "budget" must find "Budget review", so the search ignores case.
    EXPECT_EQ(p.Result(main, "events.search", {{"text", "budget"}}).size(), 1u);
    EXPECT_TRUE(p.Result(main, "events.search").is_array());
    EXPECT_TRUE(p.Result(main, "lunar.range", {{"from", "2026-03-01"}, {"to", "2026-03-03"}}).is_object());
    EXPECT_FALSE(p.Result(main, "tz.list").empty());
    EXPECT_EQ(p.Result(main, "holidays.regions").size(), 35u);
    EXPECT_EQ(p.Result(main, "events.delete", {{"id", id}}), true);
    // Deleting an id that was never saved answers true as well, so a caller cannot tell from the
    // result whether anything was removed.
    EXPECT_EQ(p.Result(main, "events.delete", {{"id", "no-such-event"}}), true);
    // The same query that found the event must now be empty, which shows that the delete did more
    // than answer.
    EXPECT_TRUE(p.Result(main, "events.list", {{"from", "2026-05-01"}, {"to", "2026-06-01"},
                                               {"calendarIds", {calendarId}}})
                    .empty());
}

// Every method with params of the wrong shape: an answer each time, an error
// or a sensible result, never a crash or a hang.
TEST(RpcHandlers, IllTypedParamsAnswerEveryMethod) {
    ShellProgram p;
    p.controller.OnReminderFired({{"key", "k"}, {"title", "T"}});
    test::PageWindow caller(p.bridge, "widget", "w1");
    // These two are proper objects, so they get past a check on the shape of params and reach the
    // code that reads single members.
    json wrongMembers = json::object();
    json nullMembers = json::object();
    for (const char* key : {"id", "key", "url", "text", "lang", "strings", "type", "minutes", "edge", "navigate",
                            "name", "remove", "from", "to", "event", "scope", "instanceStart", "items", "action",
                            "calendarIds", "limit", "x", "y", "w", "h", "topmost", "theme", "settings", "start",
                            "end", "allDay", "response", "days", "color", "calendarId", "lunarYears", "path",
                            "listId", "task", "format", "ids", "csv", "accountId", "organizer", "value"}) {
        wrongMembers[key] = json::array({json::object(), 1});
        nullMembers[key] = nullptr;
    }
    // Numbers by type, but far outside any integer range, so checking the type alone is not enough
    // for these two.
    wrongMembers["minutes"] = 1e300;
    wrongMembers["edge"] = -1e300;
    // Seven shapes for 91 methods make 637 calls, all on one program, so a call also meets
    // whatever the earlier ones left behind.
    const json kParams[] = {5, json::array({1, 2}), "text", nullptr, wrongMembers, nullMembers,
                            json{{"id", 5}, {"key", 6}, {"text", true}, {"from", "x"}, {"to", "y"}}};
    for (const RpcMethod& m : Table(p)) {
        for (const json& params : kParams) {
            SCOPED_TRACE(m.name + " " + params.dump().substr(0, 60));
            const json reply = p.Call(caller, m.name, params, std::chrono::seconds(20));
            ASSERT_FALSE(reply.is_null()) << "no answer";
            // On two booleans != is an exclusive or: a reply with both members fails, and so does
            // one with neither.
            EXPECT_TRUE(reply.contains("result") != reply.contains("error")) << reply.dump();
        }
    }
    // Still alive and answering.
    EXPECT_EQ(p.Call(caller, "app.ping", {{"a", 1}})["result"], json({{"pong", {{"a", 1}}}}));
    // One exit for each of the seven params shapes, none of which app.exit refuses. The log only
    // notes the exit, so the loop can go on to the other methods.
    EXPECT_EQ(std::count(p.main->log.begin(), p.main->log.end(), "exitApp"), 7) << "app.exit answers, then acts";
}

}  // namespace
}  // namespace qv
