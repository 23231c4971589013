#include "runner/ext/dll_call.h"

#include <dlfcn.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/builtins/extension_functions.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/refstring.h"
#include "runner/data/command_line.h"
#include "runner/ext/builtin_library.h"
#include "runner/ext/dll_load.h"
#include "runner/ext/runner_table.h"
#include "runner/io/async_requests.h"
#include "runner/io/ds_functions.h"
#include "runner/io/ds_map.h"
#include "runner/world/instance.h"

namespace {

std::vector<std::unique_ptr<DLL_RFunction>> g_functions;

// The per-id tables of the bound packages: maxId + 1 entries each.
int32_t g_maxId = 0;
std::vector<int32_t> g_nativeIndex;  // -1: did not resolve
std::vector<int32_t> g_callKind;     // 0 native, 5 known but not callable, -1 not bound
std::vector<CExtensionFunction*> g_functionById;

// ---- the call forms ---------------------------------------------------------------------------

template <bool Text>
using ArgType = std::conditional_t<Text, const char*, double>;

// One argument as its declared kind sees it: a number from a real, int32,
// int64, bool or reference (0 from anything else); a text from a string (null
// without text) or the raw pointer of a pointer (null from anything else).
template <bool Text>
inline ArgType<Text> Convert(const RValue& a) {
    const uint32_t kind = RValue_GetKind(&a);
    if constexpr (Text) {
        if (kind == KIND_STRING) return a.str ? a.str->text : nullptr;
        return kind == KIND_PTR ? static_cast<const char*>(a.ptr) : nullptr;
    } else {
        if (kind == KIND_REAL) [[likely]]
            return a.real;
        switch (kind) {
            case KIND_INT32:
            case KIND_INT64:
            case KIND_BOOL:
            case KIND_REF: return ZZGR(&a, 0);
            default: return 0.0;
        }
    }
}

// Only a counted value has anything to release: calls answering numbers
// into a number skip the release call.
inline void Drop(RValue* v) {
    if (RValue_IsCounted(v)) RValue_Release(v);
}
void SetResult(RValue* result, double x) {
    Drop(result);
    result->flags = 0;
    result->kind = KIND_REAL;
    result->real = x;
}
void SetResult(RValue* result, const char* text) {
    Drop(result);
    result->flags = 0;
    if (text) {
        RValue_SetStringCopy(result, text);
    } else {
        // A string value without text.
        result->ptr = nullptr;
        result->kind = KIND_STRING;
    }
}

using TypedCaller = void (*)(void* address, const RValue* args, RValue* result);

// The form of `n` arguments whose bit i of `mask` says argument i is a text:
// each argument converted as its kind is known here.
template <bool TextResult, unsigned Mask, size_t... I>
void CallTyped(void* address, [[maybe_unused]] const RValue* args, RValue* result, std::index_sequence<I...>) {
    using R = ArgType<TextResult>;
    using F = R (*)(ArgType<((Mask >> I) & 1u) != 0>...);
    SetResult(result, reinterpret_cast<F>(address)(Convert<((Mask >> I) & 1u) != 0>(args[I])...));
}

// Form index k of the 62: 0-1 no argument, 2-5 one, 6-13 two, 14-29 three,
// 30-61 four; within a count, the mask times two plus the text-result bit.
constexpr size_t FormCount(size_t k) { return k < 2 ? 0 : k < 6 ? 1 : k < 14 ? 2 : k < 30 ? 3 : 4; }
constexpr size_t FormBase(size_t n) { return (size_t(1) << (n + 1)) - 2; }

template <size_t K>
void CallForm(void* address, const RValue* args, RValue* result) {
    constexpr size_t n = FormCount(K);
    constexpr size_t within = K - FormBase(n);
    CallTyped<(within & 1) != 0, unsigned(within >> 1)>(address, args, result, std::make_index_sequence<n>());
}

template <size_t... K>
constexpr std::array<TypedCaller, sizeof...(K)> MakeTypedForms(std::index_sequence<K...>) {
    return {&CallForm<K>...};
}
constexpr auto kTypedForms = MakeTypedForms(std::make_index_sequence<62>());

template <bool TextResult, size_t... I>
void CallNumbers(void* address, const RValue* args, RValue* result, std::index_sequence<I...>) {
    using F = ArgType<TextResult> (*)(std::conditional_t<true, double, decltype(I)>...);
    SetResult(result, reinterpret_cast<F>(address)(Convert<false>(args[I])...));
}
template <size_t K>
void CallNumberForm(void* address, const RValue* args, RValue* result) {
    CallNumbers<(K & 1) != 0>(address, args, result, std::make_index_sequence<5 + K / 2>());
}
template <size_t... K>
constexpr std::array<TypedCaller, sizeof...(K)> MakeNumberForms(std::index_sequence<K...>) {
    return {&CallNumberForm<K>...};
}
// 5 to 16 numbers, each with a number and a text result.
constexpr auto kNumberForms = MakeNumberForms(std::make_index_sequence<24>());

using ValueCall = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// ---- the four callbacks handed to "RegisterCallbacks" -----------------------------------------

void Callback_AsyncEventPost(int map, int event) { AsyncEvent_Post(map, event); }
int Callback_CreateDsMap(int count, ...) {
    std::vector<DsMapPair> pairs(count > 0 ? size_t(count) : 0);
    va_list list;
    va_start(list, count);
    for (DsMapPair& p : pairs) {
        p.key = va_arg(list, const char*);
        p.real = va_arg(list, double);
        p.text = va_arg(list, const char*);
    }
    va_end(list);
    return CreateDsMap(int32_t(pairs.size()), pairs.data());
}
bool Callback_AddReal(int map, const char* key, double value) { return DsMap_AddRealByIndex(map, key, value); }
bool Callback_AddString(int map, const char* key, const char* value) { return DsMap_AddStringByIndex(map, key, value); }

using RegisterCallbacksFn = void (*)(void*, void*, void*, void*);

// The value-convention export of `name`: the Itanium name of
// void name(RValue&, CInstance*, CInstance*, int, RValue*).
std::string ValueConventionName(const char* name) {
    return "_Z" + std::to_string(std::strlen(name)) + name + "R6RValueP9CInstanceS2_iPS_";
}

std::string KindsText(int32_t n, const int32_t* kinds) {
    std::string text;
    for (int32_t i = 0; i < n && i < 16; ++i) {
        if (i) text += ", ";
        text += std::to_string(kinds[i]);
    }
    return text;
}

bool ExtensionExists(int32_t id) { return id >= 0 && size_t(id) < g_callKind.size() && g_callKind[size_t(id)] >= 0; }
bool CallHandler(ZZObjectBase* self, ZZObjectBase* other, int32_t id, int32_t argc, RValue* args, RValue* result) {
    return Extension_CallNative(Object_AsInstance(self), Object_AsInstance(other), id, argc, args, result);
}
constexpr ExtensionCallHandlers kHandlers{ExtensionExists, CallHandler};

// external_define's loader: kinds from its text flags.
int32_t LoaderDefine(const char* library, const char* function, int32_t callType, int32_t argCount,
                     const bool* stringArgs, bool stringResult) {
    int32_t kinds[16] = {};
    for (int32_t i = 0; i < argCount && i < 16; ++i) kinds[i] = stringArgs[i] ? 1 : 0;
    return DLL_Define(library, function, callType != 0, argCount, kinds, stringResult);
}
void LoaderCall(RValue& result, CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args) {
    DLL_Call(self, other, id, argc, args, &result);
}
constexpr ExternalLoader kLoader{LoaderDefine, LoaderCall, DLL_Free};

}  // namespace

int32_t DLL_Resolve(void* module, const char* path, const char* name, bool, int32_t argCount, const int32_t* kinds,
                    bool resultIsText) {
    KV_ASSERT(Thread_IsMain());
    if (!module || !name) return -1;
    // A record of a freed library stays dead: defining the function again
    // after external_free makes a new record on the library loaded anew.
    int32_t index = -1;
    for (size_t i = 0; i < g_functions.size(); ++i)
        if (g_functions[i]->library == module && g_functions[i]->path == (path ? path : "") &&
            g_functions[i]->name == name)
            index = int32_t(i);
    if (index < 0) {
        int32_t convention = DLL_PLAIN;
        void* address = Library_Symbol(module, name);
        if (!address) {
            int32_t bytes = 0;
            for (int32_t i = 0; i < argCount && i < 16; ++i) bytes += kinds && kinds[i] == 1 ? 4 : 8;
            char decorated[1100];
            std::snprintf(decorated, sizeof decorated, "_%s@%d", name, bytes);
            address = Library_Symbol(module, decorated);
            convention = DLL_DECORATED;
        }
        if (!address) {
            address = Library_Symbol(module, ValueConventionName(name).c_str());
            convention = DLL_VALUES;
        }
        if (convention != DLL_VALUES || !address) {
            if (argCount > 16) {
                SystemConsole.Output("ERROR :: Extension function %s has too many parameters (limit 16) - has %d\n",
                                     name, argCount);
                return -1;
            }
            bool text = false;
            for (int32_t i = 0; kinds && i < argCount; ++i) text = text || kinds[i] == 1;
            if (argCount > 4 && text) {
                SystemConsole.Output(
                    "ERROR :: Extension function %s has more than 4 parameters and they are not all numbers\n", name);
                return -1;
            }
        }
        if (!address) {
            if (kinds)
                GameConsole.Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n", name,
                                   path ? path : "", KindsText(argCount, kinds).c_str());
            return -1;
        }
        auto record = std::make_unique<DLL_RFunction>();
        record->path = path ? path : "";
        record->library = module;
        record->name = name;
        record->address = address;
        record->convention = convention;
        g_functions.push_back(std::move(record));
        index = int32_t(g_functions.size() - 1);
    }
    DLL_RFunction& f = *g_functions[size_t(index)];
    f.argCount = argCount;
    for (int32_t i = 0; i < 16; ++i) f.argKinds[i] = kinds && i < argCount ? kinds[i] : 0;
    f.resultIsText = resultIsText ? 1 : 0;
    f.form = -1;
    if (argCount >= 0 && argCount < 5) {
        unsigned mask = 0;
        for (int32_t i = 0; i < argCount; ++i) mask |= unsigned(f.argKinds[i] == 1) << i;
        f.form = int32_t(FormBase(size_t(argCount)) + mask * 2 + size_t(f.resultIsText));
    } else if (argCount >= 5 && argCount <= 16) {
        f.form = (argCount - 5) * 2 + f.resultIsText;
    }
    // Only the export of exactly this name has the four-pointer signature.
    if (f.name == "RegisterCallbacks")
        reinterpret_cast<RegisterCallbacksFn>(f.address)(
            reinterpret_cast<void*>(&Callback_AsyncEventPost), reinterpret_cast<void*>(&Callback_CreateDsMap),
            reinterpret_cast<void*>(&Callback_AddReal), reinterpret_cast<void*>(&Callback_AddString));
    return index;
}

void DLL_Call(CInstance* self, CInstance* other, int32_t index, int32_t argc, RValue* args, RValue* result) {
    SetResult(result, 0.0);
    if (uint32_t(index) >= g_functions.size()) return;
    DLL_RFunction* f = g_functions[size_t(index)].get();
    if (!f || !f->library || !f->address) return;
    // "-ext" stops every kind of call: a value-convention export is native
    // code like any other.
    if (!g_RunSettings.extensionCallsOn) return;
    if (f->convention == DLL_VALUES) {
        reinterpret_cast<ValueCall>(f->address)(*result, self, other, argc, args);
        return;
    }
    if (argc != f->argCount || f->form < 0) return;
    // The form converts each argument as its declared kind reads it.
    if (argc < 5) kTypedForms[size_t(f->form)](f->address, args, result);
    else kNumberForms[size_t(f->form)](f->address, args, result);
}

DLL_RFunction* DLL_GetFunction(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return uint32_t(index) < g_functions.size() ? g_functions[size_t(index)].get() : nullptr;
}
int32_t DLL_FunctionCount() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_functions.size());
}

void* DLL_FindLoaded(const char* path) {
    KV_ASSERT(Thread_IsMain());
    for (const auto& f : g_functions)
        if (f->library && f->path == path) return f->library;
    return nullptr;
}

int32_t DLL_Define(const char* fileName, const char* name, bool stdcallHint, int32_t argCount, const int32_t* kinds,
                   bool resultIsText) {
    KV_ASSERT(Thread_IsMain());
    char path[1024];
    void* module = DLL_Load(fileName, path, sizeof path);
    return DLL_Resolve(module, path, name, stdcallHint, argCount, kinds, resultIsText);
}

void DLL_Free(const char* fileName) {
    KV_ASSERT(Thread_IsMain());
    const std::string path = DLL_MapPath(fileName);
    void* library = nullptr;
    for (const auto& f : g_functions)
        if (f->path == path && f->library) {
            if (!library) library = f->library;
            f->library = nullptr;
        }
    Library_Close(library);
}

void Extension_BindAll() {
    KV_ASSERT(Thread_IsMain());
    g_maxId = 0;
    auto bound = [](const CExtensionPackage* p) { return p && p->origin != "ZuzoGames"; };
    for (int32_t p = 0; p < ExtensionPackages_Count(); ++p)
        if (const CExtensionPackage* pkg = ExtensionPackages_At(p); bound(pkg))
            for (const CExtensionFile& file : pkg->files)
                for (const CExtensionFunction& fn : file.functions)
                    if (fn.id > g_maxId) g_maxId = fn.id;
    g_nativeIndex.assign(size_t(g_maxId) + 1, -1);
    g_callKind.assign(size_t(g_maxId) + 1, -1);
    g_functionById.assign(size_t(g_maxId) + 1, nullptr);
    for (int32_t p = 0; p < ExtensionPackages_Count(); ++p) {
        CExtensionPackage* pkg = ExtensionPackages_At(p);
        if (!bound(pkg)) continue;
        for (CExtensionFile& file : pkg->files) {
            const size_t dot = file.fileName.rfind('.');
            if (dot == std::string::npos || file.fileName.compare(dot + 1, 3, "kvl") == 0) continue;
            char path[1024];
            void* module = DLL_Load(file.fileName.c_str(), path, sizeof path);
            for (CExtensionFunction& fn : file.functions) {
                if (fn.id < 0) continue;
                fn.package = pkg;
                int32_t kinds[17] = {};
                for (int32_t i = 0; i < 16; ++i) kinds[i] = fn.ArgType(i) == 1 ? 1 : 0;
                const size_t id = size_t(fn.id);
                g_functionById[id] = &fn;
                g_nativeIndex[id] = DLL_Resolve(module, path, fn.externalName.c_str(), fn.kind != 12, fn.argCount,
                                                kinds, fn.resultType == 1);
                g_callKind[id] = file.kind == 5 ? 5 : 0;
            }
            // Every bound file hands its library the table, so a library
            // that two files name gets it twice.
            RunnerTable_Handover(module, path);
        }
    }
    Extension_SetCallHandlers(&kHandlers);
    Function_SetExtensionLookup(Extension_FindFunctionId);
}

bool Extension_CallNative(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args, RValue* result) {
    KV_ASSERT(Thread_IsMain());
    if (id < 0 || id > g_maxId || size_t(id) >= g_callKind.size()) return false;
    if (g_callKind[size_t(id)] != 0) return false;
    DLL_Call(self, other, g_nativeIndex[size_t(id)], argc, args, result);
    return true;
}

void External_InstallLoader() {
    KV_ASSERT(Thread_IsMain());
    External_SetLoader(&kLoader);
}

void DLL_Reset() {
    KV_ASSERT(Thread_IsMain());
    for (const auto& f : g_functions)
        if (f->library) {
            void* library = f->library;
            for (const auto& g : g_functions)
                if (g->library == library) g->library = nullptr;
            Library_Close(library);
        }
    g_functions.clear();
    g_maxId = 0;
    g_nativeIndex.clear();
    g_callKind.clear();
    g_functionById.clear();
    Extension_SetCallHandlers(nullptr);
    Function_SetExtensionLookup(nullptr);
}
