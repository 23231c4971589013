#include "runner/run/saved_game.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/error_capture.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/args.h"
#include "runner/code/global_vars.h"
#include "runner/core/buffer.h"
#include "runner/data/game_header.h"
#include "runner/gfx/camera.h"
#include "runner/input/virtual_keys.h"
#include "runner/io/buffer_table.h"
#include "runner/io/file_sandbox.h"
#include "runner/room/room.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/room_change.h"
#include "runner/run/run_state.h"
#include "runner/world/instance.h"
#include "runner/world/collision_tree.h"
#include "runner/room/layer_manager.h"

namespace {

// The queued snapshot: a buffer id, and whether Game_Load made it (else it is
// a script's, held by its reference count until applied).
struct Queue {
    int32_t id = -1;
    bool ours = false;
};
Queue g_queue;

bool PutS32(IBuffer* b, int32_t v) { return b->WriteValueBytes(&v, 4) == BUFFER_OK; }
bool PutF64(IBuffer* b, double v) { return b->WriteValueBytes(&v, 8) == BUFFER_OK; }
bool PutText(IBuffer* b, const std::string& t) { return b->WriteString(t.c_str()) == BUFFER_OK; }
bool GetS32(IBuffer* b, int32_t* v) { return b->ReadValueBytes(v, 4) == BUFFER_OK; }
bool GetF64(IBuffer* b, double* v) { return b->ReadValueBytes(v, 8) == BUFFER_OK; }
bool GetText(IBuffer* b, std::string* t) {
    char* text = b->ReadString();
    if (!text) return false;
    *t = text;
    KV_FREE(text);
    return true;
}

struct Header {
    int32_t gameId = 0, room = -1, roomChange = -1, cursorFrame = 0;
    int32_t drawEvents = 1;
    ScoreDisplayState display;
};

bool WriteHeader(IBuffer* b) {
    const ScoreDisplayState d = BuiltinVarGlobal_GetDisplayState();
    return PutS32(b, kSavedGameFormat) && PutS32(b, g_GameHeader.gameId) && PutS32(b, Room_CurrentIndex()) &&
           PutS32(b, RoomChangeCode) && PutS32(b, d.transitionKind) && PutS32(b, d.score) &&
           PutS32(b, d.showScore ? 1 : 0) && PutS32(b, d.showScoreAssigned ? 1 : 0) && PutText(b, d.captionScore) &&
           PutS32(b, d.lives) && PutS32(b, d.showLives ? 1 : 0) && PutText(b, d.captionLives) &&
           PutF64(b, d.health) && PutS32(b, d.showHealth ? 1 : 0) && PutText(b, d.captionHealth) &&
           PutS32(b, d.cursorSprite) && PutS32(b, 0) && PutS32(b, g_DrawEventsEnabled ? 1 : 0);
}

// Null when the header is ours, else why not.
const char* ReadHeader(IBuffer* b, Header* h) {
    int32_t format = 0;
    if (!GetS32(b, &format) || format != kSavedGameFormat) return "it is not a saved game of this runner";
    int32_t showScore, assigned, showLives, showHealth;
    ScoreDisplayState& d = h->display;
    if (!(GetS32(b, &h->gameId) && GetS32(b, &h->room) && GetS32(b, &h->roomChange) && GetS32(b, &d.transitionKind) &&
          GetS32(b, &d.score) && GetS32(b, &showScore) && GetS32(b, &assigned) && GetText(b, &d.captionScore) &&
          GetS32(b, &d.lives) && GetS32(b, &showLives) && GetText(b, &d.captionLives) && GetF64(b, &d.health) &&
          GetS32(b, &showHealth) && GetText(b, &d.captionHealth) && GetS32(b, &d.cursorSprite) &&
          GetS32(b, &h->cursorFrame) && GetS32(b, &h->drawEvents)))
        return "its header is cut short";
    d.showScore = showScore != 0;
    d.showScoreAssigned = assigned != 0;
    d.showLives = showLives != 0;
    d.showHealth = showHealth != 0;
    // A pending change is "none", a code of the frame loop's, or a room that exists.
    const int32_t c = h->roomChange;
    if (c == kRoomChange_None || (c < 0 && c >= -400 && c % 100 == 0) || (c >= 0 && c < Room_Number())) return nullptr;
    return "its header names no room change of this game";
}

void ApplyHeader(const Header& h) {
    g_GameHeader.gameId = h.gameId;
    RoomChangeCode = h.roomChange;
    BuiltinVarGlobal_SetDisplayState(h.display);
    g_DrawEventsEnabled = h.drawEvents != 0;
}

bool WriteRooms(IBuffer* b) {
    const int32_t n = Room_Number();
    if (!PutS32(b, n) || !PutS32(b, g_InstanceIdCounter) || !PutS32(b, g_GameHeader.lastTileId)) return false;
    for (int32_t i = 0; i < n; ++i) {
        CRoom* live = Room_GetLive(i, false);
        if (!PutS32(b, live ? 1 : 0)) return false;
        if (live && !live->SaveToBuffer(b)) return false;
    }
    return true;
}

// The rooms of a snapshot, read into new room objects the live game does not see yet.
struct StagedRooms {
    std::vector<CRoom*> rooms;
    int32_t idCounter = 0, tileCounter = 0;
    ~StagedRooms() {
        for (CRoom* r : rooms) delete r;
    }
};

bool RoomsRefused(const char* why) {
    Error_Raise("Unable to load saved rooms: %s", why);
    return false;
}

// Its refusals are raised like those of the other sections' readers.
bool StageRooms(IBuffer* b, StagedRooms* staged) {
    int32_t n = 0;
    if (!GetS32(b, &n) || !GetS32(b, &staged->idCounter) || !GetS32(b, &staged->tileCounter))
        return RoomsRefused("the section is truncated");
    // Only a snapshot of this game's room table is ours.
    if (n != Room_Number()) return RoomsRefused("another number of rooms");
    if (staged->idCounter < 0) return RoomsRefused("bad instance id counter");
    staged->rooms.assign(size_t(n), nullptr);
    for (int32_t i = 0; i < n; ++i) {
        int32_t flag = 0;
        if (!GetS32(b, &flag)) return RoomsRefused("the section is truncated");
        if (flag != 0 && flag != 1) return RoomsRefused("bad room flag");
        if (!flag) continue;
        auto* room = new CRoom();
        staged->rooms[size_t(i)] = room;
        if (const CRoom* definition = Room_Find(i)) {
            Room_SetText(&room->name, definition->name);
            room->creationCode = definition->creationCode;
            room->record = definition->record;
            room->recordVersion = definition->recordVersion;
            room->clearWithWindowColour = definition->clearWithWindowColour;
            room->clearDisplayBuffer = definition->clearDisplayBuffer;
        }
        room->index = i;
        if (!room->LoadFromBuffer(b, false)) return false;
    }
    return true;
}

void ApplyRooms(StagedRooms* staged, int32_t currentIndex) {
    if (CRoom* current = Room_Current()) {
        Run_CollectCarriedInstances(false);
        LayerManager_DetachUILayers(current);
        LayerManager_RoomEnd(current);
        CollisionTree_Reset();
    }
    Room_SetCurrent(nullptr, -1);
    g_InstanceIdCounter = staged->idCounter;
    g_GameHeader.lastTileId = staged->tileCounter;
    for (int32_t i = 0; i < int32_t(staged->rooms.size()); ++i) {
        if (CRoom* old = Room_GetLive(i, false)) {
            // Its cameras were replaced with the camera table.
            for (RoomView& v : old->views) v.cameraId = -1;
            Room_DeleteLive(i);
        }
        if (Room_SetLive(i, staged->rooms[size_t(i)])) staged->rooms[size_t(i)] = nullptr;
    }
    Run_EnterLoadedRoom(Room_GetLive(currentIndex, false), currentIndex);
}

void Warn(const char* format, const char* text) { GameConsole.Output(format, text); }

// The queued buffer's hold let go and the queue emptied.
void Dequeue() {
    if (g_queue.id >= 0) {
        if (g_queue.ours) {
            Buffer_Free(g_queue.id);
        } else if (IBuffer* b = Buffer_Get(g_queue.id)) {
            --b->refCount;
        }
    }
    g_queue = Queue();
}

// A snapshot is read whole before the game changes. What is wrong with it is
// refused with one line and the game goes on: the load runs in the frame
// body, where no script could catch an error.
bool ApplySnapshot(IBuffer* b, bool fromScript) {
    b->Seek(0, 0);
    Header header;
    StagedRooms staged;
    uint32_t variables = 0, cameras = 0, keys = 0;
    {
        ErrorRaiseCapture refusal;
        const char* why = ReadHeader(b, &header);
        if (!why) {
            variables = b->position;
            const bool whole = Variable_CheckTables(b) && (cameras = b->position, g_CameraManager.CheckState(b)) &&
                               StageRooms(b, &staged) && (keys = b->position, VirtualKey_Check(b));
            if (!whole) why = refusal.Raised() ? refusal.Text() : "it is cut short or damaged";
        }
        if (why) {
            GameConsole.Output("WARNING: Game load failed, the saved game was refused (nothing changed): %s\n", why);
            return false;
        }
    }

    // Whole: now the live game changes.
    ApplyHeader(header);
    b->position = variables;
    {
        // Another number of globals than the game has now is said and the
        // load goes on.
        ErrorRaiseCapture mismatch;
        Variable_ReadTables(b, fromScript);
        if (mismatch.Raised()) GameConsole.Output("WARNING: Game load: %s\n", mismatch.Text());
    }
    b->position = cameras;
    g_CameraManager.LoadState(b);
    ApplyRooms(&staged, header.room);
    b->position = keys;
    VirtualKey_Load(b);
    return true;
}

// ---- builtins ------------------------------------------------------------------------------------

void F_GameSave(RValue&, CInstance*, CInstance*, int, RValue* args) { Game_Save(ZZGS(args, 0)); }
void F_GameLoad(RValue&, CInstance*, CInstance*, int, RValue* args) { Game_Load(ZZGS(args, 0)); }
void F_GameSaveBuffer(RValue&, CInstance*, CInstance*, int, RValue* args) { Game_SaveToBuffer(ZZGI32(args, 0)); }
void F_GameLoadBuffer(RValue&, CInstance*, CInstance*, int, RValue* args) { Game_LoadBuffer(ZZGI32(args, 0)); }

constexpr BuiltinFunctionEntry kSavedGameBuiltins[] = {
    {"game_load", F_GameLoad, 1},
    {"game_save", F_GameSave, 1},
    {"game_save_buffer", F_GameSaveBuffer, 1},
    {"game_load_buffer", F_GameLoadBuffer, 1},
};

}  // namespace

bool Game_WriteSnapshot(IBuffer* b) {
    KV_ASSERT(Thread_IsMain());
    return WriteHeader(b) && Variable_WriteTables(b) && (g_CameraManager.SaveState(b), true) && WriteRooms(b) &&
           (VirtualKey_Save(b), true);
}

bool Game_Save(const char* name) {
    KV_ASSERT(Thread_IsMain());
    Buffer_Standard buffer(131072, BUFFER_GROW, 1);
    if (!Game_WriteSnapshot(&buffer)) return false;
    return LoadSave_WriteFile(name, buffer.data, buffer.position);
}

bool Game_SaveToBuffer(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    IBuffer* b = Buffer_Get(id);
    return b && Game_WriteSnapshot(b);
}

void Game_Load(const char* name) {
    KV_ASSERT(Thread_IsMain());
    if (!name) {
        GameConsole.Output("WARNING: Game load failed, null filename passed\n");
        return;
    }
    uint32_t size = 0;
    char* bytes = nullptr;
    std::string path;
    if (LoadSave_SaveFileExists(name)) {
        LoadSave_GetSavePath(name, &path);
        bytes = LoadSave_ReadFile(name, kSandboxMaxFileSize, &size);
    } else if (LoadSave_BundleFileExists(name)) {
        LoadSave_GetBundlePath(name, &path);
        bytes = LoadSave_ReadBundleFile(name, &size);
    }
    if (!bytes) {
        Warn("WARNING: Game load failed, %s not found\n", path.c_str());
        return;
    }
    if (g_queue.id >= 0 && g_queue.ours) {
        GameConsole.Output("WARNING: Load game being ignored due to load game already queued\n");
        KV_FREE(bytes);
        return;
    }
    const int32_t id = Buffer_CreateFromMemory(bytes, int32_t(size), true, BUFFER_GROW, 1);
    if (id < 0 || !Buffer_Get(id)) {
        GameConsole.Output("WARNING: No buffer available for %d\n", id);
        return;
    }
    Buffer_Get(id)->position = 0;
    Dequeue();  // a queued script buffer is replaced
    g_queue = {id, true};
}

bool Game_LoadBuffer(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    if (g_queue.id >= 0 && g_queue.ours) {
        GameConsole.Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    IBuffer* b = Buffer_Get(id);
    if (!b) {
        GameConsole.Output("WARNING: No buffer available for %d\n", id);
        return false;
    }
    Dequeue();
    ++b->refCount;
    g_queue = {id, false};
    return true;
}

bool Game_ApplyQueuedLoad() {
    KV_ASSERT(Thread_IsMain());
    if (g_queue.id < 0) return false;
    const Queue taken = g_queue;
    IBuffer* b = Buffer_Get(taken.id);
    bool applied = false;
    if (b) {
        struct Release {
            ~Release() { Dequeue(); }
        } release;
        applied = ApplySnapshot(b, !taken.ours);
    } else {
        g_queue = Queue();
    }
    return applied;
}

void Game_ResetQueue() {
    KV_ASSERT(Thread_IsMain());
    Dequeue();
}

std::span<const BuiltinFunctionEntry> SavedGameFunctions_Builtins() { return kSavedGameBuiltins; }
