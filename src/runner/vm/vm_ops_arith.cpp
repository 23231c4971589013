// Arithmetic and logic instructions of the interpreter.
//
// Each two-operand handler: resolve the top (right) and the lower (left)
// operand by their declared types, convert strings where the instruction
// wants reals, compute by the pair, and write the result where the operands
// ended: a variable cell when either declared type was a variable, else a raw
// cell of the result's own type. Operand references are taken off the stack
// into a guard first, so they are released exactly once even when a parse
// error throws.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runner/code/error.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"
#include "runner/vm/vm_fast.h"
#include "runner/vm/vm_ops.h"
#include "runner/vm/vm_ops_shared.h"

namespace {

using namespace VMOps;

enum class EOp : uint8_t { Add, Sub, Mul, Div, Rem, Mod, And, Or, Xor, Shl, Shr };

// Texts of one instruction.
struct OpTexts {
    const char* top[4];    // pointer, undefined, array, malformed
    const char* below[4];
    const char* stringType;
    const char* stringTypeTopVar;  // a string held by the top variable
    const char* execution;
    const char* divideByZero;
};

#define VM_OPERAND_TEXTS(N)                                                                           \
    {N " :1: illegal pointer use", N " :1: undefined value", N " :1: illegal array use", N " :1: Malformed variable"}, \
    {N " :2: illegal pointer use", N " :2: undefined value", N " :2: illegal array use", N " :2: Malformed variable"}
#define VM_STRING_TEXT(N) N " :: Execution Engine - Cannot operate on string type"

const OpTexts kTexts[] = {
    /* Add */ {VM_OPERAND_TEXTS("DoAdd"), VM_STRING_TEXT("DoAdd"), VM_STRING_TEXT("DoAdd"), "DoAdd :: Execution Error", nullptr},
    /* Sub */ {VM_OPERAND_TEXTS("DoSub"), VM_STRING_TEXT("DoSub"), VM_STRING_TEXT("DoSub"), "DoSub:: Execution Error", nullptr},
    /* Mul */
    {{"illegal pointer use", "undefined value", "illegal array use", "Variable is malformed"},
     {"illegal pointer use", "undefined value", "Variable is malformed", "Variable is malformed"},
     VM_STRING_TEXT("DoMul"), VM_STRING_TEXT("DoMul"), "DoMul :: Execution Error", nullptr},
    /* Div */
    {VM_OPERAND_TEXTS("DoDiv"), VM_STRING_TEXT("DoDiv"), "DoDiv :1: Execution Engine - Cannot operate on string type",
     "DoDiv :: Execution Error", "DoDiv :: Divide by zero"},
    /* Rem */
    {VM_OPERAND_TEXTS("DoRem"), VM_STRING_TEXT("DoRem"), "DoRem :1: Execution Engine - Cannot operate on string type",
     "DoRem :: Execution Error", "DoRem :: Divide by zero"},
    /* Mod */ {VM_OPERAND_TEXTS("DoMod"), VM_STRING_TEXT("DoMod"), VM_STRING_TEXT("DoMod"), "DoMod :: Execution Error", "DoMod :: Divide by zero"},
    /* And */ {VM_OPERAND_TEXTS("DoAnd"), VM_STRING_TEXT("DoAnd"), VM_STRING_TEXT("DoAnd"), "DoAnd :: Execution Error", nullptr},
    /* Or */ {VM_OPERAND_TEXTS("DoOr"), VM_STRING_TEXT("DoOr"), VM_STRING_TEXT("DoOr"), "DoOr :: Execution Error", nullptr},
    /* Xor */ {VM_OPERAND_TEXTS("DoXor"), VM_STRING_TEXT("DoXor"), VM_STRING_TEXT("DoXor"), "DoXor :: Execution Error", nullptr},
    /* Shl */
    {{"DoShl :: illegal pointer use", "DoShl :: undefined value", "DoShl :: illegal array use", "DoShl :: Malformed variable"},
     {"DoShl :2: illegal pointer use", "DoShl :2: undefined value", "DoShl :2: illegal array use", "DoShl :2: Malformed variable"},
     VM_STRING_TEXT("DoShl"), VM_STRING_TEXT("DoShl"), "DoShl :: Execution Error", nullptr},
    /* Shr */ {VM_OPERAND_TEXTS("DoShr"), VM_STRING_TEXT("DoShr"), VM_STRING_TEXT("DoShr"), "DoShr :: Execution Error", nullptr},
};

// Resolves a cell to an operand; a variable by its whole kind word. False
// (after VM_Error) for kinds arithmetic refuses.
bool Resolve(uint32_t type, const uint8_t* cell, const char* const texts[4], VMFrame* frame, Arg& out) {
    out = {};
    switch (type) {
        case VM_TYPE_DOUBLE: out.t = Arg::Real; out.r = Load<double>(cell); return true;
        case VM_TYPE_FLOAT: out.t = Arg::Float; out.r = Load<float>(cell); return true;
        case VM_TYPE_INT: out.t = Arg::I32; out.i = Load<int32_t>(cell); return true;
        case VM_TYPE_LONG: out.t = Arg::I64; out.i = Load<int64_t>(cell); return true;
        case VM_TYPE_BOOL: out.t = Arg::Bool; out.i = Load<int32_t>(cell); return true;
        case VM_TYPE_STRING: out.t = Arg::Str; out.s = Load<RefString*>(cell); return true;
        case VM_TYPE_VARIABLE: break;
        default: out.t = Arg::None; return true;
    }
    const RValue v = Load<RValue>(cell);
    switch (v.kind) {
        case KIND_REAL:
        case KIND_BOOL: out.t = Arg::Real; out.r = v.real; return true;
        case KIND_STRING: out.t = Arg::Str; out.s = v.str; return true;
        case KIND_INT32: out.t = Arg::I32; out.i = v.i32; return true;
        case KIND_INT64: out.t = Arg::I64; out.i = v.i64; return true;
        case KIND_PTR: VM_Error(frame, texts[0]); return false;
        case KIND_UNDEFINED: VM_Error(frame, texts[1]); return false;
        case KIND_ARRAY: VM_Error(frame, texts[2]); return false;
        default: VM_Error(frame, texts[3]); return false;
    }
}

// A string operand as a real for the instructions that compute on reals only.
bool StringToReal(Arg& a, const char* errorText, VMFrame* frame) {
    if (a.t != Arg::Str) return true;
    const char* text = RefString_Text(a.s);
    double d = 0;
    if (!String_ParseReal(text, &d)) {
        Error_Raise("unable to convert string \"%s\" to float", text);
        VM_Error(frame, errorText);
        return false;
    }
    a.t = Arg::Real;
    a.r = d;
    return true;
}

bool IsNumber(const Arg& a) { return a.t == Arg::Real || a.t == Arg::I32 || a.t == Arg::I64; }

// int32 with int32 stays 32-bit; any int64 makes the pair 64-bit.
Arg::EType IntPair(const Arg& l, const Arg& r) { return l.t == Arg::I32 && r.t == Arg::I32 ? Arg::I32 : Arg::I64; }

Result Int(Arg::EType t, int64_t v) {
    Result res;
    res.t = t;
    res.i = t == Arg::I32 ? static_cast<int32_t>(static_cast<uint32_t>(v)) : v;
    return res;
}
Result Real(double d) {
    Result res;
    res.t = Arg::Real;
    res.r = d;
    return res;
}

// Wrapping integer helpers: two's complement without undefined behaviour.
int64_t WrapAdd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t WrapSub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
int64_t WrapMul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }
// Quotient and remainder of the most negative value by -1 wrap (quotient
// itself, remainder 0) instead of trapping.
int64_t Quot64(int64_t a, int64_t b) { return b == -1 ? WrapSub(0, a) : a / b; }
int64_t Rem64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }
int32_t Quot32(int32_t a, int32_t b) { return b == -1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(a)) : a / b; }
int32_t Rem32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }

enum class EOutcome : uint8_t { Ok, Execution, DivideByZero, Failed };

EOutcome Add(Arg& l, Arg& r, Result& res) {
    if (l.t == Arg::Str && r.t == Arg::Str) {
        RValue sum;
        sum.str = l.s;
        sum.flags = 0;
        sum.kind = KIND_STRING;
        if (sum.str) RefString_AddRef(sum.str);
        RValue right;
        right.str = r.s;
        right.flags = 0;
        right.kind = KIND_STRING;
        RValue_AppendString(&sum, &right);
        res.t = Arg::Str;
        res.s = sum.str;
        return EOutcome::Ok;
    }
    if (r.t == Arg::Str && (l.t == Arg::Real || l.t == Arg::I32 || l.t == Arg::I64)) {
        const char* text = RefString_Text(r.s);
        if (l.t == Arg::Real) {
            double d = 0;
            if (!String_ParseReal(text, &d)) {
                Error_Raise("unable to convert string \"%s\" to float", text);
                d = 0;
            }
            res = Real(l.r + d);
        } else {
            int64_t n = 0;
            if (!String_ParseInt64(text, &n)) {
                Error_Raise("unable to convert string \"%s\" to int64", text);
                n = 0;
            }
            res = Int(l.t, WrapAdd(l.i, n));
        }
        return EOutcome::Ok;
    }
    if (!IsNumber(l) || !IsNumber(r)) return EOutcome::Execution;
    if (l.t == Arg::Real || r.t == Arg::Real) res = Real(l.AsReal() + r.AsReal());
    else res = Int(IntPair(l, r), WrapAdd(l.i, r.i));
    return EOutcome::Ok;
}

using VMFast::RealRemainder;

EOutcome Arith(EOp op, const Arg& l, const Arg& r, Result& res) {
    if (!IsNumber(l) || !IsNumber(r)) return EOutcome::Execution;
    const bool real = l.t == Arg::Real || r.t == Arg::Real;
    switch (op) {
        case EOp::Sub:
            res = real ? Real(l.AsReal() - r.AsReal()) : Int(IntPair(l, r), WrapSub(l.i, r.i));
            return EOutcome::Ok;
        case EOp::Mul:
            res = real ? Real(l.AsReal() * r.AsReal()) : Int(IntPair(l, r), WrapMul(l.i, r.i));
            return EOutcome::Ok;
        case EOp::Div:
            if (real) {
                res = Real(l.AsReal() / r.AsReal());
                return EOutcome::Ok;
            }
            res = Int(IntPair(l, r), 0);
            if (r.i == 0) return EOutcome::DivideByZero;
            res = IntPair(l, r) == Arg::I32 ? Int(Arg::I32, Quot32(int32_t(l.i), int32_t(r.i))) : Int(Arg::I64, Quot64(l.i, r.i));
            return EOutcome::Ok;
        case EOp::Rem: {
            // Integer division; a real divisor below 1 in magnitude is zero.
            if (r.t == Arg::Real) {
                res = Real(0);
                if (Double_TruncToInt32(r.r) == 0) return EOutcome::DivideByZero;
                if (l.t == Arg::I32) {
                    res = Real(Quot32(int32_t(l.i), Double_TruncToInt32(r.r)));
                } else {
                    const int64_t a = l.t == Arg::Real ? Double_TruncToInt64(l.r) : l.i;
                    res = Real(static_cast<double>(Quot64(a, Double_TruncToInt64(r.r))));
                }
                return EOutcome::Ok;
            }
            if (l.t == Arg::Real) {
                const int64_t a = Double_TruncToInt64(l.r);
                res = r.t == Arg::I64 ? Int(Arg::I64, 0) : Real(0);
                if (r.i == 0) return EOutcome::DivideByZero;
                const int64_t q = Quot64(a, r.i);
                res = r.t == Arg::I64 ? Int(Arg::I64, q) : Real(static_cast<double>(q));
                return EOutcome::Ok;
            }
            res = Int(IntPair(l, r), 0);
            if (r.i == 0) return EOutcome::DivideByZero;
            res = IntPair(l, r) == Arg::I32 ? Int(Arg::I32, Quot32(int32_t(l.i), int32_t(r.i))) : Int(Arg::I64, Quot64(l.i, r.i));
            return EOutcome::Ok;
        }
        case EOp::Mod:
            if (real) {
                res = Real(0);
                const double d = r.AsReal();
                if (std::fabs(d) < 0.0000000001) return EOutcome::DivideByZero;
                res = Real(RealRemainder(l.AsReal(), d));
                return EOutcome::Ok;
            }
            res = Int(IntPair(l, r), 0);
            if (r.i == 0) return EOutcome::DivideByZero;
            res = IntPair(l, r) == Arg::I32 ? Int(Arg::I32, Rem32(int32_t(l.i), int32_t(r.i))) : Int(Arg::I64, Rem64(l.i, r.i));
            return EOutcome::Ok;
        default: return EOutcome::Execution;
    }
}

// n copies of the right text; only a real or int32 count repeats.
EOutcome Repeat(const Arg& l, const Arg& r, Result& res) {
    if (l.t != Arg::Real && l.t != Arg::I32) return EOutcome::Execution;
    RValue count;
    count.flags = 0;
    if (l.t == Arg::Real) {
        count.real = l.r;
        count.kind = KIND_REAL;
    } else {
        count.i64 = 0;
        count.i32 = static_cast<int32_t>(l.i);
        count.kind = KIND_INT32;
    }
    RValue text;
    text.str = r.s;
    text.flags = 0;
    text.kind = KIND_STRING;
    String_Repeat(&count, &text);
    res.t = Arg::Str;
    res.s = count.str;
    return EOutcome::Ok;
}

int64_t TruncBits(const Arg& a) { return a.t == Arg::Real ? Double_TruncToInt64(a.r) : a.i; }

EOutcome Bitwise(EOp op, const Arg& l, const Arg& r, Result& res) {
    auto apply = [op](int64_t a, int64_t b) -> int64_t {
        return op == EOp::And ? (a & b) : op == EOp::Or ? (a | b) : (a ^ b);
    };
    if (l.t == Arg::Bool && r.t == Arg::Bool) {
        const bool a = l.i != 0, b = r.i != 0;
        res.t = Arg::Bool;
        res.i = op == EOp::And ? (a && b) : op == EOp::Or ? (a || b) : (a != b);
        return EOutcome::Ok;
    }
    if ((l.t == Arg::Bool && r.t == Arg::Real) || (l.t == Arg::Real && r.t == Arg::Bool)) {
        if (op == EOp::Xor) return EOutcome::Execution;
        const Arg& b = l.t == Arg::Bool ? l : r;
        const Arg& x = l.t == Arg::Bool ? r : l;
        const int64_t bit = op == EOp::And ? b.i : (b.i == 1 ? 1 : 0);
        res = Real(static_cast<double>(apply(bit, Double_TruncToInt64(x.r))));
        return EOutcome::Ok;
    }
    if (!IsNumber(l) || !IsNumber(r)) return EOutcome::Execution;
    const int64_t v = apply(TruncBits(l), TruncBits(r));
    if (l.t == Arg::I64 || r.t == Arg::I64) res = Int(Arg::I64, v);
    else if (l.t == Arg::Real || r.t == Arg::Real) res = Real(static_cast<double>(v));
    else res = Int(Arg::I32, v);
    return EOutcome::Ok;
}

EOutcome Shift(EOp op, uint32_t word, const Arg& l, const Arg& r, Result& res) {
    if (!IsNumber(l) || !IsNumber(r)) return EOutcome::Execution;
    const int64_t count = TruncBits(r);
    const bool clearTop = op == EOp::Shr && (word & 0x8000u);
    // 32-bit shifts: an int32 left shifted by a real or int32 count.
    if (l.t == Arg::I32 && r.t != Arg::I64) {
        const uint32_t n = static_cast<uint32_t>(count) & 31;
        const int32_t a = static_cast<int32_t>(l.i);
        int32_t v;
        if (op == EOp::Shl) {
            v = static_cast<int32_t>(static_cast<uint32_t>(a) << n);
        } else {
            v = a >> n;
            if (clearTop) v &= 0x7FFFFFFF;
        }
        if (r.t == Arg::Real) res = Real(op == EOp::Shl ? static_cast<double>(v) : static_cast<double>(static_cast<uint32_t>(v)));
        else res = Int(Arg::I32, v);
        return EOutcome::Ok;
    }
    const uint32_t n = static_cast<uint32_t>(count) & 63;
    const int64_t a = TruncBits(l);
    int64_t v;
    if (op == EOp::Shl) {
        v = static_cast<int64_t>(static_cast<uint64_t>(a) << n);
    } else {
        v = a >> n;
        if (clearTop) v &= INT64_MAX;
    }
    if (l.t == Arg::Real || (l.t == Arg::I64 && r.t == Arg::Real)) {
        // A real result reads shr's bits as unsigned.
        res = Real(op == EOp::Shl ? static_cast<double>(v) : static_cast<double>(static_cast<uint64_t>(v)));
    } else {
        res = Int(Arg::I64, v);
    }
    return EOutcome::Ok;
}

uint8_t* BinaryGeneric(EOp op, uint32_t word, uint8_t* sp, VMFrame* frame) {
    const OpTexts& texts = kTexts[static_cast<int>(op)];
    const uint32_t rightType = VM_FirstType(word), leftType = VM_SecondType(word);
    const int32_t rightSize = VM_STACK_CELL[rightType], leftSize = VM_STACK_CELL[leftType];
    uint8_t* end = sp + rightSize + leftSize;
    const bool variable = rightType == VM_TYPE_VARIABLE || leftType == VM_TYPE_VARIABLE;
    COperandGuard guard;
    guard.Take(rightType, sp);
    guard.Take(leftType, sp + rightSize);

    Result res = Real(0);
    Arg r, l;
    bool ok = Resolve(rightType, sp, texts.top, frame, r) && Resolve(leftType, sp + rightSize, texts.below, frame, l);
    if (ok && op != EOp::Add && op != EOp::Mul) {
        const char* topText = rightType == VM_TYPE_VARIABLE ? texts.stringTypeTopVar : texts.stringType;
        ok = StringToReal(r, topText, frame) && StringToReal(l, texts.stringType, frame);
    }
    if (ok) {
        EOutcome outcome = EOutcome::Execution;
        switch (op) {
            case EOp::Add: outcome = Add(l, r, res); break;
            case EOp::Mul: outcome = r.t == Arg::Str ? Repeat(l, r, res) : Arith(op, l, r, res); break;
            case EOp::Sub:
            case EOp::Div:
            case EOp::Rem:
            case EOp::Mod: outcome = Arith(op, l, r, res); break;
            case EOp::And:
            case EOp::Or:
            case EOp::Xor: outcome = Bitwise(op, l, r, res); break;
            case EOp::Shl:
            case EOp::Shr: outcome = Shift(op, word, l, r, res); break;
        }
        if (outcome == EOutcome::Execution) VM_Error(frame, texts.execution);
        else if (outcome == EOutcome::DivideByZero) VM_Error(frame, texts.divideByZero);
    }
    return WriteResult(end, res, variable);
}

// Two reals: what the generic route computes for them, without resolving,
// guarding or converting. False for every other operation, and where the
// generic route reports an error.
inline bool RealPair(EOp op, double l, double r, double& out) {
    switch (op) {
        case EOp::Add: out = l + r; return true;
        case EOp::Sub: out = l - r; return true;
        case EOp::Mul: out = l * r; return true;
        case EOp::Div: out = l / r; return true;
        case EOp::Mod:
            if (std::fabs(r) < 0.0000000001) return false;
            out = RealRemainder(l, r);
            return true;
        default: return false;
    }
}

// A cell holding a real, an int32 or an int64 (raw or in a variable) as the
// generic route resolves it; false for every other cell. Such a cell holds
// no reference, so nothing needs guarding.
inline bool NumberArg(uint32_t type, const uint8_t* cell, Arg& a) {
    switch (type) {
        case VM_TYPE_DOUBLE: a.t = Arg::Real; a.r = Load<double>(cell); return true;
        case VM_TYPE_INT: a.t = Arg::I32; a.i = Load<int32_t>(cell); return true;
        case VM_TYPE_LONG: a.t = Arg::I64; a.i = Load<int64_t>(cell); return true;
        case VM_TYPE_VARIABLE: break;
        default: return false;
    }
    switch (Load<uint32_t>(cell + 12)) {
        case KIND_REAL: a.t = Arg::Real; a.r = Load<double>(cell); return true;
        case KIND_INT32: a.t = Arg::I32; a.i = Load<int32_t>(cell); return true;
        case KIND_INT64: a.t = Arg::I64; a.i = Load<int64_t>(cell); return true;
        default: return false;
    }
}

uint8_t* Binary(EOp op, uint32_t word, uint8_t* sp, VMFrame* frame) {
    const uint32_t rightType = VM_FirstType(word), leftType = VM_SecondType(word);
    const int32_t rightSize = VM_STACK_CELL[rightType];
    const bool variable = rightType == VM_TYPE_VARIABLE || leftType == VM_TYPE_VARIABLE;
    double l, r, x;
    if (RealOperand(rightType, sp, r) && RealOperand(leftType, sp + rightSize, l) && RealPair(op, l, r, x))
        return WriteResult(sp + rightSize + VM_STACK_CELL[leftType], Real(x), variable);
    // Numbers with an integer among them (i mod 10 as compilers write it):
    // the generic route's arithmetic without resolving or guarding; its
    // errors (a zero divisor) are left to it.
    Arg a{}, b{};
    if (op <= EOp::Mod && NumberArg(rightType, sp, b) && NumberArg(leftType, sp + rightSize, a)) {
        Result res = Real(0);
        if ((op == EOp::Add ? Add(a, b, res) : Arith(op, a, b, res)) == EOutcome::Ok)
            return WriteResult(sp + rightSize + VM_STACK_CELL[leftType], res, variable);
    }
    return BinaryGeneric(op, word, sp, frame);
}

// neg and not on the top operand, in place (a string cell becomes a variable).
uint8_t* Unary(bool negate, uint32_t word, uint8_t* sp, VMFrame* frame) {
    const char* stringText = negate ? "DoNeg :: Execution Engine - Cannot operate on string type"
                                    : "DoNot :: Execution Engine - Cannot operate on string type";
    auto notReal = [](double x) { return static_cast<double>(~Double_TruncToInt64(x)); };
    auto parsed = [&](const char* text, double& out) {
        if (String_ParseReal(text, &out)) return true;
        Error_Raise("unable to convert string \"%s\" to float", text);
        VM_Error(frame, stringText);
        out = 0;
        return false;
    };
    switch (VM_FirstType(word)) {
        case VM_TYPE_DOUBLE: {
            const double x = Load<double>(sp);
            Store<double>(sp, negate ? -x : notReal(x));
            return sp;
        }
        case VM_TYPE_FLOAT: {
            const float x = Load<float>(sp);
            Store<float>(sp, negate ? -x : static_cast<float>(~Double_TruncToInt32(x)));
            return sp;
        }
        case VM_TYPE_INT: {
            const uint32_t x = Load<uint32_t>(sp);
            Store<uint32_t>(sp, negate ? 0u - x : ~x);
            return sp;
        }
        case VM_TYPE_LONG: {
            const uint64_t x = Load<uint64_t>(sp);
            Store<uint64_t>(sp, negate ? 0u - x : ~x);
            return sp;
        }
        case VM_TYPE_BOOL: {
            const int32_t x = Load<int32_t>(sp);
            Store<int32_t>(sp, negate ? static_cast<int32_t>(0u - static_cast<uint32_t>(x)) : (x == 0 ? 1 : 0));
            return sp;
        }
        case VM_TYPE_STRING: {
            COperandGuard guard;
            guard.Take(VM_TYPE_STRING, sp);
            double d = 0;
            parsed(RefString_Text(Load<RefString*>(sp)), d);
            sp -= 8;
            RValue v;
            v.real = negate ? -d : notReal(d);
            v.flags = 0;
            v.kind = KIND_REAL;
            Store<RValue>(sp, v);
            return sp;
        }
        case VM_TYPE_VARIABLE: break;
        default: return sp;
    }
    RValue v = Load<RValue>(sp);
    switch (v.kind) {
        case KIND_REAL:
        case KIND_BOOL:
            v.real = negate ? -v.real : notReal(v.real);
            break;
        case KIND_INT32: v.i32 = static_cast<int32_t>(negate ? 0u - static_cast<uint32_t>(v.i32) : ~static_cast<uint32_t>(v.i32)); break;
        case KIND_INT64: v.i64 = static_cast<int64_t>(negate ? 0u - static_cast<uint64_t>(v.i64) : ~static_cast<uint64_t>(v.i64)); break;
        case KIND_STRING: {
            COperandGuard guard;
            guard.Take(VM_TYPE_VARIABLE, sp);
            double d = 0;
            parsed(RValue_StringText(&v), d);
            v.real = negate ? -d : notReal(d);
            v.kind = KIND_REAL;
            break;
        }
        default: {
            const char* text;
            if (negate) {
                const uint32_t k = v.kind;
                text = k == KIND_PTR ? "DoNeg :1: illegal pointer use"
                     : k == KIND_UNDEFINED ? "DoNeg :1: undefined value"
                     : k == KIND_ARRAY ? "DoNeg :1: illegal array use"
                     : k == KIND_REF ? "DoNeg :1: illegal reference use"
                                     : "DoNeg :1: Malformed variable";
            } else {
                text = v.kind == KIND_ARRAY ? "DoNot :: illegal array use" : "DoNot :: Malformed variable";
            }
            VM_Error(frame, text);
            return sp;  // the operand stays as it was
        }
    }
    Store<RValue>(sp, v);
    return sp;
}

}  // namespace

uint8_t* VM_DoBinaryGeneric(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) {
    static constexpr EOp kBySlot[] = {EOp::Mul, EOp::Div, EOp::Rem, EOp::Mod, EOp::Add, EOp::Sub,
                                      EOp::And, EOp::Or,  EOp::Xor, EOp::Xor, EOp::Xor, EOp::Shl, EOp::Shr};
    const uint32_t slot = VM_Slot(w);
    if (slot < VM_SLOT_MUL || slot > VM_SLOT_SHR || slot == VM_SLOT_NEG || slot == VM_SLOT_NOT) return sp;
    return BinaryGeneric(kBySlot[slot - VM_SLOT_MUL], w, sp, f);
}

uint8_t* DoAdd(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(EOp::Add, w, sp, f); }
uint8_t* DoSub(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(EOp::Sub, w, sp, f); }
uint8_t* DoMul(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(EOp::Mul, w, sp, f); }
uint8_t* DoDiv(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(EOp::Div, w, sp, f); }
uint8_t* DoRem(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(EOp::Rem, w, sp, f); }
uint8_t* DoMod(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(EOp::Mod, w, sp, f); }
uint8_t* DoAnd(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(EOp::And, w, sp, f); }
uint8_t* DoOr(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(EOp::Or, w, sp, f); }
uint8_t* DoXor(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(EOp::Xor, w, sp, f); }
uint8_t* DoShl(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(EOp::Shl, w, sp, f); }
uint8_t* DoShr(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(EOp::Shr, w, sp, f); }
uint8_t* DoNeg(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Unary(true, w, sp, f); }
uint8_t* DoNot(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Unary(false, w, sp, f); }
