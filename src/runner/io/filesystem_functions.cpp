// Files and folders without a handle, the pieces of file names, the
// command-line parameters, environment variables and load_csv.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/base/platform_env.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/data/command_line.h"
#include "runner/io/csv_grid.h"
#include "runner/io/file_functions.h"
#include "runner/io/file_names.h"
#include "runner/io/file_sandbox.h"

namespace {

void SetText(RValue& result, const std::string& text) { RValue_SetStringCopy(&result, text.c_str()); }

// The lookup rule: the save area's mapping when the name is there, else the
// game folder's when it is there; empty when it is in neither.
std::string Lookup(const char* name) {
    std::string path;
    if (!name) return path;
    if (LoadSave_SaveFileExists(name)) LoadSave_GetSavePath(name, &path);
    else if (LoadSave_BundleFileExists(name)) LoadSave_GetBundlePath(name, &path);
    return path;
}

void F_FileExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* name = FileFunctions_NameArg(args, 0);
    Builtin_SetReal(result, name && (LoadSave_BundleFileExists(name) || LoadSave_SaveFileExists(name)) ? 1 : 0);
}

void F_FileDelete(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* name = FileFunctions_NameArg(args, 0);
    // Files of the game's folder are never deleted.
    Builtin_SetBool(result, name && LoadSave_SaveFileExists(name) && LoadSave_DeleteSaveFile(name));
}

void F_FileRename(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* from = FileFunctions_NameArg(args, 0);
    const char* to = FileFunctions_NameArg(args, 1);
    Builtin_SetBool(result, from && to && LoadSave_SaveFileExists(from) && LoadSave_RenameSaveFile(from, to));
}

void F_FileCopy(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, -1);
    const char* from = FileFunctions_NameArg(args, 0);
    const char* to = FileFunctions_NameArg(args, 1);
    uint32_t length = 0;
    char* bytes = nullptr;
    if (from && LoadSave_SaveFileExists(from)) bytes = LoadSave_ReadFile(from, kSandboxMaxFileSize, &length);
    else if (from) bytes = LoadSave_ReadBundleFile(from, &length);
    if (!bytes) {
        SystemConsole.Output("Unable to open source file %s\n", from ? from : "");
        return;
    }
    const bool written = to && LoadSave_WriteFile(to, bytes, length);
    KV_FREE(bytes);
    if (!written) {
        SystemConsole.Output("Unable to open destination file %s\n", to ? to : "");
        return;
    }
    Builtin_SetReal(result, 0);
}

void F_DirectoryExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* name = FileFunctions_NameArg(args, 0);
    Builtin_SetReal(result,
                    name && (LoadSave_SaveDirectoryExists(name) || LoadSave_BundleDirectoryExists(name)) ? 1 : 0);
}

void F_DirectoryCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* name = FileFunctions_NameArg(args, 0);
    Builtin_SetBool(result, name && LoadSave_CreateSaveDirectory(name));
}

void F_DirectoryDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (const char* name = FileFunctions_NameArg(args, 0)) LoadSave_DestroySaveDirectory(name);
}

// ---- the file search -------------------------------------------------------------------------

struct FileFindList {
    std::vector<std::string> names;
    size_t current = 0;
    bool active = false;
};
FileFindList g_find;

void F_FileFindFirst(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    g_find = FileFindList();
    const char* mask = FileFunctions_NameArg(args, 0);
    const uint32_t attributes = uint32_t(int32_t(ZZGR(args, 1)));
    if (mask) FileFind_Collect(mask, attributes, &g_find.names);
    SetText(result, g_find.names.empty() ? "" : g_find.names[0]);
    g_find.active = !g_find.names.empty();
}

void F_FileFindNext(RValue& result, CInstance*, CInstance*, int, RValue*) {
    if (g_find.active && g_find.current + 1 < g_find.names.size()) {
        SetText(result, g_find.names[++g_find.current]);
        return;
    }
    if (g_find.active) g_find.current = g_find.names.size();
    SetText(result, "");
}

void F_FileFindClose(RValue&, CInstance*, CInstance*, int, RValue*) { g_find = FileFindList(); }

void F_FileAttributes(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* name = FileFunctions_NameArg(args, 0);
    const uint32_t mask = uint32_t(ZZGI32(args, 1));
    Builtin_SetReal(result, name ? LoadSave_GetAttributes(name) & mask : 0);
}

// ---- file names ------------------------------------------------------------------------------

void F_FilenameName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetText(result, File_GetName(ZZGS(args, 0)));
}

void F_FilenameExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetText(result, File_GetExtension(ZZGS(args, 0)));
}

void F_FilenameDrive(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetText(result, File_GetDrive(ZZGS(args, 0)));
}

// The directory part of a name; for a bare name, that of where the lookup
// rule finds it (empty when it is nowhere).
std::string DirectoryOf(const char* path, bool keepSeparator) {
    std::string dir = File_GetDirectory(path, keepSeparator);
    if (!dir.empty()) return dir;
    const std::string mapped = Lookup(path);
    return mapped.empty() ? std::string() : File_GetDirectory(mapped.c_str(), keepSeparator);
}

void F_FilenameDir(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* path = ZZGS(args, 0);
    if (!path) {
        Error_Raise("null string passed to filename_dir");
        return;
    }
    std::string dir = DirectoryOf(path, true);
    if (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    SetText(result, dir);
}

void F_FilenamePath(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* path = ZZGS(args, 0);
    if (!path) {
        Error_Raise("null string passed to filename_path");
        return;
    }
    std::string dir = *path ? DirectoryOf(path, true) : std::string();
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    SetText(result, dir);
}

void F_FilenameChangeExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string path = ZZGS(args, 0);
    SetText(result, File_ChangeExtension(path.c_str(), ZZGS(args, 1)));
}

// ---- parameters and the environment ----------------------------------------------------------

void F_ParameterCount(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetReal(result, Runner_ParameterCount());
}

void F_ParameterString(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* word = Runner_Parameter(ZZGI32(args, 0));
    SetText(result, word ? word : "");
}

void F_EnvironmentGetVariable(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    char* value = Platform_GetEnv(ZZGS(args, 0));
    SetText(result, value ? value : "");
    KV_FREE(value);
}

// ---- load_csv --------------------------------------------------------------------------------

void F_LoadCsv(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_Release(&result);
    RValue_InitRef(&result, REFTYPE_DS_GRID, -1);
    if (RValue_GetKind(&args[0]) != KIND_STRING) {
        Error_Raise("load_csv - parameter should be a filename");
        return;
    }
    const char* name = FileFunctions_NameArg(args, 0);
    if (!name) return;
    uint32_t length = 0;
    char* bytes = nullptr;
    if (LoadSave_SaveFileExists(name)) bytes = LoadSave_ReadFile(name, kSandboxMaxFileSize, &length);
    else if (LoadSave_BundleFileExists(name)) bytes = LoadSave_ReadBundleFile(name, &length);
    if (!bytes) return;
    const int32_t grid = Csv_LoadBytesToGrid(bytes, length);
    KV_FREE(bytes);
    RValue_InitRef(&result, REFTYPE_DS_GRID, grid);
}

struct FileBuiltin {
    const char* name;
    BuiltinFunction function;
    int32_t argCount;
};

constexpr FileBuiltin kBuiltins[] = {
    {"file_exists", F_FileExists, 1},
    {"file_delete", F_FileDelete, 1},
    {"file_rename", F_FileRename, 2},
    {"file_copy", F_FileCopy, 2},
    {"directory_exists", F_DirectoryExists, 1},
    {"directory_create", F_DirectoryCreate, 1},
    {"directory_destroy", F_DirectoryDestroy, 1},
    {"file_find_first", F_FileFindFirst, 2},
    {"file_find_next", F_FileFindNext, 0},
    {"file_find_close", F_FileFindClose, 0},
    {"file_attributes", F_FileAttributes, 2},
    {"filename_name", F_FilenameName, 1},
    {"filename_path", F_FilenamePath, 1},
    {"filename_dir", F_FilenameDir, 1},
    {"filename_drive", F_FilenameDrive, 1},
    {"filename_ext", F_FilenameExt, 1},
    {"filename_change_ext", F_FilenameChangeExt, 2},
    {"parameter_count", F_ParameterCount, 0},
    {"parameter_string", F_ParameterString, 1},
    {"environment_get_variable", F_EnvironmentGetVariable, 1},
};

}  // namespace

void FileSystemFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    for (const FileBuiltin& b : kBuiltins) Function_Add(b.name, b.function, b.argCount, 0);
}

void LoadCsvFunction_Register() {
    KV_ASSERT(Thread_IsMain());
    Function_Add("load_csv", F_LoadCsv, 1, 0);
}

void FileSystemFunctions_Shutdown() {
    KV_ASSERT(Thread_IsMain());
    g_find = FileFindList();
}
