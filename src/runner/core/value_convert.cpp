// Conversions of values to machine types and the string parsers.
#include "runner/core/value_convert.h"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "runner/base/error_raise.h"
#include "runner/core/object.h"
#include "runner/core/refstring.h"

bool g_StrictParsing = true;

namespace {

// The C library's conversions, independent of whatever locale the process sets.
locale_t CLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// A digit that may start a further group after underscores: 0-1, 0-9, or
// 0-9 and capital A-F (a lower-case letter after an underscore ends the number).
int GroupDigit(char c, int base) {
    if (c >= '0' && c <= '9') {
        const int d = c - '0';
        return d < base ? d : -1;
    }
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the digit groups that follow a first group ending at p. Calls
// combine(groupValue, groupScale) for each; returns where the number ends.
template <class Combine>
const char* ReadGroups(const char* p, int base, Combine combine) {
    while (*p == '_') {
        while (*p == '_') ++p;
        if (GroupDigit(*p, base) < 0) return p;  // the underscores are skipped and end the number
        uint64_t group = 0;
        uint64_t scale = 1;
        double groupReal = 0;
        double scaleReal = 1;
        for (int d; (d = GroupDigit(*p, base)) >= 0; ++p) {
            group = group * base + d;
            scale *= base;
            groupReal = groupReal * base + d;
            scaleReal *= base;
        }
        combine(group, scale, groupReal, scaleReal);
    }
    return p;
}

int PrefixBase(const char* text) {
    if (text[0] == '0' && text[1] == 'b') return 2;
    if (text[0] == '0' && text[1] == 'x') return 16;
    return 0;
}

// Unsigned 64-bit conversion with digit groups; false when no digit was read.
bool ParseUnsignedGroups(const char* digits, int base, uint64_t* value, const char** end) {
    char* stop = nullptr;
    uint64_t v = strtoull_l(digits, &stop, base, CLocale());
    if (stop == digits) {
        *value = 0;
        *end = digits;
        return false;
    }
    *end = ReadGroups(stop, base, [&](uint64_t group, uint64_t scale, double, double) { v = v * scale + group; });
    *value = v;
    return true;
}

bool EqualsIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return *a == *b;
}

// Code points above 160 of the general categories Mc, Zs, Zl, Zp, Cf, Cs and
// Co (Unicode 14.0), as sorted inclusive ranges.
struct CodeRange {
    uint32_t first, last;
};
constexpr CodeRange kNumberSpaceRanges[] = {
    {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F}, {0x0890, 0x0891},
    {0x08E2, 0x08E2}, {0x0903, 0x0903}, {0x093B, 0x093B}, {0x093E, 0x0940}, {0x0949, 0x094C}, {0x094E, 0x094F},
    {0x0982, 0x0983}, {0x09BE, 0x09C0}, {0x09C7, 0x09C8}, {0x09CB, 0x09CC}, {0x09D7, 0x09D7}, {0x0A03, 0x0A03},
    {0x0A3E, 0x0A40}, {0x0A83, 0x0A83}, {0x0ABE, 0x0AC0}, {0x0AC9, 0x0AC9}, {0x0ACB, 0x0ACC}, {0x0B02, 0x0B03},
    {0x0B3E, 0x0B3E}, {0x0B40, 0x0B40}, {0x0B47, 0x0B48}, {0x0B4B, 0x0B4C}, {0x0B57, 0x0B57}, {0x0BBE, 0x0BBF},
    {0x0BC1, 0x0BC2}, {0x0BC6, 0x0BC8}, {0x0BCA, 0x0BCC}, {0x0BD7, 0x0BD7}, {0x0C01, 0x0C03}, {0x0C41, 0x0C44},
    {0x0C82, 0x0C83}, {0x0CBE, 0x0CBE}, {0x0CC0, 0x0CC4}, {0x0CC7, 0x0CC8}, {0x0CCA, 0x0CCB}, {0x0CD5, 0x0CD6},
    {0x0D02, 0x0D03}, {0x0D3E, 0x0D40}, {0x0D46, 0x0D48}, {0x0D4A, 0x0D4C}, {0x0D57, 0x0D57}, {0x0D82, 0x0D83},
    {0x0DCF, 0x0DD1}, {0x0DD8, 0x0DDF}, {0x0DF2, 0x0DF3}, {0x0F3E, 0x0F3F}, {0x0F7F, 0x0F7F}, {0x102B, 0x102C},
    {0x1031, 0x1031}, {0x1038, 0x1038}, {0x103B, 0x103C}, {0x1056, 0x1057}, {0x1062, 0x1064}, {0x1067, 0x106D},
    {0x1083, 0x1084}, {0x1087, 0x108C}, {0x108F, 0x108F}, {0x109A, 0x109C}, {0x1680, 0x1680}, {0x1715, 0x1715},
    {0x1734, 0x1734}, {0x17B6, 0x17B6}, {0x17BE, 0x17C5}, {0x17C7, 0x17C8}, {0x180E, 0x180E}, {0x1923, 0x1926},
    {0x1929, 0x192B}, {0x1930, 0x1931}, {0x1933, 0x1938}, {0x1A19, 0x1A1A}, {0x1A55, 0x1A55}, {0x1A57, 0x1A57},
    {0x1A61, 0x1A61}, {0x1A63, 0x1A64}, {0x1A6D, 0x1A72}, {0x1B04, 0x1B04}, {0x1B35, 0x1B35}, {0x1B3B, 0x1B3B},
    {0x1B3D, 0x1B41}, {0x1B43, 0x1B44}, {0x1B82, 0x1B82}, {0x1BA1, 0x1BA1}, {0x1BA6, 0x1BA7}, {0x1BAA, 0x1BAA},
    {0x1BE7, 0x1BE7}, {0x1BEA, 0x1BEC}, {0x1BEE, 0x1BEE}, {0x1BF2, 0x1BF3}, {0x1C24, 0x1C2B}, {0x1C34, 0x1C35},
    {0x1CE1, 0x1CE1}, {0x1CF7, 0x1CF7}, {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x2064}, {0x2066, 0x206F},
    {0x3000, 0x3000}, {0x302E, 0x302F}, {0xA823, 0xA824}, {0xA827, 0xA827}, {0xA880, 0xA881}, {0xA8B4, 0xA8C3},
    {0xA952, 0xA953}, {0xA983, 0xA983}, {0xA9B4, 0xA9B5}, {0xA9BA, 0xA9BB}, {0xA9BE, 0xA9C0}, {0xAA2F, 0xAA30},
    {0xAA33, 0xAA34}, {0xAA4D, 0xAA4D}, {0xAA7B, 0xAA7B}, {0xAA7D, 0xAA7D}, {0xAAEB, 0xAAEB}, {0xAAEE, 0xAAEF},
    {0xAAF5, 0xAAF5}, {0xABE3, 0xABE4}, {0xABE6, 0xABE7}, {0xABE9, 0xABEA}, {0xABEC, 0xABEC}, {0xD800, 0xF8FF},
    {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x11000, 0x11000}, {0x11002, 0x11002}, {0x11082, 0x11082},
    {0x110B0, 0x110B2}, {0x110B7, 0x110B8}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x1112C, 0x1112C},
    {0x11145, 0x11146}, {0x11182, 0x11182}, {0x111B3, 0x111B5}, {0x111BF, 0x111C0}, {0x111CE, 0x111CE},
    {0x1122C, 0x1122E}, {0x11232, 0x11233}, {0x11235, 0x11235}, {0x112E0, 0x112E2}, {0x11302, 0x11303},
    {0x1133E, 0x1133F}, {0x11341, 0x11344}, {0x11347, 0x11348}, {0x1134B, 0x1134D}, {0x11357, 0x11357},
    {0x11362, 0x11363}, {0x11435, 0x11437}, {0x11440, 0x11441}, {0x11445, 0x11445}, {0x114B0, 0x114B2},
    {0x114B9, 0x114B9}, {0x114BB, 0x114BE}, {0x114C1, 0x114C1}, {0x115AF, 0x115B1}, {0x115B8, 0x115BB},
    {0x115BE, 0x115BE}, {0x11630, 0x11632}, {0x1163B, 0x1163C}, {0x1163E, 0x1163E}, {0x116AC, 0x116AC},
    {0x116AE, 0x116AF}, {0x116B6, 0x116B6}, {0x11720, 0x11721}, {0x11726, 0x11726}, {0x1182C, 0x1182E},
    {0x11838, 0x11838}, {0x11930, 0x11935}, {0x11937, 0x11938}, {0x1193D, 0x1193D}, {0x11940, 0x11940},
    {0x11942, 0x11942}, {0x119D1, 0x119D3}, {0x119DC, 0x119DF}, {0x119E4, 0x119E4}, {0x11A39, 0x11A39},
    {0x11A57, 0x11A58}, {0x11A97, 0x11A97}, {0x11C2F, 0x11C2F}, {0x11C3E, 0x11C3E}, {0x11CA9, 0x11CA9},
    {0x11CB1, 0x11CB1}, {0x11CB4, 0x11CB4}, {0x11D8A, 0x11D8E}, {0x11D93, 0x11D94}, {0x11D96, 0x11D96},
    {0x11EF5, 0x11EF6}, {0x13430, 0x13438}, {0x16F51, 0x16F87}, {0x16FF0, 0x16FF1}, {0x1BCA0, 0x1BCA3},
    {0x1D165, 0x1D166}, {0x1D16D, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0xFFFFD},
    {0x100000, 0x10FFFD},
};

const char* StringText(const RValue* v) { return v->str ? v->str->text : nullptr; }

bool IsInstance(const RValue* v) { return v->obj && v->obj->objectKind == OBJECT_KIND_INSTANCE; }
int32_t InstanceId(const RValue* v) { return Instance_IdOf(v->obj); }
int32_t RefIndex(const RValue* v) { return static_cast<int32_t>(static_cast<uint32_t>(v->i64)); }

}  // namespace

// ---- number test ---------------------------------------------------------------

bool Double_IsNonFinite(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

// ---- string parsers ------------------------------------------------------------

bool String_ParseReal(const char* text, double* out) {
    *out = 0;
    if (!text) return false;
    if (const int base = PrefixBase(text)) {
        uint64_t v;
        const char* end;
        const bool any = ParseUnsignedGroups(text + 2, base, &v, &end);
        *out = static_cast<double>(static_cast<int64_t>(v));
        if (!any) return false;
        return !(g_StrictParsing && *end);
    }
    char* end = nullptr;
    double d = strtod_l(text, &end, CLocale());
    if (end == text) {
        if (std::strncmp(text, "ref ", 4) != 0) return false;
        d = strtod_l(text + 4, &end, CLocale());
        *out = d;
        if (end == text + 4) return false;
    }
    *out = d;
    return !(g_StrictParsing && *end);
}

bool String_ParseInt64(const char* text, int64_t* out) {
    *out = 0;
    if (!text) return false;
    const int base = PrefixBase(text);
    uint64_t v;
    const char* end;
    const bool any = ParseUnsignedGroups(base ? text + 2 : text, base ? base : 10, &v, &end);
    *out = static_cast<int64_t>(v);
    if (!any) return false;
    return !(g_StrictParsing && *end);
}

bool String_ParseInt32(const char* text, int32_t* out) {
    *out = 0;
    if (!text) return false;
    int base = PrefixBase(text);
    const char* digits = base ? text + 2 : text;
    if (!base) base = 10;
    char* stop = nullptr;
    long long first = strtoll_l(digits, &stop, base, CLocale());
    if (stop == digits) return false;
    // A 32-bit conversion saturates at the 32-bit limits.
    if (first > std::numeric_limits<int32_t>::max()) first = std::numeric_limits<int32_t>::max();
    if (first < std::numeric_limits<int32_t>::min()) first = std::numeric_limits<int32_t>::min();
    double v = static_cast<double>(first);
    const char* end = ReadGroups(stop, base, [&](uint64_t, uint64_t, double group, double scale) { v = v * scale + group; });
    *out = Double_TruncToInt32(v);
    return *end == '\0';
}

bool String_ParseBool(const char* text, bool* out) {
    *out = false;
    if (!text) return false;
    double d;
    if (String_ParseReal(text, &d)) {
        *out = d > 0.5;
        return true;
    }
    if (EqualsIgnoringCase(text, "true")) {
        *out = true;
        return true;
    }
    return EqualsIgnoringCase(text, "false");
}

// ---- character tests -----------------------------------------------------------

bool Char_IsDigitOfBase(int32_t c, int32_t base) {
    if (base < 1) return false;
    if (base > 36) base = 36;
    int32_t d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    else return false;
    return d < base;
}

bool Char_IsNumberSpace(uint32_t c) {
    if (c <= 160) return (c >= 9 && c <= 13) || c == 32 || c == 160;
    if (c > 0x10FFFF) return false;
    size_t lo = 0, hi = sizeof kNumberSpaceRanges / sizeof kNumberSpaceRanges[0];
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (c < kNumberSpaceRanges[mid].first) hi = mid;
        else if (c > kNumberSpaceRanges[mid].last) lo = mid + 1;
        else return true;
    }
    return false;
}

// ---- conversions by kind -------------------------------------------------------

double RValue_ToRealSlow(const RValue* v) {
    switch (RValue_GetKind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        return v->real;
    case KIND_STRING: {
        const char* text = StringText(v);
        if (!text) return 0;
        double d;
        if (!String_ParseReal(text, &d)) Error_Raise("unable to convert string \"%s\" to number", text);
        return d;
    }
    case KIND_OBJECT:
        if (IsInstance(v)) return InstanceId(v);
        break;
    case KIND_INT32:
        return v->i32;
    case KIND_INT64:
        return static_cast<double>(v->i64);
    case KIND_REF:
        return RefIndex(v);
    case KIND_UNSET:
        Error_Raise("REAL argument is unset");
        return 0;
    default:
        break;
    }
    Error_Raise("REAL argument incorrect type %s", RValue_KindName(v));
    return 0;
}

namespace {

// What differs between the 32- and 64-bit integer conversions: the words of
// their errors, how a number, a string and a 64-bit payload narrow.
struct Int32Conversion {
    using Type = int32_t;
    static constexpr const char* kName = "I32";
    static constexpr const char* kArrayName = "I32";
    static constexpr const char* kStringName = "integer";
    static int32_t FromReal(double x) { return Double_TruncToInt32(x); }
    static bool Parse(const char* text, int32_t* out) { return String_ParseInt32(text, out); }
    static int32_t FromWord(int64_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word)); }
};
struct Int64Conversion {
    using Type = int64_t;
    static constexpr const char* kName = "I64";
    static constexpr const char* kArrayName = "INT64";
    static constexpr const char* kStringName = "int64";
    static int64_t FromReal(double x) {
        if (std::isnan(x)) return 0;
        if (x == std::numeric_limits<double>::infinity()) return std::numeric_limits<int64_t>::max();
        return Double_TruncToInt64(x);  // -infinity and out of range give the lowest integer
    }
    static bool Parse(const char* text, int64_t* out) { return String_ParseInt64(text, out); }
    static int64_t FromWord(int64_t word) { return word; }
};

template <class Conversion>
typename Conversion::Type ToInteger(const RValue* v) {
    using Type = typename Conversion::Type;
    const uint32_t kind = RValue_GetKind(v);
    switch (kind) {
    case KIND_REAL:
    case KIND_BOOL:
        return Conversion::FromReal(v->real);
    case KIND_STRING: {
        const char* text = StringText(v);
        if (!text) return 0;
        Type n;
        if (!Conversion::Parse(text, &n))
            Error_Raise("unable to convert string \"%s\" to %s", text, Conversion::kStringName);
        return n;
    }
    case KIND_ARRAY:
        Error_Raise("%s argument is array", Conversion::kArrayName);
        return 0;
    case KIND_PTR:
    case KIND_INT64:
        return Conversion::FromWord(v->i64);
    case KIND_UNDEFINED:
        Error_Raise("%s argument is undefined", Conversion::kName);
        return 0;
    case KIND_OBJECT:
        if (IsInstance(v)) return InstanceId(v);
        break;
    case KIND_INT32:
        return v->i32;
    case KIND_REF:
        return RefIndex(v);
    case KIND_UNSET:
        Error_Raise("%s argument is unset", Conversion::kName);
        return 0;
    default:
        break;
    }
    Error_Raise("%s argument incorrect type %d", Conversion::kName, static_cast<int>(kind));
    return 0;
}

}  // namespace

int32_t RValue_ToInt32Slow(const RValue* v) { return ToInteger<Int32Conversion>(v); }

int64_t RValue_ToInt64(const RValue* v) { return ToInteger<Int64Conversion>(v); }

bool RValue_ToBool(const RValue* v) {
    const uint32_t kind = RValue_GetKind(v);
    switch (kind) {
    case KIND_REAL:
    case KIND_BOOL:
        return v->real > 0.5;
    case KIND_STRING: {
        const char* text = StringText(v);
        if (!text) return false;
        bool b;
        if (!String_ParseBool(text, &b)) Error_Raise("unable to convert string \"%s\" to bool", text);
        return b;
    }
    case KIND_ARRAY:
        Error_Raise("bool argument is array");
        return false;
    case KIND_PTR:
    case KIND_OBJECT:
        return v->ptr != nullptr;
    case KIND_UNDEFINED:
        return false;
    case KIND_INT32:
        return v->i32 > 0;
    case KIND_INT64:
        return v->i64 > 0;
    case KIND_REF:
        return RefIndex(v) > 0;
    case KIND_UNSET:
        Error_Raise("bool argument is unset");
        return false;
    default:
        break;
    }
    Error_Raise("bool argument incorrect type %d", static_cast<int>(kind));
    return false;
}

intptr_t RValue_ToPtr(const RValue* v) {
    const uint32_t kind = RValue_GetKind(v);
    switch (kind) {
    case KIND_REAL:
    case KIND_BOOL:
        return static_cast<intptr_t>(Double_TruncToInt64(v->real));
    case KIND_STRING: {
        const char* text = StringText(v);
        if (!text) return 0;
        return static_cast<intptr_t>(strtoull_l(text, nullptr, 16, CLocale()));
    }
    case KIND_ARRAY:
    case KIND_PTR:
    case KIND_OBJECT:
    case KIND_INT64:
        return static_cast<intptr_t>(v->i64);
    case KIND_UNDEFINED:
        Error_Raise("PTR argument is undefined");
        return 0;
    case KIND_INT32:
        return v->i32;
    case KIND_REF:
        return RefIndex(v);
    case KIND_UNSET:
        Error_Raise("PTR argument is unset");
        return 0;
    default:
        break;
    }
    Error_Raise("PTR argument incorrect type %d", static_cast<int>(kind));
    return 0;
}
