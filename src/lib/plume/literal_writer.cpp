// PlumeBufferWriteKVL: a value tree as KVL source text (the reader is
// literal.cpp): a root struct's members as "name = value;" statements,
// deeper structs and arrays as literals indented four spaces a level, each
// entry ending in a comma, strings quoted with the five escapes, reals in
// PlumeNumberToString's accurate form, 32- and 64-bit integers as sixteen
// hexadecimal digits. Every piece is one buffer_text write; names are written
// as they are.
#include <string>

#include "lib/plume/binder.h"
#include "lib/plume/writer.h"

namespace plume {

namespace {

class LiteralWriter {
public:
    LiteralWriter(Out& out, bool sorted) : out_(out), sorted_(sorted) {}

    // `indent`: the spaces of the value's own line.
    void Write(const RValue& v, int32_t depth, const std::string& indent) {
        const uint32_t kind = v.kind;
        if (IsMethod(v)) {
            text_.clear();
            AppendValueText(&text_, v);
            Quoted(text_);
        } else if (IsStruct(v)) {
            CheckDepth(depth);
            Struct(v, depth, indent);
        } else if (kind == KIND_ARRAY) {
            CheckDepth(depth);
            Array(v, depth, indent);
        } else if (kind == KIND_STRING) {
            text_.clear();
            AppendEscaped(&text_, RValue_StringText(&v), false);
            Quoted(text_);
        } else if (kind == KIND_UNDEFINED) {
            out_.Text("undefined");
        } else if (kind == KIND_BOOL) {
            out_.Text(RValue_ToBool(&v) ? "true" : "false");
        } else if (kind == KIND_REAL) {
            text_.clear();
            AppendNumber(&text_, v, true);
            out_.Text(text_);
        } else if (kind == KIND_PTR) {
            text_.clear();
            AppendHex16(&text_, uint64_t(RValue_ToInt64(&v)));
            out_.Text("ptr(0x");
            out_.Text(text_);
            out_.Text(")");
        } else if (kind == KIND_INT32 || kind == KIND_INT64) {
            // Two's complement in 64 bits: an int32 sign-extended.
            text_.clear();
            AppendHex16(&text_, uint64_t(kind == KIND_INT32 ? int64_t(v.i32) : v.i64));
            out_.Text("0x");
            out_.Text(text_);
        } else {
            // A reference (what is left of the numbers), null, an instance, ...
            text_.clear();
            AppendOtherText(&text_, v);
            out_.Text(text_);
        }
    }

private:
    void Quoted(const std::string& text) {
        out_.Text("\"");
        out_.Text(text);
        out_.Text("\"");
    }

    void Struct(const RValue& v, int32_t depth, const std::string& indent) {
        Members members(v, sorted_, names_);
        if (members.size() == 0) {
            out_.Text("{}");
            return;
        }
        if (depth == 0) {
            // Statement form: name = value;
            for (uint32_t i = 0; i < members.size(); ++i) {
                const char* name;
                const RValue value = members.Get(i, &name);
                out_.Text(indent);
                out_.Text(name);
                out_.Text(" = ");
                Write(value, depth + 1, indent);
                out_.Text(";\n");
            }
            return;
        }
        out_.Text("{\n");
        const std::string inner = indent + "    ";
        for (uint32_t i = 0; i < members.size(); ++i) {
            const char* name;
            const RValue value = members.Get(i, &name);
            out_.Text(inner);
            out_.Text(name);
            out_.Text(": ");
            Write(value, depth + 1, inner);
            out_.Text(",\n");
        }
        out_.Text(indent);
        out_.Text("}");
    }

    void Array(const RValue& v, int32_t depth, const std::string& indent) {
        Elements elements(v);
        if (elements.size() == 0) {
            out_.Text("[]");
            return;
        }
        out_.Text("[\n");
        const std::string inner = indent + "    ";
        for (uint32_t i = 0; i < elements.size(); ++i) {
            out_.Text(inner);
            Write(elements.Get(i), depth + 1, inner);
            out_.Text(",\n");
        }
        out_.Text(indent);
        out_.Text("]");
    }

    Out& out_;
    bool sorted_;
    std::string text_;
    VariableNames names_;
};

}  // namespace

}  // namespace plume

using namespace plume;

// function __PlumeBufferWriteKVLInner(buffer, value, alphabetizeStructs, depth, indent)
KVL_SCRIPT(kvl_Script___PlumeBufferWriteKVLInner) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    kvl::Value buffer = args[0], value = args[1], sorted = args[2], depth = args[3], indent = args[4];
    f.Line(1), f.Call(b_buffer_tell, buffer);  // raises for an id that names no buffer
    Guarded(f, [&] {
        WalkRoot root(value);
        Out out(BufferOf(buffer));
        LiteralWriter(out, sorted.AsBool()).Write(root.get(), depth.AsInt(), indent.Text() ? indent.Text() : "");
        return kvl::Value();
    });
    return f.Return();
}

// function PlumeBufferWriteKVL(buffer, value, alphabetizeStructs = false) {
//     __PlumeBufferWriteKVLInner(buffer, value, alphabetizeStructs, 0, "");
// }
KVL_SCRIPT(kvl_Script_PlumeBufferWriteKVL) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value sorted = args[2];
    if (f.Line(1), sorted.IsUndefined()) sorted = false;
    f.Line(2), f.Call(kvl_Script___PlumeBufferWriteKVLInner, args[0], args[1], sorted, 0, ""_k);
    return f.Return();
}

KVL_SCRIPT(kvl_GlobalScript_PlumeBufferWriteKVL) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeBufferWriteKVL);
    f.Line(2), PLUME_BIND(__PlumeBufferWriteKVLInner);
    return f.Return();
}
