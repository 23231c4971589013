// PlumeBufferWriteJSON: a value tree as JSON text, compact on one line or
// pretty with a tab per level. Every piece is one buffer_write of its own
// data type (a quote or bracket as u8, two-character pieces as u16, the
// pretty key end as u32, texts as buffer_text), so in a buffer of a larger
// alignment the padding falls where the script's writes put it; a container
// ends by seeking back over its last separator and writing its closing text
// there. Keys are escaped as values are, control characters as \u00XX, and a
// NaN or an infinity raises: the text is always JSON.
#include <cmath>
#include <string>

#include "lib/plume/binder.h"
#include "lib/plume/writer.h"

namespace plume {

namespace {

class JsonWriter {
public:
    // `indent`: the pretty form's indent of the value written (tabs).
    JsonWriter(Out& out, bool pretty, bool sorted, bool accurate, std::string indent)
        : out_(out), pretty_(pretty), sorted_(sorted), accurate_(accurate), indent_(std::move(indent)) {}

    void Write(const RValue& v, int32_t depth) {
        const uint32_t kind = v.kind;
        if (kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64) {
            if (kind == KIND_REAL && !std::isfinite(v.real))
                throw Failure{std::string("Plume:\n") + (std::isnan(v.real) ? "NaN" : "An infinity") +
                              " has no JSON form\n "};
            text_.clear();
            AppendNumber(&text_, v, accurate_);
            out_.Text(text_);
        } else if (kind == KIND_STRING) {
            Quoted(RValue_StringText(&v));
        } else if (kind == KIND_ARRAY) {
            CheckDepth(depth);
            Array(v, depth);
        } else if (IsMethod(v)) {
            text_.clear();
            AppendValueText(&text_, v);
            Quoted(text_);
        } else if (IsStruct(v)) {
            CheckDepth(depth);
            Struct(v, depth);
        } else if (kind == KIND_UNDEFINED) {
            out_.Text("null");
        } else if (kind == KIND_BOOL) {
            out_.Text(RValue_ToBool(&v) ? "true" : "false");
        } else if (kind == KIND_PTR) {
            text_.clear();
            AppendHex16(&text_, uint64_t(RValue_ToInt64(&v)));
            Quoted(text_);
        } else {
            // A reference (what is left of the numbers), null, an instance, ...
            text_.clear();
            AppendOtherText(&text_, v);
            out_.Text(text_);
        }
    }

private:
    void Quoted(std::string_view text) {
        out_.U8('"');
        escaped_.clear();
        AppendEscaped(&escaped_, text, true);
        out_.Text(escaped_);
        out_.U8('"');
    }

    void Array(const RValue& v, int32_t depth) {
        Elements elements(v);
        if (elements.size() == 0) {
            out_.U16(0x5D5B);  // []
            return;
        }
        if (!pretty_) {
            out_.U8('[');
            for (uint32_t i = 0; i < elements.size(); ++i) {
                Write(elements.Get(i), depth + 1);
                out_.U8(',');
            }
            out_.Back(1);
            out_.U8(']');
            return;
        }
        out_.U16(0x0A5B);  // [\n
        indent_.push_back('\t');
        for (uint32_t i = 0; i < elements.size(); ++i) {
            out_.Text(indent_);
            Write(elements.Get(i), depth + 1);
            out_.U16(0x0A2C);  // ,\n
        }
        indent_.pop_back();
        Close(']');
    }

    void Struct(const RValue& v, int32_t depth) {
        Members members(v, sorted_, names_);
        if (members.size() == 0) {
            out_.U16(0x7D7B);  // {}
            return;
        }
        if (!pretty_) {
            out_.U8('{');
            for (uint32_t i = 0; i < members.size(); ++i) {
                const char* name;
                uint32_t length;
                const RValue value = members.Get(i, &name, &length);
                Key({name, length});
                out_.U16(0x3A22);  // ":
                Write(value, depth + 1);
                out_.U8(',');
            }
            out_.Back(1);
            out_.U8('}');
            return;
        }
        out_.U16(0x0A7B);  // {\n
        indent_.push_back('\t');
        for (uint32_t i = 0; i < members.size(); ++i) {
            const char* name;
            uint32_t length;
            const RValue value = members.Get(i, &name, &length);
            out_.Text(indent_);
            Key({name, length});
            out_.U32(0x203A2022);  // " : 
            Write(value, depth + 1);
            out_.U16(0x0A2C);  // ,\n
        }
        indent_.pop_back();
        Close('}');
    }

    // A key's opening quote and escaped text; its end is the caller's.
    void Key(std::string_view name) {
        out_.U8('"');
        escaped_.clear();
        AppendEscaped(&escaped_, name, true);
        out_.Text(escaped_);
    }

    // Pretty form: back over the last ",\n", then a line feed, the
    // container's own indent and its closing bracket.
    void Close(char bracket) {
        out_.Back(2);
        out_.U8('\n');
        out_.Text(indent_);
        out_.U8(uint8_t(bracket));
    }

    Out& out_;
    bool pretty_, sorted_, accurate_;
    std::string indent_, text_, escaped_;
    VariableNames names_;
};

}  // namespace

}  // namespace plume

using namespace plume;

// function __PlumeToJSONBufferValue(buffer, value, pretty, alphabetizeStructs, accurateFloats, indent)
KVL_SCRIPT(kvl_Script___PlumeToJSONBufferValue) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 6);
    kvl::Value buffer = args[0], value = args[1], pretty = args[2], sorted = args[3], accurate = args[4];
    kvl::Value indent = args[5];
    f.Line(1), f.Call(b_buffer_tell, buffer);  // raises for an id that names no buffer
    Guarded(f, [&] {
        WalkRoot root(value);
        Out out(BufferOf(buffer));
        JsonWriter(out, pretty.AsBool(), sorted.AsBool(), accurate.AsBool(), indent.Text() ? indent.Text() : "")
            .Write(root.get(), 0);
        return kvl::Value();
    });
    return f.Line(2), f.Return(buffer);
}

// function PlumeBufferWriteJSON(buffer, value, pretty = false, alphabetizeStructs = false, accurateFloats = false) {
//     return __PlumeToJSONBufferValue(buffer, value, pretty, alphabetizeStructs, accurateFloats, "");
// }
KVL_SCRIPT(kvl_Script_PlumeBufferWriteJSON) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    kvl::Value pretty = args[2], sorted = args[3], accurate = args[4];
    if (f.Line(1), pretty.IsUndefined()) pretty = false;
    if (sorted.IsUndefined()) sorted = false;
    if (accurate.IsUndefined()) accurate = false;
    return f.Line(2), f.Return(f.Call(kvl_Script___PlumeToJSONBufferValue, args[0], args[1], pretty, sorted, accurate,
                                      ""_k));
}

KVL_SCRIPT(kvl_GlobalScript_PlumeBufferWriteJSON) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeBufferWriteJSON);
    f.Line(2), PLUME_BIND(__PlumeToJSONBufferValue);
    return f.Return();
}
