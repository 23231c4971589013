// The bytecode interpreter: frames, call markers, the stack, the handler form
// and the globals every instruction handler shares.
//
// A frame (VMFrame) exists while one CCode::Execute runs. Bytecode calling
// bytecode stays in the same frame: the call writes a VMCallMarker below the
// arguments on the frame's stack and switches the frame to the callee's code.
// The stack is a byte stack inside one block per frame that grows downward:
// pushing a value lowers the stack pointer by its cell size.
#pragma once
#include <cstdint>
#include <vector>

#include "runner/code/code.h"
#include "runner/core/value.h"

class CScript;
class ZZObjectBase;
struct ScriptStackFrame;
struct VMFrame;
struct VMTryRecord;

// An instruction handler: the instruction word, the stack pointer, the address
// of the extra operand (valid only when bit 30 of the word is set) and the
// frame; returns the new stack pointer. Branching handlers set
// frame->pc and frame->nextHandler.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);

// ---- instruction words -----------------------------------------------------------------

constexpr uint32_t VM_OPERAND_BIT = 0x40000000u;  // an operand follows the word
constexpr uint32_t VM_BRANCH_BIT = 0x20000000u;   // bits 0-22 are a word count

inline uint32_t VM_Opcode(uint32_t word) { return word >> 24; }
inline uint32_t VM_Slot(uint32_t word) { return (word >> 24) & 0x1F; }
inline uint32_t VM_FirstType(uint32_t word) { return (word >> 16) & 0xF; }
inline uint32_t VM_SecondType(uint32_t word) { return (word >> 20) & 0xF; }
inline int32_t VM_Field16(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
// The signed 23-bit branch count in bytes.
inline int32_t VM_BranchBytes(uint32_t word) { return (static_cast<int32_t>(word << 9) >> 9) * 4; }

// Type codes of the first and second type fields.
enum : uint32_t {
    VM_TYPE_DOUBLE = 0,
    VM_TYPE_FLOAT = 1,
    VM_TYPE_INT = 2,
    VM_TYPE_LONG = 3,
    VM_TYPE_BOOL = 4,
    VM_TYPE_VARIABLE = 5,
    VM_TYPE_STRING = 6,
    VM_TYPE_DS = 7,
    VM_TYPE_ERROR = 15,  // the value is the word's 16-bit field
};

// Bytes a value of each type occupies on the stack.
constexpr int32_t VM_STACK_CELL[16] = {8, 4, 4, 8, 4, 16, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Bytes of the operand that follows a word with bit 30 set, by first type.
constexpr int32_t VM_OPERAND_SIZE[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

inline int32_t VM_InstructionSize(uint32_t word) {
    return 4 + ((word & VM_OPERAND_BIT) ? VM_OPERAND_SIZE[VM_FirstType(word)] : 0);
}

// Opcodes (the full byte; dispatch uses the low five bits).
enum : uint32_t {
    VM_OP_POPV = 0x05,
    VM_OP_CONV = 0x07,
    VM_OP_MUL = 0x08,
    VM_OP_DIV = 0x09,
    VM_OP_REM = 0x0A,
    VM_OP_MOD = 0x0B,
    VM_OP_ADD = 0x0C,
    VM_OP_SUB = 0x0D,
    VM_OP_AND = 0x0E,
    VM_OP_OR = 0x0F,
    VM_OP_XOR = 0x10,
    VM_OP_NEG = 0x11,
    VM_OP_NOT = 0x12,
    VM_OP_SHL = 0x13,
    VM_OP_SHR = 0x14,
    VM_OP_SET = 0x15,
    VM_OP_POP = 0x45,
    VM_OP_PUSHV = 0x80,
    VM_OP_PUSHI = 0x84,
    VM_OP_DUP = 0x86,
    VM_OP_CALL = 0x99,
    VM_OP_RET = 0x9C,
    VM_OP_EXIT = 0x9D,
    VM_OP_POPZ = 0x9E,
    VM_OP_B = 0xB6,
    VM_OP_BT = 0xB7,
    VM_OP_BF = 0xB8,
    VM_OP_PUSHENV = 0xBA,
    VM_OP_POPENV = 0xBB,
    VM_OP_PUSH = 0xC0,
    VM_OP_PUSHL = 0xC1,
    VM_OP_PUSHG = 0xC2,
    VM_OP_PUSHB = 0xC3,
    VM_OP_CALL2 = 0xD9,
    VM_OP_BREAK = 0xFF,
};

// Dispatch slots (opcode AND 0x1F).
enum : uint32_t {
    VM_SLOT_PUSH = 0,
    VM_SLOT_PUSHL = 1,
    VM_SLOT_PUSHG = 2,
    VM_SLOT_PUSHB = 3,
    VM_SLOT_PUSHI = 4,
    VM_SLOT_POP = 5,
    VM_SLOT_DUP = 6,
    VM_SLOT_CONV = 7,
    VM_SLOT_MUL = 8,
    VM_SLOT_DIV = 9,
    VM_SLOT_REM = 10,
    VM_SLOT_MOD = 11,
    VM_SLOT_ADD = 12,
    VM_SLOT_SUB = 13,
    VM_SLOT_AND = 14,
    VM_SLOT_OR = 15,
    VM_SLOT_XOR = 16,
    VM_SLOT_NEG = 17,
    VM_SLOT_NOT = 18,
    VM_SLOT_SHL = 19,
    VM_SLOT_SHR = 20,
    VM_SLOT_SET = 21,
    VM_SLOT_B = 22,
    VM_SLOT_BT = 23,
    VM_SLOT_BF = 24,
    VM_SLOT_CALL = 25,
    VM_SLOT_PUSHENV = 26,
    VM_SLOT_POPENV = 27,
    VM_SLOT_RET = 28,
    VM_SLOT_EXIT = 29,
    VM_SLOT_POPZ = 30,
    VM_SLOT_BREAK = 31,
};

// Sub-codes of the break instruction (the signed 16-bit field of opcode 0xFF);
// any other value is a debugger breakpoint.
enum : int32_t {
    VM_BREAK_CHKINDEX = -1,     // checks the array index on the stack
    VM_BREAK_PUSHAF = -2,       // pushes an array element
    VM_BREAK_POPAF = -3,        // stores into an array element through a reference
    VM_BREAK_PUSHAC = -4,       // pushes a reference to an array element, made an array
    VM_BREAK_SETOWNER = -5,     // sets the current array owner
    VM_BREAK_ISSTATICOK = -6,   // pushes whether the running entry's statics are initialised
    VM_BREAK_SETSTATIC = -7,    // marks the running entry's statics initialised
    VM_BREAK_SAVEAREF = -8,     // saves the referenced array holder
    VM_BREAK_RESTOREAREF = -9,  // restores the saved array holder
    VM_BREAK_ISNULLISH = -10,   // pushes whether the value on the stack is undefined or a null pointer
    VM_BREAK_PUSHREF = -11,     // pushes a reference value made from the operand
};

// Bits of a variable reference operand.
enum : uint32_t {
    VM_VARREF_ID_MASK = 0x07FFFFFFu,
    VM_VARREF_BYREF = 1u << 28,
    VM_VARREF_SCOPE_IN_WORD = 1u << 29,
    VM_VARREF_INSTANCE_SCOPE = 1u << 30,
    VM_VARREF_NO_INDEX = 1u << 31,
};

// ---- frames and markers ------------------------------------------------------------------

struct VMFrame {
    VMFrame* callee;
    VMFrame* caller;
    uint8_t* stackBlock;     // lowest address of the block
    int32_t localsSupplied;  // 1: the locals are not this frame's to free
    ZZObjectBase* locals;    // class "Locals", or null
    ZZObjectBase* self;
    ZZObjectBase* other;
    CCode* code;
    RValue* arguments;
    int32_t argumentCount;
    const uint8_t* codePointer;
    uint8_t* base;  // the innermost call marker
    VMBuffer* buffer;
    uint32_t status;  // cleared by each call, restored by its return
    int32_t stackSize;
    int32_t pc;           // byte offset of the next instruction
    int32_t nextHandler;  // index of the instruction whose handler runs next
    int32_t nesting;      // bytecode calls above the first marker
    int32_t codeSize;
    int32_t current;  // byte offset of the running instruction
    VMHandler* handlers;
    const int32_t* instructionIndex;
    uint8_t* top;  // the stack pointer the running instruction was given
    // Cells a script exception leaves to drop once the running instruction
    // is done (the innermost level's, as verified before it; null buffer:
    // none), down to `dropLimit` (null: all of them).
    VMBuffer* dropBuffer;
    int32_t dropIndex;
    uint8_t* dropTop;
    uint8_t* dropLimit;
    // The stack-trace head when the frame started: records above it were
    // pushed while this frame runs (its builtins, compiled code it called).
    const ScriptStackFrame* traceHead;
};

// The running code's name, line table and source text (the code's own).
inline const char* VM_FrameName(const VMFrame* f) { return f->code ? f->code->name : nullptr; }
inline const VMBuffer* VM_FrameLineTable(const VMFrame* f) { return f->code ? f->code->lineTable : nullptr; }
inline const char* VM_FrameSource(const VMFrame* f) { return f->code ? f->code->frameSource : nullptr; }

constexpr uint32_t VM_MARKER_MAGIC = 0xAABBCCDDu;

// Left below the arguments of every function level, with the level's array of
// local cells between the two (vm_fast.h). Distances from the block's end
// rather than pointers, so a marker survives a stack move.
struct VMCallMarker {
    uint32_t magic;
    int32_t returnPc;     // not kept by the inline call: see VM_ReturnOffset
    int32_t returnIndex;  // the instruction at the return offset (-1: to be looked up from returnPc)
    uint32_t status;
    int32_t argumentCount;
    int32_t callerBase;  // -1: the caller had no base
    int32_t localsSupplied;
    int32_t callerArguments;
    ZZObjectBase* self;
    ZZObjectBase* other;
    CCode* code;  // the caller's: its name, line table and source text are the frame's
    VMBuffer* buffer;  // null in a frame's first marker
    VMTryRecord* tryRecord;
    ZZObjectBase* locals;
};
static_assert(sizeof(VMCallMarker) % 16 == 0, "the cells above a marker stay aligned");

constexpr int32_t VM_STACK_BLOCK_SIZE = 32768;
constexpr int32_t VM_STACK_RESERVE = 1024;  // below this much room the stack grows
constexpr int32_t VM_STACK_GROWTH = 16384;
constexpr int64_t VM_STACK_LIMIT = 16 << 20;  // a frame's stack never grows past this
// Frames alive at once: each native entry into the interpreter (a builtin or
// compiled code running bytecode) takes native stack, so their nesting is
// bounded well inside the main thread's stack; an entry is refused as well
// when the thread's native stack left runs low (frames are larger in builds
// without optimisation, and threads' stacks differ).
constexpr int32_t VM_MAX_FRAME_DEPTH = 256;

// ---- the stack pool ---------------------------------------------------------------------------

// 32 KiB blocks from the memory manager's interpreter-stack pool, taken and
// given back under the pool's lock; the last block given back is kept for
// the next frame (main thread only).
struct VMStackPool {
    static uint8_t* Take(bool zero);
    // Back to the pool when the block is one of its chunks, else to the memory manager.
    static void Give(uint8_t* block);
};

// ---- globals (main thread only) ---------------------------------------------------------------

extern VMFrame* g_VMCurrentFrame;
// Frames alive in the chain from the current one outward.
extern int32_t g_VMFrameDepth;
// What argument0 to argument15, argument and argument_count read is
// g_CurrentArguments (code/code.h): each frame and each bytecode
// call sets it and puts the caller's back on return.

// ---- the interpreter -----------------------------------------------------------------------

// Runs the entry's bytecode for self and other; result (may be null)
// receives the value left on the stack. locals null: made as needed.
// The n arguments are borrowed, not copied with references.
void VM_Execute(CCode* code, ZZObjectBase* self, ZZObjectBase* other, RValue* result, ZZObjectBase* locals,
                int32_t argc, RValue* args);
// Makes the buffer's handler and instruction-index arrays (or takes those of a
// buffer over the same code). False when the code is malformed (an unknown
// opcode, an operand running past the end, a branch outside the code or into
// an operand); the text says why.
bool VM_PrepareBuffer(VMBuffer* buffer, const char** error = nullptr);
// Gives the arrays back (the buffer's destructor does it through
// releasePrepared).
void VM_ReleaseBuffer(VMBuffer* buffer);
// Makes this the interpreter the code runner and method calls use (Code_SetInterpreter).
void VM_Install();
// Registers @@try_hook@@, @@try_unhook@@, @@throw@@, @@finish_catch@@,
// @@finish_finally@@ and debug_get_callstack.
void VM_RegisterBuiltins();

// Moves the frame to a block `extra` bytes larger; returns sp in it. Null,
// with the frame stopped by an error, past the stack limit.
uint8_t* VM_GrowStack(uint8_t* sp, VMFrame* frame, int32_t extra);
// Returns from the innermost bytecode call without a value; gives the stack
// position just above the popped arguments. When the call was a struct
// literal's constructor, *made (when given) receives the new struct: the
// call's value.
uint8_t* VM_PopCall(VMFrame* frame, ZZObjectBase** made = nullptr);
// Bytecode-to-bytecode call in the same frame; returns sp at the new marker.
uint8_t* VM_CallScript(CScript* script, int32_t argc, uint8_t* args, VMFrame* frame, ZZObjectBase* locals);
// The break instruction (opcode 0xFF); the popz handler hands it every word of
// 0xFF000000 and above (viaPopz true).
uint8_t* VM_DoBreak(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame, bool viaPopz);

// Ends the game with the text as a fatal error; while errors are suppressed it
// stops the running frame instead (pc = code size, nesting 0) and sets the
// error-pending flag.
void VM_Error(VMFrame* frame, const char* text);

// The installed handler of a dispatch slot.
VMHandler VM_SlotHandler(uint32_t slot);

// Counts executed branch instructions; every 4096th processes the window's
// messages first.
extern uint32_t g_VMBranchCount;
// The window's message pump, called before every 4096th branch; installed by
// the window (null: none).
extern void (*g_VMProcessMessages)();

// The debugger's hold on running bytecode. While breakpoints stand in the
// code (g_BreakpointsInCode) or a step is asked (g_VMStepping), every
// instruction goes through the loop's handler path, and the check sees it
// first: it may stop the game in the debugger's pause loop, and answers the
// word to run (a breakpoint's saved word in place of the break). Installed by
// the debugger; without it a breakpoint's saved word runs.
using VMDebugCheck = uint32_t (*)(VMFrame* frame, uint32_t word);
extern VMDebugCheck g_VMDebugCheck;
extern bool g_VMStepping;

// One level of a frame's bytecode as a debugger shows it: the code it runs
// (its bytes), the offset it is at, its self, other, locals and arguments.
struct VMDebugLevel {
    const uint8_t* code;
    int32_t offset;
    ZZObjectBase* self;
    ZZObjectBase* other;
    ZZObjectBase* locals;
    const RValue* arguments;
    int32_t argumentCount;
};
// The frame's running level, then the caller level of each of its call
// records, newest first; at most `max` of them. Answers how many it wrote.
int32_t VM_FrameLevels(const VMFrame* frame, VMDebugLevel* out, int32_t max);

// The running level's stack, from the level's base up to its top, as values
// by the types the code's stack model gives its cells: undefined where the
// model gives none (an 8-byte float constant, numbers of different types met
// on two paths, a with-statement record), and, once the running instruction
// has begun (`started`), for the cells it takes. The values are the stack's,
// not counted again. False, with none, when the model and the stack do not
// match (no running instruction, code not verified).
bool VM_FrameStackValues(const VMFrame* frame, bool started, std::vector<RValue>* out);

// The running bytecode as an error report names it (the error services'
// interpretedCode): the innermost frame's name, and when the entry has a line
// table and source text, the line (from 1) of the running instruction and a
// copy of that line's text (valid until the next call); `outer` receives the
// stack-trace head when that frame started. Null when no bytecode runs; line 0
// and text null when the line is not known.
const char* VM_CurrentPosition(int32_t* line, const char** lineText, const ScriptStackFrame** outer);

// Interpreter state back to start (tests, shutdown): the prepared-code map,
// the branch counter, pending exceptions.
void VM_Reset();
