// Stack-type verification of bytecode: before a function of a buffer first
// runs, its code is walked from the entry with a model of the typed stack
// (4-byte raw, 8-byte raw, whole value, string pointer, with-statement
// record). Paths that meet must agree; popping below the function's own
// stack, popping a cell of the wrong kind and moves that would split or copy
// a counted cell refuse the code. So the loop itself can trust the stack
// shape without checking it per instruction.
//
// A raw cell also carries, where the code makes it plain, the type of the
// number it holds (a real, an int32, an int64, a bool, a float): the
// debugger reads the stack back as values by it. Paths that meet with
// different such types leave the cell's type unknown; they never refuse the
// code.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/base/memory.h"
#include "runner/code/error.h"
#include "runner/core/refstring.h"
#include "runner/core/targets.h"
#include "runner/vm/vm_internal.h"
#include "runner/vm/vm_ops.h"

namespace {

constexpr uint8_t C_NONE = 0, C_R4 = 1, C_R8 = 2, C_V = 3, C_S = 4, C_W = 5;
// The number a raw cell holds, in the bits above its class.
constexpr uint8_t N_UNKNOWN = 0, N_REAL = 1, N_INT32 = 2, N_INT64 = 3, N_BOOL = 4, N_FLOAT = 5;
constexpr uint8_t kClassMask = 7;

constexpr uint8_t Cls(uint8_t c) { return c & kClassMask; }
constexpr uint8_t NumberOf(uint8_t c) { return c >> 3; }
constexpr uint8_t Raw(uint8_t c, uint8_t number) { return uint8_t(c | number << 3); }

constexpr size_t kMaxCells = 4096;

uint8_t ClassOf(uint32_t type) {
    switch (type) {
        case VM_TYPE_DOUBLE:
        case VM_TYPE_LONG: return C_R8;
        case VM_TYPE_FLOAT:
        case VM_TYPE_INT:
        case VM_TYPE_BOOL: return C_R4;
        case VM_TYPE_VARIABLE: return C_V;
        case VM_TYPE_STRING: return C_S;
        default: return C_NONE;
    }
}

int32_t SizeOf(uint8_t cell) {
    const uint8_t c = Cls(cell);
    return c == C_R4 ? 4 : c == C_R8 || c == C_S ? 8 : c == C_V ? 16 : 0;
}

// The cell a value of a declared type makes, with its number.
uint8_t TypedCell(uint32_t type) {
    switch (type) {
        case VM_TYPE_DOUBLE: return Raw(C_R8, N_REAL);
        case VM_TYPE_LONG: return Raw(C_R8, N_INT64);
        case VM_TYPE_FLOAT: return Raw(C_R4, N_FLOAT);
        case VM_TYPE_INT: return Raw(C_R4, N_INT32);
        case VM_TYPE_BOOL: return Raw(C_R4, N_BOOL);
        default: return ClassOf(type);
    }
}

bool SameClasses(const uint8_t* a, const uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (Cls(a[i]) != Cls(b[i])) return false;
    return true;
}

uint32_t WordAt(const uint8_t* code, int32_t at) {
    uint32_t w;
    std::memcpy(&w, code + at, 4);
    return w;
}

using Stack = std::vector<uint8_t>;  // top is back()

// Byte-level view of the top of the stack, for the instructions that move
// bytes rather than cells.
struct ByteTag {
    int32_t cell;  // index into the stack, counted from the top
    int32_t offset;
};

// Flattens the top `bytes` bytes; false when they reach below the stack or
// into a with-statement record.
bool Flatten(const Stack& s, int32_t bytes, std::vector<ByteTag>& out) {
    out.clear();
    int32_t cell = 0;
    while (int32_t(out.size()) < bytes) {
        if (cell >= int32_t(s.size())) return false;
        const uint8_t c = s[s.size() - 1 - cell];
        const int32_t n = SizeOf(c);
        if (!n) return false;
        for (int32_t i = 0; i < n; ++i) out.push_back({cell, i});
        ++cell;
    }
    return true;
}

// Reads the moved bytes back as cells; false when a cell came out split or a
// counted cell twice. `consumed` cells of the original top are replaced.
bool Rebuild(Stack& s, const std::vector<ByteTag>& bytes, int32_t consumedCells) {
    Stack top;  // from the top down
    std::vector<int32_t> seen;
    for (size_t at = 0; at < bytes.size();) {
        const ByteTag t = bytes[at];
        if (t.offset != 0) return false;
        const uint8_t c = s[s.size() - 1 - t.cell];
        const int32_t n = SizeOf(c);
        if (at + n > bytes.size()) return false;
        for (int32_t i = 0; i < n; ++i)
            if (bytes[at + i].cell != t.cell || bytes[at + i].offset != i) return false;
        if (Cls(c) == C_V || Cls(c) == C_S) {
            for (int32_t other : seen)
                if (other == t.cell) return false;
            seen.push_back(t.cell);
        }
        top.push_back(c);
        at += n;
    }
    s.resize(s.size() - consumedCells);
    for (auto it = top.rbegin(); it != top.rend(); ++it) s.push_back(*it);
    return true;
}

int32_t CellsIn(const std::vector<ByteTag>& bytes) { return bytes.empty() ? 0 : bytes.back().cell + 1; }

// The cell a raw-operand arithmetic instruction leaves: its handler computed
// once on sample operands (the result kind depends on the declared types
// only). The samples, 7 and 2, give no operation a zero, so an 8-byte result
// tells an int64 (a small number) from a real (whose bits read far larger);
// a 4-byte one is a bool only from the logic of two bools.
uint8_t RawResult(uint32_t word) {
    const uint32_t right = VM_FirstType(word), left = VM_SecondType(word);
    alignas(16) uint8_t stack[64] = {};
    uint8_t* end = stack + sizeof stack;
    uint8_t* sp = end;
    int32_t sample = 0;
    auto push = [&](uint32_t type) {
        sp -= VM_STACK_CELL[type];
        if (type == VM_TYPE_STRING) {
            RValue v;
            RValue_NewStringRef(&v, "1");
            std::memcpy(sp, &v.str, 8);
        } else if (type == VM_TYPE_DOUBLE) {
            const double x = sample;
            std::memcpy(sp, &x, 8);
        } else if (type == VM_TYPE_FLOAT) {
            const float x = float(sample);
            std::memcpy(sp, &x, 4);
        } else if (type == VM_TYPE_LONG) {
            const int64_t x = sample;
            std::memcpy(sp, &x, 8);
        } else {
            const int32_t x = sample;
            std::memcpy(sp, &x, 4);
        }
    };
    sample = 7;
    push(left);
    sample = 2;
    push(right);
    VMFrame scratch{};
    const bool suppressed = Error_IsSuppressed();
    const bool pending = Error_Pending();
    Error_SetSuppressed(true);
    uint8_t* out = sp;
    try {
        out = VM_SlotHandler(VM_Slot(word))(word, sp, nullptr, &scratch);
    } catch (...) {
    }
    Error_SetSuppressed(suppressed);
    if (!pending) Error_ClearPendingFlag();
    const int64_t size = end - out;
    if (size == 8 && ((VM_Slot(word) == VM_SLOT_ADD && left == VM_TYPE_STRING && right == VM_TYPE_STRING) ||
                      (VM_Slot(word) == VM_SLOT_MUL && right == VM_TYPE_STRING))) {
        RefString* s;
        std::memcpy(&s, out, 8);
        if (s) RefString_Release(s);
        return C_S;
    }
    const uint32_t slot = VM_Slot(word);
    if (size == 4) {
        const bool logic = slot == VM_SLOT_AND || slot == VM_SLOT_OR || slot == VM_SLOT_XOR;
        return Raw(C_R4, logic && left == VM_TYPE_BOOL && right == VM_TYPE_BOOL ? N_BOOL : N_INT32);
    }
    if (size != 8) return C_NONE;
    int64_t n;
    double d;
    std::memcpy(&n, out, 8);
    std::memcpy(&d, out, 8);
    if (n > 0 && n < (int64_t(1) << 32)) return Raw(C_R8, N_INT64);
    if (std::isfinite(d) && d >= 1.0) return Raw(C_R8, N_REAL);
    return C_R8;
}

}  // namespace

// What verification keeps per piece of code: the stack model met at each
// instruction (and at the end), and the facts the handlers read back.
struct VMVerifier {
    int32_t count = 0;
    std::vector<int32_t> offsets;  // offset of instruction k; offsets[count] = size
    std::vector<Stack> states;
    std::vector<uint8_t> reached;
    std::vector<uint8_t> branchTarget;
    std::vector<uint16_t> operands;  // cells each instruction takes from the top of the stack
    uint8_t* info = nullptr;  // VM_INFO_* per instruction, shared with the buffers
    bool failed = false;      // refused once: refused for good
    std::string failure;      // why, and at which instruction's offset
    std::string entryWhy;     // why a start met before with a stack is refused
};

namespace {

struct CWalk {
    VMVerifier& v;
    const uint8_t* code;
    int32_t size;
    const int32_t* index;
    std::vector<int32_t> work;
    const char* why = nullptr;
    int32_t whyAt = -1;     // the offset of the instruction the reason is about
    int32_t stepping = -1;  // the instruction being stepped
    size_t low = 0;  // the lowest stack depth the instruction being stepped reached

    void Lower(size_t depth) {
        if (depth < low) low = depth;
    }

    // A reason about the instruction being stepped, or about instruction k.
    bool Fail(const char* text, int32_t k = -1) {
        if (!why) {
            why = text;
            if (k < 0) k = stepping;
            whyAt = k >= 0 ? v.offsets[k] : -1;
        }
        return false;
    }

    bool Flow(int32_t k, const Stack& s) {
        if (s.size() > kMaxCells) return Fail("the stack grows without bound");
        if (!v.reached[k]) {
            v.reached[k] = 1;
            v.states[k] = s;
            work.push_back(k);
            return true;
        }
        Stack& met = v.states[k];
        if (met == s) return true;
        if (met.size() != s.size() || !SameClasses(met.data(), s.data(), s.size()))
            return Fail("stack types differ where paths meet", k);
        // The same cells holding numbers of different types: their type is
        // unknown from here on, and the code after is walked again with that.
        bool changed = false;
        for (size_t i = 0; i < s.size(); ++i) {
            if (met[i] != s[i] && NumberOf(met[i]) != N_UNKNOWN) {
                met[i] = Cls(met[i]);
                changed = true;
            }
        }
        if (changed) work.push_back(k);
        return true;
    }

    bool Pop(Stack& s, uint8_t c) {
        if (s.empty()) return Fail("stack underflow");
        if (Cls(s.back()) != c) return Fail("stack type mismatch");
        s.pop_back();
        Lower(s.size());
        return true;
    }

    int32_t Target(int32_t at, uint32_t w) { return index[(at + VM_BranchBytes(w)) / 4]; }

    // Pops what a variable reference takes from the stack.
    bool VarRef(Stack& s, uint32_t w, uint32_t op, bool forRead, int32_t* scope) {
        const bool noIndex = (op & VM_VARREF_NO_INDEX) != 0;
        const bool byRef = (op & VM_VARREF_BYREF) != 0;
        if ((!noIndex || (forRead && byRef)) && !Pop(s, C_R4)) return false;
        *scope = 0;  // from the stack: never a stack-value target (checked when run)
        if (op & VM_VARREF_SCOPE_IN_WORD) {
            *scope = VM_Field16(w) + ((op & VM_VARREF_INSTANCE_SCOPE) ? TARGET_FIRST_INSTANCE_ID : 0);
        } else if (!Pop(s, C_R4)) {
            return false;
        }
        if (*scope == TARGET_STACKTOP) return Pop(s, C_V);
        if (*scope == TARGET_ARRAY_STYLE) return Pop(s, C_V) && Pop(s, C_V);
        return true;
    }

    bool PushesConstant(int32_t k, int32_t value) {
        if (k < 0) return false;
        const int32_t at = v.offsets[k];
        const uint32_t w = WordAt(code, at);
        const uint32_t slot = VM_Slot(w);
        if (slot == VM_SLOT_PUSHI) return VM_Field16(w) == value;
        if (slot != VM_SLOT_PUSH) return false;
        if (VM_FirstType(w) == VM_TYPE_ERROR) return VM_Field16(w) == value;
        if (VM_FirstType(w) == VM_TYPE_INT && (w & VM_OPERAND_BIT)) {
            int32_t n;
            std::memcpy(&n, code + at + 4, 4);
            return n == value;
        }
        return false;
    }

    bool NeedOperand(uint32_t w) {
        if (!(w & VM_OPERAND_BIT) || VM_OPERAND_SIZE[VM_FirstType(w)] < 4) return Fail("instruction lacks its operand");
        return true;
    }

    bool Break(int32_t k, uint32_t w, Stack& s) {
        switch (VM_Field16(w)) {
            case VM_BREAK_CHKINDEX:
                if (s.empty() || Cls(s.back()) != C_R4) return Fail("stack type mismatch");
                return Flow(k + 1, s);
            case VM_BREAK_PUSHAF:
            case VM_BREAK_PUSHAC:
                if (!Pop(s, C_R4) || !Pop(s, C_V)) return false;
                s.push_back(C_V);
                return Flow(k + 1, s);
            case VM_BREAK_POPAF:
                if (!Pop(s, C_R4) || !Pop(s, C_V) || !Pop(s, C_V)) return false;
                return Flow(k + 1, s);
            case VM_BREAK_SETOWNER:
                if (!Pop(s, C_R4)) return false;
                return Flow(k + 1, s);
            case VM_BREAK_ISSTATICOK: s.push_back(Raw(C_R4, N_BOOL)); return Flow(k + 1, s);
            case VM_BREAK_SETSTATIC:
            case VM_BREAK_SAVEAREF:
            case VM_BREAK_RESTOREAREF: return Flow(k + 1, s);
            case VM_BREAK_ISNULLISH:
                if (s.empty() || s.back() != C_V) return Fail("stack type mismatch");
                s.push_back(Raw(C_R4, N_BOOL));
                return Flow(k + 1, s);
            case VM_BREAK_PUSHREF:
                if (!NeedOperand(w)) return false;
                s.push_back(C_V);
                return Flow(k + 1, s);
            default: return true;  // an error when run: nothing follows
        }
    }

    bool Step(int32_t k) {
        stepping = k;
        low = v.states[k].size();
        const bool ok = StepCells(k);
        v.operands[k] = uint16_t(v.states[k].size() - low);
        return ok;
    }

    bool StepCells(int32_t k) {
        Stack s = v.states[k];
        const int32_t at = v.offsets[k];
        const uint32_t w = WordAt(code, at);
        const uint32_t t1 = VM_FirstType(w), t2 = VM_SecondType(w);
        const uint8_t* operand = code + at + 4;
        uint32_t op = 0;
        if ((w & VM_OPERAND_BIT) && VM_OPERAND_SIZE[t1] >= 4) std::memcpy(&op, operand, 4);
        switch (VM_Slot(w)) {
            case VM_SLOT_PUSH:
                if (t1 <= VM_TYPE_DS && !NeedOperand(w)) return false;
                if (t1 == VM_TYPE_VARIABLE) {
                    int32_t scope;
                    if (!VarRef(s, w, op, true, &scope)) return false;
                    s.push_back(C_V);
                } else if (t1 == VM_TYPE_DS) {
                    s.push_back(C_S);
                } else if (t1 == VM_TYPE_FLOAT) {
                    // A float constant takes 8 bytes: the float and the word
                    // after it, no number of one type.
                    s.push_back(C_R8);
                } else if (t1 == VM_TYPE_ERROR) {
                    s.push_back(Raw(C_R4, N_INT32));
                } else if (ClassOf(t1) != C_NONE) {
                    s.push_back(TypedCell(t1));
                }
                return Flow(k + 1, s);
            case VM_SLOT_PUSHL:
            case VM_SLOT_PUSHG:
            case VM_SLOT_PUSHB:
                if (!NeedOperand(w)) return false;
                s.push_back(C_V);
                return Flow(k + 1, s);
            case VM_SLOT_PUSHI: s.push_back(Raw(C_R4, N_INT32)); return Flow(k + 1, s);
            case VM_SLOT_POP: return StepPop(k, w, op, s);
            case VM_SLOT_DUP: return StepDup(k, w, s);
            case VM_SLOT_CONV:
                if (ClassOf(t1) == C_NONE || ClassOf(t2) == C_NONE) return Fail("conversion between unknown types");
                if (!Pop(s, ClassOf(t1))) return false;
                s.push_back(TypedCell(t2));
                return Flow(k + 1, s);
            case VM_SLOT_MUL:
            case VM_SLOT_DIV:
            case VM_SLOT_REM:
            case VM_SLOT_MOD:
            case VM_SLOT_ADD:
            case VM_SLOT_SUB:
            case VM_SLOT_AND:
            case VM_SLOT_OR:
            case VM_SLOT_XOR:
            case VM_SLOT_SHL:
            case VM_SLOT_SHR: {
                if (ClassOf(t1) == C_NONE || ClassOf(t2) == C_NONE) return Fail("operand of unknown type");
                if (!Pop(s, ClassOf(t1)) || !Pop(s, ClassOf(t2))) return false;
                const uint8_t r = t1 == VM_TYPE_VARIABLE || t2 == VM_TYPE_VARIABLE ? C_V : RawResult(w);
                if (r == C_NONE) return Fail("operand of unknown type");
                s.push_back(r);
                return Flow(k + 1, s);
            }
            case VM_SLOT_NEG:
            case VM_SLOT_NOT:
                if (ClassOf(t1) != C_NONE) {
                    if (!Pop(s, ClassOf(t1))) return false;
                    s.push_back(t1 == VM_TYPE_STRING ? C_V : TypedCell(t1));
                }
                return Flow(k + 1, s);
            case VM_SLOT_SET:
                if (ClassOf(t1) == C_NONE || ClassOf(t2) == C_NONE) return Fail("operand of unknown type");
                if (!Pop(s, ClassOf(t1)) || !Pop(s, ClassOf(t2))) return false;
                s.push_back(Raw(C_R4, N_BOOL));  // the comparison's truth
                return Flow(k + 1, s);
            case VM_SLOT_B: return Flow(Target(at, w), s);
            case VM_SLOT_BT:
            case VM_SLOT_BF:
                if (!Pop(s, C_R4)) return false;
                return Flow(k + 1, s) && Flow(Target(at, w), s);
            case VM_SLOT_CALL: {
                const int32_t argc = int32_t(w & 0xFFFF);
                if (t1 == VM_TYPE_VARIABLE) {
                    if (!Pop(s, C_V) || !Pop(s, C_V)) return false;
                } else if (t1 != VM_TYPE_INT || !(w & VM_OPERAND_BIT)) {
                    return true;  // an error when run
                }
                for (int32_t i = 0; i < argc; ++i)
                    if (!Pop(s, C_V)) return false;
                s.push_back(C_V);
                return Flow(k + 1, s);
            }
            case VM_SLOT_PUSHENV: {
                if (w & 0x800000) {
                    if (!Pop(s, C_V)) return false;
                } else {
                    if (!Pop(s, C_R4)) return false;
                    // The TARGET_STACKTOP form takes the value below as its target; it is
                    // recognised by the constant pushed right before.
                    if (!v.branchTarget[k] && PushesConstant(k - 1, TARGET_STACKTOP)) {
                        if (!Pop(s, C_V)) return false;
                        v.info[k] |= VM_INFO_WITH_VALUE;
                    }
                }
                s.push_back(C_W);
                return Flow(k + 1, s) && Flow(Target(at, w), s);
            }
            case VM_SLOT_POPENV:
                if (s.empty() || s.back() != C_W) return Fail("stack type mismatch");
                if (((w >> 16) & 0xFF) == 0xF0) {
                    s.pop_back();
                    Lower(s.size());
                    return Flow(k + 1, s);
                }
                if (!Flow(Target(at, w), s)) return false;
                s.pop_back();
                Lower(s.size());
                return Flow(k + 1, s);
            case VM_SLOT_RET:
                if (t1 != VM_TYPE_ERROR && ClassOf(t1) != C_NONE && !Pop(s, ClassOf(t1))) return false;
                return true;
            case VM_SLOT_EXIT: return true;
            default:  // popz, and the break instruction behind it
                if (w >= 0xFF000000u) return Break(k, w, s);
                if (t1 == VM_TYPE_FLOAT && !Pop(s, C_R4)) return false;
                if (t1 != VM_TYPE_FLOAT && ClassOf(t1) != C_NONE && !Pop(s, ClassOf(t1))) return false;
                return Flow(k + 1, s);
        }
    }

    bool StepPop(int32_t k, uint32_t w, uint32_t op, Stack& s) {
        const uint32_t t1 = VM_FirstType(w), t2 = VM_SecondType(w);
        if (t1 == VM_TYPE_ERROR) {
            const int32_t S = t2 == VM_TYPE_VARIABLE ? 16 : (t2 == 0 || t2 == 3 || t2 == 6) ? 8 : 4;
            const int32_t D = 4 * int8_t(w & 0xFF);
            const int32_t E = 4 * int8_t((w >> 8) & 0xFF);
            if (E < 0) return Fail("stack moved onto unknown cells");
            std::vector<ByteTag> bytes;
            const int32_t span = D >= S ? D + S : 0;
            if (!Flatten(s, span > E ? span : E, bytes)) return Fail("stack underflow");
            if (D >= S) {
                std::vector<ByteTag> saved(bytes.begin(), bytes.begin() + S);
                std::memmove(&bytes[D - S], &bytes[D], sizeof(ByteTag) * S);
                std::memmove(&bytes[0], &bytes[S], sizeof(ByteTag) * (D - S));
                std::memcpy(&bytes[D - S], saved.data(), sizeof(ByteTag) * S);
            }
            const int32_t cells = CellsIn(bytes);
            Lower(s.size() - size_t(cells));
            if (!Rebuild(s, bytes, cells)) return Fail("stack move splits or copies a value");
            std::vector<ByteTag> popped;
            if (!Flatten(s, E, popped) || int32_t(popped.size()) != E) return Fail("stack move splits a value");
            if (E && !Rebuild(s, popped, CellsIn(popped))) return Fail("stack move splits a value");
            s.resize(s.size() - CellsIn(popped));
            Lower(s.size());
            return Flow(k + 1, s);
        }
        if (t1 != VM_TYPE_INT && t1 != VM_TYPE_VARIABLE) return true;  // an error when run
        if (!(w & VM_OPERAND_BIT)) return Fail("instruction lacks its operand");
        uint8_t value = C_NONE;
        switch (t2) {
            case 0: case 3: value = C_R8; break;
            case 2: case 4: value = C_R4; break;
            case 5: value = C_V; break;
            case 6: value = C_S; break;
            case 8: case 9:
                if (t1 == VM_TYPE_INT) return true;
                break;
            default: return true;
        }
        // The fast local store takes no scope from the stack.
        const bool fast = t1 == VM_TYPE_VARIABLE && t2 == VM_TYPE_VARIABLE && VM_Field16(w) == TARGET_LOCAL;
        if (t1 == VM_TYPE_INT && !Pop(s, value)) return false;
        int32_t scope;
        if (fast) {
            if (!(op & VM_VARREF_NO_INDEX) && !Pop(s, C_R4)) return false;
        } else if (!VarRef(s, w, op, false, &scope)) {
            return false;
        }
        if (t1 == VM_TYPE_VARIABLE && value != C_NONE && !Pop(s, value)) return false;
        if (t2 == 8) s.push_back(C_V);
        return Flow(k + 1, s);
    }

    bool StepDup(int32_t k, uint32_t w, Stack& s) {
        const uint32_t type = (w >> 16) & 0xFF;
        if (type >= 7) return Flow(k + 1, s);
        const uint32_t field = w & 0xFFFF;
        std::vector<ByteTag> bytes;
        if (field & 0x8000) {
            const int32_t cell = type == VM_TYPE_INT ? 4 : type == VM_TYPE_VARIABLE ? 16 : 0;
            if (!cell) return Flow(k + 1, s);  // a script error when run, nothing moves
            const int32_t n = int32_t(field & 0x7FF) * cell, m = int32_t((field >> 11) & 0xF) * cell;
            if (!Flatten(s, n + m, bytes)) return Fail("stack underflow");
            if (int32_t(bytes.size()) != n + m) return Fail("stack move splits a value");
            std::vector<ByteTag> moved(bytes.begin() + n, bytes.begin() + n + m);
            moved.insert(moved.end(), bytes.begin(), bytes.begin() + n);
            Lower(s.size() - size_t(CellsIn(bytes)));
            if (!Rebuild(s, moved, CellsIn(bytes))) return Fail("stack move splits a value");
            return Flow(k + 1, s);
        }
        const int32_t count = int32_t(field & 0x7FFF) + 1;
        const uint8_t want = ClassOf(type);
        if (want == C_V || want == C_S) {
            if (int32_t(s.size()) < count) return Fail("stack underflow");
            for (int32_t i = 0; i < count; ++i)
                if (Cls(s[s.size() - 1 - i]) != want) return Fail("stack type mismatch");
            for (int32_t i = 0; i < count; ++i) s.push_back(s[s.size() - count]);
            return Flow(k + 1, s);
        }
        if (!Flatten(s, count * VM_STACK_CELL[type], bytes)) return Fail("stack underflow");
        const int32_t cells = CellsIn(bytes);
        Stack copy(s.end() - cells, s.end());
        int32_t bytesIn = 0;
        for (uint8_t c : copy) {
            if (Cls(c) != C_R4 && Cls(c) != C_R8) return Fail("stack type mismatch");
            bytesIn += SizeOf(c);
        }
        if (bytesIn != count * VM_STACK_CELL[type]) return Fail("stack move splits a value");
        s.insert(s.end(), copy.begin(), copy.end());
        return Flow(k + 1, s);
    }

    bool Run() {
        while (!work.empty()) {
            const int32_t k = work.back();
            work.pop_back();
            if (k >= v.count) continue;  // the end of the code
            if (!Step(k)) return false;
        }
        return true;
    }
};

// Refuses the code for good, keeping the walk's reason and where it lies.
void Refuse(VMVerifier& v, const CWalk& walk) {
    v.failed = true;
    v.failure = walk.why ? walk.why : "stack types differ";
    if (walk.whyAt >= 0) v.failure += " at offset " + std::to_string(walk.whyAt);
}

void Record(VMVerifier& v) {
    for (int32_t k = 0; k <= v.count; ++k) {
        if (!v.reached[k]) continue;
        uint8_t top = v.states[k].empty() ? C_NONE : Cls(v.states[k].back());
        v.info[k] = uint8_t((v.info[k] & ~(VM_INFO_TOP_MASK | VM_INFO_AT_MOST_ONE)) | VM_INFO_REACHED |
                            (top << VM_INFO_TOP_SHIFT) | (v.states[k].size() <= 1 ? VM_INFO_AT_MOST_ONE : 0));
    }
}

}  // namespace

VMVerifier* VM_NewVerifier(const uint8_t* code, int32_t size, int32_t count, const int32_t* index, uint8_t* info) {
    auto* v = new VMVerifier();
    v->count = count;
    v->offsets.resize(size_t(count) + 1);
    v->states.resize(size_t(count) + 1);
    v->reached.assign(size_t(count) + 1, 0);
    v->operands.assign(size_t(count) + 1, 0);
    v->branchTarget.assign(size_t(count) + 1, 0);
    v->info = info;
    int32_t k = 0;
    for (int32_t o = 0; o < size; ++k) {
        v->offsets[k] = o;
        o += VM_InstructionSize(WordAt(code, o));
    }
    v->offsets[count] = size;
    for (int32_t j = 0; j < count; ++j) {
        const int32_t o = v->offsets[j];
        const uint32_t w = WordAt(code, o);
        const uint32_t slot = VM_Slot(w);
        const bool branch = slot == VM_SLOT_B || slot == VM_SLOT_BT || slot == VM_SLOT_BF ||
                            slot == VM_SLOT_PUSHENV || (slot == VM_SLOT_POPENV && ((w >> 16) & 0xFF) != 0xF0);
        if (branch) v->branchTarget[index[(o + VM_BranchBytes(w)) / 4]] = 1;
    }
    return v;
}

void VM_FreeVerifier(VMVerifier* v) { delete v; }

bool VM_EntryVerified(const VMBuffer* b, int32_t k) {
    const VMVerifier& v = *b->verifier;
    return !v.failed && v.reached[k] && v.states[k].empty();
}

bool VM_VerifyEntry(VMBuffer* b, int32_t pc, const char** why) {
    VMVerifier& v = *b->verifier;
    const int32_t k = b->instructionIndex[pc / 4];
    if (v.failed) {
        *why = v.failure.c_str();
        return false;
    }
    if (v.reached[k]) {
        // Already met: fine as a function start only when met with an empty stack.
        if (!v.states[k].empty()) {
            v.entryWhy = "stack types differ where paths meet at offset " + std::to_string(pc);
            *why = v.entryWhy.c_str();
            return false;
        }
        return true;
    }
    CWalk walk{v, b->code, b->size, b->instructionIndex, {}};
    const bool ok = walk.Flow(k, Stack()) && walk.Run();
    Record(v);
    if (!ok) {
        Refuse(v, walk);
        *why = v.failure.c_str();
    }
    return ok;
}

namespace {

// The stack a try handler starts from: the stack of its hook's call at
// hookAt less the call's arguments. False when hookAt is no such call.
bool HookBase(const VMBuffer* b, int32_t hookAt, Stack* s) {
    const VMVerifier& v = *b->verifier;
    if (hookAt < 0 || hookAt >= b->size || (hookAt & 3)) return false;
    const int32_t h = b->instructionIndex[hookAt / 4];
    if (h < 0 || h >= v.count || !v.reached[h]) return false;
    const uint32_t w = WordAt(b->code, hookAt);
    if (VM_Slot(w) != VM_SLOT_CALL || (w & 0xFFFF) != 2) return false;
    *s = v.states[h];
    const size_t drop = VM_FirstType(w) == VM_TYPE_VARIABLE ? 4 : 2;
    if (s->size() < drop) return false;
    for (size_t i = 0; i < drop; ++i) {
        if (Cls(s->back()) != C_V) return false;
        s->pop_back();
    }
    return true;
}

}  // namespace

bool VM_VerifyHandler(VMBuffer* b, int32_t hookAt, int32_t at, const char** why) {
    VMVerifier& v = *b->verifier;
    if (v.failed) {
        *why = v.failure.c_str();
        return false;
    }
    *why = "try handler with a stack the code does not have";
    Stack s;
    if (!HookBase(b, hookAt, &s)) return false;
    s.push_back(C_V);
    CWalk walk{v, b->code, b->size, b->instructionIndex, {}};
    const bool ok = walk.Flow(b->instructionIndex[at / 4], s) && walk.Run();
    Record(v);
    if (!ok) {
        Refuse(v, walk);
        *why = v.failure.c_str();
    }
    return ok;
}

bool VM_TopIsValue(const VMBuffer* b, int32_t index) {
    const uint8_t i = b->instructionInfo[index];
    return (i & VM_INFO_REACHED) && ((i & VM_INFO_TOP_MASK) >> VM_INFO_TOP_SHIFT) == C_V;
}

int32_t VM_OperandCells(const VMBuffer* b, int32_t index) {
    if (!b || !b->verifier || index < 0 || index >= b->verifier->count) return 0;
    return b->verifier->operands[index];
}

bool VM_DropCells(const VMBuffer* b, int32_t index, uint8_t* top, int32_t skip, const uint8_t* limit, int32_t hookAt,
                  bool release) {
    if (!b || !b->verifier || index < 0 || index > b->verifier->count || !b->verifier->reached[index]) return false;
    const Stack& cells = b->verifier->states[index];
    uint8_t* at = top;
    size_t i = cells.size();
    for (; i > 0 && !(limit && at >= limit); --i) {
        const uint8_t c = Cls(cells[i - 1]);
        if (c == C_W) {
            int64_t first;
            std::memcpy(&first, at, 8);
            int32_t words = 3;
            if (first == VM_WITH_LIST_MARK) {
                void* list;
                std::memcpy(&list, at + 16, 8);
                if (release && skip <= 0) KV_FREE(list);
                words = 5;
            } else if (first != 0) {
                words = 4;
            }
            at += 8 * words;
        } else {
            if (release && skip <= 0) {
                if (c == C_V) {
                    RValue v;
                    std::memcpy(static_cast<void*>(&v), at, sizeof v);
                    RValue_Release(&v);
                } else if (c == C_S) {
                    RefString* str;
                    std::memcpy(&str, at, 8);
                    if (str) RefString_Release(str);
                }
            }
            at += SizeOf(c);
        }
        --skip;
    }
    if (!limit) return true;
    if (at != limit) return false;
    if (hookAt < 0) return true;
    Stack base;
    return HookBase(b, hookAt, &base) && base.size() == i && SameClasses(base.data(), cells.data(), i);
}

void VM_ReleaseCells(const VMBuffer* b, int32_t index, uint8_t* top, int32_t skip) {
    // Most returns leave nothing below their value: no walk.
    const VMVerifier* v = b ? b->verifier : nullptr;
    if (v && index >= 0 && index <= v->count && v->reached[index] && v->states[index].size() <= size_t(skip > 0 ? skip : 0))
        return;
    VM_DropCells(b, index, top, skip, nullptr, -1, true);
}

namespace {

// A cell read back as a value by its model; undefined where the model gives
// no type.
RValue CellValue(uint8_t cell, const uint8_t* at) {
    RValue v{};
    v.kind = KIND_UNDEFINED;
    switch (Cls(cell)) {
        case C_V: std::memcpy(static_cast<void*>(&v), at, sizeof v); break;
        case C_S:
            std::memcpy(&v.str, at, 8);
            v.kind = KIND_STRING;
            break;
        case C_R8:
            if (NumberOf(cell) == N_REAL) {
                std::memcpy(&v.real, at, 8);
                v.kind = KIND_REAL;
            } else if (NumberOf(cell) == N_INT64) {
                std::memcpy(&v.i64, at, 8);
                v.kind = KIND_INT64;
            }
            break;
        case C_R4: {
            int32_t i;
            float f;
            std::memcpy(&i, at, 4);
            std::memcpy(&f, at, 4);
            if (NumberOf(cell) == N_INT32) {
                v.i32 = i;
                v.kind = KIND_INT32;
            } else if (NumberOf(cell) == N_BOOL) {
                v.real = i ? 1.0 : 0.0;
                v.kind = KIND_BOOL;
            } else if (NumberOf(cell) == N_FLOAT) {
                v.real = f;
                v.kind = KIND_REAL;
            }
            break;
        }
        default: break;
    }
    return v;
}

}  // namespace

bool VM_FrameStackValues(const VMFrame* f, bool started, std::vector<RValue>* out) {
    out->clear();
    const VMBuffer* b = f ? f->buffer : nullptr;
    if (!b || !b->verifier || !b->instructionIndex || !f->top || !f->base) return false;
    if (f->current < 0 || f->current >= b->size || (f->current & 3)) return false;
    const VMVerifier& v = *b->verifier;
    const int32_t k = b->instructionIndex[f->current / 4];
    if (v.failed || k < 0 || k >= v.count || v.offsets[k] != f->current || !v.reached[k]) return false;
    const uint8_t* const base = f->base;
    const uint8_t* at = f->top;
    if (at < f->stackBlock || at > base) return false;
    const Stack& cells = v.states[k];
    // Once the instruction has begun, the cells it takes may be gone.
    const size_t taken = started ? v.operands[k] : 0;
    std::vector<RValue> values(cells.size());
    for (size_t i = cells.size(); i > 0; --i) {
        const uint8_t cell = cells[i - 1];
        const bool intact = cells.size() - i >= taken;
        int64_t bytes = SizeOf(cell);
        if (Cls(cell) == C_W) {
            // The record's size is in its first word.
            if (!intact || base - at < 24) return false;
            int64_t first;
            std::memcpy(&first, at, 8);
            bytes = 8 * (first == VM_WITH_LIST_MARK ? 5 : first != 0 ? 4 : 3);
        }
        if (base - at < bytes) return false;
        values[i - 1] = intact ? CellValue(cell, at) : CellValue(C_NONE, at);
        at += bytes;
    }
    if (at != base) return false;
    *out = std::move(values);
    return true;
}
