// The comparison and conversion instructions, and the interpreter's error
// routine.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "runner/code/error.h"
#include "runner/core/refstring.h"
#include "runner/core/value_compare.h"
#include "runner/core/value_convert.h"
#include "runner/vm/vm_fast.h"
#include "runner/vm/vm_internal.h"
#include "runner/vm/vm_ops.h"
#include "runner/vm/vm_ops_shared.h"

using namespace VMOps;

void VM_Error(VMFrame* frame, const char* text) {
    if (Error_IsSuppressed()) {
        Error_RaiseText(text);  // only marks the error pending
    } else {
        Error_ReportFatal(text, ERROR_INTERPRETER_EXIT_CODE);
    }
    // The game ends either way; the frame must not run on over the bad state.
    if (frame) {
        VM_NoteFrameChange();
        frame->pc = frame->codeSize;
        frame->nesting = 0;
        frame->status |= VM_STATUS_STOPPED;  // what is on the stack is no result
    }
}

namespace {

// ---- set -------------------------------------------------------------------------------------

enum class EEff : uint8_t { Double, Float, I32, I64, Bool, Str, Ptr, Undef, Other };

struct CmpArg {
    EEff t = EEff::Other;
    bool array = false;
    double r = 0;
    int64_t i = 0;  // integers, bools, pointer and undefined payloads
    RefString* s = nullptr;
};

// False (after VM_Error) for a variable of a kind that cannot be compared.
bool ResolveCmp(uint32_t type, const uint8_t* cell, const char* malformed, VMFrame* frame, CmpArg& out) {
    switch (type) {
        case VM_TYPE_DOUBLE: out.t = EEff::Double; out.r = Load<double>(cell); return true;
        case VM_TYPE_FLOAT: out.t = EEff::Float; out.r = Load<float>(cell); return true;
        case VM_TYPE_INT: out.t = EEff::I32; out.i = Load<int32_t>(cell); return true;
        case VM_TYPE_LONG: out.t = EEff::I64; out.i = Load<int64_t>(cell); return true;
        case VM_TYPE_BOOL: out.t = EEff::Bool; out.i = Load<int32_t>(cell); return true;
        case VM_TYPE_STRING: out.t = EEff::Str; out.s = Load<RefString*>(cell); return true;
        case VM_TYPE_VARIABLE: break;
        default: out.t = EEff::Other; return true;
    }
    const RValue v = Load<RValue>(cell);
    switch (v.kind & KIND_MASK) {
        case KIND_REAL:
        case KIND_BOOL: out.t = EEff::Double; out.r = v.real; return true;
        case KIND_STRING: out.t = EEff::Str; out.s = v.str; return true;
        case KIND_ARRAY: out.array = true; [[fallthrough]];
        case KIND_PTR:
        case KIND_OBJECT: out.t = EEff::Ptr; out.i = v.i64; return true;
        case KIND_UNDEFINED: out.t = EEff::Undef; out.i = v.i64; return true;
        case KIND_INT32:
        case KIND_REF: out.t = EEff::I32; out.i = v.i32; return true;  // a ref by its index alone
        case KIND_INT64: out.t = EEff::I64; out.i = v.i64; return true;
        default: VM_Error(frame, malformed); return false;
    }
}

bool IsIntLike(EEff t) { return t == EEff::I32 || t == EEff::I64 || t == EEff::Bool; }

// The kinds against a three-way answer (strings and pointers: no epsilon).
bool TestOrder(uint32_t kind, int c) {
    switch (kind) {
        case 1: return c < 0;
        case 2: return c <= 0;
        case 3: return c == 0;
        case 4: return c != 0;
        case 5: return c >= 0;
        case 6: return c > 0;
        default: return false;
    }
}

bool TestDifference(uint32_t kind, double d, double e) {
    if (std::isnan(d)) return kind == 4;
    switch (kind) {
        case 1: return d < -e;
        case 2: return d <= e;
        case 3: return -e <= d && d <= e;
        case 4: return d < -e || d > e;
        case 5: return d >= -e;
        case 6: return d > e;
        default: return false;
    }
}

int CompareTexts(uint32_t kind, const RefString* a, const RefString* b) {
    const char* x = RefString_Text(a);
    const char* y = RefString_Text(b);
    if (kind == 3 || kind == 4) {
        if (x == y) return 0;
        if ((a ? RefString_Length(a) : 0) != (b ? RefString_Length(b) : 0)) return 1;
    }
    const int c = std::strcmp(x, y);  // unsigned bytes up to the first difference
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int64_t WrapDiff(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }

bool Compare(uint32_t kind, const CmpArg& l, const CmpArg& r) {
    const double e = Math_GetEpsilon();
    const bool ordered = kind != 3 && kind != 4;
    auto realPair = [&](double a, double b) {
        double d = a - b;
        if (std::isnan(d) && std::isinf(a) && std::isinf(b)) d = 0;  // infinities of one sign
        return TestDifference(kind, d, e);
    };
    if (l.t == EEff::Double && r.t == EEff::Double) return realPair(l.r, r.r);
    if (l.t == EEff::Double && IsIntLike(r.t)) return realPair(l.r, static_cast<double>(r.i));
    if (IsIntLike(l.t) && r.t == EEff::Double) return realPair(static_cast<double>(l.i), r.r);
    if (IsIntLike(l.t) && IsIntLike(r.t)) return TestDifference(kind, static_cast<double>(WrapDiff(l.i, r.i)), e);
    if (l.t == EEff::Str && r.t == EEff::Str) return TestOrder(kind, CompareTexts(kind, l.s, r.s));
    if (l.t == EEff::Str || r.t == EEff::Str) {
        const CmpArg& str = l.t == EEff::Str ? l : r;
        const CmpArg& num = l.t == EEff::Str ? r : l;
        const char* text = RefString_Text(str.s);
        bool failed = false;
        double a = 0, b = 0;
        if (num.t == EEff::Double || num.t == EEff::Float) {
            const double x = String_ToReal(text, ordered, &failed);
            a = num.r;
            b = x;
        } else if (num.t == EEff::I32 || num.t == EEff::I64) {
            const int64_t x = String_ToInt64(text, ordered, &failed);
            if (failed && !ordered) return kind == 4;
            const int64_t d = l.t == EEff::Str ? WrapDiff(x, num.i) : WrapDiff(num.i, x);
            return TestDifference(kind, static_cast<double>(d), e);
        } else if (num.t == EEff::Bool) {
            const bool x = String_ToBoolForCompare(text, ordered, &failed);
            a = num.i ? 1 : 0;
            b = x ? 1 : 0;
        } else {
            return kind == 4;
        }
        if (failed && !ordered) return kind == 4;
        if (l.t == EEff::Str) std::swap(a, b);
        return realPair(a, b);
    }
    if (l.t == EEff::Ptr && r.t == EEff::Ptr) return TestOrder(kind, l.i < r.i ? -1 : l.i > r.i ? 1 : 0);
    if (l.t == EEff::Undef && r.t == EEff::Undef)
        return TestDifference(kind, static_cast<double>(int64_t(int32_t(l.i)) - int64_t(int32_t(r.i))), e);
    return kind == 4;
}

}  // namespace

bool VMFast::VM_CompareNumsSlow(uint32_t kind, Num left, Num right) {
    CmpArg l, r;
    for (auto [num, arg] : {std::pair{&left, &l}, std::pair{&right, &r}}) {
        arg->t = num->tag == NUM_REAL ? EEff::Double : num->tag == NUM_I32 ? EEff::I32 : EEff::I64;
        arg->r = num->r;
        arg->i = num->i;
    }
    return Compare(kind, l, r);
}

bool VM_CompareReals(uint32_t kind, double left, double right) {
    CmpArg r, l;
    r.t = l.t = EEff::Double;
    r.r = right;
    l.r = left;
    return Compare(kind, l, r);
}

uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
    const uint32_t rightType = VM_FirstType(word), leftType = VM_SecondType(word);
    const uint32_t kind = (word >> 8) & 0xF;
    const int32_t rightSize = VM_STACK_CELL[rightType];
    CmpArg r, l;
    if (kind >= 1 && kind <= 6 && RealOperand(rightType, sp, r.r) && RealOperand(leftType, sp + rightSize, l.r)) {
        // Two reals: no references to drop, no kinds to refuse.
        r.t = l.t = EEff::Double;
        uint8_t* end = sp + rightSize + VM_STACK_CELL[leftType];
        Store<int32_t>(end - 4, Compare(kind, l, r) ? 1 : 0);
        return end - 4;
    }
    return VM_DoSetGeneric(word, sp, operand, frame);
}

uint8_t* VM_DoSetGeneric(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* frame) {
    const uint32_t rightType = VM_FirstType(word), leftType = VM_SecondType(word);
    const uint32_t kind = (word >> 8) & 0xF;
    const int32_t rightSize = VM_STACK_CELL[rightType];
    uint8_t* end = sp + rightSize + VM_STACK_CELL[leftType];
    bool result = false;
    {
        COperandGuard guard;
        guard.Take(rightType, sp);
        guard.Take(leftType, sp + rightSize);
        CmpArg r, l;
        if (ResolveCmp(rightType, sp, "DoSet :1: Malformed variable", frame, r) &&
            ResolveCmp(leftType, sp + rightSize, "DoSet :2: Malformed variable", frame, l)) {
            const bool arrayOk = kind == 3 || kind == 4 || (l.array && (r.array || r.t == EEff::Undef)) ||
                                 (r.array && (l.array || l.t == EEff::Undef));
            if ((l.array || r.array) && !arrayOk) VM_Error(frame, "illegal array use");
            else if (kind >= 1 && kind <= 6) result = Compare(kind, l, r);
        }
    }
    Store<int32_t>(end - 4, result ? 1 : 0);
    return end - 4;
}

// ---- conv ------------------------------------------------------------------------------------

namespace {

enum ESrc : uint8_t { S_REAL, S_FLOAT, S_I32, S_I64, S_HANDLE, S_BOOL, S_STRING, S_NONE };

RefString* NewText(const char* text) {
    RValue v;
    RValue_NewStringRef(&v, text);
    return v.str;
}

}  // namespace

uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* frame) {
    const uint32_t from = VM_FirstType(word), to = VM_SecondType(word);
    const int32_t fromSize = VM_STACK_CELL[from], toSize = VM_STACK_CELL[to];
    COperandGuard guard;
    guard.Take(from, sp);

    ESrc src = S_NONE;
    double r = 0;
    int64_t i = 0;
    RefString* s = nullptr;
    bool ok = true;
    switch (from) {
        case VM_TYPE_DOUBLE: src = S_REAL; r = Load<double>(sp); break;
        case VM_TYPE_FLOAT: src = S_FLOAT; r = Load<float>(sp); break;
        case VM_TYPE_INT: src = S_I32; i = Load<int32_t>(sp); break;
        case VM_TYPE_LONG: src = S_I64; i = Load<int64_t>(sp); break;
        case VM_TYPE_BOOL: src = S_BOOL; i = Load<int32_t>(sp) != 0; break;
        case VM_TYPE_STRING: src = S_STRING; s = Load<RefString*>(sp); break;
        case VM_TYPE_VARIABLE: {
            const RValue v = Load<RValue>(sp);
            switch (v.kind) {
                case KIND_REAL:
                case KIND_BOOL: src = S_REAL; r = v.real; break;
                case KIND_STRING: src = S_STRING; s = v.str; break;
                case KIND_INT32:
                case KIND_REF: src = S_I32; i = v.i32; break;
                case KIND_INT64: src = S_I64; i = v.i64; break;
                case KIND_PTR:
                case KIND_OBJECT: src = S_HANDLE; i = v.i64; break;
                case KIND_UNDEFINED:
                case KIND_NULL:
                    if (to == VM_TYPE_BOOL) {
                        src = S_BOOL;
                        i = v.i32 != 0;
                    } else {
                        VM_Error(frame, "DoConv :1: illegal undefined/null use");
                        ok = false;
                    }
                    break;
                case KIND_ARRAY: VM_Error(frame, "DoConv :1: illegal array use"); ok = false; break;
                case KIND_UNSET:
                    VM_Error(frame, "DoConv :1: Could not find variable");
                    guard.Forget();  // nothing converted: the cell keeps its value
                    return sp;
                default: VM_Error(frame, "DoConv :1: Malformed variable"); ok = false; break;
            }
            break;
        }
        default: break;
    }

    uint8_t* out = sp + fromSize - toSize;
    if (ok && src == S_NONE) {
        VM_Error(frame, "DoConv :: Execution Error");
        ok = false;
    }
    if (!ok) {
        // The frame has stopped; leave a zero of the target's type.
        std::memset(out, 0, static_cast<size_t>(toSize));
        if (to == VM_TYPE_VARIABLE) Store<uint32_t>(out + 12, KIND_UNDEFINED);
        return out;
    }

    // Numeric views of the source.
    const char* text = src == S_STRING ? RefString_Text(s) : nullptr;
    auto asReal = [&]() -> double {
        switch (src) {
            case S_REAL:
            case S_FLOAT: return r;
            case S_HANDLE: return static_cast<double>(static_cast<uint64_t>(i));
            case S_STRING: {
                double d = 0;
                if (!String_ParseReal(text, &d)) {
                    Error_Raise("unable to convert string \"%s\" to float", text);
                    d = 0;
                }
                return d;
            }
            default: return static_cast<double>(i);
        }
    };
    auto asInt64 = [&]() -> int64_t {
        switch (src) {
            case S_REAL:
            case S_FLOAT: return Double_TruncToInt64(r);
            case S_STRING: {
                int64_t n = 0;
                if (!String_ParseInt64(text, &n)) {
                    Error_Raise("unable to convert string \"%s\" to int64", text);
                    n = 0;
                }
                return n;
            }
            default: return i;
        }
    };

    switch (to) {
        case VM_TYPE_DOUBLE: Store<double>(out, asReal()); break;
        case VM_TYPE_FLOAT: {
            // A float cell is 4 bytes; reals round once from double.
            Store<float>(out, static_cast<float>(asReal()));
            break;
        }
        case VM_TYPE_INT:
            Store<int32_t>(out, src == S_REAL || src == S_FLOAT ? Double_TruncToInt32(r)
                                : src == S_BOOL                 ? (i ? 1 : 0)
                                                                : static_cast<int32_t>(static_cast<uint64_t>(asInt64())));
            break;
        case VM_TYPE_LONG:
            if (src == S_HANDLE) {
                VM_Error(frame, "DoConv :: Execution Error");
                Store<int64_t>(out, 0);
                break;
            }
            Store<int64_t>(out, src == S_BOOL ? (i ? 1 : 0) : asInt64());
            break;
        case VM_TYPE_BOOL: {
            bool b;
            switch (src) {
                case S_REAL:
                case S_FLOAT: b = r > 0.5; break;
                case S_HANDLE:
                case S_BOOL: b = i != 0; break;
                case S_STRING: {
                    bool failed = false;
                    b = String_ToBoolForCompare(text, true, &failed);
                    break;
                }
                default: b = i > 0; break;
            }
            Store<int32_t>(out, b ? 1 : 0);
            break;
        }
        case VM_TYPE_STRING: {
            if (src == S_STRING) {
                guard.Forget();  // the same record moves into the string cell
                Store<RefString*>(out, s);
                break;
            }
            char buf[64];
            switch (src) {
                case S_REAL:
                case S_FLOAT: std::snprintf(buf, sizeof buf, "%g", r); break;
                case S_I32: std::snprintf(buf, sizeof buf, "%d", static_cast<int32_t>(i)); break;
                case S_BOOL: std::snprintf(buf, sizeof buf, "%s", i ? "true" : "false"); break;
                default: std::snprintf(buf, sizeof buf, "%" PRId64, i); break;
            }
            Store<RefString*>(out, NewText(buf));
            break;
        }
        case VM_TYPE_VARIABLE: {
            RValue v;
            v.i64 = 0;
            v.flags = 0;
            switch (src) {
                case S_REAL:
                case S_FLOAT: v.real = r; v.kind = KIND_REAL; break;
                case S_I32: v.real = static_cast<double>(i); v.kind = KIND_REAL; break;
                case S_I64:
                case S_HANDLE: v.i64 = i; v.kind = KIND_INT64; break;
                case S_BOOL: v.real = i ? 1.0 : 0.0; v.kind = KIND_BOOL; break;
                default:
                    guard.Forget();  // the reference moves into the variable
                    v.str = s;
                    v.kind = KIND_STRING;
                    break;
            }
            Store<RValue>(out, v);
            break;
        }
        default:
            VM_Error(frame, "DoConv :: Execution Error");
            break;
    }
    return out;
}
