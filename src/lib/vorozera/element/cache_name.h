// The element cache name of a text and a unique id: the text's string form,
// then ":default" without an id or ":" and the id's string form. The text and
// the id have their ":" (and "\") escaped, so "a:b" without an id and "a"
// with the id "b:default" are two names; the id "default" and no id are one.
// vorozera() looks elements up by it and the element registers under it.
#pragma once
#include <cstddef>
#include <memory>
#include <string_view>

#include "lib/vorozera/vorozera.h"

namespace vorozera {

// Text that stays on the stack while it fits (a cache name almost always
// does), so a cache hit allocates nothing for its name.
class CacheNameText {
public:
    CacheNameText() = default;
    CacheNameText(const CacheNameText&) = delete;
    CacheNameText& operator=(const CacheNameText&) = delete;

    void Append(std::string_view text) {
        if (size_ + text.size() >= capacity_) Grow(size_ + text.size() + 1);
        text.copy(data_ + size_, text.size());
        size_ += text.size();
    }
    const char* c_str() {
        data_[size_] = '\0';
        return data_;
    }

private:
    void Grow(size_t needed);

    char inline_[160];
    std::unique_ptr<char[]> heap_;
    char* data_ = inline_;
    size_t size_ = 0;
    size_t capacity_ = sizeof inline_;
};

// The name written into `name` (which starts empty).
void WriteElementCacheName(const kvl::Frame& f, CacheNameText& name, const kvl::Value& text, const kvl::Value& id);
// The name as a string value (the element's own __cache_name).
kvl::Value ElementCacheName(const kvl::Frame& f, const kvl::Value& text, const kvl::Value& id);

}  // namespace vorozera
