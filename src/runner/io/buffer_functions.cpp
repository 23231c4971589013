#include "runner/io/buffer_functions.h"

#include <algorithm>

#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/buffer.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/data/command_line.h"
#include "runner/io/buffer_table.h"

namespace {

// The buffer an argument names: a number or a buffer reference inside the
// table whose slot is live. Null after raising.
IBuffer* BufferArg(const RValue* args, int32_t index) {
    const int32_t id = ZZGRef(args, index, REFTYPE_BUFFER, Buffer_GetCapacity(), nullptr, false, false);
    if (id < 0) return nullptr;
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) Error_Raise("Illegal Buffer Index %d", id);
    return buffer;
}

// The kinds the existence and type queries look at; anything else names no buffer.
bool MayNameBuffer(const RValue* v) {
    switch (RValue_GetKind(v)) {
        case KIND_REAL:
        case KIND_STRING:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_BOOL:
        case KIND_REF: return true;
        default: return false;
    }
}

void F_BufferCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, -1);
    int64_t size = 0;
    const bool sized = ZZGSize(args, 0, 0, BUFFER_MAX_SIZE, &size);
    const int32_t type = ZZGI32(args, 1);
    const int32_t alignment = ZZGI32(args, 2);
    if (!sized) {
        Error_Raise("buffer_create: Illegal size %s", ZZGNumberText(args, 0));
        return;
    }
    if (alignment < 1 || alignment > 1024) {
        Error_Raise("buffer_create: Illegal alignment size %d", alignment);
        return;
    }
    const int32_t id = Buffer_Create(int32_t(size), type, alignment);
    if (id >= 0) RValue_InitRef(&result, REFTYPE_BUFFER, id);
}

void F_BufferDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = ZZGRef(args, 0, REFTYPE_BUFFER, Buffer_GetCapacity(), nullptr, false, false);
    if (id < 0) return;
    // The error is raised after the table lock is released.
    if (const int32_t users = Buffer_DeleteUnlessInUse(id); users > 0)
        Error_Raise("Cannot delete buffer, it's in use by %d others", users);
}

void F_BufferWrite(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, -1);
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return;
    if (RValue_GetKind(&args[2]) == KIND_UNDEFINED) {
        Error_Raise("%s: argument 3 incorrect type (%s) expecting a Number (ZZGR)", "buffer_write",
                    RValue_KindName(&args[2]));
        return;
    }
    Builtin_SetReal(result, buffer->Write(ZZGI32(args, 1), args, 2));
}

void F_BufferRead(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, 0);
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return;
    const int32_t code = buffer->Read(ZZGI32(args, 1), &result);
    if (code >= 0) return;
    const bool outside = RValue_GetKind(&result) == KIND_REAL && result.real == BUFFER_READ_MARKER;
    Builtin_SetReal(result, 0);
    if (outside) Error_Raise("Attempting to read from outside the buffer, returning 0");
}

void F_BufferPoke(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return;
    buffer->Poke(ZZGI32(args, 1), ZZGI32(args, 2), args, 3);
}

void F_BufferPeek(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return;
    buffer->Peek(ZZGI32(args, 1), ZZGI32(args, 2), &result);
}

void F_BufferSeek(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, -1);
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return;
    const int32_t base = ZZGI32(args, 1);
    const int32_t offset = ZZGI32(args, 2);
    Builtin_SetReal(result, buffer->Seek(base, offset));
}

void F_BufferExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetBool(result, false);
    if (!MayNameBuffer(&args[0])) return;
    const int64_t index = ZZGRefIndex(args, 0, REFTYPE_BUFFER, true);
    Builtin_SetBool(result, Buffer_Get(RefValue_Index(index)) != nullptr);
}

// buffer_get_type and buffer_get_alignment: -1 for a free slot, without a message.
template <int32_t IBuffer::*Field>
void F_BufferQuery(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, -1);
    if (!MayNameBuffer(&args[0])) return;
    const int32_t id = ZZGRef(args, 0, REFTYPE_BUFFER, Buffer_GetCapacity(), nullptr, false, false);
    if (id < 0) return;
    if (IBuffer* buffer = Buffer_Get(id)) Builtin_SetReal(result, buffer->*Field);
}

template <uint32_t IBuffer::*Field>
void F_BufferMeasure(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, -1);
    if (IBuffer* buffer = BufferArg(args, 0)) Builtin_SetReal(result, buffer->*Field);
}

void F_BufferResize(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return;
    // A size outside 0 .. the largest buffer leaves it as it was, as a
    // negative one does; none wraps into another.
    int64_t size = 0;
    if (ZZGSize(args, 1, 0, BUFFER_MAX_SIZE, &size)) buffer->Resize(size);
}

void F_BufferSizeof(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, Buffer_SizeOfType(ZZGI32(args, 0)));
}

// Valid until the buffer is resized, grown or deleted.
void F_BufferGetAddress(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return;
    RValue_Release(&result);
    result.ptr = buffer->data;
    result.flags = 0;
    result.kind = KIND_PTR;
}

// The used size is raised to the value, never lowered.
void F_BufferSetUsedSize(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return;
    int64_t size = 0;
    if (!ZZGSize(args, 1, 0, BUFFER_MAX_SIZE, &size)) {
        Error_Raise("Illegal size passed to buffer_set_used_size %s", ZZGNumberText(args, 1));
        return;
    }
    buffer->usedSize = std::min(std::max(buffer->usedSize, uint32_t(size)), buffer->size);
}

struct BufferBuiltin {
    const char* name;
    BuiltinFunction function;
    int32_t argCount;
};

// In registration order, which fixes their ids.
constexpr BufferBuiltin kBuiltins[] = {
    {"buffer_create", F_BufferCreate, 3},
    {"buffer_delete", F_BufferDelete, 1},
    {"buffer_write", F_BufferWrite, 3},
    {"buffer_read", F_BufferRead, 2},
    {"buffer_poke", F_BufferPoke, 4},
    {"buffer_peek", F_BufferPeek, 3},
    {"buffer_seek", F_BufferSeek, 3},
    {"buffer_exists", F_BufferExists, 1},
    {"buffer_get_type", F_BufferQuery<&IBuffer::type>, 1},
    {"buffer_get_alignment", F_BufferQuery<&IBuffer::alignment>, 1},
    {"buffer_get_size", F_BufferMeasure<&IBuffer::size>, 1},
    {"buffer_tell", F_BufferMeasure<&IBuffer::position>, 1},
    {"buffer_resize", F_BufferResize, 2},
    {"buffer_sizeof", F_BufferSizeof, 1},
    {"buffer_get_address", F_BufferGetAddress, 1},
    {"buffer_get_used_size", F_BufferMeasure<&IBuffer::usedSize>, 1},
    {"buffer_set_used_size", F_BufferSetUsedSize, 2},
};

}  // namespace

void Buffer_InstallValueReaders() {
    BufferValueReaders readers{};
    readers.i32 = ZZGI32;
    readers.u32 = ZZGU32;
    readers.f = ZZGF;
    readers.r = ZZGR;
    readers.b = ZZGB;
    readers.s = ZZGS;
    Buffer_SetValueReaders(readers);
}

void BufferFunctions_Register() {
    Buffer_InitTableLock();
    g_BufferZeroOnFree = g_RunSettings.wallpaper;
    for (const BufferBuiltin& b : kBuiltins) Function_Add(b.name, b.function, b.argCount, 0);
}
