// The main-thread rule: objects are created and stored into only on the thread
// that runs KVL code. That thread carries a marker in its thread-local block;
// the checks print and let the caller go on, because the message is the whole
// reaction the runner has to a breach.
#pragma once
#include <cstdint>

constexpr uint32_t MAIN_THREAD_MARKER = 0x1337C0DE;

// Marks the calling thread as the main thread (process entry, test main).
void Thread_SetMainThread();
// Removes the mark from the calling thread (tests that play another thread).
void Thread_ClearMainThread();
bool Thread_IsMain();
// True on the main thread; elsewhere prints the thread-safety message with the
// reason on the system console and returns false.
bool Thread_CheckMain(const char* reason);
