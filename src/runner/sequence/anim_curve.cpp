#include "runner/sequence/anim_curve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "runner/base/console.h"
#include "runner/core/gc.h"
#include "runner/sequence/sequence_properties.h"

namespace {

struct CurveTable {
    std::vector<CAnimCurve*> slots;
    int32_t count = 0;
    int32_t fromDataFile = 0;
};
CurveTable g_curves;
// A curve freed by the collector's thread leaves its slot under this lock.
std::mutex g_curveLock;

uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Catmull-Rom's scratch list, shared by every channel.
std::vector<double> g_scratch;

// Samples per segment are capped: the count comes from the data file or a
// script, and billions of samples would only exhaust memory.
constexpr int32_t kMaxIterations = 4096;
int32_t Iterations(const CAnimCurveChannel& c) { return std::min(std::max(c.iterations, 0), kMaxIterations); }

}  // namespace

// ---- points, channels, curves ----------------------------------------------------------

CCurvePoint::CCurvePoint() {
    objectKind = OBJECT_KIND_CURVE_POINT;
    SequenceClass_Define(this, ESequenceClass::Point);
}

CAnimCurveChannel::CAnimCurveChannel() {
    objectKind = OBJECT_KIND_ANIMCURVE_CHANNEL;
    SequenceClass_Define(this, ESequenceClass::Channel);
}

CAnimCurveChannel::~CAnimCurveChannel() { Sequence_FreeText(&name); }

void CAnimCurveChannel::AddPoint(CCurvePoint* point) {
    points.push_back(point);
    GC_WriteBarrier(this, point);
}

bool CAnimCurveChannel::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    for (CCurvePoint* p : points) GC_GrayPush(p, false);
    return true;
}

bool CAnimCurveChannel::Stale() {
    if (samples.empty()) return true;
    if (checkedStamp >= g_SequenceChangeCounter) return false;
    checkedStamp = g_SequenceChangeCounter;
    for (CCurvePoint* p : points)
        if (p && p->IsChangedSince(changeStamp)) return true;
    return false;
}

void CAnimCurveChannel::RefreshChangeStamp() {
    bool changed = false;
    for (CCurvePoint* p : points)
        if (p && p->IsChangedSince(changeStamp)) changed = true;
    if (changed) Rebuild();
}

namespace {

void BezierSamples(const CAnimCurveChannel& c, std::vector<float>* out) {
    const int32_t n = c.PointCount();
    const int32_t iterations = Iterations(c);
    for (int32_t k = 0; k + 1 < n; ++k) {
        const CCurvePoint& a = *c.points[size_t(k)];
        const CCurvePoint& b = *c.points[size_t(k) + 1];
        const float c1x = a.posx + a.outHandleX, c1y = a.value + a.outHandleY;
        const float c2x = b.posx + b.inHandleX, c2y = b.value + b.inHandleY;
        const int32_t steps = 2 * iterations;
        for (int32_t j = 0; j < steps; ++j) {
            const float t = float(j) / float(steps), u = 1.0f - t;
            const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
            out->push_back(w0 * a.posx + w1 * c1x + w2 * c2x + w3 * b.posx);
            out->push_back(w0 * a.value + w1 * c1y + w2 * c2y + w3 * b.value);
        }
    }
    const CCurvePoint& last = *c.points.back();
    out->push_back(last.posx);
    out->push_back(last.value);
}

// Centripetal Catmull-Rom through the points, open ends, x never decreasing,
// y normalised by the value range while sampling.
void CatmullRomSamples(const CAnimCurveChannel& c, std::vector<float>* out) {
    const int32_t n = c.PointCount();
    const int32_t iterations = Iterations(c);
    float lo = c.points[0]->value, hi = lo;
    for (const CCurvePoint* p : c.points) lo = std::min(lo, p->value), hi = std::max(hi, p->value);
    const float range = hi - lo > 1.0f ? hi - lo : 1.0f;
    std::vector<double>& s = g_scratch;
    s.assign(size_t(n + 2) * 2, 0.0);
    for (int32_t i = 0; i < n; ++i) {
        s[size_t(i + 1) * 2] = c.points[size_t(i)]->posx;
        s[size_t(i + 1) * 2 + 1] = (c.points[size_t(i)]->value - lo) / range;
    }
    s[0] = s[2], s[1] = s[3];
    s[size_t(n + 1) * 2] = s[size_t(n) * 2], s[size_t(n + 1) * 2 + 1] = s[size_t(n) * 2 + 1];
    auto dist = [](const double* a, const double* b) {
        double d2 = (b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]);
        if (d2 == 0) d2 = 0.0001;
        return std::pow(d2, 0.25);
    };
    for (int32_t k = 0; k + 1 < n; ++k) {
        const double* p0 = &s[size_t(k) * 2];
        const double* p1 = p0 + 2;
        const double* p2 = p0 + 4;
        const double* p3 = p0 + 6;
        const double t0 = 0, t1 = t0 + dist(p0, p1), t2 = t1 + dist(p1, p2), t3 = t2 + dist(p2, p3);
        double m = p1[0];
        for (int32_t j = 0; j < iterations; ++j) {
            const double t = t1 + j * (t2 - t1) / iterations;
            double xy[2];
            for (int d = 0; d < 2; ++d) {
                const double a1 = ((t1 - t) * p0[d] + (t - t0) * p1[d]) / (t1 - t0);
                const double a2 = ((t2 - t) * p1[d] + (t - t1) * p2[d]) / (t2 - t1);
                const double a3 = ((t3 - t) * p2[d] + (t - t2) * p3[d]) / (t3 - t2);
                const double b1 = ((t2 - t) * a1 + (t - t0) * a2) / (t2 - t0);
                const double b2 = ((t3 - t) * a2 + (t - t1) * a3) / (t3 - t1);
                xy[d] = ((t2 - t) * b1 + (t - t1) * b2) / (t2 - t1);
            }
            const double x = std::min(std::max(xy[0], m), p2[0]);
            m = x;
            out->push_back(float(x));
            out->push_back(float(xy[1] * range + lo));
        }
    }
    out->push_back(c.points.back()->posx);
    out->push_back(c.points.back()->value);
}

}  // namespace

void CAnimCurveChannel::Rebuild() {
    samples.clear();
    const int32_t n = PointCount();
    for (const CCurvePoint* p : points)
        if (!p) return;  // a slot a script left empty: nothing to sample
    if (type == ANIMCURVE_SMOOTH || type == ANIMCURVE_BEZIER) {
        if (n < 2) {
            GameConsole.Output(type == ANIMCURVE_BEZIER
                                   ? "Cannot evaluate bezier animation curve, a minimum of 2 points is required\n"
                                   : "Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required\n");
        } else if (type == ANIMCURVE_BEZIER) {
            BezierSamples(*this, &samples);
        } else {
            CatmullRomSamples(*this, &samples);
        }
    } else {
        for (const CCurvePoint* p : points) samples.push_back(p->posx), samples.push_back(p->value);
    }
    for (const CCurvePoint* p : points) changeStamp = std::max(changeStamp, p->changeStamp);
}

void CAnimCurveChannel::EnsureSamples() {
    if (Stale()) Rebuild();
    // Every change already made is in the samples. A point changed from now
    // on takes the counter's present value as its stamp, so the channel's
    // stamp stays below it or the change would never be seen.
    changeStamp = std::max(changeStamp, g_SequenceChangeCounter - 1);
}

float CAnimCurveChannel::Evaluate(float p) {
    EnsureSamples();
    const int32_t n = SampleCount();
    if (n == 0) return 0.0f;
    if (n == 1) return samples[1];
    p = std::min(std::max(p, 0.0f), 1.0f);
    int32_t lo = 0, hi = n - 1, mid = hi / 2;
    while (mid != lo) {
        if (p >= samples[size_t(mid) * 2]) lo = mid;
        else hi = mid;
        mid = (lo + hi) / 2;
    }
    const float xa = samples[size_t(mid) * 2], ya = samples[size_t(mid) * 2 + 1];
    const float xb = samples[size_t(mid) * 2 + 2], yb = samples[size_t(mid) * 2 + 3];
    return xa != xb ? ya + (p - xa) / (xb - xa) * (yb - ya) : ya;
}

CAnimCurve::CAnimCurve() {
    objectKind = OBJECT_KIND_ANIMCURVE;
    SequenceClass_Define(this, ESequenceClass::Curve);
}

CAnimCurve::~CAnimCurve() {
    AnimCurveManager::Forget(this);
    Sequence_FreeText(&name);
}

void CAnimCurve::AddChannel(CAnimCurveChannel* channel) {
    channels.push_back(channel);
    GC_WriteBarrier(this, channel);
}

CAnimCurveChannel* CAnimCurve::FindChannel(const char* channelName) const {
    if (!channelName) return nullptr;
    for (CAnimCurveChannel* c : channels)
        if (c && c->name && std::strcmp(c->name, channelName) == 0) return c;
    return nullptr;
}

void CAnimCurve::AppendChannelPoints(int32_t channelIndex, float xOffset, float xScale, float yScale,
                                     std::vector<float>* out) const {
    if (channelIndex < 0 || size_t(channelIndex) >= channels.size() || !channels[size_t(channelIndex)]) return;
    CAnimCurveChannel* c = channels[size_t(channelIndex)];
    c->EnsureSamples();
    for (size_t i = 0; i + 1 < c->samples.size(); i += 2) {
        out->push_back(xScale * c->samples[i] + xOffset);
        out->push_back(yScale * c->samples[i + 1]);
    }
}

void CAnimCurve::RefreshChangeStamp() {
    const int32_t old = changeStamp;
    for (CAnimCurveChannel* c : channels)
        if (c && c->IsChangedSince(old)) changeStamp = std::max(changeStamp, c->changeStamp);
}

bool CAnimCurve::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    for (CAnimCurveChannel* c : channels) GC_GrayPush(c, false);
    return true;
}

// ---- the table -------------------------------------------------------------------------

void AnimCurveManager::AddCurve(CAnimCurve* curve) {
    std::lock_guard<std::mutex> lock(g_curveLock);
    CurveTable& t = g_curves;
    if (t.count == int32_t(t.slots.size())) t.slots.resize(t.slots.empty() ? 1 : t.slots.size() * 2, nullptr);
    for (size_t i = 0; i < t.slots.size(); ++i) {
        if (t.slots[i]) continue;
        t.slots[i] = curve;
        curve->index = int32_t(i);
        ++t.count;
        break;
    }
    ObjectContainer_Add(curve);
}

CAnimCurve* AnimCurveManager::NewCurve() {
    CAnimCurve* curve = new CAnimCurve();
    AddCurve(curve);
    return curve;
}

CAnimCurve* AnimCurveManager::GetCurve(int32_t index) {
    return index >= 0 && size_t(index) < g_curves.slots.size() ? g_curves.slots[size_t(index)] : nullptr;
}

bool AnimCurveManager::CurveExists(int32_t index) { return GetCurve(index) != nullptr; }

bool AnimCurveManager::CurveExists(const CAnimCurve* curve) {
    if (!curve) return false;
    for (const CAnimCurve* c : g_curves.slots)
        if (c == curve) return true;
    return false;
}

const char* AnimCurveManager::GetCurveName(int32_t index) {
    const CAnimCurve* c = GetCurve(index);
    return c ? c->name : nullptr;
}

int32_t AnimCurveManager::FindCurveByName(const char* curveName) {
    if (!curveName) return -1;
    for (const CAnimCurve* c : g_curves.slots)
        if (c && c->name && std::strcmp(c->name, curveName) == 0) return c->index;
    return -1;
}

void AnimCurveManager::ListCurves(std::vector<int32_t>* out) {
    for (size_t i = 0; i < g_curves.slots.size(); ++i)
        if (g_curves.slots[i]) out->push_back(int32_t(i));
}

void AnimCurveManager::DestroyCurve(CAnimCurve* curve) {
    // Found by address, never through the curve's own index: a track's curve
    // may have been freed already in the same sweep as the track (a forced
    // collection frees at once; its destructor cleared the slot). Found and
    // cleared under one hold of the lock, so a collector thread freeing it
    // meanwhile either finds its slot cleared or has not started on it.
    if (!curve) return;
    {
        std::lock_guard<std::mutex> lock(g_curveLock);
        const auto slot = std::find(g_curves.slots.begin(), g_curves.slots.end(), curve);
        if (slot == g_curves.slots.end()) return;
        *slot = nullptr;
        --g_curves.count;
        curve->index = -1;
    }
    ObjectContainer_Remove(curve);
}

void AnimCurveManager::Forget(CAnimCurve* curve) {
    std::lock_guard<std::mutex> lock(g_curveLock);
    const int32_t i = curve->index;
    if (i >= 0 && size_t(i) < g_curves.slots.size() && g_curves.slots[size_t(i)] == curve) {
        g_curves.slots[size_t(i)] = nullptr;
        --g_curves.count;
    }
    curve->index = -1;
}

int32_t AnimCurveManager::Capacity() { return int32_t(g_curves.slots.size()); }
int32_t AnimCurveManager::Count() { return g_curves.count; }
int32_t AnimCurveManager::DataFileCount() { return g_curves.fromDataFile; }

void AnimCurveManager::Reset() {
    std::vector<CAnimCurve*> dropped;
    {
        std::lock_guard<std::mutex> lock(g_curveLock);
        dropped.swap(g_curves.slots);
        g_curves = CurveTable{};
        for (CAnimCurve* c : dropped)
            if (c) c->index = -1;
    }
    // Only what still refers to them keeps them now.
    for (CAnimCurve* c : dropped)
        if (c) ObjectContainer_Remove(c);
}

// ---- reading ---------------------------------------------------------------------------

bool SequenceReader::Fail(const std::string& why) {
    if (error.empty()) error = why;
    return false;
}

bool SequenceReader::Seek(uint64_t fileOffset, const char* what) {
    if (Failed()) return false;
    if (fileOffset < begin || fileOffset > end)
        return Fail(std::string(what) + " at " + std::to_string(fileOffset) + " lies outside the chunk");
    pos = fileOffset;
    return true;
}

uint32_t SequenceReader::U32() {
    if (Failed()) return 0;
    if (pos + 4 > end) {
        Fail("a record runs past the end of the chunk at " + std::to_string(pos));
        return 0;
    }
    const uint32_t v = Word(image + pos);
    pos += 4;
    return v;
}

float SequenceReader::F32() {
    const uint32_t w = U32();
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

int32_t SequenceReader::Count(uint32_t minBytes, const char* what) {
    const int32_t n = I32();
    if (Failed()) return 0;
    if (n < 0) {
        Fail(std::string("a negative ") + what + " count (" + std::to_string(n) + ")");
        return 0;
    }
    if (uint64_t(n) * minBytes > end - pos) {
        Fail(std::string("a ") + what + " count of " + std::to_string(n) + " does not fit the chunk");
        return 0;
    }
    return n;
}

const char* SequenceReader::Text(const char* what) {
    const uint32_t at = U32();
    if (Failed() || at == 0) return nullptr;
    if (at >= imageSize || !std::memchr(image + at, 0, imageSize - at)) {
        Fail(std::string("a ") + what + " text at " + std::to_string(at) + " lies outside the data file");
        return nullptr;
    }
    return reinterpret_cast<const char*>(image + at);
}

void SequenceReader::AlignFromFile() { pos = (pos + 3) & ~uint64_t(3); }

namespace {

// The channel records of a curve (ACRV and embedded alike).
bool ReadChannels(SequenceReader& r, CAnimCurve* curve) {
    const int32_t nc = r.Count(16, "curve channel");
    curve->channels.reserve(size_t(nc));
    curve->MarkChanged();
    for (int32_t i = 0; i < nc && !r.Failed(); ++i) {
        CAnimCurveChannel* c = new CAnimCurveChannel();
        c->name = Sequence_CopyText(r.Text("channel name"));
        c->type = r.I32();
        c->iterations = r.I32();
        const int32_t np = r.Count(24, "curve point");
        c->points.reserve(size_t(np));
        c->MarkChanged();
        for (int32_t k = 0; k < np && !r.Failed(); ++k) {
            CCurvePoint* p = new CCurvePoint();
            p->posx = r.F32();
            p->value = r.F32();
            p->inHandleX = r.F32();
            p->inHandleY = r.F32();
            p->outHandleX = r.F32();
            p->outHandleY = r.F32();
            p->MarkChanged();
            c->AddPoint(p);
        }
        curve->AddChannel(c);
    }
    return !r.Failed();
}

}  // namespace

CAnimCurve* AnimCurve_ReadEmbedded(SequenceReader& r, bool enterInTable) {
    if (r.Failed()) return nullptr;
    CAnimCurve* curve = new CAnimCurve();
    GC_PushRoot(curve);
    r.U32();  // not read
    const bool ok = ReadChannels(r, curve);
    GC_PopRoots(1);
    if (!ok) return nullptr;  // unreachable now: the collector takes it
    curve->fromDataFile = true;  // scripts cannot destroy it
    if (enterInTable) AnimCurveManager::AddCurve(curve);
    return curve;
}

bool AnimCurve_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize,
                    std::string* why) {
    AnimCurveManager::Reset();
    SequenceReader r;
    r.image = image;
    r.imageSize = imageSize;
    if (!image || payload < image || uint64_t(payload - image) + length > imageSize) {
        *why = "ACRV chunk: the chunk lies outside the data file";
        return false;
    }
    r.begin = r.pos = uint64_t(payload - image);
    r.end = r.begin + length;
    r.U32();
    const int32_t n = r.Count(4, "curve");
    std::vector<CAnimCurve*> read(size_t(n), nullptr);
    const uint64_t table = r.pos;
    for (int32_t i = 0; i < n && !r.Failed(); ++i) {
        r.pos = table + 4 * uint64_t(i);
        const uint32_t at = r.U32();
        if (at == 0) continue;
        if (!r.Seek(at, "a curve record")) break;
        CAnimCurve* curve = new CAnimCurve();
        GC_PushRoot(curve);
        curve->name = Sequence_CopyText(r.Text("curve name"));
        r.U32();  // not read
        ReadChannels(r, curve);
        GC_PopRoots(1);
        curve->index = i;
        curve->fromDataFile = true;
        read[size_t(i)] = curve;
        if (!r.Failed()) ObjectContainer_Add(curve);
    }
    if (r.Failed()) {
        for (CAnimCurve* c : read)
            if (c) ObjectContainer_Remove(c);
        *why = "ACRV chunk: " + r.error;
        return false;
    }
    std::lock_guard<std::mutex> lock(g_curveLock);
    g_curves.slots = std::move(read);
    g_curves.count = 0;
    for (CAnimCurve* c : g_curves.slots) g_curves.count += c != nullptr;
    g_curves.fromDataFile = n;
    return true;
}
