#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runner/base/memory.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/code/scripts.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_text.h"
#include "runner/data/wad.h"
#include "runner/run/game_load.h"
#include "runner/world/instance.h"
#include "support/capture.h"
#include "support/value_text.h"
#include "support/values.h"
#include "wadkit.h"

namespace {

RValue Ref(int32_t type, int32_t index) { return Kind(KIND_REF, RefValue_Make(type, index)); }

// Structs print their object kind, so the display form of a struct argument shows.
bool KindToString(ZZObjectBase* object, RValue* result) {
    char text[16];
    std::snprintf(text, sizeof text, "obj%d", object->objectKind);
    RValue_NewStringRef(result, text);
    return true;
}

// The method builtin as the method builtins will install it: records its call
// and answers the function id it was given.
struct MethodCall {
    int calls = 0;
    int argc = -1;
    uint32_t contextKind = 0;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
} g_methodCall;

void RecordingMethod(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    ++g_methodCall.calls;
    g_methodCall.argc = argc;
    g_methodCall.contextKind = args[0].kind;
    g_methodCall.self = self;
    g_methodCall.other = other;
    result = Real(args[1].real);
}

constexpr int32_t kBuiltinCount = 10;

void NoOp(RValue&, CInstance*, CInstance*, int, RValue*) {}

class ArgReaders : public ::testing::Test {
protected:
    void SetUp() override {
        GC_Init();
        g_ObjectServices = ObjectServices{};
        // Callable ids: builtins 0..9 and scripts 100000..100004.
        Function_FreeTable();
        for (int32_t i = 0; i < kBuiltinCount; ++i) Function_Add(("arg_test_builtin_" + std::to_string(i)).c_str(), NoOp, 0, 0);
        CWadWriter game;
        game.AddHeader({});
        game.AddScripts({{false, "s0", 0}, {false, "s1", 0}, {false, "s2", 0}, {false, "s3", 0}, {false, "s4", 0}});
        image_ = game.Build();
        Wad_SetImage(image_.bytes.data(), static_cast<uint32_t>(image_.bytes.size()));
        ASSERT_TRUE(RunnerLoadGame("/nonexistent-korvane-dir/data.win", true) && Runner_ReadHeaderChunks() && LoadGameData())
            << Wad_LastError();
        g_StructToStringHook = KindToString;
        ZZGMethod_SetMethodBuiltin(RecordingMethod);
        g_methodCall = {};
        g_CurrentBuiltin = &entry;
        Error_ClearPending();
    }
    void TearDown() override {
        g_CurrentBuiltin = nullptr;
        ZZGMethod_SetMethodBuiltin(nullptr);
        g_StructToStringHook = nullptr;
        g_ObjectServices = ObjectServices{};
        Script_Free();
        Wad_Free();
        Function_FreeTable();
        Nursery_Reset();
        GC_Init();
        Error_ClearPending();
    }

    WadImage image_;

    // Runs a reader; the text of the error it raised, empty for none. An error
    // that leaves by an exception is caught here like one that returns.
    static std::string ErrorOf(const std::function<void()>& read) {
        Error_ClearPending();
        try {
            read();
        } catch (...) {
        }
        return LastError();
    }

    BuiltinFunctionEntry entry{"test_fn", nullptr, -1};
};

// ---- the reader table ---------------------------------------------------------------

// Every reader against every kind. A cell holds the result as text, or "E"
// for the reader's refusal (its message with the argument's kind and position,
// and its failure value); "E:..." gives another message.
TEST_F(ArgReaders, EachReaderAgainstEachKind) {
    ArrayRecord* array = Array_New();
    RValue arrayValue = Kind(KIND_ARRAY);
    arrayValue.arr = array;
    ZZObjectBase* plain = Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT);
    auto* instance = new CInstance(100007);
    auto* method = new CScriptRef(0, KIND_UNDEFINED);

    std::vector<RValue> args = {
        Real(2.7),                        // 0
        Real(-1.5),                       // 1
        Real(3e9),                        // 2
        Bool(true),                       // 3
        Str("12"),                        // 4
        Str("-2.5"),                      // 5
        Str("abc"),                       // 6
        Str("0x1F"),                      // 7
        Str("12abc"),                     // 8
        arrayValue,                       // 9
        Kind(KIND_PTR, 0x1234),           // 10
        Kind(KIND_UNDEFINED),             // 11
        Obj(plain),                       // 12
        Obj(instance),                    // 13
        Obj(method),                      // 14
        Kind(KIND_INT32, -7),             // 15
        Kind(KIND_INT64, 0x100000005),    // 16
        Ref(REFTYPE_SPRITE, 3),           // 17
        Ref(REFTYPE_SCRIPT, 100003),      // 18
        Kind(KIND_NULL),                  // 19
        Kind(KIND_VEC3),                  // 20
        Kind(KIND_UNSET),                 // 21
    };

    using Reader = std::function<std::string(RValue*, int32_t)>;
    auto number = [](const char* format, auto x) {
        char text[64];
        std::snprintf(text, sizeof text, format, x);
        return std::string(text);
    };
    struct Row {
        const char* name;
        const char* message;  // name, position, kind
        bool zeroBased;
        const char* failure;
        Reader read;
        std::vector<std::string> cells;
    };
    const std::vector<Row> rows = {
        {"ZZGB", "%s argument %d incorrect type (%s) expecting a Boolean (ZZGB)", false, "0",
         [](RValue* a, int32_t i) { return std::string(ZZGB(a, i) ? "1" : "0"); },
         {"1", "0", "1", "1", "E", "E", "E", "E", "E", "E", "1", "0", "1", "1", "1", "0", "1", "1", "1", "E", "E", "E"}},
        {"ZZGF", "%s argument %d incorrect type (%s) expecting a Number (ZZGF)", false, "0",
         [&](RValue* a, int32_t i) { return number("%g", double(ZZGF(a, i))); },
         {"2.7", "-1.5", "3e+09", "1", "12", "-2.5", "E", "31", "E", "E", "E", "E", "E", "100007", "E", "-7",
          "4.29497e+09", "3", "100003", "E", "E", "E"}},
        {"ZZGR", "%s argument %d incorrect type (%s) expecting a Number (ZZGR)", false, "0",
         [&](RValue* a, int32_t i) { return number("%.10g", ZZGR(a, i)); },
         {"2.7", "-1.5", "3000000000", "1", "12", "E", "E", "31", "E", "E", "E", "E", "E", "E", "E", "-7",
          "4294967301", "3", "100003", "E", "E", "E"}},
        {"ZZGI32", "%s argument %d incorrect type (%s) expecting a Number (ZZGI32)", false, "0",
         [&](RValue* a, int32_t i) { return number("%d", ZZGI32(a, i)); },
         {"2", "-1", "-1294967296", "1", "12", "E", "E", "31", "E", "E", "E", "E", "E", "100007", "E", "-7", "5",
          "3", "100003", "E", "E", "E"}},
        {"ZZGU32", "%s argument %d incorrect type (%s) expecting a Number (ZZGU32)", false, "0",
         [&](RValue* a, int32_t i) { return number("%u", ZZGU32(a, i)); },
         {"2", "4294967295", "3000000000", "1", "12", "E", "E", "31", "E", "E", "E", "E", "E", "100007", "E",
          "4294967289", "5", "3", "100003", "E", "E", "E"}},
        {"ZZGI64", "%s argument %d incorrect type (%s) expecting a Number", false, "0",
         [&](RValue* a, int32_t i) { return number("%" PRId64, ZZGI64(a, i)); },
         {"2", "-1", "3000000000", "1", "12", "E", "E", "31", "E", "E", "E", "E", "E", "100007", "E", "-7",
          "4294967301", "3", "100003", "E", "E", "E"}},
        {"ZZGPtr", "%s argument %d incorrect type (%s) expecting a Pointer", false, "0",
         [&](RValue* a, int32_t i) { return number("%" PRIdPTR, reinterpret_cast<intptr_t>(ZZGPtr(a, i))); },
         {"E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "4660", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E",
          "E"}},
        {"ZZGPtrOrReal", "%s argument %d incorrect type (%s) expecting a Number or Pointer", false, "-1",
         [&](RValue* a, int32_t i) { return number("%" PRIdPTR, ZZGPtrOrReal(a, i)); },
         {"2", "-1", "3000000000", "E", "E", "E", "E", "E", "E", "E", "4660", "E", "E", "E", "E", "-7", "4294967301",
          "3", "100003", "E", "E", "E"}},
        {"ZZGS", "%s argument %d incorrect type (%s) expecting a String (ZZGS)", false, "",
         [](RValue* a, int32_t i) { return std::string(ZZGS(a, i)); },
         {"2.70", "-1.50", "3000000000", "1", "12", "-2.5", "abc", "0x1F", "12abc", "[  ]", "0x1234", "undefined",
          "obj0", "obj1", "obj3", "-7", "4294967301", "ref sprite 3", "ref script 100003", "E", "E", "E"}},
        {"ZZGArray", "%s :: argument %d is not an array", true, "null",
         [array](RValue* a, int32_t i) {
             ArrayRecord* r = ZZGArray(a, i, false);
             return std::string(!r ? "null" : r == array ? "arr" : "other");
         },
         {"E", "E", "E", "E", "E", "E", "E", "E", "E", "arr", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E",
          "E"}},
        {"ZZGStruct", "%s argument %d incorrect type (%s) needs to be a struct", false, "null",
         [](RValue* a, int32_t i) {
             ZZObjectBase* o = ZZGStruct(a, i);
             return std::string(!o ? "null" : o == a[i].obj ? "obj" : "other");
         },
         {"E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "obj",
          "E:test_fn argument 14 cannot be an instance", "obj", "E", "E", "E", "E", "E", "E", "E"}},
        {"ZZGMethod", "%s :: argument %d is neither a method or a function", true, "null",
         [&](RValue* a, int32_t i) {
             RValue* m = ZZGMethod(a, i, nullptr, nullptr);
             if (!m) return std::string("null");
             if (m == &a[i]) return std::string("arg");
             return "made " + number("%g", m->real);
         },
         // The int64 4294967301 names builtin 5: ids are read as 32-bit integers.
         {"made 2", "E", "E", "made 1", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "arg", "E", "made 5", "E",
          "made 100003", "E", "E", "E"}},
    };

    for (const Row& row : rows) {
        ASSERT_EQ(row.cells.size(), args.size()) << row.name;
        for (int32_t i = 0; i < int32_t(args.size()); ++i) {
            const std::string& cell = row.cells[size_t(i)];
            std::string result;
            const std::string error = ErrorOf([&] { result = row.read(args.data(), i); });
            SCOPED_TRACE(std::string(row.name) + " of argument " + std::to_string(i));
            if (cell == "E") {
                char expected[256];
                std::snprintf(expected, sizeof expected, row.message, "test_fn", row.zeroBased ? i : i + 1,
                              RValue_KindName(&args[size_t(i)]));
                EXPECT_EQ(error, expected);
                EXPECT_EQ(result, row.failure);
            } else if (cell.rfind("E:", 0) == 0) {
                EXPECT_EQ(error, cell.substr(2));
                EXPECT_EQ(result, row.failure);
            } else {
                EXPECT_EQ(error, "");
                EXPECT_EQ(result, cell);
            }
        }
    }

    for (RValue& v : args) RValue_Release(&v);
    ArrayRecord_Release(array);
}

TEST_F(ArgReaders, EdgeValuesOfTheNumberReaders) {
    RValue args[] = {Real(3e9), Real(-1), Real(-3e9), Real(std::nan("")), Str("-2.5"), Str("1e3  ")};
    EXPECT_EQ(ZZGI32(args, 0), int32_t(3000000000LL - (1LL << 32)));
    EXPECT_EQ(RValue_ToInt32(&args[0]), INT32_MIN);  // the general conversion saturates instead
    EXPECT_EQ(ZZGU32(args, 1), 0xFFFFFFFFu);
    EXPECT_EQ(ZZGU32(args, 2), 0x80000000u);  // below the 32-bit range: the signed truncation's mark
    EXPECT_EQ(ZZGI32(args, 3), 0);            // NaN
    EXPECT_EQ(ZZGF(args, 4), -2.5f);
    EXPECT_EQ(ErrorOf([&] { ZZGI32(args, 4); }),
              "test_fn argument 5 incorrect type (string) expecting a Number (ZZGI32)");
    EXPECT_EQ(ZZGR(args, 5), 1000.0);  // trailing blanks are part of a number's text

    // Hexadecimal text is read in integer mode by the 64-bit reader only.
    RValue big[] = {Str("0x7FFFFFFFFFFFFFFF"), Str("9007199254740993")};
    EXPECT_EQ(ZZGI64(big, 0), INT64_MAX);
    EXPECT_EQ(ZZGI32(big, 0), -1);
    EXPECT_EQ(ZZGI64(big, 1), 9007199254740992);  // decimal text goes through a double

    RValue noRecord = Kind(KIND_STRING);
    EXPECT_STREQ(ZZGS(&noRecord, 0), "");
    EXPECT_EQ(ErrorOf([&] { ZZGI32(&noRecord, 0); }),
              "test_fn argument 1 incorrect type (string) expecting a Number (ZZGI32)");
    for (RValue& v : args) RValue_Release(&v);
    for (RValue& v : big) RValue_Release(&v);
}

TEST_F(ArgReaders, MessagesNameUnknownFunctionOutsideABuiltin) {
    g_CurrentBuiltin = nullptr;
    RValue v = Kind(KIND_UNDEFINED);
    EXPECT_EQ(ErrorOf([&] { ZZGI32(&v, 0); }),
              "Unknown Function argument 1 incorrect type (undefined) expecting a Number (ZZGI32)");
    EXPECT_EQ(ErrorOf([&] { ZZGArray(&v, 0, false); }), "Unknown Function :: argument 0 is not an array");
}

TEST_F(ArgReaders, StructNeedsTheWholeKindWord) {
    ZZObjectBase* plain = Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT);
    RValue args[] = {Obj(plain), Obj(nullptr)};
    args[0].kind |= 0x1000000;  // bits above the kind
    EXPECT_EQ(ZZGStruct(args, 0), nullptr);
    EXPECT_EQ(ErrorOf([&] { ZZGStruct(args, 1); }), "test_fn argument 2 incorrect type (struct) needs to be a struct");
}

TEST_F(ArgReaders, ImmutableArraysAreRefusedOnlyWhenAsked) {
    RValue v = Kind(KIND_ARRAY);
    v.arr = Array_New();
    v.arr->flags |= ARRAY_FLAG_IMMUTABLE;
    EXPECT_EQ(ZZGArray(&v, 0, false), v.arr);
    ArrayRecord* got = v.arr;
    EXPECT_EQ(ErrorOf([&] { got = ZZGArray(&v, 0, true); }), "test_fn :: argument 0 cannot be an immutable array");
    EXPECT_EQ(got, nullptr);
    RValue_Release(&v);
    ArrayRecord_Release(v.arr);
}

// ---- method values ---------------------------------------------------------------------

TEST_F(ArgReaders, FunctionIdsBecomeUnboundMethodsInTheFrameArena) {
    auto* self = new CInstance(100001);
    auto* other = new CInstance(100002);
    RValue args[] = {Kind(KIND_INT32, 4), Kind(KIND_INT64, 100002), Ref(REFTYPE_SCRIPT, 100004)};
    for (int32_t i = 0; i < 3; ++i) {
        g_methodCall = {};
        RValue* m = ZZGMethod(args, i, self, other);
        ASSERT_NE(m, nullptr);
        EXPECT_NE(m, &args[i]);
        EXPECT_EQ(g_methodCall.calls, 1);
        EXPECT_EQ(g_methodCall.argc, 2);
        EXPECT_EQ(g_methodCall.contextKind, uint32_t(KIND_UNDEFINED));  // bound to nothing
        EXPECT_EQ(g_methodCall.self, self);
        EXPECT_EQ(g_methodCall.other, other);
        EXPECT_EQ(m->real, RValue_ToInt32(&args[i]));
        // The value is the arena's latest allocation.
        Nursery_FreeLast(m);
        EXPECT_EQ(Nursery_Alloc(sizeof(RValue)), m);
    }

    // Without the method builtin no method can be made: the value stays undefined.
    ZZGMethod_SetMethodBuiltin(nullptr);
    RValue* m = ZZGMethod(args, 0, self, other);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, uint32_t(KIND_UNDEFINED));
}

// ---- texts in the frame arena -----------------------------------------------------------

TEST_F(ArgReaders, TextsOfNonStringsLiveInTheFrameArenaUntilReset) {
    RValue args[] = {Real(1.25), Kind(KIND_INT32, 42), Str("own text"), Kind(KIND_ARRAY)};
    args[3].arr = Array_New();
    for (int i = 0; i < 40; ++i) {
        RValue element = Real(i);
        RValue_ArrayPush(&args[3], &element);
    }
    Nursery_Alloc(4096);
    Nursery_Reset();  // the arena now has a base block large enough for this test

    const char* first = ZZGS(args, 0);
    const char* second = ZZGS(args, 1);
    const char* long_text = ZZGS(args, 3);  // beyond the first 16-byte block
    EXPECT_STREQ(first, "1.25");
    EXPECT_STREQ(second, "42");
    EXPECT_EQ(std::strncmp(long_text, "[ 0,1,2,", 8), 0);
    EXPECT_EQ(std::strlen(long_text), std::strlen("[  ]") + 39 + 10 + 30 * 2);
    // A string argument is its own text, not a copy.
    EXPECT_EQ(ZZGS(args, 2), args[2].str->text);

    // Further allocations leave the texts alone; the reset gives their room back.
    std::memset(Nursery_Alloc(256), 0x55, 256);
    EXPECT_STREQ(first, "1.25");
    EXPECT_STREQ(second, "42");
    Nursery_Reset();
    EXPECT_EQ(ZZGS(args, 1), first);

    ArrayRecord* array = args[3].arr;
    for (RValue& v : args) RValue_Release(&v);
    ArrayRecord_Release(array);
}

// ---- reference values -------------------------------------------------------------------

TEST_F(ArgReaders, ReferenceIndexByKind) {
    ZZObjectBase* plain = Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT);
    RValue args[] = {Ref(REFTYPE_SPRITE, 3), Ref(REFTYPE_DS_MAP, 3), Kind(KIND_UNDEFINED), Obj(plain),
                     Real(4.9), Str("abc")};
    const struct {
        int32_t arg;
        int32_t type;
        bool quiet;
        int64_t result;
        const char* error;
    } cases[] = {
        {0, REFTYPE_SPRITE, false, RefValue_Make(REFTYPE_SPRITE, 3), ""},
        {1, REFTYPE_SPRITE, false, -1, "test_fn argument 2 incorrect type (ds_map) expecting a sprite"},
        {1, REFTYPE_SPRITE, true, -1, ""},
        {2, REFTYPE_BUFFER, false, -1, "test_fn argument 3 incorrect type (undefined) expecting a buffer"},
        {3, 0x1234, false, -1, "test_fn argument 4 incorrect type (struct) expecting a unknown"},
        {3, REFTYPE_SURFACE, true, -1, ""},
        {4, REFTYPE_SPRITE, false, 4, ""},  // plain numbers serve as indices
        {5, REFTYPE_SPRITE, true, 0, "test_fn argument 6 incorrect type (string) expecting a Number (ZZGI32)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        int64_t result = 0;
        EXPECT_EQ(ErrorOf([&] { result = ZZGRefIndex(args, c.arg, c.type, c.quiet); }), c.error);
        EXPECT_EQ(result, c.result);
    }
    RValue_Release(&args[5]);
}

TEST_F(ArgReaders, InvalidReferencesAreReportedAndNeverIndexed) {
    // A table of 4 slots of which 3 are in use and slot 1 is free.
    int a = 0, c = 0;
    int** table = new int*[4]{&a, nullptr, &c, nullptr};
    RValue args[] = {Real(2), Real(1), Real(3), Real(-1), Ref(REFTYPE_SPRITE, 7), Ref(REFTYPE_DS_MAP, 0)};
    const struct {
        int32_t arg;
        bool skipCheck;
        int32_t result;
        const char* error;
    } cases[] = {
        {0, false, 2, ""},
        {1, false, -1, "test_fn argument 2 invalid reference to (sprite) - requested 1 max is 3"},
        {2, false, -1, "test_fn argument 3 invalid reference to (sprite) - requested 3 max is 3"},
        {3, false, -1, "test_fn argument 4 invalid reference to (sprite) - requested -1 max is 3"},
        {4, false, -1, "test_fn argument 5 invalid reference to (sprite) - requested 7 max is 3"},
        {4, true, 7, ""},  // unchecked: the caller validates the index itself
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.arg);
        int32_t result = 0;
        EXPECT_EQ(ErrorOf([&] { result = ZZGRef(args, k.arg, REFTYPE_SPRITE, 3, table, k.skipCheck, false); }),
                  k.error);
        EXPECT_EQ(result, k.result);
    }

    // A builtin that stops on a refused index reads no slot past the table
    // (under the address sanitizer such a read would fail the test).
    auto lookup = [&](int32_t arg) -> int* {
        const int32_t i = ZZGRef(args, arg, REFTYPE_SPRITE, 4, table, false, false);
        return i < 0 ? nullptr : table[i];
    };
    EXPECT_EQ(lookup(4), nullptr);
    EXPECT_EQ(lookup(0), &c);

    // Without a table only the range counts.
    EXPECT_EQ(ZZGRef(args, 1, REFTYPE_SPRITE, 3, nullptr, false, false), 1);

    // A reference of another type: the type message, then the range message for
    // -1. The first is reported (and ends the game); the second is raised after it.
    Error_ClearPending();
    ConsoleCapture capture;
    EXPECT_EQ(ZZGRef(args, 5, REFTYPE_SPRITE, 3, nullptr, false, false), -1);
    EXPECT_TRUE(capture.contains("ERROR!!! :: "));
    EXPECT_TRUE(capture.contains("test_fn argument 6 incorrect type (ds_map) expecting a sprite\n"));
    EXPECT_STREQ(Error_LastText(), "test_fn argument 6 invalid reference to (sprite) - requested -1 max is 3");
    delete[] table;
}

TEST_F(ArgReaders, ValidatedReferences) {
    RValue args[] = {Ref(REFTYPE_BUFFER, 5), Ref(REFTYPE_BUFFER, 6)};
    const RefValidator evenOnly = [](int32_t i) { return i % 2 == 0; };
    int32_t result = 0;
    EXPECT_EQ(ErrorOf([&] { result = ZZGRefChecked(args, 0, REFTYPE_BUFFER, evenOnly, false, false); }),
              "test_fn argument 1 invalid reference to (buffer) - requested 5");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ZZGRefChecked(args, 1, REFTYPE_BUFFER, evenOnly, false, false), 6);
    EXPECT_EQ(ZZGRefChecked(args, 0, REFTYPE_BUFFER, evenOnly, true, false), 5);
    EXPECT_EQ(ZZGRefChecked(args, 0, REFTYPE_BUFFER, nullptr, false, false), 5);
}

TEST_F(ArgReaders, ReferenceTypeNames) {
    const int32_t types[] = {
        REFTYPE_INSTANCE, REFTYPE_DS_LIST, REFTYPE_DS_MAP, REFTYPE_DS_GRID, REFTYPE_DS_QUEUE, REFTYPE_DS_STACK,
        REFTYPE_DS_PRIORITY, REFTYPE_OBJECT, REFTYPE_SPRITE, REFTYPE_SOUND, REFTYPE_ROOM, REFTYPE_PATH,
        REFTYPE_SCRIPT, REFTYPE_FONT, REFTYPE_TIMELINE, REFTYPE_SHADER, REFTYPE_SEQUENCE, REFTYPE_ANIMCURVE,
        REFTYPE_PARTICLE_SYSTEM_RESOURCE, REFTYPE_DBGREF, REFTYPE_PARTICLE_SYSTEM_INSTANCE, REFTYPE_PARTICLE_EMITTER,
        REFTYPE_PARTICLE_TYPE, REFTYPE_BUFFER, REFTYPE_VERTEX_BUFFER, REFTYPE_VERTEX_FORMAT, REFTYPE_SURFACE,
        REFTYPE_TIME_SOURCE, REFTYPE_LAYER, REFTYPE_FLEXPANEL, REFTYPE_TILEMAP, REFTYPE_TILESET,
    };
    for (int32_t type : types) {
        SCOPED_TRACE(type);
        EXPECT_STRNE(RefType_GetName(type), "unknown");
        EXPECT_EQ(RefType_FromName(RefType_GetName(type)), type);
    }
    EXPECT_STREQ(RefType_GetName(REFTYPE_SPRITE), "sprite");
    EXPECT_STREQ(RefType_GetName(0x1000010), "unknown");
    EXPECT_EQ(RefType_FromName("Sprite"), -1);
    EXPECT_EQ(RefType_FromName(nullptr), -1);

    RValue v{};
    RValue_InitRef(&v, REFTYPE_SURFACE, -4);
    EXPECT_EQ(v.kind, uint32_t(KIND_REF));
    EXPECT_EQ(RefValue_Type(v.i64), REFTYPE_SURFACE);
    EXPECT_EQ(RefValue_Index(v.i64), -4);
}

TEST_F(ArgReaders, InstanceContext) {
    auto* instance = new CInstance(100003);
    EXPECT_TRUE(Instance_RequireContext(instance));
    bool ok = true;
    EXPECT_EQ(ErrorOf([&] { ok = Instance_RequireContext(nullptr); }),
              "test_fn() must be called in an instance context");
    EXPECT_FALSE(ok);
}

}  // namespace
