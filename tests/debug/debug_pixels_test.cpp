// What the debugger reads of the graphics device: a texture page's and a
// surface's pixels (command 18), and the paused state's render block and
// lists of texture pages and surfaces. On a live GL device (llvmpipe, no
// window system); the requests go through an in-process client.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx/device_fixture.h"
#include "runner/debug/debug_link.h"
#include "runner/draw/draw_state.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture_page.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Request(uint32_t command, std::vector<uint32_t> payload) {
    std::vector<uint32_t> words = {kDebugSignature, kDebugRequestWord, 0, command};
    words.insert(words.end(), payload.begin(), payload.end());
    if (words.size() < 5) words.push_back(0);
    words[2] = static_cast<uint32_t>(words.size() * 4);
    Bytes b(words.size() * 4);
    std::memcpy(b.data(), words.data(), b.size());
    return b;
}

class Client : public DebugClient {
public:
    void Send(const uint8_t* bytes, uint32_t size) override { last.assign(bytes, bytes + size); }
    Bytes Ask(const Bytes& request) {
        last.clear();
        ProcessDebugPacket(this, request.data(), static_cast<int32_t>(request.size()));
        return last;
    }
    Bytes last;
};

struct Words {
    const Bytes& b;
    size_t at = 12;  // past the reply header
    uint32_t Next() {
        uint32_t v = 0;
        EXPECT_LE(at + 4, b.size());
        if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
        at += 4;
        return v;
    }
};

class DebugPixelsTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        DebugLink_Reset();
        Open(kGfxBackend_GL, 32, 32);
    }
    void TearDown() override {
        Surface_FreeAll();
        DebugLink_Reset();
        DeviceTest::TearDown();
    }
};

TEST_F(DebugPixelsTest, TexturePagesSurfacesAndTheRenderBlock) {
    Client client;
    const uint32_t texels[6] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu, 0x00000000u, 0xFF123456u};
    const int32_t page = Texture_CreateFromPixels(3, 2, texels, sizeof texels, 6, 0x80);
    ASSERT_GE(page, 0);
    const int32_t surface = Surface_Create(4, 2, -1, 6);
    ASSERT_GE(surface, 0);

    // The page, the surface, a page and a surface that do not exist.
    const Bytes reply = client.Ask(Request(18, {4, static_cast<uint32_t>(page), 1, static_cast<uint32_t>(surface), 0,
                                                 9999, 1, 9999, 0}));
    Words r{reply};
    EXPECT_EQ(r.Next(), 4u);
    EXPECT_EQ(r.Next(), static_cast<uint32_t>(page));
    EXPECT_EQ(r.Next(), 0xFFFFFFFFu);  // no surface
    EXPECT_EQ(r.Next(), 3u);
    EXPECT_EQ(r.Next(), 2u);
    ASSERT_EQ(r.Next(), 24u);
    for (uint32_t t : texels) EXPECT_EQ(r.Next(), t);
    EXPECT_EQ(r.Next(), static_cast<uint32_t>(Surface_GetTexture(surface)));
    EXPECT_EQ(r.Next(), static_cast<uint32_t>(surface));
    EXPECT_EQ(r.Next(), 4u);
    EXPECT_EQ(r.Next(), 2u);
    ASSERT_EQ(r.Next(), 32u);
    r.at += 32;
    EXPECT_EQ(r.Next(), 0xFFFFFFFFu);
    EXPECT_EQ(r.Next(), 0xFFFFFFFFu);
    EXPECT_EQ(r.at, reply.size());

    // Paused, with the render block (bit 1) and the textures and surfaces (bit 2).
    Draw_SetColour(0x00ABCDEFu);
    client.Ask(Request(3, {}));
    const Bytes state = client.Ask(Request(11, {6}));
    Words s{state};
    EXPECT_EQ(s.Next(), 1u);
    s.at += 4 + 8 + 8;  // memory figures, no bytecode frame
    EXPECT_EQ(s.Next(), 0u);  // globals not asked for
    s.at += 4 + 1;            // the console text ""
    s.at += 6 * 4;            // container counts
    EXPECT_EQ(s.Next(), 0u);  // instances not asked for
    ASSERT_EQ(s.Next(), 40u);
    s.at += 37 * 4;
    EXPECT_EQ(s.Next() & 0xFFFFFFu, 0xABCDEFu);
    EXPECT_EQ(s.Next(), static_cast<uint32_t>(Draw_GetAlphaByte()));
    EXPECT_EQ(s.Next(), 0u);
    const uint32_t pages = s.Next(), surfaces = s.Next();
    std::vector<uint32_t> listed;
    for (uint32_t i = 0; i < pages; ++i) listed.push_back(s.Next());
    EXPECT_NE(std::find(listed.begin(), listed.end(), static_cast<uint32_t>(page)), listed.end());
    ASSERT_EQ(surfaces, 1u);
    EXPECT_EQ(s.Next(), static_cast<uint32_t>(surface));
    EXPECT_EQ(s.Next(), static_cast<uint32_t>(Surface_GetTexture(surface)));
    EXPECT_EQ(s.Next(), 1u);  // the pending error ""
    s.at += 1;
    EXPECT_EQ(s.at, state.size());
    client.Ask(Request(4, {}));
    Texture_Free(page);
}

}  // namespace
