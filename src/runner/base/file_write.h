// Whole files written so that nothing half-written ever replaces one: the
// bytes go to a new temporary file beside the target, reach the disk, and
// only then is the temporary renamed over the target.
#pragma once
#include <cstddef>
#include <string>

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

// The same rules for a file that arrives in pieces: the pieces go to the
// temporary as they come, Commit renames it over the target, and one that
// is abandoned (or destroyed uncommitted) takes its temporary with it and
// leaves the target as it was. Write may run on another thread than Begin
// and Commit, never at the same time.
class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement() { Abandon(); }
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Makes the temporary beside `name` (one plain name) of `folder`, which
    // is kept open (a copy of the handle) until the end. False, with errno
    // set, when it cannot be made.
    bool Begin(int folder, const char* name);
    // False, with errno set, when the bytes could not all be written.
    bool Write(const void* data, size_t size);
    // Brings the temporary to the disk and renames it over the target. False,
    // with errno set, when anything fails; the temporary is gone either way.
    bool Commit();
    void Abandon();
    bool IsOpen() const { return file_ >= 0; }

private:
    int folder_ = -1;
    int file_ = -1;
    std::string name_, temporary_;
};
