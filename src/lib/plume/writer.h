// What Plume's writers share: the rules every writer of the library keeps,
// in one place, for the writers of every format.
//
// - A writer's script function checks the buffer through a buffer builtin
//   (its errors for an id that names no buffer), takes its options (an option
//   left out or undefined takes its default; any other value, false and 0
//   included, is used), and runs its native core under Guarded (native.h), so
//   that the core's Failure reaches the caller as the script error
//   show_error raises: "Plume:\n", the message, "\n ".
// - The core walks the value tree natively (WalkRoot) and writes at the
//   buffer's position through Out, piece by piece as the script's buffer_write
//   calls would write them: every piece first moves the position to the
//   buffer's alignment, a grow buffer grows. A piece that does not fit a
//   buffer that cannot grow raises instead of being dropped, so no output is
//   ever spliced; what was written before stays.
// - Structs are read as variable_struct_get_names lists them (Members), in
//   its order or sorted byte by byte; containers are read in place, and
//   nested deeper than kMaxDepth they raise (a tree that holds itself has no
//   finite text).
// - Numbers written as text take PlumeNumberToString's form (AppendNumber),
//   any other value `string`'s (AppendValueText).
// Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kvl/kvl.h"
#include "lib/plume/native.h"
#include "runner/core/array.h"
#include "runner/core/buffer.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/value.h"
#include "runner/core/value_objects.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"

namespace plume {

// ---- the value tree --------------------------------------------------------------------

// The value a writer's script function was given, for its native walk: kept
// in a struct of its own, whose cell native code reads (compiled code never
// hands out a value's bits).
class WalkRoot {
public:
    explicit WalkRoot(const kvl::Value& value);
    const RValue& get() const { return *cell_; }

private:
    kvl::Value holder_;
    const RValue* cell_;
};

// The kind tests of the `is_` builtins, on the whole kind word as they test it.
inline bool IsKind(const RValue& v, uint32_t kind) { return v.kind == kind; }
inline bool IsMethod(const RValue& v) { return v.kind == KIND_OBJECT && ZZObjectBase::IsMethod(v.obj); }
// Every struct-like object but an instance, methods included.
inline bool IsStruct(const RValue& v) {
    return v.kind == KIND_OBJECT && v.obj && v.obj->objectKind != OBJECT_KIND_INSTANCE;
}
inline bool IsNumeric(const RValue& v) {
    const uint32_t k = RValue_GetKind(&v);
    return k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL || k == KIND_REF;
}

// real() of a value (a reference: its resource's number), as a real.
inline RValue RealOf(const RValue& v) {
    RValue number;
    number.real = RValue_ToReal(&v);
    number.flags = 0;
    number.kind = KIND_REAL;
    return number;
}

// Raises once a container lies kMaxDepth containers deep.
void CheckDepth(int32_t depth);

// A container's entries, read in place one at a time as the walk writes
// them (a script the walk runs, a `toString` or a getter, may change the
// container meanwhile: every read checks it still has the entries it had,
// and raises when it has not, so nothing is read from freed memory and no
// count written before the entries is left wrong). Get(i) is asked for i = 0,
// 1, ... in turn; the value it gives is borrowed until the next Get, except
// that what a getter gave is held until then. Take a bit copy of it before
// the walk goes deeper.
class Entries {
public:
    uint32_t size() const { return size_; }
    ~Entries() { RValue_Release(&got_); }
    Entries(const Entries&) = delete;
    Entries& operator=(const Entries&) = delete;

protected:
    Entries() {
        got_.i64 = 0;
        got_.flags = 0;
        got_.kind = KIND_UNDEFINED;
    }
    // The cell's value as a script reads it (an accessor through its getter).
    RValue Read(const RValue& cell, ZZObjectBase* self) {
        return RValue_IsAccessorObject(&cell) ? ReadAccessor(cell, self) : cell;
    }
    RValue ReadAccessor(const RValue& cell, ZZObjectBase* self);
    [[noreturn]] static void FailChanged();
    uint32_t size_ = 0;
    RValue got_;
};

// The names of variable ids as variable_struct_get_names lists them, with
// their lengths, each looked up once a walk (an id's name never changes).
class VariableNames {
public:
    struct Name {
        const char* text;  // null: the id has no name, its entry is not listed
        uint32_t length;
    };
    Name Get(int32_t id) {
        const uint32_t i = uint32_t(id) - uint32_t(VARIABLE_USER_BASE);
        if (i < size_ && table_[i].length != kUnknown) return table_[i];
        return Find(id);
    }

private:
    static constexpr uint32_t kUnknown = ~0u;
    Name Find(int32_t id);
    std::vector<Name> known_;  // by id above the user base
    const Name* table_ = nullptr;
    uint32_t size_ = 0;
};

// The members of a struct as variable_struct_get_names lists them: in its
// order, or with `sorted` ascending byte by byte (array_sort of the names).
class Members : public Entries {
public:
    Members(const RValue& s, bool sorted, VariableNames& names);
    Members(const Members&) = delete;
    Members& operator=(const Members&) = delete;
    // Member i's value; its name in *name, the name's length in *length.
    RValue Get(uint32_t i, const char** name, uint32_t* length = nullptr) {
        const Slot& slot = slots_[i];
        if (o_->varMap != map_ || map_->count != count_) FailChanged();
        const VarMapEntry& e = map_->entries[slot.index];
        if (e.id != slot.id) FailChanged();
        *name = slot.name;
        if (length) *length = slot.length;
        return Read(*e.cell, o_);
    }
    // Member i's variable id.
    int32_t Id(uint32_t i) const { return slots_[i].id; }

private:
    // A listed entry of the map, found when the walk came to the struct.
    struct Slot {
        const char* name;
        uint32_t length;
        int32_t id, index;
    };
    ZZObjectBase* o_;
    const VarMap* map_;
    int32_t count_ = 0;
    Slot few_[8];
    std::vector<Slot> many_;
    Slot* slots_ = few_;
};

// The elements of an array in index order.
class Elements : public Entries {
public:
    explicit Elements(const RValue& array) : a_(array.arr) { size_ = a_ ? uint32_t(a_->length) : 0; }
    RValue Get(uint32_t i) {
        if (!a_ || uint32_t(a_->length) != size_) FailChanged();
        const RValue& e = a_->elements[i];
        return RValue_GetKind(&e) == KIND_OBJECT ? Read(e, nullptr) : e;
    }

private:
    const ArrayRecord* a_;
};

// ---- texts -----------------------------------------------------------------------------

// What `string` gives for the value.
void AppendValueText(std::string* out, const RValue& v);
// PlumeNumberToString(v, accurate): `string`'s form, except that with
// `accurate` a real that lies outside the comparison epsilon of its floor is
// written with ten decimals, trailing zeros and point trimmed.
void AppendNumber(std::string* out, const RValue& v, bool accurate);
// A value no writer has a text of its own for: a reference as its
// resource's number, anything else as `string` gives it.
void AppendOtherText(std::string* out, const RValue& v);
// The 64 bits as sixteen upper-case hexadecimal digits.
void AppendHex16(std::string* out, uint64_t bits);

// The string escapes of the library's quoted texts: backslash, line feed,
// carriage return, tab and double quote as a backslash and \, n, r, t, ";
// with `controls` also every other byte below 32 as \u00XX (JSON).
void AppendEscaped(std::string* out, std::string_view text, bool controls);

// ---- output ----------------------------------------------------------------------------

// memcpy, with the short copies of names and small texts inline: two moves
// that overlap, neither reading nor writing outside the n bytes.
inline void CopyBytes(uint8_t* to, const char* from, size_t n) {
    if (n >= 8 && n <= 16) {
        uint64_t a, b;
        __builtin_memcpy(&a, from, 8);
        __builtin_memcpy(&b, from + n - 8, 8);
        __builtin_memcpy(to, &a, 8);
        __builtin_memcpy(to + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t a, b;
        __builtin_memcpy(&a, from, 4);
        __builtin_memcpy(&b, from + n - 4, 4);
        __builtin_memcpy(to, &a, 4);
        __builtin_memcpy(to + n - 4, &b, 4);
    } else if (n < 4) {
        for (size_t i = 0; i < n; ++i) to[i] = uint8_t(from[i]);
    } else {
        __builtin_memcpy(to, from, n);
    }
}

// Writes at a buffer's position as buffer_write does, one piece at a time (the
// data type of each piece named after it); a piece the buffer refuses raises.
// The buffer is marked in use while the writer holds it, so that no script a
// walk runs (a `toString`) deletes or resizes it underneath.
class Out {
public:
    explicit Out(IBuffer* buffer);
    ~Out();
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    IBuffer* buffer() const { return b_; }

    // buffer_text: the bytes alone.
    void Text(std::string_view text) { Put(text.data(), uint32_t(text.size()), false); }
    // buffer_string: the bytes and a zero byte.
    void String(std::string_view text) {
        IBuffer* b = b_;
        const uint64_t end = uint64_t(b->position) + text.size() + 1;
        if (plain_ && end <= b->size) {
            CopyBytes(b->data + b->position, text.data(), text.size());
            b->data[end - 1] = 0;
            b->position = uint32_t(end);
            if (b->position > b->usedSize) b->usedSize = b->position;
            return;
        }
        StringSlow(text);
    }
    void U8(uint8_t v) { Put(&v, 1, true); }
    void U16(uint16_t v) { Put(&v, 2, false); }
    void U32(uint32_t v) { Put(&v, 4, false); }
    void S32(int32_t v) { Put(&v, 4, false); }
    void U64(uint64_t v) { Put(&v, 8, false); }
    void F64(double v) { Put(&v, 8, false); }
    // A u8 and then a value of N bytes (a type byte and its payload): the
    // two pieces, stored in one step while they fit a plain buffer.
    template <uint32_t N, class T>
    void U8Then(uint8_t type, const T& v) {
        static_assert(sizeof(T) == N);
        IBuffer* b = b_;
        if (plain_ && uint64_t(b->position) + 1 + N <= b->size) {
            uint8_t* p = b->data + b->position;
            p[0] = type;
            __builtin_memcpy(p + 1, &v, N);
            b->position += 1 + N;
            if (b->position > b->usedSize) b->usedSize = b->position;
            return;
        }
        U8(type);
        Put(&v, N, false);
    }
    // A u8 and then a buffer_string, the same way.
    void U8ThenString(uint8_t type, std::string_view text) {
        IBuffer* b = b_;
        const uint64_t end = uint64_t(b->position) + 1 + text.size() + 1;
        if (plain_ && end <= b->size) {
            uint8_t* p = b->data + b->position;
            p[0] = type;
            CopyBytes(p + 1, text.data(), text.size());
            b->data[end - 1] = 0;
            b->position = uint32_t(end);
            if (b->position > b->usedSize) b->usedSize = b->position;
            return;
        }
        U8(type);
        StringSlow(text);
    }
    // buffer_write(buffer, dataType, v): the value converted as the builtin
    // converts it; a data type the buffer does not know raises.
    void Value(int32_t dataType, const RValue& v);
    // buffer_seek(buffer, buffer_seek_relative, -n).
    void Back(uint32_t n) { b_->Seek(1, -int64_t(n)); }

private:
    // The common case inline: a plain buffer with room left.
    void Put(const void* bytes, uint32_t n, bool oneByte) {
        IBuffer* b = b_;
        if (plain_ && n && uint64_t(b->position) + n <= b->size) {
            __builtin_memcpy(b->data + b->position, bytes, n);
            b->position += n;
            if (b->position > b->usedSize) b->usedSize = b->position;
            return;
        }
        PutSlow(bytes, n, oneByte);
    }
    void PutSlow(const void* bytes, uint32_t n, bool oneByte);
    void StringSlow(std::string_view text);
    [[noreturn]] void Refused(int32_t code, uint32_t n) const;
    IBuffer* b_;
    // Alignment 1 and a grow or fixed buffer (a buffer's type and alignment
    // never change): pieces go straight into the memory while they fit.
    bool plain_;
};

// The writes of a writer in script form: buffer_write calls whose refusal
// raises as Out's does (run under Guarded).
class ScriptOut {
public:
    ScriptOut(const kvl::Frame& f, const kvl::Value& buffer) : f_(f), buffer_(buffer) {}
    void Write(int32_t dataType, const kvl::Value& v) const;
    void U8(int32_t byte) const { Write(BUFFER_U8, byte); }

private:
    const kvl::Frame& f_;
    const kvl::Value& buffer_;
};

// The error of a write of n bytes that the buffer refused with `code`, and
// of a value buffer_write could not write in the data type (an unknown type,
// a value without a text).
[[noreturn]] void FailRefused(int32_t code, uint32_t n, const IBuffer* b);
[[noreturn]] void FailRefusedValue(int32_t dataType, uint32_t kind);

}  // namespace plume
