// The ds text form: the value encodings and every container's writer and reader.
#include "runner/io/ds_text.h"

#include <algorithm>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/code/builtins.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/refstring.h"
#include "runner/io/byte_stream.h"
#include "runner/io/ds_grid.h"
#include "runner/io/ds_list.h"
#include "runner/io/ds_map.h"

namespace {

enum : int32_t {
    kStackDigit = 1,
    kQueueDigit = 2,
    kListDigit = 3,
    kMapDigit = 4,
    kPriorityDigit = 5,
    kGridDigit = 6,
};

int64_t Left(const CByteStream* s) { return s->cursor >= 0 && s->cursor < s->size ? s->size - s->cursor : 0; }

// A count of values read from the text: negative counts read as 0, and no
// count goes beyond what the rest of the text could hold.
int32_t ReadCount(CByteStream* s) {
    const int32_t n = s->ReadInt32();
    if (n <= 0) return 0;
    return static_cast<int32_t>(std::min<int64_t>(n, Left(s) / 4));
}

void ReadString(RValue* out, CByteStream* s) {
    char* text = s->ReadString();
    RValue_NewStringRef(out, text ? text : "");
    if (text) KV_FREE(text);
}

void ReadAt(RValue* out, CByteStream* s, DsTextMode mode, int32_t depth);

// A new array of n elements read in place, the holder a root meanwhile.
// rows: each element is itself a row (a count, then its values).
void ReadArray(RValue* out, CByteStream* s, DsTextMode mode, int32_t depth, int32_t n, bool rows) {
    if (depth >= kDsTextMaxDepth) {
        // Too deep to be data: the rest of the text is not read.
        s->cursor = s->size;
        return;
    }
    ArrayRecord* a = Array_New();
    GC_PushRoot(a->holder);
    if (n > 0 && Array_Resize(a, n)) {
        for (int32_t i = 0; i < n; ++i) {
            RValue* element = Array_ElementPtr(a, i);
            if (rows) {
                ReadArray(element, s, mode, depth + 1, ReadCount(s), false);
                if (RValue_GetKind(element) == KIND_ARRAY) GC_WriteBarrier(a->holder, element->arr->holder);
            } else {
                ReadAt(element, s, mode, depth + 1);
                if (RValue_GetKind(element) == KIND_ARRAY) GC_WriteBarrier(a->holder, element->arr->holder);
            }
        }
    }
    GC_PopRoots(1);
    RValue_Release(out);
    out->arr = a;
    out->flags = 0;
    out->kind = KIND_ARRAY;
}

void ReadAt(RValue* out, CByteStream* s, DsTextMode mode, int32_t depth) {
    Builtin_SetUndefined(*out);
    const auto kindWord = static_cast<uint32_t>(s->ReadInt32());
    if (mode == DsTextMode::Legacy) {
        s->ReadDouble();
        ReadString(out, s);
        return;
    }
    if (mode == DsTextMode::Version1) {
        switch (kindWord) {
            case KIND_REAL: out->real = s->ReadDouble(); out->kind = KIND_REAL; return;
            case KIND_STRING: ReadString(out, s); return;
            case KIND_ARRAY: ReadArray(out, s, mode, depth, ReadCount(s), true); return;
            // Nothing more in the text: the kind with a zero payload, where
            // that is a value; a pointer never comes back as one.
            case KIND_PTR:
            case KIND_INT64: out->kind = KIND_INT64; return;
            case KIND_INT32:
            case KIND_NULL:
            case KIND_BOOL:
            case KIND_REF: out->kind = kindWord; return;
            default: return;  // undefined
        }
    }
    switch (kindWord) {
        case KIND_REAL:
        case KIND_BOOL: out->real = s->ReadDouble(); out->kind = kindWord; return;
        case KIND_STRING: ReadString(out, s); return;
        case KIND_ARRAY:
            if (mode == DsTextMode::Version2) {
                const int32_t h = s->ReadInt32();
                if (h == 1) ReadArray(out, s, mode, depth, ReadCount(s), false);
                else ReadArray(out, s, mode, depth, std::clamp<int32_t>(h, 0, int32_t(Left(s) / 4)), true);
            } else {
                ReadArray(out, s, mode, depth, ReadCount(s), false);
            }
            return;
        case KIND_PTR:
        case KIND_INT64:
        case KIND_REF:
            out->i64 = s->ReadInt64();
            out->kind = kindWord == KIND_PTR ? KIND_INT64 : kindWord;
            return;
        case KIND_INT32: out->i32 = s->ReadInt32(); out->kind = KIND_INT32; return;
        case KIND_UNDEFINED: return;
        default: SystemConsole.Output("Attempting to ReadValue for unsupported type %d\n", int32_t(kindWord)); return;
    }
}

// ---- writing -------------------------------------------------------------------------------

// A stream that gives its text to the caller.
char* Finish(CByteStream& s) { return s.ToHex(); }

// The value, `depth` arrays down from the container's cell.
bool WriteAt(CByteStream* s, const RValue* value, int32_t depth) {
    const uint32_t kind = RValue_GetKind(value);
    if (kind == KIND_ARRAY && depth >= kDsTextMaxDepth) {
        // The reader would cut the text here (and an array inside itself never ends).
        Error_Raise("%s :: arrays nested deeper than %d", Function_GetRecordName(g_CurrentBuiltin), kDsTextMaxDepth);
        return false;
    }
    s->WriteInt32(static_cast<int32_t>(kind));
    switch (kind) {
        case KIND_REAL:
        case KIND_BOOL: s->WriteDouble(value->real); return true;
        case KIND_STRING: s->WriteString(RValue_StringText(value)); return true;
        case KIND_ARRAY: {
            const ArrayRecord* a = value->arr;
            const int32_t n = a ? a->length : 0;
            s->WriteInt32(n);
            for (int32_t i = 0; i < n; ++i)
                if (!WriteAt(s, &a->elements[i], depth + 1)) return false;
            return true;
        }
        case KIND_PTR:
        case KIND_INT64:
        case KIND_REF: s->WriteInt64(value->i64); return true;
        case KIND_INT32: s->WriteInt32(value->i32); return true;
        case KIND_UNDEFINED: return true;
        default:
            SystemConsole.Output("Attempting to WriteValue for unsupported type %d\n", int32_t(value->kind));
            return true;
    }
}

// Values in order; false as soon as one is refused.
bool WriteValues(CByteStream* s, const RValue* values, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (!WriteAt(s, &values[i], 0)) return false;
    return true;
}

// ---- reading -------------------------------------------------------------------------------

// Resizes a cell block to exactly n cells of real 0 (the old block must hold
// nothing counted).
void FreshCells(RValue** cells, int32_t* capacity, int32_t n) {
    if (*cells) KV_FREE(*cells);
    *cells = n > 0 ? static_cast<RValue*>(KV_ALLOC(uint64_t(n) * sizeof(RValue), true)) : nullptr;
    *capacity = n;
}

// Reads one value and stores it into a container's cell.
void ReadInto(CDS_Container* c, int32_t kind, RValue* cell, CByteStream* s, DsTextMode mode) {
    RValue v;
    v.kind = KIND_UNDEFINED;
    ReadAt(&v, s, mode, 0);
    Ds_Store(c, kind, cell, &v);
    RValue_Release(&v);
}

// Decodes the text and checks the format number.
bool Open(CByteStream* s, const char* text, int32_t digit, bool legacy, DsTextMode* mode) {
    s->SetFromHex(text);
    return DsText_ModeOf(s->ReadInt32(), digit, legacy, mode);
}

}  // namespace

bool DsText_WriteValue(CByteStream* s, const RValue* value) { return WriteAt(s, value, 0); }

void DsText_ReadValue(RValue* out, CByteStream* stream, DsTextMode mode) { ReadAt(out, stream, mode, 0); }

bool DsText_ModeOf(int32_t formatNumber, int32_t kindDigit, bool legacy, DsTextMode* mode) {
    if (formatNumber < kindDigit * 100 + 1 || formatNumber > kindDigit * 100 + 3) return false;
    const int32_t version = formatNumber - kindDigit * 100;
    *mode = legacy ? DsTextMode::Legacy
                   : version == 1 ? DsTextMode::Version1 : version == 2 ? DsTextMode::Version2 : DsTextMode::Current;
    return true;
}

// ---- stacks and lists: a count, then the values --------------------------------------------

namespace {

char* WriteCounted(int32_t formatNumber, const RValue* items, int32_t count) {
    CByteStream s;
    s.WriteInt32(formatNumber);
    s.WriteInt32(count);
    return WriteValues(&s, items, count) ? Finish(s) : nullptr;
}

// The values after the format number into a fresh block of exactly as many
// cells; the container was emptied by the caller.
void ReadCounted(CDS_Container* c, int32_t kind, CByteStream* s, DsTextMode mode, RValue** items, int32_t* capacity,
                 int32_t* count) {
    const int32_t n = ReadCount(s);
    FreshCells(items, capacity, n);
    DsStoreBracket bracket(c);
    for (int32_t i = 0; i < n; ++i) ReadInto(c, kind, &(*items)[i], s, mode);
    *count = n;
}

}  // namespace

char* CDS_Stack::Write() const { return WriteCounted(kStackDigit * 100 + 3, items, count); }

bool CDS_Stack::Read(const char* text, bool legacy) {
    CByteStream s;
    DsTextMode mode;
    if (!Open(&s, text, kStackDigit, legacy, &mode)) return false;
    Clear();
    ReadCounted(this, DS_KIND_STACK, &s, mode, &items, &capacity, &count);
    return true;
}

char* CDS_List::Write() const { return WriteCounted(kListDigit * 100 + 3, items, count); }

bool CDS_List::Read(const char* text, bool legacy) {
    CByteStream s;
    DsTextMode mode;
    if (!Open(&s, text, kListDigit, legacy, &mode)) return false;
    Clear();
    ReadCounted(this, DS_KIND_LIST, &s, mode, &items, &capacity, &count);
    return true;
}

// ---- queues ---------------------------------------------------------------------------------

char* CDS_Queue::Write() const {
    CByteStream s;
    s.WriteInt32(kQueueDigit * 100 + 3);
    s.WriteInt32(tail);
    s.WriteInt32(head);
    s.WriteInt32(capacity);
    return WriteValues(&s, items, capacity) ? Finish(s) : nullptr;
}

bool CDS_Queue::Read(const char* text, bool legacy) {
    CByteStream s;
    DsTextMode mode;
    if (!Open(&s, text, kQueueDigit, legacy, &mode)) return false;
    const int32_t t = s.ReadInt32(), h = s.ReadInt32(), c = s.ReadInt32();
    // The fields must describe cells the text holds: a head past the tail, a
    // tail past the capacity or a capacity beyond the text is refused.
    if (h < 0 || h > t || t > c || int64_t(c) > Left(&s) / 4) return false;
    Clear();
    FreshCells(&items, &capacity, c);
    DsStoreBracket bracket(this);
    for (int32_t i = 0; i < c; ++i) ReadInto(this, DS_KIND_QUEUE, &items[i], &s, mode);
    tail = t;
    head = h;
    return true;
}

// ---- priorities -----------------------------------------------------------------------------

char* CDS_Priority::Write() const {
    CByteStream s;
    s.WriteInt32(kPriorityDigit * 100 + 3);
    s.WriteInt32(count);
    return WriteValues(&s, priorities, count) && WriteValues(&s, values, count) ? Finish(s) : nullptr;
}

bool CDS_Priority::Read(const char* text, bool legacy) {
    CByteStream s;
    DsTextMode mode;
    if (!Open(&s, text, kPriorityDigit, legacy, &mode)) return false;
    Clear();
    // Two values an entry.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(ReadCount(&s), Left(&s) / 8));
    FreshCells(&priorities, &priorityCapacity, n);
    FreshCells(&values, &valueCapacity, n);
    DsStoreBracket bracket(this);
    for (int32_t i = 0; i < n; ++i) ReadInto(this, DS_KIND_PRIORITY, &priorities[i], &s, mode);
    for (int32_t i = 0; i < n; ++i) ReadInto(this, DS_KIND_PRIORITY, &values[i], &s, mode);
    count = n;
    return true;
}

// ---- grids ----------------------------------------------------------------------------------

char* CDS_Grid::Write() const {
    CByteStream s;
    s.WriteInt32(kGridDigit * 100 + 3);
    s.WriteInt32(width);
    s.WriteInt32(height);
    for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 0; y < height; ++y)
            if (!DsText_WriteValue(&s, Cell(x, y))) return nullptr;
    return Finish(s);
}

bool CDS_Grid::Read(const char* text, bool legacy) {
    CByteStream s;
    DsTextMode mode;
    if (!Open(&s, text, kGridDigit, legacy, &mode)) return false;
    const int32_t w = s.ReadInt32(), h = s.ReadInt32();
    // A size no grid may have, or more cells than the text could hold, is refused.
    if (!DsGrid_SizeIsValid(w, h) || int64_t(w) * h > Left(&s) / 4) return false;
    SetSize(w, h);
    // Cells read may be anything until all are looked at.
    EndPlainReals();
    DsStoreBracket bracket(this);
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y) ReadInto(this, DS_KIND_GRID, Cell(x, y), &s, mode);
    CheckPlainReals();
    return true;
}

// ---- maps -----------------------------------------------------------------------------------

char* CDS_Map::Write() const {
    CByteStream s;
    s.WriteInt32(kMapDigit * 100 + 3);
    s.WriteInt32(count);
    bool written = true;
    ForEach([&](const DsMapEntry& e) {
        written = written && DsText_WriteValue(&s, &e.key) && DsText_WriteValue(&s, &e.value);
    });
    return written ? Finish(s) : nullptr;
}

namespace {

int UpperHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsFieldEnd(char c) { return c == ':' || c == ',' || c == '\0'; }

// One field of the old map text from p (up to ':' or ',' or the end): a
// string of the digit pairs, or a real of up to 16 digits, most significant
// byte first. Digits that do not pair up are ignored. Returns the end.
const char* OldField(const char* p, bool isString, RValue* out) {
    const char* end = p;
    while (!IsFieldEnd(*end)) ++end;
    const int64_t pairs = (end - p) / 2;
    if (isString) {
        char* text = static_cast<char*>(KV_ALLOC(uint64_t(pairs) + 1, true));
        int64_t n = 0;
        for (; n < pairs; ++n) {
            const int hi = UpperHexDigit(p[2 * n]), lo = UpperHexDigit(p[2 * n + 1]);
            if (hi < 0 || lo < 0) break;
            text[n] = static_cast<char>(hi << 4 | lo);
        }
        text[n] = '\0';
        RValue_NewStringRef(out, text);
        KV_FREE(text);
    } else {
        uint64_t bits = 0;
        for (int64_t n = 0; n < pairs && n < 8; ++n) {
            const int hi = UpperHexDigit(p[2 * n]), lo = UpperHexDigit(p[2 * n + 1]);
            if (hi < 0 || lo < 0) break;
            bits |= uint64_t(hi << 4 | lo) << (56 - 8 * n);
        }
        std::memcpy(&out->real, &bits, 8);
        out->flags = 0;
        out->kind = KIND_REAL;
    }
    return end;
}

void ReadOldMap(CDS_Map* map, const char* p) {
    DsStoreBracket bracket(map);
    while (*p) {
        const char type = *p;
        if (p[1] != ':') break;
        RValue key{}, value{};
        const char* q = OldField(p + 2, type & 1, &key);
        if (*q == ':') ++q;
        q = OldField(q, type & 2, &value);
        map->AddUnchecked(&key, &value);
        RValue_Release(&key);
        RValue_Release(&value);
        // The rest of the entry, if it had more fields, up to its comma.
        while (*q && *q != ',') ++q;
        if (!*q) break;
        p = q + 1;
    }
}

}  // namespace

bool CDS_Map::Read(const char* text) {
    Clear();
    if (!text || !text[0] || !text[1]) return false;
    if (text[1] == ':') {
        ReadOldMap(this, text);
        return true;
    }
    CByteStream s;
    DsTextMode mode;
    if (!Open(&s, text, kMapDigit, false, &mode)) return false;
    // Two values a pair.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(ReadCount(&s), Left(&s) / 8));
    for (int32_t i = 0; i < n; ++i) {
        RValue key, value;
        key.kind = value.kind = KIND_UNDEFINED;
        ReadAt(&key, &s, mode, 0);
        ReadAt(&value, &s, mode, 0);
        Add(&key, &value);
        RValue_Release(&key);
        RValue_Release(&value);
    }
    return true;
}
