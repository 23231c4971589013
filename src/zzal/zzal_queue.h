// Buffer sounds and play queues (raw PCM from the host), and the audio
// inputs: the library's steps over them.
#pragma once

namespace zzal {
// The tick's last step: every live queue's played buffers become events.
void Queues_ReleasePlayed();
struct AudioNoise;
// A voice that served a play queue is taken for another asset: the buffers
// still on its source are released and reported (not as a shutdown), and the
// queue no longer points at it.
void Queue_LetVoiceGo(AudioNoise* n);
// The pending queue events go (the library quits).
void Queues_Clear();
// Every input stops and its capture device closes.
void Inputs_StopAll();
}  // namespace zzal
