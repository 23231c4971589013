// Sound from the game's own memory and microphones: buffer sounds, play
// queues (their played buffers posted as Other 74) and recorders (captured
// data posted as Other 73 with a new buffer). The entry points follow the
// audio family's rule (audio off, library not running, library failure:
// the default); the builtins register with the other audio builtins.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

class CInstance;

// A buffer used by a buffer sound or a queued sound keeps a reference until
// the sound goes or the library reports it played.
int32_t Audio_BufferSoundCreate(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
bool Audio_BufferSoundFree(int32_t sound);
// `events` 0: played buffers are let go without an event (the video player).
int32_t Audio_QueueCreate(int32_t format, int32_t rate, int32_t channels, int32_t events);
int32_t Audio_QueueBuffer(int32_t queue, int32_t buffer, int32_t offset, int32_t length);
bool Audio_QueueFree(int32_t queue);
int32_t Audio_QueueGetNumBuffers(int32_t queue);
// The tick's steps: played queue buffers, then captured input.
void Audio_GenerateQueueEvents();
void Audio_TickInputs();

int32_t Audio_InputGetCount();
// A new ds_map describing the recorder, or -1.
int32_t Audio_InputGetInfo(int32_t index);
int32_t Audio_InputStart(int32_t index);
int32_t Audio_InputStop(int32_t handle);

void F_AudioCreateBufferSound(RValue& result, CInstance*, CInstance*, int argc, RValue* args);
void F_AudioFreeBufferSound(RValue& result, CInstance*, CInstance*, int argc, RValue* args);
void F_AudioCreatePlayQueue(RValue& result, CInstance*, CInstance*, int argc, RValue* args);
void F_AudioFreePlayQueue(RValue& result, CInstance*, CInstance*, int argc, RValue* args);
void F_AudioQueueSound(RValue& result, CInstance*, CInstance*, int argc, RValue* args);
void F_AudioGetRecorderCount(RValue& result, CInstance*, CInstance*, int argc, RValue* args);
void F_AudioGetRecorderInfo(RValue& result, CInstance*, CInstance*, int argc, RValue* args);
void F_AudioStartRecording(RValue& result, CInstance*, CInstance*, int argc, RValue* args);
void F_AudioStopRecording(RValue& result, CInstance*, CInstance*, int argc, RValue* args);
