// Calls into native extension libraries: one DLL_RFunction record per
// resolved export, found under its plain name, the stdcall-decorated name
// or the value-convention name (the Itanium name of
// `void name(RValue&, CInstance*, CInstance*, int, RValue*)`), and calls with
// the runner's values converted to doubles and UTF-8 texts (up to 4
// arguments typed, 5 to 16 all numbers) or with the values themselves.
// Binding walks every package of the table once the chunk is read. The
// switch "-ext" stops both kinds of call. Main thread only.
#pragma once
#include <cstdint>
#include <string>

class CInstance;
struct RValue;

enum DLLConvention : int32_t { DLL_PLAIN = 0, DLL_DECORATED = 1, DLL_VALUES = 2 };

struct DLL_RFunction {
    std::string path;         // the library's mapped path
    void* library = nullptr;  // null once the library is freed
    std::string name;         // the export asked for
    void* address = nullptr;
    int32_t convention = DLL_PLAIN;
    int32_t argCount = 0;
    int32_t argKinds[16] = {};  // 0 number, 1 text
    int32_t resultIsText = 0;
    // The call form the argument kinds and the result pick, worked out when
    // they are stored (-1 for a count no form takes).
    int32_t form = -1;
};

// Resolves an export of a loaded library: the index of its record (a record
// of the same path and name is reused), -1 when it is not found (printed
// when kinds are given) or its argument list cannot be called (more than 16,
// or more than 4 with a text). An export named exactly "RegisterCallbacks"
// is called at once with the runner's four callbacks.
int32_t DLL_Resolve(void* module, const char* path, const char* name, bool stdcallHint, int32_t argCount,
                    const int32_t* kinds, bool resultIsText);
// Calls record `index`; the result is the real 0 unless the call answers.
// Unasserted (hot: once per call).
void DLL_Call(CInstance* self, CInstance* other, int32_t index, int32_t argc, RValue* args, RValue* result);
DLL_RFunction* DLL_GetFunction(int32_t index);
int32_t DLL_FunctionCount();
// The library of a record with exactly this path that is still loaded.
void* DLL_FindLoaded(const char* path);

// external_define, external_free.
int32_t DLL_Define(const char* fileName, const char* name, bool stdcallHint, int32_t argCount, const int32_t* kinds,
                   bool resultIsText);
void DLL_Free(const char* fileName);

// Binds every package of the table: loads each library file, resolves its
// functions into the per-id tables and hands the library the runner
// interface (runner_table.h). Installs the extension call handlers and the
// function-name lookup.
void Extension_BindAll();
// The function of an extension id through the per-id tables (id without
// the 500000): false for an id outside them or one not callable.
bool Extension_CallNative(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args, RValue* result);
// Installs the external_* loader.
void External_InstallLoader();
// Forgets every record, library and table (tests, a second start-up pass).
void DLL_Reset();
