#include "runner/io/buffer_functions.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/base/support.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/buffer.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/data/command_line.h"
#include "runner/io/buffer_async.h"
#include "runner/io/buffer_bulk.h"
#include "runner/io/buffer_table.h"
#include "runner/io/file_functions.h"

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
    // Something else reads or writes its memory (a sound plays from it, a
    // load writes into it): moving the memory would leave that behind.
    if (buffer->refCount > 0) {
        SystemConsole.Output("buffer_resize: buffer %d is in use and keeps its size\n", ZZGI32(args, 0));
        return;
    }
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

// ---- bulk operations --------------------------------------------------------------

BufferGraphicsServices g_graphics{};

void SetBufferRef(RValue& result, int32_t id) {
    RValue_Release(&result);
    RValue_InitRef(&result, REFTYPE_BUFFER, id);
}

void SetText(RValue& result, const std::string& text) { RValue_SetStringCopy(&result, text.c_str()); }

void F_BufferSave(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, 0);
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return;
    if (const char* name = FileFunctions_NameArg(args, 1)) Buffer_Save(buffer, name, 0, -1);
}

void F_BufferSaveExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return;
    const char* name = FileFunctions_NameArg(args, 1);
    const int32_t offset = ZZGI32(args, 2);
    const int32_t size = ZZGI32(args, 3);
    if (name) Buffer_Save(buffer, name, offset, size);
}

void F_BufferLoad(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, -1);
    const char* name = FileFunctions_NameArg(args, 0);
    const int32_t id = name ? Buffer_LoadNew(name) : -1;
    if (id < 0) {
        SystemConsole.Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name ? name : ZZGS(args, 0));
        return;
    }
    SetBufferRef(result, id);
}

void F_BufferLoadExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return;
    const char* name = FileFunctions_NameArg(args, 1);
    const int32_t offset = ZZGI32(args, 2);
    if (name) Buffer_Load(buffer, name, 0, -1, offset);
}

void F_BufferLoadPartial(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return;
    const char* name = FileFunctions_NameArg(args, 1);
    const int32_t fileOffset = ZZGI32(args, 2);
    const int32_t length = ZZGI32(args, 3);
    const int32_t bufferOffset = ZZGI32(args, 4);
    if (name) Buffer_Load(buffer, name, fileOffset, length, bufferOffset);
}

// A buffer argument that names no live buffer gives null, without the
// reference reader's range message (the caller raises its own).
IBuffer* AnyBufferArg(const RValue* args, int32_t index, int32_t* id) {
    *id = RefValue_Index(ZZGRefIndex(args, index, REFTYPE_BUFFER, false));
    return Buffer_Get(*id);
}

void F_BufferCopy(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, 0);
    int32_t sourceId = -1, destId = -1;
    IBuffer* source = AnyBufferArg(args, 0, &sourceId);
    const int32_t sourceOffset = ZZGI32(args, 1);
    const int32_t size = ZZGI32(args, 2);
    IBuffer* dest = AnyBufferArg(args, 3, &destId);
    const int32_t destOffset = ZZGI32(args, 4);
    if (!source) {
        Error_Raise("Illegal Source Buffer Index %d", sourceId);
        return;
    }
    if (!dest) {
        Error_Raise("Illegal Destination Buffer Index %d", destId);
        return;
    }
    if (source == dest) {
        Error_Raise("Source and Destination buffers can't be the same");
        return;
    }
    Buffer_Copy(source, sourceOffset, size, dest, destOffset, true);
}

// An offset from the end: -2 is two bytes before it.
int32_t FromEnd(int32_t offset, uint32_t size) {
    if (offset >= 0 || size == 0) return offset;
    const int64_t n = size;
    return int32_t((n + offset % n) % n);
}

void F_BufferCopyStride(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, 0);
    const int32_t sourceId = ZZGI32(args, 0);
    IBuffer* source = Buffer_Get(sourceId);
    if (!source) {
        Error_Raise("Illegal Source Buffer Index %d", sourceId);
        return;
    }
    const int32_t sourceOffset = FromEnd(ZZGI32(args, 1), source->size);
    const int32_t size = ZZGI32(args, 2);
    if (size < 0) {
        Error_Raise("Size cannot be a negative number");
        return;
    }
    const int32_t count = ZZGI32(args, 3);
    if (count < 0) {
        Error_Raise("Count cannot be a negative number");
        return;
    }
    const int32_t sourceStride = ZZGI32(args, 4);
    const int32_t destId = ZZGI32(args, 5);
    IBuffer* dest = Buffer_Get(destId);
    if (!dest) {
        Error_Raise("Illegal Destination Buffer Index %d", destId);
        return;
    }
    if (destId == sourceId) {
        Error_Raise("Source and Destination buffers can't be the same");
        return;
    }
    if (size == 0 || count == 0) return;
    const int32_t destOffset = FromEnd(ZZGI32(args, 6), dest->size);
    const int32_t destStride = ZZGI32(args, 7);
    Buffer_CopyStride(source, sourceOffset, size, count, sourceStride, dest, destOffset, destStride);
}

void F_BufferFill(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return;
    const int32_t offset = ZZGI32(args, 1);
    const int32_t type = ZZGI32(args, 2);
    const int32_t size = ZZGI32(args, 4);
    Buffer_Fill(buffer, offset, size, type, &args[3], -1, true);
}

template <bool (*Digest)(const IBuffer*, int32_t, int32_t, std::string*)>
void F_BufferDigest(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return;
    std::string hex;
    if (Digest(buffer, ZZGI32(args, 1), ZZGI32(args, 2), &hex)) SetText(result, hex);
}

void F_BufferCrc32(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return;
    uint32_t crc = 0;
    if (Buffer_CRC32(buffer, ZZGI32(args, 1), ZZGI32(args, 2), &crc)) Builtin_SetReal(result, crc);
}

void F_BufferBase64Encode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return;
    SetText(result, Buffer_Base64Encode(buffer, ZZGI32(args, 1), ZZGI32(args, 2)));
}

void F_BufferBase64Decode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetBufferRef(result, -1);
    const char* text = ZZGS(args, 0);
    const size_t length = Base64_DecodedLength(text);
    if (length == 0 || length > BUFFER_MAX_SIZE) return;
    // Decoded straight into the block the new buffer takes over.
    void* block = KV_ALLOC(length, false);
    if (!block) return;
    Base64_Decode(text, length, block, false);
    SetBufferRef(result, Buffer_CreateFromMemory(block, int32_t(length), true, BUFFER_GROW, 1));
}

void F_BufferBase64DecodeExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return;
    const char* text = ZZGS(args, 1);
    Buffer_Base64Decode(buffer, text, ZZGI32(args, 2), -1);
}

template <bool Compress>
void F_BufferZlib(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetBufferRef(result, -1);
    int32_t id = -1;
    IBuffer* buffer = AnyBufferArg(args, 0, &id);
    if (!buffer) {
        Error_Raise(Compress ? "Error in buffer_compress(): Illegal Buffer Index"
                             : "Error in buffer_decompress(): Illegal Buffer Index");
        return;
    }
    int32_t length = 0;
    uint8_t* block = Compress ? Buffer_Compress(buffer, ZZGI32(args, 1), ZZGI32(args, 2), &length)
                              : Buffer_Decompress(buffer, &length);
    if (!block) return;
    if (length == 0) {
        KV_FREE(block);
        return;
    }
    SetBufferRef(result, Buffer_CreateFromMemory(block, length, true, buffer->type, buffer->alignment));
}

// ---- surfaces ------------------------------------------------------------------------

// The surface argument, after the buffer; false after raising when it names none.
bool SurfaceArg(const RValue* args, int32_t index, int32_t* id) {
    *id = ZZGRefChecked(args, index, REFTYPE_SURFACE, nullptr, false, false);
    if (g_graphics.surfaceExists && g_graphics.surfaceExists(*id)) return true;
    Error_Raise("surface does not exist %d", *id);
    return false;
}

// Appends the surface's rows at the buffer's position, from `offset`.
bool GetSurface(IBuffer* buffer, int32_t surface, bool depth, int32_t offset) {
    buffer->Seek(0, offset);
    int32_t width = 0, height = 0, bytesPerPixel = 0;
    uint8_t* pixels = g_graphics.readSurface ? g_graphics.readSurface(surface, depth, &width, &height, &bytesPerPixel)
                                             : nullptr;
    if (!pixels) return false;
    const int64_t row = int64_t(width) * bytesPerPixel;
    // A row that does not fit a buffer that cannot grow is dropped.
    for (int32_t y = 0; y < height; ++y) buffer->WriteBlock(BUFFER_U8, pixels + y * row, row);
    KV_FREE(pixels);
    return true;
}

bool SetSurface(IBuffer* buffer, int32_t surface, bool depth, int32_t offset) {
    const int64_t bytes = g_graphics.surfaceBytes ? g_graphics.surfaceBytes(surface, depth) : -1;
    if (bytes < 0 || offset < 0 || int64_t(offset) + bytes > int64_t(buffer->size)) return false;
    return g_graphics.writeSurface && g_graphics.writeSurface(surface, depth, buffer->data + offset);
}

template <bool Depth, bool Get>
void F_BufferSurface(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (Depth) Builtin_SetBool(result, false);
    IBuffer* buffer = BufferArg(args, 0);
    if (!buffer) return;
    int32_t surface = -1;
    if (!SurfaceArg(args, 1, &surface)) return;
    const int32_t offset = ZZGI32(args, 2);
    const bool done = Get ? GetSurface(buffer, surface, Depth, offset) : SetSurface(buffer, surface, Depth, offset);
    if (Depth) Builtin_SetBool(result, done);
}

// ---- vertex buffers -----------------------------------------------------------------------

// What the vertex-buffer builtins check first, in their order; true when the
// vertex buffer may be copied from.
bool VertexBufferChecks(int32_t id, const char* prefix, const char* missing, const char* frozen, const char* empty,
                        BufferGraphicsServices::VertexBufferView* view) {
    if (!g_graphics.vertexBuffer || !g_graphics.vertexBuffer(id, view)) {
        Error_Raise("%s%s", prefix, missing);
        return false;
    }
    if (view->frozen) {
        Error_Raise("%s%s", prefix, frozen);
        return false;
    }
    if (view->vertexCount <= 0 || view->formatId < 0) {
        Error_Raise("%s%s", prefix, empty);
        return false;
    }
    return true;
}

// The range of vertices asked for: a count of at least one, a first vertex
// inside the buffer (the count cut to what follows it), a usable format.
bool VertexRangeChecks(const BufferGraphicsServices::VertexBufferView& view, const char* prefix, int32_t first,
                       int32_t* count) {
    if (*count < 1) {
        Error_Raise("%sSpecified number of verts invalid.", prefix);
        return false;
    }
    if (first < 0 || first >= view.vertexCount) {
        Error_Raise("%sSpecified start vertex out of range.", prefix);
        return false;
    }
    *count = std::min(*count, view.vertexCount - first);
    if (!view.formatValid) {
        Error_Raise("%svertex format is invalid.", prefix);
        return false;
    }
    return true;
}

bool ValidAlignment(int32_t alignment) { return alignment >= 1 && alignment <= 1024; }

int32_t NewBufferFromVertices(const BufferGraphicsServices::VertexBufferView& view, int32_t first, int32_t count,
                              int32_t type, int32_t alignment) {
    const int64_t bytes = int64_t(view.bytesPerVertex) * count;
    if (bytes > int64_t(BUFFER_MAX_SIZE)) return -1;
    const int32_t id = Buffer_Create(int32_t(bytes), type, alignment);
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) {
        Error_Raise("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return id;
    }
    const int64_t total = int64_t(view.bytesPerVertex) * view.vertexCount;
    Buffer_CopyMemory(buffer, view.bytes, int32_t(std::min<int64_t>(total, INT32_MAX)),
                      int32_t(int64_t(view.bytesPerVertex) * first), int32_t(bytes), 0, false, false, false);
    return id;
}

void F_BufferCreateFromVertexBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetBufferRef(result, -1);
    const int32_t vb = ZZGRefChecked(args, 0, REFTYPE_VERTEX_BUFFER, nullptr, true, false);
    const int32_t type = ZZGI32(args, 1);
    const int32_t alignment = ZZGI32(args, 2);
    BufferGraphicsServices::VertexBufferView view{};
    if (!VertexBufferChecks(vb, "buffer_create_from_vertex_buffer: ", "Specified vertex buffer doesn't exist.",
                            "Can't create buffer from frozen vertex buffer.",
                            "Can't create buffer from empty vertex buffer.", &view))
        return;
    if (!ValidAlignment(alignment)) {
        Error_Raise("buffer_create_from_vertex_buffer: Illegal alignment size");
        return;
    }
    // A format id that names no format makes nothing.
    if (!view.formatValid) return;
    SetBufferRef(result, NewBufferFromVertices(view, 0, view.vertexCount, type, alignment));
}

void F_BufferCreateFromVertexBufferExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetBufferRef(result, -1);
    const char* prefix = "buffer_create_from_vertex_buffer_ext: ";
    const int32_t vb = ZZGRefChecked(args, 0, REFTYPE_VERTEX_BUFFER, nullptr, true, false);
    const int32_t type = ZZGI32(args, 1);
    const int32_t alignment = ZZGI32(args, 2);
    const int32_t first = ZZGI32(args, 3);
    int32_t count = ZZGI32(args, 4);
    BufferGraphicsServices::VertexBufferView view{};
    if (!VertexBufferChecks(vb, prefix, "Specified vertex buffer doesn't exist.",
                            "Can't create buffer from frozen vertex buffer.",
                            "Can't create buffer from empty vertex buffer.", &view))
        return;
    if (!ValidAlignment(alignment)) {
        Error_Raise("%sIllegal alignment size", prefix);
        return;
    }
    if (!VertexRangeChecks(view, prefix, first, &count)) return;
    SetBufferRef(result, NewBufferFromVertices(view, first, count, type, alignment));
}

void F_BufferCopyFromVertexBuffer(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const char* prefix = "buffer_copy_from_vertex_buffer: ";
    const int32_t vb = ZZGRefChecked(args, 0, REFTYPE_VERTEX_BUFFER, nullptr, true, false);
    const int32_t first = ZZGI32(args, 1);
    int32_t count = ZZGI32(args, 2);
    const int32_t destId = ZZGRef(args, 3, REFTYPE_BUFFER, Buffer_GetCapacity(), nullptr, true, false);
    const int32_t destOffset = ZZGI32(args, 4);
    BufferGraphicsServices::VertexBufferView view{};
    if (!VertexBufferChecks(vb, prefix, "Illegal Vertex Buffer Index", "Can't copy from frozen vertex buffer.",
                            "Can't copy from empty vertex buffer.", &view))
        return;
    if (!VertexRangeChecks(view, prefix, first, &count)) return;
    IBuffer* dest = Buffer_Get(destId);
    if (!dest) {
        Error_Raise("%sIllegal Destination Buffer Index", prefix);
        return;
    }
    const int64_t stride = view.bytesPerVertex;
    const int64_t total = stride * view.vertexCount;
    if (total > INT32_MAX) return;
    Buffer_CopyMemory(dest, view.bytes, int32_t(total), int32_t(stride * first), int32_t(stride * count), destOffset,
                      dest->type == BUFFER_GROW || dest->size == 0, dest->type == BUFFER_WRAP, false);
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
    {"buffer_save", F_BufferSave, 2},
    {"buffer_save_ext", F_BufferSaveExt, 4},
    {"buffer_load", F_BufferLoad, 1},
    {"buffer_load_ext", F_BufferLoadExt, 3},
    {"buffer_load_partial", F_BufferLoadPartial, 5},
    {"buffer_save_async", F_BufferSaveAsync, 4},
    {"buffer_load_async", F_BufferLoadAsync, 4},
    {"buffer_async_group_begin", F_BufferAsyncGroupBegin, 1},
    {"buffer_async_group_end", F_BufferAsyncGroupEnd, 0},
    {"buffer_async_group_option", F_BufferAsyncGroupOption, 2},
    {"buffer_copy", F_BufferCopy, 5},
    {"buffer_copy_stride", F_BufferCopyStride, 8},
    {"buffer_exists", F_BufferExists, 1},
    {"buffer_get_type", F_BufferQuery<&IBuffer::type>, 1},
    {"buffer_get_alignment", F_BufferQuery<&IBuffer::alignment>, 1},
    {"buffer_fill", F_BufferFill, 5},
    {"buffer_get_size", F_BufferMeasure<&IBuffer::size>, 1},
    {"buffer_tell", F_BufferMeasure<&IBuffer::position>, 1},
    {"buffer_resize", F_BufferResize, 2},
    {"buffer_md5", F_BufferDigest<Buffer_MD5>, 3},
    {"buffer_sha1", F_BufferDigest<Buffer_SHA1>, 3},
    {"buffer_crc32", F_BufferCrc32, 3},
    {"buffer_base64_encode", F_BufferBase64Encode, 3},
    {"buffer_base64_decode", F_BufferBase64Decode, 1},
    {"buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3},
    {"buffer_sizeof", F_BufferSizeof, 1},
    {"buffer_get_address", F_BufferGetAddress, 1},
    {"buffer_get_surface", F_BufferSurface<false, true>, 3},
    {"buffer_get_surface_depth", F_BufferSurface<true, true>, 3},
    {"buffer_set_surface", F_BufferSurface<false, false>, 3},
    {"buffer_set_surface_depth", F_BufferSurface<true, false>, 3},
    {"buffer_get_used_size", F_BufferMeasure<&IBuffer::usedSize>, 1},
    {"buffer_set_used_size", F_BufferSetUsedSize, 2},
    {"buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, 3},
    {"buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, 5},
    {"buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5},
    {"buffer_compress", F_BufferZlib<true>, 3},
    {"buffer_decompress", F_BufferZlib<false>, 1},
};
static_assert(sizeof kBuiltins / sizeof kBuiltins[0] == 45);

}  // namespace

void Buffer_InstallValueReaders() {
    KV_ASSERT(Thread_IsMain());
    BufferValueReaders readers{};
    readers.i32 = ZZGI32;
    readers.u32 = ZZGU32;
    readers.f = ZZGF;
    readers.r = ZZGR;
    readers.b = ZZGB;
    readers.s = ZZGS;
    Buffer_SetValueReaders(readers);
}

void Buffer_SetGraphicsServices(const BufferGraphicsServices& services) {
    KV_ASSERT(Thread_IsMain());
    g_graphics = services;
}

void BufferFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    Buffer_InitTableLock();
    g_BufferZeroOnFree = g_RunSettings.wallpaper;
    for (const BufferBuiltin& b : kBuiltins) Function_Add(b.name, b.function, b.argCount, 0);
}
