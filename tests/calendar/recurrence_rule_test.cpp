// RRULE text: reading, writing back in the fixed order, and the clamping of
// every malformed or out-of-range piece.

#include "calendar/recurrence_rule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "foundation/civil_time.h"
#include "foundation/text.h"

namespace qv {
namespace {

// These tests pin how RRULE text becomes a RecurrenceRule and how ToString writes it back: order
// of parts, defaults, clamping, duplicates and UNTIL. Most send text through Parse and compare
// fields or the written text. A second, plainer reader, ParseBySplitting, computes the expected
// rule for many odd inputs, so both readers must change together when the accepted grammar
// changes. The last tests cover the weekday and integer list helpers that this plainer reader also
// relies on. RoundTrip gives a marker text when there is no rule, so a failed parse shows up as a
// readable mismatch.
std::string RoundTrip(const std::string& text) {
    const std::optional<RecurrenceRule> rule = RecurrenceRule::Parse(text);
    return rule ? rule->ToString() : "<no rule>";
}

TEST(RecurrenceRule, DefaultsAreHonest) {
    const RecurrenceRule r;
    EXPECT_EQ(r.rscale, 0);
    EXPECT_EQ(r.skip, 0);
    // Zero means that no frequency was read, and such a rule is never returned by Parse.
    EXPECT_EQ(r.freq, 0);
    EXPECT_EQ(r.interval, 1);
    EXPECT_EQ(r.count, 0);
    EXPECT_FALSE(r.hasUntil);
    // Weekdays count from Sunday as 0, so 1 is Monday, the week start when WKST is absent.
    EXPECT_EQ(r.wkst, 1);
}

TEST(RecurrenceRule, WritesBackInTheFixedOrder) {
    // A part that equals its default is not written: INTERVAL=1, WKST=MO, SKIP=OMIT and a
    // Gregorian RSCALE without SKIP all vanish. A bad list item drops alone and leaves its
    // neighbours, so 54MO,2XX,-1FR,SU becomes -1FR,SU.
    const struct {
        const char* in;
        const char* out;
    } kCases[] = {
        {"rrule:freq=weekly;byday=mo,we;interval=1", "FREQ=WEEKLY;BYDAY=MO,WE"},
        {"  RRULE:FREQ=DAILY  ", "FREQ=DAILY"},
        {"FREQ=MONTHLY;BYDAY=+2TU", "FREQ=MONTHLY;BYDAY=2TU"},
        {"FREQ=MONTHLY;BYDAY=54MO,2XX,-1FR,SU", "FREQ=MONTHLY;BYDAY=-1FR,SU"},
        {"FREQ=YEARLY;RSCALE=KOREAN;SKIP=OMIT", "RSCALE=DANGI;FREQ=YEARLY"},
        {"FREQ=YEARLY;RSCALE=KOREAN;SKIP=FORWARD", "RSCALE=DANGI;FREQ=YEARLY;SKIP=FORWARD"},
        {"RSCALE=CHINESE;FREQ=MONTHLY;SKIP=BACKWARD", "RSCALE=CHINESE;FREQ=MONTHLY;SKIP=BACKWARD"},
        // RFC 7529 gives SKIP to every scale; it needs an RSCALE beside it.
        {"FREQ=YEARLY;SKIP=BACKWARD", "RSCALE=GREGORIAN;FREQ=YEARLY;SKIP=BACKWARD"},
        {"RSCALE=GREGORIAN;FREQ=MONTHLY;SKIP=FORWARD", "RSCALE=GREGORIAN;FREQ=MONTHLY;SKIP=FORWARD"},
        {"RSCALE=CHINESE;FREQ=YEARLY;BYMONTH=5L,3;BYMONTHDAY=-1", "RSCALE=CHINESE;FREQ=YEARLY;BYMONTHDAY=-1;BYMONTH=5L,3"},
        {"FREQ=YEARLY;BYMONTH=5L", "FREQ=YEARLY;BYMONTH=5"},  // no leap months in the Gregorian calendar
        {"FREQ=DAILY;RSCALE=GREGORIAN", "FREQ=DAILY"},
        {"RSCALE=DANGI;FREQ=YEARLY;RSCALE=GREGORY", "RSCALE=DANGI;FREQ=YEARLY"},
        {"FREQ=DAILY;BYHOUR=9;BYMINUTE=30;X-FOO=1;NOEQUALS", "FREQ=DAILY;BYHOUR=9;BYMINUTE=30"},
        {"FREQ=HOURLY;INTERVAL=2;BYSECOND=0,30;BYMINUTE=15;BYHOUR=8,17,24", "FREQ=HOURLY;INTERVAL=2;BYHOUR=8,17;BYMINUTE=15;BYSECOND=0,30"},
        {"freq=minutely;count=5", "FREQ=MINUTELY;COUNT=5"},
        {"FREQ=SECONDLY;BYSETPOS=1;WKST=SU", "FREQ=SECONDLY;BYSETPOS=1;WKST=SU"},
        {"FREQ=DAILY;COUNT=0", "FREQ=DAILY"},
        {"FREQ=DAILY;COUNT=-4", "FREQ=DAILY"},
        {"FREQ=DAILY;INTERVAL=0", "FREQ=DAILY"},
        {"FREQ=DAILY;INTERVAL=3;COUNT=10", "FREQ=DAILY;INTERVAL=3;COUNT=10"},
        {"FREQ=MONTHLY;BYMONTHDAY=0,32,-31,15", "FREQ=MONTHLY;BYMONTHDAY=-31,15"},
        {"FREQ=YEARLY;BYMONTH=0,13,12", "FREQ=YEARLY;BYMONTH=12"},
        {"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"},
        {"FREQ=WEEKLY;WKST=SU", "FREQ=WEEKLY;WKST=SU"},
        {"FREQ=WEEKLY;WKST=MO", "FREQ=WEEKLY"},
        {"FREQ=WEEKLY;WKST=XX;WKST=su", "FREQ=WEEKLY;WKST=SU"},
        // Every part at once, given in another order.
        {"WKST=SA;BYSETPOS=2;BYWEEKNO=20;BYYEARDAY=-1;BYMONTH=3;BYMONTHDAY=1;BYDAY=1MO;"
         "UNTIL=20301231T235959Z;COUNT=5;INTERVAL=2;SKIP=FORWARD;FREQ=YEARLY;RSCALE=CHINESE",
         "RSCALE=CHINESE;FREQ=YEARLY;SKIP=FORWARD;INTERVAL=2;COUNT=5;UNTIL=20301231T235959Z;"
         "BYDAY=1MO;BYMONTHDAY=1;BYMONTH=3;BYYEARDAY=-1;BYWEEKNO=20;BYSETPOS=2;WKST=SA"},
        // Repeated parts: BYDAY and BYMONTH add up, the other lists are replaced.
        {"FREQ=YEARLY;BYDAY=MO;BYDAY=TU;BYMONTH=1;BYMONTH=2;BYMONTHDAY=1;BYMONTHDAY=2;"
         "BYSETPOS=1;BYSETPOS=3;BYYEARDAY=5;BYYEARDAY=6;BYWEEKNO=7;BYWEEKNO=8",
         "FREQ=YEARLY;BYDAY=MO,TU;BYMONTHDAY=2;BYMONTH=1,2;BYYEARDAY=6;BYWEEKNO=8;BYSETPOS=3"},
        {"FREQ=DAILY;FREQ=WEEKLY;COUNT=3;COUNT=4", "FREQ=WEEKLY;COUNT=4"},
        {"FREQ = daily ; interval = 2 ", "FREQ=DAILY;INTERVAL=2"},
        {"FREQ=MONTHLY;BYMONTHDAY=1,,  ,-1,", "FREQ=MONTHLY;BYMONTHDAY=1,-1"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(RoundTrip(c.in), c.out);
        // What was written reads back as the same rule.
        const auto first = RecurrenceRule::Parse(c.in);
        ASSERT_TRUE(first);
        const auto second = RecurrenceRule::Parse(first->ToString());
        ASSERT_TRUE(second);
        // Comparing whole rules finds a field that ToString forgets, even where the expected text
        // in the table forgets it too.
        EXPECT_EQ(*second, *first);
    }
}

TEST(RecurrenceRule, UnusableTextGivesNoRule) {
    // A rule needs a known frequency, and one bad FREQ spoils it even after a good one. An unknown
    // RSCALE also rejects the whole rule, because reading it as Gregorian would give other dates.
    for (const char* text : {"", "   ", "RRULE:", "rrule:  ", "FREQ=", "FREQ=FORTNIGHTLY",
                             "INTERVAL=2;COUNT=3", "BYDAY=MO", "FREQ=DAILY;RSCALE=HEBREW",
                             "FREQ=DAILY;RSCALE=", "FREQ=WEEKLY;FREQ=MILLISECONDLY", "garbage", ";;;"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(RecurrenceRule::Parse(text).has_value());
    }
}

TEST(RecurrenceRule, ParsedFields) {
    const auto r = RecurrenceRule::Parse("RSCALE=DANGI;FREQ=YEARLY;SKIP=BACKWARD;BYDAY=-2SA,+3th,mo");
    ASSERT_TRUE(r);
    // DANGI and KOREAN are two names for one scale, which is written back as DANGI.
    EXPECT_EQ(r->rscale, kRscaleKorean);
    EXPECT_EQ(r->skip, kSkipBackward);
    EXPECT_EQ(r->freq, kFreqYearly);
    // Each pair is ordinal and weekday: -2SA is {-2, 6}, +3th is {3, 4}, and a plain mo gets
    // ordinal 0, which stands for no ordinal.
    const std::vector<WeekdayNum> expected = {{-2, 6}, {3, 4}, {0, 1}};
    EXPECT_EQ(r->byDay, expected);

    // A Gregorian rule keeps SKIP.
    const auto g = RecurrenceRule::Parse("FREQ=YEARLY;SKIP=BACKWARD");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->skip, kSkipBackward);
}

TEST(RecurrenceRule, ListsLoseTheirDuplicates) {
    const auto r = RecurrenceRule::Parse(
        "FREQ=YEARLY;BYDAY=MO,1MO,MO,+1MO;BYMONTHDAY=1,-1,1;BYMONTH=2,2;BYMONTH=3,2;"
        "BYSETPOS=1,1;BYYEARDAY=-366,-366;BYWEEKNO=53,53");
    ASSERT_TRUE(r);
    // MO and 1MO differ in their ordinal and both stay, while +1MO equals 1MO and goes.
    EXPECT_EQ(r->byDay, (std::vector<WeekdayNum>{{0, 1}, {1, 1}}));
    EXPECT_EQ(r->byMonthDay, (std::vector<int32_t>{1, -1}));
    // The two BYMONTH parts add up to 2,2,3,2 before the duplicates go, and the first of each
    // keeps its place.
    EXPECT_EQ(r->byMonth, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(r->bySetPos, std::vector<int32_t>{1});
    EXPECT_EQ(r->byYearDay, std::vector<int32_t>{-366});
    EXPECT_EQ(r->byWeekNo, std::vector<int32_t>{53});

    // However long the text, a list holds no more than its legal values.
    std::string days;
    // The values run from -31 to 31 again and again. That is 63 different numbers, of which 0 is
    // not a legal month day, so 62 remain.
    for (int i = 0; i < 1000; ++i) days += std::to_string(i % 63 - 31) + ",";
    const auto wide = RecurrenceRule::Parse("FREQ=MONTHLY;BYMONTHDAY=" + days);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->byMonthDay.size(), 62u);
}

TEST(RecurrenceRule, ByDayPrefixes) {
    // The last two characters must be a weekday code, and what stands before them is read as a
    // leading number. X has no digits and counts as 0, so XMO is a plain Monday, while 2XMO still
    // yields 2. 2MX ends in MX and is dropped.
    const struct {
        const char* item;
        bool kept;
        int32_t ordinal;
    } kCases[] = {
        {"MO", true, 0},      {"+1MO", true, 1},    {"-53MO", true, -53}, {"53MO", true, 53},
        {"54MO", false, 0},   {"-54MO", false, 0},  {"XMO", true, 0},     {"+MO", true, 0},
        {"2XMO", true, 2},    {"M", false, 0},      {"2MX", false, 0},    {"", false, 0},
        {"99999999999999999999MO", false, 0},       {"-99999999999999999999MO", false, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.item);
        const auto r = RecurrenceRule::Parse(std::string("FREQ=MONTHLY;BYDAY=") + c.item);
        ASSERT_TRUE(r);
        // The size is asserted because the checks below read the first element.
        ASSERT_EQ(r->byDay.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(r->byDay[0].ordinal, c.ordinal);
            EXPECT_EQ(r->byDay[0].weekday, 1);
        }
    }
}

TEST(RecurrenceRule, NumbersBeyondInt32AreClampedNotOverflowed) {
    // Values are clamped to the int32 range before the range checks. 4294967311 is 2^32 + 15, so
    // cutting it to 32 bits would give a believable 15; clamped, it lies beyond 31 and is dropped.
    // The first BYSETPOS becomes INT32_MIN, which the filter must reject without negating it, as
    // that would overflow.
    const auto r = RecurrenceRule::Parse(
        "FREQ=DAILY;INTERVAL=99999999999999999999999;COUNT=2147483648;"
        "BYMONTHDAY=-99999999999999999999,4294967311;BYSETPOS=-2147483649,1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->interval, INT32_MAX);
    EXPECT_EQ(r->count, INT32_MAX);
    EXPECT_TRUE(r->byMonthDay.empty());  // would be 15 after a wrapping conversion
    EXPECT_EQ(r->bySetPos, std::vector<int32_t>{1});
    // Below the range COUNT ends at 0, which means no limit, and INTERVAL at 1, since a step of
    // zero or less would never move forward.
    const auto negative = RecurrenceRule::Parse("FREQ=DAILY;COUNT=-99999999999999999999;INTERVAL=-5");
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->count, 0);
    EXPECT_EQ(negative->interval, 1);
}

TEST(RecurrenceRule, Until) {
    // A plain date stands for the last second of its day, 86399 seconds after midnight, so
    // instances on that day still count. Noon is 43200 in both timed forms, and only the utc flag
    // tells them apart. The case of 1969 gives -1, a valid time, so callers must ask hasUntil and
    // not test the value.
    const struct {
        const char* until;
        bool date, utc;
        int64_t value;
        const char* written;
    } kCases[] = {
        {"20240331", true, false, DaysFromCivil(2024, 3, 31) * 86400 + 86399, "20240331"},
        {"20240331T120000Z", false, true, DaysFromCivil(2024, 3, 31) * 86400 + 43200,
         "20240331T120000Z"},
        {"20240331T120000", false, false, DaysFromCivil(2024, 3, 31) * 86400 + 43200,
         "20240331T120000"},
        {"19691231T235959Z", false, true, -1, "19691231T235959Z"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.until);
        const auto r = RecurrenceRule::Parse(std::string("FREQ=DAILY;UNTIL=") + c.until);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->hasUntil);
        EXPECT_EQ(r->untilDate, c.date);
        EXPECT_EQ(r->untilUtc, c.utc);
        EXPECT_EQ(r->until, c.value);
        EXPECT_EQ(r->ToString(), std::string("FREQ=DAILY;UNTIL=") + c.written);
        // The date and utc flags must survive writing, or the reread rule would end at another
        // moment.
        EXPECT_EQ(*RecurrenceRule::Parse(r->ToString()), *r);
    }
    // An unreadable UNTIL, or one after a good one, leaves the rule open-ended.
    for (const char* text : {"FREQ=DAILY;UNTIL=tomorrow", "FREQ=DAILY;UNTIL=20240331;UNTIL=x"}) {
        SCOPED_TRACE(text);
        const auto r = RecurrenceRule::Parse(text);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->hasUntil);
        EXPECT_EQ(r->ToString(), "FREQ=DAILY");
    }
}

// The reader as first written, on copied and upper-cased strings with the
// general date reader for UNTIL: the view-based reader must agree with it.
std::optional<RecurrenceRule> ParseBySplitting(const std::string& input) {
    // Only ASCII letters change, so the result does not depend on the locale and bytes of UTF-8
    // text pass through untouched.
    const auto upper = [](std::string t) {
        for (char& c : t) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        return t;
    };
    std::string text = Trim(input);
    // The prefix is taken off after trimming, so leading blanks do not hide it.
    if (StartsWithNoCase(text, "RRULE:")) text = text.substr(6);
    if (text.empty()) return std::nullopt;
    RecurrenceRule rule;
    for (const std::string& part : Split(text, ';')) {
        // The first equals sign splits the part, so X-NAME=a=b has the value a=b. A part without
        // one is ignored and does not spoil the rule.
        const std::size_t eq = part.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = upper(Trim(part.substr(0, eq)));
        const std::string raw = Trim(part.substr(eq + 1));
        const std::string value = upper(raw);
        if (name == "FREQ") {
            // The position in this list is the frequency number, so its order must match the
            // constants: DAILY is at 1 and SECONDLY at 7.
            const std::vector<std::string> names = {"",       "DAILY",  "WEEKLY",   "MONTHLY",
                                                    "YEARLY", "HOURLY", "MINUTELY", "SECONDLY"};
            // The search starts behind the empty entry; otherwise an empty FREQ would be found at
            // 0 rather than rejected.
            const auto it = std::find(names.begin() + 1, names.end(), value);
            if (it == names.end()) return std::nullopt;
            rule.freq = static_cast<int32_t>(it - names.begin());
        } else if (name == "INTERVAL") {
            rule.interval = std::max(1, ParseLeadingInt(raw));
        } else if (name == "COUNT") {
            rule.count = std::max(0, ParseLeadingInt(raw));
        } else if (name == "UNTIL") {
            bool isDate = false, isUtc = false;
            const std::optional<int64_t> t = ParseDateTime(value, &isDate, &isUtc);
            // All four fields are set from this attempt alone, so nothing of an earlier UNTIL is
            // left when this one cannot be read.
            rule.hasUntil = t.has_value();
            rule.untilDate = t && isDate;
            rule.untilUtc = t && isUtc;
            rule.until = t ? *t + (isDate ? 86399 : 0) : 0;
        } else if (name == "BYDAY") {
            for (const std::string& item : Split(value, ',')) {
                const std::string t = Trim(item);
                // The length is tested first, because size() - 2 would wrap around for a shorter
                // item.
                if (t.size() < 2 || WeekdayFromCode(t.substr(t.size() - 2)) < 0) continue;
                // Two characters are a bare weekday. A longer item such as -1SU gives the leading
                // -1 as ordinal.
                const int32_t ordinal = t.size() >= 3 ? ParseLeadingInt(t.substr(0, t.size() - 2)) : 0;
                if (ordinal >= -53 && ordinal <= 53)
                    rule.byDay.push_back({ordinal, WeekdayFromCode(t.substr(t.size() - 2))});
            }
        } else if (name == "BYMONTHDAY") {
            // Assignment makes a repeated part replace the earlier list, whereas BYDAY and BYMONTH
            // append to theirs.
            rule.byMonthDay = FilterIntList(ParseIntList(raw), 31);
        } else if (name == "BYMONTH") {
            for (const std::string& item : Split(value, ',')) {
                const std::string t = Trim(item);
                const int32_t m = ParseLeadingInt(t);
                if (t.empty() || m < 1 || m > 12) continue;
                // A leap month is kept as a negative number, so 5L becomes -5 and stays distinct
                // from 5. The value is already in upper case, so 5l works as well.
                rule.byMonth.push_back(t.size() >= 2 && t.back() == 'L' ? -m : m);
            }
        } else if (name == "BYSETPOS") {
            rule.bySetPos = FilterIntList(ParseIntList(raw), 366);
        } else if (name == "BYYEARDAY") {
            rule.byYearDay = FilterIntList(ParseIntList(raw), 366);
        } else if (name == "BYWEEKNO") {
            rule.byWeekNo = FilterIntList(ParseIntList(raw), 53);
        } else if (name == "BYHOUR" || name == "BYMINUTE" || name == "BYSECOND") {
            // These lists cannot use FilterIntList, which drops 0 and keeps negative numbers: hour
            // 0 is legal and hour -1 is not.
            std::vector<int32_t>& list = name == "BYHOUR" ? rule.byHour : name == "BYMINUTE" ? rule.byMinute : rule.bySecond;
            list.clear();
            for (int32_t v : ParseIntList(raw))
                if (v >= 0 && v <= (name == "BYHOUR" ? 23 : 59)) list.push_back(v);
        } else if (name == "WKST") {
            // An unknown code leaves the week start as it was, so WKST=XX does not undo an earlier
            // good one.
            if (WeekdayFromCode(value) >= 0) rule.wkst = WeekdayFromCode(value);
        } else if (name == "RSCALE") {
            // The Gregorian names are accepted but set nothing, so a later GREGORY does not undo
            // an earlier DANGI.
            if (value == "DANGI" || value == "KOREAN") rule.rscale = kRscaleKorean;
            else if (value == "CHINESE") rule.rscale = kRscaleChinese;
            else if (value != "GREGORIAN" && value != "GREGORY") return std::nullopt;
        } else if (name == "SKIP") {
            // The last SKIP wins, and any unknown value counts as OMIT.
            rule.skip = value == "BACKWARD" ? kSkipBackward : value == "FORWARD" ? kSkipForward : kSkipOmit;
        }
    }
    if (rule.freq == 0) return std::nullopt;
    // This waits until all parts are read, because RSCALE may follow BYMONTH. It must also run
    // before duplicates are removed: 5L,3,5 is held as -5,3,5, becomes 5,3,5 and only then shrinks
    // to 5,3.
    if (rule.rscale == kRscaleGregorian)
        for (int32_t& m : rule.byMonth) m = std::abs(m);
    // The inner loop runs from the end, so an erase moves only elements it has already passed. The
    // first of equal items stays, which keeps the order of the text.
    const auto firstOfEach = [](auto& list) {
        for (std::size_t i = 0; i < list.size(); ++i)
            for (std::size_t j = list.size(); j-- > i + 1;)
                if (list[j] == list[i]) list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
    };
    firstOfEach(rule.byDay);
    for (std::vector<int32_t>* list : {&rule.byMonthDay, &rule.byMonth, &rule.bySetPos, &rule.byYearDay,
                                       &rule.byWeekNo, &rule.byHour, &rule.byMinute, &rule.bySecond})
        firstOfEach(*list);
    return rule;
}

TEST(RecurrenceRule, AgreesWithTheReaderOnCopiedStrings) {
    // Many entries combine repeated parts, stray blanks and values just past a limit, such as 367,
    // 54 and 24, where two readers are most likely to part ways. The UTF-8 value for WKST is two
    // bytes long, just like a weekday code, but must not match one.
    const std::string kTexts[] = {
        "FREQ=WEEKLY;BYDAY=MO,WE,FR;UNTIL=20301231T235959Z",
        "RRULE:freq=monthly;byday=mo,tu,we,th,fr;bysetpos=-1;count=24",
        "  rrule:  FREQ = YEARLY ; BYMONTH = 3 , 13 ; BYDAY = -1su ; INTERVAL=2;WKST=su ",
        "RSCALE=dangi;FREQ=YEARLY;SKIP=forward;SKIP=omit;SKIP=Backward",
        "FREQ=DAILY;FREQ=yearly;RSCALE=GREGORY;BYMONTHDAY=1,,-1, 0,32;BYMONTHDAY=2",
        "FREQ=YEARLY;BYYEARDAY=1,-366,367;BYWEEKNO=-53,54,x;BYSETPOS=+3,-0,9999999999",
        "FREQ=MONTHLY;BYDAY=+2tu,54mo,2xx,-1FR,su, ,m;BYDAY=1 mo;BYMONTH=12;BYMONTH=1",
        "FREQ=DAILY;;=;x=;=x;NOEQUALS;BYHOUR=9;X-NAME=a=b",
        "FREQ=minutely;BYHOUR=0,23,24,-1;BYMINUTE=0,59,60, 7;BYSECOND=x,59,60;BYHOUR=5,5",
        "RSCALE=CHINESE;FREQ=YEARLY;BYMONTH=5l,5,13L,L,12L ,0L,5L", "FREQ=YEARLY;BYMONTH=5L,3,5;RSCALE=GREGORIAN",
        "FREQ=DAILY;RSCALE=HEBREW", "FREQ=hourly", "INTERVAL=2", "RRULE:", "rrule:FREQ", "",
        "FREQ=DAILY\x01;COUNT=3", "FREQ=D\xc3\xa4ILY", "FREQ=DAILY;WKST=\xc3\xa4",
    };
    // UNTIL in every form: basic dates and times (trailing text, lower case,
    // signs, spaces, wrong lengths, impossible fields) and the ISO forms.
    const std::string kUntils[] = {
        "20240331", "20240331T120000Z", "20240331t120000z", "20240331T120000", "20240331T120000+0900",
        "20240331T1200", "20240331T12000Z", "20240331T12:00:00", "20240331X120000", "2024033",
        "202403311", "+20240331", "2024 331", "20241331T256161Z", "00000000", "99991231T235959Z",
        "19691231T235959Z", "2024-03-31", "2024-03-31T12:00:00Z", "2024-03-31T12:00+09:00",
        "2024-03-31 12:00", "tomorrow", "", " 20240331 ", "20240331T120000Zjunk", "2024033lT120000",
        "20240331T12000a", "-2024-03-31",
    };
    std::vector<std::string> texts(std::begin(kTexts), std::end(kTexts));
    // Each form is put into an otherwise good rule, so a difference can only come from UNTIL.
    for (const std::string& until : kUntils) texts.push_back("FREQ=DAILY;UNTIL=" + until);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::optional<RecurrenceRule> expected = ParseBySplitting(text);
        // Two empty optionals are equal, so this also checks that both readers reject the same
        // texts.
        EXPECT_EQ(RecurrenceRule::Parse(text), expected);
        if (expected) {
            // The written text is compared as well, since it is what gets stored or sent on.
            EXPECT_EQ(RecurrenceRule::Parse(text)->ToString(), expected->ToString());
        }
    }
}

TEST(RecurrenceRule, OptionalReleasesAndCopies) {
    std::optional<RecurrenceRule> r = RecurrenceRule::Parse("FREQ=WEEKLY;BYDAY=MO,TU;BYMONTH=1");
    ASSERT_TRUE(r);
    const RecurrenceRule copy = *r;
    // The original is destroyed before the copy is used, so the copy must own its lists and not
    // point into the released rule.
    r.reset();
    EXPECT_EQ(copy.ToString(), "FREQ=WEEKLY;BYDAY=MO,TU;BYMONTH=1");
}

TEST(WeekdayFromCode, ExactCodesOnly) {
    // The index in the code table is the weekday number itself, and this loop fixes that link for
    // all seven.
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(WeekdayFromCode(kWeekdayCodes[i]), i);
    // The helper neither trims nor folds case. Callers have to do both first, as the reader above
    // does with Trim and upper.
    for (const char* text : {"mo", "Mo", " MO", "MO ", "MON", "", "M"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(WeekdayFromCode(text), -1);
    }
}

TEST(IntLists, ParseFilterJoin) {
    // An empty item is skipped, but one without digits, like x, counts as 0. Reading stops at the
    // first character that does not belong to the number, so 4x gives 4 and 5 6 gives 5.
    EXPECT_EQ(ParseIntList(" 1, -2 ,+3,,x,4x, 5 6"), (std::vector<int32_t>{1, -2, 3, 0, 4, 5}));
    EXPECT_EQ(ParseIntList(""), std::vector<int32_t>{});
    // One step beyond either end of the int32 range is held at that end and does not wrap to the
    // other sign.
    EXPECT_EQ(ParseIntList("2147483647,-2147483648,2147483648,-2147483649"),
              (std::vector<int32_t>{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}));
    // The limit holds for both signs and includes itself: 5 and -5 stay, 6 and -6 go. Zero goes as
    // well, which is how the zeros made from unreadable items leave a list.
    EXPECT_EQ(FilterIntList({0, 5, -5, 6, -6, 3}, 5), (std::vector<int32_t>{5, -5, 3}));
    EXPECT_EQ(JoinIntList({1, -1, 15}), "1,-1,15");
    EXPECT_EQ(JoinIntList({}), "");
}

}  // namespace
}  // namespace qv
