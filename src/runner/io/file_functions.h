// The "File.." family of builtins: text and binary files by handle
// (file_functions.cpp), the file system, file names, parameters and CSV
// (filesystem_functions.cpp), and INI documents (ini_functions.cpp).
//
// Handles name slots 1 to 31 of two tables, one for binary and one for text
// files; each open slot holds a LoadSaveFile (loadsave_file.h), so a file
// opened for writing reaches the disk, in the save area, when its handle is
// closed. Every name goes through the file sandbox (file_sandbox.h).
//
// Main thread only; the tables are plain globals.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

// Empties both handle tables and registers the family's builtins in their
// fixed order (ids follow it).
void FileFunctions_Init();
// The end of a run: every file still open is closed, and one opened for
// writing is written (text files too, so nothing typed is lost); the current
// INI document and the file search go.
void FileFunctions_Shutdown();

// A file-name argument: its text, or null for a name the sandbox cannot take
// (a NUL byte inside; logged as refused).
const char* FileFunctions_NameArg(const RValue* args, int32_t index);

// The two halves of the registration, in their order (FileFunctions_Init
// calls them).
void FileSystemFunctions_Register();
void IniFunctions_Register();
void LoadCsvFunction_Register();
// Drops the search list and the INI document.
void FileSystemFunctions_Shutdown();
void IniFunctions_Shutdown();
