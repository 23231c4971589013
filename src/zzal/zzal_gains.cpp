// Speaker layouts and their panning tables, the configuration lookups, and the
// per-source gain step: distance models, cone, Doppler and panning.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zzal/zzal_mix.h"

namespace zzal {

// ---- configuration ----------------------------------------------------------------------------

namespace {
ConfigLookup g_configLookup = nullptr;
}

void Config_SetLookup(ConfigLookup lookup) { g_configLookup = lookup; }

const char* GetConfigString(const char*, const char* key, const char* fallback) {
    if (g_configLookup)
        if (const char* v = g_configLookup(key)) return v;
    return fallback;
}

int32_t GetConfigBool(const char* section, const char* key, int32_t fallback) {
    const char* v = GetConfigString(section, key, nullptr);
    if (!v || !*v) return fallback;
    return std::strcmp(v, "true") == 0 || std::strcmp(v, "1") == 0 || std::strcmp(v, "yes") == 0 ||
           std::strcmp(v, "on") == 0;
}

// ---- speaker layouts ----------------------------------------------------------------------------

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;

float Radians(float degrees) { return degrees * kPi / 180.0f; }

struct SpeakerName {
    const char* shortName;
    const char* longName;
    int32_t id;
};
constexpr SpeakerName kSpeakerNames[] = {
    {"fl", "front-left", 0}, {"fr", "front-right", 1}, {"fc", "front-center", 2},
    {"bl", "back-left", 4},  {"br", "back-right", 5},  {"bc", "back-center", 6},
    {"sl", "side-left", 7},  {"sr", "side-right", 8},
};

int32_t SpeakerId(const char* name) {
    for (const SpeakerName& s : kSpeakerNames)
        if (std::strcmp(name, s.shortName) == 0 || std::strcmp(name, s.longName) == 0) return s.id;
    return -1;
}

struct Layout {
    int32_t codes[3];
    int32_t channels;
    int32_t order[8];
    int32_t list[8];
    float degrees[8];
    int32_t listLength;
    int32_t panned;
    bool multichannel;
};
// The layout list in ascending angle order, the low-frequency speaker last.
constexpr Layout kLayouts[] = {
    {{0x1100, 0x1101, 0x10010}, 1, {2}, {2}, {0}, 0, 1, false},
    {{0x1102, 0x1103, 0x10011}, 2, {0, 1}, {0, 1}, {-90, 90}, 2, 2, false},
    {{0x1204, 0x1205, 0x1206}, 4, {0, 1, 4, 5}, {4, 0, 1, 5}, {-135, -45, 45, 135}, 4, 4, true},
    {{0x120A, 0x120B, 0x120C}, 6, {0, 1, 2, 3, 4, 5}, {4, 0, 2, 1, 5, 3}, {-110, -30, 0, 30, 110, 0}, 6, 5, true},
    {{0x120D, 0x120E, 0x120F}, 7, {0, 1, 2, 3, 6, 7, 8}, {7, 0, 2, 1, 8, 6, 3}, {-90, -30, 0, 30, 90, 180, 0}, 7, 6,
     true},
    {{0x1210, 0x1211, 0x1212},
     8,
     {0, 1, 2, 3, 4, 5, 7, 8},
     {4, 7, 0, 2, 1, 8, 5, 3},
     {-150, -90, -30, 0, 30, 90, 150, 0},
     8,
     7,
     true},
};

const Layout* LayoutOf(int32_t format) {
    for (const Layout& l : kLayouts)
        for (int32_t c : l.codes)
            if (c == format) return &l;
    return nullptr;
}

// The device's virtual channel order: the multichannel layouts write theirs;
// mono and stereo keep what the layout step wrote.
void SetChannelOrder(OutputDevice* d, const Layout& l) {
    if (!l.multichannel) return;
    for (int32_t i = 0; i < l.channels; ++i) d->speakers[i] = l.order[i];
}


float RowAngle(int32_t k) {
    auto at = [](float q) { return float(std::atan(double(q))); };
    if (k < 128) return at(float(k) / float(128 - k));
    if (k < 256) return at(float(k - 128) / float(256 - k)) + kHalfPi;
    if (k < 384) return at(float(k - 256) / float(384 - k)) - kPi;
    return at(float(k - 384) / float(512 - k)) - kHalfPi;
}

}  // namespace

void ParseSpeakerLayout(const char* key, float* angles, int32_t* speakers, int32_t length) {
    char text[256];
    std::strncpy(text, GetConfigString(nullptr, key, ""), sizeof text - 1);
    text[sizeof text - 1] = '\0';
    if (!text[0]) return;
    char* p = text;
    while (*p) {
        char* entry = p;
        char* comma = std::strchr(p, ',');
        if (comma) {
            *comma = '\0';
            p = comma + 1;
            while (*p == ' ' || *p == ',') ++p;
        } else {
            p += std::strlen(p);
        }
        char* eq = std::strchr(entry, '=');
        if (!eq || eq == entry) continue;
        *eq = '\0';
        char* end = eq;
        while (end > entry && (end[-1] == ' ' || end[-1] == '\t')) *--end = '\0';
        const int32_t id = SpeakerId(entry);
        if (id < 0) {
            Log(3, "Unknown speaker for %s: \"%s\"\n", key, entry);
            continue;
        }
        const char* value = eq + 1;
        while (*value == ' ' || *value == '\t') ++value;
        for (int32_t i = 0; i < length; ++i) {
            if (speakers[i] != id) continue;
            const long degrees = std::strtol(value, nullptr, 10);
            if (degrees < -180 || degrees > 180) Log(3, "Invalid angle for speaker \"%s\": %ld\n", entry, degrees);
            else angles[i] = Radians(float(degrees));
            break;
        }
    }
    for (int32_t i = 0; i < length; ++i) {
        int32_t lowest = i;
        for (int32_t j = i + 1; j < length; ++j)
            if (angles[j] < angles[lowest]) lowest = j;
        std::swap(angles[i], angles[lowest]);
        std::swap(speakers[i], speakers[lowest]);
    }
}

void ComputeSpeakerLayout(OutputDevice* d) {
    std::memset(d->pan, 0, sizeof d->pan);
    const Layout* l = LayoutOf(d->format);
    if (!l) return;
    d->channels = l->channels;
    float angles[8] = {};
    int32_t list[8] = {};
    for (int32_t i = 0; i < 8; ++i) {
        list[i] = l->list[i];
        angles[i] = Radians(l->degrees[i]);
    }
    if (l->multichannel) d->stereoDup = GetConfigBool(nullptr, "stereodup", 0) != 0;
    if (l->listLength > 0) ParseSpeakerLayout("layout", angles, list, l->listLength);
    GetConfigBool(nullptr, "scalemix", 0);
    for (int32_t i = 0; i < 9; ++i) d->speakers[i] = i < l->channels ? l->order[i] : 0;
    const int32_t n = l->panned;
    for (int32_t k = 0; k < kPanRows; ++k) {
        float* row = d->pan[k];
        if (n == 1) {
            row[2] = 1.0f;
            continue;
        }
        const float theta = RowAngle(k);
        int32_t i = 0;
        for (; i <= n - 2; ++i)
            if (angles[i] <= theta && theta < angles[i + 1]) break;
        if (i <= n - 2) {
            const float t = (theta - angles[i]) * kHalfPi / (angles[i + 1] - angles[i]);
            row[list[i]] = std::cos(t);
            row[list[i + 1]] = std::sin(t);
        } else {
            const float th = theta < angles[0] ? theta + kTwoPi : theta;
            const float t = (th - angles[n - 1]) * kHalfPi / (angles[0] + kTwoPi - angles[n - 1]);
            row[list[n - 1]] = std::cos(t);
            row[list[0]] = std::sin(t);
        }
    }
    SetChannelOrder(d, *l);
}

// ---- source gains -------------------------------------------------------------------------------

namespace {

struct Vec {
    float x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(Vec a) { return std::sqrt(Dot(a, a)); }
Vec Normalise(Vec a) {
    const float l = Length(a);
    return l > 0.0f ? Vec{a.x / l, a.y / l, a.z / l} : Vec{0, 0, 0};
}
Vec Of(const float* v) { return {v[0], v[1], v[2]}; }

}  // namespace

float DistanceAttenuation(uint32_t model, float dist, float ref, float max, float rolloff) {
    const float clamped = std::fmin(max, std::fmax(ref, dist));
    auto inverse = [&](float t) {
        const float den = ref + rolloff * (t - ref);
        return ref > 0.0f && den > 0.0f ? ref / den : 1.0f;
    };
    auto linear = [&](float t) { return ref != max ? 1.0f - rolloff * (std::fmin(max, t) - ref) / (max - ref) : 1.0f; };
    auto exponent = [&](float t) { return t > 0.0f && ref > 0.0f ? std::pow(t / ref, -rolloff) : 1.0f; };
    switch (model) {
        case 0xD001: return inverse(dist);
        case 0xD002: return ref > max ? 1.0f : inverse(clamped);
        case 0xD003: return linear(dist);
        case 0xD004: return ref > max ? 1.0f : linear(clamped);
        case 0xD005: return exponent(dist);
        case 0xD006: return ref > max ? 1.0f : exponent(clamped);
        case 0xD007: {
            if (ref >= max || ref <= 0.0f) return 1.0f;
            const float t = clamped;
            const float d = ref + rolloff * (t - ref);
            return d > 0.0f ? std::pow((max - t) / (max - ref), t / max) * (ref / d) : 1.0f;
        }
        case 0xD008: {
            if (ref >= max || ref <= 0.0f) return 1.0f;
            const float t = clamped;
            return std::pow((max - t) / (max - ref), t / max) * std::pow(t / ref, -rolloff);
        }
        default: return 1.0f;
    }
}

int32_t PanIndex(float x, float z) {
    const float u = -z, w = x;
    const float sum = std::fabs(u) + std::fabs(w);
    const int32_t e = sum > 0.0f ? int32_t(128.0f * std::fabs(w) / sum + 0.5f) : 0;
    int32_t k = u < 0.0f ? 256 - e : e;
    if (w < 0.0f) k = 512 - k;
    return k % kPanRows;
}

void ComputeSourceGains(const OutputDevice& d, const AudioContext& c, const ALsource& s, float gain, bool pan,
                        MixerGains* out) {
    Vec p = Of(s.position), v = Of(s.velocity), dir = Of(s.direction), lv{0, 0, 0};
    if (!s.headRelative) {
        const Vec at = Normalise(Of(c.listenerAt)), up = Normalise(Of(c.listenerUp));
        const Vec right = Normalise(Cross(up, at));
        auto toListener = [&](Vec a) { return Vec{Dot(a, right), Dot(a, at), -Dot(a, up)}; };
        p = toListener(p - Of(c.listenerPosition));
        v = toListener(v);
        dir = toListener(dir);
        lv = toListener(Of(c.listenerVelocity));
    }
    const Vec toward = Normalise(Vec{-p.x, -p.y, -p.z});
    const Vec dirN = Normalise(dir);
    const float dist = Length(p);

    float a = DistanceAttenuation(s.distanceModel, dist, s.referenceDistance, s.maxDistance, s.rolloff) * gain;

    const float cosine = std::fmax(-1.0f, std::fmin(1.0f, Dot(toward, dirN)));
    const float angle = float(std::acos(double(cosine)) * 180.0 / 3.141592653589793);
    const float inner = s.coneInner, outer = s.coneOuter, og = s.coneOuterGain;
    float cone = 1.0f;
    if (angle >= inner) cone = angle <= outer ? 1.0f + (angle - inner) / (outer - inner) * (og - 1.0f) : og;
    else if (angle > outer) cone = og;

    const float g = std::fmax(s.minGain, a * cone) * c.listenerGain;
    const int32_t n = std::min(d.channels, 9);
    for (float& x : out->gains) x = 0.0f;
    if (s.direct) {
        out->pitchShift = 1.0f;
        for (int32_t i = 0; i < n; ++i) out->gains[i] = g;
        return;
    }

    const float f = s.doppler * c.dopplerFactor;
    if (f == 0.0f) {
        out->pitchShift = 1.0f;
    } else {
        const float ss = c.speedOfSound * c.dopplerVelocity;
        const float limit = ss / f;
        auto bounded = [&](float x) { return x >= limit ? limit - 1.0f : x <= -limit ? 1.0f - limit : x; };
        const float vs = bounded(Dot(toward, v)), vl = bounded(Dot(toward, lv));
        out->pitchShift = (ss - vl * f) / (ss - vs * f);
    }

    const float spread = std::fmax(s.referenceDistance, dist);
    float x = p.x, z = p.z;
    if (spread > 0.0f) {
        x /= spread;
        z /= spread;
    }
    const int32_t k = PanIndex(x, z);
    const float r = std::sqrt(x * x + z * z);
    const float even = (1.0f - r) / std::sqrt(float(n > 0 ? n : 1));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t sp = d.speakers[i];
        out->gains[i] = pan && sp != kSpeakerLfe && sp >= 0 && sp < 9 ? g * (r * d.pan[k][sp] + even) : g;
    }
}

}  // namespace zzal
