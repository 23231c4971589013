// The global family of builtin variables.
#include "runner/run/builtin_vars_global.h"
#include "runner/overlay/overlay.h"
#include "runner/run/main_entry.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "runner/audio/audio_structs.h"
#include "runner/base/console.h"
#include "runner/base/game_clock.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/base/support.h"
#include "runner/builtins/date_functions.h"
#include "runner/code/args.h"
#include "runner/code/code.h"
#include "runner/code/error.h"
#include "runner/core/array.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/data/game_header.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/surface.h"
#include "runner/input/input_state.h"
#include "runner/io/directories.h"
#include "runner/net/wallpaper/wallpaper_functions.h"
#include "runner/room/room.h"
#include "runner/run/camera_wiring.h"
#include "runner/run/font_files.h"
#include "runner/run/frame_loop.h"
#include "runner/run/process.h"
#include "runner/run/room_change.h"
#include "runner/run/run_state.h"
#include "runner/run/system_functions.h"
#include "runner/window/view_mapping.h"
#include "runner/world/event.h"
#include "runner/world/instance.h"
#include "runner/world/perform_event.h"

uint8_t g_ActionRelative = 0;
int32_t g_EventDataMap = -1;
uint8_t g_SaveShowScore = 0;

namespace {

int32_t g_score = 0;
int32_t g_lives = -1;
double g_health = 100.0;
int32_t g_cursorSprite = -1;
uint8_t g_showScore = 0, g_showLives = 0, g_showHealth = 0;
RefString* g_captionScore = nullptr;
RefString* g_captionLives = nullptr;
RefString* g_captionHealth = nullptr;
int32_t g_transitionKind = 0;
char* g_workingDirectory = nullptr;

// ---- value helpers ----

void SetReal(RValue& r, double d) {
    r.real = d;
    r.flags = 0;
    r.kind = KIND_REAL;
}
void SetRef(RValue& r, int32_t type, int32_t index) {
    KV_ASSERT(Thread_IsMain());
    RValue_InitRef(&r, type, index);
}
void SetString(RValue& r, const char* text) {
    RValue_InitUnset(&r);
    RValue_NewStringRef(&r, text ? text : "");
}
double Real(const RValue* v) { return RValue_ToReal(v); }
double Rounded(const RValue* v) { return std::nearbyint(Real(v)); }
int32_t RoundedI32(const RValue* v) {
    const double d = Rounded(v);
    return Double_TruncToInt32(d);
}
bool Flag(const RValue* v) { return Rounded(v) >= 1.0; }

// The text a caption or error text keeps: a string's record, one reference more.
void KeepString(RefString** field, const RValue* v) {
    if (RValue_GetKind(v) != KIND_STRING || !v->str) return;  // no text to keep: left as it was
    RefString_AddRef(v->str);
    if (*field) RefString_Release(*field);
    *field = v->str;
}

// ---- arguments ----

bool GetArgument(CInstance*, int32_t i, RValue& r) {
    if (i < 0 || i >= g_CurrentArguments.count) {
        Error_Raise("illegal access of argument, argument is not provided to script");
        return false;
    }
    RValue_Copy(&r, &g_CurrentArguments.values[i]);
    return true;
}
bool SetArgument(CInstance* self, int32_t i, RValue* v) {
    const int32_t n = static_cast<uint32_t>(i) >= 16 ? 0 : i;
    if (n < g_CurrentArguments.count)
        Array_SetElement(&g_CurrentArguments.values[n], v, reinterpret_cast<ZZObjectBase*>(self), ARRAY_WHOLE_VALUE_INDEX);
    return true;
}
template <int N>
bool GetArgumentN(CInstance* self, int32_t index, RValue& r) {
    if (g_CurrentArguments.count <= N) {
        r.kind = KIND_UNDEFINED;
        return true;
    }
    return Array_GetElement(&r, &g_CurrentArguments.values[N], reinterpret_cast<ZZObjectBase*>(self), index, false,
                            false);
}
template <int N>
bool SetArgumentN(CInstance* self, int32_t index, RValue* v) {
    if (N < g_CurrentArguments.count)
        Array_SetElement(&g_CurrentArguments.values[N], v, reinterpret_cast<ZZObjectBase*>(self), index);
    return true;
}
bool GetArgumentCount(CInstance*, int32_t, RValue& r) { return SetReal(r, g_CurrentArguments.count), true; }
bool GetArgumentRelative(CInstance*, int32_t, RValue& r) { return SetReal(r, g_ActionRelative ? 1 : 0), true; }

// ---- constants ----

bool GetDebugMode(CInstance*, int32_t, RValue& r) { return SetReal(r, (g_GameHeader.quiet & 1) ? 0 : 1), true; }
bool GetPointerInvalid(CInstance*, int32_t, RValue& r) {
    r.i64 = -1;
    r.flags = 0;
    r.kind = KIND_PTR;
    return true;
}
bool GetPointerNull(CInstance*, int32_t, RValue& r) {
    r.i64 = 0;
    r.flags = 0;
    r.kind = KIND_PTR;
    return true;
}
bool GetUndefined(CInstance*, int32_t, RValue& r) { return r.kind = KIND_UNDEFINED, true; }
bool GetNaN(CInstance*, int32_t, RValue& r) {
    r.i64 = 0x7FF8000000000000LL;
    r.flags = 0;
    r.kind = KIND_REAL;
    return true;
}
bool GetInfinity(CInstance*, int32_t, RValue& r) { return SetReal(r, INFINITY), true; }
bool GetGameId(CInstance*, int32_t, RValue& r) { return SetReal(r, g_GameHeader.gameId), true; }
bool GetGameProjectName(CInstance*, int32_t, RValue& r) { return SetString(r, g_GameHeader.projectName), true; }
bool GetGameDisplayName(CInstance*, int32_t, RValue& r) { return SetString(r, g_GameHeader.displayName), true; }

// ---- room and game ----

// Room changes wait for the end of the frame; a room that does not exist
// ends the game as after an error.
bool GetRoom(CInstance*, int32_t, RValue& r) { return SetRef(r, REFTYPE_ROOM, Room_CurrentIndex()), true; }
bool SetRoom(CInstance*, int32_t, RValue* v) {
    Command_RoomGoto(ZZGI32(v, 0));
    return true;
}
bool GetRoomFirst(CInstance*, int32_t, RValue& r) { return SetRef(r, REFTYPE_ROOM, RoomOrder_First()), true; }
bool GetRoomLast(CInstance*, int32_t, RValue& r) { return SetRef(r, REFTYPE_ROOM, RoomOrder_Last()), true; }
bool GetTransitionKind(CInstance*, int32_t, RValue& r) { return SetReal(r, g_transitionKind), true; }
bool SetTransitionKind(CInstance*, int32_t, RValue*) {
    SystemConsole.Output(
        "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    g_transitionKind = 0;
    return true;
}
bool GetTransitionSteps(CInstance*, int32_t, RValue& r) { return SetReal(r, 0), true; }
bool SetTransitionSteps(CInstance*, int32_t, RValue*) { return true; }
bool GetScore(CInstance*, int32_t, RValue& r) { return SetReal(r, g_score), true; }
bool SetScore(CInstance*, int32_t, RValue* v) { return g_score = RoundedI32(v), true; }
bool GetLives(CInstance*, int32_t, RValue& r) { return SetReal(r, g_lives), true; }
bool SetLives(CInstance*, int32_t, RValue* v) {
    const int32_t old = g_lives;
    g_lives = RoundedI32(v);
    if (old > 0 && g_lives < 1) PerformEventAll(EVENT_OTHER, EVENT_OTHER_NO_MORE_LIVES);
    return true;
}
bool GetHealth(CInstance*, int32_t, RValue& r) { return SetReal(r, g_health), true; }
bool SetHealth(CInstance*, int32_t, RValue* v) {
    const double old = g_health;
    g_health = Real(v);
    if (old > 0 && g_health <= 0) PerformEventAll(EVENT_OTHER, EVENT_OTHER_NO_MORE_HEALTH);
    return true;
}
bool GetInstanceCount(CInstance*, int32_t, RValue& r) {
    CRoom* room = Room_Current();
    return SetReal(r, room ? room->activeInstances.count : -1), true;
}
bool GetInstanceId(CInstance*, int32_t i, RValue& r) {
    CRoom* room = Room_Current();
    int32_t id = -4;
    if (room && i >= 0 && i < room->activeInstances.count) {
        CInstance* inst = room->activeInstances.first;
        for (int32_t k = 0; k < i && inst; ++k) inst = inst->next_active;
        if (inst) id = inst->id;
    }
    return SetRef(r, REFTYPE_INSTANCE, id), true;
}
bool GetRoomWidth(CInstance*, int32_t, RValue& r) {
    CRoom* room = Room_Current();
    return SetReal(r, room ? room->width : -1), true;
}
bool SetRoomWidth(CInstance*, int32_t, RValue* v) {
    if (CRoom* room = Room_Current()) room->width = RoundedI32(v);
    return true;
}
bool GetRoomHeight(CInstance*, int32_t, RValue& r) {
    CRoom* room = Room_Current();
    return SetReal(r, room ? room->height : -1), true;
}
bool SetRoomHeight(CInstance*, int32_t, RValue* v) {
    if (CRoom* room = Room_Current()) room->height = RoundedI32(v);
    return true;
}
bool GetRoomCaption(CInstance*, int32_t, RValue& r) {
    CRoom* room = Room_Current();
    return SetString(r, room ? room->caption : ""), true;
}
bool SetRoomCaption(CInstance*, int32_t, RValue* v) {
    if (CRoom* room = Room_Current())
        Room_SetText(&room->caption, RValue_GetKind(v) == KIND_STRING ? RValue_StringText(v) : nullptr);
    return true;
}
bool GetRoomSpeed(CInstance*, int32_t, RValue& r) { return SetReal(r, GameSpeed_GetFPS()), true; }
bool SetRoomSpeed(CInstance*, int32_t, RValue* v) {
    if (Rounded(v) <= 0) {
        Error_Raise("Trying to set the room speed to a value <= 0.");
        return false;
    }
    GameSpeed_SetFPS(Real(v));
    return true;
}
bool GetRoomPersistent(CInstance*, int32_t, RValue& r) {
    CRoom* room = Room_Current();
    return SetReal(r, room ? room->persistent : -1), true;
}
bool SetRoomPersistent(CInstance*, int32_t, RValue* v) {
    if (CRoom* room = Room_Current()) room->persistent = Flag(v);
    return true;
}

// ---- directories ----

// A directory ends with a separator, so that scripts append file names to
// it; this platform's is '/'. An unknown (empty) directory stays empty: a lone
// "/" would send those names to the root folder.
void SetDirectory(RValue& r, const char* dir) {
    const size_t n = dir ? std::strlen(dir) : 0;
    if (n == 0 || dir[n - 1] == '/' || dir[n - 1] == '\\') return SetString(r, dir);
    char* text = static_cast<char*>(KV_ALLOC(n + 2, false));
    std::memcpy(text, dir, n);
    text[n] = '/';
    text[n + 1] = '\0';
    SetString(r, text);
    KV_FREE(text);
}
bool GetWorkingDirectory(CInstance*, int32_t, RValue& r) { return SetDirectory(r, Variable_WorkingDirectory()), true; }
bool GetProgramDirectory(CInstance*, int32_t, RValue& r) {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    char* dir = Path_GetDirectory(path, false);
    SetDirectory(r, dir);
    KV_FREE(dir);
    return true;
}
bool GetGameSaveId(CInstance*, int32_t, RValue& r) {
    return SetDirectory(r, GetSavePrePend()), true;
}
bool GetOptionalDirectory(RValue& r, const char* dir) {
    if (dir) SetString(r, dir);
    else r.kind = KIND_UNDEFINED;
    return true;
}
bool GetTempDirectory(CInstance*, int32_t, RValue& r) { return GetOptionalDirectory(r, File_GetTempDirectory()); }
bool GetCacheDirectory(CInstance*, int32_t, RValue& r) { return GetOptionalDirectory(r, File_GetCacheDirectory()); }

// ---- views ----

RoomView* View(int32_t i) {
    CRoom* room = Room_Current();
    if (!room) return nullptr;
    return &room->views[static_cast<uint32_t>(i) > 7 ? 0 : i];
}
bool GetViewEnabled(CInstance*, int32_t, RValue& r) {
    CRoom* room = Room_Current();
    return SetReal(r, room ? room->viewsEnabled : -1), true;
}
bool SetViewEnabled(CInstance*, int32_t, RValue* v) {
    if (CRoom* room = Room_Current()) room->viewsEnabled = Flag(v);
    return true;
}
bool GetViewCurrent(CInstance*, int32_t, RValue& r) {
    return SetReal(r, View_Current()), true;
}
bool GetViewVisible(CInstance*, int32_t i, RValue& r) {
    RoomView* view = View(i);
    return SetReal(r, view ? view->visible : -1), true;
}
bool SetViewVisible(CInstance*, int32_t i, RValue* v) {
    if (RoomView* view = View(i)) view->visible = Flag(v);
    return true;
}
template <float RoomView::*F>
bool GetViewFloat(CInstance*, int32_t i, RValue& r) {
    RoomView* view = View(i);
    return SetReal(r, view ? view->*F : -1), true;
}
template <float RoomView::*F>
bool SetViewFloat(CInstance*, int32_t i, RValue* v) {
    if (RoomView* view = View(i)) view->*F = static_cast<float>(Real(v));
    return true;
}
template <int32_t RoomView::*F, int Missing = -1>
bool GetViewInt(CInstance*, int32_t i, RValue& r) {
    RoomView* view = View(i);
    return SetReal(r, view ? view->*F : Missing), true;
}
template <int32_t RoomView::*F>
bool SetViewInt(CInstance*, int32_t i, RValue* v) {
    if (RoomView* view = View(i)) view->*F = RoundedI32(v);
    return true;
}
bool GetViewSurface(CInstance*, int32_t i, RValue& r) {
    RoomView* view = View(i);
    if (!view) return SetReal(r, -1), true;
    return SetRef(r, REFTYPE_SURFACE, view->surfaceId), true;
}
bool SetViewSurface(CInstance*, int32_t i, RValue* v) {
    if (RoomView* view = View(i)) view->surfaceId = ZZGRefChecked(v, 0, REFTYPE_SURFACE, nullptr, true, false);
    return true;
}

// ---- mouse and keyboard ----

// Instances of UI layers see the window's mouse through the GUI transform;
// the others device 0's mouse in the room.
bool GetMouseX(CInstance* self, int32_t, RValue& r) {
    if (!(self && (self->flags & 0x4000000))) return SetReal(r, float(Input_GetDeviceMouseRoomX(0))), true;
    int32_t x = 0, y = 0;
    IO_GetDevicePosition(0, &x, &y);
    return SetReal(r, Graphics_WindowToRoomX(float(x), float(y))), true;
}
bool GetMouseY(CInstance* self, int32_t, RValue& r) {
    if (!(self && (self->flags & 0x4000000))) return SetReal(r, float(Input_GetDeviceMouseRoomY(0))), true;
    int32_t x = 0, y = 0;
    IO_GetDevicePosition(0, &x, &y);
    return SetReal(r, Graphics_WindowToRoomY(float(x), float(y))), true;
}
template <bool Last>
bool GetMouseButton(CInstance*, int32_t, RValue& r) {
    return SetReal(r, Last ? IO_GetMouseLastButton(0) : IO_GetMouseButton(0)), true;
}
template <bool Last>
bool SetMouseButton(CInstance*, int32_t, RValue* v) {
    if (Last) IO_SetMouseLastButton(RoundedI32(v), 0);
    else IO_SetMouseButton(RoundedI32(v), 0);
    return true;
}
template <bool Last>
bool GetKeyboardKey(CInstance*, int32_t, RValue& r) {
    return SetReal(r, Last ? IO_GetLastKey() : IO_GetKey()), true;
}
template <bool Last>
bool SetKeyboardKey(CInstance*, int32_t, RValue* v) {
    if (Last) IO_SetLastKey(RoundedI32(v));
    else IO_SetKey(RoundedI32(v));
    return true;
}
bool GetLastChar(CInstance*, int32_t, RValue& r) {
    // A character set from a script is kept as a signed byte: read back as that byte.
    const int32_t last = IO_GetLastChar();
    const uint32_t c = static_cast<uint32_t>(last < 0 ? last & 0xFF : last);
    char text[5] = {};
    if (c < 0x80) {
        text[0] = char(c);
    } else if (c < 0x800) {
        text[0] = char(0xC0 | (c >> 6));
        text[1] = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text[0] = char(0xE0 | (c >> 12));
        text[1] = char(0x80 | ((c >> 6) & 0x3F));
        text[2] = char(0x80 | (c & 0x3F));
    } else {
        text[0] = char(0xF0 | ((c >> 18) & 0x07));
        text[1] = char(0x80 | ((c >> 12) & 0x3F));
        text[2] = char(0x80 | ((c >> 6) & 0x3F));
        text[3] = char(0x80 | (c & 0x3F));
    }
    return SetString(r, text), true;
}
// The first byte of a string; the empty string stores character 0, which
// reads back empty: scripts write it to take the character.
bool SetLastChar(CInstance*, int32_t, RValue* v) {
    if (RValue_GetKind(v) == KIND_STRING) IO_SetLastChar(static_cast<uint8_t>(*RValue_TextOrEmpty(v)));
    return true;
}
bool GetKeyboardString(CInstance*, int32_t, RValue& r) {
    return SetString(r, IO_GetKeyboardString()), true;
}
bool SetKeyboardString(CInstance*, int32_t, RValue* v) {
    IO_SetKeyboardString(RValue_GetKind(v) == KIND_STRING ? RValue_StringText(v) : "");
    return true;
}
bool GetCursorSprite(CInstance*, int32_t, RValue& r) { return SetReal(r, g_cursorSprite), true; }
bool SetCursorSprite(CInstance*, int32_t, RValue* v) { return g_cursorSprite = RoundedI32(v), true; }

// ---- score display ----

template <uint8_t* F>
bool GetShow(CInstance*, int32_t, RValue& r) { return SetReal(r, *F), true; }
template <uint8_t* F>
bool SetShow(CInstance*, int32_t, RValue* v) {
    *F = Flag(v);
    if (F == &g_showScore) g_SaveShowScore = *F;
    return true;
}
template <RefString** F>
bool GetCaption(CInstance*, int32_t, RValue& r) { return SetString(r, *F ? RefString_Text(*F) : ""), true; }
template <RefString** F>
bool SetCaption(CInstance*, int32_t, RValue* v) { return KeepString(F, v), true; }

// ---- time, events, errors, handles ----

bool GetFps(CInstance*, int32_t, RValue& r) { return SetReal(r, g_FrameStats.fps), true; }
// Stored by the overlay's frame end from the frame's "Total" section.
bool GetFpsReal(CInstance*, int32_t, RValue& r) { return SetReal(r, double(DebugOverlay_FpsReal())), true; }
bool GetCurrentTime(CInstance*, int32_t, RValue& r) { return SetReal(r, double(GameClock_Micros() / 1000)), true; }
template <int Field>
bool GetDateField(CInstance*, int32_t, RValue& r) {
    std::tm t{};
    Date_CurrentTime(&t);
    const int values[] = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday, t.tm_hour, t.tm_min, t.tm_sec};
    return SetReal(r, values[Field]), true;
}
bool GetEventType(CInstance*, int32_t, RValue& r) { return SetReal(r, g_ErrorContext.eventType), true; }
bool GetEventNumber(CInstance*, int32_t, RValue& r) { return SetReal(r, g_ErrorContext.eventSubtype), true; }
bool GetEventAction(CInstance*, int32_t, RValue& r) { return SetReal(r, g_ErrorContext.actionNumber), true; }
bool GetEventObject(CInstance*, int32_t, RValue& r) {
    return SetRef(r, REFTYPE_OBJECT, g_ErrorContext.objectIndex), true;
}
bool GetErrorOccurred(CInstance*, int32_t, RValue& r) { return SetReal(r, Error_GetOccurred()), true; }
bool SetErrorOccurred(CInstance*, int32_t, RValue* v) {
    // The payload read as a real, whatever the kind.
    Error_SetOccurred(v->real >= 0.5);
    return true;
}
bool GetErrorLast(CInstance*, int32_t, RValue& r) { return SetString(r, Error_GetLastErrorText()), true; }
bool SetErrorLast(CInstance*, int32_t, RValue* v) {
    if (RValue_GetKind(v) == KIND_STRING) Error_SetLastErrorText(RValue_StringText(v));
    return true;
}
bool GetApplicationSurface(CInstance*, int32_t, RValue& r) {
    return SetRef(r, REFTYPE_SURFACE, Surface_ApplicationSurface()), true;
}
bool GetFontTexturePageSize(CInstance*, int32_t, RValue& r) {
    RValue_InitInt64(&r, FontFiles_TexturePageSize());
    return true;
}
bool SetFontTexturePageSize(CInstance*, int32_t, RValue* v) {
    const int32_t size = ZZGI32(v, 0);
    FontFiles_SetTexturePageSize(size);
    return true;
}
bool GetAudioBusMain(CInstance*, int32_t, RValue& r) {
    ZZObjectBase* bus = static_cast<ZZObjectBase*>(AudioBus_GetMain());
    if (bus) RValue_InitObject(&r, bus);
    else r.kind = KIND_UNDEFINED;
    return true;
}

}  // namespace


void BuiltinVarGlobal_Free() {
    KV_ASSERT(Thread_IsMain());
    for (RefString** caption : {&g_captionScore, &g_captionLives, &g_captionHealth}) {
        if (*caption) RefString_Release(*caption);
        *caption = nullptr;
    }
}

void BuiltinVarGlobal_Reset() {
    KV_ASSERT(Thread_IsMain());
    BuiltinVarGlobal_Free();
    g_score = 0;
    g_lives = -1;
    g_health = 100.0;
    g_cursorSprite = -1;
    g_showScore = g_showLives = g_showHealth = 0;
    g_SaveShowScore = 0;
    g_transitionKind = 0;
    g_CurrentArguments = {0, nullptr};
    g_ActionRelative = 0;
    g_AsyncLoadMap = -1;
    g_EventDataMap = -1;
    Variable_FreeWorkingDirectory();
}

void Variable_FreeWorkingDirectory() {
    KV_ASSERT(Thread_IsMain());
    if (g_workingDirectory) KV_FREE(g_workingDirectory);
    g_workingDirectory = nullptr;
}

void BuiltinVar_SetShowFlags(uint8_t score, uint8_t lives, uint8_t health) {
    KV_ASSERT(Thread_IsMain());
    g_showScore = score;
    g_showLives = lives;
    g_showHealth = health;
}

void BuiltinVarGlobal_SetCaptions(const char* score, const char* lives, const char* health) {
    KV_ASSERT(Thread_IsMain());
    BuiltinVarGlobal_Free();
    const struct {
        RefString** caption;
        const char* text;
    } captions[] = {{&g_captionScore, score}, {&g_captionLives, lives}, {&g_captionHealth, health}};
    for (const auto& c : captions) {
        RValue v;
        RValue_InitUnset(&v);
        RValue_SetStringCopy(&v, c.text);
        KeepString(c.caption, &v);
        RValue_Release(&v);
    }
}

void BuiltinVar_SetTransitionKind(int32_t kind) {
    KV_ASSERT(Thread_IsMain());
    g_transitionKind = kind;
}

ScoreDisplayState BuiltinVarGlobal_GetDisplayState() {
    KV_ASSERT(Thread_IsMain());
    ScoreDisplayState s;
    s.score = g_score;
    s.lives = g_lives;
    s.health = g_health;
    s.cursorSprite = g_cursorSprite;
    s.transitionKind = g_transitionKind;
    s.showScore = g_showScore;
    s.showLives = g_showLives;
    s.showHealth = g_showHealth;
    s.showScoreAssigned = g_SaveShowScore;
    s.captionScore = g_captionScore ? RefString_Text(g_captionScore) : "";
    s.captionLives = g_captionLives ? RefString_Text(g_captionLives) : "";
    s.captionHealth = g_captionHealth ? RefString_Text(g_captionHealth) : "";
    return s;
}

void BuiltinVarGlobal_SetDisplayState(const ScoreDisplayState& s) {
    KV_ASSERT(Thread_IsMain());
    g_score = s.score;
    g_lives = s.lives;
    g_health = s.health;
    g_cursorSprite = s.cursorSprite;
    g_transitionKind = s.transitionKind;
    g_showScore = s.showScore;
    g_showLives = s.showLives;
    g_showHealth = s.showHealth;
    g_SaveShowScore = s.showScoreAssigned;
    BuiltinVarGlobal_SetCaptions(s.captionScore.c_str(), s.captionLives.c_str(), s.captionHealth.c_str());
}

int32_t BuiltinVar_GetScore() {
    KV_ASSERT(Thread_IsMain());
    return g_score;
}
int32_t BuiltinVar_GetLives() {
    KV_ASSERT(Thread_IsMain());
    return g_lives;
}
double BuiltinVar_GetHealth() {
    KV_ASSERT(Thread_IsMain());
    return g_health;
}
int32_t BuiltinVar_GetCursorSprite() {
    KV_ASSERT(Thread_IsMain());
    return g_cursorSprite;
}

void Variable_InitWorkingDirectory(const char* gamePath) {
    KV_ASSERT(Thread_IsMain());
    if (g_workingDirectory || !gamePath) return;
    const char* cut = std::strrchr(gamePath, '/');
    if (!cut) cut = std::strrchr(gamePath, '\\');
    const size_t n = cut ? size_t(cut - gamePath) + 1 : 0;
    g_workingDirectory = static_cast<char*>(KV_ALLOC(n + 1, false));
    if (n) std::memcpy(g_workingDirectory, gamePath, n);
    g_workingDirectory[n] = '\0';
    if (n) {
        static const char kRule[] = "#########################################################################\n";
        StartupConsole->Output("%s", kRule);
        StartupConsole->Output("####!!!!$$$$$$ pwd - %s\n", g_workingDirectory);
        StartupConsole->Output("%s", kRule);
    }
}

const char* Variable_WorkingDirectory() {
    KV_ASSERT(Thread_IsMain());
    return g_workingDirectory ? g_workingDirectory : "";
}

void BuiltinVar_RegisterGlobal() {
    KV_ASSERT(Thread_IsMain());
    BuiltinVar_Add("argument_relative", GetArgumentRelative, nullptr, 0);
    BuiltinVar_Add("argument", GetArgument, SetArgument, 0);
    static const char* const kArgNames[16] = {"argument0",  "argument1",  "argument2",  "argument3",
                                              "argument4",  "argument5",  "argument6",  "argument7",
                                              "argument8",  "argument9",  "argument10", "argument11",
                                              "argument12", "argument13", "argument14", "argument15"};
    static const BuiltinVarGetter kArgGet[16] = {
        GetArgumentN<0>,  GetArgumentN<1>,  GetArgumentN<2>,  GetArgumentN<3>,  GetArgumentN<4>,  GetArgumentN<5>,
        GetArgumentN<6>,  GetArgumentN<7>,  GetArgumentN<8>,  GetArgumentN<9>,  GetArgumentN<10>, GetArgumentN<11>,
        GetArgumentN<12>, GetArgumentN<13>, GetArgumentN<14>, GetArgumentN<15>};
    static const BuiltinVarSetter kArgSet[16] = {
        SetArgumentN<0>,  SetArgumentN<1>,  SetArgumentN<2>,  SetArgumentN<3>,  SetArgumentN<4>,  SetArgumentN<5>,
        SetArgumentN<6>,  SetArgumentN<7>,  SetArgumentN<8>,  SetArgumentN<9>,  SetArgumentN<10>, SetArgumentN<11>,
        SetArgumentN<12>, SetArgumentN<13>, SetArgumentN<14>, SetArgumentN<15>};
    for (int i = 0; i < 16; ++i) BuiltinVar_Add(kArgNames[i], kArgGet[i], kArgSet[i], 0);
    BuiltinVar_Add("argument_count", GetArgumentCount, nullptr, 0);
    BuiltinVar_Add("debug_mode", GetDebugMode, nullptr, 0);
    BuiltinVar_Add("pointer_invalid", GetPointerInvalid, nullptr, 0);
    BuiltinVar_Add("pointer_null", GetPointerNull, nullptr, 0);
    BuiltinVar_Add("undefined", GetUndefined, nullptr, 0);
    BuiltinVar_Add("NaN", GetNaN, nullptr, 0);
    BuiltinVar_Add("infinity", GetInfinity, nullptr, 0);
    BuiltinVar_Add("room", GetRoom, SetRoom, 0);
    BuiltinVar_Add("room_first", GetRoomFirst, nullptr, 0);
    BuiltinVar_Add("room_last", GetRoomLast, nullptr, 0);
    BuiltinVar_Add("transition_kind", GetTransitionKind, SetTransitionKind, 0);
    BuiltinVar_Add("transition_steps", GetTransitionSteps, SetTransitionSteps, 0);
    BuiltinVar_Add("score", GetScore, SetScore, 0);
    BuiltinVar_Add("lives", GetLives, SetLives, 0);
    BuiltinVar_Add("health", GetHealth, SetHealth, 0);
    BuiltinVar_Add("game_id", GetGameId, nullptr, 0);
    BuiltinVar_Add("game_display_name", GetGameDisplayName, nullptr, 0);
    BuiltinVar_Add("game_project_name", GetGameProjectName, nullptr, 0);
    BuiltinVar_Add("game_save_id", GetGameSaveId, nullptr, 0);
    BuiltinVar_Add("working_directory", GetWorkingDirectory, nullptr, 0);
    BuiltinVar_Add("temp_directory", GetTempDirectory, nullptr, 0);
    BuiltinVar_Add("cache_directory", GetCacheDirectory, nullptr, 0);
    BuiltinVar_Add("program_directory", GetProgramDirectory, nullptr, 0);
    BuiltinVar_Add("instance_count", GetInstanceCount, nullptr, 0);
    BuiltinVar_Add("instance_id", GetInstanceId, nullptr, 0);
    BuiltinVar_Add("room_width", GetRoomWidth, SetRoomWidth, 0);
    BuiltinVar_Add("room_height", GetRoomHeight, SetRoomHeight, 0);
    BuiltinVar_Add("room_caption", GetRoomCaption, SetRoomCaption, 0);
    BuiltinVar_Add("room_speed", GetRoomSpeed, SetRoomSpeed, 0);
    BuiltinVar_Add("room_persistent", GetRoomPersistent, SetRoomPersistent, 0);
    BuiltinVar_Add("view_enabled", GetViewEnabled, SetViewEnabled, 0);
    BuiltinVar_Add("view_current", GetViewCurrent, nullptr, 0);
    BuiltinVar_Add("view_visible", GetViewVisible, SetViewVisible, 0);
    BuiltinVar_Add("view_xview", GetViewFloat<&RoomView::viewX>, SetViewFloat<&RoomView::viewX>, 0);
    BuiltinVar_Add("view_yview", GetViewFloat<&RoomView::viewY>, SetViewFloat<&RoomView::viewY>, 0);
    BuiltinVar_Add("view_wview", GetViewFloat<&RoomView::viewWidth>, SetViewFloat<&RoomView::viewWidth>, 0);
    BuiltinVar_Add("view_hview", GetViewFloat<&RoomView::viewHeight>, SetViewFloat<&RoomView::viewHeight>, 0);
    BuiltinVar_Add("view_xport", GetViewInt<&RoomView::portX>, SetViewInt<&RoomView::portX>, 0);
    BuiltinVar_Add("view_yport", GetViewInt<&RoomView::portY>, SetViewInt<&RoomView::portY>, 0);
    BuiltinVar_Add("view_wport", GetViewInt<&RoomView::portWidth>, SetViewInt<&RoomView::portWidth>, 0);
    BuiltinVar_Add("view_hport", GetViewInt<&RoomView::portHeight>, SetViewInt<&RoomView::portHeight>, 0);
    BuiltinVar_Add("view_angle", GetViewFloat<&RoomView::angle>, SetViewFloat<&RoomView::angle>, 0);
    BuiltinVar_Add("view_hborder", GetViewInt<&RoomView::hBorder>, SetViewInt<&RoomView::hBorder>, 0);
    BuiltinVar_Add("view_vborder", GetViewInt<&RoomView::vBorder>, SetViewInt<&RoomView::vBorder>, 0);
    BuiltinVar_Add("view_hspeed", GetViewInt<&RoomView::hSpeed>, SetViewInt<&RoomView::hSpeed>, 0);
    BuiltinVar_Add("view_vspeed", GetViewInt<&RoomView::vSpeed>, SetViewInt<&RoomView::vSpeed>, 0);
    BuiltinVar_Add("view_object", GetViewInt<&RoomView::followObject>, SetViewInt<&RoomView::followObject>, 0);
    BuiltinVar_Add("view_surface_id", GetViewSurface, SetViewSurface, 0);
    BuiltinVar_Add("view_camera", GetViewInt<&RoomView::cameraId, 0>, SetViewInt<&RoomView::cameraId>, 0);
    BuiltinVar_Add("mouse_x", GetMouseX, nullptr, 0);
    BuiltinVar_Add("mouse_y", GetMouseY, nullptr, 0);
    BuiltinVar_Add("mouse_button", GetMouseButton<false>, SetMouseButton<false>, 0);
    BuiltinVar_Add("mouse_lastbutton", GetMouseButton<true>, SetMouseButton<true>, 0);
    BuiltinVar_Add("keyboard_key", GetKeyboardKey<false>, SetKeyboardKey<false>, 0);
    BuiltinVar_Add("keyboard_lastkey", GetKeyboardKey<true>, SetKeyboardKey<true>, 0);
    BuiltinVar_Add("keyboard_lastchar", GetLastChar, SetLastChar, 0);
    BuiltinVar_Add("keyboard_string", GetKeyboardString, SetKeyboardString, 0);
    BuiltinVar_Add("cursor_sprite", GetCursorSprite, SetCursorSprite, 0);
    BuiltinVar_Add("show_score", GetShow<&g_showScore>, SetShow<&g_showScore>, 0);
    BuiltinVar_Add("show_lives", GetShow<&g_showLives>, SetShow<&g_showLives>, 0);
    BuiltinVar_Add("show_health", GetShow<&g_showHealth>, SetShow<&g_showHealth>, 0);
    BuiltinVar_Add("caption_score", GetCaption<&g_captionScore>, SetCaption<&g_captionScore>, 0);
    BuiltinVar_Add("caption_lives", GetCaption<&g_captionLives>, SetCaption<&g_captionLives>, 0);
    BuiltinVar_Add("caption_health", GetCaption<&g_captionHealth>, SetCaption<&g_captionHealth>, 0);
    BuiltinVar_Add("fps", GetFps, nullptr, 0);
    BuiltinVar_Add("fps_real", GetFpsReal, nullptr, 0);
    BuiltinVar_Add("current_time", GetCurrentTime, nullptr, 0);
    BuiltinVar_Add("current_year", GetDateField<0>, nullptr, 0);
    BuiltinVar_Add("current_month", GetDateField<1>, nullptr, 0);
    BuiltinVar_Add("current_day", GetDateField<2>, nullptr, 0);
    BuiltinVar_Add("current_weekday", GetDateField<3>, nullptr, 0);
    BuiltinVar_Add("current_hour", GetDateField<4>, nullptr, 0);
    BuiltinVar_Add("current_minute", GetDateField<5>, nullptr, 0);
    BuiltinVar_Add("current_second", GetDateField<6>, nullptr, 0);
    BuiltinVar_Add("event_type", GetEventType, nullptr, 0);
    BuiltinVar_Add("event_number", GetEventNumber, nullptr, 0);
    BuiltinVar_Add("event_object", GetEventObject, nullptr, 0);
    BuiltinVar_Add("event_action", GetEventAction, nullptr, 0);
    BuiltinVar_Add("error_occurred", GetErrorOccurred, SetErrorOccurred, 0);
    BuiltinVar_Add("error_last", GetErrorLast, SetErrorLast, 0);
    BuiltinVar_Add("application_surface", GetApplicationSurface, nullptr, 0);
    BuiltinVar_Add("font_texture_page_size", GetFontTexturePageSize, SetFontTexturePageSize, 0);
    BuiltinVar_Add("audio_bus_main", GetAudioBusMain, nullptr, 0);
}

namespace {
void RegisterRollbackVariables() {
    if (auto* variables = Runner_GetRollbackHooks().variables) variables();
}
}  // namespace

void BuiltinVar_InstallFamilies() {
    KV_ASSERT(Thread_IsMain());
    BuiltinVar_SetFamilies({BuiltinVar_RegisterInstance, BuiltinVar_RegisterGlobal, OS_RegisterVariables,
                            RegisterRollbackVariables, Wallpaper_RegisterVariables});
}
