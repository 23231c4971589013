#include "runner/io/file_names.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "runner/io/file_sandbox.h"

namespace {

const char* LastSeparator(const char* path) {
    const char* a = std::strrchr(path, '/');
    const char* b = std::strrchr(path, '\\');
    return a > b ? a : b;
}

}  // namespace

std::string File_GetName(const char* path) {
    if (!path) return {};
    const char* separator = LastSeparator(path);
    return separator ? separator + 1 : path;
}

std::string File_GetExtension(const char* path) {
    if (!path) return {};
    const char* dot = std::strrchr(path, '.');
    return dot ? dot : "";
}

std::string File_GetDrive(const char* path) {
    if (!path || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':') return {};
    return std::string(path, 2);
}

std::string File_GetDirectory(const char* path, bool keepSeparator) {
    if (!path) return {};
    const char* separator = LastSeparator(path);
    if (!separator) return {};
    return std::string(path, size_t(separator - path) + (keepSeparator ? 1 : 0));
}

std::string File_ChangeExtension(const char* path, const char* ext) {
    if (!path) return {};
    if (!ext) ext = "";
    if (const char* dot = std::strrchr(path, '.')) return std::string(path, size_t(dot - path)) + ext;
    if (*ext && *ext != '.') return std::string(path) + "." + ext;
    return std::string(path) + ext;
}

std::string File_GetCurrentDirectory() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? cwd : "";
}

bool FileFind_Match(const char* mask, const char* name) {
    if (std::strcmp(mask, "*.*") == 0) return true;
    // Greedy matching with one point to come back to: linear in practice,
    // never exponential.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*mask == '*') {
            star = mask++;
            resume = name;
        } else if (*mask == '?' || std::tolower(static_cast<unsigned char>(*mask)) ==
                                       std::tolower(static_cast<unsigned char>(*name))) {
            ++mask;
            ++name;
        } else if (star) {
            mask = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*mask == '*') ++mask;
    return *mask == '\0';
}

void FileFind_Collect(const char* mask, uint32_t attributes, std::vector<std::string>* names) {
    std::vector<SandboxDirEntry> entries;
    LoadSave_ListSaveFolder(mask, &entries);
    LoadSave_ListBundleFolder(mask, &entries);
    const std::string pattern = File_GetName(mask);
    for (const SandboxDirEntry& e : entries) {
        if (e.name == "." || e.name == ".." || !FileFind_Match(pattern.c_str(), e.name.c_str())) continue;
        const bool taken = e.directory ? (attributes & 16) != 0
                                       : attributes == 0 || attributes == 16 || (e.attributes & attributes & 0x27) != 0;
        if (!taken || std::find(names->begin(), names->end(), e.name) != names->end()) continue;
        names->push_back(e.name);
    }
}
