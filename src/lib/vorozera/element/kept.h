// What an element keeps between calls (its model, its matrix), and the
// tests that say it is still good, for the methods a game calls many times
// a frame: a hit test, a typist's tick. Each test is the one the method that
// makes the thing starts with, so skipping that call changes nothing.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lib/vorozera/vorozera.h"
#include "runner/core/array.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/object.h"
#include "runner/core/refstring.h"
#include "runner/core/value_compare.h"
#include "runner/core/value_objects.h"

namespace vorozera {

// The element's model as __get_model(true) gives it. The model the element
// holds is taken without the call while the element is not flushed, has a
// text, its layout settings did not change and the model is not flushed
// (__get_model's own first answer); anything else goes through the method.
kvl::Value ElementModel(kvl::Frame& f, const kvl::Value& element);
// The model the element (a struct) holds while ElementModel takes it without
// the call, borrowed (good until the element's variables change or any
// script runs); else null.
ZZObjectBase* HeldModel(ZZObjectBase* element);

// typist.__tick(element, scope), as an element's draw ticks its typist: the
// common case worked natively without the call while the typist's __tick is
// the library's own, anything else through the method.
void TickTypist(kvl::Frame& f, const kvl::Value& typist, const kvl::Value& element, const kvl::Value& scope);

// Whether __update_matrix(model, x, y) would change nothing on the element:
// neither the box scale nor the matrix is dirty and the matrix was made for
// this draw position.
bool ElementMatrixKept(ZZObjectBase* element, const kvl::Value& x, const kvl::Value& y);

// The own cells of a few variables of one struct, found once and trusted
// while the struct's map shows the stamp it had then: a cell leaves a map only
// through a change that takes the stamp away (a variable removed or replaced,
// the variables released), and a stamp is never given twice, so a struct
// freed and another made at its address never passes. A hit costs three
// loads and two compares; a read through a cell is a load, and the caller
// tests the kind it finds, since a cell can be given any value. Only user
// variables of a plain struct, each one the struct holds itself (not its
// prototype's, not an accessor), are kept.
template <size_t N>
class OwnCells {
public:
    // Whether the cells are the object's.
    [[gnu::always_inline]] bool Hold(const ZZObjectBase* object) const {
        return object == owner_ && object->varMap == map_ && map_->stamp == stamp_;
    }
    // The cells of the variables found anew; false (nothing kept) when the
    // object is no plain struct or one of them is not its own plain cell.
    [[gnu::noinline]] bool Find(ZZObjectBase* object, const CodeLinkVarRef* const (&refs)[N]) {
        owner_ = nullptr;
        if (!object || object->objectKind != OBJECT_KIND_STRUCT || !object->varMap) return false;
        for (size_t i = 0; i < N; ++i) {
            if (refs[i]->id < BUILTIN_VAR_ID_LIMIT) return false;
            RValue* cell = object->FindSlot(refs[i]->id);
            if (!cell || RValue_GetKind(cell) == KIND_UNSET || RValue_IsAccessorObject(cell)) return false;
            cells_[i] = cell;
        }
        map_ = object->varMap;
        stamp_ = object->varMap->CacheStamp();
        owner_ = object;
        return true;
    }
    // Held, or found now.
    [[gnu::always_inline]] bool Take(ZZObjectBase* object, const CodeLinkVarRef* const (&refs)[N]) {
        return Hold(object) || Find(object, refs);
    }
    RValue* operator[](size_t i) const { return cells_[i]; }

private:
    const ZZObjectBase* owner_ = nullptr;
    const VarMap* map_ = nullptr;
    uint64_t stamp_ = 0;
    RValue* cells_[N] = {};
};

// Native records kept beside structs, by the struct's address: a record is
// only a cache, each one checks that it still stands for what it was made
// from (OwnCells above), so one left by a struct long gone is never believed;
// the whole set is dropped once it holds kLimit records.
template <class Record, size_t kLimit = 1024>
class RecordsBeside {
public:
    // The record for the object, new (value-initialised) when there is none.
    Record& For(const ZZObjectBase* object) {
        if (object == lastKey_) return *last_;
        size_t i = Slot(object);
        while (slots_[i].key && slots_[i].key != object) i = (i + 1) & (kSlots - 1);
        if (!slots_[i].key) {
            if (records_.size() >= kLimit) {
                Clear();
                i = Slot(object);
            }
            records_.push_back(std::make_unique<Record>());
            slots_[i] = {object, records_.back().get()};
        }
        lastKey_ = object;
        last_ = slots_[i].record;
        return *last_;
    }

private:
    // Open addressing over twice the limit: a probe ends at an empty slot.
    static constexpr size_t kSlots = std::bit_ceil(kLimit * 2);
    static size_t Slot(const ZZObjectBase* object) {
        return size_t((uint64_t(reinterpret_cast<uintptr_t>(object)) * 0x9E3779B97F4A7C15ull) >> 40) & (kSlots - 1);
    }
    void Clear() {
        slots_.assign(kSlots, {});
        records_.clear();
        lastKey_ = nullptr;
        last_ = nullptr;
    }
    struct Entry {
        const ZZObjectBase* key = nullptr;
        Record* record = nullptr;
    };
    std::vector<Entry> slots_ = std::vector<Entry>(kSlots);
    std::vector<std::unique_ptr<Record>> records_;
    const ZZObjectBase* lastKey_ = nullptr;
    Record* last_ = nullptr;
};

// What a native fast path reads from a cell, answering only where the value
// model's answer is certain; anything else sends the caller to the full path.
namespace cell {
inline bool IsReal(const RValue* v) { return v->kind == KIND_REAL; }
// A real or a bool (both hold their number in the payload).
inline bool IsNumberOrBool(const RValue* v) { return v->kind == KIND_REAL || v->kind == KIND_BOOL; }
// Truth of a real or bool, as the value model reads it.
inline bool Truth(const RValue* v) { return v->real > 0.5; }
// The struct a value names (no instance, no accessor), else null.
inline ZZObjectBase* Struct(const RValue* v) {
    return RValue_GetKind(v) == KIND_OBJECT && v->obj && v->obj->objectKind == OBJECT_KIND_STRUCT ? v->obj : nullptr;
}
// The array record of a value that reads without a side effect (one whose
// owner is set: a first read would set it), else null.
inline ArrayRecord* Array(const RValue* v) {
    return RValue_GetKind(v) == KIND_ARRAY && v->arr && v->arr->owner ? v->arr : nullptr;
}
// Element i of an array record, null outside it.
inline const RValue* At(const ArrayRecord* a, int64_t i) {
    return i >= 0 && i < a->length ? &a->elements[i] : nullptr;
}
// A real that is a whole index within [0, limit), else -1.
inline int64_t Index(const RValue* v, int64_t limit) {
    if (v->kind != KIND_REAL) return -1;
    const double d = v->real;
    if (d == 0) return limit > 0 ? 0 : -1;  // the common index, without the conversions
    return d >= 0 && d < double(limit) && d == double(int64_t(d)) ? int64_t(d) : -1;
}
}  // namespace cell

// The first cells an element's kept cells hold, in this order, for
// HeldModelIn; a caller's further cells follow from kEFirstOwn.
enum ElementCell : size_t { kEFlushed, kEDirtyName, kEText, kEModel, kEFirstOwn };

// The model an element holds, read from its kept cells as HeldModel tests
// it (not flushed, no layout setting changed, a text): null where the method
// must be called.
template <size_t N>
[[gnu::always_inline]] inline ZZObjectBase* HeldModelIn(const OwnCells<N>& element) {
    static_assert(N > kEModel);
    const RValue* flushed = element[kEFlushed];
    const RValue* dirtyName = element[kEDirtyName];
    const RValue* text = element[kEText];
    if (!cell::IsNumberOrBool(flushed) || cell::Truth(flushed) || !cell::IsNumberOrBool(dirtyName) ||
        cell::Truth(dirtyName) || RValue_GetKind(text) != KIND_STRING)
        return nullptr;
    const char* t = RValue_StringText(text);
    return t && *t ? cell::Struct(element[kEModel]) : nullptr;
}

// is_struct, asked without a builtin call.
inline bool IsStructValue(const kvl::Value& v) {
    return v.Kind() == KIND_OBJECT && v.AsObject() && v.AsObject()->objectKind != OBJECT_KIND_INSTANCE;
}

}  // namespace vorozera
