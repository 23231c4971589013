// SOND and AGRP, test WAV images and audio-group files.
#include <cmath>
#include <cstring>

#include "wadkit.h"

uint32_t CWadWriter::AddSounds(const std::vector<WadSound>& sounds) {
    CWadPayload p;
    const uint32_t n = static_cast<uint32_t>(sounds.size());
    p.Count(n);
    uint32_t at = 4 + 4 * n;
    for (const WadSound& s : sounds) {
        if (s.empty) {
            p.U32(0);
            continue;
        }
        p.Offset(WadTarget::Self(at));
        at += 40;
    }
    for (const WadSound& s : sounds) {
        if (s.empty) continue;
        p.String(Str(s.name));
        p.I32(s.kind);
        p.U32(0);
        if (s.file.empty()) p.U32(0);
        else p.String(Str(s.file));
        p.U32(0);
        p.F32(s.gain);
        p.U32(0);
        p.I32(s.group);
        p.I32(s.index);
        p.F32(s.duration);
    }
    return AddChunk("SOND", std::move(p));
}

uint32_t CWadWriter::AddAudioGroups(const std::vector<WadAudioGroup>& groups) {
    CWadPayload p;
    const uint32_t n = static_cast<uint32_t>(groups.size());
    p.Count(n);
    uint32_t at = 4 + 4 * n;
    for (const WadAudioGroup& g : groups) {
        if (g.empty) {
            p.U32(0);
            continue;
        }
        p.Offset(WadTarget::Self(at));
        at += 8;
    }
    for (const WadAudioGroup& g : groups) {
        if (g.empty) continue;
        p.String(Str(g.name));
        p.String(Str(g.file));
    }
    return AddChunk("AGRP", std::move(p));
}

namespace {
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Byte by byte, as the numbers: GCC 12 takes a range insert into an empty
// vector for an overflow (-Wstringop-overflow).
void PutTag(std::vector<uint8_t>& b, const char* tag) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(tag[i]));
}
}  // namespace

std::vector<uint8_t> Wad_MakeWav(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t frames) {
    const uint16_t bytes = uint16_t(bits / 8);
    const uint32_t dataSize = frames * channels * bytes;
    std::vector<uint8_t> w;
    PutTag(w, "RIFF");
    Put32(w, 36 + dataSize + (dataSize & 1));
    PutTag(w, "WAVE");
    PutTag(w, "fmt ");
    Put32(w, 16);
    Put16(w, 1);
    Put16(w, channels);
    Put32(w, rate);
    Put32(w, rate * channels * bytes);
    Put16(w, uint16_t(channels * bytes));
    Put16(w, bits);
    PutTag(w, "data");
    Put32(w, dataSize);
    for (uint32_t f = 0; f < frames; ++f) {
        const double x = 0.5 * std::sin(2.0 * 3.141592653589793 * 440.0 * f / (rate ? rate : 1));
        for (uint16_t c = 0; c < channels; ++c) {
            if (bytes == 1) w.push_back(uint8_t(128 + int(std::lround(x * 127))));
            else Put16(w, uint16_t(int16_t(std::lround(x * 32767))));
        }
    }
    if (dataSize & 1) w.push_back(0);
    return w;
}

std::vector<uint8_t> Wad_AudioGroupFile(const std::vector<std::optional<std::vector<uint8_t>>>& sounds) {
    const uint32_t n = uint32_t(sounds.size());
    std::vector<uint8_t> f;
    PutTag(f, "FORM");
    Put32(f, 0);
    PutTag(f, "AUDO");
    Put32(f, 0);
    Put32(f, n);
    std::vector<uint32_t> at(n, 0);
    uint32_t pos = 20 + 4 * n;
    for (uint32_t i = 0; i < n; ++i) {
        if (!sounds[i]) continue;
        pos = (pos + 3) & ~3u;
        at[i] = pos;
        pos += 4 + uint32_t(sounds[i]->size());
    }
    for (uint32_t i = 0; i < n; ++i) Put32(f, at[i]);
    for (uint32_t i = 0; i < n; ++i) {
        if (!sounds[i]) continue;
        while (f.size() < at[i]) f.push_back(0);
        Put32(f, uint32_t(sounds[i]->size()));
        f.insert(f.end(), sounds[i]->begin(), sounds[i]->end());
    }
    const uint32_t total = uint32_t(f.size());
    std::memcpy(f.data() + 4, &total, 4);  // little-endian hosts only, as the rest of the writer
    const uint32_t chunk = total - 16;
    std::memcpy(f.data() + 12, &chunk, 4);
    const uint32_t form = total - 8;
    std::memcpy(f.data() + 4, &form, 4);
    return f;
}

namespace {
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
bool TagAt(const std::vector<uint8_t>& b, size_t at, const char* tag) {
    return at + 4 <= b.size() && std::memcmp(b.data() + at, tag, 4) == 0;
}

// Its format chunk and the length of its data chunk.
bool WavInfo(const std::vector<uint8_t>& b, WadSoundFileInfo& info) {
    if (!TagAt(b, 0, "RIFF") || !TagAt(b, 8, "WAVE")) return false;
    uint32_t rate = 0, blockAlign = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t length = Get32(b, at + 4);
        if (TagAt(b, at, "fmt ") && length >= 16 && at + 8 + 16 <= b.size()) {
            rate = Get32(b, at + 12);
            blockAlign = Get16(b, at + 20);
        } else if (TagAt(b, at, "data")) {
            info.kind = 101;
            info.duration = rate && blockAlign ? float(double(length / blockAlign) / rate) : -1.0f;
            return rate != 0;
        }
        at += 8 + size_t(length) + (length & 1);
    }
    return false;
}

// The sample rate of the identification header on the first page, and the
// granule position (samples) of the last page.
bool OggInfo(const std::vector<uint8_t>& b, WadSoundFileInfo& info) {
    if (!TagAt(b, 0, "OggS") || b.size() < 28) return false;
    const size_t packet = 27 + size_t(b[26]);
    if (packet + 16 > b.size() || b[packet] != 1 || std::memcmp(b.data() + packet + 1, "vorbis", 6) != 0) return false;
    const uint32_t rate = Get32(b, packet + 12);
    info.kind = 102;
    info.duration = -1;
    for (size_t at = b.size() >= 27 ? b.size() - 27 : 0;; --at) {
        if (TagAt(b, at, "OggS")) {
            uint64_t granule = 0;
            for (int i = 7; i >= 0; --i) granule = granule << 8 | b[at + 6 + size_t(i)];
            if (rate && granule != ~uint64_t(0)) info.duration = float(double(granule) / rate);
            break;
        }
        if (at == 0) break;
    }
    return true;
}
}  // namespace

bool Wad_SoundFileInfo(const std::vector<uint8_t>& bytes, WadSoundFileInfo& info) {
    info = {};
    return WavInfo(bytes, info) || OggInfo(bytes, info);
}
