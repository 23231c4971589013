#include "runner/io/directories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/data/game_header.h"
#include "runner/io/file_sandbox.h"

namespace {

constexpr size_t kPathMax = PATH_MAX;

char g_tempDirectory[kPathMax];
bool g_tempCreated = false;
char g_cacheDirectory[kPathMax];
bool g_cacheCreated = false;

// The system's temporary path with a trailing '/': $TMPDIR when set, else
// /tmp. False (with the reason logged under `what`) when it does not fit.
bool TempPath(std::string* out, const char* what) {
    const char* env = std::getenv("TMPDIR");
    std::string path = env && *env ? env : "/tmp";
    if (path.back() != '/') path += '/';
    if (path.size() >= kPathMax - 64) {
        SystemConsole.Output("Unable to create %s - buffer too short for the temporary path\n", what);
        return false;
    }
    *out = path;
    return true;
}

const char* GameName() {
    const char* name = g_GameHeader.projectName;
    return name && *name ? name : nullptr;
}

// Removes everything below the open directory `fd` (closed here); links are
// removed as entries, never followed.
bool DeleteContents(int fd) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    bool ok = true;
    while (dirent* e = readdir(dir)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        struct stat st;
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int child = openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A folder its owner made read-only is emptied all the same.
            if (child >= 0 && (st.st_mode & S_IRWXU) != S_IRWXU) fchmod(child, st.st_mode | S_IRWXU);
            if (child < 0 || !DeleteContents(child) || unlinkat(dirfd(dir), e->d_name, AT_REMOVEDIR) != 0) ok = false;
        } else if (unlinkat(dirfd(dir), e->d_name, 0) != 0) {
            ok = false;
        }
    }
    closedir(dir);
    return ok;
}

// A directory of this user that no one else may write to, not a link (a
// trailing '/' would make lstat follow one).
bool OwnPrivateDirectory(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && !(st.st_mode & 022);
}

}  // namespace

bool File_DeleteDirectoryContents(int fd) {
    KV_ASSERT(Thread_IsMain());
    return DeleteContents(fd);
}

bool File_DirectoryExists(const char* path) {
    KV_ASSERT(Thread_IsMain());
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool File_CreateDirectory(const char* path) {
    KV_ASSERT(Thread_IsMain());
    if (!path || !*path) return false;
    if (File_DirectoryExists(path)) return true;
    std::string parent(path);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    const size_t slash = parent.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        parent.resize(slash);
        if (!File_CreateDirectory(parent.c_str())) return false;
    }
    if (mkdir(path, 0777) == 0 || File_DirectoryExists(path)) return true;
    SystemConsole.Output("Error creating directory %s (error code %u)\n", path, unsigned(errno));
    return false;
}

bool File_DeleteDirectory(const char* path) {
    KV_ASSERT(Thread_IsMain());
    if (!path) return true;
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool emptied = DeleteContents(fd);
    return rmdir(path) == 0 && emptied;
}

void File_CreateTempDirectory() {
    KV_ASSERT(Thread_IsMain());
    if (g_tempCreated) return;
    std::string base;
    if (!TempPath(&base, "temporary directory")) return;
    // The game's name as one folder's name: it never leads out of the temporary path.
    std::string name = Header_ProjectFolderName();
    if (name.empty()) name = "Korvane";
    long long counter = static_cast<long long>(std::time(nullptr));
    // A bounded search: a folder full of our names is a failure, not a hang.
    for (int tries = 0; tries < 10000; ++tries, ++counter) {
        std::snprintf(g_tempDirectory, sizeof g_tempDirectory, "%s%s.%lld/", base.c_str(), name.c_str(), counter);
        if (mkdir(g_tempDirectory, 0700) == 0) {
            g_tempCreated = true;
            // Scripts may read and write their own temporary folder.
            LoadSave_AddAllowedPath(BundleAllowList, g_tempDirectory, ALLOW_DIRECTORY);
            LoadSave_AddAllowedPath(SaveAllowList, g_tempDirectory, ALLOW_DIRECTORY);
            return;
        }
        if (errno != EEXIST) break;
    }
    SystemConsole.Output("Unable to create temporary directory %s (%u)\n", g_tempDirectory, unsigned(errno));
    g_tempDirectory[0] = '\0';
}

const char* File_GetTempDirectory() {
    KV_ASSERT(Thread_IsMain());
    return g_tempCreated ? g_tempDirectory : nullptr;
}

const char* File_GetCacheDirectory() {
    KV_ASSERT(Thread_IsMain());
    if (g_cacheCreated) return g_cacheDirectory;
    const char* name = GameName();
    if (!name) return nullptr;
    std::string base;
    if (!TempPath(&base, "cache directory")) return nullptr;
    // The name is the game's: one folder, never a path that leaves the temporary path.
    if (std::strchr(name, '/') || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return nullptr;
    std::snprintf(g_cacheDirectory, sizeof g_cacheDirectory, "%s%s/", base.c_str(), name);
    if (mkdir(g_cacheDirectory, 0700) != 0 && errno != EEXIST) {
        SystemConsole.Output("Unable to create cache directory %s (%u)\n", g_cacheDirectory, unsigned(errno));
        return nullptr;
    }
    if (!OwnPrivateDirectory(g_cacheDirectory)) {
        SystemConsole.Output("Unable to create cache directory %s (it is not this user's own folder)\n",
                             g_cacheDirectory);
        return nullptr;
    }
    g_cacheCreated = true;
    LoadSave_AddAllowedPath(BundleAllowList, g_cacheDirectory, ALLOW_DIRECTORY);
    LoadSave_AddAllowedPath(SaveAllowList, g_cacheDirectory, ALLOW_DIRECTORY);
    return g_cacheDirectory;
}

const char* File_PeekCacheDirectory() {
    KV_ASSERT(Thread_IsMain());
    return g_cacheCreated ? g_cacheDirectory : nullptr;
}

void File_RemoveTempDirectory() {
    KV_ASSERT(Thread_IsMain());
    if (g_tempCreated) File_DeleteDirectory(g_tempDirectory);
    g_tempCreated = false;
    g_tempDirectory[0] = '\0';
    g_cacheCreated = false;
}
