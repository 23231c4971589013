#include "runner/builtins/date_functions.h"

#include <cmath>
#include <cstring>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/core/refstring.h"

namespace {

bool g_utc = false;
DateClock g_clock = nullptr;

// Seconds since 1970 now: the machine's clock unless a test gave its own.
int64_t NowSeconds() { return g_clock ? g_clock() : int64_t(std::time(nullptr)); }

constexpr double kEpochDays = 25569.0;  // 1 January 1970 in days since 30 December 1899
// 1 January 3001 00:00:00 UTC: the first second no date-time breaks down at.
constexpr int64_t kEndSeconds = 32535216000LL;

constexpr int32_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeap(int32_t year) { return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0); }
int32_t DaysInMonth(int32_t year, int32_t month0) {
    return month0 == 1 && IsLeap(year) ? 29 : kDaysInMonth[month0];
}

void SetReal(RValue& r, double x) { Builtin_SetReal(r, x); }

// Reads argument 0 as a date-time and breaks it down; false when it cannot be.
bool ArgFields(RValue* args, std::tm* t) { return Date_Breakdown(Date_ToSeconds(ZZGR(args, 0)), t); }

void F_CurrentDatetime(RValue& r, CInstance*, CInstance*, int, RValue*) {
    SetReal(r, Date_FromSeconds(NowSeconds()));
}

std::tm FieldsOf(RValue* args) {
    std::tm t{};
    const int32_t year = ZZGI32(args, 0) - 1900;
    t.tm_year = year < 0 ? 0 : year;
    t.tm_mon = ZZGI32(args, 1) - 1;
    t.tm_mday = ZZGI32(args, 2);
    t.tm_hour = ZZGI32(args, 3);
    t.tm_min = ZZGI32(args, 4);
    t.tm_sec = ZZGI32(args, 5);
    t.tm_isdst = -1;
    return t;
}

void F_CreateDatetime(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    const int64_t s = Date_Compose(FieldsOf(args));
    if (s == -1) {
        Error_Raise("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
        return;
    }
    SetReal(r, Date_FromSeconds(s));
}

void F_ValidDatetime(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    const int32_t year = ZZGI32(args, 0), month = ZZGI32(args, 1), day = ZZGI32(args, 2);
    const int32_t hour = ZZGI32(args, 3), minute = ZZGI32(args, 4), second = ZZGI32(args, 5);
    const bool valid = year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month - 1) &&
                       hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
    SetReal(r, valid ? 1 : 0);
}

// The fields of argument 0, changed by `change`, composed and back as a date-time.
template <class Change>
void Recompose(RValue& r, RValue* args, Change&& change) {
    SetReal(r, -1);
    std::tm t;
    if (!ArgFields(args, &t)) return;
    change(t);
    // Daylight saving is the platform's to decide again: an hour of day kept
    // across a change stays that hour.
    t.tm_isdst = -1;
    SetReal(r, Date_FromSeconds(Date_Compose(t)));
}

void F_DateOf(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    Recompose(r, args, [](std::tm& t) { t.tm_hour = t.tm_min = t.tm_sec = 0; });
}
void F_TimeOf(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    Recompose(r, args, [](std::tm& t) {
        t.tm_year = 70;
        t.tm_mon = 0;
        t.tm_mday = 1;
        t.tm_wday = 4;
        t.tm_yday = 0;
    });
}

template <int Field>
void F_Inc(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = ZZGI32(args, 1);
    Recompose(r, args, [n](std::tm& t) {
        // Sums held in 64 bits and kept within what the platform's arithmetic
        // takes; a sum that far out fails to compose as any date past the end.
        auto add = [](int& field, int64_t amount) {
            const int64_t sum = int64_t(field) + amount;
            field = int(sum > 1000000000 ? 1000000000 : sum < -1000000000 ? -1000000000 : sum);
        };
        switch (Field) {
            case 0: add(t.tm_year, n); break;
            case 1: add(t.tm_mon, n); break;
            case 2: add(t.tm_mday, 7 * int64_t(n)); break;
            case 3: add(t.tm_mday, n); break;
            case 4: add(t.tm_hour, n); break;
            case 5: add(t.tm_min, n); break;
            default: add(t.tm_sec, n); break;
        }
    });
}

enum GetField { kYear, kMonth, kDay, kHour, kMinute, kSecond, kWeekday, kWeek, kDayOfYear, kHourOfYear,
                kMinuteOfYear, kSecondOfYear, kDaysInMonthF, kDaysInYear, kLeapYear, kIsToday };

template <int Field>
void F_Get(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    constexpr double kFailure = Field <= kWeek ? -1 : Field == kDaysInYear ? 365 : 0;
    SetReal(r, kFailure);
    std::tm t;
    if (!ArgFields(args, &t)) return;
    const int32_t year = t.tm_year + 1900;
    double v = 0;
    switch (Field) {
        case kYear: v = year; break;
        case kMonth: v = t.tm_mon + 1; break;
        case kDay: v = t.tm_mday; break;
        case kHour: v = t.tm_hour; break;
        case kMinute: v = t.tm_min; break;
        case kSecond: v = t.tm_sec; break;
        case kWeekday: v = t.tm_wday; break;
        case kWeek:
            v = Date_SecondsIntoYear(year, t.tm_mon + 1, t.tm_mday + 1, t.tm_hour, t.tm_min, t.tm_sec) / 86400 / 7;
            break;
        case kDayOfYear:
            v = Date_SecondsIntoYear(year, t.tm_mon + 1, t.tm_mday + 1, t.tm_hour, t.tm_min, t.tm_sec) / 86400;
            break;
        case kHourOfYear:
            v = Date_SecondsIntoYear(year, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec) / 3600;
            break;
        case kMinuteOfYear:
            v = Date_SecondsIntoYear(year, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec) / 60;
            break;
        case kSecondOfYear:
            v = Date_SecondsIntoYear(year, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
            break;
        case kDaysInMonthF: v = DaysInMonth(year, t.tm_mon); break;
        case kDaysInYear: v = IsLeap(year) ? 366 : 365; break;
        case kLeapYear: v = IsLeap(year) ? 1 : 0; break;
        case kIsToday: {
            std::tm now;
            v = Date_CurrentTime(&now) && now.tm_year == t.tm_year && now.tm_mon == t.tm_mon &&
                        now.tm_yday == t.tm_yday
                    ? 1
                    : 0;
            break;
        }
    }
    SetReal(r, v);
}

int Sign(double d) { return d == 0 ? 0 : d > 0 ? 1 : -1; }

void F_CompareDate(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    SetReal(r, Sign(std::trunc(ZZGR(args, 0)) - std::trunc(ZZGR(args, 1))));
}
void F_CompareDatetime(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    const double a = ZZGR(args, 0), b = ZZGR(args, 1);
    SetReal(r, a == b ? 0 : a > b ? 1 : -1);
}
// A date-time that cannot be broken down has no time of day: it compares as
// earlier than any that has one, and equal to another such.
void F_CompareTime(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    std::tm a, b;
    const bool ha = ArgFields(args, &a), hb = Date_Breakdown(Date_ToSeconds(ZZGR(args, 1)), &b);
    const int64_t ta = ha ? (a.tm_hour * 60 + a.tm_min) * 60 + a.tm_sec : -1;
    const int64_t tb = hb ? (b.tm_hour * 60 + b.tm_min) * 60 + b.tm_sec : -1;
    SetReal(r, ta == tb ? 0 : ta > tb ? 1 : -1);
}

template <int Unit>
void F_Span(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    static constexpr double kScale[] = {1.0 / 365.25, 1.0 / 30.4375, 1.0 / 7.0, 1, 24, 1440, 86400};
    SetReal(r, std::fabs((ZZGR(args, 0) - ZZGR(args, 1)) * kScale[Unit]));
}

template <int Kind>
void F_Text(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    static constexpr const char* kFormats[] = {"%c", "%x", "%X"};
    std::tm t;
    char text[1024] = "invalid time";
    if (ArgFields(args, &t) && std::strftime(text, sizeof text, kFormats[Kind], &t) == 0) text[0] = 0;
    RValue_SetStringCopy(&r, text);
}

void F_SetTimezone(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    Date_SetUtc(ZZGI32(args, 0) != 0);
    SetReal(r, 0);
}
void F_GetTimezone(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, g_utc ? 1 : 0); }

constexpr BuiltinFunctionEntry kDateBuiltins[] = {
    {"date_current_datetime", F_CurrentDatetime, 0},
    {"date_create_datetime", F_CreateDatetime, 6},
    {"date_valid_datetime", F_ValidDatetime, 6},
    {"date_inc_year", F_Inc<0>, 2},
    {"date_inc_month", F_Inc<1>, 2},
    {"date_inc_week", F_Inc<2>, 2},
    {"date_inc_day", F_Inc<3>, 2},
    {"date_inc_hour", F_Inc<4>, 2},
    {"date_inc_minute", F_Inc<5>, 2},
    {"date_inc_second", F_Inc<6>, 2},
    {"date_get_year", F_Get<kYear>, 1},
    {"date_get_month", F_Get<kMonth>, 1},
    {"date_get_week", F_Get<kWeek>, 1},
    {"date_get_day", F_Get<kDay>, 1},
    {"date_get_hour", F_Get<kHour>, 1},
    {"date_get_minute", F_Get<kMinute>, 1},
    {"date_get_second", F_Get<kSecond>, 1},
    {"date_get_weekday", F_Get<kWeekday>, 1},
    {"date_get_day_of_year", F_Get<kDayOfYear>, 1},
    {"date_get_hour_of_year", F_Get<kHourOfYear>, 1},
    {"date_get_minute_of_year", F_Get<kMinuteOfYear>, 1},
    {"date_get_second_of_year", F_Get<kSecondOfYear>, 1},
    {"date_year_span", F_Span<0>, 2},
    {"date_month_span", F_Span<1>, 2},
    {"date_week_span", F_Span<2>, 2},
    {"date_day_span", F_Span<3>, 2},
    {"date_hour_span", F_Span<4>, 2},
    {"date_minute_span", F_Span<5>, 2},
    {"date_second_span", F_Span<6>, 2},
    {"date_compare_datetime", F_CompareDatetime, 2},
    {"date_compare_date", F_CompareDate, 2},
    {"date_compare_time", F_CompareTime, 2},
    {"date_date_of", F_DateOf, 1},
    {"date_time_of", F_TimeOf, 1},
    {"date_datetime_string", F_Text<0>, 1},
    {"date_date_string", F_Text<1>, 1},
    {"date_time_string", F_Text<2>, 1},
    {"date_days_in_month", F_Get<kDaysInMonthF>, 1},
    {"date_days_in_year", F_Get<kDaysInYear>, 1},
    {"date_leap_year", F_Get<kLeapYear>, 1},
    {"date_is_today", F_Get<kIsToday>, 1},
    {"date_set_timezone", F_SetTimezone, 1},
    {"date_get_timezone", F_GetTimezone, 0},
};

}  // namespace

std::span<const BuiltinFunctionEntry> DateFunctions_Builtins() { return kDateBuiltins; }

bool Date_IsUtc() {
    KV_ASSERT(Thread_IsMain());
    return g_utc;
}
void Date_SetUtc(bool utc) {
    KV_ASSERT(Thread_IsMain());
    g_utc = utc;
}

int64_t Date_ToSeconds(double dateTime) {
    KV_ASSERT(Thread_IsMain());
    const double s = std::trunc((dateTime - kEpochDays) * 86400.0);
    // Far outside any date-time that breaks down: clamped, not wrapped.
    if (!(s > -9.2e18)) return INT64_MIN;
    if (s > 9.2e18) return INT64_MAX;
    return int64_t(s);
}

double Date_FromSeconds(int64_t seconds) {
    KV_ASSERT(Thread_IsMain());
    return (double(seconds) + 0.5) / 86400.0 + kEpochDays;
}

bool Date_Breakdown(int64_t seconds, std::tm* fields) {
    KV_ASSERT(Thread_IsMain());
    if (seconds < (g_utc ? -43200 : 0) || seconds >= kEndSeconds) return false;
    const std::time_t t = std::time_t(seconds);
    return g_utc ? gmtime_r(&t, fields) != nullptr : localtime_r(&t, fields) != nullptr;
}

int64_t Date_Compose(std::tm fields) {
    KV_ASSERT(Thread_IsMain());
    // Out-of-range fields far beyond any calendar would overflow the
    // platform's arithmetic: refused as any date past the end is.
    if (fields.tm_year > 1200 || fields.tm_year < -1200 || fields.tm_mon > 100000 || fields.tm_mon < -100000) return -1;
    const std::time_t t = g_utc ? timegm(&fields) : mktime(&fields);
    if (t < 0 || int64_t(t) >= kEndSeconds) return -1;
    return int64_t(t);
}

bool Date_CurrentTime(std::tm* fields) {
    KV_ASSERT(Thread_IsMain());
    const std::time_t now = std::time_t(NowSeconds());
    return g_utc ? gmtime_r(&now, fields) != nullptr : localtime_r(&now, fields) != nullptr;
}

int32_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
    KV_ASSERT(Thread_IsMain());
    if (year < 0) return 0;
    int32_t days = day - 1;
    for (int32_t m = 0; m < month - 1 && m < 12; ++m) days += DaysInMonth(year, m);
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

void Date_SetClock(DateClock clock) {
    KV_ASSERT(Thread_IsMain());
    g_clock = clock;
}
