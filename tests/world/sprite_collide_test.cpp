// The sprites' precise tests where their sampling rules show: which pixel
// centres the fractional tests visit, where a mirrored mask lands in the
// legacy test, and the position a zero-length line is tested against.
#include <gtest/gtest.h>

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
