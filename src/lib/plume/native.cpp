#include "lib/plume/native.h"

#include <cstring>

#include "lib/plume/refs.h"
#include "runner/code/builtins.h"
#include "runner/code/compiled_runtime.h"
#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/io/buffer_table.h"
#include "runner/world/struct_functions.h"

namespace plume {

void FailOutside() { throw Failure{"Attempting to read from outside the buffer, returning 0"}; }

void FailDepth(uint32_t position) {
    throw Failure{"Plume:\nData nested deeper than " + std::to_string(kMaxDepth) +
                  " levels (position = " + std::to_string(position) + ")\n "};
}

void NewArray(RValue* out) { RValue_NewArrayLiteral(nullptr, *out, 0, nullptr); }

void Append(RValue* array, const RValue* value) { RValue_ArrayPush(array, value); }

void NewStruct(RValue* out) { RValue_NewStruct(out); }

void SetMember(RValue* target, const RValue* key, const RValue* value) {
    Variable_StructSet(nullptr, nullptr, target, key, value);
}

void SetNamed(RValue* target, const char* name, const RValue* value) {
    Held key;
    NewString(key.get(), name, std::strlen(name));
    SetMember(target, key.get(), value);
}

void NewString(RValue* out, const char* bytes, size_t n) {
    if (const void* zero = n ? std::memchr(bytes, 0, n) : nullptr) n = static_cast<const char*>(zero) - bytes;
    if (n > REFSTRING_MAX_LENGTH) throw Failure{"Plume:\nA text of " + std::to_string(n) + " bytes is too long\n "};
    auto* record = new RefString{};
    RefString_NewBuffer(record, static_cast<uint32_t>(n));
    if (n) std::memcpy(const_cast<char*>(record->text), bytes, n);
    RValue_Release(out);
    out->str = record;
    out->flags = 0;
    out->kind = KIND_STRING;
}

void SetInt32(RValue* out, int32_t v) {
    RValue_Release(out);
    out->i64 = 0;
    out->i32 = v;
    out->flags = 0;
    out->kind = KIND_INT32;
}

void SetInt64(RValue* out, int64_t v) {
    RValue_Release(out);
    out->i64 = v;
    out->flags = 0;
    out->kind = KIND_INT64;
}

void SetReal(RValue* out, double v) {
    RValue_Release(out);
    out->real = v;
    out->flags = 0;
    out->kind = KIND_REAL;
}

void SetBool(RValue* out, bool v) {
    RValue_Release(out);
    out->real = v ? 1.0 : 0.0;
    out->flags = 0;
    out->kind = KIND_BOOL;
}

void DebugMessage(const char* text) {
    Held line, result;
    NewString(line.get(), text, std::strlen(text));
    RValue* args[1] = {line.get()};
    Function_CallByIndex(nullptr, nullptr, *result.get(), 1, b_show_debug_message.index, args);
}

void Warn(const char* function, const char* text) {
    std::string line(function);
    line.append("(): Warning! ").append(text);
    DebugMessage(line.c_str());
}

void Cursor::Read(int32_t dataType, RValue* out) {
    RValue_Release(out);
    if (b_->Read(dataType, out) == BUFFER_OK) return;
    // buffer_read: past the end it raises, an unknown type gives the number 0.
    const bool outside = RValue_GetKind(out) == KIND_REAL && out->real == BUFFER_READ_MARKER;
    SetReal(out, 0);
    if (outside) FailOutside();
}

uint8_t Cursor::U8() {
    // The common case inline: alignment 1, a buffer that does not wrap.
    if (b_->alignment == 1 && b_->type != BUFFER_WRAP) {
        if (b_->position >= b_->size) FailOutside();
        return b_->data[b_->position++];
    }
    uint8_t v;
    Bytes(&v, 1);
    return v;
}

void Cursor::Bytes(void* out, uint32_t n) {
    if (b_->ReadValueBytes(out, n) != BUFFER_OK) FailOutside();
}

void Cursor::Need(uint64_t count, uint64_t each) const {
    if (count == 0) return;
    const uint64_t left = Left();
    if (each == 0) each = 1;
    if (count > left / each) FailOutside();
}

IBuffer* BufferOf(const kvl::Value& id) {
    IBuffer* b = Buffer_Get(id.AsInt());
    if (!b) FailOutside();
    return b;
}

}  // namespace plume
