// The sandbox's mappings and allow lists.
#include "runner/io/file_sandbox.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/utf8.h"
#include "runner/io/directories.h"

namespace {

SandboxFolderSources g_sources{};

struct AllowedPathEntry {
    AllowedPathEntry* next;
    std::string path;
    AllowMode mode;
};
// Heads of the two lists; entries are pushed at the head and never changed,
// so readers on other threads walk them without a lock.
std::atomic<AllowedPathEntry*> g_lists[2] = {nullptr, nullptr};

std::string AsFolder(const char* text) {
    if (!text || text[0] != '/') return {};
    std::string folder = Sandbox_Normalise(text);
    if (folder.back() != '/') folder += '/';
    return folder;
}

// Whether path is the folder (ending in '/') or lies below it. The root
// folder holds nothing here: it is no place to redirect from.
bool Below(const std::string& path, const std::string& folder) {
    if (folder.size() <= 1) return false;
    if (path.compare(0, folder.size(), folder) == 0) return true;
    return path.size() == folder.size() - 1 && folder.compare(0, path.size(), path) == 0;
}

// The part of path below folder (empty for the folder itself).
std::string Rest(const std::string& path, const std::string& folder) {
    return path.size() >= folder.size() ? path.substr(folder.size()) : std::string();
}

// A path the system can take: short enough, and every part too.
bool FitsSystem(const std::string& path) {
    if (path.size() >= PATH_MAX) return false;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end - start > NAME_MAX) return false;
        start = end + 1;
    }
    return true;
}

// A directory entry holds the path on whole parts.
bool EntryHolds(const std::string& entry, const std::string& path) {
    std::string folder = entry;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (path.compare(0, folder.size(), folder) != 0) return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

// The entry that allows the path, or null.
const AllowedPathEntry* FindAllowing(AllowList list, const std::string& path, bool filesToo) {
    for (const AllowedPathEntry* e = g_lists[list].load(std::memory_order_acquire); e; e = e->next) {
        if (e->mode == ALLOW_DIRECTORY ? EntryHolds(e->path, path)
                                       : filesToo && Utf8_CompareNoCase(e->path.c_str(), path.c_str()) == 0)
            return e;
    }
    return nullptr;
}

// The folder a walk to an allowed path starts from: the directory entry, or
// the folder of a file entry.
std::string AllowedWithin(const AllowedPathEntry* e, const std::string& path) {
    if (e->mode == ALLOW_DIRECTORY) {
        std::string folder = Sandbox_Normalise(e->path);
        if (folder.back() != '/') folder += '/';
        return folder;
    }
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

// ---- folders --------------------------------------------------------------------------------

void LoadSave_SetFolderSources(const SandboxFolderSources& sources) { g_sources = sources; }

SandboxFolders LoadSave_GetFolders() {
    SandboxFolders f;
    if (g_sources.saveArea) f.saveArea = AsFolder(g_sources.saveArea());
    if (g_sources.gameDir) f.gameDir = AsFolder(g_sources.gameDir());
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) f.currentDir = AsFolder(cwd);
    f.sandboxOff = g_sources.sandboxOff && g_sources.sandboxOff();
    return f;
}

// ---- allow lists ----------------------------------------------------------------------------

void LoadSave_AddAllowedPath(AllowList list, const char* path, AllowMode mode) {
    if (!path) return;
    auto* entry = new AllowedPathEntry{g_lists[list].load(std::memory_order_relaxed), path, mode};
    while (!g_lists[list].compare_exchange_weak(entry->next, entry, std::memory_order_release)) {
    }
}

bool LoadSave_IsAllowedPrefix(AllowList list, const char* path) {
    return path && FindAllowing(list, path, false) != nullptr;
}

bool LoadSave_IsAllowedPath(AllowList list, const char* path) { return path && FindAllowing(list, path, true); }

bool LoadSave_AllowDirectory(AllowList list, const char* path) {
    if (!LoadSave_IsAllowedPrefix(list, path)) LoadSave_AddAllowedPath(list, path, ALLOW_DIRECTORY);
    return true;
}

bool LoadSave_AllowFile(AllowList list, const char* path) {
    if (!LoadSave_IsAllowedPath(list, path)) LoadSave_AddAllowedPath(list, path, ALLOW_FILE);
    return true;
}

void LoadSave_ClearAllowLists() {
    for (auto& head : g_lists) {
        AllowedPathEntry* e = head.exchange(nullptr);
        while (e) {
            AllowedPathEntry* next = e->next;
            delete e;
            e = next;
        }
    }
}

bool LoadSave_IsRunFolder(const char* path) {
    if (!path || path[0] != '/') return false;
    const std::string p = Sandbox_Normalise(path);
    for (const char* folder : {File_GetTempDirectory(), File_PeekCacheDirectory()})
        if (folder && EntryHolds(folder, p)) return true;
    return false;
}

// ---- mappings -------------------------------------------------------------------------------

std::string Sandbox_Normalise(const std::string& pathIn) {
    std::string path = pathIn;
    for (char& c : path)
        if (c == '\\') c = '/';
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

namespace {

bool IsAbsolute(const char* name) { return name[0] == '/' || name[0] == '\\'; }

}  // namespace

SandboxVerdict Sandbox_MapSave(const SandboxFolders& f, const char* name, SandboxPath* out, bool* warn) {
    out->path.clear();
    out->within.clear();
    if (warn) *warn = false;
    if (!name || !*name) return SandboxVerdict::Refused;
    const std::string area = f.saveArea.empty() ? f.currentDir : f.saveArea;
    if (area.empty()) return SandboxVerdict::Refused;
    const std::string joined = Sandbox_Normalise(IsAbsolute(name) ? std::string(name) : area + name);
    out->path = joined;
    if (!FitsSystem(joined)) return SandboxVerdict::Refused;
    if (f.sandboxOff) {
        out->within.assign(1, '/');
        return SandboxVerdict::Kept;
    }
    const AllowedPathEntry* allowing = FindAllowing(SaveAllowList, joined, true);
    // The save area first: it usually lies inside the current folder (the
    // home folder), and a path already in it must stay where it is.
    SandboxVerdict verdict = SandboxVerdict::Refused;
    if (Below(joined, area)) {
        verdict = SandboxVerdict::Kept;
    } else {
        for (const std::string* folder : {&f.currentDir, &f.gameDir}) {
            if (!Below(joined, *folder)) continue;
            out->path = area + Rest(joined, *folder);
            verdict = SandboxVerdict::Redirected;
            break;
        }
    }
    if (verdict != SandboxVerdict::Refused) {
        if (!FitsSystem(out->path)) return SandboxVerdict::Refused;
        out->within = area;
        if (warn) *warn = allowing != nullptr;
        return verdict;
    }
    if (!allowing) return SandboxVerdict::Refused;
    out->within = AllowedWithin(allowing, joined);
    return SandboxVerdict::Allowed;
}

bool Sandbox_MapBundle(const SandboxFolders& f, const char* name, std::string* out) {
    out->clear();
    if (!name) return false;
    if (!*name && f.gameDir.empty()) return false;
    const std::string full = Sandbox_Normalise(IsAbsolute(name) ? std::string(name) : f.currentDir + name);
    if (!FitsSystem(full)) return false;
    std::string mapped;
    if (Below(full, f.currentDir) && !f.gameDir.empty()) {
        mapped = Below(full, f.gameDir) ? full : f.gameDir + Rest(full, f.currentDir);
    } else if (Below(full, f.gameDir)) {
        mapped = full;
    } else if (f.sandboxOff || FindAllowing(BundleAllowList, full, true)) {
        mapped = full;
    } else {
        return false;
    }
    if (!FitsSystem(mapped)) return false;
    *out = mapped;
    return true;
}

bool LoadSave_MapSave(const char* name, SandboxPath* out) {
    bool warn = false;
    const SandboxVerdict verdict = Sandbox_MapSave(LoadSave_GetFolders(), name, out, &warn);
    if (verdict == SandboxVerdict::Refused) {
        if (name && *name)
            SystemConsole.Output("Error! not allowing file operation with filename '%s'.\n",
                                 out->path.empty() ? name : out->path.c_str());
        out->path.clear();
        out->within.clear();
        return false;
    }
    if (warn) SystemConsole.Output("Warning! Save location - redirected to: '%s'\n", out->path.c_str());
    return true;
}

bool LoadSave_GetSavePath(const char* name, std::string* path) {
    SandboxPath mapped;
    const bool ok = LoadSave_MapSave(name, &mapped);
    *path = std::move(mapped.path);
    return ok;
}

bool LoadSave_GetBundlePath(const char* name, std::string* path) {
    return Sandbox_MapBundle(LoadSave_GetFolders(), name, path);
}
