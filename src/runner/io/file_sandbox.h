// The file sandbox: where a script's file name may lead.
//
// Every name a script hands to a file operation is untrusted. It passes
// through one of two mappings before anything opens it:
// - the save mapping, into the save area (the game's writable folder of the
//   user's data folder): every write, deletion, rename and folder operation,
//   and every read of a file that is in the save area;
// - the bundle mapping, onto the game's folder (the data file's folder, read
//   only): reads of the files delivered with the game.
//
// The save mapping joins a relative name to the save area ('\' counts as '/',
// "." and ".." are resolved as text) and then, on whole path parts:
//   1. a path in the save area stays (so a path mapped once maps to itself);
//   2. one in the current folder, or else in the game's folder, goes to the
//      same relative place in the save area;
//   3. one on the save allow list (the temporary and cache folders, folders
//      native extensions allow) stays, as does every path when the game
//      switched the sandbox off;
//   4. anything else is refused: "Error! not allowing file operation with
//      filename '%s'.". So is a name holding a NUL byte, a path or part too
//      long for the system, and a null or empty name.
// A path redirected or kept by 1 or 2 that is also on the allow list logs
// "Warning! Save location - redirected to: '%s'".
//
// The bundle mapping resolves the name against the current folder; a path in
// the current folder is looked for at the same place in the game's folder, a
// path in the game's folder stays, one on the bundle allow list (or any, with
// the sandbox off) stays, anything else maps to nothing, silently.
//
// Files of the save area are reached one path part at a time from an open
// handle of the folder they were mapped into, never through a symbolic link
// (LoadSave_Resolve); whole files are written through a temporary file renamed
// over the target, so a failed save never leaves half a file.
//
// Main thread, and job workers reading the game's files. The folders are set
// once at start-up; the allow lists only gain entries (at their head) until
// the run ends.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- the folders -------------------------------------------------------------------------

// What the mapping works with. Folders are absolute and end in '/'; an empty
// save area means "none": the current folder stands in for it.
struct SandboxFolders {
    std::string saveArea;
    std::string gameDir;
    std::string currentDir;
    bool sandboxOff = false;
};

// Where the save area and the game's folder come from (the run installs its
// own; each answers a path ending in '/', or an empty text).
struct SandboxFolderSources {
    const char* (*saveArea)();
    const char* (*gameDir)();
    bool (*sandboxOff)();
};
void LoadSave_SetFolderSources(const SandboxFolderSources& sources);
// The folders as they stand now (the current folder read afresh).
SandboxFolders LoadSave_GetFolders();

// ---- the allow lists -----------------------------------------------------------------------

enum AllowList : int32_t { BundleAllowList = 0, SaveAllowList = 1 };
enum AllowMode : uint8_t { ALLOW_FILE = 0, ALLOW_DIRECTORY = 1 };

// Pushes an entry, unconditionally.
void LoadSave_AddAllowedPath(AllowList list, const char* path, AllowMode mode);
// True when a directory entry holds the path (the entry itself or a path
// below it, on whole parts).
bool LoadSave_IsAllowedPrefix(AllowList list, const char* path);
// The same, or a file entry equal to the path (ignoring case).
bool LoadSave_IsAllowedPath(AllowList list, const char* path);
// Push a directory or file entry unless one already allows the path; true.
bool LoadSave_AllowDirectory(AllowList list, const char* path);
bool LoadSave_AllowFile(AllowList list, const char* path);
// Empties both lists (the end of a run).
void LoadSave_ClearAllowLists();
// True for the run's temporary folder, the cache folder (once made) and
// paths below them.
bool LoadSave_IsRunFolder(const char* path);

// ---- the mappings ----------------------------------------------------------------------------

// A mapped save path and the folder it was mapped into (where the walk to it
// starts; "/" when the sandbox is off).
struct SandboxPath {
    std::string path;
    std::string within;
};
enum class SandboxVerdict { Refused, Kept, Redirected, Allowed };
// The save mapping on given folders and lists, without logging. `warn` (when
// given) is set when the path is redirected or kept while also allowed.
SandboxVerdict Sandbox_MapSave(const SandboxFolders& folders, const char* name, SandboxPath* out, bool* warn);
// The bundle mapping on given folders; false (and an empty path) when it maps
// to nothing.
bool Sandbox_MapBundle(const SandboxFolders& folders, const char* name, std::string* out);
// The same joined and resolved lexically: "/"-separated parts with "." gone
// and ".." taking its parent (never above the root); '\' counts as '/'.
std::string Sandbox_Normalise(const std::string& path);

// The live mappings, with their log lines. False and an empty path when
// refused (or, for the bundle mapping, when the name maps to nothing).
bool LoadSave_GetSavePath(const char* name, std::string* path);
bool LoadSave_MapSave(const char* name, SandboxPath* out);
bool LoadSave_GetBundlePath(const char* name, std::string* path);

// ---- files of the save area, reached without following links ---------------------------------

// The folder that holds a mapped file, open, and the file's name in it.
struct SaveAreaFile {
    int folder = -1;
    std::string name;
    std::string path;  // the mapped path, for messages
    SaveAreaFile() = default;
    SaveAreaFile(const SaveAreaFile&) = delete;
    SaveAreaFile& operator=(const SaveAreaFile&) = delete;
    ~SaveAreaFile();
};
// Maps `name` with the save mapping and opens the folder that holds it,
// walking from the folder it was mapped into one part at a time with no
// symbolic link followed; with makeFolders the missing folders are made on
// the way. False (logged unless there was just nothing there) for a refused
// name, a name that names a folder, or a folder on the way that is a link,
// is no folder, or cannot be made or opened.
bool LoadSave_Resolve(const char* name, bool makeFolders, SaveAreaFile* file);
// Opens base/parts[0]/parts[1]/... one part at a time without following a
// link (ENOTDIR or ELOOP for a part that is a link or no folder); with make a
// missing part is made first. The open folder, or -1 with errno set. Parts
// are plain names (not empty, "." or "..").
int Folder_OpenBelow(int base, const std::vector<std::string>& parts, bool make);

// ---- whole files ------------------------------------------------------------------------------

// The largest file the whole-file reads take.
constexpr uint32_t kSandboxMaxFileSize = 0x7FFFFFFFu;

// A file read whole into a memory-manager block of *size + 1 bytes (the last
// one zero) that the caller frees with KV_FREE (File_ReadWholeAt's rules: a
// regular file of at most maxSize bytes, never waited on, never a link); null
// when refused, missing, or unreadable.
char* LoadSave_ReadFile(const char* name, uint32_t maxSize, uint32_t* size);
// The same for the game's own files (read only), at most kSandboxMaxFileSize.
char* LoadSave_ReadBundleFile(const char* name, uint32_t* size);
// Whether the name maps to an existing regular file.
bool LoadSave_SaveFileExists(const char* name);
bool LoadSave_BundleFileExists(const char* name);
// Writes the bytes as the file (its folders made) through a temporary file
// renamed over it; false when refused or failed (the old file then stays).
bool LoadSave_WriteFile(const char* name, const void* bytes, size_t count);
// Start-up: removes what writes killed before their rename left in the save
// area (names File_IsWriteTemporaryName knows, regular files only), in it and
// in its folders down to kSandboxSweepDepth levels, never through a link; a
// temporary a live write of another process still holds is left. The number
// removed (a line on the system console says it when not 0).
constexpr int32_t kSandboxSweepDepth = 16;
int32_t LoadSave_RemoveLeftoverTemporaries();
// Deletes a file of the save area (never a folder, never through a link).
bool LoadSave_DeleteSaveFile(const char* name);
// Renames a file of the save area; never replaces an existing target and
// makes no folders for it.
bool LoadSave_RenameSaveFile(const char* from, const char* to);
// Folders of the save area: created with their parents; tested; deleted with
// everything in them (links inside removed, never followed).
bool LoadSave_CreateSaveDirectory(const char* name);
bool LoadSave_SaveDirectoryExists(const char* name);
bool LoadSave_BundleDirectoryExists(const char* name);
bool LoadSave_DestroySaveDirectory(const char* name);
// The attribute bits of a name (save area, else the game's folder; 0 when
// missing): read-only 1, hidden 2 (a name starting with '.'), directory 16,
// archive 32 (any file that is no folder).
uint32_t LoadSave_GetAttributes(const char* name);

// One entry of a folder listing.
struct SandboxDirEntry {
    std::string name;
    bool directory = false;
    uint32_t attributes = 0;  // as LoadSave_GetAttributes
};
// Appends the entries of the folder a mask names (every part but the last,
// which is the pattern): mapped into the save area and walked there without
// following a link, or onto the game's folder.
void LoadSave_ListSaveFolder(const char* mask, std::vector<SandboxDirEntry>* out);
void LoadSave_ListBundleFolder(const char* mask, std::vector<SandboxDirEntry>* out);
