// tests/app/file_methods_test.cpp - exports, picking, preview and import
// through the bridge over a real database file: the bytes written, the
// proposed names and filters, cancelled dialogs, failures before any dialog,
// the granted-paths rule, downloads from the fake services server over
// loopback (webcal turned into https, other schemes refused), and imports
// into the default calendar.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/methods_fixture.h"
#include "support/fake_services.h"

namespace qv {
namespace {

using nlohmann::json;

// Every event time here is built from this base plus whole days or hours, so occurrence ids can be
// worked out by hand: the second day of a daily series is kMonday + 86400 = 1717491600.
constexpr int64_t kMonday = 1717405200;  // 2024-06-03T09:00:00Z

// Binary mode keeps CRLF and the byte order mark intact for byte-for-byte comparison. A file that
// cannot be opened reads as "", so an export that wrote nothing shows up as a mismatch.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next bridge call reads it. A failed open is silent.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Moves on one character after a hit, so overlapping matches count too: "aa" in "aaa" gives 2.
int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// One event and one task in a calendar named "Club"; the names and counts expected from previews
// and imports below follow from this text.
const char kTwoItems[] =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:Club\r\n"
    "BEGIN:VEVENT\r\nUID:club-1@test\r\nDTSTART:20240603T090000Z\r\nDTEND:20240603T100000Z\r\n"
    "SUMMARY:Club night\r\nEND:VEVENT\r\n"
    "BEGIN:VTODO\r\nUID:todo-1@test\r\nSUMMARY:Bring snacks\r\nEND:VTODO\r\n"
    "END:VCALENDAR\r\n";

class FileMethods : public test::MethodsTest {
protected:
    // The account goes in before the calendars and the list that refer to it. Two calendars are
    // needed so that an import into a named calendar can be told from one into the default.
    void SetUp() override {
        MethodsTest::SetUp();
        AddAccount("acc-local", "local");
        AddCalendar("cal-a", "acc-local");
        AddCalendar("cal-b", "acc-local");
        AddList("list-a", "acc-local");
    }

    // Saves a one-hour event in cal-a. The id is not set here, yet callers rely on the one in the
    // returned event, both alone and as the "<id>@<start>" of a single occurrence.
    Event StoreEvent(const std::string& title, const std::string& rrule = "") {
        Event e;
        e.calendarId = "cal-a";
        e.title = title;
        e.start = kMonday;
        e.end = kMonday + 3600;
        e.tz = "UTC";
        e.rrule = rrule;
        db.SaveEvent(e);
        return e;
    }

    // Only builds a path in the temporary home; nothing is created there.
    std::string Out(const std::string& name) const { return home.File(name); }
};

TEST_F(FileMethods, CsvExportWritesTheByteOrderMarkAndThePageTextUnchanged) {
    // Formula-looking cells, quotes, CRLF and Korean are the page's business.
    const std::string csv = "Title,Start\r\n\"=1+2\",2024-06-03\r\n회의,\"a \"\"b\"\"\"\r\n";
    desktop.saveFileAnswer = Out("list.csv");
    EXPECT_EQ(Result("events.exportList", {{"format", "csv"}, {"csv", csv}}), Out("list.csv"));
    // The three mark bytes come first and the page's text follows with nothing escaped or
    // re-encoded.
    EXPECT_EQ(ReadAll(Out("list.csv")), "\xEF\xBB\xBF" + csv);
    EXPECT_EQ(desktop.Calls(), std::vector<std::string>{"saveFile Save As | Quorvanta.csv"});
    ASSERT_EQ(desktop.requests.size(), 1u);
    EXPECT_EQ(desktop.requests[0].parent, window);
    ASSERT_EQ(desktop.requests[0].filters.size(), 2u);
    EXPECT_EQ(desktop.requests[0].filters[0].name, "CSV files (*.csv)");

    // An empty answer stands for a cancelled dialog, which gives false rather than an error or an
    // empty path.
    desktop.saveFileAnswer.reset();
    EXPECT_EQ(Result("events.exportList", {{"format", "csv"}, {"csv", csv}, {"name", "June"}}), false);
    EXPECT_EQ(desktop.Calls().back(), "saveFile Save As | June.csv");
}

TEST_F(FileMethods, ListExportDefaultsToICalendarOfTheGivenSeries) {
    const Event standup = StoreEvent("Standup", "FREQ=DAILY;COUNT=5");
    const Event lunch = StoreEvent("Lunch");
    desktop.saveFileAnswer = Out("plan.ics");
    // Five entries that must come down to two series: the second day's occurrence and the bare id
    // both mean Standup, while the unknown id and the number are skipped without failing the
    // export.
    const json ids = {standup.id + "@" + std::to_string(kMonday + 86400), lunch.id, standup.id, "no-such-event", 42};
    // With no "format" the export is iCalendar. The name serves twice: cleaned for the proposed
    // file name ("Q3_ plan_.ics"), but unchanged as the calendar name inside the file.
    EXPECT_EQ(Result("events.exportList", {{"ids", ids}, {"name", "Q3: plan?"}}), Out("plan.ics"));
    EXPECT_EQ(desktop.Calls(), std::vector<std::string>{"saveFile Save As | Q3_ plan_.ics"});
    EXPECT_EQ(desktop.requests.at(0).filters.at(0).name, "iCalendar files (*.ics)");
    const std::string written = ReadAll(Out("plan.ics"));
    EXPECT_EQ(Occurrences(written, "BEGIN:VEVENT"), 2);  // each series once
    EXPECT_NE(written.find("SUMMARY:Standup"), std::string::npos);
    EXPECT_NE(written.find("SUMMARY:Lunch"), std::string::npos);
    EXPECT_NE(written.find("X-WR-CALNAME:Q3: plan?"), std::string::npos);
}

TEST_F(FileMethods, SeriesExportCarriesItsOverrides) {
    const Event master = StoreEvent("Standup", "FREQ=DAILY;COUNT=5");
    // An override of the second day: it shares the master's uid, originalStart names the
    // occurrence it replaces (Tuesday 09:00), and start moves it to 11:00.
    Event moved;
    moved.calendarId = "cal-a";
    moved.uid = master.uid;
    moved.masterId = master.id;
    moved.originalStart = kMonday + 86400;
    moved.title = "Standup (moved)";
    moved.start = kMonday + 86400 + 7200;
    moved.end = moved.start + 3600;
    moved.tz = "UTC";
    db.SaveEvent(moved);

    desktop.saveFileAnswer = Out("series.ics");
    // The id names the third day's occurrence, yet the whole series is exported.
    EXPECT_EQ(Result("events.exportIcs", {{"id", master.id + "@" + std::to_string(kMonday + 172800)}}),
              Out("series.ics"));
    EXPECT_EQ(desktop.Calls(), std::vector<std::string>{"saveFile Save As | Standup.ics"});
    const std::string written = ReadAll(Out("series.ics"));
    // The master and its one override, not five separate occurrences.
    EXPECT_EQ(Occurrences(written, "BEGIN:VEVENT"), 2);
    EXPECT_NE(written.find("RRULE:FREQ=DAILY;COUNT=5"), std::string::npos);
    EXPECT_NE(written.find("RECURRENCE-ID"), std::string::npos);
    EXPECT_NE(written.find("SUMMARY:Standup (moved)"), std::string::npos);
}

TEST_F(FileMethods, FailuresBeforeAnyDialog) {
    const Event alone = StoreEvent("No guests");
    const struct {
        const char* method;
        json params;
        std::string error;
    } kCases[] = {
        {"events.exportIcs", {{"id", "missing@123"}}, "event not found"},
        {"events.exportInvite", {{"id", "missing"}}, "event not found"},
        {"events.exportInvite", {{"id", alone.id}}, "Add attendees to the event first"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.params.dump());
        EXPECT_EQ(Error(c.method, c.params), c.error);
    }
    EXPECT_NE(Error("events.exportIcs").find("'id'"), std::string::npos);
    // Checked after all the failures, so none of them may have opened a dialog first.
    EXPECT_TRUE(desktop.Calls().empty());
}

TEST_F(FileMethods, InviteExportWritesARequestWithTheOrganizer) {
    Event e = StoreEvent("Review");
    e.attendees.push_back({"ann@calendar.test", "Ann"});
    // Saved again with the guest, because an event without attendees is refused.
    db.SaveEvent(e);
    desktop.saveFileAnswer = Out("invite.ics");
    // The occurrence suffix is accepted here too, and the blanks around the organizer must be gone
    // from the mailto address.
    EXPECT_EQ(Result("events.exportInvite", {{"id", e.id + "@" + std::to_string(kMonday)}, {"organizer", "  me@calendar.test "}}),
              Out("invite.ics"));
    EXPECT_EQ(desktop.Calls(), std::vector<std::string>{"saveFile Save As | Review.ics"});
    const std::string written = ReadAll(Out("invite.ics"));
    EXPECT_NE(written.find("METHOD:REQUEST"), std::string::npos);
    EXPECT_NE(written.find("mailto:me@calendar.test"), std::string::npos);

    desktop.saveFileAnswer.reset();
    EXPECT_EQ(Result("events.exportInvite", {{"id", e.id}}), false);
}

TEST_F(FileMethods, AFailedWriteIsReported) {
    StoreEvent("Lunch");
    // The dialog succeeds but the folder does not exist, so the failure comes from the write
    // itself.
    desktop.saveFileAnswer = home.File("no-such-folder/list.csv");
    EXPECT_EQ(Error("events.exportList", {{"format", "csv"}, {"csv", "x"}}), "Cannot save the file");
}

TEST_F(FileMethods, OnlyGrantedPathsAreRead) {
    WriteAll(Out("club.ics"), kTwoItems);
    WriteAll(Out("other.ics"), kTwoItems);
    const std::string refused = "This file was not chosen in Quorvanta. Choose it again.";

    // Not handed over by the user: refused, and nothing is imported.
    EXPECT_EQ(Error("ics.preview", {{"path", Out("club.ics")}}), refused);
    EXPECT_EQ(Error("ics.import", {{"path", Out("club.ics")}, {"calendarId", "cal-a"}}), refused);
    EXPECT_EQ(Error("ics.preview", {{"path", "/etc/passwd"}}), refused);
    EXPECT_TRUE(db.ListEventsOfCalendar("cal-a", true).empty());

    // Picked: granted for this run, exactly as answered.
    desktop.openFilesAnswer = {Out("club.ics")};
    EXPECT_EQ(Result("ics.pickFile"), Out("club.ics"));
    EXPECT_EQ(desktop.requests.back().filters.at(0).name, "iCalendar files (*.ics)");
    const json preview = Result("ics.preview", {{"path", Out("club.ics")}});
    EXPECT_EQ(preview.at("name"), "Club");
    EXPECT_EQ(preview.at("todoCount"), 1);
    // Grants compare the path as text: this spelling leads to the same file but was never granted.
    EXPECT_EQ(Error("ics.preview", {{"path", home.path() + "/./club.ics"}}), refused);
    // Picking one file grants nothing else in its folder.
    EXPECT_EQ(Error("ics.preview", {{"path", Out("other.ics")}}), refused);

    // A path from the command line or a dropped file is granted the same way.
    GrantedPaths::Instance().Grant(Out("other.ics"));
    EXPECT_EQ(Result("ics.preview", {{"path", Out("other.ics")}}).at("events").size(), 1u);
    // A granted backup is no iCalendar grant.
    GrantedPaths::Backups().Grant(Out("third.ics"));
    // This file was never created, so getting the refusal and not "Cannot open the file" also
    // shows that the grant is checked before the file is opened.
    EXPECT_EQ(Error("ics.preview", {{"path", Out("third.ics")}}), refused);

    desktop.openFilesAnswer.clear();
    // A cancelled pick answers null, unlike the exports, which answer false.
    EXPECT_EQ(Result("ics.pickFile"), nullptr);
}

TEST_F(FileMethods, PreviewAndImportFromEachSource) {
    // Text.
    EXPECT_EQ(Result("ics.preview", {{"text", kTwoItems}}).at("events").at(0).at("title"), "Club night");
    // No source at all is an empty preview, not an error.
    EXPECT_EQ(Result("ics.preview").at("events"), json::array());

    // Import of a text into the calendar named, then into "defaultCalendarId".
    const json first = Result("ics.import", {{"text", kTwoItems}, {"calendarId", "cal-b"}});
    // "imported" counts events only; the task is reported separately.
    EXPECT_EQ(first.at("imported"), 1);
    EXPECT_EQ(first.at("tasks"), 1);
    EXPECT_EQ(db.ListEventsOfCalendar("cal-b", false).size(), 1u);
    db.SetSetting("defaultCalendarId", "cal-a");
    WriteAll(Out("club.ics"), kTwoItems);
    GrantedPaths::Instance().Grant(Out("club.ics"));
    // No calendarId, so the setting decides. cal-b already holds the same UID, and cal-a must
    // still get its own copy.
    EXPECT_EQ(Result("ics.import", {{"path", Out("club.ics")}}).at("imported"), 1);
    EXPECT_EQ(db.ListEventsOfCalendar("cal-a", false).size(), 1u);
    // An unknown calendar is an error; the import does not fall back to the default set above.
    EXPECT_EQ(Error("ics.import", {{"text", kTwoItems}, {"calendarId", "no-such-calendar"}}), "calendar not found");

    // A granted path whose file is gone: the file error.
    GrantedPaths::Instance().Grant(Out("gone.ics"));
    EXPECT_NE(Error("ics.preview", {{"path", Out("gone.ics")}}).find("Cannot open the file"), std::string::npos);
}

TEST_F(FileMethods, PreviewDownloadsOverHttpAndHttpsOnly) {
    test::FakeServices server;
    // Leaves host and port, so that other schemes can be put in front of the same server.
    const std::string hostPort = server.BaseUrl().substr(std::string("https://").size());

    // webcal becomes https; the download replaces a file read first.
    WriteAll(Out("club.ics"), kTwoItems);
    GrantedPaths::Instance().Grant(Out("club.ics"));
    // The file alone would give the name "Club"; "Team feed" proves that the download won.
    const json named = Result("ics.preview", {{"path", Out("club.ics")}, {"url", "webcal://" + hostPort + "/feeds/named.ics"}});
    EXPECT_EQ(named.at("name"), "Team feed");
    // The scheme is matched without regard to case.
    EXPECT_EQ(Result("ics.preview", {{"url", "WEBCALS://" + hostPort + "/feeds/named.ics"}}).at("name"), "Team feed");
    EXPECT_FALSE(Result("ics.preview", {{"url", server.HttpBaseUrl() + "/feeds/plain.ics"}}).at("events").empty());

    const struct {
        std::string url;
        std::string error;
    } kRefused[] = {
        {server.HttpBaseUrl() + "/feeds/missing.ics", "Downloading ICS: HTTP 404"},
        {"file:///etc/passwd", "Downloading ICS: invalid url: file:///etc/passwd"},
        {"ftp://" + hostPort + "/feeds/named.ics", "Downloading ICS: invalid url: ftp://" + hostPort + "/feeds/named.ics"},
    };
    for (const auto& c : kRefused) {
        SCOPED_TRACE(c.url);
        // Only the start is compared, so further detail after the expected text is allowed.
        EXPECT_EQ(Error("ics.preview", {{"url", c.url}}).substr(0, c.error.size()), c.error);
    }
    // A refused file URL must not reach the server in any form, so its path is searched for in the
    // whole of each recorded request.
    int fileRequests = 0;
    for (const json& r : server.Requests())
        if (r.dump().find("passwd") != std::string::npos) ++fileRequests;
    EXPECT_EQ(fileRequests, 0);
}

}  // namespace
}  // namespace qv
