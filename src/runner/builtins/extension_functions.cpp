#include "runner/builtins/extension_functions.h"

#include <cstdlib>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/support.h"
#include "runner/builtins/struct_result.h"
#include "runner/code/args.h"
#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/data/command_line.h"

namespace {

void SetUndefined(RValue* v) {
    RValue_Release(v);
    v->i64 = 0;
    v->flags = 0;
    v->kind = KIND_UNDEFINED;
}

std::vector<std::unique_ptr<CExtensionPackage>> g_packages;
const ExternalLoader* g_loader = nullptr;

const CExtensionOption* FindOption(const char* package, const char* option) {
    const CExtensionPackage* p = ExtensionPackages_At(Extension_FindPackage(package));
    return p && option ? p->FindOption(option) : nullptr;
}

std::string Decode(const std::string& base64) {
    std::string out(Base64_DecodedLength(base64.c_str()) + 1, '\0');
    Base64_Decode(base64.c_str(), out.size(), out.data(), true);
    out.resize(std::strlen(out.c_str()));
    return out;
}

void OptionValue(RValue* result, const CExtensionOption& o) {
    const std::string text = Decode(o.valueBase64);
    RValue_Release(result);
    result->flags = 0;
    switch (o.kind) {
        case 0: RValue_InitBool(result, text == "True"); break;
        case 1: RValue_InitReal(result, std::strtod(text.c_str(), nullptr)); break;
        case 2: RValue_SetStringCopy(result, text.c_str()); break;
        default: SetUndefined(result); break;
    }
}

// The package named by argument 0, after the count check each builtin makes.
int32_t PackageArg(const char* builtin, int argc, int want, RValue* args) {
    if (argc != want) {
        Error_Raise("%s() - requires %s to be passed in", builtin, want == 1 ? "one argument" : "two arguments");
        return -1;
    }
    return Extension_FindPackage(ZZGS(args, 0));
}

void F_ExtensionExists(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1) {
        Error_Raise("extension_exists() - requires one argument to be passed in");
        return;
    }
    Builtin_SetReal(r, Extension_FindPackage(ZZGS(args, 0)) >= 0 ? 1 : 0);
}

void F_ExtensionGetVersion(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t p = PackageArg("extension_get_version", argc, 1, args);
    if (p >= 0) Extension_GetVersion(p, &r);
}

void F_ExtensionGetOptionCount(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t p = PackageArg("extension_get_option_count", argc, 1, args);
    if (p >= 0) Builtin_SetReal(r, double(g_packages[size_t(p)]->options.size()));
}

void F_ExtensionGetOptionNames(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t p = PackageArg("extension_get_option_names", argc, 1, args);
    if (p < 0) return;
    ArrayRecord* array = RValue_NewOwnedArray(&r);
    for (const CExtensionOption& o : g_packages[size_t(p)]->options) {
        RValue name{};
        RValue_SetStringCopy(&name, o.name.c_str());
        ArrayRecord_Append(array, &name);
        RValue_Release(&name);
    }
}

void F_ExtensionGetOptions(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t p = PackageArg("extension_get_options", argc, 1, args);
    if (p < 0) return;
    ZZObjectBase* s = StructResult_New(r);
    for (const CExtensionOption& o : g_packages[size_t(p)]->options) {
        RValue v{};
        OptionValue(&v, o);
        s->AddRValueByName(o.name.c_str(), &v);
        RValue_Release(&v);
    }
}

void F_ExtensionGetOptionValue(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 2) {
        Error_Raise("extension_get_option_value() - requires two arguments to be passed in");
        return;
    }
    Extension_GetOptionValue(&r, ZZGS(args, 0), ZZGS(args, 1));
}

bool RefusedInWallpaper(const char* builtin) {
    if (!g_RunSettings.wallpaper) return false;
    Error_Raise("Error :: %s invalid in a Live Wallpaper\n", builtin);
    return true;
}

void F_ExternalDefine(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    if (RefusedInWallpaper("external_define")) return;
    if (argc < 5 || argc != ZZGI32(args, 4) + 5) {
        Error_Raise("Wrong number of arguments to external_define()");
        return;
    }
    const int32_t n = ZZGI32(args, 4);
    if (n > 16) {
        Error_Raise("DLL functions can have at most 16 arguments");
        return;
    }
    bool stringArgs[16] = {};
    for (int32_t i = 0; i < n; ++i) stringArgs[i] = ZZGI32(args, 5 + i) == 1;
    if (n > 4)
        for (int32_t i = 0; i < n; ++i)
            if (ZZGI32(args, 5 + i) != 0) {
                Error_Raise("DLL functions with more than 4 arguments cannot have string arguments");
                return;
            }
    const char* library = ZZGS(args, 0);
    int32_t id = -1;
    if (!External_LibraryNameAllowed(library))
        SystemConsole.Output("external_define: the library \"%s\" is not in the game's folder\n", library);
    else if (g_loader && g_loader->define)
        id = g_loader->define(library, ZZGS(args, 1), ZZGI32(args, 2), n, stringArgs, ZZGI32(args, 3) == 1);
    if (id == -1) {
        Error_Raise("Error defining an external function.");
        return;
    }
    Builtin_SetReal(r, id);
}

void F_ExternalCall(RValue& r, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (RefusedInWallpaper("external_call")) return;
    const int32_t id = argc > 0 ? ZZGI32(args, 0) : -1;
    if (id < 0 || !g_loader || !g_loader->call) {
        Builtin_SetReal(r, -1);
        return;
    }
    g_loader->call(r, self, other, id, argc - 1, args + 1);
}

void F_ExternalFree(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (RefusedInWallpaper("external_free")) return;
    const char* library = ZZGS(args, 0);
    if (library && g_loader && g_loader->freeLibrary) g_loader->freeLibrary(library);
}

constexpr BuiltinFunctionEntry kExtensionBuiltins[] = {
    {"extension_exists", F_ExtensionExists, 1},
    {"extension_get_version", F_ExtensionGetVersion, 1},
    {"extension_get_options", F_ExtensionGetOptions, 1},
    {"extension_get_option_count", F_ExtensionGetOptionCount, 1},
    {"extension_get_option_names", F_ExtensionGetOptionNames, 1},
    {"extension_get_option_value", F_ExtensionGetOptionValue, 2},
};
constexpr BuiltinFunctionEntry kExternalBuiltins[] = {
    {"external_define", F_ExternalDefine, -1},
    {"external_call", F_ExternalCall, -1},
    {"external_free", F_ExternalFree, 1},
};

}  // namespace

CExtensionFunction* CExtensionPackage::FindFunction(const char* text) {
    if (!text) return nullptr;
    for (CExtensionFile& f : files)
        for (CExtensionFunction& fn : f.functions)
            if (fn.externalName == text || fn.name == text) return &fn;
    return nullptr;
}

CExtensionFunction* CExtensionPackage::FindFunctionById(int32_t id) {
    for (CExtensionFile& f : files)
        for (CExtensionFunction& fn : f.functions)
            if (fn.id == id) return &fn;
    return nullptr;
}

const CExtensionOption* CExtensionPackage::FindOption(const char* text) const {
    if (!text) return nullptr;
    for (const CExtensionOption& o : options)
        if (o.name == text) return &o;
    return nullptr;
}

void ExtensionPackages_Set(std::vector<CExtensionPackage> packages) {
    g_packages.clear();
    for (CExtensionPackage& p : packages) g_packages.push_back(std::make_unique<CExtensionPackage>(std::move(p)));
}
void ExtensionPackages_SetTable(std::vector<std::unique_ptr<CExtensionPackage>> table) { g_packages = std::move(table); }
void ExtensionPackages_Clear() { g_packages.clear(); }
int32_t ExtensionPackages_Count() { return int32_t(g_packages.size()); }
CExtensionPackage* ExtensionPackages_At(int32_t i) {
    return i >= 0 && size_t(i) < g_packages.size() ? g_packages[size_t(i)].get() : nullptr;
}

int32_t Extension_FindPackage(const char* name) {
    if (!name) return -1;
    for (size_t i = 0; i < g_packages.size(); ++i)
        if (g_packages[i] && g_packages[i]->name == name) return int32_t(i);
    return -1;
}

int32_t Extension_FindFunctionId(const char* name) {
    for (const auto& p : g_packages)
        if (p)
            if (const CExtensionFunction* f = p->FindFunction(name); f && f->id >= 0) return f->id;
    return -1;
}

const char* Extension_GetFunctionName(int32_t id) {
    for (const auto& p : g_packages)
        if (p)
            if (const CExtensionFunction* f = p->FindFunctionById(id); f && !f->name.empty()) return f->name.c_str();
    return nullptr;
}

void Extension_GetVersion(int32_t package, RValue* result) {
    if (const CExtensionPackage* p = ExtensionPackages_At(package)) RValue_SetStringCopy(result, p->version.c_str());
    else SetUndefined(result);
}

void Extension_GetOptionValueAt(int32_t package, const char* option, RValue* result) {
    const CExtensionPackage* p = ExtensionPackages_At(package);
    const CExtensionOption* o = p ? p->FindOption(option) : nullptr;
    if (o) OptionValue(result, *o);
    else SetUndefined(result);
}

bool Extension_GetOptionValue(RValue* result, const char* package, const char* option) {
    const CExtensionOption* o = FindOption(package, option);
    if (!o) return false;
    OptionValue(result, *o);
    return true;
}

std::string Extension_GetVersionText(const char* package) {
    const int32_t p = Extension_FindPackage(package);
    return p >= 0 ? g_packages[size_t(p)]->version : "undefined";
}

double Extension_GetOptionReal(const char* package, const char* option) {
    RValue v{};
    if (!Extension_GetOptionValue(&v, package, option)) return 0;
    // The payload as a double: meaningful for numbers and bools.
    const double x = RValue_GetKind(&v) == KIND_STRING ? 0 : v.real;
    RValue_Release(&v);
    return x;
}

std::string Extension_GetOptionText(const char* package, const char* option) {
    RValue v{};
    if (!Extension_GetOptionValue(&v, package, option)) return {};
    const std::string text = ZZGS(&v, 0);
    RValue_Release(&v);
    return text;
}

void External_SetLoader(const ExternalLoader* loader) { g_loader = loader; }

bool External_LibraryNameAllowed(const char* library) {
    if (!library || !*library || library[0] == '/' || library[0] == '\\') return false;
    // A drive letter, or a step up anywhere.
    if (std::strchr(library, ':')) return false;
    const char* p = library;
    while (*p) {
        const char* end = p + std::strcspn(p, "/\\");
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
        p = *end ? end + 1 : end;
    }
    return true;
}

std::span<const BuiltinFunctionEntry> ExtensionFunctions_Builtins() { return kExtensionBuiltins; }
std::span<const BuiltinFunctionEntry> ExternalFunctions_Builtins() { return kExternalBuiltins; }
