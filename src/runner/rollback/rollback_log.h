// The rollback log and the assertions of the rollback code.
//
// The log is off unless the environment variable "ggpo_log" is set to a
// number other than 0 or to "true" (any case); with "ggpo_log_file" also set
// the lines go to "log-<pid>.log" in the working directory, else to standard
// output. Each line starts with the seconds since the first enabled line,
// "%d.%03d : ". Both switches are read once per process.
#pragma once
#include <cstdint>

// True when the variable exists and reads as a decimal number other than 0
// (blanks and a sign first, up to the first non-digit) or equals "true" in
// any case.
bool Rollback_EnvFlag(const char* name);

void Rollback_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests: forgets the switches, the start time and the log file, so the next
// line reads the environment again.
void Rollback_LogReset();

// A failed assertion: "Assertion: <expression> @ <file>:<line> (pid:<pid>)" to
// the log, a message box (standard error when none can be shown), then the
// process ends with exit code 1: a broken session is a failure, not a
// normal end.
[[noreturn]] void Rollback_AssertFailed(const char* expression, const char* file, int32_t line);

#define ROLLBACK_ASSERT(condition) \
    ((condition) ? (void)0 : Rollback_AssertFailed(#condition, __FILE__, __LINE__))
