// First CalDAV sync of 2,000 events from a real radicale on loopback: the
// calendar list, the REPORT of the last 400 days and on, and the download
// into a fresh database file, for a new account each run.
//
// Reported per run: wall time, our own CPU time (this process, every
// thread), radicale's CPU time over the same span, and the time a plain
// Python REPORT of the same collection takes (urllib, the exchange and the
// body read, nothing parsed) with radicale's CPU time for it. The first run
// meets radicale's cold item cache; the median of the later runs is the
// steady figure; a Python REPORT against a cold server of its own gives the
// cold figure beside it.
//
// The collection: 1,900 single events spread from 300 days back to 300 days
// ahead (one in ten all-day, Korean and English titles, a description of a
// few lines) and 100 weekly series each with one moved instance in the same
// resource, written straight into radicale's storage before it starts.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "calendar/ics_writer.h"
#include "foundation/civil_time.h"
#include "foundation/db.h"
#include "platform/data_protection.h"
#include "support/dav_servers.h"
#include "support/temp_dir.h"
#include "sync/caldav_bodies.h"
#include "sync/caldav_discovery.h"
#include "sync/caldav_provider.h"

namespace {

constexpr int64_t kDay = 86400;
constexpr int kSingles = 1900;
constexpr int kSeries = 100;
constexpr int kRuns = 6;

double CpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double WallNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::map<std::string, std::string> Collection(int64_t today) {
    std::map<std::string, std::string> items;
    const std::string description = "Agenda:\\n1. 지난 회의 검토\\n2. Budget\\, schedule\\; risks\\n3. 기타";
    for (int i = 0; i < kSingles; ++i) {
        const int64_t start = today + (i % 600 - 300) * kDay + (8 + i % 9) * 3600;
        const bool allDay = i % 10 == 0;
        std::vector<std::string> lines = {"UID:single-" + std::to_string(i), "DTSTAMP:20260101T000000Z",
                                          "SUMMARY:" + std::string(i % 2 ? "팀 회의 " : "Meeting ") + std::to_string(i),
                                          "DESCRIPTION:" + description, "LOCATION:Room " + std::to_string(i % 40)};
        if (allDay) {
            lines.push_back("DTSTART;VALUE=DATE:" + qv::FormatIcsDate(start));
            lines.push_back("DTEND;VALUE=DATE:" + qv::FormatIcsDate(start + kDay));
        } else {
            lines.push_back("DTSTART:" + qv::FormatIcsUtcDateTime(start));
            lines.push_back("DTEND:" + qv::FormatIcsUtcDateTime(start + 3600));
        }
        items["single-" + std::to_string(i) + ".ics"] = qv::test::IcsWith({lines});
    }
    for (int i = 0; i < kSeries; ++i) {
        const std::string uid = "series-" + std::to_string(i);
        const int64_t start = today - (i % 50) * 7 * kDay + 10 * 3600;
        const int64_t moved = start + 7 * kDay;
        items[uid + ".ics"] = qv::test::IcsWith({
            {"UID:" + uid, "DTSTAMP:20260101T000000Z", "DTSTART:" + qv::FormatIcsUtcDateTime(start),
             "DTEND:" + qv::FormatIcsUtcDateTime(start + 1800), "RRULE:FREQ=WEEKLY;COUNT=60",
             "SUMMARY:주간 보고 " + std::to_string(i)},
            {"UID:" + uid, "DTSTAMP:20260101T000000Z", "RECURRENCE-ID:" + qv::FormatIcsUtcDateTime(moved),
             "DTSTART:" + qv::FormatIcsUtcDateTime(moved + 3600),
             "DTEND:" + qv::FormatIcsUtcDateTime(moved + 5400), "SUMMARY:주간 보고 (moved)"},
        });
    }
    return items;
}

struct Run {
    double wall = 0, ownCpu = 0, serverCpu = 0;
    std::size_t rows = 0;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main() {
    const int64_t today = qv::FloorDays(std::time(nullptr)) * kDay;
    qv::test::TempDir keys;
    qv::testing::SetProtectionKeyDir(keys.path());
    qv::test::DavServer::Options options;
    options.presetCalendars["bench"] = Collection(today);
    // A plain Python REPORT against a cold radicale of its own, so that the
    // first run below has a cold figure to stand beside.
    double coldPythonWall = 0, coldPythonServer = 0;
    {
        qv::test::DavServer cold(qv::test::DavServer::Kind::Radicale, options);
        const double before = cold.CpuSeconds();
        const qv::test::PeerReply reply =
            cold.Peer("REPORT", "/user/bench/", qv::CalDavReportBody(std::time(nullptr)), {"Depth: 1"});
        coldPythonWall = reply.seconds;
        coldPythonServer = cold.CpuSeconds() - before;
    }
    qv::test::DavServer server(qv::test::DavServer::Kind::Radicale, options);

    std::vector<Run> runs;
    std::vector<double> pythonWall, pythonServer;
    for (int r = 0; r < kRuns; ++r) {
        qv::test::TempDir dir;
        qv::Db db;
        db.Open(dir.File("quorvanta.db"));
        qv::Account account =
            qv::AddCalDavAccount(server.Url("/"), server.User(), server.Password(), "", db);
        Run run;
        const double serverBefore = server.CpuSeconds();
        const double cpuBefore = CpuNow();
        const double wallBefore = WallNow();
        qv::CalDavProvider(db).Sync(account);
        run.wall = WallNow() - wallBefore;
        run.ownCpu = CpuNow() - cpuBefore;
        run.serverCpu = server.CpuSeconds() - serverBefore;
        for (const qv::Calendar& c : db.ListCalendars(account.id))
            run.rows += db.ListEventsOfCalendar(c.id, false).size();
        runs.push_back(run);

        const double pyServerBefore = server.CpuSeconds();
        const qv::test::PeerReply reply =
            server.Peer("REPORT", "/user/bench/", qv::CalDavReportBody(std::time(nullptr)), {"Depth: 1"});
        pythonServer.push_back(server.CpuSeconds() - pyServerBefore);
        pythonWall.push_back(reply.seconds);
        if (reply.status != 207) std::fprintf(stderr, "python REPORT answered %d\n", reply.status);
    }

    std::printf("First CalDAV sync of %d resources (%d singles, %d series with one override) from radicale\n",
                kSingles + kSeries, kSingles, kSeries);
    std::printf("%-6s %10s %10s %12s %8s %14s %14s\n", "run", "wall s", "our CPU s", "server CPU s", "rows",
                "python wall s", "py server CPU");
    for (std::size_t i = 0; i < runs.size(); ++i)
        std::printf("%-6zu %10.3f %10.3f %12.3f %8zu %14.3f %14.3f\n", i + 1, runs[i].wall, runs[i].ownCpu,
                    runs[i].serverCpu, runs[i].rows, pythonWall[i], pythonServer[i]);
    std::printf("python REPORT on a cold radicale: %.3f s (server CPU %.3f s)\n", coldPythonWall, coldPythonServer);
    std::vector<double> wall, own, srv;
    for (std::size_t i = 1; i < runs.size(); ++i) {
        wall.push_back(runs[i].wall);
        own.push_back(runs[i].ownCpu);
        srv.push_back(runs[i].serverCpu);
    }
    std::printf("median of runs 2-%d: wall %.3f s, our CPU %.3f s, server CPU %.3f s; python REPORT %.3f s "
                "(server CPU %.3f s)\n",
                kRuns, Median(wall), Median(own), Median(srv),
                Median(std::vector<double>(pythonWall.begin() + 1, pythonWall.end())),
                Median(std::vector<double>(pythonServer.begin() + 1, pythonServer.end())));
    qv::testing::SetProtectionKeyDir("");
    return 0;
}
