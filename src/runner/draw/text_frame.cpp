#include "runner/draw/text_frame.h"

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/text.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/render_state.h"

int32_t g_StencilClipNesting = 0;

namespace {

// Render states by number.
constexpr int32_t kZWrite = 4, kAlphaTest = 5, kAlphaRef = 10, kAlphaFunc = 11, kColourWrite = 24,
                  kStencilEnable = 25, kStencilPass = 28, kStencilFunc = 29, kStencilRef = 30;
// Stencil compare functions and operations.
constexpr uint32_t kCmpEqual = 3, kCmpLessEqual = 4, kCmpGreater = 5;
constexpr uint32_t kOpZero = 2, kOpReplace = 3, kOpIncr = 7;

// Wrapped text may overhang its frame by this much before it is clipped.
constexpr float kClipSlack = 2;

// The lines of the text being drawn, reused from call to call.
TextLineList g_frameLines;

void Set(int32_t id, uint32_t value) { g_RenderStateManager.SetRenderState(id, value); }

// The states a clipping level changes, as they were when it opened.
struct SavedStencil {
    static constexpr int32_t kIds[9] = {kStencilRef, kStencilEnable, kStencilFunc, kStencilPass, kColourWrite,
                                        kZWrite,     kAlphaTest,     kAlphaRef,    kAlphaFunc};
    uint32_t value[9];

    SavedStencil() {
        for (int32_t i = 0; i < 9; ++i) value[i] = g_RenderStateManager.GetRenderState(kIds[i]);
    }
    uint32_t Of(int32_t id) const {
        for (int32_t i = 0; i < 9; ++i)
            if (kIds[i] == id) return value[i];
        return 0;
    }
    void Restore() const {
        for (int32_t i = 0; i < 9; ++i) Set(kIds[i], value[i]);
    }
};

// The stencil passes only write where the frame's pixels (or the glyphs')
// are opaque: the alpha test is forced on unless it was on already.
void ForceAlphaTest(const SavedStencil& saved) {
    if (saved.Of(kAlphaTest)) return;
    Set(kAlphaTest, 1);
    Set(kAlphaRef, 0);
    Set(kAlphaFunc, kCmpGreater);
}

// The frame's rectangle, untextured and opaque white at the draw depth.
void DrawFrameRect(float width, float height) {
    auto* v = static_cast<VertexPC*>(Graphics_AllocVerts(kPrim_TriangleList, nullptr, sizeof(VertexPC), 6));
    if (!v) return;
    const float z = Draw_Depth();
    const float r = width + 1, b = height + 1;
    v[0] = {0, 0, z, 0xFFFFFFFFu};
    v[1] = {r, 0, z, 0xFFFFFFFFu};
    v[2] = {0, b, z, 0xFFFFFFFFu};
    v[3] = {0, b, z, 0xFFFFFFFFu};
    v[4] = {r, 0, z, 0xFFFFFFFFu};
    v[5] = {r, b, z, 0xFFFFFFFFu};
}

// The lines drawn only inside the frame. The level's number goes into the
// stencil over the frame, the text draws where the stencil holds the level
// (or more, on the outermost level), and the level closes by zeroing
// everything it raised: the frame and, since the text pass increments, the
// glyphs' pixels too, so no later level finds a stale value there.
void DrawClipped(const TextInFrame& t, const TextLineList& lines) {
    const SavedStencil saved;
    const uint32_t level = uint32_t(++g_StencilClipNesting);
    const bool outermost = level == 1;
    if (outermost) Set(kStencilEnable, 1);

    Set(kStencilRef, level);
    Set(kStencilFunc, kCmpGreater);
    Set(kStencilPass, kOpReplace);
    Set(kColourWrite, 0);
    Set(kZWrite, 0);
    ForceAlphaTest(saved);
    DrawFrameRect(t.frameWidth, t.frameHeight);

    Set(kStencilPass, kOpIncr);
    Set(kStencilFunc, outermost ? kCmpLessEqual : kCmpEqual);
    Set(kColourWrite, outermost ? saved.Of(kColourWrite) : 0);
    Set(kZWrite, outermost ? saved.Of(kZWrite) : 0);
    if (!saved.Of(kAlphaTest)) {
        Set(kAlphaTest, saved.Of(kAlphaTest));
        Set(kAlphaRef, saved.Of(kAlphaRef));
        Set(kAlphaFunc, saved.Of(kAlphaFunc));
    }
    Text_DrawTextElement(0, 0, lines, t.charSpacing, t.effects, false);

    ForceAlphaTest(saved);
    Set(kStencilPass, kOpZero);
    Set(kStencilFunc, kCmpLessEqual);
    Set(kColourWrite, 0);
    Set(kZWrite, 0);
    DrawFrameRect(t.frameWidth, t.frameHeight);

    --g_StencilClipNesting;
    saved.Restore();
}

}  // namespace

void Text_DrawInFrame(const TextInFrame& t) {
    KV_ASSERT(Thread_IsMain());
    if (!t.text) return;
    const int32_t font = Text_GetFont();
    const uint32_t colour = Draw_GetColour() & 0xFFFFFFu;
    const float alpha = Draw_GetAlpha();
    Text_SetFont(t.font);
    Draw_SetColour(t.blend & 0xFFFFFFu);
    Draw_SetAlpha(t.alpha);

    float width = 0, height = 0;
    Text_SplitLines(t.text, &g_frameLines, int32_t(t.frameWidth), int32_t(t.frameHeight), t.alignment, t.wrap,
                    t.wrapMode, t.charSpacing, t.lineSpacing, t.paragraphSpacing, &width, &height);
    if (t.wrap && (width > t.frameWidth + kClipSlack || height > t.frameHeight + kClipSlack))
        DrawClipped(t, g_frameLines);
    else
        Text_DrawTextElement(0, 0, g_frameLines, t.charSpacing, t.effects, false);

    Text_SetFont(font);
    Draw_SetColour(colour);
    Draw_SetAlpha(alpha);
    g_frameLines.Clear();
}
