// The extension_* builtins, which read the packages' versions and options,
// and the external_* builtins, which define and call native library
// functions. The packages are the extension loader's: until it hands its
// table over (ExtensionPackages_Set) there are none, and every lookup
// answers "no such package". Native functions are the loader's too: without
// one installed, external_define checks its arguments and then reports that
// it could not define the function.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runner/code/builtins.h"

struct ExtensionOption {
    std::string name;
    int32_t kind = 0;  // 0 bool, 1 number, 2 string
    std::string valueBase64;
};
struct ExtensionPackage {
    std::string name;
    std::string version;
    std::vector<ExtensionOption> options;
};
void ExtensionPackages_Set(std::vector<ExtensionPackage> packages);
void ExtensionPackages_Clear();
// The package's index, -1 when none has that name.
int32_t Extension_FindPackage(const char* name);

// The accessors handed to native extensions.
// The option's decoded value (bool true only for the text "True", number the
// decimal value of the text, string the text); false, result untouched, when
// the package or the option is missing.
bool Extension_GetOptionValue(RValue* result, const char* package, const char* option);
// The package's version, or the text of undefined without the package.
std::string Extension_GetVersionText(const char* package);
double Extension_GetOptionReal(const char* package, const char* option);
std::string Extension_GetOptionText(const char* package, const char* option);

// How the loader defines, calls and frees native functions. define answers
// the new function's id or -1.
struct ExternalLoader {
    int32_t (*define)(const char* library, const char* function, int32_t callType, int32_t argCount,
                      const bool* stringArgs, bool stringResult);
    void (*call)(RValue& result, CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args);
    void (*freeLibrary)(const char* library);
};
void External_SetLoader(const ExternalLoader* loader);

// Whether a library name may be loaded: a plain relative name that stays in
// the game's folder (no absolute path, no ".." step). A library the game
// downloaded into its save area must never be run from there.
bool External_LibraryNameAllowed(const char* library);

std::span<const BuiltinFunctionEntry> ExtensionFunctions_Builtins();
// external_define, external_call and external_free, registered only outside
// Steam mode.
std::span<const BuiltinFunctionEntry> ExternalFunctions_Builtins();
