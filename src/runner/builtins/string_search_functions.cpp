// Searching walks the text by lead bytes only as far as it must: memmem finds
// the next byte match, and the walk then catches up to it (eight ASCII bytes
// at a time) to learn whether it starts a character and which position it
// has. Results are built in one block that becomes the string's own text.
#include "runner/builtins/string_search_functions.h"

#include <locale.h>
#include <wctype.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/base/utf8.h"
#include "runner/code/args.h"
#include "runner/code/error.h"
#include "runner/code/methods.h"
#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/core/value_helpers.h"

namespace {

struct Text {
    const char* p;
    size_t n;
    const char* end() const { return p + n; }
};

// Argument i as text; an argument that was not passed reads as empty.
Text ArgText(const RValue* args, int argc, int i) {
    if (i >= argc) return {"", 0};
    const char* s = ZZGS(args, i);
    return {s, std::strlen(s)};
}

int32_t ArgInt(const RValue* args, int argc, int i) { return i < argc ? ZZGI32(args, i) : 0; }

inline bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The start of the character after the one at p, never past end.
inline const char* NextChar(const char* p, const char* end) {
    const auto n = size_t(Utf8_LeadLength(static_cast<unsigned char>(*p)));
    return n < size_t(end - p) ? p + n : end;
}

// The eight-byte walk reads byte lanes in memory order.
static_assert(std::endian::native == std::endian::little);

constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kLowBits = 0x0101010101010101ull;

// The whole characters at the start of the 8 bytes at p (a character start)
// when those bytes are well-formed, which is when the lead-byte walk lands
// exactly on their bytes that are not continuation bytes: the bytes they
// take, and in *chars their number. 0 when the bytes need the step-by-step
// walk. Works on the bit 7 of each byte lane: a lane's bits 6 to 3 are
// shifted up into it.
inline int WholeCharsOf8(const char* p, int64_t* chars) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if ((w & kHighBits) == 0) {
        *chars += 8;
        return 8;
    }
    const uint64_t b7 = w & kHighBits, b6 = (w << 1) & kHighBits, b5 = (w << 2) & kHighBits;
    const uint64_t b4 = (w << 3) & kHighBits, b3 = (w << 4) & kHighBits;
    const uint64_t continuation = b7 & ~b6;
    const uint64_t lead2 = b7 & b6;                // 0xC0-0xFF: 2 bytes or more
    const uint64_t lead3 = lead2 & b5;             // 0xE0-0xFF: 3 bytes or more
    const uint64_t lead4 = lead3 & b4 & ~b3;       // 0xF0-0xF7: 4 bytes
    // Every continuation byte where a lead byte before it says, and nowhere else.
    if (continuation != ((lead2 << 8) | (lead3 << 16) | (lead4 << 24))) return 0;
    uint64_t starts = kHighBits & ~continuation;
    // A character that runs past the 8 bytes is left for the next look.
    if ((lead2 >> 56) | (lead3 >> 48) | (lead4 >> 40)) {
        const int last = (63 - __builtin_clzll(starts)) / 8;
        if (last == 0) return 0;
        starts &= (1ull << (8 * last)) - 1;
        *chars += int64_t(((starts >> 7) * kLowBits) >> 56);
        return last;
    }
    *chars += int64_t(((starts >> 7) * kLowBits) >> 56);
    return 8;
}

// Walks eight bytes at a time from p (a character start) while the bytes are
// well-formed and at least eight remain before target; a character may run
// from one eight into the next (its continuation bytes are then expected at
// the start of the next). Stops at a character start, adding the characters
// passed to *chars.
inline const char* WalkWellFormed(const char* p, const char* target, int64_t* chars) {
    uint64_t carried = 0;              // continuation bytes owed by the eight before
    const char* lastStart = nullptr;   // where the character that runs on began
    while (target - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (!carried && (w & kHighBits) == 0) {
            p += 8;
            *chars += 8;
            continue;
        }
        const uint64_t b7 = w & kHighBits, b6 = (w << 1) & kHighBits, b5 = (w << 2) & kHighBits;
        const uint64_t b4 = (w << 3) & kHighBits, b3 = (w << 4) & kHighBits;
        const uint64_t continuation = b7 & ~b6;
        const uint64_t lead2 = b7 & b6, lead3 = lead2 & b5, lead4 = lead3 & b4 & ~b3;
        if (continuation != (carried | (lead2 << 8) | (lead3 << 16) | (lead4 << 24))) break;
        const uint64_t starts = kHighBits & ~continuation;
        *chars += int64_t(((starts >> 7) * kLowBits) >> 56);
        carried = (lead2 >> 56) | (lead3 >> 48) | (lead4 >> 40);
        // (Every eight holds a start: continuation bytes are owed for three at most.)
        const char* last = p + (63 - __builtin_clzll(starts)) / 8;
        lastStart = carried ? last : lastStart;
        p += 8;
    }
    if (carried) {
        // Back to the start of the character that runs on; it is counted again there.
        p = lastStart;
        --*chars;
    }
    return p;
}

// Walks characters from p (a character start) until at or past target
// (<= end), adding the characters stepped over to *chars.
inline const char* WalkTo(const char* p, const char* target, const char* end, int64_t* chars) {
    while (p < target) {
        if (target - p >= 8) {
            p = WalkWellFormed(p, target, chars);
            if (p >= target) break;
        }
        p = NextChar(p, end);
        ++*chars;
    }
    return p;
}

// Steps over up to count characters, fewer when the text ends first.
inline const char* SkipChars(const char* p, const char* end, int64_t count, int64_t* skipped) {
    int64_t done = 0;
    while (done < count && p < end) {
        if (count - done >= 8 && end - p >= 8) {
            int64_t chars = done;
            if (const int n = WholeCharsOf8(p, &chars)) {
                p += n;
                done = chars;
                continue;
            }
        }
        p = NextChar(p, end);
        ++done;
    }
    *skipped = done;
    return p;
}

// The first character start from p on where the needle (not empty) begins,
// tried while it still fits; the characters walked to it are added to *chars.
const char* FindForward(const char* p, const char* end, const char* needle, size_t n, int64_t* chars) {
    while (size_t(end - p) >= n) {
        const auto* hit = static_cast<const char*>(memmem(p, size_t(end - p), needle, n));
        if (!hit) return nullptr;
        p = WalkTo(p, hit, end, chars);
        if (p == hit) return hit;
        // The match began inside a character: look again after it.
    }
    return nullptr;
}

// From p, at position pos, back one character at a time to the text's start:
// the position of the first place where the needle begins, or 0.
double FindBackward(const char* text, const char* end, const char* p, int64_t pos, const char* needle, size_t n) {
    for (;;) {
        if (size_t(end - p) >= n && (n == 0 || (*p == needle[0] && std::memcmp(p, needle, n) == 0)))
            return double(pos);
        if (p == text) return 0;
        do --p;
        while (p > text && IsContinuation(*p));
        --pos;
    }
}

// ---- results -----------------------------------------------------------------------

void AdoptString(RValue& result, RefString* s) {
    RValue_Release(&result);
    result.str = s;
    result.flags = 0;
    result.kind = KIND_STRING;
}

// A record with room for n bytes and its terminator; null (error raised) when
// no string can be that long.
RefString* NewStringRecord(size_t n) {
    if (n > REFSTRING_MAX_LENGTH) {
        Error_Raise("string of %zu bytes is too long", n);
        return nullptr;
    }
    auto* s = new RefString{};
    RefString_NewBuffer(s, uint32_t(n));
    return s;
}

char* RecordText(RefString* s) { return const_cast<char*>(s->text); }

void SetString(RValue& result, const char* bytes, size_t n) {
    RefString* s = NewStringRecord(n);
    if (!s) return;
    if (n && s->text) std::memcpy(RecordText(s), bytes, n);
    AdoptString(result, s);
}

// A growing text in one memory-manager block, which the result's record
// takes over as it is.
class OutText {
public:
    explicit OutText(size_t capacity) : capacity_(capacity) {
        data_ = static_cast<char*>(KV_ALLOC(capacity_ + 1, false));
    }
    ~OutText() {
        if (data_) KV_FREE(data_);
    }
    OutText(const OutText&) = delete;
    OutText& operator=(const OutText&) = delete;

    // Room for n more bytes, written by the caller; null once the text would
    // be longer than a string can be (the error is raised then).
    char* Grow(size_t n) {
        if (failed_) return nullptr;
        if (n > capacity_ - size_) {
            if (n > REFSTRING_MAX_LENGTH - size_) {
                failed_ = true;
                Error_Raise("string of %zu bytes is too long", size_ + n);
                return nullptr;
            }
            size_t grown = capacity_ * 2;
            if (grown < size_ + n) grown = size_ + n;
            if (grown > REFSTRING_MAX_LENGTH) grown = REFSTRING_MAX_LENGTH;
            data_ = static_cast<char*>(KV_REALLOC(data_, grown + 1, false));
            capacity_ = grown;
        }
        char* at = data_ + size_;
        size_ += n;
        return at;
    }
    void Append(const char* bytes, size_t n) {
        if (char* at = Grow(n)) std::memcpy(at, bytes, n);
    }
    void MoveTo(RValue& result) {
        if (failed_) return;
        data_[size_] = '\0';
        auto* s = new RefString{data_, 1, uint32_t(size_)};
        data_ = nullptr;
        AdoptString(result, s);
    }

private:
    char* data_ = nullptr;
    size_t capacity_ = 0;
    size_t size_ = 0;
    bool failed_ = false;
};

struct Piece {
    uint32_t offset;
    uint32_t length;
};

// The pieces of text as new strings, element 0 first: the array is grown
// once, then its number slots take the strings (nothing to release in them,
// and strings need no write barrier).
void FillPieces(RValue& result, CInstance* self, const char* text, const std::vector<Piece>& pieces) {
    if (pieces.empty()) return;
    RValue zero;
    zero.real = 0;
    zero.flags = 0;
    zero.kind = KIND_REAL;
    Array_StoreElement(&result, &zero, reinterpret_cast<ZZObjectBase*>(self), int32_t(pieces.size() - 1));
    ArrayRecord* a = result.arr;
    if (size_t(a->length) != pieces.size()) return;  // refused as too long
    for (size_t i = 0; i < pieces.size(); ++i) {
        RefString* s = NewStringRecord(pieces[i].length);
        if (!s) return;
        if (pieces[i].length) std::memcpy(RecordText(s), text + pieces[i].offset, pieces[i].length);
        RValue* e = Array_ElementPtr(a, int32_t(i));
        e->str = s;
        e->flags = 0;
        e->kind = KIND_STRING;
    }
}

// The one-element answer of the split builtins: the first argument's value itself.
void SplitWhole(ArrayRecord* a, int argc, const RValue* args) {
    if (argc > 0) {
        ArrayRecord_Append(a, &args[0]);
    } else {
        RValue empty;
        RValue_NewStringRef(&empty, "");
        ArrayRecord_Append(a, &empty);
        RValue_Release(&empty);
    }
}

void AddPiece(std::vector<Piece>& pieces, const char* text, const char* from, const char* to, bool removeEmpty) {
    if (to > from || !removeEmpty) pieces.push_back({uint32_t(from - text), uint32_t(to - from)});
}

// Split's list of pieces, kept between calls (no script runs while it is in use).
std::vector<Piece>& PieceList() {
    static std::vector<Piece> pieces;
    pieces.clear();
    return pieces;
}

// ---- search ------------------------------------------------------------------------

// The search from `from`, at position fromPos: the position of the first
// match, or 0.
double SearchForward(const Text& text, const char* from, int64_t fromPos, const Text& needle) {
    if (needle.n > text.n) return 0;
    if (needle.n == 0) return double(fromPos);
    int64_t chars = 0;
    const char* hit = FindForward(from, text.end(), needle.p, needle.n, &chars);
    return hit ? double(fromPos + chars) : 0;
}

void F_StringPos(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const Text needle = ArgText(args, argc, 0), text = ArgText(args, argc, 1);
    RValue_AssignReal(&result, SearchForward(text, text.p, 1, needle));
}

void F_StringPosExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const Text needle = ArgText(args, argc, 0), text = ArgText(args, argc, 1);
    const int32_t start = ArgInt(args, argc, 2);
    double found = 0;
    if (start >= 0 && needle.n <= text.n) {
        int64_t skipped = 0;
        const char* from = start > 1 ? SkipChars(text.p, text.end(), int64_t(start) - 1, &skipped) : text.p;
        found = SearchForward(text, from, 1 + skipped, needle);
    }
    RValue_AssignReal(&result, found);
}

void F_StringLastPos(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const Text needle = ArgText(args, argc, 0), text = ArgText(args, argc, 1);
    double found = 0;
    if (text.n > 0 && needle.n <= text.n) {
        const char* last = text.end() - 1;
        while (last > text.p && IsContinuation(*last)) --last;
        found = FindBackward(text.p, text.end(), last, Utf8_Length(text.p), needle.p, needle.n);
    }
    RValue_AssignReal(&result, found);
}

void F_StringLastPosExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const Text needle = ArgText(args, argc, 0), text = ArgText(args, argc, 1);
    const int32_t start = ArgInt(args, argc, 2);
    double found = 0;
    if (start > 0 && needle.n <= text.n) {
        int64_t skipped = 0;
        const char* from = SkipChars(text.p, text.end(), int64_t(start) - 1, &skipped);
        found = FindBackward(text.p, text.end(), from, 1 + skipped, needle.p, needle.n);
    }
    RValue_AssignReal(&result, found);
}

void F_StringCount(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const Text needle = ArgText(args, argc, 0), text = ArgText(args, argc, 1);
    int64_t count = 0;
    if (needle.n == 0) {
        WalkTo(text.p, text.end(), text.end(), &count);
    } else if (needle.n <= text.n) {
        const char* p = text.p;
        int64_t ignored = 0;
        while (const char* hit = FindForward(p, text.end(), needle.p, needle.n, &ignored)) {
            ++count;
            p = NextChar(hit, text.end());  // overlapping matches count too
        }
    }
    RValue_AssignReal(&result, double(count));
}

void F_StringStartsWith(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const Text text = ArgText(args, argc, 0), prefix = ArgText(args, argc, 1);
    RValue_AssignBool(&result, prefix.n <= text.n && std::memcmp(text.p, prefix.p, prefix.n) == 0);
}

void F_StringEndsWith(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const Text text = ArgText(args, argc, 0), suffix = ArgText(args, argc, 1);
    RValue_AssignBool(&result, suffix.n <= text.n && std::memcmp(text.end() - suffix.n, suffix.p, suffix.n) == 0);
}

// ---- replace -----------------------------------------------------------------------

void F_StringReplace(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const Text text = ArgText(args, argc, 0), needle = ArgText(args, argc, 1), with = ArgText(args, argc, 2);
    String_Replace(&result, text.p, needle.p, with.p, false);
}

void F_StringReplaceAll(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const Text text = ArgText(args, argc, 0), needle = ArgText(args, argc, 1), with = ArgText(args, argc, 2);
    String_Replace(&result, text.p, needle.p, with.p, true);
}

// ---- split -------------------------------------------------------------------------

struct SplitOptions {
    bool removeEmpty = false;
    bool hasMaximum = false;
    double maximum = 2147483647.0;
};

SplitOptions ReadSplitOptions(const RValue* args, int argc) {
    SplitOptions o;
    if (argc > 2) o.removeEmpty = ZZGB(args, 2);
    if (argc > 3) {
        o.hasMaximum = true;
        o.maximum = ZZGR(args, 3);
    }
    return o;
}

void F_StringSplit(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    const Text text = ArgText(args, argc, 0), delimiter = ArgText(args, argc, 1);
    const SplitOptions o = ReadSplitOptions(args, argc);
    ArrayRecord* a = RValue_NewOwnedArray(&result);
    if ((o.hasMaximum && o.maximum <= 0) || delimiter.n == 0) {
        SplitWhole(a, argc, args);
        return;
    }
    std::vector<Piece>& pieces = PieceList();
    const char* start = text.p;
    double splits = 0;
    int64_t ignored = 0;
    while (const char* hit = FindForward(start, text.end(), delimiter.p, delimiter.n, &ignored)) {
        AddPiece(pieces, text.p, start, hit, o.removeEmpty);
        start = hit + delimiter.n;
        if (++splits >= o.maximum) break;
    }
    AddPiece(pieces, text.p, start, text.end(), o.removeEmpty);
    FillPieces(result, self, text.p, pieces);
}

void F_StringSplitExt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 2) {
        Error_Raise("string_split_ext :: argument 1 is not an array");
        return;
    }
    const Text text = ArgText(args, argc, 0);
    ArrayRecord* list = ZZGArray(args, 1, false);
    if (!list) return;
    const SplitOptions o = ReadSplitOptions(args, argc);
    if (o.hasMaximum && o.maximum <= 0) {
        SplitWhole(RValue_NewOwnedArray(&result), argc, args);
        return;
    }
    // The delimiters' texts, copied once: a struct's text comes from its
    // toString, which may change the array or free the strings in it.
    std::string bytes;
    std::vector<Piece> delimiters;
    bool first[256] = {};
    size_t shortest = SIZE_MAX;
    for (int32_t i = 0; i < list->length; ++i) {
        const char* d = ZZGS(list->elements, i);
        const size_t n = std::strlen(d);
        if (n == 0) continue;
        delimiters.push_back({uint32_t(bytes.size()), uint32_t(n)});
        bytes.append(d, n);
        first[static_cast<unsigned char>(d[0])] = true;
        if (n < shortest) shortest = n;
    }
    RValue_NewOwnedArray(&result);
    std::vector<Piece>& pieces = PieceList();
    const char* end = text.end();
    const char* start = text.p;
    const char* p = text.p;
    double splits = 0;
    while (size_t(end - p) >= shortest) {
        const Piece* match = nullptr;
        if (first[static_cast<unsigned char>(*p)]) {
            for (const Piece& d : delimiters) {
                if (d.length <= size_t(end - p) && std::memcmp(p, bytes.data() + d.offset, d.length) == 0) {
                    match = &d;
                    break;
                }
            }
        }
        if (!match) {
            p = NextChar(p, end);
            continue;
        }
        AddPiece(pieces, text.p, start, p, o.removeEmpty);
        p = start = p + match->length;
        if (++splits >= o.maximum) break;
    }
    AddPiece(pieces, text.p, start, end, o.removeEmpty);
    FillPieces(result, self, text.p, pieces);
}

// ---- trim --------------------------------------------------------------------------

enum TrimSides { TRIM_START = 1, TRIM_END = 2, TRIM_BOTH = 3 };

struct TrimNames {
    const char* countError;
    const char* elementError;
};

template <int Sides>
void Trim(RValue& result, int argc, RValue* args, const TrimNames& names) {
    if (argc != 1 && argc != 2) {
        Error_Raise("%s", names.countError);
        return;
    }
    const Text text = ArgText(args, argc, 0);
    const char* end = text.end();
    size_t begin = 0, stop = text.n;
    if (argc == 1) {
        if (Sides & TRIM_START) {
            const char* p = text.p;
            while (p < end && Utf8_IsWhitespace(p)) p = NextChar(p, end);
            begin = size_t(p - text.p);
        }
        if (Sides & TRIM_END) {
            // Back over whole characters while they are whitespace.
            const char* first = text.p + begin;
            const char* e = end;
            while (e > first) {
                const char* q = e - 1;
                while (q > first && IsContinuation(*q)) --q;
                if (!Utf8_IsWhitespace(q)) break;
                e = q;
            }
            stop = size_t(e - text.p);
        }
    } else {
        const ArrayRecord* substrings = ZZGArray(args, 1, false);
        if (!substrings) return;
        if (Sides & TRIM_START) {
            const int64_t n = String_TrimStartSubstrings(text.p, text.n, substrings);
            if (n < 0) {
                Error_Raise("%s", names.elementError);
                return;
            }
            begin = size_t(n);
        }
        if (Sides & TRIM_END) {
            const int64_t n = String_TrimEndSubstrings(text.p + begin, text.n - begin, substrings);
            if (n < 0) {
                Error_Raise("%s", names.elementError);
                return;
            }
            stop = begin + size_t(n);
        }
    }
    SetString(result, text.p + begin, stop - begin);
}

void F_StringTrim(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Trim<TRIM_BOTH>(result, argc, args,
                    {"string_trim :: function expects either 1 or 2 arguments",
                     "string_trim :: argument1 should be an array of strings"});
}

void F_StringTrimStart(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Trim<TRIM_START>(result, argc, args,
                     {"string_trim_start:: function expects either 1 or 2 arguments",
                      "string_trim_start :: argument1 should be an array of strings"});
}

void F_StringTrimEnd(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Trim<TRIM_END>(result, argc, args,
                   {"string_trim_end :: function expects either 1 or 2 arguments",
                    "string_trim_end :: argument1 should be an array of strings"});
}

// Whether every element is a string (its whole kind word).
bool AllStrings(const ArrayRecord* a) {
    for (int32_t i = 0; i < a->length; ++i)
        if (a->elements[i].kind != KIND_STRING) return false;
    return true;
}

// ---- case and filters --------------------------------------------------------------

// The case mapping of the UTF-8 character locale, whatever the process's
// LC_CTYPE is at the moment (null when the system lacks it: the global one
// serves then).
locale_t CaseLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

template <bool Upper>
uint32_t MapCase(uint32_t c, locale_t locale) {
    const auto w = static_cast<wint_t>(c);
    if (locale) {
        if (Upper) return iswlower_l(w, locale) ? uint32_t(towupper_l(w, locale)) : c;
        return iswupper_l(w, locale) ? uint32_t(towlower_l(w, locale)) : c;
    }
    if (Upper) return iswlower(w) ? uint32_t(towupper(w)) : c;
    return iswupper(w) ? uint32_t(towlower(w)) : c;
}

template <bool Upper>
void ChangeCase(RValue& result, int argc, RValue* args) {
    const Text text = ArgText(args, argc, 0);
    const locale_t locale = CaseLocale();
    const char* end = text.end();
    OutText out(text.n);
    const char* p = text.p;
    while (p < end) {
        // A run of ASCII through the ASCII table.
        const char* run = p;
        while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
        if (p > run) {
            char* o = out.Grow(size_t(p - run));
            if (!o) return;
            for (const char* r = run; r < p; ++r) {
                const char c = *r;
                if (Upper) *o++ = c >= 'a' && c <= 'z' ? char(c - 32) : c;
                else *o++ = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
            }
        }
        if (p == end) break;
        int length = 0;
        const uint32_t c = Utf8_DecodeAt(p, &length);
        if (c > 0xFFFF) {
            out.Append(p, size_t(length));  // outside the 16-bit mapping: as it was
        } else {
            char encoded[4];
            out.Append(encoded, size_t(Utf8_EncodeChar(encoded, MapCase<Upper>(c, locale))));
        }
        p += length;
    }
    out.MoveTo(result);
}

void F_StringLower(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ChangeCase<false>(result, argc, args);
}

void F_StringUpper(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ChangeCase<true>(result, argc, args);
}

enum FilterKeep { KEEP_LETTERS = 1, KEEP_DIGITS = 2 };

template <int Keep>
inline bool Kept(unsigned char c) {
    if ((Keep & KEEP_LETTERS) && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return true;
    return (Keep & KEEP_DIGITS) && c >= '0' && c <= '9';
}

// Whole characters whose lead byte is kept; the walk drops every multi-byte
// character, continuation bytes and all. Counted first, so the result is
// made at its size.
template <int Keep>
void Filter(RValue& result, int argc, RValue* args) {
    const Text text = ArgText(args, argc, 0);
    const char* end = text.end();
    size_t kept = 0;
    for (const char* p = text.p; p < end; p = NextChar(p, end)) kept += Kept<Keep>(static_cast<unsigned char>(*p));
    RefString* s = NewStringRecord(kept);
    if (!s) return;
    char* o = RecordText(s);
    for (const char* p = text.p; p < end; p = NextChar(p, end))
        if (Kept<Keep>(static_cast<unsigned char>(*p))) *o++ = *p;
    AdoptString(result, s);
}

void F_StringLetters(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Filter<KEEP_LETTERS>(result, argc, args);
}

void F_StringDigits(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Filter<KEEP_DIGITS>(result, argc, args);
}

void F_StringLettersDigits(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Filter<KEEP_LETTERS | KEEP_DIGITS>(result, argc, args);
}

// ---- foreach -----------------------------------------------------------------------

// x truncated into [low, high]; NaN gives low.
int64_t TruncInto(double x, int64_t low, int64_t high) {
    if (!(x >= double(low))) return low;
    if (x >= double(high)) return high;
    return int64_t(x);
}

// Calls the method with (character, position); what it returns is dropped.
// The argument and result are released however the call ends.
void CallForCharacter(CInstance* self, CInstance* other, const RValue* method, const char* at, size_t length,
                      int64_t position) {
    struct Call {
        RValue values[2];
        RValue result;
        ~Call() {
            RValue_Release(&values[0]);
            RValue_Release(&result);
        }
    } call;
    call.values[0].i64 = 0;
    call.values[0].flags = 0;
    call.values[0].kind = KIND_UNDEFINED;
    call.result.i64 = 0;
    call.result.flags = 0;
    call.result.kind = KIND_UNDEFINED;
    SetString(call.values[0], at, length);
    call.values[1].real = double(position);
    call.values[1].flags = 0;
    call.values[1].kind = KIND_REAL;
    Method_CallBound(reinterpret_cast<ZZObjectBase*>(self), reinterpret_cast<ZZObjectBase*>(other), &call.result,
                     method, 2, call.values);
}

void F_StringForeach(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    (void)result;
    if (argc < 2) {
        Error_Raise("string_foreach :: argument 1 is neither a method or a function");
        return;
    }
    const Text text = ArgText(args, argc, 0);
    const RValue* method = ZZGMethod(args, 1, self, other);
    if (!method) return;
    const int64_t length = Utf8_Length(text.p);
    double position = argc > 2 ? ZZGR(args, 2) : 1.0;
    const double count = argc > 3 ? ZZGR(args, 3) : double(length);
    if (position > 0) position -= 1;
    if (position < double(-length) || position >= double(length)) {
        Error_Warning("%s", "string_foreach :: index is not within the string bounds.\n");
        return;
    }
    const int64_t start = position >= 0 ? TruncInto(position, 0, length - 1) : TruncInto(position + double(length), 0, length - 1);
    const char* end = text.end();
    if (count >= 0) {
        const int64_t n = TruncInto(count, 0, length - start);
        int64_t skipped = 0;
        const char* p = SkipChars(text.p, end, start, &skipped);
        for (int64_t i = 0; i < n && p < end; ++i) {
            const char* next = NextChar(p, end);
            CallForCharacter(self, other, method, p, size_t(next - p), start + i + 1);
            p = next;
        }
        return;
    }
    // Backward from start: the byte lengths of the characters up to it are
    // kept as the walk passes them, to step back without decoding.
    const int64_t n = TruncInto(-count, 0, start + 1);
    if (n == 0) return;
    int64_t skipped = 0;
    const char* p = SkipChars(text.p, end, start + 1 - n, &skipped);
    std::vector<uint8_t> lengths;
    lengths.reserve(size_t(n));
    for (int64_t i = 0; i < n && p < end; ++i) {
        const char* next = NextChar(p, end);
        lengths.push_back(uint8_t(next - p));
        p = next;
    }
    int64_t pos = start + 1 - n + int64_t(lengths.size());
    for (size_t i = lengths.size(); i-- > 0; --pos) {
        p -= lengths[i];
        CallForCharacter(self, other, method, p, lengths[i], pos);
    }
}

constexpr BuiltinFunctionEntry kBuiltins[] = {
    {"string_pos", F_StringPos, 2},
    {"string_pos_ext", F_StringPosExt, 3},
    {"string_last_pos", F_StringLastPos, 2},
    {"string_last_pos_ext", F_StringLastPosExt, 3},
    {"string_count", F_StringCount, 2},
    {"string_starts_with", F_StringStartsWith, 2},
    {"string_ends_with", F_StringEndsWith, 2},
    {"string_replace", F_StringReplace, 3},
    {"string_replace_all", F_StringReplaceAll, 3},
    {"string_split", F_StringSplit, -1},
    {"string_split_ext", F_StringSplitExt, -1},
    {"string_trim", F_StringTrim, 1},
    {"string_trim_start", F_StringTrimStart, 1},
    {"string_trim_end", F_StringTrimEnd, 1},
    {"string_lower", F_StringLower, 1},
    {"string_upper", F_StringUpper, 1},
    {"string_letters", F_StringLetters, 1},
    {"string_digits", F_StringDigits, 1},
    {"string_lettersdigits", F_StringLettersDigits, 1},
    {"string_foreach", F_StringForeach, -1},
};

}  // namespace

std::span<const BuiltinFunctionEntry> StringSearchFunctions_Builtins() { return kBuiltins; }

void String_Replace(RValue* result, const char* text, const char* needle, const char* replacement, bool all) {
    const size_t tn = std::strlen(text), nn = std::strlen(needle), rn = std::strlen(replacement);
    const char* end = text + tn;
    int64_t ignored = 0;
    const char* hit = nn && nn <= tn ? FindForward(text, end, needle, nn, &ignored) : nullptr;
    if (!hit) {
        SetString(*result, text, tn);
        return;
    }
    // No longer than the text when the replacement is no longer than the
    // needle; otherwise the block doubles as it fills.
    OutText out(!all || rn <= nn ? tn - nn + rn : tn + 256);
    const char* pending = text;
    while (hit) {
        out.Append(pending, size_t(hit - pending));
        out.Append(replacement, rn);
        pending = hit + nn;
        hit = all ? FindForward(pending, end, needle, nn, &ignored) : nullptr;
    }
    out.Append(pending, size_t(end - pending));
    out.MoveTo(*result);
}

int64_t String_TrimStartSubstrings(const char* text, size_t length, const ArrayRecord* substrings) {
    if (!AllStrings(substrings)) return -1;
    size_t at = 0;
    for (bool stepped = true; stepped;) {
        stepped = false;
        for (int32_t i = 0; i < substrings->length; ++i) {
            const char* s = RValue_StringText(&substrings->elements[i]);
            const size_t n = std::strlen(s);
            if (n && n <= length - at && std::memcmp(text + at, s, n) == 0) {
                at += n;
                stepped = true;
                break;
            }
        }
    }
    return int64_t(at);
}

int64_t String_TrimEndSubstrings(const char* text, size_t length, const ArrayRecord* substrings) {
    if (!AllStrings(substrings)) return -1;
    size_t stop = length;
    for (bool cut = true; cut;) {
        cut = false;
        for (int32_t i = 0; i < substrings->length; ++i) {
            const char* s = RValue_StringText(&substrings->elements[i]);
            const size_t n = std::strlen(s);
            if (n && n <= stop && std::memcmp(text + stop - n, s, n) == 0) {
                stop -= n;
                cut = true;
                break;
            }
        }
    }
    return int64_t(stop);
}
