#include "runner/code/global_vars.h"

#include <vector>

#include "runner/base/memory.h"
#include "runner/code/builtins.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/error.h"
#include "runner/core/array.h"
#include "runner/core/buffer.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"
#include "runner/data/wad.h"

UserVariableFlags g_UserVariableFlags = {0, nullptr};

namespace {

ZZObjectBase* UsableGlobal() {
    ZZObjectBase* global = GC_GetGlobalObject();
    return global && global->varCountHint != 0 ? global : nullptr;
}

// A new method value of the builtin whose name the variable has, when it has
// one; false otherwise.
bool MethodOfBuiltinNamed(int32_t id, RValue* result) {
    int32_t index = -1;
    if (!Function_Find(Variable_GetName(id), &index) || index < 0 || index >= g_BuiltinFunctionCount) return false;
    BuiltinFunction function = nullptr;
    Function_GetByIndex(index, nullptr, &function, nullptr);
    RValue_NewMethodRef(result);
    static_cast<CScriptRef*>(result->obj)->builtin = function;
    return true;
}

bool WriteS32(IBuffer* buffer, int32_t v) { return buffer->WriteValueBytes(&v, 4) == BUFFER_OK; }
bool ReadS32(IBuffer* buffer, int32_t* v) { return buffer->ReadValueBytes(v, 4) == BUFFER_OK; }

void ReplaceFlags(std::vector<uint8_t>& bytes) {
    Variable_Global_Free();
    if (bytes.empty()) return;
    g_UserVariableFlags.items = static_cast<uint8_t*>(KV_ALLOC(bytes.size(), false));
    for (size_t i = 0; i < bytes.size(); ++i) g_UserVariableFlags.items[i] = bytes[i];
    g_UserVariableFlags.length = int32_t(bytes.size());
}

// What a section read holds until it is known to be whole; releases the
// values and puts the buffer back unless the read was committed (a refusal
// and an error that leaves by an exception alike).
struct StagedSection {
    explicit StagedSection(IBuffer* b) : buffer(b), position(b->position), wrapOffset(b->wrapOffset) {}
    ~StagedSection() {
        for (auto& record : records) RValue_Release(&record.value);
        if (!committed) {
            buffer->position = position;
            buffer->wrapOffset = wrapOffset;
        }
    }
    struct Record {
        int32_t id;
        RValue value;
    };
    IBuffer* buffer;
    uint32_t position;
    int32_t wrapOffset;
    std::vector<uint8_t> flags;
    std::vector<Record> records;
    bool committed = false;
};

uint32_t Remaining(const IBuffer* buffer) { return buffer->position < buffer->size ? buffer->size - buffer->position : 0; }

bool Damaged(const char* why) {
    Error_Raise("Unable to load saved global variables: %s", why);
    return false;
}

}  // namespace

ZZObjectBase* Variable_CreateGlobalObject() {
    const int32_t generation = GC_GetAllocationGeneration();
    GC_SetAllocationGeneration(4);
    ZZObjectBase* global = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    auto* container = new GCObjectContainer();
    global->AddObject(Variable_FindOrAddId("@@ObjectContainer@@"), container);
    GC_SetGlobalObjects(global, container);
    GC_SetAllocationGeneration(generation);
    return global;
}

void Variable_Global_Init() {
    Variable_Global_Free();
    g_UserVariableFlags.items = static_cast<uint8_t*>(KV_ALLOC(GLOBAL_FLAGS_INITIAL_LENGTH, true));
    g_UserVariableFlags.length = GLOBAL_FLAGS_INITIAL_LENGTH;
}

void Variable_Global_Free() {
    if (g_UserVariableFlags.items) KV_FREE(g_UserVariableFlags.items);
    g_UserVariableFlags = {0, nullptr};
}

uint8_t Variable_GetUserFlags(int32_t id) {
    const int64_t i = int64_t(id) - VARIABLE_USER_BASE;
    return i >= 0 && i < g_UserVariableFlags.length ? g_UserVariableFlags.items[i] : 0;
}

bool Variable_GetGlobal(int32_t id, int32_t index, RValue* result, bool byReference, bool create) {
    ZZObjectBase* global = UsableGlobal();
    if (!global) return false;
    RValue* cell = global->FindOrAllocSlot(id);
    if (byReference && RValue_GetKind(cell) != KIND_ARRAY) {
        RValue_Release(cell);
        cell->arr = Array_New();
        cell->kind = KIND_ARRAY;
        GC_WriteBarrier(global, cell->arr->holder);
    }
    g_VariableOwner = global;
    const bool ok = Array_GetElement(result, cell, global, index, byReference, create);
    g_VariableOwner = nullptr;
    if (RValue_GetKind(result) == KIND_UNSET && MethodOfBuiltinNamed(id, result)) return true;
    return ok;
}

void Variable_SetGlobal(int32_t id, int32_t index, const RValue* value) {
    ZZObjectBase* global = GC_GetGlobalObject();
    if (!global) return;
    GC_PushRoot(global);
    if (global->varCountHint != 0) {
        RValue* cell = global->FindOrAllocSlot(id);
        const uint32_t flags = cell->flags;
        const bool wasUnset = RValue_GetKind(cell) == KIND_UNSET;
        Array_SetElement(cell, value, global, index);
        cell->flags = wasUnset ? VARIABLE_FLAGS_DEFAULT : flags;
    }
    GC_PopRoots(1);
}

int32_t Variable_SaveFormatNumber() { return g_Wad.variGlobalCount; }

bool Variable_WriteTables(IBuffer* buffer) {
    bool ok = WriteS32(buffer, Variable_SaveFormatNumber()) && WriteS32(buffer, g_UserVariableFlags.length);
    for (int32_t i = 0; ok && i < g_UserVariableFlags.length; ++i) ok = WriteS32(buffer, g_UserVariableFlags.items[i]);
    ZZObjectBase* global = UsableGlobal();
    VarMap* map = global ? global->varMap : nullptr;
    ok = ok && WriteS32(buffer, map ? map->count : 0);
    for (int32_t slot = 0; ok && map && slot < map->capacity; ++slot) {
        const VarMapEntry& e = map->entries[slot];
        if (e.hash == 0) continue;
        if (RValue_GetKind(e.cell) == KIND_UNSET) {
            // Saved as the method it reads as.
            RValue method;
            RValue_InitUnset(&method);
            if (MethodOfBuiltinNamed(e.id, &method)) Variable_SetGlobal(e.id, ARRAY_WHOLE_VALUE_INDEX, &method);
        }
        ok = WriteS32(buffer, e.id) && RValue_WriteToBuffer(e.cell, buffer);
    }
    return ok;
}

namespace {

// The section read whole; with apply it is then stored, else only the buffer
// moves past it.
bool ReadTables(IBuffer* buffer, bool apply) {
    if (!buffer) return false;
    StagedSection staged(buffer);
    int32_t format = 0;
    if (!ReadS32(buffer, &format)) return Damaged("the section is truncated");
    if (format != Variable_SaveFormatNumber()) {
        Error_Raise("Save game format has changed");
        return false;
    }

    int32_t flagCount = 0;
    if (!ReadS32(buffer, &flagCount)) return Damaged("the section is truncated");
    // A saved game never holds more flags than the game has user variables
    // (or the initial array's length).
    const int32_t userCount = Variable_UserCount();
    const int32_t flagLimit = userCount > GLOBAL_FLAGS_INITIAL_LENGTH ? userCount : GLOBAL_FLAGS_INITIAL_LENGTH;
    if (flagCount < 0 || flagCount > flagLimit || uint64_t(flagCount) * 4 > Remaining(buffer))
        return Damaged("bad flag count");
    staged.flags.resize(size_t(flagCount));
    for (int32_t i = 0; i < flagCount; ++i) {
        int32_t v = 0;
        if (!ReadS32(buffer, &v)) return Damaged("the section is truncated");
        staged.flags[size_t(i)] = v > 0;
    }

    int32_t globalCount = 0;
    if (!ReadS32(buffer, &globalCount)) return Damaged("the section is truncated");
    // Each record is at least an id and a kind word.
    if (globalCount < 0 || globalCount > userCount || uint64_t(globalCount) * 8 > Remaining(buffer))
        return Damaged("bad global count");
    staged.records.reserve(size_t(globalCount));
    for (int32_t i = 0; i < globalCount; ++i) {
        int32_t id = 0;
        if (!ReadS32(buffer, &id)) return Damaged("the section is truncated");
        if (id < VARIABLE_USER_BASE || int64_t(id) - VARIABLE_USER_BASE >= userCount)
            return Damaged("a variable id is out of range");
        staged.records.push_back({id, {}});
        RValue* value = &staged.records.back().value;
        RValue_InitUnset(value);
        // The reader raises its own error for a bad value.
        if (!RValue_ReadFromBuffer(value, buffer)) return false;
    }

    if (!apply) {
        staged.committed = true;
        return true;
    }
    ZZObjectBase* global = UsableGlobal();
    const int32_t current = global && global->varMap ? global->varMap->count : 0;
    if (globalCount != current) Error_Raise("Save game format has changed");

    staged.committed = true;
    ReplaceFlags(staged.flags);
    for (auto& record : staged.records) {
        const uint32_t kind = RValue_GetKind(&record.value);
        if (kind == KIND_OBJECT || kind == KIND_ACCESSOR) continue;
        Variable_SetGlobal(record.id, ARRAY_WHOLE_VALUE_INDEX, &record.value);
    }
    return true;
}

}  // namespace

bool Variable_ReadTables(IBuffer* buffer, bool /*allowStructs*/) { return ReadTables(buffer, true); }

bool Variable_CheckTables(IBuffer* buffer) { return ReadTables(buffer, false); }
