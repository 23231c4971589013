// Vertex buffers: script-owned stores of vertices in a vertex format. Scripts
// fill one vertex by vertex (begin, one call per element, end), copy vertices
// in from byte buffers or another vertex buffer, and submit it with a primitive
// kind and a texture. A frozen buffer keeps its vertices in a static device
// buffer only: it can be drawn and deleted, no longer written. Unfrozen
// buffers are drawn through the batcher, in pieces when large.
//
// The writers exist twice: checked (registered by default: every argument,
// state and element checked, elements found by usage or type) and unchecked
// (values appended in declaration order); kvl_release_mode exchanges them.
// Both stay memory-safe: the unchecked ones still refuse a write outside
// begin and end, into a frozen buffer, or of a value wider than the element
// at the write position. Main thread only; unasserted: the vertex writers run per vertex.
#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "runner/core/value.h"
#include "runner/gfx/vertex_format.h"

struct DeviceVertexBuffer;
struct VertexFormat;
class IBuffer;

constexpr uint32_t kVertexBufferDefaultSize = 32768;
constexpr uint32_t kVertexBufferMinSize = 256;
constexpr int32_t kVertexPieceMaxVertices = 16384;
constexpr int64_t kVertexPieceMaxBytes = 589824;

// A buffer's cursor stamp is a type of its own: storing one is then known
// not to touch the buffer table's counts, which the writes that follow need
// not read again.
enum class VertexCursorStamp : uint64_t {};
// A cursor's published progress is a type of its own too: storing it is
// known not to touch the holder's own copy.
enum class VertexHeldWords : uint64_t {};

// What begin takes from the writing format: the element arrays, fitMask,
// wordFit and shape of VertexBuffer (see there), made once for a format and
// copied in at each begin with it while no format was deleted. It is kept
// for the format's record, not its id: ids wrap after 2^24 formats, so two
// live formats may answer to one id, while a record's memory holds another
// format only once it was deleted (a format's elements never change once it
// is ended).
struct VertexWriteLayout {
    uint8_t elementBytes[32] = {};
    uint8_t elementType[32] = {};
    uint8_t elementUsage[32] = {};
    uint16_t elementOffset[32] = {};
    uint32_t fitMask[2][11] = {};
    uint64_t shape[2] = {};
    uint64_t wordFit[2][11] = {};
};

struct VertexBuffer {
    // The stamp of the VertexCursor that took the buffer last; 0 once
    // anything else wrote an element or the buffer changed in any way a
    // cursor takes for granted (begin, end, freeze, refill, deletion, the
    // mode, a format deleted, the store moved): that cursor then takes it
    // again. The record of a deleted buffer is kept for the next buffer made
    // (until VertexBuffer_FreeAll), so a cursor can still read it.
    VertexCursorStamp cursorStamp{};
    // A cursor's progress while it holds the counts (see held below). The
    // two words a cursor reads and writes at every write come first, where
    // the shortest encodings reach them.
    VertexHeldWords heldWords{};
    uint8_t* store = nullptr;  // null once frozen
    uint32_t capacity = 0;
    // Between begin and end: the writing format's elements copied in, so a
    // write reads no format record (and a format deleted meanwhile is never
    // reached). writeElements is 0 whenever nothing may be written.
    uint32_t writeElements = 0;
    uint32_t elementPosition = 0;  // elements of the current vertex (unchecked writers); follows writeElements
    // writeElements for the checked writers' common case: 0 also once the
    // writing format is deleted (the checked writers then raise).
    uint32_t checkedElements = 0;
    uint32_t usedSize = 0;
    uint32_t writeStride = 0;
    // Past dirtyEnd the store holds only zeroes (as made) until usedSize and a
    // vertex being written reach further; NoteDirty takes them in before
    // usedSize goes back to 0, before the store moves and when it is kept.
    uint32_t dirtyEnd = 0;
    uint32_t writeMask = 0;  // every element's bit
    uint32_t writtenBits = 0;      // elements of the current vertex (checked writers)
    uint32_t formatDeletions = 0;  // VertexFormat_Deletions() when the format was last seen
    // The used sizes at which a whole vertex of writeStride bytes fits: those
    // below roomEnd (capacity - writeStride + 1, 0 when none fits). Kept by
    // SetRoom whenever the capacity or the stride changes.
    uint32_t roomEnd = 0;
    int32_t vertexCount = 0;
    bool frozen = false;
    int32_t writingFormat = -1;
    int32_t contentFormat = -1;
    DeviceVertexBuffer* device = nullptr;  // frozen
    uint8_t elementBytes[32] = {};
    uint8_t elementType[32] = {};
    uint8_t elementUsage[32] = {};
    uint16_t elementOffset[32] = {};
    // Set at begin, for each writer (VertexWriter order) and mode: bit i when
    // element i takes the writer; checked, by its type and the usage the
    // writer looks for; unchecked, by being at least as wide. All clear
    // whenever nothing may be written (the checked ones also once the
    // writing format is deleted).
    uint32_t fitMask[2][11] = {};  // [checked]
    // Set at begin, for each mode, for a cursor's whole-vertex writes: the
    // element count in the low byte, then a byte for each of the first
    // seven elements (0 past the count): unchecked its width; checked its
    // type in the low half, its usage in the high half (a type past 15 as 0,
    // a usage past 15 as 15: values no writer looks for). The checked
    // shape also has the count byte's high bit set (kVertexShapeChecked),
    // so that no shape of one mode equals any of the other. Cleared with
    // fitMask.
    uint64_t shape[2] = {};  // [checked]
    // Set at begin, for each mode, for a cursor's writes: bit k when an
    // element starting at the vertex's 4-byte word k takes the writer
    // (checked: its type and usage; unchecked: exactly as wide). Cleared
    // with fitMask.
    uint64_t wordFit[2][11] = {};  // [checked]
    // While a cursor holds the counts (held): usedSize, vertexCount,
    // elementPosition and writtenBits are stale, and the cursor keeps its
    // progress in heldWords, the 4-byte words it has written past heldBase
    // (the start of the vertex it took, or of a later one), heldCount being
    // the vertex count at heldBase. The writers' position words then hold
    // values no inline write by id takes (elementPosition kHeldPosition,
    // writtenBits all ones), so such writes go out of line, where the
    // counts are settled first; heldPosition and heldWritten keep the real
    // ones. Everything else that reads the counts settles them first too
    // (VertexBuffer_Get does).
    bool held = false;
    bool heldChecked = false;  // the mode the cursor writes in
    uint32_t heldBase = 0;
    int32_t heldCount = 0;
    uint32_t heldPosition = 0, heldWritten = 0;
    // The layout of the format last begun: layoutFormat its record (null
    // none), layoutDeletions VertexFormat_Deletions() when it was made.
    const VertexFormat* layoutFormat = nullptr;
    uint32_t layoutDeletions = 0;
    VertexWriteLayout layout;

    // Capacity exactly `bytes`, contents kept (cut when smaller).
    void Resize(uint32_t bytes);
    // Widens dirtyEnd over the used bytes and a vertex begun past them.
    void NoteDirty() {
        dirtyEnd = uint32_t(std::min<uint64_t>(capacity, std::max<uint64_t>(dirtyEnd, uint64_t(usedSize) + writeStride)));
    }
    // Room for one more vertex of `stride` bytes (grows by half plus one vertex).
    void Reserve(uint32_t stride) {
        if (capacity - usedSize < stride) Grow(stride);
    }
    void Grow(uint32_t stride);
    void SetRoom() {
        roomEnd = capacity >= writeStride ? uint32_t(std::min<uint64_t>(uint64_t(capacity) - writeStride + 1, UINT32_MAX))
                                          : 0;
    }
    // Nothing may be written until the next begin.
    void StopWriting();
};

// The mark of a checked shape (VertexBuffer::shape): element counts stay below it.
constexpr uint64_t kVertexShapeChecked = 0x80;
static_assert(kVertexFormatMaxElements < int32_t(kVertexShapeChecked));

// elementPosition while a cursor holds the counts: past any element.
constexpr uint32_t kHeldPosition = 63;

// A new buffer of `size` bytes, zeroed; -1 when that memory cannot be had.
int32_t VertexBuffer_Create(uint32_t size);
// How many buffers have been made since the program started (tests and
// benchmarks count a frame's creations by it).
uint64_t VertexBuffer_CreatedCount();
// The buffer of an id (null when none), its counts settled.
VertexBuffer* VertexBuffer_Get(int32_t id);
// Brings the counts up to date from the cursor that holds them, and ends
// the hold (that cursor takes the buffer again at its next write).
void VertexBuffer_SettleHeld(VertexBuffer* buffer);
inline void VertexBuffer_Settle(VertexBuffer* buffer) {
    if (buffer->held) [[unlikely]] VertexBuffer_SettleHeld(buffer);
}
void VertexBuffer_Delete(int32_t id);
// Buffers in use; the highest id in use (-1 none) and the slot count.
int32_t VertexBuffer_GetStats(int32_t* highestId, int32_t* slotCount);
// 0, or -1 (the vertices kept, still unfrozen) when no device buffer can be made.
int32_t VertexBuffer_Freeze(VertexBuffer* buffer);
// Draws `count` vertices (-1 all) from `first`; `texture` a texture id, an
// entry handle or -1. Raises for an id outside the table or an unknown texture.
void VertexBuffer_Submit(int32_t id, int32_t kind, double texture, int32_t first, int32_t count);
// Vertices per piece of a large submission of a kind (whole primitives);
// 0 for a kind that cannot be cut (strips and fans).
int32_t VertexBuffer_PieceVertices(int32_t kind, int32_t stride);
// Replaces the contents with `count` vertices (-1: the byte buffer's used size)
// from `offset` of a byte buffer.
void VertexBuffer_FillFromBuffer(VertexBuffer* buffer, IBuffer* bytes, const VertexFormat* format, int64_t offset,
                                 int64_t count);
// Graphics shut-down: every device buffer goes; the records stay frozen.
void VertexBuffer_ReleaseDeviceBuffers();
// Every buffer deleted and the table emptied (end of a run, tests).
void VertexBuffer_FreeAll();
// After vertex formats were deleted: buffers writing one of them take no
// more checked writes in their common case.
void VertexBuffer_FormatsDeleted();

// The builtins, checked implementations.
void VertexFunctions_Register();
// Re-binds the writers, submit and freeze: checked or unchecked.
void VertexFunctions_SelectFast(bool checked);

// ---- typed entries for compiled scripts ---------------------------------------------------
//
// The writers without an argument array, inline, in the mode the builtins
// are in. Checked (the default): an element written in declaration order
// into a begun, unfrozen buffer whose format is still there (and, at a
// vertex's first element, with room for the vertex) is a few compares and a
// store; anything else takes the checked builtins' own out-of-line path, so
// the errors, warnings and searches are theirs. Unchecked (kvl_release_mode):
// a write into a buffer whose current element is wide enough is a few
// compares and a store; anything else takes the out-of-line path, which
// raises exactly as the unchecked builtins do (a buffer that does not exist
// included). Begin and end are checked.

// The record that stands for no buffer: nothing may be written to it (its
// element masks stay 0), and its stamp stays 0.
inline VertexBuffer g_VertexNoBuffer;

// The buffers by id (the slots of deleted buffers are null), and the
// writers' mode.
// The counts are 64-bit so that no store to a buffer's 32-bit counts can be
// taken for a change of them.
// `writeSlots` are the slots again for the typed writers, g_VertexNoBuffer
// where there is no buffer; `writeCount[mode]` is the slot count in the
// writers' mode and 0 in the other, so that one compare tests both the id
// and the mode.
// `cursorStamps` counts the stamps handed to vertex cursors.
struct VertexBufferTable {
    VertexBuffer* const* slots = nullptr;
    uint64_t count = 0;
    VertexBuffer* const* writeSlots = nullptr;
    uint64_t writeCount[2] = {};  // [checked]
    uint64_t cursorStamps = 0;
    bool checked = true;
};
extern VertexBufferTable g_VertexBufferTable;

[[gnu::always_inline]] inline VertexBuffer* VertexBuffer_Find(int32_t id) {
    return uint64_t(uint32_t(id)) < g_VertexBufferTable.count ? g_VertexBufferTable.slots[uint32_t(id)] : nullptr;
}

// The writers: the builtin's name (for its warnings), the usage it looks for
// (0: any, by type alone), the element type and the bytes it stores.
enum class VertexWriter : uint8_t {
    Position,
    Position3D,
    Colour,
    Argb,
    Texcoord,
    Normal,
    Float1,
    Float2,
    Float3,
    Float4,
    UByte4,
};
struct VertexWriterInfo {
    const char* name;
    int32_t usage, type;
    uint32_t bytes;
};
inline constexpr VertexWriterInfo kVertexWriters[] = {
    {"vertex_position", kVertexUsage_Position, kVertexType_Float2, 8},
    {"vertex_position_3d", kVertexUsage_Position, kVertexType_Float3, 12},
    {"vertex_colour", kVertexUsage_Colour, kVertexType_Colour, 4},
    {"vertex_argb", kVertexUsage_Colour, kVertexType_Colour, 4},
    {"vertex_texcoord", kVertexUsage_TexCoord, kVertexType_Float2, 8},
    {"vertex_normal", kVertexUsage_Normal, kVertexType_Float3, 12},
    {"vertex_float1", 0, kVertexType_Float1, 4},
    {"vertex_float2", 0, kVertexType_Float2, 8},
    {"vertex_float3", 0, kVertexType_Float3, 12},
    {"vertex_float4", 0, kVertexType_Float4, 16},
    {"vertex_ubyte4", 0, kVertexType_UByte4, 4},
};
constexpr size_t kVertexWriterCount = sizeof(kVertexWriters) / sizeof(kVertexWriters[0]);
static_assert(sizeof(VertexBuffer::fitMask[0]) / sizeof(uint32_t) == kVertexWriterCount);
static_assert(sizeof(VertexBuffer::wordFit[0]) / sizeof(uint64_t) == kVertexWriterCount);
constexpr const VertexWriterInfo& VertexWriter_Info(VertexWriter w) { return kVertexWriters[size_t(w)]; }

// Where an unchecked append of `bytes` goes when the inline test fails: the
// store grown for a new vertex, or null after raising why it was refused.
uint8_t* VertexBuffer_AppendSlow(VertexBuffer* buffer, uint32_t bytes);
// Up to 16 bytes of one writer, handed over in a vector register, where
// the values the writers store are made: a caller copies nothing into a
// general register for a call it rarely makes.
typedef float VertexBytes __attribute__((vector_size(16)));
// The checked write of one writer's bytes, all of it out of line: exactly
// what the checked builtin does once its arguments are read.
void VertexBuffer_WriteChecked(int32_t id, VertexWriter writer, VertexBytes bytes);
// The unchecked write of one writer's bytes out of line, when the inline
// append refused it (`buffer` null for an id with no buffer): it grows the
// store for a new vertex, or raises why the write is refused.
void VertexBuffer_WriteUncheckedSlow(VertexBuffer* buffer, VertexWriter writer, VertexBytes bytes);

// A writer's bytes are stored as 4-byte words of a type of their own (every
// element is a whole number of words): a store of vertex data is then known
// not to touch the buffer's record or the buffer table, and the writes that
// follow need not read them again.
enum class VertexWord : uint32_t {};
template <uint32_t N>
struct VertexWords {
    static_assert(N % 4 == 0);
    VertexWord word[N / 4];
    typedef VertexWords Unaligned [[gnu::aligned(1)]];
};
template <uint32_t N>
[[gnu::always_inline]] inline void VertexBuffer_Put(uint8_t* at, const uint8_t* bytes) {
    VertexWords<N> words;
    __builtin_memcpy(&words, bytes, N);
    *reinterpret_cast<typename VertexWords<N>::Unaligned*>(at) = words;
}

// What a hold on a buffer keeps (see VertexCursor below): a cursor's, or
// the writes by id's.
struct VertexCursorTake {
    VertexBuffer* b = nullptr;
    VertexCursorStamp stamp{};
    uint8_t* block = nullptr;  // the store at the block's start
    uint64_t fit[kVertexWriterCount] = {};
    uint64_t starts = 0;  // a bit at each vertex's first word in the block
    uint64_t shape = 0;
    size_t words = 0;
    uint32_t blockEnd = 0, blockVertices = 0, rest = 0, elements = 0;
};
// Takes buffer `id` for a hold writing in the given mode, settling another
// hold first; a record no write fits when the buffer is not
// writing in that mode (or its element layout is one the cursor leaves to
// the writes by id: a vertex of more than 63 words, or, unchecked, a vertex
// begun with narrower values than would fit the block).
VertexCursorTake VertexCursor_Take(int32_t id, bool checked);

// Bit `at` modulo 64 of `mask` (a hold's `words` stays below 64: see
// VertexCursor). One bit test: the compiler would mask the index again
// before most.
[[gnu::always_inline]] inline bool VertexBit(uint64_t mask, size_t at) {
#if defined(__x86_64__)
    bool set;
    asm("btq %2, %1" : "=@ccc"(set) : "r"(mask), "r"(uint64_t(at)));
    return set;
#else
    return (mask >> (at & 63)) & 1;
#endif
}
// A hold's room after its block (`rest`): the whole blocks the store has
// room for, times kVertexRestBlock, plus the vertices it has room for after
// those (fewer than a block).
constexpr uint32_t kVertexRestBlock = 64;
// At the end of a hold's block, with room for more vertices: the hold goes
// on in the next block (the record's base and count moved with it). That is
// the block after this one while the store has room for a whole one, then
// once the last block the store has room for, which ends where the room
// ends and so overlaps this one: a block's masks are the same at each of
// its vertices, so the writes go on there at the word this block ended at.
[[gnu::always_inline]] inline bool VertexHold_NextBlock(VertexBuffer* b, uint8_t*& block, size_t& words,
                                                        uint32_t blockEnd, uint32_t blockVertices, uint32_t& rest) {
    if (words != blockEnd || rest == 0) return false;
    uint32_t shift = blockEnd, vertices = blockVertices;  // how far the block moves, in words and vertices
    if (rest >= kVertexRestBlock) {
        rest -= kVertexRestBlock;
    } else {
        vertices = rest;
        shift = vertices * (blockEnd / blockVertices);
        rest = 0;
    }
    block += size_t(shift) * 4;
    b->heldBase += shift * 4;
    b->heldCount += int32_t(vertices);
    words = blockEnd - shift;
    b->heldWords = VertexHeldWords(words);
    return true;
}

// The writes by id's hold: the buffer last begun, taken again by the
// out-of-line writes into it (which settle it first) when the store had to
// grow. A write by id into that buffer is the cursor's bit test and store,
// with the hold's state read from here; any other goes as before, and so
// do all of them once a write into the buffer was one the hold's masks
// refuse (until the next begin).
// `live` is the held slot while the hold is live, ~0 otherwise, so that one
// compare tests the id and the hold: whatever ends the hold settles the
// buffer first, and the settle ends `live` (see VertexBuffer_SettleHeld).
// While it is live the hold's progress is `t.words` alone: the record's
// heldWords is brought up to date when the hold ends.
// The hold counts in whole addresses: `t.words` is the address of the next
// word to write divided by 4 (the store and every element are 4-byte
// aligned), `end` that of the block's end, and the masks `t.fit` and
// `t.starts` are rotated so that a word's bit is its address's (the block
// is at most 63 words: no two of its words, nor its end, share a bit). A
// write then stores at its word with no block read first.
struct VertexIdHold {
    uint64_t live = ~uint64_t(0);
    uint64_t slot = ~uint64_t(0);  // the buffer last begun
    VertexCursorTake t{.b = &g_VertexNoBuffer, .stamp = VertexCursorStamp{~uint64_t(0)}};
    size_t end = 0;
};
inline VertexIdHold g_VertexIdHold;
// Takes buffer `id` for the writes by id (in the writers' mode).
void VertexIdHold_Take(int32_t id);

// The bytes at a word address of the hold.
[[gnu::always_inline]] inline uint8_t* VertexIdHold_At(size_t word) { return reinterpret_cast<uint8_t*>(word * 4); }
// The same from a zero the compiler keeps in a register: the store then has
// a base register and no 32-bit displacement of 0, which keeps a loop of
// one-element writes shorter (the processor fetches it by 64-byte lines).
[[gnu::always_inline]] inline uint8_t* VertexIdHold_AtFromBase(size_t word) {
    uintptr_t base = 0;
    asm("" : "+r"(base));
    return reinterpret_cast<uint8_t*>(base + word * 4);
}
template <size_t... I>
[[gnu::always_inline]] inline void VertexIdHold_Rotate(uint64_t* masks, uint32_t by, std::index_sequence<I...>) {
    ((masks[I] = std::rotl(masks[I], int(by))), ...);
}
// VertexHold_NextBlock for the writes by id: the word address goes on as
// it is, the block's end moves with the block and the masks rotate with it.
[[gnu::always_inline]] inline bool VertexIdHold_NextBlock(VertexIdHold& h) {
    VertexCursorTake& t = h.t;
    if (t.words != h.end || t.rest == 0) return false;
    uint32_t shift = t.blockEnd, vertices = t.blockVertices;
    if (t.rest >= kVertexRestBlock) {
        t.rest -= kVertexRestBlock;
    } else {
        vertices = t.rest;
        shift = vertices * (t.blockEnd / t.blockVertices);
        t.rest = 0;
    }
    t.block += size_t(shift) * 4;
    h.end += shift;
    VertexIdHold_Rotate(t.fit, shift & 63, std::make_index_sequence<kVertexWriterCount>{});
    t.starts = std::rotl(t.starts, int(shift & 63));
    t.b->heldBase += shift * 4;
    t.b->heldCount += int32_t(vertices);
    return true;
}

// On a live hold's way out of the inline writes: `t.words` stored again,
// the compiler not told it is the value already there. Every path out of a
// write then stores the words last written, so the compiler drops a write's
// own store when the next write stores on its inline path too (the two
// writes of a vertex: one store).
[[gnu::always_inline]] inline void VertexIdHold_StoreWordsAgain(VertexIdHold& h) {
    size_t words = h.t.words;
    asm("" : "+r"(words));
    h.t.words = words;
}

// The write by id of one writer through the hold; false, with nothing
// changed, when the hold does not take it.
template <VertexWriter W>
[[gnu::always_inline]] inline bool VertexIdHold_Write(int32_t id, const uint8_t* bytes) {
    constexpr uint32_t kBytes = VertexWriter_Info(W).bytes;
    VertexIdHold& h = g_VertexIdHold;
    VertexCursorTake& t = h.t;
    if (uint64_t(uint32_t(id)) != h.live) return false;
    if (!VertexBit(t.fit[size_t(W)], t.words)) [[unlikely]] {
        VertexIdHold_StoreWordsAgain(h);
        if (t.words == h.end && !VertexIdHold_NextBlock(h))
            return false;  // out of room: the write out of line grows the store and takes the hold again
        if (!VertexBit(t.fit[size_t(W)], t.words)) {
            // The element does not take the writer: the hold lets the writes by id go as before (the
            // write out of line settles the counts) until the next begin.
            h.slot = ~uint64_t(0);
            return false;
        }
    }
    VertexBuffer_Put<kBytes>(VertexIdHold_AtFromBase(t.words), bytes);
    t.words += kBytes / 4;
    return true;
}

// The unchecked append with the value stored: it goes at the used size
// whatever element the format has there, if that one is at least as wide;
// false, with nothing changed, when the inline test fails (the caller then
// goes to VertexBuffer_AppendSlow).
template <VertexWriter W>
[[gnu::always_inline]] inline bool VertexBuffer_AppendInline(VertexBuffer* b, const uint8_t* bytes) {
    constexpr uint32_t N = VertexWriter_Info(W).bytes;
    uint32_t position = b->elementPosition;
    const uint32_t used = b->usedSize;
    // The element at the position is at least as wide (none is while nothing may be written).
    if (!((uint64_t(b->fitMask[0][size_t(W)]) >> position) & 1) ||
        (position == 0 && used >= b->roomEnd)) [[unlikely]]
        return false;
    VertexBuffer_Put<N>(b->store + used, bytes);
    b->usedSize = used + N;
    if (++position == b->writeElements) {
        position = 0;
        ++b->vertexCount;
    }
    b->elementPosition = position;
    b->cursorStamp = VertexCursorStamp{};
    return true;
}

// The unchecked write of one element: inline when it fits, else through the
// slow path, which grows the store for a new vertex or refuses the write.
template <VertexWriter W>
[[gnu::always_inline]] inline void VertexBuffer_WriteUnchecked(VertexBuffer* b, const uint8_t* bytes) {
    if (!b || !VertexBuffer_AppendInline<W>(b, bytes)) [[unlikely]] {
        constexpr uint32_t N = VertexWriter_Info(W).bytes;
        if (uint8_t* at = VertexBuffer_AppendSlow(b, N)) VertexBuffer_Put<N>(at, bytes);
    }
}

// The checked writers' common case: the next element in declaration order is
// the writer's, the format has not gone and, at a vertex's first element,
// the store has room for the vertex. A frozen or never begun buffer has no
// elements to write. False, with nothing changed, for anything else.
template <VertexWriter W>
[[gnu::always_inline]] inline bool VertexBuffer_CheckedInOrder(VertexBuffer* b, const uint8_t* bytes) {
    constexpr VertexWriterInfo info = VertexWriter_Info(W);
    const uint32_t written = b->writtenBits;
    // The first element not written (32 when all are): the high word's ones
    // end the count. It and the used size are pointer-wide, added to the
    // store with no conversion.
    const size_t next = size_t(uint32_t(std::countr_zero(~uint64_t(written))));
    const size_t used = b->usedSize;
    // The element is the writer's type and usage (none is while nothing may
    // be written or once the format is gone).
    if (!((uint64_t(b->fitMask[1][size_t(W)]) >> next) & 1) || (written == 0 && used >= b->roomEnd)) [[unlikely]]
        return false;
    VertexBuffer_Put<info.bytes>(b->store + used + b->elementOffset[next], bytes);
    b->cursorStamp = VertexCursorStamp{};
    const uint32_t now = written | (uint32_t(1) << next);
    if (now == b->writeMask) {
        b->writtenBits = 0;
        ++b->vertexCount;
        b->usedSize = uint32_t(used + b->writeStride);
    } else {
        b->writtenBits = now;
    }
    return true;
}

// The bytes one writer stores.
template <VertexWriter W>
struct VertexPart {
    static constexpr VertexWriter writer = W;
    static constexpr uint32_t size = VertexWriter_Info(W).bytes;
    uint8_t bytes[size];
};

// The checked write out of line.
template <VertexWriter W>
[[gnu::always_inline]] inline void VertexBuffer_WriteCheckedPart(int32_t id, const VertexPart<W>& part) {
    VertexBytes bytes{};
    __builtin_memcpy(&bytes, part.bytes, part.size);
    VertexBuffer_WriteChecked(id, W, bytes);
}

template <VertexWriter W>
[[gnu::always_inline]] inline void vertex_part_direct(int32_t id, VertexPart<W> part) {
    if (VertexIdHold_Write<W>(id, part.bytes)) [[likely]]
        return;
    const uint64_t slot = uint32_t(id);
    const VertexBufferTable& t = g_VertexBufferTable;
    // An id in range in checked mode, then in unchecked mode (a slot with no
    // buffer holds a record no write fits).
    if (slot < t.writeCount[1]) [[likely]] {
        if (!VertexBuffer_CheckedInOrder<W>(t.writeSlots[slot], part.bytes)) [[unlikely]]
            VertexBuffer_WriteCheckedPart(id, part);
        return;
    }
    if (slot < t.writeCount[0]) [[likely]] {
        VertexBuffer* b = t.writeSlots[slot];
        if (!VertexBuffer_AppendInline<W>(b, part.bytes)) [[unlikely]] {
            VertexBytes bytes{};
            __builtin_memcpy(&bytes, part.bytes, part.size);
            VertexBuffer_WriteUncheckedSlow(b == &g_VertexNoBuffer ? nullptr : b, W, bytes);
        }
        return;
    }
    // No such id.
    if (t.checked) VertexBuffer_WriteCheckedPart(id, part);
    else VertexBuffer_WriteUnchecked<W>(nullptr, part.bytes);
}

template <VertexWriter W, class... F>
[[gnu::always_inline]] inline VertexPart<W> VertexPart_Floats(F... values) {
    const float v[] = {float(values)...};
    static_assert(sizeof(v) == VertexPart<W>::size);
    VertexPart<W> p;
    __builtin_memcpy(p.bytes, v, sizeof(v));
    return p;
}
[[gnu::always_inline]]
inline VertexPart<VertexWriter::Float1> VertexPart_Float1(float a) { return VertexPart_Floats<VertexWriter::Float1>(a); }
[[gnu::always_inline]] inline VertexPart<VertexWriter::Float2> VertexPart_Float2(float a, float b) {
    return VertexPart_Floats<VertexWriter::Float2>(a, b);
}
[[gnu::always_inline]] inline VertexPart<VertexWriter::Float3> VertexPart_Float3(float a, float b, float c) {
    return VertexPart_Floats<VertexWriter::Float3>(a, b, c);
}
[[gnu::always_inline]] inline VertexPart<VertexWriter::Float4> VertexPart_Float4(float a, float b, float c, float d) {
    return VertexPart_Floats<VertexWriter::Float4>(a, b, c, d);
}
[[gnu::always_inline]] inline VertexPart<VertexWriter::Position> VertexPart_Position(float x, float y) {
    return VertexPart_Floats<VertexWriter::Position>(x, y);
}
[[gnu::always_inline]] inline VertexPart<VertexWriter::Texcoord> VertexPart_Texcoord(float u, float v) {
    return VertexPart_Floats<VertexWriter::Texcoord>(u, v);
}
[[gnu::always_inline]] inline VertexPart<VertexWriter::Position3D> VertexPart_Position3D(float x, float y, float z) {
    return VertexPart_Floats<VertexWriter::Position3D>(x, y, z);
}
[[gnu::always_inline]] inline VertexPart<VertexWriter::Normal> VertexPart_Normal(float x, float y, float z) {
    return VertexPart_Floats<VertexWriter::Normal>(x, y, z);
}
[[gnu::always_inline]] inline VertexPart<VertexWriter::Argb> VertexPart_Argb(uint32_t argb) {
    VertexPart<VertexWriter::Argb> p;
    __builtin_memcpy(p.bytes, &argb, 4);
    return p;
}
// vertex_colour's word: the alpha times 255 truncated toward zero and
// clamped to a byte (NaN reads as 0) above the colour's low 24 bits.
[[gnu::always_inline]] inline uint32_t VertexColour_Word(int32_t colour, float alpha) {
    const double a = double(alpha) * 255.0;
    uint32_t byte = 0;
    if (a > 255.0) byte = 255;
    else if (a > 0.0) byte = uint32_t(a);
    return (byte << 24) | (uint32_t(colour) & 0xFFFFFFu);
}
[[gnu::always_inline]] inline VertexPart<VertexWriter::Colour> VertexPart_Colour(int32_t colour, float alpha) {
    const uint32_t word = VertexColour_Word(colour, alpha);
    VertexPart<VertexWriter::Colour> p;
    __builtin_memcpy(p.bytes, &word, 4);
    return p;
}
[[gnu::always_inline]]
inline VertexPart<VertexWriter::UByte4> VertexPart_UByte4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return VertexPart<VertexWriter::UByte4>{{uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)}};
}

void vertex_begin_direct(int32_t id, int32_t formatId);
void vertex_end_direct(int32_t id);
[[gnu::always_inline]]
inline void vertex_position_direct(int32_t id, float x, float y) { vertex_part_direct(id, VertexPart_Position(x, y)); }
[[gnu::always_inline]]
inline void vertex_texcoord_direct(int32_t id, float u, float v) { vertex_part_direct(id, VertexPart_Texcoord(u, v)); }
[[gnu::always_inline]]
inline void vertex_float1_direct(int32_t id, float a) { vertex_part_direct(id, VertexPart_Float1(a)); }
[[gnu::always_inline]]
inline void vertex_float2_direct(int32_t id, float a, float b) { vertex_part_direct(id, VertexPart_Float2(a, b)); }
[[gnu::always_inline]] inline void vertex_float3_direct(int32_t id, float a, float b, float c) {
    vertex_part_direct(id, VertexPart_Float3(a, b, c));
}
[[gnu::always_inline]] inline void vertex_float4_direct(int32_t id, float a, float b, float c, float d) {
    vertex_part_direct(id, VertexPart_Float4(a, b, c, d));
}
[[gnu::always_inline]] inline void vertex_position_3d_direct(int32_t id, float x, float y, float z) {
    vertex_part_direct(id, VertexPart_Position3D(x, y, z));
}
[[gnu::always_inline]] inline void vertex_normal_direct(int32_t id, float x, float y, float z) {
    vertex_part_direct(id, VertexPart_Normal(x, y, z));
}
[[gnu::always_inline]] inline void vertex_colour_direct(int32_t id, int32_t colour, float alpha) {
    vertex_part_direct(id, VertexPart_Colour(colour, alpha));
}
[[gnu::always_inline]]
inline void vertex_argb_direct(int32_t id, uint32_t argb) { vertex_part_direct(id, VertexPart_Argb(argb)); }
[[gnu::always_inline]] inline void vertex_ubyte4_direct(int32_t id, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    vertex_part_direct(id, VertexPart_UByte4(a, b, c, d));
}

// The shape (VertexBuffer::shape) of a vertex whose elements are the
// writers' own, in either mode, and the bits of it that count (a writer
// that looks for no usage takes an element of any usage).
template <VertexWriter... W>
struct VertexShapeOf {
    static constexpr uint32_t kParts = sizeof...(W);
    static constexpr VertexWriterInfo kInfo[kParts] = {VertexWriter_Info(W)...};
    static constexpr uint64_t Expected(bool checked) {
        uint64_t shape = kParts | (checked ? kVertexShapeChecked : 0);
        for (uint32_t i = 0; i < kParts; ++i)
            shape |= uint64_t(checked ? uint32_t(kInfo[i].type | kInfo[i].usage << 4) : kInfo[i].bytes)
                     << (8 * (i + 1));
        return shape;
    }
    static constexpr uint64_t Mask(bool checked) {
        uint64_t mask = ~uint64_t(0);
        for (uint32_t i = 0; i < kParts; ++i)
            if (checked && kInfo[i].usage == 0) mask &= ~(uint64_t(0xF0) << (8 * (i + 1)));
        return mask;
    }
    // Each part's first word in the vertex.
    static constexpr auto kWords = [] {
        std::array<size_t, kParts> at{};
        size_t words = 0;
        for (uint32_t i = 0; i < kParts; ++i) at[i] = words, words += kInfo[i].bytes / 4;
        return at;
    }();
    template <size_t... I>
    static constexpr auto WordSequence(std::index_sequence<I...>) {
        return std::index_sequence<kWords[I]...>{};
    }
};

// A run of writer statements on one buffer whose arguments call nothing, as
// one call: vertex_position(vb, x, y); vertex_colour(vb, c, 1); is
//   vertex_write_direct(vb, VertexPart_Position(x, y), VertexPart_Colour(c, 1));
// The same bytes, counts, warnings and errors as the writes one by one: when
// the parts are exactly one whole vertex (checked: of the parts' own element
// types and usages, in order; unchecked: of elements exactly as wide as the
// parts) and the store has room for it, the buffer is tested once and the
// vertex stored at once; anything else is written part by part.
template <VertexWriter... W>
[[gnu::always_inline]] inline void vertex_write_direct(int32_t id, VertexPart<W>... parts) {
    constexpr uint32_t kParts = sizeof...(W);
    constexpr uint8_t kBytes[kParts] = {uint8_t(VertexPart<W>::size)...};
    constexpr VertexWriterInfo kInfo[kParts] = {VertexWriter_Info(W)...};
    // The buffer the writes by id hold: the vertex at one of its vertices'
    // first words, when its shape is the parts' (see the cursor's).
    if constexpr (kParts <= 7) {
        using S = VertexShapeOf<W...>;
        VertexIdHold& h = g_VertexIdHold;
        VertexCursorTake& t = h.t;
        // The hold's shape is of its own mode, which is the writers' while it is live:
        // the unchecked shape (tested first: the faster mode), else the checked one (no
        // shape is both).
        const auto shapeTakes = [](uint64_t shape) {
            if (shape == S::Expected(false)) [[likely]]
                return true;
            asm("" : "+r"(shape));  // keeps the compiler from testing the checked shape first
            return (shape & S::Mask(true)) == S::Expected(true);
        };
        if (uint64_t(uint32_t(id)) == h.live && shapeTakes(t.shape) &&
            (VertexBit(t.starts, t.words) || VertexIdHold_NextBlock(h))) [[likely]] {
            size_t at = t.words;
            ((VertexBuffer_Put<VertexPart<W>::size>(VertexIdHold_At(at), parts.bytes), at += parts.size / 4), ...);
            t.words += (VertexPart<W>::size + ...) / 4;
            return;
        }
    }
    // The id in range, in either mode (see VertexBufferTable).
    const uint64_t slot = uint32_t(id);
    const VertexBufferTable& t = g_VertexBufferTable;
    const bool checked = slot < t.writeCount[1];
    if (!checked && slot >= t.writeCount[0]) {
        (vertex_part_direct(id, parts), ...);
        return;
    }
    // A slot with no buffer holds a record that takes no whole vertex.
    VertexBuffer* b = t.writeSlots[slot];
    bool whole;
    if (checked) {
        // Nothing of the vertex written yet, exactly kParts elements, the format still there.
        whole = b->writtenBits == 0 && b->checkedElements == kParts;
        if constexpr (kParts <= 4) {
            // The element types, and the usages the writers look for, in one load each.
            uint32_t types, usages, expectedTypes = 0, expectedUsages = 0, usageMask = 0;
            __builtin_memcpy(&types, b->elementType, 4);
            __builtin_memcpy(&usages, b->elementUsage, 4);
            for (uint32_t i = 0; i < kParts; ++i) {
                expectedTypes |= uint32_t(kInfo[i].type) << (8 * i);
                expectedUsages |= uint32_t(kInfo[i].usage) << (8 * i);
                if (kInfo[i].usage != 0) usageMask |= 0xFFu << (8 * i);
            }
            const uint32_t mask = kParts == 4 ? ~0u : (1u << (8 * kParts)) - 1;
            whole &= (types & mask) == expectedTypes && (usages & usageMask) == expectedUsages;
        } else {
            for (uint32_t i = 0; i < kParts; ++i)
                whole &= b->elementType[i] == kInfo[i].type &&
                         (kInfo[i].usage == 0 || b->elementUsage[i] == kInfo[i].usage);
        }
    } else {
        // writeElements is kParts and elementPosition 0: both in one load.
        static_assert(offsetof(VertexBuffer, elementPosition) == offsetof(VertexBuffer, writeElements) + 4);
        const uint32_t wanted[2] = {kParts, 0};
        uint64_t cursor, expectedCursor;
        __builtin_memcpy(&cursor, &b->writeElements, 8);
        __builtin_memcpy(&expectedCursor, wanted, 8);
        whole = cursor == expectedCursor;
        if constexpr (kParts <= 4) {
            // Elements exactly as wide as the parts (a wider one is written part
            // by part): the widths in one load.
            uint32_t widths, expected = 0;
            __builtin_memcpy(&widths, b->elementBytes, 4);
            for (uint32_t i = 0; i < kParts; ++i) expected |= uint32_t(kBytes[i]) << (8 * i);
            const uint32_t mask = kParts == 4 ? ~0u : (1u << (8 * kParts)) - 1;
            whole &= (widths & mask) == expected;
        } else {
            for (uint32_t i = 0; i < kParts; ++i) whole &= b->elementBytes[i] >= kBytes[i];
        }
    }
    // Elements of exactly the parts' sizes lie one after another: the vertex
    // is the parts in order.
    if (whole && b->usedSize < b->roomEnd) [[likely]] {
        uint8_t* at = b->store + b->usedSize;
        ((VertexBuffer_Put<VertexPart<W>::size>(at, parts.bytes), at += parts.size), ...);
        b->usedSize += (VertexPart<W>::size + ...);
        ++b->vertexCount;
        b->cursorStamp = VertexCursorStamp{};
        return;
    }
    (vertex_part_direct(id, parts), ...);
}

// ---- a buffer held for a run of writes ----------------------------------------------------------
//
// A function that fills one buffer in a loop may hold it in a VertexCursor,
// made after vertex_begin: vertex_part_direct(cursor, part) and
// vertex_write_direct(cursor, parts...) then store exactly what the writes by
// id store, with the same warnings and errors. The cursor takes the buffer's
// record, the mode and a block of whole vertices from the vertex being
// written that the store has room for, and holds the buffer's counts (see
// VertexBuffer::held): its only count is `words`, the 4-byte words written
// from the block's start, which says the element position and vertex count
// too, since the cursor writes only elements exactly as wide as their
// values, in declaration order. For each writer it keeps a mask of the
// words in the block where an element starts that takes the writer, so
// that a write is one bit test, the store and `words` moved on and
// published to the record (one store: nothing else of the record is read
// or written). A cursor is a local whose address is never taken, so in a
// loop the compiler keeps all of it in registers. At the block's end the
// cursor moves to the next block when the store has room for it; a write
// that the masks refuse, or one after anything else wrote the buffer or
// changed what a cursor takes for granted (which clears its cursorStamp:
// every path that reads the counts settles them first, and settling ends
// the hold) goes by id, and the cursor takes the buffer again. A cursor
// made on a buffer that is not writing goes by id until the buffer is; one
// made where there is no buffer, or whose buffer was deleted and another
// made with its id, goes by id for its life (the record is the cursor's
// from its start). Every write's way out of line publishes `words` again,
// so where writes follow one another (a vertex's elements) the compiler
// keeps the last publish only.

// The record of buffer `id`, or the one that stands for no buffer.
[[gnu::always_inline]] inline VertexBuffer* VertexCursor_Record(int32_t id) {
    VertexBuffer* b = VertexBuffer_Find(id);
    return b ? b : &g_VertexNoBuffer;
}

struct VertexCursor {
    [[gnu::always_inline]] explicit VertexCursor(int32_t bufferId)
        : id(bufferId), checked(g_VertexBufferTable.checked), b(VertexCursor_Record(bufferId)) {
        Take();
    }
    VertexCursor(const VertexCursor&) = delete;
    VertexCursor& operator=(const VertexCursor&) = delete;

    // Takes the buffer as it is now (the copies inline, so that the cursor
    // stays a value the compiler can keep in registers).
    [[gnu::always_inline]] void Take() {
        const VertexCursorTake t = VertexCursor_Take(id, checked);
        // Another record (the buffer deleted and another made with its id, or
        // nothing to write): the writes go by id.
        if (t.b != b) [[unlikely]] {
            stamp = kNever;
            return;
        }
        stamp = t.stamp;
        block = t.block;
        words = t.words;
        blockEnd = t.blockEnd;
        blockVertices = t.blockVertices;
        rest = t.rest;
        elements = t.elements;
        starts = t.starts;
        shape = t.shape;
        TakeFit(t.fit, std::make_index_sequence<kVertexWriterCount>{});
    }
    // One constant-index copy a writer, so that the array becomes separate
    // values the compiler keeps or drops one by one.
    template <size_t... I>
    [[gnu::always_inline]] void TakeFit(const uint64_t* masks, std::index_sequence<I...>) {
        ((fit[I] = masks[I]), ...);
    }
    // Whether nothing has changed, and nothing but this cursor written the
    // buffer, since the cursor took it.
    [[gnu::always_inline]] bool Live() const { return b->cursorStamp == stamp; }
    // Whether an element starting at word `at` of the block takes writer W
    // (the masks have no bit at 63, where `words` may end).
    template <VertexWriter W>
    [[gnu::always_inline]] bool Takes(size_t at) const {
        return VertexBit(fit[size_t(W)], at);
    }
    // Whether element i, starting at word O[i], takes the i-th writer, for each.
    template <VertexWriter... W, size_t... O>
    [[gnu::always_inline]] bool TakesAt(std::index_sequence<O...>) const {
        return (Takes<W>(words + O) && ...);
    }
    [[gnu::always_inline]] void Publish() { b->heldWords = VertexHeldWords(words); }
    // Publish on a path that leaves the inline writes, where the record
    // already holds `words`: stored again (the compiler not told it is the
    // same value), every path out of a write stores the words last written,
    // so the compiler drops a write's own publish when the next write
    // publishes on its inline path too (two writes of a vertex: one store).
    [[gnu::always_inline]] void PublishAgain() {
        size_t w = words;
        asm("" : "+r"(w));
        b->heldWords = VertexHeldWords(w);
    }
    [[gnu::always_inline]] bool NextBlock() {
        return Live() && VertexHold_NextBlock(b, block, words, blockEnd, blockVertices, rest);
    }

    // A cursor that cannot write keeps a stamp the count never reaches, on a record no buffer has.
    static constexpr VertexCursorStamp kNever{~uint64_t(0)};
    const int32_t id;
    const bool checked;
    // The record of the buffer the cursor was made on (the record that
    // stands for no buffer when there was none), for the cursor's life: the
    // compiler then knows every write of the cursor addresses the same one.
    VertexBuffer* const b;
    VertexCursorStamp stamp = kNever;
    uint8_t* block = nullptr;
    size_t words = 0;  // as wide as a pointer: scaled into the block with no conversion
    // blockEnd: the words of the block's blockVertices vertices; rest: the
    // room after it (see VertexHold_NextBlock).
    uint32_t blockEnd = 0, blockVertices = 0, rest = 0, elements = 0;
    uint64_t fit[kVertexWriterCount] = {};
    uint64_t starts = 0;
    uint64_t shape = 0;  // the record's, of the cursor's mode
};

// The cursor's fallbacks: the writes by id, out of line so that the loop
// keeps its registers for the cursor (each part handed over as VertexBytes).
template <VertexWriter W>
[[gnu::always_inline]] inline VertexBytes VertexPart_Bytes(const VertexPart<W>& part) {
    VertexBytes bytes{};
    __builtin_memcpy(&bytes, part.bytes, part.size);
    return bytes;
}
template <VertexWriter W>
[[gnu::always_inline]] inline VertexPart<W> VertexPart_FromBytes(VertexBytes bytes) {
    VertexPart<W> part;
    __builtin_memcpy(part.bytes, &bytes, part.size);
    return part;
}
template <VertexWriter>
using VertexBytesOf = VertexBytes;  // one for each part of a pack
template <VertexWriter... W>
[[gnu::noinline, gnu::cold]] void VertexCursor_WriteByIdBytes(int32_t id, VertexBytesOf<W>... bytes) {
    if constexpr (sizeof...(W) == 1) (vertex_part_direct(id, VertexPart_FromBytes<W>(bytes)), ...);
    else vertex_write_direct(id, VertexPart_FromBytes<W>(bytes)...);
}
template <VertexWriter... W>
[[gnu::always_inline]] inline void VertexCursor_WriteById(int32_t id, const VertexPart<W>&... parts) {
    VertexCursor_WriteByIdBytes<W...>(id, VertexPart_Bytes(parts)...);
}

template <VertexWriter W>
[[gnu::always_inline]] inline void vertex_part_direct(VertexCursor& c, VertexPart<W> part) {
    constexpr uint32_t kBytes = VertexPart<W>::size;
    // The element starting at the cursor's word takes the writer (checked:
    // its type and usage; unchecked: exactly as wide), within the block.
    if (c.Live()) [[likely]] {
        if (c.Takes<W>(c.words)) [[likely]] {
            VertexBuffer_Put<kBytes>(c.block + c.words * 4, part.bytes);
            c.words += kBytes / 4;
            c.Publish();
            return;
        }
        c.PublishAgain();
    }
    if (c.NextBlock() && c.Takes<W>(c.words)) {
        VertexBuffer_Put<kBytes>(c.block + c.words * 4, part.bytes);
        c.words += kBytes / 4;
        c.Publish();
        return;
    }
    VertexCursor_WriteById(c.id, part);
    c.Take();
}

template <VertexWriter... W>
[[gnu::always_inline]] inline void vertex_write_direct(VertexCursor& c, VertexPart<W>... parts) {
    constexpr uint32_t kParts = sizeof...(W);
    constexpr uint32_t kBytes = (VertexPart<W>::size + ...);
    using S = VertexShapeOf<W...>;
    // One part for each element, in order, each taking its element (the
    // same answer for every vertex the cursor writes): the parts written one
    // by one would land one after another, as here. Up to seven parts, one
    // compare of the shape the cursor took; unchecked it asks for elements
    // exactly as wide as the parts (a vertex with a wider one goes by id,
    // which writes it part by part: the same bytes). The vertex then starts
    // at a vertex's first word in the block.
    // The parts at their words from the block's word `at` (each store then
    // addresses the block and the word itself, with no pointer made first).
    const auto store = [&](size_t at) {
        ((VertexBuffer_Put<VertexPart<W>::size>(c.block + at * 4, parts.bytes), at += parts.size / 4), ...);
    };
    if constexpr (kParts <= 7) {
        const uint64_t mask = c.checked ? S::Mask(true) : S::Mask(false);
        if ((c.shape & mask) == (c.checked ? S::Expected(true) : S::Expected(false))) [[likely]] {
            if (c.Live() && VertexBit(c.starts, c.words)) [[likely]] {
                store(c.words);
                c.words += kBytes / 4;
                c.Publish();
                return;
            }
            if (c.NextBlock()) {
                store(c.words);
                c.words += kBytes / 4;
                c.Publish();
                return;
            }
        }
    } else {
        if (c.Live() && c.elements == kParts && VertexBit(c.starts, c.words) &&
            c.TakesAt<W...>(S::WordSequence(std::make_index_sequence<kParts>{}))) {
            store(c.words);
            c.words += kBytes / 4;
            c.Publish();
            return;
        }
    }
    VertexCursor_WriteById(c.id, parts...);
    c.Take();
}

// The typed writers through a cursor.
[[gnu::always_inline]] inline void vertex_position_direct(VertexCursor& c, float x, float y) {
    vertex_part_direct(c, VertexPart_Position(x, y));
}
[[gnu::always_inline]] inline void vertex_texcoord_direct(VertexCursor& c, float u, float v) {
    vertex_part_direct(c, VertexPart_Texcoord(u, v));
}
[[gnu::always_inline]]
inline void vertex_float1_direct(VertexCursor& c, float a) { vertex_part_direct(c, VertexPart_Float1(a)); }
[[gnu::always_inline]] inline void vertex_float2_direct(VertexCursor& c, float a, float b) {
    vertex_part_direct(c, VertexPart_Float2(a, b));
}
[[gnu::always_inline]] inline void vertex_float3_direct(VertexCursor& c, float a, float b, float d) {
    vertex_part_direct(c, VertexPart_Float3(a, b, d));
}
[[gnu::always_inline]] inline void vertex_float4_direct(VertexCursor& c, float a, float b, float d, float e) {
    vertex_part_direct(c, VertexPart_Float4(a, b, d, e));
}
[[gnu::always_inline]] inline void vertex_position_3d_direct(VertexCursor& c, float x, float y, float z) {
    vertex_part_direct(c, VertexPart_Position3D(x, y, z));
}
[[gnu::always_inline]] inline void vertex_normal_direct(VertexCursor& c, float x, float y, float z) {
    vertex_part_direct(c, VertexPart_Normal(x, y, z));
}
[[gnu::always_inline]] inline void vertex_colour_direct(VertexCursor& c, int32_t colour, float alpha) {
    vertex_part_direct(c, VertexPart_Colour(colour, alpha));
}
[[gnu::always_inline]]
inline void vertex_argb_direct(VertexCursor& c, uint32_t argb) { vertex_part_direct(c, VertexPart_Argb(argb)); }
[[gnu::always_inline]]
inline void vertex_ubyte4_direct(VertexCursor& c, uint32_t a, uint32_t b, uint32_t d, uint32_t e) {
    vertex_part_direct(c, VertexPart_UByte4(a, b, d, e));
}
