// ds lists, stacks, queues and priority queues: values in flat cell arrays.
//
// Invariants:
// - Cells beyond the values in use hold the real 0 (blocks are zero-filled
//   and vacated cells are reset).
// - Growth: a full list grows by max(16, capacity / 8) cells when appending;
//   every other growth makes room for the count that must fit plus 16.
// - Inserts, deletes, sorts, shuffles, priority removals and queue
//   compaction move raw cells: references move with them.
// - Only lists (like maps) honour marks: clearing or deleting a list
//   destroys what it owns; stacks, queues and priorities destroy nothing
//   nested.
// - Pop and dequeue hand out a slot whose value the caller takes over
//   (Ds_MoveOut).
// - All of this belongs to the main thread, except that CDS_List::Clear
//   takes DsMutex for its nested destruction.
#pragma once
#include <cstdint>

#include "runner/core/value.h"
#include "runner/io/ds_core.h"

class CDS_List : public CDS_Container {
public:
    CDS_List();
    // Clears (destroying what the list owns), frees the cells, lets the proxy go.
    ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    void Add(const RValue* value);
    // Before the position; a position below 0 or above the count does nothing.
    void Insert(int32_t position, const RValue* value);
    // Stores at the position, extending the list when it lies at or beyond
    // the count. previous, when given, receives the value the cell held. A
    // negative position raises "DS_LIST index is negative (%d)\n" and stores
    // nothing (the answer is then null).
    RValue* Set(int32_t position, const RValue* value, RValue* previous = nullptr);
    // Overwrites a position in use; outside raises
    // "ds_list_replace :: Trying to access an out-of-bounds index [| %d]".
    void Replace(int32_t position, const RValue* value);
    // Removes the position and closes the gap; out of range does nothing.
    void Delete(int32_t position);
    RValue* At(int32_t position) { return position >= 0 && position < count ? &items[position] : nullptr; }
    // The first position whose value equals, else -1.
    int32_t FindIndex(const RValue* value) const;
    int32_t Size() const { return count; }
    bool Empty() const { return count == 0; }
    // Not stable; an unordered pair counts as less when ascending and as
    // greater when descending.
    void Sort(bool ascending);
    void Shuffle();
    // Destroys what the list owns and empties it; the cells stay. Takes DsMutex.
    void Clear();
    // Becomes a copy of source (marks and their tags included); null clears.
    // Copying a list onto itself changes nothing.
    void CopyFrom(const CDS_List* source);

    // The ds text form (ds_text.h): a new text the caller frees; and the
    // read, false (the container unchanged) for a text of another kind.
    char* Write() const;
    bool Read(const char* text, bool legacy);

    int32_t count = 0;
    int32_t capacity = 0;
    RValue* items = nullptr;
    uint32_t serial;

private:
    // Destroys what the list owns and releases every value; with keepCells
    // the cells are reset to the real 0 for reuse.
    void Empty(bool keepCells);
};

class CDS_Stack : public CDS_Container {
public:
    CDS_Stack() = default;
    ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const RValue* value);
    // The old top's slot (the caller takes its value), null when empty.
    RValue* Pop();
    RValue* Top() { return count > 0 ? &items[count - 1] : nullptr; }
    int32_t Size() const { return count; }
    bool Empty() const { return count == 0; }
    void Clear();
    void CopyFrom(const CDS_Stack* source);

    // The ds text form (ds_text.h): a new text the caller frees; and the
    // read, false (the container unchanged) for a text of another kind.
    char* Write() const;
    bool Read(const char* text, bool legacy);

    int32_t count = 0;
    int32_t capacity = 0;
    RValue* items = nullptr;
};

class CDS_Queue : public CDS_Container {
public:
    CDS_Queue() = default;
    ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const RValue* value);
    // The oldest value's slot (the caller takes its value), null when empty.
    // Once more than 16 cells and more than half of those in use lie below
    // the head, the values move back to the start of the block; the slot
    // handed out is never overwritten by that move.
    RValue* Dequeue();
    RValue* Head() { return head < tail ? &items[head] : nullptr; }
    RValue* Tail() { return head < tail ? &items[tail - 1] : nullptr; }
    int32_t Size() const { return tail - head; }
    bool Empty() const { return head == tail; }
    void Clear();
    void CopyFrom(const CDS_Queue* source);

    // The ds text form (ds_text.h): a new text the caller frees; and the
    // read, false (the container unchanged) for a text of another kind.
    char* Write() const;
    bool Read(const char* text, bool legacy);

    int32_t tail = 0;  // one past the newest value
    int32_t head = 0;  // the oldest value
    int32_t capacity = 0;
    RValue* items = nullptr;
};

class CDS_Priority : public CDS_Container {
public:
    CDS_Priority() = default;
    ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const RValue* value, const RValue* priority);
    // The first entry whose value equals takes the priority.
    void ChangePriority(const RValue* value, const RValue* priority);
    // Removes the first entry whose value equals; the last entry takes its place.
    void DeleteValue(const RValue* value);
    // The value slot of the highest or lowest priority: ties keep the lowest
    // position; an unordered priority counts as lower.
    RValue* FindMax();
    RValue* FindMin();
    // result (released first) becomes the real 0, then a copy of that
    // entry's value, and the entry is removed (the last takes its place).
    void DeleteMax(RValue* result);
    void DeleteMin(RValue* result);
    // The priority slot of the first entry whose value equals, or null.
    RValue* FindPriority(const RValue* value);
    int32_t Size() const { return count; }
    bool Empty() const { return count == 0; }
    void Clear();
    void CopyFrom(const CDS_Priority* source);

    // The ds text form (ds_text.h): a new text the caller frees; and the
    // read, false (the container unchanged) for a text of another kind.
    char* Write() const;
    bool Read(const char* text, bool legacy);

    int32_t count = 0;
    int32_t valueCapacity = 0;
    RValue* values = nullptr;
    int32_t priorityCapacity = 0;
    RValue* priorities = nullptr;

private:
    int32_t FindEntry(const RValue* value) const;
    int32_t Extreme(bool max) const;
    void RemoveAt(int32_t i);
};
