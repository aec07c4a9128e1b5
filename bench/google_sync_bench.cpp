// bench/google_sync_bench.cpp - the first Google Calendar sync of a large
// calendar from the fake services server, then a second pass with nothing
// changed. 4,000 events: 3,800 single events and 200 daily series, each
// series with two moved occurrences (400 override items more). Prints the
// wall time of each pass and how the CPU time splits between this process
// and the fake (read from /proc for the child).
//
// Run: build/default/bench/google_sync_bench [rounds]   (default 3)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/civil_time.h"
#include "foundation/db.h"
#include "foundation/json_column.h"
#include "foundation/protected_value.h"
#include "platform/data_protection.h"
#include "support/fake_services.h"
#include "support/temp_dir.h"
#include "sync/google_provider.h"
#include "sync/oauth_token.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kSingles = 3800;
constexpr int kSeries = 200;
// Override k replaces the occurrence k + 1 days after the series start, and a series has days 0 to
// 399, so this can grow to 398 before an override names a day outside its series.
constexpr int kOverridesPerSeries = 2;

// User plus system time of this process, all threads together. Child processes are not in
// RUSAGE_SELF, so the fake's time has to be read separately.
double SelfCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// utime + stime of a child from /proc/PID/stat (fields 14 and 15).
double ChildCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in field 2 stands in parentheses and may itself hold spaces or parentheses,
    // so counting fields is only reliable after the last one. A file that can't be read leaves the
    // text empty and gives 0.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    // The text now begins at field 3, so eleven reads drop fields 3 to 13 and the next one is
    // field 14.
    for (int i = 3; i < 14; ++i) fields >> skip;
    long long utime = 0, stime = 0;
    fields >> utime >> stime;
    // Both values are clock ticks: at 100 ticks a second, 250 ticks are 2.5 s and no difference
    // under 10 ms shows.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The UTC text fixes the instant; timeZone names the zone in which a recurring event repeats.
json When(int64_t t) { return {{"dateTime", qv::FormatUtcDateTime(t)}, {"timeZone", "Asia/Seoul"}}; }

// Basic form for EXDATE and override ids: 2024-06-01T09:00:00Z becomes 20240601T090000Z.
std::string Compact(int64_t t) {
    std::string out;
    for (char c : qv::FormatUtcDateTime(t))
        if (c != '-' && c != ':') out += c;
    return out;
}

// Builds 3,800 + 200 * (1 + 2) = 4,400 items, placed relative to the start of the current UTC day,
// so the spread around today is the same whenever the run happens.
json Calendar() {
    const int64_t today = qv::FloorDays(qv::StoreNow()) * 86400;
    json items = json::array();
    for (int i = 0; i < kSingles; ++i) {
        // One start every two hours from 300 days back; the last, 3,799 * 2 hours on, falls about
        // 16 days ahead.
        const int64_t start = today - 300 * 86400 + static_cast<int64_t>(i) * 7200;
        items.push_back({{"id", "single" + std::to_string(i)},
                         {"summary", "Meeting " + std::to_string(i)},
                         {"description", "Agenda for meeting " + std::to_string(i)},
                         {"location", "Room " + std::to_string(i % 40)},
                         {"start", When(start)},
                         {"end", When(start + 3600)},
                         {"reminders", {{"useDefault", false}, {"overrides", {{{"method", "popup"}, {"minutes", 10}}}}}},
                         {"attendees", {{{"email", "user@example.com"}, {"responseStatus", "accepted"}},
                                        {{"email", "colleague@example.com"}, {"responseStatus", "needsAction"}}}}});
    }
    for (int i = 0; i < kSeries; ++i) {
        const std::string id = "series" + std::to_string(i);
        const int64_t start = today - 200 * 86400 + static_cast<int64_t>(i) * 3600;
        // The EXDATE removes the second occurrence, one day after the start.
        items.push_back({{"id", id},
                         {"summary", "Daily " + std::to_string(i)},
                         {"start", When(start)},
                         {"end", When(start + 1800)},
                         {"recurrence", {"RRULE:FREQ=DAILY;COUNT=400", "EXDATE:" + Compact(start + 86400)}}});
        for (int k = 1; k <= kOverridesPerSeries; ++k) {
            // k + 1 steps past the day removed by EXDATE, so the overrides replace days 2 and 3.
            // Each moves one hour later and keeps its 30 minutes.
            const int64_t original = start + (k + 1) * 86400;
            items.push_back({{"id", id + "_" + Compact(original)},
                             {"summary", "Moved " + std::to_string(k)},
                             {"recurringEventId", id},
                             {"originalStartTime", When(original)},
                             {"start", When(original + 3600)},
                             {"end", When(original + 5400)}});
        }
    }
    return items;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    qv::test::TempDir keys;
    qv::testing::SetProtectionKeyDir(keys.path());
    qv::test::FakeServices fake;
    const json items = Calendar();
    std::printf("%d items: %d single events, %d series, %d overrides\n", static_cast<int>(items.size()), kSingles,
                kSeries, kSeries * kOverridesPerSeries);
    for (int round = 0; round < rounds; ++round) {
        // A new directory each round gives the first pass an empty database.
        qv::test::TempDir dir;
        qv::Db& db = qv::Db::Instance();
        db.Open(dir.File("quorvanta.db"));
        fake.Reset();
        fake.Seed("oauth", {{"accessTokens", {{{"token", "bench-token"}, {"client", "test-google-client"}}}}});
        // At 1,000 items a page, 4,400 items need five pages.
        fake.Seed("google_calendar", {{"pageSize", 1000},
                                      {"calendars", {{{"id", "user@example.com"}, {"summary", "Work"}, {"accessRole", "owner"}}}},
                                      {"events", {{"user@example.com", items}}}});
        qv::Account account;
        account.id = "acc";
        account.provider = "google";
        account.email = "user@example.com";
        // The token text matches the one seeded above, and its expiry lies an hour ahead.
        qv::StoreTokens(account, qv::OAuthToken{"bench-token", "", "", qv::StoreNow() + 3600});
        db.SaveAccount(account);

        for (const char* pass : {"first", "second"}) {
            const double self0 = SelfCpuSeconds(), child0 = ChildCpuSeconds(fake.Pid());
            const auto t0 = Clock::now();
            // A new provider for each pass, so the second can't draw on anything the first kept in
            // its provider object.
            qv::GoogleProvider provider;
            provider.Sync(account);
            // Wall time is taken before the CPU readings, which keeps the /proc read out of it.
            const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
            const double self = SelfCpuSeconds() - self0, child = ChildCpuSeconds(fake.Pid()) - child0;
            std::printf("round %d %-6s pass: wall %6.3f s   our process CPU %6.3f s   fake CPU %6.3f s   requests %zu\n",
                        round + 1, pass, wall, self, child, fake.Requests(true).size());
        }
        // at(0) throws when no calendar was stored, which ends the run.
        std::printf("          stored events: %zu\n",
                    db.ListEventsOfCalendar(db.ListCalendars("acc").at(0).id, true).size());
        // Closed before dir goes out of scope, as the database file lies inside it.
        db.Close();
    }
    qv::testing::SetProtectionKeyDir("");
    return 0;
}
