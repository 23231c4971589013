// Helpers the operand instructions share: unaligned cell access, resolved
// operands, the guard that releases consumed operand references, and result
// placement.
#pragma once
#include <cstdint>
#include <cstring>

#include "runner/core/refstring.h"
#include "runner/core/value.h"
#include "runner/vm/vm.h"

namespace VMOps {

// Stack cells are packed: 4-byte cells leave 8- and 16-byte ones unaligned.
template <class T>
inline T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void Store(uint8_t* p, const T& v) {
    std::memcpy(p, &v, sizeof v);
}

// A resolved operand, or a result.
struct Arg {
    enum EType : uint8_t { Real, Float, I32, I64, Bool, Str, None };
    EType t = None;
    double r = 0;
    int64_t i = 0;
    RefString* s = nullptr;
    double AsReal() const { return t == Real || t == Float ? r : static_cast<double>(i); }
};
using Result = Arg;

// A raw real cell, or a variable cell holding a real: the operand of the
// typed fast paths (everything else takes the generic route).
inline bool RealOperand(uint32_t type, const uint8_t* cell, double& out) {
    if (type == VM_TYPE_DOUBLE) {
        out = Load<double>(cell);
        return true;
    }
    if (type != VM_TYPE_VARIABLE || Load<uint32_t>(cell + 12) != KIND_REAL) return false;
    out = Load<double>(cell);
    return true;
}

// Takes over the references of the operand cells an instruction consumes and
// drops them when the instruction ends, also when it ends by an exception.
class COperandGuard {
public:
    COperandGuard() = default;
    COperandGuard(const COperandGuard&) = delete;
    COperandGuard& operator=(const COperandGuard&) = delete;
    ~COperandGuard() {
        for (int i = 0; i < m_count; ++i) RValue_Release(&m_values[i]);
    }
    void Take(uint32_t type, const uint8_t* cell) {
        if (type == VM_TYPE_VARIABLE) {
            const RValue v = Load<RValue>(cell);
            if (RValue_IsCounted(&v)) m_values[m_count++] = v;
        } else if (type == VM_TYPE_STRING) {
            RValue v;
            v.str = Load<RefString*>(cell);
            v.flags = 0;
            v.kind = KIND_STRING;
            if (v.str) m_values[m_count++] = v;
        }
    }
    // The reference moved elsewhere: nothing to drop for the last taken value.
    void Forget() {
        if (m_count) --m_count;
    }

private:
    RValue m_values[2];
    int m_count = 0;
};

inline uint32_t ResultKind(Arg::EType t) {
    switch (t) {
        case Arg::Str: return KIND_STRING;
        case Arg::I32: return KIND_INT32;
        case Arg::I64: return KIND_INT64;
        case Arg::Bool: return KIND_BOOL;
        default: return KIND_REAL;
    }
}

// Writes the result so that it ends at `end`; returns the new stack pointer.
inline uint8_t* WriteResult(uint8_t* end, const Result& res, bool variable) {
    if (variable) {
        RValue v;
        v.i64 = 0;
        switch (res.t) {
            case Arg::Str: v.str = res.s; break;
            case Arg::I32: v.i32 = static_cast<int32_t>(res.i); break;
            case Arg::I64: v.i64 = res.i; break;
            case Arg::Bool: v.real = res.i ? 1.0 : 0.0; break;
            default: v.real = res.r; break;
        }
        v.flags = 0;
        v.kind = ResultKind(res.t);
        Store(end - 16, v);
        return end - 16;
    }
    switch (res.t) {
        case Arg::Str: Store(end - 8, res.s); return end - 8;
        case Arg::I32:
        case Arg::Bool: Store(end - 4, static_cast<int32_t>(res.i)); return end - 4;
        case Arg::I64: Store(end - 8, res.i); return end - 8;
        default: Store(end - 8, res.r); return end - 8;
    }
}

}  // namespace VMOps
