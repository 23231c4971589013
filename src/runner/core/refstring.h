// Reference-counted strings: immutable zero-terminated UTF-8 text behind a
// 16-byte record that string values point to.
//
// - The record dies with its last reference. Increments are lock-free atomic
//   adds on the thread that runs KVL code; decrements take "MemoryManagerMutex"
//   so that exactly one releasing thread deletes the record.
// - Length is the byte length without the terminator; bit 31 set marks text the
//   record does not own (script literals), which is never freed.
// - A record with null text reads as the empty string everywhere.
#pragma once
#include <atomic>
#include <cstdint>

#include "runner/core/value.h"

constexpr uint32_t REFSTRING_NOT_OWNED = 0x80000000u;
// The longest text a record can hold (bit 31 of the length is the ownership mark).
constexpr uint32_t REFSTRING_MAX_LENGTH = 0x7FFFFFFEu;

struct RefString {
    const char* text;
    int32_t refCount;
    uint32_t length;  // bit 31: text not owned
};
static_assert(sizeof(RefString) == 16, "RefString is 16 bytes");

inline uint32_t RefString_Length(const RefString* s) { return s->length & ~REFSTRING_NOT_OWNED; }
inline bool RefString_OwnsText(const RefString* s) { return (s->length & REFSTRING_NOT_OWNED) == 0; }
inline const char* RefString_Text(const RefString* s) { return s && s->text ? s->text : ""; }
inline void RefString_AddRef(RefString* s) { std::atomic_ref<int32_t>(s->refCount).fetch_add(1, std::memory_order_relaxed); }
inline int32_t RefString_GetRefCount(const RefString* s) {
    return std::atomic_ref<int32_t>(const_cast<RefString*>(s)->refCount).load(std::memory_order_relaxed);
}

// Drops one reference; the last one frees owned text and deletes the record.
void RefString_Release(RefString* s);
// Deleting destructor of a record whose last reference is gone and whose text
// was already released: the reference drop frees nothing, and the record itself
// is deleted when bit 0 of del is set.
void RefString_DeletingRelease(RefString* s, uint32_t del);

// A record over text that stays in constant data; the value becomes a string
// (its old contents are not released: literals are made into fresh values).
RefString* String_FromLiteral(RValue* value, const char* text);
// Releases the value's old contents and makes it a string holding a copy.
void RValue_SetStringCopy(RValue* value, const char* text);
// The same for a value that holds nothing yet.
void RValue_NewStringRef(RValue* value, const char* text);
// value (a string, or a string without a record) becomes a new string of its
// text followed by right's text (right: a string value; no record reads as
// empty); the old record is released afterwards, so right may be value. A
// result too long for a record raises an error and leaves value unchanged.
void RValue_AppendString(RValue* value, const RValue* right);

// Text of a string value: the empty text for a null record or null text.
inline const char* RValue_StringText(const RValue* v) { return RefString_Text(v->str); }
// The text of a value when it is a string holding a record, else "".
inline const char* RValue_TextOrEmpty(const RValue* v) {
    return RValue_GetKind(v) == KIND_STRING && v->str && v->str->text ? v->str->text : "";
}

// Fill a record that holds nothing (its old contents are not released), with
// one reference: a copy of text ({null, 1, 0} for none), or a new owned buffer
// of n bytes and a terminator (byte n is 0, the rest is the caller's to write).
// A text longer than a record can hold raises an error and leaves it empty.
void RefString_NewCopy(RefString* record, const char* text);
void RefString_NewBuffer(RefString* record, uint32_t n);
// Releases the value's old contents and makes it a string of the record, with
// a reference of its own.
void RValue_SetStringRecord(RValue* value, RefString* record);

// Growable text; the data is a memory-manager block kept zero-terminated by its users.
struct StringBuilder {
    StringBuilder() = default;
    ~StringBuilder();
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;
    void AppendInt(int32_t n);
    char* data = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0;
};
// Makes room for n more bytes plus the terminator; returns data + length.
char* ByteBuffer_Reserve(StringBuilder* builder, uint32_t n);

// On entry `value` holds the repeat count; on return the text of `text`
// repeated that many times (the empty string for a count of 0 or less).
void String_Repeat(RValue* value, const RValue* text);
