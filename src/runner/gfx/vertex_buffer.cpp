#include "runner/gfx/vertex_buffer.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/buffer.h"
#include "runner/core/reftype.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/shader.h"
#include "runner/gfx/texture_page.h"
#include "runner/gfx/vertex_format.h"
#include "runner/io/buffer_table.h"

namespace {

std::vector<VertexBuffer*> g_buffers;
// g_buffers for the typed writers: g_VertexNoBuffer where g_buffers is null.
std::vector<VertexBuffer*> g_writeSlots;
// Records of deleted buffers, kept for the next ones made: a vertex cursor
// may still read the stamp of a record whose buffer is gone.
std::vector<VertexBuffer*> g_spareRecords;

// Stores of deleted buffers, kept for the next buffers made: a text laid out
// again deletes its buffers and makes ones of about the same sizes, and a
// store given back to the C allocator comes back from the system page fault
// by page fault. A few, none past kSpareStoreBytes; a store taken is zeroed
// again, as a new one is, over what its last buffer may have written (the
// rest was never touched since it was last zeroed).
struct SpareStore {
    uint8_t* bytes;
    uint32_t size;
    uint32_t dirty;  // the bytes past it are zero
};
constexpr size_t kSpareStores = 8;
constexpr uint32_t kSpareStoreBytes = 4u << 20;
std::vector<SpareStore> g_spareStores;

void KeepStore(uint8_t* store, uint32_t size, uint32_t dirty) {
    if (!store) return;
    if (size < kVertexBufferMinSize || size > kSpareStoreBytes) {
        std::free(store);
        return;
    }
    if (g_spareStores.size() == kSpareStores) {
        std::free(g_spareStores.front().bytes);
        g_spareStores.erase(g_spareStores.begin());
    }
    g_spareStores.push_back({store, size, std::min(dirty, size)});
}
// A zeroed store of `size` bytes: the smallest kept one that holds them and
// wastes less than half of itself, else a new one (null when that memory
// cannot be had).
uint8_t* TakeStore(uint32_t size) {
    size_t best = g_spareStores.size();
    for (size_t i = 0; i < g_spareStores.size(); ++i) {
        const uint32_t have = g_spareStores[i].size;
        if (have >= size && have / 2 < size && (best == g_spareStores.size() || have < g_spareStores[best].size))
            best = i;
    }
    if (best == g_spareStores.size()) return static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
    uint8_t* store = g_spareStores[best].bytes;
    // Only what its last buffer wrote: the rest is still zero.
    const uint32_t dirty = std::min(g_spareStores[best].dirty, size);
    g_spareStores.erase(g_spareStores.begin() + ptrdiff_t(best));
    std::memset(store, 0, dirty);
    return store;
}
void FreeSpareStores() {
    for (const SpareStore& s : g_spareStores) std::free(s.bytes);
    g_spareStores.clear();
}

// The inline writers' view of g_buffers, renewed whenever it is resized.
void PublishTable() {
    g_writeSlots.resize(g_buffers.size());
    for (size_t i = 0; i < g_buffers.size(); ++i) g_writeSlots[i] = g_buffers[i] ? g_buffers[i] : &g_VertexNoBuffer;
    VertexBufferTable& t = g_VertexBufferTable;
    t.slots = g_buffers.data();
    t.count = g_buffers.size();
    t.writeSlots = g_writeSlots.data();
    t.writeCount[1] = t.checked ? t.count : 0;
    t.writeCount[0] = t.checked ? 0 : t.count;
}

// Every vertex cursor takes its buffer again (the counts a cursor held settled).
void RetireCursors() {
    for (VertexBuffer* b : g_buffers) {
        if (!b) continue;
        VertexBuffer_Settle(b);
        b->cursorStamp = VertexCursorStamp{};
    }
}


int32_t BufferArg(const RValue* args, int32_t index) {
    return int32_t(uint32_t(ZZGRefIndex(args, index, REFTYPE_VERTEX_BUFFER, true)));
}

void SetBufferRef(RValue& result, int32_t id) {
    RValue_Release(&result);
    RValue_InitRef(&result, REFTYPE_VERTEX_BUFFER, id);
}

// ---- writing ------------------------------------------------------------------------

// The buffer of an id, or null.
inline VertexBuffer* Lookup(int32_t id) { return VertexBuffer_Find(id); }

// One element kind of writer: its entry in kVertexWriters and the number of
// script values it takes.
struct Writer {
    VertexWriter writer;
    int32_t argc;
    const char* name;
    int32_t usage, type;
    uint32_t bytes;
};
constexpr Writer MakeWriter(VertexWriter w, int32_t argc) {
    const VertexWriterInfo& i = VertexWriter_Info(w);
    return {w, argc, i.name, i.usage, i.type, i.bytes};
}
constexpr Writer kPosition = MakeWriter(VertexWriter::Position, 3);
constexpr Writer kPosition3D = MakeWriter(VertexWriter::Position3D, 4);
constexpr Writer kColour = MakeWriter(VertexWriter::Colour, 3);
constexpr Writer kArgb = MakeWriter(VertexWriter::Argb, 2);
constexpr Writer kTexcoord = MakeWriter(VertexWriter::Texcoord, 3);
constexpr Writer kNormal = MakeWriter(VertexWriter::Normal, 4);
constexpr Writer kFloat1 = MakeWriter(VertexWriter::Float1, 2);
constexpr Writer kFloat2 = MakeWriter(VertexWriter::Float2, 3);
constexpr Writer kFloat3 = MakeWriter(VertexWriter::Float3, 4);
constexpr Writer kFloat4 = MakeWriter(VertexWriter::Float4, 5);
constexpr Writer kUByte4 = MakeWriter(VertexWriter::UByte4, 5);

// After a write out of line into the buffer the writes by id hold (its
// store grown, or the hold given up for want of room): the hold taken again.
void RetakeIdHold(VertexBuffer* b) {
    const VertexIdHold& h = g_VertexIdHold;
    if (h.slot != ~uint64_t(0) && b == VertexBuffer_Find(int32_t(h.slot))) VertexIdHold_Take(int32_t(h.slot));
}

// Why an unchecked append was refused, raised.
[[gnu::noinline]] uint8_t* AppendRefused(const VertexBuffer* b) {
    if (!b || b->elementPosition >= b->writeElements)
        Error_Raise("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    else
        Error_Raise("VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    return nullptr;
}

// The checked writers' buffer checks; the buffer, or null after raising.
[[gnu::always_inline]] inline VertexBuffer* CheckedBuffer(int32_t id) {
    VertexBuffer* b = Lookup(id);
    if (b) VertexBuffer_Settle(b);
    if (!b || b->frozen) [[unlikely]] {
        Error_Raise("VERTEX BUILDER: Illegal vertex buffer specified.");
        return nullptr;
    }
    if (b->writingFormat == -1) [[unlikely]] {
        Error_Raise("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return nullptr;
    }
    return b;
}

// The checked writers' common checks; the buffer, or null after raising.
inline VertexBuffer* BeginWrite(RValue& result, int argc, const RValue* args, int expected) {
    Builtin_SetReal(result, 0);
    if (argc != expected) [[unlikely]] {
        Error_Raise("VERTEX BUILDER: Illegal argument count");
        return nullptr;
    }
    return CheckedBuffer(BufferArg(args, 0));
}

// Whether the writing format still exists (raised when not).
[[gnu::noinline]] bool FormatStillThere(VertexBuffer* b) {
    if (!VertexFormat_Get(uint32_t(b->writingFormat))) {
        Error_Raise("VERTEX BUILDER: vertex format invalid\n\n");
        return false;
    }
    b->formatDeletions = VertexFormat_Deletions();
    return true;
}

// The checked search: the first element matching (by usage and type, or by
// type alone with usage 0) not yet written in this vertex, warning when
// earlier elements are still missing; its index, or -1 after raising.
[[gnu::noinline]] int32_t SearchElement(VertexBuffer* b, int32_t usage, int32_t type, const char* name) {
    bool seen = false;
    int32_t chosen = -1;
    for (uint32_t i = 0; i < b->writeElements; ++i) {
        if (b->elementType[i] != type || (usage != 0 && b->elementUsage[i] != usage)) continue;
        if (b->writtenBits & (1u << i)) {
            seen = true;
            continue;
        }
        chosen = int32_t(i);
        break;
    }
    if (chosen < 0) {
        Error_Raise(seen ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                         : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
        return -1;
    }
    if (usage != 0) {
        for (int32_t i = 0; i < chosen; ++i) {
            if (!(b->writtenBits & (1u << i)))
                GameConsole.Output("warning - %s - vertex buffer is being filled out of order, should be filled in same "
                                   "order as format declaration\n",
                                   name);
        }
    }
    return chosen;
}

// The checked element: written in declaration order it is the next one, and
// no search is needed. The place to write it, or null after raising.
inline uint8_t* CheckedElement(VertexBuffer* b, const VertexWriterInfo& w) {
    if (b->formatDeletions != VertexFormat_Deletions() && !FormatStillThere(b)) return nullptr;
    if (b->writtenBits == 0) b->Reserve(b->writeStride);
    int32_t chosen = std::countr_one(b->writtenBits);
    if (uint32_t(chosen) >= b->writeElements || b->elementType[chosen] != w.type ||
        (w.usage != 0 && b->elementUsage[chosen] != w.usage)) [[unlikely]] {
        chosen = SearchElement(b, w.usage, w.type, w.name);
        if (chosen < 0) return nullptr;
    }
    b->writtenBits |= 1u << chosen;
    b->cursorStamp = VertexCursorStamp{};
    return b->store + b->usedSize + b->elementOffset[chosen];
}

// After a checked write: a vertex whose every element is written is complete.
inline void CheckedDone(VertexBuffer* b) {
    if (b->writtenBits == b->writeMask) {
        b->writtenBits = 0;
        ++b->vertexCount;
        b->usedSize += b->writeStride;
    }
}

// The bytes a writer stores, from its script arguments.
template <const Writer& W>
inline void Encode(const RValue* args, uint8_t (&out)[W.bytes]) {
    if constexpr (W.type == kVertexType_Colour) {
        const uint32_t word = W.argc == 2 ? ZZGU32(args, 1) : VertexColour_Word(ZZGI32(args, 1), ZZGF(args, 2));
        std::memcpy(out, &word, 4);
    } else if constexpr (W.type == kVertexType_UByte4) {
        for (int i = 0; i < 4; ++i) out[i] = uint8_t(ZZGU32(args, i + 1));
    } else {
        for (uint32_t i = 0; i < W.bytes / 4; ++i) {
            const float f = ZZGF(args, int32_t(i) + 1);
            std::memcpy(out + 4 * i, &f, 4);
        }
    }
}

template <const Writer& W>
void F_WriteChecked(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    VertexBuffer* b = BeginWrite(result, argc, args, W.argc);
    if (!b) return;
    uint8_t bytes[W.bytes];
    Encode<W>(args, bytes);
    uint8_t* at = CheckedElement(b, VertexWriter_Info(W.writer));
    if (!at) return;
    std::memcpy(at, bytes, W.bytes);
    CheckedDone(b);
}

template <const Writer& W>
void F_WriteFast(RValue&, CInstance*, CInstance*, int, RValue* args) {
    uint8_t bytes[W.bytes];
    Encode<W>(args, bytes);
    VertexBuffer_WriteUnchecked<W.writer>(Lookup(BufferArg(args, 0)), bytes);
}

// ---- begin, end, freeze -----------------------------------------------------------------

// The layout a begin with format `f` copies in (see VertexWriteLayout).
void PrepareLayout(VertexWriteLayout& l, const VertexFormat& f) {
    l = VertexWriteLayout{};
    const uint32_t elements = uint32_t(f.ElementCount());
    for (uint32_t i = 0; i < elements; ++i) {
        const VertexElement& e = f.elements[i];
        l.elementBytes[i] = uint8_t(VertexType_Size(e.type));
        l.elementType[i] = uint8_t(e.type);
        l.elementUsage[i] = uint8_t(e.usage);
        l.elementOffset[i] = uint16_t(e.offset);
    }
    for (size_t w = 0; w < kVertexWriterCount; ++w) {
        const VertexWriterInfo& info = kVertexWriters[w];
        uint32_t checked = 0, unchecked = 0;
        for (uint32_t i = 0; i < elements; ++i) {
            if (l.elementType[i] == info.type && (info.usage == 0 || l.elementUsage[i] == info.usage))
                checked |= 1u << i;
            if (l.elementBytes[i] >= info.bytes) unchecked |= 1u << i;
        }
        l.fitMask[1][w] = checked;
        l.fitMask[0][w] = unchecked;
    }
    for (size_t w = 0; w < kVertexWriterCount; ++w) {
        const VertexWriterInfo& info = kVertexWriters[w];
        uint64_t checked = 0, unchecked = 0;
        for (uint32_t i = 0; i < elements; ++i) {
            const uint32_t word = l.elementOffset[i] / 4;
            if (word >= 64) break;
            if (l.fitMask[1][w] & (1u << i)) checked |= uint64_t(1) << word;
            if (l.elementBytes[i] == info.bytes) unchecked |= uint64_t(1) << word;
        }
        l.wordFit[1][w] = checked;
        l.wordFit[0][w] = unchecked;
    }
    for (size_t mode = 0; mode < 2; ++mode) {
        uint64_t shape = elements | (mode == 1 ? kVertexShapeChecked : 0);
        for (uint32_t i = 0; i < std::min(elements, 7u); ++i) {
            // A type or usage no writer has keeps to its half (type 0, usage 15).
            const uint32_t type = l.elementType[i] <= 15 ? l.elementType[i] : 0;
            const uint32_t usage = std::min<uint32_t>(l.elementUsage[i], 15);
            const uint32_t code = mode == 1 ? type | usage << 4 : l.elementBytes[i];
            shape |= uint64_t(code) << (8 * (i + 1));
        }
        l.shape[mode] = shape;
    }
}

// Raises and answers false when the buffer cannot start writing.
bool Begin(VertexBuffer* b, int32_t formatId) {
    if (!b || b->frozen) {
        Error_Raise("Illegal vertex buffer specified");
        return false;
    }
    const VertexFormat* f = VertexFormat_Get(uint32_t(formatId));
    if (!f) {
        Error_Raise("Illegal vertex format specified");
        return false;
    }
    b->NoteDirty();
    b->writtenBits = 0;
    b->usedSize = 0;
    b->vertexCount = 0;
    b->elementPosition = 0;
    b->writingFormat = f->id;
    b->writeElements = b->checkedElements = uint32_t(f->ElementCount());
    b->writeStride = f->stride;
    b->SetRoom();
    b->writeMask = f->bitMask;
    b->formatDeletions = VertexFormat_Deletions();
    if (b->layoutFormat != f || b->layoutDeletions != b->formatDeletions) {
        PrepareLayout(b->layout, *f);
        b->layoutFormat = f;
        b->layoutDeletions = b->formatDeletions;
    }
    const VertexWriteLayout& l = b->layout;
    std::memcpy(b->elementBytes, l.elementBytes, sizeof l.elementBytes);
    std::memcpy(b->elementType, l.elementType, sizeof l.elementType);
    std::memcpy(b->elementUsage, l.elementUsage, sizeof l.elementUsage);
    std::memcpy(b->elementOffset, l.elementOffset, sizeof l.elementOffset);
    std::memcpy(b->fitMask, l.fitMask, sizeof l.fitMask);
    std::memcpy(b->wordFit, l.wordFit, sizeof l.wordFit);
    std::memcpy(b->shape, l.shape, sizeof l.shape);
    b->cursorStamp = VertexCursorStamp{};
    return true;
}

bool End(VertexBuffer* b) {
    if (!b || b->frozen) {
        Error_Raise("Illegal vertex buffer specified.");
        return false;
    }
    if (b->writtenBits != 0) {
        Error_Raise("Must finish writing vertex before end.");
        return false;
    }
    if (b->writingFormat != -1) b->contentFormat = b->writingFormat;
    b->StopWriting();
    return true;
}

void F_Begin(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = BufferArg(args, 0);
    if (Begin(VertexBuffer_Get(id), int32_t(ZZGRefIndex(args, 1, REFTYPE_VERTEX_FORMAT, true)))) VertexIdHold_Take(id);
}
void F_End(RValue&, CInstance*, CInstance*, int, RValue* args) { End(VertexBuffer_Get(BufferArg(args, 0))); }

void F_FreezeChecked(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("vertex_freeze: Illegal argument count");
        return;
    }
    VertexBuffer* b = VertexBuffer_Get(BufferArg(args, 0));
    if (!b || b->frozen) {
        Error_Raise("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    if (b->writingFormat != -1) {
        Error_Raise("vertex_freeze: must end the vertex builder first");
        return;
    }
    Builtin_SetReal(result, VertexBuffer_Freeze(b));
}

// The unchecked freeze still refuses what cannot be frozen: a missing or
// frozen buffer has no store to upload.
void F_FreezeFast(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    VertexBuffer* b = VertexBuffer_Get(BufferArg(args, 0));
    Builtin_SetReal(result, b && !b->frozen ? VertexBuffer_Freeze(b) : -1);
}

// ---- submitting -------------------------------------------------------------------------

void Submit(RValue& result, int argc, const RValue* args, bool ext, bool checked) {
    const char* name = ext ? "vertex_submit_ext" : "vertex_submit";
    Builtin_SetReal(result, -1);
    const int32_t id = BufferArg(args, 0);
    const int32_t kind = ZZGI32(args, 1);
    if (checked) {
        if (argc != (ext ? 5 : 3)) {
            Error_Raise("%s: Illegal argument count", name);
            return;
        }
        const VertexBuffer* b = VertexBuffer_Get(id);
        if (!b) {
            Error_Raise("%s: Illegal vertex buffer specified.", name);
            return;
        }
        if (b->contentFormat == -1) {
            Error_Raise("%s: Must finish with vertex_end() before submitting.", name);
            return;
        }
        if (kind < kPrim_PointList || kind > (b->frozen ? kPrim_TriangleFan - 1 : kPrim_TriangleFan)) {
            Error_Raise("%s: Primitive type error.", name);
            return;
        }
    }
    int32_t first = 0, count = -1;
    if (ext) {
        first = ZZGI32(args, 3);
        count = ZZGI32(args, 4);
        if (first < 0) {
            Error_Raise("vertex_submit_ext: offset cannot be a negative number!");
            return;
        }
    }
    VertexBuffer_Submit(id, kind, ZZGR(args, 2), first, count);
}

void F_SubmitChecked(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { Submit(r, argc, args, false, true); }
void F_SubmitExtChecked(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { Submit(r, argc, args, true, true); }
void F_SubmitFast(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { Submit(r, argc, args, false, false); }
void F_SubmitExtFast(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { Submit(r, argc, args, true, false); }

// ---- creating, copying, queries ---------------------------------------------------------

void F_Create(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    SetBufferRef(result, -1);
    if (argc != 0) {
        Error_Raise("vertex_create_buffer: Illegal argument count");
        return;
    }
    SetBufferRef(result, VertexBuffer_Create(kVertexBufferDefaultSize));
}

void F_CreateExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetBufferRef(result, -1);
    // Read whole, as buffer_create reads its size: -1 is not 4 GiB, nor 2^40
    // the 256 bytes of its low half.
    int64_t size = 0;
    if (!ZZGSize(args, 0, 0, INT32_MAX, &size)) {
        Error_Raise("vertex_create_buffer_ext: Illegal size %s", ZZGNumberText(args, 0));
        return;
    }
    const int32_t id = VertexBuffer_Create(std::max(uint32_t(size), kVertexBufferMinSize));
    if (id < 0) {
        Error_Raise("vertex_create_buffer_ext: could not create vertex buffer of %s bytes", ZZGNumberText(args, 0));
        return;
    }
    SetBufferRef(result, id);
}

void CreateFromBuffer(RValue& result, int argc, const RValue* args, bool ext) {
    const char* name = ext ? "vertex_create_buffer_from_buffer_ext" : "vertex_create_buffer_from_buffer";
    SetBufferRef(result, -1);
    if (argc != (ext ? 4 : 2)) {
        Error_Raise("%s: Illegal argument count", name);
        return;
    }
    IBuffer* bytes = Buffer_Get(int32_t(uint32_t(ZZGRefIndex(args, 0, REFTYPE_BUFFER, true))));
    if (!bytes) {
        Error_Raise("%s: specified buffer doesn't exists", name);
        return;
    }
    const VertexFormat* f = VertexFormat_Get(uint32_t(ZZGRefIndex(args, 1, REFTYPE_VERTEX_FORMAT, true)));
    if (!f) {
        Error_Raise("%s: specified vertex format doesn't exist", name);
        return;
    }
    const int64_t offset = ext ? ZZGI32(args, 2) : 0;
    // A negative count copies nothing; the count is read whole (2^32 + 1 is
    // no 1) and the size worked out in 64 bits.
    int64_t count = -1;
    if (ext && !ZZGSize(args, 3, INT32_MIN, INT32_MAX, &count)) {
        Error_Raise("%s: Illegal vertex count %s", name, ZZGNumberText(args, 3));
        return;
    }
    if (ext) count = std::max<int64_t>(count, 0);
    const int64_t size = ext ? count * f->stride : std::max<int64_t>(bytes->usedSize, kVertexBufferMinSize);
    if (size > INT32_MAX) {
        Error_Raise("%s: could not create vertex buffer", name);
        return;
    }
    const int32_t id = VertexBuffer_Create(uint32_t(size));
    VertexBuffer* b = VertexBuffer_Get(id);
    if (!b || b->frozen) {
        Error_Raise("%s: could not create vertex buffer", name);
        return;
    }
    VertexBuffer_FillFromBuffer(b, bytes, f, offset, count);
    SetBufferRef(result, id);
}

void F_CreateFromBuffer(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { CreateFromBuffer(r, argc, args, false); }
void F_CreateFromBufferExt(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    CreateFromBuffer(r, argc, args, true);
}

// Ends a copy: the buffer holds whole vertices of `format` up to `end` bytes.
void AfterCopy(VertexBuffer* b, const VertexFormat* f, uint32_t end) {
    b->StopWriting();
    b->usedSize = std::max(b->usedSize, end);
    b->vertexCount = std::max<int32_t>(b->vertexCount, int32_t(end / f->stride));
}

// Whether a byte position inside a vertex falls on a 4-byte step of an element.
bool OnElement(const VertexFormat* f, uint32_t at) {
    for (const VertexElement& e : f->elements) {
        const uint32_t start = uint32_t(e.offset), end = start + uint32_t(VertexType_Size(e.type));
        if (at >= start && at < end) return (at - start) % 4 == 0;
    }
    return false;
}

void F_UpdateFromBuffer(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    constexpr const char* kName = "vertex_update_buffer_from_buffer";
    if (argc < 3 || argc > 5) {
        Error_Raise("%s: Illegal argument count", kName);
        return;
    }
    VertexBuffer* b = VertexBuffer_Get(BufferArg(args, 0));
    if (!b) {
        Error_Raise("%s: Vertex Buffer index is out of range", kName);
        return;
    }
    const int64_t destination = ZZGI32(args, 1);
    if (destination < 0) {
        Error_Raise("%s: destination offset must be a positive number", kName);
        return;
    }
    IBuffer* bytes = Buffer_Get(int32_t(uint32_t(ZZGRefIndex(args, 2, REFTYPE_BUFFER, true))));
    if (!bytes) {
        Error_Raise("%s: specified buffer doesn't exists", kName);
        return;
    }
    const int64_t source = argc >= 4 ? ZZGI32(args, 3) : 0;
    if (source < 0) {
        Error_Raise("%s: source offset must be a positive number", kName);
        return;
    }
    if (b->frozen) {
        Error_Raise("%s: cannot update a frozen vertex buffer", kName);
        return;
    }
    const VertexFormat* f = VertexFormat_Get(uint32_t(b->contentFormat));
    if (!f) {
        Error_Raise("%s: unknown vertex buffer format", kName);
        return;
    }
    const int64_t used = bytes->usedSize;
    int64_t size = argc >= 5 ? ZZGI32(args, 4) : -1;
    if (size < 0) size = used;
    // A source offset beyond the used size copies nothing.
    const int64_t n = std::min(size, used - source);
    if (n <= 0) return;
    if (!OnElement(f, uint32_t(destination % f->stride))) {
        Error_Raise("%s: destination offset must be aligned to a vertex element", kName);
        return;
    }
    const int64_t end = destination + n;
    const uint32_t tail = uint32_t(end % f->stride);
    if (end > INT32_MAX || (tail != 0 && !OnElement(f, tail))) {
        Error_Raise("%s: destination size must be aligned to a vertex element", kName);
        return;
    }
    if (b->capacity < end) b->Resize(uint32_t(end));
    std::memcpy(b->store + destination, bytes->data + source, size_t(n));
    AfterCopy(b, f, uint32_t(end));
}

void F_UpdateFromVertex(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    constexpr const char* kName = "vertex_update_buffer_from_vertex";
    if (argc < 3 || argc > 5) {
        Error_Raise("%s: Illegal argument count", kName);
        return;
    }
    VertexBuffer* d = VertexBuffer_Get(BufferArg(args, 0));
    if (!d) {
        Error_Raise("%s: destination vertex buffer index is out of range", kName);
        return;
    }
    const int64_t destination = ZZGI32(args, 1);
    if (destination < 0) {
        Error_Raise("%s: destination vertex cannot be negative", kName);
        return;
    }
    VertexBuffer* s = VertexBuffer_Get(BufferArg(args, 2));
    if (!s) {
        Error_Raise("%s: source vertex buffer index is out of range", kName);
        return;
    }
    if (s == d) {
        Error_Raise("%s: source and destination cannot be the same vertex buffer", kName);
        return;
    }
    if (d->frozen) {
        Error_Raise("%s: destination vertex buffer cannot be frozen", kName);
        return;
    }
    if (s->frozen) {
        Error_Raise("%s: source vertex buffer cannot be frozen", kName);
        return;
    }
    const VertexFormat* f = VertexFormat_Get(uint32_t(s->contentFormat));
    if (!f) {
        Error_Raise("%s: unknown source vertex buffer format", kName);
        return;
    }
    const VertexFormat* df = d->contentFormat == -1 ? nullptr : VertexFormat_Get(uint32_t(d->contentFormat));
    if (d->contentFormat != -1 && !(df && df->Equals(*f))) {
        Error_Raise("%s: source and destination vertex buffers must use the same vertex format", kName);
        return;
    }
    const int64_t first = argc >= 4 ? ZZGI32(args, 3) : 0;
    if (first < 0) {
        Error_Raise("%s: source vertex cannot be negative", kName);
        return;
    }
    int64_t count = argc >= 5 ? ZZGI32(args, 4) : -1;
    if (count < 0) count = s->vertexCount;
    const int64_t n = std::min(count * f->stride, (int64_t(s->vertexCount) - first) * f->stride);
    if (n <= 0) return;
    const int64_t end = n + destination * f->stride;
    if (end > INT32_MAX) {
        Error_Raise("%s: destination vertex out of range", kName);
        return;
    }
    if (d->contentFormat == -1) d->contentFormat = s->contentFormat;
    if (d->capacity < end) d->Resize(uint32_t(end));
    std::memcpy(d->store + destination * f->stride, s->store + first * f->stride, size_t(n));
    AfterCopy(d, f, uint32_t(end));
}

void F_Delete(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("vertex_delete_buffer: Illegal argument count");
        return;
    }
    const int32_t id = BufferArg(args, 0);
    if (!VertexBuffer_Get(id)) {
        Error_Raise("vertex_delete_buffer: Invalid vertex buffer specified");
        return;
    }
    VertexBuffer_Delete(id);
}

void F_Exists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetBool(result, VertexBuffer_Get(BufferArg(args, 0)) != nullptr);
}

void F_GetNumber(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, 0);
    if (argc != 1) {
        Error_Raise("vertex_get_number: Illegal argument count");
        return;
    }
    const VertexBuffer* b = VertexBuffer_Get(BufferArg(args, 0));
    if (!b) {
        Error_Raise("vertex_get_number: specified vertex buffer doesn't exists");
        return;
    }
    Builtin_SetReal(result, b->vertexCount);
}

void F_GetBufferSize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, -1);
    const VertexBuffer* b = VertexBuffer_Get(BufferArg(args, 0));
    if (!b) {
        Error_Raise("Vertex Buffer index is out of range");
        return;
    }
    Builtin_SetReal(result, b->capacity);
}

struct Binding {
    const char* name;
    BuiltinFunction checked, fast;
};
const Binding kSwitched[] = {
    {"vertex_position", F_WriteChecked<kPosition>, F_WriteFast<kPosition>},
    {"vertex_position_3d", F_WriteChecked<kPosition3D>, F_WriteFast<kPosition3D>},
    {"vertex_colour", F_WriteChecked<kColour>, F_WriteFast<kColour>},
    {"vertex_color", F_WriteChecked<kColour>, F_WriteFast<kColour>},
    {"vertex_argb", F_WriteChecked<kArgb>, F_WriteFast<kArgb>},
    {"vertex_texcoord", F_WriteChecked<kTexcoord>, F_WriteFast<kTexcoord>},
    {"vertex_normal", F_WriteChecked<kNormal>, F_WriteFast<kNormal>},
    {"vertex_float1", F_WriteChecked<kFloat1>, F_WriteFast<kFloat1>},
    {"vertex_float2", F_WriteChecked<kFloat2>, F_WriteFast<kFloat2>},
    {"vertex_float3", F_WriteChecked<kFloat3>, F_WriteFast<kFloat3>},
    {"vertex_float4", F_WriteChecked<kFloat4>, F_WriteFast<kFloat4>},
    {"vertex_ubyte4", F_WriteChecked<kUByte4>, F_WriteFast<kUByte4>},
    {"vertex_submit", F_SubmitChecked, F_SubmitFast},
    {"vertex_submit_ext", F_SubmitExtChecked, F_SubmitExtFast},
    {"vertex_freeze", F_FreezeChecked, F_FreezeFast},
};
const int32_t kSwitchedArgs[] = {3, 4, 3, 3, 2, 3, 4, 2, 3, 4, 5, 5, 3, 5, 1};

}  // namespace

// ---- the record and the table ---------------------------------------------------------

void VertexBuffer::Resize(uint32_t bytes) {
    if (bytes == capacity && store) return;
    VertexBuffer_Settle(this);
    cursorStamp = VertexCursorStamp{};  // the store moves
    auto* grown = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
    if (store) std::memcpy(grown, store, std::min(capacity, bytes));
    std::free(store);
    store = grown;
    NoteDirty();
    dirtyEnd = std::min(dirtyEnd, bytes);
    capacity = bytes;
    usedSize = std::min(usedSize, bytes);
    SetRoom();
}

void VertexBuffer::Grow(uint32_t stride) {
    Resize(uint32_t(std::min<uint64_t>(uint64_t(capacity) + capacity / 2 + stride, UINT32_MAX)));
}

void VertexBuffer::StopWriting() {
    VertexBuffer_Settle(this);
    cursorStamp = VertexCursorStamp{};
    std::memset(fitMask, 0, sizeof fitMask);
    std::memset(wordFit, 0, sizeof wordFit);
    shape[0] = shape[1] = 0;
    writeElements = checkedElements = 0;
    writtenBits = 0;
    elementPosition = 0;
    writingFormat = -1;
}

namespace {
uint64_t g_buffersCreated = 0;
}  // namespace

uint64_t VertexBuffer_CreatedCount() { return g_buffersCreated; }

int32_t VertexBuffer_Create(uint32_t size) {
    ++g_buffersCreated;
    VertexBuffer* b;
    if (g_spareRecords.empty()) {
        b = new VertexBuffer;
    } else {
        b = g_spareRecords.back();
        g_spareRecords.pop_back();
    }
    b->store = TakeStore(size);
    if (!b->store) {
        g_spareRecords.push_back(b);
        return -1;
    }
    b->capacity = size;
    b->SetRoom();
    size_t slot = 0;
    while (slot < g_buffers.size() && g_buffers[slot]) ++slot;
    if (slot == g_buffers.size()) {
        g_buffers.resize(g_buffers.empty() ? 32 : g_buffers.size() * 2, nullptr);
        PublishTable();
    }
    g_buffers[slot] = g_writeSlots[slot] = b;
    return int32_t(slot);
}

VertexBuffer* VertexBuffer_Get(int32_t id) {
    VertexBuffer* b = Lookup(id);
    if (b) VertexBuffer_Settle(b);
    return b;
}

void VertexBuffer_SettleHeld(VertexBuffer* b) {
    // Held by the writes by id: their progress is in the hold alone.
    VertexIdHold& h = g_VertexIdHold;
    if (h.live != ~uint64_t(0) && h.t.b == b) {
        b->heldWords = VertexHeldWords(h.t.words - reinterpret_cast<uintptr_t>(h.t.block) / 4);
        h.live = ~uint64_t(0);
    }
    b->held = false;
    b->cursorStamp = VertexCursorStamp{};
    // The cursor wrote whole elements in declaration order from heldBase,
    // where a vertex starts: the words say how many vertices it finished and
    // which element is next.
    const uint32_t strideWords = b->writeStride / 4, words = uint32_t(uint64_t(b->heldWords));
    const uint32_t finished = words / strideWords;
    const uint32_t offset = (words % strideWords) * 4;
    uint32_t position = 0;
    while (position < b->writeElements && b->elementOffset[position] != offset) ++position;
    b->vertexCount = b->heldCount + int32_t(finished);
    b->elementPosition = b->heldPosition;
    b->writtenBits = b->heldWritten;
    if (b->heldChecked) {
        b->usedSize = b->heldBase + finished * b->writeStride;
        b->writtenBits = position >= 32 ? ~0u : (1u << position) - 1;
    } else {
        b->usedSize = b->heldBase + words * 4;
        b->elementPosition = position;
    }
}

void VertexBuffer_Delete(int32_t id) {
    VertexBuffer* b = VertexBuffer_Get(id);
    if (!b) return;
    b->NoteDirty();
    KeepStore(b->store, b->capacity, b->dirtyEnd);
    if (b->device) {
        b->device->Release();
        delete b->device;
    }
    *b = VertexBuffer{};  // the stamp too: a cursor on it goes by id, which finds no buffer
    g_spareRecords.push_back(b);
    g_buffers[size_t(id)] = nullptr;
    g_writeSlots[size_t(id)] = &g_VertexNoBuffer;
}

int32_t VertexBuffer_GetStats(int32_t* highestId, int32_t* slotCount) {
    int32_t used = 0;
    *highestId = -1;
    for (size_t i = 0; i < g_buffers.size(); ++i) {
        if (!g_buffers[i]) continue;
        ++used;
        *highestId = int32_t(i);
    }
    *slotCount = int32_t(g_buffers.size());
    return used;
}

void VertexBuffer_FreeAll() {
    for (size_t i = 0; i < g_buffers.size(); ++i) VertexBuffer_Delete(int32_t(i));
    g_buffers.clear();
    for (VertexBuffer* b : g_spareRecords) delete b;
    g_spareRecords.clear();
    FreeSpareStores();
    g_VertexIdHold = VertexIdHold{};
    PublishTable();
}

void VertexBuffer_FormatsDeleted() {
    for (VertexBuffer* b : g_buffers)
        if (b && b->checkedElements != 0 && !VertexFormat_Get(uint32_t(b->writingFormat))) {
            b->checkedElements = 0;
            std::memset(b->fitMask[1], 0, sizeof b->fitMask[1]);
            std::memset(b->wordFit[1], 0, sizeof b->wordFit[1]);
            b->shape[1] = 0;
        }
    RetireCursors();  // a cursor's format may be gone
}

void VertexBuffer_ReleaseDeviceBuffers() {
    for (VertexBuffer* b : g_buffers) {
        if (!b || !b->device) continue;
        b->device->Release();
        delete b->device;
        b->device = nullptr;
    }
}

int32_t VertexBuffer_Freeze(VertexBuffer* b) {
    VertexBuffer_Settle(b);
    const VertexFormat* f = VertexFormat_Get(uint32_t(b->contentFormat));
    auto* device = new DeviceVertexBuffer;
    // A buffer with no vertex (or no format) has nothing to freeze: refused,
    // as a device buffer of zero bytes cannot be made.
    if (!f || !device->Create(uint32_t(f->id), b->vertexCount, 0)) {
        delete device;
        return -1;
    }
    device->Upload(b->store, int32_t(std::min<int64_t>(b->usedSize, int64_t(b->vertexCount) * f->stride)));
    b->device = device;
    if (!b->frozen) {
        b->frozen = true;
        b->writeElements = b->checkedElements = 0;
        std::memset(b->fitMask, 0, sizeof b->fitMask);
        std::memset(b->wordFit, 0, sizeof b->wordFit);
        b->shape[0] = b->shape[1] = 0;
        b->cursorStamp = VertexCursorStamp{};
        std::free(b->store);
        b->store = nullptr;
    }
    return 0;
}

void VertexBuffer_FillFromBuffer(VertexBuffer* b, IBuffer* bytes, const VertexFormat* f, int64_t offset, int64_t count) {
    int64_t copied;
    if (count < 0) {
        b->Resize(bytes->usedSize);
        std::memcpy(b->store, bytes->data, bytes->usedSize);
        copied = bytes->usedSize;
        b->vertexCount = int32_t(bytes->usedSize / f->stride);
    } else {
        copied = count * f->stride;
        b->Resize(uint32_t(copied));
        std::memset(b->store, 0, size_t(copied));
        // The source offset is clamped into the buffer; the copy stops at its
        // end, or wraps round in a wrap buffer.
        const int64_t size = bytes->size;
        if (size > 0) {
            int64_t at = std::clamp<int64_t>(offset, 0, size - 1);
            int64_t done = 0;
            while (done < copied) {
                const int64_t n = std::min(copied - done, size - at);
                std::memcpy(b->store + done, bytes->data + at, size_t(n));
                done += n;
                if (bytes->type != BUFFER_WRAP) break;
                at = 0;
            }
        }
        b->vertexCount = int32_t(count);
    }
    b->StopWriting();
    b->contentFormat = f->id;
    b->usedSize = uint32_t(copied);
}

int32_t VertexBuffer_PieceVertices(int32_t kind, int32_t stride) {
    int32_t multiple;
    switch (kind) {
        case kPrim_PointList: multiple = 1; break;
        case kPrim_LineList: multiple = 2; break;
        case kPrim_TriangleList: multiple = 3; break;
        default: return 0;
    }
    if (stride <= 0) return 0;
    const auto piece = int32_t(std::min<int64_t>(kVertexPieceMaxVertices, kVertexPieceMaxBytes / stride));
    return piece - piece % multiple;
}

void VertexBuffer_Submit(int32_t id, int32_t kind, double textureValue, int32_t first, int32_t count) {
    VertexBuffer* b = VertexBuffer_Get(id);
    if (!b) {
        Error_Raise("Vertex Submit being passed an invalid buffer index");
        return;
    }
    if (first < 0) first = 0;
    if (count < 0) count = b->vertexCount;
    if (int64_t(first) + count > b->vertexCount) count = b->vertexCount - first;
    if (count <= 0) return;

    GR_Texture* texture = nullptr;
    if (textureValue != -1) {
        const int32_t texId = Texture_IdFromValue(textureValue);
        if (texId < 0 || !Texture_EnsureLoaded(texId, false, false, false, true)) {
            Error_Raise("vertex_submit: trying to use a texture that does not exist");
            return;
        }
        const TexturePage* page = Texture_Get(texId);
        texture = page ? page->texture : nullptr;
    }

    const VertexFormat* f = VertexFormat_Get(uint32_t(b->contentFormat));
    if (!f) {
        Error_Raise("vertex_submit: vertex format invalid");
        return;
    }
    const int64_t stride = f->stride;
    if (b->frozen) {
        if (kind == kPrim_TriangleFan) return;  // a static buffer cannot be fanned out
        if (!b->device) return;  // its vertices went with the device
        Graphics_Flush();
        Graphics_DrawDeviceBuffer(kind, count, int32_t(first * stride), uint32_t(f->id), texture, b->device);
        return;
    }
    if (!Shader_Applied() && !Graphics_IsDrawableFormatMask(f->usageMask)) {
        Error_Raise("vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need "
                    "position and colour)");
        return;
    }
    const uint8_t* source = b->store + first * stride;
    if (count * stride < kVertexPieceMaxBytes && count < kVertexPieceMaxVertices) {
        if (void* at = Graphics_AllocVerts(kind, texture, uint32_t(f->id), count)) std::memcpy(at, source, size_t(count * stride));
        return;
    }
    const int32_t piece = VertexBuffer_PieceVertices(kind, int32_t(stride));
    if (piece <= 0) {
        GameConsole.Output("vertex_submit()::size exceeds maximum allowable size\n");
        return;
    }
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(count - done, piece);
        void* at = Graphics_AllocVerts(kind, texture, uint32_t(f->id), n);
        if (!at) return;
        std::memcpy(at, source + int64_t(done) * stride, size_t(int64_t(n) * stride));
        done += n;
    }
}

// ---- registration ---------------------------------------------------------------------------

void VertexFunctions_Register() {
    Function_Add("vertex_create_buffer", F_Create, 0, 1);
    Function_Add("vertex_create_buffer_ext", F_CreateExt, 1, 1);
    Function_Add("vertex_create_buffer_from_buffer", F_CreateFromBuffer, 2, 1);
    Function_Add("vertex_create_buffer_from_buffer_ext", F_CreateFromBufferExt, 4, 1);
    Function_Add("vertex_delete_buffer", F_Delete, 1, 1);
    Function_Add("vertex_buffer_exists", F_Exists, 1, 1);
    Function_Add("vertex_begin", F_Begin, 2, 1);
    Function_Add("vertex_end", F_End, 1, 1);
    for (size_t i = 0; i < std::size(kSwitched); ++i) {
        Function_Add(kSwitched[i].name, kSwitched[i].checked, kSwitchedArgs[i], 1);
        // The element writers (both forms) only store bytes or raise.
        if (std::strncmp(kSwitched[i].name, "vertex_submit", 13) != 0 && std::strcmp(kSwitched[i].name, "vertex_freeze") != 0)
            Function_MarkLeaf(kSwitched[i].name);
    }
    Function_Add("vertex_get_number", F_GetNumber, 1, 1);
    Function_Add("vertex_get_buffer_size", F_GetBufferSize, 1, 1);
    Function_Add("vertex_update_buffer_from_buffer", F_UpdateFromBuffer, -1, 1);
    Function_Add("vertex_update_buffer_from_vertex", F_UpdateFromVertex, -1, 1);
}

void VertexFunctions_SelectFast(bool checked) {
    for (const Binding& b : kSwitched) Function_Replace(b.name, checked ? b.checked : b.fast);
    g_VertexBufferTable.checked = checked;
    PublishTable();
    RetireCursors();
}

// ---- typed entries ----------------------------------------------------------------------------

VertexBufferTable g_VertexBufferTable;

uint8_t* VertexBuffer_AppendSlow(VertexBuffer* b, uint32_t bytes) {
    if (b) VertexBuffer_Settle(b);
    if (!b || b->elementPosition >= b->writeElements || b->elementBytes[b->elementPosition] < bytes)
        return AppendRefused(b);
    // A fitting element gets here only as a vertex's first, when the store
    // must first grow to hold the vertex.
    if (b->elementPosition == 0) b->Reserve(b->writeStride);
    b->cursorStamp = VertexCursorStamp{};
    uint8_t* at = b->store + b->usedSize;
    b->usedSize += bytes;
    if (++b->elementPosition == b->writeElements) {
        b->elementPosition = 0;
        ++b->vertexCount;
    }
    return at;
}

void VertexBuffer_WriteUncheckedSlow(VertexBuffer* b, VertexWriter writer, VertexBytes bytes) {
    const uint32_t n = VertexWriter_Info(writer).bytes;
    if (uint8_t* at = VertexBuffer_AppendSlow(b, n)) std::memcpy(at, &bytes, n);
    if (b) RetakeIdHold(b);
}

void VertexBuffer_WriteChecked(int32_t id, VertexWriter writer, VertexBytes bytes) {
    VertexBuffer* b = CheckedBuffer(id);
    if (!b) return;
    const VertexWriterInfo& w = VertexWriter_Info(writer);
    uint8_t* at = CheckedElement(b, w);
    if (!at) return;
    std::memcpy(at, &bytes, w.bytes);
    CheckedDone(b);
    RetakeIdHold(b);
}

VertexCursorTake VertexCursor_Take(int32_t id, bool checked) {
    VertexCursorTake t{};
    t.b = &g_VertexNoBuffer;
    t.stamp = VertexCursor::kNever;
    VertexBuffer* r = VertexBuffer_Get(id);  // another cursor's hold settled
    // A cursor writes in the mode it was made in (once the mode changes it
    // goes by id); checked writes whose format may have gone search by id,
    // which raises.
    if (!r || r->writeElements == 0 || checked != g_VertexBufferTable.checked ||
        (checked && r->formatDeletions != VertexFormat_Deletions()))
        return t;
    const uint32_t stride = r->writeStride, strideWords = stride / 4;
    if (strideWords == 0 || strideWords > 63) return t;
    // The block starts where the vertex being written starts: checked, the
    // used size (the cursor follows a vertex whose written elements are the
    // first ones); unchecked, the used size less the offset of the element
    // at the position (a vertex begun with narrower values may start later).
    uint32_t position;
    int64_t base;
    if (checked) {
        const uint32_t written = r->writtenBits;
        if ((written & (written + 1)) != 0) return t;
        position = uint32_t(std::countr_one(written));
        base = r->usedSize;
    } else {
        position = r->elementPosition;
        base = int64_t(r->usedSize) - r->elementOffset[position];
        if (base < 0) return t;
    }
    // The block: as many whole vertices as 63 words hold (bit 63 stays clear,
    // so the cursor's word at the block's end finds no element), fewer when
    // the store has room for fewer. None: the next write goes by id, which
    // grows the store.
    const uint32_t perBlock = 63 / strideWords;
    const int64_t room = (int64_t(r->capacity) - base) / stride;
    const uint32_t vertices = uint32_t(std::min<int64_t>(perBlock, room));
    if (vertices == 0) return t;
    // A bit every strideWords words, vertices of them: (2^(vertices * strideWords) - 1) / (2^strideWords - 1).
    const uint64_t starts = ((uint64_t(1) << (vertices * strideWords)) - 1) / ((uint64_t(1) << strideWords) - 1);
    // A vertex's word masks repeated at each vertex's start (they lie within
    // a vertex's words: no carries).
    for (size_t w = 0; w < kVertexWriterCount; ++w) t.fit[w] = r->wordFit[checked][w] * starts;
    t.starts = starts;
    t.shape = r->shape[checked];
    t.elements = r->writeElements;
    t.block = r->store + base;
    t.words = r->elementOffset[position] / 4u;
    t.blockEnd = vertices * strideWords;
    t.blockVertices = vertices;
    // The room after the block (none when the block has all of it).
    const int64_t after = room - vertices;
    t.rest = after > 0
                 ? uint32_t(std::min<int64_t>(after / vertices, UINT32_MAX / kVertexRestBlock - 1)) * kVertexRestBlock +
                       uint32_t(after % vertices)
                 : 0;
    // The hold: the counts are the cursor's until settled.
    r->held = true;
    r->heldChecked = checked;
    r->heldBase = uint32_t(base);
    r->heldCount = r->vertexCount;
    r->heldWords = VertexHeldWords(t.words);
    r->heldPosition = r->elementPosition;
    r->heldWritten = r->writtenBits;
    r->elementPosition = kHeldPosition;
    r->writtenBits = ~0u;
    t.stamp = r->cursorStamp = VertexCursorStamp(++g_VertexBufferTable.cursorStamps);
    t.b = r;
    return t;
}

void vertex_begin_direct(int32_t id, int32_t formatId) {
    if (Begin(VertexBuffer_Get(id), formatId)) VertexIdHold_Take(id);
}

void VertexIdHold_Take(int32_t id) {
    VertexIdHold& h = g_VertexIdHold;
    // The buffer held before stays held, its progress left in its record.
    if (h.live != ~uint64_t(0)) {
        h.t.b->heldWords = VertexHeldWords(h.t.words - reinterpret_cast<uintptr_t>(h.t.block) / 4);
        h.live = ~uint64_t(0);
    }
    h.t = VertexCursor_Take(id, g_VertexBufferTable.checked);
    h.slot = uint32_t(id);
    if (h.t.b == &g_VertexNoBuffer) return;
    // In word addresses (see VertexIdHold); the store is 4-byte aligned.
    const uintptr_t base = reinterpret_cast<uintptr_t>(h.t.block);
    if (base % 4 != 0) {
        VertexBuffer_SettleHeld(h.t.b);
        return;
    }
    h.t.words += base / 4;
    h.end = base / 4 + h.t.blockEnd;
    for (uint64_t& mask : h.t.fit) mask = std::rotl(mask, int(base / 4 % 64));
    h.t.starts = std::rotl(h.t.starts, int(base / 4 % 64));
    h.live = h.slot;
}
void vertex_end_direct(int32_t id) { End(VertexBuffer_Get(id)); }
