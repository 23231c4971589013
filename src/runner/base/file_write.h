// Whole files written so that nothing half-written ever replaces one: the
// bytes go to a new temporary file beside the target, reach the disk, and
// only then is the temporary renamed over the target.
#pragma once
#include <cstddef>

// Writes `size` bytes as the file `name` (one plain name) of the open folder
// `folder`. The temporary is always a new file (never an existing file or a
// link) made with the user's mask, named "." + name + ".kvwrite-" and eight
// hex digits, and holds an exclusive lock (flock) until it is renamed; a
// target that is a symbolic link is replaced as a name, whatever it pointed
// at left untouched. False, with errno set, when anything fails; the old file
// is then as it was.
bool File_WriteWholeAt(int folder, const char* name, const void* data, size_t size);
// Whether a plain name is one of those temporaries: what a write killed
// before its rename leaves behind.
bool File_IsWriteTemporaryName(const char* leaf);
// The same for a path, whose folder is opened as the path names it.
bool File_WriteWhole(const char* path, const void* data, size_t size);
