#include "runner/rollback/rollback_functions.h"

#include <cstring>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/random.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/js_object.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/data/command_line.h"
#include "runner/rollback/rollback_input.h"
#include "runner/rollback/rollback_session.h"
#include "runner/run/frame_loop.h"
#include "runner/world/instance.h"
#include "runner/world/variable_access.h"

namespace {

// The portal's API host, unless "api_env" names another.
constexpr const char* kApiHost = "api.veltrix.invalid";

Backend* TheBackend() { return g_Rollback.session ? g_Rollback.session->backend.get() : nullptr; }

bool OnlineNotConnected() { return g_Rollback.kind == ROLLBACK_KIND_ONLINE && !g_Rollback.connected; }

// The order rule: false (after the builtin's message) once a session was asked for.
bool Open(const char* name) {
    if (!g_Rollback.createOrJoinCalled) return true;
    Error_Raise("%s must be called before rollback_create_game and rollback_join_game.", name);
    return false;
}

void SetObject(RValue& result, ZZObjectBase* object) {
    RValue_Release(&result);
    RValue_InitObject(&result, object);
}

// What a refused read answers: an empty struct, so that reading a label of
// it (where the error does not end the script) reads nothing rather than
// through no struct at all.
void SetEmptyObject(RValue& result) {
    ZZObjectBase* object = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObjectPrototype(object);
    SetObject(result, object);
}

void F_UseManualStart(RValue&, CInstance*, CInstance*, int, RValue*) {
    if (Open("rollback_use_manual_start")) g_Rollback.manualStart = true;
}

void F_UseLateJoin(RValue&, CInstance*, CInstance*, int, RValue*) {
    if (Open("rollback_use_late_join")) g_Rollback.lateJoinAllowed = true;
}

void F_Chat(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (OnlineNotConnected()) {
        Error_Raise("Could not call rollback_chat before fully connected to the game. Try waiting for the "
                    "rollback_game_info event.");
        return;
    }
    // Read as the call gives them; no backend of this program carries chat.
    (void)ZZGS(args, 0);
    if (argc > 1) (void)ZZGI32(args, 1);
}

void F_UsePlayerPrefs(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Open("rollback_use_player_prefs")) return;
    g_Rollback.usePrefs = true;
    if (argc > 0) Rollback_PackPrefs(&args[0], &g_Rollback.defaultPrefs);
}

void F_SetPlayerPrefs(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!g_Rollback.usePrefs)
        Error_Raise("rollback_use_player_prefs must be called before rollback_set_player_prefs.");
    if (g_Rollback.gameRunning) {
        Error_Raise("rollback_set_player_prefs has to be called before rollback_start_game.");
        return;
    }
    PlayerPrefsRecord record;
    if (!Rollback_PackPrefs(&args[0], &record)) return;
    Backend* backend = TheBackend();
    if (!backend || OnlineNotConnected()) {
        g_Rollback.defaultPrefs = record;
        return;
    }
    if (backend->SetLocalPrefs(record.data, int32_t(record.size)) != 0)
        Error_Raise("rollback_set_player_prefs failed to set the preferences.");
}

void F_GetPlayerPrefs(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!g_Rollback.usePrefs)
        Error_Raise("rollback_use_player_prefs must be called before rollback_get_player_prefs.");
    const int32_t player = argc > 0 ? ZZGI32(args, 0) : g_Rollback.ownPlayer;
    if (OnlineNotConnected() && player == g_Rollback.ownPlayer && g_Rollback.defaultPrefs.present) {
        Rollback_UnpackPrefs(g_Rollback.defaultPrefs, &result);
        return;
    }
    auto it = g_Rollback.prefs.find(player);
    if (it == g_Rollback.prefs.end() || !it->second.present) {
        Builtin_SetUndefined(result);
        return;
    }
    Rollback_UnpackPrefs(it->second, &result);
}

void F_DefinePlayer(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t object = ZZGI32(args, 0);
    if (g_Rollback.createOrJoinCalled && object != g_Rollback.playerObject) {
        Error_Raise("rollback_define_player must be called before rollback_create_game and rollback_join_game.");
        return;
    }
    if (argc > 1 && RValue_GetKind(&args[1]) == KIND_STRING) g_Rollback.playerLayer = RValue_StringText(&args[1]);
    g_Rollback.playerObject = object;
}

void F_DefineInput(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!Open("rollback_define_input")) return;
    if (ZZObjectBase* object = RValue_ToObject(&args[0])) Rollback_DefineInput(object);
}

void F_DefineMockInput(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!Open("rollback_define_mock_input")) return;
    if (ZZObjectBase* object = RValue_ToObject(&args[1]))
        Rollback_DefineMockInput(int32_t(Double_TruncToInt64(RValue_ToReal(&args[0]))), object);
}

void F_DefineInputFrameDelay(RValue&, CInstance*, CInstance*, int, RValue* args) {
    g_Rollback.frameDelay = ZZGI32(args, 0);
    if (Backend* b = TheBackend()) b->SetInputDelay(g_Rollback.frameDelay);
}

void F_DefineExtraNetworkLatency(RValue&, CInstance*, CInstance*, int, RValue* args) {
    g_Rollback.extraLatency = ZZGI32(args, 0);
    if (Backend* b = TheBackend()) b->SetExtraLatency(g_Rollback.extraLatency);
}

// What creating and joining set first; they stay set when a later step raises.
void Activate() {
    Rollback_SetActive(true);
    g_Rollback.createOrJoinCalled = true;
    Random_SetSeedLocked(true);
}

void F_CreateGame(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    KV_ASSERT(Thread_IsMain());
    RollbackState& s = g_Rollback;
    Activate();
    if (self && self->objectKind == OBJECT_KIND_INSTANCE && !(self->flags & INSTANCE_FLAG_MANAGED))
        SystemConsole.Output("Warning: Function rollback_create_game is called from an unmanaged instance.\n");
    s.playerCount = ZZGI32(args, 0);
    if (s.playerCount < 1 || s.playerCount > 4)
        Error_Raise("rollback_create_game, number of players set to %d but must be in the range 1 to 4.",
                    s.playerCount);
    if (argc < 2 || ZZGB(args, 1)) s.kind = ROLLBACK_KIND_SYNC_TEST;
    else s.kind = s.playerCount == 1 ? ROLLBACK_KIND_SINGLE : ROLLBACK_KIND_ONLINE;
    if (argc > 2) (void)ZZGS(args, 2);
    Rollback_SetDefaultInput();
    // A session already running is not made again over itself.
    if (s.session) return;
    switch (s.kind) {
    case ROLLBACK_KIND_SYNC_TEST: Rollback_StartSyncTest(); break;
    case ROLLBACK_KIND_SINGLE: Rollback_StartSinglePlayer(); break;
    default: Error_Raise("Multiplayer rollback is only supported in the veltrix target."); break;
    }
}

void F_JoinGame(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetBool(result, false);
    Activate();
    SystemConsole.Output("Warning: You can only join multiplayer games in the veltrix target.\n");
    if (g_Rollback.session) return;
    // No session was made: left set, the flags would hold the managed
    // instances out of the collision trees and the seed locked for good.
    Rollback_SetActive(false);
    g_Rollback.createOrJoinCalled = false;
    Random_SetSeedLocked(false);
    Error_Raise("rollback_join_game made no session: online games cannot be joined by this program.");
}

void F_StartGame(RValue&, CInstance*, CInstance*, int, RValue*) {
    if (Backend* b = TheBackend(); b && !g_Rollback.gameRunning) b->RequestStart();
}

void F_LeaveGame(RValue&, CInstance*, CInstance*, int, RValue*) {
    Rollback_SetActive(false);
    Rollback_EndSession();
}

// The player a reading builtin names: its argument, else self's player_id.
bool PlayerArgument(CInstance* self, int argc, RValue* args, const char* missing, int32_t* player) {
    if (argc > 0) {
        *player = ZZGI32(args, 0);
        return true;
    }
    const RValue* cell = self ? self->FindVarByName("player_id") : nullptr;
    if (!cell || RValue_GetKind(cell) == KIND_UNSET) {
        Error_Raise("%s", missing);
        *player = 0;
        return true;
    }
    *player = int32_t(Double_TruncToInt64(RValue_GetKind(cell) == KIND_REAL ? cell->real : RValue_ToReal(cell)));
    return true;
}

void F_GetInput(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (!g_Rollback.gameRunning) {
        SetEmptyObject(result);
        Error_Raise("Do not read player input before the game has started. Call to rollback_get_input().");
        return;
    }
    int32_t player = 0;
    PlayerArgument(self, argc, args,
                   "Could not find player_id on this instance, you need to pass it in to rollback_get_input().", &player);
    SetObject(result, Rollback_GetInputStruct(player, g_Rollback.kind == ROLLBACK_KIND_SYNC_TEST));
}

void F_GetInfo(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (!g_Rollback.gameRunning) {
        SetEmptyObject(result);
        Error_Raise("Do not read player info before the game has started. Call to rollback_get_info().");
        return;
    }
    int32_t player = 0;
    PlayerArgument(self, argc, args,
                   "Could not find player_id on this instance, you need to pass it in to rollback_get_info().", &player);
    SetObject(result, Rollback_MakePlayerInfoStruct(player));
}

void F_UseRandomInput(RValue&, CInstance*, CInstance*, int, RValue* args) {
    g_Rollback.randomInput = ZZGB(args, 0);
    if (Backend* b = TheBackend()) b->SetRandomInputs(g_Rollback.randomInput);
}

void F_DisplayEvents(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    g_Rollback.displayEvents = argc > 0 ? ZZGB(args, 0) : true;
}

void F_SyncOnFrame(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetBool(result, false);
    if (Backend* b = TheBackend()) Builtin_SetBool(result, b->MarkSyncFrame(false) == 0);
}

// ---- variables ----

bool SetInt64(RValue& r, int64_t v) {
    RValue_Release(&r);
    r.i64 = v;
    r.flags = 0;
    r.kind = KIND_INT64;
    return true;
}
bool GetCurrentFrame(CInstance*, int32_t, RValue& r) { return SetInt64(r, g_Rollback.currentFrame); }
bool GetConfirmedFrame(CInstance*, int32_t, RValue& r) {
    Backend* b = TheBackend();
    return SetInt64(r, b ? b->ConfirmedFrame() : -1);
}
bool GetEventId(CInstance*, int32_t, RValue& r) { return SetInt64(r, g_Rollback.lastEventCode); }
bool GetEventParam(CInstance*, int32_t, RValue& r) {
    // Before the first event it reads undefined.
    if (RValue_GetKind(&g_Rollback.lastEventParam) != KIND_OBJECT) {
        Builtin_SetUndefined(r);
        return true;
    }
    RValue_Release(&r);
    RValue_Copy(&r, &g_Rollback.lastEventParam);
    return true;
}
bool GetGameRunning(CInstance*, int32_t, RValue& r) {
    Builtin_SetBool(r, g_Rollback.gameRunning);
    return true;
}
bool GetApiServer(CInstance*, int32_t, RValue& r) {
    std::string host = Rollback_GetCommandLineValue("api_env");
    if (host.empty()) host = kApiHost;
    RValue_Release(&r);
    RValue_SetStringCopy(&r, ("https://" + host).c_str());
    return true;
}

}  // namespace

std::string Rollback_GetCommandLineValue(const char* key) {
    KV_ASSERT(Thread_IsMain());
    const size_t n = std::strlen(key);
    for (int32_t i = 1; i < Runner_ParameterCount(); ++i) {
        const char* p = Runner_Parameter(i);
        if (!p || !*p || std::strncmp(p, key, n) != 0) continue;
        if (const char* eq = std::strchr(p, '=')) return eq + 1;
    }
    return {};
}

void InitRollbackFunctions() {
    KV_ASSERT(Thread_IsMain());
    static const struct {
        const char* name;
        BuiltinFunction function;
        int32_t args;
    } kFunctions[] = {
        {"rollback_use_manual_start", F_UseManualStart, 0},
        {"rollback_use_late_join", F_UseLateJoin, 0},
        {"rollback_chat", F_Chat, 2},
        {"rollback_use_player_prefs", F_UsePlayerPrefs, 1},
        {"rollback_set_player_prefs", F_SetPlayerPrefs, 1},
        {"rollback_get_player_prefs", F_GetPlayerPrefs, 1},
        {"rollback_define_player", F_DefinePlayer, 1},
        {"rollback_define_input", F_DefineInput, 1},
        {"rollback_define_mock_input", F_DefineMockInput, 1},
        {"rollback_define_input_frame_delay", F_DefineInputFrameDelay, 1},
        {"rollback_define_extra_network_latency", F_DefineExtraNetworkLatency, 1},
        {"rollback_create_game", F_CreateGame, 1},
        {"rollback_join_game", F_JoinGame, 1},
        {"rollback_start_game", F_StartGame, 1},
        {"rollback_leave_game", F_LeaveGame, 1},
        {"rollback_get_input", F_GetInput, 1},
        {"rollback_get_info", F_GetInfo, 1},
        {"rollback_use_random_input", F_UseRandomInput, 1},
        {"rollback_display_events", F_DisplayEvents, 1},
        {"rollback_sync_on_frame", F_SyncOnFrame, 1},
    };
    for (const auto& f : kFunctions) Function_Add(f.name, f.function, f.args, 0);
}

void Rollback_Shutdown() {
    KV_ASSERT(Thread_IsMain());
    Run_SetFrameOverride(nullptr);
    Run_SetDeferDestroy(false);
    g_ManagedObjectGuard.rollbackInUse = false;
    Random_SetSeedLocked(false);
    Rollback_ResetAll();
}

void InitRollbackVariables() {
    KV_ASSERT(Thread_IsMain());
    BuiltinVar_Add("rollback_current_frame", GetCurrentFrame, nullptr, 0);
    BuiltinVar_Add("rollback_confirmed_frame", GetConfirmedFrame, nullptr, 0);
    BuiltinVar_Add("rollback_event_id", GetEventId, nullptr, 0);
    BuiltinVar_Add("rollback_event_param", GetEventParam, nullptr, 0);
    BuiltinVar_Add("rollback_game_running", GetGameRunning, nullptr, 0);
    BuiltinVar_Add("rollback_api_server", GetApiServer, nullptr, 0);
}
