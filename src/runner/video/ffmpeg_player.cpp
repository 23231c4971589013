#include "runner/video/ffmpeg_player.h"

#include <memory>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/video/video_audio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr AVRational kTicks = {1, 10000000};  // 100-nanosecond units
constexpr double kVolumeMark = -1.0;

void PrintError(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    SystemConsole.Output("%s (%s)\n", what, text);
    SystemConsole.Output(" Error: %.2X.\n", unsigned(code < 0 ? -code : code));
}

class FfmpegVideoPlayer final : public VideoPlayer {
public:
    ~FfmpegVideoPlayer() override { Release(); }

    bool Open(const char* path);

    int32_t Width() override { return m_width; }
    int32_t Height() override { return m_height; }
    int32_t CopyFrame(uint8_t* pixels, int32_t width, int32_t height) override;
    void SeekTo(double milliseconds) override;
    void SetVolume(double volume) override {
        m_volume = volume;
        if (m_audio) m_audio->SetGain(volume);
    }
    double Volume() override {
        if (!m_audio) return 1.0;
        return m_audio->VoicePlaying() ? m_audio->Gain() : 0.0;
    }
    int32_t EndState() override { return state.load() == VIDEO_STOPPED ? -1 : 0; }
    void Tick(int64_t deltaMicros) override;
    void Finish() override { Release(); }

private:
    struct Decoder {
        AVCodecContext* codec = nullptr;
        int stream = -1;
        bool drained = false;  // end of its stream reached
    };
    bool OpenDecoder(Decoder* d, int stream);
    // One decoded frame of either stream into m_frame: 1 video, 2 audio, 0
    // the end of the file, -1 a failed read.
    int ReadFrame();
    void TakeVideoFrame();
    void TakeAudioFrame();
    bool Rewind(int64_t ticks);
    void Release();

    AVFormatContext* m_format = nullptr;
    Decoder m_video, m_audioDecoder;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    AVFrame* m_held = nullptr;  // the video frame last read
    bool m_hasHeld = false;
    SwsContext* m_scale = nullptr;
    SwrContext* m_resample = nullptr;
    int32_t m_outChannels = 0;
    std::unique_ptr<VideoAudio> m_audio;
    std::vector<uint8_t> m_pcm;
    int32_t m_width = 1280, m_height = 720;
    int64_t m_clock = 0;
    int64_t m_frameTicks = 0;  // a frame's length when the file gives none
    bool m_started = false;
    bool m_canSeek = false;
    bool m_endOfFile = false;
    double m_volume = 1.0;
};

bool FfmpegVideoPlayer::OpenDecoder(Decoder* d, int stream) {
    const AVCodecParameters* par = m_format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        SystemConsole.Output("No decoder for the stream's codec %s.\n", avcodec_get_name(par->codec_id));
        return false;
    }
    d->codec = avcodec_alloc_context3(codec);
    int rc = d->codec ? avcodec_parameters_to_context(d->codec, par) : AVERROR(ENOMEM);
    if (rc >= 0) {
        d->codec->thread_count = 0;  // as many as the machine has
        rc = avcodec_open2(d->codec, codec, nullptr);
    }
    if (rc < 0) {
        PrintError("Failed to open the stream's decoder.", rc);
        return false;
    }
    d->stream = stream;
    return true;
}

bool FfmpegVideoPlayer::Open(const char* path) {
    int rc = avformat_open_input(&m_format, path, nullptr, nullptr);
    if (rc < 0) {
        PrintError("Failed to create media file source.", rc);
        PrintError("Failed to get file video source.", rc);
        return false;
    }
    rc = avformat_find_stream_info(m_format, nullptr);
    if (rc < 0) {
        PrintError("Error creating media source reader.", rc);
        PrintError("Failed to get file video source.", rc);
        return false;
    }
    const int video = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) {
        PrintError("Error retrieving current media type from first video stream.", video);
        return false;
    }
    const AVCodecParameters* vpar = m_format->streams[video]->codecpar;
    if (vpar->width <= 0 || vpar->height <= 0) {
        SystemConsole.Output("Unable to retrieve frame size from video\n");
        return false;
    }
    if (!OpenDecoder(&m_video, video)) return false;
    m_width = vpar->width;
    m_height = vpar->height;
    AVRational rate = m_format->streams[video]->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = m_format->streams[video]->r_frame_rate;
    m_frameTicks = rate.num > 0 && rate.den > 0 ? av_rescale_q(1, av_inv_q(rate), kTicks) : 10000000 / 30;

    const int audio = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    if (audio >= 0) {
        // A sound that cannot be decoded leaves the frames playing.
        if (OpenDecoder(&m_audioDecoder, audio)) {
            const AVCodecContext* a = m_audioDecoder.codec;
            m_outChannels = a->ch_layout.nb_channels == 1 ? 1 : 2;
            AVChannelLayout out;
            av_channel_layout_default(&out, m_outChannels);
            rc = swr_alloc_set_opts2(&m_resample, &out, AV_SAMPLE_FMT_S16, a->sample_rate, const_cast<AVChannelLayout*>(&a->ch_layout),
                                     a->sample_fmt, a->sample_rate, 0, nullptr);
            if (rc >= 0) rc = swr_init(m_resample);
            if (rc < 0) {
                PrintError("Failed to get audio media type", rc);
                swr_free(&m_resample);
                avcodec_free_context(&m_audioDecoder.codec);
                m_audioDecoder = Decoder();
            } else {
                m_audio = std::make_unique<VideoAudio>(a->sample_rate, m_outChannels);
                m_audio->SetGain(m_volume);
            }
        } else {
            avcodec_free_context(&m_audioDecoder.codec);
            m_audioDecoder = Decoder();
        }
    }
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    m_held = av_frame_alloc();
    if (!m_packet || !m_frame || !m_held) return false;

    state = VIDEO_OPENING;
    duration = m_format->duration > 0 ? av_rescale_q(m_format->duration, AV_TIME_BASE_Q, kTicks) : 0;
    m_canSeek = m_format->pb && (m_format->pb->seekable & AVIO_SEEKABLE_NORMAL);
    m_clock = 0;
    position = 0;
    m_started = false;
    state = VIDEO_PLAYING;
    return true;
}

int FfmpegVideoPlayer::ReadFrame() {
    for (;;) {
        for (Decoder* d : {&m_video, &m_audioDecoder}) {
            if (!d->codec || d->drained) continue;
            const int rc = avcodec_receive_frame(d->codec, m_frame);
            if (rc >= 0) return d == &m_video ? 1 : 2;
            // After the end of the file a decoder asking for more has given all.
            if (rc == AVERROR_EOF || (rc == AVERROR(EAGAIN) && m_endOfFile)) d->drained = true;
            else if (rc != AVERROR(EAGAIN)) {
                PrintError("Error decoding video.", rc);
                d->drained = true;
            }
        }
        if (m_endOfFile) {
            const bool videoDone = m_video.drained;
            const bool audioDone = !m_audioDecoder.codec || m_audioDecoder.drained;
            if (videoDone && audioDone) return 0;
            continue;  // the decoders give what they hold, then their end
        }
        const int rc = av_read_frame(m_format, m_packet);
        if (rc < 0) {
            // The end of the file (or a cut one): what the decoders hold comes out first.
            if (rc != AVERROR_EOF) PrintError("Error reading video sample.", rc);
            m_endOfFile = true;
            for (Decoder* d : {&m_video, &m_audioDecoder})
                if (d->codec) avcodec_send_packet(d->codec, nullptr);
            continue;
        }
        for (Decoder* d : {&m_video, &m_audioDecoder}) {
            if (!d->codec || m_packet->stream_index != d->stream) continue;
            const int sent = avcodec_send_packet(d->codec, m_packet);
            if (sent < 0 && sent != AVERROR(EAGAIN)) PrintError("Error decoding video.", sent);
        }
        av_packet_unref(m_packet);
    }
}

void FfmpegVideoPlayer::TakeVideoFrame() {
    const AVStream* s = m_format->streams[m_video.stream];
    int64_t pts = m_frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = m_frame->pts;
    int64_t start = pts == AV_NOPTS_VALUE ? position.load() : av_rescale_q(pts, s->time_base, kTicks);
    if (s->start_time != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE) start -= av_rescale_q(s->start_time, s->time_base, kTicks);
    const int64_t length = m_frame->pkt_duration > 0 ? av_rescale_q(m_frame->pkt_duration, s->time_base, kTicks) : m_frameTicks;
    position = start + length;
    av_frame_unref(m_held);
    av_frame_move_ref(m_held, m_frame);
    m_hasHeld = true;
}

void FfmpegVideoPlayer::TakeAudioFrame() {
    if (!m_audio || !m_resample) {
        av_frame_unref(m_frame);
        return;
    }
    const int out = swr_get_out_samples(m_resample, m_frame->nb_samples);
    if (out > 0) {
        m_pcm.resize(size_t(out) * size_t(m_outChannels) * 2);
        uint8_t* dst = m_pcm.data();
        const int got = swr_convert(m_resample, &dst, out, const_cast<const uint8_t**>(m_frame->extended_data),
                                    m_frame->nb_samples);
        if (got > 0) m_audio->Push(m_pcm.data(), size_t(got) * size_t(m_outChannels) * 2);
    }
    av_frame_unref(m_frame);
}

bool FfmpegVideoPlayer::Rewind(int64_t ticks) {
    const AVStream* s = m_format->streams[m_video.stream];
    int64_t target = av_rescale_q(ticks, kTicks, s->time_base);
    if (s->start_time != AV_NOPTS_VALUE) target += s->start_time;
    const int rc = av_seek_frame(m_format, m_video.stream, target, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) return PrintError(ticks == 0 ? "Failed to reset source reader position." : "Error seeking video", rc),
                       false;
    for (Decoder* d : {&m_video, &m_audioDecoder}) {
        if (!d->codec) continue;
        avcodec_flush_buffers(d->codec);
        d->drained = false;
    }
    if (m_resample) swr_init(m_resample);
    if (m_audio) m_audio->DropWaiting();
    m_endOfFile = false;
    return true;
}

int32_t FfmpegVideoPlayer::CopyFrame(uint8_t* pixels, int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    if (!m_format) return 0;
    const int32_t s = state.load();
    if (s == VIDEO_PAUSED || m_clock < position.load()) return 2;
    bool readSinceRewind = true;
    for (bool reading = true; reading;) {
        const int got = ReadFrame();
        if (got <= 0) {
            // A file that gives no frame after a rewind ends rather than rewinding for ever.
            if (loop.load() && readSinceRewind) {
                if (!Rewind(0)) break;
                readSinceRewind = false;
                m_clock = 0;
                position = 0;
                continue;
            }
            int32_t playing = VIDEO_PLAYING;
            state.compare_exchange_strong(playing, VIDEO_STOPPING);
            break;
        }
        m_started = true;
        readSinceRewind = true;
        if (got == 1) {
            TakeVideoFrame();
            if (m_clock < position.load()) reading = false;
        } else {
            TakeAudioFrame();
        }
    }
    if (!m_hasHeld) return 2;
    if (width <= 0 || height <= 0 || !pixels) return 0;
    m_scale = sws_getCachedContext(m_scale, m_held->width, m_held->height, AVPixelFormat(m_held->format), width, height,
                                   AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scale) return 0;
    uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
    int strides[4] = {width * 4, 0, 0, 0};
    sws_scale(m_scale, m_held->data, m_held->linesize, 0, m_held->height, planes, strides);
    return 1;
}

void FfmpegVideoPlayer::SeekTo(double milliseconds) {
    KV_ASSERT(Thread_IsMain());
    if (!m_format) return;
    if (!m_canSeek) {
        SystemConsole.Output("Error seeking video (No capability)\n");
        return;
    }
    const int64_t ticks = milliseconds > 0 ? int64_t(milliseconds * 10000.0) : 0;
    if (!Rewind(ticks)) return;
    // The picture follows: frames before the new time are read past.
    m_clock = ticks;
    position = ticks;
}

void FfmpegVideoPlayer::Tick(int64_t deltaMicros) {
    KV_ASSERT(Thread_IsMain());
    if (m_volume != kVolumeMark && m_audio) m_audio->SetGain(m_volume);
    if (state.load() == VIDEO_PLAYING && m_started) m_clock += deltaMicros * 10;
    if (m_audio) m_audio->Feed();
}

void FfmpegVideoPlayer::Release() {
    m_audio.reset();
    swr_free(&m_resample);
    sws_freeContext(m_scale);
    m_scale = nullptr;
    av_frame_free(&m_held);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    m_hasHeld = false;
    avcodec_free_context(&m_video.codec);
    avcodec_free_context(&m_audioDecoder.codec);
    avformat_close_input(&m_format);
}

}  // namespace

VideoPlayer* FfmpegVideo_Open(const char* path) {
    KV_ASSERT(Thread_IsMain());
    // Failures are said in the player's own words; the libraries' notes stay quiet.
    av_log_set_level(AV_LOG_FATAL);
    auto player = std::make_unique<FfmpegVideoPlayer>();
    if (!player->Open(path)) {
        SystemConsole.Output("Video player being freed\n");
        return nullptr;
    }
    return player.release();
}
