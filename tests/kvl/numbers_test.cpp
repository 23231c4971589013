// Every C++ integer type is a KVL number: a real wherever a real holds it
// exactly (every integer from -2^53 to 2^53), an int64 beyond that. The three
// ways a number enters kvl (a value made from it, an operand stored into a
// variable, an operand's bits in a result) must agree at each type's limits.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "support/runtime_state.h"

namespace {

CodeLinkVarRef v_n{"n", -1};

class KvlNumbers : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        RuntimeState_MakeGlobals();
        v_n.id = Variable_FindOrAddId(v_n.name);
    }
    void TearDown() override { RuntimeState_Reset(); }
};

std::string Describe(const RValue& v) {
    char text[64];
    if (RValue_GetKind(&v) == KIND_REAL) std::snprintf(text, sizeof text, "real %.17g", v.real);
    else if (RValue_GetKind(&v) == KIND_INT64) std::snprintf(text, sizeof text, "int64 %" PRId64, v.i64);
    else std::snprintf(text, sizeof text, "kind %u", RValue_GetKind(&v));
    return text;
}

// The number as a value, stored into a variable, and returned.
template <class T>
std::string Ways(T n) {
    kvl::Value self = kvl::NewStruct();
    kvl::Frame f(self.AsObject(), nullptr, "kvl_Script_numbers");
    f.Self(v_n) = n;
    const kvl::Value result = kvl::raw::FromReturned(f.Return(n));
    const std::string made = Describe(kvl::raw::Get(kvl::Value(n)));
    const std::string stored = Describe(kvl::raw::Get(kvl::Value(f.Self(v_n))));
    const std::string returned = Describe(kvl::raw::Get(result));
    return made == stored && made == returned ? made : made + " / " + stored + " / " + returned;
}

enum Small : int8_t { kSmall = -3 };
enum Wide : uint64_t { kWide = (uint64_t{1} << 60) + 1 };

TEST_F(KvlNumbers, IntegersAreRealsWhileExactAndInt64Beyond) {
    constexpr int64_t kExact = int64_t{1} << 53;
    const struct {
        const char* what;
        std::function<std::string()> ways;
        const char* expected;
    } cases[] = {
        {"int8_t min", [] { return Ways(std::numeric_limits<int8_t>::min()); }, "real -128"},
        {"uint8_t max", [] { return Ways(std::numeric_limits<uint8_t>::max()); }, "real 255"},
        {"int16_t min", [] { return Ways(std::numeric_limits<int16_t>::min()); }, "real -32768"},
        {"uint16_t max", [] { return Ways(std::numeric_limits<uint16_t>::max()); }, "real 65535"},
        {"int32_t min", [] { return Ways(std::numeric_limits<int32_t>::min()); }, "real -2147483648"},
        {"int32_t max", [] { return Ways(std::numeric_limits<int32_t>::max()); }, "real 2147483647"},
        {"unsigned max", [] { return Ways(std::numeric_limits<unsigned>::max()); }, "real 4294967295"},
        {"int64_t 2^53", [] { return Ways(kExact); }, "real 9007199254740992"},
        {"int64_t -2^53", [] { return Ways(-kExact); }, "real -9007199254740992"},
        {"int64_t 2^53 + 1", [] { return Ways(kExact + 1); }, "int64 9007199254740993"},
        {"int64_t -2^53 - 1", [] { return Ways(-kExact - 1); }, "int64 -9007199254740993"},
        {"int64_t 2^53 + 2 (exact, but beyond)", [] { return Ways(kExact + 2); }, "int64 9007199254740994"},
        {"int64_t min", [] { return Ways(std::numeric_limits<int64_t>::min()); }, "int64 -9223372036854775808"},
        {"int64_t max", [] { return Ways(std::numeric_limits<int64_t>::max()); }, "int64 9223372036854775807"},
        {"long long", [] { return Ways(-5LL); }, "real -5"},
        {"size_t", [] { return Ways(size_t{7}); }, "real 7"},
        {"uint64_t 2^53", [] { return Ways(uint64_t(kExact)); }, "real 9007199254740992"},
        {"uint64_t 2^53 + 1", [] { return Ways(uint64_t(kExact) + 1); }, "int64 9007199254740993"},
        // Above the int64 range: the same 64 bits, as a buffer's u64 reads.
        {"uint64_t 2^63", [] { return Ways(uint64_t{1} << 63); }, "int64 -9223372036854775808"},
        {"uint64_t max", [] { return Ways(std::numeric_limits<uint64_t>::max()); }, "int64 -1"},
        {"unsigned long max", [] { return Ways(std::numeric_limits<unsigned long>::max()); }, "int64 -1"},
        {"an enum of int8_t", [] { return Ways(kSmall); }, "real -3"},
        {"an enum of uint64_t", [] { return Ways(kWide); }, "int64 1152921504606846977"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.ways(), c.expected) << c.what;
}

// The operators read a number on either side by the same rule (a real
// beside an int64 would make the sum a real).
TEST_F(KvlNumbers, OperatorsReadIntegersByTheSameRule) {
    constexpr int64_t kBig = (int64_t{1} << 53) + 1;
    EXPECT_EQ(Describe(kvl::raw::Get(kvl::Int64(1) + kBig)), "int64 9007199254740994");
    EXPECT_EQ(Describe(kvl::raw::Get(kBig + kvl::Int64(1))), "int64 9007199254740994");
    EXPECT_EQ(Describe(kvl::raw::Get(kvl::Value(1.5) + uint8_t{2})), "real 3.5");
}

}  // namespace
