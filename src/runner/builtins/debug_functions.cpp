#include "runner/builtins/debug_functions.h"

#include <cstring>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/utf8.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/refstring.h"
#include "runner/core/array.h"
#include "runner/core/value_text.h"
#include "runner/data/command_line.h"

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

DebugOverlayState g_DebugOverlay;

void DebugOverlay_Reset() { g_DebugOverlay = DebugOverlayState(); }

namespace {

void F_ShowDebugMessageExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (RValue_GetKind(&args[0]) != KIND_STRING) {
        Error_Raise("show_debug_message_ext :: argument 0 is not a string");
        return;
    }
    if (RValue_GetKind(&args[1]) != KIND_ARRAY) {
        Error_Raise("show_debug_message_ext :: argument 1 is not an array");
        return;
    }
    ArrayRecord* array = args[1].arr;
    std::vector<const char*> texts;
    const int32_t n = array ? array->length : 0;
    for (int32_t i = 0; i < n; ++i) texts.push_back(ZZGS(array->elements, i));
    ShowDebugMessageText(String_FormatPlaceholders(ZZGS(args, 0), texts, true).c_str());
}

// An optional argument is given when the count reaches it and it is not undefined.
bool Given(int argc, const RValue* args, int index) {
    return argc > index && RValue_GetKind(&args[index]) != KIND_UNDEFINED;
}

void F_ShowDebugOverlay(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    uint32_t& open = g_RunSettings.debugOverlayFlags;
    DebugOverlayState& s = g_DebugOverlay;
    if (ZZGB(args, 0)) {
        open |= kDebugWindowOverlay | kDebugWindowFrameRate;
        g_RunSettings.debugOverlayCollapsed |= kDebugWindowOverlay | kDebugWindowFrameRate;
    } else {
        open &= ~kDebugWindowOverlay;
    }
    if (Given(argc, args, 1)) {
        if (ZZGB(args, 1)) g_RunSettings.debugOverlayCollapsed |= kDebugWindowOverlay | kDebugWindowFrameRate;
        else g_RunSettings.debugOverlayCollapsed &= ~kDebugWindowFrameRate;
    }
    if (Given(argc, args, 2)) {
        const double v = ZZGR(args, 2);
        s.scale = float(v < 0.5 ? 0.5 : v > 4 ? 4 : v);
    }
    if (Given(argc, args, 3)) {
        const double v = ZZGR(args, 3);
        s.alpha = float(v < 0 ? 0 : v > 1 ? 1 : v);
    }
    s.gamepadInput = Given(argc, args, 4) ? ZZGB(args, 4) : true;
    s.gamepadIndex = Given(argc, args, 5) ? ZZGI32(args, 5) : -1;
}

void F_ShowDebugLog(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (ZZGB(args, 0)) g_RunSettings.debugOverlayFlags |= kDebugWindowOverlay | kDebugWindowLog;
    else g_RunSettings.debugOverlayFlags &= ~(kDebugWindowOverlay | kDebugWindowLog);
}

void F_IsDebugOverlayOpen(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetBool(result, (g_RunSettings.debugOverlayFlags & kDebugWindowOverlay) != 0);
}

// Other platforms hand the value to their host page; here there is none.
void F_WindowPostMessage(RValue&, CInstance*, CInstance*, int, RValue*) {}

}  // namespace

void DebugFunctions_Register() {
    Function_Add("show_debug_message", F_ShowDebugMessage, -1, 0);
    Function_Add("show_debug_message_ext", F_ShowDebugMessageExt, 2, 0);
    Function_Add("show_debug_overlay", F_ShowDebugOverlay, -1, 0);
    Function_Add("show_debug_log", F_ShowDebugLog, 1, 0);
    Function_Add("is_debug_overlay_open", F_IsDebugOverlayOpen, 0, 0);
    Function_Add("window_post_message", F_WindowPostMessage, 1, 0);
}
