// The date_* builtins: date-times are reals counting days since 30 December
// 1899 00:00 UTC, so they always measure UTC; the time-zone setting only
// decides how one is broken into calendar fields and put back together.
// Every conversion passes through whole seconds since 1970: a date-time to
// seconds truncates toward zero, seconds to a date-time lands half a second
// into the second. Main thread only.
#pragma once
#include <cstdint>
#include <ctime>
#include <span>

#include "runner/code/builtins.h"

std::span<const BuiltinFunctionEntry> DateFunctions_Builtins();

// The clock the current date-time is read from: seconds since 1970, the
// machine's clock when null (a test injects its own time of day).
using DateClock = int64_t (*)();
void Date_SetClock(DateClock clock);

// The setting: local time at start.
bool Date_IsUtc();
void Date_SetUtc(bool utc);

int64_t Date_ToSeconds(double dateTime);
double Date_FromSeconds(int64_t seconds);
// Calendar fields of a seconds count under the setting; false below 0 in
// local time (below -43200 in UTC) and from the year 3001 on, where the
// game's date-times have never been defined.
bool Date_Breakdown(int64_t seconds, std::tm* fields);
// Fields put back together under the setting (out-of-range fields
// normalised); -1 before 1970 and from the year 3001 on.
int64_t Date_Compose(std::tm fields);
// The current time broken down under the setting (current_year and its kin).
bool Date_CurrentTime(std::tm* fields);
// Seconds from 1 January 00:00:00 of the year to the given moment (month
// 1-12); 0 for a negative year.
int32_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);
