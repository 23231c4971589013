#include "platform/crash/crash.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<CrashReportFn> g_report{nullptr};
std::atomic<bool> g_installed{false};
std::atomic<int> g_inHandler{0};
// The alternate stack, so a stack overflow can still be reported.
alignas(16) char g_altStack[64 * 1024];

void OnFault(int sig, siginfo_t* info, void*) {
    // A second fault (inside the report, or on another thread) ends at once.
    if (g_inHandler.fetch_add(1) != 0) _exit(1);
    CrashReportFn report = g_report.load();
    if (report) report(sig, info ? info->si_addr : nullptr);
    _exit(1);
}

}  // namespace

void Crash_Install(CrashReportFn report) {
    g_report.store(report);
    if (g_installed.exchange(true)) return;
    // backtrace() loads its unwinder on first use; doing that now keeps the
    // handler from allocating.
    void* frames[2];
    backtrace(frames, 2);
    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa{};
    sa.sa_sigaction = OnFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &sa, nullptr);
}

bool Crash_IsInstalled() { return g_installed.load(); }

void CrashReport_Write(int fd, const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, text, length);
        if (n <= 0) return;
        text += n;
        length -= size_t(n);
    }
}

void CrashReport_WriteText(int fd, const char* text) {
    if (text) CrashReport_Write(fd, text, strlen(text));
}

void CrashReport_WriteHex(int fd, unsigned long long value, int digits) {
    char buf[17];
    if (digits < 1) digits = 1;
    if (digits > 16) digits = 16;
    int n = 0;
    while (n < 16 && (n < digits || value >> (4 * n))) ++n;
    for (int i = 0; i < n; ++i) buf[n - 1 - i] = "0123456789abcdef"[(value >> (4 * i)) & 0xF];
    CrashReport_Write(fd, buf, size_t(n));
}

void CrashReport_WriteDecimal(int fd, long long value) {
    char buf[24];
    int n = 0;
    unsigned long long v = value < 0 ? 0ull - static_cast<unsigned long long>(value) : value;
    do {
        buf[sizeof buf - 1 - n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0) buf[sizeof buf - 1 - n++] = '-';
    CrashReport_Write(fd, buf + sizeof buf - n, size_t(n));
}

void CrashReport_WriteBacktrace(int fd) {
    void* frames[64];
    const int n = backtrace(frames, 64);
    backtrace_symbols_fd(frames, n, fd);
}
