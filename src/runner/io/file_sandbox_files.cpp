// Files and folders of the sandbox: the walk from the folder a name was
// mapped into, and the whole-file and folder operations on top of it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/file_read.h"
#include "runner/base/file_write.h"
#include "runner/base/memory.h"
#include "runner/io/directories.h"
#include "runner/io/file_sandbox.h"

namespace {

// Restores errno around a close.
void CloseKeepingErrno(int fd) {
    const int why = errno;
    ::close(fd);
    errno = why;
}

std::vector<std::string> Parts(const std::string& relative) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = relative.find('/', start)) != std::string::npos; start = at + 1)
        if (at > start) parts.push_back(relative.substr(start, at - start));
    if (start < relative.size()) parts.push_back(relative.substr(start));
    return parts;
}

// A mapped name as an open folder to start from and the parts below it.
struct Walk {
    SandboxPath mapped;
    int base = -1;  // open; the caller closes it
    std::vector<std::string> parts;
    ~Walk() {
        if (base >= 0) ::close(base);
    }
};

// Maps the name and opens the folder it was mapped into (made with
// makeFolders). With the sandbox off the path is the game's to choose, links
// and all: the walk starts at the path's own folder. False when refused
// (logged) or when that folder cannot be opened (errno set).
bool StartWalk(const char* name, bool makeFolders, Walk* w) {
    if (!LoadSave_MapSave(name, &w->mapped)) {
        errno = EACCES;
        return false;
    }
    std::string top = w->mapped.within;
    w->parts = Parts(w->mapped.path.substr(std::min(top.size(), w->mapped.path.size())));
    if (top == "/") {
        // The sandbox is off: everything but the last part is opened as named.
        const std::string& path = w->mapped.path;
        const size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
        top = path.substr(0, slash + 1);
        w->parts = Parts(path.substr(slash + 1));
    }
    if (makeFolders) File_CreateDirectory(top.c_str());
    w->base = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return w->base >= 0;
}

// Opens the folder that holds the walk's last part; -1 with errno set.
int OpenParent(const Walk& w, bool make) {
    std::vector<std::string> folders(w.parts.begin(), w.parts.end() - (w.parts.empty() ? 0 : 1));
    return Folder_OpenBelow(w.base, folders, make);
}

// Reports what stopped a walk, unless there was simply nothing there to read.
void ReportWalk(const std::string& path, bool quietWhenMissing) {
    if (errno == EACCES) return;  // refused: the mapping said so
    if (quietWhenMissing && errno == ENOENT) return;
    SystemConsole.Output(
        "Error! not allowing file operation with filename '%s': %s.\n", path.c_str(),
        errno == ELOOP || errno == ENOTDIR ? "a folder on its way is a link or no folder" : std::strerror(errno));
}

// Opens the folder holding the mapped name's last part; the walk keeps the
// name. -1 when refused or unreachable.
int OpenHolder(const char* name, bool make, bool quietWhenMissing, Walk* w, std::string* leaf) {
    if (!StartWalk(name, make, w)) {
        ReportWalk(w->mapped.path, quietWhenMissing);
        return -1;
    }
    if (w->parts.empty()) {
        errno = EISDIR;
        return -1;
    }
    const int folder = OpenParent(*w, make);
    if (folder < 0) ReportWalk(w->mapped.path, quietWhenMissing);
    *leaf = w->parts.back();
    return folder;
}

// The status of the walk's last part, never following a link.
bool StatLeaf(const char* name, struct stat* st) {
    Walk w;
    std::string leaf;
    const int folder = OpenHolder(name, false, true, &w, &leaf);
    if (folder < 0) return false;
    const bool ok = ::fstatat(folder, leaf.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(folder);
    return ok;
}

bool BundleStat(const char* name, struct stat* st) {
    std::string path;
    return LoadSave_GetBundlePath(name, &path) && ::stat(path.c_str(), st) == 0;
}

}  // namespace

SaveAreaFile::~SaveAreaFile() {
    if (folder >= 0) ::close(folder);
}

int Folder_OpenBelow(int base, const std::vector<std::string>& parts, bool make) {
    int at = ::dup(base);
    for (const std::string& part : parts) {
        if (at < 0) break;
        if (make && ::mkdirat(at, part.c_str(), 0777) != 0 && errno != EEXIST) {
            CloseKeepingErrno(at);
            return -1;
        }
        const int next = ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        CloseKeepingErrno(at);
        at = next;
    }
    return at;
}

bool LoadSave_Resolve(const char* name, bool makeFolders, SaveAreaFile* file) {
    Walk w;
    const int folder = OpenHolder(name, makeFolders, !makeFolders, &w, &file->name);
    file->path = w.mapped.path;
    if (folder < 0) {
        if (errno == EISDIR)
            SystemConsole.Output("Error! not allowing file operation with filename '%s': it names a folder.\n",
                                 w.mapped.path.c_str());
        return false;
    }
    file->folder = folder;
    return true;
}

char* LoadSave_ReadFile(const char* name, uint32_t maxSize, uint32_t* size) {
    SaveAreaFile file;
    if (!LoadSave_Resolve(name, false, &file)) return nullptr;
    return File_ReadWholeAt(file.folder, file.name.c_str(), maxSize, size);
}

char* LoadSave_ReadBundleFile(const char* name, uint32_t* size) {
    std::string path;
    if (!LoadSave_GetBundlePath(name, &path)) return nullptr;
    return File_ReadWhole(path.c_str(), kSandboxMaxFileSize, true, size);
}

bool LoadSave_SaveFileExists(const char* name) {
    struct stat st;
    return StatLeaf(name, &st) && S_ISREG(st.st_mode);
}

bool LoadSave_BundleFileExists(const char* name) {
    struct stat st;
    return BundleStat(name, &st) && S_ISREG(st.st_mode);
}

bool LoadSave_WriteFile(const char* name, const void* bytes, size_t count) {
    SaveAreaFile file;
    if (!LoadSave_Resolve(name, true, &file)) return false;
    if (File_WriteWholeAt(file.folder, file.name.c_str(), bytes, count)) return true;
    SystemConsole.Output("Unable to write '%s': %s\n", file.path.c_str(), std::strerror(errno));
    return false;
}

bool LoadSave_DeleteSaveFile(const char* name) {
    Walk w;
    std::string leaf;
    const int folder = OpenHolder(name, false, true, &w, &leaf);
    if (folder < 0) return false;
    struct stat st;
    const bool ok = ::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
                    ::unlinkat(folder, leaf.c_str(), 0) == 0;
    ::close(folder);
    return ok;
}

bool LoadSave_RenameSaveFile(const char* from, const char* to) {
    Walk fromWalk, toWalk;
    std::string fromLeaf, toLeaf;
    const int fromFolder = OpenHolder(from, false, true, &fromWalk, &fromLeaf);
    if (fromFolder < 0) return false;
    const int toFolder = OpenHolder(to, false, true, &toWalk, &toLeaf);
    bool ok = false;
    if (toFolder >= 0) {
        // An existing target is never replaced.
        ok = ::renameat2(fromFolder, fromLeaf.c_str(), toFolder, toLeaf.c_str(), RENAME_NOREPLACE) == 0;
        if (!ok && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the no-replace rename: a new link cannot
            // replace anything either.
            ok = ::linkat(fromFolder, fromLeaf.c_str(), toFolder, toLeaf.c_str(), 0) == 0 &&
                 ::unlinkat(fromFolder, fromLeaf.c_str(), 0) == 0;
        }
        ::close(toFolder);
    }
    ::close(fromFolder);
    return ok;
}

bool LoadSave_CreateSaveDirectory(const char* name) {
    Walk w;
    if (!StartWalk(name, true, &w)) {
        ReportWalk(w.mapped.path, false);
        return false;
    }
    const int folder = Folder_OpenBelow(w.base, w.parts, true);
    if (folder < 0) {
        SystemConsole.Output("Error creating directory %s (error code %u)\n", w.mapped.path.c_str(), unsigned(errno));
        return false;
    }
    ::close(folder);
    return true;
}

bool LoadSave_SaveDirectoryExists(const char* name) {
    Walk w;
    if (!StartWalk(name, false, &w)) return false;
    const int folder = Folder_OpenBelow(w.base, w.parts, false);
    if (folder < 0) return false;
    ::close(folder);
    return true;
}

bool LoadSave_BundleDirectoryExists(const char* name) {
    struct stat st;
    return BundleStat(name, &st) && S_ISDIR(st.st_mode);
}

bool LoadSave_DestroySaveDirectory(const char* name) {
    Walk w;
    std::string leaf;
    // The folder a name was mapped into is never deleted itself.
    const int folder = OpenHolder(name, false, true, &w, &leaf);
    if (folder < 0) return false;
    const int target = ::openat(folder, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = target >= 0 && File_DeleteDirectoryContents(target);
    ok = ::unlinkat(folder, leaf.c_str(), AT_REMOVEDIR) == 0 && ok;
    ::close(folder);
    return ok;
}

namespace {

// Read-only when its owner may not write it, hidden when its name starts
// with a dot, a folder or else an archive.
uint32_t Attributes(const struct stat& st, const char* leaf) {
    uint32_t bits = 0;
    if (!(st.st_mode & S_IWUSR)) bits |= 1;
    if (leaf[0] == '.' && leaf[1] && std::strcmp(leaf, "..") != 0) bits |= 2;
    bits |= S_ISDIR(st.st_mode) ? 16 : 32;
    return bits;
}

// Lists the open folder fd (closed here); links are looked at, not followed,
// when noFollow.
void List(int fd, bool noFollow, std::vector<SandboxDirEntry>* out) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, noFollow ? AT_SYMLINK_NOFOLLOW : 0) != 0) continue;
        out->push_back({e->d_name, S_ISDIR(st.st_mode), Attributes(st, e->d_name)});
    }
    ::closedir(dir);
}

}  // namespace

uint32_t LoadSave_GetAttributes(const char* name) {
    struct stat st;
    if (!StatLeaf(name, &st) && !BundleStat(name, &st)) return 0;
    const char* leaf = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') leaf = p + 1;
    return Attributes(st, leaf);
}

void LoadSave_ListSaveFolder(const char* mask, std::vector<SandboxDirEntry>* out) {
    Walk w;
    std::string pattern;
    const int folder = OpenHolder(mask, false, true, &w, &pattern);
    if (folder >= 0) List(folder, true, out);
}

void LoadSave_ListBundleFolder(const char* mask, std::vector<SandboxDirEntry>* out) {
    std::string path;
    if (!LoadSave_GetBundlePath(mask, &path)) return;
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) List(fd, false, out);
}

namespace {

// Removes the leftover write temporaries of the open folder fd (closed here)
// and of the folders below it, never through a link. A temporary that a live
// write still holds (its lock) is left alone.
int32_t SweepTemporaries(int fd, int32_t depth) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    int32_t removed = 0;
    std::vector<std::string> folders;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        const int at = ::dirfd(dir);
        struct stat st;
        if (::fstatat(at, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            folders.emplace_back(e->d_name);
            continue;
        }
        if (!S_ISREG(st.st_mode) || !File_IsWriteTemporaryName(e->d_name)) continue;
        const int file = ::openat(at, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0) continue;
        struct stat held;
        // Still the same file under that name once locked: nothing renamed it meanwhile.
        if (::flock(file, LOCK_EX | LOCK_NB) == 0 && ::fstat(file, &held) == 0 &&
            ::fstatat(at, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == held.st_ino &&
            st.st_dev == held.st_dev && ::unlinkat(at, e->d_name, 0) == 0)
            ++removed;
        ::close(file);
    }
    if (depth > 0) {
        for (const std::string& name : folders) {
            const int below = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (below >= 0) removed += SweepTemporaries(below, depth - 1);
        }
    }
    ::closedir(dir);
    return removed;
}

}  // namespace

int32_t LoadSave_RemoveLeftoverTemporaries() {
    const std::string area = LoadSave_GetFolders().saveArea;
    if (area.empty()) return 0;
    const int fd = ::open(area.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    const int32_t removed = SweepTemporaries(fd, kSandboxSweepDepth);
    if (removed > 0)
        SystemConsole.Output("Removed %d unfinished save file(s) left in the save area by an earlier run\n", removed);
    return removed;
}
