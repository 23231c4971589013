// The video player on FFmpeg (libavformat, libavcodec, libswscale,
// libswresample): a file's first video stream decoded frame by frame as the
// playback clock reaches it and converted to RGBA, its first audio stream
// converted to 16-bit PCM (mono, or stereo for two channels and more) into
// a play queue (video_audio.h). The clock moves by delta_time once the first
// frame was read; a seek moves the clock and the frame end with the picture.
//
// Main thread only.
#pragma once
#include "runner/video/video_player.h"

// The player for the file, playing; null when the file does not open (what
// failed is printed, then "Video player being freed").
VideoPlayer* FfmpegVideo_Open(const char* path);
