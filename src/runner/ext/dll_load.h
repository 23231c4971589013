// Loading native extension libraries. A library name is looked for in the
// game's own folder only: never in the save area, where a game or its
// players can write, and never through the system's search order. A name
// ending ".dll" (the packages name Windows libraries) is also tried as
// ".so" and in the platform-suffixed forms ("lib%s.so", "%s_x64.so", ...).
// When the loader refuses a file, its message is printed with a one-line
// diagnosis of the file (missing, a folder, empty, not an ELF library, a
// library for another machine). Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Loads the library; writes the mapped path of the name itself into the
// buffer (cut to its size). Null when no form of the name loads (printed).
void* DLL_Load(const char* fileName, char* pathBuffer, size_t bufferSize);
// The game-folder path of a library name; empty for a name that leaves the
// game's folder (an absolute path, a ".." step).
std::string DLL_MapPath(const char* name);
// A one-sentence diagnosis of a file that does not load; empty when nothing
// is wrong with it that can be seen.
std::string DLL_CheckFile(const char* path);
// The display name of an ELF machine number ("Unknown" for others).
const char* DLL_MachineName(int32_t machine);
// Loads the first existing file of a "|" list and calls its export
// "PreGraphicsInitialisation" with the argument text. 0, or -1 when no file
// exists or the export is missing (both printed).
int32_t DLL_PreGraphicsInit(const char* fileList, const char* function, const char* arg);
int32_t DLL_CallByName(const char* fileName, const char* function, const char* arg);
// Forgets the last diagnosed path (tests).
void DLL_ResetDiagnosis();
