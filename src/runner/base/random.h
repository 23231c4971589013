// The runner's one pseudo-random generator: WELL512a, seeded by a linear
// congruence. Every random draw of the game comes from here, so a game seeded
// with the same value replays the same sequence. Main thread only.
// Unasserted: particles draw numbers per particle.
#pragma once
#include <cstdint>

// The generator's saved form: 16 state words, the index, the seed (72 bytes).
struct RandomState {
    uint32_t state[16];
    uint32_t index;
    uint32_t seed;
};
static_assert(sizeof(RandomState) == 72);

// Seeds the generator and remembers the seed; returns it.
uint32_t Random_SetSeed(uint32_t seed);
// The next 32-bit output.
uint32_t Random_Next();
// Random_Next modulo |n|: 0 to |n| - 1. n = 0 draws nothing and gives 0.
uint32_t Random_IntBelow(int32_t n);
// Random_Next × 2^-32 × x: in [0, x) for x > 0, in (x, 0] for x < 0, 0 for 0.
double Random_Real(double x);
// Two outputs r1 then r2 as one 63-bit value: ((r2 << 32) | r1), top bit clear.
uint64_t Random_Next63();
// Random_Next63 modulo |n|, negated when n is negative: the 64-bit draw behind
// irandom. n = 0 draws nothing and gives 0.
int64_t Random_Int64Below(int64_t n);
// The seed last given to Random_SetSeed (or carried by a restored state).
uint32_t Random_GetSeed();

// The seed lock: while set, the seeding builtins refuse to reseed, so that
// every peer of a rollback game keeps the shared sequence. Random_SetSeed
// itself does not look at it. Clear at start.
void Random_SetSeedLocked(bool locked);
bool Random_IsSeedLocked();

void Random_SaveState(RandomState* out);
// Restores a saved state. The index comes from saved data and is taken
// modulo 16, so a damaged record cannot reach outside the state.
void Random_RestoreState(const RandomState* in);

// Back to the state the process starts with (as after seed 0).
void Random_Reset();
