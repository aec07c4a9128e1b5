// Default accounts, calendars and task list: creation on the first start,
// nothing on later starts, repair of a damaged set, all-or-nothing creation,
// and renaming when the interface language changes.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "calendar/default_calendars.h"
#include "calendar/event_service.h"
#include "foundation/db.h"
#include "foundation/db_error.h"
#include "foundation/protected_value.h"
#include "foundation/record_json.h"
#include "foundation/translations.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using json = nlohmann::json;

// Each test starts on an empty database file in its own temporary directory. A call to
// EnsureDefaults stands for one start of the program, so calling it again on the same database
// simulates a later start.
class DefaultCalendarsTest : public ::testing::Test {
protected:
    // The protection hooks and the translation table live outside the fixture, so a value left by
    // an earlier test in the same process would still be in force here. They are cleared before
    // the database is opened.
    void SetUp() override {
        ProtectHook = nullptr;
        UnprotectHook = nullptr;
        // A null table makes the default names fall back to English, which is why the first test
        // can expect "My calendars" and "Personal".
        SetTranslations(json());
        db.Open(dir.File("quorvanta.db"));
    }
    // Some tests install Korean or German strings. Clearing them here keeps those names out of
    // whatever test runs next in the process.
    void TearDown() override { SetTranslations(json()); }

    // Every row the defaults touch, in a comparable form.
    json Snapshot() {
        // The three arrays are created up front so that a table without rows compares as an empty
        // array and not as a missing member.
        json out = {{"accounts", json::array()}, {"calendars", json::array()}, {"lists", json::array()}};
        for (const Account& a : db.ListAccounts()) out["accounts"].push_back(AccountToJson(a));
        for (const Calendar& c : db.ListCalendars("")) out["calendars"].push_back(CalendarToJson(c));
        for (const TaskList& l : db.ListTaskLists("")) out["lists"].push_back(TaskListToJson(l));
        // An unset setting reads back as null, so a snapshot also tells "no default calendar"
        // apart from one that names an id.
        out["default"] = db.GetSetting(kDefaultCalendarSetting, nullptr);
        return out;
    }
    // Returns a pointer into the vector passed in, or null when no account has that provider. The
    // pointer is good only while that vector lives, so a caller passing a temporary must copy what
    // it needs within the same expression.
    const Account* Provider(const std::vector<Account>& accounts, const std::string& provider) {
        for (const Account& a : accounts)
            if (a.provider == provider) return &a;
        return nullptr;
    }

    // Members are built in this order and destroyed in reverse: the service needs the database,
    // and the database file lies in the directory.
    test::TempDir dir;
    Db db;
    EventService service{db};
};

TEST_F(DefaultCalendarsTest, FirstStartCreatesExactlyTheDefaultsAndASecondStartNothing) {
    service.EnsureDefaults();

    // Kept in a named vector because local and holiday point into it for the rest of the test.
    const std::vector<Account> accounts = db.ListAccounts();
    ASSERT_EQ(accounts.size(), 2u);
    const Account* local = Provider(accounts, "local");
    const Account* holiday = Provider(accounts, "holiday");
    // An ASSERT, because the lines below dereference both pointers.
    ASSERT_TRUE(local && holiday);
    EXPECT_EQ(local->name, "My calendars");
    EXPECT_EQ(local->order, 0);
    EXPECT_EQ(holiday->name, "Holidays");
    EXPECT_EQ(holiday->order, 1000);

    const std::vector<Calendar> personal = db.ListCalendars(local->id);
    ASSERT_EQ(personal.size(), 1u);
    EXPECT_EQ(personal[0].name, "Personal");
    EXPECT_EQ(personal[0].color, "#4F7CF7");
    EXPECT_EQ(personal[0].type, "normal");
    EXPECT_FALSE(personal[0].readOnly);
    EXPECT_TRUE(personal[0].visible);
    EXPECT_TRUE(personal[0].reminderEnabled);
    // The setting holds the id of the calendar, not its name, so renaming the calendar cannot
    // break it.
    EXPECT_EQ(db.GetSetting(kDefaultCalendarSetting, ""), personal[0].id);

    const std::vector<TaskList> lists = db.ListTaskLists(local->id);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].name, "Tasks");

    const std::vector<Calendar> holidays = db.ListCalendars(holiday->id);
    ASSERT_EQ(holidays.size(), 1u);
    EXPECT_EQ(holidays[0].name, "South Korean holidays");
    EXPECT_EQ(holidays[0].color, "#E5484D");
    EXPECT_EQ(holidays[0].type, "holiday");
    EXPECT_TRUE(holidays[0].readOnly);
    // The whole object is compared, so an additional member in extra would fail here too.
    EXPECT_EQ(holidays[0].extra, json({{"builtin", "kr"}}));
    EXPECT_TRUE(db.ListTaskLists(holiday->id).empty());

    // Two further starts are run before comparing, so a change that shows up only on the third
    // start is caught as well.
    const json first = Snapshot();
    service.EnsureDefaults();
    service.EnsureDefaults();
    EXPECT_EQ(Snapshot(), first);
}

// Each case builds a healthy set, damages one part, runs EnsureDefaults again as the next start
// would, and checks both the repaired part and what had to stay as it was.
TEST_F(DefaultCalendarsTest, EveryStartRepairsADamagedDefaultSet) {
    struct Case {
        const char* name;
        std::function<void(Db&)> damage;
        // before holds the default calendar id as it was ahead of the damage, for the cases in
        // which the repair must not change it.
        std::function<void(Db&, const json& before)> check;
    };
    // Looks the account up afresh on each call, so the checks do not depend on an id read before
    // the repair. It gives an empty string when there is no local account.
    auto localOf = [](Db& d) {
        for (const Account& a : d.ListAccounts())
            if (a.provider == "local") return a.id;
        return std::string();
    };
    const Case kCases[] = {
        {"local account lost its calendar",
         [&](Db& d) {
             for (const Calendar& c : d.ListCalendars(localOf(d))) d.DeleteCalendar(c.id);
         },
         [&](Db& d, const json&) {
             const std::vector<Calendar> cals = d.ListCalendars(localOf(d));
             // A failing ASSERT inside a lambda leaves just that lambda. The loop below then goes
             // on with the next case.
             ASSERT_EQ(cals.size(), 1u);
             EXPECT_EQ(cals[0].name, "Personal");
             EXPECT_EQ(d.GetSetting(kDefaultCalendarSetting, ""), cals[0].id);  // the old id went with it
         }},
        {"local account lost its task list",
         [&](Db& d) {
             for (const TaskList& l : d.ListTaskLists(localOf(d))) d.DeleteTaskList(l.id);
         },
         [&](Db& d, const json& before) {
             const std::vector<TaskList> lists = d.ListTaskLists(localOf(d));
             ASSERT_EQ(lists.size(), 1u);
             EXPECT_EQ(lists[0].name, "Tasks");
             // The personal calendar was not damaged, so replacing it or repointing the setting
             // while restoring the list would be an error.
             EXPECT_EQ(d.GetSetting(kDefaultCalendarSetting, ""), before["default"]);
         }},
        {"holiday account lost its calendar",
         [&](Db& d) {
             for (const Calendar& c : d.ListCalendars(""))
                 if (c.type == "holiday") d.DeleteCalendar(c.id);
         },
         [&](Db& d, const json&) {
             int builtin = 0;
             // Adds 1 for a calendar that has all three properties at once and 0 otherwise, so the
             // sum of 1 rules out both a missing holiday calendar and a duplicate. The lookup with
             // a fallback copes with a missing "builtin" member but throws if extra is not an
             // object.
             for (const Calendar& c : d.ListCalendars(""))
                 builtin += c.extra.value("builtin", "") == "kr" && c.readOnly && c.color == "#E5484D";
             EXPECT_EQ(builtin, 1);
             EXPECT_EQ(d.ListAccounts().size(), 2u);
         }},
        {"default calendar setting names no calendar",
         [&](Db& d) { d.SetSetting(kDefaultCalendarSetting, "gone"); },
         [&](Db& d, const json& before) { EXPECT_EQ(d.GetSetting(kDefaultCalendarSetting, ""), before["default"]); }},
        {"default calendar setting is not a text",
         [&](Db& d) { d.SetSetting(kDefaultCalendarSetting, 42); },
         [&](Db& d, const json& before) { EXPECT_EQ(d.GetSetting(kDefaultCalendarSetting, ""), before["default"]); }},
        {"holiday account removed",
         [&](Db& d) {
             for (const Account& a : d.ListAccounts())
                 if (a.provider == "holiday") d.DeleteAccount(a.id);
         },
         [&](Db& d, const json& before) {
             EXPECT_EQ(d.ListAccounts().size(), 2u);
             // Two means the personal calendar plus the rebuilt holiday calendar. A leftover from
             // the removed account would make it three.
             EXPECT_EQ(d.ListCalendars("").size(), 2u);
             EXPECT_EQ(d.GetSetting(kDefaultCalendarSetting, ""), before["default"]);
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Every case has its own database, so damage from one cannot reach the next. The directory
        // is declared before the database and is therefore destroyed after it.
        test::TempDir caseDir;
        Db d;
        d.Open(caseDir.File("quorvanta.db"));
        EventService s(d);
        s.EnsureDefaults();
        // Must be read after the first EnsureDefaults, which creates the setting, and ahead of the
        // damage, which may overwrite it.
        json before = {{"default", d.GetSetting(kDefaultCalendarSetting, "")}};
        c.damage(d);
        s.EnsureDefaults();
        c.check(d, before);
    }
}

// Counterpart to the case with the id "gone": the setting is repaired when it names no calendar,
// but an existing calendar other than "Personal" is a valid choice.
TEST_F(DefaultCalendarsTest, AnotherDefaultCalendarTheUserChoseIsKept) {
    service.EnsureDefaults();
    Calendar work;
    work.id = "cal-work";
    work.accountId = db.ListAccounts()[0].id;
    work.name = "Work";
    db.SaveCalendar(work);
    db.SetSetting(kDefaultCalendarSetting, "cal-work");
    service.EnsureDefaults();
    EXPECT_EQ(db.GetSetting(kDefaultCalendarSetting, ""), "cal-work");
}

TEST_F(DefaultCalendarsTest, AFailureLeavesNoHalfMadeDefaults) {
    db.Exec("DROP TABLE task_lists");  // the task list cannot be stored
    // The error must reach the caller and not be swallowed, since the checks below then show that
    // nothing was kept from the failed attempt.
    EXPECT_THROW(service.EnsureDefaults(), DbError);
    EXPECT_TRUE(db.ListAccounts().empty());
    EXPECT_TRUE(db.ListCalendars("").empty());
    // The setting belongs to the same all-or-nothing step. If it survived, it would name a
    // calendar that was rolled back.
    EXPECT_EQ(db.GetSetting(kDefaultCalendarSetting, nullptr), nullptr);
}

TEST_F(DefaultCalendarsTest, LanguageChangesRenameOnlyNamesStillAtTheirDefault) {
    service.EnsureDefaults();
    // The vector is a temporary that lives until the end of this statement, so the id is copied
    // out before the pointer becomes invalid.
    const std::string localId = Provider(db.ListAccounts(), "local")->id;
    Calendar mine;
    mine.id = "cal-mine";
    mine.accountId = localId;
    mine.name = "Family";
    db.SaveCalendar(mine);
    Calendar feed;  // a second calendar of the holiday account that is not the built-in one
    feed.id = "cal-holiday-other";
    feed.accountId = Provider(db.ListAccounts(), "holiday")->id;
    // The same text as the English default name of the holiday account. Renaming by text alone
    // would turn this calendar into "공휴일" as well.
    feed.name = "Holidays";
    db.SaveCalendar(feed);

    // Collects seven names: two accounts, four calendars and one task list. The two calendars that
    // must keep their names carry their id as a prefix, so "Holidays" of the feed cannot be
    // mistaken for "Holidays" of the account.
    auto names = [&] {
        std::vector<std::string> out;
        for (const Account& a : db.ListAccounts()) out.push_back(a.name);
        for (const Calendar& c : db.ListCalendars("")) out.push_back(c.id == "cal-mine" || c.id == feed.id ? c.id + "=" + c.name : c.name);
        for (const TaskList& l : db.ListTaskLists("")) out.push_back(l.name);
        // Sorted because the order of the listings is not under test. The expected lists are
        // sorted the same way, by bytes, which matters for the Korean names.
        std::sort(out.begin(), out.end());
        return out;
    };

    const json korean = {{"default.myCalendars", "내 캘린더"}, {"default.personal", "개인"}, {"default.tasks", "할 일"},
                         {"default.holidays", "공휴일"}, {"default.krHolidays", "대한민국 공휴일"}};
    // The new table has to be installed first: RelocalizeDefaultNames takes the new names from the
    // current translations, and its argument is the table of the language being left.
    SetTranslations(korean);
    service.RelocalizeDefaultNames(json::object());
    std::vector<std::string> want = {"cal-holiday-other=Holidays", "cal-mine=Family", "개인", "공휴일",
                                     "내 캘린더", "대한민국 공휴일", "할 일"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names(), want);

    // A third language: the Korean names match by their fixed form, and the
    // old table is not even needed.
    const json german = {{"default.personal", "Persönlich"}, {"default.tasks", "Aufgaben"}};
    // This table lacks three of the five names, so those fall back to English: "내 캘린더" becomes "My
    // calendars", not a German name.
    SetTranslations(german);
    service.RelocalizeDefaultNames(korean);
    want = {"cal-holiday-other=Holidays", "cal-mine=Family", "Persönlich", "Aufgaben", "My calendars",
            "Holidays", "South Korean holidays"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names(), want);

    // From German back to English: "Persönlich" matches only through the old table.
    SetTranslations(json());
    service.RelocalizeDefaultNames(json::object());
    want = {"cal-holiday-other=Holidays", "cal-mine=Family", "Persönlich", "Aufgaben", "My calendars", "Holidays",
            "South Korean holidays"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names(), want);  // not recognised without the old table
    // With the old table at hand, "Persönlich" and "Aufgaben" are recognised as untouched defaults
    // and return to English. The other names were English already.
    service.RelocalizeDefaultNames(german);
    want = {"cal-holiday-other=Holidays", "cal-mine=Family", "Personal", "Tasks", "My calendars", "Holidays",
            "South Korean holidays"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names(), want);
}

// Tests the matching rule by itself. The current target is "개인"; "Personal" matches as a fixed
// form with no old table, while "Privat" matches only if the old table holds it as text under the
// right key.
TEST_F(DefaultCalendarsTest, RelocalizeNameMatchesKnownFormsOnly) {
    SetTranslations(json{{"default.personal", "개인"}});
    struct Case {
        const char* name;
        // May be of any shape: a wrongly typed member or a table that is not an object must count
        // as no match, not as an error.
        json oldStrings;
        // False also when the name already equals the target, so the result means "the text was
        // changed", not "the name was recognised".
        bool changed;
        const char* after;
    } const kCases[] = {
        {"Personal", json::object(), true, "개인"},
        {"개인", json::object(), false, "개인"},                        // already the target
        {"Privat", json{{"default.personal", "Privat"}}, true, "개인"},
        {"Privat", json{{"default.other", "Privat"}}, false, "Privat"},  // a missing member never matches
        {"Privat", json{{"default.personal", 3}}, false, "Privat"},
        {"Privat", json::array(), false, "Privat"},
        {"personal", json::object(), false, "personal"},                 // exact forms only
    };
    for (const Case& c : kCases) {
        // The old table is part of the trace because four rows share the name "Privat".
        SCOPED_TRACE(std::string(c.name) + " / " + c.oldStrings.dump());
        // A fresh copy for each row, since RelocalizeName rewrites the string in place.
        std::string name = c.name;
        EXPECT_EQ(EventService::RelocalizeName(kDefaultCalendarName, name, c.oldStrings), c.changed);
        EXPECT_EQ(name, c.after);
    }
}

}  // namespace
}  // namespace qv
