// PlumeVisualize: a value tree as a picture of branch lines, for debug output:
// struct members in name order, array elements in index order, nested
// containers drawn under their member or element, in box-drawing characters
// or in ASCII. The inner writers write at the buffer's position; the public
// function draws into a buffer of its own, kept for the run. A tree nested
// deeper than the writers' limit (one that holds itself) raises the shared
// depth error instead of drawing without end.
#include <string>

#include "lib/plume/binder.h"
#include "lib/plume/writer.h"
#include "runner/base/utf8.h"

namespace plume {

namespace {

// The pieces the two variants draw with.
struct Pieces {
    const char* member;      // branch to a member that is not the last
    const char* lastMember;  // branch to the last member
    const char* element;
    const char* lastElement;
    const char* underMember;  // prefix below a member that is not the last
    const char* underElement;
};

constexpr Pieces kUnicode = {"\xE2\x94\x9C\xE2\x94\x80 ", "\xE2\x95\xB0\xE2\x94\x80 ", "\xE2\x94\x9C\xE2\x94\x80",
                             "\xE2\x95\xB0\xE2\x94\x80", "\xE2\x94\x82    ",         "\xE2\x94\x82  "};
constexpr Pieces kAscii = {"|- ", "\\- ", "|-", "\\-", "|    ", "|  "};

class Visualizer {
public:
    Visualizer(const kvl::Frame& f, Out& out, const Pieces& pieces) : f_(f), out_(out), p_(pieces) {}

    // `prefix` starts every line below the value; it is put back as it was.
    void Write(const RValue& v, std::string& prefix, int32_t depth) {
        if (IsStruct(v) && !IsMethod(v)) return Struct(v, prefix, depth);
        if (v.kind == KIND_ARRAY) return Array(v, prefix, depth);
        if (v.kind == KIND_STRING) {
            out_.Text(" \"");
            out_.Text(RValue_StringText(&v));
            return out_.Text("\"");
        }
        text_.assign(" ");
        AppendValueText(&text_, v);
        out_.Text(text_);
    }

private:
    void Struct(const RValue& v, std::string& prefix, int32_t depth) {
        CheckDepth(depth);
        const kvl::Value constructor = f_.Call(b_instanceof, kvl::Value(v));
        const std::string_view name = constructor.Text() ? constructor.Text() : "";
        if (name == "struct") {
            out_.Text("{}");
        } else {
            out_.Text("{");
            out_.Text(name);
            out_.Text("}");
        }
        Members members(v, true, names_);
        if (members.size() == 0) return;
        out_.Text("\n");
        const size_t kept = prefix.size();
        for (uint32_t i = 0; i < members.size(); ++i) {
            const bool last = i + 1 == members.size();
            const char* member;
            uint32_t length;
            // Held across the nested walk, which may read other members.
            Held value;
            const RValue got = members.Get(i, &member, &length);
            RValue_Assign(value.get(), &got);
            const std::string memberName(member, length);
            out_.Text(prefix);
            out_.Text(last ? p_.lastMember : p_.member);
            out_.Text(memberName);
            out_.Text(":");
            prefix.append(last ? "     " : p_.underMember);
            prefix.append(size_t(Utf8_Length(memberName.c_str())), ' ');
            Write(*value.get(), prefix, depth + 1);
            prefix.resize(kept);
            if (!last) out_.Text("\n");
        }
    }

    void Array(const RValue& v, std::string& prefix, int32_t depth) {
        CheckDepth(depth);
        Elements elements(v);
        if (elements.size() == 0) return out_.Text("[]");
        out_.Text("[]\n");
        const size_t kept = prefix.size();
        for (uint32_t i = 0; i < elements.size(); ++i) {
            const bool last = i + 1 == elements.size();
            Held value;
            const RValue got = elements.Get(i);
            RValue_Assign(value.get(), &got);
            out_.Text(prefix);
            out_.Text(last ? p_.lastElement : p_.element);
            prefix.append(last ? "   " : p_.underElement);
            Write(*value.get(), prefix, depth + 1);
            prefix.resize(kept);
            if (!last) out_.Text("\n");
        }
    }

    const kvl::Frame& f_;
    Out& out_;
    const Pieces& p_;
    VariableNames names_;
    std::string text_;
};

kvl::Value Inner(const kvl::Frame& f, const kvl::Value& buffer, const kvl::Value& prefix, const kvl::Value& value,
                 const Pieces& pieces) {
    f.Call(b_buffer_tell, buffer);  // raises for an id that names no buffer
    return Guarded(f, [&] {
        WalkRoot root(value);
        Out out(BufferOf(buffer));
        std::string start = prefix.Text() ? prefix.Text() : "";
        Visualizer(f, out, pieces).Write(root.get(), start, 0);
        return kvl::Value();
    });
}

}  // namespace

}  // namespace plume

using namespace plume;

// function __PlumeVisualizeInner(buffer, prefix, value)
KVL_SCRIPT(kvl_Script___PlumeVisualizeInner) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    f.Line(1), Inner(f, args[0], args[1], args[2], kUnicode);
    return f.Return();
}

// function __PlumeVisualizeASCIIInner(buffer, prefix, value)
KVL_SCRIPT(kvl_Script___PlumeVisualizeASCIIInner) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    f.Line(1), Inner(f, args[0], args[1], args[2], kAscii);
    return f.Return();
}

// function PlumeVisualize(value, ascii = false) {
//     static _buffer = undefined;
//     if (ascii == undefined) ascii = false;
//     if (_buffer == undefined) _buffer = buffer_create(1024, buffer_grow, 1);
//     buffer_seek(_buffer, buffer_seek_start, 0);
//     if (ascii) __PlumeVisualizeASCIIInner(_buffer, " ", value);
//     else __PlumeVisualizeInner(_buffer, " ", value);
//     buffer_write(_buffer, buffer_u8, 0);
//     return buffer_peek(_buffer, 0, buffer_string);
// }
KVL_SCRIPT(kvl_Script_PlumeVisualize) {
    constexpr int kGrow = 1, kSeekStart = 0, kU8 = 1, kString = 11;
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    ZZObjectBase* statics =
        f.EnterStatics<r_PlumeVisualize>([](ZZObjectBase* s) { kvl::Field(s, v__buffer) = kvl::Undefined(); });
    kvl::Value ascii = args[1];
    if (f.Line(3), ascii.IsUndefined()) ascii = false;
    if (f.Line(4), kvl::Value(kvl::Field(statics, v__buffer)).IsUndefined())
        kvl::Field(statics, v__buffer) = f.Call(b_buffer_create, 1024, kGrow, 1);
    kvl::Value buffer = (f.Line(5), kvl::Field(statics, v__buffer));
    f.Call(b_buffer_seek, buffer, kSeekStart, 0);
    if (f.Line(6), ascii) f.Call(kvl_Script___PlumeVisualizeASCIIInner, buffer, " "_k, args[0]);
    else f.Line(7), f.Call(kvl_Script___PlumeVisualizeInner, buffer, " "_k, args[0]);
    f.Line(8), f.Call(b_buffer_write, buffer, kU8, 0);
    return f.Line(9), f.Return(f.Call(b_buffer_peek, buffer, 0, kString));
}

KVL_SCRIPT(kvl_GlobalScript_PlumeVisualize) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeVisualize);
    f.Line(2), PLUME_BIND(__PlumeVisualizeInner);
    f.Line(3), PLUME_BIND(__PlumeVisualizeASCIIInner);
    return f.Return();
}
