// PlumeBufferWriteBinary: a value tree in the library's binary value format
// (the reader is binary.cpp): a type byte per value and its payload, struct
// members as a count and name-value pairs, array elements as a count and
// values. The first call probes struct_foreach once and keeps the answer for
// the run; either inner writer writes every value the same way. A value of a
// kind the format has no type for raises, naming the kind, rather than
// leaving the stream a value short.
#include "lib/plume/binary.h"
#include "lib/plume/binder.h"
#include "lib/plume/writer.h"

namespace plume {

namespace {

class BinaryWriter {
public:
    BinaryWriter(Out& out, bool sorted) : out_(out), sorted_(sorted) {}

    // On the whole kind word, as the `is_` tests read it. Containers are
    // written out of line, so that a scalar costs no more than its bytes.
    void Write(const RValue& v, int32_t depth) {
        switch (v.kind) {
            case KIND_OBJECT: return Object(v, depth);
            case KIND_ARRAY: return Array(v, depth);
            case KIND_STRING: return out_.U8ThenString(kString, RValue_StringText(&v));
            case KIND_REAL: return out_.U8Then<8>(kNumber, v.real);
            case KIND_BOOL: return out_.U8(v.real > 0.5 ? kTrue : kFalse);  // RValue_ToBool of a bool
            case KIND_UNDEFINED: return out_.U8(kUndefined);
            case KIND_INT32: return out_.U8Then<4>(kInt32, v.i32);
            case KIND_INT64: return out_.U8Then<8>(kInt64, v.i64);
            case KIND_PTR: return out_.U8Then<8>(kPointer, RValue_ToInt64(&v));
            default:
                if (RValue_GetKind(&v) != KIND_REF) Unsupported(v);
                // The resource's number; the reference type is not kept.
                const RValue number = RealOf(v);
                return out_.U8Then<8>(kReference, RValue_ToInt64(&number));
        }
    }

private:
    [[noreturn]] static void Unsupported(const RValue& v) {
        throw Failure{"Plume:\nDatatype \"" + std::string(RValue_KindName(&v)) + "\" not supported\n "};
    }

    [[gnu::noinline]] void Object(const RValue& v, int32_t depth) {
        if (IsMethod(v)) {
            text_.clear();
            AppendValueText(&text_, v);
            return out_.U8ThenString(kString, text_);
        }
        if (!IsStruct(v)) Unsupported(v);
        CheckDepth(depth);
        Members members(v, sorted_, names_);
        out_.U8Then<8>(kStruct, uint64_t(members.size()));
        for (uint32_t i = 0; i < members.size(); ++i) {
            const char* name;
            uint32_t length;
            const RValue value = members.Get(i, &name, &length);
            out_.String({name, length});
            Write(value, depth + 1);
        }
    }

    [[gnu::noinline]] void Array(const RValue& v, int32_t depth) {
        CheckDepth(depth);
        Elements elements(v);
        out_.U8Then<8>(kArray, uint64_t(elements.size()));
        for (uint32_t i = 0; i < elements.size(); ++i) Write(elements.Get(i), depth + 1);
    }

    Out& out_;
    bool sorted_;
    std::string text_;
    VariableNames names_;
};

// The inner writers: the script function's buffer and value, the options
// already taken. Both read struct members natively, in the order
// struct_foreach and variable_struct_get_names both give, and write only to
// the buffer they are handed.
kvl::Value WriteBinaryValue(const kvl::Frame& f, const kvl::Value& buffer, const kvl::Value& value, bool sorted) {
    f.Call(b_buffer_tell, buffer);  // raises for an id that names no buffer
    Guarded(f, [&] {
        WalkRoot root(value);
        Out out(BufferOf(buffer));
        BinaryWriter(out, sorted).Write(root.get(), 0);
        return kvl::Value();
    });
    return buffer;
}

}  // namespace

}  // namespace plume

using namespace plume;

namespace {

// function() {}: what the probe hands struct_foreach.
KVL_SCRIPT(kvl_Script_PlumeBinaryProbe) {
    kvl::Frame f(self, other, result);
    return f.Return();
}

// The shared iterator's function(name, value): writes one member to the
// buffer its struct names.
KVL_SCRIPT(kvl_Script_PlumeBinaryIterator) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value name = args[0];
    if (f.Line(2), name.Kind() != KIND_STRING) {
        f.Call(b_show_error, "Plume:\nKeys must be strings\n "_k, true);
        return f.Return();
    }
    kvl::Value buffer = (f.Line(3), f.Self(v___buffer));
    constexpr int kString = 11;
    f.Call(b_buffer_write, buffer, kString, name);
    kvl::Value sorted = (f.Line(4), f.Self(v___alphabetizeStructs));
    WriteBinaryValue(f, buffer, args[1], sorted.AsBool());
    return f.Return();
}

}  // namespace

// function PlumeBufferWriteBinary(buffer, value, alphabetizeStructs = false) {
//     static _useLegacy = undefined;
//     if (alphabetizeStructs == undefined) alphabetizeStructs = false;
//     if (_useLegacy == undefined) {
//         try { struct_foreach({}, function() {}); _useLegacy = false; }
//         catch (_error) { _useLegacy = true; }
//     }
//     if (_useLegacy) return __PlumeBufferWriteBinaryLegacy(buffer, value, alphabetizeStructs);
//     var _self = method_get_self(__PlumeBufferWriteBinaryStructIteratorMethod());
//     _self.__buffer = buffer;
//     _self.__alphabetizeStructs = alphabetizeStructs;
//     return __PlumeBufferWriteBinary(buffer, value, alphabetizeStructs);
// }
KVL_SCRIPT(kvl_Script_PlumeBufferWriteBinary) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    ZZObjectBase* statics = f.EnterStatics<r_PlumeBufferWriteBinary>(
        [](ZZObjectBase* s) { kvl::Field(s, v__useLegacy) = kvl::Undefined(); });
    kvl::Value sorted = args[2];
    if (f.Line(3), sorted.IsUndefined()) sorted = false;
    if (f.Line(4), kvl::Value(kvl::Field(statics, v__useLegacy)).IsUndefined()) {
        try {
            kvl::TryBlock block;
            kvl::Value probe = (f.Line(5), kvl::NewStruct());
            f.Call(b_struct_foreach, probe, kvl::Method(kvl_Script_PlumeBinaryProbe));
            kvl::Field(statics, v__useLegacy) = false;
        } catch (const kvl::Exception&) {
            f.Line(6), kvl::Field(statics, v__useLegacy) = true;
        }
    }
    kvl::Value useLegacy = (f.Line(8), kvl::Field(statics, v__useLegacy));
    if (useLegacy)
        return f.Return(f.Call(kvl_Script___PlumeBufferWriteBinaryLegacy, args[0], args[1], sorted));
    kvl::Value iterator = (f.Line(9), f.Call(kvl_Script___PlumeBufferWriteBinaryStructIteratorMethod));
    kvl::Value bound = f.Call(b_method_get_self, iterator);
    f.Line(10), kvl::Field(bound.AsObject(), v___buffer) = args[0];
    f.Line(11), kvl::Field(bound.AsObject(), v___alphabetizeStructs) = sorted;
    return f.Line(12), f.Return(f.Call(kvl_Script___PlumeBufferWriteBinary, args[0], args[1], sorted));
}

// function __PlumeBufferWriteBinary(buffer, value, alphabetizeStructs): the
// struct_foreach writer, which writes to its own buffer argument.
KVL_SCRIPT(kvl_Script___PlumeBufferWriteBinary) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value sorted = args[2];
    return f.Line(1), f.Return(WriteBinaryValue(f, args[0], args[1], sorted.AsBool()));
}

// function __PlumeBufferWriteBinaryLegacy(buffer, value, alphabetizeStructs):
// the writer that does without struct_foreach.
KVL_SCRIPT(kvl_Script___PlumeBufferWriteBinaryLegacy) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value sorted = args[2];
    return f.Line(1), f.Return(WriteBinaryValue(f, args[0], args[1], sorted.AsBool()));
}

// function __PlumeBufferWriteBinaryStructIteratorMethod() {
//     static _method = method({ __buffer: undefined, __alphabetizeStructs: false },
//                             function(_name, _value) { ... });
//     return _method;
// }
KVL_SCRIPT(kvl_Script___PlumeBufferWriteBinaryStructIteratorMethod) {
    kvl::Frame f(self, other, result);
    ZZObjectBase* statics = f.EnterStatics<r___PlumeBufferWriteBinaryStructIteratorMethod>(
        [](ZZObjectBase* s) { kvl::Field(s, v__method) = kvl::Undefined(); });
    if (f.Line(2), kvl::Value(kvl::Field(statics, v__method)).IsUndefined()) {
        kvl::Value state = f.Struct(v___buffer, kvl::Undefined(), v___alphabetizeStructs, false);
        kvl::Field(statics, v__method) = kvl::Method(kvl_Script_PlumeBinaryIterator, state.AsObject());
    }
    return f.Line(3), f.Return(kvl::Field(statics, v__method));
}

KVL_SCRIPT(kvl_GlobalScript_PlumeBufferWriteBinary) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeBufferWriteBinary);
    f.Line(2), PLUME_BIND(__PlumeBufferWriteBinaryStructIteratorMethod);
    f.Line(3), PLUME_BIND(__PlumeBufferWriteBinary);
    f.Line(4), PLUME_BIND(__PlumeBufferWriteBinaryLegacy);
    return f.Return();
}
