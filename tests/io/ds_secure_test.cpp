// Secure ds map files and buffers: the round trip on one machine, and what
// makes a load refuse the data.
#include <gtest/gtest.h>

#include <string>

#include "io/sandbox_fixture.h"
#include "runner/base/support.h"
#include "runner/core/reftype.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_functions.h"
#include "runner/io/ds_secure.h"
#include "runner/io/json.h"

namespace {

RValue MapRef(int32_t index) { return Kind(KIND_REF, RefValue_Make(REFTYPE_DS_MAP, index)); }

class SecureMaps : public FileBuiltinsTest {
protected:
    void SetUp() override {
        FileBuiltinsTest::SetUp();
        RuntimeState_MakeGlobals();
        Ds_ResetTables();
        DsFunctions_Register();
        DsSecure_SetMachineId("4c4c4544-0042-3510-8052-b4c04f565931");
        HeldValue m = Call("json_decode", {Str(R"({"name":"ash","hp":12.5,"bag":[1,{"k":"@@nan$$"}]})")});
        map_ = RefValue_Index(m.i64);
        ASSERT_TRUE(Json_EncodeDsMap(map_, &json_));
    }
    void TearDown() override {
        DsSecure_SetMachineId(nullptr);
        Ds_DestroyAll();
        Ds_ResetTables();
        FileBuiltinsTest::TearDown();
    }
    // The index of the map a load answered (-1 for none).
    int32_t MapIndex(const HeldValue& v) {
        EXPECT_EQ(RValue_GetKind(&v), uint32_t(KIND_REF));
        EXPECT_EQ(RefValue_Type(v.i64), REFTYPE_DS_MAP);
        return RefValue_Index(v.i64);
    }
    std::string JsonOf(int32_t index) {
        std::string text;
        Json_EncodeDsMap(index, &text);
        return text;
    }

    int32_t map_ = -1;
    std::string json_;
};

TEST_F(SecureMaps, FileRoundTripOnOneMachine) {
    EXPECT_EQ(Number("ds_map_secure_save", {MapRef(map_), Str("saves/s.dat")}), 0);
    const std::string bytes = ReadFile(area_ + "saves/s.dat");
    ASSERT_GT(bytes.size(), 80u);
    for (size_t i = 0; i < 80; ++i) EXPECT_TRUE(std::isxdigit(uint8_t(bytes[i])) && !std::isupper(uint8_t(bytes[i])));
    EXPECT_EQ(bytes.substr(0, 80), DsSecure_BuildStamp());
    std::string decoded(bytes.size(), '\1');
    Base64_Decode(bytes.c_str() + 80, decoded.size(), decoded.data(), false);
    EXPECT_EQ(decoded.substr(0, json_.size() + 1), json_ + std::string(1, '\0')) << "the terminator is encoded too";

    const int32_t loaded = MapIndex(Call("ds_map_secure_load", {Str("saves/s.dat")}));
    ASSERT_GE(loaded, 0);
    EXPECT_NE(loaded, map_);
    EXPECT_EQ(JsonOf(loaded), json_);
}

TEST_F(SecureMaps, ForeignOrDamagedDataLoadsNothing) {
    Number("ds_map_secure_save", {MapRef(map_), Str("s.dat")});
    const std::string good = ReadFile(area_ + "s.dat");
    std::string stamped = good;
    stamped[37] = stamped[37] == 'a' ? 'b' : 'a';
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a changed stamp", stamped},
        {"under 80 bytes", good.substr(0, 79)},
        {"only the stamp", good.substr(0, 80)},
        {"bad Base64", good.substr(0, 80) + "e30=!!!!"},
        {"Base64 of no JSON", good.substr(0, 80) + "bm90IGpzb24A"},
    };
    for (const Case& c : cases) {
        Put(area_ + "bad.dat", c.bytes);
        EXPECT_EQ(MapIndex(Call("ds_map_secure_load", {Str("bad.dat")})), -1) << c.what;
        EXPECT_EQ(error_, "") << c.what;
    }
    EXPECT_EQ(MapIndex(Call("ds_map_secure_load", {Str("missing.dat")})), -1);
    DsSecure_SetMachineId("another machine");
    EXPECT_NE(DsSecure_BuildStamp(), good.substr(0, 80));
    EXPECT_EQ(MapIndex(Call("ds_map_secure_load", {Str("s.dat")})), -1) << "written on another machine";
}

TEST_F(SecureMaps, BufferRoundTripAndBadMapIds) {
    HeldValue created = Call("buffer_create", {Real(16), Real(1), Real(1)});
    const RValue buffer = Kind(KIND_REF, RefValue_Make(REFTYPE_BUFFER, RefValue_Index(created.i64)));
    EXPECT_GT(Number("ds_map_secure_save_buffer", {MapRef(map_), buffer}), -1);
    Call("buffer_seek", {buffer, Real(0), Real(0)});
    const int32_t loaded = MapIndex(Call("ds_map_secure_load_buffer", {buffer}));
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(JsonOf(loaded), json_);

    Call("ds_map_destroy", {MapRef(map_)});
    EXPECT_NE(Error("ds_map_secure_save", {MapRef(map_), Str("gone.dat")}), "");
    EXPECT_FALSE(fs::exists(area_ + "gone.dat"));
}

}  // namespace
