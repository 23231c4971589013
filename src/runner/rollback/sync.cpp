#include "runner/rollback/sync.h"

#include <cstring>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/rollback/checksum.h"
#include "runner/rollback/rollback_log.h"

void GameInput::Init(const uint8_t* bytes, int32_t newSize) {
    ROLLBACK_ASSERT(newSize);
    ROLLBACK_ASSERT(newSize <= GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS);
    frame = -1;
    secondFrame = -1;
    size = newSize;
    std::memset(bits, 0, sizeof bits);
    if (bytes) std::memcpy(bits, bytes, size_t(newSize));
}

void PlayerInputQueue::Reset(int32_t playerIn, int32_t inputSize) {
    player = playerIn;
    firstFrame = true;
    for (int32_t& f : frames) f = -1;
    word = 0;
    for (GameInput& input : inputs) input.Init(nullptr, inputSize);
    prediction.Init(nullptr, inputSize);
}

Sync::~Sync() {
    for (SavedFrameSlot& slot : slots) {
        if (slot.state && listener) listener->FreeBlock(slot.state);
        if (slot.ids && listener) listener->FreeBlock(slot.ids);
    }
    delete[] queues;
}

void Sync::Configure(SessionListener* listenerIn, int32_t predictionFramesIn, int32_t playerCountIn, int32_t inputSizeIn) {
    KV_ASSERT(Thread_IsMain());
    listener = listenerIn;
    predictionFrames = predictionFramesIn;
    playerCount = playerCountIn;
    inputSize = inputSizeIn;
    frameCount = 0;
    delete[] queues;
    queues = nullptr;
    if (playerCount > 0) {
        queues = new PlayerInputQueue[size_t(playerCount)];
        for (int32_t i = 0; i < playerCount; ++i) queues[i].Reset(i, inputSize);
    }
}

void Sync::SaveFrame() {
    KV_ASSERT(Thread_IsMain());
    SavedFrameSlot& slot = slots[frameCount % kSlots];
    if (slot.state) {
        listener->FreeBlock(slot.state);
        slot.state = nullptr;
    }
    if (slot.ids) {
        listener->FreeBlock(slot.ids);
        slot.ids = nullptr;
    }
    slot.stateLength = 0;
    slot.idsLength = 0;
    slot.frame = frameCount;
    listener->SaveState(&slot.state, &slot.stateLength, &slot.ids, &slot.idsLength);
    slot.checksum = Rollback_Fletcher32(slot.state, slot.state ? slot.stateLength : 0);
    Rollback_Log("=== Saved frame info %d (size: %d  checksum: %08x).\n", slot.frame, slot.stateLength, slot.checksum);
    head = frameCount;
}

void Sync::RestoreFrame(int32_t frame) {
    KV_ASSERT(Thread_IsMain());
    ROLLBACK_ASSERT(frame >= 0);
    SavedFrameSlot* state = &slots[frame % kSlots];
    ROLLBACK_ASSERT(state->frame == frame);
    Rollback_Log("=== Loading frame info %d (size: %d  checksum: %08x).\n", frame, state->stateLength, state->checksum);
    ROLLBACK_ASSERT(state->state && state->stateLength);
    listener->LoadState(state->state, state->stateLength, state->ids, state->idsLength);
    frameCount = frame;
    head = frame;
}
