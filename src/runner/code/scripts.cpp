#include "runner/code/scripts.h"

#include <cstring>

#include "runner/base/console.h"
#include "runner/base/hashmap.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/base/name_map.h"
#include "runner/code/builtins.h"
#include "runner/code/code.h"
#include "runner/code/code_runner.h"
#include "runner/code/error.h"
#include "runner/code/link_table.h"
#include "runner/code/stacktrace.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/data/wad.h"

uint32_t g_ScriptCallEpoch = 1;

namespace {

constexpr const char* kMissingFunc = "Missing Func";
constexpr const char kScriptPrefix[] = "kvl_Script_";
constexpr size_t kScriptPrefixLength = sizeof kScriptPrefix - 1;

// Slots and their names (copies owned here; the name lookup keys on them).
CScript** g_scripts = nullptr;
char** g_names = nullptr;
int32_t g_count = 0;
NameMap g_byName;
// Every name both whole and, for "kvl_Script_" names, without that prefix;
// loaded in slot order, so a text shared by several slots keeps the last.
NameMap g_byShortName;

// Built on first use; cleared with the table.
HashMap<int32_t, CScript*>* g_byCodeIndex = nullptr;
HashMap<const void*, CScript*>* g_byFunction = nullptr;

CCode** g_globalCode = nullptr;
int32_t g_globalCodeCount = 0;

ScriptRuntimeHooks g_hooks = {};

char* Copy(const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    char* c = static_cast<char*>(KV_ALLOC(n + 1, false));
    if (n) std::memcpy(c, text, n);
    c[n] = '\0';
    return c;
}

void FreeCaches() {
    delete g_byCodeIndex;
    delete g_byFunction;
    g_byCodeIndex = nullptr;
    g_byFunction = nullptr;
}

void FreeTable() {
    ++g_ScriptCallEpoch;
    for (int32_t i = 0; i < g_count; ++i) {
        delete g_scripts[i];
        KV_FREE(g_names[i]);
    }
    if (g_scripts) KV_FREE(g_scripts);
    if (g_names) KV_FREE(g_names);
    g_scripts = nullptr;
    g_names = nullptr;
    g_count = 0;
    NameMap_Free(&g_byName);
    NameMap_Free(&g_byShortName);
    FreeCaches();
}

void FreeGlobalCode() {
    for (int32_t i = 0; i < g_globalCodeCount; ++i) delete g_globalCode[i];
    if (g_globalCode) KV_FREE(g_globalCode);
    g_globalCode = nullptr;
    g_globalCodeCount = 0;
}

// Keeps the current builtin and a stack-trace record for the length of a
// builtin call, also when an error leaves it by an exception.
struct BuiltinCallScope {
    BuiltinCallScope(BuiltinFunctionEntry* entry) : saved(g_CurrentBuiltin) {
        g_CurrentBuiltin = entry;
        StackTrace_Push(&frame, entry->name ? entry->name : "", -1);
    }
    ~BuiltinCallScope() {
        StackTrace_Pop(&frame);
        g_CurrentBuiltin = saved;
    }
    BuiltinCallScope(const BuiltinCallScope&) = delete;
    BuiltinCallScope& operator=(const BuiltinCallScope&) = delete;
    BuiltinFunctionEntry* saved;
    ScriptStackFrame frame;
};

// Makes an argument list the current one for the length of a call, also when
// an error leaves it by an exception.
struct ArgumentsScope {
    ArgumentsScope(int32_t count, RValue* values) : saved(g_CurrentArguments) { g_CurrentArguments = {count, values}; }
    ~ArgumentsScope() { g_CurrentArguments = saved; }
    ArgumentsScope(const ArgumentsScope&) = delete;
    ArgumentsScope& operator=(const ArgumentsScope&) = delete;
    CurrentArguments saved;
};

}  // namespace

// ---- CScript

CScript::CScript(const char* scriptName) : name(scriptName) {}

CScript::~CScript() {
    delete code;
    if (sourceText) KV_FREE(sourceText);
}

bool CScript::Load(uint32_t recordOffset) {
    delete code;
    code = nullptr;
    codeEntry = nullptr;
    statics = nullptr;
    codeIndex = 0;
    extra = 0;
    if (sourceText) KV_FREE(sourceText);
    sourceText = nullptr;
    if (recordOffset > g_Wad.size || g_Wad.size - recordOffset < 8)
        return Wad_Fail("script record at offset %d lies outside the data file", int32_t(recordOffset));
    const uint8_t* rec = g_Wad.image + recordOffset;
    if (!Wad_String(Wad_Get32(rec), &name)) return Wad_Fail("script record at offset %d: bad name offset", int32_t(recordOffset));
    const uint32_t second = Wad_Get32(rec + 4);
    if (g_Wad.hasCode || g_CodeLinkTable) {
        codeIndex = static_cast<int32_t>(second);
    } else {
        // No code at all: the second word is the offset of the source text.
        const char* text = nullptr;
        if (!Wad_String(second, &text)) return Wad_Fail("script record at offset %d: bad source offset", int32_t(recordOffset));
        sourceText = Copy(text);
    }
    return true;
}

bool CScript::Prepare() {
    const int32_t i = codeIndex & 0x7FFFFFFF;
    if (g_CodeLinkTable) {
        if (sourceText || !g_CodeLinkTable->codeEntries || i >= g_CodeLinkTable->codeCount) return false;
        codeEntry = &g_CodeLinkTable->codeEntries[i];
        return true;
    }
    if (sourceText || static_cast<uint32_t>(i) >= g_Wad.codeRecordCount) return false;
    delete code;
    code = new CCode(static_cast<uint32_t>(codeIndex), 0);
    return true;
}

// ---- table

void Script_SetRuntimeHooks(const ScriptRuntimeHooks& hooks) {
    KV_ASSERT(Thread_IsMain());
    g_hooks = hooks;
}

void Script_Init() {
    KV_ASSERT(Thread_IsMain());
    if (!g_scripts && !g_count) return;
    GameConsole.Output("Script_Init called with Script_Main_number %d\n", g_count);
    FreeTable();
}

bool Script_Load(const uint8_t* payload, uint32_t length) {
    KV_ASSERT(Thread_IsMain());
    const WadPayload p{payload, length};
    if (!p.Has(0, 4)) return Wad_Fail("SCPT chunk too short for its count");
    const uint32_t n = p.U32(0);
    if (!p.Has(4, uint64_t(n) * 4)) return Wad_Fail("SCPT chunk: %u scripts do not fit its %u bytes", n, length);
    if (n > 0x7FFFFFFFu - CALLABLE_SCRIPT_BASE) return Wad_Fail("SCPT chunk: too many scripts (%u)", n);
    FreeTable();
    NameMap_Init(&g_byName);
    NameMap_Init(&g_byShortName);
    if (n) {
        g_scripts = static_cast<CScript**>(KV_ALLOC(uint64_t(n) * sizeof(CScript*), true));
        g_names = static_cast<char**>(KV_ALLOC(uint64_t(n) * sizeof(char*), true));
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t offset = p.U32(4 + 4 * i);
        if (offset == 0) {
            g_names[i] = Copy(kMissingFunc);
            g_count = static_cast<int32_t>(i + 1);
            continue;
        }
        CScript* s = new CScript("");
        g_scripts[i] = s;
        g_names[i] = nullptr;
        g_count = static_cast<int32_t>(i + 1);
        if (!s->Load(offset)) {
            g_names[i] = Copy("");
            return false;
        }
        g_names[i] = Copy(s->name);
        NameMap_Insert(&g_byName, g_names[i], static_cast<int32_t>(i));
        NameMap_Insert(&g_byShortName, g_names[i], static_cast<int32_t>(i));
        if (std::strncmp(g_names[i], kScriptPrefix, kScriptPrefixLength) == 0)
            NameMap_Insert(&g_byShortName, g_names[i] + kScriptPrefixLength, static_cast<int32_t>(i));
    }
    return true;
}

bool Script_Prepare() {
    KV_ASSERT(Thread_IsMain());
    ++g_ScriptCallEpoch;
    for (int32_t i = 0; i < g_count; ++i) {
        CScript* s = g_scripts[i];
        if (s && !s->Prepare()) {
            Error_Raise("COMPILATION ERROR in Script: %s\n%s", s->name ? s->name : "",
                        "its code index names no code entry");
            return false;
        }
    }

    FreeGlobalCode();
    const uint32_t n = g_Wad.globalScriptCount;
    if (n == 0) return true;
    g_globalCode = static_cast<CCode**>(KV_ALLOC(uint64_t(n) * sizeof(CCode*), true));
    ZZObjectBase* global = GC_GetGlobalObject();
    for (uint32_t i = 0; i < n; ++i) {
        if (g_hooks.gameEnding && g_hooks.gameEnding()) break;
        // The GLOB loader checked every code index against the code entries.
        const uint32_t index = Wad_Get32(g_Wad.globalScripts + 4 * i);
        CCode* code = new CCode(index, 0);
        g_globalCode[i] = code;
        g_globalCodeCount = static_cast<int32_t>(i + 1);
        RValue result;
        RValue_InitUnset(&result);
        Code_ExecuteChecked(global, global, code, &result, 0);
        RValue_Release(&result);
    }
    return true;
}

void Script_Free() {
    KV_ASSERT(Thread_IsMain());
    GameConsole.Output("Script_Free called with %d and global %d\n", g_count, g_globalCodeCount);
    FreeTable();
    FreeGlobalCode();
}

int32_t Script_GetCount() {
    KV_ASSERT(Thread_IsMain());
    return g_count;
}

CScript* Script_GetByIndex(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return index >= 0 && index < g_count ? g_scripts[index] : nullptr;
}

bool Script_Exists(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    if (id >= CALLABLE_SCRIPT_BASE) id -= CALLABLE_SCRIPT_BASE;
    return Script_GetByIndex(id) != nullptr;
}

CCode* Script_GetCode(const CScript* script) {
    KV_ASSERT(Thread_IsMain());
    return script ? script->code : nullptr;
}

int32_t Script_FindIndexByName(const char* name) {
    KV_ASSERT(Thread_IsMain());
    if (!name || !g_count) return -1;
    const NameMapSlot* slot = NameMap_Find(&g_byName, name);
    return slot ? slot->value : -1;
}

int32_t Script_FindByName(const char* name) {
    KV_ASSERT(Thread_IsMain());
    return name ? Script_FindByName(name, NameMap_Hash(name)) : -1;
}

int32_t Script_FindByName(const char* name, uint32_t hash) {
    KV_ASSERT(Thread_IsMain());
    const NameMapSlot* slot = name && g_count ? NameMap_Find(&g_byShortName, name, hash) : nullptr;
    return slot ? CALLABLE_SCRIPT_BASE + slot->value : -1;
}

const char* Script_GetName(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    if (id >= CALLABLE_SCRIPT_BASE) id -= CALLABLE_SCRIPT_BASE;
    const CScript* s = Script_GetByIndex(id);
    if (!s) return "<undefined>";
    const char* name = g_names[id];
    if (std::strncmp(name, kScriptPrefix, kScriptPrefixLength) == 0) return name + kScriptPrefixLength;
    return name;
}

CScript* Script_FindByFunction(const void* function) {
    KV_ASSERT(Thread_IsMain());
    if (!g_byFunction) g_byFunction = new HashMap<const void*, CScript*>(8);
    if (CScript** hit = g_byFunction->Find(function)) return *hit;
    CScript* found = nullptr;
    for (int32_t i = 0; i < g_count && !found; ++i)
        if (g_scripts[i] && g_scripts[i]->codeEntry && g_scripts[i]->codeEntry->function == function)
            found = g_scripts[i];
    g_byFunction->Insert(function, found);
    return found;
}

CScript* Script_FindByCodeIndex(int32_t codeIndex) {
    KV_ASSERT(Thread_IsMain());
    if (!g_byCodeIndex) g_byCodeIndex = new HashMap<int32_t, CScript*>(8);
    if (CScript** hit = g_byCodeIndex->Find(codeIndex)) return *hit;
    CScript* found = nullptr;
    for (int32_t i = 0; i < g_count && !found; ++i)
        if (g_scripts[i] && g_scripts[i]->code && g_scripts[i]->code->index == codeIndex) found = g_scripts[i];
    g_byCodeIndex->Insert(codeIndex, found);
    return found;
}

void Script_ListIds(std::vector<int32_t>* ids) {
    KV_ASSERT(Thread_IsMain());
    for (int32_t i = 0; i < g_count; ++i) ids->push_back(CALLABLE_SCRIPT_BASE + i);
}

bool Script_Perform(int32_t id, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args) {
    KV_ASSERT(Thread_IsMain());
    if (!result) return false;
    if (argc < 0 || !args) argc = 0;
    // The interpreter reads the running code's arguments from here.
    const ArgumentsScope arguments(argc, args);
    if (id >= CALLABLE_SCRIPT_BASE) {
        CScript* s = Script_GetByIndex(id - CALLABLE_SCRIPT_BASE);
        if (!s) return false;
        if (s->code) {
            // Interpreted scripts: a bound entry or empty bytecode runs nothing.
            if (s->code->linkEntry || !s->code->bytecode || s->code->bytecode->size <= 0) return true;
            return Code_ExecuteChecked(Object_FromInstance(self), Object_FromInstance(other), s->code, result, 0);
        }
        if (!s->codeEntry || !s->codeEntry->function) return false;
        if (!CodeLink_IsScriptEntry(s->codeEntry)) {
            // The data file may point a script at an event's code entry: it
            // runs as the event it is, with no arguments and no result.
            reinterpret_cast<KVLEventFunction>(s->codeEntry->function)(Object_FromInstance(self),
                                                                       Object_FromInstance(other));
            return true;
        }
        const ArgumentPointers pointers(args, argc);
        reinterpret_cast<KVLScriptFunction>(s->codeEntry->function)(Object_FromInstance(self),
                                                                    Object_FromInstance(other), result, argc,
                                                                    pointers.get());
        return true;
    }
    if (id >= 0 && id < g_BuiltinFunctionCount) {
        BuiltinFunctionEntry* entry = &g_BuiltinFunctions[id];
        if (!entry->function) return false;
        BuiltinCallScope scope(entry);
        Builtin_Invoke(entry, *result, self, other, argc, args);
        return true;
    }
    return false;
}

int32_t Script_GlobalCodeCount() {
    KV_ASSERT(Thread_IsMain());
    return g_globalCodeCount;
}
CCode* Script_GlobalCode(int32_t i) {
    KV_ASSERT(Thread_IsMain());
    return i >= 0 && i < g_globalCodeCount ? g_globalCode[i] : nullptr;
}
