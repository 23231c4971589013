// PlumeStringify: a value tree as one line of text for logs: structs as
// "{ name : value, ... }", arrays as "[ a,b ]", strings in double quotes as
// they are, everything else as `string` gives it. A struct or array met a
// second time (shared, or a cycle) is written as the path it was first met
// under ("<origin>.list[2]"), kept in a ds_map for the call; the walk's
// nesting limit still holds for trees nested deeper than it without cycles.
#include <string>

#include "lib/plume/binder.h"
#include "lib/plume/writer.h"

namespace plume {

namespace {

class Stringifier {
public:
    Stringifier(const kvl::Frame& f, const kvl::Value& paths, Out& out) : f_(f), paths_(paths), out_(out) {}

    void Write(const RValue& v, const std::string& path, int32_t depth) {
        const bool isStruct = IsStruct(v);
        if (isStruct || IsKind(v, KIND_ARRAY)) {
            const kvl::Value key(v);
            kvl::Value seen = f_.Call(b_ds_map_find_value, paths_, key);
            if (seen.Text()) {
                out_.Text(seen.Text());
                return;
            }
            CheckDepth(depth);
            f_.Call(b_ds_map_set, paths_, key, kvl::String(path.c_str()));
            if (isStruct) WriteStruct(v, path, depth);
            else WriteArray(v, path, depth);
        } else if (IsKind(v, KIND_STRING)) {
            out_.U8('"');
            out_.Text(RValue_StringText(&v));
            out_.U8('"');
        } else {
            text_.clear();
            AppendValueText(&text_, v);
            out_.Text(text_);
        }
    }

private:
    void WriteStruct(const RValue& v, const std::string& path, int32_t depth) {
        out_.U16(0x207B);  // "{ "
        Members members(v, false, names_);
        for (uint32_t i = 0; i < members.size(); ++i) {
            const char* name;
            const RValue value = members.Get(i, &name);
            out_.Text(name);
            out_.U8(' ');
            out_.U8(':');
            out_.U8(' ');
            Write(value, path + "." + name, depth + 1);
            if (i + 1 < members.size()) out_.U16(0x202C);  // ", "
        }
        out_.U16(0x7D20);  // " }"
    }

    void WriteArray(const RValue& v, const std::string& path, int32_t depth) {
        out_.U16(0x205B);  // "[ "
        Elements elements(v);
        for (uint32_t i = 0; i < elements.size(); ++i) {
            Write(elements.Get(i), path + "[" + std::to_string(i) + "]", depth + 1);
            if (i + 1 < elements.size()) out_.U8(',');
        }
        out_.U16(0x5D20);  // " ]"
    }

    const kvl::Frame& f_;
    const kvl::Value& paths_;
    Out& out_;
    std::string text_;
    VariableNames names_;
};

}  // namespace

}  // namespace plume

using namespace plume;

// function __PlumeStringifyValue(value, path, pathMap, buffer): the text of
// one value at the buffer's position.
KVL_SCRIPT(kvl_Script___PlumeStringifyValue) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    kvl::Value value = args[0], path = args[1], paths = args[2], buffer = args[3];
    f.Line(1), f.Call(b_buffer_tell, buffer);
    kvl::Value pathText = f.Call(b_string, path);
    Guarded(f, [&] {
        WalkRoot root(value);
        Out out(BufferOf(buffer));
        Stringifier(f, paths, out).Write(root.get(), pathText.Text(), 0);
        return kvl::Value();
    });
    return f.Return();
}

// function PlumeStringify(value) {
//     var pathMap = ds_map_create();
//     var buffer = buffer_create(1024, buffer_grow, 1);
//     buffer_seek(buffer, buffer_seek_start, 0);
//     __PlumeStringifyValue(value, "<origin>", pathMap, buffer);
//     buffer_write(buffer, buffer_u8, 0);
//     buffer_seek(buffer, buffer_seek_start, 0);
//     var text = buffer_read(buffer, buffer_string);
//     ds_map_destroy(pathMap);
//     buffer_delete(buffer);
//     return text;
// }
// The map and the buffer go when the walk raises, too.
KVL_SCRIPT(kvl_Script_PlumeStringify) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    constexpr int32_t kGrow = 1, kU8 = 1, kString = 11, kSeekStart = 0;
    kvl::Value paths = (f.Line(2), f.Call(b_ds_map_create));
    kvl::Value buffer = (f.Line(3), f.Call(b_buffer_create, 1024, kGrow, 1));
    kvl::Value text;
    try {
        kvl::TryBlock block;
        f.Line(4), f.Call(b_buffer_seek, buffer, kSeekStart, 0);
        f.Line(5), f.Call(kvl_Script___PlumeStringifyValue, args[0], "<origin>"_k, paths, buffer);
        f.Line(6), f.Call(b_buffer_write, buffer, kU8, 0);
        f.Line(7), f.Call(b_buffer_seek, buffer, kSeekStart, 0);
        text = (f.Line(8), f.Call(b_buffer_read, buffer, kString));
    } catch (const kvl::Exception& e) {
        kvl::Value error = e.value;
        f.Call(b_ds_map_destroy, paths);
        f.Call(b_buffer_delete, buffer);
        kvl::Throw(error);
    }
    f.Line(9), f.Call(b_ds_map_destroy, paths);
    f.Line(10), f.Call(b_buffer_delete, buffer);
    return f.Line(11), f.Return(text);
}

KVL_SCRIPT(kvl_GlobalScript_PlumeStringify) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeStringify);
    f.Line(2), PLUME_BIND(__PlumeStringifyValue);
    return f.Return();
}
