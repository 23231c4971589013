// The library's start-up as a game runs it: the banner once, every reader,
// writer and helper a global method value (ordinary functions bound to the global
// object), and the byte-order-mark reader with the position rules every
// reader shares.
#include <gtest/gtest.h>

#include "plume_fixture.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"

namespace {

using kvl::Value;

TEST_F(PlumeTest, StartUpPrintsTheBannerOnceAndBindsEveryFunction) {
    int banners = 0;
    for (const std::string& line : console()->lines())
        if (line.rfind("Plume: ", 0) == 0) {
            ++banners;
            EXPECT_NE(line.find("6.1.1 (2024-01-22)"), std::string::npos) << line;
        }
    EXPECT_EQ(banners, 1);

    struct Bound {
        CodeLinkVarRef* global;
        KVLScriptFunction function;
    };
    const Bound kBound[] = {
        {&plume::v_PlumeBufferReadBOM, kvl_Script_PlumeBufferReadBOM},
        {&plume::v_PlumeBufferReadCSV, kvl_Script_PlumeBufferReadCSV},
        {&plume::v_Plume2DArrayToStructArray, kvl_Script_Plume2DArrayToStructArray},
        {&plume::v_PlumeBufferRead2DArray, kvl_Script_PlumeBufferRead2DArray},
        {&plume::v_PlumeBufferReadBinary, kvl_Script_PlumeBufferReadBinary},
        {&plume::v___PlumeFromBinaryValue, kvl_Script___PlumeFromBinaryValue},
        {&plume::v_PlumeBufferReadGrid, kvl_Script_PlumeBufferReadGrid},
        {&plume::v_PlumeBufferReadMessagePack, kvl_Script_PlumeBufferReadMessagePack},
        {&plume::v___PlumeFromMessagepackValue, kvl_Script___PlumeFromMessagepackValue},
        {&plume::v___PlumeFromMessagepackStruct, kvl_Script___PlumeFromMessagepackStruct},
        {&plume::v___PlumeFromMessagepackArray, kvl_Script___PlumeFromMessagepackArray},
        {&plume::v___PlumeFromMessagepackString, kvl_Script___PlumeFromMessagepackString},
        {&plume::v___PlumeFromMessagepackBin, kvl_Script___PlumeFromMessagepackBin},
        {&plume::v___PlumeFromMessagepackExt, kvl_Script___PlumeFromMessagepackExt},
        {&plume::v___PlumeFromMessagepackLittleEndian, kvl_Script___PlumeFromMessagepackLittleEndian},
        {&plume::v_PlumeBufferReadNSV, kvl_Script_PlumeBufferReadNSV},
        {&plume::v_PlumeBufferReadINI, kvl_Script_PlumeBufferReadINI},
        {&plume::v_PlumeBufferReadJSON, kvl_Script_PlumeBufferReadJSON},
        {&plume::v_PlumeBufferReadVDF, kvl_Script_PlumeBufferReadVDF},
        {&plume::v_PlumeBufferReadXML, kvl_Script_PlumeBufferReadXML},
        {&plume::v_PlumeBufferReadYAML, kvl_Script_PlumeBufferReadYAML},
        {&plume::v_PlumeBufferReadKVL, kvl_Script_PlumeBufferReadKVL},
        {&plume::v___PlumeKVLConstants, kvl_Script___PlumeKVLConstants},
        {&plume::v_PlumeBufferReadTilemapNew, kvl_Script_PlumeBufferReadTilemapNew},
        {&plume::v_PlumeBufferReadTilemapOverwrite, kvl_Script_PlumeBufferReadTilemapOverwrite},
        {&plume::v_PlumeNumberToString, kvl_Script_PlumeNumberToString},
        {&plume::v_PlumeBufferWriteBinary, kvl_Script_PlumeBufferWriteBinary},
        {&plume::v___PlumeBufferWriteBinaryStructIteratorMethod, kvl_Script___PlumeBufferWriteBinaryStructIteratorMethod},
        {&plume::v___PlumeBufferWriteBinary, kvl_Script___PlumeBufferWriteBinary},
        {&plume::v___PlumeBufferWriteBinaryLegacy, kvl_Script___PlumeBufferWriteBinaryLegacy},
        {&plume::v_PlumeMD5, kvl_Script_PlumeMD5},
        {&plume::v_PlumeBufferWrite2DArray, kvl_Script_PlumeBufferWrite2DArray},
        {&plume::v_PlumeBufferWriteGrid, kvl_Script_PlumeBufferWriteGrid},
        {&plume::v_PlumeBufferWriteCSV, kvl_Script_PlumeBufferWriteCSV},
        {&plume::v_PlumeBufferWriteNSV, kvl_Script_PlumeBufferWriteNSV},
        {&plume::v_PlumeBufferWriteTilemap, kvl_Script_PlumeBufferWriteTilemap},
        {&plume::v_PlumeBufferWriteBOM, kvl_Script_PlumeBufferWriteBOM},
        {&plume::v_PlumeStringToFile, kvl_Script_PlumeStringToFile},
        {&plume::v_PlumeStringFromFile, kvl_Script_PlumeStringFromFile},
        {&plume::v_PlumeStringify, kvl_Script_PlumeStringify},
        {&plume::v___PlumeStringifyValue, kvl_Script___PlumeStringifyValue},
        {&plume::v_PlumeBufferWriteJSON, kvl_Script_PlumeBufferWriteJSON},
        {&plume::v___PlumeToJSONBufferValue, kvl_Script___PlumeToJSONBufferValue},
        {&plume::v_PlumeBufferWriteKVL, kvl_Script_PlumeBufferWriteKVL},
        {&plume::v___PlumeBufferWriteKVLInner, kvl_Script___PlumeBufferWriteKVLInner},
        {&plume::v_PlumeBufferWriteMessagePack, kvl_Script_PlumeBufferWriteMessagePack},
        {&plume::v___PlumeToMessagepackLittleEndian, kvl_Script___PlumeToMessagepackLittleEndian},
        {&plume::v___PlumeToMessagepackString, kvl_Script___PlumeToMessagepackString},
        {&plume::v_PlumeBufferWriteYAML, kvl_Script_PlumeBufferWriteYAML},
        {&plume::v___PlumeToYAMLBufferValue, kvl_Script___PlumeToYAMLBufferValue},
        {&plume::v_PlumeBufferWriteVDF, kvl_Script_PlumeBufferWriteVDF},
        {&plume::v___PlumeToVDFBufferValue, kvl_Script___PlumeToVDFBufferValue},
        {&plume::v_PlumeBufferWriteXML, kvl_Script_PlumeBufferWriteXML},
        {&plume::v___PlumeToXMLBufferInner, kvl_Script___PlumeToXMLBufferInner},
        {&plume::v_PlumeBufferWriteQML, kvl_Script_PlumeBufferWriteQML},
        {&plume::v___PlumeToQMLBufferValue, kvl_Script___PlumeToQMLBufferValue},
        {&plume::v_PlumeToCSV, kvl_Script_PlumeToCSV},
        {&plume::v_PlumeToKVL, kvl_Script_PlumeToKVL},
        {&plume::v_PlumeToJSON, kvl_Script_PlumeToJSON},
        {&plume::v_PlumeToQML, kvl_Script_PlumeToQML},
        {&plume::v_PlumeToVDF, kvl_Script_PlumeToVDF},
        {&plume::v_PlumeToXML, kvl_Script_PlumeToXML},
        {&plume::v_PlumeToYAML, kvl_Script_PlumeToYAML},
        {&plume::v_PlumeFromCSV, kvl_Script_PlumeFromCSV},
        {&plume::v_PlumeFromKVL, kvl_Script_PlumeFromKVL},
        {&plume::v_PlumeFromINIString, kvl_Script_PlumeFromINIString},
        {&plume::v_PlumeFromJSON, kvl_Script_PlumeFromJSON},
        {&plume::v_PlumeFromQML, kvl_Script_PlumeFromQML},
        {&plume::v_PlumeFromVDF, kvl_Script_PlumeFromVDF},
        {&plume::v_PlumeFromXML, kvl_Script_PlumeFromXML},
        {&plume::v_PlumeFromYAML, kvl_Script_PlumeFromYAML},
        {&plume::v_PlumeFromINIFile, kvl_Script_PlumeFromINIFile},
    };
    for (const Bound& b : kBound) {
        SCOPED_TRACE(b.global->name);
        const Value v = Global(*b.global);
        const RValue& r = kvl::raw::Get(v);
        ASSERT_EQ(RValue_GetKind(&r), KIND_OBJECT);
        const auto* m = static_cast<const CScriptRef*>(r.obj);
        EXPECT_EQ(m->function, b.function);
        ASSERT_EQ(RValue_GetKind(&m->boundSelf), KIND_OBJECT);
        EXPECT_EQ(m->boundSelf.obj, GC_GetGlobalObject());
    }
}

// [bytes], position before -> result, position after.
TEST_F(PlumeTest, ByteOrderMark) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t before;
        bool found;
        uint32_t after;
    };
    const Case kCases[] = {
        {{0xEF, 0xBB}, 0, false, 0},             // the buffer's whole size is below 3
        {{0xEF, 0xBB, 0xBF}, 0, true, 3},        //
        {{0xEF, 0xBB, 0xBF}, 1, false, 1},       // the third byte lies outside
        {{0xEF, 0xBB, 0x00}, 0, false, 0},       //
        {{'a', 0xEF, 0xBB, 0xBF}, 1, true, 4},   // at the position, not at the start
        {{0xEF, 0xBB, 0xBF, 'a'}, 2, false, 2},  //
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "size " << c.bytes.size() << " at " << c.before);
        const int32_t id = NewBuffer(c.bytes, c.before);
        KeepsBuffer keep(id);
        EXPECT_EQ(Show(Call(plume::v_PlumeBufferReadBOM, {Ref(id)})), c.found ? "true" : "false");
        EXPECT_EQ(Buf(id)->position, c.after);
        keep.Check(false);
    }
    std::string error;
    Call(plume::v_PlumeBufferReadBOM, {Value(30)}, &error);
    EXPECT_EQ(error, "Illegal Buffer Index 30");
}

}  // namespace
