#include "runner/rollback/rollback_session.h"

#include <cstdarg>
#include <cstring>
#include <vector>

#include "platform/time/timing.h"
#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/js_object.h"
#include "runner/core/buffer.h"
#include "runner/core/gc.h"
#include "runner/core/gc_root_proxy.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/value_helpers.h"
#include "runner/draw/sprite_circle.h"
#include "runner/io/buffer_bulk.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/room/room_change_code.h"
#include "runner/rollback/rollback_input.h"
#include "runner/rollback/state_bytes.h"
#include "runner/rollback/state_deserializer.h"
#include "runner/rollback/state_diff.h"
#include "runner/rollback/state_serializer.h"
#include "runner/run/frame_loop.h"
#include "runner/run/instance_functions.h"
#include "runner/run/room_change.h"
#include "runner/sprite/sprite.h"
#include "runner/world/collision_tree.h"
#include "runner/world/event.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "runner/world/perform_event.h"
#include "runner/world/variable_access.h"

namespace {
// Before the state: the state's backend frees its frames through it.
Rollback::KVSessionListener g_listener;
}  // namespace

RollbackState g_Rollback;

using namespace Rollback;

namespace {

GCRootProxy* g_proxy = nullptr;

void MarkHeld(GCRootProxy* proxy) { GC_MarkValue(&g_Rollback.lastEventParam, proxy); }

void HoldParam(ZZObjectBase* param) {
    RValue value{};
    value.kind = KIND_UNDEFINED;
    if (param) RValue_InitObject(&value, param);
    GCRootProxy* proxy = GCRootProxy_Ensure(&g_proxy, MarkHeld);
    RValue_Assign(&g_Rollback.lastEventParam, &value);
    if (param) GC_WriteBarrier(proxy, param);
}

ZZObjectBase* NewStruct() {
    ZZObjectBase* object = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObjectPrototype(object);
    return object;
}

// Managed instances are read-only while it lives, with this reason.
class ManagedLock {
public:
    explicit ManagedLock(const char* reason) : reason_(g_ManagedObjectGuard.reason) {
        ++g_ManagedObjectGuard.readOnlyDepth;
        g_ManagedObjectGuard.reason = reason;
    }
    ~ManagedLock() {
        --g_ManagedObjectGuard.readOnlyDepth;
        g_ManagedObjectGuard.reason = reason_;
    }
    ManagedLock(const ManagedLock&) = delete;
    ManagedLock& operator=(const ManagedLock&) = delete;

private:
    const char* reason_;
};

// The simulation's random state is loaded (and the seed locked) while it lives.
class SimulationRandom {
public:
    SimulationRandom() {
        Random_SaveState(&runner_);
        Random_RestoreState(&g_Rollback.simRandom);
        Random_SetSeedLocked(true);
    }
    ~SimulationRandom() {
        Random_SetSeedLocked(false);
        Random_SaveState(&g_Rollback.simRandom);
        Random_RestoreState(&runner_);
    }
    SimulationRandom(const SimulationRandom&) = delete;
    SimulationRandom& operator=(const SimulationRandom&) = delete;

private:
    RandomState runner_;
};

Backend* TheBackend() { return g_Rollback.session ? g_Rollback.session->backend.get() : nullptr; }

bool Live(const CInstance* i) {
    return (i->flags & INSTANCE_FLAG_MANAGED) && !(i->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DESTROY_DEFERRED));
}

void RaiseStart(bool first) {
    ZZObjectBase* param = NewStruct();
    RValue hold{};
    RValue_InitObject(&hold, param);
    param->AddRealByName("num_players", g_Rollback.playerCount);
    param->AddRealByName("player_id", g_Rollback.ownPlayer);
    param->AddBoolByName("first_start", first);
    param->AddBoolByName("late_join", first && g_Rollback.lateJoin);
    Rollback_RaiseEvent(kRollbackEventStart, 0, param);
    RValue_Release(&hold);
}

void AddPlayers(Backend* backend) {
    for (int32_t i = 0; i < g_Rollback.playerCount; ++i) {
        Rollback_AddPlayerInfo(i, i != 0);
        int32_t handle = 0;
        backend->AddPlayer({i != 0 ? 1 : 0, i + 1}, &handle);
        if (g_Rollback.defaultPrefs.present &&
            backend->SetPrefsFor(g_Rollback.defaultPrefs.data, int32_t(g_Rollback.defaultPrefs.size), i) != 0)
            Error_Raise("rollback_create_game failed to set the default player preferences.");
    }
}

void PrintStateSummary(const uint8_t* bytes, int32_t length) {
    std::vector<uint8_t> copy(bytes, bytes + length);
    Buffer_Standard buffer(copy.data(), uint32_t(length), BUFFER_FIXED, 1, false);
    StateReader r{&buffer};
    const uint64_t frame = r.Get<uint64_t>();
    const int32_t room = r.Get<int32_t>();
    SystemConsole.Output("** state summary **\n");
    SystemConsole.Output("current frame: %d, current room: %d\n", int32_t(frame), room);
    SystemConsole.Output("size: %d bytes\n\n", length);
    std::vector<CInstance*> instances;
    if (r.failed || !DeserializeStandaloneInstances(&buffer, &instances)) return;
    SystemConsole.Output("number of instances: %d\n", int32_t(instances.size()));
    for (CInstance* i : instances) {
        const char* name = i->object && i->object->name ? i->object->name : "<undefined>";
        SystemConsole.Output("- %s, x: %4f, y: %4f\n", name, double(i->x), double(i->y));
    }
    SystemConsole.Output("\n");
    SystemConsole.Output("\ninput data:\n");
    for (size_t k = 0; k < g_Input.current.size(); ++k) SystemConsole.Output("%02x ", r.Get<uint8_t>());
    SystemConsole.Output("\n");
    RandomState state = r.Get<RandomState>();
    SystemConsole.Output("random state:\n");
    SystemConsole.Output("seed: %d\n", int32_t(state.seed));
    SystemConsole.Output("index: %d\n", int32_t(state.index));
    SystemConsole.Output("state: ");
    for (uint32_t word : state.state) SystemConsole.Output("%04x ", word);
    SystemConsole.Output("\n");
    // The standalone instances belong to no room: the collector frees them.
}

// The running event (1003): the game runs from now.
void OnRunning() {
    RollbackState& s = g_Rollback;
    SystemConsole.Output("Game is running! You are player %u.\n", uint32_t(s.ownPlayer));
    if (!s.lateJoin) s.joined.emplace(s.ownPlayer, -1);
    if (s.kind == ROLLBACK_KIND_SYNC_TEST)
        for (int32_t i = 0; i < s.playerCount; ++i) s.joined.emplace(i, -1);
    if (s.kind == ROLLBACK_KIND_SINGLE || s.kind == ROLLBACK_KIND_SYNC_TEST) Rollback_AllocateInputs(s.playerCount);
    s.gameRunning = true;
    Run_SetRollbackFrame(s.currentFrame);
    if (s.lateJoin) return;
    Random_SetSeed(s.seed);
    for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active)
        if (Live(i)) i->image_index = 0;
}

void EndedByEvent() {
    g_Rollback.sessionEnded = true;
    g_Rollback.gameRunning = false;
}

// The text an event carries at an offset of its record, ended within it.
std::string EventText(const RollbackEvent* event, size_t offset) {
    const auto* base = reinterpret_cast<const char*>(event) + offset;
    const size_t room = sizeof(RollbackEvent) - offset;
    return std::string(base, strnlen(base, room));
}

}  // namespace

namespace Rollback {

KVSessionListener* Listener() {
    KV_ASSERT(Thread_IsMain());
    return &g_listener;
}

void KVSessionListener::FreeSaveBuffer() { saveBuffer_.reset(); }

bool KVSessionListener::SaveState(uint8_t** state, int32_t* length, int32_t** ids, int32_t* idsLength) {
    KV_ASSERT(Thread_IsMain());
    if (!saveBuffer_) saveBuffer_ = std::make_unique<Buffer_Standard>(128, BUFFER_GROW, 1);
    Buffer_Standard& buffer = *saveBuffer_;
    buffer.position = 0;
    buffer.usedSize = 0;
    Put<uint64_t>(&buffer, uint64_t(g_Rollback.currentFrame));
    Put<int32_t>(&buffer, Room_CurrentIndex());
    const uint32_t start = buffer.position;
    int32_t count = 0;
    if (!SerializeInstances(&buffer, ids, idsLength, &count)) return false;
    if (g_Rollback.session) {
        g_Rollback.session->stats[12] = int32_t(buffer.position - start);
        g_Rollback.session->stats[13] = count;
    }
    if (!g_Input.current.empty()) PutBytes(&buffer, g_Input.current.data(), uint32_t(g_Input.current.size()));
    RandomState random;
    Random_SaveState(&random);
    Put(&buffer, random);
    *length = int32_t(buffer.position);
    *state = static_cast<uint8_t*>(KV_ALLOC(buffer.position, false));
    std::memcpy(*state, buffer.data, buffer.position);
    return true;
}

bool KVSessionListener::LoadState(const uint8_t* state, int32_t length, const int32_t* ids, int32_t idsLength) {
    KV_ASSERT(Thread_IsMain());
    std::vector<uint8_t> copy(state, state + length);
    Buffer_Standard buffer(copy.data(), uint32_t(length), BUFFER_FIXED, 1, false);
    StateReader r{&buffer};
    g_Rollback.currentFrame = int64_t(r.Get<uint64_t>());
    Run_SetRollbackFrame(g_Rollback.currentFrame);
    const int32_t room = r.Get<int32_t>();
    if (r.failed) return false;
    // Without the id list every managed instance goes and the frame's are made again.
    if (!ids && room != Room_CurrentIndex()) Run_RoomSwitch(room);
    if (!DeserializeInstances(&buffer, ids, idsLength)) return false;
    if (!g_Input.current.empty()) {
        if (r.Left() < g_Input.current.size()) return false;
        std::memcpy(g_Input.current.data(), buffer.data + buffer.position, g_Input.current.size());
        buffer.position += uint32_t(g_Input.current.size());
    }
    const RandomState random = r.Get<RandomState>();
    if (r.failed) return false;
    Random_RestoreState(&random);
    return true;
}

namespace {
bool Transform(const uint8_t* bytes, int32_t length, uint8_t** out, int32_t* outLength, bool compress) {
    std::vector<uint8_t> copy(bytes, bytes + length);
    Buffer_Standard buffer(copy.data(), uint32_t(length), BUFFER_FIXED, 1, false);
    buffer.usedSize = uint32_t(length);
    int32_t n = 0;
    uint8_t* result = compress ? Buffer_Compress(&buffer, 0, length, &n) : Buffer_Decompress(&buffer, &n);
    if (!result || n <= 0) {
        if (result) KV_FREE(result);
        return false;
    }
    *out = static_cast<uint8_t*>(KV_ALLOC(size_t(n), false));
    std::memcpy(*out, result, size_t(n));
    *outLength = n;
    KV_FREE(result);
    return true;
}
}  // namespace

bool KVSessionListener::CompressState(const uint8_t* bytes, int32_t length, uint8_t** out, int32_t* outLength) {
    return Transform(bytes, length, out, outLength, true);
}
bool KVSessionListener::DecompressState(const uint8_t* bytes, int32_t length, uint8_t** out, int32_t* outLength) {
    return Transform(bytes, length, out, outLength, false);
}

bool KVSessionListener::LogState(const char*, const uint8_t* state, int32_t length) {
    KV_ASSERT(Thread_IsMain());
    SystemConsole.Output("--------------------------\n");
    if (state && length > 0) PrintStateSummary(state, length);
    SystemConsole.Output("\n");
    for (int32_t k = 0; state && k < length; ++k) {
        SystemConsole.Output("%02x ", state[k]);
        if ((k + 1) % 32 == 0) SystemConsole.Output("\n");
    }
    SystemConsole.Output("\n--------------------------\n");
    return false;
}

bool KVSessionListener::CompareStates(const uint8_t* base, int32_t baseLength, const uint8_t* rollback,
                                      int32_t rollbackLength) {
    StateDiff().Diff(base, baseLength, rollback, rollbackLength);
    return true;
}

void* KVSessionListener::AllocateBlock(int32_t size) { return KV_ALLOC(size_t(size > 0 ? size : 1), false); }
void KVSessionListener::FreeBlock(void* block) { KV_FREE(block); }
bool KVSessionListener::AdvanceFrame() { return Rollback_AdvanceFrame(); }

bool KVSessionListener::OnEvent(RollbackEvent* event) {
    KV_ASSERT(Thread_IsMain());
    RollbackState& s = g_Rollback;
    ZZObjectBase* param = NewStruct();
    RValue hold{};
    RValue_InitObject(&hold, param);
    auto word = [&]() {
        int32_t w;
        std::memcpy(&w, event->payload, sizeof w);
        return w;
    };
    bool raise = true;
    switch (event->code) {
    case ROLLBACK_EVENT_CONNECTED:
        SystemConsole.Output("Connected to player %d.\n", event->player);
        s.joined[event->player] = -1;
        param->AddRealByName("player_id", event->player);
        break;
    case ROLLBACK_EVENT_SYNCHRONISING: {
        const int32_t total = word();
        // A total of 0 has no progress to show; it reads 0%.
        if (event->value == 1)
            SystemConsole.Output("Synchronizing with player %d, progress: %d%%\n", event->player,
                                 total > 0 ? 100 / total : 0);
        param->AddRealByName("player_id", event->player);
        param->AddRealByName("count", event->value);
        param->AddRealByName("total", total);
        break;
    }
    case ROLLBACK_EVENT_SYNCHRONISED:
        SystemConsole.Output("Synchronized with player %d.\n", event->player);
        param->AddRealByName("player_id", event->player);
        break;
    case ROLLBACK_EVENT_RUNNING:
        OnRunning();
        raise = false;
        break;
    case ROLLBACK_EVENT_DISCONNECTED: {
        SystemConsole.Output("Disconnected from player %u.\n", uint32_t(event->player));
        auto it = s.joined.find(event->player);
        if (it != s.joined.end()) {
            const int32_t id = it->second;
            s.joined.erase(it);
            if (CInstance* i = id != -1 ? Instance_FindById(id) : nullptr) Instance_DestroyTarget(i, i, id, true, true);
        }
        Rollback_SetPlayerStatus(event->player, "DISCONNECTED");
        param->AddRealByName("player_id", event->player);
        break;
    }
    case ROLLBACK_EVENT_TIME_SYNC: {
        // The product in 64 bits: frames x 1000000 passes 32 bits past 2147 frames.
        const double fps = GameSpeed_GetFPS();
        const double wait = double(int64_t(event->player) * 1000000) / (fps > 0 ? fps : 30.0);
        s.wakeTime = int64_t(double(Timing_GetMicros()) + wait);
        raise = false;
        break;
    }
    case ROLLBACK_EVENT_INTERRUPTED:
        SystemConsole.Output("Connection to player %u interrupted, timeout: %d\n", uint32_t(event->player), event->value);
        Rollback_SetPlayerStatus(event->player, "INTERRUPTED");
        param->AddRealByName("player_id", event->player);
        param->AddRealByName("timeout", event->value);
        break;
    case ROLLBACK_EVENT_RESUMED:
        SystemConsole.Output("Connection to player %u resumed.\n", uint32_t(event->player));
        Rollback_SetPlayerStatus(event->player, "RESUMED");
        param->AddRealByName("player_id", event->player);
        break;
    case ROLLBACK_EVENT_GAME_FULL:
        SystemConsole.Output("Game is full!\n");
        EndedByEvent();
        break;
    case ROLLBACK_EVENT_SERVER_INFO: {
        SystemConsole.Output("Server says you are player %d of total %d players.\n", event->player, event->value);
        Random_SetSeed(s.seed);
        s.currentFrame = 0;
        if (word() >= 0) {
            s.lateJoin = true;
            s.currentFrame = word();
        }
        s.ownPlayer = event->player;
        s.playerCount = event->value;
        s.connected = true;
        if (Backend* b = TheBackend()) {
            b->SetInputDelay(s.frameDelay);
            b->SetExtraLatency(s.extraLatency);
            if (s.usePrefs && s.defaultPrefs.present)
                b->SetLocalPrefs(s.defaultPrefs.data, int32_t(s.defaultPrefs.size));
        }
        Rollback_AllocateInputs(s.playerCount);
        param->AddRealByName("player_id", event->player);
        param->AddRealByName("num_players", event->value);
        break;
    }
    case ROLLBACK_EVENT_CLIENT_REFUSED:
        SystemConsole.Output("Client version unsupported\n");
        EndedByEvent();
        break;
    case ROLLBACK_EVENT_PROTOCOL_REFUSED:
    case ROLLBACK_EVENT_GAME_ENDED: {
        // The error text is the payload's.
        const std::string text = EventText(event, offsetof(RollbackEvent, payload));
        if (event->code == ROLLBACK_EVENT_PROTOCOL_REFUSED) {
            SystemConsole.Output("Unsupported protocol version. Error: %s\n", text.c_str());
        } else {
            SystemConsole.Output("The game has ended. Error: %s\n", text.c_str());
            Rollback_SetActive(false);
        }
        Rollback_ShowNotification("%s", text.c_str());
        EndedByEvent();
        break;
    }
    case ROLLBACK_EVENT_CHAT: {
        const std::string text = EventText(event, offsetof(RollbackEvent, payload));
        if (event->value == -1) {
            SystemConsole.Output("Received chat message from player %d to everyone: \"%s\".\n", event->player,
                                 text.c_str());
            if (s.displayEvents)
                Rollback_ShowNotification("Received chat message from player %d to everyone: \"%s\".", event->player,
                                          text.c_str());
        } else {
            SystemConsole.Output("Received chat message from player %d to %d: \"%s\".\n", event->player, event->value,
                                 text.c_str());
            if (s.displayEvents)
                Rollback_ShowNotification("Received chat message from player %d to %d: \"%s\".", event->player,
                                          event->value, text.c_str());
        }
        param->AddStringByName("message", text.c_str());
        param->AddRealByName("from", event->player);
        param->AddRealByName("to", event->value);
        break;
    }
    case ROLLBACK_EVENT_PREFERENCES: {
        SystemConsole.Output("Preferences set for player %d.\n", event->player);
        PlayerPrefsRecord record;
        // A size from the event beyond the payload is cut to it.
        const int32_t size = event->value < 0 ? 0 : event->value > RollbackEvent::kPayloadBytes
                                                        ? RollbackEvent::kPayloadBytes
                                                        : event->value;
        record.size = uint32_t(size);
        record.present = true;
        std::memcpy(record.data, event->payload, size_t(size));
        RValue value{};
        Rollback_UnpackPrefs(record, &value);
        param->AddRValueByName("preferences", &value);
        RValue_Release(&value);
        param->AddRealByName("player_id", event->player);
        s.prefs[event->player] = record;
        break;
    }
    case ROLLBACK_EVENT_LATENCY_REFUSED:
        SystemConsole.Output("Latency too high, not allowed to join game.\n");
        EndedByEvent();
        break;
    case ROLLBACK_EVENT_PLAYER_JOINED:
        SystemConsole.Output("Player %d joined the game.\n", event->player);
        if (CLayer* layer = Rollback_PlayerLayer()) {
            Rollback_CreatePlayerObject(layer, event->player);
        } else {
            Error_Raise("Could not get the layer to create players. You should pass layer name to the "
                        "rollback_define_player function or create Instances layer.");
        }
        break;
    default: break;
    }
    if (raise) Rollback_RaiseEvent(kRollbackEventOther, event->code, param);
    RValue_Release(&hold);
    return true;
}

bool KVSessionListener::AvatarsReady() {
    if (g_Rollback.gameRunning) return true;
    for (const auto& [player, id] : g_Rollback.joined) {
        auto it = g_Rollback.info.find(player);
        if (it == g_Rollback.info.end()) return false;
        const CSprite* sprite = Sprite_Get(it->second.avatarSprite);
        if (!sprite || (sprite->width == 1 && sprite->height == 1)) return false;
    }
    return true;
}

}  // namespace Rollback

void Rollback_RaiseEvent(int32_t subtype, int64_t code, ZZObjectBase* param) {
    KV_ASSERT(Thread_IsMain());
    g_Rollback.lastEventCode = code;
    HoldParam(param);
    PerformEventAll(EVENT_OTHER, subtype);
}

void Rollback_ShowNotification(const char*, ...) { KV_ASSERT(Thread_IsMain()); }

void Rollback_SetActive(bool active) {
    KV_ASSERT(Thread_IsMain());
    g_ManagedObjectGuard.rollbackInUse = active;
    if (active) CollisionTree_ExcludeManaged();
    else CollisionTree_IncludeManaged();
}

void Rollback_StartSyncTest() {
    KV_ASSERT(Thread_IsMain());
    RollbackState& s = g_Rollback;
    SystemConsole.Output("Starting in local synctest mode, all events will fire twice.\n");
    if (s.displayEvents) Rollback_ShowNotification("Starting in local synctest mode, all events will fire twice.");
    s.session = std::make_unique<RollbackSession>();
    s.session->backend = std::make_unique<SyncTestBackend>(&g_listener, "", s.playerCount, g_Input.inputSize,
                                                          s.manualStart, s.usePrefs);
    s.session->backend->SetRandomInputs(s.randomInput);
    Run_SetFrameOverride(Rollback_FrameOverride);
    Run_SetDeferDestroy(true);
    s.ownPlayer = 0;
    AddPlayers(s.session->backend.get());
}

void Rollback_StartSinglePlayer() {
    KV_ASSERT(Thread_IsMain());
    RollbackState& s = g_Rollback;
    SystemConsole.Output("Starting in single player mode.\n");
    if (s.displayEvents) Rollback_ShowNotification("Starting in single player mode.");
    s.session = std::make_unique<RollbackSession>();
    s.session->backend = std::make_unique<SinglePlayerBackend>(&g_listener, s.manualStart, s.usePrefs);
    Run_SetFrameOverride(Rollback_FrameOverride);
    s.ownPlayer = 0;
    Rollback_AddPlayerInfo(0, false);
    int32_t handle = 0;
    s.session->backend->AddPlayer({0, 1}, &handle);
    if (s.defaultPrefs.present &&
        s.session->backend->SetLocalPrefs(s.defaultPrefs.data, int32_t(s.defaultPrefs.size)) != 0)
        Error_Raise("rollback_create_game failed to set the default player preferences.");
}

void Rollback_EndSession() {
    KV_ASSERT(Thread_IsMain());
    g_Rollback.sessionEnded = true;
    g_Rollback.gameRunning = false;
}

void Rollback_CheckStaleReferences() {
    KV_ASSERT(Thread_IsMain());
    const std::vector<CInstance*> live = SelectManagedInstances();
    StaleRefChecker checker(live);
    for (CInstance* i : live)
        if (i->flags & INSTANCE_FLAG_PERSISTENT) checker.CheckInstance(i);
}

bool Rollback_AdvanceFrame() {
    KV_ASSERT(Thread_IsMain());
    RollbackState& s = g_Rollback;
    Backend* backend = TheBackend();
    if (!backend) return false;
    int32_t flags = 0;
    if (backend->GatherInputs(g_Input.synced.data(), int32_t(g_Input.synced.size()), &flags) != 0) return false;
    Rollback_ApplySyncedInputs();
    Run_Update();
    if (s.sessionEnded) return false;
    if (RoomChangeCode != kRoomChange_None) {
        if (backend->MarkSyncFrame(true) != 0) {
            SystemConsole.Output("Failed sync_on_frame: %ld, skip changing rooms to %d and rerun the frame.\n",
                                 long(s.currentFrame), RoomChangeCode);
            RoomChangeCode = kRoomChange_None;
            return false;
        }
        SystemConsole.Output("Success sync_on_frame: %ld, change room to %d.\n", long(s.currentFrame), RoomChangeCode);
    }
    ++s.currentFrame;
    Run_SetRollbackFrame(s.currentFrame);
    Run_SetConfirmedFrame(backend->ConfirmedFrame());
    if (RoomChangeCode != kRoomChange_None) {
        if (Run_HandleRoomChange()) return false;
        Rollback_CheckStaleReferences();
        Rollback_CreatePlayerObjects();
        RaiseStart(false);
    }
    // The backend may be gone once its frame is done: nothing after this uses it.
    backend->FrameDone();
    return true;
}

void Rollback_FrameOverride(bool*) {
    KV_ASSERT(Thread_IsMain());
    RollbackState& s = g_Rollback;
    if (s.sessionEnded) {
        Rollback_ResetSession();
        return;
    }
    if (!s.session) return;
    bool drawOnly = false;
    {
        SimulationRandom simulation;
        Run_StageCollectorMark();
        if (Backend* b = TheBackend()) {
            b->Poll();
            b->FillStats(s.session->stats);
        }
        if (s.wakeTime > 0) {
            if (Timing_GetMicros() < s.wakeTime) {
                Run_StageCollect();
                return;
            }
            s.wakeTime = 0;
        }
        Run_StageInput();
        if (!s.gameRunning) {
            ManagedLock lock("Managed object can't be changed before the game has started");
            Run_Update();
        } else {
            if (!s.startEventSent) {
                s.startEventSent = true;
                RaiseStart(true);
                if (RoomChangeCode != kRoomChange_None) drawOnly = true;
            }
            if (!drawOnly && s.playerObjectsPending) {
                s.playerObjectsPending = false;
                Rollback_CheckStaleReferences();
                if (!s.lateJoin) Rollback_CreatePlayerObjects();
            }
            if (!drawOnly) {
                if (s.ownPlayer == -1) {
                    Rollback_AdvanceFrame();
                } else {
                    const std::vector<uint8_t>& local = Rollback_CaptureLocalInput();
                    Backend* b = TheBackend();
                    if (b && b->PushLocalInput(s.ownPlayer, local.data(), int32_t(local.size())) == 0)
                        Rollback_AdvanceFrame();
                }
            }
        }
    }
    {
        ManagedLock lock("Managed object can't be changed during the draw event");
        Run_StageDraw();
    }
    SimulationRandom simulation;
    Run_StageCollect();
}

void Rollback_ResetSession() {
    KV_ASSERT(Thread_IsMain());
    RollbackState& s = g_Rollback;
    SystemConsole.Output("Resetting the game state\n");
    s.session.reset();
    Rollback::Listener()->FreeSaveBuffer();
    s.playerObjectsPending = true;
    s.startEventSent = false;
    s.createOrJoinCalled = false;
    s.sessionEnded = false;
    s.connected = false;
    s.gameRunning = false;
    s.lateJoin = false;
    s.playerCount = 0;
    s.joined.clear();
    s.info.clear();
    s.ownPlayer = -1;
    s.seed = 0;
    s.kind = ROLLBACK_KIND_NONE;
    s.currentFrame = 0;
    s.lastEventCode = 0;
    HoldParam(nullptr);
    s.usePrefs = false;
    s.defaultPrefs = PlayerPrefsRecord();
    s.prefs.clear();
    Run_SetFrameOverride(nullptr);
    Run_SetDeferDestroy(false);
    Rollback_FreeInputs();
}

void Rollback_ResetAll() {
    KV_ASSERT(Thread_IsMain());
    g_Rollback.session.reset();
    RValue_Release(&g_Rollback.lastEventParam);
    g_Rollback = RollbackState();
    GCRootProxy_LetGo(&g_proxy);
    Rollback_ResetInputs();
}

// ---- players ----

void Rollback_AddPlayerInfo(int32_t player, bool guest) {
    KV_ASSERT(Thread_IsMain());
    PlayerInfo& info = g_Rollback.info[player];
    info.name = "player " + std::to_string(player);
    info.avatarUrl.clear();
    info.status = "JOINED";
    info.guest = guest;
    info.userId.clear();
    info.avatarSprite = Sprite_CreateNew(nullptr);
    Sprite_MakeCircleImage(info.avatarSprite);
}

void Rollback_SetPlayerStatus(int32_t player, const char* status) {
    KV_ASSERT(Thread_IsMain());
    auto it = g_Rollback.info.find(player);
    if (it != g_Rollback.info.end()) it->second.status = status;
}

CLayer* Rollback_PlayerLayer() {
    KV_ASSERT(Thread_IsMain());
    CRoom* room = Room_Current();
    if (!room) return nullptr;
    const char* name = g_Rollback.playerLayer.empty() ? "Instances" : g_Rollback.playerLayer.c_str();
    return LayerManager_GetLayerByName(room, name);
}

void Rollback_CreatePlayerObjects() {
    KV_ASSERT(Thread_IsMain());
    SystemConsole.Output("Creating %d player objects in room.\n", int32_t(g_Rollback.joined.size()));
    CLayer* layer = Rollback_PlayerLayer();
    if (!layer) {
        Error_Raise("Could not get the layer to create players. You should pass layer name to the "
                    "rollback_define_player function or create Instances layer.");
        return;
    }
    std::vector<int32_t> players;
    for (const auto& [player, id] : g_Rollback.joined) players.push_back(player);
    for (int32_t player : players) Rollback_CreatePlayerObject(layer, player);
}

void Rollback_CreatePlayerObject(CLayer* layer, int32_t n) {
    KV_ASSERT(Thread_IsMain());
    RollbackState& s = g_Rollback;
    SystemConsole.Output("Creating player object for player %d.\n", n);
    if (s.playerObject == -1) {
        SystemConsole.Output(
            "If player objects are created manually, make sure they are managed or multiplayer may not work correctly.\n");
        return;
    }
    if (!Object_Exists(s.playerObject)) {
        SystemConsole.Output("Could not find the provided player object: %d.\n", s.playerObject);
        return;
    }
    CRoom* room = Room_Current();
    CInstance* instance = room ? room->CreateInstanceOnLayer(0, 0, layer, s.playerObject) : nullptr;
    if (!instance) return;
    if (!(instance->flags & INSTANCE_FLAG_MANAGED)) Error_Raise("Player objects must be managed when running multiplayer games.");
    s.joined[n] = instance->id;
    auto info = s.info.find(n);
    if (info != s.info.end()) {
        instance->AddStringByName("player_name", info->second.name.c_str());
    } else if (s.playerCount == 1 || s.kind == ROLLBACK_KIND_SYNC_TEST) {
        instance->AddStringByName("player_name", ("local player " + std::to_string(n)).c_str());
    } else {
        Error_Raise("Failed to get user info for player_id %d.", n);
    }
    instance->AddRealByName("player_id", n);
    instance->AddBoolByName("player_local", n == s.ownPlayer);
    const PlayerInfo none;
    const PlayerInfo& p = info != s.info.end() ? info->second : none;
    instance->AddStringByName("player_avatar_url", p.avatarUrl.c_str());
    instance->AddRealByName("player_avatar_sprite", p.avatarSprite);
    instance->AddStringByName("player_type", p.guest ? "Guest" : "User");
    instance->AddStringByName("player_user_id", p.userId.c_str());
    RValue prefs{};
    prefs.kind = KIND_UNDEFINED;
    auto entry = s.prefs.find(n);
    if (entry != s.prefs.end()) Rollback_UnpackPrefs(entry->second, &prefs);
    instance->AddRValueByName("player_prefs", &prefs);
    RValue_Release(&prefs);
    PerformEvent(instance, instance, instance->object_index, EVENT_PRECREATE, 0);
    instance->flags |= INSTANCE_FLAG_CREATED;
    PerformEvent(instance, instance, instance->object_index, EVENT_CREATE, 0);
}

ZZObjectBase* Rollback_MakePlayerInfoStruct(int32_t n) {
    KV_ASSERT(Thread_IsMain());
    RollbackState& s = g_Rollback;
    ZZObjectBase* result = NewStruct();
    if (n < 0 || n >= s.playerCount) {
        Error_Raise("Info player_id %d is out of range.", n);
        return result;
    }
    auto info = s.info.find(n);
    if (info == s.info.end()) {
        if (s.playerCount == 1 || s.kind == ROLLBACK_KIND_SYNC_TEST)
            result->AddStringByName("player_name", ("local player " + std::to_string(n)).c_str());
        else Error_Raise("Failed to get user info for player_id %d.", n);
        return result;
    }
    const PlayerInfo& p = info->second;
    result->AddStringByName("player_name", p.name.c_str());
    result->AddStringByName("player_avatar_url", p.avatarUrl.c_str());
    result->AddRealByName("player_avatar_sprite", p.avatarSprite);
    result->AddStringByName("player_type", p.guest ? "Guest" : "User");
    result->AddStringByName("player_user_id", p.userId.c_str());
    return result;
}

// ---- preferences ----

bool Rollback_PackPrefs(const RValue* value, PlayerPrefsRecord* record) {
    KV_ASSERT(Thread_IsMain());
    *record = PlayerPrefsRecord();
    Buffer_Standard buffer(128, BUFFER_GROW, 1);
    StateSerializer writer({});
    writer.WriteValue(&buffer, nullptr, value);
    // The record holds 800 bytes: a longer value would overrun it.
    if (buffer.position > uint32_t(PlayerPrefsRecord::kDataBytes)) {
        Error_Raise("Player preferences take %u bytes written, more than the %d a player's preferences can hold.",
                    buffer.position, PlayerPrefsRecord::kDataBytes);
        return false;
    }
    record->present = true;
    record->size = buffer.position;
    std::memcpy(record->data, buffer.data, buffer.position);
    return true;
}

void Rollback_UnpackPrefs(const PlayerPrefsRecord& record, RValue* out) {
    KV_ASSERT(Thread_IsMain());
    std::vector<uint8_t> copy(record.data, record.data + (record.size > 800 ? 800 : record.size));
    Buffer_Standard buffer(copy.data(), uint32_t(copy.size()), BUFFER_FIXED, 1, false);
    buffer.position = 0;
    StateDeserializer reader({});
    RValue_Release(out);
    out->kind = KIND_UNDEFINED;
    if (!reader.ReadValue(&buffer, nullptr, nullptr, out)) {
        RValue_Release(out);
        out->kind = KIND_UNDEFINED;
    }
}
