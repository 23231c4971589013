// What the text readers (JSON, INI, VDF, XML, YAML) make their results with:
// new structs and arrays, strings cut out of the caller's bytes, members
// stored by name, and the errors they raise.
//
// The readers work on the buffer's bytes in place and never write to them:
// a text is copied out of its range, which ends at the first 0 byte in it as
// a buffer_string read would. A raised error may come back (errors reported
// rather than thrown): every call that can raise answers false then, and the
// reader stops at once, releasing what it made.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runner/core/value.h"

namespace plume::text {

// A value the reader holds until it hands it on; released on every exit, a
// raised error included.
class Held {
public:
    Held() { v_.kind = KIND_UNDEFINED; v_.flags = 0; }
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    RValue* get() { return &v_; }
    const RValue& operator*() const { return v_; }
    bool IsUndefined() const { return RValue_GetKind(&v_) == KIND_UNDEFINED; }
    // Releases the value and leaves undefined.
    void Clear();
    // Moves the value into *out (released first); this is left undefined.
    void MoveTo(RValue* out);

private:
    RValue v_;
};

// out (released first) becomes a new empty struct or array.
void NewStruct(RValue* out);
void NewArray(RValue* out);
// out (released first) becomes the string of bytes [p, p + n), up to the
// first 0 byte among them.
void SetText(RValue* out, const uint8_t* p, size_t n);
inline void SetText(RValue* out, std::string_view text) {
    SetText(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
void SetReal(RValue* out, double x);
void SetBool(RValue* out, bool b);
void SetUndefined(RValue* out);

// Stores value as the member `name` (a value taken as text) of target, as
// variable_struct_set does: an empty name, one starting with "@@" and a
// target that is no struct raise its errors. False when an error was raised.
bool SetMember(const RValue& target, const RValue& name, const RValue& value);
// The same with a name given as bytes (cut at a 0 byte).
bool SetMemberNamed(const RValue& target, std::string_view name, const RValue& value);
// The variable id a member name is stored under (a builtin variable's first,
// else a user variable's, made when new), for names the store accepts.
int32_t MemberId(const char* name);
// Stores and finds by such an id; the target must be a struct, else the
// store raises as SetMember does (under `name`) and the find gives null.
bool SetMemberById(const RValue& target, int32_t id, const char* name, const RValue& value);
const RValue* FindMemberById(const RValue& target, int32_t id);
// The member `name` of a struct, undefined when it has none (or target is no
// struct); copied into *out.
void GetMember(const RValue& target, std::string_view name, RValue* out);
bool HasMember(const RValue& target, std::string_view name);
// Appends value to the array target; anything else raises array_push's error.
bool Push(const RValue& target, const RValue& value);

// Raises text as show_error does; always false.
bool Fail(const char* text);
// A read of buffer_u8 past the buffer's end: buffer_read's error; false.
bool FailReadOutside();
// A runtime error formatted as the runtime formats it; false.
bool FailFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line through show_debug_message.
void Print(const char* text);
// Whether `real` reads the text (cut at a 0 byte) as a number, and which.
bool ParseReal(std::string_view text, double* out);
// The text of the error `real` raises for the text.
std::string RealErrorText(std::string_view text);

// Appends code point cp (up to 0x10FFFF) to out in UTF-8.
void AppendUtf8(std::string* out, uint32_t cp);

// The \u escape of a quoted string, *pos just after the "u": the four bytes
// there read as hexadecimal (leading digits; none give 0), the code point
// appended to out in UTF-8 and *pos moved past the four bytes. A 0 byte among
// them ends the hexadecimal text, and *pos stays on it so that the string
// ends there; at the buffer's end *pos steps back onto the last byte, as
// reading the four bytes as one string leaves it. A high surrogate followed
// by an escaped low one gives the pair's character; a lone half gives U+FFFD.
// False after raising when nothing is left to read.
bool DecodeUnicodeEscape(const uint8_t* data, int64_t size, int64_t* pos, std::string* out);
// The number of bytes after a UTF-8 lead byte (0 for any other byte).
inline int Utf8Continuations(uint8_t lead) {
    return lead >= 0xC0 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF7 ? 3 : 0;
}

}  // namespace plume::text
