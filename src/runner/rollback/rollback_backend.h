// The engines behind a rollback session: a backend registers the players,
// takes this machine's input each frame, hands the inputs of all players to
// the frame being simulated, saves the state after each frame and reports
// through the session listener (events of RollbackEvent).
//
// SinglePlayerBackend passes one player's input through. SyncTestBackend
// simulates every frame a second time from the state saved before it and
// compares the checksums of both results, so a game whose simulation is not
// deterministic is caught at the frame where it diverges: the two states are
// dumped and compared on the debug console and one line goes to standard
// error; with a debugger attached it is stopped there, otherwise the session
// goes on.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "runner/rollback/sync.h"

// Answers of the backend operations.
enum : int32_t {
    ROLLBACK_OK = 0,
    ROLLBACK_NO_BACKEND = 1,
    ROLLBACK_PLAYER_OUT_OF_RANGE = 3,
    ROLLBACK_UNSUPPORTED = 5,
    ROLLBACK_NOT_RUNNING = 6,
    ROLLBACK_NOT_ALLOWED = 11,
    ROLLBACK_PREFS_TOO_LONG = 14,
};

// What a backend reports; zeroed before it is filled.
struct RollbackEvent {
    static constexpr int32_t kPayloadBytes = 800;
    int32_t code;
    int32_t player;  // for 1005: frames to wait
    int32_t value;
    uint8_t payload[kPayloadBytes];
};
enum : int32_t {
    ROLLBACK_EVENT_CONNECTED = 1000,
    ROLLBACK_EVENT_SYNCHRONISING = 1001,
    ROLLBACK_EVENT_SYNCHRONISED = 1002,
    ROLLBACK_EVENT_RUNNING = 1003,
    ROLLBACK_EVENT_DISCONNECTED = 1004,
    ROLLBACK_EVENT_TIME_SYNC = 1005,
    ROLLBACK_EVENT_INTERRUPTED = 1006,
    ROLLBACK_EVENT_RESUMED = 1007,
    ROLLBACK_EVENT_GAME_FULL = 1008,
    ROLLBACK_EVENT_SERVER_INFO = 1009,
    ROLLBACK_EVENT_CLIENT_REFUSED = 1010,
    ROLLBACK_EVENT_PROTOCOL_REFUSED = 1011,
    ROLLBACK_EVENT_GAME_ENDED = 1012,
    ROLLBACK_EVENT_CHAT = 1013,
    ROLLBACK_EVENT_PREFERENCES = 1014,
    ROLLBACK_EVENT_LATENCY_REFUSED = 1015,
    ROLLBACK_EVENT_PLAYER_JOINED = 1016,
};

// type 0 local, 1 remote; players count from 1.
struct RollbackPlayer {
    int32_t type;
    int32_t number;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual int32_t Poll() { return ROLLBACK_OK; }
    virtual int32_t AddPlayer(RollbackPlayer player, int32_t* handle) = 0;
    virtual int32_t PushLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) = 0;
    virtual int32_t GatherInputs(uint8_t* out, int32_t size, int32_t* disconnectFlags) = 0;
    virtual int32_t FrameDone() { return ROLLBACK_OK; }
    virtual int32_t SetInputDelay(int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SetRandomInputs(bool) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t MarkSyncFrame(bool) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t RequestStart() { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SendChat(const char*, int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SetPrefsFor(const uint8_t*, int32_t, int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SetLocalPrefs(const uint8_t*, int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SetExtraLatency(int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t ConfirmedFrame() { return -1; }
    virtual void FillStats(int32_t* /*stats16*/) {}
};

// What both backends of this program share: the start conditions, chat and
// preferences.
class LocalBackend : public Backend {
public:
    LocalBackend(SessionListener* listener, bool manualStart, bool usePrefs)
        : listener_(listener), manualStart_(manualStart), usePrefs_(usePrefs) {}
    int32_t Poll() override;
    int32_t RequestStart() override;
    int32_t SendChat(const char* text, int32_t value) override;
    int32_t SetLocalPrefs(const uint8_t* bytes, int32_t size) override;
    bool running() const { return running_; }

protected:
    int32_t Prefs(const uint8_t* bytes, int32_t size, int32_t player);
    void Emit(int32_t code, int32_t player, int32_t value, const void* payload, int32_t payloadSize);

    SessionListener* listener_;
    bool running_ = false;
    bool manualStart_;
    bool usePrefs_;
    bool prefsSet_ = false;
    bool startRequested_ = false;
};

class SinglePlayerBackend : public LocalBackend {
public:
    SinglePlayerBackend(SessionListener* listener, bool manualStart, bool usePrefs)
        : LocalBackend(listener, manualStart, usePrefs) {}
    int32_t AddPlayer(RollbackPlayer player, int32_t* handle) override;
    int32_t PushLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    int32_t GatherInputs(uint8_t* out, int32_t size, int32_t* disconnectFlags) override;
    int32_t FrameDone() override;
    int32_t MarkSyncFrame(bool) override { return ROLLBACK_OK; }
    int32_t ConfirmedFrame() override { return frame_; }

private:
    int32_t frame_ = -1;
    uint8_t input_[GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS] = {};
};

class SyncTestBackend : public LocalBackend {
public:
    SyncTestBackend(SessionListener* listener, const char* gameName, int32_t players, int32_t inputSize,
                    bool manualStart, bool usePrefs);
    ~SyncTestBackend() override;
    SyncTestBackend(const SyncTestBackend&) = delete;
    SyncTestBackend& operator=(const SyncTestBackend&) = delete;

    int32_t AddPlayer(RollbackPlayer player, int32_t* handle) override;
    int32_t PushLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    int32_t GatherInputs(uint8_t* out, int32_t size, int32_t* disconnectFlags) override;
    int32_t FrameDone() override;
    int32_t SetRandomInputs(bool on) override {
        randomInputs_ = on;
        return ROLLBACK_OK;
    }
    int32_t MarkSyncFrame(bool) override {
        syncMark_ = sync_.frameCount;
        return ROLLBACK_OK;
    }
    int32_t SetPrefsFor(const uint8_t* bytes, int32_t size, int32_t player) override { return Prefs(bytes, size, player); }
    int32_t ConfirmedFrame() override;

    Sync& sync() { return sync_; }

private:
    static constexpr int32_t kInputBytes = GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS;
    Sync sync_;
    int32_t players_;
    int32_t inputSize_;
    int32_t lastVerified_ = 0;
    int32_t syncMark_ = -1;
    bool rollingBack_ = false;
    bool randomInputs_ = true;
    GameInput* current_;
    GameInput* last_;
    // The first run of the frame being verified.
    int32_t savedFrame_ = 0;
    uint32_t savedChecksum_ = 0;
    uint8_t* savedState_ = nullptr;
    int32_t savedLength_ = 0;
    GameInput* savedInputs_;
};

// A sync-test mismatch stops an attached debugger here; without one it is
// only logged (a break would end the process).
void Rollback_BreakIntoDebugger();
