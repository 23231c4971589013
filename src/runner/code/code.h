// Code entries: one CCode per piece of KVL code the data file lists (an event,
// a script, a room's creation code, a global-script initialiser), run through
// the compiled function that the link table binds to it, through the bytecode
// interpreter, or standing for a constant value (kind 3).
//
// Only what the code runner needs exists yet: the record, its construction in
// compiled mode and the list of live records. Reading entries from the CODE
// chunk, preparing bytecode and the interpreter come with their own work.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

class ZZObjectBase;
struct ScriptStackFrame;

// Compiled functions: object events and room creation code take self and
// other; scripts, functions, methods and constructors also take the result
// and their arguments as pointers, which they never release.
using KVLEventFunction = void (*)(ZZObjectBase* self, ZZObjectBase* other);
using KVLScriptFunction = RValue* (*)(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t argc,
                                      RValue** args);

// The link table that ties the compiled game code to the data file; the
// data-file loader keeps one for the run.
struct CodeLinkVarRef {
    const char* name;
    int32_t id;  // -1 as emitted, the variable id after binding
};
struct CodeLinkBuiltinRef {
    const char* name;
    int32_t index;  // the builtin's callable id after binding
};
struct CodeLinkEntry {
    const char* name;            // the compiled function's name, which tells its kind
    void* function;              // a KVLEventFunction or KVLScriptFunction
    CodeLinkVarRef* reference;   // the function as a value, or null
};
struct CodeLinkTable {
    const uint8_t* embeddedData;
    uint32_t embeddedSize;
    int32_t globalVariableCount;
    int32_t instanceVariableCount;
    int32_t codeCount;
    CodeLinkVarRef** variableRefs;     // null-terminated
    CodeLinkBuiltinRef** builtinRefs;  // null-terminated
    CodeLinkEntry* codeEntries;        // codeCount entries
    ScriptStackFrame** stackTraceHead;
};
// Null until the data-file loader makes it.
extern CodeLinkTable* g_CodeLinkTable;

// An entry's bytecode and the dispatch arrays prepared for it.
struct VMBuffer {
    virtual ~VMBuffer() = default;
    int32_t size = 0;  // bytes of code
    int32_t localsCount = 0;
    int32_t argumentField = 0;
    const uint8_t* code = nullptr;
};

constexpr uint32_t CCODE_CONSTRUCTOR_BIT = 0x80000000u;

class CCode {
public:
    // codeIndex: bit 31 marks a constructor; kindFlag 0 or 1 (the kind is one
    // more). Links the record at the head of the code list.
    CCode(uint32_t codeIndex, uint8_t kindFlag);
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    CCode* next = nullptr;      // code list, newest first
    int32_t kind = 0;           // 1 or 2: code; 3: the constant in value
    const char* source = nullptr;
    RValue value;               // unset after construction
    VMBuffer* bytecode = nullptr;   // null in compiled mode
    VMBuffer* lineTable = nullptr;
    const char* frameSource = nullptr;
    const char* name = nullptr;
    int32_t index = 0;
    const CodeLinkEntry* linkEntry = nullptr;
    uint8_t unlisted = 0;
    uint32_t start = 0;         // compiled mode: 1 when the entry is a script
    int32_t localsCount = 0;
    int32_t argumentCount = 0;
    uint32_t flags = 0;
    ZZObjectBase* statics = nullptr;
};

CCode* CodeList_Head();
int32_t CodeList_Count();

// Runs the entry's bytecode in the interpreter with its current arguments.
// The interpreter is not built: reaching this stops the program.
void Code_RunBytecode(CCode* code, ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t localsFlag);
