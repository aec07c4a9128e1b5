// The account store on a real database file: protected columns, reading rows
// whose secrets cannot be decrypted, ordering, and the cascading delete of an
// account (everything or nothing).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/db.h"
#include "foundation/protected_value.h"
#include "platform/data_protection.h"
#include "support/store_test.h"

namespace qv {
namespace {

// Gives the account tests their builder on top of the shared store fixture. The tests write
// through db.SaveAccount and then look from two sides: raw SQL through Column shows what the row
// really holds, while GetAccount and ListAccounts show what a reader gets. Tests that need sealed
// columns call ProtectOn before their first save.
class AccountStore : public test::StoreTest {
protected:
    static Account MakeAccount(const std::string& id, const std::string& name, int32_t order) {
        Account a;
        a.id = id;
        a.provider = "caldav";
        a.name = name;
        a.email = name + "@example.test";
        a.config = {{"url", "https://dav.example.test/" + id}, {"password", "sealed-elsewhere"}};
        a.order = order;
        return a;
    }
};

// Gives the optional fields values other than their defaults, so a column left out of the save or
// the read shows up. The Korean name checks that text beyond ASCII survives sealing.
TEST_F(AccountStore, RoundTripsWithProtectedColumns) {
    ProtectOn();
    Account a = MakeAccount("acc", "Work 업무", 3);
    a.hidden = true;
    a.status = "needAttention";
    a.lastSync = 1717200000;
    db.SaveAccount(a);

    for (const char* column : {"name", "email", "config"}) {
        SCOPED_TRACE(column);
        std::string stored = Column(std::string("SELECT ") + column + " FROM accounts");
        EXPECT_TRUE(IsProtectedValue(stored)) << stored;
        // The email and the config both contain this text, so finding it in the stored column
        // would mean plain text reached the file.
        EXPECT_EQ(stored.find("example.test"), std::string::npos);
    }

    std::optional<Account> back = db.GetAccount("acc");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->provider, "caldav");
    EXPECT_EQ(back->name, "Work 업무");
    EXPECT_EQ(back->email, "Work 업무@example.test");
    EXPECT_EQ(back->config, a.config);
    EXPECT_EQ(back->order, 3);
    EXPECT_TRUE(back->hidden);
    EXPECT_EQ(back->status, "needAttention");
    EXPECT_EQ(back->lastSync, 1717200000);
    EXPECT_FALSE(back->secretsUnreadable);
    // An unknown id yields an empty optional, not an exception.
    EXPECT_FALSE(db.GetAccount("nobody"));
}

TEST_F(AccountStore, UnreadableSecretsAreMarkedAndNeverSavedBack) {
    ProtectOn();
    db.SaveAccount(MakeAccount("acc", "Work", 0));
    // Sealing the same text twice gives different results, so an unchanged column later proves
    // that nothing was written, not merely that equal content was.
    const std::string storedConfig = Column("SELECT config FROM accounts");

    // Another machine's key, or no hook at all: decryption fails.
    for (bool withHook : {true, false}) {
        SCOPED_TRACE(withHook ? "hook fails" : "no hook");
        // Must come before the read: a value still in the cache could be returned without calling
        // the hook at all.
        ClearDecryptedValueCache();
        // An empty result from the hook means failure. The lambda is wrapped in ValueTransform
        // because a bare lambda and nullptr have no common type for the conditional.
        UnprotectHook = withHook ? ValueTransform([](const std::string&) { return std::string(); }) : nullptr;
        std::optional<Account> read = db.GetAccount("acc");
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->secretsUnreadable);
        EXPECT_EQ(read->name, "");
        EXPECT_EQ(read->config, nlohmann::json::object());
        ASSERT_EQ(db.ListAccounts().size(), 1u);  // still listed
        EXPECT_TRUE(db.ListAccounts()[0].secretsUnreadable);

        // Only a plain column is changed, yet the whole save is refused. Otherwise the blank name
        // and empty config just read would replace the sealed values, which may still be readable
        // with the right key.
        read->status = "error";
        EXPECT_THROW(db.SaveAccount(*read), DbError);
        EXPECT_EQ(Column("SELECT config FROM accounts"), storedConfig);
        // Still the empty status from MakeAccount, so not even the unprotected column was updated.
        EXPECT_EQ(Column("SELECT status FROM accounts"), "");
    }

    UnprotectHook = DpapiUnprotect;  // the failure was not cached
    std::optional<Account> read = db.GetAccount("acc");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->secretsUnreadable);
    EXPECT_EQ(read->name, "Work");
}

// The second save uses the same id, so it would change the existing row. When sealing fails it
// must throw, neither storing plain text nor losing the old values.
TEST_F(AccountStore, ProtectionFailureLeavesTheRowAsItWas) {
    ProtectOn();
    db.SaveAccount(MakeAccount("acc", "Old", 0));
    ProtectHook = [](const std::string&) { return std::string(); };
    EXPECT_THROW(db.SaveAccount(MakeAccount("acc", "New", 0)), DbError);
    EXPECT_EQ(db.GetAccount("acc")->name, "Old");
}

TEST_F(AccountStore, ConfigThatIsNotAnObjectReadsAsEmpty) {
    db.SaveAccount(MakeAccount("acc", "A", 0));
    // The first text does not parse, the next two are valid JSON of the wrong type, and the last
    // is empty. They go in by raw SQL, since SaveAccount takes a JSON value.
    for (const char* text : {"not json", "[1,2]", "\"text\"", ""}) {
        SCOPED_TRACE(text);
        db.Exec(std::string("UPDATE accounts SET config='") + text + "'");
        EXPECT_EQ(db.GetAccount("acc")->config, nlohmann::json::object());
    }
}

TEST_F(AccountStore, OrderedByOrderThenPlainName) {
    ProtectOn();
    // Protected texts are random, so the stored order of equal-order names is
    // arbitrary; several names make an accidental pass unlikely.
    const std::vector<std::string> names = {"delta", "alpha", "echo", "charlie", "bravo", "foxtrot"};
    // The ids follow the insertion order, id0 for delta and id1 for alpha, so sorting by id or by
    // row would also fail the check.
    for (size_t i = 0; i < names.size(); ++i) db.SaveAccount(MakeAccount("id" + std::to_string(i), names[i], 1));
    // The names at both ends run against the alphabet: zulu has order 0 and aaa has order 2, so
    // order must outrank name.
    db.SaveAccount(MakeAccount("first", "zulu", 0));
    db.SaveAccount(MakeAccount("last", "aaa", 2));

    std::vector<std::string> listed;
    for (const Account& a : db.ListAccounts()) listed.push_back(a.name);
    EXPECT_EQ(listed, (std::vector<std::string>{"zulu", "alpha", "bravo", "charlie", "delta", "echo", "foxtrot",
                                                "aaa"}));
}

// Fills the store with two accounts of the same shape, one to delete and one that must stay
// untouched. Each has 2 calendars with 3 events apiece, 1 task list and 2 tasks, so the totals
// start at 2, 4, 12, 2 and 4.
class AccountCascade : public AccountStore {
protected:
    void SetUp() override {
        AccountStore::SetUp();
        for (const char* account : {"gone", "kept"}) {
            db.SaveAccount(MakeAccount(account, account, 0));
            for (int c = 0; c < 2; ++c) {
                Calendar cal;
                cal.id = std::string(account) + "-cal" + std::to_string(c);
                cal.accountId = account;
                db.SaveCalendar(cal);
                for (int e = 0; e < 3; ++e) {
                    Event ev;
                    ev.calendarId = cal.id;
                    ev.deleted = e == 2;  // tombstones go too
                    db.SaveEvent(ev);
                }
            }
            TaskList list;
            list.id = std::string(account) + "-list";
            list.accountId = account;
            db.SaveTaskList(list);
            for (int t = 0; t < 2; ++t) {
                Task task;
                task.listId = list.id;
                task.deleted = t == 1;
                db.SaveTask(task);
            }
        }
    }
    // The expected vectors in the tests follow this table order. Rows marked as deleted are
    // counted as well.
    std::vector<int64_t> Counts() {
        return {Count("accounts"), Count("calendars"), Count("events"), Count("task_lists"), Count("tasks")};
    }
};

// Exactly half of each total remains: 2, 4, 12, 2, 4 becomes 1, 2, 6, 1, 2.
TEST_F(AccountCascade, RemovesEverythingOfTheAccount) {
    db.DeleteAccount("gone");
    EXPECT_EQ(Counts(), (std::vector<int64_t>{1, 2, 6, 1, 2}));
    EXPECT_FALSE(db.GetAccount("gone"));
    EXPECT_TRUE(db.ListCalendars("gone").empty());
    EXPECT_TRUE(db.ListTaskLists("gone").empty());
    // With true the listing includes the tombstone, hence 3 and not 2.
    EXPECT_EQ(db.ListEventsOfCalendar("kept-cal0", true).size(), 3u);
}

TEST_F(AccountCascade, RemovesNothingWhenAnyStepFails) {
    // One case for each table the delete touches. The first two refuse only at gone-cal1, so rows
    // of gone-cal0 may already have been removed when the failure comes.
    const struct {
        const char* step;
        const char* trigger;
    } kCases[] = {
        {"an event", "BEFORE DELETE ON events WHEN old.calendar_id='gone-cal1'"},
        {"a calendar", "BEFORE DELETE ON calendars WHEN old.id='gone-cal1'"},
        {"a task", "BEFORE DELETE ON tasks"},
        {"a task list", "BEFORE DELETE ON task_lists"},
        {"the account row", "BEFORE DELETE ON accounts"},
    };
    const std::vector<int64_t> before = Counts();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.step);
        // ABORT undoes only the failing statement and keeps the transaction open, so the earlier
        // deletes come back only if DeleteAccount rolls back itself.
        db.Exec(std::string("CREATE TRIGGER refuse ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
        EXPECT_THROW(db.DeleteAccount("gone"), DbError);
        // Dropped inside the loop because the next case creates a trigger of the same name.
        db.Exec("DROP TRIGGER refuse");
        EXPECT_EQ(Counts(), before);
    }
    db.DeleteAccount("gone");  // no transaction was left open
    EXPECT_EQ(Counts(), (std::vector<int64_t>{1, 2, 6, 1, 2}));
}

// Refuses the parent row and then checks its children, which shows that child deletes are undone
// together with the failed parent delete.
TEST_F(AccountCascade, CalendarAndTaskListDeletesAreAtomicToo) {
    db.Exec("CREATE TRIGGER refuse BEFORE DELETE ON calendars BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(db.DeleteCalendar("gone-cal0"), DbError);
    EXPECT_EQ(db.ListEventsOfCalendar("gone-cal0", true).size(), 3u);
    db.Exec("DROP TRIGGER refuse");
    db.Exec("CREATE TRIGGER refuse BEFORE DELETE ON task_lists BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(db.DeleteTaskList("gone-list"), DbError);
    EXPECT_EQ(db.ListTasks("gone-list", true).size(), 2u);
    db.Exec("DROP TRIGGER refuse");

    db.DeleteCalendar("gone-cal0");
    // Asking with true and getting nothing shows that the rows are gone, not just marked as
    // deleted.
    EXPECT_TRUE(db.ListEventsOfCalendar("gone-cal0", true).empty());
    EXPECT_FALSE(db.GetCalendar("gone-cal0"));
    db.DeleteTaskList("gone-list");
    EXPECT_TRUE(db.ListTasks("gone-list", true).empty());
    EXPECT_FALSE(db.GetTaskList("gone-list"));
}

}  // namespace
}  // namespace qv
