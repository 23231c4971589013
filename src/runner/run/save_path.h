// Where a script's file name may be written: the save area. A relative name
// is joined to it, "." and ".." resolved; an absolute path already below the
// save area stays; one below the current directory or the game's folder is
// redirected to the same relative place in the save area; the run's
// temporary folder is allowed as it is; anything else is
// refused ("Error! not allowing file operation with filename '%s'.").
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The mapped path; false and an empty path for a null or empty name or a
// refused path.
bool LoadSave_GetSavePath(const char* name, std::string* path);

// A script's file found without leaving the folder it was mapped into (the
// save area, or the run's temporary folder): `folder` is the open folder that
// holds it, reached from that folder's own handle one part at a time with no
// symbolic link followed, and `name` is the file's name in it. Whoever opens
// the file opens `name` relative to `folder` without following a link.
struct SaveAreaFile {
    int folder = -1;
    std::string name;
    std::string path;  // the mapped path, for messages
    SaveAreaFile() = default;
    SaveAreaFile(const SaveAreaFile&) = delete;
    SaveAreaFile& operator=(const SaveAreaFile&) = delete;
    ~SaveAreaFile();
};
// Maps `name` as LoadSave_GetSavePath does and opens its folder; with
// makeFolders (writers) the missing folders are made on the way. False
// (logged) for a refused name, a name naming no file, or a folder on the way
// that is a link, is no folder, or cannot be made or opened. A game that
// switched the sandbox off has its paths opened as they are.
bool LoadSave_Resolve(const char* name, bool makeFolders, SaveAreaFile* file);

// A file of the save area read whole (File_ReadWholeAt's rules: a regular
// file of at most maxSize bytes, never waited on, never a link); null when
// refused or unreadable. The block is the caller's (KV_FREE).
char* LoadSave_ReadFile(const char* name, uint32_t maxSize, uint32_t* size);
// A file of the save area written whole through a temporary file renamed
// over it (File_WriteWholeAt), its folders made; false when refused or failed.
bool LoadSave_WriteFile(const char* name, const void* data, size_t size);

// Opens the folder base/parts[0]/parts[1]/... one part at a time without
// following a link: a part that is a link, or anything but a folder, fails
// the walk (errno ENOTDIR or ELOOP). With `make`, a missing part is made
// first (an existing one is kept). Returns the open folder, or -1 with errno
// set. Every part must be a plain name (not empty, "." or "..").
int Folder_OpenBelow(int base, const std::vector<std::string>& parts, bool make);
