// LuaJIT as a reference: its library cannot share a process with Lua 5.4's
// (the same C names), so the benchmarks run the `luajit` program with its
// compiler off (-joff) on a script they write, and read what it prints.
// KORVANE_LUAJIT names the program; otherwise it is looked for on PATH.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// The program, or "" when there is none (the benchmarks then leave the LuaJIT
// column out and say so).
inline std::string LuaJit_Path() {
    if (const char* env = std::getenv("KORVANE_LUAJIT")) return access(env, X_OK) == 0 ? env : "";
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = (end > at ? dirs.substr(at, end - at) : ".") + "/luajit";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return "";
}

// A high-resolution clock for scripts run by LuaJIT (the interpreter calls
// through the FFI as well): now() in nanoseconds.
inline const char* LuaJit_ClockPrelude() {
    return R"(
local ffi = require("ffi")
ffi.cdef[[ typedef struct { long s; long ns; } korvane_timespec; int clock_gettime(int, korvane_timespec*); ]]
local korvane_ts = ffi.new("korvane_timespec")
local function now() ffi.C.clock_gettime(1, korvane_ts); return tonumber(korvane_ts.s) * 1e9 + tonumber(korvane_ts.ns) end
)";
}

// Runs `luajit -joff` on the script with the arguments; its standard output
// goes to out. False (out holding the reason) when it does not run or fails.
inline bool LuaJit_Run(const std::string& program, const std::string& script, const std::string& args,
                       std::string& out) {
    out.clear();
    char name[] = "/tmp/korvane_bench_luajit_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        out = "no temporary file";
        return false;
    }
    const bool written = write(fd, script.data(), script.size()) == ssize_t(script.size());
    close(fd);
    if (!written) {
        unlink(name);
        out = "the script was not written";
        return false;
    }
    const std::string command = "'" + program + "' -joff " + name + " " + args;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        unlink(name);
        out = "popen failed";
        return false;
    }
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    const int status = pclose(p);
    unlink(name);
    return status == 0;
}
