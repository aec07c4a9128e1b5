// Bulk event actions ("events.bulk"): one action over the occurrences the
// user selected, each item one single-event operation with its own
// transaction, so a failing item undoes only itself. The change notices of
// the whole call are folded into one per calendar, raised after the last item.
#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "calendar/event_editing.h"
#include "calendar/event_service.h"
#include "calendar/time_zone.h"
#include "foundation/db.h"
#include "foundation/rpc_failure.h"
#include "foundation/text.h"
#include "foundation/time_text.h"

namespace qv {

using json = nlohmann::json;

int64_t ShiftByDays(bool allDay, int64_t days, const Event& event, int64_t t) {
    if (allDay) return t + days * 86400;
    return LocalToUtc(event.tz, UtcToLocal(event.tz, t) + days * 86400);
}

json EventService::BulkAction(const json& params) {
    const std::string action = params.value("action", std::string());
    if (action != "delete" && action != "color" && action != "shift" && action != "moveCalendar") {
        throw RpcFailure("unknown action: " + action);
    }
    const std::string target = action == "moveCalendar" ? params.value("calendarId", std::string()) : "";
    // Without a target, a save would fall back to some other calendar.
    if (action == "moveCalendar" && target.empty()) throw RpcFailure("calendar not found");
    const json items = params.value("items", json::array());
    items.get_ref<const json::array_t&>();  // the library's type error for a non-array

    int64_t done = 0;
    int64_t skipped = 0;
    std::string error;
    bool errorTaken = false;  // only the first failure is reported
    std::set<std::string> movedSeries;
    {
        ChangeBatch batch(*this);
        for (const json& item : items) {
            try {
                std::string id = item.value("id", std::string());
                if (const auto at = id.find('@'); at != std::string::npos) id.resize(at);
                if (id.empty() || StartsWith(id, kHolidayItemIdPrefix)) {
                    ++skipped;
                    continue;
                }
                const auto masterIt = item.find("masterId");
                const auto startIt = item.find("instanceStart");
                const bool isInstance = masterIt != item.end() && masterIt->is_string() &&
                                        !masterIt->get<std::string>().empty() && startIt != item.end() &&
                                        !startIt->is_null();
                const json instanceStart = startIt != item.end() ? *startIt : json();
                // A series already moved by an earlier item has left its old
                // rows behind; its other occurrences count neither way.
                if (action == "moveCalendar" &&
                    movedSeries.count(isInstance ? masterIt->get<std::string>() : id) != 0) {
                    continue;
                }

                const std::optional<Event> row = db_.GetEvent(id);
                // A tombstone is as gone as a missing row.
                if (!row || row->deleted || IsCalendarReadOnly(row->calendarId)) {
                    ++skipped;
                    continue;
                }

                if (action == "delete") {
                    DeleteEvent(isInstance ? json{{"id", id}, {"scope", "this"}, {"instanceStart", instanceStart}}
                                           : json{{"id", id}, {"scope", "all"}});
                    ++done;
                } else if (action == "color") {
                    const json patch = {
                        {"id", id}, {"calendarId", row->calendarId}, {"color", params.value("color", std::string())}};
                    SaveEvent(isInstance ? json{{"event", patch}, {"scope", "this"}, {"instanceStart", instanceStart}}
                                         : json{{"event", patch}, {"scope", "all"}});
                    ++done;
                } else if (action == "moveCalendar") {
                    const std::string seriesId = row->masterId.empty() ? id : row->masterId;
                    if (!movedSeries.insert(seriesId).second) continue;  // counted with its series
                    const std::optional<Event> series = db_.GetEvent(seriesId);
                    if (series && series->calendarId != target) {
                        SaveEvent({{"event", {{"id", seriesId}, {"calendarId", target}}},
                                   {"scope", "all"},
                                   {"lunarYears", params.value("lunarYears", 10)}});
                        ++done;
                    } else {
                        ++skipped;
                    }
                } else {  // shift
                    const int64_t days = params.value("days", int64_t{0});
                    if (days == 0) {
                        ++skipped;
                        continue;
                    }
                    const bool allDay = item.value("allDay", row->allDay);
                    auto timeOf = [&](const char* key, int64_t fallback) {
                        const auto it = item.find(key);
                        return it != item.end() && !it->is_null() ? JsonToTime(*it) : fallback;
                    };
                    const int64_t start = ShiftByDays(allDay, days, *row, timeOf("start", row->start));
                    const int64_t end = ShiftByDays(allDay, days, *row, timeOf("end", row->end));
                    MoveEvent({{"id", id},
                               {"instanceStart", instanceStart},
                               {"start", FormatTimeText(allDay, start)},
                               {"end", FormatTimeText(allDay, end)},
                               {"allDay", allDay},
                               {"scope", isInstance ? "this" : "all"}});
                    ++done;
                }
            } catch (const std::exception& e) {
                ++skipped;
                if (!errorTaken) error = e.what();
                errorTaken = true;
            }
        }
    }  // the batch ends: one notice per recorded calendar, ascending
    return {{"done", done}, {"skipped", skipped}, {"error", error}};
}

}  // namespace qv
