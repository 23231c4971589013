#include "runner/run/save_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/file_read.h"
#include "runner/base/file_write.h"
#include "runner/data/game_header.h"
#include "runner/io/directories.h"
#include "runner/run/process.h"

namespace {

// "/"-separated parts with "." dropped and ".." taking the previous part
// away (never above the root); always absolute.
std::string Normalise(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    if (out.empty() || (!path.empty() && path.back() == '/')) out += "/";
    return out;
}

// A folder as a prefix: absolute, resolved, ending in '/'; empty when unknown.
std::string Folder(const char* text) {
    if (!text || text[0] != '/') return {};
    std::string f = Normalise(text);
    if (f.back() != '/') f += '/';
    return f;
}

// The root folder is no folder to redirect from (a run without a game file).
bool Below(const std::string& path, const std::string& folder) {
    return folder.size() > 1 && path.compare(0, folder.size(), folder) == 0;
}

// The mapped path and the folder it was mapped into (ending in '/'; "/" when
// the sandbox is off). False (logged) when refused.
bool Map(const char* name, std::string* path, std::string* within) {
    path->clear();
    if (!name || !*name) return false;
    char cwd[PATH_MAX];
    const std::string current = Folder(getcwd(cwd, sizeof cwd) ? cwd : nullptr);
    // Without a save area of its own the game saves where it runs.
    std::string area = Folder(GetSavePrePend());
    if (area.empty()) area = current;
    if (area.empty()) return false;

    const std::string joined = Normalise(name[0] == '/' ? std::string(name) : area + name);
    // A game may switch the sandbox off (the options refuse it to a live wallpaper).
    if (g_GameOptions.sandboxOff) {
        *path = joined;
        within->assign(1, '/');
        return true;
    }
    // The save area is tested first: it usually lies below the current
    // directory (the home folder), and a path inside it must stay where it is.
    if (Below(joined, area)) {
        *path = joined;
        *within = area;
        return true;
    }
    for (const std::string& folder : {current, Folder(GetGameDirPrefix())}) {
        if (Below(joined, folder)) {
            *path = area + joined.substr(folder.size());
            *within = area;
            return true;
        }
    }
    // The cache folder is made on first use: only the temporary one is asked.
    const std::string temporary = Folder(File_GetTempDirectory());
    if (Below(joined, temporary)) {
        *path = joined;
        *within = temporary;
        return true;
    }
    SystemConsole.Output("Error! not allowing file operation with filename '%s'.\n", joined.c_str());
    return false;
}

std::vector<std::string> Parts(const std::string& relative) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = relative.find('/', start)) != std::string::npos; start = at + 1)
        if (at > start) parts.push_back(relative.substr(start, at - start));
    if (start < relative.size()) parts.push_back(relative.substr(start));
    return parts;
}

}  // namespace

SaveAreaFile::~SaveAreaFile() {
    if (folder >= 0) ::close(folder);
}

bool LoadSave_GetSavePath(const char* name, std::string* path) {
    std::string within;
    return Map(name, path, &within);
}

int Folder_OpenBelow(int base, const std::vector<std::string>& parts, bool make) {
    int at = ::dup(base);
    for (const std::string& part : parts) {
        if (at < 0) break;
        if (make && ::mkdirat(at, part.c_str(), 0777) != 0 && errno != EEXIST) {
            const int why = errno;
            ::close(at);
            errno = why;
            return -1;
        }
        const int next = ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int why = errno;
        ::close(at);
        errno = why;
        at = next;
    }
    return at;
}

bool LoadSave_Resolve(const char* name, bool makeFolders, SaveAreaFile* file) {
    std::string within;
    if (!Map(name, &file->path, &within)) return false;
    const std::string& path = file->path;
    if (path.back() == '/') {
        SystemConsole.Output("Error! not allowing file operation with filename '%s': it names a folder.\n",
                             path.c_str());
        return false;
    }
    std::vector<std::string> parts = Parts(path.substr(within.size()));
    file->name = parts.back();
    parts.pop_back();
    // The folder mapped into is opened as its path names it (the user's own
    // links above it are followed); nothing below it is.
    std::string top = within;
    if (g_GameOptions.sandboxOff) {
        // No sandbox: the path is the game's to choose, links and all.
        top = path.substr(0, path.size() - file->name.size());
        parts.clear();
    }
    if (makeFolders) File_CreateDirectory(top.c_str());
    const int base = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base >= 0) {
        file->folder = Folder_OpenBelow(base, parts, makeFolders);
        const int why = errno;
        ::close(base);
        errno = why;
    }
    if (file->folder >= 0) return true;
    if (errno == ENOENT && !makeFolders) return false;  // nothing there to read: no message owed
    SystemConsole.Output(
        "Error! not allowing file operation with filename '%s': %s.\n", path.c_str(),
        errno == ELOOP || errno == ENOTDIR ? "a folder on its way is a link or no folder" : std::strerror(errno));
    return false;
}

char* LoadSave_ReadFile(const char* name, uint32_t maxSize, uint32_t* size) {
    SaveAreaFile file;
    if (!LoadSave_Resolve(name, false, &file)) return nullptr;
    return File_ReadWholeAt(file.folder, file.name.c_str(), maxSize, size);
}

bool LoadSave_WriteFile(const char* name, const void* data, size_t size) {
    SaveAreaFile file;
    if (!LoadSave_Resolve(name, true, &file)) return false;
    if (File_WriteWholeAt(file.folder, file.name.c_str(), data, size)) return true;
    SystemConsole.Output("Unable to write '%s': %s\n", file.path.c_str(), std::strerror(errno));
    return false;
}
