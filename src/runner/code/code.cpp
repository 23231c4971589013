// Code entry records and the list of live records.
#include "runner/code/code.h"

#include <cstring>

#include "runner/code/js_object.h"
#include "runner/code/profiler.h"
#include "runner/code/scripts.h"
#include "runner/data/wad.h"

namespace {
CCode* g_codeListHead = nullptr;
int32_t g_codeListCount = 0;

}  // namespace

CCode::CCode(uint32_t codeIndex, uint8_t kindFlag) {
    index = static_cast<int32_t>(codeIndex & ~CCODE_CONSTRUCTOR_BIT);
    source = "";
    if (g_CodeLinkTable) {
        // Compiled ahead of time: name and function come from the link table.
        if (g_CodeLinkTable->codeEntries && index < g_CodeLinkTable->codeCount)
            linkEntry = &g_CodeLinkTable->codeEntries[index];
        name = linkEntry ? linkEntry->name : nullptr;
        if (CodeLink_IsScriptEntry(linkEntry)) start = 1;
    } else if (static_cast<uint32_t>(index) < g_Wad.codeRecordCount) {
        const WadCodeRecord& rec = g_Wad.codeRecords[index];
        name = rec.name;
        source = DebugSideFile_GetSource(index);
        VMBuffer* buffer = new VMBuffer;
        buffer->size = static_cast<int32_t>(rec.length);
        buffer->localsCount = rec.locals;
        buffer->argumentField = rec.argField;
        buffer->code = rec.code;
        start = rec.start;
        localsCount = rec.locals;
        argumentCount = rec.argField & 0x1FFF;
        flags = (rec.argField >> 13) | (codeIndex & CCODE_CONSTRUCTOR_BIT);
        bytecode = buffer;
        uint32_t words = 0;
        if (const uint8_t* lines = DebugSideFile_GetLineTable(index, &words)) {
            lineTable = new VMBuffer;
            lineTable->code = lines;
            lineTable->size = static_cast<int32_t>(words * 4);
        }
    }
    frameSource = source;
    kind = kindFlag + 1;
    RValue_InitUnset(&value);
    next = g_codeListHead;
    g_codeListHead = this;
    ++g_codeListCount;
}

CCode::~CCode() {
    if (!unlisted) {
        for (CCode** at = &g_codeListHead; *at; at = &(*at)->next) {
            if (*at == this) {
                *at = next;
                --g_codeListCount;
                break;
            }
        }
    }
    delete bytecode;
    delete lineTable;
    RValue_Release(&value);
}

CCode* CodeList_Head() { return g_codeListHead; }
int32_t CodeList_Count() { return g_codeListCount; }

namespace {

InterpreterServices g_interpreter{};

}  // namespace

CurrentArguments g_CurrentArguments = {0, nullptr};

VMBuffer::~VMBuffer() {
    if (releasePrepared) releasePrepared(this);
}

void Code_SetInterpreter(const InterpreterServices& interpreter) { g_interpreter = interpreter; }
const InterpreterServices& Code_Interpreter() { return g_interpreter; }

void Code_ExecuteBytecode(CCode* code, ZZObjectBase* self, ZZObjectBase* other, RValue* result, ZZObjectBase* locals,
                          int32_t argc, RValue* args) {
    if (g_interpreter.execute) g_interpreter.execute(code, self, other, result, locals, argc, args);
}

void Code_RunBytecode(CCode* code, ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t /*localsFlag*/) {
    const ProfilerScope marker(PROFILER_KIND_CODE, static_cast<uint32_t>(code->index));
    Code_ExecuteBytecode(code, self, other, result, nullptr, g_CurrentArguments.count, g_CurrentArguments.values);
}

ZZObjectBase* Code_GetStatics(CCode* code) {
    if (!code) return nullptr;
    if (!code->statics) {
        code->statics = Method_NewFunctionObject();
        if (code->statics) {
            code->statics->className = code->name;
            if (CScript* s = Script_GetByIndex(code->index)) s->statics = code->statics;
        }
    }
    return code->statics;
}

int32_t Code_EntryCount() {
    if (g_CodeLinkTable) return g_CodeLinkTable->codeCount > 0 ? g_CodeLinkTable->codeCount : 0;
    return static_cast<int32_t>(g_Wad.codeRecordCount);
}
