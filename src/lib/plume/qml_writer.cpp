// PlumeBufferWriteQML: a tree of structs as QML-like text (the reader is
// qml.cpp): each struct as the type name its constructor has in the caller's
// dictionary, then a brace block of "key: value" lines in sorted order, the
// array under "children" last as nested blocks; a tab a level. A string is
// quoted where the reader would take it for something else: a keyword, a
// number, a separator or bracket in it, or a blank or control at either end.
#include <map>
#include <string>

#include "lib/plume/binder.h"
#include "lib/plume/text_values.h"
#include "lib/plume/writer.h"

namespace plume {

namespace {

class QmlWriter {
public:
    QmlWriter(const kvl::Frame& f, Out& out, bool fallback, bool accurate)
        : f_(f), out_(out), fallback_(fallback), accurate_(accurate) {}

    // The inverse of the caller's dictionary: constructor script names to
    // the names written (the later member wins).
    void Names(const RValue& constructors) {
        if (!IsStruct(constructors)) return;
        Members members(constructors, false, names_);
        for (uint32_t i = 0; i < members.size(); ++i) {
            const char* name;
            uint32_t length;
            const kvl::Value constructor(members.Get(i, &name, &length));
            const std::string written(name, length);
            const kvl::Value script = f_.Call(b_script_get_name, constructor);
            dict_[script.Text() ? script.Text() : ""] = written;
        }
    }

    // A dictionary already inverted (nameDict): its members as they are.
    void Inverted(const RValue& names) {
        if (!IsStruct(names)) return;
        Members members(names, false, names_);
        for (uint32_t i = 0; i < members.size(); ++i) {
            const char* name;
            uint32_t length;
            const RValue written = members.Get(i, &name, &length);
            if (written.kind == KIND_STRING) dict_[std::string(name, length)] = RValue_StringText(&written);
        }
    }

    // `indent`: the tabs of the value's own line.
    void Write(const RValue& v, int32_t indent, int32_t depth) {
        const uint32_t kind = v.kind;
        text_.clear();
        if (kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64) {
            AppendNumber(&text_, v, accurate_);
        } else if (kind == KIND_STRING) {
            return String(RValue_StringText(&v));
        } else if (kind == KIND_ARRAY) {
            CheckDepth(depth);
            return Array(v, indent, depth);
        } else if (IsMethod(v)) {
            AppendValueText(&text_, v);
        } else if (IsStruct(v)) {
            CheckDepth(depth);
            return Struct(v, indent, depth);
        } else if (kind == KIND_UNDEFINED) {
            text_ = "null";
        } else if (kind == KIND_BOOL) {
            text_ = RValue_ToBool(&v) ? "true" : "false";
        } else {
            // A pointer, a reference as its number, anything else as string gives it.
            AppendOtherText(&text_, v);
        }
        out_.Text(text_);
    }

private:
    void String(std::string_view text) {
        std::string escaped;
        AppendEscaped(&escaped, text, false);
        double x;
        const bool quoted = escaped.empty() || escaped == "true" || escaped == "false" || escaped == "null" ||
                            escaped.find_first_of(":;{}[]") != std::string::npos ||
                            uint8_t(escaped.front()) <= 32 || uint8_t(escaped.back()) <= 32 ||
                            text::ParseReal(escaped, &x);
        if (quoted) out_.U8('"');
        out_.Text(escaped);
        if (quoted) out_.U8('"');
    }

    void Tabs(int32_t n) {
        for (int32_t i = 0; i < n; ++i) out_.U8('\t');
    }

    void Array(const RValue& v, int32_t indent, int32_t depth) {
        Elements elements(v);
        if (elements.size() == 0) return out_.U16(0x5D5B);  // []
        out_.U16(0x0A5B);  // [\n
        for (uint32_t i = 0; i < elements.size(); ++i) {
            Tabs(indent + 1);
            Write(elements.Get(i), indent + 1, depth + 1);
            out_.U8('\n');
        }
        Tabs(indent);
        out_.U8(']');
    }

    void Struct(const RValue& v, int32_t indent, int32_t depth) {
        const kvl::Value constructor = f_.Call(b_instanceof, kvl::Value(v));
        const std::string constructorName = constructor.Text() ? constructor.Text() : "";
        const auto found = dict_.find(constructorName);
        if (found == dict_.end() && !(fallback_ && constructor.Text())) {
            const kvl::Value shown = f_.Call(b_string, constructor);
            throw Failure{"Plume:\nFound struct with unrecognised instanceof \"" +
                          std::string(shown.Text() ? shown.Text() : "") + "\"\n "};
        }
        out_.Text(found != dict_.end() ? found->second : constructorName);
        out_.U8(' ');
        Members members(v, true, names_);
        if (members.size() == 0) return out_.U16(0x7D7B);  // {}
        out_.U16(0x0A7B);  // {\n
        bool wroteMember = false;
        int32_t children = -1;
        for (uint32_t i = 0; i < members.size(); ++i) {
            const char* name;
            uint32_t length;
            const RValue value = members.Get(i, &name, &length);
            const std::string_view key(name, length);
            if (key == "children" && value.kind == KIND_ARRAY) {
                children = int32_t(i);
                continue;
            }
            wroteMember = true;
            Tabs(indent + 1);
            String(key);
            out_.U16(0x203A);  // ": "
            Write(value, indent + 1, depth + 1);
            out_.U8('\n');
        }
        if (children >= 0) {
            const char* name;
            const RValue list = members.Get(uint32_t(children), &name);
            Elements elements(list);
            for (uint32_t i = 0; i < elements.size(); ++i) {
                const RValue child = elements.Get(i);
                if (i > 0 || wroteMember) {
                    // The separator line holds the inner level's tabs.
                    Tabs(indent + 1);
                    out_.U8('\n');
                }
                Tabs(indent + 1);
                Write(child, indent + 1, depth + 1);
                out_.U8('\n');
            }
        }
        Tabs(indent);
        out_.U8('}');
    }

    const kvl::Frame& f_;
    Out& out_;
    bool fallback_, accurate_;
    std::map<std::string, std::string> dict_;
    std::string text_;
    VariableNames names_;
};

int32_t TabCount(const kvl::Value& indent) { return int32_t(std::string_view(indent.Text() ? indent.Text() : "").size()); }

}  // namespace

}  // namespace plume

using namespace plume;

// function __PlumeToQMLBufferValue(buffer, value, nameDict, useInstanceofFallback, accurateFloats, indent):
// nameDict maps constructor script names to the names written.
KVL_SCRIPT(kvl_Script___PlumeToQMLBufferValue) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 6);
    kvl::Value buffer = args[0], names = args[2], fallback = args[3], accurate = args[4], indent = args[5];
    f.Line(1), f.Call(b_buffer_tell, buffer);  // raises for an id that names no buffer
    Guarded(f, [&] {
        WalkRoot root(args[1]), dict(names);
        Out out(BufferOf(buffer));
        QmlWriter writer(f, out, fallback.AsBool(), accurate.AsBool());
        writer.Inverted(dict.get());
        writer.Write(root.get(), TabCount(indent), 0);
        return kvl::Value();
    });
    return f.Line(2), f.Return(buffer);
}

// function PlumeBufferWriteQML(buffer, value, constructorDict, useInstanceofFallback = false,
//                              accurateFloats = false): the buffer.
KVL_SCRIPT(kvl_Script_PlumeBufferWriteQML) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    kvl::Value buffer = args[0], fallback = args[3], accurate = args[4];
    if (f.Line(1), fallback.IsUndefined()) fallback = false;
    if (accurate.IsUndefined()) accurate = false;
    f.Line(2), f.Call(b_buffer_tell, buffer);
    Guarded(f, [&] {
        WalkRoot root(args[1]), constructors(args[2]);
        Out out(BufferOf(buffer));
        QmlWriter writer(f, out, fallback.AsBool(), accurate.AsBool());
        writer.Names(constructors.get());
        writer.Write(root.get(), 0, 0);
        return kvl::Value();
    });
    return f.Line(3), f.Return(buffer);
}

KVL_SCRIPT(kvl_GlobalScript_PlumeBufferWriteQML) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeBufferWriteQML);
    f.Line(2), PLUME_BIND(__PlumeToQMLBufferValue);
    return f.Return();
}
