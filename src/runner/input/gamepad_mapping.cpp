#include "runner/input/gamepad_mapping.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/gamepad/gamepad.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/base/platform_env.h"
#include "runner/io/file_sandbox.h"

namespace {

const char* const kInputNames[kGamepadMappingInputs] = {
    "a",       "b",        "x",         "y",      "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger",
    "guide",   "start",    "leftstick", "rightstick", "dpup",     "dpdown",        "dpleft",      "dpright",
    "leftx",   "+leftx",   "-leftx",    "lefty",  "+lefty",       "-lefty",        "rightx",      "+rightx",
    "-rightx", "righty",   "+righty",   "-righty", "back",        "misc1",         "misc2",       "misc3",
    "misc4",   "paddle1",  "paddle2",   "paddle3", "paddle4",     "touchpad",      "misc5",       "misc6",
};

GamepadMapping* g_Head = nullptr;

// The start-up sources not entered yet (GamepadDB_BeginStartup): the file's
// text and the variable as they were when the builtins were registered; the
// system's list comes from the pad layer, which may still be reading it.
struct StartupSources {
    bool waiting = false;
    bool haveFile = false, haveEnv = false;
    std::string file, env;
};
StartupSources g_Startup;

// Enters the waiting start-up sources, in their order; the first use of the
// database does this, before anything else reads or changes it.
void EnterStartup();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Leading decimal digits of [p, end); none reads 0. *p moves past them.
int32_t ReadNumber(const char*& p, const char* end) {
    int32_t n = 0;
    while (p < end && IsDigit(*p)) {
        if (n < 100000000) n = n * 10 + (*p - '0');
        ++p;
    }
    return n;
}

bool EqualsNoCase(const char* a, size_t n, const char* word) {
    return std::strlen(word) == n && strncasecmp(a, word, n) == 0;
}

int32_t PlatformCode(const char* v, size_t n) {
    if (EqualsNoCase(v, n, "windows")) return 0;
    if (EqualsNoCase(v, n, "mac os x")) return 1;
    if (EqualsNoCase(v, n, "linux")) return 6;
    if (EqualsNoCase(v, n, "android")) return 4;
    return 0;
}

const char* PlatformWord(int32_t p) {
    switch (p) {
    case 1: return "Mac OS X";
    case 4: return "android";
    case 6: return "linux";
    default: return "Windows";
    }
}

// One "key:value" binding; the value's end is never read past (a short value
// such as "a", "h" or "h0" binds what it holds).
void ParseBinding(GamepadMapping* m, const char* key, size_t keyLength, const char* value, const char* end) {
    if (EqualsNoCase(key, keyLength, "platform")) {
        m->platform = PlatformCode(value, size_t(end - value));
        return;
    }
    if (value == end) return;
    const int32_t input = GamepadMapping_InputNumber(key, keyLength);
    if (input < 0) return;
    GamepadMappingEntry& e = m->entries[input];
    const char* p = value;
    e.flags = *p == '+' ? 1 : *p == '-' ? 2 : 0;
    if (e.flags) ++p;
    const char kind = p < end ? *p : '\0';
    if (p < end) ++p;
    switch (kind) {
    case 'a':
        e.type = kBindAxis;
        e.index = ReadNumber(p, end);
        if (p < end && *p == '~') e.flags |= 4;
        break;
    case 'b':
        e.type = kBindButton;
        e.index = ReadNumber(p, end);
        break;
    case 'h':
        e.type = kBindHat;
        e.index = ReadNumber(p, end);
        if (p < end && *p == '.') ++p;
        e.hatMask = ReadNumber(p, end);
        break;
    default:
        SystemConsole.Output("Unable to parse gamepad mapping value - %.*s\n", int(end - value), value);
        break;
    }
}

GamepadMapping* ParseRange(const char* line, const char* end) {
    const char* c1 = static_cast<const char*>(std::memchr(line, ',', size_t(end - line)));
    if (!c1) return nullptr;
    const char* c2 = static_cast<const char*>(std::memchr(c1 + 1, ',', size_t(end - c1 - 1)));
    if (!c2) return nullptr;
    auto* m = new GamepadMapping(std::string(line, c1).c_str(), std::string(c1 + 1, c2).c_str());
    const char* field = c2 + 1;
    while (field < end) {
        const char* fieldEnd = static_cast<const char*>(std::memchr(field, ',', size_t(end - field)));
        if (!fieldEnd) fieldEnd = end;
        const char* colon = static_cast<const char*>(std::memchr(field, ':', size_t(fieldEnd - field)));
        if (!colon) break;
        ParseBinding(m, field, size_t(colon - field), colon + 1, fieldEnd);
        field = fieldEnd + 1;
    }
    return m;
}

}  // namespace

GamepadMapping::GamepadMapping(const char* g, const char* n) : guid(g ? g : ""), name(n ? n : "") {}

std::string GamepadMapping::ToString() const {
    std::string s = guid + "," + name + ",platform:" + PlatformWord(platform) + ",";
    char buf[48];
    for (int32_t i = 0; i < kGamepadMappingInputs; ++i) {
        const GamepadMappingEntry& e = entries[i];
        if (e.type == kBindNone) continue;
        s += kInputNames[i];
        s += ':';
        if (e.flags & 1) s += '+';
        else if (e.flags & 2) s += '-';
        if (e.type == kBindAxis) std::snprintf(buf, sizeof buf, "a%d%s", e.index, (e.flags & 4) ? "~" : "");
        else if (e.type == kBindButton) std::snprintf(buf, sizeof buf, "b%d", e.index);
        else std::snprintf(buf, sizeof buf, "h%d.%d", e.index, e.hatMask);
        s += buf;
        s += ',';
    }
    return s;
}

int32_t GamepadMapping_InputNumber(const char* name, size_t length) {
    KV_ASSERT(Thread_IsMain());
    for (int32_t i = 0; i < kGamepadMappingInputs; ++i)
        if (EqualsNoCase(name, length, kInputNames[i])) return i;
    return -1;
}

const char* GamepadMapping_InputName(int32_t input) {
    KV_ASSERT(Thread_IsMain());
    return input >= 0 && input < kGamepadMappingInputs ? kInputNames[input] : "";
}

GamepadMapping* GamepadMapping_ParseOne(const char* line) {
    KV_ASSERT(Thread_IsMain());
    return line ? ParseRange(line, line + std::strlen(line)) : nullptr;
}

void GamepadDB_Enter(GamepadMapping* m) {
    KV_ASSERT(Thread_IsMain());
    EnterStartup();
    m->inDatabase = true;
    m->next = g_Head;
    g_Head = m;
}

GamepadMapping* GamepadDB_Head() {
    KV_ASSERT(Thread_IsMain());
    EnterStartup();
    return g_Head;
}

int32_t GamepadDB_AddFromList(const char* const* lines, int32_t count) {
    KV_ASSERT(Thread_IsMain());
    EnterStartup();
    int32_t n = 0;
    for (int32_t i = 0; i < count && lines[i]; ++i) {
        if (GamepadMapping* m = GamepadMapping_ParseOne(lines[i])) {
            GamepadDB_Enter(m);
            ++n;
        } else {
            SystemConsole.Output("Unable to parse mapping string - %s\n", lines[i]);
        }
    }
    return n;
}

int32_t GamepadDB_AddFromText(const char* bytes, size_t length) {
    KV_ASSERT(Thread_IsMain());
    EnterStartup();
    if (!bytes || length == 0) return 0;
    int32_t n = 0;
    const char* p = bytes;
    const char* end = bytes + length;
    while (p < end) {
        const char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n' && *lineEnd != '\0') ++lineEnd;
        if (lineEnd > p && *p != '#') {
            if (GamepadMapping* m = ParseRange(p, lineEnd)) {
                GamepadDB_Enter(m);
                ++n;
            } else {
                SystemConsole.Output("Unable to parse mapping string - %.*s\n", int(lineEnd - p), p);
            }
        }
        p = lineEnd;
        while (p < end && (*p == '\r' || *p == '\n' || *p == '\0')) ++p;
    }
    return n;
}

namespace {

// The mapping file from the save area, else the game's folder; null in neither.
char* ReadMappingFile(const char* name, uint32_t* size) {
    if (LoadSave_SaveFileExists(name)) return LoadSave_ReadFile(name, kSandboxMaxFileSize, size);
    if (LoadSave_BundleFileExists(name)) return LoadSave_ReadBundleFile(name, size);
    return nullptr;
}

void EnterStartup() {
    if (!g_Startup.waiting) return;
    const StartupSources s = std::move(g_Startup);
    g_Startup = StartupSources{};
    for (const std::string& line : PlatformPad_TakeMappings()) {
        if (GamepadMapping* m = GamepadMapping_ParseOne(line.c_str())) GamepadDB_Enter(m);
        else SystemConsole.Output("Unable to parse mapping string - %s\n", line.c_str());
    }
    if (s.haveFile) GamepadDB_AddFromText(s.file.data(), s.file.size());
    if (s.haveEnv) {
        if (GamepadMapping* m = GamepadMapping_ParseOne(s.env.c_str())) GamepadDB_Enter(m);
        else SystemConsole.Output("Unable to parse mapping string - %s\n", s.env.c_str());
    }
}

}  // namespace

int32_t GamepadDB_AddFromFile(const char* name) {
    KV_ASSERT(Thread_IsMain());
    if (!name) return 0;
    EnterStartup();
    uint32_t size = 0;
    char* text = ReadMappingFile(name, &size);
    if (!text) return 0;
    const int32_t n = GamepadDB_AddFromText(text, size);
    KV_FREE(text);
    return n;
}

std::string Gamepad_GuidText(const uint8_t bytes[16]) {
    KV_ASSERT(Thread_IsMain());
    static const char kHex[] = "0123456789abcdef";
    std::string s(32, '0');
    for (int i = 0; i < 16; ++i) {
        s[size_t(2 * i)] = kHex[bytes[i] >> 4];
        s[size_t(2 * i + 1)] = kHex[bytes[i] & 15];
    }
    return s;
}

GamepadMapping* GamepadDB_FindByGUID(const uint8_t bytes[16]) {
    KV_ASSERT(Thread_IsMain());
    EnterStartup();
    auto find = [](const std::string& digits) -> GamepadMapping* {
        for (GamepadMapping* m = g_Head; m; m = m->next)
            if (m->platform == kGamepadRunningPlatform && strcasecmp(m->guid.c_str(), digits.c_str()) == 0) return m;
        return nullptr;
    };
    if (GamepadMapping* m = find(Gamepad_GuidText(bytes))) return m;
    uint8_t plain[16];
    std::memcpy(plain, bytes, 16);
    if (plain[2] == 0 && plain[3] == 0) return nullptr;
    plain[2] = plain[3] = 0;
    return find(Gamepad_GuidText(plain));
}

void GamepadDB_Clear() {
    KV_ASSERT(Thread_IsMain());
    // Sources still waiting go too, the list the pad layer read with them.
    if (g_Startup.waiting) {
        g_Startup = StartupSources{};
        PlatformPad_TakeMappings();
    }
    while (g_Head) {
        GamepadMapping* next = g_Head->next;
        delete g_Head;
        g_Head = next;
    }
}

void GamepadDB_BeginStartup() {
    KV_ASSERT(Thread_IsMain());
    EnterStartup();
    StartupSources s;
    s.waiting = true;
    uint32_t size = 0;
    if (char* text = ReadMappingFile("gamecontrollerdb.txt", &size)) {
        s.haveFile = true;
        s.file.assign(text, size);
        KV_FREE(text);
    }
    if (char* env = Platform_GetEnv("SDL_GAMECONTROLLERCONFIG")) {
        s.haveEnv = true;
        s.env = env;
        KV_FREE(env);
    }
    g_Startup = std::move(s);
}

void GamepadDB_LoadStartup() {
    KV_ASSERT(Thread_IsMain());
    GamepadDB_BeginStartup();
    EnterStartup();
}

void GamepadMapping_MarkUsedAxes(const GamepadMapping* m, uint8_t* flags, int32_t length) {
    KV_ASSERT(Thread_IsMain());
    std::memset(flags, 0, size_t(length));
    for (const GamepadMappingEntry& e : m->entries)
        if (e.type == kBindAxis && e.index >= 0 && e.index < length) flags[e.index] = 1;
}

void GamepadMapping_MarkUsedButtons(const GamepadMapping* m, uint8_t* flags, int32_t length) {
    KV_ASSERT(Thread_IsMain());
    std::memset(flags, 0, size_t(length));
    for (const GamepadMappingEntry& e : m->entries)
        if (e.type == kBindButton && e.index >= 0 && e.index < length) flags[e.index] = 1;
}

float Gamepad_MappedValue(const GamepadMapping* m, int32_t input, const float* axes, int32_t axisCount,
                          const float* buttons, int32_t buttonCount, const int32_t* hats, int32_t hatCount) {
    KV_ASSERT(Thread_IsMain());
    if (input < 0 || input >= kGamepadMappingInputs) return 0.0f;
    int32_t consulted[3] = {input, -1, -1};
    int32_t n = 1;
    float lower = 0.0f;
    if (input == 16 || input == 19 || input == 22 || input == 25) {
        consulted[0] = input + 1;
        consulted[1] = input + 2;
        consulted[2] = input;
        n = 3;
        lower = -1.0f;
    }
    float sum = 0.0f;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t c = consulted[k];
        const GamepadMappingEntry& e = m->entries[c];
        if (e.type == kBindNone) continue;
        const bool full = c == 16 || c == 19 || c == 22 || c == 25;
        const bool negative = c == 18 || c == 21 || c == 24 || c == 27;
        const float lo = full || negative ? -1.0f : 0.0f;
        const float hi = negative ? 0.0f : 1.0f;
        float v;
        if (e.type == kBindAxis) {
            if (e.index < 0 || e.index >= axisCount) continue;
            float g = axes[e.index];
            if (e.flags & 4) g = -g;
            const bool accepted = (e.flags & 1) ? g >= 0.0f : (e.flags & 2) ? g <= 0.0f : (g >= -1.0f && g <= 1.0f);
            if (!accepted) continue;
            v = (g + 1.0f) * 0.5f;
        } else if (e.type == kBindButton) {
            if (e.index < 0 || e.index >= buttonCount) continue;
            v = buttons[e.index];
        } else if (e.type == kBindHat) {
            if (e.index < 0 || e.index >= hatCount) continue;
            v = (hats[e.index] & e.hatMask) == 0 ? 0.0f : negative ? -1.0f : 1.0f;
        } else {
            SystemConsole.Output("Unhandled pEntry->type (%d) in getMappedPadValueForMappingInput()\n", e.type);
            continue;
        }
        sum += (hi - lo) * v + lo;
    }
    if (sum < lower) sum = lower;
    if (sum >= 1.0f) sum = 1.0f;
    return sum;
}
