// cArray: the engine's growable array of pointers.
//
// The element block lives in the memory manager. Shrinking or clearing the
// array passes every dropped element through ReleaseElement, which the owning
// variants override to delete or free the element; the plain array only
// forgets it. Each destructor clears through its own override, because a base
// destructor can no longer reach the derived one.
#pragma once
#include <cstdint>

#include "runner/base/memory.h"

template <class T>
class cArray {
public:
    cArray() = default;
    virtual ~cArray() { SetLength(0); }

    // Drops element i (nulls the entry); false when i is out of range or the
    // array is empty.
    virtual bool ReleaseElement(int64_t i) {
        if (!items || i < 0 || i >= length) return false;
        items[i] = nullptr;
        return true;
    }

    cArray(const cArray&) = delete;
    cArray& operator=(const cArray&) = delete;

    // Grows with null entries or shrinks, releasing dropped elements in
    // rising order. 0 frees the element block. A negative length counts as 0.
    void SetLength(int64_t n) {
        if (n < 0) n = 0;
        if (n == length) return;
        if (items && n < length)
            for (int64_t i = n; i < length; ++i) ReleaseElement(i);
        if (n > 0) {
            items = static_cast<T*>(KV_REALLOC(items, static_cast<uint64_t>(n) * sizeof(T), false));
            for (int64_t i = length; i < n; ++i) items[i] = nullptr;
        } else {
            if (items) KV_FREE(items);
            items = nullptr;
        }
        length = n;
    }

    T& operator[](int64_t i) { return items[i]; }
    const T& operator[](int64_t i) const { return items[i]; }

    int64_t length = 0;
    T* items = nullptr;
};

// Owns its elements: releasing one deletes it.
template <class T>
class cOwningArrayDelete : public cArray<T> {
public:
    ~cOwningArrayDelete() override { this->SetLength(0); }
    bool ReleaseElement(int64_t i) override {
        if (!this->items || i < 0 || i >= this->length) return false;
        delete this->items[i];
        this->items[i] = nullptr;
        return true;
    }
};

// Owns memory-manager blocks: releasing one frees it.
template <class T>
class cOwningArrayFree : public cArray<T> {
public:
    ~cOwningArrayFree() override { this->SetLength(0); }
    bool ReleaseElement(int64_t i) override {
        if (!this->items || i < 0 || i >= this->length) return false;
        if (this->items[i]) KV_FREE(this->items[i]);
        this->items[i] = nullptr;
        return true;
    }
};
