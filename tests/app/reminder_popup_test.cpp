// tests/app/reminder_popup_test.cpp - the fired-reminder list, the balloon,
// the pop-up and the beep by reminder style, dismissing and snoozing through
// the bridge. Stand-in windows and the recording desktop; the last test opens
// the real pop-up under a display and dismisses it from its own page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "app/web_view_host.h"
#include "shell_methods_fixture.h"

namespace qv {
namespace {

using nlohmann::json;
using test::ShellProgram;

// Fires reminders at a controller and checks what reaches the list, the desktop, the pop-up and
// the pages. Each fired reminder joins one list, which the pending, dismiss and snooze methods
// then read or shorten. The pop-up follows that list: a further reminder refreshes the open one,
// and emptying the list closes it. The style has to be stored before a reminder fires; tests that
// need only the list store "toast" to keep the pop-up away.
json Payload(const std::string& key, int minutes = 10, const std::string& location = "") {
    json p = {{"key", key}, {"minutes", minutes}, {"title", "Review <b>" + key + "</b>"}};
    if (!location.empty()) p["location"] = location;
    return p;
}

// Matches a whole line, not a part of one.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ReminderPopup, FiredListKeepsTheNewestFifty) {
    ShellProgram p;
    p.db.SetSetting("reminderStyle", "toast");
    // One more than the list holds, so that exactly one reminder is pushed out.
    for (int i = 1; i <= 51; ++i) p.controller.OnReminderFired(Payload("k" + std::to_string(i)));
    const json pending = p.Result(p.main->window, "reminders.pending");
    ASSERT_EQ(pending.size(), 50u);
    EXPECT_EQ(pending.front()["key"], "k2");  // the 51st dropped the oldest
    EXPECT_EQ(pending.back()["key"], "k51");
    // The limit applies to the list only; the page was told about every reminder, the dropped one
    // included.
    EXPECT_EQ(p.main->window.page.Events("reminder.fired").size(), 51u);
}

TEST(ReminderPopup, StyleDecidesBalloonPopupAndBeep) {
    const struct {
        json style;  // null: not stored
        bool balloon, popup;
    } kCases[] = {
        {nullptr, false, true},   // default "popup"
        {"popup", false, true},
        {"toast", true, false},   // never the pop-up, never a beep
        {"both", true, true},
        {"silent", false, false}, // neither
        {42, false, true},        // ill-typed: the default
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.style.dump());
        // A fresh program for each case, so that no pop-up or beep of an earlier style is counted.
        ShellProgram p;
        if (!c.style.is_null()) p.db.SetSetting("reminderStyle", c.style);
        p.controller.OnReminderFired(Payload("a", 90, "Room 4"));
        // Ninety minutes are shown as 1 h, the half hour dropped, and the location follows after a
        // middle dot. The tags in the title arrive unchanged.
        EXPECT_EQ(Has(p.main->log, "balloon Review <b>a</b> | Starts in 1 h \xC2\xB7 Room 4"), c.balloon);
        EXPECT_EQ(p.controller.ReminderPopup() != nullptr, c.popup);
        // The beep goes with the pop-up and not with the balloon: "both" beeps once, "toast" not
        // at all.
        EXPECT_EQ(p.desktop.CallsStartingWith("beep").size(), c.popup ? 1u : 0u);
        if (!c.popup) continue;
        EXPECT_TRUE(Has(p.shell.log, "open popup /reminder"));
        const Widget& record = p.controller.ReminderPopup()->Record();
        EXPECT_EQ(record.id, "reminder-popup");
        EXPECT_EQ(record.type, "reminder");
        EXPECT_EQ(record.x, 1920 - 380 - 16);
        EXPECT_EQ(record.y, 1040 - 260 - 16);

        // A second reminder refreshes the open pop-up and brings it up.
        const WindowId popup = p.controller.ReminderPopup()->Id();
        p.controller.OnReminderFired(Payload("b"));
        // The event reaches the page through the main loop, so the test has to run the loop until
        // it arrives.
        ASSERT_TRUE(test::RunUntil([&] { return !p.PopupPage().page.Events("reminders.updated").empty(); }));
        // The event carries the whole list, not just the new reminder.
        EXPECT_EQ(p.PopupPage().page.Events("reminders.updated").back().size(), 2u);
        EXPECT_TRUE(Has(p.desktop.Calls(), "show " + std::to_string(popup) + " show"));
        EXPECT_TRUE(Has(p.desktop.Calls(), "above " + std::to_string(popup) + " on"));
        // The second reminder used the window already open; a second opening would make this 2.
        EXPECT_EQ(std::count(p.shell.log.begin(), p.shell.log.end(), "open popup /reminder"), 1);
        EXPECT_EQ(p.desktop.CallsStartingWith("beep").size(), 2u);
    }
}

TEST(ReminderPopup, DismissingTheLastClosesThePopupAfterItsOwnRequestAnswered) {
    ShellProgram p;
    p.controller.OnReminderFired(Payload("a"));
    p.controller.OnReminderFired(Payload("b"));
    // The same key a second time: one dismissal of "a" must leave only "b", with no copy of "a"
    // behind.
    p.controller.OnReminderFired(Payload("a"));
    ASSERT_TRUE(p.controller.ReminderPopup());

    EXPECT_EQ(p.Result(p.PopupPage(), "reminders.dismiss", {{"key", "a"}}), true);
    ASSERT_EQ(p.controller.FiredReminders().size(), 1u);
    EXPECT_EQ(p.controller.FiredReminders()[0]["key"], "b");
    ASSERT_TRUE(p.controller.ReminderPopup()) << "one left: the pop-up stays";

    // {} means "*": everything goes, and with it the pop-up, after its reply.
    const int id = ++p.lastId;
    p.bridge.OnMessage(p.PopupPage().Id(), json{{"id", id}, {"method", "reminders.dismiss"}}.dump());
    ASSERT_TRUE(test::RunUntil([&] { return !p.controller.ReminderPopup(); }));
    // A separate wait, since the controller lets go of the pop-up before the window itself is
    // destroyed. Destroying it earlier would take away the page that still expects its reply.
    ASSERT_TRUE(test::RunUntil([&] { return Has(p.shell.log, "destroy popup reminder-popup after 1 " + std::to_string(id)); }))
        << ::testing::PrintToString(p.shell.log);
    EXPECT_TRUE(p.controller.FiredReminders().empty());
    const auto updates = p.main->window.page.Events("reminders.updated");
    // One update for each of the two dismissals, the second with an empty list; firing a reminder
    // sends none to the main window.
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[1], json::array());

    // A new reminder opens a new pop-up.
    p.controller.OnReminderFired(Payload("c"));
    EXPECT_TRUE(p.controller.ReminderPopup());
}

TEST(ReminderPopup, SnoozeComputesTheDueTimeAndDismisses) {
    const struct {
        json minutes;  // null: absent
        int64_t fireAfter;
    } kCases[] = {
        {nullptr, 5 * 60},
        {0, 60},
        {-3, 60},
        {30, 30 * 60},
        {2.9, 2 * 60},
        {1e15, int64_t{366} * 24 * 3600},  // a year at most; no overflow
        {-9223372036854775807LL, 60},
    };
    // Without minutes the snooze lasts five. Anything under one minute becomes one, so 0 and -3
    // both give 60 seconds; fractions are cut, so 2.9 gives 120 seconds; and the upper limit is
    // 366 days, or 31622400 seconds.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.minutes.dump());
        ShellProgram p;
        std::vector<json> fired;
        p.reminders.onFired = [&](const json& payload) { fired.push_back(payload); };
        p.db.SetSetting("reminderStyle", "toast");
        p.controller.OnReminderFired(Payload("k"));
        p.controller.OnReminderFired(Payload("other"));
        json params = {{"key", "k"}};
        if (!c.minutes.is_null()) params["minutes"] = c.minutes;
        EXPECT_EQ(p.Result(p.main->window, "reminders.snooze", params), true);
        ASSERT_EQ(p.controller.FiredReminders().size(), 1u);
        EXPECT_EQ(p.controller.FiredReminders()[0]["key"], "other");

        // One second early and then exactly on time: the two checks together pin the due time to
        // the second.
        p.reminderNow = ShellProgram::kNow + c.fireAfter - 1;
        p.reminders.CheckDue();
        EXPECT_TRUE(fired.empty()) << "not due yet";
        p.reminderNow = ShellProgram::kNow + c.fireAfter;
        p.reminders.CheckDue();
        ASSERT_EQ(fired.size(), 1u);
        // The new key ends in the moment of snoozing, not the due time, so it is the same for all
        // the cases.
        EXPECT_EQ(fired[0]["key"], "k#snooze" + std::to_string(ShellProgram::kNow));
        EXPECT_EQ(fired[0]["snoozed"], true);
        EXPECT_EQ(fired[0]["title"], "Review <b>k</b>");
    }
}

TEST(ReminderPopup, SnoozeOfAnUnknownKeyOnlyDismisses) {
    ShellProgram p;
    p.db.SetSetting("reminderStyle", "toast");
    p.controller.OnReminderFired(Payload("k"));
    EXPECT_EQ(p.Result(p.main->window, "reminders.snooze", {{"key", "nothing"}}), true);
    EXPECT_EQ(p.controller.FiredReminders().size(), 1u);
    // An update goes out even though the list did not change.
    EXPECT_EQ(p.main->window.page.Events("reminders.updated").size(), 1u);
    // Minutes given as text are refused before anything is dismissed, so "k" is still in the list
    // afterwards.
    EXPECT_NE(p.Error(p.main->window, "reminders.snooze", {{"key", "k"}, {"minutes", "5"}}), "");
    EXPECT_EQ(p.controller.FiredReminders().size(), 1u) << "a failed call changes nothing";
}

// The real pop-up: its page asks for the dismissal that destroys it.
TEST(ReminderPopup, RealPopupDismissedFromItsOwnPage) {
    if (!test::HaveDisplay()) GTEST_SKIP() << "no display";
    static test::TempDir* webData = new test::TempDir;  // outlives every view
    ASSERT_TRUE(WebViewHost::InitEnvironment(webData->path()));
    ShellProgram p;
    p.UseRealWindows();
    p.controller.OnReminderFired(Payload("a"));
    auto* popup = dynamic_cast<WidgetWnd*>(p.controller.ReminderPopup().get());
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->Role(), "popup");
    ASSERT_TRUE(popup->host().HasView());
    // The script below uses an object of the loaded page, so it cannot be sent earlier.
    ASSERT_TRUE(test::RunUntil([&] { return popup->host().IsPageLoaded(); }, std::chrono::seconds(20)));
    EXPECT_EQ(popup->host().route(), "/reminder");

    // Snooze from the page, then dismiss what is left: the window goes.
    p.controller.OnReminderFired(Payload("b"));
    // No callback is given, so the result of the script is not awaited; its effect is seen in the
    // pop-up going away.
    webkit_web_view_evaluate_javascript(popup->host().view(),
                                        "window.qvTest.send({id: 1, method: 'reminders.snooze', params: {key: 'a'}});"
                                        "window.qvTest.send({id: 2, method: 'reminders.dismiss', params: {}});",
                                        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(test::RunUntil([&] { return !p.controller.ReminderPopup(); }, std::chrono::seconds(10)));
    // The condition is never true, so this runs the main loop for the full 200 milliseconds. The
    // raw popup pointer must not be used from here on.
    test::RunUntil([] { return false; }, std::chrono::milliseconds(200));  // let the posted destroy run
    EXPECT_TRUE(p.controller.FiredReminders().empty());
}

}  // namespace
}  // namespace qv
