// Runs a program beside a loopback HTTP server: e2e_http_serve PROGRAM ARGS...
// The server's address ("http://127.0.0.1:PORT") is in KORVANE_TEST_HTTP for
// the program; its slow answers come 300 ms after their first bytes. With
// KORVANE_TEST_PEAK_MIB=N it prints, once the program has ended, whether the
// program's peak resident memory stayed within N MiB. With
// KORVANE_TEST_HTTP_LOG=FILE it writes every request it read to FILE once the
// program has ended: "REQUEST METHOD PATH", its header lines, a blank line,
// then its body and a line feed. In the program's other environment variables
// "@KORVANE_TEST_HTTP@" stands for the server's address.
// Exits with the program's exit code.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/loopback_http.h"

extern char** environ;

// The address sanitizer's shadow memory and its quarantine of freed blocks add
// to a run's peak: a build with it allows twice the bound asked for.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakAllowance = 2;
#else
constexpr long kPeakAllowance = 1;
#endif

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: e2e_http_serve PROGRAM ARGS...\n");
        return 2;
    }
    LoopbackHttpServer server;
    setenv("KORVANE_TEST_HTTP", server.Url("").c_str(), 1);
    server.SetHoldTime(300);
    const char* peakText = std::getenv("KORVANE_TEST_PEAK_MIB");
    const long peakLimit = peakText ? std::atol(peakText) : 0;
    unsetenv("KORVANE_TEST_PEAK_MIB");
    const char* logText = std::getenv("KORVANE_TEST_HTTP_LOG");
    const std::string logPath = logText ? logText : "";
    unsetenv("KORVANE_TEST_HTTP_LOG");
    const std::string marker = "@KORVANE_TEST_HTTP@";
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        const size_t at = entry.find(marker);
        const size_t equals = entry.find('=');
        if (at == std::string::npos || equals == std::string::npos || at < equals) continue;
        entry.replace(at, marker.size(), server.Url(""));
        setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    pid_t child = 0;
    int status = 0;
    int code = 127;
    rusage usage{};
    if (posix_spawn(&child, argv[1], nullptr, nullptr, argv + 1, environ) == 0 &&
        wait4(child, &status, 0, &usage) == child) {
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (peakLimit > 0) {
            const long peak = usage.ru_maxrss / 1024;  // KiB
            if (peak <= peakLimit * kPeakAllowance) std::printf("e2e_http_serve: peak memory within %ld MiB\n", peakLimit);
            else std::printf("e2e_http_serve: peak memory %ld MiB, over %ld MiB\n", peak, peakLimit);
        }
    }
    if (!logPath.empty()) {
        std::ofstream log(logPath, std::ios::binary);
        for (const auto& r : server.Requests()) {
            log << "REQUEST " << r.method << " " << r.path << "\n";
            for (const auto& h : r.headers) log << h.first << ": " << h.second << "\n";
            log << "\n" << r.body << "\n";
        }
    }
    return code;
}
