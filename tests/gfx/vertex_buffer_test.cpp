#include "runner/gfx/vertex_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <vector>

#include "gfx/gfx_fixture.h"
#include "runner/core/buffer.h"
#include "runner/core/reftype.h"
#include "runner/gfx/vertex_format.h"
#include "runner/io/buffer_table.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/runtime_state.h"

namespace {

class VertexBuffers : public GfxRecordTest {
protected:
    void SetUp() override {
        GfxRecordTest::SetUp();
        RuntimeState_Reset();
        VertexFunctions_Register();
        Error_SetThrowing(true);
    }
    void TearDown() override {
        VertexFunctions_SelectFast(true);
        Graphics_Flush();
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        Buffer_FreeAll();
        Error_ClearPending();
        RuntimeState_Reset();
        GfxRecordTest::TearDown();
    }

    HeldValue Call(const char* name, std::vector<RValue> args = {}) { return CallBuiltinCatching(name, args, &error_); }
    // A format of the given (type, usage) elements.
    static uint32_t Format(std::vector<std::pair<int32_t, int32_t>> elements) {
        VertexFormat_Begin();
        for (auto [type, usage] : elements) VertexFormat_AddElement(type, usage);
        return uint32_t(VertexFormat_End());
    }
    static RValue Vb(int32_t id) {
        RValue v{};
        RValue_InitRef(&v, REFTYPE_VERTEX_BUFFER, id);
        return v;
    }
    static RValue Vf(uint32_t id) {
        RValue v{};
        RValue_InitRef(&v, REFTYPE_VERTEX_FORMAT, int32_t(id));
        return v;
    }
    int32_t NewBuffer() { return int32_t(Call("vertex_create_buffer").i64); }
    // The message of the error a direct write raised, as a script's catch sees it ("" when none).
    template <typename Write>
    static std::string RaisedBy(Write write) {
        std::string message;
        try {
            write();
        } catch (ZZKVLException& ex) {
            message = StringText(Exception_ValueOf(&ex)->obj->FindSlot(Variable_FindId("message")));
        }
        Error_ClearPending();
        return message;
    }
    // The vertices of the draws recorded since the log was cleared.
    std::vector<int32_t> DrawnCounts() {
        std::vector<int32_t> out;
        for (const RecordCall& c : Calls(kRecord_Draw)) out.push_back(c.arg[1]);
        return out;
    }
    std::string error_;
};

const std::pair<int32_t, int32_t> kPos2{kVertexType_Float2, kVertexUsage_Position};
const std::pair<int32_t, int32_t> kPos3{kVertexType_Float3, kVertexUsage_Position};
const std::pair<int32_t, int32_t> kCol{kVertexType_Colour, kVertexUsage_Colour};
const std::pair<int32_t, int32_t> kTex{kVertexType_Float2, kVertexUsage_TexCoord};

TEST_F(VertexBuffers, SizesAndIdReuse) {
    const int32_t a = NewBuffer();
    HeldValue size = Call("vertex_get_buffer_size", {Vb(a)});
    EXPECT_EQ(size.real, 32768);
    HeldValue ext = Call("vertex_create_buffer_ext", {Real(10)});
    HeldValue extSize = Call("vertex_get_buffer_size", {ext});
    EXPECT_EQ(extSize.real, 256);
    Call("vertex_delete_buffer", {Vb(a)});
    HeldValue gone = Call("vertex_buffer_exists", {Vb(a)});
    EXPECT_EQ(gone.real, 0);
    EXPECT_EQ(NewBuffer(), a);
    Call("vertex_delete_buffer", {Vb(99)});
    EXPECT_EQ(error_, "vertex_delete_buffer: Invalid vertex buffer specified");
}

// A deleted buffer's store may serve the buffers made after it: each is
// still zeroed and of the size asked, whatever the store held before.
TEST_F(VertexBuffers, BuffersMadeAfterADeletionAreZeroedAtTheirOwnSize) {
    std::vector<int32_t> dirty;
    for (double size : {4096.0, 20000.0}) {
        HeldValue made = Call("vertex_create_buffer_ext", {Real(size)});
        VertexBuffer* b = VertexBuffer_Get(int32_t(made.i64));
        ASSERT_NE(b, nullptr);
        std::memset(b->store, 0xAB, b->capacity);
        b->usedSize = b->capacity;  // as writes over the whole store leave it
        dirty.push_back(int32_t(made.i64));
    }
    for (int32_t id : dirty) Call("vertex_delete_buffer", {Vb(id)});
    for (double size : {3000.0, 4096.0, 15000.0, 20000.0, 9000.0, 256.0}) {
        HeldValue made = Call("vertex_create_buffer_ext", {Real(size)});
        HeldValue reported = Call("vertex_get_buffer_size", {made});
        EXPECT_EQ(reported.real, size);
        const VertexBuffer* b = VertexBuffer_Get(int32_t(made.i64));
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->capacity, uint32_t(size));
        EXPECT_TRUE(std::all_of(b->store, b->store + b->capacity, [](uint8_t byte) { return byte == 0; })) << size;
        Call("vertex_delete_buffer", {made});
    }
}

// A kept store is zeroed again only over what its last buffer wrote: bytes
// written before a later begin went back to the start, and a vertex left
// half written, count as written too.
TEST_F(VertexBuffers, AKeptStoreIsZeroedOverEverythingItsBufferWrote) {
    const uint32_t positions = Format({kPos2});
    const uint32_t coloured = Format({kPos2, kCol});
    const std::function<void(int32_t)> kWrites[] = {
        [&](int32_t id) {  // 100 vertices, then a begin again and one
            Call("vertex_begin", {Vb(id), Vf(positions)});
            for (int i = 0; i < 100; ++i) Call("vertex_position", {Vb(id), Real(1), Real(2)});
            Call("vertex_end", {Vb(id)});
            Call("vertex_begin", {Vb(id), Vf(positions)});
            Call("vertex_position", {Vb(id), Real(3), Real(4)});
            Call("vertex_end", {Vb(id)});
        },
        [&](int32_t id) {  // two whole vertices and a position of a third
            Call("vertex_begin", {Vb(id), Vf(coloured)});
            for (int i = 0; i < 2; ++i) {
                Call("vertex_position", {Vb(id), Real(1), Real(2)});
                Call("vertex_colour", {Vb(id), Real(0xFFFFFF), Real(1)});
            }
            Call("vertex_position", {Vb(id), Real(5), Real(6)});
        },
    };
    for (size_t c = 0; c < std::size(kWrites); ++c) {
        for (bool checked : {true, false}) {
            VertexFunctions_SelectFast(checked);
            HeldValue made = Call("vertex_create_buffer_ext", {Real(4096)});
            kWrites[c](int32_t(made.i64));
            Call("vertex_delete_buffer", {made});
            HeldValue again = Call("vertex_create_buffer_ext", {Real(4096)});
            const VertexBuffer* b = VertexBuffer_Get(int32_t(again.i64));
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(std::all_of(b->store, b->store + b->capacity, [](uint8_t byte) { return byte == 0; }))
                << "case " << c << (checked ? ", checked writers" : ", unchecked writers");
            Call("vertex_delete_buffer", {again});
            Error_ClearPending();
        }
    }
}

// Sizes and counts are read whole, as buffer_create reads its size: none
// wraps into another (-1 into 4 GiB, 2^40 into 256 bytes), and nothing is made.
TEST_F(VertexBuffers, SizesNoIntHoldsAreRefusedAsGiven) {
    const uint32_t f = Format({kPos2, kCol});
    const int32_t bytes = Buffer_Create(120, BUFFER_GROW, 1);
    RValue buf{};
    RValue_InitRef(&buf, REFTYPE_BUFFER, bytes);
    struct Case {
        const char* builtin;
        std::vector<RValue> args;
        const char* error;
    };
    const Case cases[] = {
        {"vertex_create_buffer_ext", {Real(1099511627776.0)}, "vertex_create_buffer_ext: Illegal size 1099511627776"},
        {"vertex_create_buffer_ext", {Real(-1)}, "vertex_create_buffer_ext: Illegal size -1"},
        {"vertex_create_buffer_ext", {Real(std::nan(""))}, "vertex_create_buffer_ext: Illegal size NaN"},
        {"vertex_create_buffer_from_buffer_ext",
         {buf, Vf(f), Real(0), Real(4294967297.0)},
         "vertex_create_buffer_from_buffer_ext: Illegal vertex count 4294967297"},
    };
    for (const Case& c : cases) {
        HeldValue made = Call(c.builtin, c.args);
        EXPECT_EQ(error_, c.error);
        EXPECT_EQ(int32_t(made.i64), -1) << c.error;
    }
    HeldValue none = Call("vertex_buffer_exists", {Vb(0)});
    EXPECT_EQ(none.real, 0) << "no buffer was made";
}

TEST_F(VertexBuffers, CheckedWritersFindElementsAndWarnOutOfOrder) {
    const uint32_t f = Format({kPos2, kCol});
    const int32_t b = NewBuffer();
    Call("vertex_begin", {Vb(b), Vf(f)});
    ConsoleCapture out;
    Call("vertex_colour", {Vb(b), Real(0x0000FF), Real(0.5)});
    EXPECT_EQ(out.all(),
              "warning - vertex_colour - vertex buffer is being filled out of order, should be filled in same order as "
              "format declaration\n");
    Call("vertex_position", {Vb(b), Real(3), Real(4)});
    EXPECT_EQ(error_, "");
    Call("vertex_position", {Vb(b), Real(5), Real(6)});
    Call("vertex_position", {Vb(b), Real(7), Real(8)});
    EXPECT_EQ(error_, "VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
    Call("vertex_position_3d", {Vb(b), Real(1), Real(1), Real(1)});
    EXPECT_EQ(error_, "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    Call("vertex_end", {Vb(b)});
    EXPECT_EQ(error_, "Must finish writing vertex before end.");
    Call("vertex_argb", {Vb(b), Real(0x11223344)});
    Call("vertex_end", {Vb(b)});
    EXPECT_EQ(error_, "");

    const VertexBuffer* vb = VertexBuffer_Get(b);
    EXPECT_EQ(vb->vertexCount, 2);
    EXPECT_EQ(vb->usedSize, 24u);
    float xy[2];
    uint32_t colour;
    std::memcpy(xy, vb->store, 8);
    std::memcpy(&colour, vb->store + 8, 4);
    EXPECT_EQ(xy[0], 3);
    EXPECT_EQ(xy[1], 4);
    EXPECT_EQ(colour, 0x7F0000FFu);
    std::memcpy(&colour, vb->store + 20, 4);
    EXPECT_EQ(colour, 0x11223344u);

    // vertex_float3 writes a float3 position by type alone.
    const uint32_t f3 = Format({kPos3});
    Call("vertex_begin", {Vb(b), Vf(f3)});
    Call("vertex_float3", {Vb(b), Real(1), Real(2), Real(3)});
    EXPECT_EQ(error_, "");
    EXPECT_EQ(VertexBuffer_Get(b)->vertexCount, 1);
}

TEST_F(VertexBuffers, AlphaByteIsTruncatedAndClamped) {
    const uint32_t f = Format({kPos2, kCol});
    const int32_t b = NewBuffer();
    Call("vertex_begin", {Vb(b), Vf(f)});
    const double alphas[] = {1.5, -0.2, 0.5, 1.0};
    for (double a : alphas) {
        Call("vertex_position", {Vb(b), Real(0), Real(0)});
        Call("vertex_colour", {Vb(b), Real(0xABCDEF), Real(a)});
    }
    const uint32_t want[] = {0xFFABCDEFu, 0x00ABCDEFu, 0x7FABCDEFu, 0xFFABCDEFu};
    for (int i = 0; i < 4; ++i) {
        uint32_t c;
        std::memcpy(&c, VertexBuffer_Get(b)->store + 12 * i + 8, 4);
        EXPECT_EQ(c, want[i]) << alphas[i];
    }
}

// The unchecked writers append in order, but still refuse what would write
// past the store.
TEST_F(VertexBuffers, UncheckedWritersAppendAndStaySafe) {
    VertexFunctions_SelectFast(false);
    const uint32_t f = Format({kPos2, kCol});
    const int32_t b = NewBuffer();
    Call("vertex_begin", {Vb(b), Vf(f)});
    Call("vertex_position", {Vb(b), Real(1), Real(2)});
    Call("vertex_colour", {Vb(b), Real(0xFF), Real(1)});
    Call("vertex_position", {Vb(b), Real(1), Real(2)});
    Call("vertex_end", {Vb(b)});
    EXPECT_EQ(error_, "");  // an incomplete vertex is allowed, and not counted
    EXPECT_EQ(VertexBuffer_Get(b)->vertexCount, 1);

    Call("vertex_position", {Vb(b), Real(1), Real(2)});  // after the end
    EXPECT_EQ(error_, "VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    Call("vertex_begin", {Vb(b), Vf(f)});
    Call("vertex_position", {Vb(b), Real(1), Real(2)});
    Call("vertex_float4", {Vb(b), Real(1), Real(2), Real(3), Real(4)});  // 16 bytes into a colour's 4
    EXPECT_EQ(error_, "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    Call("vertex_colour", {Vb(b), Real(0xFF), Real(1)});
    // Many vertices: the store grows and holds them all.
    for (int i = 0; i < 5000; ++i) {
        Call("vertex_position", {Vb(b), Real(i), Real(0)});
        Call("vertex_argb", {Vb(b), Real(0)});
    }
    Call("vertex_end", {Vb(b)});
    EXPECT_EQ(VertexBuffer_Get(b)->vertexCount, 5001);
    Call("vertex_freeze", {Vb(b)});
    Call("vertex_position", {Vb(b), Real(1), Real(2)});
    EXPECT_NE(error_, "");
}

// A format deleted while a buffer is being written: the checked writers say
// so, the unchecked ones go on with the layout the begin saw (never reading
// the deleted record).
TEST_F(VertexBuffers, FormatDeletedWhileWriting) {
    const int32_t b = NewBuffer();
    const uint32_t f = Format({kPos2, kCol});
    Call("vertex_begin", {Vb(b), Vf(f)});
    Call("vertex_position", {Vb(b), Real(1), Real(2)});
    VertexFormat_Delete(f);
    Call("vertex_colour", {Vb(b), Real(0xFF), Real(1)});
    EXPECT_EQ(error_, "VERTEX BUILDER: vertex format invalid\n\n");

    VertexFunctions_SelectFast(false);
    const uint32_t g = Format({kPos2, kCol});
    Call("vertex_begin", {Vb(b), Vf(g)});
    Call("vertex_position", {Vb(b), Real(1), Real(2)});
    VertexFormat_Delete(g);
    Format({kCol});  // new records may take the deleted one's memory
    error_.clear();
    for (int i = 0; i < 4000; ++i) {
        Call("vertex_argb", {Vb(b), Real(0x11223344)});
        Call("vertex_position", {Vb(b), Real(i), Real(0)});
    }
    Call("vertex_float4", {Vb(b), Real(1), Real(2), Real(3), Real(4)});
    EXPECT_EQ(error_, "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    const VertexBuffer* vb = VertexBuffer_Get(b);
    EXPECT_EQ(vb->vertexCount, 4000);
    EXPECT_EQ(vb->usedSize, 4000u * 12 + 8);
    uint32_t colour;
    std::memcpy(&colour, vb->store + 12 * 3999 + 8, 4);
    EXPECT_EQ(colour, 0x11223344u);
}

// One buffer begun in turn with formats of other layouts, and again with
// the first: each begin takes the writes its own format takes, in either
// mode, by name, by id and through a cursor (a 12-byte value into a
// colour's 4 bytes is refused).
TEST_F(VertexBuffers, EachBeginWritesWithItsOwnFormat) {
    const uint32_t wide = Format({kPos3, kCol}), narrow = Format({kCol, kPos2});
    for (const bool checked : {true, false}) {
        SCOPED_TRACE(checked ? "checked" : "unchecked");
        VertexFunctions_SelectFast(checked);
        const int32_t b = NewBuffer();
        for (const uint32_t f : {wide, narrow, wide, narrow}) {
            error_.clear();
            Call("vertex_begin", {Vb(b), Vf(f)});
            if (f == wide) {
                vertex_position_3d_direct(b, 1, 2, 3);
                vertex_argb_direct(b, 0x44332211);
                VertexCursor c(b);
                vertex_position_3d_direct(c, 4, 5, 6);
                vertex_argb_direct(c, 0x88776655);
            } else {
                vertex_argb_direct(b, 0x44332211);
                vertex_position_direct(b, 1, 2);
                error_ = RaisedBy([&] { vertex_position_3d_direct(b, 7, 8, 9); });
            }
            EXPECT_EQ(error_, f == wide ? "" : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
            Call("vertex_end", {Vb(b)});
            const VertexBuffer* vb = VertexBuffer_Get(b);
            ASSERT_EQ(vb->vertexCount, f == wide ? 2 : 1);
            ASSERT_EQ(vb->usedSize, f == wide ? 32u : 12u);
            const float expected[] = {1, 2, 3, 0, 4, 5, 6, 0};
            for (uint32_t i = 0; i < 8; ++i) {
                if (f == narrow && i > 1) break;
                float got;
                std::memcpy(&got, vb->store + (f == wide ? 4 * i : 4 + 4 * i), 4);
                if (f == wide && i % 4 == 3) {
                    uint32_t colour;
                    std::memcpy(&colour, vb->store + 4 * i, 4);
                    EXPECT_EQ(colour, i == 3 ? 0x44332211u : 0x88776655u);
                } else {
                    EXPECT_EQ(got, expected[i]) << i;
                }
            }
        }
        Call("vertex_delete_buffer", {Vb(b)});
    }
}

// A format deleted after a begin with it, and one of another layout made in
// its place (its record may take the deleted one's memory): a begin with the
// new format writes with the new layout, in either mode.
TEST_F(VertexBuffers, ABeginAfterAFormatWasDeletedWritesWithTheNewFormat) {
    for (const bool checked : {true, false}) {
        SCOPED_TRACE(checked ? "checked" : "unchecked");
        VertexFunctions_SelectFast(checked);
        const int32_t b = NewBuffer();
        const uint32_t wide = Format({kPos3, kCol});
        Call("vertex_begin", {Vb(b), Vf(wide)});
        vertex_position_3d_direct(b, 1, 2, 3);
        vertex_argb_direct(b, 0x44332211);
        Call("vertex_end", {Vb(b)});
        VertexFormat_Delete(wide);
        const uint32_t narrow = Format({kCol, kPos2});
        error_.clear();
        Call("vertex_begin", {Vb(b), Vf(narrow)});
        vertex_argb_direct(b, 0x88776655);
        vertex_position_direct(b, 4, 5);
        error_ = RaisedBy([&] { vertex_position_3d_direct(b, 7, 8, 9); });
        EXPECT_EQ(error_, "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
        Call("vertex_end", {Vb(b)});
        const VertexBuffer* vb = VertexBuffer_Get(b);
        ASSERT_EQ(vb->vertexCount, 1);
        ASSERT_EQ(vb->usedSize, 12u);
        uint32_t colour;
        float position[2];
        std::memcpy(&colour, vb->store, 4);
        std::memcpy(position, vb->store + 4, 8);
        EXPECT_EQ(colour, 0x88776655u);
        EXPECT_EQ(position[0], 4);
        EXPECT_EQ(position[1], 5);
        Call("vertex_delete_buffer", {Vb(b)});
        VertexFormat_Delete(narrow);
    }
}

TEST_F(VertexBuffers, SubmitRangesAndPieces) {
    const uint32_t f = Format({kPos3, kCol, kTex});  // 24 bytes
    const int32_t b = NewBuffer();
    VertexBuffer* vb = VertexBuffer_Get(b);
    vb->Resize(20000 * 24);
    vb->usedSize = 20000 * 24;
    vb->vertexCount = 20000;
    vb->contentFormat = int32_t(f);

    // Each vertex starts with its own number, so the drawn bytes show the order.
    for (int32_t i = 0; i < 20000; ++i) {
        const float x = float(i);
        std::memcpy(vb->store + 24 * i, &x, 4);
    }
    struct Case {
        int32_t kind, first, count, drawn;
    };
    const Case cases[] = {
        {4, 0, -1, 20000},  // in pieces of 16383 and 3617, drawn as one batch
        {2, 0, -1, 20000},
        {4, 19990, 100, 10},  // first + count past the end: the rest
        {4, 20000, 3, 0},
    };
    for (const Case& c : cases) {
        Graphics_Flush();
        Rec().ClearLog();
        Call("vertex_submit_ext", {Vb(b), Real(c.kind), Real(-1), Real(c.first), Real(c.count)});
        Graphics_Flush();
        EXPECT_EQ(error_, "");
        int32_t drawn = 0;
        for (const RecordCall& d : Calls(kRecord_Draw)) {
            const std::span<const uint8_t> bytes = Rec().DrawnBytes(d);
            ASSERT_EQ(bytes.size(), size_t(d.arg[1]) * 24);
            for (int32_t i = 0; i < d.arg[1]; ++i) {
                float x;
                std::memcpy(&x, bytes.data() + 24 * i, 4);
                ASSERT_EQ(x, float(c.first + drawn + i)) << c.kind << " vertex " << drawn + i;
            }
            drawn += d.arg[1];
        }
        EXPECT_EQ(drawn, c.drawn) << c.kind << " " << c.first;
    }
    // Pieces hold whole primitives and fit the batcher's limits.
    const int32_t pieces[][3] = {{4, 24, 16383}, {2, 24, 16384}, {1, 24, 16384}, {4, 64, 9216}, {2, 100, 5898},
                                 {5, 24, 0},     {3, 24, 0},     {6, 24, 0}};
    for (const auto& p : pieces) EXPECT_EQ(VertexBuffer_PieceVertices(p[0], p[1]), p[2]) << p[0] << " " << p[1];
    // A strip cannot be cut: printed, nothing drawn.
    Graphics_Flush();
    Rec().ClearLog();
    ConsoleCapture out;
    Call("vertex_submit", {Vb(b), Real(5), Real(-1)});
    Graphics_Flush();
    EXPECT_EQ(out.all(), "vertex_submit()::size exceeds maximum allowable size\n");
    EXPECT_TRUE(DrawnCounts().empty());

    Call("vertex_submit_ext", {Vb(b), Real(4), Real(-1), Real(-1), Real(3)});
    EXPECT_EQ(error_, "vertex_submit_ext: offset cannot be a negative number!");
    Call("vertex_submit", {Vb(b), Real(7), Real(-1)});
    EXPECT_EQ(error_, "vertex_submit: Primitive type error.");
    Call("vertex_submit", {Vb(b), Real(4), Real(12345)});
    EXPECT_EQ(error_, "vertex_submit: trying to use a texture that does not exist");
    const int32_t fresh = NewBuffer();
    Call("vertex_submit", {Vb(fresh), Real(4), Real(-1)});
    EXPECT_EQ(error_, "vertex_submit: Must finish with vertex_end() before submitting.");

    // Without position and colour the built-in programs cannot draw it.
    const uint32_t bare = Format({kPos2});
    vb->contentFormat = int32_t(bare);
    Call("vertex_submit", {Vb(b), Real(4), Real(-1)});
    EXPECT_EQ(error_,
              "vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need position "
              "and colour)");
    VertexFormat_Delete(bare);
    Call("vertex_submit", {Vb(b), Real(4), Real(-1)});
    EXPECT_EQ(error_, "vertex_submit: vertex format invalid");
}

TEST_F(VertexBuffers, FrozenBuffersDrawButRefuseWrites) {
    const uint32_t f = Format({kPos2, kCol});
    const int32_t b = NewBuffer();
    Call("vertex_begin", {Vb(b), Vf(f)});
    for (int i = 0; i < 3; ++i) {
        Call("vertex_position", {Vb(b), Real(i), Real(i)});
        Call("vertex_argb", {Vb(b), Real(0xFFFFFFFF)});
    }
    HeldValue early = Call("vertex_freeze", {Vb(b)});
    EXPECT_EQ(error_, "vertex_freeze: must end the vertex builder first");
    Call("vertex_end", {Vb(b)});
    HeldValue frozen = Call("vertex_freeze", {Vb(b)});
    EXPECT_EQ(frozen.real, 0);
    EXPECT_EQ(Call("vertex_get_number", {Vb(b)}).real, 3);

    Rec().ClearLog();
    Call("vertex_submit", {Vb(b), Real(4), Real(-1)});
    EXPECT_EQ(DrawnCounts(), std::vector<int32_t>{3});
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    const Case refused[] = {
        {"vertex_submit", {Vb(b), Real(6), Real(-1)}, "vertex_submit: Primitive type error."},
        {"vertex_begin", {Vb(b), Vf(f)}, "Illegal vertex buffer specified"},
        {"vertex_position", {Vb(b), Real(0), Real(0)}, "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_freeze", {Vb(b)}, "vertex_freeze: Illegal vertex buffer specified."},
        {"vertex_update_buffer_from_vertex", {Vb(NewBuffer()), Real(0), Vb(b)},
         "vertex_update_buffer_from_vertex: source vertex buffer cannot be frozen"},
    };
    for (const Case& c : refused) {
        Call(c.name, c.args);
        EXPECT_EQ(error_, c.message) << c.name;
    }
}

// A freeze the device cannot serve answers -1 and keeps the vertices.
TEST_F(VertexBuffers, FailedFreezeKeepsTheVertices) {
    const uint32_t f = Format({kPos2, kCol});
    const int32_t b = NewBuffer();
    Call("vertex_begin", {Vb(b), Vf(f)});
    Call("vertex_end", {Vb(b)});  // no vertex: nothing to freeze
    HeldValue r = Call("vertex_freeze", {Vb(b)});
    EXPECT_EQ(r.real, -1);
    EXPECT_FALSE(VertexBuffer_Get(b)->frozen);
    EXPECT_NE(VertexBuffer_Get(b)->store, nullptr);
}

TEST_F(VertexBuffers, CopiesFromBytesAndVertices) {
    const uint32_t f = Format({kPos2, kCol});  // 12 bytes
    const int32_t bytes = Buffer_Create(120, BUFFER_GROW, 1);
    IBuffer* raw = Buffer_Get(bytes);
    for (uint32_t i = 0; i < 120; ++i) raw->data[i] = uint8_t(i);
    raw->usedSize = 120;
    RValue buf{};
    RValue_InitRef(&buf, REFTYPE_BUFFER, bytes);

    HeldValue whole = Call("vertex_create_buffer_from_buffer", {buf, Vf(f)});
    const int32_t w = int32_t(whole.i64);
    EXPECT_EQ(VertexBuffer_Get(w)->vertexCount, 10);
    EXPECT_EQ(VertexBuffer_Get(w)->capacity, 120u);
    HeldValue part = Call("vertex_create_buffer_from_buffer_ext", {buf, Vf(f), Real(12), Real(3)});
    const VertexBuffer* p = VertexBuffer_Get(int32_t(part.i64));
    EXPECT_EQ(p->vertexCount, 3);
    EXPECT_EQ(p->store[0], 12);
    // More vertices than the bytes hold: the copy stops at the buffer's end.
    HeldValue over = Call("vertex_create_buffer_from_buffer_ext", {buf, Vf(f), Real(100), Real(1000)});
    EXPECT_EQ(error_, "");
    EXPECT_EQ(VertexBuffer_Get(int32_t(over.i64))->vertexCount, 1000);

    Call("vertex_update_buffer_from_buffer", {Vb(w), Real(2), buf});
    EXPECT_EQ(error_, "vertex_update_buffer_from_buffer: destination offset must be aligned to a vertex element");
    Call("vertex_update_buffer_from_buffer", {Vb(w), Real(4), buf, Real(0), Real(6)});
    EXPECT_EQ(error_, "vertex_update_buffer_from_buffer: destination size must be aligned to a vertex element");
    Call("vertex_update_buffer_from_buffer", {Vb(w), Real(120), buf, Real(0), Real(24)});
    EXPECT_EQ(error_, "");
    EXPECT_EQ(VertexBuffer_Get(w)->vertexCount, 12);
    Call("vertex_update_buffer_from_buffer", {Vb(w), Real(0), buf, Real(500)});  // nothing to copy
    EXPECT_EQ(error_, "");

    // A 10-vertex source into vertex 5 of a 3-vertex destination: 15 vertices.
    HeldValue small = Call("vertex_create_buffer_from_buffer_ext", {buf, Vf(f), Real(0), Real(3)});
    const int32_t s = int32_t(small.i64);
    HeldValue source = Call("vertex_create_buffer_from_buffer", {buf, Vf(f)});
    Call("vertex_update_buffer_from_vertex", {Vb(s), Real(5), source});
    EXPECT_EQ(error_, "");
    EXPECT_EQ(VertexBuffer_Get(s)->vertexCount, 15);
    EXPECT_EQ(VertexBuffer_Get(s)->store[5 * 12], 0);
    EXPECT_EQ(VertexBuffer_Get(s)->store[5 * 12 + 1], 1);
    Call("vertex_update_buffer_from_vertex", {Vb(s), Real(0), Vb(s)});
    EXPECT_EQ(error_, "vertex_update_buffer_from_vertex: source and destination cannot be the same vertex buffer");
    const uint32_t other = Format({kPos3, kCol});
    HeldValue different = Call("vertex_create_buffer_from_buffer", {buf, Vf(other)});
    Call("vertex_update_buffer_from_vertex", {Vb(s), Real(0), different});
    EXPECT_EQ(error_, "vertex_update_buffer_from_vertex: source and destination vertex buffers must use the same vertex format");
    Call("vertex_update_buffer_from_vertex", {Vb(s), Real(0), source, Real(-1)});
    EXPECT_NE(error_, "");
}


// The typed whole-vertex entry of compiled code against the same parts
// written one by one through the typed entries, from the same state: the
// same bytes, cursor, counts, capacity and error in every case, whether it
// takes its one-test path or goes part by part.
// The typed entries compiled code calls, in both modes: the whole-vertex
// entry, the typed writers one by one (by id and through a cursor made just
// after the buffer's begin, before the rest of its state came about) and the
// builtins called by name must leave the same bytes, counts, warnings and
// errors, whatever state the buffer is in.
TEST_F(VertexBuffers, TypedEntriesWriteAsTheBuiltinsByName) {
    const std::pair<int32_t, int32_t> kF1{kVertexType_Float1, kVertexUsage_TexCoord};
    const std::pair<int32_t, int32_t> kF4{kVertexType_Float4, kVertexUsage_Position};
    using Elements = std::vector<std::pair<int32_t, int32_t>>;
    using Write = std::function<void(int32_t)>;
    // A writer call by name: the error it raised, or nothing (the next call runs).
    struct Named {
        const char* name;
        std::vector<double> values;
    };
    // Position (1.5, -2) and colour 0x332211 at alpha 0.5 (byte 127).
    const auto wholePosColourAt = [](auto&& where) {
        vertex_write_direct(where, VertexPart_Position(1.5f, -2), VertexPart_Colour(0x332211, 0.5f));
    };
    const auto onePosColourAt = [](auto&& where) {
        vertex_position_direct(where, 1.5f, -2);
        vertex_colour_direct(where, 0x332211, 0.5f);
    };
    const Write wholePosColour = wholePosColourAt, onePosColour = onePosColourAt;
    const std::vector<Named> namedPosColour = {{"vertex_position", {1.5, -2}}, {"vertex_colour", {0x332211, 0.5}}};
    const auto wholeFourAt = [](auto&& where) {
        vertex_write_direct(where, VertexPart_Position(1, 2), VertexPart_Argb(7), VertexPart_Texcoord(3, 4),
                            VertexPart_Float1(5));
    };
    const auto oneFourAt = [](auto&& where) {
        vertex_position_direct(where, 1, 2);
        vertex_argb_direct(where, 7);
        vertex_texcoord_direct(where, 3, 4);
        vertex_float1_direct(where, 5);
    };
    const Write wholeFour = wholeFourAt, oneFour = oneFourAt;
    const std::vector<Named> namedFour = {
        {"vertex_position", {1, 2}}, {"vertex_argb", {7}}, {"vertex_texcoord", {3, 4}}, {"vertex_float1", {5}}};
    const auto wholeFiveAt = [](auto&& where) {
        vertex_write_direct(where, VertexPart_Float1(1), VertexPart_Float1(2), VertexPart_Float1(3),
                            VertexPart_Float1(4), VertexPart_UByte4(1, 2, 3, 260));
    };
    const auto oneFiveAt = [](auto&& where) {
        for (int i = 1; i <= 4; ++i) vertex_float1_direct(where, float(i));
        vertex_ubyte4_direct(where, 1, 2, 3, 260);
    };
    const Write wholeFive = wholeFiveAt, oneFive = oneFiveAt;
    // The same writes through a cursor.
    using CursorWrite = std::function<void(VertexCursor&)>;
    const std::map<const Write*, CursorWrite> throughCursor = {
        {&wholePosColour, wholePosColourAt}, {&onePosColour, onePosColourAt}, {&wholeFour, wholeFourAt},
        {&oneFour, oneFourAt},           {&wholeFive, wholeFiveAt},     {&oneFive, oneFiveAt}};
    const std::vector<Named> namedFive = {{"vertex_float1", {1}},
                                          {"vertex_float1", {2}},
                                          {"vertex_float1", {3}},
                                          {"vertex_float1", {4}},
                                          {"vertex_ubyte4", {1, 2, 3, 260}}};
    enum Setup { kBegun, kMidVertex, kNearlyFull, kEnded, kNeverBegun, kFrozen, kDeleted, kFormatDeleted };
    struct Case {
        const char* what;
        Elements format;
        Setup setup;
        const Write& whole;
        const Write& oneByOne;
        const std::vector<Named>& byName;
        const char* checkedError;
        const char* uncheckedError;
    };
    const char* kNotInFormat = "VERTEX BUILDER: Vertex format does not contain selected type.\n\n";
    const char* kNotBegun = "VERTEX BUILDER: Must use vertex_begin() before writing to buffer";
    const char* kWrittenTwice = "VERTEX BUILDER: element already written, must write the whole vertex first\n\n";
    const char* kBadBuffer = "VERTEX BUILDER: Illegal vertex buffer specified.";
    const Case cases[] = {
        {"one whole vertex", {kPos2, kCol}, kBegun, wholePosColour, onePosColour, namedPosColour, "", ""},
        {"the store grows for it", {kPos2, kCol}, kNearlyFull, wholePosColour, onePosColour, namedPosColour, "", ""},
        {"four parts", {kPos2, kCol, kTex, kF1}, kBegun, wholeFour, oneFour, namedFour, "", ""},
        {"five parts", {kF1, kF1, kF1, kF1, kCol}, kBegun, wholeFive, oneFive, namedFive, kNotInFormat, ""},
        {"a format of more elements", {kPos2, kCol, kTex}, kBegun, wholePosColour, onePosColour, namedPosColour, "",
         ""},
        {"a wider element", {kF4, kCol}, kBegun, wholePosColour, onePosColour, namedPosColour, kNotInFormat, ""},
        {"in the middle of a vertex", {kPos2, kCol}, kMidVertex, wholePosColour, onePosColour, namedPosColour,
         kWrittenTwice, kNotInFormat},
        {"out of order", {kCol, kPos2}, kBegun, wholePosColour, onePosColour, namedPosColour, "", kNotInFormat},
        {"a texcoord where the position goes", {kTex, kPos2}, kBegun, wholePosColour, onePosColour, namedPosColour,
         kNotInFormat, ""},
        {"a texcoord and no position", {kTex, kCol}, kBegun, wholePosColour, onePosColour, namedPosColour,
         kNotInFormat, ""},
        {"a usage no writer has, past 15", {{kVertexType_Float2, 17}, kCol}, kBegun, wholePosColour, onePosColour,
         namedPosColour, kNotInFormat, ""},
        {"the format deleted", {kPos2, kCol}, kFormatDeleted, wholePosColour, onePosColour, namedPosColour,
         "VERTEX BUILDER: vertex format invalid\n\n", ""},
        {"after the end", {kPos2, kCol}, kEnded, wholePosColour, onePosColour, namedPosColour, kNotBegun, kNotBegun},
        {"never begun", {kPos2, kCol}, kNeverBegun, wholePosColour, onePosColour, namedPosColour, kNotBegun,
         kNotBegun},
        {"a frozen buffer", {kPos2, kCol}, kFrozen, wholePosColour, onePosColour, namedPosColour, kBadBuffer,
         kNotBegun},
        {"a deleted buffer", {kPos2, kCol}, kDeleted, wholePosColour, onePosColour, namedPosColour, kBadBuffer,
         kNotBegun},
    };
    // What a write did: the error it raised or gave back (empty when none) and what it printed.
    const auto outcomeOf = [](auto write) {
        ConsoleCapture console;
        std::string error;
        try {
            error = write();
        } catch (ZZKVLException& ex) {
            const RValue* e = Exception_ValueOf(&ex);
            error = StringText(e->obj->FindSlot(Variable_FindId("message")));
        }
        Error_ClearPending();
        return error + " | " + console.all();
    };
    for (bool checked : {true, false}) {
        VertexFunctions_SelectFast(checked);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (checked ? ", checked" : ", unchecked"));
            const uint32_t f = Format(c.format);
            // The buffer of a cursor gets its cursor just after its begin (or after all, when never begun).
            std::optional<VertexCursor> cursors[2];
            const auto prepare = [&](int32_t id, std::optional<VertexCursor>* cursor) {
                if (c.setup == kNeverBegun) {
                    if (cursor) cursor->emplace(id);
                    return;
                }
                vertex_begin_direct(id, int32_t(f));
                if (cursor) cursor->emplace(id);
                if (c.setup == kMidVertex) vertex_position_direct(id, 9, 9);
                if (c.setup == kNearlyFull)
                    while (VertexBuffer_Get(id)->capacity - VertexBuffer_Get(id)->usedSize >= 12) onePosColour(id);
                if (c.setup == kEnded || c.setup == kFrozen) vertex_end_direct(id);
                if (c.setup == kFrozen) {
                    vertex_begin_direct(id, int32_t(f));
                    onePosColour(id);
                    vertex_end_direct(id);
                    ASSERT_EQ(VertexBuffer_Freeze(VertexBuffer_Get(id)), 0);
                }
                if (c.setup == kDeleted) VertexBuffer_Delete(id);
            };
            int32_t ids[5];
            for (int32_t i = 0; i < 5; ++i) {
                ids[i] = VertexBuffer_Create(kVertexBufferMinSize);
                prepare(ids[i], i >= 3 ? &cursors[i - 3] : nullptr);
            }
            if (c.setup == kFormatDeleted) VertexFormat_Delete(f);
            const std::string expected = std::string(checked ? c.checkedError : c.uncheckedError) + " | ";
            const std::string whole = outcomeOf([&] {
                c.whole(ids[0]);
                return std::string();
            });
            EXPECT_EQ(whole.substr(0, expected.size()), expected);
            EXPECT_EQ(outcomeOf([&] {
                          c.oneByOne(ids[1]);
                          return std::string();
                      }),
                      whole);
            EXPECT_EQ(outcomeOf([&] {
                          for (const Named& n : c.byName) {
                              std::vector<RValue> args = {Vb(ids[2])};
                              for (double v : n.values) args.push_back(Real(v));
                              std::string error;
                              CallBuiltinCatching(n.name, args, &error);
                              if (!error.empty()) return error;
                          }
                          return std::string();
                      }),
                      whole);
            for (const Write* write : {&c.whole, &c.oneByOne}) {
                const CursorWrite& viaCursor = throughCursor.at(write);
                VertexCursor& cursor = *cursors[write == &c.whole ? 0 : 1];
                EXPECT_EQ(outcomeOf([&] {
                              viaCursor(cursor);
                              return std::string();
                          }),
                          whole);
            }
            const VertexBuffer* va = VertexBuffer_Get(ids[0]);
            for (int32_t other : {ids[1], ids[2], ids[3], ids[4]}) {
                const VertexBuffer* vb = VertexBuffer_Get(other);
                ASSERT_EQ(va == nullptr, vb == nullptr);
                if (!va) continue;
                EXPECT_EQ(va->usedSize, vb->usedSize);
                EXPECT_EQ(va->vertexCount, vb->vertexCount);
                EXPECT_EQ(va->elementPosition, vb->elementPosition);
                EXPECT_EQ(va->writtenBits, vb->writtenBits);
                EXPECT_EQ(va->capacity, vb->capacity);
                if (va->store && vb->store) {
                    // The vertex being written too, where a checked writer puts its elements.
                    const uint32_t bytes = std::min(va->capacity, va->usedSize + va->writeStride);
                    EXPECT_EQ(std::memcmp(va->store, vb->store, bytes), 0);
                }
            }
            for (int32_t id : ids) VertexBuffer_Delete(id);
        }
    }
    VertexFunctions_SelectFast(true);
    // The bytes themselves, once.
    const int32_t id = VertexBuffer_Create(kVertexBufferMinSize);
    vertex_begin_direct(id, int32_t(Format({kPos2, kCol})));
    wholePosColour(id);
    const float xy[2] = {1.5f, -2};
    uint8_t expected[12];
    std::memcpy(expected, xy, 8);
    const uint32_t colour = 0x7F332211u;
    std::memcpy(expected + 8, &colour, 4);
    EXPECT_EQ(std::memcmp(VertexBuffer_Get(id)->store, expected, 12), 0);
    EXPECT_EQ(VertexBuffer_Get(id)->vertexCount, 1);
}

// A cursor's writes mixed with whatever else a script may do to the same
// buffer in between (writes by id and by name, a second cursor, end and
// begin, a mode switch, the store growing under the cursor's own writes)
// leave, step by step, the bytes, counts, errors and warnings that the same
// steps leave when every write goes by id.
TEST_F(VertexBuffers, CursorWritesMixedWithOtherWritesMatchWritesById) {
    enum Via { kCursor, kSecondCursor, kById, kByName, kNewSecondCursor, kEnd, kBegin, kSwitchMode, kRemake };
    enum Op { kNone, kPosition, kColour, kPair, kWhole, kFloat4 };  // kPair: position, then colour
    struct Step {
        Via via;
        Op op = kNone;
        int repeat = 1;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"by name between a cursor's two elements",
         {{kCursor, kPosition}, {kByName, kColour}, {kCursor, kPosition}, {kCursor, kColour}}},
        {"by id between a cursor's two elements",
         {{kCursor, kPosition}, {kById, kColour}, {kCursor, kWhole}, {kCursor, kPosition}, {kById, kColour}}},
        {"whole vertices by name and by id between the cursor's",
         {{kCursor, kWhole}, {kByName, kPosition}, {kByName, kColour}, {kCursor, kWhole}, {kById, kPair},
          {kCursor, kWhole}, {kById, kWhole}, {kCursor, kPair}}},
        {"end in the middle of a cursor's vertex",
         {{kCursor, kPosition}, {kEnd}, {kCursor, kColour}, {kEnd}, {kCursor, kPosition}}},
        {"a second cursor on the same buffer",
         {{kNewSecondCursor},
          {kCursor, kPosition},
          {kSecondCursor, kColour},
          {kCursor, kPosition},
          {kSecondCursor, kColour},
          {kCursor, kWhole},
          {kSecondCursor, kWhole}}},
        {"the store grows under whole vertices", {{kCursor, kWhole, 30}, {kCursor, kPair, 10}}},
        {"the store grows under one element at a time", {{kCursor, kPair, 30}, {kCursor, kWhole, 10}}},
        {"a write by id at the vertex where the store grows",
         {{kCursor, kPair, 20}, {kById, kPosition}, {kCursor, kColour}, {kCursor, kPair, 5}}},
        {"ended and begun again", {{kCursor, kWhole}, {kEnd}, {kCursor, kPosition}, {kBegin}, {kCursor, kPosition},
                                   {kCursor, kColour}}},
        {"the mode switched under the cursor", {{kCursor, kPosition}, {kSwitchMode}, {kCursor, kColour},
                                                {kCursor, kWhole}, {kSwitchMode}, {kCursor, kWhole}}},
        {"deleted and made again under the same id (and record)",
         {{kCursor, kWhole, 3}, {kCursor, kPosition}, {kRemake}, {kCursor, kColour}, {kCursor, kWhole, 30},
          {kRemake}, {kCursor, kPair, 3}}},
        {"a value too wide, then the vertex", {{kCursor, kFloat4}, {kCursor, kPosition}, {kCursor, kColour}}},
        {"out of declaration order", {{kCursor, kColour}, {kCursor, kPosition}, {kCursor, kWhole},
                                      {kCursor, kPosition}, {kCursor, kColour}}},
    };
    const auto writeAt = [](auto&& where, Op op) {
        switch (op) {
            case kPosition: vertex_position_direct(where, 1.5f, -2); break;
            case kColour: vertex_colour_direct(where, 0x332211, 0.5f); break;
            case kPair:
                vertex_position_direct(where, 5, 6);
                vertex_colour_direct(where, 0x112233, 1);
                break;
            case kWhole: vertex_write_direct(where, VertexPart_Position(3, 4), VertexPart_Colour(0xFFFFFF, 1)); break;
            case kFloat4: vertex_float4_direct(where, 1, 2, 3, 4); break;
            case kNone: break;
        }
    };
    const auto writeByName = [&](int32_t id, Op op) {
        std::string error;
        std::vector<RValue> args = {Vb(id), Real(1.5), Real(-2)};
        if (op == kColour) args = {Vb(id), Real(0x332211), Real(0.5)};
        CallBuiltinCatching(op == kColour ? "vertex_colour" : "vertex_position", args, &error);
        if (!error.empty()) throw std::runtime_error(error);
    };
    // What a step did: the error it raised and what it printed.
    const auto outcomeOf = [](auto step) {
        ConsoleCapture console;
        std::string error;
        try {
            step();
        } catch (ZZKVLException& ex) {
            const RValue* e = Exception_ValueOf(&ex);
            error = StringText(e->obj->FindSlot(Variable_FindId("message")));
        } catch (std::runtime_error& ex) {
            error = ex.what();
        }
        Error_ClearPending();
        return error + " | " + console.all();
    };
    const uint32_t f = Format({kPos2, kCol});
    for (bool checked : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (checked ? ", checked" : ", unchecked"));
            VertexFunctions_SelectFast(checked);
            // ids[0] through its cursors, ids[1] by id alone.
            const int32_t ids[2] = {VertexBuffer_Create(kVertexBufferMinSize), VertexBuffer_Create(kVertexBufferMinSize)};
            vertex_begin_direct(ids[0], int32_t(f));
            vertex_begin_direct(ids[1], int32_t(f));
            std::optional<VertexCursor> cursor(ids[0]), second;
            for (size_t n = 0; n < c.steps.size(); ++n) {
                const Step& step = c.steps[n];
                SCOPED_TRACE("step " + std::to_string(n));
                std::string outcomes[2];
                for (int which = 0; which < 2; ++which) {
                    const int32_t id = ids[which];
                    outcomes[which] = outcomeOf([&] {
                        for (int t = 0; t < step.repeat; ++t) {
                            switch (step.via) {
                                case kCursor:
                                    if (which == 0) writeAt(*cursor, step.op);
                                    else writeAt(id, step.op);
                                    break;
                                case kSecondCursor:
                                    if (which == 0) writeAt(*second, step.op);
                                    else writeAt(id, step.op);
                                    break;
                                case kById: writeAt(id, step.op); break;
                                case kByName: writeByName(id, step.op); break;
                                case kNewSecondCursor:
                                    if (which == 0) second.emplace(id);
                                    break;
                                case kEnd: vertex_end_direct(id); break;
                                case kBegin: vertex_begin_direct(id, int32_t(f)); break;
                                case kSwitchMode:
                                    if (which == 0) VertexFunctions_SelectFast(!g_VertexBufferTable.checked);
                                    break;
                                case kRemake:
                                    VertexBuffer_Delete(id);
                                    ASSERT_EQ(VertexBuffer_Create(kVertexBufferMinSize), id);
                                    vertex_begin_direct(id, int32_t(f));
                                    break;
                            }
                        }
                    });
                }
                EXPECT_EQ(outcomes[0], outcomes[1]);
                const VertexBuffer* a = VertexBuffer_Get(ids[0]);
                const VertexBuffer* b = VertexBuffer_Get(ids[1]);
                EXPECT_EQ(a->usedSize, b->usedSize);
                EXPECT_EQ(a->vertexCount, b->vertexCount);
                EXPECT_EQ(a->elementPosition, b->elementPosition);
                EXPECT_EQ(a->writtenBits, b->writtenBits);
                EXPECT_EQ(a->capacity, b->capacity);
                EXPECT_EQ(std::memcmp(a->store, b->store, std::min(a->capacity, b->capacity)), 0);
            }
            cursor.reset();
            second.reset();
            VertexBuffer_Delete(ids[0]);
            VertexBuffer_Delete(ids[1]);
        }
    }
}

// A cursor, and the writes by id into the buffer last begun, hold the
// buffer's counts (the used size, vertex count and position are theirs
// until settled): every builtin that reads them, and every other writer,
// run between such writes (at a vertex's end, in its middle, and past the
// first block of vertices a hold takes), must answer, draw, copy and go on
// writing exactly as for the same vertices written by name.
TEST_F(VertexBuffers, HoldsGoOnIntoTheLastBlockTheStoreHasRoomFor) {
    // A store with room for 47 vertices of 3 words: a hold's blocks are 21
    // vertices, so after two whole blocks it takes the last one, which ends
    // where the room ends and overlaps the second. 50 vertices are written,
    // so the store also grows at the end.
    const uint32_t f = Format({kPos2, kCol});
    enum Via { kByName, kCursorElements, kCursorVertices, kByIdElements, kByIdVertices, kVias };
    for (bool checked : {true, false}) {
        SCOPED_TRACE(checked ? "checked" : "unchecked");
        VertexFunctions_SelectFast(checked);
        std::vector<uint8_t> stores[kVias];
        int32_t counts[kVias];
        for (int via = kByName; via < kVias; ++via) {
            const int32_t id = int32_t(Call("vertex_create_buffer_ext", {Real(47 * 12)}).i64);
            Call("vertex_begin", {Vb(id), Vf(f)});
            std::optional<VertexCursor> cursor;
            if (via == kCursorElements || via == kCursorVertices) cursor.emplace(id);
            for (int v = 0; v < 50; ++v) {
                const float x = float(v), y = float(-v);
                const int32_t colour = 0x010203 * v;
                switch (via) {
                    case kByName:
                        Call("vertex_position", {Vb(id), Real(x), Real(y)});
                        Call("vertex_colour", {Vb(id), Real(colour), Real(1)});
                        break;
                    case kCursorElements:
                        vertex_position_direct(*cursor, x, y);
                        vertex_colour_direct(*cursor, colour, 1);
                        break;
                    case kCursorVertices:
                        vertex_write_direct(*cursor, VertexPart_Position(x, y), VertexPart_Colour(colour, 1));
                        break;
                    case kByIdElements:
                        vertex_position_direct(id, x, y);
                        vertex_colour_direct(id, colour, 1);
                        break;
                    case kByIdVertices:
                        vertex_write_direct(id, VertexPart_Position(x, y), VertexPart_Colour(colour, 1));
                        break;
                }
                // The room used up: every write so far went through the hold, which is still the
                // buffer's (a hold given up on the way means the writes left the inline path).
                if (v == 46) {
                    SCOPED_TRACE(via);
                    if (cursor) {
                        EXPECT_TRUE(cursor->Live());
                    }
                    if (via == kByIdElements || via == kByIdVertices) {
                        EXPECT_EQ(g_VertexIdHold.live, uint32_t(id));
                    }
                }
            }
            Call("vertex_end", {Vb(id)});
            EXPECT_EQ(error_, "");
            const VertexBuffer* b = VertexBuffer_Get(id);
            counts[via] = b->vertexCount;
            stores[via].assign(b->store, b->store + b->usedSize);
        }
        EXPECT_EQ(counts[kByName], 50);
        for (int via = kCursorElements; via < kVias; ++via) {
            SCOPED_TRACE(via);
            EXPECT_EQ(counts[via], counts[kByName]);
            EXPECT_EQ(stores[via], stores[kByName]);
        }
    }
}

TEST_F(VertexBuffers, EveryReaderOfTheCountsSeesACursorsWritesAsWritesByName) {
    // The second format's position is wider than the writer's value: appended
    // unchecked, refused checked, and taken by no hold's masks.
    const uint32_t formats[] = {Format({kPos2, kCol}), Format({kPos3, kCol})};
    uint32_t f = formats[0];
    const int32_t bytes = Buffer_Create(48, BUFFER_GROW, 1);
    IBuffer* raw = Buffer_Get(bytes);
    for (uint32_t i = 0; i < 48; ++i) raw->data[i] = uint8_t(i * 5);
    raw->usedSize = 48;
    RValue byteBuffer{};
    RValue_InitRef(&byteBuffer, REFTYPE_BUFFER, bytes);
    // A reader run on a buffer: what the script sees (results, errors, what was printed and drawn).
    using Reader = std::function<std::string(int32_t id, std::optional<VertexCursor>& cursor)>;
    const auto said = [this](const char* name, std::vector<RValue> args) {
        error_.clear();
        HeldValue v = Call(name, std::move(args));
        return std::string(name) + "=" + std::to_string(v.real) + (error_.empty() ? "" : " (" + error_ + ")") + "; ";
    };
    const auto drawn = [this] {
        Graphics_Flush();
        std::string out;
        for (const RecordCall& d : Calls(kRecord_Draw)) {
            const std::span<const uint8_t> b = Rec().DrawnBytes(d);
            out += "drew " + std::to_string(d.arg[1]) + " [" + std::string(b.begin(), b.end()) + "]; ";
        }
        Rec().ClearLog();
        return out;
    };
    const auto copied = [](int32_t other) {
        const VertexBuffer* c = VertexBuffer_Get(other);
        return "copy " + std::to_string(c->vertexCount) + " [" +
               std::string(c->store, c->store + std::min(c->capacity, c->usedSize)) + "]; ";
    };
    // A typed write's error, as the script's catch would see it.
    const auto raised = [](auto write) {
        std::string out;
        try {
            write();
        } catch (ZZKVLException& ex) {
            out = StringText(Exception_ValueOf(&ex)->obj->FindSlot(Variable_FindId("message"))) + "; ";
        }
        Error_ClearPending();
        return out;
    };
    struct Case {
        const char* what;
        Reader read;
    };
    const Case cases[] = {
        {"vertex_get_number", [&](int32_t id, auto&) { return said("vertex_get_number", {Vb(id)}); }},
        {"vertex_get_buffer_size", [&](int32_t id, auto&) { return said("vertex_get_buffer_size", {Vb(id)}); }},
        {"vertex_end",
         [&](int32_t id, auto&) {
             std::string out = said("vertex_end", {Vb(id)});
             return out + said("vertex_get_number", {Vb(id)});
         }},
        {"vertex_submit (the content format of an earlier end)",
         [&](int32_t id, auto&) {
             Graphics_Flush();
             Rec().ClearLog();
             std::string out = said("vertex_submit", {Vb(id), Real(1), Real(-1)});
             return out + drawn();
         }},
        {"vertex_freeze, then a draw",
         [&](int32_t id, auto&) {
             Graphics_Flush();
             Rec().ClearLog();
             std::string out = said("vertex_freeze", {Vb(id)});
             out += said("vertex_submit", {Vb(id), Real(1), Real(-1)});
             return out + drawn();
         }},
        {"vertex_update_buffer_from_vertex, the buffer as the source",
         [&](int32_t id, auto&) {
             const int32_t other = NewBuffer();
             std::string out = said("vertex_update_buffer_from_vertex", {Vb(other), Real(1), Vb(id)});
             out += copied(other);
             Call("vertex_delete_buffer", {Vb(other)});
             return out;
         }},
        {"vertex_update_buffer_from_buffer into the buffer",
         [&](int32_t id, auto&) {
             std::string out =
                 said("vertex_update_buffer_from_buffer", {Vb(id), Real(12), byteBuffer, Real(0), Real(24)});
             out += said("vertex_get_number", {Vb(id)});
             return out + copied(id);
         }},
        {"vertex_begin again",
         [&](int32_t id, auto&) {
             return said("vertex_begin", {Vb(id), Vf(f)});
         }},
        {"vertex_delete_buffer and a new buffer under the id",
         [&](int32_t id, auto&) {
             std::string out = said("vertex_delete_buffer", {Vb(id)});
             EXPECT_EQ(NewBuffer(), id);
             return out + said("vertex_begin", {Vb(id), Vf(f)});
         }},
        {"a write by name",
         [&](int32_t id, auto&) {
             return said("vertex_position", {Vb(id), Real(7), Real(8)});
         }},
        {"a write by id",
         [&](int32_t id, auto&) {
             std::string out = raised([&] { vertex_position_direct(id, 7, 8); });
             return out + said("vertex_get_number", {Vb(id)});
         }},
        {"a second cursor",
         [&](int32_t id, std::optional<VertexCursor>& cursor) {
             std::optional<VertexCursor> second;
             if (cursor) second.emplace(id);
             std::string out = raised([&] {
                 if (second) vertex_position_direct(*second, 7, 8);
                 else vertex_position_direct(id, 7, 8);
             });
             return out + said("vertex_get_number", {Vb(id)});
         }},
        {"the mode switched",
         [&](int32_t id, auto&) {
             VertexFunctions_SelectFast(!g_VertexBufferTable.checked);
             std::string out = said("vertex_get_number", {Vb(id)});
             VertexFunctions_SelectFast(!g_VertexBufferTable.checked);
             return out;
         }},
        {"another format deleted",
         [&](int32_t id, auto&) {
             VertexFormat_Delete(Format({kCol}));
             return said("vertex_get_number", {Vb(id)});
         }},
    };
    // The same writes through the cursor, by id (the buffer last begun) or
    // by name; a vertex is a position and a colour.
    enum Via { kCursor, kByName, kById };
    const auto write = [&](int32_t id, std::optional<VertexCursor>& cursor, Via via, int elements, int from) {
        std::string out;
        for (int e = from; e < from + elements; ++e) {
            const float v = float(e);
            const bool position = e % 2 == 0;
            if (via == kCursor) {
                out += raised([&] {
                    if (position) vertex_position_direct(*cursor, v, -v);
                    else vertex_colour_direct(*cursor, 0x010203 * e, 0.5f);
                });
            } else if (via == kById) {
                out += raised([&] {
                    if (position) vertex_position_direct(id, v, -v);
                    else vertex_colour_direct(id, 0x010203 * e, 0.5f);
                });
            } else {
                error_.clear();
                if (position) Call("vertex_position", {Vb(id), Real(v), Real(-v)});
                else Call("vertex_colour", {Vb(id), Real(0x010203 * e), Real(0.5)});
                if (!error_.empty()) out += error_ + "; ";
            }
        }
        return out;
    };
    for (bool checked : {true, false}) {
        for (const Case& c : cases) {
            // Read after a whole vertex, in the middle of one, and past the first block (21 vertices of 3 words).
            for (int before : {4, 5, 2 * 30 + 1}) {
                for (uint32_t format : formats) {
                    f = format;
                    SCOPED_TRACE(std::string(c.what) + (checked ? ", checked, " : ", unchecked, ") +
                                 std::to_string(before) + " elements before, format " + std::to_string(f));
                    VertexFunctions_SelectFast(checked);
                    std::string outcomes[3];
                    int32_t ids[3];
                    for (Via which : {kCursor, kByName, kById}) {
                        const int32_t id = ids[which] = NewBuffer();
                        Call("vertex_begin", {Vb(id), Vf(f)});
                        Call("vertex_position", {Vb(id), Real(1), Real(2)});
                        Call("vertex_argb", {Vb(id), Real(0x11223344)});
                        Call("vertex_end", {Vb(id)});
                        Call("vertex_begin", {Vb(id), Vf(f)});
                        std::optional<VertexCursor> cursor;
                        if (which == kCursor) cursor.emplace(id);
                        std::string& out = outcomes[which];
                        ConsoleCapture console;
                        out += write(id, cursor, which, before, 0);
                        out += "| " + c.read(id, cursor) + "| ";
                        out += write(id, cursor, which, 9, before);
                        out += said("vertex_end", {Vb(id)});
                        out += said("vertex_get_number", {Vb(id)});
                        out += console.all();
                    }
                    const VertexBuffer* b = VertexBuffer_Get(ids[kByName]);
                    for (Via which : {kCursor, kById}) {
                        SCOPED_TRACE(which == kCursor ? "through a cursor" : "by id");
                        EXPECT_EQ(outcomes[which], outcomes[kByName]);
                        const VertexBuffer* a = VertexBuffer_Get(ids[which]);
                        EXPECT_EQ(a->usedSize, b->usedSize);
                        EXPECT_EQ(a->vertexCount, b->vertexCount);
                        if (a->store && b->store && a->usedSize == b->usedSize) {
                            EXPECT_EQ(std::memcmp(a->store, b->store, a->usedSize), 0);
                        }
                    }
                    for (int32_t id : ids) Call("vertex_delete_buffer", {Vb(id)});
                }
            }
        }
    }
}

}  // namespace
