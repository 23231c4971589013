// WELL512a (Panneton, L'Ecuyer, Matsumoto) with the published constants; only
// the seeding is the engine's own. All arithmetic is unsigned 32-bit.
#include "runner/base/random.h"

namespace {

constexpr uint32_t kTemperingMask = 0xDA442D24u;

// Each word is the previous one run through the congruence and shifted down,
// so every word is below 65536.
constexpr RandomState Seeded(uint32_t seed) {
    RandomState r{};
    uint32_t x = seed;
    for (int i = 0; i < 16; ++i) {
        x = (x * 214013u + 2531011u) >> 16;
        r.state[i] = x;
    }
    r.index = 0;
    r.seed = seed;
    return r;
}

// Filled at compile time: an unseeded game sees the same sequence, even when
// drawn from before any initialisation code has run.
constinit RandomState g_random = Seeded(0);
bool g_seedLocked = false;

}  // namespace

uint32_t Random_SetSeed(uint32_t seed) {
    g_random = Seeded(seed);
    return seed;
}

uint32_t Random_Next() {
    uint32_t* s = g_random.state;
    const uint32_t i = g_random.index;
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = s[i] = b ^ c;
    const uint32_t d = a ^ ((a << 5) & kTemperingMask);
    const uint32_t j = (i + 15) & 15;  // one step back
    g_random.index = j;
    a = s[j];
    s[j] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    return s[j];
}

uint32_t Random_IntBelow(int32_t n) {
    if (n == 0) return 0;  // nothing to draw from; never divide by zero
    // |n| as unsigned, so that INT32_MIN gives 2^31 rather than overflowing.
    const uint32_t m = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    return Random_Next() % m;
}

double Random_Real(double x) {
    const double r = double(Random_Next()) * 2.3283064365386963e-10;  // 2^-32
    return x == 1.0 ? r : r * x;
}

uint64_t Random_Next63() {
    const uint64_t low = Random_Next();
    const uint64_t high = Random_Next();
    return ((high << 32) | low) & 0x7FFFFFFFFFFFFFFFull;
}

int64_t Random_Int64Below(int64_t n) {
    if (n == 0) return 0;
    // |n| as unsigned, so that INT64_MIN gives 2^63; the remainder is then
    // below 2^63 and its negation fits.
    const uint64_t m = n < 0 ? 0u - uint64_t(n) : uint64_t(n);
    const uint64_t r = Random_Next63() % m;
    return n < 0 ? -int64_t(r) : int64_t(r);
}

uint32_t Random_GetSeed() { return g_random.seed; }

void Random_SetSeedLocked(bool locked) { g_seedLocked = locked; }
bool Random_IsSeedLocked() { return g_seedLocked; }

void Random_SaveState(RandomState* out) { *out = g_random; }

void Random_RestoreState(const RandomState* in) {
    g_random = *in;
    g_random.index &= 15;
}

void Random_Reset() { g_random = Seeded(0); }
