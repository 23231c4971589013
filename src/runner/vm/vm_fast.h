// The forms the interpreter loop runs inline, without calling a handler, and
// the checks they share with the fast handlers: each form does only the plain
// case (no reference to count, nothing for the collector, no error) and
// leaves every other to its handler.
#pragma once
#include <cstdint>
#include <cstring>

#include "runner/core/object.h"
#include "runner/core/value.h"
#include "runner/vm/vm.h"

enum : uint8_t {
    VM_INLINE_NONE = 0,
    VM_INLINE_PUSH8,       // push of an 8-byte constant
    VM_INLINE_PUSH4,       // push of a 4-byte constant
    VM_INLINE_PUSHI,       // push of the word's 16-bit field
    VM_INLINE_PUSHL,       // pushl of a local
    VM_INLINE_PUSH_LOCAL,  // push of a local, of self's variable, of an argument
    VM_INLINE_PUSH_SELF,
    VM_INLINE_PUSH_ARG,
    VM_INLINE_POP_LOCAL,  // store of a value into a local, into self's variable
    VM_INLINE_POP_SELF,
    VM_INLINE_ADD,  // two reals
    VM_INLINE_SUB,
    VM_INLINE_MUL,
    VM_INLINE_SET,
    VM_INLINE_B,
    VM_INLINE_BT,
    VM_INLINE_BF,
    VM_INLINE_SUPER,  // a superinstruction starts here (VMSuper; its first instruction's form as fallback)
};

// Superinstructions: a run of instructions the loop does in one step when
// every value it meets is a real. Chosen at preparation from the words (the
// stack types they state) and the inline forms; when a value is of another
// kind the run's first instruction goes its usual way, so a fused run ends
// exactly as its instructions do one by one.
enum : uint8_t {
    VM_SUPER_CMP_BRANCH = 1,  // push a, push b, set cmp, bt/bf
    VM_SUPER_BIN_STORE,       // push a, push b, add/sub/mul, pop local
    VM_SUPER_BIN_PUSH,        // push a, push b, add/sub/mul
    VM_SUPER_TOP_BIN_STORE,   // (value on top) push b, add/sub/mul, pop local
};
// Where an operand of a superinstruction comes from.
enum : uint8_t {
    VM_SOURCE_LOCAL = 1,  // pushl, or push of a local (plain reference)
    VM_SOURCE_ARG,        // push of argument0 to argument15
    VM_SOURCE_CONST,      // push.d
    VM_SOURCE_TOP,        // the whole value already on top
};
namespace VMFast {

struct VMSource {
    uint8_t type;
    uint8_t slot;  // local slot (kNoSlot: the lookup)
    uint32_t op;   // the push's operand (variable reference)
    double constant;
};
struct VMSuper {
    uint8_t kind;
    uint8_t shape;  // SuperShape
    uint8_t op;         // VM_INLINE_ADD/SUB/MUL, or the compare kind 1 to 6
    uint8_t length;     // instructions covered
    uint8_t fallback;   // the first instruction's own form
    bool branchIfTrue;  // bt rather than bf
    bool clearsNoInstance;  // a push of a variable clears the no-instance flag
    uint8_t destSlot;
    uint32_t destOp;
    int32_t after;   // byte offset past the run, and its instruction
    int32_t afterK;
    int32_t target;  // the branch's target offset, and its instruction
    int32_t targetK;
    VMSource a, b;
};
// Tests run every superinstruction through its instructions one by one too.
extern bool g_VMFuse;

}  // namespace VMFast

namespace VMFast {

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

inline bool LocalsUsable(const VMFrame* f) { return f->locals && f->locals->varCountHint != 0; }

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
inline const RValue* PushlRead(const VMFrame* f, uint32_t op) {
    return f->locals ? PlainCell(f->locals->FindSlot(Id(op))) : nullptr;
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
inline RValue* SlotCell(const ZZObjectBase* locals, RValue** cells, uint8_t slot, uint32_t op) {
    if (slot == kNoSlot) return locals->FindSlot(Id(op));
    RValue* cell = cells[slot];
    if (!cell) cells[slot] = cell = locals->FindSlot(Id(op));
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
inline bool LocalStore(const VMFrame* f, uint32_t op, const uint8_t* sp) {
    return (op & VM_VARREF_NO_INDEX) && LocalsUsable(f) && StorePlain(f->locals->FindSlot(Id(op)), sp);
}
inline bool SlotLocalStore(const VMFrame* f, RValue** cells, uint8_t slot, uint32_t op, const uint8_t* sp) {
    return (op & VM_VARREF_NO_INDEX) && LocalsUsable(f) && StorePlain(SlotCell(f->locals, cells, slot, op), sp);
}
inline bool SelfStore(const VMFrame* f, uint32_t op, const uint8_t* sp) {
    return (op & kPlainRefMask) == kPlainRef && f->self && StorePlain(f->self->FindSlot(Id(op)), sp);
}

// What a superinstruction reads of its level, fixed while the loop runs
// inline (only a handler changes the level, its locals or its arguments).
struct VMLevel {
    ZZObjectBase* locals;  // null unless the locals are usable inline
    RValue** cells;
    RValue* arguments;
    int32_t argumentCount;
    int32_t firstArgument;  // the id of argument0
};

// A real operand of a superinstruction: its source (of type T) holds a real.
template <uint8_t T>
[[gnu::always_inline]] inline bool SourceReal(const VMSource& s, const VMLevel& level, const uint8_t* sp, double& out) {
    const RValue* cell;
    if constexpr (T == VM_SOURCE_CONST) {
        out = s.constant;
        return true;
    } else if constexpr (T == VM_SOURCE_LOCAL) {
        if (!level.locals) return false;
        cell = SlotCell(level.locals, level.cells, s.slot, s.op);
    } else if constexpr (T == VM_SOURCE_ARG) {
        const int32_t slot = Id(s.op) - level.firstArgument;
        if (slot < 0 || slot >= 16 || slot >= level.argumentCount) return false;
        cell = &level.arguments[slot];
    } else {
        uint32_t kind;
        std::memcpy(&kind, sp + 12, 4);
        if (kind != KIND_REAL) return false;
        std::memcpy(&out, sp, 8);
        return true;
    }
    if (!cell || cell->kind != KIND_REAL) return false;
    out = cell->real;
    return true;
}

// A superinstruction's kind and source types in one byte, for a dispatch to
// code made for each.
constexpr uint8_t SuperShape(uint8_t kind, uint8_t a, uint8_t b) { return uint8_t(kind << 5 | a << 2 | b); }

// A raw real cell, or a variable cell holding a real.
inline bool RealCell(uint32_t type, const uint8_t* cell, double& out) {
    uint32_t kind;
    if (type == VM_TYPE_DOUBLE) {
        std::memcpy(&out, cell, 8);
        return true;
    }
    if (type != VM_TYPE_VARIABLE) return false;
    std::memcpy(&kind, cell + 12, 4);
    if (kind != KIND_REAL) return false;
    std::memcpy(&out, cell, 8);
    return true;
}

}  // namespace VMFast

// set's answer for two reals (the epsilon compare); kind 1 to 6.
bool VM_CompareReals(uint32_t kind, double left, double right);
