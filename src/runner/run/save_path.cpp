#include "runner/run/save_path.h"

#include <unistd.h>

#include <climits>
#include <vector>

#include "runner/base/console.h"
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

}  // namespace

bool LoadSave_GetSavePath(const char* name, std::string* path) {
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
        return true;
    }
    // The save area is tested first: it usually lies below the current
    // directory (the home folder), and a path inside it must stay where it is.
    if (Below(joined, area)) {
        *path = joined;
        return true;
    }
    for (const std::string& folder : {current, Folder(GetGameDirPrefix())}) {
        if (Below(joined, folder)) {
            *path = area + joined.substr(folder.size());
            return true;
        }
    }
    // The cache folder is made on first use: only the temporary one is asked.
    if (Below(joined, Folder(File_GetTempDirectory()))) {
        *path = joined;
        return true;
    }
    SystemConsole.Output("Error! not allowing file operation with filename '%s'.\n", joined.c_str());
    return false;
}
