// Where a script's file name may lead: the file sandbox's mappings and its
// one resolver (runner/io/file_sandbox.h: LoadSave_GetSavePath,
// LoadSave_Resolve, LoadSave_ReadFile, LoadSave_WriteFile, Folder_OpenBelow),
// which sit on the io floor so the file builtins reach them too. This run
// feeds them its folders: the save area (one folder of the user's data
// folder, whatever the project is called), the game's folder and the game's
// sandbox switch. Main thread only.
#pragma once
#include "runner/io/file_sandbox.h"

// Gives the sandbox the save area, the game's folder and the game's sandbox
// switch of this run.
void SavePath_Install();
