// Compares two PNG files pixel by pixel: ACTUAL EXPECTED [TOLERANCE [MAXPIXELS]].
// A pixel differs when any of its red, green, blue or alpha bytes differ by
// more than TOLERANCE (default 0). Exit code 0 when both files have the same
// size and at most MAXPIXELS (default 0) pixels differ; 1 otherwise, after
// printing the sizes, the count of differing pixels, the largest difference,
// the first differing pixel and the box round them all ("box L T R B",
// inclusive: what a test that draws into a known rectangle checks); 2 when a
// file cannot be read.
#include <png.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Any PNG libpng can read, converted to 8-bit RGBA.
bool ReadRgba(const char* path, Image* out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    image.format = PNG_FORMAT_RGBA;
    out->width = image.width;
    out->height = image.height;
    out->rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

bool ParseCount(const char* text, long* out) {
    char* end = nullptr;
    *out = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && *out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    long tolerance = 0, maxPixels = 0;
    if (argc < 3 || argc > 5 || (argc > 3 && !ParseCount(argv[3], &tolerance)) ||
        (argc > 4 && !ParseCount(argv[4], &maxPixels))) {
        std::fprintf(stderr, "usage: %s ACTUAL EXPECTED [TOLERANCE [MAXPIXELS]]\n", argv[0]);
        return 2;
    }
    Image actual, expected;
    for (int i = 1; i <= 2; ++i) {
        if (!ReadRgba(argv[i], i == 1 ? &actual : &expected)) {
            std::fprintf(stderr, "cannot read %s as a PNG\n", argv[i]);
            return 2;
        }
    }
    if (actual.width != expected.width || actual.height != expected.height) {
        std::printf("sizes differ: actual %ux%u, expected %ux%u\n", actual.width, actual.height, expected.width,
                    expected.height);
        return 1;
    }
    long differing = 0, largest = 0;
    long firstX = -1, firstY = -1;
    long left = LONG_MAX, top = LONG_MAX, right = -1, bottom = -1;
    for (uint32_t y = 0; y < actual.height; ++y) {
        for (uint32_t x = 0; x < actual.width; ++x) {
            const size_t at = (size_t(y) * actual.width + x) * 4;
            long worst = 0;
            for (int c = 0; c < 4; ++c) worst = std::max(worst, std::labs(long(actual.rgba[at + c]) - expected.rgba[at + c]));
            largest = std::max(largest, worst);
            if (worst <= tolerance) continue;
            if (differing++ == 0) {
                firstX = x;
                firstY = y;
            }
            left = std::min(left, long(x)), right = std::max(right, long(x));
            top = std::min(top, long(y)), bottom = std::max(bottom, long(y));
        }
    }
    if (differing <= maxPixels) return 0;
    const size_t at = (size_t(firstY) * actual.width + size_t(firstX)) * 4;
    std::printf("size %ux%u: %ld pixels differ by more than %ld (at most %ld allowed), largest difference %ld\n",
                actual.width, actual.height, differing, tolerance, maxPixels, largest);
    std::printf("first at (%ld, %ld): actual %u %u %u %u, expected %u %u %u %u\n", firstX, firstY, actual.rgba[at],
                actual.rgba[at + 1], actual.rgba[at + 2], actual.rgba[at + 3], expected.rgba[at], expected.rgba[at + 1],
                expected.rgba[at + 2], expected.rgba[at + 3]);
    std::printf("box %ld %ld %ld %ld\n", left, top, right, bottom);
    return 1;
}
