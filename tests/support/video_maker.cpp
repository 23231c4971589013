#include "support/video_maker.h"

#include <algorithm>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

void TestVideo_Pixel(int frame, int x, int y, uint8_t rgb[3]) {
    rgb[0] = uint8_t(20 + frame * 23);
    rgb[1] = uint8_t(x * 8);
    rgb[2] = uint8_t(y < 8 ? 40 : 200);
}

namespace {

struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVPacket* packet = av_packet_alloc();
    std::string* error;
    ~Writer() {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        av_packet_free(&packet);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
    bool Fail(const char* what, int rc) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, text, sizeof text);
        *error = std::string(what) + ": " + text;
        return false;
    }
    // Sends a frame (null: the end) and writes every packet that comes out.
    bool Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
        int rc = avcodec_send_frame(codec, frame);
        if (rc < 0) return Fail("send frame", rc);
        while ((rc = avcodec_receive_packet(codec, packet)) >= 0) {
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if ((rc = av_interleaved_write_frame(format, packet)) < 0) return Fail("write packet", rc);
        }
        return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF ? true : Fail("receive packet", rc);
    }
};

}  // namespace

bool TestVideo_Write(const std::string& path, const TestVideo& v, std::string* error) {
    Writer w;
    w.error = error;
    int rc = avformat_alloc_output_context2(&w.format, nullptr, "matroska", path.c_str());
    if (rc < 0) return w.Fail("output", rc);
    const bool rgb = v.codec == "ffv1";
    const AVCodec* vc = avcodec_find_encoder_by_name(v.codec.c_str());
    if (!vc) return *error = "no encoder " + v.codec, false;
    w.video = avcodec_alloc_context3(vc);
    w.video->width = v.width;
    w.video->height = v.height;
    w.video->time_base = AVRational{1, v.fps};
    w.video->framerate = AVRational{v.fps, 1};
    w.video->pix_fmt = rgb ? AV_PIX_FMT_0RGB32 : AV_PIX_FMT_YUV420P;
    w.video->gop_size = rgb ? 1 : 12;
    if (!rgb) w.video->bit_rate = 4000000;
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER) w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(w.video, vc, nullptr)) < 0) return w.Fail("open video encoder", rc);
    w.videoStream = avformat_new_stream(w.format, nullptr);
    avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
    w.videoStream->time_base = w.video->time_base;
    w.videoStream->avg_frame_rate = w.video->framerate;
    if (v.audio) {
        const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        w.audio = avcodec_alloc_context3(ac);
        w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        w.audio->sample_rate = v.sampleRate;
        av_channel_layout_default(&w.audio->ch_layout, v.channels);
        w.audio->time_base = AVRational{1, v.sampleRate};
        if ((rc = avcodec_open2(w.audio, ac, nullptr)) < 0) return w.Fail("open audio encoder", rc);
        w.audioStream = avformat_new_stream(w.format, nullptr);
        avcodec_parameters_from_context(w.audioStream->codecpar, w.audio);
        w.audioStream->time_base = w.audio->time_base;
    }
    if ((rc = avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) return w.Fail("open file", rc);
    if ((rc = avformat_write_header(w.format, nullptr)) < 0) return w.Fail("header", rc);

    AVFrame* frame = av_frame_alloc();
    frame->format = w.video->pix_fmt;
    frame->width = v.width;
    frame->height = v.height;
    av_frame_get_buffer(frame, 0);
    AVFrame* sound = nullptr;
    if (v.audio) {
        sound = av_frame_alloc();
        sound->format = AV_SAMPLE_FMT_S16;
        sound->sample_rate = v.sampleRate;
        av_channel_layout_copy(&sound->ch_layout, &w.audio->ch_layout);
        sound->nb_samples = v.packetSamples;
        av_frame_get_buffer(sound, 0);
    }
    // The RGB pattern, converted to the encoder's format when that is not RGB.
    std::vector<uint8_t> pattern(size_t(v.width) * size_t(v.height) * 4);
    SwsContext* toYuv = rgb ? nullptr
                            : sws_getContext(v.width, v.height, AV_PIX_FMT_0RGB32, v.width, v.height,
                                             AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const int64_t totalSamples = int64_t(v.sampleRate) * v.frames / v.fps;
    int64_t samplesWritten = 0;
    bool ok = true;
    for (int n = 0; ok && n < v.frames; ++n) {
        av_frame_make_writable(frame);
        for (int y = 0; y < v.height; ++y)
            for (int x = 0; x < v.width; ++x) {
                uint8_t c[3];
                TestVideo_Pixel(n, x, y, c);
                uint8_t* p = pattern.data() + (size_t(y) * v.width + x) * 4;
                // 0RGB32 is B, G, R, 0 in memory on this machine.
                p[0] = c[2], p[1] = c[1], p[2] = c[0], p[3] = 0;
            }
        if (rgb) {
            for (int y = 0; y < v.height; ++y)
                std::copy_n(pattern.data() + size_t(y) * v.width * 4, size_t(v.width) * 4,
                            frame->data[0] + size_t(y) * frame->linesize[0]);
        } else {
            const uint8_t* src[1] = {pattern.data()};
            const int srcStride[1] = {v.width * 4};
            sws_scale(toYuv, src, srcStride, 0, v.height, frame->data, frame->linesize);
        }
        frame->pts = n;
        ok = w.Encode(w.video, w.videoStream, frame);
        // The sound up to the end of this frame, in packets of packetSamples.
        const int64_t due = int64_t(v.sampleRate) * (n + 1) / v.fps;
        while (ok && sound && samplesWritten < totalSamples &&
               (samplesWritten < due || n == v.frames - 1)) {
            av_frame_make_writable(sound);
            const int count = int(std::min<int64_t>(v.packetSamples, totalSamples - samplesWritten));
            sound->nb_samples = count;
            auto* s = reinterpret_cast<int16_t*>(sound->data[0]);
            for (int i = 0; i < count * v.channels; ++i) s[i] = v.level;
            sound->pts = samplesWritten;
            samplesWritten += count;
            ok = w.Encode(w.audio, w.audioStream, sound);
        }
    }
    if (ok) ok = w.Encode(w.video, w.videoStream, nullptr);
    if (ok && w.audio) ok = w.Encode(w.audio, w.audioStream, nullptr);
    sws_freeContext(toYuv);
    av_frame_free(&frame);
    av_frame_free(&sound);
    if (!ok) return false;
    if ((rc = av_write_trailer(w.format)) < 0) return w.Fail("trailer", rc);
    return true;
}

bool TestVideo_Cut(const std::string& from, const std::string& to, long bytes) {
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    std::vector<char> data(static_cast<size_t>(bytes));
    const size_t got = std::fread(data.data(), 1, data.size(), in);
    std::fclose(in);
    FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) return false;
    const bool ok = std::fwrite(data.data(), 1, got, out) == got;
    return std::fclose(out) == 0 && ok;
}
