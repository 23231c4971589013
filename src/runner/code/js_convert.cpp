#include "runner/code/js_convert.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "runner/code/js_object.h"
#include "runner/core/object.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"

namespace {

// strtod without the process locale's decimal point.
locale_t CLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// The code point at p and its byte length. A malformed or truncated sequence
// reads as its first byte alone, which is never white space above 127.
uint32_t DecodeUtf8(const unsigned char* p, int* length) {
    const uint32_t c = p[0];
    int n = 0;
    uint32_t cp = c;
    if (c >= 0xF0 && c <= 0xF4) {
        n = 3;
        cp = c & 0x07;
    } else if (c >= 0xE0) {
        n = 2;
        cp = c & 0x0F;
    } else if (c >= 0xC2 && c < 0xE0) {
        n = 1;
        cp = c & 0x1F;
    }
    if (c >= 0xF5) n = 0;
    for (int i = 1; i <= n; ++i) {
        if ((p[i] & 0xC0) != 0x80) {  // also stops at the terminator
            *length = 1;
            return c;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    *length = n + 1;
    return cp;
}

const char* SkipSpace(const char* p) {
    for (;;) {
        int n;
        const uint32_t cp = DecodeUtf8(reinterpret_cast<const unsigned char*>(p), &n);
        if (cp == 0 || !Char_IsNumberSpace(cp)) return p;
        p += n;
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void SetReal(RValue* out, double x) {
    out->real = x;
    out->flags = 0;
    out->kind = KIND_REAL;
}

void SetInt64(RValue* out, int64_t x) {
    out->i64 = x;
    out->flags = 0;
    out->kind = KIND_INT64;
}

int32_t Fail(RValue* out) {
    SetInt64(out, std::numeric_limits<int64_t>::max());
    return JS_CONVERT_FAILED;
}

int32_t TextToNumber(RValue* out, const char* text, bool forceInt64) {
    const char* p = SkipSpace(text);
    if (*p == '\0') {
        SetReal(out, 0);
        return JS_CONVERT_OK;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (HexDigit(*p) < 0) return Fail(out);
        uint64_t v = 0;
        for (int d; (d = HexDigit(*p)) >= 0; ++p) v = v * 16 + uint64_t(d);  // wraps past 16 digits
        if (forceInt64 || v > 2147483647u) SetInt64(out, static_cast<int64_t>(v));
        else SetReal(out, static_cast<double>(v));
    } else if (std::strncmp(p, "Infinity", 8) == 0 || std::strncmp(p, "+Infinity", 9) == 0 ||
               std::strncmp(p, "-Infinity", 9) == 0) {
        const bool negative = *p == '-';
        p += *p == 'I' ? 8 : 9;
        SetReal(out, negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
    } else if (*p == '+' || *p == '-' || *p == '.' || (*p >= '0' && *p <= '9')) {
        char* end = nullptr;
        const double x = strtod_l(p, &end, CLocale());
        if (end == p) return Fail(out);
        p = end;
        SetReal(out, x);
    } else {
        return Fail(out);
    }
    if (*SkipSpace(p) != '\0') return Fail(out);
    return JS_CONVERT_OK;
}

}  // namespace

int32_t JS_ToNumber(RValue* out, const RValue* value, bool forceInt64) {
    switch (RValue_GetKind(value)) {
    case KIND_REAL:
    case KIND_BOOL:
        SetReal(out, value->real);
        return JS_CONVERT_OK;
    case KIND_INT32:
    case KIND_REF:
        SetReal(out, static_cast<int32_t>(static_cast<uint32_t>(value->i64)));
        return JS_CONVERT_OK;
    case KIND_INT64:
        SetReal(out, static_cast<double>(value->i64));
        return JS_CONVERT_OK;
    case KIND_NULL:
    case KIND_UNDEFINED:
        SetReal(out, 0);
        return JS_CONVERT_OK;
    case KIND_STRING:
        return TextToNumber(out, RValue_StringText(value), forceInt64);
    case KIND_OBJECT:
        if (value->obj && value->obj->objectKind == OBJECT_KIND_INSTANCE) {
            SetReal(out, Instance_IdOf(value->obj));
            return JS_CONVERT_OK;
        }
        if (value->obj) {
            // Any other struct converts through its primitive value.
            RValue primitive;
            RValue_InitUnset(&primitive);
            int32_t status = F_JS_ToPrimitive(&primitive, value, JS_HINT_NUMBER);
            if (status == JS_CONVERT_OK) status = JS_ToNumber(out, &primitive, forceInt64);
            else SetReal(out, 0);
            RValue_Release(&primitive);
            return status;
        }
        break;
    default:
        break;
    }
    SetReal(out, 0);
    return JS_CONVERT_FAILED;
}
