#include "runner/data/game_header.h"

#include <cstring>

#include "platform/time/timing.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/core/array.h"
#include "runner/core/value_convert.h"
#include "runner/data/command_line.h"
#include "runner/data/wad.h"

GameHeader g_GameHeader;
GameOptions g_GameOptions;

namespace {

constexpr uint32_t kWindowFullscreen = 1u << 0;
constexpr uint32_t kWindowStoreBuild = 1u << 12;

uint64_t Get64(const WadPayload& p, uint32_t at) { return p.U32(at) | uint64_t(p.U32(at + 4)) << 32; }

bool HeaderString(const WadPayload& p, uint32_t at, const char** out) {
    if (Wad_String(p.U32(at), out)) return true;
    return Wad_Fail("GEN8 chunk: the text at header offset %d lies outside the data file", int32_t(at));
}

// The payload must hold every fixed field of its version.
bool CheckFixedFields(const WadPayload& p) {
    if (!p.Has(0, 2)) return Wad_Fail("GEN8 chunk too short for its version");
    const uint8_t v = p.data[1];
    if (!p.Has(0, Header_RoomListOffset(v)))
        return Wad_Fail("GEN8 chunk of %u bytes too short for bytecode version %u", p.length, v);
    return true;
}

void ReadWindow(const WadPayload& p, GameHeader& h) {
    h.windowWidth = p.I32(60);
    h.windowHeight = p.I32(64);
    h.windowFlags = p.U32(68);
    if (g_RunSettings.forceWindowed) h.windowFlags &= ~kWindowFullscreen;
}

char* Copy(const char* text) { return MemoryManager_StrDup(text ? text : ""); }

void FreeConstants() {
    GameOptions& o = g_GameOptions;
    for (int32_t i = 0; i < o.constantCount; ++i) {
        KV_FREE(o.constantNames[i]);
        KV_FREE(o.constantValues[i]);
    }
    if (o.constantNames) KV_FREE(o.constantNames);
    if (o.constantValues) KV_FREE(o.constantValues);
    o.constantNames = nullptr;
    o.constantValues = nullptr;
    o.constantCount = 0;
}

void ApplyFlags(uint64_t flags) {
    GameOptions& o = g_GameOptions;
    o.flags = flags;
    o.fullscreen = (flags & OPTION_FULLSCREEN) && !g_RunSettings.forceWindowed;
    o.sandboxOff = (flags & OPTION_SANDBOX_OFF) && !g_RunSettings.wallpaper;
    o.primitiveEdgeAdjust = (flags & OPTION_PRIMITIVE_EDGES) ? 1.0f : 0.0f;
    g_CopyOnWrite = (flags & OPTION_COPY_ON_WRITE) != 0;
    g_StrictParsing = (flags & OPTION_NUMBER_LENIENT) == 0;
}

}  // namespace

uint32_t Header_RoomListOffset(uint8_t v) {
    KV_ASSERT(Thread_IsMain());
    if (v < 8) return 44;
    if (v < 10) return 100;
    if (v == 10) return 104;
    if (v == 11) return 112;
    if (v == 12) return 120;
    if (v == 13) return 124;
    return 128;
}

bool Header_ReadEarly(const uint8_t* payload, uint32_t length) {
    KV_ASSERT(Thread_IsMain());
    StartupConsole->Output("Get Header Information\n");
    const WadPayload p{payload, length};
    if (!CheckFixedFields(p)) return false;
    GameHeader& h = g_GameHeader;
    const uint8_t v = p.data[1];
    g_Wad.header = payload;
    g_Wad.headerLength = length;
    h.read = true;
    h.quiet = p.data[0];
    h.version = v;

    const char* text = nullptr;
    if (!HeaderString(p, 8, &text)) return false;
    h.configName = text ? text : "Default";
    if (!HeaderString(p, 40, &h.projectName)) return false;
    h.gameId = p.I32(20);
    if (v >= 8) {
        ReadWindow(p, h);
        h.requestedWidth = h.windowWidth;
        h.requestedHeight = h.windowHeight;
        h.storeBuild = (h.windowFlags & kWindowStoreBuild) != 0;
        h.flag16 = (h.windowFlags >> 16) & 1;
        h.flag17 = (h.windowFlags >> 17) & 1;
        if (h.storeBuild) g_RunSettings.steam = true;
    }
    if (v >= 10) {
        if (!HeaderString(p, 100, &text)) return false;
        h.displayName = text;
    }
    if (v >= 11) h.value104 = Get64(p, 104);
    h.value112 = v >= 12 ? static_cast<int64_t>(Get64(p, 112)) : -1;
    if (v >= 13) h.word120 = p.U32(120);
    if (v >= 14) h.word124 = p.U32(124);
    // The reference formats follow the file's first header for the whole load
    // (the first pass decides them before it walks).
    return true;
}

bool Header_Load(const uint8_t* payload, uint32_t length) {
    KV_ASSERT(Thread_IsMain());
    const WadPayload p{payload, length};
    if (!CheckFixedFields(p)) return false;
    GameHeader& h = g_GameHeader;
    const uint8_t v = p.data[1];
    const uint32_t rooms = Header_RoomListOffset(v);
    if (!p.Has(rooms, 4)) return Wad_Fail("GEN8 chunk too short for its room order");
    const uint32_t roomCount = p.U32(rooms);
    const uint64_t roomEnd = rooms + 4 + 4ull * roomCount;
    if (!p.Has(0, roomEnd)) return Wad_Fail("GEN8 chunk: %u rooms do not fit its %u bytes", roomCount, length);
    // After the room list: a u64, four u64 and the game speed.
    if (v >= 14 && !p.Has(roomEnd, 44)) return Wad_Fail("GEN8 chunk too short for its game speed");

    g_Wad.header = payload;
    g_Wad.headerLength = length;
    h.read = true;
    h.version = v;
    h.gameId = p.I32(20);
    for (int i = 0; i < 4; ++i) h.words24[i] = p.U32(24 + 4 * i);
    h.lastInstanceId = p.I32(12);
    h.lastTileId = p.I32(16);
    if (v >= 8) {
        ReadWindow(p, h);
        h.word72 = p.U32(72);
        std::memcpy(h.bytes76, p.data + 76, sizeof h.bytes76);
        h.value92 = Get64(p, 92);
    }

    if (h.roomOrder) KV_FREE(h.roomOrder);
    h.roomOrder = nullptr;
    h.roomOrderCount = static_cast<int32_t>(roomCount);
    if (roomCount) {
        h.roomOrder = static_cast<int32_t*>(KV_ALLOC(4ull * roomCount, false));
        std::memcpy(h.roomOrder, p.data + rooms + 4, 4ull * roomCount);
    }

    h.hasGameSpeed = false;
    h.gameSpeed = 0.0;
    if (v >= 14) {
        const uint32_t after = static_cast<uint32_t>(roomEnd);
        h.valueAfterRooms = Get64(p, after);
        for (int i = 0; i < 4; ++i) h.table[i] = Get64(p, after + 8 + 8 * i);
        float speed;
        std::memcpy(&speed, p.data + after + 40, 4);
        h.gameSpeed = speed;
        h.hasGameSpeed = true;
    }
    return true;
}

std::string Header_ProjectFolderName() {
    KV_ASSERT(Thread_IsMain());
    std::string name = g_GameHeader.projectName ? g_GameHeader.projectName : "";
    for (char& c : name)
        if (c == '/' || c == '\\') c = '_';
    if (name == "." || name == "..") name.assign(name.size(), '_');
    return name;
}

void Header_Free() {
    KV_ASSERT(Thread_IsMain());
    if (g_GameHeader.roomOrder) KV_FREE(g_GameHeader.roomOrder);
    g_GameHeader = GameHeader{};
}

void Options_Free() {
    KV_ASSERT(Thread_IsMain());
    FreeConstants();
    g_GameOptions = GameOptions{};
}

void Options_Reset() {
    KV_ASSERT(Thread_IsMain());
    FreeConstants();
    g_GameOptions = GameOptions{};
    ApplyFlags(0);
    g_GameOptions.showCursor = true;
}

bool Options_Load(const uint8_t* payload, uint32_t length) {
    KV_ASSERT(Thread_IsMain());
    const WadPayload p{payload, length};
    if (!p.Has(0, 8)) return Wad_Fail("OPTN chunk too short for its format");
    // The old format is not read.
    if (p.I32(0) >= 0) return true;
    if (p.I32(4) != 2) return false;
    if (!p.Has(0, 64)) return Wad_Fail("OPTN chunk too short for its fields");
    const uint32_t count = p.U32(60);
    if (!p.Has(64, 8ull * count)) return Wad_Fail("OPTN chunk: %u constants do not fit its %u bytes", count, length);

    // Check every constant before anything changes.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = nullptr;
        const char* value = nullptr;
        if (!Wad_String(p.U32(64 + 8 * i), &name) || !Wad_String(p.U32(68 + 8 * i), &value))
            return Wad_Fail("OPTN chunk: constant %u has a text outside the data file", i);
        if (!name || (std::strcmp(name, "@@SleepMargin") != 0 && std::strcmp(name, "@@DrawColour") != 0)) ++kept;
    }

    GameOptions& o = g_GameOptions;
    ApplyFlags(Get64(p, 8));
    o.showCursor = (o.flags & OPTION_SHOW_CURSOR) != 0;
    o.backgroundColour = (p.U32(20) & 0xFFFFFFu) | 0xFF000000u;

    FreeConstants();
    if (kept) {
        o.constantNames = static_cast<char**>(KV_ALLOC(8ull * kept, true));
        o.constantValues = static_cast<char**>(KV_ALLOC(8ull * kept, true));
    }
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = nullptr;
        const char* value = nullptr;
        Wad_String(p.U32(64 + 8 * i), &name);
        Wad_String(p.U32(68 + 8 * i), &value);
        const char* n = name ? name : "";
        const char* t = value ? value : "";
        int32_t number = 0;
        int64_t wide = 0;
        if (std::strcmp(n, "@@SleepMargin") == 0) {
            if (String_ParseInt32(t, &number)) Timing_SetSleepMargin(number);
            continue;
        }
        if (std::strcmp(n, "@@DrawColour") == 0) {
            if (String_ParseInt64(t, &wide)) {
                o.hasDrawColour = true;
                o.drawColour = static_cast<uint32_t>(wide);
            }
            continue;
        }
        int32_t* version = std::strcmp(n, "@@VersionMajor") == 0      ? &o.versionMajor
                           : std::strcmp(n, "@@VersionMinor") == 0    ? &o.versionMinor
                           : std::strcmp(n, "@@VersionBuild") == 0    ? &o.versionBuild
                           : std::strcmp(n, "@@VersionRevision") == 0 ? &o.versionRevision
                                                                      : nullptr;
        if (version) {
            if (String_ParseInt32(t, &number)) *version = number;
            continue;
        }
        o.constantNames[o.constantCount] = Copy(name);
        o.constantValues[o.constantCount] = Copy(value);
        ++o.constantCount;
    }
    return true;
}
