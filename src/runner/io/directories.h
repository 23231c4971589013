// Directories: existence, creation with parents, deletion of a whole tree,
// and the two per-run folders scripts see as temp_directory and
// cache_directory.
//
// The temporary folder is made at early start-up under the system's
// temporary path ($TMPDIR, else /tmp), named after the game and the time in
// seconds, unique to the run and readable by its owner only; shut-down deletes
// it with everything in it. The cache folder is made on first use, named after
// the game alone, and outlives the run; because its name can be guessed, an
// existing one is used only when it is a real directory of this user.
//
// Both texts end with '/'. Main thread only.
#pragma once

// True when the path names a directory (a link to one counts).
bool File_DirectoryExists(const char* path);
// Creates the directory and every missing parent. True on success or when
// it exists already; false for a null or empty path and on failure (logged
// with the system's error code).
bool File_CreateDirectory(const char* path);
// Deletes the directory with everything in it; links inside it are removed,
// never followed. Nothing for a null path. False when something could not be
// deleted.
bool File_DeleteDirectory(const char* path);

// Deletes everything inside the open folder `fd` (closed here), never
// following a link; false when something could not be deleted.
bool File_DeleteDirectoryContents(int fd);

// Makes the run's temporary folder (once per pass). Failures are logged and
// leave no temporary folder.
void File_CreateTempDirectory();
// The run's temporary folder, or null when none was made.
const char* File_GetTempDirectory();
// The cache folder, made on first use; null when the game has no name or the
// folder cannot be made (or is not this user's own directory).
const char* File_GetCacheDirectory();
// The cache folder when it was made, else null (nothing is made).
const char* File_PeekCacheDirectory();
// Deletes the run's temporary folder with its contents; forgets the cache
// folder's text (the folder itself stays).
void File_RemoveTempDirectory();
