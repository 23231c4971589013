// The builtin variables of the global range, and of the instance range: the
// families BuiltinVar_Init registers (see builtin_vars.h), the state the
// global family owns (score, lives, health, cursor sprite, show flags,
// captions, transition kind, working directory) and the services they read
// of other owners.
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
// instance. The events runner installs the routine (PerformEventAll); until it
// does, the requests are not carried out. Null uninstalls.
using PerformEventAllFn = void (*)(int32_t type, int32_t subtype);
void BuiltinVar_SetPerformEventAll(PerformEventAllFn fn);

// What the global variables read of other owners. A null entry reads as the state at start (0, "" or -1 as the variable says) and a
// setter through it changes nothing.
struct BuiltinVarServices {
    // input, device 0
    float (*mouseRoomX)();
    float (*mouseRoomY)();
    float (*windowMouseRoomX)();  // for instances in collision space 2
    float (*windowMouseRoomY)();
    int32_t (*getMouseButton)(bool last);
    void (*setMouseButton)(bool last, int32_t button);
    int32_t (*getKeyboardKey)(bool last);
    void (*setKeyboardKey)(bool last, int32_t key);
    uint32_t (*getLastChar)();
    void (*setLastChar)(uint8_t c);
    const char* (*getKeyboardString)();
    void (*setKeyboardString)(const char* text);
    // graphics, fonts, audio, profiler, files
    int32_t (*viewCurrent)();
    int32_t (*applicationSurface)();
    // the multisample levels the device supports, one bit per count (2, 4, 8, 16)
    uint32_t (*displayAA)();
    int32_t (*getFontTexturePageSize)();
    void (*setFontTexturePageSize)(int32_t size);
    ZZObjectBase* (*audioBusMain)();
    int64_t (*lastFrameWorkMicros)();
    const char* (*savePrePend)();
    const char* (*tempDirectory)();
    const char* (*cacheDirectory)();
    bool (*dateUsesUtc)();
    // layers of the current room
    bool (*layerExists)(int32_t id, bool* madeForDepth, int32_t* layerSpace);
    void (*removeInstanceFromLayer)(CInstance* instance);
    void (*addInstanceToLayer)(int32_t id, CInstance* instance);
};
void BuiltinVar_SetServices(const BuiltinVarServices& services);
const BuiltinVarServices& BuiltinVar_Services();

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
