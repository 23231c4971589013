#include "runner/builtins/string_functions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/base/utf8.h"
#include "runner/builtins/debug_functions.h"
#include "runner/code/args.h"
#include "runner/code/error.h"
#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_text.h"

namespace {

// ---- results ------------------------------------------------------------------------------

// A new string record of n bytes (terminator placed) for the caller to fill;
// null after raising when no record can hold that much.
RefString* NewText(uint64_t n) {
    if (n > REFSTRING_MAX_LENGTH) {
        Error_Raise("string of %llu bytes is too long", static_cast<unsigned long long>(n));
        return nullptr;
    }
    auto* record = new RefString{};
    RefString_NewBuffer(record, static_cast<uint32_t>(n));
    return record;
}
char* TextOf(RefString* record) { return const_cast<char*>(record->text); }

// Hands a new record (its one reference) to the result.
void SetResult(RValue& result, RefString* record) {
    RValue_Release(&result);
    result.str = record;
    result.flags = 0;
    result.kind = KIND_STRING;
}

void SetResultBytes(RValue& result, const char* bytes, size_t n) {
    RefString* record = NewText(n);
    if (!record) return;
    if (n) std::memcpy(TextOf(record), bytes, n);
    SetResult(result, record);
}

void SetResultEmpty(RValue& result) { SetResultBytes(result, "", 0); }

void SetResultReal(RValue& result, double x) {
    RValue_Release(&result);
    result.real = x;
    result.flags = 0;
    result.kind = KIND_REAL;
}

// ---- arguments ----------------------------------------------------------------------------

// Bytecode may call a builtin with fewer arguments than it reads (the
// registered count is not enforced); the missing ones read as undefined
// instead of whatever lies past the vector.
class Args {
public:
    Args(RValue* args, int argc, int need) : args_(args) {
        if (argc >= need) return;
        for (int i = 0; i < need; ++i) {
            if (i < argc) {
                local_[i] = args[i];
            } else {
                local_[i].i64 = 0;
                local_[i].flags = 0;
                local_[i].kind = KIND_UNDEFINED;
            }
        }
        args_ = local_;
    }
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
    RValue* get() const { return args_; }
    RValue& operator[](int i) const { return args_[i]; }

private:
    RValue local_[3];
    RValue* args_;
};

struct Text {
    const char* bytes;
    size_t length;
};

// A text argument as ZZGS reads it; a string gives its record's length
// without counting.
Text TextArg(const RValue* args, int index) {
    const RValue* v = &args[index];
    if (RValue_GetKind(v) == KIND_STRING) {
        const RefString* s = v->str;
        if (s && s->text) return {s->text, RefString_Length(s)};
        return {"", 0};
    }
    const char* text = ZZGS(args, index);
    return {text, std::strlen(text)};
}

int64_t IntArg(const RValue* args, int index) { return ZZGI32(args, index); }

// ---- character walks ----------------------------------------------------------------------

// Steps p past n characters; false when the terminator stops the walk before
// all of them (p is then at the terminator).
bool SkipChars(const char*& p, int64_t n) {
    for (; n > 0; --n) {
        if (!*p) return false;
        p += Utf8_CharLength(p);
    }
    return true;
}

// The same walk over a text whose terminator is at end, a block at a time
// while a block and the bytes after it hold no zero byte (memchr checks that
// fast): there words of ASCII are stepped at once and other characters by
// their lead byte alone. The last bytes, and any zero, are left to the
// careful walk.
bool SkipChars(const char*& p, const char* end, int64_t n) {
    constexpr ptrdiff_t kBlock = 64, kOver = 8;  // what a step from inside a block may read past it
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    // Bytes 0, 2, 4 and 6 of a word (little-endian) all of the form 110xxxxx.
    constexpr uint64_t kEvenLeads = 0x00E000E000E000E0ull, kFourTwoByteLeads = 0x00C000C000C000C0ull;
    static_assert(std::endian::native == std::endian::little);
    while (n > 0 && end - p >= kBlock + kOver && !std::memchr(p, 0, kBlock + kOver)) {
        const char* blockEnd = p + kBlock;
        for (uint64_t w; n >= 4 && p < blockEnd;) {
            std::memcpy(&w, p, 8);
            if ((w & kHigh) == 0 && n >= 8) {
                p += 8;  // eight ASCII characters
                n -= 8;
            } else if ((w & kEvenLeads) == kFourTwoByteLeads) {
                p += 8;  // four characters whose lead bytes say two bytes each
                n -= 4;
            } else {
                break;
            }
        }
        for (; n > 0 && p < blockEnd; --n) p += Utf8_LeadLength(static_cast<unsigned char>(*p));
    }
    return SkipChars(p, n);
}

// ---- texts assembled from parts -----------------------------------------------------------

// The parts of a result, each kept as a pointer and a length, so the result
// is measured first and then written once at its exact size. Parts must stay
// valid until Build: argument texts do (the arguments live through the call).
class Parts {
public:
    // Room for at most `capacity` parts.
    explicit Parts(size_t capacity) {
        if (capacity > kLocal) {
            heap_ = static_cast<Text*>(KV_ALLOC(capacity * sizeof(Text), false));
            data_ = heap_;
        }
    }
    ~Parts() {
        if (heap_) KV_FREE(heap_);
    }
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;

    void Add(Text t) {
        data_[count_++] = t;
        total_ += t.length;
    }
    void Build(RValue& result) const {
        RefString* record = NewText(total_);
        if (!record) return;
        char* out = TextOf(record);
        for (size_t i = 0; i < count_; ++i) {
            std::memcpy(out, data_[i].bytes, data_[i].length);
            out += data_[i].length;
        }
        SetResult(result, record);
    }

private:
    static constexpr size_t kLocal = 16;
    Text local_[kLocal];
    Text* heap_ = nullptr;
    Text* data_ = local_;
    size_t count_ = 0;
    uint64_t total_ = 0;
};

// A growing text for the builders that walk array elements: an element's
// text is appended at once, since printing a later element may run a
// "toString" that changes the array and frees earlier elements' strings.
class Builder {
public:
    explicit Builder(size_t reserve) {
        block_.capacity = reserve + 1;
        block_.start = static_cast<char*>(KV_ALLOC(block_.capacity, false));
        block_.pos = block_.start;
        *block_.pos = '\0';
    }
    void AppendBytes(const char* bytes, size_t n) {
        const size_t used = Used();
        if (used + n + 1 > block_.capacity) {
            const size_t grown = std::max(block_.capacity * 2, used + n + 1);
            block_.start = static_cast<char*>(KV_REALLOC(block_.start, grown, false));
            block_.capacity = grown;
            block_.pos = block_.start + used;
        }
        std::memcpy(block_.pos, bytes, n);
        block_.pos += n;
        *block_.pos = '\0';
    }
    // The element's text as ZZGS gives it, printed straight into the block
    // instead of through a short-lived copy.
    void AppendValue(RValue* elements, int32_t index) {
        const RValue* v = &elements[index];
        switch (RValue_GetKind(v)) {
            case KIND_STRING:
                if (v->str && v->str->text) AppendBytes(v->str->text, RefString_Length(v->str));
                return;
            case KIND_REAL:
            case KIND_ARRAY:
            case KIND_PTR:
            case KIND_UNDEFINED:
            case KIND_OBJECT:
            case KIND_INT32:
            case KIND_INT64:
            case KIND_BOOL:
            case KIND_REF: RValue_AppendText(&block_.pos, &block_.start, &block_.capacity, v); return;
            default: ZZGS(elements, index);  // raises its refusal
        }
    }
    size_t Used() const { return size_t(block_.pos - block_.start); }
    void Build(RValue& result) const { SetResultBytes(result, block_.start, Used()); }

private:
    TextBlock block_;  // freed on every path, errors included
};

// ---- the range rule of the array builtins -------------------------------------------------

struct Range {
    int64_t start = 0;
    int64_t count = 0;
    int64_t step = 1;
};

// Offset and length (at first and first + 1, when given) over an array of
// length L. False, after the warning, for a non-zero offset outside the array.
// NaN reads as 0: nothing in the rule would make a position of it.
bool ArrayRange(const char* name, int64_t L, int argc, RValue* args, int first, Range* range) {
    double o = argc > first ? ZZGR(args, first) : 0.0;
    double n = argc > first + 1 ? ZZGR(args, first + 1) : double(L);
    if (std::isnan(o)) o = 0;
    if (std::isnan(n)) n = 0;
    if (o != 0 && (o < double(-L) || o >= double(L))) {
        Error_Warning("%s :: index is not within the array bounds.\n", name);
        return false;
    }
    if (L == 0) return true;
    const double s = std::trunc(o >= 0 ? std::min(o, double(L - 1)) : std::max(o + double(L), 0.0));
    range->start = static_cast<int64_t>(s);
    double available = double(L - range->start);
    if (n < 0) {
        available = double(range->start + 1);
        n = -n;
        range->step = -1;
    }
    range->count = static_cast<int64_t>(std::trunc(std::min(n, available)));
    return true;
}

// Calls visit(elements, i) for the chosen elements in walking order. The
// array is read again at every step: printing an element may run a
// "toString" that changes it.
template <class Visit>
void WalkRange(const ArrayRecord* a, const Range& range, Visit&& visit) {
    int64_t i = range.start;
    for (int64_t k = 0; k < range.count; ++k, i += range.step) {
        if (i < 0 || i >= a->length) return;
        visit(a->elements, static_cast<int32_t>(i));
    }
}

// ---- the builtins -------------------------------------------------------------------------

void F_String(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    String_FromArguments(result, argc, args, true);
}

void F_StringInternal(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    String_FromArguments(result, argc, args, false);
}

// string_ext(format, array): the placeholders take the elements' texts.
void F_StringExt(RValue& result, CInstance*, CInstance*, int argc, RValue* given) {
    const Args args(given, argc, 2);
    if (RValue_GetKind(&args[0]) != KIND_STRING) {
        Error_Raise("string_ext :: argument 0 is not a string");
        return;
    }
    ArrayRecord* a = ZZGArray(args.get(), 1, false);
    if (!a) return;
    // The elements are held for the whole fill: printing one may run a
    // "toString" that changes the array, and the texts must outlive that.
    const int32_t count = a->length;
    struct Held {
        RValue* values = nullptr;
        const char** texts = nullptr;
        int32_t count = 0;
        ~Held() {
            for (int32_t i = 0; i < count; ++i) RValue_Release(&values[i]);
            if (values) KV_FREE(values);
            if (texts) KV_FREE(texts);
        }
    } held;
    if (count > 0) {
        held.values = static_cast<RValue*>(KV_ALLOC(sizeof(RValue) * size_t(count), false));
        held.texts = static_cast<const char**>(KV_ALLOC(sizeof(const char*) * size_t(count), false));
        for (; held.count < count; ++held.count) RValue_Copy(&held.values[held.count], &a->elements[held.count]);
        for (int32_t i = 0; i < count; ++i) held.texts[i] = ZZGS(held.values, i);
    }
    String_FormatPlaceholders(&result, RValue_StringText(&args[0]), held.texts, count, true);
}

// string_format(value, digits, decimals): fixed-point text of width
// digits + decimals (+1 for the point) with that many decimals.
void F_StringFormat(RValue& result, CInstance*, CInstance*, int argc, RValue* given) {
    const Args args(given, argc, 3);
    if (args[0].kind == KIND_STRING) {
        const Text t = TextArg(args.get(), 0);
        SetResultBytes(result, t.bytes, t.length);
        return;
    }
    const double x = ZZGR(args.get(), 0);
    // Width and decimals are bounded so the text fits its buffer; a real has
    // at most 309 digits before the point, so no number loses a digit.
    constexpr int64_t kMaxCount = 1000;
    const int64_t digits = std::clamp<int64_t>(IntArg(args.get(), 1), 0, kMaxCount);
    const int64_t decimals = std::clamp<int64_t>(IntArg(args.get(), 2), 0, kMaxCount);
    const int64_t width = std::min(digits + decimals + (decimals > 0 ? 1 : 0), kMaxCount);
    char text[kMaxCount + 400];
    const int n = std::snprintf(text, sizeof text, "%*.*f", int(width), int(decimals), x);
    SetResultBytes(result, text, n < 0 ? 0 : std::min(size_t(n), sizeof text - 1));
}

void F_Chr(RValue& result, CInstance*, CInstance*, int argc, RValue* given) {
    const Args args(given, argc, 1);
    const uint32_t code = static_cast<uint32_t>(ZZGI32(args.get(), 0));
    char bytes[4];
    SetResultBytes(result, bytes, code == 0 ? 0 : size_t(Utf8_EncodeChar(bytes, code)));
}

void F_AnsiChar(RValue& result, CInstance*, CInstance*, int argc, RValue* given) {
    const Args args(given, argc, 1);
    const char byte = static_cast<char>(ZZGI32(args.get(), 0) & 0xFF);
    SetResultBytes(result, &byte, byte == 0 ? 0 : 1);
}

void F_Ord(RValue& result, CInstance*, CInstance*, int argc, RValue* given) {
    const Args args(given, argc, 1);
    SetResultReal(result, Utf8_PeekChar(ZZGS(args.get(), 0)));
}

void F_StringLength(RValue& result, CInstance*, CInstance*, int argc, RValue* given) {
    const Args args(given, argc, 1);
    SetResultReal(result, Utf8_Length(ZZGS(args.get(), 0)));
}

void F_StringByteLength(RValue& result, CInstance*, CInstance*, int argc, RValue* given) {
    const Args args(given, argc, 1);
    SetResultReal(result, double(TextArg(args.get(), 0).length));
}

void F_StringCharAt(RValue& result, CInstance*, CInstance*, int argc, RValue* given) {
    const Args args(given, argc, 2);
    const Text t = TextArg(args.get(), 0);
    const int64_t position = IntArg(args.get(), 1);
    const char* p = t.bytes;
    if (!SkipChars(p, t.bytes + t.length, position - 1)) return SetResultEmpty(result);
    SetResultBytes(result, p, *p ? size_t(Utf8_CharLength(p)) : 0);
}

void F_StringOrdAt(RValue& result, CInstance*, CInstance*, int argc, RValue* given) {
    const Args args(given, argc, 2);
    SetResultReal(result, -1);
    const Text t = TextArg(args.get(), 0);
    const int64_t position = IntArg(args.get(), 1);
    const char* p = t.bytes;
    if (SkipChars(p, t.bytes + t.length, position - 1)) SetResultReal(result, Utf8_PeekChar(p));
}

double ByteAt(const char* text, size_t length, int64_t position) {
    if (length == 0) return 0;
    const uint64_t i = uint64_t(std::max<int64_t>(position - 1, 0));
    return static_cast<unsigned char>(text[i < length ? i : length - 1]);
}

void F_StringByteAt(RValue& result, CInstance*, CInstance*, int argc, RValue* given) {
    const Args args(given, argc, 2);
    const Text t = TextArg(args.get(), 0);
    SetResultReal(result, ByteAt(t.bytes, t.length, IntArg(args.get(), 1)));
}

void F_StringSetByteAt(RValue& result, CInstance*, CInstance*, int argc, RValue* given) {
    const Args args(given, argc, 3);
    const Text t = TextArg(args.get(), 0);
    const int64_t i = IntArg(args.get(), 1) - 1;
    const char byte = static_cast<char>(ZZGI32(args.get(), 2) & 0xFF);
    if (i < 0 || uint64_t(i) >= t.length) {
        Error_Raise("string_set_byte_at : index beyond end of string");
        return;
    }
    // A zero byte ends the text there: the record says so too.
    const size_t length = byte == 0 ? size_t(i) : t.length;
    RefString* record = NewText(length);
    if (!record) return;
    std::memcpy(TextOf(record), t.bytes, length);
    if (byte != 0) TextOf(record)[i] = byte;
    SetResult(result, record);
}

void F_StringCopy(RValue& result, CInstance*, CInstance*, int argc, RValue* given) {
    const Args args(given, argc, 3);
    const Text t = TextArg(args.get(), 0);
    const int64_t position = IntArg(args.get(), 1);
    const int64_t count = IntArg(args.get(), 2);
    const char* end = t.bytes + t.length;
    const char* from = t.bytes;
    if (!SkipChars(from, end, position - 1)) return SetResultEmpty(result);
    const char* to = from;
    SkipChars(to, end, count);
    SetResultBytes(result, from, size_t(to - from));
}

void F_StringDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* given) {
    const Args args(given, argc, 3);
    const Text t = TextArg(args.get(), 0);
    int64_t position = IntArg(args.get(), 1);
    const int64_t count = IntArg(args.get(), 2);
    const int64_t L = Utf8_Length(t.bytes);
    if (position > 0) --position;
    if (position < -L || position >= L) {
        Error_Warning("string_delete :: index is not within the string bounds.\n");
        return SetResultBytes(result, t.bytes, t.length);
    }
    const int64_t s = position >= 0 ? std::min(position, L - 1) : std::max(position + L, int64_t(0));
    // Characters [first, first + n) go.
    int64_t first = s;
    int64_t n = std::min(count, L - s);
    if (count < 0) {
        n = std::min(-count, s + 1);
        first = s - n + 1;
    }
    const char* end = t.bytes + t.length;
    const char* cut = t.bytes;
    SkipChars(cut, end, first);
    const char* rest = cut;
    SkipChars(rest, end, n);
    const size_t before = size_t(cut - t.bytes);
    const size_t after = t.length - size_t(rest - t.bytes);
    RefString* record = NewText(before + after);
    if (!record) return;
    std::memcpy(TextOf(record), t.bytes, before);
    std::memcpy(TextOf(record) + before, rest, after);
    SetResult(result, record);
}

void F_StringInsert(RValue& result, CInstance*, CInstance*, int argc, RValue* given) {
    const Args args(given, argc, 3);
    const Text insertion = TextArg(args.get(), 0);
    const Text t = TextArg(args.get(), 1);
    const char* at = t.bytes;
    SkipChars(at, t.bytes + t.length, IntArg(args.get(), 2) - 1);
    Parts parts(3);
    parts.Add({t.bytes, size_t(at - t.bytes)});
    parts.Add(insertion);
    parts.Add({at, t.length - size_t(at - t.bytes)});
    parts.Build(result);
}

void F_StringRepeat(RValue& result, CInstance*, CInstance*, int argc, RValue* given) {
    const Args args(given, argc, 2);
    const Text t = TextArg(args.get(), 0);
    // The count is read whole: 1e10 is refused, not wrapped into another count.
    int64_t count = 0;
    if (!ZZGSize(args.get(), 1, INT32_MIN, INT32_MAX, &count)) {
        Error_Raise("string_repeat :: invalid count %s", ZZGNumberText(args.get(), 1));
        return;
    }
    if (count <= 0 || t.length == 0) return SetResultEmpty(result);
    RefString* record = NewText(uint64_t(t.length) * uint64_t(count));
    if (!record) return;
    // One copy, then the copied run doubles until the text is full.
    char* out = TextOf(record);
    const size_t total = t.length * size_t(count);
    std::memcpy(out, t.bytes, t.length);
    for (size_t done = t.length; done < total;) {
        const size_t n = std::min(done, total - done);
        std::memcpy(out + done, out, n);
        done += n;
    }
    SetResult(result, record);
}

void F_StringConcat(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc <= 0) {
        Error_Raise("string_concat :: needs at least 1 argument to operate on");
        return;
    }
    if (argc == 1 && args[0].kind == KIND_STRING) {
        RValue_Assign(&result, &args[0]);
        return;
    }
    Parts parts(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) parts.Add(TextArg(args, i));
    parts.Build(result);
}

void F_StringConcatExt(RValue& result, CInstance*, CInstance*, int argc, RValue* given) {
    const Args args(given, argc, 1);
    ArrayRecord* a = ZZGArray(args.get(), 0, false);
    if (!a) return;
    Range range;
    if (!ArrayRange("string_concat_ext", a->length, argc, args.get(), 1, &range)) return;
    Builder out(128);
    WalkRange(a, range, [&](RValue* elements, int32_t i) { out.AppendValue(elements, i); });
    out.Build(result);
}

void F_StringJoin(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return SetResultEmpty(result);
    const Text delimiter = TextArg(args, 0);
    Parts parts(static_cast<size_t>(argc - 1) * 2);
    for (int i = 1; i < argc; ++i) {
        if (i > 1) parts.Add(delimiter);
        parts.Add(TextArg(args, i));
    }
    parts.Build(result);
}

void F_StringJoinExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return SetResultEmpty(result);
    ArrayRecord* a = ZZGArray(args, 1, false);
    if (!a) return;
    Range range;
    if (!ArrayRange("string_join_ext", a->length, argc, args, 2, &range)) return;
    // The delimiter is an argument: its text lives through the call, whatever
    // printing the elements does to the array.
    const Text delimiter = TextArg(args, 0);
    Builder out(128);
    bool first = true;
    WalkRange(a, range, [&](RValue* elements, int32_t i) {
        if (!first) out.AppendBytes(delimiter.bytes, delimiter.length);
        first = false;
        out.AppendValue(elements, i);
    });
    out.Build(result);
}

// '#' becomes CR LF; a backslash right before a '#' is replaced by it.
void F_StringHashToNewline(RValue& result, CInstance*, CInstance*, int argc, RValue* given) {
    const Args args(given, argc, 1);
    const char* text = ZZGS(args.get(), 0);
    // One walk measures (out null), the same walk then writes.
    auto walk = [text](char* out) {
        size_t n = 0;
        bool afterBackslash = false;
        for (const char* p = text; *p;) {
            const int length = Utf8_CharLength(p);
            if (*p == '#' && afterBackslash) {
                if (out) out[n - 1] = '#';
            } else if (*p == '#') {
                if (out) std::memcpy(out + n, "\r\n", 2);
                n += 2;
            } else {
                if (out) std::memcpy(out + n, p, size_t(length));
                n += size_t(length);
            }
            afterBackslash = *p == '\\';
            p += length;
        }
        return n;
    };
    RefString* record = NewText(walk(nullptr));
    if (!record) return;
    walk(TextOf(record));
    SetResult(result, record);
}

constexpr BuiltinFunctionEntry kBuiltins[] = {
    {"string", F_String, -1},
    {"@@string@@", F_StringInternal, -1},
    {"string_ext", F_StringExt, 2},
    {"string_format", F_StringFormat, 3},
    {"chr", F_Chr, 1},
    {"ansi_char", F_AnsiChar, 1},
    {"ord", F_Ord, 1},
    {"string_length", F_StringLength, 1},
    {"string_byte_length", F_StringByteLength, 1},
    {"string_char_at", F_StringCharAt, 2},
    {"string_ord_at", F_StringOrdAt, 2},
    {"string_byte_at", F_StringByteAt, 2},
    {"string_set_byte_at", F_StringSetByteAt, 3},
    {"string_copy", F_StringCopy, 3},
    {"string_delete", F_StringDelete, 3},
    {"string_insert", F_StringInsert, 3},
    {"string_repeat", F_StringRepeat, 2},
    {"string_concat", F_StringConcat, -1},
    {"string_concat_ext", F_StringConcatExt, -1},
    {"string_join", F_StringJoin, -1},
    {"string_join_ext", F_StringJoinExt, -1},
    {"string_hash_to_newline", F_StringHashToNewline, 1},
};

}  // namespace

std::span<const BuiltinFunctionEntry> StringFunctions_Builtins() { return kBuiltins; }

void String_FromArguments(RValue& result, int argc, RValue* args, bool escape) {
    if (argc <= 0) return SetResultEmpty(result);
    if (args[0].kind != KIND_STRING) {
        TextBlock block;
        RValue_AppendText(&block.pos, &block.start, &block.capacity, &args[0]);
        SetResultBytes(result, block.text(), block.start ? size_t(block.pos - block.start) : 0);
        return;
    }
    if (argc < 2) {
        RValue_Assign(&result, &args[0]);
        return;
    }
    // The values' texts, on the stack for the usual few.
    constexpr int kLocal = 16;
    const char* local[kLocal];
    struct Texts {
        const char** data;
        const char** local;
        ~Texts() {
            if (data != local) KV_FREE(data);
        }
    } texts{argc - 1 <= kLocal ? local : static_cast<const char**>(KV_ALLOC(sizeof(char*) * size_t(argc), false)),
            local};
    for (int i = 1; i < argc; ++i) texts.data[i - 1] = ZZGS(args, i);
    String_FormatPlaceholders(&result, RValue_StringText(&args[0]), texts.data, argc - 1, escape);
}

double String_ByteAt(const char* text, int32_t position) {
    if (!text) return 0;
    return ByteAt(text, std::strlen(text), position);
}
