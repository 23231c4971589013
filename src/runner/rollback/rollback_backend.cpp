#include "runner/rollback/rollback_backend.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/rollback/rollback_log.h"

namespace {

// True when a tracer (a debugger) is attached to this process.
bool TracerAttached() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return false;
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            attached = std::atoi(line + 10) != 0;
            break;
        }
    }
    std::fclose(f);
    return attached;
}

}  // namespace

void Rollback_BreakIntoDebugger() {
    KV_ASSERT(Thread_IsMain());
    if (TracerAttached()) std::raise(SIGTRAP);
    else Rollback_Log("No debugger attached to stop at the mismatch; the session goes on.\n");
}

// ---- shared by both backends ----

void LocalBackend::Emit(int32_t code, int32_t player, int32_t value, const void* payload, int32_t payloadSize) {
    RollbackEvent event;
    std::memset(&event, 0, sizeof event);
    event.code = code;
    event.player = player;
    event.value = value;
    if (payload && payloadSize > 0)
        std::memcpy(event.payload, payload,
                    size_t(payloadSize < RollbackEvent::kPayloadBytes ? payloadSize : RollbackEvent::kPayloadBytes));
    listener_->OnEvent(&event);
}

int32_t LocalBackend::Poll() {
    KV_ASSERT(Thread_IsMain());
    if (running_) return ROLLBACK_OK;
    if ((manualStart_ || usePrefs_) && !startRequested_) return ROLLBACK_OK;
    // Set first: the running event's handler may ask whether the game runs.
    running_ = true;
    Emit(ROLLBACK_EVENT_RUNNING, 0, 0, nullptr, 0);
    return ROLLBACK_OK;
}

int32_t LocalBackend::RequestStart() {
    if (usePrefs_ && !prefsSet_) return ROLLBACK_NOT_ALLOWED;
    startRequested_ = true;
    return ROLLBACK_OK;
}

int32_t LocalBackend::SendChat(const char* text, int32_t value) {
    const size_t n = text ? std::strlen(text) : 0;
    Emit(ROLLBACK_EVENT_CHAT, 0, value, text, int32_t(n < 128 ? n : 128));
    return ROLLBACK_OK;
}

int32_t LocalBackend::Prefs(const uint8_t* bytes, int32_t size, int32_t player) {
    if (!usePrefs_ || running_) return ROLLBACK_NOT_ALLOWED;
    if (size < 0 || size > RollbackEvent::kPayloadBytes) return ROLLBACK_PREFS_TOO_LONG;
    Emit(ROLLBACK_EVENT_PREFERENCES, player, size, bytes, size);
    prefsSet_ = true;
    return ROLLBACK_OK;
}

int32_t LocalBackend::SetLocalPrefs(const uint8_t* bytes, int32_t size) { return Prefs(bytes, size, 0); }

// ---- one player ----

int32_t SinglePlayerBackend::AddPlayer(RollbackPlayer player, int32_t* handle) {
    if (player.number != 1) return ROLLBACK_PLAYER_OUT_OF_RANGE;
    *handle = 0;
    return ROLLBACK_OK;
}

int32_t SinglePlayerBackend::PushLocalInput(int32_t, const uint8_t* bytes, int32_t size) {
    if (!running_) return ROLLBACK_NOT_RUNNING;
    const int32_t n = size < int32_t(sizeof input_) ? size : int32_t(sizeof input_);
    for (int32_t i = 0; i < n; ++i) input_[i] |= bytes[i];
    return ROLLBACK_OK;
}

int32_t SinglePlayerBackend::GatherInputs(uint8_t* out, int32_t size, int32_t* disconnectFlags) {
    const int32_t n = size < int32_t(sizeof input_) ? size : int32_t(sizeof input_);
    if (n > 0) std::memcpy(out, input_, size_t(n));
    *disconnectFlags = 0;
    return ROLLBACK_OK;
}

int32_t SinglePlayerBackend::FrameDone() {
    ++frame_;
    std::memset(input_, 0, sizeof input_);
    return ROLLBACK_OK;
}

// ---- the sync test ----

SyncTestBackend::SyncTestBackend(SessionListener* listener, const char*, int32_t players, int32_t inputSize,
                                 bool manualStart, bool usePrefs)
    : LocalBackend(listener, manualStart, usePrefs), players_(players < 0 ? 0 : players), inputSize_(inputSize) {
    sync_.Configure(listener, 8, 0, 0);
    current_ = new GameInput[size_t(players_ ? players_ : 1)];
    last_ = new GameInput[size_t(players_ ? players_ : 1)];
    savedInputs_ = new GameInput[size_t(players_ ? players_ : 1)];
}

SyncTestBackend::~SyncTestBackend() {
    delete[] current_;
    delete[] last_;
    delete[] savedInputs_;
    if (savedState_) listener_->FreeBlock(savedState_);
}

int32_t SyncTestBackend::AddPlayer(RollbackPlayer player, int32_t* handle) {
    if (player.number < 1 || player.number > players_) return ROLLBACK_PLAYER_OUT_OF_RANGE;
    *handle = player.number - 1;
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::PushLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) {
    if (!running_) return ROLLBACK_NOT_RUNNING;
    if (handle < 0 || handle >= players_) return ROLLBACK_PLAYER_OUT_OF_RANGE;
    const int32_t n = size < int32_t(sizeof current_->bits) ? size : int32_t(sizeof current_->bits);
    for (int32_t i = 0; i < n; ++i) current_[handle].bits[i] |= bytes[i];
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::GatherInputs(uint8_t* out, int32_t, int32_t* disconnectFlags) {
    KV_ASSERT(Thread_IsMain());
    const size_t n = size_t(inputSize_ < 0 ? 0 : inputSize_ > kInputBytes ? kInputBytes : inputSize_);
    if (rollingBack_) {
        for (int32_t i = 0; i < players_; ++i) last_[i] = savedInputs_[i];
    } else {
        // The state before the first simulated frame.
        if (sync_.frameCount == 0) sync_.SaveFrame();
        if (randomInputs_)
            for (int32_t i = 1; i < players_; ++i)
                for (size_t b = 0; b < n; ++b) current_[i].bits[b] = uint8_t(std::rand() & 0xFF);
        for (int32_t i = 0; i < players_; ++i) last_[i] = current_[i];
    }
    for (int32_t i = 0; i < players_; ++i) std::memcpy(out + size_t(i) * n, last_[i].bits, n);
    *disconnectFlags = 0;
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::FrameDone() {
    KV_ASSERT(Thread_IsMain());
    const int32_t before = sync_.frameCount;
    sync_.NextFrame();
    const int32_t frame = sync_.frameCount;
    for (int32_t i = 0; i < players_; ++i) std::memset(current_[i].bits, 0, sizeof current_[i].bits);
    if (rollingBack_) return ROLLBACK_OK;

    const SavedFrameSlot* latest = sync_.LatestSavedFrame();
    savedFrame_ = frame;
    for (int32_t i = 0; i < players_; ++i) savedInputs_[i] = last_[i];
    if (savedState_) listener_->FreeBlock(savedState_);
    savedState_ = nullptr;
    savedLength_ = 0;
    if (latest->state && latest->stateLength > 0) {
        savedState_ = static_cast<uint8_t*>(listener_->AllocateBlock(latest->stateLength));
        std::memcpy(savedState_, latest->state, size_t(latest->stateLength));
        savedLength_ = latest->stateLength;
    }
    savedChecksum_ = latest->checksum;

    // The frame of a synchronised room change and the one after it are not
    // verified, nor is the first (the mark starts at -1).
    if (before == syncMark_ || before == syncMark_ + 1) {
        lastVerified_ = frame;
        return ROLLBACK_OK;
    }
    if (frame <= lastVerified_) return ROLLBACK_OK;

    sync_.RestoreFrame(lastVerified_);
    rollingBack_ = true;
    listener_->AdvanceFrame();

    // The dumps and the diff went to standard output: out first, so the line
    // after them stays after them where both streams are read together.
    std::fflush(stdout);
    if (savedFrame_ != sync_.frameCount) {
        std::fprintf(stderr, "Frame number %d does not match saved frame number %d\n", sync_.frameCount, savedFrame_);
        Rollback_BreakIntoDebugger();
    }
    const SavedFrameSlot* again = sync_.LatestSavedFrame();
    if (again->checksum != savedChecksum_) {
        listener_->LogState("state-original.log", savedState_, savedLength_);
        listener_->LogState("state-rollback.log", again->state, again->stateLength);
        listener_->CompareStates(savedState_, savedLength_, again->state, again->stateLength);
        std::fflush(stdout);
        std::fprintf(stderr, "Checksum for frame %d does not match saved (%u != %u)\n", frame, again->checksum,
                     savedChecksum_);
        Rollback_BreakIntoDebugger();
    }
    lastVerified_ = frame;
    rollingBack_ = false;
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::ConfirmedFrame() {
    const int32_t frame = rollingBack_ ? sync_.frameCount : sync_.frameCount - 1;
    return frame < 0 ? 0 : frame;
}
