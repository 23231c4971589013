// Command line and options.ini.
//
// The command line is read token by token; each token is compared exactly with
// the option table and an option that takes values reads the next tokens as
// them. Tokens that are no option (the executable's path first of all) are
// ignored but stay in the parameter list. options.ini is read afterwards and
// gives way to the command line only for the switches that say so.
#include "runner/data/command_line.h"

#include <cstring>
#include <string>

#include "platform/time/timing.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/base/support.h"
#include "runner/data/ini_file.h"
#include "runner/data/version.h"

RunSettings g_RunSettings;

namespace {

char g_token[kTokenBufferSize];
char** g_params = nullptr;
int32_t g_paramCount = 0;
int32_t g_paramCapacity = 0;

char* CopyString(const char* text) {
    const size_t n = std::strlen(text);
    char* s = static_cast<char*>(KV_ALLOC(n + 1, false));
    std::memcpy(s, text, n + 1);
    return s;
}

void ClearParameters() {
    for (int32_t i = 0; i < g_paramCount; ++i) KV_FREE(g_params[i]);
    g_paramCount = 0;
}

void FreeParameters() {
    ClearParameters();
    if (g_params) KV_FREE(g_params);
    g_params = nullptr;
    g_paramCapacity = 0;
}

void AppendParameter(const char* token) {
    if (g_paramCount == g_paramCapacity) {
        if (g_paramCapacity == INT32_MAX) return;
        g_paramCapacity = g_paramCapacity < 16 ? 16 : (g_paramCapacity > INT32_MAX / 2 ? INT32_MAX : g_paramCapacity * 2);
        g_params = static_cast<char**>(KV_REALLOC(g_params, uint64_t(g_paramCapacity) * sizeof(char*), false));
    }
    g_params[g_paramCount++] = CopyString(token);
}

// Length of the token with an incomplete UTF-8 character at its end removed.
size_t WholeCharacters(const char* token, size_t n) {
    for (size_t back = 1; back <= 4 && back <= n; ++back) {
        const uint8_t c = uint8_t(token[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte: keep looking for its lead
        size_t need = 1;
        if (c >= 0xF0) need = 4;
        else if (c >= 0xE0) need = 3;
        else if (c >= 0xC0) need = 2;
        return need > back ? n - back : n;
    }
    return n;
}

// Decimal integer: leading white space and a sign, digits up to the first
// other character; no digits give 0. Out-of-range values stop at the limits.
int32_t ParseNumber(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    return int32_t(v);
}

void SetDefaults() {
    RunSettings& s = g_RunSettings;
    s.codeRunnerOn = true;
    s.debugOverlayFlags = 0;
    s.debugOverlayCollapsed = 0;
    s.debugMode = false;
    s.extensionCallsOn = true;
    s.recording = false;
    s.playback = false;
    s.fixedClock = false;
    s.frameLimit = 0;
    s.roomShotStep = 0;
    s.audioOn = true;
    s.forceWindowed = false;
}

// One option: reads its values (if any) from text at pos and returns the
// position after them.
using OptionHandler = size_t (*)(size_t pos, const char* text);

size_t ReadValue(size_t pos, const char* text, char** slot) {
    pos = Runner_NextToken(pos, text);
    RunSettings_SetString(slot, g_token);
    return pos;
}

template <bool RunSettings::*Flag, bool Value>
size_t SetFlag(size_t pos, const char*) {
    g_RunSettings.*Flag = Value;
    return pos;
}

template <char* RunSettings::*Slot>
size_t StoreString(size_t pos, const char* text) {
    return ReadValue(pos, text, &(g_RunSettings.*Slot));
}

size_t NoEffect(size_t pos, const char*) { return pos; }

size_t OptGame(size_t pos, const char* text) { return ReadValue(pos, text, &g_RunSettings.gameFile); }

// Only before a game file is known: neither "data.win" beside the
// executable nor an earlier "-game".
size_t OptDebug(size_t pos, const char*) {
    if (!g_RunSettings.gameFile) {
        g_RunSettings.debugMode = true;
        g_RunSettings.debugOverlayFlags |= kDebugOverlayOpen;
        g_RunSettings.debugOverlayCollapsed = kDebugOverlayOpen;
    }
    return pos;
}

size_t OptFullMinidump(size_t pos, const char*) {
    g_RunSettings.minidump = true;
    g_RunSettings.fullMinidump = true;
    return pos;
}

size_t OptOutputDebugString(size_t pos, const char*) {
    g_ConsoleSettings.outputDebugString = true;
    return pos;
}

size_t OptOutput(size_t pos, const char* text) {
    pos = ReadValue(pos, text, &g_RunSettings.outputFile);
    g_ConsoleSettings.outputFileOn = true;
    g_ConsoleSettings.outputFile = g_RunSettings.outputFile;
    return pos;
}

size_t OptDebugOutput(size_t pos, const char* text) {
    pos = ReadValue(pos, text, &g_RunSettings.debugOutputFile);
    g_ConsoleSettings.debugOutputOn = true;
    g_ConsoleSettings.debugOutputFile = g_RunSettings.debugOutputFile;
    Console_SetStartupLive(true);
    return pos;
}

size_t OptRecord(size_t pos, const char* text) {
    g_RunSettings.recording = true;
    return ReadValue(pos, text, &g_RunSettings.recordFile);
}

size_t OptPlayback(size_t pos, const char* text) {
    g_RunSettings.playback = true;
    return ReadValue(pos, text, &g_RunSettings.playbackFile);
}

size_t OptHeadless(size_t pos, const char*) {
    RunSettings& s = g_RunSettings;
    s.headless = true;
    s.minidump = true;
    s.noErrorForms = true;
    s.collectorAutoOff = true;
    return pos;
}

size_t OptProfileDump(size_t pos, const char* text) {
    g_RunSettings.profileDump = true;
    pos = ReadValue(pos, text, &g_RunSettings.profileDumpFile);
    pos = Runner_NextToken(pos, text);
    g_RunSettings.profileDumpInterval = ParseNumber(g_token);
    return pos;
}

size_t OptFrames(size_t pos, const char* text) {
    pos = Runner_NextToken(pos, text);
    const int32_t n = ParseNumber(g_token);
    g_RunSettings.frameLimit = n > 0 ? n : 0;
    return pos;
}

size_t OptRoomShots(size_t pos, const char* text) {
    pos = ReadValue(pos, text, &g_RunSettings.roomShotDir);
    pos = Runner_NextToken(pos, text);
    const int32_t n = ParseNumber(g_token);
    g_RunSettings.roomShotStep = n > 0 ? n : 0;
    return pos;
}

size_t OptSleepMargin(size_t pos, const char* text) {
    pos = Runner_NextToken(pos, text);
    Timing_SetSleepMargin(ParseNumber(g_token));
    g_RunSettings.sleepMarginGiven = true;
    return pos;
}

template <int32_t Method>
size_t OptVertexBuffers(size_t pos, const char*) {
    g_RunSettings.vertexBufferMethod = Method;
    g_RunSettings.vertexBufferMethodGiven = true;
    return pos;
}

size_t OptManualVSync(size_t pos, const char*) {
    g_RunSettings.manualVSync = true;
    g_RunSettings.manualVSyncGiven = true;
    return pos;
}

size_t OptAudioDebug(size_t pos, const char*) {
    g_RunSettings.debugOverlayFlags |= kDebugOverlayAudio;
    return pos;
}

size_t OptMonitor(size_t pos, const char* text) {
    pos = Runner_NextToken(pos, text);
    if (std::strcmp(g_token, "span") == 0) {
        g_RunSettings.monitorMode = kMonitorSpan;
    } else if (std::strcmp(g_token, "main") == 0) {
        g_RunSettings.monitorMode = kMonitorMain;
    } else {
        g_RunSettings.monitorMode = kMonitorIndex;
        g_RunSettings.monitorIndex = ParseNumber(g_token);
    }
    return pos;
}

struct Option {
    const char* name;
    OptionHandler handler;
};

using S = RunSettings;
const Option kOptions[] = {
    {"-game", OptGame},
    {"-exit", StoreString<&S::exitFile>},
    {"-debug", OptDebug},
    {"-trace", SetFlag<&S::scriptTrace, true>},
    {"-vmtrace", SetFlag<&S::vmTrace, true>},
    {"-ext", SetFlag<&S::extensionCallsOn, false>},
    {"-noerrors", SetFlag<&S::noErrorForms, true>},
    {"-oldexec", SetFlag<&S::codeRunnerOn, false>},
    {"-noaudio", SetFlag<&S::audioOn, false>},
    {"-inawindow", SetFlag<&S::forceWindowed, true>},
    {"-minidump", SetFlag<&S::minidump, true>},
    {"-fullminidump", OptFullMinidump},
    {"-minidumpdir", StoreString<&S::minidumpDir>},
    {"-outputdebugstring", OptOutputDebugString},
    {"-output", OptOutput},
    {"-debugoutput", OptDebugOutput},
    {"-record", OptRecord},
    {"-playback", OptPlayback},
    {"-fixedclock", SetFlag<&S::fixedClock, true>},
    {"-frames", OptFrames},
    {"-headless", OptHeadless},
    {"-screenshot", StoreString<&S::screenshotFile>},
    {"-roomshots", OptRoomShots},
    {"-profiledump", OptProfileDump},
    {"-sleepmargin", OptSleepMargin},
    {"-multivb", OptVertexBuffers<1>},
    {"-novb", OptVertexBuffers<2>},
    {"-manualvsync", OptManualVSync},
    {"-nodirectinput", SetFlag<&S::noDirectInput, true>},
    {"-audiodebug", OptAudioDebug},
    {"-networkdebug", SetFlag<&S::networkDebug, true>},
    {"-steam", SetFlag<&S::steam, true>},
    {"-wallpaper", SetFlag<&S::wallpaper, true>},
    {"-monitor", OptMonitor},
    {"-dir", StoreString<&S::dir>},
    {"-zzdebugpath", StoreString<&S::zzdebugPath>},
    {"-software", NoEffect},
    {"-intel", NoEffect},
    {"-vanillaGFX", NoEffect},
    {"-compresstextures", NoEffect},
    {"-runTest", NoEffect},
};

OptionHandler FindOption(const char* token) {
    for (const Option& o : kOptions)
        if (std::strcmp(o.name, token) == 0) return o.handler;
    return nullptr;
}

// A bare library name: no folder part and nothing that climbs out of the
// game's directory.
bool IsBareLibraryName(const std::string& name) {
    if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

void RecordPreGraphicsInit(const std::string& name, const std::string& arg) {
    if (!IsBareLibraryName(name)) {
        SystemConsole.Output("!!! PreGraphicsInitFile \"%s\" refused: only a library name in the game's directory is allowed\n",
                             name.c_str());
        return;
    }
    RunSettings& s = g_RunSettings;
    char* dir = Path_GetDirectory(s.gameFile, true);
    const std::string path = std::string(dir) + name;
    KV_FREE(dir);
    s.preGraphicsInit = static_cast<PreGraphicsInitRequest*>(
        KV_REALLOC(s.preGraphicsInit, uint64_t(s.preGraphicsInitCount + 1) * sizeof(PreGraphicsInitRequest), false));
    PreGraphicsInitRequest& r = s.preGraphicsInit[s.preGraphicsInitCount++];
    r.name = CopyString(name.c_str());
    r.path = CopyString(path.c_str());
    // Stops at a zero byte, as the library call would.
    r.arg = CopyString(arg.c_str());
}

// "True", or a number; longer text than five characters is false.
bool OrientationValue(const std::string& v) {
    if (v == "True") return true;
    if (v.size() > 5) return false;
    return ParseNumber(v.c_str()) != 0;
}

}  // namespace

void RunSettings_SetString(char** slot, const char* value) {
    KV_ASSERT(Thread_IsMain());
    if (*slot) KV_FREE(*slot);
    *slot = value ? CopyString(value) : nullptr;
}

size_t Runner_NextToken(size_t position, const char* text) {
    KV_ASSERT(Thread_IsMain());
    size_t n = 0;
    bool cut = false;
    if (text) {
        const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
        while (t[position] != 0 && t[position] < '!') ++position;
        bool quoted = false;
        for (; t[position] != 0; ++position) {
            const unsigned char c = t[position];
            if (c == '"') {
                quoted = !quoted;
                continue;
            }
            if (!quoted && c < '!') break;
            if (n < kTokenBufferSize - 1) {
                g_token[n++] = char(c);
            } else {
                cut = true;
            }
        }
    }
    if (cut) n = WholeCharacters(g_token, n);
    g_token[n] = '\0';
    AppendParameter(g_token);
    return position;
}

const char* Runner_CurrentToken() {
    KV_ASSERT(Thread_IsMain());
    return g_token;
}

int32_t Runner_ParameterCount() {
    KV_ASSERT(Thread_IsMain());
    return g_paramCount;
}

const char* Runner_Parameter(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return index >= 0 && index < g_paramCount ? g_params[index] : nullptr;
}

void Runner_ParseCommandLine(const char* commandLine) {
    KV_ASSERT(Thread_IsMain());
    GameConsole.Output("\n***************************************\n *     Korvane v%d.%d.%d.%d    *\n***************************************\n",
                       kRunnerVersionMajor, kRunnerVersionMinor, kRunnerVersionBuild, kRunnerVersionRevision);
    SetDefaults();
    ClearParameters();
    if (!commandLine) return;
    size_t pos = 0;
    while (commandLine[pos] != '\0') {
        pos = Runner_NextToken(pos, commandLine);
        if (OptionHandler handler = FindOption(g_token)) pos = handler(pos, commandLine);
    }
}

void Options_ReadIni(IniFile* ini) {
    KV_ASSERT(Thread_IsMain());
    if (!ini) return;
    RunSettings& s = g_RunSettings;

    for (const IniSection* section : ini->SectionsInOrder()) {
        auto file = section->keys.find("PreGraphicsInitFile");
        if (file == section->keys.end()) continue;
        auto arg = section->keys.find("PreGraphicsInitArg");
        RecordPreGraphicsInit(file->second.value, arg == section->keys.end() ? std::string() : arg->second.value);
    }

    if (const IniKey* k = ini->FindKey("Windows", "VertexBufferMethod"); k && !s.vertexBufferMethodGiven) {
        const int32_t method = ParseNumber(k->value.c_str());
        if (method >= 0 && method <= 2) s.vertexBufferMethod = method;
    }
    if (const IniKey* k = ini->FindKey("Windows", "AlternateSyncMethod"); k && !s.manualVSyncGiven)
        s.manualVSync = ParseNumber(k->value.c_str()) != 0;
    if (const IniKey* k = ini->FindKey("Windows", "SleepMargin"); k && !s.sleepMarginGiven) {
        const int32_t ms = ParseNumber(k->value.c_str());
        Timing_SetSleepMargin(ms < 0 ? 0 : ms);
    }

    struct {
        const char* key;
        bool* value;
    } const orientations[] = {
        {"OrientLandscape", &s.orientLandscape},
        {"OrientLandscapeFlipped", &s.orientLandscapeFlipped},
        {"OrientPortrait", &s.orientPortrait},
        {"OrientPortraitFlipped", &s.orientPortraitFlipped},
    };
    for (const auto& o : orientations)
        if (const IniKey* k = ini->FindKey("DEFAULT", o.key)) *o.value = OrientationValue(k->value);

    if (const IniKey* k = ini->FindKey("DEFAULT", "Debug")) {
        if (ParseNumber(k->value.c_str()) != 0) {
            s.debugMode = true;
            s.debugOverlayFlags = kDebugOverlayOpen;
            s.debugOverlayCollapsed = kDebugOverlayOpen;
        } else {
            s.debugMode = false;
        }
    }
    if (const IniKey* k = ini->FindKey("DEFAULT", "Trace")) s.scriptTrace = ParseNumber(k->value.c_str()) != 0;
}

void RunSettings_Shutdown() {
    KV_ASSERT(Thread_IsMain());
    RunSettings& s = g_RunSettings;
    for (char** slot : {&s.gameFile, &s.exitFile, &s.outputFile, &s.debugOutputFile, &s.minidumpDir, &s.recordFile,
                        &s.playbackFile, &s.profileDumpFile, &s.dir, &s.zzdebugPath, &s.screenshotFile,
                        &s.roomShotDir})
        RunSettings_SetString(slot, nullptr);
    for (int32_t i = 0; i < s.preGraphicsInitCount; ++i) {
        KV_FREE(s.preGraphicsInit[i].name);
        KV_FREE(s.preGraphicsInit[i].path);
        KV_FREE(s.preGraphicsInit[i].arg);
    }
    if (s.preGraphicsInit) KV_FREE(s.preGraphicsInit);
    s = RunSettings{};
    FreeParameters();
    g_token[0] = '\0';

    g_ConsoleSettings.outputFileOn = false;
    g_ConsoleSettings.outputFile = nullptr;
    g_ConsoleSettings.debugOutputOn = false;
    g_ConsoleSettings.debugOutputFile = nullptr;
    g_ConsoleSettings.outputDebugString = false;
    Console_SetStartupLive(false);
}

char* Runner_BuildCommandLine(int argc, const char* const* argv) {
    KV_ASSERT(Thread_IsMain());
    size_t total = 1;  // terminator
    for (int i = 0; i < argc; ++i) {
        const char* a = argv && argv[i] ? argv[i] : "";
        size_t length = 0, quotes = 0;
        bool special = *a == '\0';
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(a); *p; ++p, ++length) {
            if (*p == '"') ++quotes;
            if (*p < '!' || *p == '"') special = true;
        }
        // A quote inside quotes is written twice: closing and reopening the
        // quoted part drops it and keeps the argument one token.
        size_t piece = length;
        if (special && __builtin_add_overflow(piece, quotes, &piece)) return nullptr;
        if (__builtin_add_overflow(total, piece, &total)) return nullptr;
        if (__builtin_add_overflow(total, size_t(special ? 2 : 0) + (i > 0 ? 1 : 0), &total)) return nullptr;
    }
    char* line = static_cast<char*>(KV_ALLOC(total, false));
    char* out = line;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv && argv[i] ? argv[i] : "";
        bool special = *a == '\0';
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(a); *p && !special; ++p)
            special = *p < '!' || *p == '"';
        if (i > 0) *out++ = ' ';
        if (special) *out++ = '"';
        for (const char* p = a; *p; ++p) {
            if (special && *p == '"') *out++ = '"';
            *out++ = *p;
        }
        if (special) *out++ = '"';
    }
    *out = '\0';
    return line;
}
