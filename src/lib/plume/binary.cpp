// PlumeBufferReadBinary: the library's binary value format, a type byte and
// its payload per value, structs and arrays holding further values. Counts
// are checked against the bytes left before anything is made, and nesting is
// limited, whatever the record claims.
#include <string>

#include "lib/plume/binary.h"
#include "lib/plume/binder.h"
#include "lib/plume/native.h"

namespace plume {

// One value at the cursor into out (fresh); the cursor ends behind it.
void ReadBinaryValue(Cursor& c, int32_t depth, RValue* out) {
    const uint8_t type = c.U8();
    switch (type) {
        case kStruct: {
            if (depth >= kMaxDepth) FailDepth(c.position() - 1);
            const int32_t n = RepeatCount(c.U64());
            c.Need(uint64_t(n), 2);  // a key's zero byte and a type byte at least
            NewStruct(out);
            Held key, value;
            for (int32_t i = 0; i < n; ++i) {
                key.Reset();
                c.Read(BUFFER_STRING, key.get());
                value.Reset();
                ReadBinaryValue(c, depth + 1, value.get());
                SetMember(out, key.get(), value.get());
            }
            return;
        }
        case kArray: {
            if (depth >= kMaxDepth) FailDepth(c.position() - 1);
            const int32_t n = RepeatCount(c.U64());
            c.Need(uint64_t(n), 1);
            NewArray(out);
            Held value;
            for (int32_t i = 0; i < n; ++i) {
                value.Reset();
                ReadBinaryValue(c, depth + 1, value.get());
                Append(out, value.get());
            }
            return;
        }
        case kString: c.Read(BUFFER_STRING, out); return;
        case kNumber: c.Read(BUFFER_F64, out); return;
        case kFalse: SetBool(out, false); return;
        case kTrue: SetBool(out, true); return;
        case kUndefined: return;
        case kInt32: c.Read(BUFFER_S32, out); return;
        case kInt64: SetInt64(out, static_cast<int64_t>(c.U64())); return;
        case kPointer: {
            const uint64_t bits = c.U64();
            RValue_Release(out);
            out->ptr = reinterpret_cast<void*>(static_cast<uintptr_t>(bits));
            out->flags = 0;
            out->kind = KIND_PTR;
            return;
        }
        case kReference: SetReal(out, static_cast<double>(static_cast<int64_t>(c.U64()))); return;
        default:
            throw Failure{"Plume:\nUnsupported datatype " + std::to_string(type) +
                              " (position = " + std::to_string(c.position() - 1) + ")\n ",
                          false};
    }
}

}  // namespace plume

using namespace plume;

// function PlumeBufferReadBinary(buffer, offset) {
//     var old = buffer_tell(buffer);
//     buffer_seek(buffer, buffer_seek_start, offset);
//     var value = __PlumeFromBinaryValue(buffer);
//     buffer_seek(buffer, buffer_seek_start, old);
//     return value;
// }
KVL_SCRIPT(kvl_Script_PlumeBufferReadBinary) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    constexpr int kSeekStart = 0;
    kvl::Value old = (f.Line(2), f.Call(b_buffer_tell, args[0]));
    f.Line(3), f.Call(b_buffer_seek, args[0], kSeekStart, args[1]);
    return f.Line(4), f.Return(Guarded(f, [&] {
        IBuffer* b = BufferOf(args[0]);
        PositionGuard restore(b, static_cast<uint32_t>(old.AsInt()), true);
        Cursor c(b);
        Held value;
        ReadBinaryValue(c, 0, value.get());
        return value.Value();
    }));
}

// function __PlumeFromBinaryValue(buffer): one value at the position.
KVL_SCRIPT(kvl_Script___PlumeFromBinaryValue) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(1), f.Call(b_buffer_get_size, args[0]);  // raises for an id that names no buffer
    return f.Line(2), f.Return(Guarded(f, [&] {
        Cursor c(BufferOf(args[0]));
        Held value;
        ReadBinaryValue(c, 0, value.get());
        return value.Value();
    }));
}

KVL_SCRIPT(kvl_GlobalScript_PlumeBufferReadBinary) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeBufferReadBinary);
    f.Line(2), PLUME_BIND(__PlumeFromBinaryValue);
    return f.Return();
}
