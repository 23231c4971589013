// Display form of values and shortest text of numbers.
#include "runner/core/value_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/base/asset.h"
#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/core/array.h"
#include "runner/core/object.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"

int32_t g_TextQuoteDepth = 0;

namespace {

struct {
    const void** items = nullptr;
    size_t count = 0;
    size_t capacity = 0;
} g_registry;

// First index whose entry is greater than p.
size_t UpperBound(const void* p) {
    return size_t(std::upper_bound(g_registry.items, g_registry.items + g_registry.count, p,
                                   [](const void* a, const void* b) { return uintptr_t(a) < uintptr_t(b); }) -
                  g_registry.items);
}

// Index of p, or count when absent.
size_t Find(const void* p) {
    const size_t i = UpperBound(p);
    return i > 0 && g_registry.items[i - 1] == p ? i - 1 : g_registry.count;
}

// Arrays and structs open in the text being made, "toString" calls that
// print further values included (unlike the quote depth, never reset).
int32_t g_textNesting = 0;

// Keeps the quote depth, the nesting and the registry right when printing an
// element or calling "toString" raises a script error that unwinds past us.
class PrintingContainer {
public:
    explicit PrintingContainer(const void* p) : p_(p) {
        ++g_TextQuoteDepth;
        ++g_textNesting;
    }
    // False, with the error raised, when the container lies deeper than the
    // text follows; it then prints nothing.
    bool Admitted() const {
        if (g_textNesting <= kValueMaxNesting) return true;
        Error_Raise("string :: arrays and structs nested deeper than %d", kValueMaxNesting);
        return false;
    }
    void Register() {
        PtrRegistry_Add(p_);
        registered_ = true;
    }
    ~PrintingContainer() {
        if (registered_) PtrRegistry_Remove(p_);
        --g_TextQuoteDepth;
        --g_textNesting;
    }
    PrintingContainer(const PrintingContainer&) = delete;
    PrintingContainer& operator=(const PrintingContainer&) = delete;

private:
    const void* p_;
    bool registered_ = false;
};

void AppendNumber(char** pos, char** start, size_t* cap, double x) {
    char text[NUMBER_DISPLAY_TEXT_SIZE];
    Number_ToDisplayText(text, x);
    Text_AppendString(pos, start, cap, text);
}

void AppendQuoted(char** pos, char** start, size_t* cap, const char* text) {
    Text_AppendString(pos, start, cap, "\"");
    Text_AppendString(pos, start, cap, text);
    Text_AppendString(pos, start, cap, "\"");
}

void AppendArray(char** pos, char** start, size_t* cap, const RValue* v) {
    ArrayRecord* a = v->arr;
    PrintingContainer printing(a);
    if (!printing.Admitted()) return;
    if (!a || PtrRegistry_Contains(a)) {
        AppendQuoted(pos, start, cap, "Warning: recursive array found");
    } else {
        printing.Register();
        Text_AppendString(pos, start, cap, "[ ");
        // Elements are read as scripts read them, so an accessor element shows
        // what its getter answers. The length is read again each time: a
        // getter may change the array.
        RValue element;
        element.i64 = 0;
        element.flags = 0;
        element.kind = KIND_UNDEFINED;
        for (int32_t i = 0; i < a->length; ++i) {
            if (i) Text_AppendString(pos, start, cap, ",");
            Array_GetElement(&element, const_cast<RValue*>(v), nullptr, i, false, false);
            try {
                RValue_AppendText(pos, start, cap, &element);
            } catch (...) {
                RValue_Release(&element);
                throw;
            }
            RValue_Release(&element);
            element.kind = KIND_UNDEFINED;
        }
        Text_AppendString(pos, start, cap, " ]");
    }
}

void AppendStruct(char** pos, char** start, size_t* cap, const RValue* v) {
    ZZObjectBase* obj = v->obj;
    if (!obj) {
        Text_AppendString(pos, start, cap, "null");
        return;
    }
    PrintingContainer printing(obj);
    if (!printing.Admitted()) return;
    if (PtrRegistry_Contains(obj)) {
        AppendQuoted(pos, start, cap, "Warning: recursive struct found");
        return;
    }
    printing.Register();
    RValue text;
    RValue_InitUnset(&text);
    const int32_t depth = g_TextQuoteDepth;
    g_TextQuoteDepth = 0;  // "toString" prints its own strings unquoted
    bool called;
    try {
        called = Struct_CallToString(obj, &text);
    } catch (...) {
        g_TextQuoteDepth = depth;
        throw;
    }
    g_TextQuoteDepth = depth;
    if (called && RValue_GetKind(&text) == KIND_STRING && text.str && text.str->text)
        Text_AppendString(pos, start, cap, text.str->text);
    RValue_Release(&text);
}

void AppendRef(char** pos, char** start, size_t* cap, const RValue* v) {
    const int32_t type = RefValue_Type(v->i64);
    const int32_t index = RefValue_Index(v->i64);
    char text[256];
    const char* name = nullptr;
    if ((uint32_t(type) >> 24) == REFTYPE_GROUP_ASSET && index >= 0) {
        name = Asset_GetName(index, type & 0xFFFFFF);
        if (name && std::strcmp(name, "<undefined>") == 0) name = nullptr;
    }
    if (name) std::snprintf(text, sizeof text, "ref %s %s", RefType_GetName(type), name);
    else std::snprintf(text, sizeof text, "ref %s %d", RefType_GetName(type), index);
    Text_AppendString(pos, start, cap, text);
}

}  // namespace

StructToStringHook g_StructToStringHook = nullptr;

bool Struct_CallToString(ZZObjectBase* object, RValue* result) {
    return g_StructToStringHook && g_StructToStringHook(object, result);
}

void Text_AppendString(char** pos, char** start, size_t* cap, const char* text) {
    if (!text) return;
    const size_t n = std::strlen(text);
    const size_t used = *start ? size_t(*pos - *start) : 0;
    if (used + n + 1 > *cap) {
        const size_t grown = std::max(*cap * 2, used + n + 1);
        *start = static_cast<char*>(KV_REALLOC(*start, grown, false));
        *cap = grown;
        *pos = *start + used;
    }
    std::memcpy(*pos, text, n + 1);
    *pos += n;
}

void RValue_AppendText(char** pos, char** start, size_t* cap, const RValue* v) {
    char text[64];
    switch (RValue_GetKind(v)) {
    case KIND_REAL:
        AppendNumber(pos, start, cap, v->real);
        break;
    case KIND_STRING:
        if (!v->str) break;
        if (g_TextQuoteDepth > 0) AppendQuoted(pos, start, cap, RefString_Text(v->str));
        else Text_AppendString(pos, start, cap, RefString_Text(v->str));
        break;
    case KIND_ARRAY:
        AppendArray(pos, start, cap, v);
        break;
    case KIND_PTR:
        if (v->ptr) {
            std::snprintf(text, sizeof text, "%p", v->ptr);
            Text_AppendString(pos, start, cap, text);
        } else {
            Text_AppendString(pos, start, cap, "null");
        }
        break;
    case KIND_UNDEFINED:
        Text_AppendString(pos, start, cap, "undefined");
        break;
    case KIND_OBJECT:
        AppendStruct(pos, start, cap, v);
        break;
    case KIND_INT32:
        std::snprintf(text, sizeof text, "%d", v->i32);
        Text_AppendString(pos, start, cap, text);
        break;
    case KIND_INT64:
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v->i64));
        Text_AppendString(pos, start, cap, text);
        break;
    case KIND_BOOL:
        Text_AppendString(pos, start, cap, v->real != 0 ? "1" : "0");
        break;
    case KIND_REF:
        AppendRef(pos, start, cap, v);
        break;
    case KIND_UNSET:
        Error_Raise("STRING argument is unset");
        break;
    default:
        break;  // vec3, vec4, vec44, accessor, null, iterator
    }
}

// ---- pointer registry ------------------------------------------------------------

namespace {

void InsertAt(size_t i, const void* p) {
    if (g_registry.count == g_registry.capacity) {
        const size_t grown = g_registry.capacity ? g_registry.capacity * 3 / 2 : 10;
        g_registry.items = static_cast<const void**>(KV_REALLOC(g_registry.items, grown * sizeof(void*), false));
        g_registry.capacity = grown;
    }
    std::memmove(g_registry.items + i + 1, g_registry.items + i, (g_registry.count - i) * sizeof(void*));
    g_registry.items[i] = p;
    ++g_registry.count;
}

}  // namespace

size_t PtrRegistry_Add(const void* p) {
    const size_t i = UpperBound(p);
    InsertAt(i, p);
    return i;
}

bool PtrRegistry_Contains(const void* p) { return g_registry.count && Find(p) < g_registry.count; }

bool PtrRegistry_AddIfAbsent(const void* p) {
    const size_t i = UpperBound(p);
    if (i > 0 && g_registry.items[i - 1] == p) return false;
    InsertAt(i, p);
    return true;
}

void PtrRegistry_Remove(const void* p) {
    const size_t i = g_registry.count ? Find(p) : 0;
    if (i >= g_registry.count) {
        SystemConsole.Output("This should not happen\n");
        return;
    }
    std::memmove(g_registry.items + i, g_registry.items + i + 1, (g_registry.count - i - 1) * sizeof(void*));
    --g_registry.count;
}

void PtrRegistry_Free() {
    if (g_registry.items) KV_FREE(g_registry.items);
    g_registry.items = nullptr;
    g_registry.count = g_registry.capacity = 0;
}

// ---- display text of a number ----------------------------------------------------

size_t Number_ToDisplayText(char* out, double x) {
    if (std::isnan(x)) return size_t(std::snprintf(out, NUMBER_DISPLAY_TEXT_SIZE, "NaN"));
    if (std::isinf(x)) return size_t(std::snprintf(out, NUMBER_DISPLAY_TEXT_SIZE, "%s", x < 0 ? "-inf" : "inf"));
    const int n = x >= -9223372036854775808.0 && x < 9223372036854775808.0 && double(int64_t(x)) == x
                      ? std::snprintf(out, NUMBER_DISPLAY_TEXT_SIZE, "%lld", static_cast<long long>(int64_t(x)))
                      : std::snprintf(out, NUMBER_DISPLAY_TEXT_SIZE, "%.2f", x);
    return n < 0 ? 0 : std::min(size_t(n), size_t(NUMBER_DISPLAY_TEXT_SIZE - 1));
}

// ---- shortest number text --------------------------------------------------------

char* Number_ToShortestText(char* buffer, double x, int32_t digits, uint32_t size) {
    if (!buffer || int64_t(size) < int64_t(std::max(digits, 0)) + 10) return nullptr;
    const char* fixed = nullptr;
    if (std::isnan(x)) fixed = "NaN";
    else if (std::isinf(x)) fixed = x < 0 ? "-Infinity" : "Infinity";
    else if (x == 0) fixed = std::signbit(x) ? "-0" : "0";
    if (fixed) {
        const size_t n = std::strlen(fixed);
        std::memcpy(buffer, fixed, n + 1);
        return buffer + n;
    }

    // Correctly rounded digits from the standard library: d1.d2...dk e E,
    // that is 0.d1...dk x 10^(E + 1).
    char sci[1024];
    const double mag = std::fabs(x);
    std::to_chars_result r = digits <= 0
        ? std::to_chars(sci, sci + sizeof sci, mag, std::chars_format::scientific)
        : std::to_chars(sci, sci + sizeof sci, mag, std::chars_format::scientific, std::min(digits, 800) - 1);
    if (r.ec != std::errc()) return nullptr;
    *r.ptr = '\0';
    char digitsText[1024];
    int k = 0;
    const char* p = sci;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.') digitsText[k++] = *p;
    while (k > 1 && digitsText[k - 1] == '0') --k;  // no trailing zeros
    const int e = (*p == 'e' ? std::atoi(p + 1) : 0) + 1;
    if (int64_t(size) < int64_t(k) + 6) return nullptr;

    char out[2048];
    int n = 0;
    if (x < 0) out[n++] = '-';
    if (e < -5 || e > k + 20) {
        out[n++] = digitsText[0];
        if (k > 1) {
            out[n++] = '.';
            std::memcpy(out + n, digitsText + 1, k - 1);
            n += k - 1;
        }
        n += std::snprintf(out + n, sizeof out - n, "e%c%d", e - 1 < 0 ? '-' : '+', std::abs(e - 1));
    } else if (e > 0) {
        for (int i = 0; i < k; ++i) {
            if (i == e) out[n++] = '.';
            out[n++] = digitsText[i];
        }
        for (int i = k; i < e; ++i) out[n++] = '0';
    } else {
        out[n++] = '0';
        out[n++] = '.';
        for (int i = 0; i < -e; ++i) out[n++] = '0';
        std::memcpy(out + n, digitsText, k);
        n += k;
    }
    if (uint32_t(n) + 1 > size) return nullptr;
    std::memcpy(buffer, out, n);
    buffer[n] = '\0';
    return buffer + n;
}
