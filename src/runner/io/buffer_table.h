// The buffer table: buffers named by their slot index.
//
// A slot is free (null), claimed (held by a creation under way: neither free
// nor a buffer) or live. A new buffer takes the lowest free slot; when none is
// free the capacity doubles (32 slots first). The slots live in segments of
// 32, 32, 64, 128, ... that never move once made, so a look-up needs no lock
// even while another thread enlarges the table: the capacity is published
// only after its segment. Claims, Buffer_Free and buffer_delete take the
// table lock "Buffer_Alloc" (networking and audio threads make and free
// buffers too); a buffer object itself is used by one thread at a time.
//
// Scripts see a buffer as a reference of type REFTYPE_BUFFER ("buffer").
#pragma once
#include <cstdint>

#include "runner/core/buffer.h"
#include "runner/core/value.h"

// Makes the table lock; it is also made on first use, once, whichever thread
// comes first.
void Buffer_InitTableLock();

// The lowest free slot, claimed (the table grows when none is free).
int32_t Buffer_AllocSlot();
// A new buffer of the type in a new slot: fast buffers for BUFFER_FAST,
// standard ones for the other four. An unknown type raises "Unknown buffer
// type, should be one of ..." and gives -1 with no slot taken.
int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment);
// A buffer over `memory` (taken over when `owns`); a fast buffer copies the
// bytes into a block of its own instead (and frees `memory` when `owns`),
// its position then at the end. The used size is `size`.
int32_t Buffer_CreateFromMemory(void* memory, int32_t size, bool owns, int32_t type, int32_t alignment);
// The live buffer of a slot; null for a free or claimed slot or an id
// outside the table.
IBuffer* Buffer_Get(int32_t id);
// Destroys the buffer of a slot (reference count not looked at) and frees the
// slot; for buffers the runner made for itself.
void Buffer_Free(int32_t id);
// What buffer_delete does under the table lock: destroys a live buffer whose
// reference count is 0 or less and frees its slot. Returns the count when it
// is above 0 (nothing done), else 0 (also for a free slot).
int32_t Buffer_DeleteUnlessInUse(int32_t id);
// Destroys every buffer and frees every slot; the capacity stays.
void Buffer_FreeAll();
// Buffer_FreeAll and the table's own storage (capacity back to 0): the end of
// a pass, when no other thread touches buffers any more.
void Buffer_ReleaseTable();
int32_t Buffer_GetCapacity();

// The single-value entries compiled code and the runner call; "Illegal
// Buffer Index %d" and -1 for an id that names no buffer.
int32_t Buffer_WriteByIndex(int32_t id, int32_t dataType, const RValue* value);
int32_t Buffer_WriteBlockByIndex(int32_t id, const void* bytes, int32_t count);

// The number of live buffers; the highest live id (-1 for none) and the
// capacity through the outputs (either may be null).
int32_t Buffer_GetStats(int32_t* highestId, int32_t* capacity);
