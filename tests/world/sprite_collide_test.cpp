// The sprites' precise tests where their sampling rules show: which pixel
// centres the fractional tests visit, where a mirrored mask lands in the
// legacy test, and the position a zero-length line is tested against.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "runner/sprite/sprite.h"

namespace {

// A one-frame sprite w pixels wide and one high, origin 0, with one mask row.
CSprite* Row(int32_t w, const uint8_t* mask) {
    auto* s = new CSprite();
    s->width = w, s->height = 1;
    s->bboxRight = float(w - 1), s->bboxBottom = 0;
    s->numFrames = 1;
    s->chunkMasks = mask;
    s->chunkMaskCount = 1;
    return s;
}

const uint8_t kFirst[1] = {0x80};   // column 0 solid
const uint8_t kSecond[1] = {0x40};  // column 1 solid

TEST(SpriteCollide, FractionalPairsSampleThePixelCentresOfTheOverlap) {
    // Both boxes span x 10.6 .. 11.6: the centres visited are 10.5 (left of
    // a, whose mask starts at 10.6) and 11.5, nothing from 12 on.
    CSprite* a = Row(1, kFirst);
    CSprite* first = Row(2, kFirst);
    CSprite* second = Row(2, kSecond);
    const float box[4] = {10.6f, 0, 11.6f, 1};
    // b at 10: the centre 11.5 is b's column 1.
    EXPECT_FALSE(a->CollideSprite(0, box, 10.6f, 0, 1, 1, 0, first, 0, box, 10, 0, 1, 1, 0));
    EXPECT_TRUE(a->CollideSprite(0, box, 10.6f, 0, 1, 1, 0, second, 0, box, 10, 0, 1, 1, 0));
    // A zero scale never collides.
    EXPECT_FALSE(a->CollideSprite(0, box, 10.6f, 0, 0, 1, 0, second, 0, box, 10, 0, 1, 1, 0));
    delete a;
    delete first;
    delete second;
}

TEST(SpriteCollide, LegacyMirroredMaskLandsOneColumnLeftOfThePosition) {
    CSprite* mirrored = Row(8, kFirst);
    CSprite* dot = Row(1, kFirst);
    const float boxA[4] = {2, 0, 10, 0};
    for (int32_t column : {8, 9, 10}) {
        const float boxB[4] = {float(column), 0, float(column), 0};
        EXPECT_EQ(mirrored->CollideSpriteLegacy(0, boxA, 10, 0, -1, 1, 0, dot, 0, boxB, float(column), 0, 1, 1, 0),
                  column == 9)
            << column;
    }
    delete mirrored;
    delete dot;
}

TEST(SpriteCollide, AZeroLengthLineIsTestedAgainstThePositionTruncated) {
    // At x 10.7 the mask's column 0 is taken to cover 10 .. 11, not 10.7 .. 11.7.
    CSprite* s = Row(2, kFirst);
    const float box[4] = {10.7f, 0, 12.7f, 1};
    EXPECT_TRUE(s->CollisionLine(0, box, 10.7f, 0, 1, 1, 0, 10.2f, 0, 10.2f, 0));
    EXPECT_FALSE(s->CollisionLine(0, box, 10.7f, 0, 1, 1, 0, 11.5f, 0, 11.5f, 0));
    // A line of some length walks the mask from the box's left: column 0 at 10.7.
    EXPECT_TRUE(s->CollisionLine(0, box, 10.7f, 0, 1, 1, 0, 10.7f, 0.5f, 12.5f, 0.5f));
    delete s;
}

}  // namespace

namespace {

// A 4 x 2 sprite, origin 0, whose mask has only column 3 of row 0 solid.
CSprite* Corner() {
    static const uint8_t kMask[2] = {0x10, 0x00};
    auto* s = new CSprite();
    s->width = 4, s->height = 2;
    s->bboxRight = 3, s->bboxBottom = 1;
    s->numFrames = 1;
    s->chunkMasks = kMask;
    s->chunkMaskCount = 1;
    return s;
}

// Turned by 90 degrees the mask's (3, 0) lies 3 pixels above the position
// (the room's y grows downwards); a line finds it only where it crosses that
// pixel. Far from the origin the same answers hold (no 16-bit floor).
TEST(SpriteCollide, TurnedPointsAndLinesFindTheTurnedPixel) {
    CSprite* s = Corner();
    for (const float base : {0.0f, 40000.0f, -40000.0f}) {
        struct Case {
            const char* what;
            float px, py;
            float angle;
            bool expected;
        } points[] = {
            {"unturned, the pixel itself", 3.5f, 0.5f, 0, true},
            {"unturned, a clear pixel", 0.5f, 0.5f, 0, false},
            {"turned, the pixel above", 0.5f, -3.5f, 90, true},
            {"turned, where it was", 3.5f, 0.5f, 90, false},
        };
        for (const Case& c : points) {
            EXPECT_EQ(s->CollisionPoint(0, 10 + base, 20, 1, 1, c.angle, 10 + base + c.px, 20 + c.py), c.expected)
                << c.what << " at " << base;
        }
        const float box[4] = {10 + base - 2, 20 - 4, 10 + base + 2, 20 + 1};
        EXPECT_TRUE(s->CollisionLine(0, box, 10 + base, 20, 1, 1, 90, 10 + base - 2, 16.5f, 10 + base + 2, 16.5f))
            << base;
        EXPECT_FALSE(s->CollisionLine(0, box, 10 + base, 20, 1, 1, 90, 10 + base - 2, 18.5f, 10 + base + 2, 18.5f))
            << base;
        // The fractional pair test samples the centres of the overlap there too.
        CSprite* dot = Row(1, kFirst);
        const float boxA[4] = {10 + base, 20, 14 + base, 22};
        const float boxB[4] = {13 + base, 20, 14 + base, 21};
        EXPECT_TRUE(s->CollideSprite(0, boxA, 10 + base, 20, 1, 1, 0, dot, 0, boxB, 13 + base, 20, 1, 1, 0)) << base;
        delete dot;
    }
    delete s;
}

}  // namespace

namespace {

// Sprite pairs at random turns, scales and positions against a plain visit of
// every sample, written from the sampling rules: the pair tests visit rows by
// span and must give the same answers.
struct Masked {
    CSprite sprite;
    std::vector<uint8_t> mask;
};

void MakeMasked(Masked* m, std::mt19937* rng, int32_t density) {
    CSprite& s = m->sprite;
    s.width = 9 + int32_t((*rng)() % 12), s.height = 5 + int32_t((*rng)() % 10);
    s.bboxLeft = float((*rng)() % 3 == 0 ? 1 : 0), s.bboxTop = float((*rng)() % 3 == 0 ? 2 : 0);
    s.bboxRight = float(s.width - 1 - int32_t((*rng)() % 3)), s.bboxBottom = float(s.height - 1 - int32_t((*rng)() % 3));
    // Origins at 0 half the time: a point just left of (above) the frame then
    // truncates into column (row) 0.
    s.originX = (*rng)() % 2 ? 0 : int32_t((*rng)() % uint32_t(s.width));
    s.originY = (*rng)() % 2 ? 0 : int32_t((*rng)() % uint32_t(s.height));
    s.numFrames = 1;
    const int32_t rowBytes = s.MaskRowBytes(), rows = int32_t(s.bboxBottom - s.bboxTop) + 1;
    m->mask.assign(size_t(rowBytes * rows), 0);
    const int32_t cols = int32_t(s.bboxRight - s.bboxLeft) + 1;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            if (int32_t((*rng)() % 100) < density) m->mask[size_t(r * rowBytes + c / 8)] |= uint8_t(0x80 >> (c & 7));
    s.chunkMasks = m->mask.data();
    s.chunkMaskCount = 1;
}

struct Place {
    float x, y, sx, sy, angle;
};

// The local point of a room point, as the rules give it.
void Local(const CSprite& s, const Place& p, float px, float py, bool turned, float* lx, float* ly) {
    const float dx = px - p.x, dy = py - p.y;
    float c = 1, sn = 0;
    if (turned) {
        const float rad = -p.angle * 3.14159265f / 180.0f;
        c = std::cos(rad), sn = std::sin(rad);
    }
    *lx = (dx * c + dy * sn) / p.sx + float(s.originX);
    *ly = (dy * c - dx * sn) / p.sy + float(s.originY);
}

bool MaskAt(const CSprite& s, const std::vector<uint8_t>& mask, float lx, float ly) {
    if (!(std::fabs(lx) < 1e9f && std::fabs(ly) < 1e9f)) return false;
    const int32_t ix = int32_t(lx), iy = int32_t(ly);
    if (ix < s.bboxLeft || ix > s.bboxRight || iy < s.bboxTop || iy > s.bboxBottom) return false;
    const int32_t col = ix - int32_t(s.bboxLeft), row = iy - int32_t(s.bboxTop);
    return mask[size_t(row * s.MaskRowBytes() + (col >> 3))] & (0x80 >> (col & 7));
}

bool ReferenceFractional(const Masked& a, const Place& pa, const float* ba, const Masked& b, const Place& pb,
                         const float* bb) {
    const float eps = 0.00001f;
    const float left = std::max(ba[0], bb[0]), right = std::min(ba[2], bb[2]);
    const float top = std::max(ba[1], bb[1]), bottom = std::min(ba[3], bb[3]);
    for (double cy = std::floor(top) + 0.5; cy < std::ceil(bottom); cy += 1)
        for (double cx = std::floor(left) + 0.5; cx < std::ceil(right); cx += 1) {
            float lx, ly;
            Local(a.sprite, pa, float(cx), float(cy), std::fabs(pa.angle) > eps, &lx, &ly);
            if (!(lx >= a.sprite.bboxLeft && lx < a.sprite.bboxRight + 1 && ly >= a.sprite.bboxTop &&
                  ly < a.sprite.bboxBottom + 1 && MaskAt(a.sprite, a.mask, lx, ly)))
                continue;
            Local(b.sprite, pb, float(cx), float(cy), std::fabs(pb.angle) > eps, &lx, &ly);
            if (lx >= b.sprite.bboxLeft && lx < b.sprite.bboxRight + 1 && ly >= b.sprite.bboxTop &&
                ly < b.sprite.bboxBottom + 1 && MaskAt(b.sprite, b.mask, lx, ly))
                return true;
        }
    return false;
}

bool ReferenceLegacyTurnedOrScaled(const Masked& a, Place pa, const float* ba, const Masked& b, Place pb,
                                   const float* bb) {
    const float eps = 0.00001f;
    const bool turned = std::fabs(pa.angle) > eps || std::fabs(pb.angle) > eps;
    if (pa.sx < 0) pa.x -= 1;
    if (pa.sy < 0) pa.y -= 1;
    if (pb.sx < 0) pb.x -= 1;
    if (pb.sy < 0) pb.y -= 1;
    const auto inFrame = [&](const CSprite& s, float lx, float ly) {
        return !turned || (lx >= 0 && lx < float(s.width) && ly >= 0 && ly < float(s.height));
    };
    for (int32_t j = int32_t(std::max(ba[1], bb[1])); j <= int32_t(std::min(ba[3], bb[3])); ++j)
        for (int32_t i = int32_t(std::max(ba[0], bb[0])); i <= int32_t(std::min(ba[2], bb[2])); ++i) {
            float lx, ly;
            Local(a.sprite, pa, float(i), float(j), turned, &lx, &ly);
            if (!inFrame(a.sprite, lx, ly) || !MaskAt(a.sprite, a.mask, lx, ly)) continue;
            Local(b.sprite, pb, float(i), float(j), turned, &lx, &ly);
            if (inFrame(b.sprite, lx, ly) && MaskAt(b.sprite, b.mask, lx, ly)) return true;
        }
    return false;
}

// The room box of a placed sprite: generous, as the pair tests visit only
// what both boxes share.
void Box(const CSprite& s, const Place& p, float* box) {
    const float r = (float(s.width) + float(s.height)) * std::max(std::fabs(p.sx), std::fabs(p.sy));
    box[0] = p.x - r, box[1] = p.y - r, box[2] = p.x + r, box[3] = p.y + r;
}

TEST(SpriteCollide, PairTestsAgreeWithAVisitOfEverySample) {
    std::mt19937 rng(4056);
    // Unturned pairs often: their legacy test reads no frame range.
    const float angles[] = {0, 0, 0, 0, 0.00005f, 30, -45, 90, 180, 270, 12.5f, -163};
    const float scales[] = {1, -1, 0.5f, 2, -1.5f, 0.75f};
    int32_t hits[2] = {0, 0}, legacyHits[2] = {0, 0};
    for (int32_t n = 0; n < 600; ++n) {
        Masked a, b;
        MakeMasked(&a, &rng, 6 + n % 25);
        MakeMasked(&b, &rng, 6 + n % 21);
        const auto place = [&] {
            return Place{100 + float(rng() % 900) / 100.0f, 50 + float(rng() % 900) / 100.0f, scales[rng() % 6],
                         scales[rng() % 6], angles[rng() % 12]};
        };
        const Place pa = place(), pb = place();
        float ba[4], bb[4];
        Box(a.sprite, pa, ba);
        Box(b.sprite, pb, bb);
        const bool want = ReferenceFractional(a, pa, ba, b, pb, bb);
        ASSERT_EQ(a.sprite.CollideSprite(0, ba, pa.x, pa.y, pa.sx, pa.sy, pa.angle, &b.sprite, 0, bb, pb.x, pb.y,
                                         pb.sx, pb.sy, pb.angle),
                  want)
            << "fractional case " << n;
        ++hits[want];
        // The legacy test's plain case (unit scales, no turn) keeps its own loop.
        const bool plain = pa.angle == 0 && pb.angle == 0 && pa.sx == 1 && pa.sy == 1 && pb.sx == 1 && pb.sy == 1;
        if (plain) continue;
        const bool legacy = ReferenceLegacyTurnedOrScaled(a, pa, ba, b, pb, bb);
        ASSERT_EQ(a.sprite.CollideSpriteLegacy(0, ba, pa.x, pa.y, pa.sx, pa.sy, pa.angle, &b.sprite, 0, bb, pb.x,
                                               pb.y, pb.sx, pb.sy, pb.angle),
                  legacy)
            << "legacy case " << n;
        ++legacyHits[legacy];
    }
    // Both answers came up often enough for the comparison to mean something.
    EXPECT_GT(hits[0], 60);
    EXPECT_GT(hits[1], 60);
    EXPECT_GT(legacyHits[0], 60);
    EXPECT_GT(legacyHits[1], 60);
}

}  // namespace
