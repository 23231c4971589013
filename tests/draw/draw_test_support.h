// The draw tests' start: the recording device as start-up leaves it with its
// built-in textures, the draw state at its value at load (precision 24), and
// what each draw reached the device with, vertex by vertex.
#pragma once
#include <cstring>
#include <vector>

#include "gfx/gfx_fixture.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/draw_textures.h"

struct DrawnVertex {
    float x, y, z, u, v;
    uint32_t colour;
};
struct DrawnBatch {
    int32_t topology, stride;
    std::vector<DrawnVertex> vertices;
};

class DrawRecordTest : public GfxRecordTest {
protected:
    void SetUp() override {
        GfxRecordTest::SetUp();
        GR_Texture_RecreateBuiltins();
        Draw_ResetStateForTests();
        Draw_SetTextureLookup(nullptr);
        Draw_SetColour(0xFFFFFF);
        // A batch store already large enough, so that its growth splits no
        // batch whichever test runs first.
        ASSERT_NE(Graphics_AllocVerts(kPrim_TriangleList, nullptr, sizeof(VertexPNCT), 4000), nullptr);
        Graphics_ReleaseVerts(4000);
        Graphics_Flush();
        Rec().ClearLog();
    }
    void TearDown() override {
        Draw_SetTextureLookup(nullptr);
        Draw_ResetStateForTests();
        GfxRecordTest::TearDown();
    }
    // Draws what the batch holds and answers every draw since the last call.
    std::vector<DrawnBatch> Drawn() {
        Graphics_Flush();
        std::vector<DrawnBatch> out;
        for (const RecordCall& c : Rec().Log()) {
            if (c.op != kRecord_Draw) continue;
            DrawnBatch b{c.arg[0], c.arg[3], {}};
            const std::span<const uint8_t> bytes = Rec().DrawnBytes(c);
            for (size_t at = 0; at + size_t(b.stride) <= bytes.size(); at += size_t(b.stride)) {
                DrawnVertex v{};
                const uint8_t* p = bytes.data() + at;
                if (b.stride == 16) {
                    std::memcpy(&v.x, p, 12);
                    std::memcpy(&v.colour, p + 12, 4);
                } else {
                    std::memcpy(&v.u, p, 8);
                    std::memcpy(&v.colour, p + 8, 4);
                    std::memcpy(&v.x, p + 12, 12);
                }
                b.vertices.push_back(v);
            }
            out.push_back(std::move(b));
        }
        Rec().ClearLog();
        return out;
    }
};
