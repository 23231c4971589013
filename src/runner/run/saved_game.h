// Saved games: a snapshot of the running game (the score display and room
// header, the global variables, the cameras, every live room with its
// instances, the virtual keys) written into a buffer, and loaded at the start
// of the next frame body.
//
// A snapshot is untrusted: every section is read whole into staging (the
// rooms into new room objects) before anything of the live game changes, so
// a damaged one changes nothing. A room table of another size is refused.
// The load runs in the frame body, where no script could catch an error: a
// refused snapshot says why in one warning line on the game console, raises
// nothing, and the game goes on (a later snapshot loads as any other).
//
// Main thread only.
#pragma once
#include <cstdint>
#include <span>

#include "runner/code/builtins.h"

class IBuffer;

constexpr int32_t kSavedGameFormat = 854;

// Writes a snapshot at the buffer's position; false when a section could not
// be written whole.
bool Game_WriteSnapshot(IBuffer* buffer);
// game_save: a snapshot into a file of the save area.
bool Game_Save(const char* name);
// game_save_buffer: false when the id names no buffer.
bool Game_SaveToBuffer(int32_t id);
// game_load: the file read into a new buffer and queued; a second while one
// waits is ignored with a warning.
void Game_Load(const char* name);
// game_load_buffer: the script's buffer queued (held until applied so that it
// cannot be deleted meanwhile); false when refused.
bool Game_LoadBuffer(int32_t id);
// The frame body's first step: applies the queued snapshot, if any; true
// when one was applied whole.
// Main thread only.
bool Game_ApplyQueuedLoad();
// Drops what is queued (end of a pass).
void Game_ResetQueue();

// game_save, game_load, game_save_buffer, game_load_buffer.
std::span<const BuiltinFunctionEntry> SavedGameFunctions_Builtins();
