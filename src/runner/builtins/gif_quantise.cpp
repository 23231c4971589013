// The palette network: learning, the sorted map and its search.
#include "runner/builtins/gif_quantise.h"

#include <cmath>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The contest runs ten thousand times a frame: where the machine has wider
// vector registers it takes them (the same arithmetic, so the same palette).
// The choice is made on the first call rather than by the loader, which runs
// before the sanitizers' own start-up.
#if defined(__x86_64__) && defined(__GNUC__)
#define KV_WIDE_CONTEST 1
#else
#define KV_WIDE_CONTEST 0
#endif

namespace {

constexpr int32_t kCycles = 100;
constexpr int32_t kSpecials = 3;
constexpr int32_t kNeurons = 256;
constexpr int32_t kRadiusBiasShift = 6;
constexpr int32_t kInitRadius = 2048;
constexpr int32_t kRadiusDecrease = 30;
constexpr int32_t kInitAlpha = 1024;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kBetaGamma = 1.0;
constexpr int32_t kSampling = 30;

int32_t RadiusOf(int32_t radius) {
    const int32_t rad = radius >> kRadiusBiasShift;
    return rad <= 1 ? 0 : rad;
}

int32_t StepFor(int32_t count) {
    for (int32_t prime : {499, 491, 487})
        if (count % prime != 0) return prime;
    return 503;
}

}  // namespace

void GifQuantiser::Alter(int32_t i, double factor, double blue, double green, double red) {
    blue_[i] -= (blue_[i] - blue) * factor;
    green_[i] -= (green_[i] - green) * factor;
    red_[i] -= (red_[i] - red) * factor;
}

__attribute__((always_inline)) inline int32_t GifQuantiser::ContestBody(double blue, double green, double red) {
    // The same arithmetic per neuron as one loop doing everything, split so
    // that each step runs in vector registers.
    alignas(16) double distance[kNeurons], biased[kNeurons];
    for (int32_t i = kSpecials; i < kNeurons; ++i) {
        distance[i] = std::fabs(blue_[i] - blue) + std::fabs(green_[i] - green) + std::fabs(red_[i] - red);
        biased[i] = distance[i] - bias_[i];
    }
    // Both least values first (in vector registers where there are some),
    // then the first neuron holding each: the lower neuron wins a tie, as one
    // walk in neuron order finds it.
    double least = distance[kSpecials], leastBiased = biased[kSpecials];
    static_assert((kNeurons - kSpecials - 1) % 2 == 0, "pairs after the first neuron");
#if defined(__SSE2__)
    __m128d l = _mm_set1_pd(least), lb = _mm_set1_pd(leastBiased);
    for (int32_t i = kSpecials + 1; i < kNeurons; i += 2) {
        l = _mm_min_pd(l, _mm_load_pd(distance + i));
        lb = _mm_min_pd(lb, _mm_load_pd(biased + i));
    }
    least = std::min(_mm_cvtsd_f64(l), _mm_cvtsd_f64(_mm_unpackhi_pd(l, l)));
    leastBiased = std::min(_mm_cvtsd_f64(lb), _mm_cvtsd_f64(_mm_unpackhi_pd(lb, lb)));
#else
    for (int32_t i = kSpecials + 1; i < kNeurons; ++i) {
        least = std::min(least, distance[i]);
        leastBiased = std::min(leastBiased, biased[i]);
    }
#endif
    int32_t best = kSpecials, winner = kSpecials;
    while (distance[best] != least) ++best;
    while (biased[winner] != leastBiased) ++winner;
    for (int32_t i = kSpecials; i < kNeurons; ++i) {
        freq_[i] -= freq_[i] * kBeta;
        bias_[i] += freq_[i] * kBetaGamma;
    }
    freq_[best] += kBeta;
    bias_[best] -= kBetaGamma;
    return winner;
}

#if KV_WIDE_CONTEST
__attribute__((target("avx2"))) int32_t GifQuantiser::ContestWide(double blue, double green, double red) {
    return ContestBody(blue, green, red);
}
#endif

int32_t GifQuantiser::Contest(double blue, double green, double red) {
#if KV_WIDE_CONTEST
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) return ContestWide(blue, green, red);
#endif
    return ContestBody(blue, green, red);
}

bool GifQuantiser::Learn(const uint32_t* pixels, int32_t count) {
    if (count < GIF_QUANTISE_MIN_PIXELS) return false;
    for (int32_t i = 0; i < kNeurons; ++i) {
        const double v = i < kSpecials ? 0.0 : double(i - kSpecials) * 255.0 / 253.0;
        blue_[i] = green_[i] = red_[i] = v;
        freq_[i] = 1.0 / kNeurons;
        bias_[i] = 0;
    }
    blue_[1] = green_[1] = red_[1] = 255.0;

    const int32_t alphadec = 30 + (kSampling - 1) / 3;
    const int32_t samples = count / kSampling;
    // Small frames sample too little for a decay step of their own: every
    // sample decays then.
    int32_t delta = samples / kCycles;
    if (delta < 1) delta = 1;
    int32_t alpha = kInitAlpha;
    int32_t radius = kInitRadius;
    int32_t rad = RadiusOf(radius);
    const int32_t step = StepFor(count);
    int64_t position = 0;
    for (int32_t s = 0; s < samples; ++s) {
        const uint32_t p = pixels[position];
        const double blue = double((p >> 16) & 0xFF), green = double((p >> 8) & 0xFF), red = double(p & 0xFF);
        if (s == 0) {
            blue_[2] = blue;
            green_[2] = green;
            red_[2] = red;
        }
        int32_t winner = -1;
        for (int32_t i = 0; i < kSpecials && winner < 0; ++i)
            if (blue_[i] == blue && green_[i] == green && red_[i] == red) winner = i;
        if (winner < 0) winner = Contest(blue, green, red);
        if (winner >= kSpecials) {
            const double a = double(alpha) / kInitAlpha;
            Alter(winner, a, blue, green, red);
            if (rad > 0) {
                const int32_t high = std::min(winner + rad, kNeurons);
                const int32_t low = std::max(winner - rad, kSpecials - 1);
                int32_t j = winner + 1, k = winner - 1, q = 0;
                const double rr = double(rad) * rad;
                while (j < high || k > low) {
                    const double factor = ((rr - double(q) * q) / rr) * a;
                    if (j < high) Alter(j++, factor, blue, green, red);
                    if (k > low) Alter(k--, factor, blue, green, red);
                    ++q;
                }
            }
        }
        position += step;
        while (position >= count) position -= count;
        if ((s + 1) % delta == 0) {
            alpha -= alpha / alphadec;
            radius -= radius / kRadiusDecrease;
            rad = RadiusOf(radius);
        }
    }
    BuildMap();
    return true;
}

void GifQuantiser::BuildMap() {
    for (int32_t i = 0; i < kNeurons; ++i) {
        const double channels[3] = {blue_[i], green_[i], red_[i]};
        for (int32_t c = 0; c < 3; ++c) {
            int32_t v = int32_t(channels[c] + 0.5);
            map_[i][c] = v < 0 ? 0 : v > 255 ? 255 : v;
        }
        map_[i][3] = i;
    }
    int32_t previous = 0, start = 0;
    for (int32_t i = 0; i < kNeurons; ++i) {
        int32_t smallest = i;
        for (int32_t j = i + 1; j < kNeurons; ++j)
            if (map_[j][1] < map_[smallest][1]) smallest = j;
        if (smallest != i)
            for (int32_t c = 0; c < 4; ++c) std::swap(map_[i][c], map_[smallest][c]);
        const int32_t green = map_[i][1];
        if (green != previous) {
            index_[previous] = (start + i) >> 1;
            for (int32_t j = previous + 1; j < green; ++j) index_[j] = i;
            previous = green;
            start = i;
        }
    }
    index_[previous] = (start + kNeurons - 1) >> 1;
    for (int32_t j = previous + 1; j < kNeurons; ++j) index_[j] = kNeurons - 1;
}

int32_t GifQuantiser::Search(int32_t blue, int32_t green, int32_t red) const {
    int32_t bestDistance = 1000, best = -1;
    // One candidate; false once the walk in its direction can find nothing
    // nearer (its green alone is as far as the best).
    auto consider = [&](int32_t at, int32_t greenDistance) {
        if (greenDistance >= bestDistance) return false;
        const int32_t* p = map_[at];
        int32_t d = std::abs(greenDistance) + std::abs(p[0] - blue);
        if (d < bestDistance) {
            d += std::abs(p[2] - red);
            if (d < bestDistance) {
                bestDistance = d;
                best = at;
            }
        }
        return true;
    };
    int32_t i = index_[green & 0xFF], j = i - 1;
    while (i < kNeurons || j >= 0) {
        if (i < kNeurons) i = consider(i, map_[i][1] - green) ? i + 1 : kNeurons;
        if (j >= 0) j = consider(j, green - map_[j][1]) ? j - 1 : -1;
    }
    return best;
}

namespace {

// The nearest entry by cells: colour space in 16 x 16 x 16 cubes, each
// holding the entries that can be nearest to some colour inside it (those
// whose least distance to the cube is at most the smallest greatest distance
// of any entry). A cube's list is made the first time a pixel falls in it.
// Among the candidates the nearest wins and, on a tie, the one the green walk
// of Search meets first (it starts at the colour's green index and takes one
// step up, then one down), so the answers are Search's exactly.
class CellSearch {
public:
    CellSearch(const GifQuantiser& q, std::vector<uint32_t>& start, std::vector<uint8_t>& list)
        : q_(q), start_(start), list_(list) {
        for (int32_t k = 0; k < 256; ++k) {
            blue_[k] = q.Map()[k][0];
            green_[k] = q.Map()[k][1];
            red_[k] = q.Map()[k][2];
        }
        start_.assign(kCells, 0);
        list_.clear();
    }

    int32_t Find(uint32_t colour) {
        const int32_t blue = int32_t(colour >> 16), green = int32_t((colour >> 8) & 0xFF), red = int32_t(colour & 0xFF);
        const uint32_t cell = uint32_t((blue >> kShift) << (2 * kSideBits) | (green >> kShift) << kSideBits |
                                       (red >> kShift));
        if (start_[cell] == 0) Build(cell);
        const uint8_t* candidates = list_.data() + start_[cell];
        const int32_t count = candidates[-1] + 1;
        const int32_t first = q_.GreenIndex(green);
        int32_t bestKey = INT32_MAX, best = -1;
        for (int32_t n = 0; n < count; ++n) {
            // Nearest to the cube first: once a candidate's least distance
            // to the cube passes the best, none after it can come nearer.
            if (candidates[2 * n + 1] > (bestKey >> 9)) break;
            const int32_t k = candidates[2 * n];
            const int32_t d = std::abs(blue_[k] - blue) + std::abs(green_[k] - green) + std::abs(red_[k] - red);
            const int32_t order = k >= first ? 2 * (k - first) : 2 * (first - 1 - k) + 1;
            const int32_t key = d * 512 + order;
            if (key < bestKey) {
                bestKey = key;
                best = k;
            }
        }
        return best;
    }

private:
    static constexpr int32_t kShift = 4, kSideBits = 8 - kShift, kSide = 1 << kShift;
    static constexpr int32_t kCells = 1 << (3 * kSideBits);

    void Build(uint32_t cell) {
        constexpr uint32_t kMask = (1u << kSideBits) - 1;
        const int32_t lo[3] = {int32_t(cell >> (2 * kSideBits)) * kSide, int32_t((cell >> kSideBits) & kMask) * kSide,
                               int32_t(cell & kMask) * kSide};
        // Branch-free, so the loop runs in vector registers.
        int32_t least[256], greatest[256];
        for (int32_t k = 0; k < 256; ++k) {
            const int32_t v[3] = {blue_[k], green_[k], red_[k]};
            int32_t near = 0, far = 0;
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t low = lo[c], high = lo[c] + kSide - 1;
                near += std::max(0, std::max(low - v[c], v[c] - high));
                far += std::max(v[c] - low, high - v[c]);
            }
            least[k] = near;
            greatest[k] = far;
        }
        const int32_t bound = *std::min_element(greatest, greatest + 256);
        // The count (less one) sits before the list, which is never empty;
        // then each candidate and its least distance (at most 255), ordered
        // by that distance.
        std::pair<int32_t, int32_t> chosen[256];
        int32_t count = 0;
        for (int32_t k = 0; k < 256; ++k)
            if (least[k] <= bound) chosen[count++] = {std::min(least[k], 255), k};
        std::sort(chosen, chosen + count);
        list_.push_back(uint8_t(count - 1));
        start_[cell] = uint32_t(list_.size());
        for (int32_t n = 0; n < count; ++n) {
            list_.push_back(uint8_t(chosen[n].second));
            list_.push_back(uint8_t(chosen[n].first));
        }
    }

    const GifQuantiser& q_;
    int32_t blue_[256], green_[256], red_[256];
    std::vector<uint32_t>& start_;  // list position + 1 of each cube's candidates; 0: not made yet
    std::vector<uint8_t>& list_;
};

// Search for a run of pixels through a cache of recent colours: colour + 1
// (0: empty) in the low 32 bits, the answer above. The tables stay with their
// thread, so their pages are not fresh each frame.
void SearchRun(const GifQuantiser& q, const uint32_t* pixels, size_t count, uint8_t* out) {
    constexpr uint32_t kBits = 16;
    thread_local std::vector<uint64_t> cache;
    thread_local std::vector<uint32_t> cellStarts;
    thread_local std::vector<uint8_t> cellLists;
    cache.assign(size_t(1) << kBits, 0);
    CellSearch cells(q, cellStarts, cellLists);
    for (size_t n = 0; n < count; ++n) {
        const uint32_t colour = pixels[n] & 0xFFFFFF;
        uint64_t& slot = cache[(colour * 2654435761u) >> (32 - kBits)];
        if (uint32_t(slot) == colour + 1) {
            out[n] = uint8_t(slot >> 32);
            continue;
        }
        const int32_t found = cells.Find(colour);
        out[n] = uint8_t(found);
        slot = (uint64_t(uint8_t(found)) << 32) | (colour + 1);
    }
}

}  // namespace

void GifQuantiser::SearchAll(const uint32_t* pixels, size_t count, uint8_t* out) const {
    // A large frame is searched in four parts at once: the map is only read.
    constexpr size_t kParts = 4;
    if (count < 65536) {
        SearchRun(*this, pixels, count, out);
        return;
    }
    const size_t part = (count + kParts - 1) / kParts;
    std::thread helpers[kParts - 1];
    for (size_t i = 1; i < kParts; ++i) {
        const size_t start = i * part, n = std::min(part, count - start);
        helpers[i - 1] = std::thread([=, this] { SearchRun(*this, pixels + start, n, out + start); });
    }
    SearchRun(*this, pixels, part, out);
    for (std::thread& t : helpers) t.join();
}
