// PlumeBufferReadMessagePack: one MessagePack value into plain values. Maps
// become structs (keys by their text), bin and ext payloads marker structs;
// integers take the kinds their widths give. Lengths and counts are checked
// against the bytes left before anything is made, and nesting is limited.
#include <cstring>
#include <string>

#include "lib/plume/binder.h"
#include "lib/plume/msgpack.h"
#include "lib/plume/native.h"
#include "runner/code/compiled_runtime.h"
#include "runner/io/buffer_table.h"

namespace plume {

namespace {

// A number stored most significant byte first: n bytes, one buffer_u8 read
// each, as the stream holds them.
uint64_t BigEndian(Cursor& c, uint32_t n) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = (v << 8) | c.U8();
    return v;
}

void ReadString(Cursor& c, uint64_t n, RValue* out) {
    if (n == 0) {
        NewString(out, "", 0);
        return;
    }
    IBuffer* b = c.buffer();
    if (b->type == BUFFER_WRAP || b->alignment != 1 || uint64_t(b->position) + n >= b->size) {
        // A payload that reaches the buffer's end: the text up to a zero
        // byte or the end, as buffer_read reads buffer_text.
        c.Read(BUFFER_TEXT, out);
        return;
    }
    // The declared length, whatever zero byte it holds: the text stops at
    // one, the position does not.
    NewString(out, reinterpret_cast<const char*>(b->data + b->position), size_t(n));
    b->position += uint32_t(n);
}

// The payload bytes of a bin or ext value as an array of 32-bit integers.
void ReadPayload(Cursor& c, uint64_t n, RValue* out) {
    NewArray(out);
    Held byte;
    for (uint64_t i = 0; i < n; ++i) {
        SetInt32(byte.get(), c.U8());
        Append(out, byte.get());
    }
}

}  // namespace

void ReadMessagePackStruct(Cursor& c, int32_t depth, uint64_t n, RValue* out) {
    if (depth >= kMaxDepth) FailDepth(c.position());
    c.Need(n, 2);
    NewStruct(out);
    Held key, value;
    for (uint64_t i = 0; i < n; ++i) {
        key.Reset();
        ReadMessagePackValue(c, depth + 1, key.get());
        value.Reset();
        ReadMessagePackValue(c, depth + 1, value.get());
        SetMember(out, key.get(), value.get());
    }
}

void ReadMessagePackArray(Cursor& c, int32_t depth, uint64_t n, RValue* out) {
    if (depth >= kMaxDepth) FailDepth(c.position());
    c.Need(n, 1);
    NewArray(out);
    Held value;
    for (uint64_t i = 0; i < n; ++i) {
        value.Reset();
        ReadMessagePackValue(c, depth + 1, value.get());
        Append(out, value.get());
    }
}

void ReadMessagePackString(Cursor& c, uint64_t n, RValue* out) { ReadString(c, n, out); }

void ReadMessagePackBin(Cursor& c, uint64_t n, RValue* out) {
    c.Need(n, 1);
    Held data, tag;
    ReadPayload(c, n, data.get());
    NewStruct(out);
    NewString(tag.get(), "bin", 3);
    SetNamed(out, "messagepackDatatype", tag.get());
    SetNamed(out, "data", data.get());
}

void ReadMessagePackExt(Cursor& c, uint64_t n, RValue* out) {
    c.Need(n + 1, 1);
    Held type, data, tag;
    c.Read(BUFFER_S8, type.get());
    ReadPayload(c, n, data.get());
    NewStruct(out);
    NewString(tag.get(), "ext", 3);
    SetNamed(out, "messagepackDatatype", tag.get());
    SetNamed(out, "type", type.get());
    SetNamed(out, "data", data.get());
}

void ReadMessagePackValue(Cursor& c, int32_t depth, RValue* out) {
    const uint8_t t = c.U8();
    if (t <= 0x7F) return SetInt64(out, t);
    if (t <= 0x8F) return ReadMessagePackStruct(c, depth, t & 0x0F, out);
    if (t <= 0x9F) return ReadMessagePackArray(c, depth, t & 0x0F, out);
    if (t <= 0xBF) return ReadString(c, t & 0x1F, out);
    if (t >= 0xE0) return SetInt64(out, int64_t(t & 0x1F) - 32);
    switch (t) {
        case 0xC0: return;
        case 0xC1:
            Warn("PlumeBufferReadMessagePack", "Datatype 0xC1 found, but this value should never be used");
            return;
        case 0xC2: return SetBool(out, false);
        case 0xC3: return SetBool(out, true);
        case 0xC4: return ReadMessagePackBin(c, c.U8(), out);
        case 0xC5: return ReadMessagePackBin(c, BigEndian(c, 2), out);
        case 0xC6: return ReadMessagePackBin(c, BigEndian(c, 4), out);
        case 0xC7: return ReadMessagePackExt(c, c.U8(), out);
        case 0xC8: return ReadMessagePackExt(c, BigEndian(c, 2), out);
        case 0xC9: return ReadMessagePackExt(c, BigEndian(c, 4), out);
        case 0xCA: {
            const uint32_t bits = uint32_t(BigEndian(c, 4));
            float v;
            std::memcpy(&v, &bits, 4);
            return SetReal(out, v);
        }
        case 0xCB: {
            const uint64_t bits = BigEndian(c, 8);
            double v;
            std::memcpy(&v, &bits, 8);
            return SetReal(out, v);
        }
        case 0xCC: return SetInt32(out, c.U8());
        case 0xCD: return SetInt32(out, int32_t(BigEndian(c, 2)));
        case 0xCE: return SetInt64(out, int64_t(BigEndian(c, 4)));
        case 0xCF: return SetInt64(out, int64_t(BigEndian(c, 8)));
        case 0xD0: return SetInt32(out, int8_t(c.U8()));
        case 0xD1: return SetInt32(out, int16_t(BigEndian(c, 2)));
        case 0xD2: return SetInt32(out, int32_t(uint32_t(BigEndian(c, 4))));
        case 0xD3: return SetInt64(out, int64_t(BigEndian(c, 8)));
        case 0xD4: return ReadMessagePackExt(c, 1, out);
        case 0xD5: return ReadMessagePackExt(c, 2, out);
        case 0xD6: return ReadMessagePackExt(c, 4, out);
        case 0xD7: return ReadMessagePackExt(c, 8, out);
        case 0xD8: return ReadMessagePackExt(c, 16, out);
        case 0xD9: return ReadString(c, c.U8(), out);
        case 0xDA: return ReadString(c, BigEndian(c, 2), out);
        case 0xDB: return ReadString(c, BigEndian(c, 4), out);
        case 0xDC: return ReadMessagePackArray(c, depth, BigEndian(c, 2), out);
        case 0xDD: return ReadMessagePackArray(c, depth, BigEndian(c, 4), out);
        case 0xDE: return ReadMessagePackStruct(c, depth, BigEndian(c, 2), out);
        default: return ReadMessagePackStruct(c, depth, BigEndian(c, 4), out);  // 0xDF
    }
}

}  // namespace plume

using namespace plume;

namespace {

// A reader of a payload at the position: one with a count or length n.
template <void (*Payload)(Cursor&, uint64_t, RValue*)>
kvl::Value PayloadAt(const kvl::Frame& f, kvl::Args& args) {
    return Guarded(f, [&] {
        Cursor c(BufferOf(args[0]));
        const double n = kvl::Value(args[1]).AsReal();
        Held v;
        Payload(c, n > 0 ? uint64_t(n) : 0, v.get());
        return v.Value();
    });
}
template <void (*Container)(Cursor&, int32_t, uint64_t, RValue*)>
void AtDepth0(Cursor& c, uint64_t n, RValue* out) {
    Container(c, 0, n, out);
}

}  // namespace

// function PlumeBufferReadMessagePack(buffer, offset)
KVL_SCRIPT(kvl_Script_PlumeBufferReadMessagePack) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    constexpr int kSeekStart = 0;
    kvl::Value old = (f.Line(1), f.Call(b_buffer_tell, args[0]));
    f.Line(2), f.Call(b_buffer_seek, args[0], kSeekStart, args[1]);
    return f.Line(3), f.Return(Guarded(f, [&] {
        IBuffer* b = BufferOf(args[0]);
        PositionGuard restore(b, static_cast<uint32_t>(old.AsInt()), true);
        Cursor c(b);
        Held v;
        ReadMessagePackValue(c, 0, v.get());
        return v.Value();
    }));
}

// function __PlumeFromMessagepackValue(buffer): one value at the position.
KVL_SCRIPT(kvl_Script___PlumeFromMessagepackValue) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(1), f.Call(b_buffer_get_size, args[0]);
    return f.Line(2), f.Return(Guarded(f, [&] {
        Cursor c(BufferOf(args[0]));
        Held v;
        ReadMessagePackValue(c, 0, v.get());
        return v.Value();
    }));
}

// function __PlumeFromMessagepackStruct(buffer, size), and the other payloads.
KVL_SCRIPT(kvl_Script___PlumeFromMessagepackStruct) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(1), f.Call(b_buffer_get_size, args[0]);
    return f.Line(2), f.Return(PayloadAt<AtDepth0<ReadMessagePackStruct>>(f, args));
}
KVL_SCRIPT(kvl_Script___PlumeFromMessagepackArray) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(1), f.Call(b_buffer_get_size, args[0]);
    return f.Line(2), f.Return(PayloadAt<AtDepth0<ReadMessagePackArray>>(f, args));
}
KVL_SCRIPT(kvl_Script___PlumeFromMessagepackString) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(1), f.Call(b_buffer_get_size, args[0]);
    return f.Line(2), f.Return(PayloadAt<ReadMessagePackString>(f, args));
}
KVL_SCRIPT(kvl_Script___PlumeFromMessagepackBin) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(1), f.Call(b_buffer_get_size, args[0]);
    return f.Line(2), f.Return(PayloadAt<ReadMessagePackBin>(f, args));
}
KVL_SCRIPT(kvl_Script___PlumeFromMessagepackExt) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(1), f.Call(b_buffer_get_size, args[0]);
    return f.Line(2), f.Return(PayloadAt<ReadMessagePackExt>(f, args));
}

int32_t plume::MessagePackFlipBuffer(const kvl::Frame& f, int which) {
    constexpr int kFixed = 0;
    // Each flip buffer lives for the run, made on its first use in a run.
    static int32_t flipBuffer[2] = {-1, -1};
    static uint32_t flipRun[2] = {0, 0};
    if (flipRun[which] != CompiledRuntime_RunId() || !Buffer_Get(flipBuffer[which])) {
        kvl::Value made = f.Call(b_buffer_create, 8, kFixed, 1);
        flipBuffer[which] = made.AsInt();
        flipRun[which] = CompiledRuntime_RunId();
    }
    return flipBuffer[which];
}

// function __PlumeFromMessagepackLittleEndian(buffer, datatype) {
//     static _flipBuffer = buffer_create(8, buffer_fixed, 1);
//     var size = buffer_sizeof(datatype);
//     if (size == 1) return buffer_read(buffer, datatype);
//     if (size == 2 || size == 4 || size == 8) {
//         for (var k = 0; k < size; k++) buffer_poke(_flipBuffer, size - 1 - k, buffer_u8, buffer_read(buffer,
//         buffer_u8)); return buffer_peek(_flipBuffer, 0, datatype);
//     }
// }
// The reader decodes its big-endian numbers natively with the same result;
// this function is the script-level one, with its flip buffer (a static of
// the script) kept for the run.
KVL_SCRIPT(kvl_Script___PlumeFromMessagepackLittleEndian) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    constexpr int kU8 = 1;
    const int32_t flip = (f.Line(2), MessagePackFlipBuffer(f, 0));
    kvl::Value size = (f.Line(3), f.Call(b_buffer_sizeof, args[1]));
    if (f.Line(4), size == 1) return f.Return(f.Call(b_buffer_read, args[0], args[1]));
    if (f.Line(5), size == 2 || size == 4 || size == 8) {
        const int32_t n = size.AsInt();
        for (int32_t k = 0; k < n; ++k) {
            kvl::Value byte = (f.Line(6), f.Call(b_buffer_read, args[0], kU8));
            f.Call(b_buffer_poke, flip, n - 1 - k, kU8, byte);
        }
        return f.Line(7), f.Return(f.Call(b_buffer_peek, flip, 0, args[1]));
    }
    return f.Return();
}

KVL_SCRIPT(kvl_GlobalScript_PlumeBufferReadMessagePack) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeBufferReadMessagePack);
    f.Line(2), PLUME_BIND(__PlumeFromMessagepackValue);
    f.Line(3), PLUME_BIND(__PlumeFromMessagepackStruct);
    f.Line(4), PLUME_BIND(__PlumeFromMessagepackArray);
    f.Line(5), PLUME_BIND(__PlumeFromMessagepackString);
    f.Line(6), PLUME_BIND(__PlumeFromMessagepackBin);
    f.Line(7), PLUME_BIND(__PlumeFromMessagepackExt);
    f.Line(8), PLUME_BIND(__PlumeFromMessagepackLittleEndian);
    return f.Return();
}
