// The builtin variables of the global range, and of the instance range: the
// families BuiltinVar_Init registers (see builtin_vars.h), the state the
// global family owns (score, lives, health, cursor sprite, show flags,
// captions, transition kind, working directory).
//
// Conventions: getters give reals unless a variable says otherwise; setters
// read their value as a real; "rounded" is to nearest, ties to even.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "runner/core/value.h"

class ZZObjectBase;
class CInstance;

// Registration of the three families, in the order that fixes their ids.
void BuiltinVar_RegisterInstance();  // instance variables, physics among them
void BuiltinVar_RegisterGlobal();
// BuiltinVar_SetFamilies with the instance and global families (the other
// families stay unset).
void BuiltinVar_InstallFamilies();

// The action-relative flag that event code saves, clears and restores.
extern uint8_t g_ActionRelative;

// ds_map ids of the asynchronous event being delivered and of the sequence,
// animation or broadcast event being dispatched; -1 when none.
extern int32_t g_AsyncLoadMap;
extern int32_t g_EventDataMap;

// Lives and health reaching 0 ask for an Other event on every active
// instance (PerformEventAll).

// The state the global family owns, as a new run finds it (captions empty,
// score 0, lives and health at their start, show flags clear).
void BuiltinVarGlobal_Reset();
// Releases the captions (end of a pass).
void BuiltinVarGlobal_Free();
// The three captions of the score display (copies of the texts).
void BuiltinVarGlobal_SetCaptions(const char* score, const char* lives, const char* health);
void BuiltinVar_SetTransitionKind(int32_t kind);
// show_score, show_lives and show_health.
void BuiltinVar_SetShowFlags(uint8_t score, uint8_t lives, uint8_t health);
// Releases the working_directory text (end of a pass); the next pass fixes it again.
void Variable_FreeWorkingDirectory();
int32_t BuiltinVar_GetScore();
int32_t BuiltinVar_GetLives();
double BuiltinVar_GetHealth();
// cursor_sprite: the sprite drawn at the mouse after the frame (-1: none).
int32_t BuiltinVar_GetCursorSprite();
// The byte the saved-game header stores beside the score's show flag.
extern uint8_t g_SaveShowScore;

// What a saved game's header keeps of this family.
struct ScoreDisplayState {
    int32_t score = 0, lives = -1, cursorSprite = -1, transitionKind = 0;
    double health = 100.0;
    uint8_t showScore = 0, showLives = 0, showHealth = 0, showScoreAssigned = 0;
    std::string captionScore, captionLives, captionHealth;
};
ScoreDisplayState BuiltinVarGlobal_GetDisplayState();
void BuiltinVarGlobal_SetDisplayState(const ScoreDisplayState& state);

// Fixes the working directory from the game file's path (the first call
// only): the path up to its last slash, else its last backslash. A non-empty
// directory is logged on the start-up console.
void Variable_InitWorkingDirectory(const char* gamePath);
const char* Variable_WorkingDirectory();
