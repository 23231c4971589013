// PlumeBufferReadKVL: KVL literal text ("name = value;" statements whose
// values are struct and array literals, numbers, strings, true, false,
// undefined and bare names) into one struct, in one pass over the buffer's
// memory. Tokens are cut out where they stand; nothing is written into the
// caller's buffer.
#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/plume/binder.h"
#include "lib/plume/literal.h"
#include "lib/plume/native.h"
#include "runner/base/asset.h"
#include "runner/code/builtins.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/script_constants.h"
#include "runner/core/reftype.h"
#include "runner/core/value_convert.h"

namespace plume {

namespace {

bool IsSymbol(uint8_t b) {
    switch (b) {
        case ',':
        case ':':
        case ';':
        case '=':
        case '[':
        case ']':
        case '{':
        case '}': return true;
        default: return false;
    }
}

// The names bare words may stand for besides assets, as numbers.
const std::unordered_map<std::string_view, double>& Constants() {
    static const auto* table = [] {
        auto* t = new std::unordered_map<std::string_view, double>;
        for (const ScriptConstantFamily& family : ScriptConstant_Families())
            for (const ScriptConstant& c : family.constants) t->emplace(c.name, double(c.value));
        t->emplace("pi", std::numbers::pi);
        return t;
    }();
    return *table;
}

// Replaces every `from` in `text` by `to`, left to right.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    size_t at = 0;
    for (size_t found; (found = text.find(from, at)) != std::string::npos; at = found + from.size())
        out.append(text, at, found - at).append(to);
    if (at == 0) return;
    out.append(text, at, std::string::npos);
    text = std::move(out);
}

enum class Kind { kNone, kWord, kString, kSymbol };

class Parser {
public:
    Parser(IBuffer* b, uint32_t end, bool limited) : b_(b), end_(end), limited_(limited), pos_(b->position) {}

    void ReadRoot(RValue* root) {
        NewStruct(root);
        enum { kKey, kEquals, kValue } state = kKey;
        Held key;
        while (More()) {
            Next();
            switch (state) {
                case kKey:
                    if (IsKeyWord()) {
                        TakeKey(&key);
                        state = kEquals;
                    } else if (!Is(';')) {
                        Unexpected();
                    }
                    break;
                case kEquals:
                    if (!Is('=')) Unexpected();
                    state = kValue;
                    break;
                case kValue: {
                    Held value;
                    if (!Value(0, value.get())) Unexpected();
                    SetMember(root, key.get(), value.get());
                    state = kKey;
                    break;
                }
            }
        }
    }

    uint32_t position() const { return pos_; }

private:
    bool More() const { return limited_ && pos_ < end_; }

    uint8_t ReadByte() {
        if (pos_ >= b_->size) {
            b_->position = pos_;
            FailOutside();
        }
        return b_->data[pos_++];
    }

    // The next token; kNone when the range ends first.
    void Next() {
        kind_ = Kind::kNone;
        isReal_ = false;
        text_.clear();
        uint32_t start = 0;
        enum { kOff, kString, kLineComment, kBlockComment, kWord } mode = kOff;
        while (More()) {
            const uint8_t c = ReadByte();
            switch (mode) {
                case kString:
                    if (c == 10) ++line_;
                    if (c == '"' && b_->data[pos_ - 2] != '\\') {
                        text_.assign(reinterpret_cast<const char*>(b_->data) + start + 1, pos_ - 2 - start);
                        kind_ = Kind::kString;
                        return;
                    }
                    break;
                case kLineComment:
                    if (c == 10) {
                        ++line_;
                        mode = kOff;
                    }
                    break;
                case kBlockComment:
                    if (c == 10) ++line_;
                    if (c == '/' && b_->data[pos_ - 2] == '*') mode = kOff;
                    break;
                case kOff:
                    if (c <= 32) {
                        if (c == 10) ++line_;
                    } else if (c == '/' && pos_ < b_->size && (b_->data[pos_] == '/' || b_->data[pos_] == '*')) {
                        // The second byte is read again in the comment's mode.
                        mode = b_->data[pos_] == '/' ? kLineComment : kBlockComment;
                    } else if (IsSymbol(c)) {
                        text_.assign(1, char(c));
                        kind_ = Kind::kSymbol;
                        return;
                    } else {
                        start = pos_ - 1;
                        mode = c == '"' ? kString : kWord;
                        // Most tokens end inside the range: found in one
                        // tight scan; any other goes on byte by byte.
                        if (mode == kWord ? ScanWord(start) : ScanString(start)) return;
                    }
                    break;
                case kWord:
                    // The delimiter is read again by the next token, which
                    // counts a line feed then.
                    if (c <= 32 || IsSymbol(c)) {
                        --pos_;
                        text_.assign(reinterpret_cast<const char*>(b_->data) + start, pos_ - start);
                        kind_ = Kind::kWord;
                        isReal_ = ParseNumber(start);
                        return;
                    }
                    break;
            }
        }
    }

    // The bytes the scans may look at without reading past the range or
    // the buffer.
    uint32_t Limit() const { return std::min(end_, b_->size); }

    // A word from `start` (the position after its first byte) whose delimiter
    // lies before the limit: the token, the delimiter left for the next.
    bool ScanWord(uint32_t start) {
        const uint32_t limit = Limit();
        uint32_t p = pos_;
        while (p < limit && b_->data[p] > 32 && !IsSymbol(b_->data[p])) ++p;
        if (p >= limit) return false;
        pos_ = p;
        text_.assign(reinterpret_cast<const char*>(b_->data) + start, pos_ - start);
        kind_ = Kind::kWord;
        isReal_ = ParseNumber(start);
        return true;
    }

    // A string from its opening quote at `start` whose closing quote (one
    // not after a backslash) lies before the limit, its line feeds counted.
    bool ScanString(uint32_t start) {
        const uint32_t limit = Limit();
        const uint8_t* d = b_->data;
        for (uint32_t p = pos_; p < limit;) {
            const auto* q = static_cast<const uint8_t*>(std::memchr(d + p, '"', limit - p));
            if (!q) return false;
            const uint32_t at = uint32_t(q - d);
            if (d[at - 1] == '\\') {
                p = at + 1;
                continue;
            }
            line_ += std::count(d + pos_, d + at, uint8_t(10));
            pos_ = at + 1;
            text_.assign(reinterpret_cast<const char*>(d) + start + 1, at - start - 1);
            kind_ = Kind::kString;
            return true;
        }
        return false;
    }

    // Whether `real` reads the word from `start` (up to the position) as a
    // number, into number_. Up to 15 digits and nothing else are that whole
    // number exactly, as `real` reads them.
    bool ParseNumber(uint32_t start) {
        const uint8_t* t = b_->data + start;
        const uint32_t n = pos_ - start;
        if (n <= 15) {
            uint64_t v = 0;
            uint32_t i = 0;
            while (i < n && t[i] >= '0' && t[i] <= '9') v = v * 10 + (t[i++] - '0');
            if (i == n) {
                number_ = double(v);
                return true;
            }
        }
        return MayBeNumber(start) && String_ParseReal(TextUpToZero().c_str(), &number_);
    }

    // Whether `real` could read the token from `start` (up to the position):
    // it starts with a digit, a sign, a point, "inf" or "nan" in any case, or
    // "ref " (skips the conversion for names).
    bool MayBeNumber(uint32_t start) const {
        const char* t = reinterpret_cast<const char*>(b_->data) + start;
        const size_t n = pos_ - start;
        const char c = t[0];
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') return true;
        return n >= 3 && (strncasecmp(t, "inf", 3) == 0 || strncasecmp(t, "nan", 3) == 0 ||
                          (n >= 4 && std::memcmp(t, "ref ", 4) == 0));
    }

    // A token's text as the runtime holds it: up to its first zero byte.
    std::string TextUpToZero() const { return std::string(text_.c_str()); }

    bool Is(char c) const { return kind_ == Kind::kSymbol && text_[0] == c; }
    bool IsKeyWord() const { return kind_ == Kind::kNone || (kind_ == Kind::kWord && !isReal_); }

    void TakeKey(Held* key) {
        key->Reset();
        if (kind_ == Kind::kWord) NewString(key->get(), text_.data(), text_.size());
    }

    // The value of a token in a value position: struct and array literals
    // read on; false for a symbol that starts no value.
    bool Value(int depth, RValue* out) {
        if (kind_ == Kind::kSymbol) {
            if (text_[0] == '{') return ReadStruct(depth + 1, out), true;
            if (text_[0] == '[') return ReadArray(depth + 1, out), true;
            return false;
        }
        if (kind_ == Kind::kString) {
            std::string s = TextUpToZero();
            if (s.find('\\') == std::string::npos) {
                NewString(out, s.data(), s.size());
                return true;
            }
            ReplaceAll(s, "\\\"", "\"");
            ReplaceAll(s, "\\\r", "\r");
            ReplaceAll(s, "\\\n", "\n");
            ReplaceAll(s, "\\\t", "\t");
            ReplaceAll(s, "\\\\", "\\");
            NewString(out, s.data(), s.size());
            return true;
        }
        if (isReal_) {
            SetReal(out, number_);
            return true;
        }
        if (kind_ == Kind::kNone) return false;  // an empty token names nothing
        const std::string word = TextUpToZero();
        if (word == "true" || word == "false") {
            SetBool(out, word == "true");
            return true;
        }
        if (word == "undefined") return true;
        // An asset wins over a constant of the same name.
        int32_t assetKind = -1;
        const int32_t index = Asset_FindByName(word.c_str(), &assetKind);
        if (index >= 0) {
            RValue_Release(out);
            RValue_InitRef(out, ASSET_REFTYPE_BASE + assetKind, index);
            return true;
        }
        const auto& constants = Constants();
        const auto found = constants.find(word);
        if (found == constants.end() || !(found->second >= 0)) return false;
        SetReal(out, found->second);
        return true;
    }

    void ReadStruct(int depth, RValue* out) {
        if (depth > kMaxDepth) {
            b_->position = pos_;
            FailDepth(pos_);
        }
        NewStruct(out);
        enum { kKey, kColon, kValue } state = kKey;
        Held key;
        while (More()) {
            Next();
            switch (state) {
                case kKey:
                    if (IsKeyWord()) {
                        TakeKey(&key);
                        state = kColon;
                    } else if (Is('}')) {
                        return;
                    } else if (!Is(',')) {
                        Unexpected();
                    }
                    break;
                case kColon:
                    if (!Is(':')) Unexpected();
                    state = kValue;
                    break;
                case kValue: {
                    if (Is('}')) return;  // the pending key is dropped
                    Held value;
                    if (!Value(depth, value.get())) Unexpected();
                    SetMember(out, key.get(), value.get());
                    state = kKey;
                    break;
                }
            }
        }
    }

    void ReadArray(int depth, RValue* out) {
        if (depth > kMaxDepth) {
            b_->position = pos_;
            FailDepth(pos_);
        }
        NewArray(out);
        bool separator = false;
        while (More()) {
            Next();
            if (Is(']')) return;
            if (separator) {
                if (!Is(',')) Unexpected();
                separator = false;
                continue;
            }
            Held value;
            if (!Value(depth, value.get())) Unexpected();
            Append(out, value.get());
            separator = true;
        }
    }

    // The error for a token where the grammar has no place for it; the
    // position stays where the parse stopped.
    [[noreturn]] void Unexpected() {
        b_->position = pos_;
        std::string token;
        if (kind_ == Kind::kNone) token = "undefined";
        else if (isReal_) token = NumberText(number_);
        else token = TextUpToZero();
        throw Failure{"Plume:\n\nLine " + std::to_string(line_) + ", unexpected token " + token +
                      "\nis_string = " + (kind_ == Kind::kString ? "1" : "0") + "\nis_real = " + (isReal_ ? "1" : "0") +
                      "\nis_symbol = " + (kind_ == Kind::kSymbol ? "1" : "0") + "\n "};
    }

    // A number as the builtin string writes it.
    static std::string NumberText(double x) {
        Held number, text;
        SetReal(number.get(), x);
        RValue* args[1] = {number.get()};
        Function_CallByIndex(nullptr, nullptr, *text.get(), 1, b_string.index, args);
        return RValue_GetKind(text.get()) == KIND_STRING ? RValue_StringText(text.get()) : "";
    }

    IBuffer* b_;
    uint32_t end_;
    bool limited_;
    uint32_t pos_;
    int64_t line_ = 1;
    Kind kind_ = Kind::kNone;
    std::string text_;
    bool isReal_ = false;
    double number_ = 0;
};

}  // namespace

void ReadKvlLiteral(IBuffer* b, double end, RValue* root) {
    const bool limited = !std::isnan(end);
    const uint32_t stop = !limited || end <= 0 ? 0 : end >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(std::ceil(end));
    Parser parser(b, stop, limited);
    parser.ReadRoot(root);
}

}  // namespace plume

using namespace plume;

// function PlumeBufferReadKVL(buffer, offset, size) {
//     var old = buffer_tell(buffer);
//     buffer_seek(buffer, buffer_seek_start, offset);
//     var parser = new __PlumeBufferReadKVLParser(buffer, size);
//     buffer_seek(buffer, buffer_seek_start, old);
//     return parser.root;
// }
KVL_SCRIPT(kvl_Script_PlumeBufferReadKVL) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    constexpr int kSeekStart = 0;
    kvl::Value old = (f.Line(2), f.Call(b_buffer_tell, args[0]));
    f.Line(3), f.Call(b_buffer_seek, args[0], kSeekStart, args[1]);
    kvl::Value size = args[2];
    return f.Line(4), f.Return(Guarded(f, [&] {
        IBuffer* b = BufferOf(args[0]);
        // A size that is not a number reads nothing.
        const uint32_t k = size.Kind();
        const bool numeric = k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL;
        Held root;
        ReadKvlLiteral(b, numeric ? size.AsReal() : std::nan(""), root.get());
        b->position = static_cast<uint32_t>(old.AsInt());
        return root.Value();
    }));
}

// function __PlumeKVLConstants(): the named constants bare names stand for.
KVL_SCRIPT(kvl_Script___PlumeKVLConstants) {
    kvl::Frame f(self, other, result);
    return f.Line(1), f.Return(Guarded(f, [] {
        Held table, value;
        NewStruct(table.get());
        for (const auto& [name, number] : Constants()) {
            SetReal(value.get(), number);
            SetNamed(table.get(), std::string(name).c_str(), value.get());
        }
        return table.Value();
    }));
}

KVL_SCRIPT(kvl_GlobalScript_PlumeBufferReadKVL) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeBufferReadKVL);
    f.Line(2), PLUME_BIND(__PlumeKVLConstants);
    return f.Return();
}
