// Consoles: every line the runner prints goes through one of these.
//
// GameConsole and SystemConsole are live consoles (standard output, the
// optional copy files, the debugger and the output hook). StartupConsole
// discards its lines until "-debugoutput" makes it live.
#pragma once
#include <cstdarg>
#include <cstdint>

struct tagIConsole {
    virtual ~tagIConsole() = default;
    virtual bool IsReady() { return true; }
    virtual int Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// Discards everything.
struct DummyConsole : tagIConsole {
    int Output(const char*, ...) override __attribute__((format(printf, 2, 3))) { return 0; }
};

struct TConsole : tagIConsole {
    explicit TConsole(bool debugFile) : useDebugFile(debugFile) {}
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    int OutputV(const char* format, va_list args);
    bool useDebugFile;
};

// Collects text in memory for error reports; grows without bound.
struct TErrStreamConsole : tagIConsole {
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    const char* GetText() const { return text; }
    uint32_t capacity;
    uint32_t length;
    char* text;
};

extern tagIConsole* StartupConsole;
extern TConsole GameConsole;
extern TConsole SystemConsole;

// Output settings read by TConsole::Output (command line, debugger, overlay).
struct ConsoleSettings {
    bool outputFileOn = false;      // "-output"
    const char* outputFile = nullptr;
    bool debugOutputOn = false;     // "-debugoutput"
    const char* debugOutputFile = nullptr;
    bool outputDebugString = false; // "-outputdebugstring"
    bool debuggerConnected = false;
    void (*outputHook)(const char* line) = nullptr;
};
extern ConsoleSettings g_ConsoleSettings;

// Makes StartupConsole live ("-debugoutput") or a discarding console again.
void Console_SetStartupLive(bool live);

// The console entry handed to native extensions: prints on SystemConsole.
void Console_PrintForExtension(const char* format, ...) __attribute__((format(printf, 1, 2)));
