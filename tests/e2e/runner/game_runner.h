// What the runners of the game's script tests share (the runner's own entry
// linked with the game's compiled code and a test program after it): the
// lines they print ("> " first, which the tests compare), values shown as
// the tables spell them, and the game's scripts called through the global
// methods their binders made, as the game's objects call them.
#pragma once
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "game/refs.h"
#include "kvl/kvl.h"
#include "runner/core/reftype.h"
#include "support/link_table_builder.h"

inline CodeLinkBuiltinRef tb_typeof = {"typeof", 0};
inline CodeLinkBuiltinRef tb_json_stringify = {"json_stringify", 0};
inline CodeLinkBuiltinRef tb_is_struct = {"is_struct", 0};
inline CodeLinkBuiltinRef tb_variable_struct_get_names = {"variable_struct_get_names", 0};
inline CodeLinkBuiltinRef tb_struct_get = {"variable_struct_get", 0};
inline CodeLinkVarRef tv_message = {"message", -1};

// The links the helpers below use, after the program's in the test's table.
inline void AddGameRunnerLinks(CLinkTableBuilder& b) {
    b.Variable(&tv_message);
    b.Builtin(&tb_typeof).Builtin(&tb_json_stringify).Builtin(&tb_is_struct).Builtin(&tb_variable_struct_get_names);
    b.Builtin(&tb_struct_get);
}

inline void Print(const kvl::Frame& f, const std::string& text) {
    f.Call(b_show_debug_message, kvl::String(("> " + text).c_str()));
}
inline std::string Str(const kvl::Frame& f, const kvl::Value& v) {
    kvl::Value s = f.Call(b_string, v);
    return s.Text();
}
// A value as the tables spell it: texts quoted (a line feed as <LF>, a
// carriage return as <CR>), numbers bare, anything else by its kind.
inline std::string Show(const kvl::Frame& f, const kvl::Value& v) {
    switch (v.Kind()) {
        case KIND_STRING: {
            std::string out = "\"";
            for (const char* p = v.Text(); *p; ++p)
                out += *p == '\n' ? "<LF>" : *p == '\r' ? "<CR>" : std::string(1, *p);
            return out + "\"";
        }
        case KIND_REAL:
        case KIND_INT32:
        case KIND_INT64: return Str(f, v);
        case KIND_UNDEFINED: return "undefined";
        default: {
            kvl::Value kind = f.Call(tb_typeof, v);
            return kind.Text();
        }
    }
}
inline std::string Json(const kvl::Frame& f, const kvl::Value& v) {
    kvl::Value text = f.Call(tb_json_stringify, v);
    return text.Text();
}

// The same with every struct's members in the order of their names (the
// engine's writer orders them by the program's variable table, which any new
// name moves).
inline std::string StableJson(const kvl::Frame& f, const kvl::Value& v) {
    if (v.Kind() == KIND_ARRAY) {
        std::string out = "[";
        for (int32_t i = 0; i < kvl::Length(v).AsInt(); ++i) {
            if (i) out += ',';
            out += StableJson(f, kvl::At(v, i));
        }
        return out + "]";
    }
    if (v.Kind() != KIND_OBJECT || !f.Call(tb_is_struct, v).AsBool()) return Json(f, v);
    kvl::Value names = f.Call(tb_variable_struct_get_names, v);
    std::vector<std::string> sorted;
    for (int32_t i = 0; i < kvl::Length(names).AsInt(); ++i) sorted.push_back(kvl::At(names, i).Text());
    std::sort(sorted.begin(), sorted.end());
    std::string out = "{";
    for (const std::string& name : sorted) {
        if (out.size() > 1) out += ',';
        out.append(1, '"').append(name).append("\":");
        out += StableJson(f, f.Call(tb_struct_get, v, kvl::String(name.c_str())));
    }
    return out + "}";
}

template <class... A>
kvl::Value Lib(const kvl::Frame& f, CodeLinkVarRef& script, A&&... args) {
    kvl::Value method = kvl::Global(script);
    return f.CallMethod(method, std::forward<A>(args)...);
}
// The script's result shown, or the message of the error it raised.
template <class... A>
std::string Attempt(const kvl::Frame& f, const std::function<std::string(const kvl::Value&)>& show,
                    CodeLinkVarRef& script, A&&... args) {
    try {
        kvl::TryBlock block;
        kvl::Value r = Lib(f, script, std::forward<A>(args)...);
        return show(r);
    } catch (const kvl::Exception& e) {
        kvl::Value error(e.value);
        kvl::Value message = f.Of(error, tv_message);
        return std::string("error: ") + message.Text();
    }
}

inline std::string Yes(bool b) { return b ? "yes" : "no"; }
inline bool Exists(const kvl::Frame& f, const kvl::Value& what) { return f.Call(b_instance_exists, what).AsBool(); }
inline int32_t Count(const kvl::Frame& f, const kvl::Value& object) {
    return f.Call(b_instance_number, object).AsInt();
}
inline kvl::Value Member(const kvl::Frame& f, const kvl::Value& s, const char* name) {
    return f.Call(tb_struct_get, s, kvl::String(name));
}

inline kvl::Value AssetRef(int32_t type, int32_t index) {
    RValue ref;
    RValue_InitRef(&ref, type, index);
    return kvl::Value(ref);
}
inline kvl::Value RoomRef(int32_t index) { return AssetRef(REFTYPE_ROOM, index); }
