// tests/app/backup_methods_test.cpp - the backup methods through the bridge
// over the process-wide database on a real file: making and listing, a
// restore with the default calendars and the four events in their order,
// the files a restore refuses, deleting only listed files, and the two
// pickers on the recording desktop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/methods_fixture.h"
#include "foundation/backup.h"
#include "foundation/files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class BackupMethods : public test::MethodsTest {
protected:
    std::vector<std::string> ListedPaths() {
        std::vector<std::string> paths;
        for (const json& b : Result("backup.list")) paths.push_back(b.at("path"));
        return paths;
    }
    bool HasAccount(const std::string& id) { return db.GetAccount(id).has_value(); }
};

TEST_F(BackupMethods, RestoreBringsTheDataBackAndTellsEveryWindowInOrder) {
    AddAccount("acc-old", "local");
    db.SetSetting("weekStart", 1);
    const std::string path = Result("backup.run");
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(GetDefaultBackupDir()));
    EXPECT_EQ(ListedPaths(), std::vector<std::string>{path});

    // Changes the data both ways, one account gone and one added, and moves weekStart from 1 to 6,
    // so a restore that merged instead of replacing would show.
    db.DeleteAccount("acc-old");
    AddAccount("acc-new", "local");
    db.SetSetting("weekStart", 6);
    // Events from the account and setting changes above are delivered first and then forgotten, so
    // the list compared below holds the restore's own events alone.
    Settle();
    page.received.clear();

    EXPECT_EQ(Result("backup.restore", {{"path", path}}), true);
    EXPECT_TRUE(HasAccount("acc-old"));
    EXPECT_FALSE(HasAccount("acc-new"));
    // The backup had no holiday account and no default calendar: the
    // defaults are made again after the restore.
    bool holiday = false;
    for (const Account& a : db.ListAccounts()) holiday = holiday || a.provider == "holiday";
    EXPECT_TRUE(holiday);
    EXPECT_FALSE(db.GetSetting("defaultCalendarId", "").get<std::string>().empty());

    Settle();
    EXPECT_EQ(EventNames(),
              (std::vector<std::string>{"accounts.changed", "events.changed", "tasks.changed", "settings.changed"}));
    EXPECT_EQ(page.Events("accounts.changed")[0], json::object());
    // The event carries the restored value 1, not the 6 set after the backup was made.
    EXPECT_EQ(page.Events("settings.changed")[0].at("weekStart"), 1);
}

TEST_F(BackupMethods, RestoreTakesOnlyListedOrPickedDatabaseFiles) {
    AddAccount("acc-kept", "local");
    const std::string listed = Result("backup.run");
    // An exact copy of a real backup: when it is refused, the reason can only be where it lies,
    // not what it holds.
    const std::string outside = home.File("copy.qvbak");
    fs::copy_file(listed, outside);
    const std::string text = home.File("notes.qvbak");
    std::ofstream(text) << "not a database, though named like one\n";
    // Lies in the backup folder under a name of the listed form, so it gets past the path check
    // and is stopped by its content. A real SQLite 3 file begins with SQLite format 3.
    const std::string fakeListed = fs::path(listed).parent_path() / "Quorvanta_20240101_000000.qvbak";
    std::ofstream(fakeListed) << "SQLite format 2\n plus some more bytes";
    // With the account gone, HasAccount tells whether any restore has taken place.
    db.DeleteAccount("acc-kept");

    const std::string notGranted = "This file was not chosen in Quorvanta. Choose it again.";
    const std::string notBackup = "This file is not a Quorvanta backup";
    EXPECT_EQ(Error("backup.restore", {{"path", outside}}), notGranted);
    EXPECT_EQ(Error("backup.restore", {{"path", "/etc/passwd"}}), notGranted);
    EXPECT_EQ(Error("backup.restore", {{"path", fakeListed}}), notBackup);
    // An iCalendar grant is no backup grant.
    GrantedPaths::Instance().Grant(outside);
    EXPECT_EQ(Error("backup.restore", {{"path", outside}}), notGranted);
    // Picking the file grants its path, so this refusal comes from the content check: first the
    // path, then the bytes.
    desktop.openFilesAnswer = {text};
    EXPECT_EQ(Result("backup.pickFile"), text);
    EXPECT_EQ(Error("backup.restore", {{"path", text}}), notBackup);
    EXPECT_NE(Error("backup.restore").find("'path'"), std::string::npos);
    EXPECT_FALSE(HasAccount("acc-kept"));

    desktop.openFilesAnswer = {outside};
    EXPECT_EQ(Result("backup.pickFile"), outside);
    const platform::FileDialogRequest& request = desktop.requests.back();
    EXPECT_EQ(request.parent, window);
    EXPECT_EQ(request.filters.at(0).name, "Quorvanta backups (*.qvbak)");
    // The same copy refused twice above is now accepted, as the picker has granted it.
    EXPECT_EQ(Result("backup.restore", {{"path", outside}}), true);
    EXPECT_TRUE(HasAccount("acc-kept"));

    desktop.openFilesAnswer.clear();
    EXPECT_EQ(Result("backup.pickFile"), nullptr);
}

TEST_F(BackupMethods, DeleteRemovesOnlyListedFilesAndAnswersTrueEitherWay) {
    const std::string listed = Result("backup.run");
    // Named like a real backup but kept in another folder, so the name alone must not be enough to
    // have it deleted.
    const std::string outside = home.File("Quorvanta_20240101_000000.qvbak");
    fs::copy_file(listed, outside);

    EXPECT_EQ(Result("backup.delete", {{"path", outside}}), true);
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_EQ(Result("backup.delete", {{"path", listed}}), true);
    EXPECT_FALSE(fs::exists(listed));
    // The file is already gone, and a repeated delete still answers true.
    EXPECT_EQ(Result("backup.delete", {{"path", listed}}), true);
    EXPECT_TRUE(ListedPaths().empty());
}

TEST_F(BackupMethods, PickDirOpensAtTheFolderInUseAndStoresTheChoice) {
    // No answer is set, so the dialog counts as cancelled: the reply is null and backupDir stays
    // unset.
    EXPECT_EQ(Result("backup.pickDir"), nullptr);
    ASSERT_EQ(desktop.requests.size(), 1u);
    EXPECT_EQ(desktop.requests[0].folder, GetDefaultBackupDir());
    EXPECT_EQ(desktop.requests[0].parent, window);
    EXPECT_TRUE(db.GetSetting("backupDir", nullptr).is_null());

    const std::string chosen = home.File("Backups 한글");
    fs::create_directory(chosen);
    desktop.pickFolderAnswer = chosen;
    EXPECT_EQ(Result("backup.pickDir"), chosen);
    EXPECT_EQ(db.GetSetting("backupDir", nullptr), chosen);
    // The new folder takes effect with the very next backup.
    EXPECT_EQ(fs::path(Result("backup.run").get<std::string>()).parent_path(), fs::path(chosen));

    // Cancelling again keeps the stored folder, and the dialog now opens there instead of at the
    // default one.
    desktop.pickFolderAnswer.reset();
    EXPECT_EQ(Result("backup.pickDir"), nullptr);
    EXPECT_EQ(desktop.requests.back().folder, chosen);
    EXPECT_EQ(db.GetSetting("backupDir", nullptr), chosen);
}

}  // namespace
}  // namespace qv
