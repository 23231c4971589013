// Decode jobs: many at once on threads of their own, each completion with its
// own image's pixels or, for a damaged image, null and -1 x -1; calls refused
// before anything is submitted.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "gfx/image_fixtures.h"
#include "runner/gfx/image_decoders.h"
#include "runner/gfx/image_jobs.h"

namespace {

// A submitter that runs every job on a thread of its own, or refuses them all.
std::vector<std::thread>* g_threads = nullptr;
bool g_refuse = false;
bool SubmitOnThread(int (*function)(void*), void* argument, int32_t) {
    if (g_refuse) return false;
    g_threads->emplace_back([=] { function(argument); });
    return true;
}

struct Result {
    std::vector<uint8_t> first;  // the first pixel
    int32_t w = 0, h = 0;
    bool scale = false, called = false, null = false;
};
std::mutex g_lock;
void Complete(uint8_t* pixels, int32_t w, int32_t h, void* user, bool scale) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto* r = static_cast<Result*>(user);
    r->called = true;
    r->null = pixels == nullptr;
    r->w = w, r->h = h, r->scale = scale;
    if (pixels) r->first.assign(pixels, pixels + 4);
    Image_FreePixels(pixels);
}

class ImageJobs : public ::testing::Test {
protected:
    void SetUp() override {
        g_threads = &threads;
        g_refuse = false;
        Image_SetJobSubmitter(SubmitOnThread);
    }
    void TearDown() override {
        for (std::thread& t : threads) t.join();
        Image_SetJobSubmitter(nullptr);
        g_threads = nullptr;
    }
    std::vector<std::thread> threads;
};

TEST_F(ImageJobs, EachJobHandsItsOwnImageToItsCompletion) {
    using Async = bool (*)(const void*, uint32_t, ImageDecodeCompletion, void*, int32_t, bool);
    const Bytes grey(4 * 4, 90);
    const GifDesc gif{2, 2, 0, 0, 2, 2, {1, 1, 1, 1}, {0, 0, 0, 0, 200, 0}, true, -1};
    struct Case {
        const char* what;
        Async async;
        Bytes image;
        int32_t w, h;
        std::vector<uint8_t> first;
    } const cases[] = {
        {"PNG", PNG_DecodeAsync, Fixture_PngRgba(1, 2, {1, 2, 3, 4, 5, 6, 7, 8}), 1, 2, {1, 2, 3, 4}},
        {"GIF", GIF_DecodeAsync, Fixture_Gif(gif), 2, 2, {0, 200, 0, 255}},
        {"compact", CompactImage_DecodeAsync, Fixture_Compact(3, 1, {0xFF, 9, 8, 7, 6, 0x41}), 3, 1, {9, 8, 7, 6}},
        {"JPEG", JPEG_DecodeAsync, Fixture_Jpeg(4, 4, 1, grey), 4, 4, {90, 90, 90, 255}},
        {"damaged PNG", PNG_DecodeAsync, Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0}, -1, -1, {}},
        {"damaged compact", CompactImage_DecodeAsync, Fixture_Compact(3, 1, {0x95}), -1, -1, {}},
    };
    constexpr int kRounds = 8;  // every image several times at once
    std::vector<Result> results(std::size(cases) * kRounds);
    for (int round = 0; round < kRounds; ++round)
        for (size_t i = 0; i < std::size(cases); ++i)
            ASSERT_TRUE(cases[i].async(cases[i].image.data(), uint32_t(cases[i].image.size()), Complete,
                                       &results[round * std::size(cases) + i], -1, round % 2 == 1));
    for (std::thread& t : threads) t.join();
    threads.clear();
    for (size_t k = 0; k < results.size(); ++k) {
        const Case& c = cases[k % std::size(cases)];
        SCOPED_TRACE(c.what);
        const Result& r = results[k];
        ASSERT_TRUE(r.called);
        EXPECT_EQ(r.null, c.first.empty());
        EXPECT_EQ(r.w, c.w);
        EXPECT_EQ(r.h, c.h);
        EXPECT_EQ(r.scale, (k / std::size(cases)) % 2 == 1);
        if (!c.first.empty()) {
            for (size_t j = 0; j < 4; ++j) EXPECT_NEAR(r.first[j], c.first[j], 2) << j;
        }
    }
}

TEST_F(ImageJobs, RefusedCallsSubmitNothing) {
    const Bytes image = Fixture_PngRgba(1, 1, {1, 2, 3, 4});
    Result r;
    EXPECT_FALSE(PNG_DecodeAsync(nullptr, 10, Complete, &r, -1, false));
    EXPECT_FALSE(PNG_DecodeAsync(image.data(), 0, Complete, &r, -1, false));
    EXPECT_FALSE(PNG_DecodeAsync(image.data(), uint32_t(image.size()), nullptr, &r, -1, false));
    g_refuse = true;  // the job manager would not take it: the record is freed here
    EXPECT_FALSE(JPEG_DecodeAsync(image.data(), uint32_t(image.size()), Complete, &r, -1, false));
    Image_SetJobSubmitter(nullptr);
    EXPECT_FALSE(GIF_DecodeAsync(image.data(), uint32_t(image.size()), Complete, &r, -1, false));
    EXPECT_TRUE(threads.empty());
    EXPECT_FALSE(r.called);
}

}  // namespace
