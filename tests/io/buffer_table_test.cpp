// The buffer table (ids, claims, reference counts, threads) and the buffer
// builtins as running code calls them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runner/base/memory.h"
#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/core/reftype.h"
#include "runner/io/buffer_functions.h"
#include "runner/io/buffer_table.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "support/values.h"

namespace {

class BufferTable : public ::testing::Test {
protected:
    void SetUp() override { Buffer_ReleaseTable(); }
    void TearDown() override { Buffer_ReleaseTable(); }
};

TEST_F(BufferTable, IdsAreTheLowestFreeSlots) {
    EXPECT_EQ(Buffer_GetCapacity(), 0);
    EXPECT_EQ(Buffer_Create(4, BUFFER_FIXED, 1), 0);
    EXPECT_EQ(Buffer_GetCapacity(), 32);
    EXPECT_EQ(Buffer_Create(4, BUFFER_FIXED, 1), 1);
    Buffer_Free(0);
    EXPECT_EQ(Buffer_Get(0), nullptr);
    EXPECT_EQ(Buffer_Create(4, BUFFER_FAST, 1), 0);
    EXPECT_NE(dynamic_cast<Buffer_Fast*>(Buffer_Get(0)), nullptr);
    EXPECT_NE(dynamic_cast<Buffer_Standard*>(Buffer_Get(1)), nullptr);

    for (int32_t id = 2; id < 32; ++id) ASSERT_EQ(Buffer_Create(1, BUFFER_GROW, 1), id);
    EXPECT_EQ(Buffer_GetCapacity(), 32);
    EXPECT_EQ(Buffer_Create(1, BUFFER_GROW, 1), 32) << "the 33rd live buffer";
    EXPECT_EQ(Buffer_GetCapacity(), 64);
    for (int32_t id = 33; id < 64; ++id) ASSERT_EQ(Buffer_Create(1, BUFFER_WRAP, 1), id);
    EXPECT_EQ(Buffer_Create(1, BUFFER_VBUFFER, 1), 64);
    EXPECT_EQ(Buffer_GetCapacity(), 128);

    Buffer_Free(40);
    Buffer_Free(7);
    int32_t highest = 0, capacity = 0;
    EXPECT_EQ(Buffer_GetStats(&highest, &capacity), 63);
    EXPECT_EQ(highest, 64);
    EXPECT_EQ(capacity, 128);
    EXPECT_EQ(Buffer_Create(1, BUFFER_GROW, 1), 7);
    EXPECT_EQ(Buffer_Create(1, BUFFER_GROW, 1), 40);

    // A claimed slot is neither a buffer nor free.
    const int32_t claimed = Buffer_AllocSlot();
    EXPECT_EQ(claimed, 65);
    EXPECT_EQ(Buffer_Get(claimed), nullptr);
    EXPECT_EQ(Buffer_Create(1, BUFFER_GROW, 1), 66);

    Buffer_FreeAll();
    EXPECT_EQ(Buffer_GetStats(&highest, nullptr), 0);
    EXPECT_EQ(highest, -1);
    EXPECT_EQ(Buffer_GetCapacity(), 128) << "the table only grows";
    EXPECT_EQ(Buffer_Create(1, BUFFER_GROW, 1), 0);
}

TEST_F(BufferTable, ReferenceCountsKeepScriptsFromDeleting) {
    const int32_t id = Buffer_Create(4, BUFFER_GROW, 1);
    Buffer_Get(id)->refCount = 2;
    EXPECT_EQ(Buffer_DeleteUnlessInUse(id), 2);
    EXPECT_NE(Buffer_Get(id), nullptr);
    Buffer_Get(id)->refCount = 0;
    EXPECT_EQ(Buffer_DeleteUnlessInUse(id), 0);
    EXPECT_EQ(Buffer_Get(id), nullptr);
    EXPECT_EQ(Buffer_DeleteUnlessInUse(id), 0) << "a free slot is passed over";
    // The runner's own free does not look at the count.
    const int32_t runner = Buffer_Create(4, BUFFER_GROW, 1);
    Buffer_Get(runner)->refCount = 1;
    Buffer_Free(runner);
    EXPECT_EQ(Buffer_Get(runner), nullptr);
}

TEST_F(BufferTable, BuffersOverMemory) {
    auto* owned = static_cast<uint8_t*>(KV_ALLOC(3, false));
    std::memcpy(owned, "abc", 3);
    const int32_t standard = Buffer_CreateFromMemory(owned, 3, true, BUFFER_FIXED, 1);
    IBuffer* b = Buffer_Get(standard);
    EXPECT_EQ(b->data, owned) << "taken over, not copied";
    EXPECT_EQ(b->usedSize, 3u);
    EXPECT_EQ(b->position, 0u);

    const uint8_t kept[3] = {7, 8, 9};
    const int32_t fast = Buffer_CreateFromMemory(const_cast<uint8_t*>(kept), 3, false, BUFFER_FAST, 1);
    IBuffer* f = Buffer_Get(fast);
    EXPECT_NE(f->data, kept);
    EXPECT_EQ(f->data[2], 9);
    EXPECT_EQ(f->position, 3u);
    EXPECT_EQ(f->usedSize, 3u);
    Buffer_Free(standard);  // frees `owned`
}

// Threads of the runner make and free buffers while the main thread looks
// buffers up: every claim gets its own slot.
TEST_F(BufferTable, ClaimsFromSeveralThreads) {
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::vector<int32_t>> ids(kThreads);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            for (int32_t id = 0; id < Buffer_GetCapacity(); ++id) {
                if (IBuffer* b = Buffer_Get(id)) (void)b->type;
            }
        }
    });
    std::vector<std::thread> makers;
    for (int t = 0; t < kThreads; ++t) {
        makers.emplace_back([t, &ids] {
            for (int i = 0; i < kEach; ++i) {
                const int32_t id = Buffer_Create(8, BUFFER_GROW, 1);
                ids[size_t(t)].push_back(id);
                if (i % 3 == 2) {
                    Buffer_Free(id);
                    ids[size_t(t)].pop_back();
                }
            }
        });
    }
    for (auto& m : makers) m.join();
    done = true;
    reader.join();
    std::set<int32_t> all;
    for (const auto& list : ids)
        for (int32_t id : list) EXPECT_TRUE(all.insert(id).second) << "id " << id << " handed out twice";
    EXPECT_EQ(Buffer_GetStats(nullptr, nullptr), int32_t(all.size()));
}

// ---- builtins -------------------------------------------------------------------

class BufferBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        Buffer_ReleaseTable();
        BufferFunctions_Register();
        Error_SetThrowing(true);
    }
    void TearDown() override {
        Error_ClearPending();
        Buffer_ReleaseTable();
        RuntimeState_Reset();
    }

    HeldValue Call(const char* name, std::vector<RValue> args) {
        HeldValue result = CallBuiltinCatching(name, args, &error_);
        for (RValue& a : args) RValue_Release(&a);
        return result;
    }
    double Number(const char* name, std::vector<RValue> args) {
        HeldValue r = Call(name, std::move(args));
        EXPECT_EQ(error_, "") << name;
        EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_REAL)) << name;
        return r.real;
    }
    std::string Error(const char* name, std::vector<RValue> args) {
        Call(name, std::move(args));
        return error_;
    }
    // A new buffer as scripts see it.
    RValue Create(int32_t size, int32_t type, int32_t alignment) {
        HeldValue r = Call("buffer_create", {Real(size), Real(type), Real(alignment)});
        EXPECT_EQ(error_, "");
        EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_REF));
        EXPECT_EQ(RefValue_Type(r.i64), REFTYPE_BUFFER);
        return Kind(KIND_REF, r.i64);
    }

    std::string error_;
};

RValue U() { return Kind(KIND_UNDEFINED); }

TEST_F(BufferBuiltins, CreateChecksItsArguments) {
    struct Case {
        double size;
        int32_t type, alignment;
        const char* error;
    };
    const Case cases[] = {
        {-1, BUFFER_FIXED, 1, "buffer_create: Illegal size -1"},
        // Sizes no buffer has are refused with the value given, never wrapped
        // (2^32 + 1 is no 1-byte buffer).
        {4294967297.0, BUFFER_FIXED, 1, "buffer_create: Illegal size 4294967297"},
        {1e12, BUFFER_FIXED, 1, "buffer_create: Illegal size 1000000000000"},
        {std::nan(""), BUFFER_FIXED, 1, "buffer_create: Illegal size NaN"},
        {INFINITY, BUFFER_FIXED, 1, "buffer_create: Illegal size Infinity"},
        {8, BUFFER_FIXED, 0, "buffer_create: Illegal alignment size 0"},
        {8, BUFFER_FIXED, 1025, "buffer_create: Illegal alignment size 1025"},
        {8, 5, 1,
         "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer"},
    };
    for (const Case& c : cases) {
        HeldValue r = Call("buffer_create", {Real(c.size), Real(c.type), Real(c.alignment)});
        EXPECT_EQ(error_, c.error);
        EXPECT_EQ(r.real, -1);
    }
    EXPECT_EQ(RefValue_Index(Create(0, BUFFER_FIXED, 1024).i64), 0) << "no slot stayed claimed";
}

TEST_F(BufferBuiltins, QueriesAndTheirBadIds) {
    const RValue b = Create(10, BUFFER_WRAP, 3);
    EXPECT_EQ(Number("buffer_get_type", {b}), BUFFER_WRAP);
    EXPECT_EQ(Number("buffer_get_alignment", {b}), 4);
    EXPECT_EQ(Number("buffer_get_size", {b}), 10);
    EXPECT_EQ(Number("buffer_seek", {b, Real(1), Real(-3)}), 7);
    EXPECT_EQ(Number("buffer_tell", {Real(0)}), 7) << "a plain number names a buffer too";
    Call("buffer_resize", {b, Real(20)});
    EXPECT_EQ(Number("buffer_get_size", {b}), 20);
    HeldValue address = Call("buffer_get_address", {b});
    EXPECT_EQ(address.kind, uint32_t(KIND_PTR));
    EXPECT_EQ(address.ptr, Buffer_Get(0)->data);

    // Used size: raised, never lowered, never above the size.
    EXPECT_EQ(Number("buffer_get_used_size", {b}), 7) << "a resize brings it up to the position";
    Call("buffer_set_used_size", {b, Real(12)});
    Call("buffer_set_used_size", {b, Real(5)});
    EXPECT_EQ(Number("buffer_get_used_size", {b}), 12);
    Call("buffer_set_used_size", {b, Real(99)});
    EXPECT_EQ(Number("buffer_get_used_size", {b}), 20);
    EXPECT_EQ(Error("buffer_set_used_size", {b, Real(-1)}), "Illegal size passed to buffer_set_used_size -1");
    EXPECT_EQ(Error("buffer_set_used_size", {b, Real(4294967297.0)}),
              "Illegal size passed to buffer_set_used_size 4294967297");
    // A resize to a size no buffer has leaves it as a negative one does.
    Call("buffer_resize", {b, Real(4294967297.0)});
    EXPECT_EQ(Number("buffer_get_size", {b}), 20);

    const RValue gone = Create(1, BUFFER_GROW, 1);
    Call("buffer_delete", {gone});
    EXPECT_EQ(Error("buffer_delete", {gone}), "") << "deleting twice says nothing";
    struct Exists {
        RValue value;
        bool exists;
    };
    for (const Exists& e :
         {Exists{b, true}, Exists{Real(0), true}, Exists{gone, false}, Exists{U(), false}, Exists{Real(-1), false},
          Exists{Real(500), false}, Exists{Kind(KIND_REF, RefValue_Make(REFTYPE_DS_LIST, 0)), false}}) {
        HeldValue r = Call("buffer_exists", {e.value});
        EXPECT_EQ(error_, "");
        EXPECT_EQ(r.kind, uint32_t(KIND_BOOL));
        EXPECT_EQ(r.real, e.exists ? 1 : 0) << RValue_GetKind(&e.value) << " " << e.value.i64;
    }
    EXPECT_EQ(Number("buffer_get_type", {gone}), -1) << "a free slot in the table, without a message";
    EXPECT_EQ(Number("buffer_get_type", {U()}), -1);
    EXPECT_EQ(Error("buffer_get_type", {Real(500)}),
              "buffer_get_type argument 1 invalid reference to (buffer) - requested 500 max is 32");
    EXPECT_EQ(Error("buffer_get_size", {gone}), "Illegal Buffer Index 1");
    EXPECT_EQ(Error("buffer_tell", {Real(-1)}),
              "buffer_tell argument 1 invalid reference to (buffer) - requested -1 max is 32");

    for (int32_t type = 0; type <= 14; ++type) {
        static const int kSizes[15] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0, 0};
        EXPECT_EQ(Number("buffer_sizeof", {Real(type)}), kSizes[type]) << type;
    }
}

TEST_F(BufferBuiltins, WriteReadPeekAndPoke) {
    const RValue b = Create(4, BUFFER_FIXED, 1);
    EXPECT_EQ(Number("buffer_write", {b, Real(BUFFER_S16), Real(-2)}), 0);
    EXPECT_EQ(Number("buffer_write", {b, Real(BUFFER_S32), Real(1)}), -2);
    EXPECT_EQ(Number("buffer_write", {b, Real(0), Real(1)}), -1);
    EXPECT_EQ(Error("buffer_write", {b, Real(BUFFER_U8), U()}),
              "buffer_write: argument 3 incorrect type (undefined) expecting a Number (ZZGR)");
    EXPECT_EQ(Error("buffer_write", {b, Real(BUFFER_U8), Str("x")}),
              "buffer_write argument 3 incorrect type (string) expecting a Number (ZZGI32)")
        << "conversion errors name the value's argument";
    EXPECT_EQ(Number("buffer_write", {b, Real(BUFFER_U8), Str("7")}), 0);

    Call("buffer_seek", {b, Real(0), Real(0)});
    HeldValue r = Call("buffer_read", {b, Real(BUFFER_S16)});
    EXPECT_EQ(r.kind, uint32_t(KIND_INT32));
    EXPECT_EQ(r.i32, -2);
    EXPECT_EQ(Error("buffer_read", {b, Real(BUFFER_S32)}), "Attempting to read from outside the buffer, returning 0");
    EXPECT_EQ(Number("buffer_tell", {b}), 2) << "the failed read left the position";
    r = Call("buffer_read", {b, Real(99)});
    EXPECT_EQ(error_, "");
    EXPECT_EQ(r.real, 0);

    Call("buffer_poke", {b, Real(3), Real(BUFFER_U8), Real(9)});
    r = Call("buffer_peek", {b, Real(3), Real(BUFFER_U8)});
    EXPECT_EQ(r.i32, 9);
    r = Call("buffer_peek", {b, Real(3), Real(BUFFER_U16)});
    EXPECT_EQ(r.kind, uint32_t(KIND_UNDEFINED)) << "nothing read";

    const RValue fast = Create(2, BUFFER_FAST, 1);
    EXPECT_EQ(Number("buffer_write", {fast, Real(BUFFER_S16), Real(1)}), -4);
    EXPECT_EQ(Number("buffer_write", {fast, Real(BUFFER_U8), Real(5)}), 0);
    Call("buffer_seek", {fast, Real(0), Real(0)});
    r = Call("buffer_read", {fast, Real(BUFFER_U8)});
    EXPECT_EQ(r.kind, uint32_t(KIND_REAL));
    EXPECT_EQ(r.real, 5);
    Call("buffer_seek", {fast, Real(2), Real(0)});
    r = Call("buffer_read", {fast, Real(BUFFER_U8)});
    EXPECT_EQ(error_, "") << "the end of a fast buffer says nothing";
    EXPECT_EQ(r.real, 0);
    r = Call("buffer_peek", {fast, Real(9), Real(BUFFER_U8)});
    EXPECT_EQ(r.kind, uint32_t(KIND_REAL));
}

TEST_F(BufferBuiltins, DeleteWaitsForPendingLoads) {
    const RValue b = Create(4, BUFFER_GROW, 1);
    Buffer_Get(0)->refCount = 1;
    EXPECT_EQ(Error("buffer_delete", {b}), "Cannot delete buffer, it's in use by 1 others");
    EXPECT_NE(Buffer_Get(0), nullptr);
    Buffer_Get(0)->refCount = 0;
    EXPECT_EQ(Error("buffer_delete", {b}), "");
    EXPECT_EQ(Buffer_Get(0), nullptr);
    // The lock was given back: a slot can be claimed again.
    EXPECT_EQ(RefValue_Index(Create(1, BUFFER_GROW, 1).i64), 0);
}

}  // namespace
