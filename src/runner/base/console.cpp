// Console objects and where their lines go.
#include "runner/base/console.h"

#include <cstdio>
#include <cstring>

#include "runner/base/memory.h"

namespace {

DummyConsole g_dummyStartup;
TConsole g_liveStartup(true);

constexpr size_t kLineSize = 4096;
constexpr uint32_t kErrStreamInitial = 102400;
constexpr size_t kScratchSize = 16384;

void AppendToFile(const char* path, const char* line) {
    FILE* f = std::fopen(path, "a+");
    if (!f) return;
    std::fprintf(f, "%s", line);
    std::fclose(f);
}

// Standard output gets every CR LF and LF CR pair as a single LF.
void WriteStdout(const char* line) {
    char out[kLineSize];
    size_t n = 0;
    for (const char* p = line; *p; ++p) {
        if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r')) {
            out[n++] = '\n';
            ++p;
        } else {
            out[n++] = *p;
        }
    }
    std::fwrite(out, 1, n, stdout);
    std::fflush(stdout);
}

}  // namespace

tagIConsole* StartupConsole = &g_dummyStartup;
TConsole GameConsole(false);
TConsole SystemConsole(true);
ConsoleSettings g_ConsoleSettings;

void Console_SetStartupLive(bool live) { StartupConsole = live ? static_cast<tagIConsole*>(&g_liveStartup) : &g_dummyStartup; }

int TConsole::OutputV(const char* format, va_list args) {
    char line[kLineSize];
    if (!format) {
        std::strcpy(line, "\n");
    } else {
        std::vsnprintf(line, sizeof line, format, args);
    }
    const ConsoleSettings& s = g_ConsoleSettings;
    // The debugger link and the system debugger output have no receiver on
    // this platform; the hook and files do.
    if (s.outputHook) s.outputHook(line);
    if (s.outputDebugString) std::fputs(line, stderr);
    if (!useDebugFile && s.outputFileOn && s.outputFile && *s.outputFile) AppendToFile(s.outputFile, line);
    if (useDebugFile && s.debugOutputOn && s.debugOutputFile && *s.debugOutputFile) AppendToFile(s.debugOutputFile, line);
    WriteStdout(line);
    return 0;
}

int TConsole::Output(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int r = OutputV(format, args);
    va_end(args);
    return r;
}

TErrStreamConsole::TErrStreamConsole() : capacity(kErrStreamInitial), length(0) {
    text = static_cast<char*>(KV_ALLOC(capacity, true));
    text[0] = '\0';
}

TErrStreamConsole::~TErrStreamConsole() { KV_FREE(text); }

int TErrStreamConsole::Output(const char* format, ...) {
    // A scratch buffer per thread: error reports may be built on any thread.
    thread_local char scratch[kScratchSize];
    va_list args;
    va_start(args, format);
    int n = format ? std::vsnprintf(scratch, sizeof scratch, format, args) : 0;
    va_end(args);
    if (n < 0) n = 0;
    if (size_t(n) >= sizeof scratch) n = int(sizeof scratch - 1);
    if (length + uint32_t(n) + 2 >= capacity) {
        capacity += uint32_t(n) + 1024;
        text = static_cast<char*>(KV_REALLOC(text, capacity, false));
    }
    std::memcpy(text + length, scratch, size_t(n));
    length += uint32_t(n);
    text[length] = '\0';
    return n;
}

void Console_PrintForExtension(const char* format, ...) {
    char buf[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format ? format : "", args);
    va_end(args);
    SystemConsole.Output("%s", buf);
}
