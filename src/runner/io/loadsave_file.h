// Files held whole in memory: the text and binary file builtins, the hash of
// a file and the other readers never keep a system file open. Opening for
// reading loads the whole file into a grow buffer (alignment 1); every read,
// write, seek and test then acts on the buffer (its position is the file
// position, its used size the length to be written); closing an object
// opened for writing saves the used bytes in one piece to the save area.
// Nothing reaches the disk before the close.
//
// Mode letters: t text (a UTF-8 byte-order mark at the start is skipped), r
// or a read, w, a or + write, a append. Reads look in the game's folder first,
// then in the save area; a path already mapped maps to itself.
//
// An object belongs to one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runner/core/buffer.h"

struct LoadSaveFile {
    Buffer_Standard* buffer = nullptr;  // owned
    bool text = false;
    char* targetName = nullptr;  // owned; null: read only
    bool write = false;
};

// A new object, or null: "r" of a file that exists nowhere (or is refused)
// gives null, while "w", "a", "a+" and "r+" of a missing file give an empty
// object that writes the file on close.
LoadSaveFile* LoadSave_FOpen(const char* name, const char* mode);
// An object over a copy of the bytes, read only (never written back).
LoadSaveFile* LoadSave_FOpenBytes(const void* bytes, size_t count);
// Saves (when opened for writing) and destroys the object; true when it was
// written.
bool LoadSave_FClose(LoadSaveFile* file);
// The next byte (0 to 255), or 0xFF at the end (the position then moves one
// further all the same).
int32_t LoadSave_FGetC(LoadSaveFile* file);
// Writes the text with every LF not preceded by CR written as CR LF; the
// number of bytes written.
int32_t LoadSave_FPuts(LoadSaveFile* file, const char* text);
// IBuffer::ReadBytes and WriteBytes of elementSize x count bytes.
int32_t LoadSave_FRead(void* destination, int32_t elementSize, int32_t count, LoadSaveFile* file);
int32_t LoadSave_FWrite(const void* source, int32_t elementSize, int32_t count, LoadSaveFile* file);
// Skips white space, then converts the longest number the C library reads;
// stores it (0 when none) and returns the characters converted (white space
// not counted), moving past them.
int32_t LoadSave_FScanReal(LoadSaveFile* file, double* out);
// origin 0 from the start, 1 from the position, 2 back from the end; the
// new position.
uint32_t LoadSave_FSeek(LoadSaveFile* file, int64_t offset, int32_t origin);
uint32_t LoadSave_FTell(const LoadSaveFile* file);
bool LoadSave_FEof(const LoadSaveFile* file);
// At the end, or at a CR or LF.
bool LoadSave_FEoln(const LoadSaveFile* file);
