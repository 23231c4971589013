// Console objects and where their lines go.
#include "runner/base/console.h"

#include <cstdio>
#include <cstring>
#include <string>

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

// The length of the valid UTF-8 sequence at p that a terminal shows as a
// character: 0 for a byte that starts none, and for the C1 controls
// (U+0080 .. U+009F), which terminals act on.
size_t Printable(const unsigned char* p) {
    if (p[0] < 0x80) return 1;
    size_t n = p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC2 && p[0] < 0xE0 ? 2 : 0;
    if (p[0] >= 0xF5) n = 0;
    for (size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    if (n == 2 && p[0] == 0xC2 && p[1] < 0xA0) return 0;
    if (n == 3 && ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xED && p[1] >= 0xA0))) return 0;
    if (n == 4 && ((p[0] == 0xF0 && p[1] < 0x90) || (p[0] == 0xF4 && p[1] >= 0x90))) return 0;
    return n;
}

// A line as a terminal may be given it: every CR LF and LF CR pair as a
// single LF, and every control byte but LF, tab and a lone CR (texts from the
// data file and the game's own end up in lines) as "\xHH", so that no text
// can send the terminal an escape sequence or any other command.
void WriteTerminal(const char* line, FILE* to) {
    std::string out;
    for (const auto* p = reinterpret_cast<const unsigned char*>(line); *p;) {
        if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r')) {
            out += '\n';
            p += 2;
            continue;
        }
        const size_t n = Printable(p);
        const bool kept = p[0] == '\n' || p[0] == '\t' || p[0] == '\r';
        if (n == 0 || (n == 1 && ((p[0] < 0x20 && !kept) || p[0] == 0x7F))) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", p[0]);
            out += escaped;
            ++p;
            continue;
        }
        out.append(reinterpret_cast<const char*>(p), n);
        p += n;
    }
    std::fwrite(out.data(), 1, out.size(), to);
    std::fflush(to);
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
    if (s.outputDebugString) WriteTerminal(line, stderr);
    if (!useDebugFile && s.outputFileOn && s.outputFile && *s.outputFile) AppendToFile(s.outputFile, line);
    if (useDebugFile && s.debugOutputOn && s.debugOutputFile && *s.debugOutputFile) AppendToFile(s.debugOutputFile, line);
    WriteTerminal(line, stdout);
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
