// The video player's grab of each frame, decoded and converted to RGBA, of a
// 1280 x 720 file of 30 frames a second (MPEG-4 in 4:2:0, written at the
// start of the run with FFmpeg's encoder), against FFmpeg's own decode-only
// loop (avcodec_send_packet and avcodec_receive_frame) over the same file
// in the same run. Each run plays the whole file; the ratio is the player's
// time over the decode loop's, and each run's counter gives ms per frame
// (the budget of one frame at 30 a second is 33 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "runner/video/ffmpeg_player.h"
#include "support/ratio_reporter.h"
#include "support/video_maker.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr int kFrames = 60;
std::string g_file;

// Wall-clock milliseconds per frame over the run (the decoders use threads).
void PerFrame(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.counters["ms_per_frame"] = state.iterations() ? ms / (double(kFrames) * double(state.iterations())) : 0.0;
}

void Frames_player(benchmark::State& state) {
    std::vector<uint8_t> pixels(size_t(1280) * 720 * 4);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        VideoPlayer* p = FfmpegVideo_Open(g_file.c_str());
        if (!p) return state.SkipWithError("the player did not open the file");
        int shown = 0;
        while (p->state.load() == VIDEO_PLAYING) {
            shown += p->CopyFrame(pixels.data(), 1280, 720) == 1;
            p->Tick(33334);
        }
        benchmark::DoNotOptimize(pixels.data());
        delete p;
        if (shown < kFrames) return state.SkipWithError("the player showed fewer frames than the file has");
    }
    PerFrame(state, start);
}

void Frames_decode(benchmark::State& state) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, g_file.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0)
            return state.SkipWithError("the file did not open");
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
        AVCodecContext* c = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(c, format->streams[stream]->codecpar);
        c->thread_count = 0;  // as the player decodes
        avcodec_open2(c, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        int frames = 0;
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(c, packet) >= 0)
                while (avcodec_receive_frame(c, frame) >= 0) ++frames;
            av_packet_unref(packet);
        }
        avcodec_send_packet(c, nullptr);
        while (avcodec_receive_frame(c, frame) >= 0) ++frames;
        benchmark::DoNotOptimize(frames);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&c);
        avformat_close_input(&format);
    }
    PerFrame(state, start);
}

BENCHMARK(Frames_player)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Frames_decode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    g_file = "/tmp/kv_bench_video_" + std::to_string(::getpid()) + ".mkv";
    TestVideo video;
    video.width = 1280;
    video.height = 720;
    video.fps = 30;
    video.frames = kFrames;
    video.codec = "mpeg4";
    std::string error;
    if (!TestVideo_Write(g_file, video, &error)) {
        std::fprintf(stderr, "bench_video_frame: %s\n", error.c_str());
        return 1;
    }
    RatioReporter reporter("_player", "_decode", "player grab and convert / decode only, a 1280x720 file of 60 frames");
    reporter.Goal("Frames", "at most 1.5");
    RunRatioBenchmarks(argc, argv, reporter);
    std::remove(g_file.c_str());
    return 0;
}
