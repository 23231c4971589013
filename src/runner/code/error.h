// Runtime errors. Error_Raise formats the message (1024 bytes) and reports it.
#pragma once

void Error_Raise(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Warnings: "Warning! - %s(%d) : %s\n" on the game console.
void Error_Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The last raised error text (empty when none) and whether one is pending.
const char* Error_LastText();
bool Error_Pending();
void Error_ClearPending();
