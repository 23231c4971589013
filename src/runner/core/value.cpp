// RValue lifecycle, kind names, hashes and the binary form.
#include "runner/core/value.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/time/timing.h"
#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/base/support.h"
#include "runner/core/array.h"
#include "runner/core/buffer.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/refstring.h"

namespace {

uint32_t g_referenceStamp = 0;

uint32_t StringHash(const RValue* v) {
    if (!v->str) return 0;
    if (!v->str->text) return 0xFFFFFFFFu;
    return Crc32_String(v->str->text);
}

// The generation of what an array, struct or accessor value refers to.
ZZObjectBase* CollectedHolder(uint32_t kind, const RValue& v) {
    if (kind == KIND_ARRAY) return v.arr ? v.arr->holder : nullptr;
    return v.obj;
}

void AssignCore(RValue* target, const RValue* source) {
    RValue incoming = *source;
    // The new reference is taken before the old one is dropped, so that
    // releasing the target can never free what the source refers to (the
    // source may be the target itself, or live inside what the target holds).
    if (RValue_IsCounted(&incoming)) RValue_AddRef(&incoming, source);
    const RValue old = *target;
    const uint32_t oldKind = RValue_GetKind(&old);
    if (RValue_IsCountedKind(old.kind)) RValue_Free(target);
    if (!RValue_IsCounted(&incoming) && RValue_GetKind(&incoming) == KIND_UNDEFINED &&
        ((RVALUE_COLLECTED_MASK >> (oldKind & 31)) & 1) && oldKind != KIND_UNSET)
        GC_TrackMaxGeneration(CollectedHolder(oldKind, old));
    target->i64 = incoming.i64;
    target->flags = incoming.flags;
    target->kind = incoming.kind;
}

}  // namespace

// ---- lifecycle -----------------------------------------------------------------

void RValue_AddRef(RValue* target, const RValue* source) {
    switch (RValue_GetKind(source)) {
    case KIND_STRING:
        target->str = source->str;
        if (target->str) RefString_AddRef(target->str);
        break;
    case KIND_ARRAY: {
        ArrayRecord* a = source->arr;
        target->arr = a;
        if (!a) break;
        if (g_CopyOnWrite) {
            ++a->refCount;
            if (!a->owner) a->owner = g_CurrentArrayOwner;
        }
        GC_WriteBarrier(GCContextStack_Top(), a->holder);
        break;
    }
    case KIND_OBJECT:
        target->obj = source->obj;
        if (target->obj) GC_WriteBarrier(GCContextStack_Top(), target->obj);
        break;
    default:
        target->i64 = source->i64;
        break;
    }
}

RValue* RValue_AssignSlow(RValue* target, const RValue* source) {
    if (target != source) AssignCore(target, source);
    return target;
}

void RValue_CopyAssign(RValue* target, const RValue* source) { AssignCore(target, source); }

void RValue_Free(RValue* v) {
    switch (RValue_GetKind(v)) {
    case KIND_STRING:
        RefString_Release(v->str);
        v->str = nullptr;
        break;
    case KIND_ARRAY:
        if (g_CopyOnWrite && v->arr) {
            --v->arr->refCount;
            if (!v->arr->owner) v->arr->owner = g_CurrentArrayOwner;
        }
        break;
    case KIND_PTR:
        if (RValue_IsOwnedPtr(v) && v->ptr) {
            CInstanceBase* owned = static_cast<CInstanceBase*>(v->ptr);
            v->ptr = nullptr;
            delete owned;
        }
        break;
    default:
        break;  // objects belong to the collector
    }
}

// ---- names and hashes ------------------------------------------------------------

const char* RValue_KindName(const RValue* v) {
    switch (RValue_GetKind(v)) {
    case KIND_REAL: return "number";
    case KIND_STRING: return "string";
    case KIND_ARRAY: return "array";
    case KIND_PTR: return "ptr";
    case KIND_VEC3: return "vec3";
    case KIND_UNDEFINED: return "undefined";
    case KIND_OBJECT: return v->obj && v->obj->objectKind == OBJECT_KIND_METHOD ? "method" : "struct";
    case KIND_INT32: return "int32";
    case KIND_VEC4: return "vec4";
    case KIND_VEC44: return "vec44";
    case KIND_INT64: return "int64";
    case KIND_ACCESSOR: return "accessor";
    case KIND_NULL: return "null";
    case KIND_BOOL: return "bool";
    case KIND_ITERATOR: return "iterator";
    case KIND_REF: return "ref";
    default: return "unknown";
    }
}

uint64_t RValue_ToHash(const RValue* v) {
    switch (RValue_GetKind(v)) {
    case KIND_STRING: return StringHash(v);
    case KIND_UNDEFINED: return 1;
    case KIND_INT32: return static_cast<uint64_t>(static_cast<int64_t>(v->i32));
    case KIND_UNSET:
        Error_Raise("HASH argument is unset");
        return 0;
    default: return static_cast<uint64_t>(v->i64);
    }
}

uint32_t RValue_ToHash32(const RValue* v) {
    switch (RValue_GetKind(v)) {
    case KIND_REAL: {
        const double x = v->real;
        return static_cast<uint32_t>(x > -2147483649.0 && x < 2147483648.0 ? static_cast<int32_t>(x) : INT32_MIN);
    }
    case KIND_STRING: return StringHash(v);
    case KIND_ARRAY: return v->arr ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v->arr->elements)) : 0;
    case KIND_UNDEFINED: return 1;
    case KIND_UNSET:
        Error_Raise("HASH argument is unset");
        return 0;
    default: return static_cast<uint32_t>(v->i64);
    }
}

// ---- reference stamp -------------------------------------------------------------

void RValue_InitReferenceStamp() {
    if (g_referenceStamp == 0) g_referenceStamp = static_cast<uint32_t>(Timing_GetMicros()) | RVALUE_STAMP_BIT;
}

uint32_t RValue_GetReferenceStamp() { return g_referenceStamp; }

// ---- binary form -----------------------------------------------------------------

namespace {

template <class T>
bool Put(IBuffer* b, T x) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &x, sizeof(T));  // little-endian host
    return b->WriteValueBytes(bytes, sizeof(T)) == BUFFER_OK;
}

bool WriteValue(const RValue* v, IBuffer* b, std::vector<const ArrayRecord*>& path) {
    const uint32_t kind = RValue_GetKind(v);
    if (kind == KIND_ARRAY && v->arr) {
        // An array inside itself cannot be written out; neither can a chain
        // deeper than a reader accepts. Such an element is written as undefined.
        bool cyclic = path.size() >= size_t(kValueMaxNesting);
        for (const ArrayRecord* a : path) cyclic = cyclic || a == v->arr;
        if (cyclic) return Put<uint32_t>(b, KIND_UNDEFINED);
    }
    if (!Put<uint32_t>(b, v->kind)) return false;
    switch (kind) {
    case KIND_REAL:
    case KIND_BOOL:
        return Put<double>(b, v->real);
    case KIND_STRING: {
        const char* text = RefString_Text(v->str);
        return b->WriteValueBytes(text, static_cast<uint32_t>(std::strlen(text)) + 1) == BUFFER_OK;
    }
    case KIND_ARRAY: {
        const ArrayRecord* a = v->arr;
        const int32_t n = a ? a->length : 0;
        if (!Put<int32_t>(b, n)) return false;
        if (!n) return true;
        path.push_back(a);
        bool ok = true;
        for (int32_t i = 0; ok && i < n; ++i) ok = WriteValue(&a->elements[i], b, path);
        path.pop_back();
        return ok;
    }
    case KIND_PTR:
    case KIND_INT64:
    case KIND_REF:
        return Put<uint64_t>(b, static_cast<uint64_t>(v->i64));
    case KIND_INT32:
        return Put<int32_t>(b, v->i32);
    default:
        return true;
    }
}

bool IsKnownKind(uint32_t kind) { return kind <= KIND_REF || kind == KIND_UNSET; }

class ValueReader {
public:
    explicit ValueReader(IBuffer* b) : buffer_(b) {
        // Everything a value can use: the rest of the buffer, or one full turn
        // of a wrap buffer (reading one never runs out of bytes on its own).
        budget_ = b->type == BUFFER_WRAP ? b->size : (b->position < b->size ? b->size - b->position : 0);
    }

    // Reads one value into out (fresh storage); on failure out holds nothing
    // that needs releasing and error() says why.
    bool Read(RValue* out, int depth) {
        out->i64 = 0;
        out->kind = KIND_UNDEFINED;
        uint32_t kindWord;
        if (!Take(&kindWord, 4)) return false;
        const uint32_t kind = kindWord & KIND_MASK;
        if (!IsKnownKind(kind)) return Fail("unknown kind %u", kindWord);
        switch (kind) {
        case KIND_REAL:
        case KIND_BOOL: {
            double d;
            if (!Take(&d, 8)) return false;
            out->real = d;
            out->kind = kindWord;
            return true;
        }
        case KIND_STRING:
            return ReadString(out, kindWord);
        case KIND_ARRAY:
            return ReadArray(out, kindWord, depth);
        case KIND_PTR: {
            // A saved address means nothing in this process: the bits come
            // back as an int64, which no code follows as a pointer.
            uint64_t u;
            if (!Take(&u, 8)) return false;
            out->i64 = static_cast<int64_t>(u);
            out->kind = KIND_INT64;
            return true;
        }
        case KIND_INT64:
        case KIND_REF: {
            uint64_t u;
            if (!Take(&u, 8)) return false;
            out->i64 = static_cast<int64_t>(u);
            out->kind = kindWord;
            return true;
        }
        case KIND_INT32: {
            int32_t n;
            if (!Take(&n, 4)) return false;
            out->i32 = n;
            out->kind = kindWord;
            return true;
        }
        default:
            out->kind = kindWord;  // the kind alone; struct and accessor values read back null
            return true;
        }
    }

    const char* error() const { return error_; }
    uint32_t errorOffset() const { return errorOffset_; }

private:
    bool Take(void* out, uint32_t n) {
        if (budget_ < n || buffer_->ReadValueBytes(out, n) != BUFFER_OK) return Fail("the buffer ends inside the value");
        budget_ -= n;
        return true;
    }

    bool ReadString(RValue* out, uint32_t kindWord) {
        if (!buffer_->AlignPosition()) return Fail("the buffer ends inside the value");
        // The text runs to its zero byte, which must lie inside the buffer
        // (text never continues across the end of a wrap buffer).
        const uint32_t start = buffer_->position;
        const uint32_t limit = buffer_->size;
        if (start >= limit) return Fail("the buffer ends inside the value");
        const void* zero = std::memchr(buffer_->data + start, 0, limit - start);
        if (!zero) return Fail("string without its terminating zero");
        const uint32_t length = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - (buffer_->data + start));
        if (budget_ < uint64_t(length) + 1) return Fail("the buffer ends inside the value");
        RValue_NewStringRef(out, reinterpret_cast<const char*>(buffer_->data + start));
        out->kind = kindWord;
        budget_ -= length + 1;
        buffer_->position = start + length + 1;
        if (buffer_->type == BUFFER_WRAP && buffer_->position >= buffer_->size) buffer_->AlignPosition();
        return true;
    }

    bool ReadArray(RValue* out, uint32_t kindWord, int depth) {
        if (depth >= kValueMaxNesting) return Fail("arrays nested more than %d deep", kValueMaxNesting);
        int32_t count;
        if (!Take(&count, 4)) return false;
        if (count < 0) return Fail("negative array count %d", count);
        // Every element takes at least its 4-byte kind word.
        if (uint64_t(count) * 4 > budget_) return Fail("array count %d exceeds what the buffer holds", count);
        ArrayRecord* a = Array_New();
        if (count) {
            a->elements = static_cast<RValue*>(KV_ALLOC(uint64_t(count) * sizeof(RValue), true));
            a->length = a->capacity = count;
        }
        for (int32_t i = 0; i < count; ++i) {
            if (!Read(&a->elements[i], depth + 1)) {
                ArrayRecord_Release(a);
                return false;
            }
        }
        out->arr = a;
        out->kind = kindWord;
        return true;
    }

    template <class... Args>
    bool Fail(const char* format, Args... args) {
        if (!error_[0]) {
            if constexpr (sizeof...(args) == 0) std::snprintf(error_, sizeof error_, "%s", format);
            else std::snprintf(error_, sizeof error_, format, args...);
            errorOffset_ = buffer_->position;
        }
        return false;
    }

    IBuffer* buffer_;
    uint64_t budget_;
    char error_[128] = {};
    uint32_t errorOffset_ = 0;
};

}  // namespace

bool RValue_WriteToBuffer(const RValue* v, IBuffer* buffer) {
    std::vector<const ArrayRecord*> path;
    return WriteValue(v, buffer, path);
}

bool RValue_ReadFromBuffer(RValue* target, IBuffer* buffer) {
    ValueReader reader(buffer);
    RValue value;
    const bool ok = reader.Read(&value, 0);
    RValue_Release(target);
    target->i64 = value.i64;
    target->kind = value.kind;  // undefined after a failure; the flags word is left as it was
    if (!ok) Error_Raise("Unable to read value from buffer at offset %d: %s", int32_t(reader.errorOffset()), reader.error());
    return ok;
}
