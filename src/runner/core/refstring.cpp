// Reference-counted strings and the text builder.
#include "runner/core/refstring.h"

#include <cstring>

#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/base/memory_mutex.h"
#include "runner/core/value_convert.h"

namespace {

RefString* NewRecord(const char* text, uint32_t lengthWord) {
    RefString* s = new RefString{};
    s->text = text;
    s->refCount = 1;
    s->length = lengthWord;
    return s;
}

RefString* NewOwnedRecord(const char* text) {
    RefString* s = new RefString{};
    RefString_NewCopy(s, text);
    return s;
}

}  // namespace

void RefString_NewCopy(RefString* record, const char* text) {
    record->text = nullptr;
    record->refCount = 1;
    record->length = 0;
    if (!text) return;
    const size_t n = std::strlen(text);
    if (n > REFSTRING_MAX_LENGTH) {
        Error_Raise("string of %zu bytes is too long", n);
        return;
    }
    char* copy = static_cast<char*>(KV_ALLOC(n + 1, false));
    std::memcpy(copy, text, n + 1);
    record->text = copy;
    record->length = static_cast<uint32_t>(n);
}

void RefString_NewBuffer(RefString* record, uint32_t n) {
    record->text = nullptr;
    record->refCount = 1;
    record->length = 0;
    if (n > REFSTRING_MAX_LENGTH) {
        Error_Raise("string of %u bytes is too long", n);
        return;
    }
    char* buffer = static_cast<char*>(KV_ALLOC(uint64_t(n) + 1, false));
    buffer[n] = '\0';
    record->text = buffer;
    record->length = n;
}

void RValue_SetStringRecord(RValue* value, RefString* record) {
    // The reference first: the record may be the one the value holds.
    if (record) RefString_AddRef(record);
    RValue_Release(value);
    value->str = record;
    value->flags = 0;
    value->kind = KIND_STRING;
}

void RefString_Release(RefString* s) {
    if (!s) return;
    MemoryManagerMutex_Lock();
    if (std::atomic_ref<int32_t>(s->refCount).fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (RefString_OwnsText(s) && s->text) KV_FREE(const_cast<char*>(s->text));
        s->text = nullptr;
        s->length = 0;
        delete s;
    }
    MemoryManagerMutex_Unlock();
}

void RefString_DeletingRelease(RefString* s, uint32_t del) {
    if (!s) return;
    MemoryManagerMutex_Lock();
    std::atomic_ref<int32_t>(s->refCount).fetch_sub(1, std::memory_order_acq_rel);
    if (RefString_OwnsText(s) && s->text) KV_FREE(const_cast<char*>(s->text));
    s->text = nullptr;
    s->length = 0;
    MemoryManagerMutex_Unlock();
    if (del & 1) delete s;
}

RefString* String_FromLiteral(RValue* value, const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    RefString* s = NewRecord(text, text ? static_cast<uint32_t>(n) | REFSTRING_NOT_OWNED : 0);
    value->str = s;
    value->kind = KIND_STRING;
    return s;
}

void RValue_SetStringCopy(RValue* value, const char* text) {
    // Copy first: the text may belong to the value being replaced.
    RefString* s = NewOwnedRecord(text);
    RValue_Release(value);
    value->str = s;
    value->kind = KIND_STRING;
}

void RValue_NewStringRef(RValue* value, const char* text) {
    value->str = NewOwnedRecord(text);
    value->kind = KIND_STRING;
}

void RValue_AppendString(RValue* value, const RValue* right) {
    const RefString* left = value->str;
    const RefString* tail = right->str;
    const uint32_t leftLength = left && left->text ? RefString_Length(left) : 0;
    const uint32_t tailLength = tail && tail->text ? RefString_Length(tail) : 0;
    const uint64_t total = uint64_t(leftLength) + tailLength;
    if (total > REFSTRING_MAX_LENGTH) {
        Error_Raise("string of %llu bytes is too long", static_cast<unsigned long long>(total));
        return;
    }
    char* text = static_cast<char*>(KV_ALLOC(total + 1, false));
    if (leftLength) std::memcpy(text, left->text, leftLength);
    if (tailLength) std::memcpy(text + leftLength, tail->text, tailLength);
    text[total] = '\0';
    RefString* old = value->str;
    value->str = NewRecord(text, static_cast<uint32_t>(total));
    value->kind = KIND_STRING;
    RefString_Release(old);
}

// ---- text builder ---------------------------------------------------------------

StringBuilder::~StringBuilder() {
    if (data) KV_FREE(data);
}

char* ByteBuffer_Reserve(StringBuilder* b, uint32_t n) {
    const uint64_t cap = b->capacity;
    const uint64_t used = b->length;
    if (static_cast<int64_t>(cap) - static_cast<int64_t>(used) - 1 < static_cast<int64_t>(n)) {
        uint64_t grown = (cap ? cap : n) * 3 / 2;
        if (grown < (n + used) * 3 / 2) grown = (n + used) * 3 / 2;
        // Small requests would round down below what they asked for.
        if (grown < used + n + 1) grown = used + n + 1;
        if (grown > 0xFFFFFFFFu) {
            Error_Raise("text of %llu bytes is too long", static_cast<unsigned long long>(used + n));
            return nullptr;
        }
        char* block = static_cast<char*>(KV_ALLOC(grown, false));
        if (b->data) {
            std::memcpy(block, b->data, cap);
            KV_FREE(b->data);
        }
        b->data = block;
        b->capacity = static_cast<uint32_t>(grown);
    }
    return b->data + b->length;
}

void StringBuilder::AppendInt(int32_t n) {
    char scratch[256];
    // Base 10 by hand: the magnitude of INT32_MIN does not fit an int32.
    char* end = scratch + sizeof scratch;
    char* p = end;
    *--p = '\0';
    uint32_t mag = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    do {
        *--p = static_cast<char>('0' + mag % 10);
        mag /= 10;
    } while (mag);
    if (n < 0) *--p = '-';
    const uint32_t len = static_cast<uint32_t>(end - p - 1);
    char* at = ByteBuffer_Reserve(this, len + 1);
    if (!at) return;
    std::memcpy(at, p, len + 1);
    length += len;
}

// ---- repetition -------------------------------------------------------------------

void String_Repeat(RValue* value, const RValue* text) {
    const char* src = "";
    uint32_t len = 0;
    if (RValue_GetKind(text) == KIND_STRING && text->str) {
        src = RefString_Text(text->str);
        len = RefString_Length(text->str);
    }
    const int32_t count = RValue_ToInt32(value);
    // The result is made before the count value is released: text may alias value.
    RefString* result;
    if (count <= 0 || len == 0) {
        result = NewOwnedRecord("");
    } else if (static_cast<uint64_t>(len) * static_cast<uint64_t>(count) > REFSTRING_MAX_LENGTH) {
        Error_Raise("string repeated %d times is too long", count);
        result = NewOwnedRecord("");
    } else {
        const uint64_t total = static_cast<uint64_t>(len) * static_cast<uint64_t>(count);
        char* block = static_cast<char*>(KV_ALLOC(total + 1, false));
        for (int32_t i = 0; i < count; ++i) std::memcpy(block + static_cast<uint64_t>(i) * len, src, len);
        block[total] = '\0';
        result = NewRecord(block, static_cast<uint32_t>(total));
    }
    RValue_Release(value);
    value->str = result;
    value->kind = KIND_STRING;
}
