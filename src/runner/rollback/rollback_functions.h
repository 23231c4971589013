// The rollback_ builtins and read-only variables: a session is described
// before it starts (player object and layer, input layout, preferences, start
// options), made or left, started by hand, and read while it runs (each
// player's input and information, the frame counters, the last event).
//
// The configuration builtins refuse once rollback_create_game (or
// rollback_join_game) ran, until the session is reset a frame after it was
// left. Only sync-test and single-player sessions are made here:
// rollback_join_game and an online rollback_create_game raise errors and
// leave no session, and rollback_join_game takes back what it set.
//
// Main thread only.
#pragma once
#include <string>

// The twenty builtins, in their fixed order.
void InitRollbackFunctions();
// The six variables, in their fixed order.
void InitRollbackVariables();
// The end of a run: the session, its saved frames and its configuration let
// go, the frame override and the managed-instance rules off.
void Rollback_Shutdown();

// The value of a command-line parameter "KEY=value" whose start is the key
// (the first one holding "="), or empty.
std::string Rollback_GetCommandLineValue(const char* key);
