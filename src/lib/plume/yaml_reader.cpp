#include "lib/plume/yaml_reader.h"

#include <cmath>
#include <cstring>
#include <string>

#include "lib/plume/text_values.h"
#include "runner/code/error.h"
#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"

bool PlumeYaml_IsKeyword(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] + 32) : text[i];
        if (c != word[i]) return false;
    }
    return true;
}

namespace {

using plume::text::Held;

// ---- the tokenizer ---------------------------------------------------------------------------

class Tokenizer {
public:
    Tokenizer(const uint8_t* data, int64_t size, YamlTokens* out) : d_(data), size_(size), out_(out) {}

    int64_t Run(int64_t start) {
        pos_ = start;
        chunkStart_ = chunkEnd_ = start;
        while (pos_ < size_) {
            const uint8_t c = d_[pos_++];
            const int64_t p = pos_;
            if (inComment_) {
                if (c == 0 || c == 10 || c == 13) {
                    Add(YAML_NEWLINE);
                    chunkStart_ = chunkEnd_ = p;
                    inComment_ = false;
                    atLineStart_ = true;
                }
                continue;
            }
            if (atLineStart_) {
                if (c == 0) break;
                if (c == 10 || c == 13) {
                    Add(YAML_NEWLINE);
                    chunkStart_ = chunkEnd_ = p;
                } else if (c > 32) {
                    ChunkAndAdd(chunkStart_, p - 1, YAML_INDENT);
                    pos_ = p - 1;  // the byte is read again as content
                    chunkStart_ = chunkEnd_ = p - 1;
                    atLineStart_ = false;
                    atContentStart_ = true;
                    inPlain_ = false;
                }
                continue;
            }
            if (atContentStart_ && c == '-') {
                const int n = Peek(p);
                if (n == 10 || n == 13) {
                    Add(YAML_DASH);
                    chunkStart_ = chunkEnd_ = p;
                } else if (n == 32) {
                    Add(YAML_DASH);
                    ++pos_;
                    chunkStart_ = chunkEnd_ = p + 1;
                } else if (n == '-' && Peek(p + 1) == '-') {
                    inComment_ = true;  // a "---" line is skipped to its end
                }
                continue;
            }
            if (atContentStart_ && c == '#') {
                inComment_ = true;
                continue;
            }
            atContentStart_ = false;
            if (inQuotes_) {
                if (c == '"' && Peek(p - 2) != '\\') {
                    ChunkAndAdd(chunkStart_ + 1, p - 1, YAML_QUOTED);
                    chunkStart_ = chunkEnd_ = p;
                    inQuotes_ = false;
                    inPlain_ = false;
                }
                continue;
            }
            const bool bracket = c == '[' || c == ']' || c == '{' || c == '}';
            if (c <= 32) {
                if (!inPlain_) chunkStart_ = p;
            } else if (!bracket && c != ':') {
                inPlain_ = true;
            }
            if (c == '"') {
                inQuotes_ = true;
            } else if (c == '#') {
                Flush();
                chunkStart_ = chunkEnd_ = p;
                inPlain_ = false;
                inComment_ = true;
            } else if (bracket && (!inPlain_ || flowDepth_ > 0)) {
                Flush();
                if (c == '[' || c == '{') {
                    ++flowDepth_;
                    Add(c == '[' ? YAML_ARRAY_START : YAML_STRUCT_START);
                } else {
                    --flowDepth_;
                    Add(c == ']' ? YAML_ARRAY_END : YAML_STRUCT_END);
                }
                chunkStart_ = chunkEnd_ = p;
                inPlain_ = false;
            } else if (flowDepth_ > 0 && c == ',') {
                Flush();
                Add(YAML_COMMA);
                chunkStart_ = chunkEnd_ = p;
                inPlain_ = false;
            } else if (c == ':' && (inPlain_ || flowDepth_ > 0)) {
                inPlain_ = false;
                Flush();
                if (flowDepth_ > 0) {
                    Add(YAML_FLOW_COLON);
                    chunkStart_ = chunkEnd_ = p;
                } else {
                    Add(YAML_COLON);
                    const int n = Peek(p);
                    if (n == 10 || n == 13) {
                        chunkStart_ = chunkEnd_ = p;
                    } else if (n == 32) {
                        ++pos_;
                        chunkStart_ = chunkEnd_ = p + 1;
                        atContentStart_ = true;
                    }
                }
            } else if (c == 0 || c == 10 || c == 13) {
                Flush();
                Add(YAML_NEWLINE);
                chunkStart_ = chunkEnd_ = p;
                inPlain_ = false;
                atLineStart_ = true;
            }
            if (c > 32) chunkEnd_ = pos_;
        }
        if (inPlain_) {
            chunkEnd_ = pos_;
            Flush();
        }
        Add(YAML_NEWLINE);
        return pos_;
    }

private:
    int Peek(int64_t at) const { return at >= 0 && at < size_ ? d_[at] : -1; }
    void Add(YamlTokenKind kind) { out_->tokens.push_back({0, 0, kind, false}); }
    // The bytes [start, end) up to a 0 among them, as a token of the kind; an
    // empty range adds an indentation or a quoted scalar (with the empty
    // text: "" is the empty string, not a missing value), nothing else.
    void ChunkAndAdd(int64_t start, int64_t end, YamlTokenKind kind) {
        if (end <= start) {
            if (kind == YAML_INDENT || kind == YAML_QUOTED) out_->tokens.push_back({0, 0, kind, true});
            return;
        }
        const void* zero = std::memchr(d_ + start, 0, size_t(end - start));
        const int64_t length = zero ? static_cast<const uint8_t*>(zero) - (d_ + start) : end - start;
        out_->tokens.push_back({uint32_t(start), uint32_t(length), kind, true});
    }
    void Flush() { ChunkAndAdd(chunkStart_, chunkEnd_, YAML_SCALAR); }

    const uint8_t* d_;
    int64_t size_;
    YamlTokens* out_;
    int64_t pos_ = 0, chunkStart_ = 0, chunkEnd_ = 0;
    bool atLineStart_ = true, atContentStart_ = false, inPlain_ = false, inQuotes_ = false, inComment_ = false;
    int64_t flowDepth_ = 0;
};

// ---- the builder -----------------------------------------------------------------------------

// A quoted scalar's escapes, in one pass from the left: a backslash and ",
// \\, n, r or t (YAML's, the writer's), or a backslash before a tab, carriage
// return or line feed byte, give that character; any other backslash stays.
std::string DecodeQuoted(std::string_view text) {
    if (text.find('\\') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out.push_back(c);
            continue;
        }
        switch (const char e = text[i + 1]) {
            case '"':
            case '\\':
            case '\t':
            case '\r':
            case '\n': out.push_back(e); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            default: out.push_back(c); continue;
        }
        ++i;
    }
    return out;
}

class Builder {
public:
    Builder(const YamlTokens& tokens, const YamlOptions& options)
        : list_(tokens), t_(tokens.tokens), count_(int64_t(tokens.tokens.size())), o_(options) {}

    bool Run(RValue* out) {
        ReadToNext();
        // A text with no value at all (empty, or only blank lines, comments
        // and "---" lines) is the reader's to report.
        if (index_ >= count_) return plume::text::Fail("Plume:\nYAML text holds no value\n ");
        Held v;
        if (!Read(v.get(), 0)) return false;
        v.MoveTo(out);
        return true;
    }

private:
    bool IndexError(int64_t index, int64_t length) {
        return plume::text::FailFormat("index out of bounds request %d maximum size is %d", int(index), int(length));
    }
    // The kind at index; false after raising when there is no token there.
    bool KindAt(int64_t index, int* kind) {
        if (index < 0 || index >= count_) return IndexError(index, count_);
        *kind = t_[size_t(index)].kind;
        return true;
    }
    bool TextAt(int64_t index, std::string_view* text) {
        if (index < 0 || index >= count_) return IndexError(index, count_);
        const YamlToken& t = t_[size_t(index)];
        if (!t.hasText) return IndexError(1, 1);
        *text = list_.Text(t);
        return true;
    }

    void ReadToNext() {
        for (; index_ < count_; ++index_) {
            const YamlToken& t = t_[size_t(index_)];
            if (t.kind == YAML_NEWLINE) {
                ++line_;
                indent_ = 0;
            } else if (t.kind == YAML_INDENT) {
                double spaces = 0, tabs = 0;
                for (char c : list_.Text(t)) {
                    if (c == ' ') ++spaces;
                    else if (c == '\t') ++tabs;
                }
                indent_ = spaces + o_.tabSize * tabs;
            } else {
                return;
            }
        }
    }

    void Scalar(const YamlToken& t, RValue* out) {
        std::string text(list_.Text(t));
        if (t.kind == YAML_QUOTED) {
            plume::text::SetText(out, DecodeQuoted(text));
            return;
        }
        double x = 0;
        if (plume::text::ParseReal(text, &x)) plume::text::SetReal(out, x);
        else if (o_.replaceKeywords && PlumeYaml_IsKeyword(text, "true")) plume::text::SetBool(out, true);
        else if (o_.replaceKeywords && PlumeYaml_IsKeyword(text, "false")) plume::text::SetBool(out, false);
        else if (o_.replaceKeywords && PlumeYaml_IsKeyword(text, "null")) plume::text::SetUndefined(out);
        else plume::text::SetText(out, text);
    }

    bool Read(RValue* out, int depth) {
        if (depth >= kYamlMaxDepth) return plume::text::Fail("Plume:\nYAML nested too deeply\n ");
        if (index_ >= count_) return IndexError(index_, count_);
        const YamlToken& token = t_[size_t(index_++)];
        switch (token.kind) {
            case YAML_SCALAR:
            case YAML_QUOTED: {
                int next = 0;
                if (!KindAt(index_, &next)) return false;
                if (next == YAML_COLON) return BlockMapping(out, depth);
                if (!token.hasText) return IndexError(1, 1);
                Scalar(token, out);
                return true;
            }
            case YAML_DASH: return BlockSequence(out, depth);
            case YAML_ARRAY_START: return FlowSequence(out, depth);
            case YAML_STRUCT_START: return FlowMapping(out, depth);
            default: {
                Held thrown;
                plume::text::SetText(thrown.get(), "Unexpected error");
                Exception_Throw(*thrown);
            }
        }
    }

    // A new order array, set as the struct's __plumeFieldOrder.
    bool StartOrder(const RValue& s, Held* order) {
        if (!o_.trackFieldOrder) return true;
        plume::text::NewArray(order->get());
        return plume::text::SetMemberNamed(s, "__plumeFieldOrder", **order);
    }

    bool BlockMapping(RValue* out, int depth) {
        const double base = indent_;
        Held s, order;
        plume::text::NewStruct(s.get());
        if (!StartOrder(*s, &order)) return false;
        --index_;
        while (index_ < count_) {
            std::string_view key;
            if (!TextAt(index_, &key)) return false;
            Held name;
            plume::text::SetText(name.get(), key);
            if (o_.trackFieldOrder && !plume::text::Push(*order, *name)) return false;
            index_ += 2;
            const int64_t keyLine = line_;
            ReadToNext();
            int kind = 0;
            if (!KindAt(index_, &kind)) return false;
            const double limit = kind == YAML_DASH ? base - 2 : base;
            Held v;
            if (!(indent_ <= limit && line_ != keyLine) && !Read(v.get(), depth + 1)) return false;
            if (!plume::text::SetMember(*s, *name, *v)) return false;
            ReadToNext();
            if (indent_ < base) break;
        }
        s.MoveTo(out);
        return true;
    }

    bool BlockSequence(RValue* out, int depth) {
        const double base = indent_;
        Held a;
        plume::text::NewArray(a.get());
        --index_;
        while (index_ < count_) {
            if (t_[size_t(index_)].kind != YAML_DASH) break;
            ++index_;
            indent_ += 2;
            const int64_t itemLine = line_;
            ReadToNext();
            Held v;
            if (!(indent_ <= base && line_ != itemLine) && !Read(v.get(), depth + 1)) return false;
            if (!plume::text::Push(*a, *v)) return false;
            ReadToNext();
            if (indent_ < base) break;
        }
        a.MoveTo(out);
        return true;
    }

    // Steps over a comma (and what follows it up to the next content).
    bool SkipComma() {
        int kind = 0;
        if (!KindAt(index_, &kind)) return false;
        if (kind == YAML_COMMA) {
            ++index_;
            ReadToNext();
        }
        return true;
    }

    bool FlowSequence(RValue* out, int depth) {
        Held a;
        plume::text::NewArray(a.get());
        ReadToNext();
        while (index_ < count_ && t_[size_t(index_)].kind != YAML_ARRAY_END) {
            Held v;
            if (!Read(v.get(), depth + 1) || !plume::text::Push(*a, *v)) return false;
            ReadToNext();
            if (!SkipComma()) return false;
        }
        ++index_;
        a.MoveTo(out);
        return true;
    }

    bool FlowMapping(RValue* out, int depth) {
        Held s, order;
        plume::text::NewStruct(s.get());
        if (!StartOrder(*s, &order)) return false;
        ReadToNext();
        while (index_ < count_ && t_[size_t(index_)].kind != YAML_STRUCT_END) {
            Held key;
            if (!Read(key.get(), depth + 1)) return false;
            if (o_.trackFieldOrder && !plume::text::Push(*order, *key)) return false;
            ReadToNext();
            int kind = 0;
            if (!KindAt(index_, &kind)) return false;
            if (kind == YAML_FLOW_COLON) {
                ++index_;
                ReadToNext();
            }
            Held v;
            if (!Read(v.get(), depth + 1) || !plume::text::SetMember(*s, *key, *v)) return false;
            ReadToNext();
            if (!SkipComma()) return false;
        }
        ++index_;
        s.MoveTo(out);
        return true;
    }

    const YamlTokens& list_;
    const std::vector<YamlToken>& t_;
    int64_t count_;
    const YamlOptions& o_;
    int64_t index_ = 0, line_ = 0;
    double indent_ = 0;
};

}  // namespace

void PlumeYaml_Tokenize(const uint8_t* data, int64_t size, int64_t start, YamlTokens* out, int64_t* end) {
    out->tokens.clear();
    out->store.clear();
    out->base = reinterpret_cast<const char*>(data);
    if (size > start) out->tokens.reserve(size_t(size - start) / 4 + 16);
    Tokenizer tokenizer(data, size, out);
    *end = tokenizer.Run(start);
}

bool PlumeYaml_Build(const YamlTokens& tokens, const YamlOptions& options, RValue* out) {
    plume::text::SetUndefined(out);
    Builder builder(tokens, options);
    return builder.Run(out);
}

void PlumeYaml_TokensToValue(const YamlTokens& tokens, RValue* out) {
    plume::text::NewArray(out);
    for (const YamlToken& t : tokens.tokens) {
        Held token, part;
        plume::text::NewArray(token.get());
        RValue_InitInt64(part.get(), t.kind);
        plume::text::Push(*token, *part);
        if (t.hasText) {
            plume::text::SetText(part.get(), tokens.Text(t));
            plume::text::Push(*token, *part);
        }
        plume::text::Push(*out, *token);
    }
}
