// The rollback session: while one exists its frame body replaces the
// runner's, every simulated frame is driven by the inputs a backend gathers,
// and the backend saves, loads and compares the managed part of the game
// state through the session's listener. Also the players: their records,
// their preferences, the events through which scripts see the session (Other
// 77 rollback start, 78 rollback event) and one managed player object per
// player, made with its player's data in its variables before its Create
// event.
//
// Sessions of two kinds can start here: single player and sync test (an
// online session is refused). The session ends one frame after it is left or
// a backend ends it: that frame only resets it.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "runner/base/random.h"
#include "runner/core/buffer.h"
#include "runner/core/value.h"
#include "runner/rollback/rollback_backend.h"

class CLayer;
class ZZObjectBase;

enum : int32_t {
    ROLLBACK_KIND_SINGLE = 0,
    ROLLBACK_KIND_SYNC_TEST = 1,
    ROLLBACK_KIND_ONLINE = 2,
    ROLLBACK_KIND_NONE = 3,
};
// The Other events of the session.
constexpr int32_t kRollbackEventStart = 77;
constexpr int32_t kRollbackEventOther = 78;

// One preference value in written form.
struct PlayerPrefsRecord {
    static constexpr int32_t kDataBytes = 800;
    uint32_t size = 0;
    bool present = false;
    uint8_t data[kDataBytes] = {};
};

struct PlayerInfo {
    std::string name;
    std::string avatarUrl;
    int32_t avatarSprite = -1;
    std::string status;
    bool guest = false;
    std::string userId;
};

// The one session record: its backend and the statistics it fills (words
// 12 and 13: the instance section's bytes and instance count of the latest
// saved frame).
struct RollbackSession {
    std::unique_ptr<Backend> backend;
    int32_t stats[16] = {};
};

struct RollbackState {
    std::unique_ptr<RollbackSession> session;
    int32_t kind = ROLLBACK_KIND_NONE;
    int32_t playerCount = 0;
    int32_t ownPlayer = -1;
    int64_t currentFrame = 0;
    uint32_t seed = 0;
    bool playerObjectsPending = true;
    bool startEventSent = false;
    bool createOrJoinCalled = false;
    bool sessionEnded = false;
    bool connected = false;
    bool gameRunning = false;
    bool lateJoin = false;
    int64_t wakeTime = 0;
    RandomState simRandom = {};
    int64_t lastEventCode = 0;
    RValue lastEventParam = {};  // unset, or a struct held for the collector

    // The scripts' configuration; kept across sessions but where the reset
    // says otherwise.
    int32_t playerObject = -1;
    std::string playerLayer;  // empty: "Instances"
    int32_t frameDelay = -1;
    int32_t extraLatency = 0;
    bool manualStart = false;
    bool lateJoinAllowed = false;
    bool usePrefs = false;
    PlayerPrefsRecord defaultPrefs;
    bool randomInput = true;
    bool displayEvents = true;

    std::map<int32_t, int32_t> joined;  // player -> its object's instance id, -1 while none
    std::map<int32_t, PlayerInfo> info;
    std::map<int32_t, PlayerPrefsRecord> prefs;
};
extern RollbackState g_Rollback;

// The session's listener: the callbacks a backend saves, loads, logs and
// compares states through, simulates a frame with and reports events to.
namespace Rollback {
class KVSessionListener final : public SessionListener {
public:
    bool SaveState(uint8_t** state, int32_t* length, int32_t** ids, int32_t* idsLength) override;
    bool CompressState(const uint8_t* bytes, int32_t length, uint8_t** out, int32_t* outLength) override;
    bool LoadState(const uint8_t* state, int32_t length, const int32_t* ids, int32_t idsLength) override;
    bool DecompressState(const uint8_t* bytes, int32_t length, uint8_t** out, int32_t* outLength) override;
    bool LogState(const char* label, const uint8_t* state, int32_t length) override;
    bool CompareStates(const uint8_t* base, int32_t baseLength, const uint8_t* rollback,
                       int32_t rollbackLength) override;
    void* AllocateBlock(int32_t size) override;
    void FreeBlock(void* block) override;
    bool AdvanceFrame() override;
    bool OnEvent(RollbackEvent* event) override;
    bool AvatarsReady() override;
    // The buffer saves write into, kept from one save to the next (and freed
    // by the session's reset) so that a frame is written into room already
    // grown; each save copies out what it wrote.
    void FreeSaveBuffer();

private:
    std::unique_ptr<Buffer_Standard> saveBuffer_;
};
KVSessionListener* Listener();
}  // namespace Rollback

// Starts a session of the kind chosen (sync test or single player) with the
// configuration set; the frame override is installed.
void Rollback_StartSyncTest();
void Rollback_StartSinglePlayer();
// The hook for on-screen notices; it shows nothing.
void Rollback_ShowNotification(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The session ends at the next frame.
void Rollback_EndSession();
// The frame body while a session exists.
void Rollback_FrameOverride(bool* rollback);
// Simulates one frame; false when nothing was simulated or the game ended.
bool Rollback_AdvanceFrame();
void Rollback_CheckStaleReferences();
// The reset at the end of a session (also what the next session starts from).
void Rollback_ResetSession();
// Everything back to the start of the process, configuration too (tests).
void Rollback_ResetAll();

// The rollback-active flag: managed instances leave the collision trees
// while it is set.
void Rollback_SetActive(bool active);

// The players.
void Rollback_AddPlayerInfo(int32_t player, bool guest);
void Rollback_SetPlayerStatus(int32_t player, const char* status);
void Rollback_CreatePlayerObjects();
void Rollback_CreatePlayerObject(CLayer* layer, int32_t player);
// The layer player objects are made on, or null.
CLayer* Rollback_PlayerLayer();
// rollback_get_info's struct.
ZZObjectBase* Rollback_MakePlayerInfoStruct(int32_t player);

// A preference value written into a record; false (the record not present)
// when its written form does not fit 800 bytes.
bool Rollback_PackPrefs(const RValue* value, PlayerPrefsRecord* record);
// The value a record holds (undefined when it cannot be read).
void Rollback_UnpackPrefs(const PlayerPrefsRecord& record, RValue* out);

// Sets the last event and performs the rollback start event (77) or the
// rollback event (78) on every instance of the room.
void Rollback_RaiseEvent(int32_t subtype, int64_t code, ZZObjectBase* param);
