// Code entries: one CCode per piece of KVL code the data file lists (an event,
// a script, a room's creation code, a global-script initialiser, a function
// declared in a script, a time-line moment). An entry runs through the
// compiled function the link table binds to it, through the bytecode
// interpreter (entries read from the CODE chunk when the game has no compiled
// code), or stands for a constant value (kind 3).
//
// Here: the record, its construction in both modes and the list of live
// records. Preparing bytecode for the interpreter and running it come with the
// interpreter.
#pragma once
#include <cstdint>

#include "runner/code/link_table.h"
#include "runner/core/function_types.h"
#include "runner/core/value.h"

class ZZObjectBase;
struct VMFrame;
// An interpreter instruction handler (see vm.h).
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);

// An entry's bytecode. The code lies inside the data file image (or, for a
// line table, inside the side file), which outlives every buffer.
struct VMBuffer {
    virtual ~VMBuffer();
    int32_t size = 0;  // bytes of code
    int32_t localsCount = 0;
    int32_t argumentField = 0;  // the record's 16-bit argument count and flags
    const uint8_t* code = nullptr;
    // Made by the interpreter (VM_PrepareBuffer), shared by buffers over the
    // same code: one handler per
    // instruction plus a spare, and per 4-byte word the index of the
    // instruction starting there (-1 for operand words).
    VMHandler* handlers = nullptr;
    // Per instruction, the form the interpreter loop runs inline (0: none,
    // the handler runs).
    const uint8_t* inlineForms = nullptr;
    int32_t* instructionIndex = nullptr;
    // Per instruction, what stack-type verification found; and the verifier
    // that keeps its stack model.
    uint8_t* instructionInfo = nullptr;
    struct VMVerifier* verifier = nullptr;
    // Per instruction, the frame slot of the local it reads or stores inline
    // (0xFF: none), and how many slots a level running this code has.
    const uint8_t* localSlots = nullptr;
    int32_t localSlotCount = 0;
    // The interpreter's own tables of the inline loop (its instructions'
    // offsets and the superinstructions it fused).
    const void* supers = nullptr;
    // The opcodes were renumbered from the older numbering: dispatch by slot
    // without checking the full opcode byte.
    bool oldNumbering = false;
    // Set with the arrays: gives them back (the destructor calls it).
    void (*releasePrepared)(VMBuffer* buffer) = nullptr;
};

constexpr uint32_t CCODE_CONSTRUCTOR_BIT = 0x80000000u;

class CCode {
public:
    // codeIndex: bit 31 marks a constructor; kindFlag 0 or 1 (the kind is one
    // more). With a link table the entry is the table's entry of that index;
    // without one it is read from the CODE chunk (an index beyond it gives an
    // entry with no name and no bytecode). Links the record at the head of the
    // code list.
    CCode(uint32_t codeIndex, uint8_t kindFlag);
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    CCode* next = nullptr;  // code list, newest first
    int32_t kind = 0;       // 1 or 2: code; 3: the constant in value
    const char* source = nullptr;
    RValue value;                  // unset after construction
    VMBuffer* bytecode = nullptr;  // null in compiled mode
    VMBuffer* lineTable = nullptr;
    const char* frameSource = nullptr;
    const char* name = nullptr;
    int32_t index = 0;
    const CodeLinkEntry* linkEntry = nullptr;
    uint8_t unlisted = 0;
    uint32_t start = 0;  // bytecode: first instruction; compiled: 1 when the entry is a script
    int32_t localsCount = 0;
    int32_t argumentCount = 0;
    uint32_t flags = 0;  // bits 0-2 from the argument field, bit 31 constructor
    ZZObjectBase* statics = nullptr;
};

CCode* CodeList_Head();
int32_t CodeList_Count();

// The number of code entries: the link table's in compiled mode, else the
// CODE chunk's.
int32_t Code_EntryCount();

// The argument list of the code being run; the code runner and the
// interpreter set it around each call.
struct CurrentArguments {
    int32_t count;
    RValue* values;
};
extern CurrentArguments g_CurrentArguments;

// The bytecode interpreter, as the code runner and method calls reach it. It
// installs itself when the runner starts (VM_Install); until then an entry that
// carries bytecode does not run.
struct InterpreterServices {
    // Runs the entry's bytecode for self and other; result (may be null)
    // receives the value left on the stack; locals null: made as needed. The
    // arguments are borrowed.
    void (*execute)(CCode* code, ZZObjectBase* self, ZZObjectBase* other, RValue* result, ZZObjectBase* locals,
                    int32_t argc, RValue* args);
    // The code and self of the innermost interpreter frame; false when none runs.
    bool (*innermost)(CCode** code, ZZObjectBase** self);
    // Makes the value the pending script exception and searches the frames for
    // a handler; without one it leaves as a script exception or a runtime error.
    void (*throwValue)(const RValue* value);
    // True while a handler search has moved control (the caller returns at once).
    bool (*dispatching)();
};
void Code_SetInterpreter(const InterpreterServices& interpreter);
const InterpreterServices& Code_Interpreter();

// Runs the entry's bytecode in the interpreter.
void Code_ExecuteBytecode(CCode* code, ZZObjectBase* self, ZZObjectBase* other, RValue* result, ZZObjectBase* locals,
                          int32_t argc, RValue* args);
// Runs the entry's bytecode in the interpreter with the current arguments.
void Code_RunBytecode(CCode* code, ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t localsFlag);
// The entry's statics struct, made on first use (a function object whose class
// name is the entry's name, also kept by the script record of the entry's code
// index when there is one); null for no entry.
ZZObjectBase* Code_GetStatics(CCode* code);
