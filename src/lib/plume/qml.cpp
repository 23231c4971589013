// PlumeBufferReadQML: the QML-like notation (a class name and a body in
// braces; members "key: value" separated by ";" or line ends; class-named
// structs inside a body collected in its "children"), in one pass over the
// buffer's memory. Structs are made by the constructors the class names pick;
// tokens and strings are cut out where they stand, and nothing is written
// into the caller's buffer.
#include "lib/plume/qml.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "lib/plume/binder.h"
#include "lib/plume/native.h"
#include "lib/plume/text_values.h"
#include "runner/base/asset.h"
#include "runner/code/builtins.h"
#include "runner/code/code.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/scripts.h"
#include "runner/core/value_convert.h"
#include "runner/io/buffer_table.h"

namespace plume {

namespace {

constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kReturn = 13;

// The code point of a \u escape's four characters: hexadecimal digits from
// the first, up to the first character that is none (no digit gives 0).
uint32_t HexValue(const uint8_t* p, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t c = p[i];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) break;
        v = v * 16 + uint32_t(d);
    }
    return v;
}

// A reader's error: "Plume:" and a line feed, the parts, a line feed and a
// blank (joined by appending: GCC 12 warns falsely on `text + string`).
[[noreturn]] void Fail(std::initializer_list<std::string_view> parts) {
    std::string text = "Plume:\n";
    for (std::string_view part : parts) text.append(part);
    text.append("\n ");
    throw Failure{std::move(text)};
}

class Reader {
public:
    Reader(const kvl::Frame& f, int32_t id, const kvl::Value& table, bool fallback)
        : f_(f), id_(id), table_(table), fallback_(fallback) {
        Refresh();
        size_ = b_->size;
        pos_ = b_->position;
    }
    ~Reader() {
        // The position where reading stopped, however it stopped.
        if (IBuffer* b = Buffer_Get(id_)) b->position = pos_;
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    void ReadRoot(RValue* out) {
        while (pos_ < size_) {
            const uint8_t b = data_[pos_++];
            if (SkipComment(b, true)) continue;
            if (b == '[' || b == ']' || b == '"' || b == '{' || b == '}')
                Unexpected(b, "Was expecting struct class name");
            if (b > 32) {
                ReadValue(b, 0, out);
                return;
            }
        }
    }

private:
    // After a "/": skips the comment it opens (line comments only where
    // `lines`); false when it opens none.
    bool SkipComment(uint8_t b, bool lines) {
        if (b != '/' || pos_ >= size_) return false;
        const uint8_t next = data_[pos_];
        if (next == '*') {
            SkipBlockComment();
            return true;
        }
        if (next == '/' && lines) {
            SkipLineComment();
            return true;
        }
        return false;
    }

    // From the second "/": up to the line end, which stays unread.
    void SkipLineComment() {
        while (pos_ < size_) {
            const uint8_t c = data_[pos_++];
            if (c == kLineFeed || c == kReturn) {
                --pos_;
                return;
            }
        }
    }

    // From the "*" after the "/": a "*" takes the byte after it whatever it
    // is, and ends the comment when that is "/".
    void SkipBlockComment() {
        while (pos_ < size_) {
            if (data_[pos_++] != '*' || pos_ >= size_) continue;
            if (data_[pos_++] == '/') return;
        }
    }

    void ReadValue(uint8_t first, int depth, RValue* out) {
        if (first == '[') return ReadArray(depth + 1, out);
        if (first == '{') Fail({"Structs must have a class name"});
        if (first == '"') return ReadQuoted(out);
        ReadToken(depth, out);
    }

    // The escape after a backslash, its text appended to `text`; the
    // position moves past it (no further than the buffer's end).
    void Escape(std::string* text) {
        if (pos_ >= size_) return;
        const uint8_t e = data_[pos_++];
        switch (e) {
            case 'n': text->push_back(char(kLineFeed)); return;
            case 'r': text->push_back(char(kReturn)); return;
            case 't': text->push_back('\t'); return;
            case 'u': {
                uint32_t cp = Hex4();
                // An escaped surrogate pair is one character; a lone half is
                // no character.
                if (cp >= 0xD800 && cp <= 0xDBFF && pos_ + 6 <= size_ && data_[pos_] == '\\' &&
                    data_[pos_ + 1] == 'u') {
                    const uint32_t low = HexValue(data_ + pos_ + 2, 4);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        pos_ += 6;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                }
                if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                text::AppendUtf8(text, cp);
                return;
            }
            default: {
                text->push_back(char(e));
                // A multi-byte character goes whole.
                const int more = (e & 0xE0) == 0xC0 ? 1 : (e & 0xF0) == 0xE0 ? 2 : (e & 0xF8) == 0xF0 ? 3 : 0;
                const uint32_t n = std::min<uint32_t>(uint32_t(more), size_ - pos_);
                text->append(reinterpret_cast<const char*>(data_) + pos_, n);
                pos_ += n;
                return;
            }
        }
    }

    uint32_t Hex4() {
        const uint32_t n = std::min<uint32_t>(4, size_ - pos_);
        const uint32_t v = HexValue(data_ + pos_, n);
        pos_ += n;
        return v;
    }

    void Append(std::string* text, uint32_t from, uint32_t to) const {
        if (to > from) text->append(reinterpret_cast<const char*>(data_) + from, to - from);
    }

    // A bare token from the byte before the position (its first, which the
    // caller read) to a terminator, which stays unread; a class name with
    // "{" after it reads its struct, and a block comment after it is skipped.
    void ReadToken(int depth, RValue* out) {
        uint32_t start = pos_ - 1;
        uint32_t end = pos_;
        bool escaped = false;
        std::string text;
        uint8_t b = 0;
        bool ended = false;
        while (pos_ < size_) {
            b = data_[pos_++];
            if (b == ':' || b == ';' || b == '{' || b == '}' || b == ']' || b == kLineFeed || b == kReturn ||
                (b == '/' && pos_ < size_ && data_[pos_] == '*')) {
                ended = true;
                break;
            }
            if (b == '\\') {
                escaped = true;
                Append(&text, start, pos_ - 1);
                Escape(&text);
                start = pos_;
            } else if (b > 32) {
                end = pos_;
            }
        }
        if (!ended) Fail({"Found unterminated value"});
        if (escaped) {
            // Text with an escape is a string, never typed.
            Append(&text, start, end);
            NewString(out, text.data(), text.size());
        } else {
            TypedToken(start, end, out);
        }
        if (b == '{') return ReadClass(depth, out);
        // A block comment ends the token and is skipped; any other
        // terminator is left for the caller.
        if (b == '/') SkipBlockComment();
        else --pos_;
    }

    void TypedToken(uint32_t start, uint32_t end, RValue* out) const {
        const char* p = reinterpret_cast<const char*>(data_) + start;
        const size_t n = end > start ? strnlen(p, end - start) : 0;
        const std::string token(p, n);
        if (token == "true" || token == "false") return SetBool(out, token == "true");
        if (token == "null") return;
        double number = 0;
        if (String_ParseReal(token.c_str(), &number)) return SetReal(out, number);
        NewString(out, token.data(), token.size());
    }

    // The builtin string's or typeof's text of a value.
    std::string Text(CodeLinkBuiltinRef& builtin, const RValue* value) const {
        const kvl::Value v(*value);
        const kvl::Value text = f_.Call(builtin, v);
        return text.Text() ? text.Text() : "";
    }

    // The token in `out` named a class and "{" followed: `out` becomes the
    // struct its constructor makes, with the body read into it.
    void ReadClass(int depth, RValue* out) {
        if (RValue_GetKind(out) != KIND_STRING)
            Fail({"Struct class names must be strings (typeof=", Text(b_typeof, out), ")"});
        const kvl::Value constructor = Constructor(RValue_StringText(out));
        // The constructor may run any code: the buffer is looked up again and
        // read on from wherever its position stands then.
        Buffer_Get(id_)->position = pos_;
        const kvl::Value made = f_.New(constructor);
        Refresh();
        pos_ = b_->position;
        RValue_Release(out);
        RValue_InitObject(out, made.AsObject());
        ReadStruct(depth + 1, out);
    }

    // The constructor a class name stands for.
    kvl::Value Constructor(const std::string& name) const {
        const kvl::Value key = kvl::String(name.c_str());
        kvl::Value ctor = f_.Call(b_variable_struct_get, table_, key);
        if (ctor.IsUndefined() || ctor.Kind() == KIND_UNSET) {
            if (!fallback_) Fail({"Found undefined struct class name \"", name, "\""});
            // Data names only constructors the game marked as such: any other
            // asset of that name is refused before any of its code runs.
            int32_t assetKind = -1;
            const int32_t index = Asset_FindByName(name.c_str(), &assetKind);
            if (index < 0) Fail({"Found undefined struct class name \"", name, "\""});
            const CScript* script = assetKind == ASSET_SCRIPT && index >= CALLABLE_SCRIPT_BASE
                                        ? Script_GetByIndex(index - CALLABLE_SCRIPT_BASE)
                                        : nullptr;
            if (!script || !(uint32_t(script->codeIndex) & CCODE_CONSTRUCTOR_BIT))
                Fail({"Struct class name \"", name, "\" names a ", Asset_KindName(assetKind),
                      " asset, not a constructor script"});
            return kvl::Value(index);
        }
        const uint32_t kind = ctor.Kind();
        if (kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL) {
            const double id = ctor.AsReal();
            if (!(std::fabs(id) < 2147483648.0) || !Script_Exists(int32_t(id))) {
                const kvl::Value text = f_.Call(b_string, ctor);
                Fail({"Struct class name \"", name, "\" has script index ", text.Text() ? text.Text() : "",
                      " but this script doesn't exist"});
            }
            return ctor;
        }
        if (kind == KIND_OBJECT && ZZObjectBase::IsMethod(ctor.AsObject())) return ctor;
        Fail({"Found invalid struct class name \"", name, "\""});
    }

    // From just after the opening quote to just after the closing one.
    void ReadQuoted(RValue* out) {
        uint32_t start = pos_;
        bool escaped = false;
        std::string text;
        while (pos_ < size_) {
            const uint8_t c = data_[pos_++];
            if (c == '"') {
                if (!escaped) return NewString(out, reinterpret_cast<const char*>(data_) + start, pos_ - 1 - start);
                Append(&text, start, pos_ - 1);
                return NewString(out, text.data(), text.size());
            }
            if (c == '\\') {
                escaped = true;
                Append(&text, start, pos_ - 1);
                Escape(&text);
                start = pos_;
            }
        }
        Fail({"Found unterminated string"});
    }

    void CheckDepth(int depth) const {
        if (depth > kMaxDepth) FailDepth(pos_);
    }

    // A body from just after its "{" to just after its "}", into `target`.
    void ReadStruct(int depth, RValue* target) {
        CheckDepth(depth);
        for (;;) {
            // A key, a child, or the end.
            bool read = false;
            while (pos_ < size_ && !read) {
                const uint8_t b = data_[pos_++];
                if (SkipComment(b, true)) continue;
                if (b == '}') return;
                if (b == ':' || b == ';') Unexpected(b, "Was expecting a key");
                if (b <= 32) continue;
                Held key;
                ReadValue(b, depth, key.get());
                if (RValue_GetKind(key.get()) == KIND_OBJECT) AddChild(target, key.get());
                else ReadMember(depth, target, key.get());
                read = true;
            }
            if (!read) Fail({"Found unterminated struct"});
            // The separator after it.
            while (pos_ < size_) {
                const uint8_t b = data_[pos_++];
                if (SkipComment(b, false)) continue;
                if (b == '}') return;
                if (b == ';' || b == kLineFeed || b == kReturn) break;
                if (b > 32) Unexpected(b, "Was expecting comma, newline, or closing bracket");
            }
        }
    }

    void AddChild(RValue* target, const RValue* child) {
        const kvl::Value t(*target);
        const kvl::Value key = "children"_k;
        const kvl::Value exists = f_.Call(b_variable_struct_exists, t, key);
        if (!exists) {
            Held made;
            NewArray(made.get());
            SetNamed(target, "children", made.get());
        }
        // The array in the member, appended to where it is held.
        kvl::Value children = f_.Call(b_variable_struct_get, t, key);
        if (children.Kind() != KIND_ARRAY) Fail({".children variable for struct exists already but is not an array"});
        const kvl::Value c(*child);
        f_.Call(b_array_push, children, c);
    }

    void ReadMember(int depth, RValue* target, const RValue* key) {
        if (RValue_GetKind(key) != KIND_STRING)
            Fail({"Struct keys must be strings (key was ", Text(b_string, key), ", typeof=", Text(b_typeof, key), ")"});
        while (pos_ < size_) {
            const uint8_t c = data_[pos_++];
            if (SkipComment(c, false)) continue;
            if (c == ':') break;
            if (c > 32) Unexpected(c, "Was expecting a colon");
        }
        uint8_t last = 0;
        while (pos_ < size_) {
            last = data_[pos_++];
            if (SkipComment(last, false)) continue;
            if (last > 32) break;
        }
        if (last <= 32) Fail({"Could not find start of value for key \"", RValue_StringText(key), "\""});
        Held value;
        ReadValue(last, depth, value.get());
        SetMember(target, key, value.get());
    }

    // A body from just after its "[" to just after its "]".
    void ReadArray(int depth, RValue* out) {
        CheckDepth(depth);
        NewArray(out);
        for (;;) {
            bool read = false;
            while (pos_ < size_ && !read) {
                const uint8_t b = data_[pos_++];
                if (SkipComment(b, true)) continue;
                if (b == ']') return;
                if (b == ':' || b == ';') Unexpected(b, "Was expecting a value");
                if (b <= 32) continue;
                Held value;
                ReadValue(b, depth, value.get());
                plume::Append(out, value.get());
                read = true;
            }
            if (!read) Fail({"Found unterminated array"});
            while (pos_ < size_) {
                const uint8_t b = data_[pos_++];
                if (b == ']') return;
                if (b == ';' || b == kLineFeed || b == kReturn) break;
                if (b > 32) Unexpected(b, "Was expecting comma, newline, or closing bracket");
            }
        }
    }

    [[noreturn]] void Unexpected(uint8_t b, const char* expecting) const {
        std::string character;
        text::AppendUtf8(&character, b);
        Fail({"Found unexpected character ", character, " (decimal=", std::to_string(b), ")\n", expecting});
    }

    // The buffer again after code ran that may have changed it: gone or
    // smaller than when the read began, it cannot be read on.
    void Refresh() {
        b_ = Buffer_Get(id_);
        if (!b_ || (size_ && b_->size < size_)) FailOutside();
        data_ = b_->data;
    }

    const kvl::Frame& f_;
    int32_t id_;
    const kvl::Value& table_;
    bool fallback_;
    IBuffer* b_ = nullptr;
    const uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t pos_ = 0;
};

}  // namespace

void ReadQml(const kvl::Frame& f, int32_t bufferId, const kvl::Value& table, bool assetFallback, RValue* root) {
    Reader reader(f, bufferId, table, assetFallback);
    reader.ReadRoot(root);
}

}  // namespace plume

using namespace plume;

// function PlumeBufferReadQML(buffer, constructorTable, assetFallback = false, offset = undefined)
KVL_SCRIPT(kvl_Script_PlumeBufferReadQML) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    constexpr int kSeekStart = 0;
    kvl::Value buffer = args[0];
    kvl::Value table = args[1];
    const bool fallback = !args[2].IsUndefined() && static_cast<bool>(args[2]);
    kvl::Value offset = args[3];
    const bool restore = !offset.IsUndefined();
    kvl::Value old;
    if (restore) {
        old = (f.Line(2), f.Call(b_buffer_tell, buffer));
        f.Line(3), f.Call(b_buffer_seek, buffer, kSeekStart, offset);
    }
    f.Line(4), f.Call(b_buffer_get_size, buffer);  // raises for an id that names no buffer
    return f.Line(5), f.Return(Guarded(f, [&] {
        BufferOf(buffer);
        const int32_t id = buffer.AsInt();
        Held root;
        {
            // Back where it was on every exit when an offset was given.
            struct Restore {
                int32_t id;
                uint32_t position;
                bool active;
                ~Restore() {
                    if (IBuffer* b = active ? Buffer_Get(id) : nullptr) b->position = position;
                }
            } back{id, restore ? uint32_t(old.AsInt()) : 0u, restore};
            ReadQml(f, id, table, fallback, root.get());
        }
        return root.Value();
    }));
}

KVL_SCRIPT(kvl_GlobalScript_PlumeBufferReadQML) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeBufferReadQML);
    return f.Return();
}
