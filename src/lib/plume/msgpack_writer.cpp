// PlumeBufferWriteMessagePack: a value tree as one MessagePack value (the
// reader is msgpack.cpp): structs as maps with string keys, arrays as arrays,
// and the marker structs whose member messagepackDatatype is "bin" or "ext"
// as those values, writing only their data. Every integer takes the smallest
// form, positive forms only above 0; a real is an integer only when it is
// whole, so no fraction is lost. Lengths and numbers are big-endian, each
// byte one buffer_u8 write, strings one buffer_text write.
#include <cmath>
#include <string>

#include "lib/plume/binder.h"
#include "lib/plume/msgpack.h"
#include "lib/plume/text_values.h"
#include "lib/plume/writer.h"

namespace plume {

namespace {

constexpr uint64_t kMaxSize = 0xFFFFFFFFull;

[[noreturn]] void TooLong(const char* what, const char* unit) {
    throw Failure{std::string("Plume:\nTrying to write ") + what + " longer than 4294967295 " + unit +
                  "\n(How did you make " + (unit[0] == 'b' ? "a string" : "an array") + " this big?!)\n "};
}

class MessagePackWriter {
public:
    explicit MessagePackWriter(Out& out) : out_(out) {}

    void Write(const RValue& v, int32_t depth) {
        switch (v.kind) {
            case KIND_STRING: return String(RValue_StringText(&v));
            case KIND_ARRAY: return Array(v, depth);
            case KIND_BOOL: return out_.U8(RValue_ToBool(&v) ? 0xC3 : 0xC2);
            case KIND_UNDEFINED: return out_.U8(0xC0);
            case KIND_INT32: return Integer(v.i32);
            case KIND_INT64: return Integer(v.i64);
            case KIND_REAL: return Real(v.real);
            case KIND_OBJECT:
                if (IsMethod(v)) {
                    text_.clear();
                    AppendValueText(&text_, v);
                    return String(text_);
                }
                if (IsStruct(v)) return Struct(v, depth);
                break;
            default:
                if (RValue_GetKind(&v) == KIND_REF) {
                    // The number kind that is never integral: its int64.
                    out_.U8(0xCF);
                    const RValue number = RealOf(v);
                    return Big(uint64_t(RValue_ToInt64(&number)), 8);
                }
        }
        throw Failure{"Plume:\nUnsupported datatype \"" + std::string(RValue_KindName(&v)) + "\"\n "};
    }

    void String(std::string_view text) {
        const uint64_t size = text.size();
        if (size <= 31) {
            out_.U8(uint8_t(0xA0 | size));
        } else if (size <= 0xFF) {
            out_.U8(0xD9);
            out_.U8(uint8_t(size));
        } else if (size <= 0xFFFF) {
            out_.U8(0xDA);
            Big(size, 2);
        } else if (size <= kMaxSize) {
            out_.U8(0xDB);
            Big(size, 4);
        } else {
            TooLong("a string", "bytes");
        }
        out_.Text(text);
    }

    // The bytes of `bits`' low n bytes, most significant first.
    void Big(uint64_t bits, int n) {
        for (int i = n - 1; i >= 0; --i) out_.U8(uint8_t(bits >> (8 * i)));
    }

private:
    // A header: the fix form below `fixLimit`, else the 16- or 32-bit form.
    void Header(uint64_t count, uint8_t fix, uint64_t fixLimit, uint8_t form16, const char* what) {
        if (count <= fixLimit) {
            out_.U8(uint8_t(fix | count));
        } else if (count <= 0xFFFF) {
            out_.U8(form16);
            Big(count, 2);
        } else if (count <= kMaxSize) {
            out_.U8(uint8_t(form16 + 1));
            Big(count, 4);
        } else {
            TooLong(what, "elements");
        }
    }

    void Integer(int64_t n) {
        if (n > 0) return Unsigned(uint64_t(n));
        if (n == 0) return out_.U8(0x00);
        if (n >= -31) return out_.U8(uint8_t(0xE0 | (n + 32)));
        if (n >= -128) return out_.U8(0xD0), out_.U8(uint8_t(n));
        if (n >= -32768) return out_.U8(0xD1), Big(uint64_t(n), 2);
        if (n >= -2147483648LL) return out_.U8(0xD2), Big(uint64_t(n), 4);
        out_.U8(0xD3);
        Big(uint64_t(n), 8);
    }

    void Unsigned(uint64_t n) {
        if (n <= 0x7F) return out_.U8(uint8_t(n));
        if (n <= 0xFF) return out_.U8(0xCC), out_.U8(uint8_t(n));
        if (n <= 0xFFFF) return out_.U8(0xCD), Big(n, 2);
        if (n <= kMaxSize) return out_.U8(0xCE), Big(n, 4);
        out_.U8(0xCF);
        Big(n, 8);
    }

    void Real(double x) {
        if (std::isfinite(x) && std::floor(x) == x) {
            // Whole: an integer form; beyond 64 bits the saturated value.
            if (x >= 18446744073709551616.0) return Unsigned(~0ull);
            if (x >= 9223372036854775808.0) return Unsigned(uint64_t(x));
            if (x < -9223372036854775808.0) return Integer(INT64_MIN);
            return Integer(int64_t(x));
        }
        uint64_t bits;
        __builtin_memcpy(&bits, &x, 8);
        out_.U8(0xCB);
        Big(bits, 8);
    }

    void Array(const RValue& v, int32_t depth) {
        CheckDepth(depth);
        Elements elements(v);
        Header(elements.size(), 0x90, 15, 0xDC, "an array");
        for (uint32_t i = 0; i < elements.size(); ++i) Write(elements.Get(i), depth + 1);
    }

    void Struct(const RValue& v, int32_t depth) {
        CheckDepth(depth);
        Held marker;
        text::GetMember(v, "messagepackDatatype", marker.get());
        const RValue& m = *marker.get();
        if (m.kind == KIND_STRING) {
            const std::string_view kind = RValue_StringText(&m);
            if (kind == "bin") return Bin(v, false);
            if (kind == "ext") return Bin(v, true);
        }
        Members members(v, false, names_);
        Header(members.size(), 0x80, 15, 0xDE, "a struct");
        for (uint32_t i = 0; i < members.size(); ++i) {
            const char* name;
            uint32_t length;
            const RValue value = members.Get(i, &name, &length);
            String({name, length});
            Write(value, depth + 1);
        }
    }

    // A bin or ext marker: its header, the type byte of an ext, its data.
    void Bin(const RValue& v, bool ext) {
        Held data;
        text::GetMember(v, "data", data.get());
        Elements bytes(data.get()->kind == KIND_ARRAY ? *data.get() : RValue{});
        const uint64_t size = bytes.size();
        if (!ext) {
            if (size <= 0xFF) {
                out_.U8(0xC4);
                out_.U8(uint8_t(size));
            } else if (size <= 0xFFFF) {
                out_.U8(0xC5);
                Big(size, 2);
            } else if (size <= kMaxSize) {
                out_.U8(0xC6);
                Big(size, 4);
            } else {
                TooLong("a binary array", "elements");
            }
        } else {
            switch (size) {
                case 1: out_.U8(0xD4); break;
                case 2: out_.U8(0xD5); break;
                case 4: out_.U8(0xD6); break;
                case 8: out_.U8(0xD7); break;
                case 16: out_.U8(0xD8); break;
                default:
                    if (size <= 0xFF) {
                        out_.U8(0xC7);
                        out_.U8(uint8_t(size));
                    } else if (size <= 0xFFFF) {
                        out_.U8(0xC8);
                        Big(size, 2);
                    } else if (size <= kMaxSize) {
                        out_.U8(0xC9);
                        Big(size, 4);
                    } else {
                        TooLong("an extended binary array", "elements");
                    }
            }
            Held type;
            text::GetMember(v, "type", type.get());
            out_.Value(BUFFER_S8, *type.get());
        }
        for (uint32_t i = 0; i < bytes.size(); ++i) out_.Value(BUFFER_U8, bytes.Get(i));
    }

    Out& out_;
    std::string text_;
    VariableNames names_;
};

}  // namespace

}  // namespace plume

using namespace plume;

// function PlumeBufferWriteMessagePack(buffer, value): returns the buffer.
KVL_SCRIPT(kvl_Script_PlumeBufferWriteMessagePack) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value buffer = args[0];
    f.Line(1), f.Call(b_buffer_tell, buffer);  // raises for an id that names no buffer
    Guarded(f, [&] {
        WalkRoot root(args[1]);
        Out out(BufferOf(buffer));
        MessagePackWriter(out).Write(root.get(), 0);
        return kvl::Value();
    });
    return f.Line(2), f.Return(buffer);
}

// function __PlumeToMessagepackString(buffer, string): one str value.
KVL_SCRIPT(kvl_Script___PlumeToMessagepackString) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value buffer = args[0];
    f.Line(1), f.Call(b_buffer_tell, buffer);
    kvl::Value text = (f.Line(2), f.Call(b_string, args[1]));
    Guarded(f, [&] {
        Out out(BufferOf(buffer));
        MessagePackWriter(out).String(text.Text() ? text.Text() : "");
        return kvl::Value();
    });
    return f.Return();
}

// function __PlumeToMessagepackLittleEndian(buffer, datatype, value) {
//     static _flipBuffer = buffer_create(8, buffer_fixed, 1);
//     var size = buffer_sizeof(datatype);
//     if (size == 1) { buffer_write(buffer, datatype, value); return; }
//     if (size == 2 || size == 4 || size == 8) {
//         buffer_poke(_flipBuffer, 0, datatype, value);
//         for (var k = size - 1; k >= 0; k--) buffer_write(buffer, buffer_u8, buffer_peek(_flipBuffer, k, buffer_u8));
//     }
// }
// The writer itself flips natively with the same bytes.
KVL_SCRIPT(kvl_Script___PlumeToMessagepackLittleEndian) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    constexpr int kU8 = 1;
    const int32_t flip = (f.Line(2), MessagePackFlipBuffer(f, 1));
    kvl::Value size = (f.Line(3), f.Call(b_buffer_sizeof, args[1]));
    if (f.Line(4), size == 1) {
        f.Call(b_buffer_write, args[0], args[1], args[2]);
        return f.Return();
    }
    if (f.Line(5), size == 2 || size == 4 || size == 8) {
        f.Call(b_buffer_poke, flip, 0, args[1], args[2]);
        for (int32_t k = size.AsInt() - 1; k >= 0; --k) {
            kvl::Value byte = (f.Line(6), f.Call(b_buffer_peek, flip, k, kU8));
            f.Call(b_buffer_write, args[0], kU8, byte);
        }
    }
    return f.Return();
}

KVL_SCRIPT(kvl_GlobalScript_PlumeBufferWriteMessagePack) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeBufferWriteMessagePack);
    f.Line(2), PLUME_BIND(__PlumeToMessagepackLittleEndian);
    f.Line(3), PLUME_BIND(__PlumeToMessagepackString);
    return f.Return();
}
