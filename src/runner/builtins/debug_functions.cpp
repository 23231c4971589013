#include "runner/builtins/debug_functions.h"

#include <cstring>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/utf8.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/refstring.h"
#include "runner/core/value_text.h"

namespace {

void F_ShowDebugMessage(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc <= 0) return;
    if (args[0].kind == KIND_STRING && argc >= 2) {
        std::vector<const char*> texts;
        for (int i = 1; i < argc; ++i) texts.push_back(ZZGS(args, i));
        ShowDebugMessageText(String_FormatPlaceholders(ZZGS(args, 0), texts, true).c_str());
        return;
    }
    ShowDebugMessage(&args[0]);
}

}  // namespace

void ShowDebugMessageText(const char* text) {
    size_t length = std::strlen(text);
    if (length > 1024) {
        for (size_t pieces = (length - 1) / 1023; pieces > 0; --pieces, text += 1023, length -= 1023)
            GameConsole.Output("%.*s", 1023, text);
    }
    GameConsole.Output("%s\n", text);
}

void ShowDebugMessage(const RValue* value) {
    if (value->kind == KIND_STRING) {
        ShowDebugMessageText(RefString_Text(value->str));
        return;
    }
    TextBlock block;
    RValue_AppendText(&block.pos, &block.start, &block.capacity, value);
    ShowDebugMessageText(block.text());
}

namespace {

// The index of the placeholder at p ("{" decimal index "}", the index written
// as "{%d}" writes it: no sign, no leading zero) when it is below count; the
// end of the placeholder goes to *after. -1 when there is none.
int32_t MatchPlaceholder(const char* p, int32_t count, const char** after) {
    const char* q = p + 1;
    if (*q < '0' || *q > '9') return -1;
    int64_t index = *q++ - '0';
    if (index != 0) {
        while (*q >= '0' && *q <= '9') {
            index = index * 10 + (*q++ - '0');
            if (index >= count) return -1;
        }
    }
    if (*q != '}' || index >= count) return -1;
    *after = q + 1;
    return static_cast<int32_t>(index);
}

// The one walk of a format: emit(bytes, n) receives the output in order.
template <class Emit>
void WalkPlaceholders(const char* format, const char* const* texts, const size_t* lengths, int32_t count, bool escape,
                      Emit&& emit) {
    const char* p = format;
    const char* run = format;  // the pending literal run
    while (*p) {
        const char c = *p;
        if (c != '{' && c != '}') {
            p += Utf8_CharLength(p);
            continue;
        }
        const char* after;
        const int32_t index = c == '{' ? MatchPlaceholder(p, count, &after) : -1;
        if (index >= 0) {
            emit(run, size_t(p - run));
            emit(texts[index] ? texts[index] : "", lengths[index]);
            p = run = after;
        } else if (escape && p[1] == c) {
            emit(run, size_t(p - run));
            emit(p, 1);
            p = run = p + 2;
        } else {
            ++p;
        }
    }
    emit(run, size_t(p - run));
}

// Byte lengths of the texts, on the stack for the usual few.
class TextLengths {
public:
    TextLengths(const char* const* texts, int32_t count) {
        data_ = count <= kLocal ? local_ : new size_t[size_t(count)];
        for (int32_t i = 0; i < count; ++i) data_[i] = texts[i] ? std::strlen(texts[i]) : 0;
    }
    ~TextLengths() {
        if (data_ != local_) delete[] data_;
    }
    TextLengths(const TextLengths&) = delete;
    TextLengths& operator=(const TextLengths&) = delete;
    const size_t* data() const { return data_; }

private:
    static constexpr int32_t kLocal = 16;
    size_t local_[kLocal];
    size_t* data_;
};

}  // namespace

std::string String_FormatPlaceholders(const char* format, const std::vector<const char*>& texts, bool escape) {
    if (!format) return {};
    if (texts.empty()) return format;
    const int32_t count = static_cast<int32_t>(texts.size());
    const TextLengths lengths(texts.data(), count);
    size_t total = 0;
    WalkPlaceholders(format, texts.data(), lengths.data(), count, escape, [&](const char*, size_t n) { total += n; });
    std::string out;
    out.reserve(total);
    WalkPlaceholders(format, texts.data(), lengths.data(), count, escape,
                     [&](const char* bytes, size_t n) { out.append(bytes, n); });
    return out;
}

void String_FormatPlaceholders(RValue* result, const char* format, const char* const* texts, int32_t count,
                               bool escape) {
    if (!format) format = "";
    if (count <= 0) {
        RValue_SetStringCopy(result, format);
        return;
    }
    const TextLengths lengths(texts, count);
    // Measured first, then written once into a string of exactly that size.
    uint64_t total = 0;
    WalkPlaceholders(format, texts, lengths.data(), count, escape, [&](const char*, size_t n) { total += n; });
    if (total > REFSTRING_MAX_LENGTH) {
        Error_Raise("string of %llu bytes is too long", static_cast<unsigned long long>(total));
        return;
    }
    RefString* record = new RefString{};
    RefString_NewBuffer(record, static_cast<uint32_t>(total));
    char* out = const_cast<char*>(record->text);
    WalkPlaceholders(format, texts, lengths.data(), count, escape, [&](const char* bytes, size_t n) {
        std::memcpy(out, bytes, n);
        out += n;
    });
    RValue_Release(result);
    result->str = record;
    result->flags = 0;
    result->kind = KIND_STRING;
}

void DebugFunctions_Register() { Function_Add("show_debug_message", F_ShowDebugMessage, -1, 0); }
