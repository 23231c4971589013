#include "support/ogg_maker.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
void Append(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}
}  // namespace

std::vector<uint8_t> MakeOggSine(int32_t rate, int32_t channels, int32_t frames, double hz, float amplitude) {
    std::vector<uint8_t> out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    ogg_packet header, commentPacket, codePacket;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codePacket);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codePacket);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page)) Append(out, page);

    constexpr int32_t kChunk = 1024;
    int32_t written = 0;
    bool done = false;
    while (!done) {
        const int32_t n = std::min(kChunk, frames - written);
        if (n > 0) {
            float** in = vorbis_analysis_buffer(&dsp, n);
            for (int32_t i = 0; i < n; ++i) {
                const double t = double(written + i) / rate;
                const float v = float(amplitude * std::sin(2.0 * M_PI * hz * t));
                for (int32_t c = 0; c < channels; ++c) in[c][i] = v;
            }
            vorbis_analysis_wrote(&dsp, n);
            written += n;
        } else {
            vorbis_analysis_wrote(&dsp, 0);
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) {
                    Append(out, page);
                    if (ogg_page_eos(&page)) done = true;
                }
            }
        }
        if (n <= 0 && !done) {
            while (ogg_stream_flush(&stream, &page)) Append(out, page);
            done = true;
        }
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

bool WriteOggSine(const char* path, int32_t rate, int32_t channels, int32_t frames, double hz, float amplitude) {
    const std::vector<uint8_t> bytes = MakeOggSine(rate, channels, frames, hz, amplitude);
    FILE* f = bytes.empty() ? nullptr : std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
