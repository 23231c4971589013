// Memory shared with the runner process this one starts, and the start of
// that process.
//
// A block is an anonymous memory file mapped read-write. A process started
// with RunnerBlock_Spawn receives the block's file at a descriptor number the
// caller chooses and nothing else of this process's open files; the program
// runs from an argument list (no shell) in the folder given.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RunnerBlockMapping {
    void* data = nullptr;
    size_t size = 0;
    int fd = -1;
};

// A new zero-filled block; false with *error (errno) when it cannot be made
// (creating) or mapped (mapping).
bool RunnerBlock_Create(size_t size, RunnerBlockMapping* out, int* error, bool* mappingFailed);
// Maps a block handed over at descriptor fd; false with *error.
bool RunnerBlock_MapInherited(int fd, size_t size, RunnerBlockMapping* out, int* error);

// Starts `path` with `argv` (argv[0] included) in `folder`, the block's file
// open at `childFd` in the new process. The process id, or -1 with *error.
int64_t RunnerBlock_Spawn(const char* path, const std::vector<std::string>& argv, const char* folder,
                          const RunnerBlockMapping& block, int childFd, int* error);
// Whether a process started here has ended: true with its exit code (128 +
// the signal for a signal), false while it runs.
bool RunnerBlock_ChildEnded(int64_t pid, int* exitCode);

// This program's own path; empty when it cannot be had.
std::string RunnerBlock_ExecutablePath();
