// platform/zone_rules_linux.cpp - zone offsets from the system tzdata through date/tz.
//
// date/tz (built on the OS database) lists the zone files once and answers
// offsets from their transitions. The files stop listing transitions at some
// year (2037 for "fat" files); after the last one, the POSIX rule in the
// file's footer says what happens, which date/tz does not read. We read that
// footer ourselves, once per zone, and answer later instants from that rule,
// so that a summer in 2045 is still a summer. (date's own POSIX rule header
// cannot be used under C++20: it opens both std::chrono and date in one scope.)
//
// Invariants:
// (1) Every ZoneRules reachable from here lives until the process ends; the
//     database and the POSIX-rule cache are leaked on purpose.
// (2) The only files opened are the zoneinfo files of names the database
//     listed, plus /etc/timezone and /etc/localtime (read as a link only).

// The Debian library is built on the OS database; its headers must agree.
#ifndef USE_OS_TZDB
#define USE_OS_TZDB 1
#endif
#ifndef ONLY_C_LOCALE
#define ONLY_C_LOCALE 1
#endif
#ifndef HAS_STRING_VIEW
#define HAS_STRING_VIEW 1
#endif
#include <date/tz.h>

#include "platform/zone_rules.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

namespace qv {
namespace {

// --- POSIX TZ rules ("EST5EDT,M3.2.0,M11.1.0", RFC 8536 section 3.3) ------------

struct RuleDate {
    char kind = 'M';  // 'M': month.week.weekday, 'J': 1-365 without Feb 29, 'N': 0-365
    int month = 0, week = 0, weekday = 0, day = 0;
    int32_t time = 7200;  // seconds after local midnight; -167h..167h
};

struct PosixRule {
    int32_t stdEast = 0;  // seconds east of UTC
    int32_t dstEast = 0;
    bool hasDst = false;
    RuleDate start, end;  // start in standard time, end in daylight time
};

class RuleParser {
public:
    explicit RuleParser(std::string_view text) : s_(text) {}

    std::optional<PosixRule> Parse() {
        PosixRule rule;
        int32_t west = 0;
        if (!Name() || !Time(west, 24)) return std::nullopt;
        rule.stdEast = -west;
        if (AtEnd()) return rule;
        if (!Name()) return std::nullopt;
        rule.hasDst = true;
        rule.dstEast = rule.stdEast + 3600;
        if (!AtEnd() && s_[i_] != ',') {
            if (!Time(west, 24)) return std::nullopt;
            rule.dstEast = -west;
        }
        if (AtEnd()) {
            // No rule given: the C library's default, the US one.
            rule.start = {'M', 3, 2, 0, 0, 7200};
            rule.end = {'M', 11, 1, 0, 0, 7200};
            return rule;
        }
        if (!Eat(',') || !Date(rule.start) || !Eat(',') || !Date(rule.end) || !AtEnd())
            return std::nullopt;
        return rule;
    }

private:
    bool AtEnd() const { return i_ >= s_.size(); }
    bool Eat(char c) {
        if (AtEnd() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    static bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    bool Name() {
        std::size_t begin = i_;
        if (Eat('<')) {
            while (!AtEnd() && s_[i_] != '>') ++i_;
            return Eat('>') && i_ - begin >= 3;
        }
        while (!AtEnd() && IsAlpha(s_[i_])) ++i_;
        return i_ - begin >= 3;
    }
    bool Number(int& value, int max) {
        if (AtEnd() || !IsDigit(s_[i_])) return false;
        value = 0;
        while (!AtEnd() && IsDigit(s_[i_])) {
            value = value * 10 + (s_[i_++] - '0');
            if (value > max) return false;
        }
        return true;
    }
    // [+-]hh[:mm[:ss]]
    bool Time(int32_t& seconds, int maxHours) {
        int sign = 1;
        if (Eat('-')) sign = -1;
        else Eat('+');
        int h = 0, m = 0, sec = 0;
        if (!Number(h, maxHours)) return false;
        if (Eat(':')) {
            if (!Number(m, 59)) return false;
            if (Eat(':') && !Number(sec, 59)) return false;
        }
        seconds = sign * (h * 3600 + m * 60 + sec);
        return true;
    }
    bool Date(RuleDate& date) {
        if (Eat('M')) {
            date.kind = 'M';
            if (!Number(date.month, 12) || date.month < 1 || !Eat('.') || !Number(date.week, 5) ||
                date.week < 1 || !Eat('.') || !Number(date.weekday, 6))
                return false;
        } else if (Eat('J')) {
            date.kind = 'J';
            if (!Number(date.day, 365) || date.day < 1) return false;
        } else {
            date.kind = 'N';
            if (!Number(date.day, 365)) return false;
        }
        date.time = 7200;
        if (Eat('/') && !Time(date.time, 167)) return false;
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

int64_t DaysOf(const date::year_month_day& ymd) {
    return date::sys_days{ymd}.time_since_epoch().count();
}

// The local wall time, in seconds, at which a rule date happens in `year`.
int64_t RuleLocalSeconds(const RuleDate& rule, int year) {
    int64_t days = 0;
    const date::year y{year};
    switch (rule.kind) {
        case 'J':
            days = DaysOf(y / 1 / 1) + rule.day - 1 + ((y.is_leap() && rule.day >= 60) ? 1 : 0);
            break;
        case 'N':
            days = DaysOf(y / 1 / 1) + rule.day;
            break;
        default: {
            const auto month = date::month{static_cast<unsigned>(rule.month)};
            const int64_t first = DaysOf(y / month / 1);
            const int64_t last = DaysOf(y / month / date::last);
            const unsigned firstWeekday = date::weekday{date::sys_days{date::days{first}}}.c_encoding();
            days = first + (rule.weekday - static_cast<int>(firstWeekday) + 7) % 7 + 7 * (rule.week - 1);
            while (days > last) days -= 7;
        }
    }
    return days * 86400 + rule.time;
}

int YearOf(int64_t seconds) {
    const date::sys_days day{date::floor<date::days>(date::sys_seconds{std::chrono::seconds{seconds}})};
    return static_cast<int>(date::year_month_day{day}.year());
}

bool IsDaylight(const PosixRule& rule, int64_t utc) {
    if (!rule.hasDst) return false;
    const int year = YearOf(utc + rule.stdEast);
    const int64_t start = RuleLocalSeconds(rule.start, year) - rule.stdEast;
    const int64_t end = RuleLocalSeconds(rule.end, year) - rule.dstEast;
    if (start < end) return start <= utc && utc < end;
    return !(end <= utc && utc < start);  // southern hemisphere
}

int32_t RuleOffsetAt(const PosixRule& rule, int64_t utc) {
    return IsDaylight(rule, utc) ? rule.dstEast : rule.stdEast;
}

// The rule's offset at utc and the changes either side of it.
ZoneSpan RuleSpanAt(const PosixRule& rule, int64_t utc) {
    ZoneSpan span{rule.stdEast, INT64_MIN, INT64_MAX};
    if (!rule.hasDst) return span;
    span.offset = RuleOffsetAt(rule, utc);
    const int year = YearOf(utc + rule.stdEast);
    for (int y = year - 1; y <= year + 1; ++y) {
        for (int64_t change : {RuleLocalSeconds(rule.start, y) - rule.stdEast, RuleLocalSeconds(rule.end, y) - rule.dstEast}) {
            if (change <= utc) span.begin = std::max(span.begin, change);
            else span.end = std::min(span.end, change);
        }
    }
    return span;
}

int64_t RuleLocalToUtc(const PosixRule& rule, int64_t local) {
    if (!rule.hasDst) return local - rule.stdEast;
    const int64_t asStd = local - rule.stdEast;
    const int64_t asDst = local - rule.dstEast;
    const bool stdFits = !IsDaylight(rule, asStd);
    const bool dstFits = IsDaylight(rule, asDst);
    if (stdFits && dstFits) return std::min(asStd, asDst);  // repeated: the first one
    if (stdFits) return asStd;
    if (dstFits) return asDst;
    // Skipped: the clock moved forward, so the offset before was the smaller.
    return local - std::min(rule.stdEast, rule.dstEast);
}

// --- The database ---------------------------------------------------------------

constexpr const char kZoneInfoDir[] = "/usr/share/zoneinfo";
constexpr std::size_t kMaxZoneFileBytes = 1 << 20;
constexpr std::size_t kMaxPosixRules = 32;
// date/tz marks the period after the last transition as ending in year 32767.
constexpr int64_t kOpenEnded = 253402300800;  // 10000-01-01T00:00:00Z

bool IsZoneNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '/' || c == '_' || c == '-' || c == '+' || c == '.';
}

bool IsAcceptableName(std::string_view name) {
    if (name.empty() || name.size() > 128 || name.front() == '/' || name.back() == '/') return false;
    if (name.find("..") != std::string_view::npos) return false;
    if (name.find("//") != std::string_view::npos) return false;
    if (name.substr(0, 6) == "posix/" || name.substr(0, 6) == "right/") return false;
    if (name == "localtime" || name == "posixrules" || name == "Factory") return false;
    for (char c : name)
        if (!IsZoneNameChar(c)) return false;
    return true;
}

}  // namespace

struct ZoneRules {
    std::string name;                       // as listed; "" for a bare POSIX rule
    const date::time_zone* zone = nullptr;  // nullptr: tail alone answers
    mutable std::once_flag tailOnce;
    mutable std::optional<PosixRule> tail;  // after the last transition of zone
};

namespace {

struct Database {
    std::vector<std::unique_ptr<ZoneRules>> rules;
    std::map<std::string, const ZoneRules*, std::less<>> byName;
};

const Database& TheDatabase() {
    static const Database* db = [] {
        auto* built = new Database;  // leaked: see (1)
        try {
            for (const date::time_zone& zone : date::get_tzdb().zones) {
                std::string name(zone.name());
                if (!IsAcceptableName(name)) continue;
                auto rules = std::make_unique<ZoneRules>();
                rules->name = name;
                rules->zone = &zone;
                built->byName.emplace(name, rules.get());
                built->rules.push_back(std::move(rules));
            }
        } catch (...) {
            // No readable tzdata: every zone name is then unknown.
        }
        return built;
    }();
    return *db;
}

// The POSIX rule at the end of a version 2+ TZif file, or nothing.
std::optional<PosixRule> ReadFooter(const std::string& listedName) {
    std::ifstream in(std::string(kZoneInfoDir) + "/" + listedName, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data;
    char buffer[8192];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        data.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (data.size() > kMaxZoneFileBytes) return std::nullopt;
    }
    if (data.size() < 6 || data.compare(0, 4, "TZif") != 0 || data[4] < '2') return std::nullopt;
    if (data.back() != '\n') return std::nullopt;
    std::size_t start = data.rfind('\n', data.size() - 2);
    if (start == std::string::npos) return std::nullopt;
    return RuleParser(std::string_view(data).substr(start + 1, data.size() - start - 2)).Parse();
}

const PosixRule* Tail(const ZoneRules& rules) {
    if (rules.zone) std::call_once(rules.tailOnce, [&] { rules.tail = ReadFooter(rules.name); });
    return rules.tail ? &*rules.tail : nullptr;
}

bool IsOpenEnded(date::sys_seconds end) { return end.time_since_epoch().count() >= kOpenEnded; }

// --- The system zone -------------------------------------------------------------

std::string StripZoneInfoPrefix(const std::string& path) {
    const std::string marker = "zoneinfo/";
    std::size_t at = path.rfind(marker);
    if (at == std::string::npos) return {};
    return path.substr(at + marker.size());
}

const ZoneRules* RulesFromFiles() {
    std::ifstream in("/etc/timezone");
    std::string line;
    if (in && std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (const ZoneRules* rules = FindZoneRules(line)) return rules;
    }
    char target[4096];
    ssize_t n = readlink("/etc/localtime", target, sizeof target - 1);
    if (n > 0) {
        std::string zone = StripZoneInfoPrefix(std::string(target, static_cast<std::size_t>(n)));
        if (const ZoneRules* rules = FindZoneRules(zone)) return rules;
    }
    return nullptr;
}

struct SystemZoneState {
    std::mutex mutex;
    bool haveTz = false;  // the last answer came from $TZ ...
    std::string lastTz;   // ... with this value
    const ZoneRules* tzRules = nullptr;
    bool filesRead = false;
    std::chrono::steady_clock::time_point filesReadAt;
    const ZoneRules* fileRules = nullptr;
    std::map<std::string, std::unique_ptr<ZoneRules>> posixRules;  // at most kMaxPosixRules
};

SystemZoneState& State() {
    static SystemZoneState* state = new SystemZoneState;  // leaked: see (1)
    return *state;
}

// Called with the state mutex held.
const ZoneRules* RulesForTzValue(SystemZoneState& state, const std::string& value) {
    std::string_view text = value;
    if (!text.empty() && text.front() == ':') text.remove_prefix(1);
    if (text.empty()) return nullptr;
    if (text.front() == '/') {
        const std::string dir = std::string(kZoneInfoDir) + "/";
        if (text.substr(0, dir.size()) != dir) return nullptr;
        return FindZoneRules(text.substr(dir.size()));
    }
    if (const ZoneRules* rules = FindZoneRules(text)) return rules;
    auto cached = state.posixRules.find(std::string(text));
    if (cached != state.posixRules.end()) return cached->second.get();
    if (state.posixRules.size() >= kMaxPosixRules) return nullptr;
    std::optional<PosixRule> rule = RuleParser(text).Parse();
    if (!rule) return nullptr;  // not a rule: UTC, as the C library does
    auto rules = std::make_unique<ZoneRules>();
    rules->tail = *rule;
    const ZoneRules* result = rules.get();
    state.posixRules.emplace(std::string(text), std::move(rules));
    return result;
}

const ZoneRules* ResolveSystemZone() {
    SystemZoneState& state = State();
    const char* tz = std::getenv("TZ");
    std::lock_guard lock(state.mutex);
    if (tz) {
        if (!state.haveTz || state.lastTz != tz) {
            state.lastTz = tz;
            state.tzRules = RulesForTzValue(state, state.lastTz);
            state.haveTz = true;
        }
        return state.tzRules;
    }
    state.haveTz = false;
    auto now = std::chrono::steady_clock::now();
    // The machine's zone may change while we run: look again now and then,
    // not on every conversion.
    if (!state.filesRead || now - state.filesReadAt > std::chrono::seconds(1)) {
        state.fileRules = RulesFromFiles();
        state.filesRead = true;
        state.filesReadAt = now;
    }
    return state.fileRules;
}

int32_t Seconds(std::chrono::seconds s) { return static_cast<int32_t>(s.count()); }

}  // namespace

const ZoneRules* FindZoneRules(std::string_view name) {
    if (!IsAcceptableName(name)) return nullptr;
    const Database& db = TheDatabase();
    auto it = db.byName.find(name);
    return it == db.byName.end() ? nullptr : it->second;
}

const std::string& ZoneRulesName(const ZoneRules& rules) { return rules.name; }

std::optional<int32_t> ZoneOffsetAtUtc(const ZoneRules& rules, int64_t utcSeconds) {
    try {
        if (!rules.zone) return RuleOffsetAt(*rules.tail, utcSeconds);
        date::sys_info info = rules.zone->get_info(date::sys_seconds{std::chrono::seconds{utcSeconds}});
        if (IsOpenEnded(info.end))
            if (const PosixRule* tail = Tail(rules)) return RuleOffsetAt(*tail, utcSeconds);
        return Seconds(info.offset);
    } catch (...) {
        return std::nullopt;  // zone file vanished or unreadable
    }
}

std::optional<ZoneSpan> ZoneSpanAtUtc(const ZoneRules& rules, int64_t utcSeconds) {
    try {
        if (!rules.zone) return RuleSpanAt(*rules.tail, utcSeconds);
        date::sys_info info = rules.zone->get_info(date::sys_seconds{std::chrono::seconds{utcSeconds}});
        const int64_t begin = info.begin.time_since_epoch().count();
        if (IsOpenEnded(info.end)) {
            if (const PosixRule* tail = Tail(rules)) {
                ZoneSpan span = RuleSpanAt(*tail, utcSeconds);
                span.begin = std::max(span.begin, begin);
                return span;
            }
        }
        return ZoneSpan{Seconds(info.offset), begin, info.end.time_since_epoch().count()};
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<int64_t> ZoneLocalToUtc(const ZoneRules& rules, int64_t localSeconds) {
    try {
        if (!rules.zone) return RuleLocalToUtc(*rules.tail, localSeconds);
        date::local_info info =
            rules.zone->get_info(date::local_seconds{std::chrono::seconds{localSeconds}});
        if (IsOpenEnded(info.first.end))
            if (const PosixRule* tail = Tail(rules)) return RuleLocalToUtc(*tail, localSeconds);
        // For a gap, first is the period before it; for a repeat, the earlier
        // of the two: both are the offsets we want.
        return localSeconds - info.first.offset.count();
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<int32_t> ZoneStandardOffsetAt(const ZoneRules& rules, int64_t utcSeconds) {
    try {
        if (!rules.zone) return rules.tail->stdEast;
        date::sys_info info = rules.zone->get_info(date::sys_seconds{std::chrono::seconds{utcSeconds}});
        if (IsOpenEnded(info.end))
            if (const PosixRule* tail = Tail(rules)) return tail->stdEast;
        if (info.save == std::chrono::minutes{0}) return Seconds(info.offset);
        // In daylight time: a neighbouring period carries the standard offset.
        date::sys_info before = info, after = info;
        for (int step = 0; step < 4; ++step) {
            before = rules.zone->get_info(before.begin - std::chrono::seconds{1});
            if (before.save == std::chrono::minutes{0}) return Seconds(before.offset);
            if (!IsOpenEnded(after.end)) {
                after = rules.zone->get_info(after.end);
                if (after.save == std::chrono::minutes{0}) return Seconds(after.offset);
            }
        }
        return Seconds(info.offset);
    } catch (...) {
        return std::nullopt;
    }
}

const ZoneRules* SystemZoneRules() { return ResolveSystemZone(); }

std::string SystemZoneName() {
    const ZoneRules* rules = ResolveSystemZone();
    return rules ? rules->name : std::string();
}

std::vector<std::string> ListZoneRuleNames() {
    std::vector<std::string> names;
    for (const auto& entry : TheDatabase().byName) names.push_back(entry.first);
    return names;
}

}  // namespace qv
