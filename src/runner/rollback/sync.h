// The ring of saved frames under the rollback backends, one player's input
// for one frame, and the per-player input queues.
//
// Main thread only.
#pragma once
#include <cstdint>

struct RollbackEvent;

// The callbacks through which a backend and its ring save, load, log and
// compare game states, simulate a frame and report what happens. The
// session's listener implements them; the blocks it hands out are
// memory-manager blocks it frees again in FreeBlock.
class SessionListener {
public:
    // The state of the current frame: its bytes and the instance id list kept
    // with them (both new blocks, or null with length 0).
    virtual bool SaveState(uint8_t** state, int32_t* length, int32_t** ids, int32_t* idsLength) = 0;
    virtual bool CompressState(const uint8_t* bytes, int32_t length, uint8_t** out, int32_t* outLength) = 0;
    virtual bool LoadState(const uint8_t* state, int32_t length, const int32_t* ids, int32_t idsLength) = 0;
    virtual bool DecompressState(const uint8_t* bytes, int32_t length, uint8_t** out, int32_t* outLength) = 0;
    virtual bool LogState(const char* label, const uint8_t* state, int32_t length) = 0;
    virtual bool CompareStates(const uint8_t* base, int32_t baseLength, const uint8_t* rollback,
                               int32_t rollbackLength) = 0;
    virtual void* AllocateBlock(int32_t size) = 0;
    virtual void FreeBlock(void* block) = 0;
    // Simulates one frame (the sync test's second run of it).
    virtual bool AdvanceFrame() = 0;
    virtual bool OnEvent(RollbackEvent* event) = 0;
    virtual bool AvatarsReady() = 0;
    virtual ~SessionListener() = default;
};

constexpr int32_t GAMEINPUT_MAX_BYTES = 10;
constexpr int32_t GAMEINPUT_MAX_PLAYERS = 3;

struct GameInput {
    int32_t frame = -1;
    int32_t secondFrame = -1;
    int32_t size = 0;
    uint8_t bits[GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS] = {};
    // size must be 1 to 30 (an assertion); bytes (may be null) gives the first size bytes.
    void Init(const uint8_t* bytes, int32_t newSize);
};

struct PlayerInputQueue {
    static constexpr int32_t kLength = 128;
    PlayerInputQueue() { Reset(-1, 4); }
    void Reset(int32_t player, int32_t inputSize);

    int32_t player = -1;
    bool firstFrame = true;
    int32_t frames[7] = {-1, -1, -1, -1, -1, -1, -1};
    int32_t word = 0;
    bool flag = false;
    GameInput inputs[kLength];
    GameInput prediction;
};

struct SavedFrameSlot {
    uint8_t* state = nullptr;
    int32_t stateLength = 0;
    int32_t* ids = nullptr;
    int32_t idsLength = 0;
    int32_t frame = 0;
    uint32_t checksum = 0;
};

class Sync {
public:
    static constexpr int32_t kSlots = 22;
    Sync() = default;
    // Frees every slot's blocks through the listener, then the queues.
    virtual ~Sync();
    Sync(const Sync&) = delete;
    Sync& operator=(const Sync&) = delete;

    // Frame counter back to 0; one input queue per player.
    void Configure(SessionListener* listener, int32_t predictionFrames, int32_t playerCount, int32_t inputSize);
    // Saves the current frame into slot frame mod 22 (what it held is freed),
    // with its checksum, and logs it.
    void SaveFrame();
    void NextFrame() {
        ++frameCount;
        SaveFrame();
    }
    // Loads frame back; the slot must hold that frame with a state (assertions).
    void RestoreFrame(int32_t frame);
    SavedFrameSlot* LatestSavedFrame() { return &slots[(head < 0 ? 0 : head) % kSlots]; }

    SessionListener* listener = nullptr;
    SavedFrameSlot slots[kSlots];
    int32_t head = -1;
    int32_t frameCount = 0;
    int32_t predictionFrames = 0;
    int32_t playerCount = 0;
    int32_t inputSize = 0;
    PlayerInputQueue* queues = nullptr;
};
