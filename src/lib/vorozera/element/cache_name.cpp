// The element cache name, written natively: the escapes of the text and the
// id, and a whole number's digits as `string` writes them (no builtin call).
#include "lib/vorozera/element/cache_name.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace vorozera {

namespace {

void AppendEscaped(CacheNameText& out, const char* text) {
    const char* p = text ? text : "";
    while (*p) {
        const size_t plain = std::strcspn(p, ":\\");
        out.Append(std::string_view(p, plain));
        p += plain;
        if (!*p) break;
        const char escaped[2] = {'\\', *p++};
        out.Append(std::string_view(escaped, 2));
    }
}

// The text form of a value as `string` writes it: a string as it is, a whole
// number without a fraction (written here, the common case: no builtin call),
// anything else through `string`.
void AppendText(const kvl::Frame& f, CacheNameText& out, const kvl::Value& v) {
    int64_t whole = 0;
    switch (v.Kind()) {
        case KIND_STRING: AppendEscaped(out, v.Text()); return;
        case KIND_INT32:
        case KIND_INT64: whole = v.AsInt64(); break;
        case KIND_REAL: {
            const double x = v.AsReal();
            if (!(x >= -9007199254740992.0 && x <= 9007199254740992.0) || double(int64_t(x)) != x) {
                kvl::Value text = f.Call(b_string, v);
                out.Append(text.Text() ? text.Text() : "");
                return;
            }
            whole = int64_t(x);
            break;
        }
        default: {
            kvl::Value text = f.Call(b_string, v);
            AppendEscaped(out, text.Text());
            return;
        }
    }
    char digits[24];
    out.Append(std::string_view(digits, size_t(std::to_chars(digits, digits + sizeof digits, whole).ptr - digits)));
}

}  // namespace

void CacheNameText::Grow(size_t needed) {
    const size_t capacity = std::max(needed, capacity_ * 2);
    auto grown = std::make_unique<char[]>(capacity);
    std::memcpy(grown.get(), data_, size_);
    heap_ = std::move(grown);
    data_ = heap_.get();
    capacity_ = capacity;
}

void WriteElementCacheName(const kvl::Frame& f, CacheNameText& name, const kvl::Value& text, const kvl::Value& id) {
    AppendText(f, name, text);
    if (id.IsUndefined()) {
        name.Append(":default");
    } else {
        name.Append(":");
        AppendText(f, name, id);
    }
}

kvl::Value ElementCacheName(const kvl::Frame& f, const kvl::Value& text, const kvl::Value& id) {
    CacheNameText name;
    WriteElementCacheName(f, name, text, id);
    return kvl::String(name.c_str());
}

}  // namespace vorozera
