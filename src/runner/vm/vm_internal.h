// What the interpreter's own files share beyond vm.h.
#pragma once
#include <cstring>

#include "runner/code/builtins.h"
#include "runner/code/methods.h"
#include "runner/code/profiler.h"
#include "runner/code/stacktrace.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/vm/vm.h"
#include "runner/vm/vm_fast.h"

// Handlers chosen at preparation in place of a slot's.
uint8_t* VM_BreakHandler(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_CallBuiltinFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_CallScriptFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// The builtin `id` called with the argc values at sp as its arguments, in
// place; the position of its result (VM_CallBuiltinFast's work, for a caller
// that has made sure the argc values lie within the frame).
uint8_t* VM_CallBuiltin(int32_t id, int32_t argc, uint8_t* sp, VMFrame* frame);
// The fast handlers of the variable instructions for this word, or null;
// `form` receives the inline form of the loop (vm_fast.h) that goes with it.
VMHandler VM_FastHandler(uint32_t word, uint8_t* form);

// The first store of the plain value at sp into variable id of self, which
// self does not have yet (a constructor filling its new struct): the new
// cell made as the generic store makes it. The caller has just looked id up
// in self's own map and missed (FindSlot gave null); the cell is added
// without a second search. False (nothing done) where the
// generic store must run: an instance's builtin variable, an engine object's
// accessor property, a counted value, a cell kind the assignment would
// release or tell the collector of (vm_vars.cpp).
bool VM_SelfStoreNew(ZZObjectBase* self, int32_t id, const uint8_t* sp);

// Runs the instructions of the frame's code that have an inline form
// (vm_inline.cpp); see there.
uint8_t* VM_RunInline(VMFrame* f, uint8_t* sp, uint8_t** spSlot);

// Instructions of this module installed by slot.
uint8_t* VM_DoBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoRet(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoExit(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* VM_DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);

int32_t VM_PreparedCodeCount();

// Stack-type verification (vm_verify.cpp). Each instruction's info byte:
enum : uint8_t {
    VM_INFO_REACHED = 1,     // verified: some checked entry reaches it
    VM_INFO_WITH_VALUE = 2,  // pushenv whose target is the value below (TARGET_STACKTOP)
    VM_INFO_TOP_SHIFT = 4,
    VM_INFO_TOP_MASK = 0x70,  // the kind of cell on top before it runs
    VM_INFO_AT_MOST_ONE = 0x80,  // the stack holds at most one cell before it runs
};
// Verified to run with nothing on the stack (no cell on top: none below).
inline bool VM_StackEmptyAt(const VMBuffer* b, int32_t index) {
    return b->instructionInfo && (b->instructionInfo[index] & (VM_INFO_REACHED | VM_INFO_TOP_MASK)) == VM_INFO_REACHED;
}
struct VMVerifier;
VMVerifier* VM_NewVerifier(const uint8_t* code, int32_t size, int32_t count, const int32_t* index, uint8_t* info);
void VM_FreeVerifier(VMVerifier* verifier);
// Verifies the code reached from a function starting at pc with an empty
// stack. False (with the reason) when the code must not run.
bool VM_VerifyEntry(VMBuffer* buffer, int32_t pc, const char** why);
// Instruction k of a prepared buffer was verified as a function start before:
// entering there again needs no walk.
bool VM_EntryVerified(const VMBuffer* buffer, int32_t k);
// Verifies a try handler at `at` entered with the stack of the try hook's
// call at hookAt, less its arguments, plus the thrown value.
bool VM_VerifyHandler(VMBuffer* buffer, int32_t hookAt, int32_t at, const char** why);
// Whether a whole value is on top when the instruction (or the end, index n)
// is reached.
bool VM_TopIsValue(const VMBuffer* buffer, int32_t index);

// Releases what the verified stack holds before instruction `index` (the
// end of the code for n), its top cell at `top`, leaving the first `skip`
// cells: what a function level leaves behind when it ends.
void VM_ReleaseCells(const VMBuffer* buffer, int32_t index, uint8_t* top, int32_t skip);
// The cells an instruction takes from the top of the stack. An instruction
// that leaves by a script exception has released those it took (the rest of
// the stack is untouched).
int32_t VM_OperandCells(const VMBuffer* buffer, int32_t index);
// Walks the verified stack before instruction `index`, its top cell at `top`:
// passes over the first `skip` cells, then (with release) releases the cells
// that lie below `limit` (null: every cell). With a limit the answer is whether
// the walk ends exactly there, and (hookAt 0 or more) whether the cells left
// from there on are those of the stack the try hook at hookAt was verified
// with: the handler may take them over. False as well for code never verified.
bool VM_DropCells(const VMBuffer* buffer, int32_t index, uint8_t* top, int32_t skip, const uint8_t* limit,
                  int32_t hookAt, bool release);

// The first word of a with-statement record that walks a list of targets (two
// more words follow: the position in the list and the list); otherwise the
// word is 0 (no more targets) or the one target left.
constexpr int64_t VM_WITH_LIST_MARK = -1;

// Status word bits of a frame at its outermost level.
enum : uint32_t {
    VM_STATUS_RETURNED = 1,  // ret left a whole value on top for the result
    VM_STATUS_EXITED = 2,    // exit ended the frame
    VM_STATUS_STOPPED = 4,   // an interpreter error stopped the frame
    // A level's own status: the level runs a struct literal's constructor
    // (VM_OpenConstructorLevel), and its call gives the new struct.
    VM_STATUS_CONSTRUCTING = 8,
};

// Runs the constructor of the struct literal whose argc arguments (the
// constructor's callable id first) lie at sp, called through builtin e, as a
// level of the frame rather than through the builtin: the new struct takes
// the id's cell below the constructor's arguments, the level returns to
// returnPc (instruction returnIndex) of the frame's buffer, and the frame
// stands at the constructor's start. Null, with nothing done, when the
// literal needs the builtin's route (Struct_LiteralConstructor), its code was
// not entered before, or the stack has no room.
uint8_t* VM_OpenConstructorLevel(VMFrame* f, BuiltinFunctionEntry* e, int32_t argc, uint8_t* sp, int32_t returnPc,
                                 int32_t returnIndex);
// The end of a constructor's level whose arguments lie at args: what its
// opening set comes back (the pending-new counter, the stack-trace record,
// with popRoot the new struct's collector root); the new struct.
ZZObjectBase* VM_EndConstruction(const RValue* args, bool popRoot);
// No constructor's level is open any more (the interpreter's reset).
void VM_ResetConstructions();

// Switches the frame to run the buffer from pc: prepares it and takes its
// arrays. False (after VM_Error) when the code is malformed or pc is no
// instruction start.
// An entry (a function start, not a return) is verified first.
bool VM_EnterBuffer(VMFrame* frame, VMBuffer* buffer, int32_t pc, bool entry);
// Puts the frame in a prepared buffer at pc, instruction k, without checks:
// for callers that have made them.
inline void VM_SetPosition(VMFrame* f, VMBuffer* buffer, int32_t pc, int32_t k) {
    if (f->buffer != buffer || f->handlers != buffer->handlers) {
        f->buffer = buffer;
        f->codePointer = buffer->code;
        f->codeSize = buffer->size;
        f->handlers = buffer->handlers;
        f->instructionIndex = buffer->instructionIndex;
    }
    f->pc = pc;
    f->nextHandler = k;
}

// Gives back what a closing level's arguments hold (they are the caller's
// stack again); each is left released in place.
inline void VM_ReleaseArguments(RValue* args, int32_t argc) {
    for (int32_t i = 0; i < argc; ++i) {
        RValue v;
        std::memcpy(static_cast<void*>(&v), args + i, sizeof(RValue));
        if (!RValue_IsCounted(&v)) continue;
        RValue_Free(&v);
        std::memcpy(static_cast<void*>(args + i), &v, sizeof(RValue));
    }
}
inline VMCallMarker* VM_Marker(uint8_t* at) { return reinterpret_cast<VMCallMarker*>(at); }
// The offset a marker returns to: with a known instruction of prepared code
// it is that instruction's (the inline call keeps no offset), else its own.
inline int32_t VM_ReturnOffset(const VMCallMarker* m) {
    return m->returnIndex >= 0 && m->buffer && m->buffer->handlers
               ? static_cast<const VMFast::VMInline*>(m->buffer->supers)->offsets[m->returnIndex]
               : m->returnPc;
}
inline uint8_t* VM_BlockEnd(const VMFrame* f) { return f->stackBlock + f->stackSize; }

// The frame at pc of the buffer it returns into (looked up and checked).
void VM_ReturnInto(VMFrame* f, VMBuffer* buffer, int32_t pc);
// Frees the try records of a marker.
void VM_FreeTryRecords(VMCallMarker* marker);

// Closes the innermost bytecode level, whose marker m is whole and not the
// frame's first: its arguments are released (they are the caller's stack
// now) and the caller's state comes back. Returns the stack position just
// above the popped arguments.
inline uint8_t* VM_CloseLevel(VMFrame* f, VMCallMarker* m, ZZObjectBase** made = nullptr) {
    Profiler_PopIfEnabled();  // the level's own marker (VM_OpenLevel)
    uint8_t* above = reinterpret_cast<uint8_t*>(f->arguments + f->argumentCount);
    --f->nesting;
    RValue* args = f->arguments;
    const int32_t argc = f->argumentCount;
    // Locals made for a function level go with the level; the collector may
    // still see them from elsewhere (a method made inside keeps them), so
    // they are left to it rather than freed here.
    if (!f->localsSupplied && f->locals) GC_PopRoots(1);
    if (f->status & VM_STATUS_CONSTRUCTING) [[unlikely]] {
        ZZObjectBase* const s = VM_EndConstruction(args, true);
        if (made) *made = s;
    }
    uint8_t* const end = VM_BlockEnd(f);
    f->self = m->self;
    f->other = m->other;
    f->code = m->code;
    f->status = m->status;
    f->base = m->callerBase < 0 ? nullptr : end - m->callerBase;
    f->locals = m->locals;
    f->localsSupplied = m->localsSupplied;
    if (m->tryRecord) VM_FreeTryRecords(m);
    VMBuffer* buffer = m->buffer;
    const int32_t pc = VM_ReturnOffset(m), k = m->returnIndex;
    f->arguments = reinterpret_cast<RValue*>(end - m->callerArguments);
    f->argumentCount = m->argumentCount;
    m->magic = 0;
    VM_ReleaseArguments(args, argc);
    g_CurrentArguments.values = f->arguments;
    g_CurrentArguments.count = f->argumentCount;
    g_CurrentArrayOwner = f->self;
    if (k >= 0 && buffer->handlers) VM_SetPosition(f, buffer, pc, k);
    else VM_ReturnInto(f, buffer, pc);
    return above;
}

// Opens the level of a bytecode call whose argc arguments (at least the
// code's count) lie at `a`, with room below them checked: the call marker
// (returning to returnPc) and the emptied local cells below the arguments,
// the frame switched to the callee's code, self and arguments, its locals
// (supplied, or made when the code has any) held by a collector root. The
// frame's position is the caller's to set. returnIndex is the instruction
// at returnPc, or -1 (then looked up on return).
// `gap` bytes between the cells and the arguments stay as they are.
inline void VM_OpenLevel(VMFrame* f, CCode* code, int32_t argc, uint8_t* a, ZZObjectBase* locals, int32_t cellBytes,
                         int32_t returnPc, int32_t returnIndex, int32_t gap = 0) {
    // Each bytecode call is a run of its code entry; while the profiler is
    // active every level opens here and closes through VM_CloseLevel.
    if (g_ProfilerActive.load(std::memory_order_relaxed))
        Profiler_PushMarker(PROFILER_KIND_CODE, static_cast<uint32_t>(code->index));
    // Markers hold pointers: keep them aligned even when a narrow cell lies above.
    auto* m = reinterpret_cast<VMCallMarker*>(
        reinterpret_cast<uintptr_t>(a - gap - cellBytes - sizeof(VMCallMarker)) & ~uintptr_t(15));
    if (cellBytes) std::memset(reinterpret_cast<uint8_t*>(m) + sizeof(VMCallMarker), 0, uint64_t(cellBytes));
    uint8_t* const end = VM_BlockEnd(f);
    m->magic = VM_MARKER_MAGIC;
    m->returnPc = returnPc;
    m->returnIndex = returnIndex;
    m->status = f->status;
    m->argumentCount = f->argumentCount;
    m->callerBase = f->base ? int32_t(end - f->base) : -1;
    m->localsSupplied = f->localsSupplied;
    m->callerArguments = int32_t(end - reinterpret_cast<uint8_t*>(f->arguments));
    m->self = f->self;
    m->other = f->other;
    m->code = f->code;
    m->buffer = f->buffer;
    m->tryRecord = nullptr;
    m->locals = f->locals;

    f->code = code;
    f->status = 0;
    f->base = reinterpret_cast<uint8_t*>(m);
    f->arguments = reinterpret_cast<RValue*>(a);
    f->argumentCount = argc;
    g_CurrentArguments.values = f->arguments;
    g_CurrentArguments.count = argc;
    g_CurrentArrayOwner = f->self;
    if (code->flags & 4) {
        f->locals = nullptr;
        f->localsSupplied = 1;
    } else if (locals) {
        f->locals = locals;
        f->localsSupplied = 1;
    } else {
        f->locals = code->localsCount > 0 ? Locals_Create(code->localsCount) : nullptr;
        f->localsSupplied = 0;
    }
    // Every nested level with locals holds one collector root for them.
    if (f->locals) GC_PushRoot(f->locals);
    ++f->nesting;
}

// Raw 16-byte moves of values on the stack (cells need not be aligned).
inline void VM_Load(RValue* out, const uint8_t* at) { std::memcpy(static_cast<void*>(out), at, sizeof(RValue)); }
inline void VM_Store(uint8_t* at, const RValue* v) { std::memcpy(at, static_cast<const void*>(v), sizeof(RValue)); }

// The script-exception state.
struct VMTryRecord {
    VMTryRecord* next;
    ZZObjectBase* self;
    ZZObjectBase* other;
    int32_t stackDistance;  // handler's stack position, from the block's end
    int32_t catchPosition;
    int32_t finallyPosition;
    int32_t argumentCount;
    int32_t argumentDistance;  // from the block's end
    int32_t rootDepth;
    int32_t hookAt;  // offset of the call that entered the try
};

// The handler a dispatch found; frame null when none is waiting.
struct VMHandlerRecord {
    VMFrame* frame;
    uint8_t* sp;
    int32_t argumentCount;
    RValue* arguments;
    int32_t rootDepth;
};
extern VMHandlerRecord g_VMHandler;
// Counts the changes made to a frame while its own loop is not the one
// running: what a builtin called from bytecode can do to the frame that
// called it (it runs with that frame as g_VMCurrentFrame). The loop reads the
// count before the call and compares after, instead of rereading the frame.
// Every such writer notes its change: the error stop (VM_Error), the stop of
// every caller when native code nests too deep (VM_Execute), the handler
// search (JS_DispatchThrow, which also sets g_VMHandler), the try builtins
// that give self and other back, and stack growth. The frame's other writers
// (calls, returns, with, branches) are its own loop's and its handlers'.
extern uint32_t g_VMFrameChanges;
inline void VM_NoteFrameChange() { ++g_VMFrameChanges; }
extern bool g_VMPendingThrow;
extern RValue g_VMPendingValue;

// Whether some frame has a try record with a catch or finally position.
bool VM_HasTryHandler();
// Makes the value the pending exception and moves control to its handler, or
// throws it out of the interpreter when there is none.
void JS_Throw(const RValue* value);
void JS_DispatchThrow();
// JS_ThrowReferenceError (code/methods.h) throws through JS_Throw.

// A script exception's drop of the frame's innermost level (see VMFrame):
// noted while its instruction runs, carried out once it is done.
void VM_DeferDrop(VMFrame* frame, uint8_t* limit);
void VM_DropPending(VMFrame* frame);

// ---- leaf builtins ----------------------------------------------------------------------------

// What follows a builtin's call when its arguments held references or a
// handler takes over (vm_call.cpp): releases the arguments, places the result
// as the call does; its position.
uint8_t* VM_PlaceResultSlow(uint8_t* args, int32_t argc, RValue* result);
// A leaf builtin left by an error: the caller's current builtin and
// stack-trace record come back and the result and arguments are released.
void VM_LeafLeft(BuiltinFunctionEntry* savedBuiltin, ScriptStackFrame* record, VMFrame* f, RValue* result,
                 uint8_t* args, int32_t argc);

// Calls a leaf builtin (BuiltinFunctionEntry::leaf) given at least the values
// it reads, on the argc cells at sp; the position of its result, as
// VM_CallBuiltin. Only what an error report reads is set around it (the
// current builtin and its stack-trace record): a leaf pushes no collector
// roots and never enters the interpreter, so the rest of a call's guard is
// done only on the way out of an error.
[[gnu::always_inline]] inline uint8_t* VM_CallLeaf(BuiltinFunctionEntry* e, int32_t argc, uint8_t* sp, VMFrame* f) {
    BuiltinFunctionEntry* const savedBuiltin = g_CurrentBuiltin;
    g_CurrentBuiltin = e;
    ScriptStackFrame record;
    StackTrace_Push(&record, e->name, -1);
    RValue result;
    result.i64 = 0;
    result.flags = 0;
    result.kind = KIND_UNDEFINED;
    try {
        e->function(result, reinterpret_cast<CInstance*>(f->self), reinterpret_cast<CInstance*>(f->other), argc,
                    reinterpret_cast<RValue*>(sp));
    } catch (...) {
        VM_LeafLeft(savedBuiltin, &record, f, &result, sp, argc);
        throw;
    }
    g_CurrentBuiltin = savedBuiltin;
    g_StackTraceHead = record.previous;
    // The result takes the last argument's cell (or a new one) unless an
    // argument held a reference or a handler takes over.
    uint32_t kinds = 0;
    for (int32_t i = 0; i < argc; ++i) {
        uint32_t kind;
        std::memcpy(&kind, sp + 16 * i + 12, 4);
        kinds |= 1u << (kind & 31);
    }
    if ((kinds & RVALUE_COUNTED_MASK) || g_VMHandler.frame) [[unlikely]]
        return VM_PlaceResultSlow(sp, argc, &result);
    uint8_t* const slot = sp + 16 * argc - 16;
    VM_Store(slot, &result);
    return slot;
}
