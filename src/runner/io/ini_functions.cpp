// The ini_* builtins: one current document, read from the save area (else
// the game's folder) and saved to the save area through the sandbox.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/refstring.h"
#include "runner/core/value_text.h"
#include "runner/data/ini_file.h"
#include "runner/io/file_functions.h"
#include "runner/io/file_sandbox.h"

namespace {

IniFile* g_ini = nullptr;

char* ReadIni(const char* name, uint32_t* size) {
    if (LoadSave_SaveFileExists(name)) return LoadSave_ReadFile(name, kSandboxMaxFileSize, size);
    return LoadSave_ReadBundleFile(name, size);
}

bool SaveIni(const char* name, const void* bytes, size_t size) { return LoadSave_WriteFile(name, bytes, size); }

const IniStorage kSandboxStorage{ReadIni, SaveIni};

// Writes and destroys the current document; its text (a memory-manager
// block) when asked for.
char* CloseCurrent(bool wantText) {
    if (!g_ini) return nullptr;
    char* text = g_ini->Write();
    delete g_ini;
    g_ini = nullptr;
    if (wantText) return text;
    KV_FREE(text);
    return nullptr;
}

bool Require(const char* message) {
    if (g_ini) return true;
    Error_Raise("%s", message);
    return false;
}

constexpr const char* kRead = "Trying to read from undefined INI file";
constexpr const char* kWrite = "Trying to write to undefined INI file";
constexpr const char* kChange = "Trying to change undefined INI file";

void F_IniOpen(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const char* name = FileFunctions_NameArg(args, 0);
    if (!name || !*name) return;
    CloseCurrent(false);
    g_ini = new IniFile(name, true, false, &kSandboxStorage);
}

void F_IniOpenFromString(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const char* text = ZZGS(args, 0);
    CloseCurrent(false);
    g_ini = new IniFile();
    g_ini->LoadFromString(text);
}

void F_IniClose(RValue& result, CInstance*, CInstance*, int, RValue*) {
    char* text = CloseCurrent(true);
    RValue_SetStringCopy(&result, text ? text : "");
    KV_FREE(text);
}

void F_IniReadString(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (!Require(kRead)) return;
    const char* section = ZZGS(args, 0);
    const std::string sectionName = section;
    const IniKey* key = g_ini->FindKey(sectionName.c_str(), ZZGS(args, 1));
    if (key) {
        RValue_SetStringCopy(&result, key->value.c_str());
        return;
    }
    TextBlock text;
    RValue_AppendText(&text.pos, &text.start, &text.capacity, &args[2]);
    RValue_SetStringCopy(&result, text.text());
}

void F_IniReadReal(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_Assign(&result, &args[2]);
    if (!Require(kRead)) return;
    const std::string section = ZZGS(args, 0);
    if (const IniKey* key = g_ini->FindKey(section.c_str(), ZZGS(args, 1)))
        Builtin_SetReal(result, std::strtod(key->value.c_str(), nullptr));
}

void Store(const char* section, const char* key, const char* value) {
    if (!g_ini->SetValue(section, key, value))
        SystemConsole.Output("ini: not writing [%s] %s: a line end or a quote there would read back as other keys\n",
                             section, key);
}

void F_IniWriteString(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!Require(kWrite)) return;
    const std::string section = ZZGS(args, 0);
    const std::string key = ZZGS(args, 1);
    Store(section.c_str(), key.c_str(), ZZGS(args, 2));
}

void F_IniWriteReal(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!Require(kWrite)) return;
    const std::string section = ZZGS(args, 0);
    const std::string key = ZZGS(args, 1);
    char text[400];
    std::snprintf(text, sizeof text, "%f", ZZGR(args, 2));
    Store(section.c_str(), key.c_str(), text);
}

void F_IniKeyExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (!Require(kRead)) return;
    const std::string section = ZZGS(args, 0);
    Builtin_SetReal(result, g_ini->FindKey(section.c_str(), ZZGS(args, 1)) ? 1 : 0);
}

void F_IniSectionExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (!Require(kRead)) return;
    Builtin_SetReal(result, g_ini->FindSection(ZZGS(args, 0)) ? 1 : 0);
}

void F_IniKeyDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!Require(kChange)) return;
    const std::string section = ZZGS(args, 0);
    g_ini->DeleteKey(section.c_str(), ZZGS(args, 1));
}

void F_IniSectionDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!Require(kChange)) return;
    g_ini->DeleteSection(ZZGS(args, 0));
}

struct IniBuiltin {
    const char* name;
    BuiltinFunction function;
    int32_t argCount;
};

constexpr IniBuiltin kBuiltins[] = {
    {"ini_open", F_IniOpen, 1},
    {"ini_open_from_string", F_IniOpenFromString, 1},
    {"ini_close", F_IniClose, 0},
    {"ini_read_string", F_IniReadString, 3},
    {"ini_read_real", F_IniReadReal, 3},
    {"ini_write_string", F_IniWriteString, 3},
    {"ini_write_real", F_IniWriteReal, 3},
    {"ini_key_exists", F_IniKeyExists, 2},
    {"ini_section_exists", F_IniSectionExists, 1},
    {"ini_key_delete", F_IniKeyDelete, 2},
    {"ini_section_delete", F_IniSectionDelete, 1},
};

}  // namespace

void IniFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    for (const IniBuiltin& b : kBuiltins) Function_Add(b.name, b.function, b.argCount, 0);
}

void IniFunctions_Shutdown() {
    KV_ASSERT(Thread_IsMain());
    CloseCurrent(false);
}
