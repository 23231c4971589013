// The date builtins under UTC and under a zone with daylight saving: field
// getters and their counting rules, normalising arithmetic, the limits where
// a date-time cannot be broken down, spans, comparisons and the zone switch.
#include "runner/builtins/date_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

// Runs the test under a TZ value, restoring the process's afterwards.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

class DateBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        for (const BuiltinFunctionEntry& b : DateFunctions_Builtins()) Function_Add(b.name, b.function, b.argCount, 0);
        Date_SetUtc(false);
    }
    void TearDown() override {
        Date_SetUtc(false);
        RuntimeState_Reset();
    }
    static double Call(const char* name, const std::vector<double>& numbers) {
        std::vector<RValue> args;
        for (double d : numbers) args.push_back(Real(d));
        return RealOf(CallBuiltin(name, args));
    }
    static double Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        return Call("date_create_datetime", {double(y), double(mo), double(d), double(h), double(mi), double(s)});
    }
    static std::string Text(const char* name, double dateTime) {
        std::vector<RValue> args{Real(dateTime)};
        HeldValue r = CallBuiltin(name, args);
        return StringText(&r);
    }
};

TEST_F(DateBuiltins, ConversionsPassThroughSecondsSince1970) {
    ZoneScope utc("UTC");
    // 1 January 1970 00:00:00 lands half a second into its second.
    EXPECT_DOUBLE_EQ(Make(1970, 1, 1), 25569.0 + 0.5 / 86400);
    EXPECT_EQ(Date_ToSeconds(25569.0 + 1.0 / 86400 - 1e-9), 0) << "truncated toward zero";
    EXPECT_EQ(Date_ToSeconds(Make(2000, 3, 1, 12, 0, 0)), 951912000);
}

TEST_F(DateBuiltins, FieldGettersAndTheirCountingRules) {
    ZoneScope utc("UTC");
    const struct {
        const char* getter;
        int y, mo, d, h, mi;
        double want;
    } cases[] = {
        {"date_get_day_of_year", 2023, 1, 1, 0, 0, 1},
        {"date_get_day_of_year", 2024, 12, 31, 12, 0, 366},
        {"date_get_hour_of_year", 2023, 1, 1, 5, 30, 5},
        {"date_get_minute_of_year", 2023, 1, 2, 0, 1, 1441},
        {"date_get_second_of_year", 2023, 1, 1, 0, 1, 60},
        {"date_get_week", 2023, 1, 6, 0, 0, 0},
        {"date_get_week", 2023, 1, 7, 0, 0, 1},
        {"date_get_week", 2023, 12, 31, 0, 0, 52},
        {"date_get_weekday", 2024, 3, 3, 0, 0, 0},  // a Sunday
        {"date_get_month", 2024, 11, 30, 0, 0, 11},
        {"date_days_in_month", 2024, 2, 10, 0, 0, 29},
        {"date_days_in_month", 2023, 2, 10, 0, 0, 28},
        {"date_days_in_year", 2000, 6, 1, 0, 0, 366},
        {"date_days_in_year", 2100, 6, 1, 0, 0, 365},
        {"date_leap_year", 1900 + 200, 1, 1, 0, 0, 0},
        {"date_leap_year", 2400, 1, 1, 0, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call(c.getter, {Make(c.y, c.mo, c.d, c.h, c.mi, 0)}), c.want)
            << c.getter << " " << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi;
}

TEST_F(DateBuiltins, ArithmeticNormalisesTheFields) {
    ZoneScope utc("UTC");
    const double jan31 = Make(2023, 1, 31, 8, 0, 0);
    const double march = Call("date_inc_month", {jan31, 1});
    EXPECT_EQ(Call("date_get_month", {march}), 3) << "31 February becomes March, not 28 February";
    EXPECT_EQ(Call("date_get_day", {march}), 3);
    EXPECT_EQ(Call("date_get_hour", {march}), 8);
    EXPECT_EQ(Call("date_get_year", {Call("date_inc_month", {Make(2023, 12, 15), 1})}), 2024);
    EXPECT_EQ(Call("date_get_day", {Call("date_inc_week", {Make(2023, 12, 30), 1})}), 6);
    EXPECT_EQ(Call("date_get_minute", {Call("date_inc_second", {Make(2023, 1, 1, 0, 59, 30), 45})}), 0);
    // Composition before 1970 fails: -1 seconds as a date-time.
    EXPECT_DOUBLE_EQ(Call("date_inc_year", {Make(1971, 1, 1), -2}), 25569.0 - 0.5 / 86400);
    // Date and time parts.
    const double t = Make(2024, 5, 6, 7, 8, 9);
    EXPECT_DOUBLE_EQ(Call("date_date_of", {t}), Make(2024, 5, 6));
    EXPECT_DOUBLE_EQ(Call("date_time_of", {t}), Make(1970, 1, 1, 7, 8, 9));
}

TEST_F(DateBuiltins, LocalTimeKeepsTheHourAcrossDaylightSaving) {
    ZoneScope london("Europe/London");
    // 30 March 2024 12:00 GMT; the clocks go forward on the 31st.
    const double before = Make(2024, 3, 30, 12, 0, 0);
    const double after = Call("date_inc_day", {before, 2});
    EXPECT_EQ(Call("date_get_hour", {after}), 12);
    EXPECT_EQ(Call("date_get_day", {after}), 1);
    EXPECT_NEAR(Call("date_hour_span", {before, after}), 47, 1e-6) << "one hour of the two days was skipped";
    // The same instant read under UTC: an hour earlier in summer.
    Call("date_set_timezone", {1});
    EXPECT_EQ(Call("date_get_hour", {after}), 11);
}

TEST_F(DateBuiltins, CurrentTimeIsOneNumberInBothSettings) {
    ZoneScope newYork("America/New_York");
    const double local = Call("date_current_datetime", {});
    Call("date_set_timezone", {5});
    EXPECT_EQ(Call("date_get_timezone", {}), 1) << "any non-zero zone is UTC";
    const double utc = Call("date_current_datetime", {});
    EXPECT_NEAR(utc, local, 2.0 / 86400);
    const double utcHour = Call("date_get_hour", {utc});
    Call("date_set_timezone", {0});
    EXPECT_EQ(Call("date_get_timezone", {}), 0);
    const double localHour = Call("date_get_hour", {utc});
    const double offset = std::fmod(utcHour - localHour + 24, 24);
    EXPECT_TRUE(offset == 4 || offset == 5) << offset;
    EXPECT_EQ(Call("date_is_today", {local}), 1);
    EXPECT_EQ(Call("date_is_today", {local - 2}), 0);
}

TEST_F(DateBuiltins, DatesThatCannotBeBrokenDown) {
    ZoneScope london("Europe/London");
    // 31 December 1969 13:00 UTC: before 1970 locally, but within the UTC margin.
    const double lastDay1969 = 25568.0 + 13.0 / 24;
    EXPECT_EQ(Call("date_get_year", {lastDay1969}), -1);
    EXPECT_EQ(Call("date_get_day_of_year", {lastDay1969}), 0);
    EXPECT_EQ(Call("date_days_in_year", {lastDay1969}), 365);
    EXPECT_EQ(Text("date_datetime_string", lastDay1969), "invalid time");
    Call("date_set_timezone", {1});
    EXPECT_EQ(Call("date_get_year", {lastDay1969}), 1969);
    EXPECT_EQ(Call("date_get_year", {25567.0}), -1) << "beyond the half-day margin";
    const double year3001 = 25569.0 + 32535216000.0 / 86400 + 0.1;
    EXPECT_EQ(Call("date_get_month", {year3001}), -1);
    EXPECT_EQ(Call("date_get_month", {year3001 - 1}), 12);

    std::string error;
    CallBuiltinReportingValues("date_create_datetime", {Real(1969), Real(12), Real(31), Real(0), Real(0), Real(0)},
                               &error);
    EXPECT_NE(error.find("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect"), std::string::npos)
        << error;
}

TEST_F(DateBuiltins, ValidityIsACalendarCheckWithoutAZone) {
    const struct {
        std::vector<double> fields;
        double want;
    } cases[] = {
        {{1969, 12, 31, 0, 0, 0}, 0}, {{2024, 2, 29, 23, 59, 59}, 1}, {{2023, 2, 29, 0, 0, 0}, 0},
        {{2023, 13, 1, 0, 0, 0}, 0},  {{2023, 4, 31, 0, 0, 0}, 0},    {{2023, 4, 30, 24, 0, 0}, 0},
        {{2023, 4, 30, 0, -1, 0}, 0}, {{1970, 1, 1, 0, 0, 59}, 1},    {{2100, 2, 29, 0, 0, 0}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Call("date_valid_datetime", c.fields), c.want) << c.fields[0] << "-" << c.fields[1];
}

TEST_F(DateBuiltins, SpansAndComparisons) {
    ZoneScope utc("UTC");
    const double a = Make(2020, 1, 1), b = a + 365.25;
    EXPECT_DOUBLE_EQ(Call("date_year_span", {a, b}), 1);
    EXPECT_DOUBLE_EQ(Call("date_day_span", {a, b}), Call("date_day_span", {b, a}));
    EXPECT_DOUBLE_EQ(Call("date_week_span", {a, a + 14}), 2);
    EXPECT_DOUBLE_EQ(Call("date_second_span", {a, a + 0.5}), 43200);
    const double morning = Make(2024, 6, 1, 8), evening = Make(2024, 6, 1, 20), nextMorning = Make(2024, 6, 2, 7);
    EXPECT_EQ(Call("date_compare_date", {morning, evening}), 0) << "same day whatever the times";
    EXPECT_EQ(Call("date_compare_date", {nextMorning, evening}), 1);
    EXPECT_EQ(Call("date_compare_datetime", {morning, evening}), -1);
    EXPECT_EQ(Call("date_compare_time", {nextMorning, morning}), -1) << "07:00 is earlier than 08:00";
    EXPECT_EQ(Call("date_compare_time", {evening, nextMorning}), 1);
    EXPECT_EQ(Call("date_compare_time", {morning, Make(2001, 2, 3, 8)}), 0);
}

TEST_F(DateBuiltins, TextsFollowTheTimeLocale) {
    ZoneScope utc("UTC");
    Call("date_set_timezone", {1});
    const double t = Make(2024, 7, 4, 15, 16, 17);
    std::tm fields{};
    ASSERT_TRUE(Date_Breakdown(Date_ToSeconds(t), &fields));
    char want[64];
    std::strftime(want, sizeof want, "%X", &fields);
    EXPECT_EQ(Text("date_time_string", t), want);
    std::strftime(want, sizeof want, "%x", &fields);
    EXPECT_EQ(Text("date_date_string", t), want);
}

}  // namespace
