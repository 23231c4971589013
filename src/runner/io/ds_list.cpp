// Lists, stacks, queues and priority queues.
#include "runner/io/ds_list.h"

#include <cstdlib>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/base/random.h"
#include "runner/core/value_compare.h"

namespace {

bool Equal(const RValue* stored, const RValue* value) {
    if ((stored->kind | value->kind) == KIND_REAL)
        return Compare_Reals(stored->real, value->real, Ds_GetPrecision()) == COMPARE_EQUAL;
    return RValue_Compare(stored, value, Ds_GetPrecision(), false) == COMPARE_EQUAL;
}

// Resizes a cell block to n cells: grown cells read as the real 0; cells cut
// off must have been released. False, with the block as it was, when the
// memory cannot be had (the manager has raised its error).
bool Resize(RValue** cells, int32_t* capacity, int64_t n) {
    if (n > INT32_MAX) {
        Error_Raise("Memory allocation failed: Attempting to allocate %llu bytes\n",
                    static_cast<unsigned long long>(n) * sizeof(RValue));
        return false;
    }
    if (n == *capacity) return true;
    if (n == 0) {
        KV_FREE(*cells);
        *cells = nullptr;
        *capacity = 0;
        return true;
    }
    auto* grown = static_cast<RValue*>(KV_REALLOC(*cells, uint64_t(n) * sizeof(RValue), true));
    if (!grown) return false;
    *cells = grown;
    *capacity = int32_t(n);
    return true;
}

void ReleaseCells(RValue* cells, int64_t from, int64_t to) {
    for (int64_t i = from; i < to; ++i) Ds_ReleaseCell(&cells[i]);
}

void ZeroCell(RValue* cell) {
    cell->i64 = 0;
    cell->flags = 0;
    cell->kind = KIND_REAL;
}

// A block copy: the destination becomes cell-for-cell what the source holds
// up to its capacity, every value it had released.
bool CopyCells(CDS_Container* dest, int32_t kind, RValue** cells, int32_t* capacity, const RValue* source,
               int32_t sourceCapacity) {
    if (sourceCapacity < *capacity) ReleaseCells(*cells, sourceCapacity, *capacity);
    if (!Resize(cells, capacity, sourceCapacity)) return false;
    for (int32_t i = 0; i < sourceCapacity; ++i) Ds_StoreCopy(dest, kind, &(*cells)[i], &source[i]);
    return true;
}

// The direction of the running sort (sorts do not nest).
int32_t g_sortDirection = 1;

int SortCompare(const void* a, const void* b) {
    return RValue_Compare(static_cast<const RValue*>(a), static_cast<const RValue*>(b), Ds_GetPrecision(), false) *
           g_sortDirection;
}

}  // namespace

// ---- lists -----------------------------------------------------------------------------------

CDS_List::CDS_List() : serial(Ds_NextSerial()) {}

CDS_List::~CDS_List() {
    Empty(false);
    KV_FREE(items);
    Ds_DetachProxy(this);
}

void CDS_List::Add(const RValue* value) {
    if (count >= capacity) {
        const int32_t step = capacity >> 3 > 16 ? capacity >> 3 : 16;
        if (!Resize(&items, &capacity, int64_t(capacity) + step)) return;
    }
    Ds_Store(this, DS_KIND_LIST, &items[count], value);
    ++count;
}

void CDS_List::Insert(int32_t position, const RValue* value) {
    if (position < 0 || position > count) return;
    if (count >= capacity && !Resize(&items, &capacity, int64_t(count) + 16)) return;
    std::memmove(&items[position + 1], &items[position], sizeof(RValue) * size_t(count - position));
    RValue_InitUnset(&items[position]);
    items[position].flags = 0;
    Ds_Store(this, DS_KIND_LIST, &items[position], value);
    ++count;
}

RValue* CDS_List::Set(int32_t position, const RValue* value, RValue* previous) {
    if (position < 0) {
        Error_Raise("DS_LIST index is negative (%d)\n", position);
        return nullptr;
    }
    const int64_t newCount = position >= count ? int64_t(position) + 1 : count;
    if (newCount >= capacity && !Resize(&items, &capacity, newCount + 16)) return nullptr;
    count = int32_t(newCount);
    if (previous) RValue_Assign(previous, &items[position]);
    Ds_Store(this, DS_KIND_LIST, &items[position], value);
    return previous;
}

void CDS_List::Replace(int32_t position, const RValue* value) {
    if (position < 0 || position >= count) {
        Error_Raise("ds_list_replace :: Trying to access an out-of-bounds index [| %d]", position);
        return;
    }
    Ds_Store(this, DS_KIND_LIST, &items[position], value);
}

void CDS_List::Delete(int32_t position) {
    if (position < 0 || position >= count) return;
    RValue_Release(&items[position]);
    std::memmove(&items[position], &items[position + 1], sizeof(RValue) * size_t(count - position - 1));
    ZeroCell(&items[count - 1]);
    --count;
}

int32_t CDS_List::FindIndex(const RValue* value) const {
    for (int32_t i = 0; i < count; ++i)
        if (Equal(&items[i], value)) return i;
    return -1;
}

void CDS_List::Sort(bool ascending) {
    if (count < 2) return;
    g_sortDirection = ascending ? 1 : -1;
    std::qsort(items, size_t(count), sizeof(RValue), SortCompare);
}

void CDS_List::Shuffle() {
    for (int64_t k = 0; k < int64_t(count) * 8; ++k) {
        const int32_t i = int32_t(Random_IntBelow(count));
        const int32_t j = int32_t(Random_IntBelow(count));
        if (i < 0 || i >= count) {
            SystemConsole.Output("ind1=%d", i);
            continue;
        }
        if (j < 0 || j >= count) {
            SystemConsole.Output("ind2=%d", j);
            continue;
        }
        const RValue t = items[i];
        items[i] = items[j];
        items[j] = t;
    }
}

void CDS_List::Empty(bool keepCells) {
    DsNestedScope scope(this);
    for (int32_t i = 0; i < count; ++i) {
        Ds_QueueOwned(&items[i]);
        items[i].kind &= 0x0000FFFFu;
        RValue_Release(&items[i]);
    }
    if (keepCells && items) std::memset(items, 0, sizeof(RValue) * size_t(capacity));
    count = 0;
}

void CDS_List::Clear() {
    Empty(true);
    Ds_DetachProxy(this);
}

void CDS_List::CopyFrom(const CDS_List* source) {
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    if (source->proxy) Ds_EnsureProxy(this, DS_KIND_LIST);
    DsStoreBracket bracket(this);
    if (!CopyCells(this, DS_KIND_LIST, &items, &capacity, source->items, source->capacity)) return;
    count = source->count;
}

// ---- stacks ----------------------------------------------------------------------------------

CDS_Stack::~CDS_Stack() {
    Clear();
    Ds_DetachProxy(this);
}

void CDS_Stack::Push(const RValue* value) {
    if (count >= capacity && !Resize(&items, &capacity, int64_t(count) + 16)) return;
    Ds_Store(this, DS_KIND_STACK, &items[count], value);
    ++count;
}

RValue* CDS_Stack::Pop() {
    if (count <= 0) return nullptr;
    --count;
    return &items[count];
}

void CDS_Stack::Clear() {
    // Popped slots whose values were never taken are released too.
    ReleaseCells(items, 0, capacity);
    count = 0;
    Resize(&items, &capacity, 0);
    Ds_DetachProxy(this);
}

void CDS_Stack::CopyFrom(const CDS_Stack* source) {
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    if (source->proxy) Ds_EnsureProxy(this, DS_KIND_STACK);
    DsStoreBracket bracket(this);
    if (!CopyCells(this, DS_KIND_STACK, &items, &capacity, source->items, source->capacity)) return;
    count = source->count;
}

// ---- queues ----------------------------------------------------------------------------------

CDS_Queue::~CDS_Queue() {
    Clear();
    Ds_DetachProxy(this);
}

void CDS_Queue::Enqueue(const RValue* value) {
    if (tail >= capacity && !Resize(&items, &capacity, int64_t(tail) + 16)) return;
    Ds_Store(this, DS_KIND_QUEUE, &items[tail], value);
    ++tail;
}

RValue* CDS_Queue::Dequeue() {
    if (head == tail) return nullptr;
    RValue* slot = &items[head];
    ++head;
    if (head > 16 && head > tail / 2) {
        // head - 1 >= tail - head here, so the slot handed out lies below the
        // moved range and is not overwritten.
        const int32_t n = tail - head;
        for (int32_t i = 0; i < n; ++i) {
            Ds_ReleaseCell(&items[i]);
            items[i] = items[head + i];
            ZeroCell(&items[head + i]);
        }
        tail = n;
        head = 0;
    }
    return slot;
}

void CDS_Queue::Clear() {
    head = tail = 0;
    ReleaseCells(items, 0, capacity);
    Resize(&items, &capacity, 0);
    Ds_DetachProxy(this);
}

void CDS_Queue::CopyFrom(const CDS_Queue* source) {
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    if (source->proxy) Ds_EnsureProxy(this, DS_KIND_QUEUE);
    DsStoreBracket bracket(this);
    if (!CopyCells(this, DS_KIND_QUEUE, &items, &capacity, source->items, source->capacity)) return;
    head = source->head;
    tail = source->tail;
}

// ---- priority queues ---------------------------------------------------------------------------

CDS_Priority::~CDS_Priority() {
    Clear();
    Ds_DetachProxy(this);
}

void CDS_Priority::Add(const RValue* value, const RValue* priority) {
    if (count >= valueCapacity && !Resize(&values, &valueCapacity, int64_t(count) + 16)) return;
    if (count >= priorityCapacity && !Resize(&priorities, &priorityCapacity, int64_t(count) + 16)) return;
    Ds_Store(this, DS_KIND_PRIORITY, &values[count], value);
    Ds_Store(this, DS_KIND_PRIORITY, &priorities[count], priority);
    ++count;
}

int32_t CDS_Priority::FindEntry(const RValue* value) const {
    for (int32_t i = 0; i < count; ++i)
        if (Equal(&values[i], value)) return i;
    return -1;
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority) {
    const int32_t i = FindEntry(value);
    if (i < 0) return;
    RValue_Release(&priorities[i]);
    priorities[i].i64 = 0;
    priorities[i].flags = 0;
    priorities[i].kind = KIND_UNDEFINED;
    if (Ds_IsCollectedKind(value)) Ds_EnsureProxy(this, DS_KIND_PRIORITY);
    Ds_Store(this, DS_KIND_PRIORITY, &priorities[i], priority);
}

void CDS_Priority::RemoveAt(int32_t i) {
    RValue_Release(&values[i]);
    RValue_Release(&priorities[i]);
    const int32_t last = count - 1;
    values[i] = values[last];
    priorities[i] = priorities[last];
    ZeroCell(&values[last]);
    ZeroCell(&priorities[last]);
    --count;
}

void CDS_Priority::DeleteValue(const RValue* value) {
    const int32_t i = FindEntry(value);
    if (i >= 0) RemoveAt(i);
}

int32_t CDS_Priority::Extreme(bool max) const {
    if (count <= 0) return -1;
    const double epsilon = Ds_GetPrecision();
    int32_t best = 0;
    for (int32_t i = 1; i < count; ++i) {
        const int32_t c = RValue_Compare(&priorities[i], &priorities[best], epsilon, false);
        if (max ? c == COMPARE_GREATER : c < 0) best = i;
    }
    return best;
}

RValue* CDS_Priority::FindMax() {
    const int32_t i = Extreme(true);
    return i < 0 ? nullptr : &values[i];
}

RValue* CDS_Priority::FindMin() {
    const int32_t i = Extreme(false);
    return i < 0 ? nullptr : &values[i];
}

namespace {
void SetRealZero(RValue* result) {
    RValue_Release(result);
    ZeroCell(result);
}
}  // namespace

void CDS_Priority::DeleteMax(RValue* result) {
    SetRealZero(result);
    const int32_t i = Extreme(true);
    if (i < 0) return;
    RValue_Copy(result, &values[i]);
    RemoveAt(i);
}

void CDS_Priority::DeleteMin(RValue* result) {
    SetRealZero(result);
    const int32_t i = Extreme(false);
    if (i < 0) return;
    RValue_Copy(result, &values[i]);
    RemoveAt(i);
}

RValue* CDS_Priority::FindPriority(const RValue* value) {
    const int32_t i = FindEntry(value);
    return i < 0 ? nullptr : &priorities[i];
}

void CDS_Priority::Clear() {
    count = 0;
    ReleaseCells(values, 0, valueCapacity);
    ReleaseCells(priorities, 0, priorityCapacity);
    Resize(&values, &valueCapacity, 0);
    Resize(&priorities, &priorityCapacity, 0);
    Ds_DetachProxy(this);
}

void CDS_Priority::CopyFrom(const CDS_Priority* source) {
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    if (source->proxy) Ds_EnsureProxy(this, DS_KIND_PRIORITY);
    DsStoreBracket bracket(this);
    if (!CopyCells(this, DS_KIND_PRIORITY, &values, &valueCapacity, source->values, source->valueCapacity)) return;
    if (!CopyCells(this, DS_KIND_PRIORITY, &priorities, &priorityCapacity, source->priorities,
                   source->priorityCapacity))
        return;
    count = source->count;
}
