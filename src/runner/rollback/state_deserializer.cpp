#include "runner/rollback/state_deserializer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/js_object.h"
#include "runner/code/methods.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/core/variables.h"
#include "runner/rollback/sorted_variables.h"
#include "runner/rollback/state_bytes.h"
#include "runner/rollback/state_serializer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/run/frame_loop.h"
#include "runner/run/instance_functions.h"
#include "runner/sequence/anim_curve.h"
#include "runner/sequence/sequence_base.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"

namespace Rollback {

namespace {

// The smallest encodings, for checking counts against what is left.
constexpr uint32_t kMinValueBytes = 4;          // a kind word
constexpr uint32_t kMinVariableBytes = 1 + 4;   // an empty name and a kind word
constexpr uint32_t kPointBytes = 24;
constexpr uint32_t kMinChannelBytes = 1 + 12;
constexpr uint32_t kMinRecordBytes = 190 + 4;   // fields without a path record, a variable count
// The fields before the path flag: flags, object, sprite, 9 floats, blend,
// mask, 18 floats, persistent, 12 alarms.
constexpr uint32_t kFixedRecordBytes = 3 * 4 + 9 * 4 + 2 * 4 + 18 * 4 + 4 + 12 * 4;

void Release(RValue* cell) {
    RValue_Release(cell);
    cell->i64 = 0;
}

void StoreObject(RValue* cell, ZZObjectBase* object, ZZObjectBase* container) {
    RValue_InitObject(cell, object);
    cell->flags = 0;
    if (container && object) GC_WriteBarrier(container, object);
}

// Whether n bytes are the same, for the short names and texts a frame holds
// (a call of memcmp costs more than comparing them).
inline bool SameBytes(const char* a, const char* b, size_t n) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    for (size_t k = 0; k < n; ++k)
        if (a[k] != b[k]) return false;
    return true;
}

// Whether b starts with the n bytes of a, none of them a NUL (a text held
// with a NUL inside is not what the frame's NUL-ended text reads back as).
inline bool SameText(const char* a, const char* b, size_t n) {
    for (size_t k = 0; k < n; ++k)
        if (a[k] != b[k] || a[k] == 0) return false;
    return true;
}

// Names loads read and their ids, kept from one load to the next. A hit is
// checked against the id's own name, which a new variable table changes.
// Main thread.
class NameIds {
public:
    static constexpr size_t kPadded = 32;
    struct Entry {
        std::string name;
        int32_t id = -1;
        uint32_t checked = 0;  // the load that last found the id still the name's
        char padded[kPadded] = {};  // the name and its NUL, zero-padded, when they fit
        // Of the padded copy, the 8-byte words the name and its NUL take, and
        // the bytes of the last that are the name's (0 when it does not fit).
        uint32_t words = 0;
        uint64_t lastMask = 0;
        uint32_t bytes = 0;  // the name's with its NUL
    };
    // A load starts: each entry is checked again at its first use.
    void NextLoad() { ++load_; }
    const Entry* Of(const char* name, uint32_t length) {
        uint64_t hash = 0xcbf29ce484222325ull;
        for (uint32_t k = 0; k < length; ++k) hash = (hash ^ uint8_t(name[k])) * 0x100000001b3ull;
        Entry& e = entries_[(hash * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
        if (e.id >= 0 && e.name.size() == length && std::memcmp(e.name.data(), name, length) == 0) {
            if (e.checked == load_) return &e;
            const char* current = Variable_GetName(e.id);
            if (current && std::strncmp(current, name, length) == 0 && current[length] == 0) {
                e.checked = load_;
                return &e;
            }
        }
        e.name.assign(name, length);
        e.bytes = length + 1;
        e.id = Variable_FindOrAddId(e.name.c_str());
        e.checked = load_;
        std::memset(e.padded, 0, kPadded);
        e.words = 0;
        e.lastMask = 0;
        if (length + 1 <= kPadded) {
            std::memcpy(e.padded, name, length + 1);
            const uint32_t bytes = length + 1;
            e.words = (bytes + 7) / 8;
            const uint32_t tail = bytes - 8 * (e.words - 1);
            e.lastMask = tail == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * tail)) - 1;
        }
        return &e;
    }
    // Whether the name at `at` (`left` bytes there) is the guessed entry's,
    // checked in this load: its bytes with the NUL.
    bool Is(const Entry* guess, const char* at, uint32_t left) const {
        if (guess->checked != load_) return false;
        // Word by word where the frame has room for the padded copy's words.
        if (guess->words && left >= kPadded) {
            const uint32_t last = guess->words - 1;
            for (uint32_t k = 0; k < last; ++k) {
                uint64_t a, b;
                std::memcpy(&a, guess->padded + 8 * k, 8);
                std::memcpy(&b, at + 8 * k, 8);
                if (a != b) return false;
            }
            uint64_t a, b;
            std::memcpy(&a, guess->padded + 8 * last, 8);
            std::memcpy(&b, at + 8 * last, 8);
            return ((a ^ b) & guess->lastMask) == 0;
        }
        const size_t bytes = guess->name.size() + 1;
        if (bytes > left) return false;
        return SameBytes(guess->name.c_str(), at, bytes);
    }

private:
    static constexpr int kBits = 10;
    Entry entries_[1u << kBits];
    uint32_t load_ = 1;
};
NameIds g_nameIds;

bool IsCollectedKind(uint32_t kind) { return kind != KIND_UNSET && ((RVALUE_COLLECTED_MASK >> (kind & 31)) & 1); }

// Fields read one after another from bytes known to hold them.
struct FieldCursor {
    const uint8_t* at;
    template <typename T>
    T Get() {
        T v;
        std::memcpy(&v, at, sizeof v);
        at += sizeof v;
        return v;
    }
};

// By kind: the payload's size plus one for the plain kinds (real,
// undefined, int32, int64, null, bool), 0 for the others.
inline uint32_t PlainPayloadPlusOne(uint32_t kind) {
    static constexpr uint8_t kPlainSize[16] = {9, 0, 0, 0, 0, 1, 0, 5, 0, 0, 9, 0, 1, 9, 0, 0};
    return kind < 16 ? kPlainSize[kind] : 0;
}

ZZObjectBase* CollectedHolder(const RValue& v);
// What a live cell held, released as its assignment of a plain value of
// this kind releases it: a counted value freed, a tracked one given up for
// undefined noted.
inline void ReleaseForPlain(RValue* cell, uint32_t kind) {
    const uint32_t oldKind = RValue_GetKind(cell);
    // Counted or collected: a string, array, struct or accessor held before.
    if (((RVALUE_COUNTED_MASK | RVALUE_COLLECTED_MASK) >> (oldKind & 31)) & 1) [[unlikely]] {
        const RValue old = *cell;
        if (RValue_IsCountedKind(oldKind)) RValue_Free(cell);
        if (kind == KIND_UNDEFINED && IsCollectedKind(oldKind)) GC_TrackMaxGeneration(CollectedHolder(old));
    }
}

// A plain value (a number, int, bool, undefined or null) at `at` read into a
// live cell over what it held, as the cell's assignment does: the old value
// released, a tracked one given up for undefined noted. The bytes it took,
// or 0 when the value is no plain one or is cut short.
inline uint32_t ReadPlainInto(RValue* cell, const uint8_t* at, uint32_t left) {
    if (left < 4) return 0;
    uint32_t kindWord;
    std::memcpy(&kindWord, at, 4);
    const uint32_t kind = kindWord & KIND_MASK;
    const uint32_t size = PlainPayloadPlusOne(kind);
    if (!size) return 0;
    const uint32_t payload = size - 1;
    if (left < 4 + payload) return 0;
    ReleaseForPlain(cell, kind);
    uint64_t bits = 0;
    if (left >= 12) {
        // The payload's word, the bytes past its size dropped.
        std::memcpy(&bits, at + 4, 8);
        bits &= payload == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * payload)) - 1;
    } else if (payload) {
        std::memcpy(&bits, at + 4, payload);
    }
    std::memcpy(&cell->i64, &bits, 8);
    cell->kind = kindWord;
    cell->flags = 0;
    return 4 + payload;
}

// A text at `at` (its kind word first) read into a live cell that holds the
// same text, which is then kept: the same length and bytes, no NUL inside.
// The bytes it took, or 0 when it is no such text.
inline uint32_t ReadSameTextInto(RValue* cell, const uint8_t* at, uint32_t left) {
    if (left < 4) return 0;
    uint32_t kindWord;
    std::memcpy(&kindWord, at, 4);
    if ((kindWord & KIND_MASK) != KIND_STRING || RValue_GetKind(cell) != KIND_STRING || !cell->str || !cell->str->text)
        return 0;
    // The same text has the held one's length, and its NUL there.
    const char* text = reinterpret_cast<const char*>(at + 4);
    const uint32_t length = RefString_Length(cell->str);
    if (left - 4 <= length || text[length] != 0) return 0;
    // The missing-text form reads back as a string without a record.
    if (length == 1 && text[0] == 0x04) return 0;
    if (!SameText(cell->str->text, text, length)) return 0;
    cell->kind = kindWord;
    cell->flags = 0;
    return 4 + length + 1;
}

// What a value of this kind holds that the collector tracks, when the kind is one.
ZZObjectBase* CollectedHolder(const RValue& v) {
    const uint32_t kind = RValue_GetKind(&v);
    if (kind == KIND_ARRAY) return v.arr ? v.arr->holder : nullptr;
    if (kind == KIND_OBJECT) return v.obj;
    return nullptr;
}

void SetText(char** field, const char* text) {
    if (*field) KV_FREE(*field);
    *field = text ? Sequence_CopyText(text) : nullptr;
}

}  // namespace

StateDeserializer::StateDeserializer(std::vector<int32_t> ids) : ids_(std::move(ids)) { g_nameIds.NextLoad(); }

ZZObjectBase* StateDeserializer::FindRef(int32_t id) {
    if (id >= 0 && id < kDenseRefs) return size_t(id) < denseRefs_->size() ? (*denseRefs_)[size_t(id)] : nullptr;
    ZZObjectBase** held = refs_->Find(id);
    return held ? *held : nullptr;
}

void StateDeserializer::AddRef(int32_t id, ZZObjectBase* object) {
    if (id >= 0 && id < kDenseRefs) {
        std::vector<ZZObjectBase*>& dense = *denseRefs_;
        if (size_t(id) >= dense.size()) dense.resize(std::max(size_t(id) + 1, dense.size() * 2), nullptr);
        if (!dense[size_t(id)]) dense[size_t(id)] = object;
        return;
    }
    refs_->Emplace(id, object);
}

bool StateDeserializer::ReadValue(IBuffer* buffer, ZZObjectBase* root, ZZObjectBase* container, RValue* cell) {
    KV_ASSERT(Thread_IsMain());
    StateReader r{buffer};
    return Value(r, root, container, cell, 0) && !r.failed;
}

bool StateDeserializer::Value(StateReader& r, ZZObjectBase* root, ZZObjectBase* container, RValue* cell, int32_t depth) {
    Release(cell);
    const uint32_t kindWord = r.Get<uint32_t>();
    cell->kind = KIND_UNDEFINED;
    cell->flags = 0;
    if (r.failed) return false;
    if (depth > kValueMaxNesting) {
        Error_Raise("Rollback state nested deeper than %d levels (malformed input?).", kValueMaxNesting);
        return false;
    }
    const uint32_t kind = kindWord & KIND_MASK;
    switch (kind) {
    case KIND_REAL:
    case KIND_BOOL: cell->real = r.Get<double>(); break;
    case KIND_INT32: cell->i32 = r.Get<int32_t>(); break;
    case KIND_INT64: cell->i64 = r.Get<int64_t>(); break;
    case KIND_UNDEFINED:
    case KIND_NULL: break;
    case KIND_PTR:
        // No address from outside is ever followed.
        r.Get<int64_t>();
        if (r.failed) return false;
        Error_Raise("Invalid RValue in deserialisation.");
        return true;
    case KIND_STRING: {
        const char* text = r.Text();
        if (r.failed) return false;
        // The missing-text form reads back as a string value without a record.
        if (!(text[0] == 0x04 && text[1] == 0)) RValue_SetStringCopy(cell, text);
        cell->kind = kindWord;
        return true;
    }
    case KIND_REF: {
        int32_t n = r.Get<int32_t>();
        if (r.failed) return false;
        int32_t type = REFTYPE_INSTANCE;
        if (n == kTypedReference) {
            type = r.Get<int32_t>();
            n = r.Get<int32_t>();
            if (r.failed) return false;
        } else if (!ids_.empty()) {
            if (n < 0 || size_t(n) >= ids_.size()) {
                Error_Raise("Instance mapping is enabled but we tried to deserialise an out of range index. %d is not in [0, %d].",
                            n, int32_t(ids_.size()));
                return true;  // undefined: n is no id
            }
            n = ids_[size_t(n)];
        }
        RValue_InitRef(cell, type, n);
        cell->kind = kindWord;
        return true;
    }
    case KIND_ARRAY: {
        const bool body = RefHeader(r, OBJECT_KIND_ARRAY_HOLDER, root, container, cell, depth, false);
        if (r.failed) return false;
        if (!body) return true;
        const int32_t length = r.Get<int32_t>();
        if (r.failed || !r.CountFits(length, kMinValueBytes)) {
            r.failed = true;
            Error_Raise("Array length %d is more than the rollback state holds (malformed input?).", length);
            return false;
        }
        ArrayRecord* array = cell->arr;
        cell->kind = kindWord;
        if (!Array_Resize(array, length)) return false;
        for (int32_t i = 0; i < length; ++i) {
            RValue* element = &array->elements[i];
            element->kind = KIND_UNDEFINED;
            if (!Value(r, root, array->holder, element, depth + 1)) return false;
        }
        return true;
    }
    case KIND_OBJECT: {
        const bool ok = Object(r, root, container, cell, depth);
        if (RValue_GetKind(cell) == KIND_OBJECT) cell->kind = kindWord;
        return ok;
    }
    default:
        Error_Raise("Invalid RValue in deserialisation.");
        r.failed = true;  // its payload's size is unknown: nothing after it can be read
        return false;
    }
    cell->kind = kindWord;
    return !r.failed;
}

bool StateDeserializer::RefHeader(StateReader& r, int32_t kind, ZZObjectBase* root, ZZObjectBase* container,
                                  RValue* cell, int32_t depth, bool constructed) {
    const uint8_t ref = r.Get<uint8_t>();
    if (r.failed) return false;
    const bool array = kind == OBJECT_KIND_ARRAY_HOLDER;
    auto hold = [&](ZZObjectBase* object) {
        if (!object) return;
        if (array) {
            if (object->objectKind != OBJECT_KIND_ARRAY_HOLDER) {
                Error_Raise("RefID names no array (malformed input?).");
                return;
            }
            RValue held{};
            held.arr = static_cast<GCArrayThing*>(object)->record;
            held.kind = KIND_ARRAY;
            RValue_Copy(cell, &held);
            return;
        }
        if (object->objectKind != kind) {
            Error_Raise("RefID names an object of kind %d, not %d (malformed input?).", object->objectKind, kind);
            return;
        }
        StoreObject(cell, object, container);
    };
    switch (ref) {
    case kRefRoot:
        if (array) Error_Raise("Invalid ReferenceKind %d (malformed input?).", int32_t(ref));
        else if (root) StoreObject(cell, root, container);
        return false;
    case kRefBack: {
        const int32_t id = r.Get<int32_t>();
        if (r.failed) return false;
        ZZObjectBase* held = FindRef(id);
        if (!held) Error_Raise("RefID %d has no object (malformed input?).", id);
        else hold(held);
        return false;
    }
    case kRefNew:
    case kRefUnregistered: {
        int32_t id = 0;
        if (ref == kRefNew) {
            id = r.Get<int32_t>();
            if (r.failed) return false;
            if (FindRef(id)) {
                Error_Raise("RefID %d is given twice (malformed input?).", id);
                r.failed = true;
                return false;
            }
        }
        ZZObjectBase* made = nullptr;
        if (array) {
            ArrayRecord* record = Array_New();
            cell->arr = record;
            cell->kind = KIND_ARRAY;
            made = record->holder;
        } else if (kind == OBJECT_KIND_METHOD && ref == kRefNew) {
            const int32_t f = r.Get<int32_t>();
            const int32_t bound = r.Get<int32_t>();
            if (r.failed) return false;
            RValue args[2];
            if (container) RValue_InitObject(&args[0], container);
            else args[0].kind = KIND_UNDEFINED;
            args[0].flags = 0;
            RValue_InitReal(&args[1], f);
            RValue method{};
            method.kind = KIND_UNDEFINED;
            F_Method(method, nullptr, nullptr, 2, args);
            auto* m = RValue_GetKind(&method) == KIND_OBJECT && ZZObjectBase::IsMethod(method.obj)
                          ? static_cast<CScriptRef*>(method.obj)
                          : nullptr;
            // The unbound method of a function is shared: its self is never written.
            const bool shared = m && MethodCache_Find(f) == m;
            RValue self{};
            self.kind = KIND_UNDEFINED;
            if (bound && !Value(r, root, m, &self, depth + 1)) {
                Release(&self);
                return false;
            }
            // A method's self is never released as a counted value: a text or
            // an array read as one (malformed input) is dropped, not kept.
            const bool object = RValue_GetKind(&self) == KIND_OBJECT && self.obj;
            const bool keep = bound && (object || !RValue_IsCounted(&self));
            if (m && !shared) {
                RValue_Release(&m->boundSelf);
                if (keep) RValue_CopyBits(&m->boundSelf, &self);
                else RValue_InitUnset(&m->boundSelf);
                if (keep && object) GC_WriteBarrier(m, self.obj);
                if (!keep) Release(&self);
            } else {
                Release(&self);
            }
            if (!m) Error_Raise("No idea how to create a method of function %d.", f);
            else StoreObject(cell, m, container);
            made = m;
        } else {
            switch (kind) {
            case OBJECT_KIND_STRUCT: {
                made = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
                Struct_InitObjectPrototype(made);
                ZZObjectBase::SetClassName(made, "___struct___");
                if (!constructed) break;
                const int32_t constructor = r.Get<int32_t>();
                if (r.failed) return false;
                // A number that names no script leaves a plain struct.
                if (ZZObjectBase* statics = Script_GetStaticObject(constructor)) {
                    made->prototype = statics;
                    GC_WriteBarrier(made, statics);
                }
                break;
            }
            // A loaded curve stays out of the curve table: a frame loaded on
            // every sync-test step would otherwise fill the table for good.
            case OBJECT_KIND_ANIMCURVE: made = new CAnimCurve(); break;
            case OBJECT_KIND_ANIMCURVE_CHANNEL: made = new CAnimCurveChannel(); break;
            case OBJECT_KIND_CURVE_POINT: made = new CCurvePoint(); break;
            default: Error_Raise("No idea how to create OBJECT_KIND=%d.", kind); break;
            }
            if (made) StoreObject(cell, made, container);
        }
        if (ref == kRefNew && made) AddRef(id, made);
        // A body follows even when nothing was made: it is read and dropped.
        return true;
    }
    default:
        Error_Raise("Invalid ReferenceKind %d (malformed input?).", int32_t(ref));
        r.failed = true;
        return false;
    }
}

bool StateDeserializer::Object(StateReader& r, ZZObjectBase* root, ZZObjectBase* container, RValue* cell, int32_t depth) {
    const int32_t isNull = r.Get<int32_t>();
    if (r.failed) return false;
    cell->kind = KIND_OBJECT;
    cell->obj = nullptr;
    if (isNull) return true;
    int32_t kind = r.Get<int32_t>();
    if (r.failed) return false;
    if (kind == OBJECT_KIND_INSTANCE) {
        const int32_t id = r.Get<int32_t>();
        const int32_t objectIndex = r.Get<int32_t>();
        if (r.failed) return false;
        if (id == -1) {
            if (root) StoreObject(cell, root, container);
            return true;
        }
        if (CInstance* found = Instance_FindById(id)) StoreObject(cell, found, container);
        else pending_.push_back({cell, id, objectIndex});
        return true;
    }
    const bool constructed = kind == kConstructedStruct;
    if (constructed) kind = OBJECT_KIND_STRUCT;
    if (!RefHeader(r, kind, root, container, cell, depth, constructed)) return !r.failed;
    ZZObjectBase* object = RValue_GetKind(cell) == KIND_OBJECT ? cell->obj : nullptr;
    // Curve parts are always made, so their bodies have an object to go into;
    // the variables of an object not made are read and dropped.
    switch (kind) {
    case OBJECT_KIND_ANIMCURVE:
        if (!object || !Curve(r, object)) return false;
        break;
    case OBJECT_KIND_ANIMCURVE_CHANNEL:
        if (!object || !Channel(r, object)) return false;
        break;
    case OBJECT_KIND_CURVE_POINT:
        if (!object || !Point(r, object)) return false;
        break;
    default: break;
    }
    return Variables(r, root, object, depth);
}

bool StateDeserializer::Variables(StateReader& r, ZZObjectBase* root, ZZObjectBase* target, int32_t depth, bool reused) {
    const int32_t count = r.Get<int32_t>();
    if (r.failed || !r.CountFits(count, kMinVariableBytes)) {
        r.failed = true;
        Error_Raise("Variable count %d is more than the rollback state holds (malformed input?).", count);
        return false;
    }
    const bool live = target && (target->flags & OBJECT_FLAG_LIVE);
    // The ids a struct read in place was given: what else it holds then goes.
    // Its own run of listed_ (a struct read in place inside it adds and takes
    // back its own after it).
    const size_t listedFrom = listed_.size();
    // Records of one object list their names in the same order: the name at
    // this place in the record before at this depth is tried first.
    std::vector<const void*>& guesses = guesses_[size_t(depth < kGuessDepths ? depth : kGuessDepths - 1)];
    const bool shallow = depth + 1 <= kValueMaxNesting;
    IBuffer* const buffer = r.buffer;
    // The live map's variables by ascending id, as saves list them: a frame
    // saved from the same variables lists them in that order, so the next of
    // them is tried first, name and cell at once. Given up once this read
    // changes the map.
    const SortedVariable* sorted = nullptr;
    size_t sortedCount = 0;
    if (live && target->varMap) {
        const SortedVariableCache::View list = SortedVariables().Of(target->varMap, walk_);
        sorted = list.entries;
        sortedCount = list.count;
    }
    size_t next = 0;
    // The buffer's data and size stay while it is read; its position is kept
    // in a local for the plain values read here (the cells written may be
    // anywhere as far as the compiler knows) and is the buffer's again before
    // anything else reads it.
    const uint8_t* const data = buffer->data;
    const uint32_t size = buffer->size;
    for (int32_t i = 0; i < count; ++i) {
        // A run of the list's next names, each followed by the kind last read
        // after it, name and kind seen at once: a plain value's payload lies
        // at a known place, a text is the held one's or not. Kept in locals,
        // left at the first variable that is no such value.
        if (shallow && next < sortedCount) {
            uint32_t p = buffer->position;
            size_t nx = next;
            int32_t k = i;
            while (k < count && nx < sortedCount && p < size && size - p >= 24) {
                const SortedVariable& v = sorted[nx];
                const WrittenName* name = v.name;
                const uint8_t* const from = data + p;
                if (!name->headBytes || !name->GuessIsAt(from)) break;
                RValue* guessed = const_cast<RValue*>(v.cell);
                if (name->payloadBytes != WrittenName::kTextPayload) {
                    ReleaseForPlain(guessed, name->headKind & KIND_MASK);
                    uint64_t bits;
                    std::memcpy(&bits, from + name->headBytes, 8);
                    bits &= name->payloadMask;
                    std::memcpy(&guessed->i64, &bits, 8);
                    guessed->kind = name->headKind;
                    guessed->flags = 0;
                    p += name->headBytes + name->payloadBytes;
                } else if (const uint32_t n = ReadSameTextInto(guessed, from + name->length, size - p - name->length)) {
                    p += name->length + n;
                } else {
                    break;
                }
                if (reused) listed_.push_back(name->id);
                ++nx;
                ++k;
            }
            if (k != i) {
                buffer->position = p;
                next = nx;
                i = k;
                if (i == count) break;
            }
        }
        const uint32_t position = buffer->position;
        const uint32_t left = position < size ? size - position : 0;
        const uint8_t* const at = data + position;
        int32_t id = -1;
        uint32_t nameBytes;
        RValue* cell = nullptr;
        if (next < sortedCount && sorted[next].name->IsAt(at, left)) {
            const SortedVariable& v = sorted[next++];
            id = v.name->id;
            nameBytes = v.name->length;
            cell = const_cast<RValue*>(v.cell);
            // What follows the name becomes its guess, when it is a plain value or a text.
            if (shallow && left >= nameBytes + 4) {
                uint32_t kindWord;
                std::memcpy(&kindWord, at + nameBytes, 4);
                const uint32_t size = PlainPayloadPlusOne(kindWord & KIND_MASK);
                const uint32_t payload = size ? size - 1
                                              : (kindWord & KIND_MASK) == KIND_STRING ? WrittenName::kTextPayload : 0;
                if ((size || payload) && (!v.name->headBytes || v.name->headKind != kindWord || v.name->payloadBytes != payload))
                    v.name->Guess(kindWord, payload);
            }
        } else {
            const auto* guess = size_t(i) < guesses.size() ? static_cast<const NameIds::Entry*>(guesses[size_t(i)]) : nullptr;
            if (live && guess && g_nameIds.Is(guess, reinterpret_cast<const char*>(at), left)) {
                id = guess->id;
                nameBytes = guess->bytes;
            } else {
                const char* name = r.Text();
                if (r.failed) return false;
                nameBytes = buffer->position - position;
                if (live) {
                    const NameIds::Entry* entry = g_nameIds.Of(name, nameBytes - 1);
                    id = entry->id;
                    if (guesses.size() <= size_t(i)) guesses.resize(size_t(i) + 1);
                    guesses[size_t(i)] = entry;
                }
            }
            if (VarMap* map = live ? target->varMap : nullptr) cell = map->Find(id);
            // The list's next is past this id.
            while (next < sortedCount && sorted[next].name->id <= id) ++next;
        }
        if (reused) listed_.push_back(id);
        if (cell) {
            if (shallow) {
                if (uint32_t n = ReadPlainInto(cell, at + nameBytes, left - nameBytes)) {
                    buffer->position = position + nameBytes + n;
                    continue;
                }
                if (uint32_t n = ReadSameTextInto(cell, at + nameBytes, left - nameBytes)) {
                    buffer->position = position + nameBytes + n;
                    continue;
                }
            }
            buffer->position = position + nameBytes;
            bool ok = true;
            if (ReadInPlace(r, root, target, cell, depth + 1, &ok)) {
                if (!ok) return false;
                continue;
            }
        }
        buffer->position = position + nameBytes;
        // What follows may change the map.
        sortedCount = 0;
        RValue temp;
        RValue_InitReal(&temp, 0);
        temp.flags = 0;
        const size_t pendingBefore = pending_.size();
        const bool ok = Value(r, root, target, &temp, depth + 1);
        if (ok && target) {
            // As AddRValueByName, with the name's id looked up once.
            RValue* stored = live ? target->AddRValue(id, &temp) : nullptr;
            if (stored) stored->flags = 0;
            // A value naming an instance not made yet waits in the stored cell.
            for (size_t p = pendingBefore; p < pending_.size(); ++p)
                if (pending_[p].cell == &temp) pending_[p].cell = stored;
        }
        for (size_t p = pending_.size(); p > pendingBefore; --p)
            if (pending_[p - 1].cell == &temp) pending_.erase(pending_.begin() + ptrdiff_t(p - 1));
        RValue_Release(&temp);
        if (!ok) return false;
    }
    if (reused && target->varMap && target->varMap->count > count) {
        // Made anew it would hold only what the frame lists.
        std::vector<int32_t> extra;
        const VarMap* map = target->varMap;
        const auto from = listed_.begin() + ptrdiff_t(listedFrom);
        for (int32_t i = 0; i < map->capacity; ++i) {
            const VarMapEntry& e = map->entries[i];
            if (int32_t(e.hash) > 0 && std::find(from, listed_.end(), e.id) == listed_.end()) extra.push_back(e.id);
        }
        for (int32_t id : extra) {
            if (RValue* cell = target->varMap->Remove(id)) {
                RValue_Release(cell);
                cell->i64 = 0;
                cell->flags = 0;
                cell->kind = KIND_UNDEFINED;
                RValuePool_Free(cell, nullptr);
            }
        }
    }
    listed_.resize(listedFrom);
    return true;
}

bool StateDeserializer::ReusableStruct(const ZZObjectBase* object, ZZObjectBase* root, bool constructed,
                                       int32_t constructor) {
    if (!object || object == root || object->objectKind != OBJECT_KIND_STRUCT) return false;
    if (!(object->flags & OBJECT_FLAG_LIVE) || !(object->flags & OBJECT_FLAG_CLASS_NAMED)) return false;
    static constexpr const char* kStructClass = "___struct___";
    const char* className = object->className;
    if (!className || (className != kStructClass && std::strcmp(className, kStructClass) != 0)) return false;
    if (object->getOwnPropertyHook != JS_DefaultGetOwnProperty || object->deletePropertyHook != JS_DefaultDeleteProperty ||
        object->defineOwnPropertyHook != JS_DefaultDefineOwnProperty)
        return false;
    if (object->weakRefCount != 0 || object->newVarKind != KIND_UNSET) return false;
    ZZObjectBase* statics = constructed ? Script_GetStaticObject(constructor) : nullptr;
    const ZZObjectBase* prototype = statics ? statics : Struct_ObjectPrototype();
    return prototype && object->prototype == prototype;
}

bool StateDeserializer::ReadInPlace(StateReader& r, ZZObjectBase* root, ZZObjectBase* container, RValue* cell,
                                    int32_t depth, bool* ok) {
    if (depth > kValueMaxNesting || r.failed) return false;
    const uint8_t* at = r.buffer->data + r.buffer->position;
    const uint32_t left = r.Left();
    if (left < 4) return false;
    uint32_t kindWord;
    std::memcpy(&kindWord, at, 4);
    const uint32_t kind = kindWord & KIND_MASK;
    const uint32_t oldKind = RValue_GetKind(cell);
    auto consume = [&](uint32_t n) { r.buffer->position += n; };
    switch (kind) {
    case KIND_REAL:
    case KIND_BOOL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_UNDEFINED:
    case KIND_NULL: {
        const uint32_t n = ReadPlainInto(cell, at, left);
        if (!n) return false;
        consume(n);
        *ok = true;
        return true;
    }
    case KIND_REF: {
        // As the reader takes a reference; an ordinal out of range is its error.
        if (left < 8) return false;
        int32_t n, type = REFTYPE_INSTANCE;
        uint32_t size = 8;
        std::memcpy(&n, at + 4, 4);
        if (n == kTypedReference) {
            if (left < 16) return false;
            std::memcpy(&type, at + 8, 4);
            std::memcpy(&n, at + 12, 4);
            size = 16;
        } else if (!ids_.empty()) {
            if (n < 0 || size_t(n) >= ids_.size()) return false;
            n = ids_[size_t(n)];
        }
        if (RValue_IsCountedKind(oldKind)) RValue_Free(cell);
        RValue_InitRef(cell, type, n);
        cell->kind = kindWord;
        cell->flags = 0;
        consume(size);
        *ok = true;
        return true;
    }
    case KIND_STRING: {
        const uint32_t n = ReadSameTextInto(cell, at, left);
        if (!n) return false;
        consume(n);
        *ok = true;
        return true;
    }
    case KIND_ARRAY: {
        if (oldKind != KIND_ARRAY || !cell->arr || left < 4 + 1 + 4 + 4 || at[4] != kRefNew) return false;
        ArrayRecord* array = cell->arr;
        if ((array->flags & ARRAY_FLAG_IMMUTABLE) || (g_CopyOnWrite && array->refCount != 1)) return false;
        int32_t id;
        std::memcpy(&id, at + 5, 4);
        if (FindRef(id)) return false;  // given twice: the reader's error
        if (!reused_->Emplace(array->holder, true).second) return false;  // read into already
        consume(9);
        AddRef(id, array->holder);
        cell->kind = kindWord;
        cell->flags = 0;
        const int32_t length = r.Get<int32_t>();
        if (r.failed || !r.CountFits(length, kMinValueBytes)) {
            r.failed = true;
            Error_Raise("Array length %d is more than the rollback state holds (malformed input?).", length);
            *ok = false;
            return true;
        }
        const int32_t had = array->length;
        if (length != had && !Array_Resize(array, length)) {
            *ok = false;
            return true;
        }
        // As for a map's plain values: the buffer's data and size stay, its
        // position is read once an element.
        IBuffer* const buffer = r.buffer;
        const uint8_t* const data = buffer->data;
        const uint32_t size = buffer->size;
        const bool shallow = depth + 1 <= kValueMaxNesting;
        for (int32_t i = 0; i < length; ++i) {
            RValue* element = &array->elements[i];
            bool elementOk = true;
            if (i < had && shallow) {
                const uint32_t position = buffer->position;
                if (const uint32_t n = ReadPlainInto(element, data + position, position < size ? size - position : 0)) {
                    buffer->position = position + n;
                    continue;
                }
            }
            if (i < had && ReadInPlace(r, root, array->holder, element, depth + 1, &elementOk)) {
                if (!elementOk) {
                    *ok = false;
                    return true;
                }
                continue;
            }
            if (i >= had) element->kind = KIND_UNDEFINED;
            if (!Value(r, root, array->holder, element, depth + 1)) {
                *ok = false;
                return true;
            }
        }
        *ok = true;
        return true;
    }
    case KIND_OBJECT: {
        // kind word, not null, the object kind, a new header and its id (and constructor).
        if (oldKind != KIND_OBJECT || left < 4 + 4 + 4 + 1 + 4) return false;
        int32_t isNull, objectKind, id, constructor = -1;
        std::memcpy(&isNull, at + 4, 4);
        std::memcpy(&objectKind, at + 8, 4);
        const bool constructed = objectKind == kConstructedStruct;
        if (isNull || (objectKind != OBJECT_KIND_STRUCT && !constructed) || at[12] != kRefNew) return false;
        std::memcpy(&id, at + 13, 4);
        if (constructed) {
            if (left < 4 + 4 + 4 + 1 + 4 + 4) return false;
            std::memcpy(&constructor, at + 17, 4);
        }
        ZZObjectBase* object = cell->obj;
        if (FindRef(id) || !ReusableStruct(object, root, constructed, constructor)) return false;
        if (!reused_->Emplace(object, true).second) return false;  // read into already
        consume(constructed ? 21 : 17);
        AddRef(id, object);
        cell->kind = kindWord;
        cell->flags = 0;
        (void)container;
        *ok = Variables(r, root, object, depth, true);
        return true;
    }
    default: return false;
    }
}

bool StateDeserializer::Curve(StateReader& r, ZZObjectBase* object) {
    auto* curve = static_cast<CAnimCurve*>(object);
    const char* name = r.Text();
    const int32_t channels = r.Get<int32_t>();
    const int32_t fromData = r.Get<int32_t>();
    if (r.failed || !r.CountFits(channels, kMinChannelBytes)) {
        r.failed = true;
        Error_Raise("Channel count %d is more than the rollback state holds (malformed input?).", channels);
        return false;
    }
    SetText(&curve->name, name);
    curve->fromDataFile = fromData != 0;
    curve->channels.clear();
    for (int32_t i = 0; i < channels; ++i) {
        auto* channel = new CAnimCurveChannel();
        curve->AddChannel(channel);
        if (!Channel(r, channel)) return false;
    }
    return true;
}

bool StateDeserializer::Channel(StateReader& r, ZZObjectBase* object) {
    auto* channel = static_cast<CAnimCurveChannel*>(object);
    const char* name = r.Text();
    const int32_t type = r.Get<int32_t>();
    const int32_t iterations = r.Get<int32_t>();
    const int32_t points = r.Get<int32_t>();
    if (r.failed || !r.CountFits(points, kPointBytes)) {
        r.failed = true;
        Error_Raise("Point count %d is more than the rollback state holds (malformed input?).", points);
        return false;
    }
    SetText(&channel->name, name);
    channel->type = type;
    channel->iterations = iterations;
    channel->points.clear();
    for (int32_t i = 0; i < points; ++i) {
        auto* point = new CCurvePoint();
        channel->AddPoint(point);
        if (!Point(r, point)) return false;
    }
    return true;
}

bool StateDeserializer::Point(StateReader& r, ZZObjectBase* object) {
    auto* p = static_cast<CCurvePoint*>(object);
    for (float* f : {&p->posx, &p->value, &p->inHandleX, &p->inHandleY, &p->outHandleX, &p->outHandleY}) *f = r.Get<float>();
    return !r.failed;
}

bool StateDeserializer::ReadInstance(IBuffer* buffer, CInstance* instance, bool applyObjectIndex) {
    KV_ASSERT(Thread_IsMain());
    StateReader r{buffer};
    return Record(r, instance, applyObjectIndex);
}

bool StateDeserializer::Record(StateReader& r, CInstance* instance, bool applyObjectIndex) {
    if (r.Left() < kMinRecordBytes) {
        r.failed = true;
        Error_Raise("Instance record cut short in the rollback state (malformed input?).");
        return false;
    }
    // The fields up to the path flag lie inside the minimum checked above:
    // read without a check each.
    static_assert(kFixedRecordBytes <= kMinRecordBytes);
    FieldCursor c{r.buffer->data + r.buffer->position};
    const uint32_t flags = c.Get<uint32_t>();
    instance->flags = (flags & ~kUnsavedInstanceFlags) | (instance->flags & INSTANCE_FLAG_ON_LAYER);
    const int32_t objectIndex = c.Get<int32_t>();
    r.buffer->position += 8;
    if (applyObjectIndex) {
        if (Object_FindByIndex(objectIndex)) instance->SetObjectIndex(objectIndex, joinLists_ && !(instance->flags & INSTANCE_FLAG_DEACTIVATED));
        else Error_Raise("Rollback state names object %d, which does not exist (malformed input?).", objectIndex);
    }
    instance->sprite_index = c.Get<int32_t>();
    // Each field straight from the record (a list of the fields' addresses
    // would be made and walked for every record).
    auto f = [&c](float& field) { field = c.Get<float>(); };
    f(instance->sequence_head);
    f(instance->sequence_head_previous);
    f(instance->sequence_speed_factor);
    f(instance->image_index);
    f(instance->image_speed);
    f(instance->image_xscale);
    f(instance->image_yscale);
    f(instance->image_angle);
    f(instance->image_alpha);
    instance->image_blend = c.Get<uint32_t>();
    instance->mask_index = c.Get<int32_t>();
    f(instance->depth);
    f(instance->x);
    f(instance->y);
    f(instance->xstart);
    f(instance->ystart);
    f(instance->xprevious);
    f(instance->yprevious);
    f(instance->direction);
    f(instance->speed);
    f(instance->friction);
    f(instance->gravity_direction);
    f(instance->gravity);
    f(instance->hspeed);
    f(instance->vspeed);
    f(instance->bbox_left);
    f(instance->bbox_right);
    f(instance->bbox_top);
    f(instance->bbox_bottom);
    if (c.Get<int32_t>()) instance->flags |= INSTANCE_FLAG_PERSISTENT;
    else instance->flags &= ~uint32_t(INSTANCE_FLAG_PERSISTENT);
    for (int32_t& a : instance->alarm) a = c.Get<int32_t>();
    r.buffer->position = uint32_t(c.at - r.buffer->data);
    if (r.Get<int32_t>()) {
        PathTimelineState* p = instance->PathState();
        p->path_index = r.Get<int32_t>();
        instance->SetPathPosition(r.Get<float>());
        instance->SetPathPositionPrevious(r.Get<float>());
        for (float* f : {&p->path_speed, &p->path_scale, &p->path_orientation}) *f = r.Get<float>();
        p->path_endaction = r.Get<int32_t>();
        p->path_xstart = r.Get<float>();
        p->path_ystart = r.Get<float>();
        p->timeline_index = r.Get<int32_t>();
        for (float* f : {&p->timeline_position_previous, &p->timeline_position, &p->timeline_speed}) *f = r.Get<float>();
    }
    instance->mouse_state = r.Get<int16_t>();
    instance->skeleton_frame_count = r.Get<float>();
    if (r.failed) {
        Error_Raise("Instance record cut short in the rollback state (malformed input?).");
        return false;
    }
    return Variables(r, instance, instance, 0);
}

void StateDeserializer::ResolvePendingInstances() {
    KV_ASSERT(Thread_IsMain());
    for (const Pending& p : pending_) {
        CInstance* found = Instance_FindById(p.id);
        if (found && p.cell) {
            RValue_InitObject(p.cell, found);
            continue;
        }
        const char* name = Object_GetName(p.objectIndex);
        Error_Raise("Couldn't find instance %d of object %d (%s) referenced in rollback data.", p.id, p.objectIndex,
                    name ? name : "<undefined>");
    }
    pending_.clear();
}

namespace {

// The object index a record at the buffer's position names (after its flags
// word), or -1 when the record is cut short.
int32_t PeekObjectIndex(IBuffer* buffer) {
    int32_t objectIndex = -1;
    if (buffer->position < buffer->size && buffer->size - buffer->position >= 8)
        std::memcpy(&objectIndex, buffer->data + buffer->position + 4, sizeof objectIndex);
    return objectIndex;
}

// Puts an instance back on the layer it was saved on (the dynamic layer of its
// depth when that layer is gone); its saved depth stays.
void ReturnToLayer(CRoom* room, CInstance* instance, int32_t layer) {
    if (layer == -1 || (instance->flags & INSTANCE_FLAG_ON_LAYER)) return;
    const float depth = instance->depth;
    instance->layer = layer;
    LayerManager_PlaceInstance(room, instance);
    instance->depth = depth;
}

}  // namespace

bool DeserializeInstances(IBuffer* buffer, const int32_t* ids, int32_t idsLength) {
    KV_ASSERT(Thread_IsMain());
    CRoom* room = Room_Current();
    if (!room) return false;
    std::vector<int32_t> list, layers;
    if (ids && idsLength >= 4) {
        const int32_t n = ids[0];
        if (n < 0 || int64_t(n) * 4 + 4 > idsLength) {
            Error_Raise("Instance id list of %d ids in %d bytes (malformed input?).", n, idsLength);
            return false;
        }
        list.assign(ids + 1, ids + 1 + n);
        // A list without the layers makes missing instances again on no layer.
        if (int64_t(n) * 8 + 4 <= idsLength) layers.assign(ids + 1 + n, ids + 1 + 2 * int64_t(n));
        else layers.assign(size_t(n), -1);
    }
    // The live instance of each listed id, by its place in the list. When the
    // room's managed instances are the listed ones in their order (a frame
    // saved from this room) each is found at its place; otherwise through a
    // table of the listed ids, and the managed instances not listed go.
    LentVector<CInstance*> byPlace;
    byPlace->assign(list.size(), nullptr);
    size_t placed = 0;
    bool inOrder = true;
    for (CInstance* i = Room_ActiveInstanceList(); i && inOrder; i = i->next_active) {
        if (!(i->flags & INSTANCE_FLAG_MANAGED)) continue;
        if (placed < list.size() && list[placed] == i->id) (*byPlace)[placed++] = i;
        else inOrder = false;
    }
    std::vector<CInstance*> extra;
    if (!inOrder || placed != list.size()) {
        LentTable<int32_t, CInstance*> kept;  // the listed ids, and the live instances that have them
        for (int32_t id : list) kept->Emplace(id, nullptr);
        for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active) {
            if (!(i->flags & INSTANCE_FLAG_MANAGED)) continue;
            if (CInstance** slot = kept->Find(i->id)) {
                if (!*slot) *slot = i;
            }
            else if (!((i->flags & INSTANCE_FLAG_DESTROY_DEFERRED) && i->destroy_frame <= Run_GetRollbackFrame()))
                extra.push_back(i);
        }
        for (size_t k = 0; k < list.size(); ++k) (*byPlace)[k] = *kept->Find(list[k]);
    }
    // Destroyed after the walk: a destruction changes the list being walked.
    for (CInstance* i : extra)
        if (!(i->flags & INSTANCE_FLAG_DESTROYED)) Instance_DestroyTarget(i, i, i->id, false, true);

    StateDeserializer reader(list);
    StateReader r{buffer};
    const int32_t n = r.Get<int32_t>();
    if (r.failed || !r.CountFits(n, kMinRecordBytes)) {
        Error_Raise("Instance count %d is more than the rollback state holds (malformed input?).", n);
        return false;
    }
    const int32_t internal = g_LastInternalObjectIndex < 0 ? 0 : g_LastInternalObjectIndex;
    auto remake = [&](int32_t id) {
        auto* made = new CInstance(0, 0, id, internal, true);
        room->AddInstance(made);
        made->flags |= INSTANCE_FLAG_CREATED;
        return made;
    };
    if (!list.empty() || n == 0) {
        for (size_t k = 0; k < list.size(); ++k) {
            const int32_t id = list[k];
            CInstance* instance = (*byPlace)[k];
            // The next instance's variable map is asked for (its stamp and
            // count checked) when its record's variables start: fetched now.
            if (k + 1 < list.size() && (*byPlace)[k + 1]) __builtin_prefetch((*byPlace)[k + 1]->varMap);
            if (!instance) {
                // A destroyed instance still waiting to leave the room gives up its id now.
                CInstance* holder = Instance_FindById(id);
                if (holder && (holder->flags & INSTANCE_FLAG_DESTROYED)) {
                    room->RemoveInstance(holder);
                    holder = Instance_FindById(id);
                }
                const int32_t objectIndex = PeekObjectIndex(buffer);
                const bool here = holder && (room->activeInstances.Contains(holder) ||
                                             room->deactivatedInstances.Contains(holder));
                if (holder && here && holder->object_index == objectIndex) {
                    instance = holder;  // the saved instance, out of the walk (deactivated, unmanaged)
                } else if (holder) {
                    const char* name = Object_GetName(holder->object_index);
                    Error_Raise("Instance %d of the rollback state cannot be made again: an instance of object %d (%s) "
                                "holds its id.",
                                id, holder->object_index, name ? name : "<undefined>");
                    return false;
                } else {
                    if (id > g_InstanceIdCounter) g_InstanceIdCounter = id;
                    CInstance* made = remake(id);
                    if (!reader.ReadInstance(buffer, made, true)) return false;
                    ReturnToLayer(room, made, layers[k]);
                    continue;
                }
            }
            if (!reader.ReadInstance(buffer, instance, false)) return false;
            if (instance->layer != -1) {
                CLayer* layer = LayerManager_GetLayerById(room, instance->layer);
                const int32_t holding = LayerManager_GetInstanceLayerId(room, instance->id);
                if (layer && holding != instance->layer) {
                    instance->layer = holding;
                    LayerManager_AddInstance(room, layer, instance, -1);
                }
            }
        }
    } else {
        for (int32_t k = 0; k < n; ++k) {
            CInstance* made = remake(++g_InstanceIdCounter);
            if (!reader.ReadInstance(buffer, made, true)) return false;
        }
    }
    reader.ResolvePendingInstances();
    return true;
}

bool DeserializeStandaloneInstances(IBuffer* buffer, std::vector<CInstance*>* out) {
    KV_ASSERT(Thread_IsMain());
    StateDeserializer reader({});
    reader.KeepOutOfObjectLists();
    StateReader r{buffer};
    const int32_t n = r.Get<int32_t>();
    if (r.failed || !r.CountFits(n, kMinRecordBytes)) {
        Error_Raise("Instance count %d is more than the rollback state holds (malformed input?).", n);
        return false;
    }
    const int32_t internal = g_LastInternalObjectIndex < 0 ? 0 : g_LastInternalObjectIndex;
    for (int32_t k = 0; k < n; ++k) {
        auto* instance = new CInstance(0, 0, 0, internal, false);
        out->push_back(instance);
        if (!reader.ReadInstance(buffer, instance, true)) return false;
    }
    // Names of instances absent from the live room stay without an object.
    return true;
}

}  // namespace Rollback
