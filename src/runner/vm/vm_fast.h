// The forms the interpreter loop runs inline, without calling a handler, and
// the checks they share with the fast handlers: each form does only the plain
// case (no reference to count, nothing for the collector, no error) and
// leaves every other to its handler.
#pragma once
#include <cstdint>
#include <cstring>

#include "runner/core/builtin_vars.h"
#include "runner/core/object.h"
#include "runner/core/value.h"
#include "runner/vm/vm.h"

enum : uint8_t {
    VM_INLINE_NONE = 0,
    VM_INLINE_PUSH8,       // push of an 8-byte constant
    VM_INLINE_PUSH4,       // push of a 4-byte constant
    VM_INLINE_PUSHI,       // push of the word's 16-bit field (pushi, push.e)
    VM_INLINE_PUSHL,       // pushl of a local
    VM_INLINE_PUSH_LOCAL,  // push of a local, of self's variable, of an argument
    VM_INLINE_PUSH_SELF,
    VM_INLINE_PUSH_ARG,
    VM_INLINE_PUSH_FIELD,  // push of a variable of the struct value on top (scope: the stack top)
    VM_INLINE_POP_LOCAL,   // store of a value into a local, into self's variable
    VM_INLINE_POP_SELF,
    VM_INLINE_POP_FIELD,  // store of the value below into a variable of the struct value on top
    VM_INLINE_ADD,        // two numbers (reals, int32, int64, in any mix)
    VM_INLINE_SUB,
    VM_INLINE_MUL,
    VM_INLINE_SET,
    VM_INLINE_B,
    VM_INLINE_BT,
    VM_INLINE_BF,
    VM_INLINE_CALL,  // a call of a script by its index (VM_CallScriptFast)
    VM_INLINE_RET,   // ret.v (VM_DoRet)
    VM_INLINE_BUILTIN,  // a call of a builtin by its index (VM_CallBuiltinFast)
    VM_INLINE_CONV,     // conv of a number into a variable, or of a variable holding one into a number
    VM_INLINE_POPZ,     // popz of a number, or of a variable holding no counted value
    VM_INLINE_POP_NUMBER,  // store of a raw int32 or real (as a real) into a local or self's variable
    VM_INLINE_EXIT,        // exit (VM_DoExit): inline only from a struct literal's constructor
    VM_INLINE_PUSH_BUILTIN,  // push of argument0 to argument15 in the builtin scope
    VM_INLINE_MOD,           // mod of two numbers (reals, int32, int64, in any mix) by a divisor that is no zero
    // This and above: a superinstruction starts here (VMSuper), the form
    // telling its kind and source types.
    VM_INLINE_SUPER = 32,
};
inline bool VM_IsSuperForm(uint8_t form) { return form >= VM_INLINE_SUPER; }

// Superinstructions: a run of instructions the loop does in one step when
// every value it meets is a number (a real, an int32 or an int64, in a
// variable or a constant) and every cell it stores into holds a plain value.
// Chosen at preparation from the words (the stack types they state) and the
// inline forms; when a value is of another kind the run's first instruction
// goes its usual way, so a fused run ends exactly as its instructions do one
// by one.
enum : uint8_t {
    VM_SUPER_CMP_BRANCH = 0,  // push a, push b, set cmp, bt/bf
    VM_SUPER_BIN_STORE,       // push a, push b, add/sub/mul, store [, b]
    VM_SUPER_BIN_PUSH,        // push a, push b, add/sub/mul
    VM_SUPER_UNDER_STORE,     // (value on top) push a, push b, add/sub/mul, add/sub/mul, store [, b]
    VM_SUPER_TRI_STORE,       // push x (a local), push a, push b, add/sub/mul, add/sub/mul, store [, b]
    VM_SUPER_BIN_LOCAL_STORE,  // push a, push b, add/sub/mul, push x (a local), add/sub/mul, store [, b]
    VM_SUPER_TOP_BIN_STORE,   // (value on top) push b, add/sub/mul, store [, b] (last: its a is no choice)
    VM_SUPER_KINDS
};
// Where an operand of a superinstruction comes from; a store's destination
// is one of the first four.
enum : uint8_t {
    VM_SOURCE_LOCAL = 0,  // pushl, or push of a local (plain reference)
    VM_SOURCE_ARG,        // push of argument0 to argument15
    VM_SOURCE_SELF,       // push of self's variable
    VM_SOURCE_FIELD,      // pushl of a local holding a struct, then push of its variable (scope: the stack top)
    VM_SOURCE_CONST,      // push.d
    VM_SOURCE_ICONST,     // push.i, push.e, pushi: an int32
    VM_SOURCE_TOP,        // the whole value already on top
    VM_SOURCE_TYPES = 6,  // the types of a or b (the top is no choice)
};
// A store's local that an operand of the same run read first (its cell then
// holds a number: no second lookup, no kind test).
enum : uint8_t { VM_DEST_OWN = 0, VM_DEST_X, VM_DEST_A };
// The form of a superinstruction's kind and source types.
constexpr int32_t VM_SuperFormNumber(uint8_t kind, uint8_t a, uint8_t b) {
    return VM_INLINE_SUPER + kind * VM_SOURCE_TYPES * VM_SOURCE_TYPES + (a == VM_SOURCE_TOP ? 0 : a) * VM_SOURCE_TYPES + b;
}
static_assert(VM_SuperFormNumber(VM_SUPER_TOP_BIN_STORE, VM_SOURCE_TOP, VM_SOURCE_ICONST) <= 255 &&
                  VM_INLINE_MOD < VM_INLINE_SUPER &&
                  VM_SuperFormNumber(VM_SUPER_BIN_LOCAL_STORE, VM_SOURCE_ICONST, VM_SOURCE_ICONST) <
                      VM_SuperFormNumber(VM_SUPER_TOP_BIN_STORE, VM_SOURCE_TOP, VM_SOURCE_LOCAL),
              "every superinstruction has a form of its own");
constexpr uint8_t VM_SuperForm(uint8_t kind, uint8_t a, uint8_t b) { return uint8_t(VM_SuperFormNumber(kind, a, b)); }

// The shapes of superinstruction that loops and calls run most, each with
// code of its own in which what a record otherwise tells at run time is
// fixed: the operations, the compare, which cell the store takes, whether
// it jumps and the loop test it runs then. VM_SHAPE_ANY leaves a field to
// the record; VM_SHAPE_NO_HEAD is a store that runs no loop test.
constexpr uint8_t VM_SHAPE_ANY = 0xFF;
constexpr uint8_t VM_SHAPE_NO_HEAD = 0xFE;
// kind, a, b, op (VM_INLINE_ADD/SUB/MUL or the compare 1 to 6), op2, the
// store's cell (VM_DEST_*), jumps, the loop test's b type and compare, and
// whether a push of a variable among its sources clears the no-instance
// flag (an argument's does; a local's pushl does not).
#define VM_SUPER_SHAPES(X)                                                                                                            \
    /* a loop's test, i < n */                                                                                                        \
    X(VM_SUPER_CMP_BRANCH, VM_SOURCE_LOCAL, VM_SOURCE_ARG, 1, 0, 0, 0, 0, 0, 1)                                                       \
    X(VM_SUPER_CMP_BRANCH, VM_SOURCE_LOCAL, VM_SOURCE_LOCAL, 1, 0, 0, 0, 0, 0, 0)                                                     \
    X(VM_SUPER_CMP_BRANCH, VM_SOURCE_LOCAL, VM_SOURCE_ICONST, 1, 0, 0, 0, 0, 0, 0)                                                    \
    X(VM_SUPER_CMP_BRANCH, VM_SOURCE_LOCAL, VM_SOURCE_CONST, 1, 0, 0, 0, 0, 0, 0)                                                     \
    /* a recursion's end, n < 2 */                                                                                                    \
    X(VM_SUPER_CMP_BRANCH, VM_SOURCE_ARG, VM_SOURCE_ICONST, 1, 0, 0, 0, 0, 0, 1)                                                      \
    X(VM_SUPER_CMP_BRANCH, VM_SOURCE_ARG, VM_SOURCE_CONST, 1, 0, 0, 0, 0, 0, 1)                                                       \
    /* a loop's step i += 1 jumping back to its test i < n */                                                                         \
    X(VM_SUPER_BIN_STORE, VM_SOURCE_LOCAL, VM_SOURCE_ICONST, VM_INLINE_ADD, 0, VM_DEST_A, 1, VM_SOURCE_ARG, 1, 0)                     \
    X(VM_SUPER_BIN_STORE, VM_SOURCE_LOCAL, VM_SOURCE_ICONST, VM_INLINE_ADD, 0, VM_DEST_A, 1, VM_SOURCE_LOCAL, 1, 0)                   \
    X(VM_SUPER_BIN_STORE, VM_SOURCE_LOCAL, VM_SOURCE_ICONST, VM_INLINE_ADD, 0, VM_DEST_A, 1, VM_SOURCE_ICONST, 1, 0)                  \
    X(VM_SUPER_BIN_STORE, VM_SOURCE_LOCAL, VM_SOURCE_CONST, VM_INLINE_ADD, 0, VM_DEST_A, 1, VM_SOURCE_ARG, 1, 0)                      \
    X(VM_SUPER_BIN_STORE, VM_SOURCE_LOCAL, VM_SOURCE_CONST, VM_INLINE_ADD, 0, VM_DEST_A, 1, VM_SOURCE_LOCAL, 1, 0)                    \
    X(VM_SUPER_BIN_STORE, VM_SOURCE_LOCAL, VM_SOURCE_CONST, VM_INLINE_ADD, 0, VM_DEST_A, 1, VM_SOURCE_CONST, 1, 0)                    \
    /* i += 1 without a jump */                                                                                                       \
    X(VM_SUPER_BIN_STORE, VM_SOURCE_LOCAL, VM_SOURCE_ICONST, VM_INLINE_ADD, 0, VM_DEST_A, 0, VM_SHAPE_NO_HEAD, 0, 0)                  \
    X(VM_SUPER_BIN_STORE, VM_SOURCE_LOCAL, VM_SOURCE_CONST, VM_INLINE_ADD, 0, VM_DEST_A, 0, VM_SHAPE_NO_HEAD, 0, 0)                   \
    /* a sum of products, s += i * j, as s + i * j and as i * j + s */                                                                \
    X(VM_SUPER_TRI_STORE, VM_SOURCE_LOCAL, VM_SOURCE_LOCAL, VM_INLINE_MUL, VM_INLINE_ADD, VM_DEST_X, 0, VM_SHAPE_NO_HEAD, 0, 0)       \
    X(VM_SUPER_BIN_LOCAL_STORE, VM_SOURCE_LOCAL, VM_SOURCE_LOCAL, VM_INLINE_MUL, VM_INLINE_ADD, VM_DEST_X, 0, VM_SHAPE_NO_HEAD, 0, 0) \
    /* a recursion's argument, n - 1 */                                                                                               \
    X(VM_SUPER_BIN_PUSH, VM_SOURCE_ARG, VM_SOURCE_ICONST, VM_INLINE_SUB, 0, 0, 0, 0, 0, 1)                                            \
    X(VM_SUPER_BIN_PUSH, VM_SOURCE_ARG, VM_SOURCE_CONST, VM_INLINE_SUB, 0, 0, 0, 0, 0, 1)
struct VMSuperShape {
    uint8_t kind, a, b, op, op2, destIs, jumps, headB, headOp, clears;
};
// The form of shape number i: one of the kinds' forms over two constants,
// which no superinstruction has (one of its operands is always a variable;
// the last kind's a is the top).
constexpr uint8_t VM_ShapeForm(int32_t i) {
    return VM_SuperForm(uint8_t(i / 4), (i & 2) ? VM_SOURCE_ICONST : VM_SOURCE_CONST,
                        (i & 1) ? VM_SOURCE_ICONST : VM_SOURCE_CONST);
}

namespace VMFast {

struct VMSource {
    uint8_t type;
    uint8_t slot;  // local slot of LOCAL, of FIELD's struct (only locals with a slot are fused)
    uint32_t op;   // the local's operand (LOCAL, FIELD's struct)
    int32_t id;    // the variable's id (ARG, SELF, FIELD)
    double constant;  // CONST, ICONST (as a real)
    int32_t integer;  // ICONST
};
struct VMSuper {
    uint8_t kind;
    uint8_t op;         // VM_INLINE_ADD/SUB/MUL, or the compare kind 1 to 6
    uint8_t op2;        // UNDER_STORE, TRI_STORE: the second operation (x with the first's result)
    uint8_t length;     // instructions covered
    uint8_t fallback;   // the first instruction's own form
    bool branchIfTrue;  // bt rather than bf
    bool clearsNoInstance;  // a push of a variable clears the no-instance flag
    bool jumps;             // a store followed by b: the branch is taken too
    uint8_t destIs;         // VM_DEST_*: the store's cell is one an operand read already
    VMSource dest;          // a store's destination (LOCAL, SELF or FIELD)
    int32_t after;   // byte offset past the run, and its instruction
    int32_t afterK;
    int32_t target;  // the branch's target offset, and its instruction
    int32_t targetK;
    VMSource a, b;
    VMSource x;  // TRI_STORE: the local under a and b; BIN_LOCAL_STORE: the local pushed after a op b
    // A loop's back edge: a BIN_STORE into a local that jumps to a compare and
    // branch of that local against a local, an argument or a constant (the
    // loop's test). The store runs the test too, without a dispatch of its own.
    const VMSuper* head;
    // Its shape's number in VM_SUPER_SHAPES, when its form is VM_ShapeForm's.
    uint8_t shape;
};
// The shapes in order, and the one a record has (its number, or -1: none).
#define VM_SHAPE_ONE(...) +1
constexpr int32_t kSuperShapeCount = 0 VM_SUPER_SHAPES(VM_SHAPE_ONE);
#undef VM_SHAPE_ONE
static_assert(kSuperShapeCount <= 4 * VM_SUPER_TOP_BIN_STORE, "every shape has a form of its own");
extern const VMSuperShape kSuperShapes[kSuperShapeCount];
int32_t VM_SuperShapeOf(const VMSuper& s);
// What the inline loop reads of prepared code beside the forms (one block,
// VMBuffer::supers): per instruction its byte offset (and the end's) and the
// superinstruction starting there (null: none).
// A call site of a script remembers what it found to call: while the script
// table and the prepared code stay as they were (g_ScriptCallEpoch), a call
// there skips the lookup and the checks it passed then.
struct VMCallSite {
    uint32_t epoch;      // g_ScriptCallEpoch when resolved (0: never; plain calls only)
    int32_t startIndex;  // the instruction at start
    CCode* code;
    VMBuffer* buffer;
    uint32_t start;
    int32_t cellBytes;
    int32_t frameBytes;  // marker, local cells and one cell: the room a call needs below its arguments
    int32_t argc;           // the site's argument count (its word's)
    uint32_t argumentLimit;  // the arguments a fused read takes there: argc, at most 16
};
struct VMInline {
    int32_t* offsets;
    const VMSuper** superOf;
    VMSuper* records;
    VMCallSite* calls;  // per instruction (used at calls of scripts)
};
// Tests run every superinstruction through its instructions one by one too.
extern bool g_VMFuse;

constexpr uint32_t kPlainRefMask =
    VM_VARREF_NO_INDEX | VM_VARREF_SCOPE_IN_WORD | VM_VARREF_BYREF | VM_VARREF_INSTANCE_SCOPE;
constexpr uint32_t kPlainRef = VM_VARREF_NO_INDEX | VM_VARREF_SCOPE_IN_WORD;
// Kinds a plain 16-byte copy assigns: nothing counted, nothing collected.
constexpr uint32_t kNotPlainKinds = RVALUE_COUNTED_MASK | RVALUE_COLLECTED_MASK;
inline bool PlainKind(uint32_t kind) { return kind != KIND_UNSET && !((kNotPlainKinds >> (kind & 31)) & 1); }

inline uint32_t Operand(const uint8_t* operand) {
    uint32_t v;
    std::memcpy(&v, operand, 4);
    return v;
}
inline int32_t Id(uint32_t op) { return static_cast<int32_t>(op & VM_VARREF_ID_MASK); }

// Locals worth looking in: made, and holding a variable.
inline ZZObjectBase* UsableLocals(ZZObjectBase* locals) {
    return locals && locals->varCountHint != 0 ? locals : nullptr;
}
inline bool LocalsUsable(const VMFrame* f) { return UsableLocals(f->locals) != nullptr; }

// The plain cell a whole-value read with the scope in the word finds, or null.
inline const RValue* PlainCell(const RValue* cell) { return cell && PlainKind(cell->kind) ? cell : nullptr; }
inline const RValue* LocalRead(const VMFrame* f, uint32_t op) {
    return (op & kPlainRefMask) == kPlainRef && LocalsUsable(f) ? PlainCell(f->locals->FindSlot(Id(op))) : nullptr;
}
inline const RValue* SelfRead(const VMFrame* f, uint32_t op) {
    return (op & kPlainRefMask) == kPlainRef && f->self ? PlainCell(f->self->FindSlot(Id(op))) : nullptr;
}
// argument0 to argument15 follow `argument` (its id is instanceCount + 1).
inline const RValue* ArgumentRead(const VMFrame* f, uint32_t op, int32_t instanceCount) {
    if ((op & kPlainRefMask) != kPlainRef) return nullptr;
    const int32_t slot = Id(op) - (instanceCount + 2);
    return slot >= 0 && slot < 16 && slot < f->argumentCount ? PlainCell(&f->arguments[slot]) : nullptr;
}
// argument0 to argument15 read in the builtin scope (as some compilers write
// a script's parameters): the running call's arguments, which their getters
// copy, when plain.
inline const RValue* BuiltinArgumentRead(uint32_t op, int32_t instanceCount) {
    const int32_t slot = Id(op) - (instanceCount + 2);
    return (op & kPlainRefMask) == kPlainRef && slot >= 0 && slot < 16 && slot < g_CurrentArguments.count &&
                   Id(op) < g_BuiltinVariableCount
               ? PlainCell(&g_CurrentArguments.values[slot])
               : nullptr;
}
inline const RValue* PushlRead(const VMFrame* f, uint32_t op) {
    return f->locals ? PlainCell(f->locals->FindSlot(Id(op))) : nullptr;
}
// The own cell of a struct's variable that a whole-value access through the
// struct value reaches without the variable layer: an instance keeps its
// builtin variables in its fields, so their ids never take this way. Null
// when the value is no struct (or a null one) or the struct has no cell yet.
[[gnu::always_inline]] inline RValue* FieldCell(const RValue* holder, int32_t id, int32_t instanceCount) {
    if (holder->kind != KIND_OBJECT || !holder->obj) return nullptr;
    ZZObjectBase* o = holder->obj;
    if (id < instanceCount && o->objectKind == OBJECT_KIND_INSTANCE) return nullptr;
    return o->FindSlot(id);
}

// Locals in slots: preparation gives each local the inline forms read or
// store a slot (per code address, VMBuffer::localSlots); each function level
// keeps an array of cell pointers, one per slot, between its call marker and
// its arguments, emptied when the level starts and filled on first use. The
// cells are those of the level's "Locals" object, which stays the one store:
// a cell never moves while its object lives, and the level holds its object.
constexpr int32_t kLocalSlots = 32;
constexpr uint8_t kNoSlot = 0xFF;
// Bytes of a level's cell array, kept a whole number of 16-byte cells.
inline int32_t LocalCellBytes(int32_t slots) { return (8 * slots + 15) & ~15; }
inline RValue** LevelCells(uint8_t* base) { return reinterpret_cast<RValue**>(base + sizeof(VMCallMarker)); }
// Whether the inline form takes its local through a slot.
inline bool SlotForm(uint8_t form, uint32_t op) {
    return form == VM_INLINE_PUSHL || (form == VM_INLINE_PUSH_LOCAL && (op & kPlainRefMask) == kPlainRef) ||
           (form == VM_INLINE_POP_LOCAL && (op & VM_VARREF_NO_INDEX));
}
// The local's cell through its slot (the lookup when it has none), or null
// when the locals object has no such variable yet.
[[gnu::always_inline]] inline RValue* SlotCell(const ZZObjectBase* locals, RValue** cells, uint8_t slot, uint32_t op) {
    if (slot == kNoSlot) return locals->FindSlot(Id(op));
    RValue* cell = cells[slot];
    if (!cell) cells[slot] = cell = locals->FindSlot(Id(op));
    return cell;
}
// The same for a local known to have a slot.
[[gnu::always_inline]] inline RValue* SlottedCell(const ZZObjectBase* locals, RValue** cells, uint8_t slot, uint32_t op) {
    RValue* cell = cells[slot];
    if (__builtin_expect(!cell, 0)) cells[slot] = cell = locals->FindSlot(Id(op));
    return cell;
}
inline const RValue* SlotPushlRead(const VMFrame* f, RValue** cells, uint8_t slot, uint32_t op) {
    return f->locals ? PlainCell(SlotCell(f->locals, cells, slot, op)) : nullptr;
}
inline const RValue* SlotLocalRead(const VMFrame* f, RValue** cells, uint8_t slot, uint32_t op) {
    return (op & kPlainRefMask) == kPlainRef && LocalsUsable(f) ? PlainCell(SlotCell(f->locals, cells, slot, op)) : nullptr;
}

// A plain value stored over a plain one in place: the generic store's
// assignment is then this copy.
inline bool StorePlain(RValue* cell, const uint8_t* sp) {
    RValue v;
    std::memcpy(static_cast<void*>(&v), sp, 16);
    if (!cell || !PlainKind(cell->kind) || RValue_IsCounted(&v)) return false;
    *cell = v;
    return true;
}
// A struct stored over a plain value or a struct (no accessor) in a cell of
// locals: the generic store's assignment is then the copy and the barrier of
// locals against the struct (they may have been promoted meanwhile). Out of
// line: the inline loop keeps its plain path short.
bool StoreStruct(ZZObjectBase* locals, RValue* cell, const uint8_t* sp);
// A store into a local: a plain value, or a struct (a literal kept in a local).
[[gnu::always_inline]] inline bool StoreLocal(ZZObjectBase* locals, RValue* cell, const uint8_t* sp) {
    if (StorePlain(cell, sp)) return true;
    uint32_t kind;
    std::memcpy(&kind, sp + 12, 4);
    return kind == KIND_OBJECT && StoreStruct(locals, cell, sp);
}
inline bool LocalStore(const VMFrame* f, uint32_t op, const uint8_t* sp) {
    return (op & VM_VARREF_NO_INDEX) && LocalsUsable(f) && StoreLocal(f->locals, f->locals->FindSlot(Id(op)), sp);
}
inline bool SlotLocalStore(const VMFrame* f, RValue** cells, uint8_t slot, uint32_t op, const uint8_t* sp) {
    return (op & VM_VARREF_NO_INDEX) && LocalsUsable(f) &&
           StoreLocal(f->locals, SlotCell(f->locals, cells, slot, op), sp);
}
inline bool SelfStore(const VMFrame* f, uint32_t op, const uint8_t* sp) {
    return (op & kPlainRefMask) == kPlainRef && f->self && StorePlain(f->self->FindSlot(Id(op)), sp);
}

// ---- numbers --------------------------------------------------------------------------------

// A number the fast paths compute with: its tag, the value as a real (for
// every tag: an integer meeting a real is converted so) and, for integers,
// the 64-bit value (an int32 sign-extended).
enum : uint32_t { NUM_REAL = 0, NUM_I32 = 1, NUM_I64 = 2 };
struct Num {
    uint32_t tag;
    double r;
    int64_t i;
};

// A variable cell as arithmetic and comparison resolve it: a real or a bool
// is a real, an int32 and an int64 themselves; false for every other kind
// (the whole kind word is compared, so anything unusual takes the generic way).
[[gnu::always_inline]] inline bool CellNum(const RValue* cell, Num& n) {
    const uint32_t kind = cell->kind;
    if (kind == KIND_REAL || kind == KIND_BOOL) {
        n.tag = NUM_REAL;
        n.r = cell->real;
        n.i = 0;
        return true;
    }
    if (kind == KIND_INT32) {
        n.tag = NUM_I32;
        n.i = cell->i32;
    } else if (kind == KIND_INT64) {
        n.tag = NUM_I64;
        n.i = cell->i64;
    } else {
        return false;
    }
    n.r = static_cast<double>(n.i);
    return true;
}

// A stack cell of the declared type as a number: raw reals, int32 and int64,
// and variables holding numbers. A raw bool is a number only to a comparison
// (an int32 there); floats, strings and the rest take the generic way.
[[gnu::always_inline]] inline bool StackNum(uint32_t type, const uint8_t* cell, bool compare, Num& n) {
    switch (type) {
        case VM_TYPE_DOUBLE:
            n.tag = NUM_REAL;
            std::memcpy(&n.r, cell, 8);
            n.i = 0;
            return true;
        case VM_TYPE_VARIABLE: {
            RValue v;
            std::memcpy(static_cast<void*>(&v), cell, 16);
            return CellNum(&v, n);
        }
        case VM_TYPE_BOOL:
            if (!compare) return false;
            [[fallthrough]];
        case VM_TYPE_INT: {
            int32_t x;
            std::memcpy(&x, cell, 4);
            n.tag = NUM_I32;
            n.i = x;
            n.r = x;
            return true;
        }
        case VM_TYPE_LONG:
            n.tag = NUM_I64;
            std::memcpy(&n.i, cell, 8);
            n.r = static_cast<double>(n.i);
            return true;
        default: return false;
    }
}

// add, sub and mul of two numbers as the generic route computes them: a real
// when either is one, else an int32 when both are (wrapping in 32 bits), else
// an int64 (wrapping in 64). The result as a whole value (flags 0).
[[gnu::always_inline]] inline RValue ArithNums(uint8_t op, const Num& l, const Num& r) {
    RValue v;
    v.flags = 0;
    if (l.tag == NUM_REAL || r.tag == NUM_REAL) {
        v.real = op == VM_INLINE_ADD ? l.r + r.r : op == VM_INLINE_SUB ? l.r - r.r : l.r * r.r;
        v.kind = KIND_REAL;
        return v;
    }
    const uint64_t a = static_cast<uint64_t>(l.i), b = static_cast<uint64_t>(r.i);
    const int64_t x = static_cast<int64_t>(op == VM_INLINE_ADD ? a + b : op == VM_INLINE_SUB ? a - b : a * b);
    if (l.tag == NUM_I32 && r.tag == NUM_I32) {
        v.i64 = 0;
        v.i32 = static_cast<int32_t>(static_cast<uint32_t>(x));
        v.kind = KIND_INT32;
    } else {
        v.i64 = x;
        v.kind = KIND_INT64;
    }
    return v;
}

// The remainder of two reals as fmod gives it, without fmod's loop (some
// hundred instructions) for whole numbers below 2^53 (i mod 10): their
// integer remainder is the same number, its sign the dividend's (a zero keeps
// the dividend's sign, as fmod's does).
[[gnu::always_inline]] inline double RealRemainder(double l, double r) {
    constexpr double kExact = 9007199254740992.0;
    if (__builtin_fabs(l) < kExact && __builtin_fabs(r) < kExact) {
        const int64_t a = static_cast<int64_t>(l), b = static_cast<int64_t>(r);
        if (static_cast<double>(a) == l && static_cast<double>(b) == r && b != 0) {
            const int64_t m = a % b;
            return m == 0 ? __builtin_copysign(0.0, l) : static_cast<double>(m);
        }
    }
    return __builtin_fmod(l, r);
}

// mod of two numbers as the generic route computes it: with a real among
// them the reals' remainder; two int32 in 32 bits, else in 64 (the most
// negative value by -1 gives 0). False, v untouched, for a divisor the
// generic route reports as zero (a real below 1e-10 in magnitude, an integer
// 0): its error is the handler's.
[[gnu::always_inline]] inline bool ModNums(const Num& l, const Num& r, RValue& v) {
    v.flags = 0;
    if (l.tag == NUM_REAL || r.tag == NUM_REAL) {
        if (__builtin_fabs(r.r) < 0.0000000001) return false;
        v.real = RealRemainder(l.r, r.r);
        v.kind = KIND_REAL;
        return true;
    }
    if (r.i == 0) return false;
    if (l.tag == NUM_I32 && r.tag == NUM_I32) {
        v.i64 = 0;
        v.i32 = r.i == -1 ? 0 : static_cast<int32_t>(l.i) % static_cast<int32_t>(r.i);
        v.kind = KIND_INT32;
    } else {
        v.i64 = r.i == -1 ? 0 : l.i % r.i;
        v.kind = KIND_INT64;
    }
    return true;
}

// The comparison with the epsilon: d against e by kind 1 to 6 (any other
// kind is false); a d that is not a number is only "not equal".
[[gnu::always_inline]] inline bool TestDifference(uint32_t kind, double d, double e) {
    if (__builtin_expect(d != d, 0)) return kind == 4;
    // The loop tests come first.
    if (kind == 1) return d < -e;
    if (kind == 6) return d > e;
    if (kind == 2) return d <= e;
    if (kind == 5) return d >= -e;
    if (kind == 3) return -e <= d && d <= e;
    return kind == 4 && (d < -e || d > e);
}
// A result of ArithNums as a number again.
[[gnu::always_inline]] inline Num ResultNum(const RValue& v) {
    Num n;
    if (v.kind == KIND_REAL) {
        n.tag = NUM_REAL;
        n.r = v.real;
        n.i = 0;
    } else {
        n.tag = v.kind == KIND_INT32 ? NUM_I32 : NUM_I64;
        n.i = v.kind == KIND_INT32 ? int64_t(v.i32) : v.i64;
        n.r = static_cast<double>(n.i);
    }
    return n;
}

// set's answer for two numbers: with a real, the difference in double
// precision (infinities of one sign equal); two integers by their 64-bit
// difference (wrapping), converted to double.
bool VM_CompareNumsSlow(uint32_t kind, Num l, Num r);
[[gnu::always_inline]] inline bool CompareNums(uint32_t kind, const Num& l, const Num& r, double epsilon) {
    if (l.tag == NUM_REAL || r.tag == NUM_REAL) {
        const double d = l.r - r.r;
        if (__builtin_expect(d != d, 0)) return VM_CompareNumsSlow(kind, Num{l.tag, l.r, l.i}, Num{r.tag, r.r, r.i});
        return TestDifference(kind, d, epsilon);
    }
    const double d = static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(l.i) - static_cast<uint64_t>(r.i)));
    return TestDifference(kind, d, epsilon);
}

// What a superinstruction reads of its level, fixed while the loop runs
// inline (only a handler changes the level, its locals, self or its
// arguments).
struct VMLevel {
    ZZObjectBase* locals;  // null unless the locals are usable inline
    RValue** cells;
    RValue* arguments;
    uint32_t argumentLimit;  // the arguments a fused read takes: at most 16
    int32_t firstArgument;   // the id of argument0
    int32_t instanceCount;  // ids below are an instance's builtin variables
    ZZObjectBase* self;
};

// The cell of a source of type T (LOCAL, ARG, SELF, FIELD), or null when the
// fused run must leave it to the instructions.
template <uint8_t T>
[[gnu::always_inline]] inline RValue* SourceCell(const VMSource& s, const VMLevel& level) {
    if constexpr (T == VM_SOURCE_LOCAL) {
        return level.locals ? SlottedCell(level.locals, level.cells, s.slot, s.op) : nullptr;
    } else if constexpr (T == VM_SOURCE_ARG) {
        const uint32_t slot = static_cast<uint32_t>(s.id - level.firstArgument);
        return slot < level.argumentLimit ? &level.arguments[slot] : nullptr;
    } else if constexpr (T == VM_SOURCE_SELF) {
        return level.self ? level.self->FindSlot(s.id) : nullptr;
    } else {
        static_assert(T == VM_SOURCE_FIELD);
        if (!level.locals) return nullptr;
        const RValue* holder = SlottedCell(level.locals, level.cells, s.slot, s.op);
        return holder ? FieldCell(holder, s.id, level.instanceCount) : nullptr;
    }
}

// A number operand of a superinstruction: its source (of type T) holds one.
template <uint8_t T>
[[gnu::always_inline]] inline bool SourceNum(const VMSource& s, const VMLevel& level, const uint8_t* sp, Num& n) {
    if constexpr (T == VM_SOURCE_CONST) {
        n.tag = NUM_REAL;
        n.r = s.constant;
        n.i = 0;
        return true;
    } else if constexpr (T == VM_SOURCE_ICONST) {
        n.tag = NUM_I32;
        n.r = s.constant;
        n.i = s.integer;
        return true;
    } else if constexpr (T == VM_SOURCE_TOP) {
        RValue v;
        std::memcpy(static_cast<void*>(&v), sp, 16);
        return CellNum(&v, n);
    } else if constexpr (T == VM_SOURCE_ARG) {
        const uint32_t slot = static_cast<uint32_t>(s.id - level.firstArgument);
        return slot < level.argumentLimit && CellNum(&level.arguments[slot], n);
    } else {
        const RValue* cell = SourceCell<T>(s, level);
        return cell && CellNum(cell, n);
    }
}
// The same for a local, whose cell the caller keeps.
[[gnu::always_inline]] inline bool LocalNum(const VMSource& s, const VMLevel& level, Num& n, RValue*& cell) {
    cell = SourceCell<VM_SOURCE_LOCAL>(s, level);
    return cell && CellNum(cell, n);
}

}  // namespace VMFast

// set's answer for two reals (the epsilon compare); kind 1 to 6.
bool VM_CompareReals(uint32_t kind, double left, double right);
