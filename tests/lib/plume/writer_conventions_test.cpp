// What every writer shares: numbers as text (PlumeNumberToString, both
// forms, one table), writing at the buffer's position, a write that does not
// fit a fixed buffer raising with what came before kept, and one nesting
// limit for every walk, so that a tree that holds itself raises.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/plume/writer.h"
#include "runner/core/value_compare.h"
#include "runner/world/struct_functions.h"
#include "writer_fixture.h"

namespace {

using kvl::Value;
using namespace writer_test;

TEST_F(PlumeWriterTest, NumberToString) {
    struct Case {
        const char* what;
        Value value;
        std::vector<Value> flag;  // left out when empty
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const Case kCases[] = {
        // The default form is string's: two decimals.
        {"0.5, flag left out", Value(0.5), {}, "0.50"},
        {"0.5, flag undefined", Value(0.5), {Value()}, "0.50"},
        {"0.5, flag false", Value(0.5), {Value(false)}, "0.50"},
        {"0.5, flag 0.4 (false by the truth test)", Value(0.5), {Value(0.4)}, "0.50"},
        {"0.123 loses its third decimal", Value(0.123), {}, "0.12"},
        // The accurate form: ten decimals, trimmed.
        {"0.5", Value(0.5), {Value(true)}, "0.5"},
        {"-2.25", Value(-2.25), {Value(true)}, "-2.25"},
        {"one third", Value(1.0 / 3), {Value(true)}, "0.3333333333"},
        {"6.999999", Value(6.999999), {Value(true)}, "6.999999"},
        {"a flag of 1 counts as true", Value(0.5), {Value(1)}, "0.5"},
        {"rounds up to a whole number", Value(4.99999999999), {Value(true)}, "5"},
        {"a tiny negative number", Value(-1e-11), {Value(true)}, "-0"},
        {"a whole number keeps string's form", Value(7), {Value(true)}, "7"},
        {"within the epsilon of its floor", Value(7.000001), {Value(true)}, "7.00"},
        {"NaN is written as string_format writes it", Value(nan), {Value(true)}, "        nan"},
        // Infinities of one sign compare equal, so an infinity is within
        // the epsilon of its floor.
        {"infinity", Value(inf), {Value(true)}, "inf"},
        {"an int32", I32(5), {Value(true)}, "5"},
        {"an int64", I64(-7), {Value(true)}, "-7"},
        {"a bool", Value(true), {Value(true)}, "1"},
        {"a string", Str("0.25"), {Value(true)}, "0.25"},
        {"undefined", Value(), {Value(true)}, "undefined"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<Value> args{c.value};
        args.insert(args.end(), c.flag.begin(), c.flag.end());
        const Value text = Call(plume::v_PlumeNumberToString, args);
        ASSERT_NE(text.Text(), nullptr);
        EXPECT_EQ(std::string(text.Text()), c.text);
    }
    // The epsilon is the game's.
    Math_SetEpsilon(0.01);
    EXPECT_STREQ(Call(plume::v_PlumeNumberToString, {Value(7.001), Value(true)}).Text(), "7.00");
    ValueCompare_Init();
}

// One row per writer: its global and the arguments after the buffer.
struct WriterRow {
    CodeLinkVarRef* writer;
    std::vector<Value> args;
};

// The writers of value trees.
std::vector<WriterRow> TreeWriters(const Value& tree) {
    return {
        {&plume::v_PlumeBufferWriteBinary, {tree, Value(true)}},
        {&plume::v_PlumeBufferWriteJSON, {tree, Value(false), Value(true)}},
        {&plume::v_PlumeBufferWriteJSON, {tree, Value(true), Value(true)}},
        {&plume::v_PlumeBufferWriteKVL, {tree, Value(true)}},
    };
}

// Every writer: the tree writers on `tree`, the tabular ones on rows of
// texts and numbers.
std::vector<WriterRow> Writers(const Value& tree) {
    std::vector<WriterRow> rows = TreeWriters(tree);
    const Value table = Arr({Arr({Str("a long enough text"), Value(2)}), Arr({Str("b")})});
    const std::vector<WriterRow> tabular = {
        {&plume::v_PlumeBufferWrite2DArray, {Arr({Arr({Str("a long enough text")}), Arr({Str("c")})}), Value(11)}},
        {&plume::v_PlumeBufferWriteCSV, {table}},
        {&plume::v_PlumeBufferWriteNSV, {table}},
    };
    rows.insert(rows.end(), tabular.begin(), tabular.end());
    return rows;
}

// A tree that holds itself, and one nested deeper than the limit.
Value SelfHolding(Value* holder) {
    *holder = Obj({{"name", Str("loop")}});
    Value list = Arr({*holder});
    Variable_StructSet(nullptr, nullptr, &kvl::raw::Get(*holder), &kvl::raw::Get(Str("list")), &kvl::raw::Get(list));
    return *holder;
}

TEST_F(PlumeWriterTest, WritesGoAtThePosition) {
    const Value tree = Obj({{"k", Arr({Str("v"), Value(2)})}});
    for (const WriterRow& w : Writers(tree)) {
        SCOPED_TRACE(w.writer->name);
        const std::vector<uint8_t> fresh = Written(*w.writer, w.args);
        ASSERT_FALSE(fresh.empty());
        const int32_t id = NewBuffer(std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD}, 2);
        std::vector<Value> args{Ref(id)};
        args.insert(args.end(), w.args.begin(), w.args.end());
        Call(*w.writer, args);
        const IBuffer* b = Buf(id);
        ASSERT_EQ(b->position, 2 + fresh.size()) << "the position stays after the last byte";
        EXPECT_EQ(b->data[0], 0xAA);
        EXPECT_EQ(b->data[1], 0xBB);
        EXPECT_EQ(std::vector<uint8_t>(b->data + 2, b->data + b->position), fresh);
    }
}

// Mended: a write that does not fit a fixed buffer raises; it used to write
// nothing and let the writer go on, splicing what came after it.
TEST_F(PlumeWriterTest, AWriteThatDoesNotFitRaises) {
    const Value tree = Obj({{"k", Arr({Str("a long enough text"), Value(2)})}});
    for (const WriterRow& w : Writers(tree)) {
        SCOPED_TRACE(w.writer->name);
        const std::vector<uint8_t> whole = Written(*w.writer, w.args);
        std::string error;
        const std::vector<uint8_t> cut = Written(*w.writer, w.args, &error, BUFFER_FIXED, 1, 12);
        EXPECT_EQ(error.rfind("Plume:\nA write of ", 0), 0u) << error;
        EXPECT_NE(error.find(" does not fit the buffer (size 12)\n "), std::string::npos) << error;
        ASSERT_LE(cut.size(), 12u);
        EXPECT_EQ(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut.size()))) << "a prefix, nothing spliced";
        // A fast buffer takes single bytes only.
        Written(*w.writer, w.args, &error, BUFFER_FAST, 1, 64);
        EXPECT_EQ(error, "Plume:\nA fast buffer takes buffer_u8 writes only\n ");
    }
}

// One limit for every walk: a tree that holds itself raises, as does one
// nested deeper than the limit; one just inside it is written.
TEST_F(PlumeWriterTest, NestingHasOneLimit) {
    Value holder;
    const Value loop = SelfHolding(&holder);
    Value deep = Value(1), fine = Value(1);
    for (int i = 0; i < 600; ++i) deep = Arr({deep});
    for (int i = 0; i < 500; ++i) fine = Arr({fine});
    for (const WriterRow& w : TreeWriters(loop)) {
        SCOPED_TRACE(w.writer->name);
        std::string error;
        Written(*w.writer, w.args, &error);
        EXPECT_EQ(error, "Plume:\nValue nested deeper than 512 levels (a struct or array that holds itself?)\n ");
    }
    for (const WriterRow& w : TreeWriters(deep)) {
        SCOPED_TRACE(w.writer->name);
        std::string error;
        Written(*w.writer, w.args, &error);
        EXPECT_NE(error.find("nested deeper than 512 levels"), std::string::npos);
    }
    for (const WriterRow& w : TreeWriters(fine)) {
        SCOPED_TRACE(w.writer->name);
        std::string error;
        EXPECT_FALSE(Written(*w.writer, w.args, &error).empty());
        EXPECT_EQ(error, "");
    }
    // The loop is broken so that the collector can take it.
    Variable_StructSet(nullptr, nullptr, &kvl::raw::Get(holder), &kvl::raw::Get(Str("list")), &kvl::raw::Get(Value()));
}

// A container a script changes while it is written (a getter, a `toString`)
// raises at its next entry rather than being read on from changed memory.
TEST_F(PlumeWriterTest, AContainerChangedWhileWrittenRaises) {
    const auto changedText = [](auto&& read) {
        try {
            read();
        } catch (const plume::Failure& e) {
            return e.text;
        }
        return std::string();
    };
    const Value s = Obj({{"a", Value(1)}, {"b", Value(2)}});
    plume::VariableNames names;
    plume::Members members(kvl::raw::Get(s), false, names);
    ASSERT_EQ(members.size(), 2u);
    const char* name = nullptr;
    members.Get(0, &name);
    Variable_StructSet(nullptr, nullptr, &kvl::raw::Get(s), &kvl::raw::Get(Str("c")), &kvl::raw::Get(Value(3)));
    EXPECT_EQ(changedText([&] { members.Get(1, &name); }), "Plume:\nA struct or array changed while it was written\n ");

    const Value a = Arr({Value(1), Value(2)});
    plume::Elements elements(kvl::raw::Get(a));
    elements.Get(0);
    RValue_ArrayPush(const_cast<RValue*>(&kvl::raw::Get(a)), &kvl::raw::Get(Value(3)));
    EXPECT_EQ(changedText([&] { elements.Get(1); }), "Plume:\nA struct or array changed while it was written\n ");
}

}  // namespace
