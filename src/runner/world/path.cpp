#include "runner/world/path.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "runner/base/asset_name_index.h"
#include "runner/base/error_raise.h"
#include "runner/data/wad.h"

// ---- the path object ----

void CPath::Assign(const CPath& other) {
    if (&other == this) return;
    kind_ = other.kind_;
    closed_ = other.closed_;
    precision_ = other.precision_;
    points_.assign(other.points_.begin(), other.points_.end());
    points_.shrink_to_fit();
    Compute();
}

void CPath::Append(const CPath* other) {
    if (!other || other->points_.empty()) return;
    if (other == this) {
        // Inserting a vector's own range into itself is undefined.
        const size_t n = points_.size();
        points_.reserve(2 * n);
        for (size_t i = 0; i < n; ++i) points_.push_back(points_[i]);
    } else {
        points_.insert(points_.end(), other->points_.begin(), other->points_.end());
    }
    Compute();
}

void CPath::SetPoints(const PathPoint* points, int32_t count) {
    points_.assign(points, points + (count > 0 ? count : 0));
    Compute();
}

void CPath::LoadRecord(uint32_t kind, bool closed, uint32_t precision, const PathPoint* points, int32_t count) {
    kind_ = kind;
    closed_ = closed;
    // Deeper smoothing would only multiply points (and, with infinite
    // coordinates, refine without end).
    precision_ = precision > kPathMaxPrecision ? kPathMaxPrecision : precision;
    SetPoints(points, count);
}

int32_t CPath::AddPoint(float x, float y, float speed) {
    const int32_t i = GetNumber();
    InsertPoint(i, x, y, speed);
    return i;
}

void CPath::InsertPoint(int32_t i, float x, float y, float speed) {
    if (i < 0 || i > GetNumber()) return;
    points_.insert(points_.begin() + i, PathPoint{x, y, speed});
    Compute();
}

void CPath::ChangePoint(int32_t i, float x, float y, float speed) {
    if (i < 0 || i >= GetNumber()) return;
    points_[size_t(i)] = PathPoint{x, y, speed};
    Compute();
}

void CPath::DeletePoint(int32_t i) {
    if (i < 0 || i >= GetNumber()) return;
    points_.erase(points_.begin() + i);
    Compute();
}

void CPath::Clear() {
    std::vector<PathPoint>().swap(points_);
    std::vector<PathComputedPoint>().swap(computed_);
    length_ = 0;
}

void CPath::GetCentre(float* cx, float* cy) const {
    float minX = 1e8f, minY = 1e8f, maxX = -1e8f, maxY = -1e8f;
    for (const PathPoint& p : points_) {
        if (p.x < minX) minX = p.x;
        if (p.x > maxX) maxX = p.x;
        if (p.y < minY) minY = p.y;
        if (p.y > maxY) maxY = p.y;
    }
    *cx = (minX + maxX) / 2;
    *cy = (minY + maxY) / 2;
}

void CPath::Shift(float dx, float dy) {
    for (PathPoint& p : points_) {
        p.x += dx;
        p.y += dy;
    }
    Compute();
}

void CPath::Flip() {
    float cx, cy;
    GetCentre(&cx, &cy);
    for (PathPoint& p : points_) p.y = cy + -(p.y - cy);
    Compute();
}

void CPath::Mirror() {
    float cx, cy;
    GetCentre(&cx, &cy);
    for (PathPoint& p : points_) p.x = cx + -(p.x - cx);
    Compute();
}

void CPath::Rotate(float degrees) {
    float cx, cy;
    GetCentre(&cx, &cy);
    const float a = degrees * 3.1415927f / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    for (PathPoint& p : points_) {
        const float x = p.x - cx, y = p.y - cy;
        p.x = cx + (c * x + s * y);
        p.y = cy + (c * y - s * x);
    }
    Compute();
}

void CPath::Scale(float sx, float sy) {
    float cx, cy;
    GetCentre(&cx, &cy);
    for (PathPoint& p : points_) {
        p.x = cx + (p.x - cx) * sx;
        p.y = cy + (p.y - cy) * sy;
    }
    Compute();
}

void CPath::Reverse() {
    const size_t n = points_.size();
    for (size_t i = 0; i < n / 2; ++i) std::swap(points_[i], points_[n - 1 - i]);
    Compute();
}

void CPath::SetKind(uint32_t kind) {
    kind_ = kind == KIND_SMOOTH ? KIND_SMOOTH : KIND_STRAIGHT;
    Compute();
}

void CPath::SetClosed(bool closed) {
    closed_ = closed;
    Compute();
}

void CPath::SetPrecision(int32_t precision) {
    precision_ = precision < 0 ? 0 : precision > int32_t(kPathMaxPrecision) ? kPathMaxPrecision : uint32_t(precision);
    Compute();
}

PathPoint CPath::GetPoint(int32_t i) const {
    if (i < 0 || i >= GetNumber()) return PathPoint{0, 0, 0};
    return points_[size_t(i)];
}

void CPath::Compute() {
    computed_.clear();  // keeps the capacity: recomputing allocates nothing new
    if (kind_ == KIND_SMOOTH) {
        ComputeSmooth();
    } else {
        for (const PathPoint& p : points_) AddComputedPoint(p.x, p.y, p.speed);
        if (closed_ && !points_.empty()) AddComputedPoint(points_[0].x, points_[0].y, points_[0].speed);
    }
    length_ = 0;
    for (size_t i = 1; i < computed_.size(); ++i) {
        const float dx = computed_[i].x - computed_[i - 1].x;
        const float dy = computed_[i].y - computed_[i - 1].y;
        length_ += std::sqrt(dx * dx + dy * dy);
        computed_[i].length = length_;
    }
    if (!computed_.empty()) computed_[0].length = 0;
}

namespace {
PathPoint Mid(const PathPoint& a, const PathPoint& b) {
    return PathPoint{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.speed + b.speed) / 2};
}
float LegSquared(const PathPoint& a, const PathPoint& b) {
    return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
}
}  // namespace

void CPath::ComputeSmooth() {
    const int32_t n = GetNumber();
    if (n <= 0) return;
    if (!closed_) AddComputedPoint(points_[0].x, points_[0].y, points_[0].speed);
    const int32_t last = closed_ ? n - 1 : n - 3;
    for (int32_t i = 0; i <= last; ++i) {
        const PathPoint& a = points_[size_t(i % n)];
        const PathPoint& b = points_[size_t((i + 1) % n)];
        const PathPoint& c = points_[size_t((i + 2) % n)];
        SubdivideCurve(precision_, Mid(a, b), b, Mid(b, c));
    }
    if (closed_) {
        // Without curve points (precision 0) the path closes on its first
        // control point: the one point it has.
        if (computed_.empty()) {
            AddComputedPoint(points_[0].x, points_[0].y, points_[0].speed);
        } else {
            const PathComputedPoint first = computed_[0];
            AddComputedPoint(first.x, first.y, first.speed);
        }
    } else {
        const PathPoint& end = points_[size_t(n - 1)];
        AddComputedPoint(end.x, end.y, end.speed);
    }
}

void CPath::SubdivideCurve(uint32_t depth, PathPoint p1, PathPoint p2, PathPoint p3) {
    if (depth == 0) return;
    const PathPoint m{0.25f * p1.x + 0.5f * p2.x + 0.25f * p3.x, 0.25f * p1.y + 0.5f * p2.y + 0.25f * p3.y,
                      0.25f * p1.speed + 0.5f * p2.speed + 0.25f * p3.speed};
    if (LegSquared(p1, p2) > 16) SubdivideCurve(depth - 1, p1, Mid(p1, p2), m);
    AddComputedPoint(m.x, m.y, m.speed);
    if (LegSquared(p3, p2) > 16) SubdivideCurve(depth - 1, m, Mid(p2, p3), p3);
}

void CPath::GetDrawPoints(float x, float y, bool absolute, std::vector<float>* out) const {
    float sx, sy, speed;
    GetPosition(0.0f, &sx, &sy, &speed);
    const float dx = absolute ? x : x - sx;
    const float dy = absolute ? y : y - sy;
    // The default rounding mode rounds halves to even.
    int64_t n = static_cast<int64_t>(std::nearbyint(length_ * 0.25f));
    if (n <= 0) return;
    if (closed_) ++n;
    out->reserve(out->size() + 2 * static_cast<size_t>(n));
    const float step = 1.0f / static_cast<float>(n);
    float fraction = 0.0f;
    for (int64_t k = 0; k < n; ++k) {
        float px, py;
        GetPosition(fraction, &px, &py, &speed);
        out->push_back(px + dx);
        out->push_back(py + dy);
        fraction += step;
    }
}

void CPath::GetPosition(float fraction, float* x, float* y, float* speed) const {
    *x = 0;
    *y = 0;
    *speed = 100;
    const size_t count = computed_.size();
    if (count < 1) return;
    const PathComputedPoint* p = computed_.data();
    auto take = [&](const PathComputedPoint& q) {
        *x = q.x;
        *y = q.y;
        *speed = q.speed;
    };
    if (count == 1 || length_ == 0) return take(p[0]);
    const float t = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
    if (t == 0) return take(p[0]);
    if (t == 1) return take(p[count - 1]);
    const float d = length_ * t;
    // The first segment whose end lies beyond d; lengths never decrease, so
    // a binary search finds it. The last segment takes whatever is left.
    size_t lo = 0, hi = count - 2;  // j in [lo, hi]
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (d < p[mid + 1].length)
            hi = mid;
        else
            lo = mid + 1;
    }
    const size_t j = lo;
    const float delta = p[j + 1].length - p[j].length;
    if (delta == 0) return take(p[j]);
    const float f = (d - p[j].length) / delta;
    *x = p[j].x + (p[j + 1].x - p[j].x) * f;
    *y = p[j].y + (p[j + 1].y - p[j].y) * f;
    *speed = p[j].speed + (p[j + 1].speed - p[j].speed) * f;
}

float CPath::XPosition(float fraction) const {
    float x, y, s;
    GetPosition(fraction, &x, &y, &s);
    return x;
}

float CPath::YPosition(float fraction) const {
    float x, y, s;
    GetPosition(fraction, &x, &y, &s);
    return y;
}

float CPath::SpeedPosition(float fraction) const {
    float x, y, s;
    GetPosition(fraction, &x, &y, &s);
    return s;
}

// ---- the path table ----

namespace {

struct PathSlot {
    std::unique_ptr<CPath> path;  // null: no path at this index
    std::string name;
};
std::vector<PathSlot> g_paths;

PathSlot* Slot(int32_t index) {
    if (index < 0 || size_t(index) >= g_paths.size() || !g_paths[size_t(index)].path) return nullptr;
    return &g_paths[size_t(index)];
}

const char* SlotName(int32_t index) {
    const PathSlot* s = Slot(index);
    return s ? s->name.c_str() : nullptr;
}

// Kept by every change of the table below.
AssetNameIndex g_nameIndex(SlotName);

void Reindex(size_t index) { g_nameIndex.Set(int32_t(index), SlotName(int32_t(index))); }

std::string NewPathName(size_t index) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "__newpath%zu", index);
    return buffer;
}

bool ImageHas(uint64_t offset, uint64_t n) { return offset <= g_Wad.size && n <= g_Wad.size - offset; }

// One PATH entry at an absolute offset into the image.
bool LoadEntry(uint32_t slot, uint32_t at, PathSlot* out) {
    constexpr uint32_t kHeader = 20;
    if (!ImageHas(at, kHeader))
        return Wad_Fail("PATH chunk: the entry of path %u at offset %d lies outside the data file", slot, int32_t(at));
    const uint8_t* r = g_Wad.image + at;
    const char* name = nullptr;
    if (!Wad_String(Wad_Get32(r), &name))
        return Wad_Fail("PATH chunk: the name of path %u lies outside the data file", slot);
    const int32_t count = static_cast<int32_t>(Wad_Get32(r + 16));
    if (count < 0 || !ImageHas(uint64_t(at) + kHeader, 12ull * uint64_t(count)))
        return Wad_Fail("PATH chunk: path %u lists %d points, more than the data file holds", slot, count);

    auto path = std::make_unique<CPath>();
    static_assert(sizeof(PathPoint) == 12, "a point is read as it lies in the file");
    std::vector<PathPoint> points(static_cast<size_t>(count));
    if (count) std::memcpy(points.data(), r + kHeader, 12ull * uint64_t(count));
    path->LoadRecord(Wad_Get32(r + 4), Wad_Get32(r + 8) != 0, Wad_Get32(r + 12), points.data(), count);
    out->path = std::move(path);
    out->name = name ? name : "";  // a missing name reads as empty
    return true;
}

}  // namespace

void Path_Init() {
    g_nameIndex.Clear();
    g_paths.clear();
    g_paths.shrink_to_fit();
}

void Path_Free() { Path_Init(); }

bool Path_Load(const uint8_t* data, uint32_t length) {
    Path_Init();
    const WadPayload p{data, length};
    if (!p.Has(0, 4)) return Wad_Fail("PATH chunk: too short for its count");
    const uint32_t n = p.U32(0);
    if (!p.Has(4, 4ull * n)) return Wad_Fail("PATH chunk: %u paths listed, more than the chunk holds", n);
    std::vector<PathSlot> slots(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = p.U32(4 + 4 * i);
        if (at && !LoadEntry(i, at, &slots[i])) return false;
    }
    g_paths = std::move(slots);
    for (size_t i = 0; i < g_paths.size(); ++i) Reindex(i);
    return true;
}

int32_t Path_Add() {
    const size_t index = g_paths.size();
    g_paths.push_back(PathSlot{std::make_unique<CPath>(), NewPathName(index)});
    Reindex(index);
    return int32_t(index);
}

int32_t Path_Duplicate(int32_t src) {
    const PathSlot* s = Slot(src);
    if (!s) return -1;
    auto copy = std::make_unique<CPath>();
    copy->Assign(*s->path);
    const size_t index = g_paths.size();
    g_paths.push_back(PathSlot{std::move(copy), NewPathName(index)});  // s may dangle from here
    Reindex(index);
    return int32_t(index);
}

bool Path_Assign(int32_t dst, int32_t src) {
    if (dst == src) {
        Error_Raise("ERROR: Can not assign a path to itself!");
        return false;
    }
    const PathSlot* s = Slot(src);
    if (!s || dst < 0 || size_t(dst) >= g_paths.size()) return false;
    PathSlot& d = g_paths[size_t(dst)];
    if (!d.path) d.path = std::make_unique<CPath>();
    d.path->Assign(*s->path);
    Reindex(size_t(dst));
    return true;
}

bool Path_Delete(int32_t index) {
    PathSlot* s = Slot(index);
    if (!s) return false;
    s->path.reset();
    std::string().swap(s->name);
    Reindex(size_t(index));
    return true;
}

CPath* Path_Find(int32_t index) {
    PathSlot* s = Slot(index);
    return s ? s->path.get() : nullptr;
}

bool Path_Exists(int32_t index) { return Slot(index) != nullptr; }

int32_t Path_Number() { return int32_t(g_paths.size()); }

const char* Path_GetName(int32_t index) {
    const PathSlot* s = Slot(index);
    return s ? s->name.c_str() : "<undefined>";
}

int32_t Path_FindByName(const char* name) { return g_nameIndex.Find(name); }
int32_t Path_FindByName(const char* name, uint32_t hash) { return g_nameIndex.Find(name, hash); }
const AssetNameIndex* Path_NameIndex() { return &g_nameIndex; }

void Path_GetIds(std::vector<int32_t>* ids) {
    for (size_t i = 0; i < g_paths.size(); ++i)
        if (g_paths[i].path) ids->push_back(int32_t(i));
}
