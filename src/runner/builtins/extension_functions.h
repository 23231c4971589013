// The extension_* builtins, which read the packages' versions and options,
// and the external_* builtins, which define and call native library
// functions. The packages are the extension loader's: until it hands its
// table over (ExtensionPackages_Set) there are none, and every lookup
// answers "no such package". Native functions are the loader's too: without
// one installed, external_define checks its arguments and then reports that
// it could not define the function.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "runner/code/builtins.h"

// The records of one extension package, as the data file's EXTN chunk gives
// them (the extension floor reads it). Texts are owned copies; an absent
// text is the empty text.
struct CExtensionPackage;
struct CExtensionOption {
    std::string name;
    int32_t kind = 0;  // 0 bool, 1 number, 2 string, anything else undefined
    std::string valueBase64;
};
constexpr int32_t kExtensionKeptArgTypes = 16;
struct CExtensionFunction {
    std::string name;          // the name scripts call it by
    std::string externalName;  // the library's export
    int32_t kind = 0;          // 12 or anything else: a hint binding ignores
    int32_t id = 0;            // callable id 500000 + id
    int32_t argCount = -1;
    int32_t argTypes[kExtensionKeptArgTypes] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};  // 1 text, 2 number
    int32_t resultType = 2;
    CExtensionPackage* package = nullptr;  // set when bound
    // Type of argument i; those past the kept sixteen read as numbers.
    int32_t ArgType(int32_t i) const { return i >= 0 && i < kExtensionKeptArgTypes ? argTypes[i] : 2; }
};
struct CExtensionFile {
    std::string fileName;
    int32_t kind = 0;  // 5: its functions are known but not callable
    std::string initName, finalName;
    std::vector<CExtensionFunction> functions;
};
struct CExtensionPackage {
    std::string name;
    std::string version;
    std::vector<CExtensionOption> options;
    std::string origin;     // "ZuzoGames" packages are never bound
    std::string extraName;  // stored, never read
    std::vector<CExtensionFile> files;

    // Files in order, functions in order: the external name, else the name.
    CExtensionFunction* FindFunction(const char* name);
    CExtensionFunction* FindFunctionById(int32_t id);
    const CExtensionOption* FindOption(const char* name) const;
};
// The package table: a slot is null where the chunk gave no record. Set
// replaces it (every slot filled), SetTable takes one with null slots.
void ExtensionPackages_Set(std::vector<CExtensionPackage> packages);
void ExtensionPackages_SetTable(std::vector<std::unique_ptr<CExtensionPackage>> table);
void ExtensionPackages_Clear();
int32_t ExtensionPackages_Count();
// Slot i, or null (an empty slot or outside the table).
CExtensionPackage* ExtensionPackages_At(int32_t i);
// The package's index, -1 when none has that name.
int32_t Extension_FindPackage(const char* name);
// The first function id of that name over the packages in order, -1 when none.
int32_t Extension_FindFunctionId(const char* name);
// The name of the function of that id (the first package whose function of
// the id has a name), or null.
const char* Extension_GetFunctionName(int32_t id);
// A package's version as a new string; undefined outside the table.
void Extension_GetVersion(int32_t package, RValue* result);
// The decoded value of the package's first option of that name; undefined
// outside the table or without such an option.
void Extension_GetOptionValueAt(int32_t package, const char* option, RValue* result);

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
