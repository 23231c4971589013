// game_change and the shared runner block.
//
// Every runner keeps its window state (window.h, WindowState) in a block of
// memory it can hand to a runner it starts. game_change records the window in
// the block, starts this program again with new launch parameters in a new
// working folder, the block's file handed over (its descriptor number in
// KORVANE_RUNNER_BLOCK_HANDLE, hexadecimal), shuts its own parts down (audio,
// input, the graphics device, buffers, containers, a full collection; the
// window stays on screen) and waits until the new runner has presented its
// first frame (the block's hand-over counter moves); then this process ends
// with exit code 0.
//
// Invariants:
// - The block is made once per process (or mapped from the parent on the
//   first pass); each later pass starts it from the start values again.
// - Without a block the window state is the process's own and game_change
//   does nothing.
// - The hand-over counter is read and raised atomically; the wait ends also
//   when the new runner ends first (this process then ends with its exit
//   code) or after a time-out (exit code 1).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr const char* kRunnerBlockVariable = "KORVANE_RUNNER_BLOCK_HANDLE";

// Runner_EarlyInit: maps the inherited block (a block that cannot be mapped
// ends the process with exit code 1) or makes one, and points the window
// state at it.
void SharedRunnerBlock_Init();
bool SharedRunnerBlock_Available();
bool SharedRunnerBlock_Inherited();
// Sets and removes the variable that names the block for a new runner.
void SharedRunnerBlock_Publish();
void SharedRunnerBlock_Withdraw();

// program: empty for this program; parameters: split into arguments at
// blanks, double quotes grouping; workingDirectory: for this program, a
// folder inside the current one (refused otherwise). Returns only when the
// change did not happen.
void Runner_ChangeGame(const char* program, const char* parameters, const char* workingDirectory);

// The launch parameters as arguments: words separated by blanks, a double-
// quoted run kept whole without its quotes.
std::vector<std::string> GameChange_SplitParameters(const char* parameters);
// The folder a new runner of this program starts in: `current` joined with
// `given`, resolved lexically; empty when it leaves `current`.
std::string GameChange_WorkingFolder(const std::string& current, const char* given);

// Registers game_change at its place among the game builtins.
std::span<const struct BuiltinFunctionEntry> GameChangeFunctions_Builtins();
