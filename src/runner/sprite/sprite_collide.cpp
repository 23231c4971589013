// The precise (per-pixel) collision tests of a placed sprite frame.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "runner/core/value_compare.h"
#include "runner/sprite/sprite.h"

namespace {

constexpr float kAngleThreshold = 0.0001f;

// A room point relative to the placement turned into frame pixels. Unturned
// placements pass c = 1, s = 0.
struct Placement {
    float x, y, sx, sy, c, s, ox, oy;

    Placement(const CSprite* sprite, float px, float py, float xscale, float yscale, float angle, bool turned)
        : x(px), y(py), sx(xscale), sy(yscale), c(1), s(0), ox(float(sprite->originX)), oy(float(sprite->originY)) {
        if (turned) {
            const float rad = -angle * 3.14159265f / 180.0f;
            c = std::cos(rad);
            s = std::sin(rad);
        }
    }
    // Relative to the placement's position. A division by 1 changes nothing
    // and is skipped.
    void Local(float dx, float dy, float* lx, float* ly) const { Local(dx, RowAt(dy), lx, ly); }
    // What a row of samples shares (the same products, so the same results).
    struct Row {
        float dy, dys, dyc;
    };
    Row RowAt(float dy) const { return {dy, dy * s, dy * c}; }
    void Local(float dx, const Row& r, float* lx, float* ly) const {
        *lx = X(dx, r);
        *ly = Y(dx, r);
    }
    float X(float dx, const Row& r) const {
        float u = dx * c + r.dys;
        if (sx != 1) u /= sx;
        return u + ox;
    }
    float Y(float dx, const Row& r) const {
        float v = r.dyc - dx * s;
        if (sy != 1) v /= sy;
        return v + oy;
    }
    // Whether X (Y) never falls as dx grows.
    bool XRises() const { return (c >= 0) == (sx > 0); }
    bool YRises() const { return (s <= 0) == (sy > 0); }
};

// The frame rectangle a local point must lie in: the mask box, or the whole
// frame when the nine-slice drawing stretches it.
bool Accepted(const CSprite* sprite, float lx, float ly) {
    if (sprite->NineSliceEnabled())
        return lx >= 0 && lx < float(sprite->width) && ly >= 0 && ly < float(sprite->height);
    return lx >= sprite->bboxLeft && lx < sprite->bboxRight + 1 && ly >= sprite->bboxTop && ly < sprite->bboxBottom + 1;
}

// The accepted-rectangle and mask test of one placed frame without a call per
// sample: nine-slice sprites go through the sprite's own test.
struct MaskProbe {
    const CSprite* sprite;
    const uint8_t* mask;
    float sx, sy;
    bool nineSlice;
    float left, top, right, bottom;
    size_t rowBytes;

    MaskProbe(const CSprite* s, const uint8_t* m, float xscale, float yscale)
        : sprite(s), mask(m), sx(xscale), sy(yscale), nineSlice(s->NineSliceEnabled()), left(s->bboxLeft),
          top(s->bboxTop), right(s->bboxRight), bottom(s->bboxBottom), rowBytes(size_t(s->MaskRowBytes())) {}

    // Inside the accepted rectangle and the mask.
    bool Test(float lx, float ly) const {
        if (nineSlice) return Accepted(sprite, lx, ly) && sprite->MaskTestPoint(lx, ly, mask, sx, sy, false);
        if (!(lx >= left && lx < right + 1 && ly >= top && ly < bottom + 1)) return false;
        return Mask(lx, ly);
    }
    // The mask alone (MaskTestPoint without the floor).
    bool Mask(float lx, float ly) const {
        if (nineSlice) return sprite->MaskTestPoint(lx, ly, mask, sx, sy, false);
        if (!mask) return true;
        // Truncation by conversion (std::trunc is a call without SSE4.1): any
        // value it cannot hold lies outside every box anyway.
        if (!(lx > -2147483520.0f && lx < 2147483520.0f && ly > -2147483520.0f && ly < 2147483520.0f)) return false;
        const float ix = float(int32_t(lx)), iy = float(int32_t(ly));
        if (!(ix >= left && ix <= right && iy >= top && iy <= bottom)) return false;
        const int32_t col = int32_t(ix - left), row = int32_t(iy - top);
        return mask[size_t(row) * rowBytes + size_t(col >> 3)] & (0x80 >> (col & 7));
    }
};

// ---- rows of samples visited by span ----
//
// A local coordinate is a chain of rounded operations that are each monotone
// (conversion, subtraction, multiplication by a constant, division, addition),
// so along a row of samples it never turns back. A probe accepts a coordinate
// inside a range, so the samples it accepts on a row are one run, found by
// bisection with the same arithmetic as the samples themselves; the samples
// outside that run are never computed, and inside it the mask is read without
// further checks. The answers are those of visiting every sample.

// One axis of a probe's acceptance: lo <= v (lo < v when strict) and v < hi.
struct AxisRange {
    float lo, hi;
    bool strict;
    bool Low(float v) const { return strict ? v > lo : v >= lo; }
    bool High(float v) const { return v < hi; }
};

// A probe whose acceptance is a range per axis and whose mask bit is read
// from truncated coordinates inside them.
struct SpanProbe {
    bool usable = false;
    AxisRange x{}, y{};
    const uint8_t* mask = nullptr;
    size_t rowBytes = 0;
    int32_t left = 0, top = 0;

    // Fractional tests: the accepted rectangle [left, right + 1) x [top,
    // bottom + 1). Legacy tests: the truncated point inside the box, and
    // inside [0, width) x [0, height) when turned.
    SpanProbe(const CSprite* s, const uint8_t* m, bool legacy, bool turned) {
        const float l = s->bboxLeft, t = s->bboxTop, r = s->bboxRight, b = s->bboxBottom;
        // Whole, non-negative boxes only: there truncation and the range tests agree.
        const auto whole = [](float v) { return v >= 0 && v < 16777216.0f && v == float(int32_t(v)); };
        if (!m || s->NineSliceEnabled() || !whole(l) || !whole(t) || !whole(r) || !whole(b) || l > r || t > b) return;
        usable = true;
        mask = m;
        rowBytes = size_t(s->MaskRowBytes());
        left = int32_t(l);
        top = int32_t(t);
        x = {l, r + 1, false};
        y = {t, b + 1, false};
        if (!legacy) return;
        if (turned) {
            x.hi = std::min(x.hi, float(s->width));
            y.hi = std::min(y.hi, float(s->height));
        } else {
            // trunc(v) >= 0 holds from -1 on.
            if (left == 0) x = {-1, x.hi, true};
            if (top == 0) y = {-1, y.hi, true};
        }
    }
    bool Bit(float lx, float ly) const {
        const int32_t col = int32_t(lx) - left, row = int32_t(ly) - top;
        return mask[size_t(row) * rowBytes + size_t(col >> 3)] & (0x80 >> (col & 7));
    }
};

// The first k in [0, n) where a predicate that turns from false to true
// once holds; n when it never does.
template <typename Pred>
int64_t FirstTrue(int64_t n, Pred pred) {
    int64_t lo = 0, hi = n;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (pred(mid)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// The run [*from, *to) of samples k in [0, n) whose coordinate at(k) lies in
// the range; `up` says whether at(k) rises with k.
template <typename At>
void AxisRun(const AxisRange& r, bool up, int64_t n, At at, int64_t* from, int64_t* to) {
    if (up) {
        *from = std::max(*from, FirstTrue(n, [&](int64_t k) { return r.Low(at(k)); }));
        *to = std::min(*to, FirstTrue(n, [&](int64_t k) { return !r.High(at(k)); }));
    } else {
        *from = std::max(*from, FirstTrue(n, [&](int64_t k) { return r.High(at(k)); }));
        *to = std::min(*to, FirstTrue(n, [&](int64_t k) { return !r.Low(at(k)); }));
    }
}

// Whether a sample k in [0, n) of a row meets both masks; the sample lies at
// room x roomX(k), each placement's row and x offset given.
template <typename RoomX>
bool RowMeets(const Placement& p1, const Placement::Row& r1, float x1, const SpanProbe& s1, const Placement& p2,
              const Placement::Row& r2, float x2, const SpanProbe& s2, int64_t n, RoomX roomX) {
    int64_t from = 0, to = n;
    AxisRun(s1.x, p1.XRises(), n, [&](int64_t k) { return p1.X(roomX(k) - x1, r1); }, &from, &to);
    if (from >= to) return false;
    AxisRun(s1.y, p1.YRises(), n, [&](int64_t k) { return p1.Y(roomX(k) - x1, r1); }, &from, &to);
    if (from >= to) return false;
    AxisRun(s2.x, p2.XRises(), n, [&](int64_t k) { return p2.X(roomX(k) - x2, r2); }, &from, &to);
    if (from >= to) return false;
    AxisRun(s2.y, p2.YRises(), n, [&](int64_t k) { return p2.Y(roomX(k) - x2, r2); }, &from, &to);
    for (int64_t k = from; k < to; ++k) {
        const float rx = roomX(k);
        if (!s1.Bit(p1.X(rx - x1, r1), p1.Y(rx - x1, r1))) continue;
        if (s2.Bit(p2.X(rx - x2, r2), p2.Y(rx - x2, r2))) return true;
    }
    return false;
}

int32_t Trunc(float v) {
    // Box edges come from finite positions; clamp what a huge one would give.
    if (!(v > -2147483520.0f)) return INT32_MIN + 128;
    if (!(v < 2147483520.0f)) return INT32_MAX - 128;
    return int32_t(v);
}

}  // namespace

bool CSprite::CollideSprite(int32_t frame1, const float bbox1[4], float x1, float y1, float xscale1, float yscale1,
                            float angle1, const CSprite* sprite2, int32_t frame2, const float bbox2[4], float x2,
                            float y2, float xscale2, float yscale2, float angle2) const {
    if (!sprite2 || xscale1 == 0 || yscale1 == 0 || xscale2 == 0 || yscale2 == 0) return false;
    const float eps = float(g_MathEpsilon);
    const Placement p1(this, x1, y1, xscale1, yscale1, angle1, std::fabs(angle1) > eps);
    const Placement p2(sprite2, x2, y2, xscale2, yscale2, angle2, std::fabs(angle2) > eps);
    const MaskProbe probe1(this, GetCollisionMask(frame1), xscale1, yscale1);
    const MaskProbe probe2(sprite2, sprite2->GetCollisionMask(frame2), xscale2, yscale2);
    const float left = std::max(bbox1[0], bbox2[0]), right = std::min(bbox1[2], bbox2[2]);
    const float top = std::max(bbox1[1], bbox2[1]), bottom = std::min(bbox1[3], bbox2[3]);
    // Pixel centres of the overlap (counted in double so that a step always advances).
    const double endX = std::ceil(right), endY = std::ceil(bottom);
    const double startX = std::floor(left) + 0.5;
    const SpanProbe span1(this, probe1.mask, false, false), span2(sprite2, probe2.mask, false, false);
    if (span1.usable && span2.usable && std::fabs(startX) < 1e12 && std::fabs(endX) < 1e12) {
        const int64_t n = endX > startX ? int64_t(std::ceil(endX - startX)) : 0;
        const auto roomX = [startX](int64_t k) { return float(startX + double(k)); };
        for (double cy = std::floor(top) + 0.5; cy < endY; cy += 1)
            if (RowMeets(p1, p1.RowAt(float(cy) - y1), x1, span1, p2, p2.RowAt(float(cy) - y2), x2, span2, n, roomX))
                return true;
        return false;
    }
    for (double cy = std::floor(top) + 0.5; cy < endY; cy += 1) {
        const Placement::Row row1 = p1.RowAt(float(cy) - y1), row2 = p2.RowAt(float(cy) - y2);
        for (double cx = std::floor(left) + 0.5; cx < endX; cx += 1) {
            float lx, ly;
            p1.Local(float(cx) - x1, row1, &lx, &ly);
            if (!probe1.Test(lx, ly)) continue;
            p2.Local(float(cx) - x2, row2, &lx, &ly);
            if (probe2.Test(lx, ly)) return true;
        }
    }
    return false;
}

bool CSprite::CollideSpriteLegacy(int32_t frame1, const float bbox1[4], float x1, float y1, float xscale1,
                                  float yscale1, float angle1, const CSprite* sprite2, int32_t frame2,
                                  const float bbox2[4], float x2, float y2, float xscale2, float yscale2,
                                  float angle2) const {
    if (!sprite2 || numFrames < 1 || sprite2->numFrames < 1) return false;
    if (xscale1 == 0 || yscale1 == 0 || xscale2 == 0 || yscale2 == 0) return false;
    const float eps = float(g_MathEpsilon);
    const uint8_t* mask1 = GetCollisionMask(frame1);
    const uint8_t* mask2 = sprite2->GetCollisionMask(frame2);
    const int32_t i0 = Trunc(std::max(bbox1[0], bbox2[0])), i1 = Trunc(std::min(bbox1[2], bbox2[2]));
    const int32_t j0 = Trunc(std::max(bbox1[1], bbox2[1])), j1 = Trunc(std::min(bbox1[3], bbox2[3]));
    const auto unit = [eps](float v) { return v >= 1 - eps && v <= 1 + eps; };
    const bool turned = std::fabs(angle1) > eps || std::fabs(angle2) > eps;
    if (!turned && unit(xscale1) && unit(yscale1) && unit(xscale2) && unit(yscale2)) {
        const int32_t X1 = Trunc(std::nearbyint(x1)), Y1 = Trunc(std::nearbyint(y1));
        const int32_t X2 = Trunc(std::nearbyint(x2)), Y2 = Trunc(std::nearbyint(y2));
        const MaskProbe unit1(this, mask1, 1, 1), unit2(sprite2, mask2, 1, 1);
        for (int32_t j = j0; j <= j1; ++j)
            for (int32_t i = i0; i <= i1; ++i) {
                if (!unit1.Mask(float(originX + i - X1), float(originY + j - Y1))) continue;
                if (unit2.Mask(float(sprite2->originX + i - X2), float(sprite2->originY + j - Y2))) return true;
            }
        return false;
    }
    // A mirrored axis takes its origin pixel one to the left (above).
    const float xa1 = xscale1 < 0 ? x1 - 1 : x1, ya1 = yscale1 < 0 ? y1 - 1 : y1;
    const float xa2 = xscale2 < 0 ? x2 - 1 : x2, ya2 = yscale2 < 0 ? y2 - 1 : y2;
    const Placement p1(this, xa1, ya1, xscale1, yscale1, angle1, turned);
    const Placement p2(sprite2, xa2, ya2, xscale2, yscale2, angle2, turned);
    const auto inFrame = [](const CSprite* s, float lx, float ly) {
        return lx >= 0 && lx < float(s->width) && ly >= 0 && ly < float(s->height);
    };
    const MaskProbe probe1(this, mask1, xscale1, yscale1), probe2(sprite2, mask2, xscale2, yscale2);
    const SpanProbe span1(this, mask1, true, turned), span2(sprite2, mask2, true, turned);
    if (span1.usable && span2.usable) {
        const int64_t n = i1 >= i0 ? int64_t(i1) - i0 + 1 : 0;
        const auto roomX = [i0](int64_t k) { return float(int32_t(i0 + k)); };
        for (int32_t j = j0; j <= j1; ++j)
            if (RowMeets(p1, p1.RowAt(float(j) - ya1), xa1, span1, p2, p2.RowAt(float(j) - ya2), xa2, span2, n, roomX))
                return true;
        return false;
    }
    for (int32_t j = j0; j <= j1; ++j) {
        const Placement::Row row1 = p1.RowAt(float(j) - ya1), row2 = p2.RowAt(float(j) - ya2);
        for (int32_t i = i0; i <= i1; ++i) {
            float lx, ly;
            p1.Local(float(i) - xa1, row1, &lx, &ly);
            if (turned && !inFrame(this, lx, ly)) continue;
            if (!probe1.Mask(lx, ly)) continue;
            p2.Local(float(i) - xa2, row2, &lx, &ly);
            if (turned && !inFrame(sprite2, lx, ly)) continue;
            if (probe2.Mask(lx, ly)) return true;
        }
    }
    return false;
}

bool CSprite::CollisionRectangle(int32_t frame, const float bbox[4], float x, float y, float xscale, float yscale,
                                 float angle, const float rect[4]) const {
    const uint8_t* mask = GetCollisionMask(frame);
    if (!mask) return true;
    if (numFrames < 1) return false;
    const Placement p(this, x, y, xscale, yscale, angle, std::fabs(angle) > float(g_MathEpsilon));
    const float left = std::max(bbox[0], rect[0]), right = std::min(bbox[2], rect[2]);
    const float top = std::max(bbox[1], rect[1]), bottom = std::min(bbox[3], rect[3]);
    const double endX = std::ceil(right), endY = std::ceil(bottom);
    for (double cy = std::floor(top) + 0.5; cy < endY; cy += 1) {
        if (cy < rect[1] || cy > rect[3]) continue;
        for (double cx = std::floor(left) + 0.5; cx < endX; cx += 1) {
            if (cx < rect[0] || cx > rect[2]) continue;
            float lx, ly;
            p.Local(float(cx) - x, float(cy) - y, &lx, &ly);
            if (Accepted(this, lx, ly) && MaskTestPoint(lx, ly, mask, xscale, yscale, false)) return true;
        }
    }
    return false;
}

bool CSprite::CollisionRectangleLegacy(int32_t frame, const float bbox[4], int32_t x, int32_t y, float xscale,
                                       float yscale, float angle, const int32_t rect[4]) const {
    const uint8_t* mask = GetCollisionMask(frame);
    if (!mask) return true;
    if (numFrames < 1) return false;
    const int32_t i0 = std::max(Trunc(bbox[0]), rect[0]), i1 = std::min(Trunc(bbox[2]), rect[2]);
    const int32_t j0 = std::max(Trunc(bbox[1]), rect[1]), j1 = std::min(Trunc(bbox[3]), rect[3]);
    const bool general = xscale != 1 || yscale != 1 || std::fabs(angle) >= kAngleThreshold;
    const Placement p(this, float(x) - 0.5f, float(y) - 0.5f, xscale, yscale, angle, general);
    for (int32_t j = j0; j <= j1; ++j)
        for (int32_t i = i0; i <= i1; ++i) {
            if (general) {
                float lx, ly;
                p.Local(float(i) - p.x, float(j) - p.y, &lx, &ly);
                if (MaskTestPoint(lx, ly, mask, xscale, yscale, true)) return true;
            } else if (MaskTestPoint(float(originX + i - x) + 0.5f, float(originY + j - y) + 0.5f, mask, xscale,
                                     yscale, false)) {
                return true;
            }
        }
    return false;
}

bool CSprite::CollisionLine(int32_t frame, const float bbox[4], float x, float y, float xscale, float yscale,
                            float angle, float x1, float y1, float x2, float y2) const {
    const uint8_t* mask = GetCollisionMask(frame);
    if (!mask) return true;
    if (numFrames < 1) return false;
    if (x1 == x2 && y1 == y2) {
        // One point, against the position truncated.
        const Placement p(this, x, y, xscale, yscale, angle, std::fabs(angle) >= kAngleThreshold);
        float lx, ly;
        p.Local(x1 - std::trunc(x), y1 - std::trunc(y), &lx, &ly);
        return MaskTestPoint(lx, ly, mask, xscale, yscale, true);
    }
    const Placement p(this, x, y, xscale, yscale, angle, true);
    float lx, ly;
    if (std::fabs(x2 - x1) >= std::fabs(y2 - y1)) {
        if (x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
        const double end = std::min(bbox[2], x2);
        for (double X = std::max(bbox[0], x1); X <= end; X += 1) {
            const float Y = y1 + (float(X) - x1) * (y2 - y1) / (x2 - x1);
            p.Local(float(X) - x, Y - y, &lx, &ly);
            if (MaskTestPoint(lx, ly, mask, xscale, yscale, true)) return true;
        }
    } else {
        if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
        const double end = std::min(bbox[3], y2);
        for (double Y = std::max(bbox[1], y1); Y <= end; Y += 1) {
            const float X = x1 + (float(Y) - y1) * (x2 - x1) / (y2 - y1);
            p.Local(X - x, float(Y) - y, &lx, &ly);
            if (MaskTestPoint(lx, ly, mask, xscale, yscale, true)) return true;
        }
    }
    return false;
}

bool CSprite::CollisionLineLegacy(int32_t frame, const float bbox[4], int32_t x, int32_t y, float xscale,
                                  float yscale, float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    const uint8_t* mask = GetCollisionMask(frame);
    if (!mask) return true;
    if (numFrames < 1) return false;
    if (x1 == x2 || y1 == y2) {
        const int32_t rect[4] = {x1, std::min(y1, y2), x2, std::max(y1, y2)};
        return CollisionRectangleLegacy(frame, bbox, x, y, xscale, yscale, angle, rect);
    }
    const float xh = float(x) - 0.5f, yh = float(y) - 0.5f;
    const Placement p(this, xh, yh, xscale, yscale, angle, true);
    float lx, ly;
    if (std::abs(int64_t(x2) - x1) < std::abs(int64_t(y2) - y1)) {
        if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
        const int32_t i0 = Trunc(std::max(bbox[1], float(y1))), i1 = Trunc(std::min(bbox[3], float(y2)));
        for (int32_t i = i0; i <= i1; ++i) {
            const float X = float(x1) + float(i - y1) * float(x2 - x1) / float(y2 - y1);
            p.Local(X - xh, float(i) - yh, &lx, &ly);
            if (MaskTestPoint(lx, ly, mask, xscale, yscale, true)) return true;
        }
    } else {
        if (x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
        const int32_t i0 = Trunc(std::max(bbox[0], float(x1))), i1 = Trunc(std::min(bbox[2], float(x2)));
        for (int32_t i = i0; i <= i1; ++i) {
            const float Y = float(y1) + float(i - x1) * float(y2 - y1) / float(x2 - x1);
            p.Local(float(i) - xh, Y - yh, &lx, &ly);
            if (MaskTestPoint(lx, ly, mask, xscale, yscale, true)) return true;
        }
    }
    return false;
}

bool CSprite::CollisionEllipse(int32_t frame, const float bbox[4], int32_t x, int32_t y, float xscale, float yscale,
                               float angle, const int32_t rect[4]) const {
    const uint8_t* mask = GetCollisionMask(frame);
    if (!mask) return true;
    if (numFrames < 1) return false;
    const double cx = (double(rect[0]) + rect[2]) / 2, cy = (double(rect[1]) + rect[3]) / 2;
    const double rx = (double(rect[2]) - rect[0]) / 2, ry = (double(rect[3]) - rect[1]) / 2;
    const int32_t i0 = std::max(Trunc(bbox[0]), rect[0]), i1 = std::min(Trunc(bbox[2]), rect[2]);
    const int32_t j0 = std::max(Trunc(bbox[1]), rect[1]), j1 = std::min(Trunc(bbox[3]), rect[3]);
    const bool general = xscale != 1 || yscale != 1 || std::fabs(angle) >= kAngleThreshold;
    const Placement p(this, float(x) - 0.5f, float(y) - 0.5f, xscale, yscale, angle, general);
    for (int32_t j = j0; j <= j1; ++j) {
        const double dy = (j - cy) / ry;
        for (int32_t i = i0; i <= i1; ++i) {
            const double dx = (i - cx) / rx;
            if (dx * dx + dy * dy > 1) continue;
            if (general) {
                float lx, ly;
                p.Local(float(i) - p.x, float(j) - p.y, &lx, &ly);
                if (MaskTestPoint(lx, ly, mask, xscale, yscale, true)) return true;
            } else if (MaskTestPoint(float(originX + i - x), float(originY + j - y), mask, 1, 1, false)) {
                return true;
            }
        }
    }
    return false;
}
