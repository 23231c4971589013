// PlumeBufferWriteVDF: a tree of structs as VDF text (the reader is
// vdf_reader.cpp): quoted keys and quoted values, a nested struct as a block
// in braces on lines of their own, a tab a level, nothing around the root and
// no line feed after its last member. Keys and values take the five string
// escapes, so a quote or a backslash in either reads back as itself; the
// form has no list, so an array raises.
#include <string>

#include "lib/plume/binder.h"
#include "lib/plume/writer.h"

namespace plume {

namespace {

class VdfWriter {
public:
    VdfWriter(Out& out, bool sorted, bool accurate) : out_(out), sorted_(sorted), accurate_(accurate) {}

    void Root(const RValue& v) {
        if (!IsStruct(v)) throw Failure{"Plume:\nTop-level data structure must be a struct\n "};
        Members members(v, sorted_, names_);
        for (uint32_t i = 0; i < members.size(); ++i) {
            const char* name;
            uint32_t length;
            const RValue value = members.Get(i, &name, &length);
            Quoted({name, length});
            Value(value, 0);
            if (i + 1 < members.size()) out_.U8('\n');
        }
    }

    // What follows a member's key; `indent` is the key's level.
    void Value(const RValue& v, int32_t indent) {
        const uint32_t kind = v.kind;
        if (kind == KIND_ARRAY) throw Failure{"Plume:\nArrays are not supported by the VDF format\n "};
        text_.clear();
        if (IsMethod(v)) {
            AppendValueText(&text_, v);
        } else if (IsStruct(v)) {
            return Block(v, indent);
        } else if (kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64) {
            AppendNumber(&text_, v, accurate_);
        } else if (kind == KIND_STRING) {
            text_ = RValue_StringText(&v);
        } else {
            AppendValueText(&text_, v);
        }
        out_.U16(0x2220);  // space, quote
        Escaped(text_);
        out_.U8('"');
    }

private:
    void Escaped(std::string_view text) {
        escaped_.clear();
        AppendEscaped(&escaped_, text, false);
        out_.Text(escaped_);
    }

    void Quoted(std::string_view text) {
        out_.U8('"');
        Escaped(text);
        out_.U8('"');
    }

    void Tabs(int32_t n) {
        for (int32_t i = 0; i < n; ++i) out_.U8('\t');
    }

    void Block(const RValue& v, int32_t indent) {
        CheckDepth(indent);
        Members members(v, sorted_, names_);
        out_.U8('\n');
        Tabs(indent);
        out_.U16(0x0A7B);  // {\n
        for (uint32_t i = 0; i < members.size(); ++i) {
            const char* name;
            uint32_t length;
            const RValue value = members.Get(i, &name, &length);
            Tabs(indent + 1);
            Quoted({name, length});
            Value(value, indent + 1);
            out_.U8('\n');
        }
        Tabs(indent);
        out_.U8('}');
    }

    Out& out_;
    bool sorted_, accurate_;
    std::string text_, escaped_;
    VariableNames names_;
};

}  // namespace

}  // namespace plume

using namespace plume;

// function __PlumeToVDFBufferValue(buffer, value, alphabetizeStructs, accurateFloats, indent)
KVL_SCRIPT(kvl_Script___PlumeToVDFBufferValue) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    kvl::Value buffer = args[0], sorted = args[2], accurate = args[3], indent = args[4];
    f.Line(1), f.Call(b_buffer_tell, buffer);  // raises for an id that names no buffer
    Guarded(f, [&] {
        WalkRoot root(args[1]);
        Out out(BufferOf(buffer));
        const char* tabs = indent.Text() ? indent.Text() : "";
        VdfWriter(out, sorted.AsBool(), accurate.AsBool()).Value(root.get(), int32_t(std::string_view(tabs).size()));
        return kvl::Value();
    });
    return f.Line(2), f.Return(buffer);
}

// function PlumeBufferWriteVDF(buffer, struct, alphabetizeStructs = false, accurateFloats = false): the buffer.
KVL_SCRIPT(kvl_Script_PlumeBufferWriteVDF) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    kvl::Value buffer = args[0], sorted = args[2], accurate = args[3];
    if (f.Line(1), sorted.IsUndefined()) sorted = false;
    if (accurate.IsUndefined()) accurate = false;
    f.Line(2), f.Call(b_buffer_tell, buffer);
    Guarded(f, [&] {
        WalkRoot root(args[1]);
        Out out(BufferOf(buffer));
        VdfWriter(out, sorted.AsBool(), accurate.AsBool()).Root(root.get());
        return kvl::Value();
    });
    return f.Line(3), f.Return(buffer);
}

KVL_SCRIPT(kvl_GlobalScript_PlumeBufferWriteVDF) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeBufferWriteVDF);
    f.Line(2), PLUME_BIND(__PlumeToVDFBufferValue);
    return f.Return();
}
