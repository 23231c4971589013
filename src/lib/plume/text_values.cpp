#include "lib/plume/text_values.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runner/base/error_raise.h"
#include "runner/builtins/debug_functions.h"
#include "runner/code/error.h"
#include "runner/code/compiled_runtime.h"
#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/core/variables.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/object.h"
#include "runner/world/struct_functions.h"

namespace plume::text {

namespace {
// Texts are copied here before they become strings: a record wants a
// terminated text, and the caller's bytes are never written.
thread_local std::string t_text;
}  // namespace

Held::~Held() { RValue_Release(&v_); }

void Held::Clear() {
    RValue_Release(&v_);
    v_.kind = KIND_UNDEFINED;
    v_.flags = 0;
}

void Held::MoveTo(RValue* out) {
    RValue_Release(out);
    *out = v_;
    v_.kind = KIND_UNDEFINED;
    v_.flags = 0;
}

void NewStruct(RValue* out) {
    RValue_Release(out);
    RValue_NewStruct(out);
}

void NewArray(RValue* out) {
    RValue_Release(out);
    out->kind = KIND_UNDEFINED;
    RValue_NewOwnedArray(out);
}

void SetText(RValue* out, const uint8_t* p, size_t n) {
    const void* zero = n ? std::memchr(p, 0, n) : nullptr;
    if (zero) n = size_t(static_cast<const uint8_t*>(zero) - p);
    t_text.assign(reinterpret_cast<const char*>(p), n);
    RValue_SetStringCopy(out, t_text.c_str());
}

void SetReal(RValue* out, double x) {
    RValue_Release(out);
    RValue_InitReal(out, x);
}

void SetBool(RValue* out, bool b) {
    RValue_Release(out);
    RValue_InitBool(out, b);
}

void SetUndefined(RValue* out) {
    RValue_Release(out);
    out->kind = KIND_UNDEFINED;
    out->flags = 0;
}

bool SetMember(const RValue& target, const RValue& name, const RValue& value) {
    // An error reported rather than thrown leaves the pending flag: the
    // store raised when it was clear before and is set now.
    const bool was = Error_Pending();
    Variable_StructSet(nullptr, nullptr, &target, &name, &value);
    return was || !Error_Pending();
}

bool SetMemberNamed(const RValue& target, std::string_view name, const RValue& value) {
    size_t n = 0;
    while (n < name.size() && name[n] != '\0') ++n;
    name = name.substr(0, n);
    const bool internal = name.size() >= 2 && name[0] == '@' && name[1] == '@';
    if (RValue_GetKind(&target) == KIND_OBJECT && target.obj && !name.empty() && !internal) {
        // What variable_struct_set does for a struct and a name it accepts,
        // without making the name a string value first.
        t_text.assign(name);
        const int32_t builtin = BuiltinVar_Find(t_text.c_str());
        const int32_t id = builtin >= 0 ? builtin : Variable_FindOrAddId(t_text.c_str());
        target.obj->SetVar(id, ARRAY_WHOLE_VALUE_INDEX, &value);
        return true;
    }
    Held key;
    SetText(key.get(), name);
    return SetMember(target, *key, value);
}

int32_t MemberId(const char* name) {
    const int32_t builtin = BuiltinVar_Find(name);
    return builtin >= 0 ? builtin : Variable_FindOrAddId(name);
}

bool SetMemberById(const RValue& target, int32_t id, const char* name, const RValue& value) {
    if (RValue_GetKind(&target) != KIND_OBJECT || !target.obj) return SetMemberNamed(target, name, value);
    target.obj->SetVar(id, ARRAY_WHOLE_VALUE_INDEX, &value);
    return true;
}

const RValue* FindMemberById(const RValue& target, int32_t id) {
    if (RValue_GetKind(&target) != KIND_OBJECT || !target.obj) return nullptr;
    const RValue* cell = target.obj->FindSlot(id);
    return cell && RValue_GetKind(cell) != KIND_UNSET ? cell : nullptr;
}

void GetMember(const RValue& target, std::string_view name, RValue* out) {
    SetUndefined(out);
    if (RValue_GetKind(&target) != KIND_OBJECT || !target.obj) return;
    t_text.assign(name.data(), strnlen(name.data(), name.size()));
    const int32_t builtin = BuiltinVar_Find(t_text.c_str());
    const int32_t id = builtin >= 0 ? builtin : Variable_FindUserId(t_text.c_str());
    if (id < 0) return;
    const RValue* cell = target.obj->FindSlot(id);
    if (!cell || RValue_GetKind(cell) == KIND_UNSET) return;
    RValue_Assign(out, cell);
}

bool HasMember(const RValue& target, std::string_view name) {
    Held v;
    GetMember(target, name, v.get());
    return !v.IsUndefined();
}

bool Push(const RValue& target, const RValue& value) {
    if (RValue_GetKind(&target) != KIND_ARRAY) return FailFormat("array_push :: argument 0 is not an array");
    ArrayRecord_Append(target.arr, &value);
    return true;
}

bool Fail(const char* text) {
    Error_RaiseText(text);
    return false;
}

bool FailReadOutside() { return Fail("Attempting to read from outside the buffer, returning 0"); }

bool FailFormat(const char* format, ...) {
    char text[ERROR_TEXT_SIZE];
    va_list list;
    va_start(list, format);
    std::vsnprintf(text, sizeof text, format, list);
    va_end(list);
    return Fail(text);
}

void Print(const char* text) { ShowDebugMessageText(text); }

bool ParseReal(std::string_view text, double* out) {
    t_text.assign(text.data(), strnlen(text.data(), text.size()));
    *out = 0;
    return String_ParseReal(t_text.c_str(), out);
}

std::string RealErrorText(std::string_view text) {
    return "unable to convert string \"" + std::string(text.data(), strnlen(text.data(), text.size())) +
           "\" to number";
}

void AppendUtf8(std::string* out, uint32_t cp) {
    if (cp <= 0x7F) {
        out->push_back(char(cp));
    } else if (cp <= 0x7FF) {
        out->push_back(char(0xC0 | (cp >> 6)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp <= 0xFFFF) {
        out->push_back(char(0xE0 | (cp >> 12)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (cp >> 18)));
        out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    }
}

namespace {

bool IsHex(uint8_t c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
uint32_t HexDigit(uint8_t c) { return c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10); }

// The four bytes at q as hexadecimal; the position after them as Decode
// describes it.
int64_t HexText(const uint8_t* d, int64_t size, int64_t q, uint32_t* value) {
    const int64_t limit = q + 4 < size ? q + 4 : size;
    int64_t z = q;
    while (z < limit && d[z] != 0) ++z;
    uint32_t v = 0;
    for (int64_t i = q; i < z && IsHex(d[i]); ++i) v = v * 16 + HexDigit(d[i]);
    *value = v;
    return z < limit || q + 4 < size ? z : size - 1;
}

}  // namespace

bool DecodeUnicodeEscape(const uint8_t* data, int64_t size, int64_t* pos, std::string* out) {
    if (*pos >= size) return FailReadOutside();
    uint32_t cp = 0;
    *pos = HexText(data, size, *pos, &cp);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        // The low half must follow as a whole escape of four digits.
        const int64_t p = *pos;
        uint32_t low = 0;
        bool paired = p + 6 <= size && data[p] == '\\' && data[p + 1] == 'u';
        for (int i = 2; paired && i < 6; ++i) paired = IsHex(data[p + i]);
        if (paired) {
            HexText(data, size, p + 2, &low);
            paired = low >= 0xDC00 && low <= 0xDFFF;
        }
        if (paired) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            *pos = p + 6;
        } else {
            cp = 0xFFFD;
        }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
    return true;
}

}  // namespace plume::text
