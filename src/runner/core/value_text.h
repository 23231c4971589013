// Text of values: the display form (what string conversion, messages and
// concatenation with numbers show) and the shortest round-trip form of a number.
//
// The display form appends to a memory-manager block passed by reference as
// write position, block start and capacity; appending may move the block, and
// the text is kept zero-terminated. Arrays and structs print their elements
// with strings in double quotes; a container already being printed prints a
// warning text instead, so cycles end, and one nested deeper than
// kValueMaxNesting (counted through "toString" calls too) raises an error.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runner/base/memory.h"

#include "runner/core/value.h"

// Raised while the elements of an array or struct are printed.
extern int32_t g_TextQuoteDepth;

void RValue_AppendText(char** pos, char** start, size_t* capacity, const RValue* v);

// The memory-manager text that RValue_AppendText builds, freed on every path,
// errors included ("toString" may throw).
struct TextBlock {
    char* pos = nullptr;
    char* start = nullptr;
    size_t capacity = 0;
    TextBlock() = default;
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;
    ~TextBlock() {
        if (start) KV_FREE(start);
    }
    const char* text() const { return start ? start : ""; }
};
void Text_AppendString(char** pos, char** start, size_t* capacity, const char* text);

// The containers being printed: a sorted array of pointers.
size_t PtrRegistry_Add(const void* p);
bool PtrRegistry_Contains(const void* p);
// Adds p unless it is there (one search); true when it was added.
bool PtrRegistry_AddIfAbsent(const void* p);
void PtrRegistry_Remove(const void* p);
// Frees the registry's block (module shutdown).
void PtrRegistry_Free();

// Calls the struct's callable "toString" (found through its prototypes) with
// the struct as self and other and puts what it returns in result; false when
// the struct has none. The struct runtime installs the hook that does it;
// without a hook no struct has a callable "toString".
using StructToStringHook = bool (*)(ZZObjectBase* object, RValue* result);
extern StructToStringHook g_StructToStringHook;
bool Struct_CallToString(ZZObjectBase* object, RValue* result);

// The display form of a real (what `string` gives): a whole number in the
// int64 range without a point, any other finite one with two decimals, "NaN",
// "inf", "-inf". Writes at most NUMBER_DISPLAY_TEXT_SIZE bytes with the
// terminator; returns the length.
constexpr size_t NUMBER_DISPLAY_TEXT_SIZE = 512;
size_t Number_ToDisplayText(char* out, double x);

// Shortest text that reads back to x (digits <= 0), or x to `digits`
// significant digits; returns the end of the text, or null when size is too
// small. NaN, "Infinity", "-Infinity", "0" and "-0" are spelled out.
char* Number_ToShortestText(char* buffer, double x, int32_t digits, uint32_t size);
