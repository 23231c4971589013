#include "runner/video/video_player.h"

#include <memory>

#include "runner/base/console.h"
#include "runner/io/async_requests.h"
#include "runner/io/ds_map.h"

namespace {

constexpr int32_t kVideoEvent = 70;

VideoPlayerFactory g_factory = nullptr;
std::unique_ptr<VideoPlayer> g_player;

void PostEvent(const char* type) {
    const DsMapPair pair{"type", 0, type};
    AsyncEvent_Post(CreateDsMap(1, &pair), kVideoEvent);
}

}  // namespace

void Video_SetPlayerFactory(VideoPlayerFactory factory) { g_factory = factory; }

void Video_Open(const char* path) {
    if (g_player && g_player->state.load() != VIDEO_STOPPED) {
        SystemConsole.Output("Please close video player before attempting to play a new one\n");
        return;
    }
    g_player.reset();
    if (!g_factory) {
        SystemConsole.Output("video_open: this runner has no video decoder\n");
        return;
    }
    g_player.reset(g_factory(path ? path : ""));
    if (g_player) PostEvent("video_start");
}

VideoPlayer* Video_Player() { return g_player.get(); }
void Video_Release() { g_player.reset(); }

void Video_Update(int64_t deltaMicros) {
    if (!g_player) return;
    g_player->Tick(deltaMicros);
    int32_t stopping = VIDEO_STOPPING;
    if (g_player->state.compare_exchange_strong(stopping, VIDEO_STOPPED)) {
        g_player->Finish();
        PostEvent("video_end");
    }
}

void Video_SetLoop(bool on) {
    if (g_player) g_player->loop = on;
}
void Video_SeekTo(double milliseconds) {
    if (g_player) g_player->SeekTo(milliseconds);
}
void Video_SetVolume(double volume) {
    if (g_player && volume != -1.0) g_player->SetVolume(volume);
}
double Video_GetVolume() { return g_player ? g_player->Volume() : 1.0; }

int32_t Video_GetStatus() {
    if (!g_player) return 0;
    switch (g_player->state.load()) {
        case VIDEO_OPENING: return 1;
        case VIDEO_PLAYING: return 2;
        case VIDEO_PAUSED: return 3;
        default: return 0;
    }
}

int32_t Video_GetEndState() { return g_player ? g_player->EndState() : -1; }
