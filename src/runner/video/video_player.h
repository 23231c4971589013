// The single video player the video_* builtins drive. Decoding belongs to a
// backend that makes the player (Video_SetPlayerFactory; start-up installs
// the FFmpeg one); without one, video_open makes no player and every query
// answers "no video". Everything runs on the main thread; the state word is
// still changed only by atomic exchanges.
#pragma once
#include <atomic>
#include <cstdint>

enum VideoState : int32_t {
    VIDEO_OPENING = 1,
    VIDEO_PLAYING = 2,
    VIDEO_PAUSED = 5,
    VIDEO_STOPPING = 8,
    VIDEO_STOPPED = 9,
};

class VideoPlayer {
public:
    virtual ~VideoPlayer() = default;
    std::atomic<int32_t> state{VIDEO_OPENING};
    std::atomic<bool> loop{false};
    std::atomic<int64_t> duration{0};  // 100-nanosecond units
    std::atomic<int64_t> position{0};  // the end of the frame last read, 100-nanosecond units
    // The frame size once known (0 before).
    virtual int32_t Width() = 0;
    virtual int32_t Height() = 0;
    // Copies the newest frame as width x height RGBA pixels: 0 no frame can
    // be shown, 1 a new frame was copied, anything else the last one stands.
    virtual int32_t CopyFrame(uint8_t* pixels, int32_t width, int32_t height) = 0;
    virtual void SeekTo(double milliseconds) = 0;
    virtual void SetVolume(double volume) = 0;
    // 1 without an audio stream, the volume while its sound plays, else 0.
    virtual double Volume() = 0;
    // 0 while the video has not ended, non-zero once it has.
    virtual int32_t EndState() = 0;
    // Once a frame: the playback clock moves on by the frame's time.
    virtual void Tick(int64_t /*deltaMicros*/) {}
    // The end of a closed or finished video: its sound stopped, its decoder
    // let go. The state is already VIDEO_STOPPED.
    virtual void Finish() {}
};

using VideoPlayerFactory = VideoPlayer* (*)(const char* path);
void Video_SetPlayerFactory(VideoPlayerFactory factory);

// Makes the player for the path and posts Other 70 {"type": "video_start"};
// refused ("Please close video player ...") while a player that has not
// finished exists. A finished player is replaced; a factory that answers
// none (the file did not open) leaves no player.
void Video_Open(const char* path);
VideoPlayer* Video_Player();
// Deletes the player (shutdown, tests).
void Video_Release();
// Once a frame, with delta_time: the player's clock, and a closed or ended
// video finished with Other 70 {"type": "video_end"}.
void Video_Update(int64_t deltaMicros);

void Video_SetLoop(bool on);
void Video_SeekTo(double milliseconds);
// -1 is never applied.
void Video_SetVolume(double volume);
double Video_GetVolume();
// 1 opening, 2 playing, 3 paused, 0 otherwise or without a player.
int32_t Video_GetStatus();
// -1 without a player, else the player's end state.
int32_t Video_GetEndState();
