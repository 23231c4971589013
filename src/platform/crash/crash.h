// Crash handling: signal handlers for the faults a process cannot survive
// (segmentation fault, bus error, illegal instruction, arithmetic fault,
// abort). On a fault the installed report routine runs on an alternate stack,
// then the process ends with exit code 1. Nothing here allocates once
// installed: the routine must write with CrashReport_Write only.
#pragma once
#include <cstddef>

// Called on the faulting thread with the signal number and the faulting
// address (null when the signal has none).
using CrashReportFn = void (*)(int signal, const void* address);

// Installs the handlers (once per process; later calls replace the routine).
void Crash_Install(CrashReportFn report);
bool Crash_IsInstalled();

// Async-signal-safe output: the bytes to a file descriptor, all of them.
void CrashReport_Write(int fd, const char* text, size_t length);
void CrashReport_WriteText(int fd, const char* text);
// A hexadecimal or decimal number without allocation.
void CrashReport_WriteHex(int fd, unsigned long long value, int digits);
void CrashReport_WriteDecimal(int fd, long long value);
// The native call stack, one frame a line.
void CrashReport_WriteBacktrace(int fd);
