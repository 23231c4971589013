// The shape every guarded audio entry point shares: the family guard, the
// library call, its result through Audio_CheckResult, and the default kept
// unless the call answered 0.
#pragma once
#include <cstdint>

#include "runner/audio/audio_interface.h"

// False when the entry point answers its default: audio off ("-noaudio"), or
// the library not running (with the family's warning).
bool Audio_Guard(const char* name);

namespace audio_entry {

template <typename T, typename F>
T Call(const char* name, T fallback, F&& call) {
    if (!Audio_Guard(name)) return fallback;
    T out = fallback;
    if (Audio_CheckResult(call(&out)) != 0) return fallback;
    return out;
}

template <typename F>
void Do(const char* name, F&& call) {
    if (Audio_Guard(name)) Audio_CheckResult(call());
}

}  // namespace audio_entry
