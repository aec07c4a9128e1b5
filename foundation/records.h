// foundation/records.h - the seven value records every layer passes around:
// Account, Calendar, Event (with Attendee), TaskList, Task and Widget.
// Plain data with the defaults a new item gets; no behaviour, no I/O.
// Their JSON form is in record_json.h; their rows belong to the stores.
//
// Times are signed Unix seconds. An all-day item stores the UTC midnight of
// its first day and of the day after its last (end exclusive). JSON members
// default to an empty object, never null.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv {

struct Account {
    std::string id;
    std::string provider;                           // "local" | "holiday" | "google" | "microsoft" | "caldav" | "webcal"
    std::string name;                               // stored protected
    std::string email;                              // stored protected
    nlohmann::json config = nlohmann::json::object();  // stored protected; a few secrets inside are protected again
    int32_t order = 0;
    bool hidden = false;
    std::string status;                             // "" = in order | "syncing" | "error" | "needAttention"
    int64_t lastSync = 0;                           // 0 = never
    // Set by the store when name, email or config could not be decrypted (they
    // read as empty); such a record is never saved back over the real secrets.
    bool secretsUnreadable = false;
};

struct Calendar {
    std::string id;
    std::string accountId;
    std::string remoteId;                           // never sent to the interface
    std::string name;
    std::string color = "#4F7CF7";
    std::string type = "normal";                    // "normal" | "holiday" | "birthday"
    bool visible = true;
    bool readOnly = false;
    bool reminderEnabled = true;
    std::string syncToken;                          // never sent to the interface
    std::string tz;                                 // "" = the system zone
    nlohmann::json extra = nlohmann::json::object();
    int32_t order = 0;
};

struct Attendee {
    std::string email;                              // an attendee without one is dropped on patching
    std::string name;
    std::string response = "needsAction";           // "accepted" | "declined" | "tentative"
    bool required = true;
    bool self = false;
    bool organizer = false;

    friend bool operator==(const Attendee&, const Attendee&) = default;
};

inline constexpr char kDefaultShowAs[] = "busy";
inline constexpr char kDefaultVisibility[] = "default";

// One row: a single event, a series master (rrule set, masterId empty) or an
// override (masterId = the master's id, originalStart = the replaced start).
struct Event {
    std::string id;
    std::string calendarId;
    std::string remoteId;                           // never sent to the interface
    std::string etag;                               // never sent to the interface
    std::string uid;
    std::string title;
    std::string location;
    std::string description;
    std::string color;                              // "" = the calendar's colour
    bool allDay = false;
    int64_t start = 0;
    int64_t end = 0;                                // exclusive
    std::string tz;                                 // "" = the system zone
    std::string rrule;                              // without "RRULE:"
    std::vector<int64_t> exdates;
    std::string masterId;                           // sent as "recurringMasterId"
    int64_t originalStart = 0;                      // 0 unless an override
    bool cancelled = false;                         // never sent to the interface
    std::vector<int32_t> reminders;                 // minutes before the start
    std::vector<Attendee> attendees;
    std::string organizer;
    std::string meetingUrl;
    std::string showAs = kDefaultShowAs;
    std::string visibility = kDefaultVisibility;
    std::string rsvp;
    std::vector<std::string> categories;
    int64_t updated = 0;
    bool dirty = false;                             // sent as "pending", only when true
    bool deleted = false;                           // tombstone; never sent to the interface
    nlohmann::json extra = nlohmann::json::object();  // never sent to the interface
};

struct TaskList {
    std::string id;
    std::string accountId;
    std::string remoteId;                           // never sent to the interface
    std::string name;
    std::string color = "#4F7CF7";
    int32_t order = 0;
    nlohmann::json extra = nlohmann::json::object();  // never sent to the interface
};

struct Task {
    std::string id;
    std::string listId;
    std::string remoteId;                           // never sent to the interface
    std::string etag;                               // never sent to the interface
    std::string title;
    std::string notes;
    bool done = false;
    int64_t due = 0;                                // UTC midnight of the due date; 0 = none
    int64_t completedAt = 0;                        // 0 = not completed
    int32_t order = 0;
    int64_t updated = 0;
    bool dirty = false;                             // sent as "pending", only when true
    bool deleted = false;                           // tombstone; never sent to the interface
};

struct Widget {
    std::string id;
    std::string type;                               // the widget kind, e.g. "miniMonth"
    int32_t x = 100;
    int32_t y = 100;
    int32_t w = 320;
    int32_t h = 360;
    bool topmost = false;
    nlohmann::json theme = nlohmann::json::object();
    nlohmann::json settings = nlohmann::json::object();
};

}  // namespace qv
