#include "runner/debug/audio_debug_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "runner/audio/audio_interface.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/data/command_line.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/primitives.h"
#include "runner/draw/text.h"

namespace {

constexpr float kLeft = 8, kTop = 8, kPad = 6;
constexpr float kTraceWidth = 256, kTraceHeight = 48;
constexpr size_t kMostRows = 32;

const char* StateName(uint32_t state) {
    static const char* const kNames[] = {"initial", "pending", "playing", "paused", "stopping", "stopped"};
    return state < 6 ? kNames[state] : "?";
}

// The draw state the window changes, put back as it was.
struct SavedDrawState {
    uint32_t colour = Draw_GetColour();
    float alpha = Draw_GetAlpha();
    int32_t font = Text_GetFont();
    int32_t hAlign = Text_GetHAlign(), vAlign = Text_GetVAlign();
    ~SavedDrawState() {
        Draw_SetAlpha(alpha);
        Draw_SetColourWord(colour);
        Text_SetFont(font);
        Text_SetHAlign(hAlign);
        Text_SetVAlign(vAlign);
    }
};

}  // namespace

bool AudioDebugWindow_Shown(uint32_t overlayFlags) {
    KV_ASSERT(Thread_IsMain());
    return (overlayFlags & kDebugOverlayAudio) == kDebugOverlayAudio;
}

void AudioDebugWindow_Draw(uint32_t overlayFlags) {
    KV_ASSERT(Thread_IsMain());
    if (!AudioDebugWindow_Shown(overlayFlags)) return;
    const std::vector<AudioSourceDebugInfo> sources = Audio_EngineGetDebugInfo();
    std::vector<std::string> lines;
    size_t busy = 0;
    for (const AudioSourceDebugInfo& s : sources) {
        if (s.state == 0 || s.state == 5) continue;  // idle
        ++busy;
        if (lines.size() >= kMostRows) continue;
        char line[192];
        std::snprintf(line, sizeof line, "%u %s gain %.2f at %.2f s, %u queued: %s", s.source, StateName(s.state),
                      double(s.gain) / 65535.0, double(s.seconds), s.buffersQueued, s.bufferName.c_str());
        lines.emplace_back(line);
    }
    char title[64];
    std::snprintf(title, sizeof title, "audio: %zu of %zu sources busy", busy, sources.size());
    lines.insert(lines.begin(), title);
    if (busy > kMostRows) lines.emplace_back("...");

    SavedDrawState saved;
    Text_SetFont(-1);
    Text_SetHAlign(0);
    Text_SetVAlign(0);
    const float lineHeight = float(std::max(Text_MeasureString("Ag", -1, -1), 1));
    float width = kTraceWidth;
    for (const std::string& l : lines) width = std::max(width, float(Text_MeasureStringExt(l.c_str(), -1, -1, 0.0f)));

    const AudioDebugSignal signal = Audio_EngineAcquireDebugSignal();
    const bool trace = signal.samples && signal.frames > 1 && signal.channels > 0;
    const float textHeight = lineHeight * float(lines.size());
    const float height = textHeight + (trace ? kPad + kTraceHeight * float(signal.channels) : 0.0f);

    // Opaque whatever the game's draw alpha (colours are 0xBBGGRR).
    Draw_SetAlpha(1.0f);
    Draw_SetColour(0x000000);
    Draw_Rectangle(kLeft, kTop, kLeft + width + 2 * kPad, kTop + height + 2 * kPad, false);
    Draw_SetColour(0xFFFFFF);
    float y = kTop + kPad;
    for (const std::string& l : lines) {
        Text_Draw(kLeft + kPad, y, l.c_str(), -1, -1);
        y += lineHeight;
    }
    if (trace) {
        // One trace a channel, each in its own band, over at most 256 points.
        y += kPad;
        const int32_t points = std::min(signal.frames, int32_t(kTraceWidth));
        Draw_SetColour(0x40FF40);
        for (int32_t c = 0; c < signal.channels; ++c) {
            const float middle = y + kTraceHeight * (float(c) + 0.5f);
            float lastX = 0, lastY = 0;
            for (int32_t i = 0; i < points; ++i) {
                const int64_t frame = int64_t(i) * (signal.frames - 1) / std::max(points - 1, 1);
                float v = signal.samples[frame * signal.channels + c];
                v = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
                const float px = kLeft + kPad + kTraceWidth * float(i) / float(std::max(points - 1, 1));
                const float py = middle - v * kTraceHeight * 0.5f;
                if (i > 0) Draw_Line(lastX, lastY, px, py);
                lastX = px;
                lastY = py;
            }
        }
    }
    Audio_EngineReleaseDebugSignal();
}
