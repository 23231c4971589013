// What Plume's readers are made of: they read the buffer's memory natively
// (a reader calling a builtin per byte is ten times slower) and build the
// runtime's values directly, with the observable behaviour of the buffer
// builtins: values of the kinds buffer_read gives, its alignment, its error
// for a read past the end. A compiled reader function (KVL_SCRIPT) opens the
// buffer, runs one of these under Guarded, which hands any Failure to
// show_error, so the caller sees the script exception.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "kvl/kvl.h"
#include "lib/plume/refs.h"
#include "runner/core/buffer.h"
#include "runner/core/value.h"

namespace plume {

// A reader's own error: the text show_error raises.
struct Failure {
    std::string text;
    bool abort = true;  // show_error's second argument
};

// What buffer_read raises for a value past the buffer's end: also the error
// of a record whose counts or lengths claim more bytes than are left.
[[noreturn]] void FailOutside();

// How deep arrays, structs and maps may nest in one read; deeper data raises
// (never a native stack overflow).
constexpr int32_t kMaxDepth = 512;
[[noreturn]] void FailDepth(uint32_t position);
// Rows of no cells take no bytes: a record may claim this many at most.
constexpr int64_t kMaxEmptyRows = int64_t(1) << 20;

// A runtime value native code owns: released however the code is left.
class Held {
public:
    Held() { Clear(); }
    ~Held() { RValue_Release(&v_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    RValue* get() { return &v_; }
    const RValue* get() const { return &v_; }
    RValue* operator->() { return &v_; }
    // A counted copy for compiled code.
    kvl::Value Value() const { return kvl::Value(v_); }
    // Releases what it holds; undefined again.
    void Reset() {
        RValue_Release(&v_);
        Clear();
    }

private:
    void Clear() {
        v_.i64 = 0;
        v_.flags = 0;
        v_.kind = KIND_UNDEFINED;
    }
    RValue v_;
};

// Makers: `out` holds nothing counted on entry (a fresh or Reset Held).
void NewArray(RValue* out);
// Appends a counted copy of `value` to the array `array` holds.
void Append(RValue* array, const RValue* value);
void NewStruct(RValue* out);
// The struct member store of compiled code: the key's text names the member
// (raises for an empty name or one starting with "@@").
void SetMember(RValue* target, const RValue* key, const RValue* value);
void SetNamed(RValue* target, const char* name, const RValue* value);
// A string of the bytes, up to the first zero byte among them.
void NewString(RValue* out, const char* bytes, size_t n);
void SetInt32(RValue* out, int32_t v);
void SetInt64(RValue* out, int64_t v);
void SetReal(RValue* out, double v);
void SetBool(RValue* out, bool v);

// A line through show_debug_message, as a script prints it.
void DebugMessage(const char* text);
// A notice that does not stop the caller: "<function>(): Warning! <text>"
// through show_debug_message.
void Warn(const char* function, const char* text);

// Sequential reads at a buffer's position, as buffer_read does them: the
// position first moves to the alignment, a read past the end of a buffer
// that does not wrap raises, a wrapping buffer wraps.
class Cursor {
public:
    explicit Cursor(IBuffer* buffer) : b_(buffer) {}
    IBuffer* buffer() const { return b_; }
    uint32_t position() const { return b_->position; }

    // One value of the data type into out (released first).
    void Read(int32_t dataType, RValue* out);
    uint8_t U8();
    // n bytes as one value, least significant first.
    void Bytes(void* out, uint32_t n);
    uint32_t U32() {
        uint32_t v;
        Bytes(&v, 4);
        return v;
    }
    uint64_t U64() {
        uint64_t v;
        Bytes(&v, 8);
        return v;
    }
    // The bytes from the position to the end: what any count is checked
    // against before anything is made.
    uint64_t Left() const { return b_->position < b_->size ? b_->size - b_->position : 0; }
    // Raises unless `count` items of at least `each` bytes fit in what is left.
    void Need(uint64_t count, uint64_t each) const;

private:
    IBuffer* b_;
};

// A count used as a script's repeat count: its low 32 bits as a signed
// integer, nothing when that is 0 or less.
inline int32_t RepeatCount(uint64_t count) {
    const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(count));
    return n > 0 ? n : 0;
}

// The buffer a compiled reader names (its id checked by a buffer builtin
// before, which raised for a bad one).
IBuffer* BufferOf(const kvl::Value& id);

// Puts the buffer's position back however the read is left, errors
// included (the readers that restore it).
class PositionGuard {
public:
    PositionGuard(IBuffer* b, uint32_t position, bool active) : b_(b), position_(position), active_(active) {}
    ~PositionGuard() {
        if (active_) b_->position = position_;
    }
    PositionGuard(const PositionGuard&) = delete;
    PositionGuard& operator=(const PositionGuard&) = delete;

private:
    IBuffer* b_;
    uint32_t position_;
    bool active_;
};

}  // namespace plume

namespace plume {

// Runs `read` (giving a kvl::Value) in a compiled reader with frame `f`: its
// value, or its Failure raised through show_error.
template <class Read>
kvl::Value Guarded(const kvl::Frame& f, Read&& read) {
    std::string failure;
    bool abort = true;
    try {
        return read();
    } catch (const Failure& e) {
        failure = e.text;
        abort = e.abort;
    }
    f.Call(b_show_error, kvl::String(failure.c_str()), abort);
    return kvl::Value();
}

}  // namespace plume
