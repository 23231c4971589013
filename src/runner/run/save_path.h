// Where a script's file name may be written: the file sandbox's save mapping
// (runner/io/file_sandbox.h), which the run feeds with its folders.
#pragma once
#include "runner/io/file_sandbox.h"

// Gives the sandbox the save area, the game's folder and the game's sandbox
// switch of this run.
void SavePath_Install();
