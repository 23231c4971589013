// Where a script's file name may be written: the save area. A relative name
// is joined to it, "." and ".." resolved; an absolute path already below the
// save area stays; one below the current directory or the game's folder is
// redirected to the same relative place in the save area; the run's
// temporary folder is allowed as it is; anything else is
// refused ("Error! not allowing file operation with filename '%s'.").
// Main thread only.
#pragma once
#include <string>

// The mapped path; false and an empty path for a null or empty name or a
// refused path.
bool LoadSave_GetSavePath(const char* name, std::string* path);
