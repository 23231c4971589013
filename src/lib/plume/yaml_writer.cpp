// PlumeBufferWriteYAML: a value tree as block-style YAML (the reader is
// yaml_reader.cpp): two spaces a level, a sequence's first item and a nested
// mapping's first member on the line of their dash, empty containers as "[]"
// and "{}". A container seeks back over its last line feed, so the text ends
// without one. A string is quoted when it would not read back as itself:
// escapes, a colon or "#", the empty string, a text the reader takes for a
// number, a boolean or null, one starting with a YAML indicator ("-", "[",
// "{", ...) or with a space at either end.
#include <string>

#include "lib/plume/binder.h"
#include "lib/plume/text_values.h"
#include "lib/plume/writer.h"
#include "lib/plume/yaml_reader.h"

namespace plume {

namespace {

// Whether a plain scalar of this text would read back as something else.
bool NeedsQuotes(std::string_view text) {
    if (text.empty()) return true;
    if (text.find_first_of(":#") != std::string_view::npos) return true;
    if (std::string_view("-?,[]{}&*!|>'\"%@`~").find(text[0]) != std::string_view::npos) return true;
    if (text.front() == ' ' || text.back() == ' ') return true;
    for (const char* word : {"true", "false", "null"})
        if (PlumeYaml_IsKeyword(text, word)) return true;
    double x;
    return text::ParseReal(text, &x);
}

class YamlWriter {
public:
    YamlWriter(Out& out, bool sorted, bool accurate) : out_(out), sorted_(sorted), accurate_(accurate) {}

    // `indent`: the level of the value's own members or items.
    void Write(const RValue& v, int32_t indent, int32_t depth) {
        const uint32_t kind = v.kind;
        if (kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64) {
            text_.clear();
            AppendNumber(&text_, v, accurate_);
            out_.Text(text_);
        } else if (kind == KIND_STRING) {
            String(RValue_StringText(&v));
        } else if (kind == KIND_ARRAY) {
            CheckDepth(depth);
            Sequence(v, indent, depth);
        } else if (IsMethod(v)) {
            text_.clear();
            AppendValueText(&text_, v);
            out_.Text(text_);
        } else if (IsStruct(v)) {
            CheckDepth(depth);
            Mapping(v, indent, depth);
        } else if (kind == KIND_UNDEFINED) {
            // nothing
        } else if (kind == KIND_BOOL) {
            out_.Text(RValue_ToBool(&v) ? "true" : "false");
        } else if (kind == KIND_PTR) {
            text_.clear();
            AppendHex16(&text_, uint64_t(RValue_ToInt64(&v)));
            out_.U8('"');
            out_.Text(text_);
            out_.U8('"');
        } else {
            // A reference (what is left of the numbers), null, an instance, ...
            text_.clear();
            AppendOtherText(&text_, v);
            out_.Text(text_);
        }
    }

private:
    void String(std::string_view text) {
        escaped_.clear();
        AppendEscaped(&escaped_, text, false);
        if (escaped_.size() == text.size() && !NeedsQuotes(text)) return out_.Text(text);
        out_.U8('"');
        out_.Text(escaped_);
        out_.U8('"');
    }

    void Levels(int32_t n) {
        for (int32_t i = 0; i < n; ++i) out_.U16(0x2020);
    }

    void Sequence(const RValue& v, int32_t indent, int32_t depth) {
        Elements elements(v);
        if (elements.size() == 0) return out_.U16(0x5D5B);  // []
        for (uint32_t i = 0; i < elements.size(); ++i) {
            if (i > 0) Levels(indent);
            out_.U16(0x202D);  // "- "
            Write(elements.Get(i), indent + 1, depth + 1);
            out_.U8('\n');
        }
        out_.Back(1);
    }

    void Mapping(const RValue& v, int32_t indent, int32_t depth) {
        Members members(v, sorted_, names_);
        if (members.size() == 0) return out_.U16(0x7D7B);  // {}
        for (uint32_t i = 0; i < members.size(); ++i) {
            const char* name;
            uint32_t length;
            const RValue member = members.Get(i, &name, &length);
            if (i > 0) Levels(indent);
            out_.Text({name, length});
            out_.U16(0x203A);  // ": "
            if (IsStruct(member) && !IsMethod(member)) {
                if (Members(member, false, names_).size() > 0) {
                    out_.U8('\n');
                    Levels(indent + 1);
                }
                Write(member, indent + 1, depth + 1);
            } else if (member.kind == KIND_ARRAY) {
                // A nested sequence stands at the key's own level.
                if (member.arr && member.arr->length > 0) {
                    out_.U8('\n');
                    Levels(indent);
                }
                Write(member, indent, depth + 1);
            } else {
                Write(member, indent + 1, depth + 1);
            }
            out_.U8('\n');
        }
        out_.Back(1);
    }

    Out& out_;
    bool sorted_, accurate_;
    std::string text_, escaped_;
    VariableNames names_;
};

}  // namespace

}  // namespace plume

using namespace plume;

// function __PlumeToYAMLBufferValue(buffer, value, alphabetizeStructs, accurateFloats, indent)
KVL_SCRIPT(kvl_Script___PlumeToYAMLBufferValue) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    kvl::Value buffer = args[0], sorted = args[2], accurate = args[3], indent = args[4];
    f.Line(1), f.Call(b_buffer_tell, buffer);  // raises for an id that names no buffer
    Guarded(f, [&] {
        WalkRoot root(args[1]);
        Out out(BufferOf(buffer));
        YamlWriter(out, sorted.AsBool(), accurate.AsBool()).Write(root.get(), indent.AsInt(), 0);
        return kvl::Value();
    });
    return f.Line(2), f.Return(buffer);
}

// function PlumeBufferWriteYAML(buffer, value, alphabetizeStructs = false, accurateFloats = false) {
//     return __PlumeToYAMLBufferValue(buffer, value, alphabetizeStructs, accurateFloats, 0);
// }
KVL_SCRIPT(kvl_Script_PlumeBufferWriteYAML) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    kvl::Value sorted = args[2], accurate = args[3];
    if (f.Line(1), sorted.IsUndefined()) sorted = false;
    if (accurate.IsUndefined()) accurate = false;
    return f.Line(2), f.Return(f.Call(kvl_Script___PlumeToYAMLBufferValue, args[0], args[1], sorted, accurate, 0));
}

KVL_SCRIPT(kvl_GlobalScript_PlumeBufferWriteYAML) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeBufferWriteYAML);
    f.Line(2), PLUME_BIND(__PlumeToYAMLBufferValue);
    return f.Return();
}
