// The binary writer: golden bytes for every type byte, struct members in
// name order when asked (nested ones too), the one-time struct_foreach probe,
// the legacy writer and the inner writer (which writes to its own buffer
// argument, never to one an earlier call left behind), a kind the format has
// no type for; and PlumeMD5, which does not depend on the order members were
// added in.
#include <gtest/gtest.h>

#include "runner/core/gc.h"
#include "runner/core/reftype.h"
#include "support/record_writer.h"
#include "writer_fixture.h"

namespace {

using kvl::Value;
using W = RecordWriter;
using namespace writer_test;

CodeLinkBuiltinRef tb_static_get = {"static_get", 0};
CodeLinkBuiltinRef tb_method_get_self = {"method_get_self", 0};
CodeLinkBuiltinRef tb_struct_get = {"variable_struct_get", 0};
CodeLinkBuiltinRef tb_struct_set = {"variable_struct_set", 0};
CodeLinkVarRef tv_error_message = {"message", -1};

class PlumeBinaryWriterTest : public PlumeWriterTest {
protected:
    PlumeBinaryWriterTest() {
        links_ = [](CLinkTableBuilder& b) {
            b.Variable(&tv_error_message);
            for (CodeLinkBuiltinRef* r : {&tb_static_get, &tb_method_get_self, &tb_struct_get, &tb_struct_set}) b.Builtin(r);
        };
    }
    static Value BufferRef(int32_t id) {
        RValue v{};
        RValue_InitRef(&v, REFTYPE_BUFFER, id);
        return Value(v);
    }
};

TEST_F(PlumeBinaryWriterTest, GoldenBytes) {
    struct Case {
        const char* what;
        Value value;
        bool sorted;
        std::vector<uint8_t> bytes;
    };
    const Value method = Global(plume::v_PlumeMD5);
    const Case kCases[] = {
        {"a struct of one member", Obj({{"a", Value(1)}}), true, W().U8(1).U64(1).Str("a").U8(4).F64(1)},
        {"an array", Arr({Value(true), Value(), Str("hi")}), false, W().U8(2).U64(3).U8(6).U8(7).U8(3).Str("hi")},
        {"an empty struct", Obj({}), false, W().U8(1).U64(0)},
        {"an empty array", Arr({}), false, W().U8(2).U64(0)},
        {"a method: its text as a string", method, false, W().U8(3).Str(StringOf(method))},
        {"a method in a member", Obj({{"m", method}}), false, W().U8(1).U64(1).Str("m").U8(3).Str(StringOf(method))},
        {"false", Value(false), false, W().U8(5)},
        {"true", Value(true), false, W().U8(6)},
        {"undefined", Value(), false, W().U8(7)},
        {"a whole number", Value(3), false, W().U8(4).F64(3)},
        {"an int32", I32(3), false, W().U8(8).U32(3)},
        {"a negative int32", I32(-2), false, W().U8(8).U32(0xFFFFFFFE)},
        {"an int64", I64(3), false, W().U8(9).U64(3)},
        {"a pointer: its address", Ptr(0x1234), false, W().U8(10).U64(0x1234)},
        {"a reference: the resource's number", BufferRef(5), false, W().U8(11).U64(5)},
        {"an empty string", Str(""), false, W().U8(3).Str("")},
        {"members sorted byte by byte",
         Obj({{"b", Value(1)}, {"a", Value(2)}, {"C", Value(3)}}),
         true,
         W().U8(1).U64(3).Str("C").U8(4).F64(3).Str("a").U8(4).F64(2).Str("b").U8(4).F64(1)},
        {"nested members sorted too",
         Arr({Obj({{"y", Value()}, {"x", Value(true)}})}),
         true,
         W().U8(2).U64(1).U8(1).U64(2).Str("x").U8(6).Str("y").U8(7)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Value returned;
        EXPECT_EQ(Written(plume::v_PlumeBufferWriteBinary, {c.value, Value(c.sorted)}, nullptr, 1, 1, 16, 0, &returned),
                  c.bytes);
        EXPECT_EQ(Show(returned).rfind("ref ", 0), 0u) << "the buffer comes back";
        // Both inner writers write every value the same way.
        EXPECT_EQ(Written(plume::v___PlumeBufferWriteBinaryLegacy, {c.value, Value(c.sorted)}), c.bytes);
        EXPECT_EQ(Written(plume::v___PlumeBufferWriteBinary, {c.value, Value(c.sorted)}), c.bytes);
    }
}

// Mended: a kind the format has no type for raises, naming the kind, where
// the stream would have been left a value short; what came before stays.
TEST_F(PlumeBinaryWriterTest, AKindWithoutATypeRaises) {
    std::string error;
    const std::vector<uint8_t> bytes =
        Written(plume::v_PlumeBufferWriteBinary, {Obj({{"n", Null()}}), Value(true)}, &error);
    EXPECT_EQ(error, "Plume:\nDatatype \"null\" not supported\n ");
    EXPECT_EQ(bytes, W().U8(1).U64(1).Str("n").bytes());
}

TEST_F(PlumeBinaryWriterTest, ProbeRunsOnceAndTheIteratorKeepsItsBuffer) {
    ZZObjectBase* g = GC_GetGlobalObject();
    RValue scratch{};
    scratch.kind = KIND_UNDEFINED;
    kvl::Frame f(g, g, &scratch);
    // The statics of the script asset (a script's name as a value is its id).
    const Value statics = f.Call(tb_static_get, plume::r_PlumeBufferWriteBinary.id);
    EXPECT_EQ(Show(f.Call(tb_struct_get, statics, "_useLegacy"_k)), "undefined") << "no call yet";
    Written(plume::v_PlumeBufferWriteBinary, {Value(1)});
    EXPECT_EQ(Show(f.Call(tb_struct_get, statics, "_useLegacy"_k)), "false") << "struct_foreach works";

    // The shared iterator names the buffer of the last call, which is gone
    // now; the inner writer writes to the buffer it is given.
    const Value iterator = Call(plume::v___PlumeBufferWriteBinaryStructIteratorMethod, {});
    const Value state = f.Call(tb_method_get_self, iterator);
    EXPECT_EQ(Show(f.Call(tb_struct_get, state, "__alphabetizeStructs"_k)), "false");
    const W nested = W().U8(1).U64(1).Str("s").U8(1).U64(1).Str("t").U8(5);
    EXPECT_EQ(Written(plume::v___PlumeBufferWriteBinary, {Obj({{"s", Obj({{"t", Value(false)}})}}), Value(false)}),
              nested.bytes());
    // Called as struct_foreach calls it, the iterator writes one member.
    const int32_t id = NewBuffer(std::vector<uint8_t>(4), 0);
    f.Call(tb_struct_set, state, "__buffer"_k, Ref(id));
    f.CallMethod(iterator, "k"_k, I32(7));
    EXPECT_EQ(std::vector<uint8_t>(Buf(id)->data, Buf(id)->data + Buf(id)->position), W().Str("k").U8(8).U32(7).bytes());
    // A name that is not a string (only a script calling the iterator can give one).
    std::string error;
    try {
        kvl::TryBlock block;
        const Value five = 5, seven = I32(7);
        f.CallMethod(iterator, five, seven);
    } catch (const kvl::Exception& e) {
        kvl::Value err = e.value;
        kvl::Value message = f.Of(err, tv_error_message);
        error = message.Text() ? message.Text() : "";
    }
    EXPECT_EQ(error, "Plume:\nKeys must be strings\n ");

    // A run whose probe failed takes the legacy writer, which writes the same
    // bytes and leaves the shared iterator as the last struct_foreach call set it.
    const auto sortsIterator = [&] {
        const Value state = f.Call(tb_method_get_self, Call(plume::v___PlumeBufferWriteBinaryStructIteratorMethod, {}));
        return Show(f.Call(tb_struct_get, state, "__alphabetizeStructs"_k));
    };
    const Value tree = Obj({{"b", Arr({Value(1)})}, {"a", Obj({{"t", Value(true)}})}});
    const std::vector<uint8_t> sorted = Written(plume::v_PlumeBufferWriteBinary, {tree, Value(true)});
    const std::vector<uint8_t> unsorted = Written(plume::v___PlumeBufferWriteBinary, {tree, Value(false)});
    const std::string set = sortsIterator();
    f.Call(tb_struct_set, statics, "_useLegacy"_k, true);
    EXPECT_EQ(Written(plume::v_PlumeBufferWriteBinary, {tree, Value(true)}), sorted);
    EXPECT_EQ(Written(plume::v_PlumeBufferWriteBinary, {tree, Value(false)}), unsorted);
    EXPECT_EQ(sortsIterator(), set);
    f.Call(tb_struct_set, statics, "_useLegacy"_k, false);
}

TEST_F(PlumeBinaryWriterTest, DigestIgnoresMemberOrder) {
    const auto md5 = [&](const Value& v) {
        const Value d = Call(plume::v_PlumeMD5, {v});
        return std::string(d.Text() ? d.Text() : "");
    };
    const std::string ab = md5(Obj({{"a", Value(1)}, {"b", Arr({Obj({{"x", Str("s")}, {"y", Value()}})})}}));
    const std::string ba = md5(Obj({{"b", Arr({Obj({{"y", Value()}, {"x", Str("s")}})})}, {"a", Value(1)}}));
    EXPECT_EQ(ab.size(), 32u);
    EXPECT_EQ(ab, ba);
    EXPECT_NE(md5(Value(1)), md5(I32(1))) << "the type bytes differ";
    // The digest of the empty struct's nine bytes.
    EXPECT_EQ(md5(Obj({})), "53e0f9e230926c8fa946e76e40b78c84");
}

// The digest's buffer goes when the writer raises.
TEST_F(PlumeBinaryWriterTest, DigestLeavesNoBufferBehind) {
    const int32_t live = Buffer_GetStats(nullptr, nullptr);
    std::string error;
    Call(plume::v_PlumeMD5, {Arr({Null()})}, &error);
    EXPECT_EQ(error, "Plume:\nDatatype \"null\" not supported\n ");
    EXPECT_EQ(Buffer_GetStats(nullptr, nullptr), live);
}

}  // namespace
