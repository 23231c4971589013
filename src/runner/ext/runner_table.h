// The runner's side of the table native libraries receive
// (runner_interface.h): filling it, and handing it to a library that was
// just bound. Main thread only.
#pragma once
#include <cstdint>

struct MutexHolder;
struct ZZRunnerInterface;

// What the table reaches on floors above this one: the save-directory
// prefix and the buffer lock the frame holds.
struct RunnerTableServices {
    const char* (*savePrefix)();
    MutexHolder* bufferLock;
};
void RunnerTable_SetServices(const RunnerTableServices& services);

// A plain fill of the 100 entries.
void RunnerTable_Fill(ZZRunnerInterface* table);
// Calls the library's initialise export, when it has one, with a fresh
// table and its size (800). True when an export was called.
bool RunnerTable_Handover(void* module, const char* path);
